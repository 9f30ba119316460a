// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "duration.h"
#include "ordalis.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"
#include "todo.h"

#include <QTest>
#include <QTimeZone>

#include <functional>
#include <limits>

using namespace Ordalis;
using namespace OrdalisTest;

using TodoMutator = std::function<void(Todo &)>;
using FieldSet = QSet<IncidenceBase::Field>;
// Qt Test stores the cells of a data table by meta type, so the callable and the enumerations used
// as columns are declared here for addColumn() and QFETCH.
Q_DECLARE_METATYPE(TodoMutator)
Q_DECLARE_METATYPE(IncidenceBase::DateTimeRole)
Q_DECLARE_METATYPE(Incidence::Status)
Q_DECLARE_METATYPE(RecurrenceRule::PeriodType)

namespace {

// Anchor for tests that must lie around the present: dates are given as offsets from it, so a
// series started "ten days ago" stays in the past whenever the test runs.
QDate today()
{
    return QDate::currentDate();
}

// Counts the two callbacks separately, so that a test can tell a complete pair from a lone call.
// The tests register it after their setup, which keeps the setters used there out of the counts.
class CountingObserver : public IncidenceBase::IncidenceObserver
{
public:
    void incidenceUpdate(const QString &, const QDateTime &) override { ++updates; }
    void incidenceUpdated(const QString &, const QDateTime &) override { ++updatedCalls; }
    int updates = 0;
    int updatedCalls = 0;
};

} // namespace

// Tests of the to-do type: which fields a setter marks as dirty, how often observers are told, how
// completion works, and how a recurring to-do moves to its next occurrence. Tests of plain date
// logic use fixed days in March 2024, while those that complete a recurring to-do use dates
// relative to the clock, because advancing depends on the present. For a recurring to-do,
// dtStart() and dtDue() give the current occurrence, and passing true gives the first one.
class tst_Todo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dirtyFields_data();
    void dirtyFields();
    void percentComplete_data();
    void percentComplete();
    void setCompletedFlag();
    void setCompletedTime_data();
    void setCompletedTime();
    void advanceToFirstFutureOccurrence_data();
    void advanceToFirstFutureOccurrence();
    void advanceAllDay();
    void advanceWithoutStart();
    void advanceEndedRecurrenceCompletes();
    void advanceNotifiesOnce();
    void advanceAtHighestRevision();
    void currentOccurrenceDates();
    void setDtDueOfRecurringTodo();
    void legacyDueBeforeStart();
    void progressQueries_data();
    void progressQueries();
    void roles_data();
    void roles();
    void firstAlarmBase();
    void setDateTime();
    void iconName();
    void recursOnAfterAdvance();
    void setAllDayMarksDue();
    void shiftTimes();
    void privateSettersMarkOnlyChanges();
    void equality();
};

// Runs before the other slots. A skip here skips the whole test class, since nearly all dates are
// built in the Berlin zone and would be invalid without its data.
void tst_Todo::initTestCase()
{
    if (!berlin().isValid()) {
        QSKIP("No zone data for Europe/Berlin on this machine");
    }
}

// Each row is one change applied to the to-do prepared in dirtyFields(), which is not recurring,
// starts on 4 March at 09:00 and is due on 6 March at 17:00. The column "pairs" is the expected
// number of incidenceUpdate and incidenceUpdated calls.
void tst_Todo::dirtyFields_data()
{
    QTest::addColumn<TodoMutator>("mutator");
    QTest::addColumn<FieldSet>("fields");
    QTest::addColumn<int>("pairs");

    using F = IncidenceBase::Field;
    QTest::newRow("setDtDue") << TodoMutator([](Todo &t) { t.setDtDue(berlin(2024, 3, 9, 17)); })
                              << FieldSet{F::FieldDtDue} << 1;
    // Writing the value already held marks nothing, yet observers are still notified: the pair
    // does not depend on a real change.
    QTest::newRow("setDtDue-same")
            << TodoMutator([](Todo &t) { t.setDtDue(berlin(2024, 3, 6, 17)); }) << FieldSet{} << 1;
    QTest::newRow("setPercentComplete") << TodoMutator([](Todo &t) { t.setPercentComplete(20); })
                                        << FieldSet{F::FieldPercentComplete} << 1;
    // FieldStatus is absent because the to-do has no status and completing with a time leaves it
    // that way. The flag form in the next row does set the status.
    QTest::newRow("setCompleted-time")
            << TodoMutator([](Todo &t) { t.setCompleted(berlin(2024, 3, 5, 8)); })
            << FieldSet{F::FieldPercentComplete, F::FieldCompleted} << 1;
    QTest::newRow("setCompleted-flag") << TodoMutator([](Todo &t) { t.setCompleted(true); })
                                       << FieldSet{F::FieldPercentComplete, F::FieldStatus} << 1;
    // Marks the field but notifies nobody, hence zero pairs.
    QTest::newRow("setDtRecurrence")
            << TodoMutator([](Todo &t) { t.setDtRecurrence(berlin(2024, 3, 11, 9)); })
            << FieldSet{F::FieldRecurrenceId} << 0;
    // Both dates are marked because both exist; setAllDayMarksDue() covers a to-do with a due date
    // alone.
    QTest::newRow("setAllDay") << TodoMutator([](Todo &t) { t.setAllDay(true); })
                               << FieldSet{F::FieldDtStart, F::FieldDtDue} << 1;
    QTest::newRow("setDtStart") << TodoMutator([](Todo &t) { t.setDtStart(berlin(2024, 3, 5, 0)); })
                                << FieldSet{F::FieldDtStart} << 1;
    // Moving a to-do that does not recur shifts the due date and leaves the start untouched.
    QTest::newRow("move") << TodoMutator(
            [](Todo &t) { t.setDateTime(berlin(2024, 3, 8, 17), IncidenceBase::RoleMove); })
                          << FieldSet{F::FieldDtDue} << 1;
}

