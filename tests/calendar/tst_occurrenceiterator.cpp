// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calfilter.h"
#include "event.h"
#include "journal.h"
#include "memorycalendar.h"
#include "occurrenceiterator.h"
#include "ordalis.h"
#include "recurrence.h"
#include "testutils.h"
#include "todo.h"

#include <QTest>
#include <QTimeZone>

#include <functional>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// One expected step: which fixture incidence applies (by summary), and the three date-times.
struct Step
{
    QString summary;
    // Stays invalid for an incidence that does not recur. For an exception it holds the time the
    // occurrence had in its series, so it can differ from start: an occurrence moved from 10:00 to
    // 12:00 keeps 10:00 here.
    QDateTime recurrenceId;
    QDateTime start;
    QDateTime end;
};

using Steps = QList<Step>;
using Fixture = std::function<void(MemoryCalendar &)>;

// The event does not recur as returned. Callers that want a series set a rule through recurrence()
// before they add the event to a calendar.
QSharedPointer<Event> makeEvent(const QString &summary, const QDateTime &start,
                                const QDateTime &end)
{
    auto e = QSharedPointer<Event>::create();
    e->setSummary(summary);
    e->setDtStart(start);
    e->setDtEnd(end);
    return e;
}

// The first occurrence is Monday 1 April 2024, 10:00 to 11:00 Berlin time, and count includes it.
// Against a range of 1 to 21 April a count of 10 leaves three occurrences, on 1, 8 and 15 April;
// the fourth, on 22 April, falls outside.
QSharedPointer<Event> weeklySeries(const QString &summary, int count)
{
    auto e = makeEvent(summary, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 11));
    e->recurrence()->setWeekly(1);
    e->recurrence()->setDuration(count);
    return e;
}

// An exception of @p series replacing its occurrence at @p rid, moved to [start, end].
QSharedPointer<Event> exceptionOf(const QSharedPointer<Event> &series, const QDateTime &rid,
                                  const QDateTime &start, const QDateTime &end,
                                  bool thisAndFuture = false)
{
    // Nothing else set here refers to the series, so the clone is what ties the exception to it. A
    // newly created event with the same times would be unrelated.
    QSharedPointer<Event> e(series->clone());
    // The clone brings the series' rule along; left in place, the exception would recur itself.
    e->clearRecurrence();
    // The expected steps tell exception and series apart by summary, here "series" against "series
    // moved".
    e->setSummary(series->summary() + QStringLiteral(" moved"));
    // Names the replaced occurrence by its time in the series. It must match an occurrence the
    // rule really gives, whatever new start is set below.
    e->setRecurrenceId(rid);
    e->setThisAndFuture(thisAndFuture);
    e->setDtStart(start);
    e->setDtEnd(end);
    return e;
}

} // namespace

// QTest columns pass their values through Qt's meta-type system, which has to know both aliases.
// The macro specialises a Qt template, so it stands at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Fixture)

class tst_OccurrenceIterator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests. A slot with the suffix _data is called first to
    // fill the table for the slot it is named after, which then runs once per row.
    void occurrences_data();
    void occurrences();
    void incidencesComeByTypeAndInBlocks();
    void journalsNeedAStartInRange();
    void completedTodoOccurrences_data();
    void completedTodoOccurrences();
    void allDayInProgress_data();
    void allDayInProgress();
    void singleIncidence();
    void builtOnce();
    void invalidRange();
};

