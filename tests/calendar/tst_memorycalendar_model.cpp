// SPDX-License-Identifier: LGPL-2.1-or-later
// Random sequences of changes to a MemoryCalendar, each followed by queries whose answers are
// checked against a plain list scanned linearly with the textbook rules. An index that goes
// stale (after a uid change, a zone change, a nested notification ...) shows up as a
// difference. ORDALIS_MODEL_STEPS and ORDALIS_MODEL_SEED make longer or other runs, e.g.
//   ORDALIS_MODEL_STEPS=100000 ORDALIS_MODEL_SEED=7 ./tst_memorycalendar_model
// A sequence is cut into data rows of ORDALIS_MODEL_CHUNK steps (default 2000) that carry one
// calendar on, so that a long run reports its progress.

#include "datetimeutils_p.h"
#include "event.h"
#include "incidence.h"
#include "journal.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "todo.h"

#include <QBitArray>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Ordalis;

namespace {

using IncidencePtr = QSharedPointer<Incidence>;
using EventPtr = QSharedPointer<Event>;
using TodoPtr = QSharedPointer<Todo>;

// Short form used throughout this test, so that the model and the generator resolve a wall-clock
// time in a zone by the same rule, including times that a clock change skips or repeats.
QDateTime makeDt(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    return DateTimeUtils::makeDateTime(date, time, zone);
}

// The last millisecond of the day, meant for comparisons that keep equality: a start at
// 23:59:59.999 still belongs to the day. Callers check isValid() on the result before they use it
// as a bound.
QDateTime endOfDay(const QDate &date, const QTimeZone &zone)
{
    return makeDt(date, QTime(23, 59, 59, 999), zone);
}

// The reference: every held object in a plain list, with each query done the long way.
class Model
{
public:
    // Holds an object at most once, because change() asks contains() before it appends. Different
    // objects with the same type, uid and recurrence id may sit here side by side. The order
    // carries no meaning, since results are sorted before they are compared.
    QList<IncidencePtr> held;
    // Has to equal the calendar's own zone at every query: Run's constructor copies it and the
    // zone action in change() sets both.
    QTimeZone zone;

    // recursOn() answers are the bulk of the reference's work. Only the sequence changes
    // objects, and it forgets an object's answers whenever it touches it, so the rest are reused
    // from step to step.
    bool recursOn(const Incidence &inc, const QDate &date, const QTimeZone &tz) const
    {
        // operator[] creates the inner table on first use. The reference stays good for the whole
        // function because nothing else is inserted into m_recurs before the answer is stored.
        QHash<QPair<qint64, QByteArray>, bool> &answers = m_recurs[&inc];
        // The zone is part of the key, so a change of the calendar zone needs no clearing: answers
        // for the old zone stay correct and are found again if that zone comes back.
        const QPair<qint64, QByteArray> key(date.toJulianDay(), tz.id());
        const auto it = answers.constFind(key);
        if (it != answers.cend()) {
            return *it;
        }
        const bool result = inc.recursOn(date, tz);
        answers.insert(key, result);
        return result;
    }

    // Must follow any change to an object, and must also run when an object is dropped or a new
    // one appears, because the table is keyed by bare address.
    void forget(const Incidence *inc) { m_recurs.remove(inc); }

    // QSharedPointer compares addresses, so this asks for this very object, not for one with an
    // equal key.
    bool contains(const IncidencePtr &inc) const { return held.contains(inc); }

    QList<IncidencePtr> ofType(IncidenceBase::IncidenceType type) const
    {
        QList<IncidencePtr> list;
        for (const IncidencePtr &inc : held) {
            if (inc->type() == type) {
                list.append(inc);
            }
        }
        return list;
    }

    // The day an object is filed under, taken in the model's zone and not in the object's own. A
    // date-time of 23:00 on 1 March in New York is 05:00 on 2 March in Berlin, so with Berlin set
    // the key is 2 March. An object without a valid index time gets a null date, which matches no
    // valid day.
    QDate dateKey(const Incidence &inc) const
    {
        const QDateTime dt = inc.dateTime(IncidenceBase::RoleDateIndex);
        return dt.isValid() ? dt.toTimeZone(zone).date() : QDate();
    }

    // An invalid rid selects the objects that have no recurrence id and does not act as a
    // wildcard. A valid one is compared as a QDateTime, that is as an instant, so the same moment
    // written in another zone matches too.
    static bool matches(const Incidence &inc, const QDateTime &rid)
    {
        return rid.isValid() ? inc.hasRecurrenceId() && inc.recurrenceId() == rid
                             : !inc.hasRecurrenceId();
    }

    // The objects filed under one key. More than one can come back, since uids are drawn from a
    // small pool; callers therefore accept whichever of them the calendar picks.
    QList<IncidencePtr> candidates(IncidenceBase::IncidenceType type, const QString &uid,
                                   const QDateTime &rid) const
    {
        QList<IncidencePtr> list;
        for (const IncidencePtr &inc : held) {
            if (inc->type() == type && inc->uid() == uid && matches(*inc, rid)) {
                list.append(inc);
            }
        }
        return list;
    }

