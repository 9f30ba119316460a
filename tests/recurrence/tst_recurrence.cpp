// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ordalis.h"
#include "period.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"

#include <QTest>

#include <cstdlib>
#include <ctime>
#include <functional>

using namespace Ordalis;
using namespace OrdalisTest;
using RR = RecurrenceRule;

// Tests a recurrence set made of rules, exception rules, explicit dates and exception dates: whom
// it notifies, which rules it owns, how it is classified and which date-times it yields. A typical
// test takes a fresh Recurrence, often filled by fillFixture(), changes it through its public
// methods and compares the outcome with values written out by hand. The notification tests attach
// an Observer after the setup, so that its counter holds just the calls caused by the change under
// test. The larger query tests put one question to several methods, with walkForward() and
// walkBackward() stepping through single results, so that any disagreement between them shows up.
Q_DECLARE_METATYPE(QList<QTime>)

namespace {

// Turns weekday numbers, Monday 1 to Sunday 7, into the seven-bit form the setters take, with bit
// 0 for Monday: weekdays({1, 5}) sets bits 0 and 4. The numbers must stay within 1 to 7, since day
// - 1 is used as the index.
QBitArray weekdays(std::initializer_list<int> days)
{
    QBitArray bits(7);
    for (int day : days) {
        bits.setBit(day - 1);
    }
    return bits;
}

// Counts callbacks and keeps the last sender, so a test can tell how often a change was reported
// and by which recurrence. The counter runs on until a test resets it, which is why several checks
// compare running totals.
class Observer : public Recurrence::RecurrenceObserver
{
public:
    void recurrenceUpdated(Recurrence *recurrence) override
    {
        ++calls;
        last = recurrence;
    }
    int calls = 0;
    Recurrence *last = nullptr;
};

// The recurrence most mutator tests start from: monthly on the 1st and 15th at 09:00 Berlin
// from 1 January 2024, with an RDATE date, an RDATE date-time, exception dates and an EXRULE.
void fillFixture(Recurrence &r)
{
    // Up to the end of April 2024 the set holds 1, 15, 20 and 25 January, 15 February, 1 March and
    // 15 April. The 25th is at 14:00, the others at 09:00, as a plain RDATE date takes the start's
    // clock time. 1 February and 15 March go by exception date, 1 April by exception date-time,
    // and each 15 June by the exception rule.
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.addRRule(ruleFromText(QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1,15"), berlin(2024, 1, 1, 9)));
    r.addExRule(ruleFromText(QStringLiteral("FREQ=YEARLY;BYMONTH=6;BYMONTHDAY=15"),
                             berlin(2024, 1, 1, 9)));
    r.setRDates({QDate(2024, 1, 20)});
    r.setRDateTimes({berlin(2024, 1, 25, 14)});
    // The setExDates-reordered entry passes these two dates back in the other order and expects no
    // notification, so a change here has to be repeated there.
    r.setExDates({QDate(2024, 2, 1), QDate(2024, 3, 15)});
    r.setExDateTimes({berlin(2024, 4, 1, 9)});
}

using Mutator = std::function<void(Recurrence &)>;

// Every mutator, applied with an argument that would change the fixture.
const QList<QPair<const char *, Mutator>> &allMutators()
{
    // Built once and returned by reference, so an index stored by readOnlyBlocksMutators_data()
    // still names the same entry when the test fetches it. An entry that leaves the fixture
    // unchanged fails the writable half of that test.
    static const QList<QPair<const char *, Mutator>> list = {
            {"setStartDateTime",
             [](Recurrence &r) { r.setStartDateTime(berlin(2024, 1, 2, 9), false); }},
            {"setAllDay", [](Recurrence &r) { r.setAllDay(true); }},
            {"addRRule",
             [](Recurrence &r) {
                 auto *rule = ruleFromText(QStringLiteral("FREQ=DAILY"), r.startDateTime());
                 r.addRRule(rule);
                 // A refused rule stays with the caller. A read-only recurrence does not take it,
                 // so it is deleted here; a writable one now owns it, and deleting it as well
                 // would free it twice.
                 if (!r.rRules().contains(rule)) {
                     delete rule;
                 }
             }},
            {"addExRule",
             [](Recurrence &r) {
                 auto *rule = ruleFromText(QStringLiteral("FREQ=DAILY"), r.startDateTime());
                 r.addExRule(rule);
                 // The same ownership question, asked of the exception list: whether the rule is
                 // in exRules() decides who deletes it.
                 if (!r.exRules().contains(rule)) {
                     delete rule;
                 }
             }},
            {"deleteRRule", [](Recurrence &r) { r.deleteRRule(r.rRules().value(0)); }},
            {"deleteExRule", [](Recurrence &r) { r.deleteExRule(r.exRules().value(0)); }},
            {"removeRRule",
             [](Recurrence &r) {
                 // removeRRule() gives the rule up without deleting it, so the pointer is fetched
                 // first and freed here. On a read-only recurrence the rule is still in the list
                 // afterwards and must be left alone.
                 RR *rule = r.rRules().value(0);
                 r.removeRRule(rule);
                 if (!r.rRules().contains(rule)) {
                     delete rule;
                 }
             }},
            {"unsetRecurs", [](Recurrence &r) { r.unsetRecurs(); }},
            {"clear", [](Recurrence &r) { r.clear(); }},
            {"setFrequency", [](Recurrence &r) { r.setFrequency(3); }},
            {"setDuration", [](Recurrence &r) { r.setDuration(5); }},
            {"setDaily", [](Recurrence &r) { r.setDaily(2); }},
            {"setWeekly", [](Recurrence &r) { r.setWeekly(1, weekdays({1}), 7); }},
            {"setMonthly", [](Recurrence &r) { r.setMonthly(2); }},
            {"setYearly", [](Recurrence &r) { r.setYearly(1); }},
            {"addMonthlyPos", [](Recurrence &r) { r.addMonthlyPos(2, weekdays({3})); }},
            {"addMonthlyPos-day", [](Recurrence &r) { r.addMonthlyPos(-1, ushort(5)); }},
            {"setMonthlyPos", [](Recurrence &r) { r.setMonthlyPos({RR::WDayPos(1, 1)}); }},
            {"addMonthlyDate", [](Recurrence &r) { r.addMonthlyDate(20); }},
            {"setMonthlyDate", [](Recurrence &r) { r.setMonthlyDate({3}); }},
            {"addYearlyDay", [](Recurrence &r) { r.addYearlyDay(100); }},
            {"setYearlyDay", [](Recurrence &r) { r.setYearlyDay({100}); }},
            {"addYearlyMonth", [](Recurrence &r) { r.addYearlyMonth(3); }},
            {"setYearlyMonth", [](Recurrence &r) { r.setYearlyMonth({3}); }},
            {"setEndDateTime", [](Recurrence &r) { r.setEndDateTime(berlin(2025, 1, 1, 9)); }},
            {"setEndDate", [](Recurrence &r) { r.setEndDate(QDate(2025, 1, 1)); }},
            {"setRDateTimes", [](Recurrence &r) { r.setRDateTimes({berlin(2024, 2, 2, 9)}); }},
            {"addRDateTime", [](Recurrence &r) { r.addRDateTime(berlin(2024, 2, 2, 9)); }},
            {"addRDateTimePeriod",
             [](Recurrence &r) {
                 r.addRDateTimePeriod(Period(berlin(2024, 2, 2, 9), berlin(2024, 2, 2, 11)));
             }},
            {"setRDates", [](Recurrence &r) { r.setRDates({QDate(2024, 2, 3)}); }},
            {"addRDate", [](Recurrence &r) { r.addRDate(QDate(2024, 2, 3)); }},
            {"setExDateTimes", [](Recurrence &r) { r.setExDateTimes({berlin(2024, 5, 1, 9)}); }},
            {"addExDateTime", [](Recurrence &r) { r.addExDateTime(berlin(2024, 5, 1, 9)); }},
            {"setExDates", [](Recurrence &r) { r.setExDates({QDate(2024, 5, 1)}); }},
            {"addExDate", [](Recurrence &r) { r.addExDate(QDate(2024, 5, 1)); }},
            {"shiftTimes", [](Recurrence &r) { r.shiftTimes(berlin(), newYork()); }},
    };
    return list;
}

// All occurrences up to @p limit by walking forward, then backward from after @p limit.
QList<QDateTime> walkForward(const Recurrence &r, const QDateTime &from, const QDateTime &limit)
{
    // getNextDateTime() searches strictly after its argument, so feeding each result back moves
    // the walk on, and @p from itself is not listed even when it is an occurrence. @p limit is
    // inclusive. The cap of 1000 ends the walk for an endless rule or a search that keeps
    // returning the same date-time, so the comparison fails instead of the test hanging.
    QList<QDateTime> result;
    QDateTime dt = r.getNextDateTime(from);
    while (dt.isValid() && dt <= limit && result.size() < 1000) {
        result.append(dt);
        dt = r.getNextDateTime(dt);
    }
    return result;
}

QList<QDateTime> walkBackward(const Recurrence &r, const QDateTime &from, const QDateTime &limit)
{
    // Here @p limit is the lower bound, so callers pass the interval's end first and its beginning
    // second. Prepending keeps the result in ascending order, which lets both walks be compared
    // with the same expected list.
    QList<QDateTime> result;
    QDateTime dt = r.getPreviousDateTime(from);
    while (dt.isValid() && dt >= limit && result.size() < 1000) {
        result.prepend(dt);
        dt = r.getPreviousDateTime(dt);
    }
    return result;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// of its own: it fills the table for the slot of the same name, which then runs once per row.
class tst_Recurrence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void ruleChangeNotifiesOnce();
    void mutatorNotifications_data();
    void mutatorNotifications();
    void readOnlyBlocksMutators_data();
    void readOnlyBlocksMutators();
    void ruleOwnership();
    void startAndAllDayReachRules();

    void recurrenceType_data();
    void recurrenceType();
    void recurrenceTypeFollowsRuleChanges();
    void simpleInterface();
    void newDefaultRule();
    void endDateTime();

    void explicitDates();
    void rDatesOnly();
    void exDateOnStartDate();
    void allDayExRuleBeatsRDate();
    void allDayQueriesAgree();
    void exRuleIdenticalToRuleEndsSearch();
    void combinedQueries_data();
    void combinedQueries();
    void recurTimesOn();
    void recursAt_data();
    void recursAt();
    void localTimeUnderOtherZones_data();
    void localTimeUnderOtherZones();
    void setPosRulesInSets();
    void exclusionsOverLongIntervals();
    void rDatesBeforeStart();

    void shiftTimes();
    void copyAndAssignment();
    void equality_data();
    void equality();
};

void tst_Recurrence::defaults()
{
    // Neither a rule nor a start is set, so the getters return their fallbacks: 0 for frequency
    // and duration, 1 (Monday) for the week start. A duration of 0 here does not mean endless; an
    // endless rule reports -1.
    Recurrence r;
    QVERIFY(!r.recurs());
    QCOMPARE(r.recurrenceType(), ushort(Recurrence::RecurNone));
    QCOMPARE(r.frequency(), 0);
    QCOMPARE(r.weekStart(), 1);
    QCOMPARE(r.duration(), 0);
    // Seven clear bits, not an empty array: QBitArray compares sizes too, so a default-constructed
    // one would not match.
    QCOMPARE(r.days(), QBitArray(7));
    // The const accessor returns null when there is no rule; callers have to check for it.
    QVERIFY(!r.defaultRRuleConst());
    QVERIFY(!r.endDateTime().isValid());
    QVERIFY(!r.endDate().isValid());
    QVERIFY(!r.getNextDateTime(berlin(2024, 1, 1, 9)).isValid());
    QVERIFY(!r.getPreviousDateTime(berlin(2024, 1, 1, 9)).isValid());
    QVERIFY(r.timesInInterval(berlin(2000, 1, 1, 9), berlin(2100, 1, 1, 9)).isEmpty());
    QVERIFY(!r.rDateTimePeriod(berlin(2024, 1, 1, 9)).isValid());
}

void tst_Recurrence::ruleChangeNotifiesOnce()
{
    Recurrence r;
    fillFixture(r);
    Observer first;
    Observer second;
    r.addObserver(&first);
    r.addObserver(&second);
    // Registering the same observer again must have no effect: the checks below expect one call
    // per change for it, not two.
    r.addObserver(&first);

    r.defaultRRule()->setFrequency(3);
    QCOMPARE(first.calls, 1);
    QCOMPARE(first.last, &r);
    QCOMPARE(second.calls, 1);

    // Changes made directly on an exception rule reach the observers in the same way as those on a
    // recurrence rule. The totals carry on from the step before, so 1 becomes 2.
    r.exRules().first()->setFrequency(2);
    QCOMPARE(first.calls, 2);
    QCOMPARE(second.calls, 2);

    // From here the two counters part: the removed observer stays at 2 while the other goes on to
    // 3.
    r.removeObserver(&second);
    r.defaultRRule()->setFrequency(4);
    QCOMPARE(first.calls, 3);
    QCOMPARE(second.calls, 2);

    // A rule given up stops reporting to its former recurrence.
    RR *rule = r.rRules().first();
    r.removeRRule(rule);
    // Taken after the removal, because removeRRule() itself notifies; a count taken earlier would
    // be off by that call.
    const int before = first.calls;
    rule->setFrequency(5);
    QCOMPARE(first.calls, before);
    // The recurrence no longer owns the rule after removeRRule(), so the test has to free it.
    delete rule;
}

void tst_Recurrence::mutatorNotifications_data()
{
    // This column is a key into the table inside mutatorNotifications(), not the name of a method.
    // A new row needs an entry there under the same key.
    QTest::addColumn<QString>("mutator");
    QTest::addColumn<int>("calls"); // -1: at least one

    // A compound change reaches the observers once, however many steps it takes inside.
    QTest::newRow("setWeekly-with-days-once") << "setWeekly-days" << 1;
    // The fixture's rule is monthly, so setYearly(2) has to bring in a rule of another period and
    // set its interval, and still report once.
    QTest::newRow("setYearly-new-rule-once") << "setYearly-2" << 1;
    QTest::newRow("setEndDate-once") << "setEndDate" << 1;
    // The new start also goes to the fixture's rule and exception rule. Their own notifications
    // must not reach the observer one by one.
    QTest::newRow("setStartDateTime-once") << "setStartDateTime" << 1;
    QTest::newRow("shiftTimes-once") << "shiftTimes" << 1;
    QTest::newRow("setExDates-same-dates-other-order") << "setExDates-reordered" << 0;
    QTest::newRow("setExDates-new-dates") << "setExDates-new" << 1;
    // Adding an explicit date that is already in the list still reports a change, unlike
    // setExDates() with an equal set of dates, which stays silent.
    QTest::newRow("addExDate-existing-still-notifies") << "addExDate-existing" << 1;
    QTest::newRow("addRDate-existing-still-notifies") << "addRDate-existing" << 1;
    // The key passes the fixture's 14:00 Berlin as 13:00 UTC, so the value is the same instant in
    // another form.
    QTest::newRow("addRDateTime-existing-still-notifies") << "addRDateTime-existing" << 1;
    // The fixture's rule is already monthly with interval 1, so there is nothing to change and the
    // rule stays in place.
    QTest::newRow("setMonthly-same-period-and-frequency") << "setMonthly-1" << 0;
    QTest::newRow("setMonthly-other-frequency") << "setMonthly-2" << 1;
    // A weekday occurs at most 53 times in a year (366 days are 52 weeks and 2 days), so 54 and
    // -54 are the first positions to be refused on either side.
    QTest::newRow("addMonthlyPos-54") << "addMonthlyPos-54" << 0;
    QTest::newRow("addMonthlyPos-minus54") << "addMonthlyPos-minus54" << 0;
    QTest::newRow("addMonthlyPos-present") << "addMonthlyPos-present" << 0;
    QTest::newRow("addMonthlyPos-weekday-8") << "addMonthlyPos-day8" << 0;
    QTest::newRow("addMonthlyDate-32") << "addMonthlyDate-32" << 0;
    QTest::newRow("addMonthlyDate-minus32") << "addMonthlyDate-minus32" << 0;
    QTest::newRow("addMonthlyDate-present") << "addMonthlyDate-present" << 0;
    QTest::newRow("setMonthlyDate-same-days-other-order") << "setMonthlyDate-reordered" << 0;
    QTest::newRow("addYearlyMonth-0") << "addYearlyMonth-0" << 0;
    QTest::newRow("addYearlyMonth-13") << "addYearlyMonth-13" << 0;
    QTest::newRow("setAllDay-unchanged") << "setAllDay-false" << 0;
    // The read-only flag counts in operator==, yet switching it is not reported to observers.
    QTest::newRow("setRecurReadOnly") << "setRecurReadOnly" << 0;
    // The fixture's rule has neither a count nor an end, which reads as a duration of -1; setting
    // -1 again is no change.
    QTest::newRow("setDuration-unchanged") << "setDuration-same" << 0;
    // Taking away the end date from a rule that ends by count must leave the count alone, so there
    // is nothing to report.
    QTest::newRow("setEndDateTime-invalid-on-count-rule") << "setEndDateTime-invalid-count" << 0;
    // An interval of 0 is refused. In the setDaily(0) row the refusal has to come before the
    // monthly rule is replaced, since the replacement would notify.
    QTest::newRow("setFrequency-0") << "setFrequency-0" << 0;
    QTest::newRow("setDaily-0") << "setDaily-0" << 0;
    QTest::newRow("addRRule-null") << "addRRule-null" << 0;
    QTest::newRow("addExDate-new") << "addExDate-new" << 1;
    QTest::newRow("setDuration-changed") << "setDuration-changed" << 1;
}

void tst_Recurrence::mutatorNotifications()
{
    QFETCH(QString, mutator);
    QFETCH(int, calls);
    // Static, so the table is built once and shared by the rows. Its keys must match the first
    // column of the data table.
    static const QHash<QString, Mutator> mutators = {
            {QStringLiteral("setExDates-reordered"),
             [](Recurrence &r) {
                 r.setExDates({QDate(2024, 3, 15), QDate(2024, 2, 1)});
             }},
            {QStringLiteral("setExDates-new"),
             [](Recurrence &r) { r.setExDates({QDate(2024, 3, 15)}); }},
            {QStringLiteral("addExDate-existing"),
             [](Recurrence &r) { r.addExDate(QDate(2024, 2, 1)); }},
            {QStringLiteral("addExDate-new"),
             [](Recurrence &r) { r.addExDate(QDate(2024, 7, 1)); }},
            {QStringLiteral("addRDate-existing"),
             [](Recurrence &r) { r.addRDate(QDate(2024, 1, 20)); }},
            {QStringLiteral("addRDateTime-existing"),
             [](Recurrence &r) { r.addRDateTime(berlin(2024, 1, 25, 14).toUTC()); }},
            {QStringLiteral("setMonthly-1"), [](Recurrence &r) { r.setMonthly(1); }},
            {QStringLiteral("setMonthly-2"), [](Recurrence &r) { r.setMonthly(2); }},
            {QStringLiteral("setWeekly-days"),
             [](Recurrence &r) {
                 // Against the monthly fixture this changes the period, the interval and the
                 // weekdays together.
                 r.setWeekly(2, weekdays({1, 3, 5}), 1);
             }},
            {QStringLiteral("setYearly-2"), [](Recurrence &r) { r.setYearly(2); }},
            {QStringLiteral("setEndDate"), [](Recurrence &r) { r.setEndDate(QDate(2030, 1, 1)); }},
            {QStringLiteral("setStartDateTime"),
             [](Recurrence &r) { r.setStartDateTime(berlin(2024, 1, 2, 9), false); }},
            {QStringLiteral("shiftTimes"),
             [](Recurrence &r) {
                 r.shiftTimes(QTimeZone("Europe/Berlin"), QTimeZone("America/New_York"));
             }},
            {QStringLiteral("addMonthlyPos-54"),
             [](Recurrence &r) { r.addMonthlyPos(54, weekdays({1})); }},
            {QStringLiteral("addMonthlyPos-minus54"),
             [](Recurrence &r) { r.addMonthlyPos(-54, ushort(1)); }},
            {QStringLiteral("addMonthlyPos-present"),
             [](Recurrence &r) {
                 RR *rule = r.defaultRRule();
                 // Detaching the recurrence lets the rule be prepared without a counted call. It
                 // has to be attached again before the calls under test, or a wrong notification
                 // from the rule would go unseen.
                 rule->removeObserver(&r);
                 rule->setByDays({RR::WDayPos(1, 1)});
                 rule->addObserver(&r);
                 // The two calls go through different overloads, one taking a bit array and one a
                 // single weekday. Both name the first Monday, which the rule already holds.
                 r.addMonthlyPos(1, weekdays({1}));
                 r.addMonthlyPos(1, ushort(1));
             }},
            {QStringLiteral("addMonthlyPos-day8"),
             [](Recurrence &r) { r.addMonthlyPos(1, ushort(8)); }},
            {QStringLiteral("addMonthlyDate-32"), [](Recurrence &r) { r.addMonthlyDate(32); }},
            {QStringLiteral("addMonthlyDate-minus32"),
             [](Recurrence &r) { r.addMonthlyDate(-32); }},
            {QStringLiteral("addMonthlyDate-present"), [](Recurrence &r) { r.addMonthlyDate(15); }},
            {QStringLiteral("setMonthlyDate-reordered"),
             [](Recurrence &r) {
                 r.setMonthlyDate({15, 1});
             }},
            {QStringLiteral("addYearlyMonth-0"), [](Recurrence &r) { r.addYearlyMonth(0); }},
            {QStringLiteral("addYearlyMonth-13"), [](Recurrence &r) { r.addYearlyMonth(13); }},
            {QStringLiteral("setAllDay-false"), [](Recurrence &r) { r.setAllDay(false); }},
            {QStringLiteral("setRecurReadOnly"), [](Recurrence &r) { r.setRecurReadOnly(true); }},
            {QStringLiteral("setDuration-same"), [](Recurrence &r) { r.setDuration(-1); }},
            {QStringLiteral("setDuration-changed"), [](Recurrence &r) { r.setDuration(4); }},
            {QStringLiteral("setEndDateTime-invalid-count"),
             [](Recurrence &r) {
                 RR *rule = r.defaultRRule();
                 // The same detour as in addMonthlyPos-present: otherwise setDuration(4) would be
                 // counted and the expected 0 could not hold.
                 rule->removeObserver(&r);
                 rule->setDuration(4);
                 rule->addObserver(&r);
                 r.setEndDateTime(QDateTime());
             }},
            {QStringLiteral("setFrequency-0"), [](Recurrence &r) { r.setFrequency(0); }},
            {QStringLiteral("setDaily-0"), [](Recurrence &r) { r.setDaily(0); }},
            {QStringLiteral("addRRule-null"), [](Recurrence &r) { r.addRRule(nullptr); }},
    };
    // A key without an entry would make value() return an empty std::function, and calling that
    // throws. This check gives a readable failure instead.
    QVERIFY(mutators.contains(mutator));

    Recurrence r;
    fillFixture(r);
    Observer observer;
    r.addObserver(&observer);
    const QList<int> monthDaysBefore = r.monthDays();
    mutators.value(mutator)(r);
    if (calls < 0) {
        QVERIFY(observer.calls > 0);
    } else {
        QCOMPARE(observer.calls, calls);
    }
    // setMonthly(2) keeps the period but not the interval, and that is enough for a new rule: the
    // days 1 and 15 are gone and the rule is endless again.
    if (mutator == QLatin1String("setMonthly-2")) {
        // The old restrictions went with the old rule.
        QCOMPARE(r.rRules().size(), 1);
        QCOMPARE(r.frequency(), 2);
        QVERIFY(r.monthDays().isEmpty());
        QCOMPARE(r.duration(), -1);
    } else if (mutator.startsWith(QLatin1String("addMonthlyDate"))
               || mutator == QLatin1String("setMonthlyDate-reordered")) {
        // The list comparison depends on order, so passing {15, 1} must leave the stored days in
        // the order they had, not just keep the same days.
        QCOMPARE(r.monthDays(), monthDaysBefore);
    }
}

void tst_Recurrence::readOnlyBlocksMutators_data()
{
    QTest::addColumn<int>("index");
    const auto &mutators = allMutators();
    for (int i = 0; i < mutators.size(); ++i) {
        QTest::newRow(mutators.at(i).first) << i;
    }
}

void tst_Recurrence::readOnlyBlocksMutators()
{
    QFETCH(int, index);
    const Mutator &apply = allMutators().at(index).second;

    Recurrence r;
    fillFixture(r);
    r.setRecurReadOnly(true);
    // Copied after the flag is set, because the flag is part of the comparison: a copy taken
    // before would differ from the start.
    const Recurrence frozen(r);
    // Makes sure the copy is equal before the mutator runs; otherwise the check after it would say
    // nothing about the mutator.
    QVERIFY(r == frozen);
    Observer observer;
    r.addObserver(&observer);
    apply(r);
    QCOMPARE(observer.calls, 0);
    QVERIFY(r == frozen);

    // The same mutator does change a writable recurrence, and says so.
    Recurrence writable;
    // Without this second half, a mutator that does nothing at all would pass the read-only checks
    // above.
    fillFixture(writable);
    Observer writableObserver;
    writable.addObserver(&writableObserver);
    const Recurrence before(writable);
    apply(writable);
    // At least one call is enough here; exact counts are the business of mutatorNotifications().
    QVERIFY(writableObserver.calls > 0);
    QVERIFY(writable != before);
}

void tst_Recurrence::ruleOwnership()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), true);
    RR *rule = ruleFromText(QStringLiteral("FREQ=DAILY"), berlin(2024, 1, 1, 9));
    r.addRRule(rule);
    // ruleFromText() is told nothing about all-day, so the flag has to come from the recurrence
    // when it takes the rule.
    QVERIFY(rule->allDay());
    QCOMPARE(r.defaultRRule(), rule);
    QCOMPARE(r.defaultRRuleConst(), rule);

