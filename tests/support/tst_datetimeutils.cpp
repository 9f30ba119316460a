// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ordalis.h"
#include "testutils.h"
#include "timezoneresolver_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <vector>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// Runs table-driven checks of the time-zone handling in DateTimeUtils and of the ids that
// TimeZoneResolver accepts or refuses. A slot ending in _data fills a table, and the slot of the
// same name then runs once for each row. Expected values are mostly given as UTC instants, so the
// expectation does not lean on the conversion under test. Results that depend on the process time
// zone are mostly computed while a TzGuard is in scope. The tests of remembered day instants share
// one call counter, and the last two tests build real FIFOs on disk.
const QList<QByteArray> TzSettings = {"Europe/Berlin", "America/New_York", "UTC"};

QTimeZone zone(const char *id)
{
    return QTimeZone(QByteArray(id));
}

// Stops at the first id Qt cannot load; an empty list counts as present.
bool haveZones(const QList<QByteArray> &ids)
{
    for (const QByteArray &id : ids) {
        if (!QTimeZone(id).isValid()) {
            return false;
        }
    }
    return true;
}

// Atomic because rememberedDayInstantsThreads() reaches noonOf() from four threads. Nothing here
// resets it, so a test has to compare differences, not totals.
std::atomic<int> noonCalls{0};

// Stands in for a real day calculation: the result depends only on date and zone, while the
// counter shows whether it was computed or remembered. The middle value stays 0, since the tests
// read only first and valid.
DateTimeUtils::DayInstants noonOf(const QDate &date, const QTimeZone &zone)
{
    ++noonCalls;
    const QDateTime dt = DateTimeUtils::makeDateTime(date, QTime(12, 0), zone);
    return {dt.toMSecsSinceEpoch(), 0, dt.isValid()};
}

DateTimeUtils::DayInstants gapOf(const QDate &date, const QTimeZone &zone)
{
    // Valid only on days where 02:30 does not exist.
    const QDateTime dt = DateTimeUtils::makeDateTime(date, QTime(2, 30), zone);
    // makeDateTime() moves a skipped time forward, so a changed clock reading reveals the gap. In
    // Berlin on 30 March 2031, 02:30 becomes 03:30 and valid is true; on 14 July 2031 it stays
    // 02:30 and valid is false.
    return {dt.toMSecsSinceEpoch(), 0, dt.time() != QTime(2, 30)};
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// table slot must be named exactly like its test plus _data, or the test gets no rows.
class tst_DateTimeUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void makeDateTime_data();
    void makeDateTime();
    void makeDateTimeRejects_data();
    void makeDateTimeRejects();
    void makeLocalDateTime_data();
    void makeLocalDateTime();
    void makeDateTimeLike_data();
    void makeDateTimeLike();
    void relabel_data();
    void relabel();
    void shiftTimes_data();
    void shiftTimes();
    void calendarArithmetic_data();
    void calendarArithmetic();
    void isUtcLike_data();
    void isUtcLike();
    void rememberedDayInstants();
    void rememberedDayInstantsThreads();

    void resolve_data();
    void resolve();
    void resolveRefuses_data();
    void resolveRefuses();
    void resolveFifoPath();
    void resolveFifoInZoneDirectory();
};

// Skipping here skips every test of the class, so a machine without zone data reports a skip and
// not a long list of wrong instants.
void tst_DateTimeUtils::initTestCase()
{
    if (!haveZones({"Europe/Berlin", "America/New_York", "Asia/Tokyo", "America/Sao_Paulo",
                    "Australia/Lord_Howe"})) {
        QSKIP("This machine lacks the time-zone data the tests need");
    }
}

