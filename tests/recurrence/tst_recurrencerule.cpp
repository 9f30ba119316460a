// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ordalis.h"
#include "recurrencerule.h"
#include "recurrencerule_p.h"
#include "ruleconstraint_p.h"
#include "testutils.h"
#include "zonecache_p.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace Ordalis;
using namespace OrdalisTest;
using RR = RecurrenceRule;

Q_DECLARE_METATYPE(QList<QTime>)

namespace {

// The first n occurrences, found by walking getNextDate from before the start.
QList<QDateTime> walk(const RR &rule, int n)
{
    // Starting a day early lets the start itself be found, as getNextDate() looks strictly after
    // its argument. Fewer than n results mean that the rule ended; callers ask for one more than
    // they expect in order to notice a surplus occurrence.
    QList<QDateTime> result;
    QDateTime dt = rule.startDt().addDays(-1);
    while (result.size() < n) {
        dt = rule.getNextDate(dt);
        if (!dt.isValid()) {
            break;
        }
        result.append(dt);
    }
    return result;
}

// Counts the notifications and keeps the rule that sent the latest one, so a test can tell a
// missing call from a doubled one and check who sent it.
class Observer : public RR::RuleObserver
{
public:
    void recurrenceChanged(RR *rule) override
    {
        ++calls;
        last = rule;
    }
    int calls = 0;
    RR *last = nullptr;
};

// Unregisters and deletes another observer when told, as an owner dropping a dependant does.
class Remover : public RR::RuleObserver
{
public:
    void recurrenceChanged(RR *rule) override
    {
        ++calls;
        if (victim) {
            // The victim is unregistered while its pointer is still good and deleted after that.
            // Clearing the pointer makes later notifications skip this block, so the second change
            // in the test only counts.
            rule->removeObserver(victim);
            delete victim;
            victim = nullptr;
        }
    }
    int calls = 0;
    // Owned by the Remover from the moment the test assigns it until the first notification
    // deletes it.
    Observer *victim = nullptr;
};

} // namespace

// The tests come in three kinds. Tables with written-out answers cover setters, expansion,
// transitions and bounds; consistency tests ask one rule the same thing through walking, bulk,
// point and counting queries; and the last two compare the fast internals with slow but plain
// reference computations. Several tables hold floating date-times, whose instants depend on the
// process's zone when they were built.
class tst_RecurrenceRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void guardedSetters_data();
    void guardedSetters();
    void endAndDuration();
    void clearKeepsAnchor();
    void copyAndAssignment();
    void equality();
    void observers();
    void observerRemovedDuringNotification();
    void shiftTimes();

    void weekArithmetic_data();
    void weekArithmetic();
    void civilMatchesQDate();

    void expansion_data();
    void expansion();
    // Shares the table of expansion(), so a row added there is also run under the other local
    // zones.
    void expansionUnderOtherLocalZones_data() { expansion_data(); }
    void expansionUnderOtherLocalZones();
    void transitions_data();
    void transitions();
    void gapPointQueries_data();
    void gapPointQueries();

    void hourlyQueries();
    void recursAtIgnoresSetPos();
    void ordinalWeekdayBelowMonthly();
    void walkMatchesBulk_data();
    void walkMatchesBulk();
    void nextFromWeekYearInJanuary_data();
    void nextFromWeekYearInJanuary();
    void recursOn_data();
    void recursOn();
    void allDayRules();
    void timesInIntervalBounds();
    void endAtIntervalStart_data();
    void endAtIntervalStart();
    void countCache();
    void previousDates_data();
    void previousDates();

    void hostileRules_data();
    void hostileRules();
    void outOfRangeValues_data();
    void outOfRangeValues();
    void frequencyZero();

    void zoneCacheMatchesHelper_data();
    void zoneCacheMatchesHelper();
    void matchesLiteralExpansion_data();
    void matchesLiteralExpansion();
};

void tst_RecurrenceRule::defaults()
{
    RR rule;
    QVERIFY(!rule.recurs());
    QCOMPARE(rule.recurrenceType(), RR::PeriodNone);
    QCOMPARE(rule.frequency(), 0);
    QCOMPARE(rule.duration(), -1);
    // QCOMPARE needs both sides in one type and weekStart() returns a short, hence the cast. 1 is
    // Monday in Qt's numbering.
    QCOMPARE(rule.weekStart(), short(1));
    // Starts as true so that the check after the call proves that endDt() cleared it.
    bool ok = true;
    QVERIFY(!rule.endDt(&ok).isValid());
    QVERIFY(!ok);
    QVERIFY(!rule.isReadOnly());
    QVERIFY(!rule.allDay());
    QVERIFY(rule.timesInInterval(utc(2024, 1, 1, 9), utc(2025, 1, 1, 9)).isEmpty());
    QVERIFY(!rule.getNextDate(utc(2024, 1, 1, 9)).isValid());
}

void tst_RecurrenceRule::guardedSetters_data()
{
    QTest::addColumn<int>("which");
    // The position of a name is the case number in the switch of guardedSetters(). A further
    // setter needs a name here, a case there in the same position and a higher loop limit.
    const char *names[] = {"type",          "start",    "frequency",   "duration",
                           "end",           "allDay",   "bySeconds",   "byMinutes",
                           "byHours",       "byDays",   "byMonthDays", "byYearDays",
                           "byWeekNumbers", "byMonths", "bySetPos",    "weekStart"};
    for (int i = 0; i < 16; ++i) {
        QTest::newRow(names[i]) << i;
    }
}

void tst_RecurrenceRule::guardedSetters()
{
    QFETCH(int, which);
    // Each value differs from what a new rule holds, for example week start 7 against 1 or
    // duration 4 against -1. A setter given the value already there could not be told from one
    // that did nothing.
    const auto apply = [which](RR &rule) {
        switch (which) {
        case 0:
            rule.setRecurrenceType(RR::PeriodDaily);
            break;
        case 1:
            rule.setStartDt(utc(2024, 1, 1, 9));
            break;
        case 2:
            rule.setFrequency(3);
            break;
        case 3:
            rule.setDuration(4);
            break;
        case 4:
            rule.setEndDt(utc(2024, 2, 1, 9));
            break;
        case 5:
            rule.setAllDay(true);
            break;
        case 6:
            rule.setBySeconds({1});
            break;
        case 7:
            rule.setByMinutes({2});
            break;
        case 8:
            rule.setByHours({3});
            break;
        case 9:
            rule.setByDays({RR::WDayPos(0, 1)});
            break;
        case 10:
            rule.setByMonthDays({5});
            break;
        case 11:
            rule.setByYearDays({6});
            break;
        case 12:
            rule.setByWeekNumbers({7});
            break;
        case 13:
            rule.setByMonths({8});
            break;
        case 14:
            rule.setBySetPos({9});
            break;
        case 15:
            rule.setWeekStart(7);
            break;
        }
    };
    RR rule;
    Observer observer;
    rule.addObserver(&observer);
    rule.setReadOnly(true);
    QCOMPARE(observer.calls, 0);
    // The state that the setter must leave alone while the rule is read-only, and from which it
    // must depart once the rule is writable again.
    const RR frozen(rule);
    apply(rule);
    QCOMPARE(observer.calls, 0);
    QVERIFY(rule == frozen);

    rule.setReadOnly(false);
    apply(rule);
    // One change gives exactly one notification, carrying the address of the rule that changed.
    QCOMPARE(observer.calls, 1);
    QCOMPARE(observer.last, &rule);
    QVERIFY(rule != frozen);
}

void tst_RecurrenceRule::endAndDuration()
{
    RR rule;
    Observer observer;
    rule.addObserver(&observer);
    // A frequency below 1 is refused without a word to the observers, so the 0 that a new rule
    // starts with stays.
    rule.setFrequency(0);
    rule.setFrequency(-4);
    QCOMPARE(rule.frequency(), 0);
    QCOMPARE(observer.calls, 0);

    rule.setRecurrenceType(RR::PeriodDaily);
    rule.setStartDt(utc(2024, 1, 1, 9));
    rule.setDuration(5);
    // An invalid end is no end: the count of 5 survives it. Five daily occurrences from 1 January
    // then put the end at 5 January.
    rule.setEndDt(QDateTime());
    QCOMPARE(rule.duration(), 5);
    bool ok = false;
    COMPARE_IDENTICAL(rule.endDt(&ok), utc(2024, 1, 5, 9));
    QVERIFY(ok);
    // A valid end switches the duration to 0, the value that means the rule ends at a date and not
    // after a number of occurrences.
    rule.setEndDt(utc(2024, 3, 1, 9));
    QCOMPARE(rule.duration(), 0);
    COMPARE_IDENTICAL(rule.endDt(&ok), utc(2024, 3, 1, 9));
    QVERIFY(ok);
    // A duration leaves the stored end alone; it comes back with duration 0.
    rule.setDuration(-1);
    // With duration -1 the rule has no end, so endDt() gives an invalid date-time and clears ok,
    // although an end is still stored.
    QVERIFY(!rule.endDt(&ok).isValid());
    QVERIFY(!ok);
    rule.setDuration(0);
    COMPARE_IDENTICAL(rule.endDt(), utc(2024, 3, 1, 9));
}

void tst_RecurrenceRule::clearKeepsAnchor()
{
    // Interval, count, week start and lists are given values that a new rule does not have, so
    // both what clear() resets and what it keeps can be seen: the week start goes from 7 back to
    // 1, while interval 2 and count 7 remain.
    std::unique_ptr<RR> rule(ruleFromText(
            QStringLiteral("FREQ=WEEKLY;INTERVAL=2;COUNT=7;BYDAY=MO;WKST=SU;BYSETPOS=1"),
            utc(2024, 1, 1, 9)));
    rule->setAllDay(true);
    rule->clear();
    QCOMPARE(rule->recurrenceType(), RR::PeriodNone);
    QCOMPARE(rule->weekStart(), short(1));
    QVERIFY(rule->byDays().isEmpty());
    QVERIFY(rule->bySetPos().isEmpty());
    COMPARE_IDENTICAL(rule->startDt(), utc(2024, 1, 1, 9));
    QCOMPARE(rule->frequency(), 2);
    QCOMPARE(rule->duration(), 7);
    QVERIFY(rule->allDay());
}

void tst_RecurrenceRule::copyAndAssignment()
{
    std::unique_ptr<RR> source(
            ruleFromText(QStringLiteral("FREQ=MONTHLY;COUNT=3;BYDAY=-1FR"), utc(2024, 1, 1, 9)));
    source->setReadOnly(true);
    Observer sourceObserver;
    source->addObserver(&sourceObserver);

    RR copy(*source);
    QCOMPARE(sourceObserver.calls, 0);
    QVERIFY(copy == *source);
    QVERIFY(copy.isReadOnly());
    // Five are asked for although COUNT=3 allows three, so the comparison also covers where the
    // two walks stop.
    QCOMPARE(walk(copy, 5), walk(*source, 5));

    RR target;
    Observer targetObserver;
    target.addObserver(&targetObserver);
    // Assignment counts as one change of the target and tells the target's observer; the source's
    // observer hears nothing.
    target = *source;
    QCOMPARE(targetObserver.calls, 1);
    QCOMPARE(sourceObserver.calls, 0);
    QVERIFY(target == *source);
    COMPARE_IDENTICAL(target.endDt(), utc(2024, 3, 29, 9));
    // Observers stay with their rule.
    target.setRRule(QString());
    // setRRule() does not notify but setDirty() does, which takes the count from 1 to 2. Had the
    // assignment carried observers over, the source's observer would be called here too.
    target.setDirty();
    QCOMPARE(targetObserver.calls, 2);
    QCOMPARE(sourceObserver.calls, 0);
}

void tst_RecurrenceRule::equality()
{
    std::unique_ptr<RR> a(
            ruleFromText(QStringLiteral("FREQ=DAILY;BYHOUR=9,10"), utc(2024, 1, 1, 9)));
    std::unique_ptr<RR> b(
            ruleFromText(QStringLiteral("FREQ=DAILY;BYHOUR=9,10"), utc(2024, 1, 1, 9)));
    // The stored rule text takes no part in the comparison.
    b->setRRule(QStringLiteral("something else"));
    QVERIFY(*a == *b);
    // The BY lists compare in the order given: 10,9 and 9,10 describe the same occurrences but
    // make unequal rules.
    b->setByHours({10, 9});
    QVERIFY(*a != *b);
    // The same instant expressed in Berlin, where it reads 10:00. Equal instants are not enough,
    // because the zone decides how the rule repeats.
    std::unique_ptr<RR> c(ruleFromText(QStringLiteral("FREQ=DAILY;BYHOUR=9,10"),
                                       utc(2024, 1, 1, 9).toTimeZone(berlin())));
    QVERIFY(*a != *c);
    // The time spec and zone count, but UTC-like forms are all the same.
    std::unique_ptr<RR> d(ruleFromText(QStringLiteral("FREQ=DAILY;BYHOUR=9,10"),
                                       utc(2024, 1, 1, 9).toOffsetFromUtc(0)));
    QVERIFY(*a == *d);
}

