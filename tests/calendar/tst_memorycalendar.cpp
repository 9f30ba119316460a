// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "event.h"
#include "journal.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "testutils.h"
#include "todo.h"

#include <QLoggingCategory>
#include <QTest>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// Drives a MemoryCalendar through adding, changing, deleting and querying incidences, and checks
// both the query results and the exact notifications sent. Each test builds its own calendar and
// incidences, so tests share no calendar state; the helpers in the unnamed namespace create
// events, record notifications and turn event lists into comparable strings. Functions ending in
// _data fill a table, and the test of the same name then runs once per row. Observers are declared
// before the calendar they watch, because the calendar still calls them while it is being
// destroyed. Most times are Berlin times, so the whole run depends on zone data being installed.
QSharedPointer<Event> makeEvent(const QString &uid, const QDateTime &start, const QDateTime &end)
{
    QSharedPointer<Event> e(new Event);
    e->setUid(uid);
    e->setSummary(uid);
    e->setDtStart(start);
    e->setDtEnd(end);
    return e;
}

// Records every notification as one line, so tests can compare whole sequences.
class Recorder : public Calendar::CalendarObserver
{
public:
    // Grows in call order and is emptied only by a test that clears it, so it holds everything
    // heard since registration.
    QStringList log;
    void calendarModified(bool modified, Calendar *) override
    {
        // The flag is formatted as a number, which is why expected lines read "modified:1" and
        // "modified:0".
        log << QStringLiteral("modified:%1").arg(modified);
    }
    void calendarIncidenceAdded(const QSharedPointer<Incidence> &i) override
    {
        // For an ordinary incidence the identifier is the plain uid. For an exception the
        // recurrence time follows directly, as in "a2024-03-05T09:00:00+01:00", so a log can tell
        // a master from its exceptions.
        log << QStringLiteral("added:") + i->instanceIdentifier();
    }
    void calendarIncidenceChanged(const QSharedPointer<Incidence> &i) override
    {
        log << QStringLiteral("changed:") + i->instanceIdentifier();
    }
    void calendarIncidenceAboutToBeDeleted(const QSharedPointer<Incidence> &i) override
    {
        log << QStringLiteral("aboutToBeDeleted:") + i->instanceIdentifier();
    }
    void calendarIncidenceDeleted(const QSharedPointer<Incidence> &i, const Calendar *) override
    {
        log << QStringLiteral("deleted:") + i->instanceIdentifier();
    }
};

// Unregisters itself, or another observer, from inside a notification.
class Leaver : public Calendar::CalendarObserver
{
public:
    // Must be set before the observer is registered, since the handler dereferences it without a
    // check.
    Calendar *calendar = nullptr;
    // Null means that the observer removes itself.
    CalendarObserver *victim = nullptr;
    int calls = 0;
    void calendarIncidenceAdded(const QSharedPointer<Incidence> &) override
    {
        // Counted before unregistering, so the call during which the observer leaves is included.
        ++calls;
        calendar->unregisterObserver(victim ? victim : this);
    }
};

// Sorts the uids so that comparisons do not depend on the order in which a query returns its
// events. Duplicates are kept, so an event listed twice still makes a comparison fail.
QStringList uids(const QList<QSharedPointer<Event>> &events)
{
    QStringList list;
    for (const QSharedPointer<Event> &e : events) {
        list << e->uid();
    }
    list.sort();
    return list;
}

} // namespace

// Qt Test runs the private slots in the order they are declared here. The _data slots are not
// tests themselves; they are called to supply rows to the slot they are named after.
class tst_MemoryCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void notificationOrder_data();
    void notificationOrder();
    void addSameObjectTwice();
    void deleteRemovesTheObjectFoundAndUnregistersIt();
    void uidChangeRefilesTheIncidence_data();
    void uidChangeRefilesTheIncidence();
    void nestedNotificationsKeepOneDateEntry();
    void observerLeavesDuringNotification_data();
    void observerLeavesDuringNotification();
    void rawEventsForDate_data();
    void rawEventsForDate();
    void rawEventsForDateInOtherZoneMatchesRange();
    void longRecurringEventIsBounded();
    void rawEventsRange_data();
    void rawEventsRange();
    void rawEventsIndexEdges_data();
    void rawEventsIndexEdges();
    void rangeQueriesFollowChanges();
    void rawTodosRangeKeepsUnendedRecurrence();
    void rawTodosForDateListsRecurringTodoTwice();
    void timeZoneChangeRebuildsDateIndex();
    void changeMovesInDateIndex();
    void lastModifiedStamping_data();
    void lastModifiedStamping();
    void alarms();
    void instancesAndDeletion();
    void incidencesOutliveCalendar();
};

void tst_MemoryCalendar::initTestCase()
{
    // A skip inside initTestCase skips the remaining test functions too, so a system without zone
    // data reports skips instead of misleading failures.
    if (!berlin().isValid()) {
        QSKIP("zone data missing");
    }
    // The filter rules are global to the process, so this stays in force for the tests that
    // follow.
    QLoggingCategory::setFilterRules(QStringLiteral("vt.ordalis.warning=false"));
}