void tst_Todo::dirtyFields()
{
    QFETCH(TodoMutator, mutator);
    QFETCH(FieldSet, fields);
    QFETCH(int, pairs);

    Todo todo;
    todo.setDtStart(berlin(2024, 3, 4, 9));
    todo.setDtDue(berlin(2024, 3, 6, 17));
    // The setters above have left marks of their own. Clearing them, and registering the observer
    // afterwards, makes the results below belong to the mutator alone.
    todo.resetDirtyFields();
    CountingObserver observer;
    todo.registerObserver(&observer);

    mutator(todo);

    QCOMPARE(todo.dirtyFields(), fields);
    QCOMPARE(observer.updates, pairs);
    QCOMPARE(observer.updatedCalls, pairs);
}

// Values outside 0 to 100 are clamped: 150 becomes 100, and both -5 and the smallest int become 0.
// Reaching 100 keeps the completion time and status, anything lower drops both.
void tst_Todo::percentComplete_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<Incidence::Status>("expectedStatus");
    QTest::addColumn<bool>("keepsCompletedTime");

    QTest::newRow("above-100") << 150 << 100 << Incidence::StatusCompleted << true;
    QTest::newRow("exactly-100") << 100 << 100 << Incidence::StatusCompleted << true;
    QTest::newRow("half") << 50 << 50 << Incidence::StatusNone << false;
    QTest::newRow("negative") << -5 << 0 << Incidence::StatusNone << false;
    QTest::newRow("int-min") << std::numeric_limits<int>::min() << 0 << Incidence::StatusNone
                             << false;
}

void tst_Todo::percentComplete()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    QFETCH(Incidence::Status, expectedStatus);
    QFETCH(bool, keepsCompletedTime);

    Todo todo;
    // Has to come before setCompleted(): with no status set, completing with a time would leave
    // the status empty and the check below would fail.
    todo.setStatus(Incidence::StatusNeedsAction);
    todo.setCompleted(berlin(2024, 3, 4, 12));
    QCOMPARE(todo.status(), Incidence::StatusCompleted);
    QVERIFY(todo.hasCompletedDate());
    CountingObserver observer;
    todo.registerObserver(&observer);

    todo.setPercentComplete(value);

    QCOMPARE(todo.percentComplete(), expected);
    // Falling below 100 leads to StatusNone, not back to the earlier StatusNeedsAction.
    QCOMPARE(todo.status(), expectedStatus);
    QCOMPARE(todo.hasCompletedDate(), keepsCompletedTime);
    QCOMPARE(todo.isCompleted(), expected == 100);
    // Percentage, status and completion time may all change in the call, but observers get a
    // single pair.
    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
}

// The flag form of setCompleted() sets 100 percent and the completed status but records no time,
// so a to-do can be completed without having a completion date.
void tst_Todo::setCompletedFlag()
{
    Todo todo;
    todo.setCompleted(true);
    QCOMPARE(todo.percentComplete(), 100);
    QCOMPARE(todo.status(), Incidence::StatusCompleted);
    QVERIFY(!todo.hasCompletedDate());
    QVERIFY(todo.isCompleted());

    // Gives the to-do a completion time, so that the call with false has one to remove.
    todo.setCompleted(berlin(2024, 3, 4, 12));
    todo.setCompleted(false);
    QCOMPARE(todo.percentComplete(), 0);
    QCOMPARE(todo.status(), Incidence::StatusNone);
    QVERIFY(!todo.hasCompletedDate());
    QVERIFY(!todo.isCompleted());
}