// An explicit zone must give the same answer whatever zone the process runs in, so each of the 16
// rows is repeated for the three TzSettings, which makes 48 runs.
void tst_DateTimeUtils::makeDateTime_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QByteArray>("zoneId");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("expectedUtc");

    // Carries the zone as an id, not as a QTimeZone, so that the test body builds the zone after
    // its TzGuard is in place.
    struct Row
    {
        const char *name;
        const char *zoneId;
        QDate date;
        QTime time;
        QDateTime expectedUtc;
    };
    // A skipped time is read with the offset in force before the gap. New York's 02:30 on 10 March
    // is taken at -05:00, which is 07:30 UTC and shows as 03:30 at the new -04:00. Lord Howe's
    // 02:15 is taken at +10:30, which is 15:45 UTC the day before and shows as 02:45 at +11:00. A
    // repeated time takes the earlier instant: New York's 01:30 on 3 November is read at -04:00,
    // hence 05:30 UTC.
    const QList<Row> rows = {
            {"berlin-winter", "Europe/Berlin", {2024, 1, 15}, {12, 0}, utc(2024, 1, 15, 11, 0)},
            {"berlin-summer", "Europe/Berlin", {2024, 7, 15}, {12, 0}, utc(2024, 7, 15, 10, 0)},
            {"berlin-before-gap", "Europe/Berlin", {2024, 3, 31}, {1, 59}, utc(2024, 3, 31, 0, 59)},
            // 02:00-03:00 does not exist: moved forward by the hour-long gap.
            {"berlin-gap-start", "Europe/Berlin", {2024, 3, 31}, {2, 0}, utc(2024, 3, 31, 1, 0)},
            {"berlin-gap-0230", "Europe/Berlin", {2024, 3, 31}, {2, 30}, utc(2024, 3, 31, 1, 30)},
            {"berlin-gap-end", "Europe/Berlin", {2024, 3, 31}, {3, 0}, utc(2024, 3, 31, 1, 0)},
            // 02:00-03:00 happens twice: the first one, still in summer time.
            {"berlin-fold-start", "Europe/Berlin", {2024, 10, 27}, {2, 0}, utc(2024, 10, 27, 0, 0)},
            {"berlin-fold-0230",
             "Europe/Berlin",
             {2024, 10, 27},
             {2, 30},
             utc(2024, 10, 27, 0, 30)},
            {"berlin-after-fold", "Europe/Berlin", {2024, 10, 27}, {3, 0}, utc(2024, 10, 27, 2, 0)},
            {"newyork-winter", "America/New_York", {2024, 1, 15}, {12, 0}, utc(2024, 1, 15, 17, 0)},
            {"newyork-gap-0230",
             "America/New_York",
             {2024, 3, 10},
             {2, 30},
             utc(2024, 3, 10, 7, 30)},
            {"newyork-fold-0130",
             "America/New_York",
             {2024, 11, 3},
             {1, 30},
             utc(2024, 11, 3, 5, 30)},
            {"newyork-after-fold",
             "America/New_York",
             {2024, 11, 3},
             {2, 0},
             utc(2024, 11, 3, 7, 0)},
            {"tokyo-no-dst", "Asia/Tokyo", {2024, 7, 15}, {12, 0}, utc(2024, 7, 15, 3, 0)},
            // A gap at midnight; the invalid time counts as midnight.
            {"saopaulo-midnight-gap",
             "America/Sao_Paulo",
             {2018, 11, 4},
             QTime(),
             utc(2018, 11, 4, 3, 0)},
            // A half-hour gap moves the clock by half an hour, not by one.
            {"lordhowe-half-hour-gap",
             "Australia/Lord_Howe",
             {2024, 10, 6},
             {2, 15},
             utc(2024, 10, 5, 15, 45)},
    };
    // The process zone becomes part of the row name, so a failure that occurs under just one
    // setting can be told apart.
    for (const QByteArray &tz : TzSettings) {
        for (const Row &row : rows) {
            QTest::addRow("%s@TZ=%s", row.name, tz.constData())
                    << tz << QByteArray(row.zoneId) << row.date << row.time << row.expectedUtc;
        }
    }
}

void tst_DateTimeUtils::makeDateTime()
{
    QFETCH(QByteArray, tz);
    QFETCH(QByteArray, zoneId);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QDateTime, expectedUtc);

    // Has to come before the zone and the result, so that both are made under the row's process
    // zone.
    const TzGuard guard(tz);
    const QTimeZone z(zoneId);
    const QDateTime result = DateTimeUtils::makeDateTime(date, time, z);
    QVERIFY(result.isValid());
    // The expected instant is brought into the same zone first, so that both sides share zone and
    // clock reading as well as the instant.
    COMPARE_IDENTICAL(result, expectedUtc.toTimeZone(z));
}

void tst_DateTimeUtils::makeDateTimeRejects_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTimeZone>("zone");
    QTest::newRow("invalid-zone") << QDate(2024, 1, 1) << QTimeZone();
    QTest::newRow("invalid-date") << QDate() << zone("Europe/Berlin");
    // Beyond what QDateTime holds: must not come back as the epoch.
    QTest::newRow("far-future") << QDate(300000000, 1, 1) << zone("Europe/Berlin");
    // A signed 64-bit count of milliseconds reaches about 292 million years either side of 1970.
    // The year 300,000,000 is therefore a good QDate but overflows as a QDateTime, in both
    // directions.
    QTest::newRow("far-past") << QDate(-300000000, 1, 1) << QTimeZone::utc();
}

void tst_DateTimeUtils::makeDateTimeRejects()
{
    QFETCH(QDate, date);
    QFETCH(QTimeZone, zone);
    QVERIFY(!DateTimeUtils::makeDateTime(date, QTime(1, 0), zone).isValid());
    // makeLocalDateTime() takes no zone, so the row with the invalid zone does not apply to it:
    // its date is an ordinary one and would give a valid local time. The other rows fail because
    // of the date and must fail here too.
    if (zone.isValid()) {
        QVERIFY(!DateTimeUtils::makeLocalDateTime(date, QTime(1, 0)).isValid());
    }
}