// Each row names a scenario and the full log it must produce. The incidence notification comes
// before the modified flag on add and change, while on a delete the flag falls between the two
// deletion notifications.
void tst_MemoryCalendar::notificationOrder_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("add") << QStringLiteral("add")
                         << QStringList{QStringLiteral("added:a"), QStringLiteral("modified:1")};
    QTest::newRow("change") << QStringLiteral(
            "change") << QStringList{QStringLiteral("changed:a"), QStringLiteral("modified:1")};
    // Deleting an incidence the calendar does not hold still announces it before and after, but
    // there is no "modified" line because nothing was changed.
    QTest::newRow("delete-not-held")
            << QStringLiteral("delete-not-held")
            << QStringList{QStringLiteral("aboutToBeDeleted:x"), QStringLiteral("deleted:x")};
    // The exception's deletion is nested inside the master's: the master is announced first and
    // reported deleted last, with both of the exception's notifications in between. The modified
    // flag is reported once for the two removals.
    QTest::newRow("delete-master-with-exception")
            << QStringLiteral("delete-master")
            << QStringList{QStringLiteral("aboutToBeDeleted:a"), QStringLiteral("modified:1"),
                           QStringLiteral("aboutToBeDeleted:a2024-03-05T09:00:00+01:00"),
                           QStringLiteral("deleted:a2024-03-05T09:00:00+01:00"),
                           QStringLiteral("deleted:a")};
}

// The calendar is prepared before the observer is registered, so the log holds only what the
// scenario itself causes. The scenario text selects the branch, and whatever is not named
// explicitly falls through to deleting the master.
void tst_MemoryCalendar::notificationOrder()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, expected);

    Recorder rec; // outlives the calendar, which reports its last modified state
    MemoryCalendar cal(berlin());
    QSharedPointer<Event> master =
            makeEvent(QStringLiteral("a"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    master->recurrence()->setDaily(1);
    // The time must be that of an occurrence. The master repeats daily from 4 March at 09:00, so 5
    // March at 09:00 is its second one.
    QSharedPointer<Incidence> exception = Calendar::createException(master, berlin(2024, 3, 5, 9));
    QVERIFY(exception);

    // The "add" scenario needs an empty calendar, as the master must arrive there for the first
    // time.
    if (scenario != QLatin1String("add")) {
        cal.addIncidence(master);
        cal.addIncidence(exception);
        // Adding raises the modified flag. Without this reset, the check that a failed delete
        // leaves the calendar unmodified would see the flag from the preparation.
        cal.setModified(false);
    }
    cal.registerObserver(&rec);

    if (scenario == QLatin1String("add")) {
        cal.addIncidence(master);
    } else if (scenario == QLatin1String("change")) {
        // The change is made on the event and not through the calendar, so the log also shows that
        // the calendar watches the incidences it holds.
        master->setSummary(QStringLiteral("new"));
    } else if (scenario == QLatin1String("delete-not-held")) {
        QVERIFY(!cal.deleteIncidence(
                makeEvent(QStringLiteral("x"), berlin(2024, 1, 1, 9), berlin(2024, 1, 1, 9))));
        QVERIFY(!cal.isModified());
    } else {
        QVERIFY(cal.deleteIncidence(master));
        // Only the master was passed for deletion; an empty list means that its exception went
        // with it.
        QVERIFY(cal.rawEvents().isEmpty());
    }
    QCOMPARE(rec.log, expected);
}

// Adding an object that is already held succeeds and notifies again, yet the object is stored
// once. Both the full list and the lookup by date are checked, as either could pick up a second
// entry.
void tst_MemoryCalendar::addSameObjectTwice()
{
    Recorder rec; // outlives the calendar, which reports its last modified state
    MemoryCalendar cal(berlin());
    cal.registerObserver(&rec);
    const QSharedPointer<Event> e =
            makeEvent(QStringLiteral("a"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    QVERIFY(cal.addEvent(e));
    QVERIFY(cal.addEvent(e));
    QCOMPARE(cal.rawEvents().size(), 1);
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 4)).size(), 1);
    QCOMPARE(rec.log.count(QStringLiteral("added:a")), 2);
}

// Two separate objects may share a uid. Deletion then works by lookup, so the object removed need
// not be the one passed in, and the calendar must stop watching the one it really removed.
void tst_MemoryCalendar::deleteRemovesTheObjectFoundAndUnregistersIt()
{
    Recorder rec;
    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> a =
            makeEvent(QStringLiteral("same"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    const QSharedPointer<Event> b =
            makeEvent(QStringLiteral("same"), berlin(2024, 3, 6, 9), berlin(2024, 3, 6, 10));
    cal.addEvent(a);
    cal.addEvent(b);
    QCOMPARE(cal.rawEvents().size(), 2);
    const QSharedPointer<Event> first = cal.event(QStringLiteral("same"));
    // Which of the two the lookup returns is not assumed. The test asks the calendar and takes the
    // remaining object as the other one, so it holds for either order.
    const QSharedPointer<Event> other = first == a ? b : a;

    // Deleting through the other object removes the one found first.
    QVERIFY(cal.deleteEvent(other));
    QCOMPARE(cal.rawEvents(), QList<QSharedPointer<Event>>{other});

    // The removed object no longer reaches the calendar; the one still held does.
    cal.registerObserver(&rec);
    // The removed event is still alive through this pointer, so it can be changed. An empty log
    // proves that its link to the calendar was cut.
    first->setDtStart(berlin(2024, 3, 20, 9));
    QVERIFY(rec.log.isEmpty());
    other->setDtStart(berlin(2024, 3, 21, 9));
    // Only the first entry is compared, because a change is followed by a "modified" line.
    QCOMPARE(rec.log.first(), QStringLiteral("changed:same"));
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 21)), QList<QSharedPointer<Event>>{other});
    // With one object left under the uid, the one found is now the one passed in.
    QVERIFY(cal.deleteEvent(other));
    QVERIFY(cal.rawEvents().isEmpty());
}