    // A second entry for one rule would be deleted twice (AddressSanitizer would say so).
    QTest::ignoreMessage(QtWarningMsg, "Recurrence::addRRule: the rule is already owned, ignored");
    // ignoreMessage() has to come before the call that logs, and the test fails if the message
    // does not appear. The two lines therefore also check that each refusal is reported.
    QTest::ignoreMessage(QtWarningMsg, "Recurrence::addExRule: the rule is already owned, ignored");
    r.addRRule(rule);
    r.addExRule(rule);
    QCOMPARE(r.rRules().size(), 1);
    QVERIFY(r.exRules().isEmpty());

    // A rule owned elsewhere is not deleted by deleteRRule.
    RR foreign;
    Observer observer;
    r.addObserver(&observer);
    // The rule lives on the stack, so deleting it would be an invalid free. Both calls have to
    // look for the pointer in their own list before they delete anything.
    r.deleteRRule(&foreign);
    r.deleteExRule(&foreign);
    QCOMPARE(r.rRules(), RR::List{rule});

    r.deleteRRule(rule);
    QVERIFY(r.rRules().isEmpty());
    QVERIFY(!r.defaultRRuleConst());
    // Without the argument true, defaultRRule() returns null rather than creating a rule, and the
    // check after it confirms that the call left none behind.
    QVERIFY(!r.defaultRRule());
    QVERIFY(r.rRules().isEmpty());