// The zone reaches the function only through the process setting, so each row names its own. The
// same 02:30 on 31 March 2024 is 01:30 UTC in Berlin (skipped there), 06:30 UTC in New York, 02:30
// UTC in UTC and 17:30 UTC the day before in Tokyo.
void tst_DateTimeUtils::makeLocalDateTime_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("expectedUtc");

    QTest::newRow("berlin-ordinary") << QByteArray("Europe/Berlin") << QDate(2024, 1, 15)
                                     << QTime(12, 0) << utc(2024, 1, 15, 11, 0);
    QTest::newRow("berlin-gap-0230") << QByteArray("Europe/Berlin") << QDate(2024, 3, 31)
                                     << QTime(2, 30) << utc(2024, 3, 31, 1, 30);
    QTest::newRow("berlin-fold-0230") << QByteArray("Europe/Berlin") << QDate(2024, 10, 27)
                                      << QTime(2, 30) << utc(2024, 10, 27, 0, 30);
    QTest::newRow("newyork-ordinary") << QByteArray("America/New_York") << QDate(2024, 7, 15)
                                      << QTime(12, 0) << utc(2024, 7, 15, 16, 0);
    QTest::newRow("newyork-gap-0230") << QByteArray("America/New_York") << QDate(2024, 3, 10)
                                      << QTime(2, 30) << utc(2024, 3, 10, 7, 30);
    QTest::newRow("newyork-fold-0130") << QByteArray("America/New_York") << QDate(2024, 11, 3)
                                       << QTime(1, 30) << utc(2024, 11, 3, 5, 30);
    // The Berlin gap is no gap in another zone.
    QTest::newRow("newyork-berlin-gap-time") << QByteArray("America/New_York") << QDate(2024, 3, 31)
                                             << QTime(2, 30) << utc(2024, 3, 31, 6, 30);
    QTest::newRow("utc-berlin-gap-time")
            << QByteArray("UTC") << QDate(2024, 3, 31) << QTime(2, 30) << utc(2024, 3, 31, 2, 30);
    QTest::newRow("tokyo-no-dst") << QByteArray("Asia/Tokyo") << QDate(2024, 3, 31) << QTime(2, 30)
                                  << utc(2024, 3, 30, 17, 30);
}

void tst_DateTimeUtils::makeLocalDateTime()
{
    QFETCH(QByteArray, tz);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QDateTime, expectedUtc);

    const TzGuard guard(tz);
    const QDateTime result = DateTimeUtils::makeLocalDateTime(date, time);
    // Comparing instants alone would also pass for a result in UTC or in a named zone, so the spec
    // is checked separately.
    QCOMPARE(result.timeSpec(), Qt::LocalTime);
    // toUTC() on a local time uses the process zone, so this has to run while the guard is still
    // in scope.
    QCOMPARE(result.toUTC(), expectedUtc);
}

// The argument called like lends only its kind of time: its date, 1 January 2020, must not show up
// in any result. The two rows that end in local time expect 02:30 to land on 01:30 UTC. That needs
// a process zone with Berlin's offset and gap on that day, and the test sets no guard of its own.
void tst_DateTimeUtils::makeDateTimeLike_data()
{
    QTest::addColumn<QDateTime>("like");
    QTest::addColumn<QDateTime>("expected");

    const QDate date(2024, 3, 31);
    QTest::newRow("utc") << utc(2020, 1, 1, 0, 0) << QDateTime(date, QTime(2, 30), Qt::UTC);
    // 5400 seconds is +01:30. A fixed offset has no gaps, so 02:30 must come back unmoved and with
    // the same offset.
    QTest::newRow("fixed-offset") << QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::OffsetFromUTC,
                                               5400)
                                  << QDateTime(date, QTime(2, 30), Qt::OffsetFromUTC, 5400);
    QTest::newRow("zone-into-gap")
            << QDateTime(QDate(2020, 1, 1), QTime(0, 0), zone("Europe/Berlin"))
            << utc(2024, 3, 31, 1, 30).toTimeZone(zone("Europe/Berlin"));
    QTest::newRow("local-into-gap") << QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime)
                                    << utc(2024, 3, 31, 1, 30).toLocalTime();
    // A default QDateTime has no usable zone to copy, and the result must be a valid local time
    // instead of an invalid one.
    QTest::newRow("invalid-gives-local") << QDateTime() << utc(2024, 3, 31, 1, 30).toLocalTime();
}