    // Events whose span touches the range or, when inclusive, lies wholly inside it. A recurring
    // event counts as one span from its first start to the end of its last occurrence, without a
    // look at the days between. An invalid start or end leaves that side of the range open.
    QList<IncidencePtr> rawEvents(const QDate &start, const QDate &end, const QTimeZone &tz,
                                  bool inclusive) const
    {
        const QTimeZone z = tz.isValid() ? tz : zone;
        const QDateTime st = makeDt(start, QTime(0, 0), z);
        const QDateTime nd = endOfDay(end, z);
        QList<IncidencePtr> list;
        for (const IncidencePtr &inc : ofType(IncidenceBase::TypeEvent)) {
            const EventPtr e = inc.staticCast<Event>();
            const QDateTime s = e->dtStart();
            // Comparisons are strict, so an event that starts exactly on a bound stays in.
            // Inclusive mode also rejects events that began before the range.
            if ((nd.isValid() && s > nd) || (inclusive && st.isValid() && s < st)) {
                continue;
            }
            QDateTime en;
            if (!e->recurs()) {
                en = e->dtEnd();
            } else if (e->recurrence()->duration() != -1) {
                // The end of the last occurrence's last day.
                const qint64 length = e->dtStart().date().daysTo(e->dtEnd().date());
                // Example: an event from 10 to 12 March whose last occurrence starts on 20 March
                // has length 2 and ends with 22 March. The generator also makes ends that lie
                // before the start, which would give a length of -1; std::max keeps those from
                // pulling the end back a day.
                en = endOfDay(e->recurrence()->endDate().addDays(std::max<qint64>(length, 0)), z);
                // Without a computable end the event is left out, unlike an endless one, which is
                // handled in the branch below.
                if (!en.isValid()) {
                    continue;
                }
            } else {
                // A duration of -1 stands for no end. Such an event reaches past any range start,
                // so it passes the overlap test, but it can never lie wholly inside a range.
                if (!inclusive) {
                    list.append(e);
                }
                continue;
            }
            // An end equal to the range start is kept: an event from 22:00 to midnight still
            // touches the day that begins at that midnight.
            if ((st.isValid() && en < st) || (inclusive && nd.isValid() && en > nd)) {
                continue;
            }
            list.append(e);
        }
        return list;
    }

    // Two rules in one query. In the calendar's zone, occurrences are worked out day by day; in
    // another zone the day is handled as a one-day range. The calendar has to agree with both.
    QList<IncidencePtr> rawEventsForDate(const QDate &date, const QTimeZone &tz) const
    {
        if (!date.isValid()) {
            return {};
        }
        // This path never asks recursOn(): a weekly event is listed on any day between its start
        // and its end, also on days without an occurrence.
        if (tz.isValid() && tz != zone) {
            return rawEvents(date, date, tz, false);
        }
        const QTimeZone z = tz.isValid() ? tz : zone;
        QList<IncidencePtr> list;
        for (const IncidencePtr &inc : ofType(IncidenceBase::TypeEvent)) {
            // First pass, by index day. The second pass does not exclude what was found here, so
            // an event can be listed twice, and the calendar is expected to return it just as
            // often.
            if (dateKey(*inc) == date) {
                list.append(inc);
            }
        }
        for (const IncidencePtr &inc : ofType(IncidenceBase::TypeEvent)) {
            const EventPtr e = inc.staticCast<Event>();
            const bool multiDay = e->isMultiDay();
            if (e->recurs() && multiDay) {
                // The number of midnights the first occurrence crosses, counted in the event's own
                // dates. It tells how far back an occurrence may start and still cover the wanted
                // day.
                const qint64 n = e->dtStart().date().daysTo(e->dtEnd().date());
                for (qint64 k = 0; k <= n; ++k) {
                    // For an event from 10 to 12 March, n is 2, so the query for 12 March tries
                    // occurrences starting on 12, 11 and 10 March. The break keeps overlapping
                    // occurrences from adding the event more than once in this pass.
                    if (recursOn(*e, date.addDays(-k), z)) {
                        list.append(e);
                        break;
                    }
                }
            } else if (e->recurs()) {
                if (recursOn(*e, date, z)) {
                    list.append(e);
                }
            } else if (multiDay) {
                // Both ends are converted to the query zone before their dates are taken, since a
                // span can begin or end on another day there. The first and last day both count.
                const QDate s = e->dtStart().toTimeZone(z).date();
                const QDate en = e->dtEnd().toTimeZone(z).date();
                if (s <= date && date <= en) {
                    list.append(e);
                }
            }
        }
        return list;
    }

    // Works in the model's zone throughout. A recurring to-do whose index day is also a day it
    // recurs on is added by both loops, and the comparison expects that double entry.
    QList<IncidencePtr> rawTodosForDate(const QDate &date) const
    {
        QList<IncidencePtr> list;
        const QList<IncidencePtr> todos = ofType(IncidenceBase::TypeTodo);
        for (const IncidencePtr &inc : todos) {
            if (dateKey(*inc) == date) {
                list.append(inc);
            }
        }
        for (const IncidencePtr &inc : todos) {
            if (inc->recurs() && recursOn(*inc, date, zone)) {
                list.append(inc);
            }
        }
        return list;
    }

    // A to-do is placed by its due time, or by its start if it has no due time; with neither it is
    // never in a range, not even an open one.
    QList<IncidencePtr> rawTodos(const QDate &start, const QDate &end, const QTimeZone &tz) const
    {
        const QTimeZone z = tz.isValid() ? tz : zone;
        const QDateTime st = makeDt(start, QTime(0, 0), z);
        const QDateTime nd = endOfDay(end, z);
        QList<IncidencePtr> list;
        for (const IncidencePtr &inc : ofType(IncidenceBase::TypeTodo)) {
            const TodoPtr t = inc.staticCast<Todo>();
            QDateTime d;
            if (t->hasDueDate()) {
                d = t->dtDue(false);
            } else if (t->hasStartDate()) {
                d = t->dtStart();
            } else {
                continue;
            }
            if (t->recurs()) {
                // A recurring to-do is measured against the start of the range alone: it drops out
                // when its last occurrence is due before that. An endless one is always listed.
                if (t->recurrence()->duration() != -1) {
                    // The end of the day the last occurrence is due.
                    const qint64 length = t->hasStartDate() && t->hasDueDate()
                            ? t->dtStart(true).date().daysTo(t->dtDue(true).date())
                            : 0;
                    // The length in days moves the end from the last start to the last due day:
                    // start 1 March, due 3 March and a last occurrence on 10 March give the end of
                    // 12 March. Start and due are drawn independently, so the difference can be
                    // negative and is then taken as 0.
                    const QDateTime e = endOfDay(
                            t->recurrence()->endDate().addDays(std::max<qint64>(length, 0)), z);
                    if (!e.isValid() || (st.isValid() && e < st)) {
                        continue;
                    }
                }
                list.append(t);
            } else if ((!st.isValid() || d >= st) && (!nd.isValid() || d <= nd)) {
                list.append(t);
            }
        }
        return list;
    }