    r.setRecurReadOnly(true);
    // Even when asked to create a rule, a read-only recurrence returns null, so a caller that
    // passes true still has to check the pointer.
    QVERIFY(!r.defaultRRule(true));
    r.setRecurReadOnly(false);
    RR *created = r.defaultRRule(true);
    QVERIFY(created);
    // A rule created on demand takes over the recurrence's start and all-day flag, just like one
    // added by hand.
    COMPARE_IDENTICAL(created->startDt(), berlin(2024, 1, 1, 9));
    QVERIFY(created->allDay());

    // unsetRecurs keeps exception rules and dates.
    r.addExRule(ruleFromText(QStringLiteral("FREQ=WEEKLY"), berlin(2024, 1, 1, 9)));
    r.addExDate(QDate(2024, 1, 3));
    r.addRDate(QDate(2024, 1, 4));
    r.unsetRecurs();
    QVERIFY(r.rRules().isEmpty());
    QCOMPARE(r.exRules().size(), 1);
    QCOMPARE(r.exDates().size(), 1);
    // The rules are gone, but the RDATE of 4 January is still there, and one explicit date is
    // enough for recurs().
    QVERIFY(r.recurs());

    r.clear();
    QVERIFY(r.exRules().isEmpty());
    QVERIFY(r.exDates().isEmpty());
    QVERIFY(r.rDates().isEmpty());
    QVERIFY(!r.recurs());
    // clear() empties rules and dates but leaves the start, so the recurrence can be filled again
    // without setting it anew.
    COMPARE_IDENTICAL(r.startDateTime(), berlin(2024, 1, 1, 9));
}

void tst_Recurrence::startAndAllDayReachRules()
{
    Recurrence r;
    fillFixture(r);
    Observer observer;
    r.addObserver(&observer);
    r.setStartDateTime(at(newYork(), 2024, 2, 1, 8), true);
    QVERIFY(observer.calls > 0);
    COMPARE_IDENTICAL(r.startDateTime(), at(newYork(), 2024, 2, 1, 8));
    QCOMPARE(r.startDate(), QDate(2024, 2, 1));
    QVERIFY(r.allDay());
    // A list of plain pointers, used again after setAllDay(false) below. That works as long as the
    // calls in between change the rules in place; a setter that replaces rules would leave the
    // pointers dangling.
    const RR::List rules = r.rRules() + r.exRules();
    for (const RR *rule : rules) {
        COMPARE_IDENTICAL(rule->startDt(), at(newYork(), 2024, 2, 1, 8));
        QVERIFY(rule->allDay());
    }
    r.setAllDay(false);
    for (const RR *rule : rules) {
        QVERIFY(!rule->allDay());
    }
}

void tst_Recurrence::recurrenceType_data()
{
    // A period keeps its own type as long as the rule uses just the BY parts that type covers; one
    // more turns it into RecurOther. For example, FREQ=DAILY is RecurDaily, but with BYDAY=MO it
    // becomes RecurOther, while a weekly rule may have BYDAY and stays RecurWeekly.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("type");

    // The empty text still has to give a rule object, one without a period, because the test
    // verifies the pointer before it asks for the type.
    QTest::newRow("no-period") << QString() << int(Recurrence::RecurNone);
    QTest::newRow("secondly") << "FREQ=SECONDLY" << int(Recurrence::RecurOther);
    QTest::newRow("minutely") << "FREQ=MINUTELY;INTERVAL=15" << int(Recurrence::RecurMinutely);
    QTest::newRow("hourly") << "FREQ=HOURLY" << int(Recurrence::RecurHourly);
    QTest::newRow("daily") << "FREQ=DAILY" << int(Recurrence::RecurDaily);
    QTest::newRow("daily-byday") << "FREQ=DAILY;BYDAY=MO" << int(Recurrence::RecurOther);
    QTest::newRow("daily-bymonth") << "FREQ=DAILY;BYMONTH=1" << int(Recurrence::RecurOther);
    QTest::newRow("weekly") << "FREQ=WEEKLY" << int(Recurrence::RecurWeekly);
    QTest::newRow("weekly-byday") << "FREQ=WEEKLY;BYDAY=MO,FR" << int(Recurrence::RecurWeekly);
    QTest::newRow("weekly-byhour") << "FREQ=WEEKLY;BYHOUR=9,10" << int(Recurrence::RecurOther);
    QTest::newRow("monthly") << "FREQ=MONTHLY" << int(Recurrence::RecurMonthlyDay);
    QTest::newRow("monthly-bymonthday")
            << "FREQ=MONTHLY;BYMONTHDAY=1,-1" << int(Recurrence::RecurMonthlyDay);
    QTest::newRow("monthly-byday") << "FREQ=MONTHLY;BYDAY=2TU" << int(Recurrence::RecurMonthlyPos);
    // BYDAY alone gives the position type and BYMONTHDAY alone the day type; together they fit
    // neither.
    QTest::newRow("monthly-byday-bymonthday")
            << "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13" << int(Recurrence::RecurOther);
    QTest::newRow("monthly-bysetpos")
            << "FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-1" << int(Recurrence::RecurOther);
    QTest::newRow("monthly-byyearday") << "FREQ=MONTHLY;BYYEARDAY=3" << int(Recurrence::RecurOther);
    // With no BY parts a yearly rule counts as the month type, as a plain monthly rule counts as
    // the day type.
    QTest::newRow("yearly") << "FREQ=YEARLY" << int(Recurrence::RecurYearlyMonth);
    QTest::newRow("yearly-bymonth-bymonthday")
            << "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=4" << int(Recurrence::RecurYearlyMonth);
    QTest::newRow("yearly-byyearday")
            << "FREQ=YEARLY;BYYEARDAY=100" << int(Recurrence::RecurYearlyDay);
    QTest::newRow("yearly-byyearday-bymonth")
            << "FREQ=YEARLY;BYYEARDAY=100;BYMONTH=4" << int(Recurrence::RecurOther);
    QTest::newRow("yearly-byday") << "FREQ=YEARLY;BYDAY=20MO" << int(Recurrence::RecurYearlyPos);
    // BYMONTH may go along with BYDAY without changing the type, whereas together with BYYEARDAY,
    // two rows above, it leads to RecurOther.
    QTest::newRow("yearly-byday-bymonth")
            << "FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10" << int(Recurrence::RecurYearlyPos);
    QTest::newRow("yearly-byday-bymonthday")
            << "FREQ=YEARLY;BYDAY=FR;BYMONTHDAY=13" << int(Recurrence::RecurOther);
    QTest::newRow("yearly-byday-byyearday")
            << "FREQ=YEARLY;BYDAY=MO;BYYEARDAY=1" << int(Recurrence::RecurOther);
    QTest::newRow("yearly-byweekno") << "FREQ=YEARLY;BYWEEKNO=20" << int(Recurrence::RecurOther);
}