// Each row pairs a function that fills an empty calendar with the steps the iterator must give, in
// that order. occurrences() walks every row over 1 April 00:00 to 21 April 23:59 Berlin time, so
// the dates in a fixture are chosen against these two limits.
void tst_OccurrenceIterator::occurrences_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<Steps>("expected");

    // The fixture lambdas capture nothing, so they cannot use these two names and spell out the
    // summary again. Both places have to be changed together.
    const QString series = QStringLiteral("series");
    const QString moved = QStringLiteral("series moved");

    QTest::newRow("single-event") << Fixture([](MemoryCalendar &cal) {
        cal.addEvent(
                makeEvent(QStringLiteral("single"), berlin(2024, 4, 2, 9), berlin(2024, 4, 2, 10)));
        // Lies after the range end and must not be listed. Neither event recurs, so the one
        // expected step has an invalid recurrence id.
        cal.addEvent(makeEvent(QStringLiteral("outside"), berlin(2024, 5, 2, 9),
                               berlin(2024, 5, 2, 10)));
    })
                                  << Steps{{QStringLiteral("single"), QDateTime(),
                                            berlin(2024, 4, 2, 9), berlin(2024, 4, 2, 10)}};

    // A plain occurrence has its own start as recurrence id. The walk must stop at the range end
    // although the series has seven more occurrences, the next on 22 April.
    QTest::newRow("weekly-three") << Fixture(
            [](MemoryCalendar &cal) { cal.addEvent(weeklySeries(QStringLiteral("series"), 10)); })
                                  << Steps{{series, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 10),
                                            berlin(2024, 4, 1, 11)},
                                           {series, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 10),
                                            berlin(2024, 4, 8, 11)},
                                           {series, berlin(2024, 4, 15, 10),
                                            berlin(2024, 4, 15, 10), berlin(2024, 4, 15, 11)}};

    // The exception takes the place of the second occurrence only.
    QTest::newRow("exception-moves-one")
            << Fixture([](MemoryCalendar &cal) {
                   auto s = weeklySeries(QStringLiteral("series"), 10);
                   cal.addEvent(s);
                   // The occurrence moves from 10:00 to 12:00 and grows from 60 to 90 minutes. Its
                   // expected recurrence id stays at 10:00.
                   cal.addEvent(exceptionOf(s, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 12),
                                            berlin(2024, 4, 8, 13, 30)));
               })
            << Steps{{series, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 10),
                      berlin(2024, 4, 1, 11)},
                     {moved, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 12),
                      berlin(2024, 4, 8, 13, 30)},
                     {series, berlin(2024, 4, 15, 10), berlin(2024, 4, 15, 10),
                      berlin(2024, 4, 15, 11)}};

    // A recurrence id in another zone still names the same occurrence.
    QTest::newRow("exception-id-in-utc")
            << Fixture([](MemoryCalendar &cal) {
                   auto s = weeklySeries(QStringLiteral("series"), 10);
                   cal.addEvent(s);
                   // 8 April 10:00 in Berlin is 08:00 UTC, as summer time is in force. Matching
                   // the id by clock reading would miss the occurrence; it has to be matched by
                   // instant. The expected steps equal those of the row before.
                   cal.addEvent(exceptionOf(s, berlin(2024, 4, 8, 10).toUTC(),
                                            berlin(2024, 4, 8, 12), berlin(2024, 4, 8, 13, 30)));
               })
            << Steps{{series, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 10),
                      berlin(2024, 4, 1, 11)},
                     {moved, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 12),
                      berlin(2024, 4, 8, 13, 30)},
                     {series, berlin(2024, 4, 15, 10), berlin(2024, 4, 15, 10),
                      berlin(2024, 4, 15, 11)}};

    // This and future: every later occurrence moves by the same offset and takes its length.
    QTest::newRow("this-and-future")
            << Fixture([](MemoryCalendar &cal) {
                   auto s = weeklySeries(QStringLiteral("series"), 10);
                   cal.addEvent(s);
                   // The offset is two hours and the new length 90 minutes. So 15 April, 10:00 in
                   // the series, becomes 12:00 to 13:30, while its recurrence id remains 10:00.
                   cal.addEvent(exceptionOf(s, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 12),
                                            berlin(2024, 4, 8, 13, 30), true));
               })
            << Steps{{series, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 10),
                      berlin(2024, 4, 1, 11)},
                     {moved, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 12),
                      berlin(2024, 4, 8, 13, 30)},
                     {moved, berlin(2024, 4, 15, 10), berlin(2024, 4, 15, 12),
                      berlin(2024, 4, 15, 13, 30)}};

    // An ordinary exception after a this-and-future one falls back to the latter afterwards.
    QTest::newRow("ordinary-inside-this-and-future")
            << Fixture([](MemoryCalendar &cal) {
                   auto s = weeklySeries(QStringLiteral("series"), 10);
                   cal.addEvent(s);
                   // Takes effect from the first occurrence on, with an offset of one hour, so no
                   // step in this row carries the plain series summary.
                   cal.addEvent(exceptionOf(s, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 11),
                                            berlin(2024, 4, 1, 12), true));
                   // Replaces 8 April alone and moves it to the next day. That shift must not
                   // carry over: 15 April is expected at 11:00, one hour late as the
                   // this-and-future exception says.
                   auto single = exceptionOf(s, berlin(2024, 4, 8, 10), berlin(2024, 4, 9, 8),
                                             berlin(2024, 4, 9, 9));
                   // exceptionOf() gives both exceptions the same summary, and the steps could not
                   // show which of them was applied.
                   single->setSummary(QStringLiteral("single"));
                   cal.addEvent(single);
               })
            << Steps{{moved, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 11),
                      berlin(2024, 4, 1, 12)},
                     {QStringLiteral("single"), berlin(2024, 4, 8, 10), berlin(2024, 4, 9, 8),
                      berlin(2024, 4, 9, 9)},
                     {moved, berlin(2024, 4, 15, 10), berlin(2024, 4, 15, 11),
                      berlin(2024, 4, 15, 12)}};

    // Reached only through its recurrence id, which lies outside the range.
    QTest::newRow("exception-id-outside-range")
            << Fixture([](MemoryCalendar &cal) {
                   auto s = weeklySeries(QStringLiteral("series"), 4);
                   cal.addEvent(s);
                   // The new time, 20 April, is inside the range, yet no step is expected for it:
                   // the series time, 22 April 10:00, lies after the range end. Compare
                   // "exception-in-progress", where exceptions whose series time lies before the
                   // range are listed.
                   cal.addEvent(exceptionOf(s, berlin(2024, 4, 22, 10), berlin(2024, 4, 20, 10),
                                            berlin(2024, 4, 20, 11)));
               })
            << Steps{{series, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 10),
                      berlin(2024, 4, 1, 11)},
                     {series, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 10),
                      berlin(2024, 4, 8, 11)},
                     {series, berlin(2024, 4, 15, 10), berlin(2024, 4, 15, 10),
                      berlin(2024, 4, 15, 11)}};

    QTest::newRow("rdate-period-end") << Fixture([](MemoryCalendar &cal) {
        auto e = makeEvent(QStringLiteral("rdates"), berlin(2024, 4, 1, 9), berlin(2024, 4, 1, 10));
        // The period brings its own end, so this occurrence lasts four hours although the event
        // lasts one.
        e->recurrence()->addRDateTimePeriod(
                Period(berlin(2024, 4, 10, 14), berlin(2024, 4, 10, 18)));
        // A date without a period takes the event's length of one hour, hence 14:00 to 15:00.
        e->recurrence()->addRDateTime(berlin(2024, 4, 12, 14));
        cal.addEvent(e);
    })
                                      << Steps{{QStringLiteral("rdates"), berlin(2024, 4, 1, 9),
                                                berlin(2024, 4, 1, 9), berlin(2024, 4, 1, 10)},
                                               {QStringLiteral("rdates"), berlin(2024, 4, 10, 14),
                                                berlin(2024, 4, 10, 14), berlin(2024, 4, 10, 18)},
                                               {QStringLiteral("rdates"), berlin(2024, 4, 12, 14),
                                                berlin(2024, 4, 12, 14), berlin(2024, 4, 12, 15)}};

    QTest::newRow("duration-and-no-end")
            << Fixture([](MemoryCalendar &cal) {
                   auto e = QSharedPointer<Event>::create();
                   e->setSummary(QStringLiteral("duration"));
                   e->setDtStart(berlin(2024, 4, 3, 9));
                   // The event has a length instead of an end, and each occurrence end is worked
                   // out from it: 3 April 09:00 plus two days is 5 April 09:00. The setDuration()
                   // of the recurrence below is a different thing, a number of occurrences.
                   e->setDuration(Duration(2, Duration::Days));
                   e->recurrence()->setWeekly(1);
                   e->recurrence()->setDuration(2);
                   cal.addEvent(e);
               })
            << Steps{{QStringLiteral("duration"), berlin(2024, 4, 3, 9), berlin(2024, 4, 3, 9),
                      berlin(2024, 4, 5, 9)},
                     {QStringLiteral("duration"), berlin(2024, 4, 10, 9), berlin(2024, 4, 10, 9),
                      berlin(2024, 4, 12, 9)}};

    // Occurrences that began before the range and are still going on at its start.
    QTest::newRow("in-progress-at-range-start")
            << Fixture([](MemoryCalendar &cal) {
                   // Each occurrence lasts six days, so the one of 31 March is still running when
                   // the range starts on 1 April 00:00. The last one starts on 21 April, inside
                   // the range, and is listed with its full end on 27 April rather than cut at the
                   // range end.
                   auto e = makeEvent(QStringLiteral("conference"), berlin(2024, 3, 31, 9),
                                      berlin(2024, 4, 6, 9));
                   e->recurrence()->setWeekly(1);
                   e->recurrence()->setDuration(4);
                   cal.addEvent(e);
                   // Ends exactly at the range start: over before it.
                   auto over = makeEvent(QStringLiteral("over"), berlin(2024, 3, 30, 22),
                                         berlin(2024, 3, 31, 0));
                   // The second occurrence runs from 31 March 22:00 to 1 April 00:00. Its end
                   // equals the range start, which does not count as being in progress, so this
                   // series adds no step.
                   over->recurrence()->setDaily(1);
                   over->recurrence()->setDuration(2);
                   cal.addEvent(over);
               })
            << Steps{{QStringLiteral("conference"), berlin(2024, 3, 31, 9), berlin(2024, 3, 31, 9),
                      berlin(2024, 4, 6, 9)},
                     {QStringLiteral("conference"), berlin(2024, 4, 7, 9), berlin(2024, 4, 7, 9),
                      berlin(2024, 4, 13, 9)},
                     {QStringLiteral("conference"), berlin(2024, 4, 14, 9), berlin(2024, 4, 14, 9),
                      berlin(2024, 4, 20, 9)},
                     {QStringLiteral("conference"), berlin(2024, 4, 21, 9), berlin(2024, 4, 21, 9),
                      berlin(2024, 4, 27, 9)}};

    // The series' last occurrence is the one in progress.
    QTest::newRow("last-occurrence-in-progress")
            << Fixture([](MemoryCalendar &cal) {
                   // The series has two occurrences, on 24 and 31 March, and neither starts in the
                   // range. A search for the next start from 1 April on finds nothing, so the
                   // occurrence that lasts until 6 April has to be found by looking back.
                   auto e = makeEvent(QStringLiteral("conference"), berlin(2024, 3, 24, 9),
                                      berlin(2024, 3, 30, 9));
                   e->recurrence()->setWeekly(1);
                   e->recurrence()->setDuration(2);
                   cal.addEvent(e);
               })
            << Steps{{QStringLiteral("conference"), berlin(2024, 3, 31, 9), berlin(2024, 3, 31, 9),
                      berlin(2024, 4, 6, 9)}};

    // An exception from before the range moved to last into it, or moved into it.
    QTest::newRow("exception-in-progress")
            << Fixture([](MemoryCalendar &cal) {
                   // The series falls on 18 March, 25 March and 1 April at 10:00, so two of its
                   // three series times lie before the range.
                   auto s = makeEvent(QStringLiteral("series"), berlin(2024, 3, 18, 10),
                                      berlin(2024, 3, 18, 11));
                   s->recurrence()->setWeekly(1);
                   s->recurrence()->setDuration(3);
                   cal.addEvent(s);
                   // Runs from 23:00 to 01:00 and so reaches one hour into the range.
                   cal.addEvent(exceptionOf(s, berlin(2024, 3, 18, 10), berlin(2024, 3, 31, 23),
                                            berlin(2024, 4, 1, 1)));
                   // Lands on 2 April, after the plain occurrence of 1 April, but is expected
                   // before it: steps within a series follow the series times, not the moved
                   // starts.
                   cal.addEvent(exceptionOf(s, berlin(2024, 3, 25, 10), berlin(2024, 4, 2, 10),
                                            berlin(2024, 4, 2, 11)));
               })
            << Steps{{moved, berlin(2024, 3, 18, 10), berlin(2024, 3, 31, 23),
                      berlin(2024, 4, 1, 1)},
                     {moved, berlin(2024, 3, 25, 10), berlin(2024, 4, 2, 10),
                      berlin(2024, 4, 2, 11)},
                     {series, berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 10),
                      berlin(2024, 4, 1, 11)}};

    // A this-and-future exception from before the range still moves the occurrences in it, also
    // one whose series time lies before the range.
    QTest::newRow("this-and-future-before-range")
            << Fixture([](MemoryCalendar &cal) {
                   // The series falls on 17, 24 and 31 March and 7 April at 23:00, and the
                   // exception moves all of them two hours on, past midnight. 31 March 23:00
                   // becomes 1 April 01:00 and enters the range; 24 March becomes 25 March 01:00
                   // and stays out.
                   auto s = makeEvent(QStringLiteral("series"), berlin(2024, 3, 17, 23),
                                      berlin(2024, 3, 17, 23, 30));
                   s->recurrence()->setWeekly(1);
                   s->recurrence()->setDuration(4);
                   cal.addEvent(s);
                   cal.addEvent(exceptionOf(s, berlin(2024, 3, 17, 23), berlin(2024, 3, 18, 1),
                                            berlin(2024, 3, 18, 1, 30), true));
               })
            << Steps{{moved, berlin(2024, 3, 31, 23), berlin(2024, 4, 1, 1),
                      berlin(2024, 4, 1, 1, 30)},
                     {moved, berlin(2024, 4, 7, 23), berlin(2024, 4, 8, 1),
                      berlin(2024, 4, 8, 1, 30)}};

    // A cancelled exception is listed like any other.
    QTest::newRow("cancelled-exception") << Fixture([](MemoryCalendar &cal) {
        auto s = weeklySeries(QStringLiteral("series"), 2);
        cal.addEvent(s);
        // The times are those of the series, so the summary alone shows that the exception was
        // listed in place of the plain occurrence.
        auto x = exceptionOf(s, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 10),
                             berlin(2024, 4, 8, 11));
        x->setStatus(Incidence::StatusCanceled);
        cal.addEvent(x);
    })
                                         << Steps{{series, berlin(2024, 4, 1, 10),
                                                   berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 11)},
                                                  {moved, berlin(2024, 4, 8, 10),
                                                   berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 11)}};
}

