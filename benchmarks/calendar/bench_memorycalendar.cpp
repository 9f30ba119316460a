// SPDX-License-Identifier: LGPL-2.1-or-later
// The memory calendar on a generated calendar of 100,000 events and 10,000 to-dos, built
// through the API with the mix of tools/gen_ics.py (recurring share, rule kinds, ends,
// exception dates, exceptions, zones, lengths, text fields, attendees, alarms).
//
// Run a release build without sanitizers: build-bench/benchmarks/calendar/bench_memorycalendar
// Set ORDALIS_BENCH_EVENTS to another event count for a quick run.

#include "alarm.h"
#include "attendee.h"
#include "event.h"
#include "freebusy.h"
#include "memorycalendar.h"
#include "occurrenceiterator.h"
#include "person.h"
#include "recurrence.h"
#include "todo.h"

#include <QBitArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace Ordalis;

namespace {

// The generated clock times (midnight, 07:00 to 18:45, 09:00, 17:00) never fall into a
// daylight-saving transition of the zones used, so the plain constructor is exact here; the
// library's own helpers are internal and not exported from a release build.
QDateTime at(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    return QDateTime(date, time, zone);
}

// Peak or current resident set size in KiB from /proc/self/status, 0 when unavailable.
qint64 statusKiB(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(key) + ':';
    // Files in /proc report size 0, so read them whole instead of testing atEnd().
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

const char *const Words[] = {
        "project", "review",  "sync",      "planning", "budget",   "design",    "sprint",
        "retro",   "standup", "customer",  "call",     "workshop", "training",  "onboarding",
        "lunch",   "dentist", "flight",    "hotel",    "keynote",  "release",   "demo",
        "audit",   "team",    "strategy",  "roadmap",  "offsite",  "Müller",    "Zürich",
        "café",    "résumé",  "São Paulo", "Kraków",   "Ålesund",  "Bengaluru", "Straße",
};
const char *const Rooms[] = {
        "Room 1.01", "Room 2.17", "Raum Spree", "Salle Lumière", "Conf, Bldg 4; Floor 2",
        "Zoom",      "Cafeteria", "Boardroom"};
const char *const People[][2] = {
        {"Anna Schmidt", "anna.schmidt"}, {"John Doe", "john.doe"},
        {"Priya Nair", "priya.nair"},     {"Jürgen Groß", "juergen.gross"},
        {"Maria García", "maria.garcia"}, {"Li Wei", "li.wei"},
        {"Chloé Martin", "chloe.martin"}, {"Emily Clark", "emily.clark"},
};
const char *const Categories[] = {"Work", "Personal", "Travel", "Meeting", "Holiday", "Project X"};

template <typename T, size_t N>
const T &pick(QRandomGenerator &r, const T (&list)[N])
{
    return list[r.bounded(int(N))];
}

class Generator
{
public:
    explicit Generator(int events)
        : m_events(events),
          m_random(quint32(0x0DA115 + events)),
          m_zones{QTimeZone(QByteArrayLiteral("Europe/Berlin")),
                  QTimeZone(QByteArrayLiteral("America/New_York")),
                  QTimeZone(QByteArrayLiteral("Asia/Kolkata"))}
    {
    }

    QList<QSharedPointer<Incidence>> build()
    {
        QList<QSharedPointer<Incidence>> all;
        all.reserve(m_events + m_events / 10 + m_events / 10);
        for (int i = 0; i < m_events; ++i) {
            addEvent(i, all);
        }
        for (int i = 0; i < m_events / 10; ++i) {
            all.append(todo(i));
        }
        return all;
    }

    int recurring = 0;
    int exceptions = 0;
    int allDay = 0;

private:
    double chance() { return m_random.generateDouble(); }

    QString sentence(int words)
    {
        QStringList parts;
        for (int i = 0; i < words; ++i) {
            parts.append(QString::fromUtf8(pick(m_random, Words)));
        }
        QString text = parts.join(QLatin1Char(' '));
        text[0] = text[0].toUpper();
        return text;
    }

    // Gives the event one of the rule kinds of the generator, with its end.
    void addRule(Event &event, const QDateTime &start, bool &weekly)
    {
        Recurrence *rec = event.recurrence();
        const int weekday = start.date().dayOfWeek(); // 1 = Monday
        const double x = chance();
        weekly = false;
        int span = 120;
        if (x < 0.15) {
            if (chance() < 0.5) {
                const int intervals[] = {1, 1, 2, 3};
                rec->setDaily(pick(m_random, intervals));
            } else {
                rec->setDaily(1);
                QBitArray workdays(7);
                for (int d = 0; d < 5; ++d) {
                    workdays.setBit(d);
                }
                rec->addWeeklyDays(workdays);
            }
        } else if (x < 0.65) {
            QBitArray days(7);
            days.setBit(weekday - 1);
            const int extra[] = {0, 0, 1, 2};
            for (int i = pick(m_random, extra); i > 0; --i) {
                days.setBit(m_random.bounded(5));
            }
            const int intervals[] = {1, 1, 1, 2};
            rec->setWeekly(pick(m_random, intervals), days, chance() < 0.1 ? 7 : 1);
            weekly = true;
            span = 400;
        } else if (x < 0.9) {
            rec->setMonthly(1);
            const double y = chance();
            if (y < 0.4) {
                rec->addMonthlyDate(short(start.date().day()));
            } else if (y < 0.75) {
                int nth = (start.date().day() - 1) / 7 + 1;
                if (nth >= 4) {
                    nth = start.date().day() + 7 > 28 ? -1 : 4;
                }
                rec->addMonthlyPos(short(nth), ushort(weekday));
            } else {
                rec->addMonthlyDate(-1);
            }
            span = 900;
        } else {
            rec->setYearly(1);
            if (chance() >= 0.5) {
                int nth = (start.date().day() - 1) / 7 + 1;
                if (nth >= 4) {
                    nth = -1;
                }
                rec->addYearlyMonth(short(start.date().month()));
                rec->addYearlyPos(short(nth), dayBit(weekday));
            }
            span = 3650;
        }
        const double e = chance();
        if (e < 0.4) {
            rec->setDuration(5 + m_random.bounded(115));
        } else if (e < 0.7) {
            rec->setEndDateTime(start.addDays(30 + m_random.bounded(span - 30)));
        }
    }

    static QBitArray dayBit(int weekday)
    {
        QBitArray bits(7);
        bits.setBit(weekday - 1);
        return bits;
    }

    void addEvent(int i, QList<QSharedPointer<Incidence>> &all)
    {
        auto event = QSharedPointer<Event>::create();
        event->setUid(
                QStringLiteral("%1-%2@ordalis.bench")
                        .arg(i, 7, 10, QLatin1Char('0'))
                        .arg(m_random.generate64() & 0xffffffffffffULL, 12, 16, QLatin1Char('0')));
        QDate day = QDate(2023, 1, 1).addDays(m_random.bounded(3 * 365));
        const double z = chance();
        const bool isAllDay = z < 0.10;
        QDateTime start;
        if (isAllDay) {
            start = at(day, QTime(0, 0), m_zones[0]);
            ++allDay;
        } else {
            const int minutes[] = {0, 0, 15, 30, 45};
            const QTime time(7 + m_random.bounded(12), pick(m_random, minutes));
            if (z < 0.45) {
                start = at(day, time, m_zones[0]);
            } else if (z < 0.75) {
                start = at(day, time, m_zones[1]);
            } else if (z < 0.85) {
                start = at(day, time, m_zones[2]);
            } else if (z < 0.96) {
                start = QDateTime(day, time, Qt::UTC);
            } else {
                start = QDateTime(day, time, Qt::LocalTime);
            }
        }
        event->setDtStart(start);
        if (isAllDay) {
            const int days[] = {1, 1, 1, 2, 3};
            // All-day ends are inclusive dates here.
            event->setDtEnd(start.addDays(pick(m_random, days) - 1));
            event->setAllDay(true);
            event->setTransparency(Event::Transparent);
        } else if (chance() < 0.8) {
            const int minutes[] = {30, 45, 60, 60, 90, 120, 240};
            event->setDtEnd(start.addSecs(60 * pick(m_random, minutes)));
        } else {
            const Duration durations[] = {
                    Duration(1800, Duration::Seconds), Duration(3600, Duration::Seconds),
                    Duration(5400, Duration::Seconds), Duration(7200, Duration::Seconds),
                    Duration(1, Duration::Days)};
            event->setDuration(durations[m_random.bounded(5)]);
        }
        const QString summary = sentence(2 + m_random.bounded(4));
        event->setSummary(summary);
        if (chance() < 0.6) {
            const int counts[] = {1, 1, 2, 3, 5, 12};
            QStringList lines;
            for (int n = pick(m_random, counts); n > 0; --n) {
                lines.append(sentence(5 + m_random.bounded(9)) + QLatin1Char('.'));
            }
            event->setDescription(lines.join(QLatin1Char('\n')));
        }
        if (chance() < 0.5) {
            event->setLocation(QString::fromUtf8(pick(m_random, Rooms)));
        }
        if (chance() < 0.4) {
            event->setCategories(QStringList{QString::fromUtf8(pick(m_random, Categories))});
        }
        event->setStatus(chance() < 0.66 ? Incidence::StatusConfirmed : Incidence::StatusTentative);
        if (chance() < 0.15) {
            event->setSecrecy(Incidence::SecrecyPrivate);
        }
        if (chance() < 0.2) {
            event->setPriority(1 + m_random.bounded(9));
        }
        if (chance() < 0.1) {
            event->setUrl(QUrl(QStringLiteral("https://meet.example.com/%1").arg(i)));
        }
        if (chance() < 0.1) {
            event->setNonMORCustomProperty("X-BENCH-COLOR", QStringLiteral("#a0b0c0"));
        }
        if (chance() < 0.4) {
            const auto &org = pick(m_random, People);
            event->setOrganizer(Person(QString::fromUtf8(org[0]),
                                       QString::fromUtf8(org[1]) + QStringLiteral("@example.com")));
            for (int n = 1 + m_random.bounded(6); n > 0; --n) {
                const auto &p = pick(m_random, People);
                event->addAttendee(
                        Attendee(QString::fromUtf8(p[0]),
                                 QString::fromUtf8(p[1]) + QStringLiteral("@example.org"),
                                 chance() < 0.2, Attendee::Accepted),
                        false);
            }
        }
        QList<QSharedPointer<Event>> moved;
        if (chance() < 0.10) {
            ++recurring;
            bool weekly = false;
            addRule(*event, start, weekly);
            const int step = weekly ? 7 : 1;
            if (chance() < 0.2 + (weekly ? 0.3 : 0.0)) {
                event->recurrence()->addExDateTime(start.addDays(step * (1 + m_random.bounded(5))));
            }
            if (weekly && chance() < 0.12) {
                const QDateTime rid = start.addDays(step * (6 + m_random.bounded(10)));
                QSharedPointer<Event> exception(event->clone());
                exception->clearRecurrence();
                exception->setRecurrenceId(rid);
                const int hours[] = {1, 2, -1, 24};
                exception->setDtStart(rid.addSecs(3600 * pick(m_random, hours)));
                exception->setDtEnd(exception->dtStart().addSecs(3600));
                exception->setSummary(summary + QStringLiteral(" (moved)"));
                moved.append(exception);
                ++exceptions;
            }
        }
        if (chance() < 0.5) {
            QSharedPointer<Alarm> alarm = event->newAlarm();
            alarm->setDisplayAlarm(QStringLiteral("Reminder"));
            alarm->setStartOffset(Duration(-900, Duration::Seconds));
            alarm->setEnabled(true);
        }
        all.append(event);
        for (const QSharedPointer<Event> &exception : moved) {
            all.append(exception);
        }
    }

    QSharedPointer<Todo> todo(int i)
    {
        auto todo = QSharedPointer<Todo>::create();
        todo->setUid(QStringLiteral("todo-%1@ordalis.bench").arg(i));
        const QDate day = QDate(2023, 1, 1).addDays(m_random.bounded(3 * 365));
        const QDateTime due = at(day, QTime(17, 0), m_zones[0]);
        if (chance() < 0.3) {
            todo->setDtStart(due.addDays(-m_random.bounded(7)));
        }
        todo->setDtDue(due, true);
        todo->setSummary(sentence(2 + m_random.bounded(4)));
        if (chance() < 0.05) {
            todo->recurrence()->setWeekly(1);
            todo->recurrence()->setDuration(10 + m_random.bounded(40));
        }
        if (chance() < 0.2) {
            todo->setCompleted(true);
        }
        return todo;
    }

    int m_events;
    QRandomGenerator m_random;
    QTimeZone m_zones[3];
};

// QtTest runs a benchmark function more than once; its figures are printed the first time.
bool firstRun(const char *function)
{
    static QSet<QByteArray> seen;
    if (seen.contains(function)) {
        return false;
    }
    seen.insert(function);
    return true;
}

int eventCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ORDALIS_BENCH_EVENTS", &ok);
    return ok && n > 0 ? n : 100000;
}

} // namespace

