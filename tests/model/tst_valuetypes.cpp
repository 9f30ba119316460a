// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "duration.h"
#include "ordalis.h"
#include "period.h"
#include "person.h"
#include "testutils.h"

#include <QMetaProperty>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <limits>
#include <time.h>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// Checks the Duration, Period and Person value types, and the identical() comparison of
// date-times, against tables of worked cases. A slot ending in _data fills a table, and Qt Test
// then runs the slot of the same base name once per row, which reads its columns with QFETCH by
// name and type. Expected warnings are registered before the call that emits them, so the order
// inside those slots matters. Some rows use local time and hold only when the process runs in a
// zone one hour ahead of UTC in winter whose summer time ends on 27 October 2024.
constexpr int IntMax = std::numeric_limits<int>::max();
constexpr int IntMin = std::numeric_limits<int>::min();

// The helper chosen for a row fixes the kind as well as the length: secs(86400) and days(1) last
// equally long but do not compare equal, so swapping one for the other in a table changes what the
// row checks.
Duration secs(int n)
{
    return Duration(n, Duration::Seconds);
}

Duration days(int n)
{
    return Duration(n, Duration::Days);
}

} // namespace

namespace QTest {
// QCOMPARE calls this to print both sides of a failed comparison. The kind is part of the text
// because 1 day and 86400 seconds are unequal, and the bare number would not tell why. Qt Test
// takes ownership of the returned array and frees it, hence the copy made by qstrdup(). The
// specialisation has to stand before the first QCOMPARE on a Duration, which would otherwise
// instantiate the general template.
template <>
char *toString(const Duration &d)
{
    return qstrdup(
            QByteArray::number(d.value()).append(d.isDaily() ? " days" : " seconds").constData());
}
// The brackets make empty fields and stray blanks visible in a failure message. Both values go
// into one arg() call, so a name that itself contains "%2" is not expanded a second time.
template <>
char *toString(const Person &p)
{
    return qstrdup(
            QStringLiteral("name=[%1] email=[%2]").arg(p.name(), p.email()).toUtf8().constData());
}
} // namespace QTest

// Qt Test finds the tests through the private slots and runs them in the order declared here, with
// initTestCase() ahead of them. A _data slot is not a test of its own; it has to carry the exact
// name of its test plus the suffix, or the test runs without its rows.
class tst_ValueTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void identicalDateTimes_data();
    void identicalDateTimes();

    void durationKinds_data();
    void durationKinds();
    void durationOrdering_data();
    void durationOrdering();
    void durationArithmetic_data();
    void durationArithmetic();
    void durationBetween_data();
    void durationBetween();
    void durationEnd_data();
    void durationEnd();
    void durationLocalTimeFollowsTz();
    void durationIsDeepCopied();

    void periodConstruction();
    void periodDuration_data();
    void periodDuration();
    void periodEquality_data();
    void periodEquality();
    void periodShiftTimes_data();
    void periodShiftTimes();
    void periodIsDeepCopied();

    void personFullName_data();
    void personFullName();
    void personFromFullName_data();
    void personFromFullName();
    void personFromFullNameMalformed_data();
    void personFromFullNameMalformed();
    void personFromFullNameRandom();
    void personSetEmail_data();
    void personSetEmail();
    void personIsValidEmail_data();
    void personIsValidEmail();
    void personSharingAndEquality();

    void metaTypes();
    void personGadget();
};

// Runs once before the other slots. A QSKIP here skips the whole test case, not just this slot, so
// a machine without the zone data reports a skip instead of a string of wrong date-times.
void tst_ValueTypes::initTestCase()
{
    if (!berlin().isValid() || !newYork().isValid()) {
        QSKIP("This machine lacks the time-zone data the tests need");
    }
}

// Identical asks for more than the same instant: the two values must also mean the same kind of
// time. The different ways to write UTC count as one, while a fixed offset and a zone with that
// same offset, two zones that happen to agree, or local time and the system zone remain distinct.
void tst_ValueTypes::identicalDateTimes_data()
{
    QTest::addColumn<QDateTime>("a");
    QTest::addColumn<QDateTime>("b");
    QTest::addColumn<bool>("expected");

    const QDate date(2024, 1, 15);
    const QDateTime specUtc(date, QTime(10, 0), Qt::UTC);
    QTest::newRow("utc-and-zero-offset")
            << specUtc << QDateTime(date, QTime(10, 0), Qt::OffsetFromUTC, 0) << true;
    // Qt 6.4 gives a date-time in the UTC zone spec Qt::TimeZone; it is still UTC.
    QTest::newRow("utc-and-utc-zone") << specUtc << specUtc.toTimeZone(QTimeZone::utc()) << true;
    // QTimeZone(0) is a zone built from an offset of zero seconds, a third way to say UTC beside
    // the plain spec and the named zone.
    QTest::newRow("utc-and-zero-offset-zone")
            << specUtc << specUtc.toTimeZone(QTimeZone(0)) << true;
    QTest::newRow("same-zone") << at(berlin(), 2024, 1, 15, 11, 0) << specUtc.toTimeZone(berlin())
                               << true;
    QTest::newRow("utc-and-berlin-same-instant")
            << specUtc << specUtc.toTimeZone(berlin()) << false;
    QTest::newRow("offset-and-offset-zone")
            << specUtc.toOffsetFromUtc(3600) << specUtc.toTimeZone(QTimeZone(3600)) << false;
    // Both zones read 11:00 at this instant, so comparing instants or offsets would not tell them
    // apart; only the zone itself does.
    QTest::newRow("berlin-and-paris-same-offset")
            << specUtc.toTimeZone(berlin())
            << specUtc.toTimeZone(QTimeZone(QByteArray("Europe/Paris"))) << false;
    QTest::newRow("local-and-system-zone")
            << specUtc.toLocalTime() << specUtc.toTimeZone(QTimeZone::systemTimeZone()) << false;
    // The right side is written as 11:00 local time, so the row depends on the process's zone:
    // 10:00 UTC must read 11:00 there in January.
    QTest::newRow("local-and-local")
            << specUtc.toLocalTime() << QDateTime(date, QTime(11, 0), Qt::LocalTime) << true;
    QTest::newRow("same-offset") << specUtc.toOffsetFromUtc(-3600) << specUtc.toOffsetFromUtc(-3600)
                                 << true;
    QTest::newRow("other-instant") << specUtc << specUtc.addSecs(1) << false;
    // Two invalid values are identical to each other, which lets later tests expect an invalid
    // date-time as a result.
    QTest::newRow("both-invalid") << QDateTime() << QDateTime() << true;
    QTest::newRow("invalid-and-valid") << QDateTime() << specUtc << false;
}