// Runs one row of the table: fills a new calendar, walks it and compares every step. A missing
// step fails at hasNext() inside the loop, a surplus one at the check after it.
void tst_OccurrenceIterator::occurrences()
{
    QFETCH(Fixture, fixture);
    QFETCH(Steps, expected);

    MemoryCalendar cal(berlin());
    fixture(cal);
    // Has to come after the fixture, because the iterator collects its steps on construction and
    // does not follow later changes to the calendar; see builtOnce().
    OccurrenceIterator it(cal, berlin(2024, 4, 1, 0), berlin(2024, 4, 21, 23, 59));
    for (const Step &step : expected) {
        QVERIFY(it.hasNext());
        it.next();
        // Guards the dereference in the next line, so that an empty step fails the test instead of
        // crashing it.
        QVERIFY(it.incidence());
        QCOMPARE(it.incidence()->summary(), step.summary);
        COMPARE_IDENTICAL(it.recurrenceId(), step.recurrenceId);
        COMPARE_IDENTICAL(it.occurrenceStartDate(), step.start);
        COMPARE_IDENTICAL(it.occurrenceEndDate(), step.end);
    }
    QVERIFY(!it.hasNext());
    // Past the end the current step is empty rather than stale or undefined.
    it.next();
    QVERIFY(!it.incidence());
    QVERIFY(!it.occurrenceStartDate().isValid());
}