// Completing with a time replaces a status that was set, but does not introduce one where there
// was none.
void tst_Todo::setCompletedTime_data()
{
    QTest::addColumn<Incidence::Status>("status");
    QTest::addColumn<Incidence::Status>("expectedStatus");
    QTest::newRow("none-stays-none") << Incidence::StatusNone << Incidence::StatusNone;
    QTest::newRow("needs-action-completes")
            << Incidence::StatusNeedsAction << Incidence::StatusCompleted;
    QTest::newRow("in-process-completes")
            << Incidence::StatusInProcess << Incidence::StatusCompleted;
}

void tst_Todo::setCompletedTime()
{
    QFETCH(Incidence::Status, status);
    QFETCH(Incidence::Status, expectedStatus);
    Todo todo;
    todo.setStatus(status);
    todo.setCompleted(berlin(2024, 3, 4, 12, 30));
    QCOMPARE(todo.percentComplete(), 100);
    QCOMPARE(todo.status(), expectedStatus);
    // The time is handed back in UTC. Berlin is one hour ahead on 4 March, so 12:30 there becomes
    // 11:30.
    COMPARE_IDENTICAL(todo.completed(), QDateTime(QDate(2024, 3, 4), QTime(11, 30), Qt::UTC));
    QVERIFY(todo.isCompleted());
}

// All series begin in the past, at distances from one day to several decades, so the advance has
// to skip a varying number of missed occurrences.
void tst_Todo::advanceToFirstFutureOccurrence_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<RecurrenceRule::PeriodType>("period");
    QTest::addColumn<int>("frequency");

    QTest::newRow("daily-from-yesterday")
            << berlin(today().addDays(-1), 9) << RecurrenceRule::PeriodDaily << 1;
    QTest::newRow("daily-from-last-month")
            << berlin(today().addMonths(-1), 18, 30, 0) << RecurrenceRule::PeriodDaily << 1;
    // Rules that started decades ago: completing must not walk every past occurrence.
    QTest::newRow("daily-since-1975") << berlin(1975, 1, 1, 9) << RecurrenceRule::PeriodDaily << 1;
    // Starting at 17 minutes past the hour shows that the next occurrence keeps the offset of the
    // start and is not rounded to the full hour.
    QTest::newRow("hourly-since-1990")
            << berlin(1990, 1, 1, 0, 17) << RecurrenceRule::PeriodHourly << 1;
    QTest::newRow("every-ten-minutes-since-2000")
            << berlin(2000, 1, 1, 0, 5) << RecurrenceRule::PeriodMinutely << 10;
    QTest::newRow("weekly-since-1960")
            << berlin(1960, 6, 6, 8) << RecurrenceRule::PeriodWeekly << 1;
}

// Completing a recurring to-do does not finish it. It moves the current occurrence past the moment
// of completion, resets the progress and raises the revision, while the first start stays as it
// was.
void tst_Todo::advanceToFirstFutureOccurrence()
{
    QFETCH(QDateTime, start);
    QFETCH(RecurrenceRule::PeriodType, period);
    QFETCH(int, frequency);

    Todo todo;
    todo.setDtStart(start);
    todo.setDtDue(start.addSecs(1800), true);
    switch (period) {
    case RecurrenceRule::PeriodMinutely:
        todo.recurrence()->setMinutely(frequency);
        break;
    case RecurrenceRule::PeriodHourly:
        todo.recurrence()->setHourly(frequency);
        break;
    case RecurrenceRule::PeriodWeekly:
        todo.recurrence()->setWeekly(frequency);
        break;
    default:
        todo.recurrence()->setDaily(frequency);
        break;
    }
    // A starting value other than zero shows that the revision is counted up from what was there:
    // 3, then 4, then 5.
    todo.setRevision(3);

    // An occurrence may fall due while setCompleted() runs. Reading the clock on both sides gives
    // two acceptable results below, which are the same unless that happens.
    const QDateTime before = QDateTime::currentDateTime();
    todo.setCompleted(QDateTime::currentDateTime());
    const QDateTime after = QDateTime::currentDateTime();

    // The first occurrence after the moment of completion.
    const QDateTime current = todo.dtStart();
    QVERIFY(current > before);
    const QDateTime expectedLow = todo.recurrence()->getNextDateTime(before);
    const QDateTime expectedHigh = todo.recurrence()->getNextDateTime(after);
    QVERIFY2(current == expectedLow || current == expectedHigh,
             qPrintable(current.toString(Qt::ISODate)));
    QVERIFY(todo.recursAt(current));
    // The series keeps its origin; what moved is the recurrence id, as the dirty field below
    // confirms.
    COMPARE_IDENTICAL(todo.dtStart(true), start);
    QVERIFY(!todo.isCompleted());
    QCOMPARE(todo.percentComplete(), 0);
    QVERIFY(!todo.hasCompletedDate());
    QCOMPARE(todo.revision(), 4);
    QVERIFY(todo.dirtyFields().contains(IncidenceBase::FieldRecurrenceId));

    // Completing again moves on by one more occurrence.
    todo.setCompleted(QDateTime::currentDateTime());
    // The current occurrence already lies in the future, so the second step counts from it and not
    // from the clock. A daily to-do now at tomorrow 09:00 goes to the day after tomorrow, even
    // though tomorrow has not come yet.
    QCOMPARE(todo.dtStart(), todo.recurrence()->getNextDateTime(current));
    QCOMPARE(todo.revision(), 5);
}