// Compared both ways round, because the relation has to be symmetric whichever side holds the UTC
// or zone form.
void tst_ValueTypes::identicalDateTimes()
{
    QFETCH(QDateTime, a);
    QFETCH(QDateTime, b);
    QFETCH(bool, expected);
    QCOMPARE(identical(a, b), expected);
    QCOMPARE(identical(b, a), expected);
}

// A daily duration converts to seconds by multiplying with 86400, and a seconds duration converts
// to days by dividing with the remainder dropped. So 2 days give 172800 seconds, and 100000
// seconds give 1 day with 13600 seconds left over.
void tst_ValueTypes::durationKinds_data()
{
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<bool>("daily");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("wholeDays");

    QTest::newRow("default") << Duration() << false << 0 << 0;
    QTest::newRow("two-days") << days(2) << true << 172800 << 2;
    QTest::newRow("negative-days") << days(-3) << true << -259200 << -3;
    QTest::newRow("seconds-over-a-day") << secs(100000) << false << 100000 << 1;
    QTest::newRow("seconds-under-a-day") << secs(86399) << false << 86399 << 0;
    // Division rounds toward zero: -100000 / 86400 is -1, where rounding down would give -2.
    QTest::newRow("negative-seconds-toward-zero") << secs(-100000) << false << -100000 << -1;
    // 24855 * 86400 = 2147472000 still lies under the int limit of 2147483647; one day more would
    // be 2147558400 and would not fit.
    QTest::newRow("largest-day-count-that-fits") << days(24855) << true << 2147472000 << 24855;
    // A few decades in days do not fit in 32-bit seconds: saturated.
    QTest::newRow("decades-of-days") << days(30000) << true << IntMax << 30000;
    // -30000 * 86400 = -2592000000 lies below the smallest int, so the result stops at that end
    // and does not wrap to a positive number.
    QTest::newRow("decades-of-days-negative") << days(-30000) << true << IntMin << -30000;
    // Only the conversion to seconds saturates. The day count is the stored value and comes back
    // whole.
    QTest::newRow("int-max-days") << days(IntMax) << true << IntMax << IntMax;
    // No conversion to seconds takes place here, so this limit value comes without a warning. In
    // days it is -24855, again rounded toward zero.
    QTest::newRow("int-min-seconds") << secs(IntMin) << false << IntMin << IntMin / 86400;
}

void tst_ValueTypes::durationKinds()
{
    QFETCH(Duration, duration);
    QFETCH(bool, daily);
    QFETCH(int, seconds);
    QFETCH(int, wholeDays);

    // A daily row that expects an int limit is one whose conversion saturates, and asSeconds()
    // warns when it does. The message must be announced before the call, and a message that is
    // announced but never arrives fails the test. Rows of the seconds kind return their stored
    // value and are left out by the test on daily.
    if (daily && (seconds == IntMax || seconds == IntMin)) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Duration:")));
    }
    QCOMPARE(duration.isDaily(), daily);
    QCOMPARE(duration.type(), daily ? Duration::Days : Duration::Seconds);
    QCOMPARE(duration.asSeconds(), seconds);
    QCOMPARE(duration.asDays(), wholeDays);
    // Null depends on the stored number alone, not on the kind, and the conversion to bool is its
    // exact opposite.
    QCOMPARE(duration.isNull(), duration.value() == 0);
    QCOMPARE(bool(duration), duration.value() != 0);
}

// For one day against 86400 seconds all three flags are false: neither is less, yet they are not
// equal. Code that takes "neither less nor greater" to mean equal would therefore go wrong with
// mixed kinds.
void tst_ValueTypes::durationOrdering_data()
{
    QTest::addColumn<Duration>("a");
    QTest::addColumn<Duration>("b");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("less");
    QTest::addColumn<bool>("greater");

    // Equality needs the same kind; ordering compares lengths.
    QTest::newRow("day-vs-86400-seconds") << days(1) << secs(86400) << false << false << false;
    // Three days against three days is the only row here where equality holds, since both the
    // number and the kind agree.
    QTest::newRow("same-kind-equal") << days(3) << days(3) << true << false << false;
    QTest::newRow("same-kind-less") << secs(-5) << secs(4) << false << true << false;
    QTest::newRow("day-vs-more-seconds") << days(1) << secs(86401) << false << true << false;
    QTest::newRow("seconds-vs-days") << secs(90000) << days(1) << false << false << true;
    // Lengths beyond 32-bit seconds must still order by their real length.
    QTest::newRow("decades-vs-int-max-seconds")
            << days(30000) << secs(IntMax) << false << false << true;
    // The real length is -2592000000 seconds, below the smallest int. If both sides were first
    // clamped to int they would tie, and the less flag would come out false.
    QTest::newRow("negative-decades-vs-int-min-seconds")
            << days(-30000) << secs(IntMin) << false << true << false;
}

// The greater column is checked as b < a, so the same operator is tried from both sides and a
// wrong order cannot pass by accident.
void tst_ValueTypes::durationOrdering()
{
    QFETCH(Duration, a);
    QFETCH(Duration, b);
    QFETCH(bool, equal);
    QFETCH(bool, less);
    QFETCH(bool, greater);

    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QCOMPARE(a < b, less);
    QCOMPARE(b < a, greater);
}