void tst_Recurrence::recurrenceType()
{
    QFETCH(QString, rule);
    QFETCH(int, type);
    std::unique_ptr<RR> made(ruleFromText(rule, berlin(2024, 1, 1, 9)));
    QVERIFY2(made, qPrintable(rule));
    // The static overload is tested on the rule alone. This has to come before release(), after
    // which the smart pointer is empty.
    QCOMPARE(int(Recurrence::recurrenceType(made.get())), type);

    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    // The recurrence becomes the owner here, so the smart pointer must let go or the rule would be
    // deleted twice.
    r.addRRule(made.release());
    // Only the first rule counts.
    r.addRRule(ruleFromText(QStringLiteral("FREQ=WEEKLY;BYSETPOS=1"), berlin(2024, 1, 1, 9)));
    QCOMPARE(int(r.recurrenceType()), type);
}

void tst_Recurrence::recurrenceTypeFollowsRuleChanges()
{
    QCOMPARE(int(Recurrence::recurrenceType(nullptr)), int(Recurrence::RecurNone));
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setWeekly(1);
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurWeekly));
    // A change made directly on the rule must not leave a stale classification behind.
    r.defaultRRule()->setRecurrenceType(RR::PeriodMonthly);
    // The type was read just before the rule changed, so a remembered RecurWeekly would show up
    // here if the change did not discard it.
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurMonthlyDay));
    // Position -1 with weekday 5 is the last Friday, which moves the monthly rule from the day
    // type to the position type.
    r.defaultRRule()->setByDays({RR::WDayPos(-1, 5)});
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurMonthlyPos));
    r.unsetRecurs();
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurNone));
}

void tst_Recurrence::simpleInterface()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);

    // Every second week on Monday and Friday, with weeks starting on Sunday (7).
    r.setWeekly(2, weekdays({1, 5}), 7);
    QCOMPARE(r.frequency(), 2);
    QCOMPARE(r.weekStart(), 7);
    QCOMPARE(r.duration(), -1);
    QCOMPARE(r.days(), weekdays({1, 5}));
    QCOMPARE(r.rRules().size(), 1);
    // Positioned entries are not plain weekdays.
    r.addMonthlyPos(1, ushort(3));
    QCOMPARE(r.days(), weekdays({1, 5}));
    QCOMPARE(r.monthPositions().last(), RR::WDayPos(1, 3));

    // The change to monthly brings in a new rule, so the weekdays and the position set above do
    // not carry over into the lists checked next.
    r.setMonthly(1);
    r.addMonthlyPos(-1, weekdays({5}));
    r.addMonthlyPos(2, weekdays({1, 2}));
    // A bit array with several days adds one entry per day, in weekday order, behind what is
    // already there: the last Friday, then the second Monday and the second Tuesday.
    QCOMPARE(r.monthPositions(),
             (QList<RR::WDayPos>{RR::WDayPos(-1, 5), RR::WDayPos(2, 1), RR::WDayPos(2, 2)}));
    QCOMPARE(r.yearPositions(), r.monthPositions());
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurMonthlyPos));
    // January 2024 begins on a Monday, so the second Monday is the 8th, the second Tuesday the 9th
    // and the last Friday the 26th. The result is in time order, although the last Friday was
    // added first.
    QCOMPARE(r.timesInInterval(berlin(2024, 1, 1, 9), berlin(2024, 1, 31, 23)),
             (QList<QDateTime>{berlin(2024, 1, 8, 9), berlin(2024, 1, 9, 9),
                               berlin(2024, 1, 26, 9)}));

    r.setMonthly(3);
    r.addMonthlyDate(-1);
    r.addMonthlyDate(10);
    // Stored in the order given.
    QCOMPARE(r.monthDays(), (QList<int>{-1, 10}));
    // The same days in another order count as no change, so the list keeps the order {-1, 10} it
    // already had.
    r.setMonthlyDate({10, -1});
    QCOMPARE(r.monthDays(), (QList<int>{-1, 10}));
    // monthDays() and yearDates() give the same list, as monthPositions() and yearPositions() do
    // above; which name fits depends on the rule's period.
    QCOMPARE(r.yearDates(), r.monthDays());

    r.setYearly(1);
    r.addYearlyMonth(12);
    r.addYearlyMonth(3);
    r.addYearlyDate(24);
    QCOMPARE(r.yearMonths(), (QList<int>{12, 3}));
    QCOMPARE(r.yearDates(), QList<int>{24});
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurYearlyMonth));
    // The stored order does not steer the search: month 12 was added first, yet from 1 January the
    // next occurrence is 24 March, and 24 December follows.
    QCOMPARE(r.getNextDateTime(berlin(2024, 1, 1, 9)), berlin(2024, 3, 24, 9));
    QCOMPARE(r.getNextDateTime(berlin(2024, 3, 24, 9)), berlin(2024, 12, 24, 9));

    r.setYearly(2);
    r.addYearlyDay(60);
    r.addYearlyDay(1);
    QCOMPARE(r.yearDays(), (QList<int>{60, 1}));
    // This type also shows that setYearly(2) dropped the months set before, since BYYEARDAY
    // together with BYMONTH would give RecurOther.
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurYearlyDay));

    r.setDaily(1);
    r.setDuration(10);
    QCOMPARE(r.duration(), 10);
    // A plain date counts through the end of that day, so 1, 2 and 3 January make 3. The date-time
    // 08:00 on the 3rd lies before that day's 09:00 occurrence, so the next check gets 2.
    QCOMPARE(r.durationTo(QDate(2024, 1, 3)), 3);
    QCOMPARE(r.durationTo(berlin(2024, 1, 3, 8)), 2);
    // Ten daily occurrences with the first on 1 January end on the 10th, not the 11th.
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 1, 10, 9));

    r.setHourly(6);
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurHourly));
    r.setMinutely(30);
    QCOMPARE(r.frequency(), 30);
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurMinutely));
    r.setFrequency(45);
    QCOMPARE(r.frequency(), 45);
    // After all these changes of period there is still one rule: the setters replace the default
    // rule and do not add another.
    QCOMPARE(r.rRules().size(), 1);

    // Operations that need an existing rule do nothing without one.
    Recurrence bare;
    bare.addMonthlyPos(1, weekdays({1}));
    bare.addYearlyMonth(3);
    bare.addYearlyDay(3);
    bare.setYearlyMonth({3});
    QVERIFY(bare.rRules().isEmpty());
    // These create it.
    bare.setFrequency(2);
    QCOMPARE(bare.rRules().size(), 1);
}

void tst_Recurrence::newDefaultRule()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setMonthly(1);
    r.addMonthlyDate(5);
    RR *old = r.defaultRRule();
    Observer observer;
    r.addObserver(&observer);
    r.setMonthly(1);
    // An equal pointer proves that the rule was kept and not replaced by one with the same
    // content; the day 5 and the silent observer confirm it.
    QCOMPARE(r.defaultRRule(), old);
    QCOMPARE(r.monthDays(), QList<int>{5});
    QCOMPARE(observer.calls, 0);

    // Same frequency, other period: a new rule.
    r.setWeekly(1, 3);
    QVERIFY(observer.calls > 0);
    QCOMPARE(r.rRules().size(), 1);
    QCOMPARE(r.defaultRRule()->recurrenceType(), RR::PeriodWeekly);
    // In this overload the second argument is the week start, so 3 is Wednesday and not a set of
    // days.
    QCOMPARE(r.weekStart(), 3);
    QVERIFY(r.monthDays().isEmpty());
    // An unchanged weekly rule keeps its week start.
    r.setWeekly(1, 5);
    QCOMPARE(r.weekStart(), 3);
    // A week start that names no weekday is ignored.
    r.setWeekly(2, 9);
    QCOMPARE(r.frequency(), 2);
    // The new interval brings in a new rule. It has the default week start 1, neither the 3 of the
    // rule before it nor the refused 9.
    QCOMPARE(r.weekStart(), 1);
}

void tst_Recurrence::endDateTime()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 10, 9), false);
    // With no rule and no explicit dates the start is the single occurrence, and so also the end.
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 1, 10, 9));
    r.addRDate(QDate(2024, 2, 1));
    // A plain RDATE date enters this calculation as midnight of its day, although the occurrence
    // queries place it at the start's 09:00. The RDATE date-time at 12:00 added next is therefore
    // later and takes over.
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 2, 1, 0));
    r.addRDateTime(berlin(2024, 2, 1, 12));
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 2, 1, 12));
    // Exceptions do not shorten it.
    r.addExDateTime(berlin(2024, 2, 1, 12));
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 2, 1, 12));
    QCOMPARE(r.endDate(), QDate(2024, 2, 1));

    r.setDaily(1);
    // One endless rule makes the whole set endless. The result is then invalid, whatever the
    // explicit dates say, so callers must not take an invalid end for an empty set.
    QVERIFY(!r.endDateTime().isValid());
    QVERIFY(!r.endDate().isValid());
    r.setDuration(3);
    // Three days from 10 January end on the 12th, so the RDATE of 1 February is still the latest.
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 2, 1, 12));
    r.setDuration(40);
    // The 40th day counted from 10 January is 39 days later, 18 February, which now lies past the
    // RDATE.
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 2, 18, 9));

    r.setEndDate(QDate(2024, 3, 1));
    // Setting an end date replaces the count: a duration of 0 on a rule means that it ends by
    // date.
    QCOMPARE(r.duration(), 0);
    COMPARE_IDENTICAL(r.endDateTime(), berlin(2024, 3, 1, 9));

    Recurrence allDay;
    allDay.setStartDateTime(berlin(2024, 1, 10, 0), true);
    allDay.setDaily(1);
    allDay.setEndDate(QDate(2024, 1, 12));
    // An all-day rule stores its end as the last second of the day, while the timed rule above
    // ends at the start's clock time, 09:00.
    COMPARE_IDENTICAL(allDay.defaultRRule()->endDt(), at(berlin(), 2024, 1, 12, 23, 59, 59));
    QCOMPARE(allDay.endDate(), QDate(2024, 1, 12));
}