void tst_MemoryCalendar::uidChangeRefilesTheIncidence_data()
{
    QTest::addColumn<bool>("recreate");
    QTest::newRow("setUid") << false;
    QTest::newRow("recreate") << true;
}

// The calendar looks incidences up by uid, by instance identifier and by date. A uid changed while
// the event is held must move it in the first two and leave one entry in the third.
void tst_MemoryCalendar::uidChangeRefilesTheIncidence()
{
    QFETCH(bool, recreate);
    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> e =
            makeEvent(QStringLiteral("old"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    cal.addEvent(e);
    if (recreate) {
        e->recreate();
    } else {
        e->setUid(QStringLiteral("new"));
    }
    // Read back from the event because recreate() picks a uid that the test cannot know
    // beforehand.
    const QString uid = e->uid();
    QVERIFY(uid != QLatin1String("old"));
    QCOMPARE(cal.event(uid), e);
    QVERIFY(!cal.event(QStringLiteral("old")));
    QCOMPARE(cal.instance(uid), e);
    QVERIFY(!cal.instance(QStringLiteral("old")));
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 4)), QList<QSharedPointer<Event>>{e});
    // Deletion has to find the event under its new uid. The date query afterwards would reveal an
    // entry left behind.
    QVERIFY(cal.deleteEvent(e));
    QVERIFY(cal.rawEvents().isEmpty());
    QVERIFY(cal.rawEventsForDate(QDate(2024, 3, 4)).isEmpty());
}

void tst_MemoryCalendar::nestedNotificationsKeepOneDateEntry()
{
    // Event::setAllDay sends an update pair nested in another; filing twice would list it twice.
    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> e =
            makeEvent(QStringLiteral("a"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    cal.addEvent(e);
    e->setAllDay(true);
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 4)).size(), 1);
    // Switching back repeats the check in the other direction, so an entry left over from the
    // first switch would show up here as a second one.
    e->setAllDay(false);
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 4)).size(), 1);
}

void tst_MemoryCalendar::observerLeavesDuringNotification_data()
{
    QTest::addColumn<bool>("removeOther");
    QTest::newRow("itself") << false;
    QTest::newRow("the-next-one") << true;
}

// Changes the list of observers while the calendar is going through it. The two rows cover an
// observer removing itself and one removing an observer that has not been called yet.
void tst_MemoryCalendar::observerLeavesDuringNotification()
{
    QFETCH(bool, removeOther);
    Leaver leaver;
    Recorder next;
    MemoryCalendar cal(berlin());
    leaver.calendar = &cal;
    if (removeOther) {
        leaver.victim = &next;
    }
    // The order of registration matters: the leaver has to be called first so that its victim is
    // removed before its own turn comes.
    cal.registerObserver(&leaver);
    cal.registerObserver(&next);
    cal.addEvent(makeEvent(QStringLiteral("a"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10)));
    QCOMPARE(leaver.calls, 1);
    // A removed observer is skipped; the others still hear the notification.
    QCOMPARE(next.log.contains(QStringLiteral("added:a")), !removeOther);
    cal.addEvent(makeEvent(QStringLiteral("b"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10)));
    // An observer that removed itself misses the second event and stays at 1. One that removed the
    // other is still registered and reaches 2, unregistering the same victim a second time, which
    // must do no harm.
    QCOMPARE(leaver.calls, removeOther ? 2 : 1);
}

void tst_MemoryCalendar::rawEventsForDate_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<int>("dailyRepeats"); // 0: not recurring
    QTest::addColumn<QList<QDate>>("found");
    QTest::addColumn<QList<QDate>>("notFound");

    // Overnight from 20:00 to 08:00: the event must be found on the day it ends as well as on the
    // day it starts.
    QTest::newRow("two-day-second-day") << berlin(2024, 3, 4, 20) << berlin(2024, 3, 5, 8) << 0
                                        << QList<QDate>{QDate(2024, 3, 4), QDate(2024, 3, 5)}
                                        << QList<QDate>{QDate(2024, 3, 3), QDate(2024, 3, 6)};
    // The end is exclusive, so an event ending at 00:00 on 5 March does not touch that day.
    QTest::newRow("ends-at-midnight-is-one-day")
            << berlin(2024, 3, 4, 20) << berlin(2024, 3, 5, 0) << 0
            << QList<QDate>{QDate(2024, 3, 4)} << QList<QDate>{QDate(2024, 3, 5)};
    // Occurrences overlap here. They start on 4, 5 and 6 March and each runs into the second day
    // after its start, so the last one ends on 8 March at 10:00. 8 March is found although no
    // occurrence starts on it, and 9 March is free.
    QTest::newRow("daily-three-day-event-covers-every-day")
            << berlin(2024, 3, 4, 10) << berlin(2024, 3, 6, 10) << 3
            << QList<QDate>{QDate(2024, 3, 4), QDate(2024, 3, 6), QDate(2024, 3, 8)}
            << QList<QDate>{QDate(2024, 3, 3), QDate(2024, 3, 9)};
    // Two repeats give 4 and 5 March, so 6 March checks that the count ends the series.
    QTest::newRow("daily-single-day") << berlin(2024, 3, 4, 10) << berlin(2024, 3, 4, 11) << 2
                                      << QList<QDate>{QDate(2024, 3, 4), QDate(2024, 3, 5)}
                                      << QList<QDate>{QDate(2024, 3, 3), QDate(2024, 3, 6)};
}