void tst_DateTimeUtils::makeDateTimeLike()
{
    QFETCH(QDateTime, like);
    QFETCH(QDateTime, expected);
    COMPARE_IDENTICAL(DateTimeUtils::makeDateTimeLike(QDate(2024, 3, 31), QTime(2, 30), like),
                      expected);
}

// Relabelling keeps the clock reading and changes the instant: 12:00 in Berlin becomes 12:00 in
// New York, which is 17:00 UTC. If the new zone skips or repeats that reading, the gap and fold
// rules of makeDateTime() apply. The last row needs the input left alone: 01:30 UTC is the second
// 02:30 in Berlin, and rebuilding it from the reading would give the first one, an hour earlier.
void tst_DateTimeUtils::relabel_data()
{
    QTest::addColumn<QDateTime>("input");
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QDateTime>("expected");

    const QTimeZone berlin = zone("Europe/Berlin");
    const QTimeZone newYork = zone("America/New_York");
    QTest::newRow("same-clock-other-zone")
            << QDateTime(QDate(2024, 1, 15), QTime(12, 0), berlin) << newYork
            << utc(2024, 1, 15, 17, 0).toTimeZone(newYork);
    QTest::newRow("utc-clock-into-gap")
            << utc(2024, 3, 10, 2, 30) << newYork << utc(2024, 3, 10, 7, 30).toTimeZone(newYork);
    QTest::newRow("utc-clock-into-fold")
            << utc(2024, 10, 27, 2, 30) << berlin << utc(2024, 10, 27, 0, 30).toTimeZone(berlin);
    QTest::newRow("invalid-zone-unchanged")
            << utc(2024, 1, 15, 12, 0) << QTimeZone() << utc(2024, 1, 15, 12, 0);
    // Already in that zone: the second 02:30 of the fold is that clock reading too, and stays.
    QTest::newRow("own-zone-second-fold-reading")
            << utc(2024, 10, 27, 1, 30).toTimeZone(berlin) << berlin
            << utc(2024, 10, 27, 1, 30).toTimeZone(berlin);
}

void tst_DateTimeUtils::relabel()
{
    QFETCH(QDateTime, input);
    QFETCH(QTimeZone, zone);
    QFETCH(QDateTime, expected);
    COMPARE_IDENTICAL(DateTimeUtils::relabel(input, zone), expected);
}

// Two steps are checked together: the input is read as a clock time in the old zone, and that
// reading is then placed in the new zone. The zone the input itself carries does not decide the
// reading. If either zone is invalid, the input must come back unchanged.
void tst_DateTimeUtils::shiftTimes_data()
{
    QTest::addColumn<QDateTime>("input");
    QTest::addColumn<QTimeZone>("oldZone");
    QTest::addColumn<QTimeZone>("newZone");
    QTest::addColumn<QDateTime>("expected");

    const QTimeZone berlin = zone("Europe/Berlin");
    const QTimeZone newYork = zone("America/New_York");
    // 09:00 UTC is 10:00 in Berlin; 10:00 in New York is 15:00 UTC.
    QTest::newRow("utc-via-berlin-to-newyork") << utc(2024, 1, 15, 9, 0) << berlin << newYork
                                               << utc(2024, 1, 15, 15, 0).toTimeZone(newYork);
    // 02:30 UTC read in UTC is 02:30, a time New York skips.
    QTest::newRow("into-newyork-gap") << utc(2024, 3, 10, 2, 30) << QTimeZone::utc() << newYork
                                      << utc(2024, 3, 10, 7, 30).toTimeZone(newYork);
    // New York is still at -04:00 on this date, so 06:30 UTC reads 02:30. Berlin has that reading
    // twice, and the first one, at +02:00, is 00:30 UTC.
    QTest::newRow("into-berlin-fold")
            << utc(2024, 10, 27, 6, 30).toTimeZone(newYork) // 02:30 in New York
            << newYork << berlin << utc(2024, 10, 27, 0, 30).toTimeZone(berlin);
    QTest::newRow("invalid-old-zone")
            << utc(2024, 1, 15, 9, 0) << QTimeZone() << newYork << utc(2024, 1, 15, 9, 0);
    QTest::newRow("invalid-new-zone")
            << utc(2024, 1, 15, 9, 0) << berlin << QTimeZone() << utc(2024, 1, 15, 9, 0);
    QTest::newRow("invalid-date-time") << QDateTime() << berlin << newYork << QDateTime();
    // With equal zones nothing may move. Going through the clock reading would turn this second
    // 02:30 into the first, 00:30 UTC.
    QTest::newRow("same-zone-second-fold-reading")
            << utc(2024, 10, 27, 1, 30).toTimeZone(berlin) << berlin << berlin
            << utc(2024, 10, 27, 1, 30).toTimeZone(berlin);
}