// A daily series from 1980 is completed now and lands on today's date, whereas the timed series in
// the other tests must land strictly after the moment of completion.
void tst_Todo::advanceAllDay()
{
    Todo todo;
    todo.setDtStart(berlin(1980, 1, 1, 0));
    todo.setAllDay(true);
    todo.recurrence()->setDaily(1);
    todo.setCompleted(QDateTime::currentDateTime());
    // For dates, today is not yet past.
    QCOMPARE(todo.dtStart().date(), today());
    QVERIFY(!todo.isCompleted());
}

void tst_Todo::advanceWithoutStart()
{
    // Only a due date: the recurrence runs from it, and each completion moves on by one.
    Todo todo;
    todo.setDtDue(berlin(today().addDays(-4), 17));
    todo.recurrence()->setDaily(1);
    // Adding a recurrence does not invent a start, so the advance below works from the due date.
    QVERIFY(!todo.hasStartDate());

    todo.setCompleted(QDateTime::currentDateTime());
    const QDateTime first = todo.dtDue();
    QVERIFY(first > QDateTime::currentDateTime());
    QCOMPARE(todo.revision(), 1);

    todo.setCompleted(QDateTime::currentDateTime());
    // addDays() keeps the clock time at 17:00 in Berlin even if a change to or from summer time
    // lies between the two occurrences; adding 86400 seconds would not.
    COMPARE_IDENTICAL(todo.dtDue(), first.addDays(1));
    QCOMPARE(todo.revision(), 2);
    QVERIFY(!todo.isCompleted());
}

// With three daily occurrences starting ten days ago, the last fell eight days ago. Nothing is
// left to advance to, so the to-do is completed like one that does not recur: the time is
// recorded, and revision and start stay unchanged.
void tst_Todo::advanceEndedRecurrenceCompletes()
{
    Todo todo;
    // Needed for the status check below, because completing with a time leaves an empty status
    // empty.
    todo.setStatus(Incidence::StatusNeedsAction);
    todo.setDtStart(berlin(today().addDays(-10), 9));
    todo.recurrence()->setDaily(1);
    todo.recurrence()->setDuration(3);
    const QDateTime completion = berlin(today(), 7);
    todo.setCompleted(completion);
    QVERIFY(todo.isCompleted());
    QCOMPARE(todo.percentComplete(), 100);
    QCOMPARE(todo.status(), Incidence::StatusCompleted);
    QCOMPARE(todo.completed(), completion);
    QCOMPARE(todo.revision(), 0);
    COMPARE_IDENTICAL(todo.dtStart(), berlin(today().addDays(-10), 9));
}

// Advancing changes the occurrence and the revision together, and observers must see that as one
// update.
void tst_Todo::advanceNotifiesOnce()
{
    Todo todo;
    todo.setDtStart(berlin(today().addDays(-3), 9));
    todo.recurrence()->setDaily(1);
    CountingObserver observer;
    todo.registerObserver(&observer);
    todo.setCompleted(QDateTime::currentDateTime());
    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
}