void tst_OccurrenceIterator::incidencesComeByTypeAndInBlocks()
{
    MemoryCalendar cal(berlin());
    auto journal = QSharedPointer<Journal>::create();
    journal->setSummary(QStringLiteral("journal"));
    // The journal is dated before the to-do and added before it, and the events are added last.
    // Neither date order nor insertion order can therefore produce the expected sequence.
    journal->setDtStart(berlin(2024, 4, 2, 8));
    cal.addJournal(journal);
    auto todo = QSharedPointer<Todo>::create();
    todo->setSummary(QStringLiteral("todo"));
    // Has a due date and no start, which is enough for a to-do to be listed.
    todo->setDtDue(berlin(2024, 4, 3, 17));
    cal.addTodo(todo);
    // Both series have the same three times, so a walk ordered by time would mix a and b. Two
    // series of three steps plus the to-do and the journal make eight.
    for (const char *name : {"a", "b"}) {
        auto e = makeEvent(QString::fromLatin1(name), berlin(2024, 4, 1, 10),
                           berlin(2024, 4, 1, 11));
        e->recurrence()->setDaily(1);
        e->recurrence()->setDuration(3);
        cal.addEvent(e);
    }

    QStringList order;
    OccurrenceIterator it(cal, berlin(2024, 4, 1, 0), berlin(2024, 4, 21, 23, 59));
    while (it.hasNext()) {
        it.next();
        order.append(it.incidence()->summary());
    }
    // Events, then to-dos, then journals; each series' occurrences together, not by time.
    QCOMPARE(order.size(), 8);
    // Which of the two series comes first is not fixed. The test takes the first name from the
    // result and requires the rest to follow from it.
    const QString first = order.at(0);
    const QString second = first == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a");
    QCOMPARE(order,
             (QStringList{first, first, first, second, second, second, QStringLiteral("todo"),
                          QStringLiteral("journal")}));
}

