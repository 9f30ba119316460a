// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calformat.h"
#include "recurrencerule.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Ordalis;
using namespace OrdalisTest;
using RR = RecurrenceRule;

// Qt Test runs the slots in the order they are declared, and some depend on that: they pass
// results on through the members. Moving a slot, or running one by itself, can break a later
// check.
class tst_TestUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void compareIdentical_data();
    void compareIdentical();
    void ruleFromText();
    void ruleFromTextRejects_data();
    void ruleFromTextRejects();
    void goldenRows_data();
    void goldenRows();
    void goldenRowsOtherExpected_data();
    void goldenRowsOtherExpected();
    // Has to stay after both golden-row tests, which fill the list it compares.
    void goldenRowsListed();
    void guards();
    void applicationGuardOnFailure();
    // Has to follow applicationGuardOnFailure(), which stores the values checked here.
    void applicationGuardRestored();

private:
    // A member, so that the directory lasts for the whole run; it is deleted with the test object.
    QTemporaryDir m_extra;
    // Optional because the value is known only once initTestCase() has made the directories.
    std::optional<EnvGuard> m_extraEnv;
    QStringList m_rows; // "function tag -> expected" of each golden row seen
    QString m_application;
    QString m_productId;
};

void tst_TestUtils::initTestCase()
{
    // A skip in initTestCase() skips the whole test object, so the later slots can rely on Berlin
    // being there.
    if (!berlin().isValid()) {
        QSKIP("no zone data on this machine");
    }
    // Two cases in an extra directory, one without its expected file, and files that are not
    // cases; a second extra directory lacks the subsystem folder and adds nothing.
    QVERIFY(m_extra.isValid());
    const QDir root(m_extra.path());
    QVERIFY(root.mkpath(QStringLiteral("corpus/testutils")));
    QVERIFY(root.mkpath(QStringLiteral("other")));
    for (const char *name :
         {"alpha.txt", "alpha.expected.txt", "beta.txt", "beta.expected.json", "gamma.dat"}) {
        QFile f(root.filePath(QStringLiteral("corpus/testutils/") + QLatin1String(name)));
        // Opening for writing is enough to create an empty file. These tests look at names and
        // never at contents.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The value has the form "other::corpus", so it also covers an empty entry between two colons,
    // which must be ignored.
    m_extraEnv.emplace("ORDALIS_EXTRA_TEST_DATA",
                       QFile::encodeName(root.filePath(QStringLiteral("other"))
                                         + QLatin1String("::")
                                         + root.filePath(QStringLiteral("corpus"))));
}

void tst_TestUtils::cleanupTestCase()
{
    m_extraEnv.reset();
}

void tst_TestUtils::compareIdentical_data()
{
    QTest::addColumn<QDateTime>("actual");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<bool>("identical");
    const QDateTime inBerlin = berlin(2024, 1, 15, 11, 0);
    QTest::newRow("same-zone") << inBerlin << at(berlin(), 2024, 1, 15, 11) << true;
    // A fixed offset of zero counts as identical to UTC, although the two specs differ.
    QTest::newRow("utc-and-zero-offset")
            << utc(2024, 1, 15, 10) << utc(2024, 1, 15, 10).toOffsetFromUtc(0) << true;
    QTest::newRow("both-invalid") << QDateTime() << QDateTime() << true;
    // Berlin is one hour ahead of UTC in January, so 11:00 there is 10:00 UTC: the same instant,
    // but not identical.
    QTest::newRow("same-instant-zone-and-utc") << inBerlin << utc(2024, 1, 15, 10) << false;
    // 3600 seconds is Berlin's own winter offset. Instant and clock reading agree, and what
    // differs is a zone against a fixed offset.
    QTest::newRow("same-instant-zone-and-offset")
            << inBerlin << inBerlin.toOffsetFromUtc(3600) << false;
    // The specs are Qt::TimeZone and Qt::LocalTime, so a difference is expected even on a machine
    // whose own zone is Berlin.
    QTest::newRow("same-instant-zone-and-local") << inBerlin << local(2024, 1, 15, 11) << false;
    QTest::newRow("other-instant") << inBerlin << berlin(2024, 1, 15, 11, 1) << false;
    QTest::newRow("invalid-and-valid") << QDateTime() << inBerlin << false;
}

void tst_TestUtils::compareIdentical()
{
    QFETCH(QDateTime, actual);
    QFETCH(QDateTime, expected);
    QFETCH(bool, identical);
    if (!identical) {
        // Turns the check round for these rows: the failure is now expected, and a comparison that
        // wrongly succeeds is reported as an unexpected pass.
        QEXPECT_FAIL("", "not identical, so the comparison must fail", Abort);
    }
    COMPARE_IDENTICAL(actual, expected);
}

void tst_TestUtils::ruleFromText()
{
    const QDateTime start = utc(2024, 1, 1, 9);
    // The qualified name is needed because the slot of the same name hides the function inside
    // this class.
    std::unique_ptr<RR> rule(OrdalisTest::ruleFromText(
            QStringLiteral("FREQ=MONTHLY;INTERVAL=2;BYDAY=-1FR,2SU;BYSETPOS=1;WKST=SU;"
                           "UNTIL=20250101T000000Z"),
            start));
    QVERIFY(rule);
    COMPARE_IDENTICAL(rule->startDt(), start);
    QCOMPARE(rule->recurrenceType(), RR::PeriodMonthly);
    QCOMPARE(rule->frequency(), 2);
    // The weekday numbers run from Monday as 1, so -1FR is (-1, 5) and 2SU is (2, 7).
    QCOMPARE(rule->byDays(), (QList<RR::WDayPos>{RR::WDayPos(-1, 5), RR::WDayPos(2, 7)}));
    QCOMPARE(rule->bySetPos(), QList<int>{1});
    QCOMPARE(rule->weekStart(), short(7));
    // A rule bounded by an end date reports a duration of 0, unlike 3 for COUNT=3 and -1 for no
    // bound.
    QCOMPARE(rule->duration(), 0);
    COMPARE_IDENTICAL(rule->endDt(), utc(2025, 1, 1, 0));

    // Lower-case text must be read as well. INTERVAL and WKST are left out to check what applies
    // without them: an interval of 1 and Monday as the week start.
    std::unique_ptr<RR> counted(
            OrdalisTest::ruleFromText(QStringLiteral("freq=hourly;count=3;byminute=0,30"), start));
    QVERIFY(counted);
    QCOMPARE(counted->recurrenceType(), RR::PeriodHourly);
    QCOMPARE(counted->duration(), 3);
    QCOMPARE(counted->frequency(), 1);
    QCOMPARE(counted->byMinutes(), (QList<int>{0, 30}));
    QCOMPARE(counted->weekStart(), short(1));

    // A floating UNTIL is read the way the start is expressed, a date as its midnight UTC.
    std::unique_ptr<RR> floating(OrdalisTest::ruleFromText(
            QStringLiteral("FREQ=DAILY;UNTIL=20240105T090000"), berlin(2024, 1, 1, 9)));
    QVERIFY(floating);
    // The text says 09:00 without a zone, so it must become 09:00 in Berlin like the start, not
    // 09:00 UTC.
    COMPARE_IDENTICAL(floating->endDt(), berlin(2024, 1, 5, 9));
    std::unique_ptr<RR> dated(
            OrdalisTest::ruleFromText(QStringLiteral("FREQ=DAILY;UNTIL=20240105"), start));
    QVERIFY(dated);
    COMPARE_IDENTICAL(dated->endDt(), utc(2024, 1, 5, 0));

    // Out-of-range values reach the rule, which decides what to do with them.
    std::unique_ptr<RR> wide(OrdalisTest::ruleFromText(
            QStringLiteral("FREQ=YEARLY;BYMONTH=13;BYDAY=+60MO;COUNT=0"), start));
    QVERIFY(wide);
    QCOMPARE(wide->byMonths(), QList<int>{13});
    QCOMPARE(wide->byDays(), QList<RR::WDayPos>{RR::WDayPos(60, 1)});
    // COUNT=0 is valid text and leaves the rule without a bound.
    QCOMPARE(wide->duration(), -1);

    std::unique_ptr<RR> periodless(
            OrdalisTest::ruleFromText(QStringLiteral("INTERVAL=2;BYHOUR=1"), start));
    QVERIFY(periodless);
    QCOMPARE(periodless->recurrenceType(), RR::PeriodNone);
    QCOMPARE(periodless->byHours(), QList<int>{1});
    // Empty text has no part to refuse, so the result is a rule without a period and not null.
    std::unique_ptr<RR> empty(OrdalisTest::ruleFromText(QString(), start));
    QVERIFY(empty);
    QCOMPARE(empty->recurrenceType(), RR::PeriodNone);
}

void tst_TestUtils::ruleFromTextRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not-a-rule") << QStringLiteral("NOT A RULE");
    QTest::newRow("unknown-freq") << QStringLiteral("FREQ=FORTNIGHTLY");
    QTest::newRow("repeated-part") << QStringLiteral("FREQ=DAILY;COUNT=2;COUNT=3");
    QTest::newRow("misspelt-part") << QStringLiteral("FREQ=MONTHLY;BYMONHTDAY=1");
    QTest::newRow("empty-value") << QStringLiteral("FREQ=DAILY;COUNT=");
    QTest::newRow("bad-number") << QStringLiteral("FREQ=DAILY;BYHOUR=9,,10");
    QTest::newRow("negative-count") << QStringLiteral("FREQ=DAILY;COUNT=-1");
    QTest::newRow("bad-weekday") << QStringLiteral("FREQ=WEEKLY;BYDAY=MO,XX");
    QTest::newRow("bad-wkst") << QStringLiteral("FREQ=WEEKLY;WKST=MON");
    QTest::newRow("bad-until") << QStringLiteral("FREQ=DAILY;UNTIL=2024-01-05");
    // Has the right form, unlike the row above, but there is no 30 February, so the date check
    // must refuse it.
    QTest::newRow("impossible-until") << QStringLiteral("FREQ=DAILY;UNTIL=20240230T000000Z");
    QTest::newRow("spaces") << QStringLiteral("FREQ=DAILY; COUNT=3");
}