void tst_RecurrenceRule::observers()
{
    RR rule;
    Observer one, two;
    rule.addObserver(&one);
    // A second registration of the same observer has no effect: the change below reaches it once,
    // and one removal is enough to silence it.
    rule.addObserver(&one);
    rule.addObserver(&two);
    rule.setRecurrenceType(RR::PeriodDaily);
    QCOMPARE(one.calls, 1);
    QCOMPARE(two.calls, 1);
    rule.removeObserver(&one);
    rule.setFrequency(2);
    QCOMPARE(one.calls, 1);
    QCOMPARE(two.calls, 2);
    // Neither setRRule nor setReadOnly notify.
    rule.setRRule(QStringLiteral("FREQ=DAILY"));
    rule.setReadOnly(true);
    QCOMPARE(two.calls, 2);
}

void tst_RecurrenceRule::observerRemovedDuringNotification()
{
    RR rule;
    Remover remover;
    Observer after;
    remover.victim = new Observer;
    // The order of registration matters to this test. The remover runs first, while the victim
    // still lies ahead in the round, and the observer behind the victim would show if the removal
    // made the round skip an entry.
    rule.addObserver(&remover);
    rule.addObserver(remover.victim);
    rule.addObserver(&after);
    rule.addObserver(nullptr);
    // The deleted observer is not called any more; the others are, once.
    rule.setRecurrenceType(RR::PeriodDaily);
    QCOMPARE(remover.calls, 1);
    QCOMPARE(after.calls, 1);
    QVERIFY(!remover.victim);
    rule.setFrequency(2);
    QCOMPARE(remover.calls, 2);
    QCOMPARE(after.calls, 2);
}

void tst_RecurrenceRule::shiftTimes()
{
    std::unique_ptr<RR> rule(
            ruleFromText(QStringLiteral("FREQ=DAILY;UNTIL=20240105T090000Z"), utc(2024, 1, 1, 9)));
    // Moving the zones is allowed on a read-only rule, unlike the guarded setters, and still
    // notifies once.
    rule->setReadOnly(true);
    Observer observer;
    rule->addObserver(&observer);
    rule->shiftTimes(QTimeZone::utc(), berlin());
    QCOMPARE(observer.calls, 1);
    // The clock reading stays and the instant moves: 09:00 UTC becomes 09:00 in Berlin, which is
    // 08:00 UTC. The end moves in the same way, and the next date shows that the queries already
    // use the shifted start.
    COMPARE_IDENTICAL(rule->startDt(), at(berlin(), 2024, 1, 1, 9));
    COMPARE_IDENTICAL(rule->endDt(), at(berlin(), 2024, 1, 5, 9));
    COMPARE_IDENTICAL(rule->getNextDate(at(berlin(), 2024, 1, 1, 9)), at(berlin(), 2024, 1, 2, 9));
}

void tst_RecurrenceRule::weekArithmetic_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("weekStart");
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("weekYear");
    // The same week counted from the end of its week year, as week - weeks - 1. 29 December 2014
    // lies in week 1 of 2015, a year of 53 weeks, which gives 1 - 53 - 1 = -53.
    QTest::addColumn<int>("negativeWeek");
    QTest::newRow("2005-01-01-in-week-53-of-2004") << QDate(2005, 1, 1) << 1 << 53 << 2004 << -1;
    QTest::newRow("2014-12-29-in-week-1-of-2015") << QDate(2014, 12, 29) << 1 << 1 << 2015 << -53;
    QTest::newRow("2020-last-week-53") << QDate(2020, 12, 31) << 1 << 53 << 2020 << -1;
    QTest::newRow("2021-last-week-52") << QDate(2021, 12, 31) << 1 << 52 << 2021 << -1;
    // With weeks starting on Sunday, week 1 of 2024 begins on 31 December 2023, as that week holds
    // 4 January. Sunday 7 January therefore opens week 2.
    QTest::newRow("sunday-start") << QDate(2024, 1, 7) << 7 << 2 << 2024 << -51;
    QTest::newRow("year-1") << QDate(1, 1, 1) << 1 << 1 << 1 << -52;
    QTest::newRow("year-9999-end") << QDate(9999, 12, 31) << 1 << 52 << 9999 << -1;
}

void tst_RecurrenceRule::weekArithmetic()
{
    QFETCH(QDate, date);
    QFETCH(int, weekStart);
    QFETCH(int, week);
    QFETCH(int, weekYear);
    QFETCH(int, negativeWeek);
    qint64 year = 0;
    const EpochDay z = Civil::fromQDate(date);
    QCOMPARE(Civil::weekNumberOf(z, weekStart, &year), week);
    QCOMPARE(year, qint64(weekYear));
    QCOMPARE(week - Civil::weeksInYear(year, weekStart) - 1, negativeWeek);
    // The way back: the start of the week plus the day's distance from the week start must give
    // the date again. 1 January 2005 is a Saturday, so (7 + 6 - 1) % 7 = 5 days after Monday 27
    // December 2004. The added 7 keeps the remainder from going negative.
    QCOMPARE(Civil::toQDate(Civil::startOfWeek(year, week, weekStart))
                     .addDays((7 + date.dayOfWeek() - weekStart) % 7),
             date);
}

void tst_RecurrenceRule::civilMatchesQDate()
{
    // Week -1 is the last week of the week year. For 2024 it starts on 23 December, since the week
    // from 30 December is already week 1 of 2025.
    QCOMPARE(Civil::toQDate(Civil::startOfWeek(2024, -1, 1)), QDate(2024, 12, 23));
    QCOMPARE(Civil::toQDate(Civil::startOfWeek(2024, 1, 1)), QDate(2024, 1, 1));
    // Weeks count from 1 or from -1, so there is no week 0. InvalidDay is the answer for days that
    // do not exist, as for 29 February 2023 below.
    QCOMPARE(Civil::startOfWeek(2024, 0, 1), Civil::InvalidDay);
    QCOMPARE(Civil::toQDate(Civil::monthDayDate(2024, 2, -1)), QDate(2024, 2, 29));
    QCOMPARE(Civil::monthDayDate(2023, 2, 29), Civil::InvalidDay);
    // Every day of a long span, against QDate.
    for (QDate date(1899, 12, 1); date < QDate(2101, 2, 1); date = date.addDays(1)) {
        // The span takes in 1900 and 2100, which are not leap years, and 2000, which is. Both
        // directions of the conversion are checked, so an error in one cannot be hidden by the
        // other.
        const EpochDay z = Civil::fromQDate(date);
        const Civil::YearMonthDay ymd = Civil::civilFromDays(z);
        if (ymd.year != date.year() || ymd.month != date.month() || ymd.day != date.day()
            || Civil::weekday(z) != date.dayOfWeek()
            || Civil::daysFromCivil(ymd.year, ymd.month, ymd.day) != z
            || Civil::daysInMonth(ymd.year, ymd.month) != date.daysInMonth()
            || JulianDay(z).value != date.toJulianDay() || JulianDay(z).toEpochDay() != z) {
            QFAIL(qPrintable(date.toString(Qt::ISODate)));
        }
    }
}

void tst_RecurrenceRule::expansion_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    // The complete answer, in ascending order. The rows are bounded by COUNT or UNTIL, and
    // expansion() takes the last entry as the end of the rule.
    QTest::addColumn<QList<QDateTime>>("expected");

    QTest::newRow("daily-count-3")
            << QStringLiteral("FREQ=DAILY;COUNT=3") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 1, 9), utc(2024, 1, 2, 9), utc(2024, 1, 3, 9)};
    QTest::newRow("monthly-last-friday")
            << QStringLiteral("FREQ=MONTHLY;COUNT=4;BYDAY=-1FR") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 26, 9), utc(2024, 2, 23, 9), utc(2024, 3, 29, 9),
                                utc(2024, 4, 26, 9)};
    // The start is Saturday 20 January, so the Fridays 5, 12 and 19 January lie before it. They
    // are neither listed nor counted towards the six.
    QTest::newRow("monthly-every-friday")
            << QStringLiteral("FREQ=MONTHLY;COUNT=6;BYDAY=FR") << utc(2024, 1, 20, 9)
            << QList<QDateTime>{utc(2024, 1, 26, 9), utc(2024, 2, 2, 9),  utc(2024, 2, 9, 9),
                                utc(2024, 2, 16, 9), utc(2024, 2, 23, 9), utc(2024, 3, 1, 9)};
    // BYMONTH makes the position count within the month: 2SU is the second Sunday of March.
    QTest::newRow("yearly-second-sunday-of-march")
            << QStringLiteral("FREQ=YEARLY;COUNT=2;BYMONTH=3;BYDAY=2SU") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 3, 10, 9), utc(2025, 3, 9, 9)};
    // Without BYMONTH the same 2SU counts from the start of the year, which gives 14 January 2024.
    QTest::newRow("yearly-second-sunday-of-year")
            << QStringLiteral("FREQ=YEARLY;COUNT=2;BYDAY=2SU") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 14, 9), utc(2025, 1, 12, 9)};
    QTest::newRow("yearday-minus-1")
            << QStringLiteral("FREQ=YEARLY;COUNT=2;BYYEARDAY=-1") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 12, 31, 9), utc(2025, 12, 31, 9)};
    QTest::newRow("monthday-minus-1-leap")
            << QStringLiteral("FREQ=MONTHLY;COUNT=3;BYMONTHDAY=-1") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 31, 9), utc(2024, 2, 29, 9), utc(2024, 3, 31, 9)};
    // BYSETPOS=-1 takes the last of the Monday to Friday dates of a month. March 2024 ends on a
    // Sunday, so the pick is Friday the 29th.
    QTest::newRow("last-weekday-of-month")
            << QStringLiteral("FREQ=MONTHLY;COUNT=3;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1")
            << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 31, 9), utc(2024, 2, 29, 9), utc(2024, 3, 29, 9)};
    // The start is a Monday and does not match BYDAY=TU. It uses up none of the count, so two
    // Tuesdays follow.
    QTest::newRow("count-does-not-count-unmatched-start")
            << QStringLiteral("FREQ=WEEKLY;COUNT=2;BYDAY=TU") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 9, 9)};
    // Years without a 29 February are skipped, not moved to a neighbouring day, and the count runs
    // over occurrences and not over years.
    QTest::newRow("yearly-feb-29")
            << QStringLiteral("FREQ=YEARLY;COUNT=3") << utc(2024, 2, 29, 9)
            << QList<QDateTime>{utc(2024, 2, 29, 9), utc(2028, 2, 29, 9), utc(2032, 2, 29, 9)};
    // BYMONTHDAY alone does not spread a yearly rule over the year: the month still comes from the
    // start.
    QTest::newRow("yearly-monthday-keeps-start-month")
            << QStringLiteral("FREQ=YEARLY;COUNT=2;BYMONTHDAY=5") << utc(2024, 3, 1, 9)
            << QList<QDateTime>{utc(2024, 3, 5, 9), utc(2025, 3, 5, 9)};
    // What the rule leaves open, here the day of the month, is filled in from the start: the 15th.
    QTest::newRow("monthly-bymonth-keeps-start-day")
            << QStringLiteral("FREQ=MONTHLY;COUNT=2;BYMONTH=6,8") << utc(2024, 1, 15, 9)
            << QList<QDateTime>{utc(2024, 6, 15, 9), utc(2024, 8, 15, 9)};
    // Weeks alternate from the one that holds the start. Monday 1 January is in that week but
    // before the start, the week of the 8th is passed over, and the week of the 15th gives three
    // days.
    QTest::newRow("weekly-interval-2-mo-we-fr")
            << QStringLiteral("FREQ=WEEKLY;INTERVAL=2;COUNT=5;BYDAY=MO,WE,FR") << utc(2024, 1, 3, 9)
            << QList<QDateTime>{utc(2024, 1, 3, 9), utc(2024, 1, 5, 9), utc(2024, 1, 15, 9),
                                utc(2024, 1, 17, 9), utc(2024, 1, 19, 9)};
    // Week 1 may begin in the old calendar year: that of 2025 starts on 30 December 2024 and that
    // of 2026 on 29 December 2025.
    QTest::newRow("byweekno-1-monday")
            << QStringLiteral("FREQ=YEARLY;COUNT=3;BYWEEKNO=1;BYDAY=MO") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 1, 9), utc(2024, 12, 30, 9), utc(2025, 12, 29, 9)};
    // Occurrences of a week-numbered year that fall into the neighbouring calendar years.
    QTest::newRow("byweekno-53-friday-in-january")
            << QStringLiteral("FREQ=YEARLY;COUNT=3;BYWEEKNO=53;BYDAY=FR") << utc(2020, 6, 1, 9)
            << QList<QDateTime>{utc(2021, 1, 1, 9), utc(2027, 1, 1, 9), utc(2032, 12, 31, 9)};
    // The interval counts from the start's calendar year: 2024, 2026, 2028. The start is a Tuesday
    // in week 1 of 2025 and so is no occurrence itself. The first two come from week 1 of 2026,
    // which begins on 29 December 2025.
    QTest::newRow("byweekno-1-interval-2")
            << QStringLiteral("FREQ=YEARLY;INTERVAL=2;COUNT=3;BYWEEKNO=1;BYDAY=MO,TU")
            << utc(2024, 12, 31, 9)
            << QList<QDateTime>{utc(2025, 12, 29, 9), utc(2025, 12, 30, 9), utc(2028, 1, 3, 9)};
    // The hour interval 09:00 to 10:00 holds minutes 0 and 30, but 09:00 is before the start at
    // 09:10 and drops out.
    QTest::newRow("hourly-byminute")
            << QStringLiteral("FREQ=HOURLY;COUNT=4;BYMINUTE=0,30") << utc(2024, 1, 1, 9, 10)
            << QList<QDateTime>{utc(2024, 1, 1, 9, 30), utc(2024, 1, 1, 10, 0),
                                utc(2024, 1, 1, 10, 30), utc(2024, 1, 1, 11, 0)};
    // Each day expands to 8, 12 and 18 o'clock, of which positions 1 and -1 keep 8 and 18. The
    // order of the positions in the list does not affect the order of the occurrences.
    QTest::newRow("daily-byhour-bysetpos")
            << QStringLiteral("FREQ=DAILY;COUNT=3;BYHOUR=8,12,18;BYSETPOS=-1,1")
            << utc(2024, 1, 1, 0)
            << QList<QDateTime>{utc(2024, 1, 1, 8), utc(2024, 1, 1, 18), utc(2024, 1, 2, 8)};
    QTest::newRow("until-inclusive")
            << QStringLiteral("FREQ=DAILY;UNTIL=20240103T090000Z") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 1, 9), utc(2024, 1, 2, 9), utc(2024, 1, 3, 9)};
    // Berlin changes to summer time on 31 March, between the second and the third date. The clock
    // reading stays at 09:00 while the distance in UTC is an hour short of a week.
    QTest::newRow("zoned-weekly-across-dst")
            << QStringLiteral("FREQ=WEEKLY;COUNT=3") << at(berlin(), 2024, 3, 22, 9)
            << QList<QDateTime>{at(berlin(), 2024, 3, 22, 9), at(berlin(), 2024, 3, 29, 9),
                                at(berlin(), 2024, 4, 5, 9)};
    // A weekday position has no month or year to count in below monthly rules: the plain
    // weekday.
    QTest::newRow("weekly-interval-2-ordinal-sunday")
            << QStringLiteral("FREQ=WEEKLY;INTERVAL=2;COUNT=3;BYDAY=-1SU") << utc(2024, 1, 7, 9)
            << QList<QDateTime>{utc(2024, 1, 7, 9), utc(2024, 1, 21, 9), utc(2024, 2, 4, 9)};
    QTest::newRow("daily-ordinal-weekdays")
            << QStringLiteral("FREQ=DAILY;COUNT=4;BYDAY=1MO,-1FR") << utc(2024, 1, 1, 9)
            << QList<QDateTime>{utc(2024, 1, 1, 9), utc(2024, 1, 5, 9), utc(2024, 1, 8, 9),
                                utc(2024, 1, 12, 9)};
    // Steps of 8 hours from Friday 20:00 hit 04:00, 12:00 and 20:00. The weekday only filters
    // these hits, so after Saturday the 6th the next one is at 04:00 on Saturday the 13th.
    QTest::newRow("hourly-ordinal-weekday")
            << QStringLiteral("FREQ=HOURLY;INTERVAL=8;COUNT=4;BYDAY=2SA") << utc(2024, 1, 5, 20)
            << QList<QDateTime>{utc(2024, 1, 6, 4), utc(2024, 1, 6, 12), utc(2024, 1, 6, 20),
                                utc(2024, 1, 13, 4)};
    QTest::newRow("floating-daily")
            << QStringLiteral("FREQ=DAILY;COUNT=2")
            << DateTimeUtils::makeLocalDateTime(QDate(2024, 3, 30), QTime(9, 0))
            << QList<QDateTime>{DateTimeUtils::makeLocalDateTime(QDate(2024, 3, 30), QTime(9, 0)),
                                DateTimeUtils::makeLocalDateTime(QDate(2024, 3, 31), QTime(9, 0))};
}