// One table serves five operations. The sum and difference rows use b and leave n at 0; the
// multiply and divide rows use n and leave b at its default; negation uses neither. The warns
// column marks rows where the operation must log a message.
void tst_ValueTypes::durationArithmetic_data()
{
    QTest::addColumn<Duration>("a");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Duration>("b");
    QTest::addColumn<int>("n");
    QTest::addColumn<Duration>("expected");
    QTest::addColumn<bool>("warns");

    const QString add = QStringLiteral("+=");
    const QString sub = QStringLiteral("-=");
    const QString mul = QStringLiteral("*=");
    const QString div = QStringLiteral("/=");
    const QString neg = QStringLiteral("negate");

    QTest::newRow("days-plus-days") << days(2) << add << days(3) << 0 << days(5) << false;
    // Once the kinds differ the result is in seconds: 86400 + 30 = 86430. Two day counts stay in
    // days, as the row before shows.
    QTest::newRow("days-plus-seconds") << days(1) << add << secs(30) << 0 << secs(86430) << false;
    QTest::newRow("seconds-plus-days") << secs(30) << add << days(1) << 0 << secs(86430) << false;
    QTest::newRow("days-minus-seconds") << days(1) << sub << secs(30) << 0 << secs(86370) << false;
    // Mixed subtraction keeps its sign: 30 - 86400 = -86370 seconds.
    QTest::newRow("seconds-minus-days") << secs(30) << sub << days(1) << 0 << secs(-86370) << false;
    // Going past an int limit leaves the result at that limit and warns; it does not wrap round to
    // the other end.
    QTest::newRow("sum-saturates") << secs(IntMax) << add << secs(1) << 0 << secs(IntMax) << true;
    QTest::newRow("sum-saturates-low")
            << secs(IntMin) << add << secs(-1) << 0 << secs(IntMin) << true;
    // 30000 days are 2592000000 seconds, too many for an int before the extra second is even
    // added, so the result is the upper limit in seconds.
    QTest::newRow("mixed-sum-saturates")
            << days(30000) << add << secs(1) << 0 << secs(IntMax) << true;
    // Subtracting INT_MIN must not go through its (unrepresentable) negation.
    QTest::newRow("int-min-minus-itself")
            << secs(IntMin) << sub << secs(IntMin) << 0 << secs(0) << false;
    // 1 - (-2147483648) = 2147483649, two more than the largest int, so the difference saturates
    // as a sum would.
    QTest::newRow("minus-int-min-saturates")
            << secs(1) << sub << secs(IntMin) << 0 << secs(IntMax) << true;
    QTest::newRow("negate-days") << days(5) << neg << Duration() << 0 << days(-5) << false;
    // The range of int has one more value below zero than above, so the exact negation,
    // 2147483648, does not fit and becomes 2147483647.
    QTest::newRow("negate-int-min")
            << secs(IntMin) << neg << Duration() << 0 << secs(IntMax) << true;
    QTest::newRow("multiply-keeps-kind") << days(3) << mul << Duration() << -2 << days(-6) << false;
    // 1000000 * 10000 = 10000000000, far over the int range; the next row does the same on the
    // negative side.
    QTest::newRow("multiply-saturates")
            << secs(1000000) << mul << Duration() << 10000 << secs(IntMax) << true;
    QTest::newRow("multiply-saturates-low")
            << secs(-1000000) << mul << Duration() << 10000 << secs(IntMin) << true;
    // -5 / 2 gives -2, with the half dropped toward zero. Days divide the same way and remain
    // days, so 7 / 2 gives 3.
    QTest::newRow("divide-toward-zero") << secs(-5) << div << Duration() << 2 << secs(-2) << false;
    QTest::newRow("divide-days") << days(7) << div << Duration() << 2 << days(3) << false;
    // Here n = 0 is the real operand and not a filler. The division is refused with a warning and
    // the value keeps its 7 days.
    QTest::newRow("divide-by-zero-unchanged")
            << days(7) << div << Duration() << 0 << days(7) << true;
    // The only quotient of two ints that overflows: the exact answer is 2147483648. Without a
    // check the plain division would be undefined behaviour in C++.
    QTest::newRow("int-min-by-minus-one")
            << secs(IntMin) << div << Duration() << -1 << secs(IntMax) << true;
}

void tst_ValueTypes::durationArithmetic()
{
    QFETCH(Duration, a);
    QFETCH(QString, operation);
    QFETCH(Duration, b);
    QFETCH(int, n);
    QFETCH(Duration, expected);
    QFETCH(bool, warns);

    // Has to come before the operation, since the message is matched as it is logged.
    if (warns) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Duration:")));
    }
    // The operation works on a copy, so a keeps its original value for the a + b and a - b checks
    // that follow.
    Duration result(a);
    if (operation == QLatin1String("+=")) {
        result += b;
        // The binary operator is tried only in rows without a warning, because a single message
        // was announced and the compound form already uses it up.
        if (!warns) {
            QCOMPARE(a + b, expected);
        }
    } else if (operation == QLatin1String("-=")) {
        result -= b;
        if (!warns) {
            QCOMPARE(a - b, expected);
        }
    } else if (operation == QLatin1String("*=")) {
        result *= n;
    } else if (operation == QLatin1String("/=")) {
        result /= n;
    } else {
        // Negation is the fallback branch: an operation name that matches none of the strings
        // above ends up here, so a new operation needs a branch of its own.
        result = -a;
    }
    // Equality includes the kind, so this also checks whether the result came out in days or in
    // seconds.
    QCOMPARE(result, expected);
}

// Each pair of date-times is measured three ways. Without a type the constructor picks days if
// both ends show the same clock time in the same zone on different dates, and elapsed seconds
// otherwise. With a type it counts whole days or elapsed seconds as told, even where the automatic
// choice would differ.
void tst_ValueTypes::durationBetween_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<Duration>("automatic");
    QTest::addColumn<Duration>("inDays");
    QTest::addColumn<Duration>("inSeconds");

    const QTimeZone b = berlin();
    // Same clock time in one zone: days, although the spring change makes it 71 hours.
    QTest::newRow("same-clock-over-dst") << at(b, 2024, 3, 30, 12, 0) << at(b, 2024, 4, 2, 12, 0)
                                         << days(3) << days(3) << secs(3 * 86400 - 3600);
    // The same span reversed gives the same numbers with the sign changed: minus three days, or
    // minus 71 hours in seconds.
    QTest::newRow("same-clock-backwards") << at(b, 2024, 4, 2, 12, 0) << at(b, 2024, 3, 30, 12, 0)
                                          << days(-3) << days(-3) << secs(-3 * 86400 + 3600);
    QTest::newRow("same-clock-utc") << utc(2024, 1, 1, 9, 0) << utc(2024, 1, 8, 9, 0) << days(7)
                                    << days(7) << secs(7 * 86400);
    // Holds only if the local zone turns its clocks back on 27 October 2024: the two days then
    // last 49 hours, which is 2 * 86400 + 3600 seconds.
    QTest::newRow("same-clock-local") << QDateTime(QDate(2024, 10, 26), QTime(12, 0), Qt::LocalTime)
                                      << QDateTime(QDate(2024, 10, 28), QTime(12, 0), Qt::LocalTime)
                                      << days(2) << days(2) << secs(2 * 86400 + 3600);
    // Whole days only: 10:00 on day 1 to 09:00 on day 3 is one day, to 11:00 two.
    QTest::newRow("partial-day-dropped") << utc(2024, 1, 1, 10, 0) << utc(2024, 1, 3, 9, 0)
                                         << secs(169200) << days(1) << secs(169200);
    // 49 hours are 176400 seconds. The automatic form keeps the odd hour by using seconds, while
    // the days form drops it and gives 2.
    QTest::newRow("extra-hour-kept") << utc(2024, 1, 1, 10, 0) << utc(2024, 1, 3, 11, 0)
                                     << secs(176400) << days(2) << secs(176400);
    // Minus 47 hours is minus one whole day, as the count is cut toward zero in both directions.
    QTest::newRow("partial-day-backwards") << utc(2024, 1, 3, 9, 0) << utc(2024, 1, 1, 10, 0)
                                           << secs(-169200) << days(-1) << secs(-169200);
    // 13 hours on one date are 46800 seconds and no whole day.
    QTest::newRow("same-day") << utc(2024, 1, 1, 10, 0) << utc(2024, 1, 1, 23, 0) << secs(46800)
                              << days(0) << secs(46800);
    // The two 02:30 readings of the autumn night are an hour apart, not no time at all.
    QTest::newRow("fold-first-to-second-reading")
            << utc(2024, 10, 27, 0, 30).toTimeZone(b) << utc(2024, 10, 27, 1, 30).toTimeZone(b)
            << secs(3600) << days(0) << secs(3600);
    // Same clock time in two zones is not a whole number of days.
    QTest::newRow("same-clock-other-zones")
            << at(b, 2024, 1, 15, 12, 0) << at(newYork(), 2024, 1, 17, 12, 0)
            << secs(2 * 86400 + 6 * 3600) << days(2) << secs(2 * 86400 + 6 * 3600);
    // Counted in the start's zone: 04:00 in New York is 10:00 in Berlin.
    QTest::newRow("days-in-start-zone")
            << at(b, 2024, 1, 1, 10, 0) << at(newYork(), 2024, 1, 3, 4, 0) << secs(2 * 86400)
            << days(2) << secs(2 * 86400);
    // Two centuries of seconds do not fit in 32 bits: saturated, not wrapped.
    QTest::newRow("centuries-saturate") << utc(1900, 1, 1, 0, 0) << utc(2100, 1, 1, 0, 1)
                                        << secs(IntMax) << days(73049) << secs(IntMax);
    // The odd minute makes the clock times differ, so the automatic form uses seconds and
    // saturates. The day count fits easily: 200 * 365 plus 49 leap days is 73049.
    QTest::newRow("centuries-saturate-negative") << utc(2100, 1, 1, 0, 1) << utc(1900, 1, 1, 0, 0)
                                                 << secs(IntMin) << days(-73049) << secs(IntMin);
}

