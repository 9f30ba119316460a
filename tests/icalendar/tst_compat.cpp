// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "compat_p.h"
#include "event.h"
#include "recurrence.h"
#include "recurrencerule.h"

#include <QTest>

#include <memory>

using namespace Ordalis;

namespace {

// The class name of a compatibility object, with a decorator's inner object in parentheses.
QString kind(const Compat *compat)
{
    // Calls itself on the wrapped object, so one string shows both layers, for example
    // CompatPre410(CompatPre32).
    if (auto decorator = dynamic_cast<const CompatPre410 *>(compat)) {
        return QStringLiteral("CompatPre410(%1)").arg(kind(decorator->inner()));
    }
    // Most derived first: the classes inherit from each other.
    if (dynamic_cast<const CompatPre31 *>(compat)) {
        return QStringLiteral("CompatPre31");
    }
    if (dynamic_cast<const CompatPre32 *>(compat)) {
        return QStringLiteral("CompatPre32");
    }
    if (dynamic_cast<const CompatPre34 *>(compat)) {
        return QStringLiteral("CompatPre34");
    }
    if (dynamic_cast<const CompatPre35 *>(compat)) {
        return QStringLiteral("CompatPre35");
    }
    if (dynamic_cast<const Compat32PrereleaseVersions *>(compat)) {
        return QStringLiteral("Compat32PrereleaseVersions");
    }
    if (dynamic_cast<const CompatOutlook9 *>(compat)) {
        return QStringLiteral("CompatOutlook9");
    }
    // Reached by a plain Compat, but also by a subclass that has no test above; a new class needs
    // its own test, placed before the tests for its bases.
    return QStringLiteral("Compat");
}

// The hour is Berlin local time. The default of 10:00 is 09:00 UTC in winter and 08:00 UTC in
// summer, so the date is the same in both zones.
QDateTime berlin(int y, int m, int d, int h = 10)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone("Europe/Berlin"));
}

// An event recurring by @p rrule from @p start, with @p exDates as DATE exceptions.
QSharedPointer<Event> recurring(const QDateTime &start, RecurrenceRule::PeriodType period,
                                int count, const QList<int> &byYearDays = {},
                                const QList<QDate> &exDates = {})
{
    auto event = QSharedPointer<Event>::create();
    event->setDtStart(start);
    // A fresh event has no rule yet; passing true has one created. Tests that change the rule
    // afterwards call defaultRRule() without the argument and rely on it being there.
    RecurrenceRule *rule = event->recurrence()->defaultRRule(true);
    rule->setRecurrenceType(period);
    rule->setFrequency(1);
    // A count of -1 stands for a rule without end, which several tests below use.
    rule->setDuration(count);
    if (!byYearDays.isEmpty()) {
        rule->setByYearDays(byYearDays);
    }
    for (const QDate &date : exDates) {
        event->recurrence()->addExDate(date);
    }
    return event;
}

} // namespace

// Each test obtains its object from compatForProducer() with a product id chosen for the behaviour
// wanted, or makes a plain Compat for contrast, and calls one adjust method directly on a
// hand-made event or date. No iCalendar text is read. Passing an empty version with a Planwright
// id also brings in the CompatPre410 decorator, so those tests cover its forwarding too.
class tst_Compat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selection_data();
    void selection();
    void priority_data();
    void priority();
    void emptySummary_data();
    void emptySummary();
    void outlookAlarmSign();
    void createdFromDtstamp();
    void startNotMatchingRule();
    void countIncludesExceptions();
    void periodCount_data();
    void periodCount();
    void yearDaysBecomeMonths();
    void inclusiveEndDate();
    void hostileCounts();
};