    // Journals have no second pass for recurrence or span, so one appears at most once.
    QList<IncidencePtr> rawJournalsForDate(const QDate &date) const
    {
        QList<IncidencePtr> list;
        for (const IncidencePtr &inc : ofType(IncidenceBase::TypeJournal)) {
            if (dateKey(*inc) == date) {
                list.append(inc);
            }
        }
        return list;
    }

private:
    // Mutable because the const queries fill it as they go. The raw pointer keys keep nothing
    // alive, so an entry must be removed before its address can be used by another object.
    mutable QHash<const Incidence *, QHash<QPair<qint64, QByteArray>, bool>> m_recurs;
};

// Brings the typed lists the calendar returns to the element type the model uses, so that both
// sides can be compared by object address.
template <class T>
QList<IncidencePtr> asIncidences(const QList<QSharedPointer<T>> &list)
{
    QList<IncidencePtr> result;
    result.reserve(list.size());
    for (const QSharedPointer<T> &item : list) {
        result.append(item);
    }
    return result;
}

// Unordered comparison that keeps duplicates, since some queries may list an object twice.
QList<const Incidence *> sorted(const QList<IncidencePtr> &list)
{
    // Sorting addresses makes list order irrelevant while the number of entries still counts: an
    // object listed twice on one side and once on the other is a difference.
    QList<const Incidence *> result;
    for (const IncidencePtr &inc : list) {
        result.append(inc.data());
    }
    std::sort(result.begin(), result.end());
    return result;
}

// Text for failure messages. Two objects may print alike, as neither the address nor the
// recurrence id is shown.
QString describe(const QList<IncidencePtr> &list)
{
    QStringList parts;
    for (const IncidencePtr &inc : list) {
        parts.append(
                QStringLiteral("%1[%2 %3 %4 %5]")
                        .arg(inc->uid(), QString::fromLatin1(inc->typeStr()),
                             inc->dtStart().toString(Qt::ISODateWithMs),
                             inc->dateTime(IncidenceBase::RoleEnd).toString(Qt::ISODate),
                             inc->recurs() ? QStringLiteral("recurs") : QStringLiteral("single")));
    }
    return parts.join(QLatin1Char(' '));
}

// Stops the run at the first difference, naming the step, the last actions and the query.
#define MODEL_COMPARE(actual, expected, what)                                                      \
    do {                                                                                           \
        const QList<IncidencePtr> a_ = (actual);                                                   \
        const QList<IncidencePtr> e_ = (expected);                                                 \
        if (sorted(a_) != sorted(e_)) {                                                            \
            QFAIL(qPrintable(QStringLiteral("%1, %2:\n  calendar: %3\n  model:    %4")             \
                                     .arg(run.where(), what, describe(a_), describe(e_))));        \
        }                                                                                          \
    } while (false)

// The source of all randomness in a sequence. Every draw advances the same stream, so adding,
// removing or reordering a call changes everything that follows for a given seed, and a failure
// noted under the old order no longer comes up at the same step.
class Generator
{
public:
    explicit Generator(quint32 seed)
        : m_rng(seed)
    {
        // Chosen to pull dates apart: Kolkata has a half-hour offset, Auckland is often a day
        // ahead of New York, and UTC never shifts. In the generated period New York goes forward
        // on 10 March 2024, Berlin on 31 March, and Auckland goes back on 7 April.
        m_zones = {QTimeZone("Europe/Berlin"), QTimeZone("America/New_York"),
                   QTimeZone("Asia/Kolkata"), QTimeZone::utc(), QTimeZone("Pacific/Auckland")};
    }

    // Returns 0 to n - 1, so n has to be positive. Callers that index a list check first that it
    // is not empty.
    int bounded(int n) { return int(m_rng.bounded(quint32(n))); }
    bool chance(int percent) { return bounded(100) < percent; }

    QTimeZone zone() { return m_zones.at(bounded(int(m_zones.size()))); }
    const QList<QTimeZone> &zones() const { return m_zones; }

    // Around the spring clock change in Berlin and New York, so gaps and folds come up.
    QDate date() { return QDate(2024, 3, 1).addDays(bounded(60)); }

    QTime time()
    {
        // Hours near midnight make the date depend on the zone, and 1 to 3 lie around clock
        // changes. Together with the quarter hours, equal times come up often enough to hit range
        // bounds exactly.
        static const int hours[] = {0, 1, 2, 3, 9, 12, 22, 23};
        return QTime(hours[bounded(8)], bounded(4) * 15);
    }

    // One in ten is a local time without a named zone, whose instant follows the system's zone.
    // The rest carry one of the five zones.
    QDateTime dateTime()
    {
        const int kind = bounded(10);
        if (kind == 0) {
            return DateTimeUtils::makeLocalDateTime(date(), time());
        }
        return makeDt(date(), time(), zone());
    }