void tst_Todo::advanceAtHighestRevision()
{
    // SEQUENCE comes from files; the largest one must not overflow when the to-do advances.
    Todo todo;
    todo.setDtStart(berlin(today().addDays(-3), 9));
    todo.recurrence()->setDaily(1);
    todo.setRevision(std::numeric_limits<int>::max());
    todo.setCompleted(QDateTime::currentDateTime());
    QVERIFY(todo.dtStart() > QDateTime::currentDateTime());
    QVERIFY(!todo.isCompleted());
    // The revision stays at the maximum instead of wrapping to a negative number, and the to-do
    // still advances.
    QCOMPARE(todo.revision(), std::numeric_limits<int>::max());
}

void tst_Todo::currentOccurrenceDates()
{
    // Monday 09:00 to Wednesday 17:00, weekly; current occurrence the next Monday.
    Todo todo;
    todo.setDtStart(berlin(2024, 3, 4, 9));
    todo.setDtDue(berlin(2024, 3, 6, 17), true);
    todo.recurrence()->setWeekly(1);
    todo.setDtRecurrence(berlin(2024, 3, 11, 9));

    COMPARE_IDENTICAL(todo.dtStart(), berlin(2024, 3, 11, 9));
    COMPARE_IDENTICAL(todo.dtStart(true), berlin(2024, 3, 4, 9));
    // The due date keeps its distance from the start: 4 March 09:00 to 6 March 17:00 is two days
    // and eight hours, which added to 11 March 09:00 gives 13 March 17:00.
    COMPARE_IDENTICAL(todo.dtDue(), berlin(2024, 3, 13, 17));
    COMPARE_IDENTICAL(todo.dtDue(true), berlin(2024, 3, 6, 17));
    COMPARE_IDENTICAL(todo.dtRecurrence(), berlin(2024, 3, 11, 9));

    // Without a recurrence the current occurrence means nothing.
    todo.clearRecurrence();
    COMPARE_IDENTICAL(todo.dtStart(), berlin(2024, 3, 4, 9));
    COMPARE_IDENTICAL(todo.dtDue(), berlin(2024, 3, 6, 17));

    Todo dueOnly;
    dueOnly.setDtDue(berlin(2024, 3, 6, 17));
    QVERIFY(!dueOnly.hasStartDate());
    QVERIFY(!dueOnly.dtStart().isValid());
    // With neither a start nor a recurrence date of its own, the due date is returned instead.
    COMPARE_IDENTICAL(dueOnly.dtRecurrence(), berlin(2024, 3, 6, 17));
}

void tst_Todo::setDtDueOfRecurringTodo()
{
    Todo todo;
    todo.setDtStart(berlin(2024, 3, 4, 9));
    todo.setDtDue(berlin(2024, 3, 4, 17));
    todo.recurrence()->setDaily(1);
    todo.resetDirtyFields();
    CountingObserver observer;
    todo.registerObserver(&observer);

    // On a recurring to-do the plain form moves the current occurrence.
    todo.setDtDue(berlin(2024, 3, 7, 9));
    QCOMPARE(observer.updates, 1);
    // The first due date stays in place: the new value was stored as the recurrence date, exactly
    // as given, so FieldRecurrenceId is the one field marked.
    COMPARE_IDENTICAL(todo.dtDue(true), berlin(2024, 3, 4, 17));
    COMPARE_IDENTICAL(todo.dtRecurrence(), berlin(2024, 3, 7, 9));
    QCOMPARE(todo.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldRecurrenceId});

    // Passing true addresses the first due date even though the to-do recurs.
    todo.setDtDue(berlin(2024, 3, 5, 18), true);
    COMPARE_IDENTICAL(todo.dtDue(true), berlin(2024, 3, 5, 18));
}

void tst_Todo::legacyDueBeforeStart()
{
    // A recurring to-do without a start gets its due date as start.
    Todo todo;
    todo.setDtDue(berlin(2024, 3, 4, 17));
    todo.recurrence()->setDaily(1);
    // The order matters: the to-do has to recur already when the due date is set, because
    // advanceWithoutStart() shows that a due date set beforehand creates no start. The recurrence
    // then begins at the new date too.
    todo.setDtDue(berlin(2024, 3, 5, 17));
    COMPARE_IDENTICAL(todo.dtStart(true), berlin(2024, 3, 5, 17));
    COMPARE_IDENTICAL(todo.recurrence()->startDateTime(), berlin(2024, 3, 5, 17));
}