void tst_Compat::selection_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("implementationVersion");
    QTest::addColumn<QString>("expected");

    // The rows give this version or none. A missing version adds CompatPre410 in the Morvantis and
    // Tolvar rows, while the Outlook, Google and empty rows stay undecorated.
    const QString v = QStringLiteral("1.0");
    QTest::newRow("planwright-3.0.9")
            << QStringLiteral("-//Morvantis//NONSGML Planwright 3.0.9//EN") << v
            << QStringLiteral("CompatPre31");
    QTest::newRow("planwright-3.1.2-unversioned")
            << QStringLiteral("-//Morvantis//NONSGML Planwright 3.1.2//EN") << QString()
            << QStringLiteral("CompatPre410(CompatPre32)");
    // The suffix "pre" selects a class of its own; the plain 3.2 and the "3.2 beta" rows below
    // both get CompatPre34 instead.
    QTest::newRow("planwright-3.2-pre")
            << QStringLiteral("-//Morvantis//NONSGML Planwright 3.2 pre//EN") << v
            << QStringLiteral("Compat32PrereleaseVersions");
    QTest::newRow("planwright-3.2") << QStringLiteral("-//Morvantis//NONSGML Planwright 3.2//EN")
                                    << v << QStringLiteral("CompatPre34");
    QTest::newRow("planwright-3.2-beta")
            << QStringLiteral("-//Morvantis//NONSGML Planwright 3.2 beta//EN") << v
            << QStringLiteral("CompatPre34");
    QTest::newRow("planwright-3.3.1")
            << QStringLiteral("-//Morvantis//NONSGML Planwright 3.3.1//EN") << v
            << QStringLiteral("CompatPre34");
    QTest::newRow("planwright-3.4") << QStringLiteral("-//Morvantis//NONSGML Planwright 3.4//EN")
                                    << v << QStringLiteral("CompatPre35");
    // The boundary row: 3.4 still gets CompatPre35, while 3.5 gets the base class.
    QTest::newRow("planwright-3.5") << QStringLiteral("-//Morvantis//NONSGML Planwright 3.5//EN")
                                    << v << QStringLiteral("Compat");
    // No space follows the name, so there is no version to read, and the result is the base class
    // rather than the oldest one.
    QTest::newRow("planwright-no-space") << QStringLiteral("-//Morvantis//NONSGML Planwright//EN")
                                         << v << QStringLiteral("Compat");
    // The version must be closed by a slash. Without it 3.1 is not taken as a version, though
    // 3.1.2 above selects CompatPre32.
    QTest::newRow("planwright-no-version-end")
            << QStringLiteral("Planwright 3.1") << v << QStringLiteral("Compat");
    // A version that is no number counts as 0.0.0, the oldest one.
    QTest::newRow("planwright-garbage-version")
            << QStringLiteral("Planwright x.y/") << v << QStringLiteral("CompatPre31");
    // Neither 99999999999999 nor 4294967296, which is 2 to the power of 32, fits a 32-bit int. The
    // row expects the same class as for garbage, not the one for a very new version.
    QTest::newRow("planwright-huge-version")
            << QStringLiteral("Planwright 99999999999999.4294967296.7/") << v
            << QStringLiteral("CompatPre31");
    QTest::newRow("outlook-9") << QStringLiteral(
            "-//Microsoft Corporation//Outlook 9.0 MIMEDIR//EN")
                               << QString() << QStringLiteral("CompatOutlook9");
    QTest::newRow("outlook-16") << QStringLiteral(
            "-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN")
                                << QString() << QStringLiteral("Compat");
    QTest::newRow("own-versioned") << QStringLiteral("-//Morvantis//NONSGML ordaxel 4.3//EN") << v
                                   << QStringLiteral("Compat");
    QTest::newRow("own-unversioned") << QStringLiteral("-//Morvantis//NONSGML ordaxel 4.3//EN")
                                     << QString() << QStringLiteral("CompatPre410(Compat)");
    QTest::newRow("tolvar-unversioned") << QStringLiteral("-//Tolvar//EN") << QString()
                                        << QStringLiteral("CompatPre410(Compat)");
    QTest::newRow("other") << QStringLiteral("-//Google Inc//Google Calendar 70.9054//EN")
                           << QString() << QStringLiteral("Compat");
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("Compat");
}

void tst_Compat::selection()
{
    QFETCH(QString, productId);
    QFETCH(QString, implementationVersion);
    QFETCH(QString, expected);
    // The factory hands over a raw pointer that the caller must delete, hence the unique_ptr here
    // and in the other tests.
    const std::unique_ptr<Compat> compat(compatForProducer(productId, implementationVersion));
    QCOMPARE(kind(compat.get()), expected);
}