    QString uid()
    {
        // A small pool, so that different objects share uids now and then.
        return QStringLiteral("uid-%1").arg(bounded(12));
    }

    // Also used on events the calendar already holds. The setters run between startUpdates() and
    // endUpdates(), so any update pair they send themselves is nested inside an outer one.
    void setTimes(const EventPtr &e)
    {
        e->startUpdates();
        const bool allDay = chance(20);
        const QDateTime start = allDay ? makeDt(date(), QTime(0, 0), zone()) : dateTime();
        e->setAllDay(allDay);
        e->setDtStart(start);
        // Out of 40: 22 short events, 8 given by a duration in days, 2 very long ones, 4 with the
        // end before the start, and 4 with no end.
        const int kind = bounded(40);
        if (kind < 22) {
            // 0 to 95 half hours, so from a zero-length event up to 47.5 hours, which can cross
            // two midnights.
            e->setDtEnd(start.addSecs(qint64(bounded(4 * 24)) * 1800));
        } else if (kind < 30) {
            e->setDuration(Duration(bounded(4) + 1, Duration::Days));
        } else if (kind < 32) {
            // Long enough that per-date look-backs take their bounded path.
            e->setDtEnd(start.addDays(70 + bounded(100)));
        } else if (kind < 36) {
            // An end one hour before the start. Near midnight it even falls on the previous day,
            // which is why the model guards against negative lengths.
            e->setDtEnd(start.addSecs(-3600));
        } else {
            e->setDtEnd(QDateTime());
        }
        e->endUpdates();
    }

    // Applied to new objects and to ones that may already recur. The rule cases go on to the
    // choice of an end below; removing the recurrence and adding single dates return early, as
    // they made no rule to limit.
    void setRecurrence(const IncidencePtr &inc)
    {
        Recurrence *r = inc->recurrence();
        switch (bounded(7)) {
        case 0:
            r->unsetRecurs();
            return;
        case 1:
            r->setDaily(1 + bounded(3));
            break;
        case 2: {
            QBitArray days(7);
            // Both draws may hit the same weekday, so the rule has one or two days.
            days.setBit(bounded(7));
            days.setBit(bounded(7));
            r->setWeekly(1 + bounded(2), days);
            break;
        }
        case 3:
            r->setMonthly(1);
            // Days stop at 28 so that every month has the chosen date.
            r->addMonthlyDate(short(1 + bounded(28)));
            break;
        case 4:
            r->setYearly(1);
            break;
        case 5:
            // Intervals of 5 to 24 hours. With 5, a day holds four or five occurrences, yet
            // recursOn() gives a single yes for the day.
            r->setHourly(5 + bounded(20));
            break;
        default:
            r->addRDateTime(dateTime());
            if (chance(50)) {
                r->addRDate(date());
            }
            return;
        }
        switch (bounded(3)) {
        case 0:
            r->setDuration(1 + bounded(10));
            break;
        case 1:
            // Drawn without regard to the start, so a rule can end before its object begins.
            r->setEndDate(date());
            break;
        default:
            break; // endless
        }
        if (chance(30)) {
            // Exceptions are random too; many hit no occurrence and must then change nothing in
            // the answers.
            r->addExDate(date());
        }
        if (chance(20)) {
            r->addExDateTime(dateTime());
        }
    }

    IncidencePtr makeEvent()
    {
        EventPtr e(new Event);
        e->setUid(uid());
        e->setSummary(QStringLiteral("event"));
        setTimes(e);
        if (chance(35)) {
            setRecurrence(e);
        }
        // Independent of the recurrence above, so some events both recur and have a recurrence id.
        if (chance(10)) {
            e->setRecurrenceId(dateTime());
        }
        return e;
    }

    IncidencePtr makeTodo()
    {
        TodoPtr t(new Todo);
        t->setUid(uid());
        t->setSummary(QStringLiteral("todo"));
        // Start and due are separate draws: 0.3 × 0.3, or about 9 in 100 to-dos, have neither and
        // must stay out of range queries.
        if (chance(70)) {
            t->setDtStart(dateTime());
        }
        if (chance(70)) {
            t->setDtDue(dateTime(), true);
        }
        if (chance(30)) {
            setRecurrence(t);
        }
        return t;
    }

    IncidencePtr makeJournal()
    {
        QSharedPointer<Journal> j(new Journal);
        j->setUid(uid());
        j->setSummary(QStringLiteral("journal"));
        // One journal in ten has no start.
        if (chance(90)) {
            j->setDtStart(dateTime());
        }
        return j;
    }

    IncidencePtr make()
    {
        const int kind = bounded(10);
        // Out of ten: six events, two to-dos, two journals. Events get the larger share because
        // their queries have the most cases.
        return kind < 6 ? makeEvent() : kind < 8 ? makeTodo() : makeJournal();
    }

private:
    QRandomGenerator m_rng;
    QList<QTimeZone> m_zones;
};

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // Unset, non-numeric, zero and negative values all give the fallback, so ORDALIS_MODEL_SEED=-3
    // acts as if no seed was set.
    return ok && value > 0 ? value : fallback;
}

int envSteps()
{
    // 0 means that no length was asked for; callers use it to keep the default length and QtTest's
    // own timeout.
    return envInt("ORDALIS_MODEL_STEPS", 0);
}

// Generous: a step takes a few milliseconds in an unoptimised build with the sanitizers.
constexpr qint64 msPerStep = 100;