void tst_ValueTypes::durationBetween()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(Duration, automatic);
    QFETCH(Duration, inDays);
    QFETCH(Duration, inSeconds);

    // Rows at an int limit saturate twice, once in the automatic constructor and once in the one
    // asked for seconds. Each ignoreMessage() covers a single message, hence two of them. The
    // constructor asked for days has nothing to clamp.
    if (automatic.asSeconds() == IntMax || automatic.asSeconds() == IntMin) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Duration:")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Duration:")));
    }
    QCOMPARE(Duration(start, end), automatic);
    QCOMPARE(Duration(start, end, Duration::Days), inDays);
    QCOMPARE(Duration(start, end, Duration::Seconds), inSeconds);
}

// Adding days moves the date and keeps the clock time; adding seconds moves along elapsed time.
// The two part ways when the clocks change in between, and most rows sit on such a night.
void tst_ValueTypes::durationEnd_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QDateTime>("expected");

    const QTimeZone b = berlin();
    QTest::newRow("day-keeps-clock-over-dst")
            << at(b, 2024, 3, 30, 12, 0) << days(1) << at(b, 2024, 3, 31, 12, 0);
    // The night has 23 hours between noon and noon, so 86400 elapsed seconds land at 13:00,
    // whereas one day lands at 12:00.
    QTest::newRow("seconds-are-elapsed-time")
            << at(b, 2024, 3, 30, 12, 0) << secs(86400) << at(b, 2024, 3, 31, 13, 0);
    // The day after 02:30 is 02:30, which that night skips: 03:30, not an invalid value.
    QTest::newRow("day-into-gap") << at(b, 2024, 3, 30, 2, 30) << days(1)
                                  << utc(2024, 3, 31, 1, 30).toTimeZone(b);
    // 2024 is a leap year, so the day before 1 March is 29 February.
    QTest::newRow("negative-days") << utc(2024, 3, 1, 0, 0) << days(-1) << utc(2024, 2, 29, 0, 0);
    // An invalid start gives an invalid end, whatever the duration.
    QTest::newRow("invalid-start") << QDateTime() << days(1) << QDateTime();
    // The second 02:30 of the autumn night: no days, or no seconds, leave it where it is
    // rather than moving it to the first 02:30 an hour earlier.
    const QDateTime secondFold = utc(2024, 10, 27, 1, 30).toTimeZone(b);
    QTest::newRow("zero-days-in-fold") << secondFold << days(0) << secondFold;
    QTest::newRow("zero-seconds-in-fold") << secondFold << secs(0) << secondFold;
    // Repeats the case with local time, where there is no zone object to tell the readings apart;
    // the start must still come back unchanged.
    QTest::newRow("zero-days-local-fold") << utc(2024, 10, 27, 1, 30).toLocalTime() << days(0)
                                          << utc(2024, 10, 27, 1, 30).toLocalTime();
}

void tst_ValueTypes::durationEnd()
{
    QFETCH(QDateTime, start);
    QFETCH(Duration, duration);
    QFETCH(QDateTime, expected);
    // QCOMPARE on two QDateTime values looks at the instant only and would accept a result in
    // another zone or time spec.
    COMPARE_IDENTICAL(duration.end(start), expected);
}

// Local date-times are read in the process's zone, whatever it is.
void tst_ValueTypes::durationLocalTimeFollowsTz()
{
    // Must be created before the first local date-time and be a named variable: an unnamed object
    // would be destroyed at the end of its own statement, before the date-times below are made and
    // compared.
    const TzGuard guard("America/New_York");
    const QDateTime start = DateTimeUtils::makeLocalDateTime(QDate(2024, 11, 2), QTime(12, 0));
    const QDateTime end = DateTimeUtils::makeLocalDateTime(QDate(2024, 11, 4), QTime(12, 0));
    QCOMPARE(Duration(start, end), days(2));
    // New York turns its clocks back on 3 November 2024, so these two days last 49 hours, or
    // 176400 seconds.
    QCOMPARE(Duration(start, end, Duration::Seconds), secs(2 * 86400 + 3600));

    // Clocks in New York jump from 02:00 to 03:00 on 10 March 2024. One day after 02:30 therefore
    // becomes 03:30 summer time, which is 07:30 UTC, and the result must still be a local
    // date-time.
    const QDateTime beforeGap = DateTimeUtils::makeLocalDateTime(QDate(2024, 3, 9), QTime(2, 30));
    const QDateTime afterGap = days(1).end(beforeGap);
    QCOMPARE(afterGap.timeSpec(), Qt::LocalTime);
    QCOMPARE(afterGap.toUTC(), utc(2024, 3, 10, 7, 30));
}

void tst_ValueTypes::durationIsDeepCopied()
{
    const Duration original = days(2);
    Duration copy(original);
    // Adding seconds changes the number and the kind of the copy together, 172800 + 5 = 172805
    // seconds, so the original would show it if either were shared.
    copy += secs(5);
    QCOMPARE(original, days(2));
    QCOMPARE(copy, secs(172805));

    // Assignment is checked apart from copy construction, as the two run different code.
    Duration assigned;
    assigned = original;
    assigned *= 3;
    QCOMPARE(original, days(2));
    QCOMPARE(assigned, days(6));
}