void tst_RecurrenceRule::expansion()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QList<QDateTime>, expected);
    std::unique_ptr<RR> r(ruleFromText(rule, start));
    QVERIFY2(r, qPrintable(rule));
    // One more than expected is requested, so that for a bounded rule the size check below catches
    // an occurrence past its end.
    const QList<QDateTime> walked = walk(*r, int(expected.size()) + 1);
    const bool bounded =
            rule.contains(QLatin1String("COUNT")) || rule.contains(QLatin1String("UNTIL"));
    QCOMPARE(walked.mid(0, expected.size()), expected);
    for (int i = 0; i < expected.size(); ++i) {
        // Equality of QDateTime looks at the instant and not at the zone it is expressed in, so
        // equal lists leave the form open. Each pair is therefore compared again with
        // COMPARE_IDENTICAL.
        COMPARE_IDENTICAL(walked.at(i), expected.at(i));
    }
    if (bounded) {
        QCOMPARE(walked.size(), expected.size());
        COMPARE_IDENTICAL(r->endDt(), expected.last());
    }
    // The window opens three days before the start, so an occurrence listed too early would make
    // the lists differ.
    QCOMPARE(r->timesInInterval(start.addDays(-3), expected.last()), expected);
    for (const QDateTime &dt : expected) {
        QVERIFY(r->recursAt(dt));
        QVERIFY(r->recursOn(dt.date(), dt.timeZone()));
    }
    // The count includes an occurrence that lies exactly at the time asked for.
    QCOMPARE(r->durationTo(expected.last()), int(expected.size()));
    // Goes back through the same occurrences one call at a time. Before the first there must be
    // nothing, even where the start lies earlier because it does not match the rule.
    for (int i = expected.size() - 1; i > 0; --i) {
        QCOMPARE(r->getPreviousDate(expected.at(i)), expected.at(i - 1));
    }
    QVERIFY(!r->getPreviousDate(expected.first()).isValid());
}

void tst_RecurrenceRule::expansionUnderOtherLocalZones()
{
    // Floating rows are built under Berlin; they describe the same clock readings elsewhere.
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QList<QDateTime>, expected);
    for (const char *tz : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        TzGuard guard(tz);
        // A floating value has to be built again after the guard has changed the zone, from its
        // date and clock time. Values with a zone of their own name the same instants everywhere
        // and pass through unchanged.
        const auto relocal = [](const QDateTime &dt) {
            return dt.timeSpec() == Qt::LocalTime
                    ? DateTimeUtils::makeLocalDateTime(dt.date(), dt.time())
                    : dt;
        };
        QList<QDateTime> want;
        for (const QDateTime &dt : std::as_const(expected)) {
            want.append(relocal(dt));
        }
        std::unique_ptr<RR> r(ruleFromText(rule, relocal(start)));
        QVERIFY2(r, qPrintable(rule));
        QCOMPARE(walk(*r, int(want.size())), want);
        QCOMPARE(r->timesInInterval(relocal(start), want.last()), want);
    }
}

void tst_RecurrenceRule::transitions_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QList<QDateTime>>("expected");
    // A wall-clock time in a spring-forward gap moves forward by the gap's length and is
    // still that day's occurrence.
    QTest::newRow("berlin-daily-0230-gap")
            << QStringLiteral("FREQ=DAILY;COUNT=3") << at(berlin(), 2024, 3, 30, 2, 30)
            << QList<QDateTime>{at(berlin(), 2024, 3, 30, 2, 30), at(berlin(), 2024, 3, 31, 3, 30),
                                at(berlin(), 2024, 4, 1, 2, 30)};
    // New York skips from 02:00 to 03:00 on 10 March 2024, so 02:30 becomes 03:30.
    QTest::newRow("new-york-daily-0230-gap")
            << QStringLiteral("FREQ=DAILY;COUNT=2") << at(newYork(), 2024, 3, 9, 2, 30)
            << QList<QDateTime>{at(newYork(), 2024, 3, 9, 2, 30),
                                at(newYork(), 2024, 3, 10, 3, 30)};
    // In a fold the earlier offset is taken.
    QTest::newRow("berlin-daily-0230-fold")
            << QStringLiteral("FREQ=DAILY;COUNT=3") << at(berlin(), 2024, 10, 26, 2, 30)
            << QList<QDateTime>{
                       at(berlin(), 2024, 10, 26, 2, 30),
                       QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toTimeZone(berlin()),
                       at(berlin(), 2024, 10, 28, 2, 30)};
    // The expected instant is written in UTC because 01:30 happens twice that night. The first is
    // in summer time at 05:30 UTC, the second an hour later at 06:30 UTC.
    QTest::newRow("new-york-daily-0130-fold")
            << QStringLiteral("FREQ=DAILY;COUNT=2") << at(newYork(), 2024, 11, 2, 1, 30)
            << QList<QDateTime>{
                       at(newYork(), 2024, 11, 2, 1, 30),
                       QDateTime(QDate(2024, 11, 3), QTime(5, 30), Qt::UTC).toTimeZone(newYork())};
    // An hourly rule with a restriction walks the wall clock, once through the fold's hour.
    QTest::newRow("berlin-hourly-byminute-fold")
            << QStringLiteral("FREQ=HOURLY;COUNT=4;BYMINUTE=15") << at(berlin(), 2024, 10, 27, 1, 0)
            << QList<QDateTime>{
                       at(berlin(), 2024, 10, 27, 1, 15), at(berlin(), 2024, 10, 27, 2, 15),
                       at(berlin(), 2024, 10, 27, 3, 15), at(berlin(), 2024, 10, 27, 4, 15)};
    // A fixed step counts elapsed time instead.
    QTest::newRow("berlin-hourly-fixed-step-fold")
            << QStringLiteral("FREQ=HOURLY;COUNT=3") << at(berlin(), 2024, 10, 27, 1, 30)
            << QList<QDateTime>{at(berlin(), 2024, 10, 27, 1, 30),
                                at(berlin(), 2024, 10, 27, 2, 30),
                                at(berlin(), 2024, 10, 27, 2, 30).addSecs(3600)};
}

void tst_RecurrenceRule::transitions()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QList<QDateTime>, expected);
    // The rows carry their own zones, so the answers must be the same when the process's zone is
    // the rule's zone and when it has transitions at quite different dates.
    for (const char *tz : {"Europe/Berlin", "Pacific/Auckland"}) {
        TzGuard guard(tz);
        std::unique_ptr<RR> r(ruleFromText(rule, start));
        QVERIFY2(r, qPrintable(rule));
        const QList<QDateTime> walked = walk(*r, int(expected.size()) + 1);
        QCOMPARE(walked, expected);
        for (int i = 0; i < expected.size(); ++i) {
            COMPARE_IDENTICAL(walked.at(i), expected.at(i));
        }
        QCOMPARE(r->timesInInterval(start, expected.last().addDays(3)), expected);
        QCOMPARE(r->durationTo(expected.last()), int(expected.size()));
        // Needs at least two expected occurrences in a row of the table.
        QCOMPARE(r->getPreviousDate(expected.last()), expected.at(expected.size() - 2));
        for (const QDateTime &dt : expected) {
            QVERIFY2(r->recursAt(dt), qPrintable(dt.toString(Qt::ISODate)));
            QVERIFY2(r->recursOn(dt.date(), start.timeZone()), qPrintable(dt.toString()));
        }
    }
}

void tst_RecurrenceRule::gapPointQueries_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("moved");
    // The moved clock time on the following day, a reading that only a moved occurrence may have.
    QTest::addColumn<QDateTime>("dayAfter");
    // 02:30 does not exist on 31 March 2024 in Berlin: that day's occurrence is 03:30 CEST.
    QTest::newRow("zoned") << at(berlin(), 2024, 3, 29, 2, 30) << at(berlin(), 2024, 3, 31, 3, 30)
                           << at(berlin(), 2024, 4, 1, 3, 30);
    // The same in floating time; TZ is Europe/Berlin during the test.
    QTest::newRow("floating") << QDateTime(QDate(2024, 3, 29), QTime(2, 30), Qt::LocalTime)
                              << QDateTime(QDate(2024, 3, 31), QTime(3, 30), Qt::LocalTime)
                              << QDateTime(QDate(2024, 4, 1), QTime(3, 30), Qt::LocalTime);
}

void tst_RecurrenceRule::gapPointQueries()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, moved);
    QFETCH(QDateTime, dayAfter);
    // Set before the rule is built and queried, because the floating row meets the gap only where
    // the local zone has it.
    TzGuard guard("Europe/Berlin");
    std::unique_ptr<RR> r(ruleFromText(QStringLiteral("FREQ=DAILY"), start));
    QVERIFY(r->recursAt(moved));
    // The same instant handed over in UTC. The query must judge the reading in the rule's zone and
    // not the clock time of its argument.
    QVERIFY(r->recursAt(moved.toUTC()));
    QVERIFY(r->dateMatchesRules(moved));
    // The day lists the time the occurrence really has, 03:30, and not the 02:30 asked for by the
    // rule.
    QCOMPARE(r->recurTimesOn(moved.date(), berlin()), QList<QTime>{QTime(3, 30)});
    QCOMPARE(r->getNextDate(moved.addSecs(-1)), moved);
    // Only the gap's day moves: 03:30 on other days is no occurrence of a 02:30 rule.
    QVERIFY(!r->recursAt(dayAfter));
    QVERIFY(!r->dateMatchesRules(dayAfter));
    QVERIFY(!r->recursAt(moved.addSecs(60)));
}