void tst_DateTimeUtils::shiftTimes()
{
    QFETCH(QDateTime, input);
    QFETCH(QTimeZone, oldZone);
    QFETCH(QTimeZone, newZone);
    QFETCH(QDateTime, expected);
    COMPARE_IDENTICAL(DateTimeUtils::shiftTimes(input, oldZone, newZone), expected);
}

void tst_DateTimeUtils::calendarArithmetic_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QDateTime>("input");
    QTest::addColumn<int>("amount");
    QTest::addColumn<QDateTime>("expected");

    const QTimeZone berlin = zone("Europe/Berlin");
    const QByteArray tzBerlin("Europe/Berlin");
    const QString days = QStringLiteral("addDays");
    const QString months = QStringLiteral("addMonths");

    // A day across the spring change is 23 hours: the clock reading stays.
    QTest::newRow("days-over-spring-change")
            << tzBerlin << days << QDateTime(QDate(2024, 3, 30), QTime(12, 0), berlin) << 1
            << utc(2024, 3, 31, 10, 0).toTimeZone(berlin);
    // The target 02:30 does not exist on 31 March, so it is moved to 03:30, which is 01:30 UTC.
    QTest::newRow("days-into-gap")
            << tzBerlin << days << QDateTime(QDate(2024, 3, 30), QTime(2, 30), berlin) << 1
            << utc(2024, 3, 31, 1, 30).toTimeZone(berlin);
    // The input is at +01:00, but the target takes the first of the two 02:30 readings, at +02:00.
    // One calendar day back is thus 25 hours: from 01:30 UTC on the 28th to 00:30 UTC on the 27th.
    QTest::newRow("days-back-into-fold")
            << tzBerlin << days << QDateTime(QDate(2024, 10, 28), QTime(2, 30), berlin) << -1
            << utc(2024, 10, 27, 0, 30).toTimeZone(berlin);
    // Moving by nothing keeps the instant, also for the second reading of a fold.
    QTest::newRow("days-zero-second-fold-reading")
            << tzBerlin << days << utc(2024, 10, 27, 1, 30).toTimeZone(berlin) << 0
            << utc(2024, 10, 27, 1, 30).toTimeZone(berlin);
    QTest::newRow("months-zero-second-fold-reading")
            << tzBerlin << months << utc(2024, 10, 27, 1, 30).toTimeZone(berlin) << 0
            << utc(2024, 10, 27, 1, 30).toTimeZone(berlin);
    // Noon stays noon while the offset drops from +02:00 to +01:00: 10:00 UTC on the 26th becomes
    // 11:00 UTC on the 28th, 49 hours later. Adding 48 hours would end at 11:00 local time.
    QTest::newRow("days-local-over-autumn-change")
            << tzBerlin << days << QDateTime(QDate(2024, 10, 26), QTime(12, 0), Qt::LocalTime) << 2
            << utc(2024, 10, 28, 11, 0);
    QTest::newRow("days-local-newyork-gap")
            << QByteArray("America/New_York") << days
            << QDateTime(QDate(2024, 3, 9), QTime(2, 30), Qt::LocalTime) << 1
            << utc(2024, 3, 10, 7, 30);
    // The process runs in Berlin, where 02:30 is skipped on 31 March, but a UTC input must not
    // pick up that gap.
    QTest::newRow("days-utc") << tzBerlin << days << utc(2024, 3, 30, 2, 30) << 1
                              << utc(2024, 3, 31, 2, 30);
    QTest::newRow("days-invalid") << tzBerlin << days << QDateTime() << 1 << QDateTime();
    // February 2024 has no 31st, so the day drops to the last one it has, the 29th.
    QTest::newRow("months-clamps-day")
            << tzBerlin << months << QDateTime(QDate(2024, 1, 31), QTime(9, 0), berlin) << 1
            << QDateTime(QDate(2024, 2, 29), QTime(9, 0), berlin);
    // The two months must be added in one step. Going by way of February would clamp the day to
    // the 29th and end on 29 March, but the row expects the 31st, where 02:30 then falls into the
    // gap.
    QTest::newRow("months-into-gap")
            << tzBerlin << months << QDateTime(QDate(2024, 1, 31), QTime(2, 30), berlin) << 2
            << utc(2024, 3, 31, 1, 30).toTimeZone(berlin);
    // The offset goes from +02:00 to +01:00 while the reading stays 02:30. 30 March is the day
    // before the gap, so nothing is moved.
    QTest::newRow("months-back-over-change")
            << tzBerlin << months << QDateTime(QDate(2024, 4, 30), QTime(2, 30), berlin) << -1
            << QDateTime(QDate(2024, 3, 30), QTime(2, 30), berlin);
}

