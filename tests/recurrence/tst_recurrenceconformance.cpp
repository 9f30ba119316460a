// SPDX-License-Identifier: LGPL-2.1-or-later
// Recurrence sets (RRULE + EXRULE + RDATE + EXDATE) against python-dateutil's rruleset. The
// expected occurrences come from tests/recurrence/tools/gen_rruleset_references.py.
#include "datetimeutils_p.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace Ordalis;
using RR = RecurrenceRule;

namespace {

using OrdalisTest::TzGuard;

// Where the library means to answer differently from dateutil, and why. One difference holds
// for every case and is modelled in check() instead: DTSTART counts as an instance of the set
// (the generator says whether it survives the exceptions). dateutil's rruleset has no DTSTART,
// so with RDATEs alone it lists only them, and it drops a DTSTART the rules do not produce;
// the walking queries and recursAt() still report that DTSTART, while timesInInterval() lists
// it only for a set without RRULEs.
const QHash<QString, const char *> &listedDifferences()
{
    static const QHash<QString, const char *> differences = {
            {QStringLiteral("berlin-dst-gap"),
             "a clock time in a spring-forward gap moves forward by the gap (03:30); dateutil "
             "keeps the nonexistent 02:30"},
            {QStringLiteral("berlin-hourly-spring"),
             "hourly steps are exact hours; dateutil steps the wall clock and yields the "
             "nonexistent 02:00"},
            {QStringLiteral("berlin-hourly-autumn"),
             "hourly steps are exact hours, so both 02:00 of the fold occur; dateutil steps the "
             "wall clock and yields one"},
    };
    return differences;
}

QTimeZone zoneFor(const QString &id)
{
    return id == QLatin1String("UTC") ? QTimeZone::utc() : QTimeZone(id.toLatin1());
}

QDateTime wallTime(const QString &text, const QTimeZone &zone)
{
    const QDateTime naive = QDateTime::fromString(text, Qt::ISODate);
    return DateTimeUtils::makeDateTime(naive.date(), naive.time(), zone);
}

// The form the generator writes: wall clock in the case's zone and its UTC offset.
QString isoWithOffset(const QDateTime &dt, const QTimeZone &zone)
{
    if (!dt.isValid()) {
        return QStringLiteral("invalid");
    }
    const QDateTime local = dt.toTimeZone(zone);
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
            + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
            + QStringLiteral("%1:%2")
                      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QStringList isoList(const QList<QDateTime> &list, const QTimeZone &zone)
{
    QStringList result;
    for (const QDateTime &dt : list) {
        result.append(isoWithOffset(dt, zone));
    }
    return result;
}

QList<int> shorts(const short *values, int size)
{
    QList<int> result;
    for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        result.append(values[i]);
    }
    return result;
}

// RRULE text to a rule starting at @p start, through libical's parser; null when it fails.
RR *ruleFromText(const QString &text, const QDateTime &start)
{
    icalerror_clear_errno();
    struct icalrecurrencetype recur = icalrecurrencetype_from_string(text.toLatin1().constData());
    const bool failed = recur.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR;
    if (recur.rscale) {
        icalmemory_free_buffer(recur.rscale);
        recur.rscale = nullptr;
    }
    if (failed) {
        return nullptr;
    }
    auto rule = std::make_unique<RR>();
    rule->setStartDt(start);
    rule->setRRule(text);
    // libical counts SECONDLY from 0, the rule from 1.
    rule->setRecurrenceType(RR::PeriodType(int(recur.freq) + 1));
    rule->setFrequency(recur.interval);
    if (recur.count > 0) {
        rule->setDuration(recur.count);
    } else if (!icaltime_is_null_time(recur.until)) {
        const QDate date(recur.until.year, recur.until.month, recur.until.day);
        const QTime time(recur.until.hour, recur.until.minute, recur.until.second);
        rule->setEndDt(icaltime_is_utc(recur.until)
                               ? QDateTime(date, time, Qt::UTC)
                               : DateTimeUtils::makeDateTimeLike(date, time, start));
    } else {
        rule->setDuration(-1);
    }
    rule->setBySeconds(shorts(recur.by_second, ICAL_BY_SECOND_SIZE));
    rule->setByMinutes(shorts(recur.by_minute, ICAL_BY_MINUTE_SIZE));
    rule->setByHours(shorts(recur.by_hour, ICAL_BY_HOUR_SIZE));
    QList<RR::WDayPos> days;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && recur.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        // libical: 1 = Sunday ... 7 = Saturday; the rule: 1 = Monday ... 7 = Sunday.
        const int weekday = icalrecurrencetype_day_day_of_week(recur.by_day[i]);
        days.append(RR::WDayPos(icalrecurrencetype_day_position(recur.by_day[i]),
                                short(weekday == ICAL_SUNDAY_WEEKDAY ? 7 : weekday - 1)));
    }
    rule->setByDays(days);
    rule->setByMonthDays(shorts(recur.by_month_day, ICAL_BY_MONTHDAY_SIZE));
    rule->setByYearDays(shorts(recur.by_year_day, ICAL_BY_YEARDAY_SIZE));
    rule->setByWeekNumbers(shorts(recur.by_week_no, ICAL_BY_WEEKNO_SIZE));
    rule->setByMonths(shorts(recur.by_month, ICAL_BY_MONTH_SIZE));
    rule->setBySetPos(shorts(recur.by_set_pos, ICAL_BY_SETPOS_SIZE));
    const int weekStart = recur.week_start;
    rule->setWeekStart(short(weekStart == ICAL_SUNDAY_WEEKDAY ? 7 : weekStart - 1));
    return rule.release();
}