// One sequence's state, carried on from one data row to the next.
struct Run
{
    // gen is declared before cal and model and is therefore ready when the body makes the first
    // draw of the sequence.
    explicit Run(quint32 s)
        : seed(s),
          gen(s),
          cal(new MemoryCalendar(QTimeZone("Europe/Berlin")))
    {
        // Drawn from the seed, so that both settings are exercised and a rerun of the seed gets
        // the same one.
        cal->setUpdateLastModifiedOnChange(gen.chance(50));
        model.zone = cal->timeZone();
    }

    void note(const QString &action)
    {
        // Eight entries bound the message in a long run while still reaching back past the step
        // that failed.
        actions.append(action);
        if (actions.size() > 8) {
            actions.removeFirst();
        }
    }

    // A stale index may show only some steps after the change that broke it.
    QString where() const
    {
        return QStringLiteral("seed %1 step %2 (last actions, oldest first: %3)")
                .arg(seed)
                .arg(step)
                .arg(actions.join(QStringLiteral("; ")));
    }

    // Removed objects go on being changed and added again; only the recent ones are kept, so
    // that most changes hit held objects however long the run.
    void keepSpare(const IncidencePtr &inc)
    {
        spares.append(inc);
        if (spares.size() > 48) {
            // The oldest spare may be destroyed here, so its cached answers go at the same time;
            // otherwise a later object at the same address would inherit them.
            model.forget(spares.takeFirst().data());
        }
    }

    quint32 seed;
    // Counted over the whole sequence and not per data row; randomSequences() compares it with the
    // row's first step to see whether the rows connect.
    int step = 0;
    Generator gen;
    QSharedPointer<MemoryCalendar> cal;
    Model model;
    // An object is either here or in model.held, never in both: an add takes it out of this list,
    // and a delete moves it back.
    QList<IncidencePtr> spares;
    QStringList actions;
};

} // namespace

// Replays a seeded sequence against the calendar and the model together. After each step change()
// is followed by check(); sweep() closes each data row and empty() the sequence. QtTest runs the
// rows in the order they were added, and m_run hands the state from one to the next, so a row
// depends on those before it.
class tst_MemoryCalendarModel : public QObject
{
    Q_OBJECT

public:
    static void initMain();

private Q_SLOTS:
    void initTestCase();
    void randomSequences_data();
    void randomSequences();

private:
    // These helpers are not slots, so QtTest does not run them as tests. A failed check inside one
    // returns from the helper alone, which is why the caller asks QTest::currentTestFailed() after
    // each call.
    void change(Run &run);
    void check(Run &run);
    void sweep(Run &run);
    void empty(Run &run);

    // Null between sequences and after a failure, which makes the remaining rows of that sequence
    // skip themselves.
    std::unique_ptr<Run> m_run;
};

// QtTest gives a test function five minutes, all data rows together. A long run gets time in
// proportion to its length instead, unless the caller set a timeout.
void tst_MemoryCalendarModel::initMain()
{
    // QtTest calls initMain() before it creates the application object, early enough for the
    // variable set below to take effect.
    if (qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT") || !envSteps()) {
        return;
    }
    const qint64 sequences = envInt("ORDALIS_MODEL_SEED", 0) ? 1 : 3;
    // Example: 100000 steps with a seed given make 1 × 100000 × 100 = 10000000 ms. Three sequences
    // of 1000 steps come to exactly the five minutes that serve as the lower limit. The 64-bit
    // factor comes first, so the product is not computed in int.
    const qint64 timeout = qMax<qint64>(300000, sequences * envSteps() * msPerStep);
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(timeout));
}

void tst_MemoryCalendarModel::initTestCase()
{
    // A skip in initTestCase() skips all test functions. Without zone data the generated zones
    // would be invalid and the comparisons would say nothing.
    if (!QTimeZone("Europe/Berlin").isValid() || !QTimeZone("Pacific/Auckland").isValid()) {
        QSKIP("zone data missing");
    }
    // The sequences provoke the calendar's warnings (double adds, unknown deletions) on purpose.
    QLoggingCategory::setFilterRules(QStringLiteral("vt.ordalis.warning=false"));
}

void tst_MemoryCalendarModel::randomSequences_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("last");

    const int steps = envSteps() ? envSteps() : 700;
    const int chunk = envInt("ORDALIS_MODEL_CHUNK", 2000);
    const int seed = envInt("ORDALIS_MODEL_SEED", 0);
    QList<quint32> seeds = {1u, 2u, 3u};
    if (seed) {
        // A given seed replaces the three default ones, so a failed sequence can be run alone.
        seeds = {quint32(seed)};
    }
    for (const quint32 s : std::as_const(seeds)) {
        for (int first = 0; first < steps; first += chunk) {
            // 5000 steps in chunks of 2000 give rows of 2000, 2000 and 1000 steps. In the third,
            // first + count is 4000 + 1000 = 5000, which marks it as the last.
            const int count = qMin(chunk, steps - first);
            QTest::addRow("seed-%u/steps-%d-%d", s, first, first + count - 1)
                    << s << first << count << (first + count == steps);
        }
    }
}

void tst_MemoryCalendarModel::randomSequences()
{
    QFETCH(quint32, seed);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(bool, last);

    // A row that begins at step 0 always starts from a new calendar and model, whatever an earlier
    // sequence left behind.
    if (first == 0) {
        m_run.reset(new Run(seed));
    }
    // The row continues only from exactly the state it expects. Selecting a later row alone on the
    // command line therefore skips it, as no run leads up to it.
    if (!m_run || m_run->seed != seed || m_run->step != first) {
        QSKIP("an earlier part of this sequence failed or did not run");
    }
    Run &run = *m_run;
    for (int i = 0; i < count; ++i) {
        change(run);
        // After a failed change the calendar and the model may already be out of step, so
        // comparing them would only blur the first message.
        if (!QTest::currentTestFailed()) {
            check(run);
        }
        if (QTest::currentTestFailed()) {
            m_run.reset();
            return;
        }
        // Counted up after the checks, so that where() names the step that has just been made,
        // starting from 0.
        ++run.step;
    }
    // Once per row, since it costs far more than a step; a smaller ORDALIS_MODEL_CHUNK makes
    // sweeps more frequent.
    sweep(run);
    if (QTest::currentTestFailed()) {
        m_run.reset();
        return;
    }
    // Emptying destroys the state the next row would need, so it waits for the final one.
    if (last) {
        empty(run);
        m_run.reset();
    }
}