class bench_MemoryCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void plainEventMemory();
    void eventsForEachDay();
    void rawEventsOverMonth();
    void occurrenceIteratorOverMonth();
    void freeBusyOverMonth();

private:
    QDate monthStart() const { return QDate(2024, 3, 1); }
    QDate monthEnd() const { return QDate(2024, 3, 30); }

    std::unique_ptr<MemoryCalendar> m_calendar;
};

void bench_MemoryCalendar::initTestCase()
{
    const qint64 peakBefore = statusKiB("VmHWM");
    Generator generator(eventCount());
    QElapsedTimer timer;
    timer.start();
    QList<QSharedPointer<Incidence>> incidences = generator.build();
    const qint64 buildMs = timer.elapsed();

    m_calendar = std::make_unique<MemoryCalendar>(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    timer.restart();
    m_calendar->startBatchAdding();
    for (const QSharedPointer<Incidence> &incidence : std::as_const(incidences)) {
        m_calendar->addIncidence(incidence);
    }
    m_calendar->endBatchAdding();
    const qint64 addMs = timer.elapsed();
    const qsizetype count = incidences.size();
    incidences.clear();
    const qint64 peakAfter = statusKiB("VmHWM");

    qInfo("incidences: %lld (%d events, %d recurring, %d exceptions, %d all-day, %d to-dos)",
          qlonglong(count), eventCount(), generator.recurring, generator.exceptions,
          generator.allDay, eventCount() / 10);
    qInfo("building the incidences: %lld ms", qlonglong(buildMs));
    qInfo("adding them all: %lld ms (%.2f us per incidence)", qlonglong(addMs),
          count ? 1000.0 * double(addMs) / double(count) : 0.0);
    qInfo("peak RSS before %lld KiB, after %lld KiB: %.0f bytes per incidence",
          qlonglong(peakBefore), qlonglong(peakAfter),
          count ? 1024.0 * double(peakAfter - peakBefore) / double(count) : 0.0);
}

void bench_MemoryCalendar::plainEventMemory()
{
    // Current RSS, since the peak was set by the big calendar.
    constexpr int Plain = 20000;
    const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    const qint64 before = statusKiB("VmRSS");
    {
        MemoryCalendar calendar(zone);
        for (int i = 0; i < Plain; ++i) {
            auto event = QSharedPointer<Event>::create();
            const QDateTime start = at(QDate(2024, 1, 1).addDays(i % 700), QTime(9, 0), zone);
            event->setDtStart(start);
            event->setDtEnd(start.addSecs(3600));
            event->setSummary(QStringLiteral("Team sync"));
            calendar.addEvent(event);
        }
        const qint64 after = statusKiB("VmRSS");
        qInfo("plain events: %.0f bytes each (RSS %lld KiB -> %lld KiB for %d)",
              1024.0 * double(after - before) / Plain, qlonglong(before), qlonglong(after), Plain);
    }
}

void bench_MemoryCalendar::eventsForEachDay()
{
    if (firstRun("eventsForEachDay cold")) {
        // The first pass over the days, before any answer is remembered.
        QElapsedTimer timer;
        timer.start();
        qint64 events = 0;
        for (QDate day = monthStart(); day <= monthEnd(); day = day.addDays(1)) {
            events += m_calendar->events(day).size();
        }
        qInfo("events(date) for each of 30 days, first pass: %lld ms (%lld events)",
              qlonglong(timer.elapsed()), qlonglong(events));
    }
    qint64 found = 0;
    QBENCHMARK {
        found = 0;
        for (QDate day = monthStart(); day <= monthEnd(); day = day.addDays(1)) {
            found += m_calendar->events(day).size();
        }
    }
    if (!firstRun(Q_FUNC_INFO)) {
        return;
    }
    // The slowest single day, outside the benchmark loop.
    qint64 worstNs = 0;
    QElapsedTimer timer;
    for (QDate day = monthStart(); day <= monthEnd(); day = day.addDays(1)) {
        timer.start();
        const auto events = m_calendar->events(day);
        worstNs = std::max(worstNs, timer.nsecsElapsed());
    }
    qInfo("events(date) for each of 30 days: %lld events in all; slowest day %.3f ms",
          qlonglong(found), double(worstNs) / 1e6);
}

void bench_MemoryCalendar::rawEventsOverMonth()
{
    qsizetype found = 0;
    QBENCHMARK {
        found = m_calendar->rawEvents(monthStart(), monthEnd()).size();
    }
    if (firstRun(Q_FUNC_INFO)) {
        qInfo("rawEvents over 30 days: %lld events", qlonglong(found));
    }
}

void bench_MemoryCalendar::occurrenceIteratorOverMonth()
{
    const QTimeZone zone = m_calendar->timeZone();
    const QDateTime start = at(monthStart(), QTime(0, 0), zone);
    const QDateTime end = at(monthEnd(), QTime(23, 59, 59), zone);
    qint64 occurrences = 0;
    QBENCHMARK {
        occurrences = 0;
        OccurrenceIterator it(*m_calendar, start, end);
        while (it.hasNext()) {
            it.next();
            ++occurrences;
        }
    }
    if (!firstRun(Q_FUNC_INFO)) {
        return;
    }
    // How much of that is the calendar's own selection of incidences.
    QElapsedTimer timer;
    timer.start();
    const qsizetype selected = m_calendar->rawEvents(start.date(), end.date(), zone).size()
            + m_calendar->rawTodos(start.date(), end.date(), zone).size()
            + m_calendar->rawJournals().size();
    qInfo("occurrence iterator over 30 days: %lld occurrences; selecting its %lld incidences "
          "alone takes %lld ms",
          qlonglong(occurrences), qlonglong(selected), qlonglong(timer.elapsed()));
}

void bench_MemoryCalendar::freeBusyOverMonth()
{
    const QTimeZone zone = m_calendar->timeZone();
    const QDateTime start = at(monthStart(), QTime(0, 0), zone);
    const QDateTime end = at(monthEnd(), QTime(23, 59, 59), zone);
    qsizetype periods = 0;
    QBENCHMARK {
        const FreeBusy freeBusy(m_calendar->rawEvents(monthStart(), monthEnd()), start, end);
        periods = freeBusy.busyPeriods().size();
    }
    if (!firstRun(Q_FUNC_INFO)) {
        return;
    }
    // The computation alone, from a list of events already selected.
    const QList<QSharedPointer<Event>> events = m_calendar->rawEvents(monthStart(), monthEnd());
    QElapsedTimer timer;
    timer.start();
    const FreeBusy freeBusy(events, start, end);
    qInfo("free/busy over 30 days: %lld busy periods from %lld events; computing them from the "
          "selected events takes %lld ms",
          qlonglong(periods), qlonglong(events.size()), qlonglong(timer.elapsed()));
}

QTEST_GUILESS_MAIN(bench_MemoryCalendar)
#include "bench_memorycalendar.moc"