void tst_RecurrenceRule::hourlyQueries()
{
    // The only occurrence on 1 January UTC is at 23:30. Seen from Berlin that is 00:30 on the 2nd,
    // so there the 1st is empty and the 2nd begins with it.
    std::unique_ptr<RR> late(ruleFromText(QStringLiteral("FREQ=HOURLY"), utc(2024, 1, 1, 23, 30)));
    QVERIFY(late->recursOn(QDate(2024, 1, 1), QTimeZone::utc()));
    QCOMPARE(late->timesInInterval(utc(2024, 1, 1, 23, 30), utc(2024, 1, 1, 23, 59, 59)),
             QList<QDateTime>{utc(2024, 1, 1, 23, 30)});
    QVERIFY(late->recurTimesOn(QDate(2024, 1, 1), berlin()).isEmpty());
    QCOMPARE(late->recurTimesOn(QDate(2024, 1, 2), berlin()).first(), QTime(0, 30));
    // A full day holds 24 hourly occurrences, from 00:30 to 23:30; the next midnight would not add
    // one.
    QCOMPARE(late->recurTimesOn(QDate(2024, 1, 2), QTimeZone::utc()).size(), 24);

    std::unique_ptr<RR> hourly(ruleFromText(QStringLiteral("FREQ=HOURLY"), utc(2024, 1, 1, 9)));
    // Asked from long before the start, the answer is the start itself and not a step of the grid
    // extended backwards.
    COMPARE_IDENTICAL(hourly->getNextDate(utc(2023, 5, 5, 9)), utc(2024, 1, 1, 9));
    COMPARE_IDENTICAL(hourly->getNextDate(utc(2024, 1, 1, 10)), utc(2024, 1, 1, 11));
    COMPARE_IDENTICAL(hourly->getNextDate(utc(2024, 1, 1, 10, 59, 59)), utc(2024, 1, 1, 11));
    // A query in another zone answers in the rule's zone.
    COMPARE_IDENTICAL(hourly->getNextDate(at(berlin(), 2024, 1, 1, 11, 30)), utc(2024, 1, 1, 11));
    QCOMPARE(hourly->timesInInterval(utc(2024, 1, 1, 12), utc(2024, 1, 1, 13)),
             (QList<QDateTime>{utc(2024, 1, 1, 12), utc(2024, 1, 1, 13)}));

    std::unique_ptr<RR> count(
            ruleFromText(QStringLiteral("FREQ=HOURLY;COUNT=3"), utc(2024, 1, 1, 0)));
    // The three occurrences are at 00:00, 01:00 and 02:00. The count up to a time includes that
    // time, stays at 3 after the end and is 0 before the start.
    QCOMPARE(count->durationTo(utc(2024, 1, 1, 0)), 1);
    QCOMPARE(count->durationTo(utc(2024, 1, 1, 1, 59)), 2);
    QCOMPARE(count->durationTo(utc(2024, 1, 1, 2)), 3);
    QCOMPARE(count->durationTo(utc(2025, 1, 1, 2)), 3);
    QCOMPARE(count->durationTo(utc(2023, 1, 1, 9)), 0);
    QVERIFY(!count->getPreviousDate(utc(2024, 1, 1, 0)).isValid());
    COMPARE_IDENTICAL(count->getPreviousDate(utc(2024, 6, 1, 9)), utc(2024, 1, 1, 2));
    QVERIFY(!count->getNextDate(utc(2024, 1, 1, 2)).isValid());
    // The overload for a date covers the whole day, so all three occurrences fall into it.
    QCOMPARE(count->durationTo(QDate(2024, 1, 1)), 3);
}

void tst_RecurrenceRule::recursAtIgnoresSetPos()
{
    std::unique_ptr<RR> weekly(
            ruleFromText(QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR"), utc(2024, 1, 1, 9)));
    QVERIFY(weekly->recursAt(utc(2024, 1, 10, 9)));
    QVERIFY(!weekly->recursAt(utc(2024, 1, 10, 10)));
    QVERIFY(!weekly->recursAt(utc(2024, 1, 11, 9)));
    // dateMatchesRules() looks at the BY parts alone. 11 January 2023 is a Wednesday a year before
    // the start and still matches, where recursAt() would refuse it.
    QVERIFY(weekly->dateMatchesRules(utc(2023, 1, 11, 9)));

    std::unique_ptr<RR> last(ruleFromText(
            QStringLiteral("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"), utc(2024, 1, 1, 9)));
    // recursOn() applies BYSETPOS and accepts only the last weekday of January, Wednesday the
    // 31st. recursAt() below leaves the position out and therefore also accepts Tuesday the 30th;
    // Saturday 3 February fails both.
    QVERIFY(last->recursOn(QDate(2024, 1, 31), QTimeZone::utc()));
    QVERIFY(!last->recursOn(QDate(2024, 1, 30), QTimeZone::utc()));
    QVERIFY(!last->recursOn(QDate(2024, 2, 3), QTimeZone::utc()));
    QVERIFY(last->recursAt(utc(2024, 1, 30, 9)));
    QVERIFY(!last->recursAt(utc(2024, 2, 3, 9)));
}

void tst_RecurrenceRule::ordinalWeekdayBelowMonthly()
{
    // The rule keeps the position it was given; only its reading ignores it.
    std::unique_ptr<RR> ordinal(ruleFromText(QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=-1SU,SU"),
                                             utc(2024, 1, 7, 9)));
    std::unique_ptr<RR> plain(
            ruleFromText(QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=SU"), utc(2024, 1, 7, 9)));
    // Both entries read as plain Sunday here. The rule still reports them as given and stays
    // unequal to the plain one, while the walks are the same and list no Sunday twice.
    QCOMPARE(ordinal->byDays(), (QList<RR::WDayPos>{RR::WDayPos(-1, 7), RR::WDayPos(0, 7)}));
    QVERIFY(!(*ordinal == *plain));
    QCOMPARE(walk(*ordinal, 30), walk(*plain, 30));
    // 14 January is a Sunday in the week that INTERVAL=2 passes over. It matches the BY parts but
    // does not recur. 22 December is 350 days, or 50 weeks, after the start and so falls into a
    // week that counts.
    QVERIFY(ordinal->dateMatchesRules(utc(2024, 1, 14, 9)));
    QVERIFY(!ordinal->recursAt(utc(2024, 1, 14, 9)));
    QVERIFY(ordinal->recursAt(utc(2024, 12, 22, 9)));
    QCOMPARE(ordinal->recurTimesOn(QDate(2024, 3, 3), QTimeZone::utc()), QList<QTime>{QTime(9, 0)});
    COMPARE_IDENTICAL(ordinal->getPreviousDate(utc(2024, 1, 21, 9)), utc(2024, 1, 7, 9));
}

void tst_RecurrenceRule::walkMatchesBulk_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("steps");
    QString minutes;
    for (int i = 0; i < 60; ++i) {
        // The list must not end in a comma, so the last value gets none.
        minutes += QString::number(i) + (i < 59 ? QStringLiteral(",") : QString());
    }
    // 4320 occurrences a day: more than a walk keeps between calls.
    QTest::newRow("large-intervals")
            << QStringLiteral("FREQ=DAILY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,"
                              "19,20,21,22,23;BYMINUTE=%1;BYSECOND=0,20,40")
                       .arg(minutes)
            << at(berlin(), 2024, 5, 10, 23, 55) << 30;
    // Six occurrences a week make 600 steps cover about two years, with changes in both
    // directions. On the spring Sunday 02:00 moves to 03:00, where BYHOUR=3 already has an
    // occurrence, and the instant must come up once.
    QTest::newRow("weekly-across-transitions")
            << QStringLiteral("FREQ=WEEKLY;BYDAY=SA,SU;BYHOUR=1,2,3") << at(berlin(), 2024, 3, 1, 9)
            << 600;
    // Weeks 1, 52 and 53 lie around the turn of the year, where an interval's occurrences can fall
    // into the neighbouring calendar year and the order between intervals is easiest to get wrong.
    QTest::newRow("week-years") << QStringLiteral("FREQ=YEARLY;BYWEEKNO=1,52,53;BYDAY=MO,FR,SU")
                                << at(berlin(), 2019, 12, 1, 9) << 300;
    QTest::newRow("hourly-fold") << QStringLiteral("FREQ=HOURLY;BYMINUTE=0,30")
                                 << at(berlin(), 2024, 10, 26, 22) << 200;
}

void tst_RecurrenceRule::walkMatchesBulk()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(int, steps);
    std::unique_ptr<RR> r(ruleFromText(rule, start));
    // One call per occurrence, forwards and backwards, gives what one bulk call lists.
    const QList<QDateTime> walked = walk(*r, steps);
    // None of these rules has an end, so a shorter walk means that the search gave up.
    QCOMPARE(walked.size(), steps);
    const QList<QDateTime> listed = r->timesInInterval(start, walked.last());
    QCOMPARE(walked, listed);
    for (qsizetype i = 0; i < walked.size(); ++i) {
        COMPARE_IDENTICAL(walked.at(i), listed.at(i));
    }
    // The way back uses the result of each call as the next question, as a caller would, so that a
    // single wrong step shows in what follows.
    QDateTime dt = walked.last();
    for (qsizetype i = walked.size() - 2; i >= 0; --i) {
        dt = r->getPreviousDate(dt);
        COMPARE_IDENTICAL(dt, walked.at(i));
    }
}

void tst_RecurrenceRule::nextFromWeekYearInJanuary_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("expected");
    // Week 53 of 2020 ends on Sunday 3 January 2021: its Friday belongs to the 2020 interval.
    QTest::newRow("utc") << utc(2020, 6, 1, 9) << utc(2021, 1, 1, 9);
    QTest::newRow("berlin") << at(berlin(), 2020, 6, 1, 9) << at(berlin(), 2021, 1, 1, 9);
    QTest::newRow("floating") << DateTimeUtils::makeLocalDateTime(QDate(2020, 6, 1), QTime(9, 0))
                              << DateTimeUtils::makeLocalDateTime(QDate(2021, 1, 1), QTime(9, 0));
}

void tst_RecurrenceRule::nextFromWeekYearInJanuary()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, expected);
    std::unique_ptr<RR> rule(
            ruleFromText(QStringLiteral("FREQ=YEARLY;BYWEEKNO=53;BYDAY=FR"), start));
    // Asked cold, after a walk reached that occurrence, and from between walked answers.
    COMPARE_IDENTICAL(rule->getNextDate(expected.addSecs(-3600)), expected);
    COMPARE_IDENTICAL(rule->getNextDate(start), expected);
    COMPARE_IDENTICAL(rule->getNextDate(expected.addSecs(-60)), expected);
    COMPARE_IDENTICAL(rule->getNextDate(expected.addDays(-3)), expected);
    // 2026 is the next year with 53 weeks, and the Friday of that week is again 1 January.
    QCOMPARE(rule->getNextDate(expected).date(), QDate(2027, 1, 1));
}

void tst_RecurrenceRule::recursOn_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QList<QDate>>("days"); // the days of January 2024 it recurs on
    QTest::newRow("weekly-utc") << QStringLiteral("FREQ=WEEKLY;BYDAY=TU") << utc(2024, 1, 1, 9)
                                << QTimeZone::utc()
                                << QList<QDate>{{2024, 1, 2},
                                                {2024, 1, 9},
                                                {2024, 1, 16},
                                                {2024, 1, 23},
                                                {2024, 1, 30}};
    // 23:30 UTC is the next day in Berlin.
    QTest::newRow("daily-late-seen-from-berlin")
            << QStringLiteral("FREQ=DAILY;INTERVAL=10") << utc(2024, 1, 1, 23, 30) << berlin()
            << QList<QDate>{{2024, 1, 2}, {2024, 1, 12}, {2024, 1, 22}};
    // Steps of three days from the 5th give the 5th and the 8th; the 11th would follow but exceeds
    // the count.
    QTest::newRow("count-limited")
            << QStringLiteral("FREQ=DAILY;COUNT=2;INTERVAL=3") << utc(2024, 1, 5, 9)
            << QTimeZone::utc() << QList<QDate>{{2024, 1, 5}, {2024, 1, 8}};
    // UNTIL falls on the very first moment of 4 January and is inclusive, so that day still has an
    // occurrence.
    QTest::newRow("until-at-midnight")
            << QStringLiteral("FREQ=DAILY;UNTIL=20240104T000000Z") << utc(2024, 1, 2, 0)
            << QTimeZone::utc() << QList<QDate>{{2024, 1, 2}, {2024, 1, 3}, {2024, 1, 4}};
    // An occurrence at the next midnight is on the next day only.
    QTest::newRow("setpos-keeps-next-midnight")
            << QStringLiteral("FREQ=WEEKLY;BYDAY=SA,SU;BYHOUR=0;BYSETPOS=-1") << utc(2024, 1, 1, 0)
            << QTimeZone::utc()
            << QList<QDate>{{2024, 1, 7}, {2024, 1, 14}, {2024, 1, 21}, {2024, 1, 28}};
    // The last of the 34 occurrences is 33 steps of 15 s after midnight, at 00:08:15, so none
    // leaves the day.
    QTest::newRow("fixed-step-from-midnight")
            << QStringLiteral("FREQ=SECONDLY;INTERVAL=15;COUNT=34") << utc(2024, 1, 10, 0)
            << QTimeZone::utc() << QList<QDate>{{2024, 1, 10}};
    // 23:00 UTC is midnight in Berlin. The three occurrences are there at 00:00 and 12:00 on the
    // 10th and at 00:00 on the 11th.
    QTest::newRow("fixed-step-seen-from-berlin")
            << QStringLiteral("FREQ=HOURLY;INTERVAL=12;COUNT=3") << utc(2024, 1, 9, 23) << berlin()
            << QList<QDate>{{2024, 1, 10}, {2024, 1, 11}};
    // The last occurrence of the count starts its interval.
    QTest::newRow("count-ends-at-interval-start")
            << QStringLiteral("FREQ=HOURLY;BYHOUR=11,4,21,1;COUNT=11") << utc(2024, 1, 2, 8)
            << QTimeZone::utc()
            << QList<QDate>{{2024, 1, 2}, {2024, 1, 3}, {2024, 1, 4}, {2024, 1, 5}};
    // Counted from the end of a month of 31 days, -2 is the 30th and -31 is the 1st.
    QTest::newRow("daily-days-from-month-end")
            << QStringLiteral("FREQ=DAILY;BYMONTHDAY=-2,-31") << utc(2023, 12, 1, 9)
            << QTimeZone::utc() << QList<QDate>{{2024, 1, 1}, {2024, 1, 30}};
    // January 2024 has no Friday the 13th. The empty list makes recursOn() check a day outside the
    // month as well.
    QTest::newRow("monthly-13th-friday")
            << QStringLiteral("FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13") << utc(2023, 1, 1, 9)
            << QTimeZone::utc() << QList<QDate>{};
    QTest::newRow("weekly-ordinal-weekday")
            << QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=-1SU") << at(berlin(), 2024, 1, 7, 9)
            << berlin() << QList<QDate>{{2024, 1, 7}, {2024, 1, 21}};
    // 00:30 on a Sunday in Berlin is still Saturday in UTC, so the Sundays below can come only
    // from the rule's own zone.
    QTest::newRow("invalid-zone-means-rule-zone")
            << QStringLiteral("FREQ=WEEKLY;BYDAY=SU") << at(berlin(), 2024, 1, 1, 0, 30)
            << QTimeZone()
            << QList<QDate>{{2024, 1, 7}, {2024, 1, 14}, {2024, 1, 21}, {2024, 1, 28}};
}