void tst_Compat::priority_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("expected");
    // The old scale had five steps, spread over 1 to 9 as 2 * p - 1: 1 stays 1, 3 becomes 5 and 5
    // becomes 9. Values outside 1 to 5, such as 0, 6 and 9, come back unchanged.
    const QString pre34 = QStringLiteral("Planwright 3.3/");
    QTest::newRow("pre34-1") << pre34 << 1 << 1;
    QTest::newRow("pre34-3") << pre34 << 3 << 5;
    QTest::newRow("pre34-5") << pre34 << 5 << 9;
    QTest::newRow("pre34-6") << pre34 << 6 << 6;
    QTest::newRow("pre34-9") << pre34 << 9 << 9;
    QTest::newRow("pre34-0") << pre34 << 0 << 0;
    // CompatPre31 inherits the scale; the decorator forwards it.
    QTest::newRow("pre31-2") << QStringLiteral("Planwright 3.0/") << 2 << 3;
    QTest::newRow("plain-3") << QStringLiteral("Planwright 3.5/") << 3 << 3;
}

void tst_Compat::priority()
{
    QFETCH(QString, productId);
    QFETCH(int, priority);
    QFETCH(int, expected);
    // The empty version wraps the Planwright objects in the decorator, so the value passes through
    // its forwarding as well as through the scale.
    const std::unique_ptr<Compat> compat(compatForProducer(productId, QString()));
    QCOMPARE(compat->adjustPriority(priority), expected);
}

void tst_Compat::emptySummary_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expectedSummary");
    QTest::addColumn<QString>("expectedDescription");
    // The first line, trimmed, becomes the summary. The description stays whole here, white space
    // included, because it says more than that one line.
    QTest::newRow("two-lines") << QString() << QStringLiteral("  First line\nsecond line \n")
                               << QStringLiteral("First line")
                               << QStringLiteral("  First line\nsecond line \n");
    // With a single line the summary takes all there is, so the description is emptied instead of
    // repeating it.
    QTest::newRow("one-line") << QString() << QStringLiteral("\tOnly line  ")
                              << QStringLiteral("Only line") << QString();
    // An existing summary blocks the rule, so both fields stay as they were.
    QTest::newRow("has-summary") << QStringLiteral("Kept") << QStringLiteral("a\nb")
                                 << QStringLiteral("Kept") << QStringLiteral("a\nb");
    QTest::newRow("nothing") << QString() << QString() << QString() << QString();
}

void tst_Compat::emptySummary()
{
    QFETCH(QString, summary);
    QFETCH(QString, description);
    QFETCH(QString, expectedSummary);
    QFETCH(QString, expectedDescription);
    auto event = QSharedPointer<Event>::create();
    event->setSummary(summary, false);
    event->setDescription(description, false);
    // Every class applies it, the decorator through its inner object.
    const std::unique_ptr<Compat> compat(compatForProducer(QStringLiteral("ordaxel"), QString()));
    compat->adjustEmptySummary(event);
    QCOMPARE(event->summary(), expectedSummary);
    QCOMPARE(event->description(), expectedDescription);
}

// Sets three alarms side by side: one 900 seconds after the start, one 900 seconds before it and
// one relative to the end. Only the first may change, by having its sign turned so that it rings
// before the start.
void tst_Compat::outlookAlarmSign()
{
    auto event = QSharedPointer<Event>::create();
    event->setDtStart(berlin(2024, 3, 1));
    QSharedPointer<Alarm> after = event->newAlarm();
    after->setStartOffset(Duration(15 * 60, Duration::Seconds));
    QSharedPointer<Alarm> before = event->newAlarm();
    before->setStartOffset(Duration(-15 * 60, Duration::Seconds));
    QSharedPointer<Alarm> fromEnd = event->newAlarm();
    fromEnd->setEndOffset(Duration(600, Duration::Seconds));

    const std::unique_ptr<Compat> compat(
            compatForProducer(QStringLiteral("-//Microsoft//Outlook 9.0//EN"), QString()));
    compat->adjustAlarms(event);
    QCOMPARE(after->startOffset().asSeconds(), -15 * 60);
    // A negative offset is already right; flipping the sign without looking at it would turn this
    // into +900.
    QCOMPARE(before->startOffset().asSeconds(), -15 * 60);
    // The alarm must remain tied to the end; rewriting it as a start offset would move it by the
    // length of the event.
    QVERIFY(fromEnd->hasEndOffset());
    QCOMPARE(fromEnd->endOffset().asSeconds(), 600);

    // No other producer touches alarms.
    after->setStartOffset(Duration(60, Duration::Seconds));
    const std::unique_ptr<Compat> plain(new Compat);
    plain->adjustAlarms(event);
    // A plain Compat leaves the positive offset of 60 seconds positive.
    QCOMPARE(after->startOffset().asSeconds(), 60);
}