void tst_ValueTypes::periodConstruction()
{
    const QDateTime start = at(berlin(), 2024, 3, 30, 12, 0);

    const Period empty;
    // A default period has two invalid ends and does not count as given by a duration.
    QVERIFY(!empty.isValid());
    QVERIFY(!empty.start().isValid());
    QVERIFY(!empty.end().isValid());
    QVERIFY(!empty.hasDuration());

    // The end is worked out by calendar days, so it stays at noon although the night of 31 March
    // is an hour short.
    const Period byDuration(start, days(2));
    QVERIFY(byDuration.hasDuration());
    QVERIFY(byDuration.isValid());
    COMPARE_IDENTICAL(byDuration.end(), at(berlin(), 2024, 4, 1, 12, 0));

    // Only the start decides validity.
    QVERIFY(Period(start, QDateTime()).isValid());
    QVERIFY(!Period(QDateTime(), start).isValid());
}

// A period made from a start and a duration gives that duration back with its kind. One made from
// two ends derives it as the automatic Duration constructor does.
void tst_ValueTypes::periodDuration_data()
{
    QTest::addColumn<Period>("period");
    QTest::addColumn<Duration>("expected");

    const QTimeZone b = berlin();
    const QDateTime start = at(b, 2024, 3, 30, 12, 0);
    QTest::newRow("from-days-over-dst") << Period(start, days(2)) << days(2);
    QTest::newRow("from-seconds") << Period(start, secs(90000)) << secs(90000);
    // A duration given in seconds stays in seconds even when it spans whole days.
    QTest::newRow("from-seconds-whole-days") << Period(start, secs(86400 * 2)) << secs(86400 * 2);
    // Noon to noon in Berlin gives 2 days, even though only 47 hours pass.
    QTest::newRow("ends-same-clock") << Period(start, at(b, 2024, 4, 1, 12, 0)) << days(2);
    // The clock times differ, so the 90 minutes come back as 5400 seconds.
    QTest::newRow("ends-other-clock") << Period(start, at(b, 2024, 3, 30, 13, 30)) << secs(5400);
}

void tst_ValueTypes::periodDuration()
{
    QFETCH(Period, period);
    QFETCH(Duration, expected);
    QCOMPARE(period.duration(), expected);
}

void tst_ValueTypes::periodEquality_data()
{
    QTest::addColumn<Period>("a");
    QTest::addColumn<Period>("b");
    QTest::addColumn<bool>("equal");

    const QDateTime start = utc(2024, 1, 15, 9, 0);
    const QDateTime end = utc(2024, 1, 16, 9, 0);
    QTest::newRow("same-ends") << Period(start, end) << Period(start, end) << true;
    // Both periods cover the same day, yet they are unequal: whether a period was given by its end
    // or by a duration is part of its identity.
    QTest::newRow("ends-vs-duration") << Period(start, end) << Period(start, days(1)) << false;
    // The kind of the duration does not take part, but the hash must agree with equality.
    QTest::newRow("day-vs-86400-seconds")
            << Period(start, days(1)) << Period(start, secs(86400)) << true;
    // The instants match, but the zones differ, and that is enough to make the periods unequal.
    QTest::newRow("same-instant-other-zone")
            << Period(start, end) << Period(start.toTimeZone(berlin()), end.toTimeZone(berlin()))
            << false;
    QTest::newRow("utc-zone-is-utc")
            << Period(start, end)
            << Period(start.toTimeZone(QTimeZone::utc()), end.toTimeZone(QTimeZone::utc())) << true;
    QTest::newRow("other-end") << Period(start, end) << Period(start, end.addSecs(1)) << false;
    QTest::newRow("both-empty") << Period() << Period() << true;
}

void tst_ValueTypes::periodEquality()
{
    QFETCH(Period, a);
    QFETCH(Period, b);
    QFETCH(bool, equal);

    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    // Equal values must have equal hashes for one seed, or a QSet could hold duplicates and miss
    // lookups. The seed 7 is arbitrary but must be the same on both sides; the set then tries hash
    // and equality together.
    if (equal) {
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        const QSet<Period> set{a};
        QVERIFY(set.contains(b));
    }
}

// shiftTimes() reads the clock time in the old zone and sets that same reading in the new one, so
// the instant moves. Both ends are shifted by their own reading: in the row that falls into the
// gap the start is pushed to 03:30, but the end is still 02:30 on the next day, not one day after
// the pushed start.
void tst_ValueTypes::periodShiftTimes_data()
{
    QTest::addColumn<Period>("period");
    QTest::addColumn<QTimeZone>("oldZone");
    QTest::addColumn<QTimeZone>("newZone");
    QTest::addColumn<QDateTime>("expectedStart");
    QTest::addColumn<QDateTime>("expectedEnd");

    const QTimeZone b = berlin();
    const QTimeZone ny = newYork();
    const Period ordinary(utc(2024, 1, 15, 9, 0), utc(2024, 1, 15, 10, 0));
    // An invalid zone on either side, or two equal zones, means no change at all: the times even
    // stay in UTC and are not converted to the new zone.
    QTest::newRow("invalid-old-zone")
            << ordinary << QTimeZone() << ny << ordinary.start() << ordinary.end();
    QTest::newRow("invalid-new-zone")
            << ordinary << b << QTimeZone() << ordinary.start() << ordinary.end();
    QTest::newRow("equal-zones") << ordinary << b << b << ordinary.start() << ordinary.end();
    // 09:00 UTC reads 10:00 in Berlin; 10:00 in New York is 15:00 UTC.
    QTest::newRow("berlin-clock-to-newyork")
            << ordinary << b << ny << at(ny, 2024, 1, 15, 10, 0) << at(ny, 2024, 1, 15, 11, 0);
    // 02:30 does not exist in New York that night: moved to 03:30, never invalid.
    QTest::newRow("into-gap") << Period(utc(2024, 3, 10, 2, 30), days(1)) << QTimeZone::utc() << ny
                              << utc(2024, 3, 10, 7, 30).toTimeZone(ny)
                              << at(ny, 2024, 3, 11, 2, 30);
    // An invalid end has no clock time to carry over and stays invalid, while the start is shifted
    // as usual from 10:00 in Berlin to 10:00 in New York.
    QTest::newRow("invalid-end-kept") << Period(utc(2024, 1, 15, 9, 0), QDateTime()) << b << ny
                                      << at(ny, 2024, 1, 15, 10, 0) << QDateTime();
}

void tst_ValueTypes::periodShiftTimes()
{
    QFETCH(Period, period);
    QFETCH(QTimeZone, oldZone);
    QFETCH(QTimeZone, newZone);
    QFETCH(QDateTime, expectedStart);
    QFETCH(QDateTime, expectedEnd);

    // Read before the shift because shiftTimes() changes the period in place. A period given by a
    // duration must still be one afterwards.
    const bool hadDuration = period.hasDuration();
    period.shiftTimes(oldZone, newZone);
    COMPARE_IDENTICAL(period.start(), expectedStart);
    COMPARE_IDENTICAL(period.end(), expectedEnd);
    QCOMPARE(period.hasDuration(), hadDuration);
}