void tst_OccurrenceIterator::journalsNeedAStartInRange()
{
    MemoryCalendar cal(berlin());
    // In turn: no start, inside the range, one hour before its start, and half an hour into the
    // day after its end. The second one alone must be listed.
    const QList<QDateTime> starts{QDateTime(), berlin(2024, 4, 5, 12), berlin(2024, 3, 31, 23),
                                  berlin(2024, 4, 22, 0, 30)};
    // The entry without a start causes this warning. It has to be announced before the loop runs,
    // and Qt Test fails the test if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "Invalid dtStart");
    for (const QDateTime &start : starts) {
        auto journal = QSharedPointer<Journal>::create();
        journal->setSummary(start.toString(Qt::ISODate));
        journal->setDtStart(start);
        cal.addJournal(journal);
    }
    OccurrenceIterator it(cal, berlin(2024, 4, 1, 0), berlin(2024, 4, 21, 23, 59));
    QVERIFY(it.hasNext());
    it.next();
    COMPARE_IDENTICAL(it.occurrenceStartDate(), berlin(2024, 4, 5, 12));
    QVERIFY(!it.recurrenceId().isValid());
    QVERIFY(!it.hasNext());
}

void tst_OccurrenceIterator::completedTodoOccurrences_data()
{
    QTest::addColumn<bool>("filterEnabled");
    QTest::addColumn<int>("criteria");
    QTest::addColumn<QList<QDateTime>>("expected");

    // The to-do recurs daily from 1 to 5 April. mid(2) skips the first two entries and leaves 3, 4
    // and 5 April.
    const QList<QDateTime> all{berlin(2024, 4, 1, 9), berlin(2024, 4, 2, 9), berlin(2024, 4, 3, 9),
                               berlin(2024, 4, 4, 9), berlin(2024, 4, 5, 9)};
    // The current occurrence (3 April) is still open and stays listed.
    QTest::newRow("hides-before-current")
            << true << int(CalFilter::ExcludeCompletedTodos) << all.mid(2);
    // An enabled filter without criteria hides nothing, and neither does a disabled one whose
    // criterion is set. The two rows check the two conditions separately.
    QTest::newRow("no-criteria") << true << 0 << all;
    QTest::newRow("disabled-filter") << false << int(CalFilter::ExcludeCompletedTodos) << all;
}