void tst_MemoryCalendar::rawEventsForDate()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(int, dailyRepeats);
    QFETCH(QList<QDate>, found);
    QFETCH(QList<QDate>, notFound);

    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> e = makeEvent(QStringLiteral("a"), start, end);
    // Zero leaves the event without a recurrence rule, which makes it take the path for plain
    // events.
    if (dailyRepeats) {
        e->recurrence()->setDaily(1);
        e->recurrence()->setDuration(dailyRepeats);
    }
    cal.addEvent(e);
    for (const QDate &date : std::as_const(found)) {
        // The date is passed as the failure message, since the line alone would not tell which
        // pass of the loop failed.
        QVERIFY2(cal.rawEventsForDate(date).contains(e), qPrintable(date.toString()));
    }
    for (const QDate &date : std::as_const(notFound)) {
        QVERIFY2(cal.rawEventsForDate(date).isEmpty(), qPrintable(date.toString()));
    }
}

// Asking for a date in a zone other than the calendar's must agree with a one-day range query in
// that zone. In March Tokyo is eight hours ahead of Berlin, so 23:30 on 4 March is 07:30 on 5
// March there, while noon becomes 20:00 on 4 March. Only "late" therefore falls on 5 March.
void tst_MemoryCalendar::rawEventsForDateInOtherZoneMatchesRange()
{
    MemoryCalendar cal(berlin());
    cal.addEvent(makeEvent(QStringLiteral("late"), berlin(2024, 3, 4, 23, 30),
                           berlin(2024, 3, 4, 23, 45)));
    cal.addEvent(makeEvent(QStringLiteral("noon"), berlin(2024, 3, 4, 12), berlin(2024, 3, 4, 13)));
    const QTimeZone tokyo("Asia/Tokyo");
    const QDate date(2024, 3, 5);
    QCOMPARE(uids(cal.rawEventsForDate(date, tokyo)),
             uids(cal.rawEvents(date, date, tokyo, false)));
    QCOMPARE(uids(cal.rawEventsForDate(date, tokyo)), QStringList{QStringLiteral("late")});
    // In the calendar's own zone both events lie on 4 March, so the same date finds nothing.
    QCOMPARE(uids(cal.rawEventsForDate(date, berlin())), QStringList{});
}

void tst_MemoryCalendar::longRecurringEventIsBounded()
{
    // A yearly event lasting until 9999: a look-back day by day over its length would take
    // millions of recurrence tests per query.
    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> e =
            makeEvent(QStringLiteral("long"), berlin(2000, 6, 1, 9), berlin(9999, 6, 1, 9));
    e->recurrence()->setYearly(1);
    // Removes the second yearly occurrence; the later ones remain until a count is set below.
    e->recurrence()->addExDate(QDate(2001, 6, 1));
    cal.addEvent(e);
    // Lies thousands of years after the start but still inside the first occurrence.
    QCOMPARE(cal.rawEventsForDate(QDate(5000, 1, 1)), QList<QSharedPointer<Event>>{e});
    QCOMPARE(cal.rawEventsForDate(QDate(2000, 6, 1)), QList<QSharedPointer<Event>>{e});
    QVERIFY(cal.rawEventsForDate(QDate(2000, 5, 31)).isEmpty());

    // Two occurrences, the second one excluded: only the first one's span is left.
    e->recurrence()->setDuration(2);
    QCOMPARE(cal.rawEventsForDate(QDate(5000, 1, 1)), QList<QSharedPointer<Event>>{e});
    QCOMPARE(cal.rawEventsForDate(QDate(9999, 6, 1)), QList<QSharedPointer<Event>>{e});
    // The first occurrence ends on 1 June 9999. The second, starting in 2001 with the same length,
    // would run past the end of that year and cover this day, so an empty result shows that the
    // excluded date is respected.
    QVERIFY(cal.rawEventsForDate(QDate(9999, 12, 31)).isEmpty());
}

void tst_MemoryCalendar::rawEventsRange_data()
{
    QTest::addColumn<bool>("inclusive");
    QTest::addColumn<QStringList>("expected");
    // The range is 4 to 5 March. "spills" starts on the 5th and ends on the 8th, and "endless"
    // repeats weekly from the 4th, so both overlap. "before" ended on the 1st and appears in
    // neither row.
    QTest::newRow("overlapping") << false
                                 << QStringList{QStringLiteral("endless"), QStringLiteral("inside"),
                                                QStringLiteral("spills")};
    // Inclusive asks for events lying wholly inside the range. "spills" ends too late and
    // "endless" has no end, so both drop out.
    QTest::newRow("inclusive") << true << QStringList{QStringLiteral("inside")};
}