void tst_RecurrenceRule::recursOn()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QTimeZone, zone);
    QFETCH(QList<QDate>, days);
    std::unique_ptr<RR> r(ruleFromText(rule, start));
    QVERIFY2(r, qPrintable(rule));
    QList<QDate> found;
    // The last day of December is included to catch a recurrence reported one day early.
    for (QDate day(2023, 12, 31); day <= QDate(2024, 1, 31); day = day.addDays(1)) {
        if (r->recursOn(day, zone)) {
            found.append(day);
        }
    }
    if (!days.isEmpty()) {
        QCOMPARE(found, days);
    } else {
        QCOMPARE(found, QList<QDate>());
        // An empty result would also come from a query that always says no. So the Friday the 13th
        // rule must recur on 13 October 2023. The date is fixed, so a further row without days
        // would have to recur on it too.
        QVERIFY(r->recursOn(QDate(2023, 10, 13), QTimeZone::utc()));
    }
}

void tst_RecurrenceRule::allDayRules()
{
    std::unique_ptr<RR> rule(
            ruleFromText(QStringLiteral("FREQ=WEEKLY;COUNT=3;BYDAY=MO,TH"), utc(2024, 1, 1, 0)));
    rule->setAllDay(true);
    // An all-day rule has days but no times, so the list of times is empty even on a day on which
    // the rule recurs.
    QVERIFY(rule->recurTimesOn(QDate(2024, 1, 1), QTimeZone::utc()).isEmpty());
    QList<QDate> found;
    for (QDate day(2023, 12, 1); day <= QDate(2024, 2, 1); day = day.addDays(1)) {
        // The rule starts in UTC and is asked about days in Berlin. For all-day rules the dates do
        // not shift with the zone: Monday 1, Thursday 4 and Monday 8 January.
        if (rule->recursOn(day, berlin())) {
            found.append(day);
        }
    }
    QCOMPARE(found, (QList<QDate>{{2024, 1, 1}, {2024, 1, 4}, {2024, 1, 8}}));
    // The clock time is ignored for an all-day rule, so 17:00 on a matching day counts.
    QVERIFY(rule->recursAt(utc(2024, 1, 4, 17)));
    QVERIFY(!rule->recursAt(utc(2024, 1, 5, 17)));
}

void tst_RecurrenceRule::timesInIntervalBounds()
{
    std::unique_ptr<RR> until(
            ruleFromText(QStringLiteral("FREQ=DAILY;UNTIL=20240110T090000Z"), utc(2024, 1, 1, 9)));
    // Windows wholly before the start or one second after the last occurrence are empty. A window
    // that reaches past the end is cut there.
    QVERIFY(until->timesInInterval(utc(2023, 1, 1, 9), utc(2023, 12, 31, 9)).isEmpty());
    QVERIFY(until->timesInInterval(utc(2024, 1, 10, 9, 0, 1), utc(2024, 3, 1, 9)).isEmpty());
    QCOMPARE(until->timesInInterval(utc(2024, 1, 9, 9), utc(2024, 3, 1, 9)),
             (QList<QDateTime>{utc(2024, 1, 9, 9), utc(2024, 1, 10, 9)}));
    // Both ends are included.
    QCOMPARE(until->timesInInterval(utc(2024, 1, 2, 9), utc(2024, 1, 3, 9)),
             (QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 3, 9)}));
    QVERIFY(!until->getNextDate(utc(2024, 1, 10, 9)).isValid());
    COMPARE_IDENTICAL(until->getPreviousDate(utc(2025, 1, 1, 9)), utc(2024, 1, 10, 9));
    // The count stops at the end of the rule: ten days from 1 to 10 January, however late the time
    // asked for.
    QCOMPARE(until->durationTo(utc(2030, 1, 1, 9)), 10);
}

void tst_RecurrenceRule::endAtIntervalStart_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("last"); // an occurrence at the very start of its interval
    QTest::addColumn<int>("count"); // occurrences from the start up to last
    QTest::newRow("daily-at-midnight") << QStringLiteral("FREQ=DAILY;BYHOUR=0")
                                       << utc(2024, 1, 1, 0) << utc(2024, 1, 3, 0) << 3;
    // Three times an hour, at 09:00, 09:20 and 09:40, on three days make nine. The minutes are
    // given out of order on purpose of the test: the last one, 09:40, is not the last in the list.
    QTest::newRow("minutely-by-hour") << QStringLiteral("FREQ=MINUTELY;BYHOUR=9;BYMINUTE=0,40,20")
                                      << utc(2022, 2, 22, 7, 30) << utc(2022, 2, 24, 9, 40) << 9;
    // Seven weeks from Monday 27 April lead to 15 June, 3 August and 21 September. Midnight on
    // Monday is the first instant of a week with WKST=MO.
    QTest::newRow("weekly-monday-midnight-berlin")
            << QStringLiteral("FREQ=WEEKLY;INTERVAL=7;WKST=MO") << at(berlin(), 2026, 4, 27, 0)
            << at(berlin(), 2026, 9, 21, 0) << 4;
    // Of the steps of 15 s, those at second 0 remain, one a minute. 22:00 to 22:11 makes twelve,
    // and 02:11 UTC is 22:11 in New York on the evening before.
    QTest::newRow("secondly-until")
            << QStringLiteral("FREQ=SECONDLY;INTERVAL=15;BYSECOND=0;UNTIL=20010826T021100Z")
            << at(newYork(), 2001, 8, 25, 22, 0) << at(newYork(), 2001, 8, 25, 22, 11) << 12;
    QTest::newRow("daily-until-midnight")
            << QStringLiteral("FREQ=DAILY;BYHOUR=0;UNTIL=20240103T000000Z") << utc(2024, 1, 1, 0)
            << utc(2024, 1, 3, 0) << 3;
}

// The interval that begins exactly at the end asked for must still be expanded.
void tst_RecurrenceRule::endAtIntervalStart()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, last);
    QFETCH(int, count);
    std::unique_ptr<RR> r(ruleFromText(rule, start));
    QVERIFY2(r, qPrintable(rule));
    const QList<QDateTime> list = r->timesInInterval(start.addDays(-1), last);
    QCOMPARE(list.size(), count);
    COMPARE_IDENTICAL(list.last(), last);
    QCOMPARE(r->durationTo(last), count);
    // A second before last the count is one lower, so the occurrence is counted exactly at its
    // time and not for its whole interval.
    QCOMPARE(r->durationTo(last.addSecs(-1)), count - 1);
    COMPARE_IDENTICAL(r->getNextDate(last.addSecs(-1)), last);
    // Takes the occurrence before last as its starting point, which needs a count of at least two
    // in the table.
    COMPARE_IDENTICAL(r->getNextDate(list.at(count - 2)), last);
    QVERIFY(r->recursAt(last));
    QVERIFY(r->recursOn(last.date(), last.timeZone()));
}

void tst_RecurrenceRule::countCache()
{
    std::unique_ptr<RR> rule(
            ruleFromText(QStringLiteral("FREQ=DAILY;COUNT=20000;BYHOUR=9"), utc(2000, 1, 1, 9)));
    bool ok = true;
    // With 20000 occurrences the count does not fit the cache, so the end is unknown: endDt()
    // answers invalid and clears ok instead of giving the last cached date.
    QVERIFY(!rule->endDt(&ok).isValid());
    QVERIFY(!ok);
    // The cache holds 10001 occurrences; a list reaching into it says it is incomplete.
    const QList<QDateTime> list = rule->timesInInterval(utc(2027, 5, 1, 9), utc(2027, 5, 31, 9));
    // The 10001st day from 1 January 2000 is 19 May 2027. The list thus holds 1 to 19 May and one
    // invalid date-time as the mark that it is incomplete, 20 entries together. Users of the list
    // must expect that entry.
    QCOMPARE(list.size(), 20);
    QVERIFY(!list.last().isValid());
    COMPARE_IDENTICAL(list.first(), utc(2027, 5, 1, 9));
    COMPARE_IDENTICAL(list.at(list.size() - 2), utc(2027, 5, 19, 9));
    // Past the cache the grid goes on.
    COMPARE_IDENTICAL(rule->getNextDate(utc(2027, 5, 19, 9)), utc(2027, 5, 20, 9));
    COMPARE_IDENTICAL(rule->getPreviousDate(utc(2027, 6, 2, 9)), utc(2027, 6, 1, 9));
    // Counting the start as 1, 19 May is number 10001, the last one that the cache knows.
    QCOMPARE(rule->durationTo(utc(2027, 5, 19, 9)), 10001);

    std::unique_ptr<RR> small(
            ruleFromText(QStringLiteral("FREQ=DAILY;COUNT=10000;BYHOUR=9"), utc(2000, 1, 1, 9)));
    QVERIFY(small->endDt(&ok).isValid());
    QVERIFY(ok);
    // A count of 10000 still fits, so the end is known: the last occurrence is 9999 days after the
    // first.
    COMPARE_IDENTICAL(small->endDt(), utc(2000, 1, 1, 9).addDays(9999));
    // Any change empties the cache.
    small->setDuration(2);
    COMPARE_IDENTICAL(small->endDt(), utc(2000, 1, 2, 9));
}

void tst_RecurrenceRule::previousDates_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("before");
    QTest::addColumn<QDateTime>("expected");
    // The weeks that count begin on 1 January, 22 January, 12 February and 4 March. The last
    // Friday before 1 March in one of them is 16 February.
    QTest::newRow("weekly-interval-3")
            << QStringLiteral("FREQ=WEEKLY;INTERVAL=3;BYDAY=MO,FR") << utc(2024, 1, 1, 9)
            << utc(2024, 3, 1, 9) << utc(2024, 2, 16, 9);
    // June has no 31st, so the search has to pass over an empty interval to reach 31 May.
    QTest::newRow("monthly-far-back")
            << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=31") << utc(2024, 1, 31, 9)
            << utc(2024, 7, 30, 9) << utc(2024, 5, 31, 9);
    QTest::newRow("until-clamps") << QStringLiteral("FREQ=DAILY;UNTIL=20240105T090000Z")
                                  << utc(2024, 1, 1, 9) << utc(2030, 1, 1, 9) << utc(2024, 1, 5, 9);
    // Steps of seven minutes reach 09:56; the next, 10:03, is past UNTIL. The answer is the last
    // step on the grid and not the UNTIL time itself.
    QTest::newRow("fixed-step-until")
            << QStringLiteral("FREQ=MINUTELY;INTERVAL=7;UNTIL=20240101T100000Z")
            << utc(2024, 1, 1, 9) << utc(2030, 1, 1, 9) << utc(2024, 1, 1, 9, 56);
    // The same grid with the start expressed in New York: 04:56 there is 09:56 UTC, and the answer
    // must come in the rule's zone though the question was in UTC.
    QTest::newRow("fixed-step-until-other-zone")
            << QStringLiteral("FREQ=MINUTELY;INTERVAL=7;UNTIL=20240101T100000Z")
            << at(newYork(), 2024, 1, 1, 4) << utc(2030, 1, 1, 9)
            << at(newYork(), 2024, 1, 1, 4, 56);
    // Half a second after an occurrence that occurrence is already in the past. Cutting the
    // question to whole seconds first would make it equal to 09:00:10 and give 09:00:00.
    QTest::newRow("fixed-step-subsecond")
            << QStringLiteral("FREQ=SECONDLY;INTERVAL=10") << utc(2024, 1, 1, 9)
            << utc(2024, 1, 1, 9, 0, 10).addMSecs(500) << utc(2024, 1, 1, 9, 0, 10);
    // The search is strictly before the time asked for, so the start has no predecessor.
    QTest::newRow("none-before-start") << QStringLiteral("FREQ=YEARLY") << utc(2024, 1, 1, 9)
                                       << utc(2024, 1, 1, 9) << QDateTime();
    // 30 February does not exist, so no interval has an occurrence. The search must come to an end
    // and answer invalid.
    QTest::newRow("yearly-no-match-for-ten-thousand-years")
            << QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30") << utc(2024, 1, 1, 9)
            << utc(2900, 1, 1, 9) << QDateTime();
}

