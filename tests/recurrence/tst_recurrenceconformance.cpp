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

#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace Ordalis;
using namespace OrdalisTest;
using RR = RecurrenceRule;

namespace {

// Where the library means to answer differently from dateutil, and why. One difference holds
// for every case and is modelled in check() instead: DTSTART counts as an instance of the set
// (the generator says whether it survives the exceptions). dateutil's rruleset has no DTSTART,
// so with RDATEs alone it lists only them, and it drops a DTSTART the rules do not produce;
// the walking queries and recursAt() still report that DTSTART, while timesInInterval() lists
// it only for a set without RRULEs.
const QHash<QString, const char *> &listedDifferences()
{
    // Built on the first call and shared by check() and differencesAreListedCases(). Both use the
    // keys alone; the texts are there for the reader. A key has to match a reference case's name
    // exactly, or it excuses nothing.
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
    // An id that the zone database lacks gives an invalid QTimeZone, which check() rejects before
    // it builds anything.
    return id == QLatin1String("UTC") ? QTimeZone::utc() : QTimeZone(id.toLatin1());
}

QDateTime wallTime(const QString &text, const QTimeZone &zone)
{
    // The text carries no offset, so the zone of the parsed value means nothing: its date and time
    // are taken out and placed in the case's zone.
    const QDateTime naive = QDateTime::fromString(text, Qt::ISODate);
    return DateTimeUtils::makeDateTime(naive.date(), naive.time(), zone);
}

// The form the generator writes: wall clock in the case's zone and its UTC offset.
QString isoWithOffset(const QDateTime &dt, const QTimeZone &zone)
{
    if (!dt.isValid()) {
        return QStringLiteral("invalid");
    }
    // The conversion comes before the offset is read, so one instant prints alike in whatever zone
    // a query answered. The sign is written apart and the digits come from the absolute value:
    // -16200 s is 270 minutes and gives -04:30.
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

QStringList strings(const QJsonValue &value)
{
    // A key absent from the case yields an empty list here, so a case may leave out the parts of
    // the set it does not use.
    QStringList result;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        result.append(item.toString());
    }
    return result;
}

} // namespace

// Each data row carries an index into m_cases and both rruleset tests hand that case to check().
// Qt Test runs initTestCase() first, so the array is filled before the data functions loop over
// it.
class tst_RecurrenceConformance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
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
    // Guards against an empty or cut-down reference file, with which the data functions would add
    // few rows or none and the run would pass having compared next to nothing.
    QVERIFY(m_cases.size() > 100);
    if (!QTimeZone(QByteArrayLiteral("Europe/Berlin")).isValid()
        || !QTimeZone(QByteArrayLiteral("America/New_York")).isValid()) {
        // A skip in initTestCase() skips the whole run, which is why both zones are probed here
        // and not in the single cases.
        QSKIP("no zone data on this machine");
    }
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
    // The macros return from check() alone, not from the test function that called it, so callers
    // keep this call as their last statement.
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
        // These texts carry their offset and so name exact instants. QDateTime equality compares
        // instants, which lets contains(start) below match although start is expressed in a named
        // zone.
        instants.append(QDateTime::fromString(text, Qt::ISODate));
    }
    // Adds a start that survives the exceptions but is absent from dateutil's list. The sort puts
    // it in its place, since the walks below are compared in ascending order.
    if (testCase.value(QLatin1String("startIsInstance")).toBool() && !instants.contains(start)) {
        instants.append(start);
        std::sort(instants.begin(), instants.end());
    }
    const QStringList withStart = isoList(instants, zone);
    const QStringList expectedInInterval = rrules.isEmpty() ? withStart : expected;

    const QStringList inInterval = isoList(r.timesInInterval(from, to), zone);
    QList<QDateTime> forward;
    // getNextDateTime() looks strictly after its argument, so asking from one second earlier lets
    // an occurrence at from itself be found. The size limit turns a walk that does not advance
    // into a failed comparison instead of an endless loop.
    for (QDateTime dt = r.getNextDateTime(from.addSecs(-1)); dt.isValid() && dt <= to;
         dt = r.getNextDateTime(dt)) {
        forward.append(dt);
        if (forward.size() > withStart.size() + 10) {
            break;
        }
    }
    QList<QDateTime> backward;
    // The mirror image: one second past to, so that to itself counts. Prepending keeps the list
    // ascending and comparable with withStart.
    for (QDateTime dt = r.getPreviousDateTime(to.addSecs(1)); dt.isValid() && dt >= from;
         dt = r.getPreviousDateTime(dt)) {
        backward.prepend(dt);
        if (backward.size() > withStart.size() + 10) {
            break;
        }
    }
    QStringList notRecursAt;
    QStringList notRecursOn;
    // The point queries must confirm what the lists contain. Misses are collected as text, so that
    // a failure names the occurrences concerned. The day queries need the date as the case's zone
    // reads it, which can differ from the date in the instant's own offset.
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

    // The six results are combined before anything is judged, because a listed difference has to
    // show in at least one of them. A listed case that agrees everywhere fails, which keeps the
    // list from outliving its reasons.
    const bool agrees = inInterval == expectedInInterval && isoList(forward, zone) == withStart
            && isoList(backward, zone) == withStart && notRecursAt.isEmpty()
            && notRecursOn.isEmpty() && excludedButRecurs.isEmpty();
    if (listedDifferences().contains(name)) {
        QVERIFY2(!agrees, "a listed difference now agrees with dateutil: drop it from the list");
        return;
    }
    // Unlisted cases go through the same six conditions one at a time, so that the failure message
    // shows the lists that differ.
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
        // check() looks names up from the side of the cases, so an entry whose case was renamed or
        // removed would go unnoticed there.
        QVERIFY2(names.contains(name), qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(tst_RecurrenceConformance)
#include "tst_recurrenceconformance.moc"