void tst_MemoryCalendar::rawEventsRange()
{
    QFETCH(bool, inclusive);
    QFETCH(QStringList, expected);
    MemoryCalendar cal(berlin());
    cal.addEvent(
            makeEvent(QStringLiteral("inside"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10)));
    cal.addEvent(makeEvent(QStringLiteral("spills"), berlin(2024, 3, 5, 9), berlin(2024, 3, 8, 9)));
    cal.addEvent(
            makeEvent(QStringLiteral("before"), berlin(2024, 3, 1, 9), berlin(2024, 3, 1, 10)));
    const QSharedPointer<Event> endless =
            makeEvent(QStringLiteral("endless"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    endless->recurrence()->setWeekly(1);
    cal.addEvent(endless);
    QCOMPARE(uids(cal.rawEvents(QDate(2024, 3, 4), QDate(2024, 3, 5), QTimeZone(), inclusive)),
             expected);
}

void tst_MemoryCalendar::rawEventsIndexEdges_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<bool>("inclusive");
    QTest::addColumn<QStringList>("expected");
    const QTimeZone newYork("America/New_York");
    // Touching the range is enough: "week-exact" ends at the very instant 10 March begins and is
    // still listed, while "ends-before" stops a minute earlier and is not.
    QTest::newRow("overlapping")
            << QDate(2024, 3, 10) << QDate(2024, 3, 12) << berlin() << false
            << QStringList{QStringLiteral("ends-on-first-day"), QStringLiteral("inside"),
                           QStringLiteral("recurs-inside"),     QStringLiteral("recurs-into-range"),
                           QStringLiteral("spanning"),          QStringLiteral("until-9999"),
                           QStringLiteral("week-exact"),        QStringLiteral("week-plus")};
    // Only "inside" on 11 March and "recurs-inside" on 10 and 11 March both start and finish
    // within the range.
    QTest::newRow("inclusive") << QDate(2024, 3, 10) << QDate(2024, 3, 12) << berlin() << true
                               << QStringList{QStringLiteral("inside"),
                                              QStringLiteral("recurs-inside")};
    // The start's day is later than the end's: only events covering both days meet it.
    QTest::newRow("reversed") << QDate(2024, 3, 12) << QDate(2024, 3, 10) << berlin() << false
                              << QStringList{QStringLiteral("recurs-into-range"),
                                             QStringLiteral("spanning"),
                                             QStringLiteral("until-9999")};
    // Midnight in New York is 06:00 in Berlin, after the two week-long events end.
    QTest::newRow("other zone") << QDate(2024, 3, 10) << QDate(2024, 3, 12) << newYork << false
                                << QStringList{QStringLiteral("ends-on-first-day"),
                                               QStringLiteral("inside"),
                                               QStringLiteral("recurs-inside"),
                                               QStringLiteral("recurs-into-range"),
                                               QStringLiteral("spanning"),
                                               QStringLiteral("until-9999")};
    // The day before 1 January 1970, where times counted from the epoch are negative. The same
    // event is present in the other rows too and must stay out of them.
    QTest::newRow("before the epoch")
            << QDate(1969, 12, 31) << QDate(1969, 12, 31) << QTimeZone::utc() << false
            << QStringList{QStringLiteral("pre-epoch")};
}

// Every row queries the same set of events, each placed just inside or just outside a boundary of
// the range from 10 to 12 March. A row differs only in its dates, its zone and the inclusive flag.
void tst_MemoryCalendar::rawEventsIndexEdges()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QTimeZone, zone);
    QFETCH(bool, inclusive);
    QFETCH(QStringList, expected);

    MemoryCalendar cal(berlin());
    // Exactly seven days, ending at the range's first instant; then a minute longer.
    cal.addEvent(
            makeEvent(QStringLiteral("week-exact"), berlin(2024, 3, 3, 0), berlin(2024, 3, 10, 0)));
    cal.addEvent(makeEvent(QStringLiteral("week-plus"), berlin(2024, 3, 2, 23, 59),
                           berlin(2024, 3, 10, 0)));
    cal.addEvent(makeEvent(QStringLiteral("ends-before"), berlin(2024, 3, 3, 0),
                           berlin(2024, 3, 9, 23, 59)));
    cal.addEvent(
            makeEvent(QStringLiteral("inside"), berlin(2024, 3, 11, 9), berlin(2024, 3, 11, 10)));
    cal.addEvent(
            makeEvent(QStringLiteral("spanning"), berlin(2024, 3, 9, 12), berlin(2024, 3, 13, 12)));
    const QTimeZone utc = QTimeZone::utc();
    cal.addEvent(makeEvent(QStringLiteral("pre-epoch"), at(utc, 1969, 12, 31, 10, 0),
                           at(utc, 1969, 12, 31, 11, 0)));
    // Adds a daily one-hour event with the given number of occurrences, where -1 means no end. The
    // event is returned so that its rule can still be altered once the calendar holds it.
    auto recurring = [&cal](const QString &uid, const QDateTime &first, int count) {
        const QSharedPointer<Event> e = makeEvent(uid, first, first.addSecs(3600));
        e->recurrence()->setDaily(1);
        e->recurrence()->setDuration(count);
        cal.addEvent(e);
        return e;
    };
    // The end date is set after adding, so the calendar has to take it over as a change to an
    // event it already holds.
    recurring(QStringLiteral("until-9999"), berlin(2024, 1, 1, 9), -1)
            ->recurrence()
            ->setEndDate(QDate(9999, 12, 31));
    // Five days from 6 March: the 6th to the 10th, so the last occurrence is on the first day of
    // the range.
    recurring(QStringLiteral("ends-on-first-day"), berlin(2024, 3, 6, 9), 5);
    // One day earlier, the five occurrences end on 9 March and miss the range.
    recurring(QStringLiteral("ended-day-before"), berlin(2024, 3, 5, 9), 5);
    recurring(QStringLiteral("recurs-inside"), berlin(2024, 3, 10, 9), 2);
    // Three-day occurrences: the last one starts before the range and runs into it; and one
    // that ended before.
    const auto lasting = [&cal](const QString &uid, const QDateTime &first, int count) {
        // The length of three days is what lets an occurrence start before the range and still
        // reach it.
        const QSharedPointer<Event> e = makeEvent(uid, first, first.addDays(3));
        e->recurrence()->setWeekly(1);
        e->recurrence()->setDuration(count);
        cal.addEvent(e);
    };
    // Occurrences start on 2 and 9 March. The second lasts until 12 March at 09:00 and so enters
    // the range.
    lasting(QStringLiteral("recurs-into-range"), berlin(2024, 3, 2, 9), 2);
    // Occurrences start on 27 February and 5 March. The second ends on 8 March, two days before
    // the range.
    lasting(QStringLiteral("recurs-ended-before"), berlin(2024, 2, 27, 9), 2);

    QCOMPARE(uids(cal.rawEvents(start, end, zone, inclusive)), expected);
}