void tst_RecurrenceRule::previousDates()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, before);
    QFETCH(QDateTime, expected);
    std::unique_ptr<RR> r(ruleFromText(rule, start));
    QVERIFY2(r, qPrintable(rule));
    COMPARE_IDENTICAL(r->getPreviousDate(before), expected);
}

void tst_RecurrenceRule::hostileRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QString all60, all24, all31, all366, all53, all12, allDays;
    for (int i = 0; i < 60; ++i) {
        all60 += QString::number(i) + QLatin1Char(',');
    }
    for (int i = 0; i < 24; ++i) {
        all24 += QString::number(i) + QLatin1Char(',');
    }
    for (int i = 1; i <= 31; ++i) {
        // Both signs of a day go in, as arg() replaces every %1 in the text: 5 adds "5,-5,". The
        // lists then name a day several times over, counted from the front and from the end.
        all31 += QStringLiteral("%1,-%1,").arg(i);
    }
    for (int i = 1; i <= 366; ++i) {
        all366 += QStringLiteral("%1,-%1,").arg(i);
    }
    for (int i = 1; i <= 53; ++i) {
        all53 += QStringLiteral("%1,-%1,").arg(i);
    }
    for (int i = 1; i <= 12; ++i) {
        all12 += QString::number(i) + QLatin1Char(',');
    }
    for (const char *day : {"MO", "TU", "WE", "TH", "FR", "SA", "SU"}) {
        allDays += QLatin1String(day) + QLatin1Char(',');
        for (int i = 1; i <= 5; ++i) {
            // Adds each position from both ends, such as "2MO,-2MO,", to the plain weekday above.
            allDays += QStringLiteral("%1%2,-%1%2,").arg(i).arg(QLatin1String(day));
        }
    }
    for (QString *s : {&all60, &all24, &all31, &all366, &all53, &all12, &allDays}) {
        // The loops leave a comma at the end of each list, removed here.
        s->chop(1);
    }
    const QString everything = QStringLiteral("BYSECOND=%1;BYMINUTE=%1;BYHOUR=%2;BYMONTHDAY=%3;"
                                              "BYMONTH=%4;BYYEARDAY=%5;BYWEEKNO=%6;BYDAY=%7")
                                       .arg(all60, all24, all31, all12, all366, all53, allDays);
    for (const char *freq : {"SECONDLY", "HOURLY", "DAILY", "YEARLY"}) {
        QTest::addRow("every-list-full-%s", freq)
                << QStringLiteral("FREQ=%1;").arg(QLatin1String(freq)) + everything
                << utc(2024, 1, 1, 9);
    }
    // The lists allow all 86400 seconds of a day. Two billion occurrences would take more than
    // 23000 days, so a query that listed them to find the end would not finish in reasonable time.
    QTest::newRow("time-lists-full-daily")
            << QStringLiteral("FREQ=DAILY;COUNT=2000000000;BYSECOND=%1;BYMINUTE=%1;BYHOUR=%2")
                       .arg(all60, all24)
            << utc(2024, 1, 1, 9);
    QTest::newRow("time-lists-full-secondly")
            << QStringLiteral("FREQ=SECONDLY;BYSECOND=%1;BYMINUTE=%1;BYHOUR=%2;BYMONTHDAY=%3")
                       .arg(all60, all24, all31)
            << utc(2024, 1, 1, 9);
    // A year has at most 366 dates at the one clock time, so position 400 lies outside the set and
    // picks nothing.
    QTest::newRow("yearly-monthdays-months")
            << QStringLiteral("FREQ=YEARLY;BYMONTHDAY=%1;BYMONTH=%2;BYSETPOS=-1,1,400")
                       .arg(all31, all12)
            << utc(2024, 1, 1, 9);
    QTest::newRow("contradictory-feb-30")
            << QStringLiteral("FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30,31;BYHOUR=1,2")
            << utc(2024, 1, 1, 9);
    QTest::newRow("contradictory-secondly")
            << QStringLiteral("FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30") << utc(2024, 1, 1, 9);
    // Week 1 lies around the new year and day 200 in July. Each list can be met alone but not
    // both, and with every weekday position there are many combinations to reject.
    QTest::newRow("contradictory-weekno-yearday")
            << QStringLiteral("FREQ=WEEKLY;BYWEEKNO=1;BYYEARDAY=200;BYDAY=%1").arg(allDays)
            << utc(2024, 1, 1, 9);
    QTest::newRow("huge-interval-yearly")
            << QStringLiteral("FREQ=YEARLY;INTERVAL=2147483647") << utc(2024, 1, 1, 9);
    // One step is about 245,000 years, so the second occurrence is out of reach and the arithmetic
    // that looks for it must not wrap around.
    QTest::newRow("huge-interval-hourly")
            << QStringLiteral("FREQ=HOURLY;INTERVAL=2147483647") << utc(2024, 1, 1, 9);
    QTest::newRow("huge-interval-hourly-restricted")
            << QStringLiteral("FREQ=HOURLY;INTERVAL=2147483647;BYMINUTE=5") << utc(2024, 1, 1, 9);
    // Count times interval is close to 2^62 seconds. That fits into 64 bits, but the same span in
    // milliseconds does not.
    QTest::newRow("huge-interval-secondly-count")
            << QStringLiteral("FREQ=SECONDLY;INTERVAL=2147483647;COUNT=2147483647")
            << utc(2024, 1, 1, 9);
    QTest::newRow("huge-count-minutely-restricted")
            << QStringLiteral("FREQ=MINUTELY;COUNT=2147483647;BYSECOND=1,2,3")
            << utc(2024, 1, 1, 9);
    QTest::newRow("huge-weekly-interval")
            << QStringLiteral("FREQ=WEEKLY;INTERVAL=2147483647;BYDAY=MO") << utc(2024, 1, 1, 9);
    QTest::newRow("start-in-gap") << QStringLiteral("FREQ=DAILY;BYHOUR=2;BYMINUTE=30")
                                  << at(berlin(), 2024, 3, 31, 2, 30);
    QTest::newRow("start-in-fold") << QStringLiteral("FREQ=MINUTELY;INTERVAL=7;BYHOUR=2")
                                   << at(berlin(), 2024, 10, 27, 2, 30);
    QTest::newRow("year-1") << QStringLiteral("FREQ=WEEKLY;BYWEEKNO=-1,1;BYDAY=MO;WKST=SU")
                            << utc(1, 1, 1, 9);
    QTest::newRow("year-9999") << QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR;BYSETPOS=-1")
                               << utc(9999, 11, 1, 9);
    QTest::newRow("year-9999-yearly") << QStringLiteral("FREQ=YEARLY;BYYEARDAY=-1,366")
                                      << at(berlin(), 9999, 12, 30, 23, 59, 59);
    // The years visited are 2001, 2005, 2009 and so on, all odd, and leap years are even: the rule
    // is valid in each part and has no occurrence.
    QTest::newRow("never-matching-leap-day")
            << QStringLiteral("FREQ=YEARLY;INTERVAL=4;BYMONTH=2;BYMONTHDAY=29")
            << utc(2001, 1, 1, 9);
    QTest::newRow("frequency-unset")
            << QStringLiteral("FREQ=MONTHLY;BYDAY=MO") << utc(2024, 1, 1, 9);
    // Without FREQ the rule has no period. It must still be built and answer the queries, whatever
    // lists it carries.
    QTest::newRow("none-period") << QStringLiteral("BYDAY=MO;BYHOUR=1;BYMINUTE=1;BYSECOND=1")
                                 << utc(2024, 1, 1, 9);
}

void tst_RecurrenceRule::hostileRules()
{
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    std::unique_ptr<RR> r(ruleFromText(rule, start));
    QVERIFY2(r, qPrintable(rule));
    // The window begins two days before the start, so that the first occurrence, if near, is found
    // by the list and by getNextDate() alike.
    const QDateTime from = start.addDays(-2);
    const QDateTime to = start.addDays(1);
    // Every query terminates, and the answers agree with each other.
    (void)r->endDt();
    const QDateTime next = r->getNextDate(from);
    const QDateTime previous = r->getPreviousDate(start.addYears(3));
    const QList<QDateTime> list = r->timesInInterval(from, to);
    if (next.isValid()) {
        QVERIFY(next >= start);
        QVERIFY(r->recursAt(next) || !r->bySetPos().isEmpty());
    }
    if (previous.isValid()) {
        QVERIFY(previous >= start);
    }
    for (const QDateTime &dt : list) {
        // An invalid entry is allowed, as the mark of an incomplete list; the others must lie
        // between the start and the end of the window.
        QVERIFY(!dt.isValid() || (dt >= start && dt <= to));
    }
    // An occurrence at each second from the start to the end of the window, one day later, makes
    // 86401, well below this limit.
    QVERIFY(list.size() <= 200000);
    if (!list.isEmpty() && list.first().isValid()) {
        // List and walk look from the same point, so they must agree on the first occurrence. An
        // empty list means that the next one, if there is one, lies after the window.
        COMPARE_IDENTICAL(next, list.first());
    } else if (list.isEmpty()) {
        QVERIFY(!next.isValid() || next > to);
    }
    int counted = 0;
    // The times ascend, so the count up to them may stay the same but must not fall.
    for (const QDateTime &t :
         {from, start, start.addSecs(1), start.addSecs(3600), to, start.addYears(3)}) {
        const int n = r->durationTo(t);
        QVERIFY2(n >= counted, qPrintable(t.toString(Qt::ISODate)));
        counted = n;
    }
    if (next.isValid()) {
        QVERIFY(r->durationTo(next) >= 1);
    }
    // recursOn() holds exactly on the days that list an occurrence.
    for (const QTimeZone &zone :
         {QTimeZone::utc(), berlin(), QTimeZone(QByteArrayLiteral("Asia/Kolkata"))}) {
        for (int k = -1; k <= 1; ++k) {
            const QDate day = start.date().addDays(k);
            const QDateTime dayStart = DateTimeUtils::makeDateTime(day, QTime(0, 0), zone);
            // Ends one millisecond before the next midnight, since the window is inclusive and
            // midnight belongs to the next day. The end is found by adding a day and not 24 hours,
            // as days with a transition have another length.
            const QList<QDateTime> listed =
                    r->timesInInterval(dayStart, DateTimeUtils::addDays(dayStart, 1).addMSecs(-1));
            // Invalid entries are left out: the mark of an incomplete list is no occurrence of the
            // day.
            const bool any = std::any_of(listed.cbegin(), listed.cend(),
                                         [](const QDateTime &dt) { return dt.isValid(); });
            QVERIFY2(r->recursOn(day, zone) == any,
                     qPrintable(day.toString(Qt::ISODate) + QLatin1Char(' ')
                                + QString::fromLatin1(zone.id())));
        }
    }
    (void)r->recurTimesOn(start.date(), QTimeZone::utc());
    (void)r->dateMatchesRules(start);
}

void tst_RecurrenceRule::outOfRangeValues_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("equivalent");
    QTest::newRow("byhour-25") << QStringLiteral("FREQ=DAILY;BYHOUR=25,9")
                               << QStringLiteral("FREQ=DAILY;BYHOUR=9");
    // No month has a 40th day from either end, so both values drop out and the 3rd remains.
    QTest::newRow("bymonthday-40") << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=40,-40,3")
                                   << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=3");
    QTest::newRow("bymonth-13") << QStringLiteral("FREQ=YEARLY;BYMONTH=13,0,2")
                                << QStringLiteral("FREQ=YEARLY;BYMONTH=2");
    // Duplicates go before BYSETPOS is applied. Otherwise position 2 of 9,9,9,10 would be 9
    // o'clock again and not 10.
    QTest::newRow("duplicates") << QStringLiteral("FREQ=DAILY;BYHOUR=9,9,10,9;BYSETPOS=2")
                                << QStringLiteral("FREQ=DAILY;BYHOUR=9,10;BYSETPOS=2");
    QTest::newRow("bysetpos-0-is-first") << QStringLiteral("FREQ=DAILY;BYHOUR=9,10;BYSETPOS=0")
                                         << QStringLiteral("FREQ=DAILY;BYHOUR=9,10;BYSETPOS=1");
    // Position 2 picks 10 o'clock and the others lie far outside the set of two. -2147483648 is
    // included because it has no positive counterpart in an int.
    QTest::newRow("bysetpos-far-out") << QStringLiteral(
            "FREQ=DAILY;BYHOUR=9,10;BYSETPOS=2147483647,-2147483647,-2147483648,2")
                                      << QStringLiteral("FREQ=DAILY;BYHOUR=10");
    // A list with nothing but invalid values matches nothing. It must not be treated as an absent
    // list, which would take the hour from the start and recur daily.
    QTest::newRow("only-invalid-values-give-nothing")
            << QStringLiteral("FREQ=DAILY;BYHOUR=24")
            << QStringLiteral("FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30");
}