QStringList strings(const QJsonValue &value)
{
    QStringList result;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        result.append(item.toString());
    }
    return result;
}

} // namespace

class tst_RecurrenceConformance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void converter();
    void rruleset_data();
    void rruleset();
    void rrulesetUnderOtherLocalZones_data();
    void rrulesetUnderOtherLocalZones();
    void differencesAreListedCases();

private:
    void check(const QJsonObject &testCase);
    QJsonArray m_cases;
};

void tst_RecurrenceConformance::initTestCase()
{
    const QString path = QFINDTESTDATA("../data/recurrence/rruleset-references.json");
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    m_cases = document.object().value(QLatin1String("cases")).toArray();
    QVERIFY(m_cases.size() > 100);
    if (!QTimeZone(QByteArrayLiteral("Europe/Berlin")).isValid()
        || !QTimeZone(QByteArrayLiteral("America/New_York")).isValid()) {
        QSKIP("no zone data on this machine");
    }
}

void tst_RecurrenceConformance::converter()
{
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<RR> rule(
            ruleFromText(QStringLiteral("FREQ=MONTHLY;INTERVAL=2;BYDAY=-1FR,2SU;BYSETPOS=1;WKST=SU;"
                                        "UNTIL=20250101T000000Z"),
                         start));
    QVERIFY(rule);
    QCOMPARE(rule->recurrenceType(), RR::PeriodMonthly);
    QCOMPARE(rule->frequency(), 2);
    // libical orders the entries by weekday.
    QCOMPARE(rule->byDays(), (QList<RR::WDayPos>{RR::WDayPos(2, 7), RR::WDayPos(-1, 5)}));
    QCOMPARE(rule->bySetPos(), QList<int>{1});
    QCOMPARE(rule->weekStart(), short(7));
    QCOMPARE(rule->duration(), 0);
    QCOMPARE(rule->endDt(), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    std::unique_ptr<RR> counted(ruleFromText(QStringLiteral("FREQ=HOURLY;COUNT=3"), start));
    QVERIFY(counted);
    QCOMPARE(counted->recurrenceType(), RR::PeriodHourly);
    QCOMPARE(counted->duration(), 3);
    QCOMPARE(counted->frequency(), 1);
    QVERIFY(!ruleFromText(QStringLiteral("NOT A RULE"), start));
}

void tst_RecurrenceConformance::rruleset_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < m_cases.size(); ++i) {
        const QString name = m_cases.at(i).toObject().value(QLatin1String("name")).toString();
        QTest::newRow(qPrintable(name)) << i;
    }
}

void tst_RecurrenceConformance::rruleset()
{
    QFETCH(int, index);
    check(m_cases.at(index).toObject());
}

void tst_RecurrenceConformance::rrulesetUnderOtherLocalZones_data()
{
    // The cases whose zone is not UTC: there a wrong use of the local zone would show.
    QTest::addColumn<int>("index");
    for (int i = 0; i < m_cases.size(); ++i) {
        const QJsonObject testCase = m_cases.at(i).toObject();
        if (testCase.value(QLatin1String("tz")).toString() != QLatin1String("UTC")) {
            QTest::newRow(qPrintable(testCase.value(QLatin1String("name")).toString())) << i;
        }
    }
}

void tst_RecurrenceConformance::rrulesetUnderOtherLocalZones()
{
    QFETCH(int, index);
    // The sets carry their own zones: the process's zone must not matter.
    TzGuard guard(index % 2 ? "Asia/Kolkata" : "America/Los_Angeles");
    check(m_cases.at(index).toObject());
}