// The dates lie two days or more from the clock reading taken here, so the time that passes before
// a row runs cannot change its result. An invalid QDateTime stands for a missing date.
void tst_Todo::progressQueries_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<bool>("inProgress");
    QTest::addColumn<bool>("notStarted");
    QTest::addColumn<bool>("openEnded");

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime past = now.addDays(-2);
    const QDateTime future = now.addDays(2);
    // In progress and not started are not opposites. The start has passed and the due date has
    // not, so it is in progress, while 0 percent makes it not started as well.
    QTest::newRow("running") << past << future << 0 << false << true << true << false;
    QTest::newRow("running-with-progress")
            << past << future << 30 << false << true << false << false;
    QTest::newRow("overdue") << past.addDays(-1) << past << 0 << true << false << true << false;
    // Same dates as the row before, but 100 percent: no longer overdue, and reported as in
    // progress despite being done.
    QTest::newRow("overdue-but-done")
            << past.addDays(-1) << past << 100 << false << true << false << false;
    QTest::newRow("future") << future << future.addDays(1) << 0 << false << false << false << false;
    // A start in the past is not enough to be in progress when there is no due date and no
    // progress.
    QTest::newRow("no-due") << past << QDateTime() << 0 << false << false << true << true;
    QTest::newRow("nothing") << QDateTime() << QDateTime() << 0 << false << false << false << true;
}

void tst_Todo::progressQueries()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, due);
    QFETCH(int, percent);
    QFETCH(bool, overdue);
    QFETCH(bool, inProgress);
    QFETCH(bool, notStarted);
    QFETCH(bool, openEnded);

    Todo todo;
    todo.setDtStart(start);
    todo.setDtDue(due);
    todo.setPercentComplete(percent);
    QCOMPARE(todo.isOverdue(), overdue);
    QCOMPARE(todo.isInProgress(false), inProgress);
    QCOMPARE(todo.isNotStarted(false), notStarted);
    QCOMPARE(todo.isOpenEnded(), openEnded);
}

// Each row names the date a role should yield for a to-do with both dates, with a start alone and
// with a due date alone: "start", "due" or "invalid".
void tst_Todo::roles_data()
{
    QTest::addColumn<IncidenceBase::DateTimeRole>("role");
    QTest::addColumn<QString>("withBoth");
    QTest::addColumn<QString>("startOnly");
    QTest::addColumn<QString>("dueOnly");

    const auto row = [](const char *name, IncidenceBase::DateTimeRole role, const char *both,
                        const char *start, const char *due) {
        QTest::newRow(name) << role << QString::fromLatin1(both) << QString::fromLatin1(start)
                            << QString::fromLatin1(due);
    };
    row("alarm-start-base", IncidenceBase::RoleAlarmStartBase, "start", "start", "invalid");
    row("alarm-end-base", IncidenceBase::RoleAlarmEndBase, "due", "invalid", "due");
    row("sort-key", IncidenceBase::RoleSortKey, "due", "start", "due");
    row("date-index", IncidenceBase::RoleDateIndex, "due", "invalid", "due");
    row("start-zone", IncidenceBase::RoleStartZone, "start", "start", "invalid");
    row("end-zone", IncidenceBase::RoleEndZone, "due", "invalid", "due");
    row("recurrence-end-base", IncidenceBase::RoleRecurrenceEndBase, "due", "invalid", "due");
    row("end", IncidenceBase::RoleEnd, "due", "invalid", "due");
    // Unlike plain "end" above, the displayed end falls back to the start when there is no due
    // date.
    row("display-end", IncidenceBase::RoleDisplayEnd, "due", "start", "due");
    // The reverse fallback: a recurrence can run from the due date if no start exists.
    row("recurrence-start", IncidenceBase::RoleRecurrenceStart, "start", "start", "due");
    // The due date wins even when a start exists, so a to-do is shown where it is due.
    row("display-start", IncidenceBase::RoleDisplayStart, "due", "start", "due");
    // Moving makes sense for writing, as setDateTime() tests; reading the role gives no date.
    row("move", IncidenceBase::RoleMove, "invalid", "invalid", "invalid");
}

void tst_Todo::roles()
{
    QFETCH(IncidenceBase::DateTimeRole, role);
    QFETCH(QString, withBoth);
    QFETCH(QString, startOnly);
    QFETCH(QString, dueOnly);

    const QDateTime start = berlin(2024, 3, 4, 9);
    const QDateTime due = berlin(2024, 3, 6, 17);
    // Translates the word from the table into a comparison. Any word other than "start" or "due"
    // means that the result must be invalid.
    const auto check = [&](const Todo &todo, const QString &expected) {
        const QDateTime actual = todo.dateTime(role);
        if (expected == QLatin1String("start")) {
            return identical(actual, start);
        }
        if (expected == QLatin1String("due")) {
            return identical(actual, due);
        }
        return !actual.isValid();
    };
    Todo both;
    both.setDtStart(start);
    both.setDtDue(due);
    QVERIFY(check(both, withBoth));
    Todo startTodo;
    startTodo.setDtStart(start);
    QVERIFY(check(startTodo, startOnly));
    Todo dueTodo;
    dueTodo.setDtDue(due);
    QVERIFY(check(dueTodo, dueOnly));
}