void tst_RecurrenceRule::outOfRangeValues()
{
    QFETCH(QString, rule);
    QFETCH(QString, equivalent);
    std::unique_ptr<RR> r(ruleFromText(rule, utc(2024, 1, 1, 0)));
    QVERIFY2(r, qPrintable(rule));
    std::unique_ptr<RR> e(ruleFromText(equivalent, utc(2024, 1, 1, 0)));
    QVERIFY2(e, qPrintable(equivalent));
    QCOMPARE(r->timesInInterval(utc(2024, 1, 1, 9), utc(2024, 12, 31, 9)),
             e->timesInInterval(utc(2024, 1, 1, 9), utc(2024, 12, 31, 9)));
    // The lists stay as given.
    QCOMPARE(r->rrule(), rule);
    // Makes sure that the row compares two different rules. Only these four lists are looked at,
    // so a row that differs in seconds, minutes, weekdays or year days alone would fail here.
    QVERIFY(r->byHours() != e->byHours() || r->byMonthDays() != e->byMonthDays()
            || r->byMonths() != e->byMonths() || r->bySetPos() != e->bySetPos());
}

void tst_RecurrenceRule::frequencyZero()
{
    RR rule;
    rule.setStartDt(utc(2024, 1, 1, 9));
    rule.setRecurrenceType(RR::PeriodWeekly);
    rule.setByDays({RR::WDayPos(0, 3)});
    // setFrequency() does not accept 0, but a rule whose frequency was not set has it. Taken
    // literally, an interval step of 0 would not advance.
    QCOMPARE(rule.frequency(), 0);
    // Behaves as every week, and every loop ends.
    COMPARE_IDENTICAL(rule.getNextDate(utc(2024, 1, 3, 9)), utc(2024, 1, 10, 9));
    COMPARE_IDENTICAL(rule.getPreviousDate(utc(2024, 1, 10, 9)), utc(2024, 1, 3, 9));
    // The Wednesdays of January 2024 are 3, 10, 17, 24 and 31, the last one exactly at the end of
    // the window.
    QCOMPARE(rule.timesInInterval(utc(2024, 1, 1, 9), utc(2024, 1, 31, 9)).size(), 5);
    QVERIFY(rule.recursOn(QDate(2024, 1, 17), QTimeZone::utc()));
    RR hourly;
    hourly.setStartDt(utc(2024, 1, 1, 9));
    hourly.setRecurrenceType(RR::PeriodHourly);
    COMPARE_IDENTICAL(hourly.getNextDate(utc(2024, 1, 1, 9)), utc(2024, 1, 1, 10));
}

// The rule's expansion of one interval, computed the slow way: the literal cross product of
// all BY lists, each constraint expanded on its own with a date-time per candidate.
namespace {

QList<RuleConstraint> literalConstraints(const RR &rule)
{
    const QDateTime start = rule.startDt();
    const RR::PeriodType period = rule.recurrenceType();
    // Starts with one constraint that restricts nothing beyond carrying the start and the week
    // start. The lists multiply it, so two hours and three minutes leave six constraints.
    QList<RuleConstraint> list{RuleConstraint(start, rule.weekStart())};
    const auto cross = [&list](const QList<int> &values, void (RuleConstraint::*set)(int)) {
        // An absent list restricts nothing. Without this return the product with zero values would
        // be empty and the rule would have no occurrences.
        if (values.isEmpty()) {
            return;
        }
        QList<RuleConstraint> next;
        for (const RuleConstraint &c : std::as_const(list)) {
            for (const int v : values) {
                next.append(c);
                (next.last().*set)(v);
            }
        }
        list = next;
    };
    cross(rule.bySeconds(), &RuleConstraint::setSecond);
    cross(rule.byMinutes(), &RuleConstraint::setMinute);
    cross(rule.byHours(), &RuleConstraint::setHour);
    cross(rule.byMonthDays(), &RuleConstraint::setDay);
    cross(rule.byMonths(), &RuleConstraint::setMonth);
    cross(rule.byYearDays(), &RuleConstraint::setYearDay);
    cross(rule.byWeekNumbers(), &RuleConstraint::setWeekNumber);
    // Weekdays do not fit cross(), as each value sets two fields, the day and its position.
    if (!rule.byDays().isEmpty()) {
        // Positions count in a month or a year only; below that they mean the plain weekday.
        const bool positional = period == RR::PeriodMonthly || period == RR::PeriodYearly;
        QList<RuleConstraint> next;
        for (const RuleConstraint &c : std::as_const(list)) {
            for (const RR::WDayPos &wd : rule.byDays()) {
                next.append(c);
                next.last().setWeekday(wd.day());
                next.last().setWeekdayPosition(positional ? wd.pos() : 0);
            }
        }
        list = next;
    }
    // Tells whether the rule leaves the day to the start. Month days are not part of it: a yearly
    // rule with BYMONTHDAY=5 still takes its month from the start, so they are tested separately
    // where the day is filled in.
    const bool noDay = rule.byDays().isEmpty() && rule.byWeekNumbers().isEmpty()
            && rule.byYearDays().isEmpty();
    // Fills the units that are finer than the period and that no list restricts from the start. A
    // yearly rule without lists that starts on 15 June at 09:30:00 is pinned to month 6, day 15,
    // hour 9, minute 30 and second 0. An hourly rule takes just minute and second, as the interval
    // gives it the hour.
    for (RuleConstraint &c : list) {
        if (period == RR::PeriodWeekly && rule.byDays().isEmpty()) {
            c.setWeekday(start.date().dayOfWeek());
        }
        if (period == RR::PeriodYearly && noDay && rule.byMonths().isEmpty()) {
            c.setMonth(start.date().month());
        }
        if ((period == RR::PeriodYearly || period == RR::PeriodMonthly) && noDay
            && rule.byMonthDays().isEmpty()) {
            c.setDay(start.date().day());
        }
        if (period >= RR::PeriodDaily && rule.byHours().isEmpty()) {
            c.setHour(start.time().hour());
        }
        if ((period >= RR::PeriodDaily || period == RR::PeriodHourly)
            && rule.byMinutes().isEmpty()) {
            c.setMinute(start.time().minute());
        }
        if (period >= RR::PeriodMinutely && rule.bySeconds().isEmpty()) {
            c.setSecond(start.time().second());
        }
    }
    return list;
}

// The date-times satisfying one fully pinned constraint, in candidate order, each built on its
// own in the zone of @p like.
QList<QDateTime> literalExpand(const RuleConstraint &c, RR::PeriodType period,
                               const QDateTime &like)
{
    QList<EpochDay> days;
    // Gives candidates only; acceptsReading() below has the last word on each. The clock time must
    // be fully pinned by then, or QTime would be invalid, which literalOccurrences() makes sure
    // of.
    c.candidateDays(period, days);
    QList<QDateTime> result;
    const QTime time(c.hour(), c.minute(), c.second());
    for (const EpochDay z : std::as_const(days)) {
        const QDate date = Civil::toQDate(z);
        const QDateTime dt = DateTimeUtils::makeDateTimeLike(date, time, like);
        // A time moved forward by a gap is still the one asked for.
        if (dt.isValid() && c.acceptsReading(date, time, period)) {
            result.append(dt);
        }
    }
    return result;
}

QList<QDateTime> literalOccurrences(const RR &rule, const QList<RuleConstraint> &constraints,
                                    const RuleConstraint &interval)
{
    const RR::PeriodType period = rule.recurrenceType();
    QList<QDateTime> list;
    for (const RuleConstraint &c : constraints) {
        RuleConstraint merged = interval;
        // A constraint that contradicts the interval, such as month 2 in a March interval, adds
        // nothing. The same goes for a merged one that leaves the year or a part of the clock time
        // open.
        if (merged.combineWith(c) && merged.year() > 0 && merged.hour() >= 0 && merged.minute() >= 0
            && merged.second() >= 0) {
            list += literalExpand(merged, period, rule.startDt());
        }
    }
    // Different constraints can name the same instant, as BYMONTHDAY=31 and -1 do in January. They
    // must be sorted and made unique before BYSETPOS counts them, or the positions would shift.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (rule.bySetPos().isEmpty()) {
        return list;
    }
    QList<QDateTime> picked;
    for (const int v : rule.bySetPos()) {
        // Turns a position into an index: with three occurrences 1 becomes 0 and -1 becomes 2,
        // while 0 is read as the first. Positions 4 or -4 give 3 and -1, which the range check
        // drops.
        const qsizetype index = v > 0 ? v - 1 : v < 0 ? list.size() + v : 0;
        if (index >= 0 && index < list.size()) {
            picked.append(list.at(index));
        }
    }
    // Positions may come in any order and may meet, as 1 and -1 do when the interval has one
    // occurrence.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    return picked;
}

// The acceptance test written with QDate alone.
bool literalAcceptsDate(const RuleConstraint &c, const QDate &date, RR::PeriodType period)
{
    const auto weekOneStart = [](int y, int ws) {
        const QDate jan4(y, 1, 4);
        // Week 1 is the week that holds 4 January, so this steps back from there to the week
        // start. The left side is negative and the remainder lies between -6 and 0: in 2024 the
        // 4th is a Thursday, and (1 - 7 - 4) % 7 = -3 leads to 1 January.
        return jan4.addDays((ws - 7 - jan4.dayOfWeek()) % 7);
    };
    // The constraint's year has two meanings. Without a week number it is the calendar year; with
    // one it is the year that the week belongs to, which can differ in the days around the new
    // year.
    if (c.weekNumber() == 0) {
        if (c.year() > 0 && c.year() != date.year()) {
            return false;
        }
    } else {
        int y = date.year();
        qint64 days = weekOneStart(y, c.weekStart()).daysTo(date);
        // Before week 1 of its calendar year the date belongs to the last week of the year before,
        // so the distance is taken again from there.
        if (days < 0) {
            --y;
            days = weekOneStart(y, c.weekStart()).daysTo(date);
        } else if (days > 355) {
            // A year has at least 52 weeks, so the next week 1 starts 364 days or more after this
            // one. The limit of 355 is just a cheap first test; the sign of this distance decides.
            const qint64 next = weekOneStart(y + 1, c.weekStart()).daysTo(date);
            if (next >= 0) {
                ++y;
                days = next;
            }
        }
        const int w = int(days / 7 + 1);
        const int weeks =
                int(weekOneStart(y, c.weekStart()).daysTo(weekOneStart(y + 1, c.weekStart())) / 7);
        // A negative week number counts from the end. In a year of 52 weeks, week 52 gives 52 - 52
        // - 1 = -1 and week 1 gives -52.
        if (c.weekNumber() > 0 ? w != c.weekNumber() : w - weeks - 1 != c.weekNumber()) {
            return false;
        }
        if (c.year() > 0 && c.year() != y) {
            return false;
        }
    }
    if (c.month() > 0 && c.month() != date.month()) {
        return false;
    }
    // A negative day counts from the end of the month: -1 in February 2024 is 29 - 1 + 1 = 29. Day
    // 0 means no restriction.
    if (c.day() > 0 ? c.day() != date.day()
                    : c.day() < 0 && date.day() != date.daysInMonth() + c.day() + 1) {
        return false;
    }
    if (c.weekday() != 0) {
        if (date.dayOfWeek() != c.weekday()) {
            return false;
        }
        const int p = c.weekdayPosition();
        if (p != 0) {
            // Positions count within the month for monthly rules and for yearly rules with a
            // month, and within the year otherwise.
            const bool inMonth =
                    period == RR::PeriodMonthly || (period == RR::PeriodYearly && c.month() > 0);
            const int index = inMonth ? date.day() : date.dayOfYear();
            const int length = inMonth ? date.daysInMonth() : date.daysInYear();
            // Seven days make one position. The 10th is (10 - 1) / 7 + 1 = 2, the second of its
            // weekday; 26 January is (31 - 26) / 7 + 1 = 1 from the end, so -1.
            if (p > 0 ? (index - 1) / 7 + 1 != p : -((length - index) / 7 + 1) != p) {
                return false;
            }
        }
    }
    // Year days work like month days, with -1 as 31 December in leap years and others alike.
    if (c.yearDay() > 0
                ? date.dayOfYear() != c.yearDay()
                : c.yearDay() < 0 && date.dayOfYear() != date.daysInYear() + c.yearDay() + 1) {
        return false;
    }
    return true;
}

} // namespace