void tst_ValueTypes::periodIsDeepCopied()
{
    const Period original(utc(2024, 1, 15, 9, 0), days(1));
    Period copy(original);
    // 09:00 UTC reads 10:00 in Berlin and becomes 10:00 in New York, 15:00 UTC, so a shared copy
    // would visibly move the original.
    copy.shiftTimes(berlin(), newYork());
    COMPARE_IDENTICAL(original.start(), utc(2024, 1, 15, 9, 0));
    QVERIFY(!identical(copy.start(), original.start()));

    Period assigned;
    assigned = original;
    QCOMPARE(assigned, original);
    assigned.shiftTimes(berlin(), newYork());
    COMPARE_IDENTICAL(original.start(), utc(2024, 1, 15, 9, 0));

    // The start takes precedence in the ordering: the left period ends a year later than it begins
    // and long after the right one, but it is less because it starts a day earlier.
    QVERIFY(Period(utc(2024, 1, 1, 0, 0), utc(2025, 1, 1, 0, 0))
            < Period(utc(2024, 1, 2, 0, 0), utc(2024, 1, 3, 0, 0)));
}

// The name is put in quotes only when an address follows and the name holds a character outside
// the plain set. Alone, even a name with a comma is returned as it is.
void tst_ValueTypes::personFullName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("fullName");

    const QString email = QStringLiteral("ada@example.org");
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("email-only") << QString() << email << email;
    QTest::newRow("name-only") << QStringLiteral("Lovelace, Ada") << QString()
                               << QStringLiteral("Lovelace, Ada");
    QTest::newRow("plain-name") << QStringLiteral("Ada Lovelace") << email
                                << QStringLiteral("Ada Lovelace <ada@example.org>");
    // Without quotes the comma would be taken for a separator when the text is read back, and only
    // "Ada" would be left of the name.
    QTest::newRow("comma-quoted") << QStringLiteral("Lovelace, Ada") << email
                                  << QStringLiteral("\"Lovelace, Ada\" <ada@example.org>");
    QTest::newRow("apostrophe-quoted") << QStringLiteral("Ada O'Neil") << email
                                       << QStringLiteral("\"Ada O'Neil\" <ada@example.org>");
    // A name that brings its own quotes does not get a second pair; in the next row just the
    // missing closing quote is added.
    QTest::newRow("already-quoted") << QStringLiteral("\"Lovelace, Ada\"") << email
                                    << QStringLiteral("\"Lovelace, Ada\" <ada@example.org>");
    QTest::newRow("opening-quote-only") << QStringLiteral("\"Lovelace, Ada") << email
                                        << QStringLiteral("\"Lovelace, Ada\" <ada@example.org>");
    // Accented letters count as plain, so being outside ASCII is no reason to quote.
    QTest::newRow("non-ascii-letters-plain")
            << QStringLiteral("Zo\u00eb Ch\u00e2telet") << email
            << QStringLiteral("Zo\u00eb Ch\u00e2telet <ada@example.org>");
    // Outside the basic plane, so outside the unquoted set.
    QTest::newRow("astral-char-quoted") << QStringLiteral("Ada \U0001F600") << email
                                        << QStringLiteral("\"Ada \U0001F600\" <ada@example.org>");
}

void tst_ValueTypes::personFullName()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, fullName);

    const Person person(name, email);
    QCOMPARE(person.fullName(), fullName);
    QCOMPARE(person.isEmpty(), name.isEmpty() && email.isEmpty());
    // What fullName() writes, fromFullName() reads back.
    if (!name.isEmpty() && !email.isEmpty() && !name.startsWith(QLatin1Char('"'))) {
        // Names that begin with a quote are left out because reading strips the quotes: "Lovelace,
        // Ada" in quotes would come back without them and differ from the person it was written
        // from.
        QCOMPARE(Person::fromFullName(fullName), person);
    }
    // The second person is built separately, so the hash has to come from the contents and not
    // from shared data.
    QCOMPARE(qHash(person, 3), qHash(Person(name, email), 3));
}

// The name may come before or after the address, in quotes, in parentheses or bare, and the
// address may be bare or in angle brackets. An "@" marks an address only outside quotes and
// parentheses, and only with something in front of it.
void tst_ValueTypes::personFromFullName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");

    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("name-then-angle-address")
            << QStringLiteral("Ada Lovelace <ada@example.org>") << QStringLiteral("Ada Lovelace")
            << QStringLiteral("ada@example.org");
    QTest::newRow("address-then-comment-name")
            << QStringLiteral("ada@example.org (Ada Lovelace)") << QStringLiteral("Ada Lovelace")
            << QStringLiteral("ada@example.org");
    QTest::newRow("quoted-name-with-comma")
            << QStringLiteral("\"Lovelace, Ada\" <ada@example.org>")
            << QStringLiteral("Lovelace, Ada") << QStringLiteral("ada@example.org");
    QTest::newRow("bare-address") << QStringLiteral("ada@example.org") << QString()
                                  << QStringLiteral("ada@example.org");
    QTest::newRow("angle-address-only") << QStringLiteral("<ada@example.org>") << QString()
                                        << QStringLiteral("ada@example.org");
    // With no address in sight the whole text is the name, trimmed at the ends and with inner runs
    // of blanks reduced to one.
    QTest::newRow("no-address-sign")
            << QStringLiteral("  Ada   Lovelace ") << QStringLiteral("Ada Lovelace") << QString();
    // Angle brackets are enough to mark the address, even when there is no "@" in them.
    QTest::newRow("no-address-sign-angle") << QStringLiteral("Ada <somewhere>")
                                           << QStringLiteral("Ada") << QStringLiteral("somewhere");
    // An "@" at the very start has nothing before it and counts as ordinary text, so it ends up in
    // the name.
    QTest::newRow("leading-at-sign")
            << QStringLiteral("@example.org") << QStringLiteral("@example.org") << QString();
    QTest::newRow("leading-at-sign-angle")
            << QStringLiteral("@ada <ada@example.org>") << QStringLiteral("@ada")
            << QStringLiteral("ada@example.org");
    // The scan must skip the "@" inside the quotes, or the name would be taken for the address.
    QTest::newRow("at-in-quotes") << QStringLiteral("\"ada@home\" <ada@example.org>")
                                  << QStringLiteral("ada@home")
                                  << QStringLiteral("ada@example.org");
    QTest::newRow("at-in-parentheses")
            << QStringLiteral("(ada@home) ada@example.org") << QStringLiteral("ada@home")
            << QStringLiteral("ada@example.org");
    // Only the outer pair of parentheses is removed; the inner pair belongs to the name.
    QTest::newRow("nested-comment")
            << QStringLiteral("ada@example.org (Ada (the countess))")
            << QStringLiteral("Ada (the countess)") << QStringLiteral("ada@example.org");
    QTest::newRow("spaces-in-address-dropped")
            << QStringLiteral("Ada < ada @ example.org >") << QStringLiteral("Ada")
            << QStringLiteral("ada@example.org");
    // Past the C++ escaping the input holds a single backslash before the L. Within quotes the
    // backslash is dropped and the character after it is kept.
    QTest::newRow("escape-in-quotes")
            << QStringLiteral("\"Ada \\L\" <ada@example.org>") << QStringLiteral("Ada L")
            << QStringLiteral("ada@example.org");
    // Reading stops at the comma after the first complete entry, so Bob is ignored.
    QTest::newRow("list-first-entry")
            << QStringLiteral("Ada <ada@example.org>, Bob <bob@example.org>")
            << QStringLiteral("Ada") << QStringLiteral("ada@example.org");
    // Here the comma comes before any address, so the text in front of it is discarded and the
    // entry after it is read.
    QTest::newRow("comma-before-entry")
            << QStringLiteral("Bob, Ada <ada@example.org>") << QStringLiteral("Ada")
            << QStringLiteral("ada@example.org");
    QTest::newRow("name-after-angle-address")
            << QStringLiteral("<ada@example.org> \"Ada\"") << QStringLiteral("Ada")
            << QStringLiteral("ada@example.org");
}