// Follows one alarm through its kinds of trigger, in an order that matters because each step
// builds on the state left by the last. The role gives the date the alarm counts from, without the
// offset: 60 seconds before a start at 09:00 still yields 09:00, not 08:59.
void tst_Todo::firstAlarmBase()
{
    Todo todo;
    QVERIFY(!todo.dateTime(IncidenceBase::RoleFirstAlarmBase).isValid());
    const QSharedPointer<Alarm> alarm = todo.newAlarm();
    alarm->setStartOffset(Duration(-60, Duration::Seconds));
    // A start offset without a start falls through to the end rule, which does not apply.
    QVERIFY(!todo.dateTime(IncidenceBase::RoleFirstAlarmBase).isValid());
    todo.setDtStart(berlin(2024, 3, 4, 9));
    COMPARE_IDENTICAL(todo.dateTime(IncidenceBase::RoleFirstAlarmBase), berlin(2024, 3, 4, 9));
    alarm->setEndOffset(Duration(-60, Duration::Seconds));
    // The alarm now counts from the end, so the existing start no longer helps until a due date is
    // set.
    QVERIFY(!todo.dateTime(IncidenceBase::RoleFirstAlarmBase).isValid());
    todo.setDtDue(berlin(2024, 3, 6, 17));
    COMPARE_IDENTICAL(todo.dateTime(IncidenceBase::RoleFirstAlarmBase), berlin(2024, 3, 6, 17));
    alarm->setTime(berlin(2024, 3, 1, 0));
    // An alarm at a fixed time needs no base date, although the to-do has both a start and a due
    // date by now.
    QVERIFY(!todo.dateTime(IncidenceBase::RoleFirstAlarmBase).isValid());
}

// For this to-do, which does not recur, both RoleEnd and RoleMove write the due date.
// RoleDisplayStart can be read but not written, so the 2030 date has no effect.
void tst_Todo::setDateTime()
{
    Todo todo;
    todo.setDateTime(berlin(2024, 3, 6, 17), IncidenceBase::RoleEnd);
    COMPARE_IDENTICAL(todo.dtDue(true), berlin(2024, 3, 6, 17));
    todo.setDateTime(berlin(2024, 3, 7, 17), IncidenceBase::RoleMove);
    COMPARE_IDENTICAL(todo.dtDue(), berlin(2024, 3, 7, 17));
    todo.setDateTime(berlin(2030, 1, 1, 0), IncidenceBase::RoleDisplayStart);
    COMPARE_IDENTICAL(todo.dtDue(), berlin(2024, 3, 7, 17));
}

void tst_Todo::iconName()
{
    Todo todo;
    todo.setDtStart(berlin(2024, 3, 4, 9));
    QCOMPARE(todo.iconName(), QLatin1String("view-calendar-tasks"));
    todo.recurrence()->setDaily(1);
    // The current occurrence is now 10 March. An icon asked for 8 March shows an occurrence
    // already done, one for 12 March an occurrence still open.
    todo.setDtRecurrence(berlin(2024, 3, 10, 9));
    QCOMPARE(todo.iconName(berlin(2024, 3, 8, 9)), QLatin1String("task-complete"));
    QCOMPARE(todo.iconName(berlin(2024, 3, 12, 9)), QLatin1String("view-calendar-tasks"));
    todo.setPercentComplete(100);
    QCOMPARE(todo.iconName(), QLatin1String("task-complete"));
}

void tst_Todo::recursOnAfterAdvance()
{
    const QDateTime start = berlin(today().addDays(-10), 9);
    Todo todo;
    todo.setDtStart(start);
    todo.recurrence()->setDaily(1);
    QVERIFY(todo.recursOn(today().addDays(-5), berlin()));

    // A current occurrence that is itself past hides every earlier day.
    todo.setDtRecurrence(berlin(today().addDays(-3), 9));
    QVERIFY(!todo.recursOn(today().addDays(-5), berlin()));
    // This day comes after the current occurrence but before today, and is hidden too. Reporting
    // resumes with today, not with the current occurrence.
    QVERIFY(!todo.recursOn(today().addDays(-2), berlin()));
    QVERIFY(todo.recursOn(today(), berlin()));
    QVERIFY(todo.recursOn(today().addDays(3), berlin()));
    // Lies before the start of the series, so it does not recur whatever the current occurrence
    // is.
    QVERIFY(!todo.recursOn(today().addDays(-11), berlin()));

    // Still at the first occurrence: the past is reported.
    todo.setDtRecurrence(start);
    QVERIFY(todo.recursOn(today().addDays(-5), berlin()));

    // Advanced to the future: so is it.
    todo.setCompleted(QDateTime::currentDateTime());
    // The current occurrence is in the future after completion, so the rule that hides past days
    // no longer applies.
    QVERIFY(todo.recursOn(today().addDays(-5), berlin()));
}

