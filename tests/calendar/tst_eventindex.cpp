// SPDX-License-Identifier: LGPL-2.1-or-later
#include "event.h"
#include "eventindex_p.h"
#include "recurrence.h"
#include "testutils.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

using namespace Ordalis;

namespace {

// Checks an EventIndex against slower ways of getting the same answer: asking each event in turn,
// asking each event's recurrence directly, or filing the same events in a new index. Owner plays
// the part of the calendar around the index. It keeps the events alive, stores one place per event
// and lets the index look places up again through a callback. The tests run queries over many
// dates, zones and event shapes, and then over a long mix of insertions and removals. Names are
// compared instead of pointers, so a failure can be read.
QDateTime utcAt(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// Passes both times on unchecked. boundaryEvents() relies on this to build an event without an end
// and one whose end comes before its start.
QSharedPointer<Event> makeEvent(const QString &name, const QDateTime &start, const QDateTime &end)
{
    auto e = QSharedPointer<Event>::create();
    e->setSummary(name);
    e->setDtStart(start);
    e->setDtEnd(end);
    return e;
}

// The count is the number of occurrences, and -1 makes a rule without an end. The length applies
// to each occurrence, so one longer than 86400 seconds overlaps the next.
QSharedPointer<Event> makeDaily(const QString &name, const QDateTime &start, int count,
                                qint64 lengthSecs = 3600)
{
    auto e = makeEvent(name, start, start.addSecs(lengthSecs));
    e->recurrence()->setDaily(1);
    e->recurrence()->setDuration(count);
    return e;
}

// Events on and around the index's boundaries: the week that decides between the short and
// the wide list, instants before 1970, missing or reversed times, recurrences that end near
// the query or far beyond any date the zones can be asked about.
QList<QSharedPointer<Event>> boundaryEvents()
{
    const QDateTime week = utcAt(2024, 3, 3);
    // Several entries come in pairs on either side of a limit. week-exact lasts exactly seven days
    // and week-plus one millisecond more. ends-on-the-9th has its fifth and last start on 9 March
    // at 23:30 UTC, ends-on-the-10th an hour later on 10 March at 00:30. In zones away from UTC
    // each pair falls on other local days, which is why the queries use several zones.
    QList<QSharedPointer<Event>> list{
            makeEvent(QStringLiteral("week-exact"), week, week.addDays(7)),
            makeEvent(QStringLiteral("week-plus"), week, week.addDays(7).addMSecs(1)),
            makeEvent(QStringLiteral("late-start"), utcAt(2024, 3, 9, 23, 59),
                      utcAt(2024, 3, 16, 23, 59)),
            makeEvent(QStringLiteral("short"), utcAt(2024, 3, 11, 10), utcAt(2024, 3, 11, 11)),
            makeEvent(QStringLiteral("pre-epoch"), utcAt(1969, 12, 31, 23), utcAt(1970, 1, 1, 1)),
            makeEvent(QStringLiteral("no-end"), utcAt(2024, 3, 11, 10), QDateTime()),
            makeEvent(QStringLiteral("reversed"), utcAt(2024, 3, 12), utcAt(2024, 3, 10)),
            makeDaily(QStringLiteral("unending"), utcAt(2024, 1, 1, 12), -1),
            makeDaily(QStringLiteral("ends-on-the-9th"), utcAt(2024, 3, 5, 23, 30), 5),
            makeDaily(QStringLiteral("ends-on-the-10th"), utcAt(2024, 3, 6, 0, 30), 5),
            makeDaily(QStringLiteral("multi-day"), utcAt(2024, 3, 1, 22), 3, 3 * 86400),
    };
    // Created without an end first; the end date set afterwards is what limits the rule.
    auto until = makeDaily(QStringLiteral("until-9999"), utcAt(2024, 1, 1), -1);
    until->recurrence()->setEndDate(QDate(9999, 12, 31));
    auto far = makeDaily(QStringLiteral("until-year-2000000"), utcAt(2024, 1, 1), -1);
    far->recurrence()->setEndDate(QDate(2000000, 1, 1));
    return list << until << far;
}

// Keeps the place of every filed event, as the memory calendar does in its entries.
class Owner
{
public:
    // The callback captures this, so an Owner must not be copied or moved: the index would go on
    // looking into the old object. It answers null for an event that is not filed. The pointer it
    // returns leads into the hash and is only good until the hash next changes.
    Owner()
        : index([this](const Event *e) -> EventIndex::Place * {
              const auto it = places.find(e);
              return it != places.end() ? &*it : nullptr;
          })
    {
    }

    // Subscripting the hash creates an empty place, which is handed to the index for this event.
    // An event must not be filed twice, as both entries would share one place.
    void insert(const QSharedPointer<Event> &e)
    {
        held.append(e);
        index.insert(e, places[e.data()]);
    }

    // The order matters. The index needs the place to find the event, so the place is dropped only
    // afterwards. held comes last because the caller may pass a reference into that very list, as
    // the final loop of removalsMoveOthers() does; e must not be used after that line. The event
    // has to be filed, or the subscript would make up an empty place.
    void remove(const QSharedPointer<Event> &e)
    {
        index.remove(places[e.data()]);
        places.remove(e.data());
        held.removeOne(e);
    }

    QStringList inRange(const EventIndex::Range &range) const
    {
        QList<QSharedPointer<Event>> found;
        index.appendEvents(found, range);
        return names(found);
    }

    QStringList onDate(const QDate &date, const QTimeZone &zone) const
    {
        QList<QSharedPointer<Event>> found;
        index.appendEventsOn(found, date, zone);
        return names(found);
    }

    // Sorting makes the answer independent of the order in which the index finds events.
    // Duplicates are kept, so an event reported twice fails the comparison.
    static QStringList names(const QList<QSharedPointer<Event>> &events)
    {
        QStringList list;
        for (const QSharedPointer<Event> &e : events) {
            list << e->summary();
        }
        list.sort();
        return list;
    }

    // Declared before the index because members are destroyed in reverse order: the hash that the
    // callback reads outlives the index.
    QHash<const Event *, EventIndex::Place> places;
    EventIndex index;
    QList<QSharedPointer<Event>> held;
};

// What a new index holding the same events answers.
QStringList freshAnswers(const QList<QSharedPointer<Event>> &events, const EventIndex::Range &range,
                         const QDate &date)
{
    Owner fresh;
    for (const QSharedPointer<Event> &e : events) {
        fresh.insert(e);
    }
    // The bar separates the two answers. Without it, an event missing from the end of the first
    // and wrongly added to the start of the second would go unnoticed.
    return fresh.inRange(range) << QStringLiteral("|") << fresh.onDate(date, range.zone);
}

} // namespace

class tst_EventIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rangeMatchesEveryEvent_data();
    void rangeMatchesEveryEvent();
    void dateAnswersFollowTheZone();
    void removalsMoveOthers();
};