void tst_ValueTypes::personFromFullName()
{
    QFETCH(QString, input);
    QFETCH(QString, name);
    QFETCH(QString, email);

    const Person person = Person::fromFullName(input);
    QCOMPARE(person.name(), name);
    QCOMPARE(person.email(), email);
}

// Broken input has no right answer, but it has a fixed one. These rows pin it down, so a change to
// the scanner that shifts any of these results shows up.
void tst_ValueTypes::personFromFullNameMalformed_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");

    QTest::newRow("only-at") << QStringLiteral("@") << QStringLiteral("@") << QString();
    QTest::newRow("trailing-at") << QStringLiteral("ada@") << QString() << QStringLiteral("ada@");
    // The "@" has nothing but a blank and a bracket before it, and neither a name nor an address
    // comes out.
    QTest::newRow("nothing-before-at")
            << QStringLiteral(" <@example.org>") << QString() << QString();
    // The quote never closes, so the "@" is never seen outside it. The whole text becomes the
    // name, including the quote; an unclosed parenthesis in front of the address behaves the same.
    QTest::newRow("unclosed-quote") << QStringLiteral("\"ada@example.org")
                                    << QStringLiteral("\"ada@example.org") << QString();
    QTest::newRow("lone-quote") << QStringLiteral("\"") << QStringLiteral("\"") << QString();
    QTest::newRow("unclosed-parenthesis") << QStringLiteral("(ada@example.org")
                                          << QStringLiteral("(ada@example.org") << QString();
    QTest::newRow("unclosed-comment-after")
            << QStringLiteral("ada@example.org (Ada") << QStringLiteral("Ada")
            << QStringLiteral("ada@example.org");
    // The parenthesis closes without having been opened. It is dropped, and the text before it
    // still becomes the name.
    QTest::newRow("unclosed-comment-before")
            << QStringLiteral("Ada) ada@example.org") << QStringLiteral("Ada")
            << QStringLiteral("ada@example.org");
    QTest::newRow("unclosed-angle") << QStringLiteral("Ada <ada@example.org")
                                    << QStringLiteral("Ada") << QStringLiteral("ada@example.org");
    QTest::newRow("unopened-angle") << QStringLiteral("ada@example.org> x") << QStringLiteral("x")
                                    << QStringLiteral("ada@example.org");
    QTest::newRow("quote-after-closed-angle")
            << QStringLiteral("<ada@example.org> \"Ada") << QStringLiteral("Ada")
            << QStringLiteral("ada@example.org");
    // Further "@" signs do not split the address; the unbroken run is taken as one piece.
    QTest::newRow("many-at-signs")
            << QStringLiteral("a@b@c@d") << QString() << QStringLiteral("a@b@c@d");
    // One outer pair of brackets is removed and the rest is kept as the address.
    QTest::newRow("brackets-only")
            << QStringLiteral("<<<>>>") << QString() << QStringLiteral("<<>>");
    // The actual input is two backslashes, an "@" and two more backslashes. Outside quotes a
    // backslash is no escape, so they are all kept.
    QTest::newRow("backslashes") << QStringLiteral("\\\\@\\\\") << QString()
                                 << QStringLiteral("\\\\@\\\\");
}

void tst_ValueTypes::personFromFullNameMalformed()
{
    QFETCH(QString, input);
    QFETCH(QString, name);
    QFETCH(QString, email);

    const Person person = Person::fromFullName(input);
    QCOMPARE(person.name(), name);
    QCOMPARE(person.email(), email);
}

// Strings made of the scanner's special characters; AddressSanitizer catches any read outside
// the input, and every call must come back.
void tst_ValueTypes::personFromFullNameRandom()
{
    static const char16_t alphabet[] = u"@\"()<>,\\ a.";
    // The u"" literal ends with a terminating zero, which is subtracted here: 12 elements give 11
    // usable characters, and bounded(11) yields indexes 0 to 10.
    constexpr int AlphabetSize = int(sizeof(alphabet) / sizeof(alphabet[0])) - 1;
    // The fixed seed makes every run try the same strings, so a failure can be repeated.
    QRandomGenerator random(20240315);
    for (int round = 0; round < 20000; ++round) {
        // The upper bound is exclusive, so lengths run from 1 to 15 and the input is never empty.
        const int length = random.bounded(1, 16);
        QString input;
        for (int i = 0; i < length; ++i) {
            input.append(QChar(alphabet[random.bounded(AlphabetSize)]));
        }
        const Person person = Person::fromFullName(input);
        // Name and address together may exceed the input by at most two characters: for 15
        // characters in, no more than 17 out. The failing input is printed as the message.
        QVERIFY2(person.name().size() + person.email().size() <= input.size() + 2,
                 qPrintable(input));
    }
    // Deep unbalanced nesting stays linear and terminates.
    const QString deep = QString(50000, QLatin1Char('(')) + QStringLiteral("a@b")
            + QString(50000, QLatin1Char(')'));
    // The only "@" lies 50000 parentheses deep, never outside them, so there is no address to
    // find.
    QCOMPARE(Person::fromFullName(deep).email(), QString());
    const QString longName = QString(100000, QLatin1Char('x')) + QStringLiteral(" <a@b.org>");
    QCOMPARE(Person::fromFullName(longName).name().size(), 100000);
}