void tst_Recurrence::explicitDates()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    // The third value is 08:00 UTC, the same instant as the first, and the last is invalid. Of the
    // four, two are left, in ascending order.
    r.setRDateTimes({berlin(2024, 1, 5, 9), berlin(2024, 1, 3, 9), berlin(2024, 1, 5, 9).toUTC(),
                     QDateTime()});
    QCOMPARE(r.rDateTimes(), (QList<QDateTime>{berlin(2024, 1, 3, 9), berlin(2024, 1, 5, 9)}));
    // The new value goes to its sorted place between the 3rd and the 5th, index 1, and not to the
    // end.
    r.addRDateTime(berlin(2024, 1, 4, 9));
    QCOMPARE(r.rDateTimes().at(1), berlin(2024, 1, 4, 9));

    const Period period(berlin(2024, 1, 7, 9), berlin(2024, 1, 7, 12));
    // The period's start joins the explicit date-times and is also the key by which
    // rDateTimePeriod() finds the period again.
    r.addRDateTimePeriod(period);
    QVERIFY(r.rDateTimes().contains(berlin(2024, 1, 7, 9)));
    QVERIFY(r.rDateTimePeriod(berlin(2024, 1, 7, 9)) == period);
    QVERIFY(!r.rDateTimePeriod(berlin(2024, 1, 3, 9)).isValid());
    // Replacing the list drops the stored periods, even though the same start is in the new list.
    r.setRDateTimes({berlin(2024, 1, 7, 9)});
    QVERIFY(!r.rDateTimePeriod(berlin(2024, 1, 7, 9)).isValid());

    r.setRDates({QDate(2024, 3, 1), QDate(2024, 2, 1), QDate(2024, 3, 1), QDate()});
    QCOMPARE(r.rDates(), (QList<QDate>{QDate(2024, 2, 1), QDate(2024, 3, 1)}));
    r.addRDate(QDate(2024, 2, 15));
    QCOMPARE(r.rDates().at(1), QDate(2024, 2, 15));

    r.setExDateTimes({berlin(2024, 5, 2, 9), berlin(2024, 5, 1, 9), berlin(2024, 5, 2, 9)});
    QCOMPARE(r.exDateTimes(), (QList<QDateTime>{berlin(2024, 5, 1, 9), berlin(2024, 5, 2, 9)}));
    r.addExDateTime(berlin(2024, 4, 1, 9));
    QCOMPARE(r.exDateTimes().first(), berlin(2024, 4, 1, 9));

    r.setExDates({QDate(2024, 6, 2), QDate(2024, 6, 1), QDate(2024, 6, 2)});
    QCOMPARE(r.exDates(), (QList<QDate>{QDate(2024, 6, 1), QDate(2024, 6, 2)}));
    r.addExDate(QDate(2024, 5, 31));
    QCOMPARE(r.exDates().first(), QDate(2024, 5, 31));

    // Invalid values are not stored.
    Observer observer;
    r.addObserver(&observer);
    r.addRDate(QDate());
    r.addExDate(QDate());
    r.addRDateTime(QDateTime());
    r.addExDateTime(QDateTime());
    r.addRDateTimePeriod(Period());
    QCOMPARE(observer.calls, 0);
    // The three dates are 1 and 15 February and 1 March from above; the one date-time is 7
    // January, left by the last setRDateTimes().
    QCOMPARE(r.rDates().size(), 3);
    QCOMPARE(r.rDateTimes().size(), 1);
}

void tst_Recurrence::rDatesOnly()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 3, 1, 9), false);
    r.setRDates({QDate(2024, 3, 5), QDate(2024, 3, 9)});
    QVERIFY(r.recurs());
    QCOMPARE(int(r.recurrenceType()), int(Recurrence::RecurNone));
    // Without a rule the start itself is an occurrence, and the two dates take its clock time, so
    // three values at 09:00 are expected.
    const QList<QDateTime> all{berlin(2024, 3, 1, 9), berlin(2024, 3, 5, 9), berlin(2024, 3, 9, 9)};
    QCOMPARE(r.timesInInterval(berlin(2024, 2, 1, 9), berlin(2024, 4, 1, 9)), all);
    // Both ends of the interval are inclusive: an interval of zero length on the start still finds
    // the start.
    QCOMPARE(r.timesInInterval(berlin(2024, 3, 1, 9), berlin(2024, 3, 1, 9)),
             QList<QDateTime>{all[0]});
    QCOMPARE(r.timesInInterval(berlin(2024, 3, 2, 9), berlin(2024, 3, 9, 9)),
             (QList<QDateTime>{all[1], all[2]}));

    COMPARE_IDENTICAL(r.getPreviousDateTime(berlin(2024, 3, 10, 9)), berlin(2024, 3, 9, 9));
    // The search excludes its argument: asked from the 9th, which is an occurrence, it returns the
    // 5th. The forward search below works the same way.
    COMPARE_IDENTICAL(r.getPreviousDateTime(berlin(2024, 3, 9, 9)), berlin(2024, 3, 5, 9));
    COMPARE_IDENTICAL(r.getPreviousDateTime(berlin(2024, 3, 5, 9)), berlin(2024, 3, 1, 9));
    QVERIFY(!r.getPreviousDateTime(berlin(2024, 3, 1, 9)).isValid());
    COMPARE_IDENTICAL(r.getNextDateTime(berlin(2024, 2, 1, 9)), berlin(2024, 3, 1, 9));
    COMPARE_IDENTICAL(r.getNextDateTime(berlin(2024, 3, 1, 9)), berlin(2024, 3, 5, 9));
    QVERIFY(!r.getNextDateTime(berlin(2024, 3, 9, 9)).isValid());

    QVERIFY(r.recursOn(QDate(2024, 3, 5), berlin()));
    QVERIFY(r.recursOn(QDate(2024, 3, 1), berlin()));
    QVERIFY(!r.recursOn(QDate(2024, 3, 6), berlin()));
    QVERIFY(r.recursAt(berlin(2024, 3, 9, 9)));
    QVERIFY(!r.recursAt(berlin(2024, 3, 9, 10)));
    QCOMPARE(r.recurTimesOn(QDate(2024, 3, 5), berlin()), QList<QTime>{QTime(9, 0)});

    // Seen from Tokyo, an RDATE date at 20:00 Berlin time falls on the next day.
    const QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
    Recurrence evening;
    evening.setStartDateTime(berlin(2024, 3, 1, 20), false);
    evening.addRDate(QDate(2024, 3, 5));
    // Berlin is one hour ahead of UTC on 5 March, so 20:00 is 19:00 UTC, and nine hours later in
    // Tokyo that is 04:00 on the 6th.
    QCOMPARE(evening.recurTimesOn(QDate(2024, 3, 6), tokyo), QList<QTime>{QTime(4, 0)});
    QCOMPARE(evening.recurTimesOn(QDate(2024, 3, 5), tokyo), QList<QTime>());
}

void tst_Recurrence::exDateOnStartDate()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setDaily(1);
    r.addExDate(QDate(2024, 1, 1));
    QVERIFY(!r.recursOn(QDate(2024, 1, 1), berlin()));
    QVERIFY(r.recurTimesOn(QDate(2024, 1, 1), berlin()).isEmpty());
    QVERIFY(!r.recursAt(berlin(2024, 1, 1, 9)));
    QVERIFY(r.recursOn(QDate(2024, 1, 2), berlin()));
    // The excluded start must not come back as a special case: the search from December passes
    // over 1 January and returns the 2nd.
    COMPARE_IDENTICAL(r.getNextDateTime(berlin(2023, 12, 1, 9)), berlin(2024, 1, 2, 9));
    QCOMPARE(r.timesInInterval(berlin(2024, 1, 1, 9), berlin(2024, 1, 2, 9)),
             QList<QDateTime>{berlin(2024, 1, 2, 9)});
}

void tst_Recurrence::allDayExRuleBeatsRDate()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 0), true);
    r.setWeekly(1);
    r.addRDate(QDate(2024, 1, 6)); // a Saturday
    r.addRDate(QDate(2024, 1, 10));
    // The start is a Monday, so this rule first falls on Saturday 6 January and removes the RDATE
    // there. The RDATE on Wednesday the 10th is untouched.
    r.addExRule(ruleFromText(QStringLiteral("FREQ=WEEKLY;BYDAY=SA"), berlin(2024, 1, 1, 0)));
    // addExRule() passes the all-day flag on as well.
    QVERIFY(r.exRules().first()->allDay());
    QVERIFY(!r.recursOn(QDate(2024, 1, 6), berlin()));
    QVERIFY(r.recurTimesOn(QDate(2024, 1, 6), berlin()).isEmpty());
    QVERIFY(r.recursOn(QDate(2024, 1, 10), berlin()));
    QVERIFY(r.recursOn(QDate(2024, 1, 8), berlin()));
    QVERIFY(!r.recursOn(QDate(2024, 1, 9), berlin()));
    // An all-day occurrence is there at any time of its day.
    QVERIFY(r.recursAt(berlin(2024, 1, 10, 15)));
    QVERIFY(!r.recursAt(berlin(2024, 1, 6, 0)));
}