// A skip in initTestCase() skips the whole class, so the other tests can use named zones without
// checking them again.
void tst_EventIndex::initTestCase()
{
    if (!QTimeZone(QByteArrayLiteral("Pacific/Kiritimati")).isValid()) {
        QSKIP("zone data missing");
    }
}

void tst_EventIndex::rangeMatchesEveryEvent_data()
{
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<bool>("inclusive");
    // Kiritimati is 14 hours ahead of UTC and Pago Pago 11 hours behind. The same date therefore
    // begins 25 hours apart in the two, which moves events near midnight to other days in both
    // directions.
    const QList<QByteArray> zones{"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago",
                                  "Europe/Berlin"};
    for (const QByteArray &zone : zones) {
        QTest::addRow("%s-overlapping", zone.constData()) << QTimeZone(zone) << false;
        QTest::addRow("%s-inclusive", zone.constData()) << QTimeZone(zone) << true;
    }
}

void tst_EventIndex::rangeMatchesEveryEvent()
{
    QFETCH(QTimeZone, zone);
    QFETCH(bool, inclusive);

    // The buckets and shortcuts a query skips must hold nothing that meets it.
    Owner owner;
    const QList<QSharedPointer<Event>> events = boundaryEvents();
    for (const QSharedPointer<Event> &e : events) {
        owner.insert(e);
    }
    // Nothing is ever inserted here, so its callback answers null for each event and meets() has
    // no stored place to go by.
    const Owner unfiled; // answers from the events themselves
    const QDate firstStart(2024, 2, 28);
    // 22 start dates with 13 lengths each give 286 ranges per row, from before the week of 3 March
    // until after the last of the short events.
    for (QDate start = firstStart; start <= QDate(2024, 3, 20); start = start.addDays(1)) {
        // Lengths of -3 to 9 days: reversed ranges, single days, more than a week.
        for (int length = -3; length <= 9; ++length) {
            const EventIndex::Range range(start, start.addDays(length), zone, inclusive);
            QStringList expected;
            for (const QSharedPointer<Event> &e : events) {
                if (unfiled.index.meets(e, range)) {
                    expected << e->summary();
                }
                // Filing an event may only make the answer quicker, never different, so both ways
                // of asking meets() are compared for each event and range.
                QCOMPARE(owner.index.meets(e, range), unfiled.index.meets(e, range));
            }
            expected.sort();
            QVERIFY2(owner.inRange(range) == expected,
                     qPrintable(QStringLiteral("%1 + %2 days: %3 instead of %4")
                                        .arg(start.toString(Qt::ISODate))
                                        .arg(length)
                                        .arg(owner.inRange(range).join(QLatin1Char(',')),
                                             expected.join(QLatin1Char(',')))));
        }
    }
    // The event runs from an hour before to an hour after the start of 1970, so its start is
    // negative when counted from there. A range of this single day overlaps it, but an inclusive
    // one wants the whole event inside, and it ends on the next day.
    const EventIndex::Range beforeEpoch(QDate(1969, 12, 31), QDate(1969, 12, 31), QTimeZone::utc(),
                                        inclusive);
    QCOMPARE(owner.inRange(beforeEpoch),
             inclusive ? QStringList() : QStringList{QStringLiteral("pre-epoch")});
}