void tst_OccurrenceIterator::completedTodoOccurrences()
{
    QFETCH(bool, filterEnabled);
    QFETCH(int, criteria);
    QFETCH(QList<QDateTime>, expected);

    MemoryCalendar cal(berlin());
    auto filter = new CalFilter;
    filter->setEnabled(filterEnabled);
    filter->setCriteria(criteria);
    cal.setFilter(filter);

    auto todo = QSharedPointer<Todo>::create();
    todo->setDtStart(berlin(2024, 4, 1, 9));
    todo->setDtDue(berlin(2024, 4, 1, 17));
    todo->recurrence()->setDaily(1);
    todo->recurrence()->setDuration(5);
    // Makes 3 April the current occurrence. Nothing marks the to-do itself as completed; the
    // occurrences of 1 and 2 April count as done because they lie before this date.
    todo->setDtRecurrence(berlin(2024, 4, 3, 9));
    cal.addTodo(todo);

    QList<QDateTime> starts;
    OccurrenceIterator it(cal, berlin(2024, 4, 1, 0), berlin(2024, 4, 21, 23, 59));
    while (it.hasNext()) {
        it.next();
        // Compares pointers, so the very object added to the calendar must come back. The cast is
        // needed because QCOMPARE wants both sides to be of one type.
        QCOMPARE(it.incidence(), todo.staticCast<Incidence>());
        starts.append(it.recurrenceId());
    }
    QCOMPARE(starts, expected);
}