void tst_Recurrence::allDayQueriesAgree()
{
    const QDateTime start = berlin(2024, 1, 1, 0);
    Recurrence r;
    r.setStartDateTime(start, true);
    r.setDaily(1);
    r.setDuration(10);
    r.addExDate(QDate(2024, 1, 3));
    r.addExRule(ruleFromText(QStringLiteral("FREQ=WEEKLY;BYDAY=SA"), start));
    r.addRDate(QDate(2024, 1, 20)); // a Saturday: the exception rule wins
    r.addRDate(QDate(2024, 1, 22));
    // Ten days from 1 January, less the 3rd (exception date) and the 6th (Saturday), leave eight;
    // the RDATE on Monday 22 January makes nine.
    const QList<QDateTime> expected{
            berlin(2024, 1, 1, 0), berlin(2024, 1, 2, 0),  berlin(2024, 1, 4, 0),
            berlin(2024, 1, 5, 0), berlin(2024, 1, 7, 0),  berlin(2024, 1, 8, 0),
            berlin(2024, 1, 9, 0), berlin(2024, 1, 10, 0), berlin(2024, 1, 22, 0)};
    QCOMPARE(r.timesInInterval(berlin(2023, 12, 1, 9), berlin(2024, 2, 1, 9)), expected);
    QCOMPARE(walkForward(r, berlin(2023, 12, 1, 9), berlin(2024, 2, 1, 9)), expected);
    QCOMPARE(walkBackward(r, berlin(2024, 2, 1, 9), berlin(2023, 12, 1, 9)), expected);
    // The loop begins before the first occurrence and ends after the last one, so the day queries
    // are also tested where they have to answer no.
    for (QDate date(2023, 12, 30); date <= QDate(2024, 1, 25); date = date.addDays(1)) {
        const bool occurs = std::any_of(expected.cbegin(), expected.cend(),
                                        [&date](const QDateTime &dt) { return dt.date() == date; });
        QCOMPARE(r.recursOn(date, berlin()), occurs);
        QCOMPARE(r.recursAt(berlin(date.year(), date.month(), date.day(), 0)), occurs);
    }
}

void tst_Recurrence::exRuleIdenticalToRuleEndsSearch()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setWeekly(1);
    r.addExRule(ruleFromText(QStringLiteral("FREQ=WEEKLY"), berlin(2024, 1, 1, 9)));
    // Each weekly candidate is excluded at once, so a search that went on until it found one would
    // not end. It has to give up and return an invalid date-time, in both directions.
    QVERIFY(!r.getNextDateTime(berlin(2023, 12, 1, 9)).isValid());
    QVERIFY(!r.getPreviousDateTime(berlin(2100, 1, 1, 9)).isValid());
    QVERIFY(r.timesInInterval(berlin(2024, 1, 1, 9), berlin(2025, 1, 1, 9)).isEmpty());
    QVERIFY(!r.recursOn(QDate(2024, 1, 8), berlin()));
    // Past the thousand excluded candidates, the next one is not reached.
    r.addRDateTime(berlin(2024, 1, 1, 9).addDays(7 * 1100 + 1));
    QVERIFY(!r.getNextDateTime(berlin(2023, 12, 1, 9)).isValid());
    // Starting 1000 weeks in, about a hundred excluded Mondays are left before the RDATE, few
    // enough for the search to get through. The RDATE itself falls on a Tuesday, one day past week
    // 1100, so the exception rule does not touch it.
    COMPARE_IDENTICAL(r.getNextDateTime(berlin(2024, 1, 1, 9).addDays(7 * 1000)),
                      berlin(2024, 1, 1, 9).addDays(7 * 1100 + 1));
}

void tst_Recurrence::combinedQueries_data()
{
    // The columns are the parts of the set in the order the test applies them; an empty rule text
    // means no rule. Every row shares the start set in combinedQueries(), Monday 1 January 2024 at
    // 09:00 in Berlin.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("exRule");
    QTest::addColumn<QList<QDate>>("rDates");
    QTest::addColumn<QList<QDateTime>>("rDateTimes");
    QTest::addColumn<QList<QDate>>("exDates");
    QTest::addColumn<QList<QDateTime>>("exDateTimes");
    QTest::addColumn<QList<QDateTime>>("expected");

    // Every Monday 09:00 from 1 January 2024, four weeks.
    const QString mondays = QStringLiteral("FREQ=WEEKLY;COUNT=4");
    QTest::newRow("rule-only") << mondays << QString() << QList<QDate>() << QList<QDateTime>()
                               << QList<QDate>() << QList<QDateTime>()
                               << QList<QDateTime>{berlin(2024, 1, 1, 9), berlin(2024, 1, 8, 9),
                                                   berlin(2024, 1, 15, 9), berlin(2024, 1, 22, 9)};
    // The RDATE on the 8th and the RDATE date-time on the 15th at 09:00 coincide with the rule, so
    // each is listed once: four Mondays and two extra values make six.
    QTest::newRow("rdates-merge-and-dedupe")
            << mondays << QString() << QList<QDate>{QDate(2024, 1, 3), QDate(2024, 1, 8)}
            << QList<QDateTime>{berlin(2024, 1, 15, 9), berlin(2024, 1, 16, 18)} << QList<QDate>()
            << QList<QDateTime>()
            << QList<QDateTime>{berlin(2024, 1, 1, 9),   berlin(2024, 1, 3, 9),
                                berlin(2024, 1, 8, 9),   berlin(2024, 1, 15, 9),
                                berlin(2024, 1, 16, 18), berlin(2024, 1, 22, 9)};
    // An exception date clears its whole day: the RDATE on the 3rd, and on the 8th both the rule's
    // 09:00 and the explicit 18:00.
    QTest::newRow("exdate-removes-rdate-and-rule")
            << mondays << QString() << QList<QDate>{QDate(2024, 1, 3)}
            << QList<QDateTime>{berlin(2024, 1, 8, 18)}
            << QList<QDate>{QDate(2024, 1, 3), QDate(2024, 1, 8)} << QList<QDateTime>()
            << QList<QDateTime>{berlin(2024, 1, 1, 9), berlin(2024, 1, 15, 9),
                                berlin(2024, 1, 22, 9)};
    // 03:00 in New York is 09:00 in Berlin, so the 15th goes. The exception at 10:00 on the 22nd
    // matches no occurrence, and the 22nd stays.
    QTest::newRow("exdatetime-other-zone-same-instant")
            << mondays << QString() << QList<QDate>() << QList<QDateTime>() << QList<QDate>()
            << QList<QDateTime>{at(newYork(), 2024, 1, 15, 3), berlin(2024, 1, 22, 10)}
            << QList<QDateTime>{berlin(2024, 1, 1, 9), berlin(2024, 1, 8, 9),
                                berlin(2024, 1, 22, 9)};
    // The exception rule occurs at 09:00 on weekends. It takes 6 and 7 January out of the ten days
    // and removes the explicit 09:00 on Saturday the 13th, but not the 10:00 of that day.
    QTest::newRow("exrule-removes-rule-and-rdatetime")
            << QStringLiteral("FREQ=DAILY;COUNT=10") << QStringLiteral("FREQ=WEEKLY;BYDAY=SA,SU")
            << QList<QDate>() << QList<QDateTime>{berlin(2024, 1, 13, 9), berlin(2024, 1, 13, 10)}
            << QList<QDate>() << QList<QDateTime>()
            << QList<QDateTime>{
                       berlin(2024, 1, 1, 9), berlin(2024, 1, 2, 9),  berlin(2024, 1, 3, 9),
                       berlin(2024, 1, 4, 9), berlin(2024, 1, 5, 9),  berlin(2024, 1, 8, 9),
                       berlin(2024, 1, 9, 9), berlin(2024, 1, 10, 9), berlin(2024, 1, 13, 10)};
    // Without a rule the start is an occurrence of its own, next to the explicit date.
    QTest::newRow("no-rule-start-counts")
            << QString() << QString() << QList<QDate>{QDate(2024, 1, 20)} << QList<QDateTime>()
            << QList<QDate>() << QList<QDateTime>()
            << QList<QDateTime>{berlin(2024, 1, 1, 9), berlin(2024, 1, 20, 9)};
    // Exceptions apply to that implied start as well.
    QTest::newRow("no-rule-start-excluded")
            << QString() << QString() << QList<QDate>() << QList<QDateTime>{berlin(2024, 1, 20, 8)}
            << QList<QDate>{QDate(2024, 1, 1)} << QList<QDateTime>()
            << QList<QDateTime>{berlin(2024, 1, 20, 8)};
    // Thirteen weeks are 91 days, which leads from 1 January to 1 April and 1 July; the last is
    // excluded. In April Berlin is two hours ahead of UTC instead of one, yet the occurrence stays
    // at 09:00 local time.
    QTest::newRow("dst-change-keeps-clock")
            << QStringLiteral("FREQ=WEEKLY;INTERVAL=13;COUNT=3") << QString() << QList<QDate>()
            << QList<QDateTime>() << QList<QDate>{QDate(2024, 7, 1)} << QList<QDateTime>()
            << QList<QDateTime>{berlin(2024, 1, 1, 9), berlin(2024, 4, 1, 9)};
}

void tst_Recurrence::combinedQueries()
{
    QFETCH(QString, rule);
    QFETCH(QString, exRule);
    QFETCH(QList<QDate>, rDates);
    QFETCH(QList<QDateTime>, rDateTimes);
    QFETCH(QList<QDate>, exDates);
    QFETCH(QList<QDateTime>, exDateTimes);
    QFETCH(QList<QDateTime>, expected);

    const QDateTime start = berlin(2024, 1, 1, 9);
    Recurrence r;
    r.setStartDateTime(start, false);
    // An empty text must not go through ruleFromText(): that would add a rule without a period,
    // and the no-rule rows need a set that has no rule at all.
    if (!rule.isEmpty()) {
        r.addRRule(ruleFromText(rule, start));
    }
    if (!exRule.isEmpty()) {
        r.addExRule(ruleFromText(exRule, start));
    }
    r.setRDates(rDates);
    r.setRDateTimes(rDateTimes);
    r.setExDates(exDates);
    r.setExDateTimes(exDateTimes);

    // The interval begins a month before the start, so an occurrence wrongly produced before it
    // would show up in the list.
    const QDateTime from = berlin(2023, 12, 1, 9);
    const QDateTime to = berlin(2024, 12, 31, 9);
    const QList<QDateTime> times = r.timesInInterval(from, to);
    QCOMPARE(times, expected);
    // Every query agrees with the interval list.
    QCOMPARE(walkForward(r, from, to), expected);
    QCOMPARE(walkBackward(r, to, from), expected);
    for (const QDateTime &dt : expected) {
        QVERIFY2(r.recursAt(dt), qPrintable(dt.toString(Qt::ISODate)));
        QVERIFY2(r.recursOn(dt.date(), berlin()), qPrintable(dt.toString(Qt::ISODate)));
        QVERIFY(r.recurTimesOn(dt.date(), berlin()).contains(dt.time()));
        // From one second before, the search has to land on the occurrence itself, in the same
        // form as in the expected list.
        COMPARE_IDENTICAL(r.getNextDateTime(dt.addSecs(-1)), dt);
    }
    // Goes through the days one by one, including those without an occurrence, where the times
    // have to be empty and recursOn() false.
    for (QDate date = from.date(); date <= QDate(2024, 2, 29); date = date.addDays(1)) {
        QList<QTime> timesOn;
        for (const QDateTime &dt : expected) {
            // Brought to Berlin time before the date is taken, because the queries below ask for
            // the day in that zone. The collected times stay in ascending order, as the expected
            // list is sorted.
            if (dt.toTimeZone(berlin()).date() == date) {
                timesOn.append(dt.toTimeZone(berlin()).time());
            }
        }
        QCOMPARE(r.recurTimesOn(date, berlin()), timesOn);
        QCOMPARE(r.recursOn(date, berlin()), !timesOn.isEmpty());
    }
}