void tst_RecurrenceRule::zoneCacheMatchesHelper_data()
{
    QTest::addColumn<QDateTime>("like");
    QTest::addColumn<int>("fromYear");
    QTest::addColumn<int>("years");
    // The zones differ in kind: Lord Howe Island shifts by half an hour, Santiago lies in the
    // southern hemisphere, Kolkata has no changes in these years, and Apia left out the whole of
    // 30 December 2011, which the rows from 2010 cover.
    for (const char *id : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "America/Santiago", "Pacific/Apia", "Asia/Kolkata"}) {
        const QTimeZone zone{QByteArray(id)};
        // Inside the zone's table, and past its end where offsets come from its rule.
        const QDateTime like = DateTimeUtils::makeDateTime(QDate(2024, 1, 1), QTime(), zone);
        QTest::addRow("%s-2010", id) << like << 2010 << 4;
        QTest::addRow("%s-2036", id) << like << 2036 << 4;
        // Past a table the rule's years repeat every 400 years: across the first repetition,
        // and far on (northern, southern and half-hour rules; the reference is slow there).
        if (qstrcmp(id, "Europe/Berlin") == 0 || qstrcmp(id, "Australia/Lord_Howe") == 0
            || qstrcmp(id, "America/Santiago") == 0) {
            QTest::addRow("%s-2499", id) << like << 2499 << 2;
            QTest::addRow("%s-7999", id) << like << 7999 << 1;
        }
    }
    {
        // A table of irregular transitions up to 2087 (Ramadan), then a rule without any.
        const QTimeZone zone(QByteArrayLiteral("Africa/Casablanca"));
        const QDateTime like = DateTimeUtils::makeDateTime(QDate(2024, 1, 1), QTime(), zone);
        QTest::newRow("Africa/Casablanca-2086") << like << 2086 << 3;
        QTest::newRow("Africa/Casablanca-2599") << like << 2599 << 1;
    }
    QTest::newRow("utc") << QDateTime(QDate(2024, 1, 1), QTime(), Qt::UTC) << 2010 << 4;
    // A fixed offset of -16200 s, or -04:30, which has no transitions at all.
    QTest::newRow("offset") << QDateTime(QDate(2024, 1, 1), QTime(), Qt::OffsetFromUTC, -16200)
                            << 2010 << 4;
    QTest::newRow("local") << DateTimeUtils::makeLocalDateTime(QDate(2024, 1, 1), QTime()) << 2010
                           << 4;
    QTest::newRow("local-2036") << DateTimeUtils::makeLocalDateTime(QDate(2024, 1, 1), QTime())
                                << 2036 << 4;
    QTest::newRow("local-2499") << DateTimeUtils::makeLocalDateTime(QDate(2024, 1, 1), QTime())
                                << 2499 << 2;
    QTest::newRow("local-7999") << DateTimeUtils::makeLocalDateTime(QDate(2024, 1, 1), QTime())
                                << 7999 << 1;
}

void tst_RecurrenceRule::zoneCacheMatchesHelper()
{
    QFETCH(QDateTime, like);
    QFETCH(int, fromYear);
    QFETCH(int, years);
    // Every half hour of the days around each transition, every sixth hour elsewhere, over
    // a few years (the cache treats a year it keeps being asked about differently). A second
    // cache then starts from what the first one left to share.
    const auto offsetAtNoon = [&like](const QDate &day) {
        // Noon is used because it keeps clear of the usual hours of a transition. Comparing noon
        // before and after a day tells whether an offset change lies near it.
        return DateTimeUtils::makeDateTimeLike(day, QTime(12, 0), like).offsetFromUtc();
    };
    // Only years past the table are shared; the second cache looks at the transition days.
    const int rounds = fromYear + years > 2038 && like.timeSpec() == Qt::TimeZone ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        // A new cache for each round, as the second is to start from the shared results and not
        // from its own state.
        const ZoneCache cache(like);
        for (QDate day(fromYear, 1, 1); day < QDate(fromYear + years, 1, 1); day = day.addDays(1)) {
            const bool near = offsetAtNoon(day.addDays(-1)) != offsetAtNoon(day.addDays(1));
            if (round > 0 && !near) {
                continue;
            }
            // Near a transition the 48 half hours of the day are tried, otherwise 00:00, 06:00,
            // 12:00 and 18:00. The slow reference makes a full scan of the years costly.
            for (int half = 0; half < 48; half += near ? 1 : 12) {
                // Half hour 5 is 02:30: 5 / 2 gives the hour and 5 % 2 * 30 the minutes.
                const QTime time(half / 2, half % 2 * 30);
                const QDateTime fast = cache.make(day, time);
                const QDateTime slow = DateTimeUtils::makeDateTimeLike(day, time, like);
                if (!identical(fast, slow)) {
                    QFAIL(qPrintable(day.toString(Qt::ISODate) + QLatin1Char(' ') + time.toString()
                                     + QLatin1String(": ") + fast.toString(Qt::ISODate)
                                     + QLatin1String(" vs ") + slow.toString(Qt::ISODate)));
                }
                // The reading of an instant, the other way round.
                EpochDay readingDay;
                int secs;
                // localOf() may decline an instant by returning false; then there is no reading to
                // compare. The input is the instant made by the slow helper, so a fault in make()
                // cannot hide one here.
                if (cache.localOf(slow.toMSecsSinceEpoch(), &readingDay, &secs)) {
                    const QDateTime reading = DateTimeUtils::expressedLike(slow, like);
                    QCOMPARE(secs, reading.time().msecsSinceStartOfDay() / 1000);
                    QCOMPARE(readingDay, Civil::fromQDate(reading.date()));
                }
            }
        }
    }
}

void tst_RecurrenceRule::matchesLiteralExpansion_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("seed");
    const QStringList zones = {QStringLiteral("UTC"),
                               QStringLiteral("floating"),
                               QStringLiteral("Europe/Berlin"),
                               QStringLiteral("America/New_York"),
                               QStringLiteral("Pacific/Apia"),
                               QStringLiteral("Australia/Lord_Howe"),
                               QStringLiteral("America/Santiago")};
    for (const QString &zone : zones) {
        // Several seeds per zone, each with its own row, so that a failing combination can be run
        // again by its name.
        for (int seed = 1; seed <= 3; ++seed) {
            QTest::addRow("%s@%d", qPrintable(zone), seed) << zone << seed;
        }
    }
}

void tst_RecurrenceRule::matchesLiteralExpansion()
{
    QFETCH(QString, zone);
    QFETCH(int, seed);
    // The random choices in this test come from this one generator. Adding, removing or moving a
    // draw changes the rules that follow it in the same row.
    QRandomGenerator random(quint32(seed * 7919 + qHash(zone)));
    // Both ends are included; bounded() leaves out its upper limit, hence the + 1.
    const auto pick = [&random](int lo, int hi) { return int(random.bounded(lo, hi + 1)); };
    const auto some = [&](int lo, int hi, bool noZero, int most) {
        QList<int> values;
        const int n = pick(1, most);
        while (values.size() < n) {
            const int v = pick(lo, hi);
            if (!(noZero && v == 0)) {
                values.append(v); // duplicates on purpose
            }
        }
        return values;
    };
    const QTimeZone tz(zone.toLatin1());
    int compared = 0;
    for (int n = 0; n < 40; ++n) {
        // Mostly within the zones' tables, some past their ends.
        const QDate date(n % 4 ? pick(1995, 2030) : pick(2031, 2060), pick(1, 12), pick(1, 28));
        const QTime time(pick(0, 23), pick(0, 59), pick(0, 59));
        QDateTime start;
        if (zone == QLatin1String("UTC")) {
            start = QDateTime(date, time, Qt::UTC);
        } else if (zone == QLatin1String("floating")) {
            start = DateTimeUtils::makeLocalDateTime(date, time);
        } else {
            start = DateTimeUtils::makeDateTime(date, time, tz);
        }
        RR rule;
        rule.setStartDt(start);
        const auto period = RR::PeriodType(pick(1, 7));
        rule.setRecurrenceType(period);
        rule.setFrequency(pick(1, 3));
        rule.setWeekStart(short(pick(1, 7)));
        // Up to four draws of a list. The same list may be drawn twice, in which case the later
        // values replace the earlier ones.
        const int lists = pick(0, 4);
        for (int l = 0; l < lists; ++l) {
            switch (pick(0, 9)) {
            case 0:
                rule.setBySeconds(some(0, 59, false, 3));
                break;
            case 1:
                rule.setByMinutes(some(0, 59, false, 3));
                break;
            case 2:
                // Short periods get more hours, because the intervals looked at cover a limited
                // stretch of time and would often miss a list of three.
                rule.setByHours(period <= RR::PeriodHourly ? some(0, 23, false, 12)
                                                           : some(0, 23, false, 3));
                break;
            case 3:
                rule.setByMonthDays(some(-31, 31, true, 4));
                break;
            case 4:
                rule.setByMonths(some(1, 12, false, 4));
                break;
            case 5:
                rule.setByYearDays(some(-366, 366, true, 3));
                break;
            case 6:
                rule.setByWeekNumbers(some(-53, 53, true, 3));
                break;
            case 7:
            // Two numbers lead here, so weekdays are drawn twice as often as another list. About a
            // third of them get a position, which may be 0 and then means the plain weekday.
            case 8: {
                QList<RR::WDayPos> days;
                const int k = pick(1, 4);
                for (int i = 0; i < k; ++i) {
                    days.append(RR::WDayPos(pick(0, 2) == 0 ? pick(-5, 5) : 0, short(pick(1, 7))));
                }
                rule.setByDays(days);
                break;
            }
            case 9:
                // Zero is allowed here, unlike in the day and week lists, because BYSETPOS=0 has a
                // reading: the first occurrence.
                rule.setBySetPos(some(-4, 4, false, 2));
                break;
            }
        }
        // The comparison goes to the grid and the expansion directly, beneath the public queries,
        // so that a difference can be put down to one interval.
        const RecurrenceRulePrivate *p = RecurrenceRulePrivate::get(rule);
        // The grid arithmetic on wall-clock readings against the date-time form.
        for (int k = 0; k < 30; ++k) {
            // Times from about 30 days before the start to about 1100 days after it, so the grid
            // is also asked from before its first interval.
            const QDateTime t = start.addSecs(qint64(random.bounded(97600000)) - 2600000);
            if (!(p->grid.intervalAtOrAfter(t) == p->grid.intervalAtOrAfterSlow(t))) {
                QFAIL(qPrintable(QLatin1String("interval differs at ") + t.toString(Qt::ISODate)
                                 + QLatin1String(" for start ") + start.toString(Qt::ISODate)));
            }
        }
        // Needed once per rule, as the constraints do not depend on the interval; they are merged
        // with each interval in the loop.
        const QList<RuleConstraint> constraints = literalConstraints(rule);
        RuleConstraint interval = p->grid.intervalAtOrAfter(start);
        // The shorter the period, the more intervals are needed to get past days that the lists
        // exclude: 200 seconds, minutes or hours, 60 days, or 12 weeks, months or years, each
        // multiplied by the frequency.
        const int intervals = period <= RR::PeriodHourly ? 200
                : period == RR::PeriodDaily              ? 60
                                                         : 12;
        for (int i = 0; i < intervals; ++i) {
            const QList<QDateTime> fast = p->expansion.dateTimesIn(interval);
            const QList<QDateTime> slow = literalOccurrences(rule, constraints, interval);
            if (fast != slow) {
                // The random rule has no text to show, so its parts are printed before QCOMPARE
                // ends the test.
                qWarning() << "start" << start << "period" << period << "interval"
                           << interval.periodStart(period) << "lists" << rule.bySeconds()
                           << rule.byMinutes() << rule.byHours() << rule.byMonthDays()
                           << rule.byMonths() << rule.byYearDays() << rule.byWeekNumbers()
                           << rule.bySetPos() << rule.weekStart();
                for (const auto &wd : rule.byDays()) {
                    qWarning() << "byday" << wd.pos() << wd.day();
                }
                QCOMPARE(fast, slow);
            }
            for (int k = 0; k < fast.size(); ++k) {
                // Equal lists agree in their instants; this also compares the form in which the
                // two date-times are expressed.
                QVERIFY(identical(fast.at(k), slow.at(k)));
            }
            compared += int(fast.size());
            // Moves on by the rule's frequency, so that only intervals on the rule's grid are
            // compared.
            interval.advance(period, rule.frequency());
        }
        // recursOn() against the occurrences listed for the day; the next midnight is not in it.
        if (period >= RR::PeriodHourly) {
            for (int k = 0; k < 25; ++k) {
                const QDate day = date.addDays(pick(-3, 400));
                // Every fifth day is asked in Kolkata, whose midnight falls elsewhere than the
                // rule's. A floating rule has no zone of its own and is asked in the system's.
                const QTimeZone inZone = k % 5 == 4 ? QTimeZone(QByteArrayLiteral("Asia/Kolkata"))
                        : start.timeSpec() == Qt::LocalTime ? QTimeZone::systemTimeZone()
                                                            : start.timeZone();
                const QDateTime from = DateTimeUtils::makeDateTime(day, QTime(0, 0), inZone);
                const QList<QDateTime> listed =
                        rule.timesInInterval(from, DateTimeUtils::addDays(from, 1).addMSecs(-1));
                const bool any = std::any_of(listed.cbegin(), listed.cend(),
                                             [](const QDateTime &dt) { return dt.isValid(); });
                if (rule.recursOn(day, inZone) != any) {
                    QFAIL(qPrintable(QLatin1String("recursOn differs on ")
                                     + day.toString(Qt::ISODate) + QLatin1String(" for start ")
                                     + start.toString(Qt::ISODate)));
                }
            }
        }
        // The day test used to reject days early, against its QDate form.
        for (const RuleConstraint &c : constraints) {
            for (int k = 0; k < 20; ++k) {
                const QDate day = date.addDays(pick(-400, 400));
                // Compared for each constraint by itself, before any merging, on days up to 400
                // either side of the start. A day rejected wrongly here would drop occurrences
                // without a trace.
                QCOMPARE(c.acceptsDate(day, period), literalAcceptsDate(c, day, period));
            }
        }
    }
    // Two empty lists are equal as well, so a row in which no rule had an occurrence would prove
    // nothing.
    QVERIFY(compared > 0);
}

QTEST_GUILESS_MAIN(tst_RecurrenceRule)
#include "tst_recurrencerule.moc"