void tst_Todo::setAllDayMarksDue()
{
    Todo todo;
    todo.setDtDue(berlin(2024, 3, 6, 0));
    todo.resetDirtyFields();
    CountingObserver observer;
    todo.registerObserver(&observer);
    todo.setAllDay(true);
    QCOMPARE(observer.updates, 1);
    // With no start present, FieldDtStart must stay out of the set, unlike in the "setAllDay" row
    // of dirtyFields_data().
    QCOMPARE(todo.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldDtDue});
}

// Shifting keeps the clock time and swaps the zone, so the instant changes: 09:00 in Berlin is
// 08:00 UTC on 4 March, while 09:00 in Tokyo is 00:00 UTC. The first dates and the current
// occurrence move together, with a single notification.
void tst_Todo::shiftTimes()
{
    const QTimeZone tokyo("Asia/Tokyo");
    Todo todo;
    todo.setDtStart(berlin(2024, 3, 4, 9));
    todo.setDtDue(berlin(2024, 3, 6, 17));
    todo.recurrence()->setDaily(1);
    todo.setDtRecurrence(berlin(2024, 3, 5, 9));
    // The flag form neither advances the recurring to-do, so the occurrence of 5 March is still
    // there to be shifted, nor records a time, so FieldCompleted must stay unmarked below.
    todo.setCompleted(true);
    todo.resetDirtyFields();
    CountingObserver observer;
    todo.registerObserver(&observer);

    todo.shiftTimes(berlin(), tokyo);

    QCOMPARE(observer.updates, 1);
    COMPARE_IDENTICAL(todo.dtStart(true), QDateTime(QDate(2024, 3, 4), QTime(9, 0), tokyo));
    COMPARE_IDENTICAL(todo.dtDue(true), QDateTime(QDate(2024, 3, 6), QTime(17, 0), tokyo));
    COMPARE_IDENTICAL(todo.dtRecurrence(), QDateTime(QDate(2024, 3, 5), QTime(9, 0), tokyo));
    QVERIFY(todo.dirtyFields().contains(IncidenceBase::FieldDtDue));
    QVERIFY(todo.dirtyFields().contains(IncidenceBase::FieldRecurrenceId));
    QVERIFY(!todo.dirtyFields().contains(IncidenceBase::FieldCompleted));
}

// Repeats the values already held and expects no marks at all, then makes a real change from 40 to
// 41 to show that marking still works.
void tst_Todo::privateSettersMarkOnlyChanges()
{
    Todo todo;
    todo.setDtDue(berlin(2024, 3, 6, 17));
    todo.setPercentComplete(40);
    todo.resetDirtyFields();
    todo.setDtDue(berlin(2024, 3, 6, 17));
    todo.setPercentComplete(40);
    // No recurrence date was set, so writing an invalid one changes nothing.
    todo.setDtRecurrence(QDateTime());
    QVERIFY(todo.dirtyFields().isEmpty());
    todo.setPercentComplete(41);
    QCOMPARE(todo.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldPercentComplete});
}

void tst_Todo::equality()
{
    Todo a;
    a.setDtStart(berlin(2024, 3, 4, 9));
    a.setDtDue(berlin(2024, 3, 6, 17));
    Todo b(a);
    QVERIFY(a == b);
    // Progress is part of equality, not just the dates.
    b.setPercentComplete(10);
    QVERIFY(a != b);
    Todo c(a);
    c.setCompleted(berlin(2024, 3, 5, 9));
    Todo d(a);
    // The same moment in another zone: 09:00 in Berlin is 08:00 UTC.
    d.setCompleted(berlin(2024, 3, 5, 9).toUTC());
    // Completion times compare as instants.
    QVERIFY(c == d);
    // Assigns to an existing object, to cover the assignment operator besides the copy constructor
    // used above.
    Todo e;
    e = a;
    QVERIFY(e == a);
}

QTEST_GUILESS_MAIN(tst_Todo)
#include "tst_todo.moc"