void tst_TestUtils::ruleFromTextRejects()
{
    QFETCH(QString, text);
    const std::unique_ptr<RR> rule(OrdalisTest::ruleFromText(text, utc(2024, 1, 1, 9)));
    QVERIFY(!rule);
}

void tst_TestUtils::goldenRows_data()
{
    addGoldenRows(QStringLiteral("testutils"), QStringLiteral(".txt"));
}

void tst_TestUtils::goldenRows()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // Just the input has to exist. The expected file may be missing, as it is for beta, and the
    // row must be there all the same.
    QVERIFY2(QFileInfo(input).isFile(), qPrintable(input));
    // The rows are noted here and compared later in one go, which also shows a missing row, an
    // extra one or a wrong order.
    m_rows.append(QLatin1String(QTest::currentDataTag()) + QLatin1String(" -> ")
                  + QFileInfo(expected).fileName());
}

void tst_TestUtils::goldenRowsOtherExpected_data()
{
    addGoldenRows(QStringLiteral("testutils"), QStringLiteral(".txt"), QStringLiteral(".json"));
}

void tst_TestUtils::goldenRowsOtherExpected()
{
    // QFETCH reads the row of the test function that is running, so this call sees the ".json"
    // rows and appends them to the same list.
    goldenRows();
}

void tst_TestUtils::goldenRowsListed()
{
    const QString corpus = QDir(m_extra.path()).filePath(QStringLiteral("corpus/testutils/"));
    // Three ".txt" rows come first, then the same inputs with ".json". Within each group the
    // built-in case precedes the extra ones, which are sorted by name. gamma.dat and
    // alpha.expected.txt must not appear as cases.
    const QStringList expected = {
            QStringLiteral("built-in -> built-in.expected.txt"),
            corpus + QStringLiteral("alpha -> alpha.expected.txt"),
            corpus + QStringLiteral("beta -> beta.expected.txt"),
            QStringLiteral("built-in -> built-in.expected.json"),
            corpus + QStringLiteral("alpha -> alpha.expected.json"),
            corpus + QStringLiteral("beta -> beta.expected.json"),
    };
    QCOMPARE(m_rows, expected);
}