// The creation time is replaced by the DTSTAMP only when the implementation version is missing and
// the stamp is valid. The three calls below vary one of these conditions at a time.
void tst_Compat::createdFromDtstamp()
{
    const QDateTime stamp(QDate(2003, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    const QDateTime created(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    auto event = QSharedPointer<Event>::create();
    event->setCreated(created);

    const std::unique_ptr<Compat> own(compatForProducer(QStringLiteral("ordaxel 4.3"), QString()));
    // An invalid stamp must not wipe out the creation time that is already there.
    own->adjustCreated(event, QDateTime());
    QCOMPARE(event->created(), created);
    own->adjustCreated(event, stamp);
    QCOMPARE(event->created(), stamp);

    // Reset, because the call before has overwritten it with the stamp; otherwise the last
    // comparison could not tell the two cases apart.
    event->setCreated(created);
    const std::unique_ptr<Compat> versioned(
            compatForProducer(QStringLiteral("ordaxel 4.3"), QStringLiteral("1.0")));
    versioned->adjustCreated(event, stamp);
    QCOMPARE(event->created(), created);
}

void tst_Compat::startNotMatchingRule()
{
    // Weekly on Mondays, starting on a Tuesday: the start becomes an exception.
    auto event = QSharedPointer<Event>::create();
    // 2 January 2024 is a Tuesday, one day after the Monday on which the second event starts.
    const QDateTime start = berlin(2024, 1, 2);
    event->setDtStart(start);
    RecurrenceRule *rule = event->recurrence()->defaultRRule(true);
    rule->setRecurrenceType(RecurrenceRule::PeriodWeekly);
    // Position 0 means every such weekday and not the nth one; day 1 is Monday.
    rule->setByDays({RecurrenceRule::WDayPos(0, 1)});
    const std::unique_ptr<Compat> compat(compatForProducer(QStringLiteral("Planwright 3.4/"), {}));
    compat->adjustRecurrence(event);
    // The exception is a date-time equal to the start, zone included, and it is the only one
    // added.
    QCOMPARE(event->recurrence()->exDateTimes(), QList<QDateTime>{start});

    // A start on a Monday matches and stays an occurrence.
    auto monday = recurring(berlin(2024, 1, 1), RecurrenceRule::PeriodWeekly, -1);
    monday->recurrence()->defaultRRule()->setByDays({RecurrenceRule::WDayPos(0, 1)});
    compat->adjustRecurrence(monday);
    QVERIFY(monday->recurrence()->exDateTimes().isEmpty());

    // The current producer leaves it alone.
    auto current = recurring(start, RecurrenceRule::PeriodWeekly, -1);
    current->recurrence()->defaultRRule()->setByDays({RecurrenceRule::WDayPos(0, 1)});
    // A plain Compat stands for a producer that needs no correction: the same Tuesday start gets
    // no exception.
    Compat().adjustRecurrence(current);
    QVERIFY(current->recurrence()->exDateTimes().isEmpty());
}

void tst_Compat::countIncludesExceptions()
{
    auto event = recurring(berlin(2024, 1, 1), RecurrenceRule::PeriodDaily, 5, {},
                           {QDate(2024, 1, 2), QDate(2024, 1, 4)});
    const std::unique_ptr<Compat> compat(compatForProducer(QStringLiteral("Planwright 3.1/"), {}));
    compat->adjustRecurrence(event);
    // 5 occurrences plus 2 exceptions give 7. Seven days from 1 January, less the 2nd and the 4th,
    // leave the 1st, 3rd, 5th, 6th and 7th: the five that were meant.
    QCOMPARE(event->recurrence()->duration(), 7);

    auto endless =
            recurring(berlin(2024, 1, 1), RecurrenceRule::PeriodDaily, -1, {}, {QDate(2024, 1, 2)});
    compat->adjustRecurrence(endless);
    // -1 is a marker and no number to add to: counting the exception in would give 0 and lose the
    // meaning "without end".
    QCOMPARE(endless->recurrence()->duration(), -1);
}

void tst_Compat::periodCount_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    // Yearly from 15 June 2000, 3 periods: to 31 December 2002, three occurrences.
    QTest::newRow("yearly") << int(RecurrenceRule::PeriodYearly) << 3 << 3;
    // Monthly, 2 periods: to 31 July 2000: 15 June and 15 July.
    QTest::newRow("monthly") << int(RecurrenceRule::PeriodMonthly) << 2 << 2;
    // Weekly from Thursday 15 June 2000, 3 periods: to Sunday 2 July: 15, 22 and 29 June.
    QTest::newRow("weekly") << int(RecurrenceRule::PeriodWeekly) << 3 << 3;
    // Other frequencies lose their count: they never end.
    QTest::newRow("daily") << int(RecurrenceRule::PeriodDaily) << 4 << -1;
}

void tst_Compat::periodCount()
{
    QFETCH(int, period);
    QFETCH(int, count);
    QFETCH(int, expected);
    auto event = recurring(berlin(2000, 6, 15), RecurrenceRule::PeriodType(period), count);
    // Version 3.0 selects the class for which a count means calendar periods; the expected column
    // holds the number of occurrences that fall inside them.
    const std::unique_ptr<Compat> compat(compatForProducer(QStringLiteral("Planwright 3.0/"), {}));
    compat->adjustRecurrence(event);
    QCOMPARE(event->recurrence()->duration(), expected);
}

void tst_Compat::yearDaysBecomeMonths()
{
    // Days 1, 32 and 45 of the year are 1 January, 1 February and 14 February, so they stand for
    // months 1, 2 and 2.
    auto event = recurring(berlin(2001, 1, 1), RecurrenceRule::PeriodYearly, -1, {1, 32, 45});
    event->recurrence()->defaultRRule()->setByMonths({2});
    const std::unique_ptr<Compat> compat(compatForProducer(QStringLiteral("Planwright 3.0/"), {}));
    compat->adjustRecurrence(event);
    const RecurrenceRule *rule = event->recurrence()->defaultRRuleConst();
    // Month 2 was set beforehand and keeps its place, month 1 is appended, and the repeated 2 is
    // dropped; QList equality makes the order matter.
    QCOMPARE(rule->byMonths(), (QList<int>{2, 1}));
    QVERIFY(rule->byYearDays().isEmpty());
}

void tst_Compat::inclusiveEndDate()
{
    QDate date(2024, 2, 28);
    const std::unique_ptr<Compat> pre31(compatForProducer(QStringLiteral("Planwright 3.0/"), {}));
    // Changes the date in place. One day is added, and as 2024 is a leap year 28 February becomes
    // the 29th and not 1 March.
    pre31->adjustFloatingEndDate(date);
    QCOMPARE(date, QDate(2024, 2, 29));
    const std::unique_ptr<Compat> pre32(compatForProducer(QStringLiteral("Planwright 3.1/"), {}));
    // Goes on with the date already moved to the 29th; from version 3.1 on it must stay put.
    pre32->adjustFloatingEndDate(date);
    QCOMPARE(date, QDate(2024, 2, 29));
}

void tst_Compat::hostileCounts()
{
    // Counts and intervals from a file must not make the conversion count for ever.
    auto event = recurring(berlin(2000, 6, 15), RecurrenceRule::PeriodWeekly,
                           std::numeric_limits<int>::max());
    // INT_MAX periods of 1000 weeks each come to about 15 million million days, far beyond int, so
    // neither multiplying in int nor stepping through the periods can work.
    event->recurrence()->defaultRRule()->setFrequency(1000);
    // Counting one more occurrence for this exception on top of INT_MAX would overflow.
    event->recurrence()->addExDate(QDate(2000, 6, 22));
    const std::unique_ptr<Compat> compat(compatForProducer(QStringLiteral("Planwright 3.0/"), {}));
    compat->adjustRecurrence(event);
    // The expected way out is a rule without end, not a shortened count.
    QCOMPARE(event->recurrence()->duration(), -1);

    // A million yearly periods from 2000 would reach the year 1001999; this also has to end as a
    // rule without end.
    auto yearly = recurring(berlin(2000, 6, 15), RecurrenceRule::PeriodYearly, 1000000);
    compat->adjustRecurrence(yearly);
    QCOMPARE(yearly->recurrence()->duration(), -1);
}

QTEST_GUILESS_MAIN(tst_Compat)
#include "tst_compat.moc"