void tst_DateTimeUtils::calendarArithmetic()
{
    QFETCH(QByteArray, tz);
    QFETCH(QString, operation);
    QFETCH(QDateTime, input);
    QFETCH(int, amount);
    QFETCH(QDateTime, expected);

    const TzGuard guard(tz);
    // Local-time rows are rebuilt inside the guard, so that the clock reading is the one meant;
    // their expected value is given in UTC.
    if (input.timeSpec() == Qt::LocalTime && input.isValid()) {
        // An invalid QDateTime also reports Qt::LocalTime, which is why the condition tests
        // validity too: the row with the invalid input has to reach addDays() as it is.
        input = DateTimeUtils::makeLocalDateTime(input.date(), input.time());
        // Done under the guard as well, because the conversion uses the process zone.
        expected = expected.toLocalTime();
    }
    // Any name other than addDays runs addMonths(), so a misspelt operation in the table would not
    // be reported as such.
    const QDateTime result = operation == QLatin1String("addDays")
            ? DateTimeUtils::addDays(input, amount)
            : DateTimeUtils::addMonths(input, amount);
    COMPARE_IDENTICAL(result, expected);
}

// Separates times that can stand for UTC from those that merely have a zero offset now and then.
// How the zero offset is expressed, by spec, fixed offset or zone, must make no difference.
void tst_DateTimeUtils::isUtcLike_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<bool>("expected");

    const QDate date(2024, 1, 15);
    const QTime time(12, 0);
    QTest::newRow("spec-utc") << QDateTime(date, time, Qt::UTC) << true;
    // Qt 6.4 gives this one spec Qt::TimeZone.
    QTest::newRow("utc-zone") << QDateTime(date, time, QTimeZone::utc()) << true;
    QTest::newRow("zero-offset-zone") << QDateTime(date, time, QTimeZone(0)) << true;
    QTest::newRow("zero-fixed-offset") << QDateTime(date, time, Qt::OffsetFromUTC, 0) << true;
    QTest::newRow("fixed-offset") << QDateTime(date, time, Qt::OffsetFromUTC, 3600) << false;
    QTest::newRow("offset-zone") << QDateTime(date, time, QTimeZone(3600)) << false;
    // Zero offset in winter, but a zone with daylight-saving time is no UTC.
    QTest::newRow("london-winter") << QDateTime(date, time, zone("Europe/London")) << false;
    // Expected to be false whatever zone the process runs in, even UTC, since the meaning of local
    // time follows that setting.
    QTest::newRow("local-time") << QDateTime(date, time, Qt::LocalTime) << false;
    QTest::newRow("invalid") << QDateTime() << false;
}

void tst_DateTimeUtils::isUtcLike()
{
    QFETCH(QDateTime, dt);
    QFETCH(bool, expected);
    QCOMPARE(DateTimeUtils::isUtcLike(dt), expected);
}