void tst_OccurrenceIterator::allDayInProgress_data()
{
    QTest::addColumn<QDateTime>("rangeStart");
    QTest::addColumn<QStringList>("expected"); // summary and start date of each occurrence

    const QString oneFirst = QStringLiteral("2024-05-06 one-day");
    const QString twoFirst = QStringLiteral("2024-05-06 two-day");
    // The occurrences of 13 May lie inside the range in every row, since it ends on 20 May. Rows
    // differ in what is left of 6 May.
    const QStringList second{QStringLiteral("2024-05-13 one-day"),
                             QStringLiteral("2024-05-13 two-day")};
    // An all-day occurrence lasts to the end of its last day.
    QTest::newRow("first-day-noon")
            << berlin(2024, 5, 6, 12) << QStringList{oneFirst, twoFirst} + second;
    // At 00:00 on 7 May the one-day occurrence of 6 May is over, while the two-day one covers 6
    // and 7 May and is still running.
    QTest::newRow("second-day") << berlin(2024, 5, 7, 0) << QStringList{twoFirst} + second;
    QTest::newRow("second-day-evening")
            << berlin(2024, 5, 7, 23, 59) << QStringList{twoFirst} + second;
    // The two-day occurrence was still listed at 23:59 the evening before; one minute later it is
    // gone.
    QTest::newRow("third-day") << berlin(2024, 5, 8, 0) << second;
}

void tst_OccurrenceIterator::allDayInProgress()
{
    QFETCH(QDateTime, rangeStart);
    QFETCH(QStringList, expected);

    MemoryCalendar cal(berlin());
    const auto add = [&cal](const QString &summary, const QDateTime &end) {
        // The end date of an all-day event is inclusive: an end equal to the start makes one day,
        // an end of 7 May two days.
        auto e = makeEvent(summary, berlin(2024, 5, 6, 0), end);
        e->setAllDay(true);
        e->recurrence()->setWeekly(1);
        e->recurrence()->setDuration(2);
        cal.addEvent(e);
    };
    add(QStringLiteral("two-day"), berlin(2024, 5, 7, 0));
    add(QStringLiteral("one-day"), berlin(2024, 5, 6, 0));
    QStringList found;
    OccurrenceIterator it(cal, rangeStart, berlin(2024, 5, 20, 0));
    while (it.hasNext()) {
        it.next();
        // The ISO date comes first in the text, so sorting the strings orders them by date and
        // then by summary, as the expected lists are written.
        found.append(it.occurrenceStartDate().date().toString(Qt::ISODate) + QLatin1Char(' ')
                     + it.incidence()->summary());
    }
    // Series come in no fixed order.
    found.sort();
    QCOMPARE(found, expected);
}