void tst_TestUtils::guards()
{
    // The state before the guards is noted, not assumed, so the test works in whatever zone the
    // suite runs.
    const QByteArray suiteZone = qgetenv("TZ");
    const QDateTime instant = utc(2024, 1, 15, 12);
    const QTime suiteTime = instant.toLocalTime().time();
    {
        const TzGuard guard("Asia/Tokyo");
        QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Tokyo"));
        // Tokyo is nine hours ahead of UTC, so 12:00 becomes 21:00. This shows that the date-time
        // code follows the switch, not just the variable.
        QCOMPARE(instant.toLocalTime().time(), QTime(21, 0));
        const EnvGuard unset("ORDALIS_TESTUTILS_UNSET", "1");
        QCOMPARE(qgetenv("ORDALIS_TESTUTILS_UNSET"), QByteArray("1"));
    }
    QCOMPARE(qgetenv("TZ"), suiteZone);
    QCOMPARE(instant.toLocalTime().time(), suiteTime);
    // The variable was not set before the guard, so it must be gone again and not merely empty.
    QVERIFY(!qEnvironmentVariableIsSet("ORDALIS_TESTUTILS_UNSET"));
}

void tst_TestUtils::applicationGuardOnFailure()
{
    // Stored in members before the guard exists, because the next slot needs the original values
    // after this function has ended.
    m_application = CalFormat::application();
    m_productId = CalFormat::productId();
    const ApplicationGuard guard;
    CalFormat::setApplication(QStringLiteral("other"), QStringLiteral("-//Other//EN"));
    // With Abort the failing QCOMPARE returns from the function, and the guard's destructor must
    // do its work on that way out.
    QEXPECT_FAIL("", "leaves the function early, as a failed comparison does", Abort);
    QCOMPARE(CalFormat::application(), QStringLiteral("unreachable"));
}

// A slot of its own: the guard acts when the previous function returns, and no check placed after
// the failing comparison there would be reached.
void tst_TestUtils::applicationGuardRestored()
{
    QCOMPARE(CalFormat::application(), m_application);
    QCOMPARE(CalFormat::productId(), m_productId);
}

QTEST_GUILESS_MAIN(tst_TestUtils)
#include "tst_testutils.moc"