// Counts the calls of noonOf() to tell a remembered answer from a computed one. The function, the
// day and the zone must all be part of the key.
void tst_DateTimeUtils::rememberedDayInstants()
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
    // The counts hold only if nobody has asked for this day before. The threaded test keeps to
    // dates from 2040 on, so it cannot fill these entries.
    const QDate day(2031, 7, 14);
    const int before = noonCalls;
    const DateTimeUtils::DayInstants first =
            DateTimeUtils::rememberedDayInstants(noonOf, day, berlin);
    QVERIFY(first.valid);
    // Noon in Berlin in July is at +02:00, hence 10:00 UTC.
    QCOMPARE(first.first, QDateTime(day, QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(noonCalls - before, 1);
    // Asked again it is remembered; another zone, day or function is its own entry.
    QCOMPARE(DateTimeUtils::rememberedDayInstants(noonOf, day, berlin).first, first.first);
    QCOMPARE(noonCalls - before, 1);
    QCOMPARE(DateTimeUtils::rememberedDayInstants(noonOf, day, tokyo).first,
             QDateTime(day, QTime(3, 0), Qt::UTC).toMSecsSinceEpoch());
    // No clock change lies between 14 and 15 July, so the two noons are exactly 24 hours, or
    // 86,400,000 ms, apart.
    QCOMPARE(DateTimeUtils::rememberedDayInstants(noonOf, day.addDays(1), berlin).first,
             first.first + 86400000);
    // One call each for Berlin, Tokyo and the next day in Berlin; the repeated question added
    // none.
    QCOMPARE(noonCalls - before, 3);
    // Same day and zone as the first noonOf() entry. If the key left out the function, that valid
    // entry would be returned here.
    QVERIFY(!DateTimeUtils::rememberedDayInstants(gapOf, day, berlin).valid);
    QVERIFY(DateTimeUtils::rememberedDayInstants(gapOf, QDate(2031, 3, 30), berlin).valid);
}

// Four threads make 12,000 lookups on shared entries. Mismatches are only counted inside the
// threads, because QVERIFY would merely return from the lambda; the test judges the count once all
// threads are done.
void tst_DateTimeUtils::rememberedDayInstantsThreads()
{
    const QTimeZone zones[] = {QTimeZone(QByteArrayLiteral("Europe/Berlin")),
                               QTimeZone(QByteArrayLiteral("America/New_York")),
                               QTimeZone(QByteArrayLiteral("Australia/Lord_Howe"))};
    std::atomic<int> wrong{0};
    // The threads hold references to zones and wrong, so both are declared before this vector and
    // outlive it. QThread::create() hands the thread to the caller, hence the unique_ptr.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while earlier threads are already
        // running.
        threads.emplace_back(QThread::create([&zones, &wrong, t] {
            for (int i = 0; i < 3000; ++i) {
                // 7 shares no factor with 400, so the steps visit every date from 1 January 2040
                // to 3 February 2041. Together with the zone index, a thread meets all 1,200 pairs
                // of date and zone in 1,200 rounds. Its 3,000 rounds therefore ask for each pair
                // at least twice, while t keeps the threads on neighbouring days.
                const QDate date = QDate(2040, 1, 1).addDays((i * 7 + t) % 400);
                const QTimeZone &zone = zones[(i + t) % 3];
                const auto got = DateTimeUtils::rememberedDayInstants(noonOf, date, zone);
                // Computed afresh without the remembered entries, so an answer belonging to
                // another date or zone is noticed.
                const QDateTime expected = DateTimeUtils::makeDateTime(date, QTime(12, 0), zone);
                if (!got.valid || got.first != expected.toMSecsSinceEpoch()) {
                    ++wrong;
                }
            }
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads) {
        // Gives each thread up to a minute, so a deadlock ends in a failure and not in an endless
        // wait.
        QVERIFY(thread->wait(60000));
    }
    QCOMPARE(wrong.load(), 0);
}

// An empty expectedId means that the id of the result is not checked, only its offset. Offsets are
// in seconds, positive to the east: UTC-0530 is -(5 * 3600 + 30 * 60) = -19800.
void tst_DateTimeUtils::resolve_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("expectedId");
    QTest::addColumn<int>("januaryOffset");

    QTest::newRow("berlin") << QStringLiteral("Europe/Berlin") << QByteArray("Europe/Berlin")
                            << 3600;
    QTest::newRow("new-york") << QStringLiteral("America/New_York")
                              << QByteArray("America/New_York") << -18000;
    QTest::newRow("utc") << QStringLiteral("UTC") << QByteArray("UTC") << 0;
    QTest::newRow("offset-colon") << QStringLiteral("UTC+01:00") << QByteArray() << 3600;
    QTest::newRow("offset-no-colon") << QStringLiteral("UTC-0530") << QByteArray() << -19800;
    // Here the plus sign means east, so GMT+2 is 7200. The IANA names of the form Etc/GMT+2 count
    // the other way.
    QTest::newRow("offset-gmt-hours") << QStringLiteral("GMT+2") << QByteArray() << 7200;
    // A zero offset must become plain UTC with that id, not a separate zone that happens to have
    // offset 0.
    QTest::newRow("offset-zero-is-utc") << QStringLiteral("UTC+00:00") << QByteArray("UTC") << 0;
    QTest::newRow("offset-max") << QStringLiteral("UTC+14:00") << QByteArray() << 50400;
    // Ids that calendar files use although Qt 6.4 does not list them as available.
    QTest::newRow("etc-utc") << QStringLiteral("Etc/UTC") << QByteArray("Etc/UTC") << 0;
    // The old name has to survive: the zone keeps the id it was asked for and does not switch to
    // Asia/Kolkata.
    QTest::newRow("alias-calcutta")
            << QStringLiteral("Asia/Calcutta") << QByteArray("Asia/Calcutta") << 19800;
    QTest::newRow("cet") << QStringLiteral("CET") << QByteArray("CET") << 3600;
}

void tst_DateTimeUtils::resolve()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, expectedId);
    QFETCH(int, januaryOffset);

    // Only named zones may be skipped when the machine lacks them. UTC and the offset forms must
    // resolve everywhere.
    if (!expectedId.isEmpty() && expectedId != "UTC" && !QTimeZone(expectedId).isValid()) {
        QSKIP("Zone not installed on this machine");
    }
    const QTimeZone z = TimeZoneResolver::resolve(id);
    QVERIFY(z.isValid());
    if (!expectedId.isEmpty()) {
        QCOMPARE(z.id(), expectedId);
    }
    // Mid-January gives the northern zones in the table their standard time, so one offset per row
    // is enough.
    QCOMPARE(z.offsetFromUtc(utc(2024, 1, 15, 12, 0)), januaryOffset);
    // Served from the cache the second time, with the same answer.
    QCOMPARE(TimeZoneResolver::resolve(id.toUtf8()), z);
}