// Changes events that are already held and repeats the same queries, so that lookup data left over
// from an earlier state shows up as a wrong answer. The steps build on each other and cannot be
// reordered.
void tst_MemoryCalendar::rangeQueriesFollowChanges()
{
    MemoryCalendar cal(berlin());
    const QDate from(2024, 3, 10);
    const QDate to(2024, 3, 12);
    // Runs a range query and a query for 11 March, a day inside that range, and returns one
    // comma-separated string for each. One comparison thus covers both lookups.
    auto found = [&] {
        return QStringList{uids(cal.rawEvents(from, to)).join(QLatin1Char(',')),
                           uids(cal.rawEventsForDate(QDate(2024, 3, 11))).join(QLatin1Char(','))};
    };
    auto daily = [&cal](const QString &uid, int count) {
        const QSharedPointer<Event> e =
                makeEvent(uid, berlin(2024, 3, 1, 9), berlin(2024, 3, 1, 10));
        e->recurrence()->setDaily(1);
        e->recurrence()->setDuration(count);
        cal.addEvent(e);
        return e;
    };
    // With three occurrences from 1 March, "a" and "b" end on the 3rd, a week before the range.
    // Only "d", which has no end, reaches it at first.
    const QSharedPointer<Event> a = daily(QStringLiteral("a"), 3);
    const QSharedPointer<Event> b = daily(QStringLiteral("b"), 3);
    const QSharedPointer<Event> d = daily(QStringLiteral("d"), -1);
    const QSharedPointer<Event> c =
            makeEvent(QStringLiteral("c"), berlin(2024, 3, 1, 9), berlin(2024, 3, 3, 9));
    cal.addEvent(c);
    QCOMPARE(found(), (QStringList{QStringLiteral("d"), QStringLiteral("d")}));

    // A recurrence that no longer ends reaches the range.
    b->recurrence()->setDuration(-1);
    QCOMPARE(found(), (QStringList{QStringLiteral("b,d"), QStringLiteral("b,d")}));
    // Removing an indexed event moves others within the index; they must still be found
    // and changed there afterwards.
    cal.deleteEvent(a);
    QCOMPARE(found(), (QStringList{QStringLiteral("b,d"), QStringLiteral("b,d")}));
    // Two occurrences end on 2 March, so "d" leaves the range while "b" stays.
    d->recurrence()->setDuration(2);
    QCOMPARE(found(), (QStringList{QStringLiteral("b"), QStringLiteral("b")}));
    b->recurrence()->setDuration(2);
    // Finding nothing gives two empty strings, not an empty list, because each query contributes
    // one joined string.
    QCOMPARE(found(), (QStringList{QString(), QString()}));
    // A short event becoming a month long.
    c->setDtEnd(berlin(2024, 3, 31, 9));
    QCOMPARE(found(), (QStringList{QStringLiteral("c"), QStringLiteral("c")}));
    // While a change is open the event is answered from its current values.
    c->startUpdates();
    c->setDtStart(berlin(2024, 3, 11, 9));
    c->setDtEnd(berlin(2024, 3, 11, 10));
    // Only the range query is checked while the change is open; this test says nothing about the
    // lookup by date in that state.
    QCOMPARE(uids(cal.rawEvents(from, to)), QStringList{QStringLiteral("c")});
    c->setDtStart(berlin(2024, 3, 20, 9));
    c->setDtEnd(berlin(2024, 3, 20, 10));
    // The second move within the same open change must be seen as well, so the answer cannot come
    // from values remembered after the first.
    QCOMPARE(uids(cal.rawEvents(from, to)), QStringList());
    c->endUpdates();
    // After the change is closed, both lookups must agree with the final dates on 20 March.
    QCOMPARE(found(), (QStringList{QString(), QString()}));
    c->setDtStart(berlin(2024, 3, 12, 23));
    c->setDtEnd(berlin(2024, 3, 13, 1));
    // The event starts an hour before the range's last day ends and finishes on the next day. The
    // overlap of that one hour is enough.
    QCOMPARE(uids(cal.rawEvents(from, to)), QStringList{QStringLiteral("c")});
}

