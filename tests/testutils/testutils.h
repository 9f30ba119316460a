// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers shared by the autotests: date-time comparison and construction, guards for
// process-wide state, RRULE text for tests and the golden-file rows.
#ifndef ORDALIS_TESTUTILS_H
#define ORDALIS_TESTUTILS_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Ordalis {
class RecurrenceRule;
}

/**
 * Compares two date-times by instant and by the way they are expressed (time spec, zone or
 * offset), as Ordalis::identical() does, and fails the test with both values otherwise.
 * Like QCOMPARE it returns from the test function on failure.
 */
#define COMPARE_IDENTICAL(actual, expected)                                                        \
    do {                                                                                           \
        if (!OrdalisTest::compareIdentical((actual), (expected), #actual, #expected, __FILE__,     \
                                           __LINE__)) {                                            \
            return;                                                                                \
        }                                                                                          \
    } while (false)

namespace OrdalisTest {

/** Backs COMPARE_IDENTICAL: records a failure naming both values and returns false. */
bool compareIdentical(const QDateTime &actual, const QDateTime &expected, const char *actualExpr,
                      const char *expectedExpr, const char *file, int line);

QTimeZone berlin();
QTimeZone newYork();

/**
 * A wall-clock reading in @p zone, built the way the library builds one: a time in a
 * spring-forward gap moves forward by the gap, a time in a fold takes the earlier offset.
 */
QDateTime at(const QTimeZone &zone, int y, int m, int d, int h, int min = 0, int s = 0, int ms = 0);
QDateTime at(const QTimeZone &zone, const QDate &date, int h, int min = 0, int s = 0, int ms = 0);
QDateTime berlin(int y, int m, int d, int h, int min = 0, int s = 0, int ms = 0);
QDateTime berlin(const QDate &date, int h, int min = 0, int s = 0, int ms = 0);
/** Spec Qt::UTC. */
QDateTime utc(int y, int m, int d, int h, int min = 0, int s = 0, int ms = 0);
/** Spec Qt::LocalTime, resolved like at(). */
QDateTime local(int y, int m, int d, int h, int min = 0, int s = 0, int ms = 0);

/**
 * A rule read from RRULE text (FREQ, INTERVAL, COUNT, UNTIL, the BY lists and WKST), starting
 * at @p start; the caller owns it. Null for text that is not a rule: an unknown or repeated
 * part, a malformed number, weekday or UNTIL. Without FREQ the rule has no period
 * (PeriodNone). Values out of range reach the rule's setters unchanged. UNTIL ending in Z is
 * UTC, a floating one is read the way @p start is expressed and a date means its midnight UTC.
 */
Ordalis::RecurrenceRule *ruleFromText(const QString &text, const QDateTime &start);

/**
 * Adds the columns "input" and "expected" (file paths) and one row per golden case: each file
 * ending in @p extension in tests/data/<subsystem>/, then in the <subsystem>/ folder of each
 * directory listed in ORDALIS_EXTRA_TEST_DATA (separated by ':'). The expected file of
 * dir/name<extension> is dir/name.expected<expectedExtension>, by default the same extension;
 * it is named even when missing, so that the test fails on it. Call from a _data() function.
 */
void addGoldenRows(const QString &subsystem, const QString &extension,
                   const QString &expectedExtension = QString());

/** Sets an environment variable for one scope and restores (or unsets) it afterwards. */
class EnvGuard
{
public:
    EnvGuard(const char *name, const QByteArray &value);
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

/** Switches the process's local time zone (TZ) for one scope and restores it afterwards. */
class TzGuard
{
public:
    explicit TzGuard(const QByteArray &tz);
    ~TzGuard();
    TzGuard(const TzGuard &) = delete;
    TzGuard &operator=(const TzGuard &) = delete;

private:
    std::optional<EnvGuard> m_env;
};

/** Restores the process-wide application name and product id of the formats on scope exit. */
class ApplicationGuard
{
public:
    ApplicationGuard();
    ~ApplicationGuard();
    ApplicationGuard(const ApplicationGuard &) = delete;
    ApplicationGuard &operator=(const ApplicationGuard &) = delete;

private:
    QString m_application;
    QString m_productId;
};

} // namespace OrdalisTest

#endif