void tst_EventIndex::dateAnswersFollowTheZone()
{
    // 23:30 UTC is the next day in Tokyo: the remembered answers of one zone must not
    // answer for another, nor for days outside their window.
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
    // A Monday event in UTC. Tokyo is nine hours ahead, so there it takes place on Tuesday at
    // 08:30.
    auto weekly = makeEvent(QStringLiteral("weekly"), utcAt(2024, 3, 4, 23, 30),
                            utcAt(2024, 3, 4, 23, 45));
    weekly->recurrence()->setWeekly(1);
    // Each occurrence lasts 24 hours and so touches two days. The rule gives 4, 5 and 6 March, and
    // the exception takes out the 5th. In UTC the 5th is still covered by the occurrence of the
    // 4th, and the 7th by that of the 6th.
    auto longer = makeDaily(QStringLiteral("two-days"), utcAt(2024, 3, 4, 23, 30), 3, 86400);
    longer->recurrence()->addExDate(QDate(2024, 3, 5));
    Owner owner;
    owner.insert(weekly);
    owner.insert(longer);

    struct Ask
    {
        QDate date;
        QTimeZone zone;
    };
    // The order jumps between zones and months on purpose and comes back to 4 March in UTC near
    // the end, so that remembered answers have to be replaced and rebuilt. 2 September is exactly
    // 26 weeks after the first Monday, and the date in 2023 lies before either series begins.
    const Ask asks[] = {
            {QDate(2024, 3, 4), utc},   {QDate(2024, 3, 4), tokyo}, {QDate(2024, 3, 5), tokyo},
            {QDate(2024, 3, 5), utc},   {QDate(2024, 3, 6), utc},   {QDate(2024, 3, 7), tokyo},
            {QDate(2024, 3, 8), tokyo}, {QDate(2024, 3, 9), utc},   {QDate(2024, 9, 2), utc},
            {QDate(2024, 9, 3), tokyo}, {QDate(2024, 3, 11), utc},  {QDate(2024, 3, 12), tokyo},
            {QDate(2024, 3, 4), utc},   {QDate(2023, 3, 4), utc},   {QDate(2024, 3, 7), utc},
    };
    for (const Ask &ask : asks) {
        QStringList expected;
        // The events are visited in the alphabetical order of their names, because onDate()
        // returns a sorted list and expected is not sorted here.
        for (const QSharedPointer<Event> &e : {longer, weekly}) {
            // Looks for an occurrence that began on the day itself or up to this many days
            // earlier. The days are counted in UTC, which suits these two events because their
            // length in days is the same in Tokyo; an event crossing midnight in only one of the
            // zones would need more care.
            const qint64 length = e->dtStart().date().daysTo(e->dtEnd().date());
            for (qint64 back = 0; back <= length; ++back) {
                if (e->recursOn(ask.date.addDays(-back), ask.zone)) {
                    expected << e->summary();
                    // One occurrence is enough. Without the break, an event with two occurrences
                    // touching the day would be expected twice.
                    break;
                }
            }
        }
        QVERIFY2(owner.onDate(ask.date, ask.zone) == expected,
                 qPrintable(ask.date.toString(Qt::ISODate) + QLatin1Char(' ')
                            + QString::fromUtf8(ask.zone.id())));
    }
}