// Covers ids shaped like paths, ids with stray bytes or too much length, names in the zone
// directory that are no zones, and malformed offsets. Several rows would lead to Berlin's real
// data if the id were normalised, trimmed or cut, so refusing them shows that the id is judged as
// written.
void tst_DateTimeUtils::resolveRefuses_data()
{
    QTest::addColumn<QByteArray>("id");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("relative-traversal") << QByteArray("../../../tmp/x");
    QTest::newRow("traversal-inside") << QByteArray("Europe/../Europe/Berlin");
    QTest::newRow("absolute-path") << QByteArray("/etc/passwd");
    QTest::newRow("absolute-zone-file") << QByteArray("/usr/share/zoneinfo/Europe/Berlin");
    QTest::newRow("hidden-part") << QByteArray("Europe/.Berlin");
    QTest::newRow("empty-part") << QByteArray("Europe//Berlin");
    QTest::newRow("trailing-slash") << QByteArray("Europe/Berlin/");
    QTest::newRow("over-long") << QByteArray(65, 'A');
    // Starts with a good id, so a lookup that cuts long input short would wrongly find Berlin.
    QTest::newRow("over-long-prefix") << QByteArray("Europe/Berlin") + QByteArray(200, 'x');
    QTest::newRow("garbage") << QByteArray("no such zone!");
    QTest::newRow("unknown-iana-shape") << QByteArray("Mars/Olympus_Mons");
    QTest::newRow("newline") << QByteArray("Europe/Berlin\n");
    // The explicit length of 15 covers 13 characters, the NUL and the x. Without it the QByteArray
    // would end at the NUL and hold the valid Europe/Berlin.
    QTest::newRow("nul-byte") << QByteArray("Europe/Berlin\0x", 15);
    QTest::newRow("non-ascii") << QByteArray("Europe/B\xc3\xa9rlin");
    // An existing directory in the usual zone tree, so finding the name on disk must not be
    // enough.
    QTest::newRow("directory") << QByteArray("Europe");
    // Regular files in the zone directory that are not zones.
    QTest::newRow("zone-table") << QByteArray("zone.tab");
    QTest::newRow("offset-too-large") << QByteArray("UTC+15:00");
    QTest::newRow("offset-bad-minutes") << QByteArray("UTC+01:60");
    // Three digits could be read as 1:23 or as 12:3, so the form is refused, not guessed at.
    QTest::newRow("offset-three-digits") << QByteArray("UTC+123");
    QTest::newRow("offset-no-digits") << QByteArray("GMT+");
    QTest::newRow("offset-no-sign") << QByteArray("UTC0100");
    QTest::newRow("offset-trailing") << QByteArray("UTC+01:00x");
}

void tst_DateTimeUtils::resolveRefuses()
{
    QFETCH(QByteArray, id);
    QVERIFY(!TimeZoneResolver::resolve(id).isValid());
    // Checks the QString overload as well. fromLatin1() turns each byte into one character, so the
    // two bytes of the non-ASCII row arrive as two characters and must still be refused.
    QVERIFY(!TimeZoneResolver::resolve(QString::fromLatin1(id)).isValid());
}

// Opening a FIFO blocks until a writer comes: the resolver must refuse the id without opening
// anything. If it does not, this test hangs and ctest's timeout fails it.
void tst_DateTimeUtils::resolveFifoPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QString relative = QDir::cleanPath(fifo);
    // Drops the leading slashes so that the path can be put behind the ../ steps below or behind a
    // single slash.
    while (relative.startsWith(QLatin1Char('/'))) {
        relative.remove(0, 1);
    }
    // Six steps up are more than enough from a directory such as /usr/share/zoneinfo, as further
    // steps at the root stay there. The id would then name the FIFO itself.
    const QString id = QStringLiteral("../../../../../../") + relative;
    QVERIFY(!TimeZoneResolver::resolve(id).isValid());
    QVERIFY(!TimeZoneResolver::resolve(QStringLiteral("/") + relative).isValid());
}

// The same with a FIFO that has a zone-shaped name inside the zone directory.
void tst_DateTimeUtils::resolveFifoInZoneDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Europe")));
    // The name looks like an ordinary Area/City id, so its shape alone gives no reason to refuse
    // it.
    const QString fifo = dir.filePath(QStringLiteral("Europe/Fifo_Town"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Makes the temporary directory the zone directory for this test. Declared after dir, the
    // guard ends before the directory is removed.
    const EnvGuard guard("TZDIR", QFile::encodeName(dir.path()));
    QVERIFY(!TimeZoneResolver::resolve(QByteArray("Europe/Fifo_Town")).isValid());
}

// Provides a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_DateTimeUtils)
#include "tst_datetimeutils.moc"