void tst_OccurrenceIterator::singleIncidence()
{
    MemoryCalendar cal(berlin());
    auto filter = new CalFilter;
    filter->setEnabled(true);
    // Hides recurring incidences, which covers the series but not, taken by itself, the exception
    // added below.
    filter->setCriteria(CalFilter::ExcludeRecurring);
    cal.setFilter(filter);
    auto s = weeklySeries(QStringLiteral("series"), 10);
    cal.addEvent(s);
    auto x = exceptionOf(s, berlin(2024, 4, 8, 10), berlin(2024, 4, 8, 12), berlin(2024, 4, 8, 13));
    cal.addEvent(x);

    // The filter hides the series from the range walk ...
    OccurrenceIterator filtered(cal, berlin(2024, 4, 1, 0), berlin(2024, 4, 21, 23, 59));
    // The exception has no recurrence of its own, yet it is gone too: it is reached through its
    // series and disappears with it.
    QVERIFY(!filtered.hasNext());

    // ... but not from a walk over the series alone, which still finds its exception.
    OccurrenceIterator one(cal, s, berlin(2024, 4, 1, 0), berlin(2024, 4, 14, 0));
    // This range ends on 14 April 00:00, so two steps are left: 1 April from the series and 8
    // April from the exception. 15 April is out.
    QVERIFY(one.hasNext());
    one.next();
    QCOMPARE(one.incidence(), s.staticCast<Incidence>());
    one.next();
    QCOMPARE(one.incidence(), x.staticCast<Incidence>());
    COMPARE_IDENTICAL(one.occurrenceStartDate(), berlin(2024, 4, 8, 12));
    QVERIFY(!one.hasNext());

    // An exception alone, or nothing at all, gives no occurrence.
    QVERIFY(!OccurrenceIterator(cal, x, berlin(2024, 4, 1, 0), berlin(2024, 4, 14, 0)).hasNext());
    QVERIFY(!OccurrenceIterator(cal, QSharedPointer<Incidence>(), berlin(2024, 4, 1, 0),
                                berlin(2024, 4, 14, 0))
                     .hasNext());
}

void tst_OccurrenceIterator::builtOnce()
{
    MemoryCalendar cal(berlin());
    auto e = weeklySeries(QStringLiteral("series"), 3);
    cal.addEvent(e);
    OccurrenceIterator it(cal, berlin(2024, 4, 1, 0), berlin(2024, 4, 21, 23, 59));
    cal.deleteEvent(e);
    // A weak pointer watches the event without keeping it alive. Once e is reset and the calendar
    // has let go, it stays valid just as long as the iterator holds a reference.
    const QWeakPointer<Event> weak = e;
    e.reset();
    // The iterator still lists the deleted series and keeps it alive.
    QVERIFY(weak);
    int count = 0;
    while (it.hasNext()) {
        it.next();
        QCOMPARE(it.incidence()->summary(), QStringLiteral("series"));
        ++count;
    }
    QCOMPARE(count, 3);
}

void tst_OccurrenceIterator::invalidRange()
{
    MemoryCalendar cal(berlin());
    cal.addEvent(
            makeEvent(QStringLiteral("single"), berlin(2024, 4, 2, 9), berlin(2024, 4, 2, 10)));
    auto endless =
            makeEvent(QStringLiteral("endless"), berlin(2024, 4, 1, 10), berlin(2024, 4, 1, 11));
    // Neither a count nor an end date is set, so listing this series without a range end would
    // never finish.
    endless->recurrence()->setDaily(1);
    cal.addEvent(endless);

    // Without a range nothing recurs; a non-recurring incidence is listed as it is.
    OccurrenceIterator it(cal, QDateTime(), QDateTime());
    // Two invalid limits must not empty the walk altogether: the plain event is still expected,
    // with the endless series left out.
    QVERIFY(it.hasNext());
    it.next();
    QCOMPARE(it.incidence()->summary(), QStringLiteral("single"));
    QVERIFY(!it.hasNext());
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_OccurrenceIterator)
#include "tst_occurrenceiterator.moc"