void tst_EventIndex::removalsMoveOthers()
{
    // Removing an event moves another one into its place in the same list; every event moved
    // must still be found, answered for and removed as the one it is.
    QRandomGenerator random(20240311);
    Owner owner;
    QList<QSharedPointer<Event>> spare;
    const QDateTime base = utcAt(2024, 3, 10, 8);
    for (int i = 0; i < 48; ++i) {
        // Spreads the 48 events over six days from 10 March, each a minute later than the one
        // before. Twelve events fall to each kind below; those of the first kind share three days,
        // four on each, so removals often hit a list that holds others too.
        const QDateTime start = base.addSecs(qint64(i % 6) * 86400 + i * 60);
        const QString name = QString::number(i);
        switch (i % 4) {
        case 0: // a few per bucket
            spare << makeEvent(name, start, start.addSecs(3600));
            break;
        case 1: // wide
            spare << makeEvent(name, start, start.addDays(10));
            break;
        case 2: // recurring, also in the span list
            spare << makeDaily(name, start, 3 + i % 5);
            break;
        default: // multi-day: short list and span list
            spare << makeEvent(name, start, start.addDays(2));
            break;
        }
    }

    const EventIndex::Range range(QDate(2024, 3, 11), QDate(2024, 3, 13), QTimeZone::utc(), false);
    const QDate date(2024, 3, 12);
    const auto answers = [&] {
        return owner.inRange(range) << QStringLiteral("|") << owner.onDate(date, range.zone);
    };
    for (int step = 0; step < 400; ++step) {
        // Adds in two cases out of three when there is a choice, so the index tends to fill up.
        // With nothing spare it has to remove, and with nothing filed it has to add; the two lists
        // together always hold all 48 events, so one of the two is possible.
        const bool add = !spare.isEmpty() && (owner.held.isEmpty() || random.bounded(3) != 0);
        if (add) {
            owner.insert(spare.takeAt(random.bounded(int(spare.size()))));
        } else {
            // Takes a copy, not a reference: remove() deletes the entry from held, and the event
            // is still needed for the spare list afterwards.
            const QSharedPointer<Event> e = owner.held.at(random.bounded(int(owner.held.size())));
            owner.remove(e);
            spare << e;
        }
        // Compares after every single step, so a place gone wrong shows at the step that caused it
        // and not many steps later.
        QCOMPARE(answers(), freshAnswers(owner.held, range, date));
    }
    // Empties the index from the front, so that it also passes through the states with few events,
    // which the random steps rarely reach.
    while (!owner.held.isEmpty()) {
        owner.remove(owner.held.first());
        QCOMPARE(answers(), freshAnswers(owner.held, range, date));
    }
    // No empty bucket or stale entry is left behind.
    QVERIFY(owner.index.isEmpty());
}

QTEST_GUILESS_MAIN(tst_EventIndex)
#include "tst_eventindex.moc"