// One random change: an add, a delete, a field change, a zone change or nothing.
void tst_MemoryCalendarModel::change(Run &run)
{
    Generator &gen = run.gen;
    MemoryCalendar *cal = run.cal.data();
    Model &model = run.model;

    // 0 to 9 or 0 to 17 adds, the rest below 30 deletes, 30 to 84 changes a field, 85 to 89
    // changes the zone, and 90 to 99 only queries.
    const int action = gen.bounded(100);
    IncidencePtr target;
    // Four in five targets are held objects, the others removed ones. With no spares the target is
    // a held object, and with both lists empty it stays null, which the add branch handles.
    if (!model.held.isEmpty() && (run.spares.isEmpty() || gen.chance(80))) {
        target = model.held.at(gen.bounded(model.held.size()));
    } else if (!run.spares.isEmpty()) {
        target = run.spares.at(gen.bounded(run.spares.size()));
    }
    // Adds and deletes balance around a few dozen objects, so every step costs the same.
    const int addShare = model.held.size() > 40 ? 10 : 18;
    // Below eight objects every step adds, whatever was drawn. Up to 40 held, adds have 18 in 100
    // and deletes 12; above that it is 10 and 20, which brings the number down again.
    if (model.held.size() < 8 || action < addShare || !target) {
        // Add: mostly new objects, sometimes one already held or removed earlier.
        IncidencePtr inc = (gen.chance(80) || !target) ? gen.make() : target;
        if (inc != target) {
            model.forget(inc.data()); // a new object may sit where a dropped one was
        }
        run.spares.removeAll(inc);
        run.note(QStringLiteral("add %1").arg(inc->uid()));
        // Adding an object that is already held must report success as well, and must not list it
        // twice: check() counts duplicates.
        QVERIFY(cal->addIncidence(inc));
        if (!model.contains(inc)) {
            model.held.append(inc);
        }
    } else if (action < 30) {
        // Delete through the object, which may not be held or may share its key.
        run.note(QStringLiteral("delete %1").arg(target->uid()));
        const auto type = target->type();
        // Collected before the deletion, while the keys are still in place. Deletion goes by type,
        // uid and recurrence id, so it can succeed for a target that is not held itself.
        const QList<IncidencePtr> keyed =
                model.candidates(type, target->uid(), target->recurrenceId());
        // Looked up through every type first: held under the key, and null only when none is.
        QList<IncidencePtr> anyType;
        for (const auto t :
             {IncidenceBase::TypeEvent, IncidenceBase::TypeTodo, IncidenceBase::TypeJournal}) {
            anyType += model.candidates(t, target->uid(), target->recurrenceId());
        }
        const IncidencePtr found = cal->incidence(target->uid(), target->recurrenceId());
        // With a result, it must be one of the candidates; with none, there must be no candidates.
        if (found ? !anyType.contains(found) : !anyType.isEmpty()) {
            QFAIL(qPrintable(QStringLiteral("%1: incidence(%2) found %3")
                                     .arg(run.where(), target->uid(),
                                          found ? found->uid() : QStringLiteral("nothing"))));
        }
        const bool removed = cal->deleteIncidence(target);
        QCOMPARE(removed, !keyed.isEmpty());
        if (removed) {
            // Which of several equally keyed objects goes is the calendar's choice.
            const QList<IncidencePtr> rest = cal->rawIncidences();
            IncidencePtr gone;
            // Finds out which candidate went by looking at what is left. Exactly one must be
            // missing, and the model then drops that one, so that both sides agree on the
            // calendar's choice.
            for (const IncidencePtr &c : keyed) {
                if (!rest.contains(c)) {
                    QVERIFY2(!gone, "two objects removed for one key");
                    gone = c;
                }
            }
            QVERIFY(gone);
            model.held.removeAll(gone);
            run.keepSpare(gone);
            // Deleting a recurring object without a recurrence id also takes the objects of the
            // same type and uid that have one. The test looks at target, the object passed in,
            // which need not be the one that was removed.
            if (!target->hasRecurrenceId() && target->recurs()) {
                const QString uid = target->uid();
                for (auto it = model.held.begin(); it != model.held.end();) {
                    if ((*it)->type() == type && (*it)->uid() == uid && (*it)->hasRecurrenceId()) {
                        run.keepSpare(*it);
                        // erase() returns the element after the removed one, so the iterator must
                        // not be advanced as well, or a neighbour would be passed over.
                        it = model.held.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
    } else if (action < 85) {
        // Change a field, of a held object mostly.
        const EventPtr event = target->type() == IncidenceBase::TypeEvent
                ? target.staticCast<Event>()
                : EventPtr();
        switch (gen.bounded(12)) {
        case 0:
            run.note(QStringLiteral("setDtStart %1").arg(target->uid()));
            target->setDtStart(gen.dateTime());
            break;
        case 1:
            run.note(QStringLiteral("times %1").arg(target->uid()));
            if (event) {
                gen.setTimes(event);
            } else if (target->type() == IncidenceBase::TypeTodo) {
                // A journal has neither due time nor end, so for one this step changes nothing.
                target.staticCast<Todo>()->setDtDue(gen.dateTime(), true);
            }
            break;
        case 2:
        case 3:
            run.note(QStringLiteral("recurrence %1").arg(target->uid()));
            gen.setRecurrence(target);
            break;
        case 4:
            run.note(QStringLiteral("setUid %1").arg(target->uid()));
            // The calendar holds the object under its old uid at this moment and has to refile it.
            // The new uid may equal the old one or belong to another object.
            target->setUid(gen.uid());
            break;
        case 5:
            run.note(QStringLiteral("recreate %1").arg(target->uid()));
            target->recreate();
            break;
        case 6:
            // Event::setAllDay sends nested update pairs.
            run.note(QStringLiteral("setAllDay %1").arg(target->uid()));
            target->setAllDay(!target->allDay());
            break;
        case 7:
            run.note(QStringLiteral("setRecurrenceId %1").arg(target->uid()));
            // Half of these clear the id, which moves the object between the plain and the
            // exception lookups in both directions.
            target->setRecurrenceId(gen.chance(50) ? gen.dateTime() : QDateTime());
            break;
        case 8:
            run.note(QStringLiteral("shift %1").arg(target->uid()));
            target->shiftTimes(gen.zone(), gen.zone());
            break;
        case 9:
            run.note(QStringLiteral("group %1").arg(target->uid()));
            // Uid, start and recurrence change inside one outer pair, so more than one index can
            // be out of date by the time it closes.
            target->startUpdates();
            target->setUid(gen.uid());
            target->setDtStart(gen.dateTime());
            gen.setRecurrence(target);
            target->endUpdates();
            break;
        case 10:
            run.note(QStringLiteral("summary %1").arg(target->uid()));
            // Touches nothing the queries look at, so their answers must survive the notification
            // unchanged.
            target->setSummary(QStringLiteral("changed"));
            break;
        default:
            run.note(QStringLiteral("move %1").arg(target->uid()));
            target->setDateTime(gen.dateTime(), IncidenceBase::RoleMove);
            break;
        }
        // Forgetting is all the model needs after a field change: it scans the live objects at
        // each query and keeps no other copy of their fields. It happens for harmless changes too,
        // which costs only some recomputation.
        model.forget(target.data());
        if (!model.contains(target)) {
            run.actions.last().append(QStringLiteral(" (not held)"));
        }
    } else if (action < 90) {
        const QTimeZone zone = gen.zone();
        run.note(QStringLiteral("setTimeZone %1").arg(QString::fromLatin1(zone.id())));
        cal->setTimeZone(zone);
        // Both zones move together, and the index days of all objects can change with them
        // although no object was touched.
        model.zone = zone;
    } else {
        // A step without a change still runs check(), so repeated queries must give the right
        // answers again.
        run.note(QStringLiteral("queries"));
    }
}

// Every query compared with the reference, on random dates, zones and keys.
void tst_MemoryCalendarModel::check(Run &run)
{
    // The queries draw from the same generator as the changes, so a query added here alters the
    // later steps of a seed. MODEL_COMPARE uses the local name run and returns from this function
    // at the first difference.
    Generator &gen = run.gen;
    MemoryCalendar *cal = run.cal.data();
    Model &model = run.model;
    // The whole content, by type.
    MODEL_COMPARE(asIncidences(cal->rawEvents()), model.ofType(IncidenceBase::TypeEvent),
                  QStringLiteral("rawEvents()"));
    MODEL_COMPARE(asIncidences(cal->rawTodos()), model.ofType(IncidenceBase::TypeTodo),
                  QStringLiteral("rawTodos()"));
    MODEL_COMPARE(asIncidences(cal->rawJournals()), model.ofType(IncidenceBase::TypeJournal),
                  QStringLiteral("rawJournals()"));

    // Per-date queries on a few days, in the calendar zone and in another.
    for (int i = 0; i < 3; ++i) {
        const QDate date = gen.date();
        const QString day = date.toString(Qt::ISODate);
        MODEL_COMPARE(asIncidences(cal->rawEventsForDate(date)),
                      model.rawEventsForDate(date, QTimeZone()),
                      QStringLiteral("rawEventsForDate(%1)").arg(day));
        MODEL_COMPARE(asIncidences(cal->rawTodosForDate(date)), model.rawTodosForDate(date),
                      QStringLiteral("rawTodosForDate(%1)").arg(day));
        MODEL_COMPARE(asIncidences(cal->rawJournalsForDate(date)), model.rawJournalsForDate(date),
                      QStringLiteral("rawJournalsForDate(%1)").arg(day));
    }
    {
        const QDate date = gen.date();
        // Passing the calendar's own zone explicitly must behave like passing none; another zone
        // takes the range path of the model.
        const QTimeZone zone = gen.chance(50) ? cal->timeZone() : gen.zone();
        MODEL_COMPARE(asIncidences(cal->rawEventsForDate(date, zone)),
                      model.rawEventsForDate(date, zone),
                      QStringLiteral("rawEventsForDate(%1, %2)")
                              .arg(date.toString(Qt::ISODate), QString::fromLatin1(zone.id())));
        // The range covers one to ten days and never runs backwards.
        const QDate end = date.addDays(gen.bounded(10));
        const bool inclusive = gen.chance(50);
        MODEL_COMPARE(asIncidences(cal->rawEvents(date, end, QTimeZone(), inclusive)),
                      model.rawEvents(date, end, QTimeZone(), inclusive),
                      QStringLiteral("rawEvents(range)"));
        MODEL_COMPARE(asIncidences(cal->rawTodos(date, end)),
                      model.rawTodos(date, end, QTimeZone()), QStringLiteral("rawTodos(range)"));
    }

    // Lookups by key: the answer is one of the objects filed under it, or none.
    for (int i = 0; i < 2 && !model.held.isEmpty(); ++i) {
        const IncidencePtr inc = model.held.at(gen.bounded(model.held.size()));
        const auto type = inc->type();
        const QList<IncidencePtr> keyed = model.candidates(type, inc->uid(), inc->recurrenceId());
        IncidencePtr found;
        if (type == IncidenceBase::TypeEvent) {
            found = cal->event(inc->uid(), inc->recurrenceId());
        } else if (type == IncidenceBase::TypeTodo) {
            found = cal->todo(inc->uid(), inc->recurrenceId());
        } else {
            found = cal->journal(inc->uid(), inc->recurrenceId());
        }
        // A null result fails here as well, because keyed never contains a null pointer. For
        // objects with a shared key, any of them is accepted.
        if (!keyed.contains(found)) {
            QFAIL(qPrintable(QStringLiteral("%1: lookup of %2 found %3")
                                     .arg(run.where(), inc->uid(),
                                          found ? found->uid() : QStringLiteral("nothing"))));
        }
        // Several held objects may have the same identifier, so the result is judged by its
        // identifier and by being held, not by being inc itself.
        const IncidencePtr byIdentifier = cal->instance(inc->instanceIdentifier());
        QVERIFY2(byIdentifier && model.contains(byIdentifier)
                         && byIdentifier->instanceIdentifier() == inc->instanceIdentifier(),
                 qPrintable(QStringLiteral("%1: instance(%2)")
                                    .arg(run.where(), inc->instanceIdentifier())));

        // The expected exceptions share type and uid and have a recurrence id. When inc has one
        // itself, it is among them.
        QList<IncidencePtr> exceptions;
        for (const IncidencePtr &other : std::as_const(model.held)) {
            if (other->type() == type && other->uid() == inc->uid() && other->hasRecurrenceId()) {
                exceptions.append(other);
            }
        }
        MODEL_COMPARE(cal->instances(inc), exceptions, QStringLiteral("instances()"));
    }
}

// The per-date queries on every day the sequence uses and some far beyond, in every zone, so
// that a stale entry on a day the random queries missed shows up too.
void tst_MemoryCalendarModel::sweep(Run &run)
{
    MemoryCalendar *cal = run.cal.data();
    const Model &model = run.model;
    QList<QDate> days;
    // From 15 February to 14 May 2024, day by day: a margin on both sides of the generated dates,
    // which run from 1 March to 29 April.
    for (int i = -15; i < 75; ++i) {
        days.append(QDate(2024, 3, 1).addDays(i));
    }
    // Samples up to 251 days after 1 March. The longest event lasts 169 days and can start 59 days
    // in, so it ends by day 228 and the last samples lie beyond it.
    for (int i = 80; i < 260; i += 9) {
        days.append(QDate(2024, 3, 1).addDays(i));
    }
    for (const QDate &date : std::as_const(days)) {
        const QString day = date.toString(Qt::ISODate);
        MODEL_COMPARE(asIncidences(cal->rawEventsForDate(date)),
                      model.rawEventsForDate(date, QTimeZone()),
                      QStringLiteral("sweep: rawEventsForDate(%1)").arg(day));
        MODEL_COMPARE(asIncidences(cal->rawTodosForDate(date)), model.rawTodosForDate(date),
                      QStringLiteral("sweep: rawTodosForDate(%1)").arg(day));
        MODEL_COMPARE(asIncidences(cal->rawJournalsForDate(date)), model.rawJournalsForDate(date),
                      QStringLiteral("sweep: rawJournalsForDate(%1)").arg(day));
        // One of these zones may be the calendar's own, so this loop meets both paths of
        // rawEventsForDate().
        for (const QTimeZone &zone : run.gen.zones()) {
            MODEL_COMPARE(asIncidences(cal->rawEventsForDate(date, zone)),
                          model.rawEventsForDate(date, zone),
                          QStringLiteral("sweep: rawEventsForDate(%1, %2)")
                                  .arg(day, QString::fromLatin1(zone.id())));
        }
    }
}

// Removing everything leaves nothing behind in any index.
void tst_MemoryCalendarModel::empty(Run &run)
{
    MemoryCalendar *cal = run.cal.data();
    // The model is left as it is, since the run ends here and the list is needed again for the
    // lookups below.
    const QList<IncidencePtr> all = run.model.held;
    for (const IncidencePtr &inc : all) {
        // The result is ignored on purpose: deleting a recurring object may already have taken
        // some later ones, for which there is nothing left to delete. What counts is that the
        // calendar ends up empty.
        cal->deleteIncidence(inc);
    }
    QVERIFY(cal->rawIncidences().isEmpty());
    // The spares are included because an identifier entry could outlive an object that was removed
    // long before.
    for (const IncidencePtr &inc : all + run.spares) {
        QVERIFY(!cal->instance(inc->instanceIdentifier()));
    }
    // The 60 days the generator draws dates from. With no objects left, a hit here could only come
    // from a leftover index entry.
    for (int i = 0; i < 60; ++i) {
        const QDate date = QDate(2024, 3, 1).addDays(i);
        QVERIFY(cal->rawEventsForDate(date).isEmpty());
        QVERIFY(cal->rawTodosForDate(date).isEmpty());
        QVERIFY(cal->rawJournalsForDate(date).isEmpty());
    }
}

// Supplies main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_MemoryCalendarModel)

#include "tst_memorycalendar_model.moc"