// A recurring to-do is dropped from a range only once its recurrence is over. The three
// occurrences start on 1, 2 and 3 May, yet a range in March, before the first of them, still lists
// it; a range in June does not.
void tst_MemoryCalendar::rawTodosRangeKeepsUnendedRecurrence()
{
    MemoryCalendar cal(berlin());
    QSharedPointer<Todo> t(new Todo);
    t->setDtStart(berlin(2024, 5, 1, 9));
    t->setDtDue(berlin(2024, 5, 2, 9), true);
    t->recurrence()->setDaily(1);
    t->recurrence()->setDuration(3);
    cal.addTodo(t);
    QCOMPARE(cal.rawTodos(QDate(2024, 3, 1), QDate(2024, 3, 2)).size(), 1);
    QCOMPARE(cal.rawTodos(QDate(2024, 6, 1), QDate(2024, 6, 2)).size(), 0);
    // The last occurrence starts on 3 May and is due on the 4th.
    QCOMPARE(cal.rawTodos(QDate(2024, 5, 4), QDate(2024, 5, 4)).size(), 1);
    QCOMPARE(cal.rawTodos(QDate(2024, 5, 5), QDate(2024, 5, 5)).size(), 0);
}

// Pins down a result that callers must expect: on its start date a recurring to-do is returned
// twice, and on a later occurrence once. The calendar holds a single to-do, so the size of the
// list is not a count of distinct to-dos.
void tst_MemoryCalendar::rawTodosForDateListsRecurringTodoTwice()
{
    MemoryCalendar cal(berlin());
    QSharedPointer<Todo> t(new Todo);
    t->setDtStart(berlin(2030, 5, 1, 9));
    t->setDtDue(berlin(2030, 5, 1, 12), true);
    t->recurrence()->setDaily(1);
    cal.addTodo(t);
    QCOMPARE(cal.rawTodosForDate(QDate(2030, 5, 1)).size(), 2);
    QCOMPARE(cal.rawTodosForDate(QDate(2030, 5, 2)).size(), 1);
}

// Days are reckoned in the calendar's zone, so a new zone can put an untouched event on another
// date. 23:00 UTC on 4 March is 09:00 on 5 March ten hours ahead.
void tst_MemoryCalendar::timeZoneChangeRebuildsDateIndex()
{
    MemoryCalendar cal(QTimeZone(QByteArrayLiteral("UTC")));
    const QTimeZone utc = QTimeZone::utc();
    const QSharedPointer<Event> e =
            makeEvent(QStringLiteral("a"), at(utc, 2024, 3, 4, 23, 0), at(utc, 2024, 3, 4, 23, 30));
    cal.addEvent(e);
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 4)).size(), 1);
    cal.setTimeZone(QTimeZone("Pacific/Port_Moresby")); // ten hours ahead
    // Checking the old day matters as much as the new one, since an entry that was only added
    // would leave the event on both.
    QVERIFY(cal.rawEventsForDate(QDate(2024, 3, 4)).isEmpty());
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 5)), QList<QSharedPointer<Event>>{e});
}

// Moves one incidence of each kind while the calendar holds it. The to-do has only a due date and
// the journal only a start, so each is found through the date it has.
void tst_MemoryCalendar::changeMovesInDateIndex()
{
    MemoryCalendar cal(berlin());
    QSharedPointer<Todo> t(new Todo);
    t->setDtDue(berlin(2024, 3, 4, 9), true);
    QSharedPointer<Journal> j(new Journal);
    j->setDtStart(berlin(2024, 3, 4, 9));
    const QSharedPointer<Event> e =
            makeEvent(QStringLiteral("a"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    cal.addTodo(t);
    cal.addJournal(j);
    cal.addEvent(e);
    e->setDateTime(berlin(2024, 3, 7, 9), IncidenceBase::RoleMove);
    t->setDtDue(berlin(2024, 3, 7, 9), true);
    j->setDtStart(berlin(2024, 3, 7, 9));
    QVERIFY(cal.rawEventsForDate(QDate(2024, 3, 4)).isEmpty());
    QVERIFY(cal.rawTodosForDate(QDate(2024, 3, 4)).isEmpty());
    QVERIFY(cal.rawJournalsForDate(QDate(2024, 3, 4)).isEmpty());
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 7)).size(), 1);
    QCOMPARE(cal.rawTodosForDate(QDate(2024, 3, 7)).size(), 1);
    QCOMPARE(cal.rawJournalsForDate(QDate(2024, 3, 7)).size(), 1);

    // Turning it into a recurring event takes it out of the date index without losing it.
    e->recurrence()->setDaily(1);
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 7)).size(), 1);
    // No single date entry could answer this: 9 March is reached only by working out the
    // recurrence from 7 March.
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 9)).size(), 1);
}

