// SPDX-License-Identifier: LGPL-2.1-or-later
// The memory calendar on a generated calendar of 100,000 events (benchmarks/tools/gen_ics.py:
// recurring share, rule kinds, ends, exception dates, exceptions, zones, lengths, text fields,
// attendees, alarms), loaded from the generated file with ICalFormat.
//
// Run a release build without sanitizers: build-bench/benchmarks/calendar/bench_memorycalendar
// Set ORDALIS_BENCH_EVENTS to another event count for a quick run. Needs /usr/bin/python3 to
// generate the file; skips without it.

#include "event.h"
#include "freebusy.h"
#include "icalformat.h"
#include "memorycalendar.h"
#include "occurrenceiterator.h"
#include "todo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Ordalis;

namespace {

// The clock times used here (midnight, 09:00, 23:59:59) never fall into a daylight-saving
// transition of Europe/Berlin, so the plain constructor is exact; the library's own helpers
// are internal and not exported from a release build.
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

    QSharedPointer<MemoryCalendar> m_calendar;
};

void bench_MemoryCalendar::initTestCase()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString generator = QStringLiteral(ORDALIS_GEN_ICS);
    if (!QFile::exists(python) || !QFile::exists(generator)) {
        QSKIP("needs /usr/bin/python3 and benchmarks/tools/gen_ics.py to generate the calendar");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess gen;
    gen.start(python, {generator, dir.path(), QString::number(eventCount())});
    QVERIFY(gen.waitForFinished(1800000));
    QCOMPARE(gen.exitCode(), 0);
    const QStringList made = QDir(dir.path()).entryList({QStringLiteral("*.ics")}, QDir::Files);
    QCOMPARE(made.size(), 1);
    const QString path = QDir(dir.path()).filePath(made.constFirst());

    const qint64 peakBefore = statusKiB("VmHWM");
    auto calendar =
            QSharedPointer<MemoryCalendar>::create(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    QElapsedTimer timer;
    timer.start();
    ICalFormat format;
    QVERIFY(format.load(calendar, path));
    const qint64 loadMs = timer.elapsed();
    m_calendar = calendar;
    const qsizetype count = calendar->incidences().size();
    const qint64 peakAfter = statusKiB("VmHWM");

    qsizetype recurring = 0;
    qsizetype exceptions = 0;
    qsizetype allDay = 0;
    const auto events = calendar->rawEvents();
    for (const QSharedPointer<Event> &event : events) {
        recurring += event->recurs() ? 1 : 0;
        exceptions += event->hasRecurrenceId() ? 1 : 0;
        allDay += event->allDay() ? 1 : 0;
    }
    qInfo("incidences: %lld (%d events, %lld recurring, %lld exceptions, %lld all-day), %lld "
          "bytes of text",
          qlonglong(count), eventCount(), qlonglong(recurring), qlonglong(exceptions),
          qlonglong(allDay), qlonglong(QFileInfo(path).size()));
    qInfo("loading them with ICalFormat: %lld ms (%.2f us per incidence)", qlonglong(loadMs),
          count ? 1000.0 * double(loadMs) / double(count) : 0.0);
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