void tst_RecurrenceConformance::check(const QJsonObject &testCase)
{
    const QString name = testCase.value(QLatin1String("name")).toString();
    const QTimeZone zone = zoneFor(testCase.value(QLatin1String("tz")).toString());
    QVERIFY(zone.isValid());
    const QDateTime start = wallTime(testCase.value(QLatin1String("dtstart")).toString(), zone);
    const QStringList window = strings(testCase.value(QLatin1String("window")));
    const QDateTime from = wallTime(window.at(0), zone);
    const QDateTime to = wallTime(window.at(1), zone);

    Recurrence r;
    r.setStartDateTime(start, false);
    const QStringList rrules = strings(testCase.value(QLatin1String("rrules")));
    for (const QString &text : rrules) {
        RR *rule = ruleFromText(text, start);
        QVERIFY2(rule, qPrintable(text));
        r.addRRule(rule);
    }
    const QStringList exrules = strings(testCase.value(QLatin1String("exrules")));
    for (const QString &text : exrules) {
        RR *rule = ruleFromText(text, start);
        QVERIFY2(rule, qPrintable(text));
        r.addExRule(rule);
    }
    QList<QDateTime> rDateTimes;
    const QStringList rdates = strings(testCase.value(QLatin1String("rdates")));
    for (const QString &text : rdates) {
        rDateTimes.append(wallTime(text, zone));
    }
    r.setRDateTimes(rDateTimes);
    QList<QDate> rDates;
    const QStringList rdateDates = strings(testCase.value(QLatin1String("rdateDates")));
    for (const QString &text : rdateDates) {
        rDates.append(QDate::fromString(text, Qt::ISODate));
    }
    r.setRDates(rDates);
    QList<QDateTime> exDateTimes;
    const QStringList exdates = strings(testCase.value(QLatin1String("exdates")));
    for (const QString &text : exdates) {
        exDateTimes.append(wallTime(text, zone));
    }
    r.setExDateTimes(exDateTimes);
    QList<QDate> exDates;
    const QStringList exdateDates = strings(testCase.value(QLatin1String("exdateDates")));
    for (const QString &text : exdateDates) {
        exDates.append(QDate::fromString(text, Qt::ISODate));
    }
    r.setExDates(exDates);

    const QStringList expected = strings(testCase.value(QLatin1String("expected")));
    QList<QDateTime> instants;
    for (const QString &text : expected) {
        instants.append(QDateTime::fromString(text, Qt::ISODate));
    }
    if (testCase.value(QLatin1String("startIsInstance")).toBool() && !instants.contains(start)) {
        instants.append(start);
        std::sort(instants.begin(), instants.end());
    }
    const QStringList withStart = isoList(instants, zone);
    const QStringList expectedInInterval = rrules.isEmpty() ? withStart : expected;

    const QStringList inInterval = isoList(r.timesInInterval(from, to), zone);
    QList<QDateTime> forward;
    for (QDateTime dt = r.getNextDateTime(from.addSecs(-1)); dt.isValid() && dt <= to;
         dt = r.getNextDateTime(dt)) {
        forward.append(dt);
        if (forward.size() > withStart.size() + 10) {
            break;
        }
    }
    QList<QDateTime> backward;
    for (QDateTime dt = r.getPreviousDateTime(to.addSecs(1)); dt.isValid() && dt >= from;
         dt = r.getPreviousDateTime(dt)) {
        backward.prepend(dt);
        if (backward.size() > withStart.size() + 10) {
            break;
        }
    }
    QStringList notRecursAt;
    QStringList notRecursOn;
    for (const QDateTime &dt : std::as_const(instants)) {
        if (!r.recursAt(dt)) {
            notRecursAt.append(isoWithOffset(dt, zone));
        }
        const QDateTime local = dt.toTimeZone(zone);
        if (!r.recursOn(local.date(), zone)
            || !r.recurTimesOn(local.date(), zone).contains(local.time())) {
            notRecursOn.append(isoWithOffset(dt, zone));
        }
    }
    QStringList excludedButRecurs;
    for (const QDateTime &dt : std::as_const(exDateTimes)) {
        if (r.recursAt(dt)) {
            excludedButRecurs.append(isoWithOffset(dt, zone));
        }
    }

    const bool agrees = inInterval == expectedInInterval && isoList(forward, zone) == withStart
            && isoList(backward, zone) == withStart && notRecursAt.isEmpty()
            && notRecursOn.isEmpty() && excludedButRecurs.isEmpty();
    if (listedDifferences().contains(name)) {
        QVERIFY2(!agrees, "a listed difference now agrees with dateutil: drop it from the list");
        return;
    }
    QCOMPARE(inInterval, expectedInInterval);
    QCOMPARE(isoList(forward, zone), withStart);
    QCOMPARE(isoList(backward, zone), withStart);
    QCOMPARE(notRecursAt, QStringList());
    QCOMPARE(notRecursOn, QStringList());
    QCOMPARE(excludedButRecurs, QStringList());
}

void tst_RecurrenceConformance::differencesAreListedCases()
{
    QStringList names;
    for (const QJsonValue &value : std::as_const(m_cases)) {
        names.append(value.toObject().value(QLatin1String("name")).toString());
    }
    const QList<QString> listed = listedDifferences().keys();
    for (const QString &name : listed) {
        QVERIFY2(names.contains(name), qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(tst_RecurrenceConformance)
#include "tst_recurrenceconformance.moc"