void tst_MemoryCalendar::lastModifiedStamping_data()
{
    QTest::addColumn<bool>("stamp");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

// The stamp is set to a time in 2000 before the event is added. A later change replaces it when
// stamping is on and must leave it untouched when it is off.
void tst_MemoryCalendar::lastModifiedStamping()
{
    QFETCH(bool, stamp);
    MemoryCalendar cal(berlin());
    // Stamping is on by default, which is checked before the row's value overrides it.
    QVERIFY(cal.updateLastModifiedOnChange());
    cal.setUpdateLastModifiedOnChange(stamp);
    const QSharedPointer<Event> e =
            makeEvent(QStringLiteral("a"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    const QDateTime old = berlin(2000, 1, 1, 9).toUTC();
    e->setLastModified(old);
    cal.addEvent(e);
    e->setSummary(QStringLiteral("changed"));
    QCOMPARE(e->lastModified() == old, !stamp);
}

void tst_MemoryCalendar::alarms()
{
    MemoryCalendar cal(berlin());
    QSharedPointer<Todo> open(new Todo);
    open->setDtDue(berlin(2024, 3, 4, 10), true);
    const QSharedPointer<Alarm> alarm = open->newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("due soon"));
    // 900 seconds before the due time of 10:00 puts the alarm at 09:45.
    alarm->setEndOffset(Duration(-900, Duration::Seconds));
    alarm->setEnabled(true);
    // Cloned only after the alarm has been set up. recreate() then gives the copy a uid of its
    // own, so the calendar holds two separate to-dos.
    QSharedPointer<Todo> done(open->clone());
    done->recreate();
    done->setCompleted(true);
    cal.addTodo(open);
    cal.addTodo(done);

    const QList<QSharedPointer<Alarm>> found =
            cal.alarms(berlin(2024, 3, 4, 9, 40), berlin(2024, 3, 4, 9, 50));
    // Shared pointers compare by address, so the list must hold exactly this alarm object. Nothing
    // from the completed to-do may appear.
    QCOMPARE(found, QList<QSharedPointer<Alarm>>{alarm});
    QVERIFY(cal.alarms(berlin(2024, 3, 4, 9, 50), berlin(2024, 3, 4, 10)).isEmpty());

    // A daily event's alarm counts for the occurrence of any day, not only the first.
    const QSharedPointer<Event> daily =
            makeEvent(QStringLiteral("d"), berlin(2024, 3, 1, 10), berlin(2024, 3, 1, 11));
    daily->recurrence()->setDaily(1);
    const QSharedPointer<Alarm> dailyAlarm = daily->newAlarm();
    dailyAlarm->setDisplayAlarm(QStringLiteral("meeting"));
    // 15 minutes before a 10:00 start is 09:45 on each day of the series. The windows below are on
    // 7 March, the seventh occurrence.
    dailyAlarm->setStartOffset(Duration(-900, Duration::Seconds));
    dailyAlarm->setEnabled(true);
    cal.addEvent(daily);
    QVERIFY(cal.alarms(berlin(2024, 3, 7, 9, 40), berlin(2024, 3, 7, 9, 50)).contains(dailyAlarm));
    QVERIFY(!cal.alarms(berlin(2024, 3, 7, 9, 50), berlin(2024, 3, 7, 10)).contains(dailyAlarm));
}

// Holds a master and two exceptions under one uid and checks that lookups tell them apart.
// Deletion is not symmetrical: an exception goes alone, but the master takes its exceptions along.
void tst_MemoryCalendar::instancesAndDeletion()
{
    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> master =
            makeEvent(QStringLiteral("m"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    master->recurrence()->setDaily(1);
    const QSharedPointer<Incidence> ex1 = Calendar::createException(master, berlin(2024, 3, 5, 9));
    const QSharedPointer<Incidence> ex2 = Calendar::createException(master, berlin(2024, 3, 6, 9));
    cal.addEvent(master);
    cal.addIncidence(ex1);
    cal.addIncidence(ex2);
    // The master is not counted among its own instances.
    QCOMPARE(cal.eventInstances(master).size(), 2);
    QCOMPARE(cal.event(QStringLiteral("m")), master);
    // The added time selects the exception for that occurrence; without it the same uid gives the
    // master.
    QCOMPARE(cal.event(QStringLiteral("m"), berlin(2024, 3, 6, 9)), ex2);

    // One exception goes alone; the master takes the others along.
    QVERIFY(cal.deleteIncidence(ex1));
    // Three were held, so the master and the second exception remain.
    QCOMPARE(cal.rawEvents().size(), 2);
    QVERIFY(cal.deleteEvent(master));
    QVERIFY(cal.rawEvents().isEmpty());
    // The lookup by instance identifier must be cleared as well, not just the list of events.
    QVERIFY(!cal.instance(ex2->instanceIdentifier()));
}

// The inner block destroys the calendar while the event and the observer live on, so the
// destructor has to let go of both.
void tst_MemoryCalendar::incidencesOutliveCalendar()
{
    QSharedPointer<Event> e =
            makeEvent(QStringLiteral("a"), berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    Recorder rec;
    {
        MemoryCalendar cal(berlin());
        cal.addEvent(e);
        cal.registerObserver(&rec);
        rec.log.clear();
    }
    // Observers hear only the modified flag going down; the event no longer calls the calendar.
    QCOMPARE(rec.log, QStringList{QStringLiteral("modified:0")});
    // If the calendar had not detached itself from the event, this change would call into a
    // destroyed object.
    e->setSummary(QStringLiteral("after"));
    QCOMPARE(e->summary(), QStringLiteral("after"));
}

// Creates a main function with a core application only, so the tests run without a display. The
// generated moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(tst_MemoryCalendar)

#include "tst_memorycalendar.moc"