void tst_Recurrence::recurTimesOn()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setDaily(1);
    r.addRDateTime(berlin(2024, 1, 3, 14));
    r.addRDateTime(berlin(2024, 1, 3, 7));
    r.addRDateTime(berlin(2024, 1, 3, 9)); // also a rule time
    r.addExDateTime(berlin(2024, 1, 3, 7));
    // The 07:00 is excluded, and the explicit 09:00 coincides with the daily rule and appears
    // once, which leaves two times.
    QCOMPARE(r.recurTimesOn(QDate(2024, 1, 3), berlin()),
             (QList<QTime>{QTime(9, 0), QTime(14, 0)}));
    // Seen from New York, 09:00 and 14:00 Berlin are 03:00 and 08:00 on the same day; 09:00
    // of the 4th in Berlin is 03:00 of the 4th.
    QCOMPARE(r.recurTimesOn(QDate(2024, 1, 3), newYork()),
             (QList<QTime>{QTime(3, 0), QTime(8, 0)}));
    QCOMPARE(r.recurTimesOn(QDate(2024, 1, 4), QTimeZone::utc()), QList<QTime>{QTime(8, 0)});
    // An invalid zone means the start's.
    QCOMPARE(r.recurTimesOn(QDate(2024, 1, 3), QTimeZone()),
             (QList<QTime>{QTime(9, 0), QTime(14, 0)}));

    // A New York day can hold an exception given in Berlin time.
    r.addExDateTime(berlin(2024, 1, 5, 9));
    QVERIFY(!r.recursOn(QDate(2024, 1, 5), newYork()));
    QVERIFY(r.recursOn(QDate(2024, 1, 6), newYork()));
    // 09:00 in Berlin on the 6th is 03:00 in New York on the same day, the one occurrence of that
    // New York day, so excluding the date leaves it empty.
    r.addExDate(QDate(2024, 1, 6));
    QVERIFY(r.recurTimesOn(QDate(2024, 1, 6), newYork()).isEmpty());
    QVERIFY(!r.recursOn(QDate(2023, 12, 31), berlin()));
    // The last hours of 31 December in New York are the first of 1 January in Berlin.
    QVERIFY(!r.recursOn(QDate(2023, 12, 31), newYork()));
}

void tst_Recurrence::recursAt_data()
{
    // The expected values refer to the set built in recursAt(): Mondays at 09:00 from 1 January,
    // with one explicit date-time, one explicit date, one exception of each kind and an exception
    // rule.
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<bool>("expected");

    QTest::newRow("start") << berlin(2024, 1, 1, 9) << true;
    QTest::newRow("start-as-utc") << berlin(2024, 1, 1, 9).toUTC() << true;
    QTest::newRow("rule-occurrence") << berlin(2024, 1, 15, 9) << true;
    QTest::newRow("rule-wrong-time") << berlin(2024, 1, 15, 10) << false;
    QTest::newRow("rdatetime") << berlin(2024, 1, 2, 18) << true;
    // 12:00 in New York is 18:00 in Berlin; explicit date-times match by instant, whatever the
    // zone.
    QTest::newRow("rdatetime-in-new-york") << at(newYork(), 2024, 1, 2, 12) << true;
    QTest::newRow("rdate-at-start-time") << berlin(2024, 1, 3, 9) << true;
    // A plain RDATE date stands for one moment, the start's clock time on that day, and not for
    // the whole day; that holds for all-day recurrences alone.
    QTest::newRow("rdate-other-time") << berlin(2024, 1, 3, 12) << false;
    QTest::newRow("exdate-date") << berlin(2024, 1, 8, 9) << false;
    QTest::newRow("exdatetime") << berlin(2024, 1, 22, 9) << false;
    // 5 February 2024 is the first Monday of that month, so the yearly exception rule removes it
    // from the weekly series.
    QTest::newRow("exrule") << berlin(2024, 2, 5, 9) << false;
    // A Monday at the right time, but a week before the start.
    QTest::newRow("before-start") << berlin(2023, 12, 25, 9) << false;
    QTest::newRow("invalid") << QDateTime() << false;
}