// setEmail() removes a leading "mailto:" in any mix of upper and lower case. It must be complete
// and at the very start: "mail" alone and a "mailto:" later in the text are stored unchanged.
void tst_ValueTypes::personSetEmail_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stored");

    QTest::newRow("plain") << QStringLiteral("ada@example.org")
                           << QStringLiteral("ada@example.org");
    QTest::newRow("mailto") << QStringLiteral("mailto:ada@example.org")
                            << QStringLiteral("ada@example.org");
    QTest::newRow("mailto-capitals")
            << QStringLiteral("MAILTO:ada@example.org") << QStringLiteral("ada@example.org");
    QTest::newRow("mailto-mixed-case")
            << QStringLiteral("MailTo:ada@example.org") << QStringLiteral("ada@example.org");
    // Nothing is left after the prefix. The comparison treats a null and an empty QString as
    // equal, so the row accepts either.
    QTest::newRow("mailto-alone") << QStringLiteral("mailto:") << QString();
    QTest::newRow("mailto-not-prefix") << QStringLiteral("x mailto:ada@example.org")
                                       << QStringLiteral("x mailto:ada@example.org");
    QTest::newRow("short") << QStringLiteral("mail") << QStringLiteral("mail");
}

void tst_ValueTypes::personSetEmail()
{
    QFETCH(QString, input);
    QFETCH(QString, stored);

    Person person;
    person.setEmail(input);
    QCOMPARE(person.email(), stored);
    // The constructor keeps what it is given.
    QCOMPARE(Person(QString(), input).email(), input);
}

// A valid address has an "@" that is not the first character, a dot somewhere after it, and more
// than four characters counted from the "@" to the end. Most rejected rows break just one of
// these, which shows which condition failed.
void tst_ValueTypes::personIsValidEmail_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");

    // Five characters, "@" at 1: 5 - 1 = 4 is not more than 4.
    QTest::newRow("five-chars") << QStringLiteral("a@b.c") << false;
    QTest::newRow("six-chars") << QStringLiteral("a@b.cd") << true;
    // One character more than the row above: 6 - 1 = 5, which is over 4.
    QTest::newRow("leading-at") << QStringLiteral("@b.cde") << false;
    // The length would do, 8 - 3 = 5, but the only dot stands before the "@".
    QTest::newRow("no-dot-after-at") << QStringLiteral("a.b@cdef") << false;
    QTest::newRow("dot-right-after-at") << QStringLiteral("a@.bcd") << true;
    // Counted from the last "@", at index 3, the length test gives 8 - 3 = 5 and passes, and a dot
    // follows.
    QTest::newRow("last-at-counts") << QStringLiteral("a@b@c.de") << true;
    QTest::newRow("no-at") << QStringLiteral("abc.def") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_ValueTypes::personIsValidEmail()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(Person::isValidEmail(email), valid);
}

void tst_ValueTypes::personSharingAndEquality()
{
    const Person original(QStringLiteral("Ada"), QStringLiteral("ada@example.org"));
    Person copy(original);
    QCOMPARE(copy, original);
    // Changing the copy must leave the original alone, whether or not the two share their data up
    // to this point.
    copy.setName(QStringLiteral("Bob"));
    QCOMPARE(original.name(), QStringLiteral("Ada"));
    QCOMPARE(copy.name(), QStringLiteral("Bob"));
    QVERIFY(copy != original);

    Person assigned;
    assigned = original;
    assigned.setEmail(QStringLiteral("mailto:bob@example.org"));
    QCOMPARE(original.email(), QStringLiteral("ada@example.org"));

    // Exact comparison: case matters.
    QVERIFY(Person(QStringLiteral("Ada"), QStringLiteral("ADA@example.org")) != original);
    QCOMPARE(Person(QStringLiteral("Ada"), QStringLiteral("ada@example.org")), original);

    Person moved(std::move(copy));
    QCOMPARE(moved.name(), QStringLiteral("Bob"));
    // After the move the old object is given a new value before it is read again; this checks that
    // a moved-from person can still be assigned to.
    copy = original;
    QCOMPARE(copy, original);
}

void tst_ValueTypes::metaTypes()
{
    // The registered names include the namespace. Code that looks a type up by its name depends on
    // this exact spelling.
    QCOMPARE(QByteArray(QMetaType::fromType<Duration>().name()), QByteArray("Ordalis::Duration"));
    QCOMPARE(QByteArray(QMetaType::fromType<Period>().name()), QByteArray("Ordalis::Period"));
    QCOMPARE(QByteArray(QMetaType::fromType<Person>().name()), QByteArray("Ordalis::Person"));

    const QVariant duration = QVariant::fromValue(days(3));
    QCOMPARE(duration.value<Duration>(), days(3));
    const Period period(utc(2024, 1, 1, 9, 0), secs(60));
    QCOMPARE(QVariant::fromValue(period).value<Period>(), period);

    const Duration d = days(2);
    const QMetaObject &mo = Duration::staticMetaObject;
    // If the property were missing, indexOfProperty() would return -1 and the read would give an
    // empty QVariant, which turns into 0 and fails against 172800.
    QCOMPARE(mo.property(mo.indexOfProperty("asSeconds")).readOnGadget(&d).toInt(), 172800);
    QCOMPARE(mo.property(mo.indexOfProperty("isDaily")).readOnGadget(&d).toBool(), true);
}

// Fixes the number, names and order of the properties that Person offers through the meta-object.
// The checks after the loop use the indexes 0 to 3, so reordering the declarations breaks them as
// well.
void tst_ValueTypes::personGadget()
{
    const QMetaObject &mo = Person::staticMetaObject;
    QCOMPARE(mo.propertyCount(), 4);
    const QList<QByteArray> expected = {"isEmpty", "fullName", "name", "email"};
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(QByteArray(mo.property(i).name()), expected.at(i));
    }
    // The first two properties are computed from name and email, so there is nothing to write to.
    QVERIFY(!mo.property(0).isWritable());
    QVERIFY(!mo.property(1).isWritable());

    Person person;
    QVERIFY(mo.property(2).writeOnGadget(&person, QStringLiteral("Ada")));
    // The prefix disappears, so writing the property follows the same path as setEmail() and not
    // the constructor, which would keep it.
    QVERIFY(mo.property(3).writeOnGadget(&person, QStringLiteral("MAILTO:ada@example.org")));
    QCOMPARE(person.email(), QStringLiteral("ada@example.org"));
    QCOMPARE(mo.property(1).readOnGadget(&person).toString(),
             QStringLiteral("Ada <ada@example.org>"));
    QCOMPARE(mo.property(0).readOnGadget(&person).toBool(), false);

    QVariant variant = QVariant::fromValue(person);
    QCOMPARE(variant.value<Person>(), person);
}

// Provides a main() with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is declared in a source file and not in a header;
// without it the meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(tst_ValueTypes)
#include "tst_valuetypes.moc"