void tst_Recurrence::recursAt()
{
    QFETCH(QDateTime, dt);
    QFETCH(bool, expected);
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setWeekly(1, weekdays({1}));
    r.addRDateTime(berlin(2024, 1, 2, 18));
    r.addRDate(QDate(2024, 1, 3));
    r.addExDate(QDate(2024, 1, 8));
    r.addExDateTime(berlin(2024, 1, 22, 9));
    r.addExRule(
            ruleFromText(QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYDAY=1MO"), berlin(2024, 1, 1, 9)));
    QCOMPARE(r.recursAt(dt), expected);
}

void tst_Recurrence::localTimeUnderOtherZones_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::newRow("berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("new-york") << QByteArray("America/New_York");
    QTest::newRow("utc") << QByteArray("UTC");
}

void tst_Recurrence::localTimeUnderOtherZones()
{
    QFETCH(QByteArray, tz);
    // Handed over before the first local() value is created, so that the whole test works in the
    // row's zone.
    TzGuard guard(tz.constData());
    // Daily across both the American and the European spring change: the clock time stays.
    Recurrence r;
    r.setStartDateTime(local(2024, 3, 8, 9), false);
    r.setDaily(1);
    // Twenty-five days from 8 March run to 1 April and span 10 March and 31 March, the days on
    // which America and Europe change their clocks in 2024.
    r.setDuration(25);
    r.addExDate(QDate(2024, 3, 10));
    r.addExDateTime(local(2024, 3, 31, 9));
    r.addRDateTime(local(2024, 3, 31, 12));
    const QList<QDateTime> times = r.timesInInterval(local(2024, 3, 1, 9), local(2024, 4, 30, 9));
    // Of 25 days, 10 March and the 09:00 of 31 March are excluded, and 12:00 on 31 March is added:
    // 25 - 2 + 1 = 24.
    QCOMPARE(times.size(), 24);
    for (const QDateTime &dt : times) {
        // Results keep the start's local-time form; converting them to a fixed zone or to UTC on
        // the way would show here.
        QCOMPARE(dt.timeSpec(), Qt::LocalTime);
        QCOMPARE(dt.time(), dt.date() == QDate(2024, 3, 31) ? QTime(12, 0) : QTime(9, 0));
        QVERIFY(dt.date() != QDate(2024, 3, 10));
    }
    QCOMPARE(r.recurTimesOn(QDate(2024, 3, 31), QTimeZone::systemTimeZone()),
             QList<QTime>{QTime(12, 0)});
    QVERIFY(!r.recursOn(QDate(2024, 3, 10), QTimeZone::systemTimeZone()));
    COMPARE_IDENTICAL(r.getNextDateTime(local(2024, 3, 9, 9)), local(2024, 3, 11, 9));
    COMPARE_IDENTICAL(r.getPreviousDateTime(local(2024, 4, 1, 8)), local(2024, 3, 31, 12));
    // Excluded occurrences still use up the count, so the end stays on the 25th day, 1 April.
    COMPARE_IDENTICAL(r.endDateTime(), local(2024, 4, 1, 9));
}

void tst_Recurrence::setPosRulesInSets()
{
    // The last weekday of each month is excluded, not every weekday.
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setDaily(1);
    r.addExRule(ruleFromText(QStringLiteral("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"),
                             berlin(2024, 1, 1, 9)));
    // The last weekday of January 2024 is Wednesday the 31st. The 30th fits the BYDAY list but is
    // not last, so it must survive; checking the exception by BYDAY alone would drop it.
    QVERIFY(r.recursAt(berlin(2024, 1, 30, 9)));
    QVERIFY(!r.recursAt(berlin(2024, 1, 31, 9)));
    COMPARE_IDENTICAL(r.getNextDateTime(berlin(2024, 1, 1, 9)), berlin(2024, 1, 2, 9));
    // The forward search steps over the 31st to 1 February, and the backward search below does the
    // same in reverse.
    COMPARE_IDENTICAL(r.getNextDateTime(berlin(2024, 1, 30, 9)), berlin(2024, 2, 1, 9));
    COMPARE_IDENTICAL(r.getPreviousDateTime(berlin(2024, 2, 1, 9)), berlin(2024, 1, 30, 9));
    QCOMPARE(r.timesInInterval(berlin(2024, 1, 29, 9), berlin(2024, 2, 1, 9)),
             (QList<QDateTime>{berlin(2024, 1, 29, 9), berlin(2024, 1, 30, 9),
                               berlin(2024, 2, 1, 9)}));

    // A recurrence rule with BYSETPOS occurs only where its expansion keeps the date.
    Recurrence lastWeekday;
    lastWeekday.setStartDateTime(berlin(2024, 1, 31, 9), false);
    lastWeekday.addRRule(
            ruleFromText(QStringLiteral("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"),
                         berlin(2024, 1, 31, 9)));
    // In 2024 the last weekday of February is Thursday the 29th. The 28th is also a weekday, but
    // BYSETPOS=-1 removes it from the month's expansion.
    QVERIFY(lastWeekday.recursAt(berlin(2024, 2, 29, 9)));
    QVERIFY(!lastWeekday.recursAt(berlin(2024, 2, 28, 9)));
    QCOMPARE(lastWeekday.recursOn(QDate(2024, 2, 28), berlin()), false);
}

void tst_Recurrence::exclusionsOverLongIntervals()
{
    // An exception rule keeps excluding beyond the span its own expansion would reach.
    Recurrence r;
    r.setStartDateTime(berlin(2000, 1, 1, 9), false);
    r.setYearly(1);
    r.addExRule(ruleFromText(QStringLiteral("FREQ=DAILY"), berlin(2000, 1, 1, 9)));
    // Sixty years hold 61 yearly candidates against some 22,000 daily exceptions. An expansion of
    // the exception rule that stopped early would let the later years through.
    QVERIFY(r.timesInInterval(berlin(2000, 1, 1, 9), berlin(2060, 1, 1, 9)).isEmpty());
    r.addExDateTime(berlin(2001, 1, 1, 9));
    // At 12:00 this does not meet the exception rule, which occurs at 09:00, so it is the one
    // value left.
    r.addRDateTime(berlin(2050, 6, 1, 12));
    QCOMPARE(r.timesInInterval(berlin(2000, 1, 1, 9), berlin(2060, 1, 1, 9)),
             QList<QDateTime>{berlin(2050, 6, 1, 12)});
}

void tst_Recurrence::rDatesBeforeStart()
{
    // Explicit dates may precede the start; every query lists them alike.
    Recurrence r;
    r.setStartDateTime(berlin(2024, 3, 1, 9), false);
    r.setWeekly(1);
    // The two counted occurrences are 1 and 8 March; the explicit dates before the start do not
    // use up the count.
    r.setDuration(2);
    r.addRDateTime(berlin(2024, 2, 1, 12));
    // A plain date takes the start's clock time even when it lies before the start, hence 09:00 on
    // 10 February in the list below.
    r.addRDate(QDate(2024, 2, 10));
    QVERIFY(r.recursOn(QDate(2024, 2, 1), berlin()));
    QVERIFY(r.recursOn(QDate(2024, 2, 10), berlin()));
    QVERIFY(!r.recursOn(QDate(2024, 2, 2), berlin()));
    QVERIFY(r.recursAt(berlin(2024, 2, 1, 12)));
    QCOMPARE(r.recurTimesOn(QDate(2024, 2, 1), berlin()), QList<QTime>{QTime(12, 0)});
    const QList<QDateTime> all{berlin(2024, 2, 1, 12), berlin(2024, 2, 10, 9),
                               berlin(2024, 3, 1, 9), berlin(2024, 3, 8, 9)};
    QCOMPARE(r.timesInInterval(berlin(2024, 1, 1, 9), berlin(2024, 12, 1, 9)), all);
    QCOMPARE(walkForward(r, berlin(2024, 1, 1, 9), berlin(2024, 12, 1, 9)), all);
    QCOMPARE(walkBackward(r, berlin(2024, 12, 1, 9), berlin(2024, 1, 1, 9)), all);
}

void tst_Recurrence::shiftTimes()
{
    Recurrence r;
    r.setStartDateTime(berlin(2024, 1, 1, 9), false);
    r.setDaily(1);
    r.addExRule(ruleFromText(QStringLiteral("FREQ=WEEKLY"), berlin(2024, 1, 1, 9)));
    r.addRDateTime(berlin(2024, 1, 2, 18));
    r.addRDateTimePeriod(Period(berlin(2024, 1, 3, 18), berlin(2024, 1, 3, 20)));
    r.addExDateTime(berlin(2024, 1, 4, 9));
    Observer observer;
    r.addObserver(&observer);

    // The clock time stays and the zone changes: 09:00 in Berlin becomes 09:00 in New York, an
    // instant six hours later. This has to reach the start, the rules and all explicit date-times,
    // or the parts of the set would no longer line up.
    r.shiftTimes(berlin(), newYork());
    QVERIFY(observer.calls > 0);
    COMPARE_IDENTICAL(r.startDateTime(), at(newYork(), 2024, 1, 1, 9));
    COMPARE_IDENTICAL(r.defaultRRule()->startDt(), at(newYork(), 2024, 1, 1, 9));
    COMPARE_IDENTICAL(r.exRules().first()->startDt(), at(newYork(), 2024, 1, 1, 9));
    QCOMPARE(r.rDateTimes().size(), 2);
    COMPARE_IDENTICAL(r.rDateTimes().at(0), at(newYork(), 2024, 1, 2, 18));
    COMPARE_IDENTICAL(r.rDateTimes().at(1), at(newYork(), 2024, 1, 3, 18));
    COMPARE_IDENTICAL(r.exDateTimes().at(0), at(newYork(), 2024, 1, 4, 9));
    // The period has to be found under its new start; the old key is checked further down and must
    // give nothing.
    const Period moved = r.rDateTimePeriod(at(newYork(), 2024, 1, 3, 18));
    QVERIFY(moved.isValid());
    COMPARE_IDENTICAL(moved.start(), at(newYork(), 2024, 1, 3, 18));
    COMPARE_IDENTICAL(moved.end(), at(newYork(), 2024, 1, 3, 20));
    QVERIFY(!r.rDateTimePeriod(berlin(2024, 1, 3, 18)).isValid());
    // The exception date-time moved along with the daily rule, so the 09:00 of 4 January is still
    // excluded after the shift.
    QCOMPARE(r.recurTimesOn(QDate(2024, 1, 4), newYork()), QList<QTime>());
    QCOMPARE(r.recurTimesOn(QDate(2024, 1, 2), newYork()),
             (QList<QTime>{QTime(9, 0), QTime(18, 0)}));

    // Without rules the recurrence reports the change itself, once.
    Recurrence dates;
    dates.setStartDateTime(berlin(2024, 1, 1, 9), false);
    dates.addRDate(QDate(2024, 1, 5));
    Observer datesObserver;
    dates.addObserver(&datesObserver);
    dates.shiftTimes(berlin(), newYork());
    QCOMPARE(datesObserver.calls, 1);
    COMPARE_IDENTICAL(dates.startDateTime(), at(newYork(), 2024, 1, 1, 9));
    // The RDATE is a plain date with no zone of its own, so it follows the new start: 09:00 in New
    // York.
    COMPARE_IDENTICAL(dates.getNextDateTime(at(newYork(), 2024, 1, 2, 9)),
                      at(newYork(), 2024, 1, 5, 9));
}

void tst_Recurrence::copyAndAssignment()
{
    Recurrence original;
    fillFixture(original);
    original.addRDateTimePeriod(Period(berlin(2024, 2, 2, 9), berlin(2024, 2, 2, 10)));
    Observer observer;
    original.addObserver(&observer);
    // The type is asked for before copying, so that a remembered classification would be carried
    // along; the copy has to report the same one.
    QCOMPARE(int(original.recurrenceType()), int(Recurrence::RecurMonthlyDay));

    Recurrence copy(original);
    QVERIFY(copy == original);
    QCOMPARE(copy.rRules().size(), 1);
    // Different pointers with equal content: the copy has its own rules. If the two shared them,
    // both would delete them and a change to one would show in the other.
    QVERIFY(copy.rRules().first() != original.rRules().first());
    QVERIFY(copy.exRules().first() != original.exRules().first());
    QCOMPARE(int(copy.recurrenceType()), int(Recurrence::RecurMonthlyDay));
    QVERIFY(copy.rDateTimePeriod(berlin(2024, 2, 2, 9)).isValid());
    QCOMPARE(copy.timesInInterval(berlin(2024, 1, 1, 9), berlin(2024, 12, 31, 9)),
             original.timesInInterval(berlin(2024, 1, 1, 9), berlin(2024, 12, 31, 9)));

    // The copy's rules report to the copy, and the original's observers are not copied.
    Observer copyObserver;
    copy.addObserver(&copyObserver);
    copy.defaultRRule()->setFrequency(2);
    copy.exRules().first()->setFrequency(2);
    // One call for the rule and one for the exception rule, both sent by the copy; the original's
    // observer stays at 0.
    QCOMPARE(copyObserver.calls, 2);
    QCOMPARE(copyObserver.last, &copy);
    QCOMPARE(observer.calls, 0);
    QVERIFY(copy != original);
    QCOMPARE(original.frequency(), 1);

    // Assignment keeps the target's observers and tells them.
    Recurrence target;
    Observer targetObserver;
    target.addObserver(&targetObserver);
    target.setDaily(1);
    // setDaily() has just notified, so the counter is reset to make the next check about the
    // assignment alone.
    targetObserver.calls = 0;
    target = original;
    QVERIFY(target == original);
    QVERIFY(targetObserver.calls > 0);
    target.defaultRRule()->setFrequency(7);
    QCOMPARE(observer.calls, 0);
    // The assigned rules have to report to the target and not to the recurrence they were copied
    // from.
    QCOMPARE(targetObserver.last, &target);
    QVERIFY(target != original);
    const Recurrence &alias = target;
    // Assigning through the reference is a self-assignment. An operator that freed its own rules
    // before copying would lose them here, so the interval must still be 7 afterwards.
    target = alias;
    QCOMPARE(target.frequency(), 7);

    // A read-only recurrence copies as read-only.
    original.setRecurReadOnly(true);
    Recurrence frozen(original);
    QVERIFY(frozen.recurReadOnly());
    // The copied flag blocks the change without an error, and the two stay equal.
    frozen.addExDate(QDate(2030, 1, 1));
    QVERIFY(frozen == original);
}

void tst_Recurrence::equality_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("equal");
    // The position of a name is the number the switch in equality() acts on, and the array after
    // it gives the expected result at the same position. A new case needs all three, since the
    // loop is bounded by the names alone.
    const char *names[] = {"nothing",
                           "start-same-instant-other-zone",
                           "all-day",
                           "read-only",
                           "exdate",
                           "exdatetime",
                           "rdate",
                           "rdatetime",
                           "rdatetime-same-instant-other-zone",
                           "period",
                           "rule-content",
                           "extra-rule",
                           "exrule-content",
                           "observer"};
    const bool equal[] = {true,  false, false, false, false, false, false,
                          false, true,  false, false, false, false, true};
    for (int i = 0; i < int(std::size(names)); ++i) {
        QTest::newRow(names[i]) << i << equal[i];
    }
}

void tst_Recurrence::equality()
{
    QFETCH(int, change);
    QFETCH(bool, equal);
    Recurrence a;
    fillFixture(a);
    Recurrence b;
    fillFixture(b);
    QVERIFY(a == b);
    Observer observer;
    // Number 0 has no case on purpose of the row "nothing": both recurrences stay as the fixture
    // left them.
    switch (change) {
    case 1:
        // 08:00 UTC is the same instant as 09:00 in Berlin, but the start's zone decides the clock
        // time of later occurrences, so the two differ. Explicit date-times, in case 8, are judged
        // by instant alone.
        b.setStartDateTime(berlin(2024, 1, 1, 9).toUTC(), false);
        break;
    case 2:
        b.setAllDay(true);
        break;
    case 3:
        b.setRecurReadOnly(true);
        break;
    case 4:
        b.addExDate(QDate(2024, 9, 1));
        break;
    case 5:
        b.addExDateTime(berlin(2024, 9, 1, 9));
        break;
    case 6:
        b.addRDate(QDate(2024, 9, 1));
        break;
    case 7:
        b.addRDateTime(berlin(2024, 9, 1, 9));
        break;
    case 8:
        // Explicit date-times compare as instants.
        b.setRDateTimes({berlin(2024, 1, 25, 14).toUTC()});
        break;
    case 9:
        // The start equals the fixture's explicit date-time, so the list of date-times stays the
        // same and the stored period makes the difference.
        b.addRDateTimePeriod(Period(berlin(2024, 1, 25, 14), berlin(2024, 1, 25, 15)));
        break;
    case 10:
        b.defaultRRule()->setFrequency(2);
        break;
    case 11:
        b.addRRule(ruleFromText(QStringLiteral("FREQ=DAILY"), berlin(2024, 1, 1, 9)));
        break;
    case 12:
        b.exRules().first()->setFrequency(2);
        break;
    case 13:
        // Observers are not part of a recurrence's value, so this is expected to leave the two
        // equal.
        b.addObserver(&observer);
        break;
    }
    QCOMPARE(a == b, equal);
    // Compared in both directions, so that a check that looks at one side only, such as finding an
    // extra rule, is noticed.
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

// Provides a main() without a GUI application. The include after it is needed because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Recurrence)
#include "tst_recurrence.moc"
