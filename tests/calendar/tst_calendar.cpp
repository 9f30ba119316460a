// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calendar_p.h"
#include "calfilter.h"
#include "event.h"
#include "journal.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "testutils.h"
#include "todo.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// Start and end may lie in different zones, which the tests of the collected zones rely on.
QSharedPointer<Event> makeEvent(const QDateTime &start, const QDateTime &end)
{
    QSharedPointer<Event> e(new Event);
    e->setDtStart(start);
    e->setDtEnd(end);
    return e;
}

// Counts the zone changes the base class hands down.
class ZoneCountingCalendar : public MemoryCalendar
{
public:
    using MemoryCalendar::MemoryCalendar;
    using MemoryCalendar::notifyIncidenceAdded;
    using MemoryCalendar::setObserversEnabled;
    int zoneChanges = 0;

protected:
    void doSetTimeZone(const QTimeZone &zone) override
    {
        ++zoneChanges;
        MemoryCalendar::doSetTimeZone(zone);
    }
};

// Keeps the flag of each calendarModified call in order, so a test can check both how many calls
// came and what they said. Additions are only counted.
class ModifiedRecorder : public Calendar::CalendarObserver
{
public:
    QList<bool> modified;
    int added = 0;
    void calendarModified(bool m, Calendar *) override { modified.append(m); }
    void calendarIncidenceAdded(const QSharedPointer<Incidence> &) override { ++added; }
};

} // namespace

// Checks the calendar's settings, notifications, zones, filters and lookups, mostly through
// MemoryCalendar. Qt Test runs the private slots as tests, initTestCase first and a _data slot
// before the test it feeds. No calendar is shared between tests, so a new test can be added
// without regard to the state another one leaves.
class tst_Calendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void defaults();
    void timeZoneFromId_data();
    void timeZoneFromId();
    void observerRegisteredTwice();
    void observersDisabled();
    void incidenceTimeZones();
    void settingSignals();
    void accessModeOnTheNamespace();
    void createException_data();
    void createException();
    void categoriesInOrderOfAppearance();
    void filteredQueries();
    void shiftTimesMovesWhatTheFilterShows();
    void schedulingIdLookups();
    void mergeKeepsGroupsInOrder();
};

void tst_Calendar::initTestCase()
{
    // A skip in initTestCase skips the whole class; without zone data the Berlin times the tests
    // are built on would be invalid.
    if (!berlin().isValid()) {
        QSKIP("zone data missing");
    }
}

void tst_Calendar::defaults()
{
    // An invalid zone makes the calendar fall back to the system's zone.
    MemoryCalendar cal(QTimeZone{});
    QCOMPARE(cal.timeZone(), QTimeZone::systemTimeZone());
    QCOMPARE(cal.owner().name(), QStringLiteral("Unknown Name"));
    QVERIFY(!cal.owner().email().isEmpty());
    QCOMPARE(cal.accessMode(), ReadWrite);
    QVERIFY(!cal.isModified());
    QVERIFY(!cal.isLoading());
    // A filter is there even though none was set; it is merely switched off.
    QVERIFY(cal.filter());
    QVERIFY(!cal.filter()->isEnabled());
}

void tst_Calendar::timeZoneFromId_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QTimeZone>("expected");
    QTest::newRow("utc") << QByteArrayLiteral("UTC") << QTimeZone::utc();
    QTest::newRow("known") << QByteArrayLiteral("America/New_York")
                           << QTimeZone("America/New_York");
    QTest::newRow("unknown") << QByteArrayLiteral("Nowhere/Atlantis")
                             << QTimeZone::systemTimeZone();
    // An id shaped like a file path must end in the same fallback as an unknown name.
    QTest::newRow("path-like") << QByteArrayLiteral("../../etc/passwd")
                               << QTimeZone::systemTimeZone();
}

void tst_Calendar::timeZoneFromId()
{
    QFETCH(QByteArray, id);
    QFETCH(QTimeZone, expected);
    // Starting from Berlin tells a real fallback to the system zone from a call that changed
    // nothing, unless the system itself runs on Berlin time.
    ZoneCountingCalendar cal(berlin());
    cal.setTimeZoneId(id);
    QCOMPARE(cal.timeZone(), expected);
    // Only setTimeZoneId is counted: a virtual call made while the base class is being constructed
    // doesn't reach the override.
    QCOMPARE(cal.zoneChanges, 1);
    QCOMPARE(ZoneCountingCalendar(id).timeZone(), expected);
}

void tst_Calendar::observerRegisteredTwice()
{
    // Declared before the calendar and so destroyed after it, which keeps the calendar's pointer
    // to the observer valid to the end.
    ModifiedRecorder rec;
    MemoryCalendar cal(berlin());
    cal.registerObserver(&rec);
    cal.registerObserver(&rec);
    cal.addEvent(makeEvent(berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10)));
    QCOMPARE(rec.added, 1); // one entry only
    // Brings the flag to false and then empties the record, so that the calls further down change
    // nothing by themselves and only a forced notice can show up.
    cal.setModified(false);
    rec.modified.clear();

    cal.registerObserver(&rec);
    cal.setModified(false); // forced once by the repeated registration
    cal.setModified(false);
    // The flag was already false at both calls. No entry would mean the repeated registration
    // forced nothing, two that the force wasn't used up by the first call.
    QCOMPARE(rec.modified, QList<bool>{false});
    cal.unregisterObserver(&rec);
}

void tst_Calendar::observersDisabled()
{
    ModifiedRecorder rec;
    ZoneCountingCalendar cal(berlin());
    cal.registerObserver(&rec);
    cal.setObserversEnabled(false);
    cal.setModified(true);
    // Switching observers off doesn't silence changes of the modified flag; the addition below is
    // what goes unannounced.
    QCOMPARE(rec.modified, QList<bool>{true});
    cal.addEvent(makeEvent(at(QTimeZone("Asia/Tokyo"), 2024, 3, 4, 9, 0), berlin(2024, 3, 4, 10)));
    QCOMPARE(rec.added, 0);
    // Zones are collected along with the addition notice, so neither Tokyo nor Berlin has been
    // recorded.
    QVERIFY(CalendarPrivate::incidenceTimeZones(&cal).isEmpty());
    cal.setObserversEnabled(true);
    cal.unregisterObserver(&rec);
}

void tst_Calendar::incidenceTimeZones()
{
    MemoryCalendar cal(berlin());
    const QTimeZone ny("America/New_York");
    cal.addEvent(makeEvent(berlin(2024, 3, 4, 9), at(ny, 2024, 3, 4, 10, 0)));
    cal.addEvent(makeEvent(at(ny, 2024, 3, 5, 9, 0), at(QTimeZone::utc(), 2024, 3, 5, 10, 0)));
    QSharedPointer<Journal> j(new Journal);
    j->setDtStart(at(QTimeZone::utc(), 2024, 3, 6, 9, 0));
    cal.addJournal(j);
    // Berlin and New York come from the first event, in that order. The second event's New York is
    // a repeat, and the UTC of its end and of the journal is left out.
    QCOMPARE(CalendarPrivate::incidenceTimeZones(&cal), (QList<QTimeZone>{berlin(), ny}));
    // The list never shrinks.
    cal.deleteIncidence(cal.rawEvents().first());
    QCOMPARE(CalendarPrivate::incidenceTimeZones(&cal).size(), 2);
}

void tst_Calendar::settingSignals()
{
    MemoryCalendar cal(berlin());
    QSignalSpy owner(&cal, &Calendar::ownerChanged);
    QSignalSpy id(&cal, &Calendar::idChanged);
    QSignalSpy name(&cal, &Calendar::nameChanged);
    QSignalSpy icon(&cal, &Calendar::iconChanged);
    QSignalSpy access(&cal, &Calendar::accessModeChanged);
    QSignalSpy loading(&cal, &Calendar::isLoadingChanged);
    QSignalSpy filter(&cal, &Calendar::filterChanged);

    // Setting an equal owner must neither signal nor mark the calendar as modified.
    cal.setOwner(cal.owner());
    QCOMPARE(owner.count(), 0);
    QVERIFY(!cal.isModified());
    cal.setOwner(Person(QStringLiteral("Ann"), QStringLiteral("ann@example.com")));
    QCOMPARE(owner.count(), 1);
    QVERIFY(cal.isModified());

    cal.setId(QStringLiteral("x"));
    cal.setId(QStringLiteral("x"));
    cal.setName(QStringLiteral("n"));
    cal.setName(QStringLiteral("n"));
    cal.setIcon(QIcon());
    cal.setIcon(QIcon());
    cal.setAccessMode(ReadOnly);
    cal.setAccessMode(ReadOnly);
    cal.setIsLoading(true);
    cal.setIsLoading(true);
    QCOMPARE(id.count(), 1);
    QCOMPARE(name.count(), 1);
    QCOMPARE(icon.count(), 2); // even for the same icon
    QCOMPARE(access.count(), 1);
    QCOMPARE(loading.count(), 1);

    CalFilter *own = new CalFilter(QStringLiteral("mine")); // the calendar destroys it
    cal.setFilter(own);
    QCOMPARE(cal.filter(), own);
    // Null brings the default filter back but doesn't destroy the old one, which is why own can be
    // set again below.
    cal.setFilter(nullptr);
    QVERIFY(cal.filter() != own);
    cal.setFilter(own);
    // One signal for each of the three setFilter calls, the one with null included.
    QCOMPARE(filter.count(), 3);

    cal.setProductId(QStringLiteral("-//x//y//EN"));
    // Reads through the meta-object system, which gives an invalid value if the property isn't
    // declared under exactly this name.
    QCOMPARE(cal.property("productId").toString(), QStringLiteral("-//x//y//EN"));
    QCOMPARE(cal.property("isLoading").toBool(), true);
}

void tst_Calendar::accessModeOnTheNamespace()
{
    const QMetaEnum e = QMetaEnum::fromType<AccessMode>();
    // The enum must be registered with the namespace and not with a class, or code that looks it
    // up there won't find it.
    QCOMPARE(e.enclosingMetaObject(), &Ordalis::staticMetaObject);
    QCOMPARE(e.keyToValue("ReadOnly"), 0);
    QCOMPARE(e.keyToValue("ReadWrite"), 1);
    MemoryCalendar cal(berlin());
    // setProperty returns true only for a declared property that accepts the value; an unknown
    // name would merely become a dynamic property and give false.
    QVERIFY(cal.setProperty("accessMode", QVariant::fromValue(ReadOnly)));
    QCOMPARE(cal.accessMode(), ReadOnly);
}

void tst_Calendar::createException_data()
{
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<bool>("recurs");
    QTest::addColumn<QDateTime>("recurrenceId");
    QTest::addColumn<QDateTime>("expectedEnd"); // invalid: no exception expected

    const QDateTime start = berlin(2024, 3, 4, 9);
    QTest::newRow("not-recurring") << false << false << berlin(2024, 3, 5, 9) << QDateTime();
    QTest::newRow("invalid-recurrence-id") << false << true << QDateTime() << QDateTime();
    // The start moves from 4 to 6 March, 172800 seconds, and the end at 11:00 moves by the same
    // amount.
    QTest::newRow("timed-moves-by-seconds")
            << false << true << berlin(2024, 3, 6, 9) << berlin(2024, 3, 6, 11);
    // Across the clock change the end keeps its distance in seconds from the new start.
    QTest::newRow("timed-across-clock-change")
            << false << true << berlin(2024, 4, 1, 9) << berlin(2024, 4, 1, 11);
    // An all-day event moves by whole days: 4 to 5 March becomes 8 to 9 March.
    QTest::newRow("all-day-four-days-later")
            << true << true << start.addDays(4) << berlin(2024, 3, 5, 9).addDays(4);
}

// Berlin's clocks go forward on 31 March 2024, so from 4 March 9:00 to 1 April 9:00 is 28 days
// less one hour, 2415600 seconds. Added to the old end at 11:00, that gives 11:00 on 1 April by
// the new clock, the end the clock-change row expects.
void tst_Calendar::createException()
{
    QFETCH(bool, allDay);
    QFETCH(bool, recurs);
    QFETCH(QDateTime, recurrenceId);
    QFETCH(QDateTime, expectedEnd);

    // These times must stay in step with the data rows, whose expected ends are worked out from
    // them.
    QSharedPointer<Event> e = makeEvent(berlin(2024, 3, 4, 9),
                                        allDay ? berlin(2024, 3, 5, 9) : berlin(2024, 3, 4, 11));
    e->setAllDay(allDay);
    // Not zero, so that the zero found in the exception shows a reset and not a copied default.
    e->setRevision(3);
    if (recurs) {
        e->recurrence()->setDaily(1);
    }
    const QSharedPointer<Incidence> ex = Calendar::createException(e, recurrenceId, true);
    if (!expectedEnd.isValid()) {
        QVERIFY(!ex);
        return;
    }
    QVERIFY(ex);
    QCOMPARE(ex->uid(), e->uid());
    QCOMPARE(ex->recurrenceId(), recurrenceId);
    QVERIFY(ex->thisAndFuture());
    QVERIFY(!ex->recurs());
    QCOMPARE(ex->revision(), 0);
    QCOMPARE(ex->dtStart(), recurrenceId);
    QCOMPARE(ex->dateTime(IncidenceBase::RoleEnd), expectedEnd);
    QVERIFY(e->recurs()); // the original is left alone
}

void tst_Calendar::categoriesInOrderOfAppearance()
{
    MemoryCalendar cal(berlin());
    const QList<QStringList> sets = {{QStringLiteral("Work")},
                                     {QStringLiteral("Home"), QStringLiteral("Work")},
                                     {QStringLiteral("work")}};
    for (const QStringList &cats : sets) {
        QSharedPointer<Todo> t(new Todo);
        t->setCategories(cats);
        cal.addTodo(t);
    }
    QStringList result = cal.categories();
    // Work occurs in two to-dos but counts once, while work differs in case and stays a text of
    // its own.
    QCOMPARE(result.size(), 3);
    // The to-dos come in hash order; what counts is that each text appears once.
    result.sort();
    QCOMPARE(result,
             (QStringList{QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("work")}));
}

void tst_Calendar::filteredQueries()
{
    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> single = makeEvent(berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    const QSharedPointer<Event> daily = makeEvent(berlin(2024, 3, 1, 9), berlin(2024, 3, 1, 10));
    daily->recurrence()->setDaily(1);
    QSharedPointer<Todo> todo(new Todo);
    todo->setDtDue(berlin(2024, 3, 4, 9), true);
    todo->recurrence()->setWeekly(1);
    cal.addEvent(single);
    cal.addEvent(daily);
    cal.addTodo(todo);

    CalFilter filter;
    filter.setCriteria(CalFilter::ExcludeRecurring);
    cal.setFilter(&filter);
    QCOMPARE(cal.incidences(), QList<QSharedPointer<Incidence>>{single});
    // All three incidences fall on 4 March, the daily event by recurrence, so only the filter can
    // account for the single result.
    QCOMPARE(cal.incidences(QDate(2024, 3, 4)), QList<QSharedPointer<Incidence>>{single});
    QCOMPARE(cal.events(QDate(2024, 3, 4)), QList<QSharedPointer<Event>>{single});
    // Noon lies outside the event's 9:00 to 10:00, so a match shows that this query goes by the
    // date and not by the moment.
    QCOMPARE(cal.events(berlin(2024, 3, 4, 12)), QList<QSharedPointer<Event>>{single});
    QCOMPARE(cal.events(QDate(2024, 3, 1), QDate(2024, 3, 31)),
             QList<QSharedPointer<Event>>{single});
    QVERIFY(cal.todos().isEmpty());
    // The raw queries pass the filter by.
    QCOMPARE(cal.rawIncidences().size(), 3);

    cal.setFilter(nullptr); // the default filter passes everything
    QCOMPARE(cal.incidences().size(), 3);
    // Both events take place at 9:00 that day; the order follows the stored start, 1 March for the
    // daily one and 4 March for the single one.
    QCOMPARE(cal.events(QDate(2024, 3, 4), QTimeZone(), EventSortByStart),
             (QList<QSharedPointer<Event>>{daily, single}));
    QCOMPARE(cal.events(QDate(2024, 3, 4), QTimeZone(), EventSortByStart, SortDescending),
             (QList<QSharedPointer<Event>>{single, daily}));
}

void tst_Calendar::shiftTimesMovesWhatTheFilterShows()
{
    const QTimeZone ny("America/New_York");
    MemoryCalendar cal(berlin());
    const QSharedPointer<Event> shown = makeEvent(berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    const QSharedPointer<Event> hidden = makeEvent(berlin(2024, 3, 4, 9), berlin(2024, 3, 4, 10));
    hidden->recurrence()->setDaily(1);
    cal.addEvent(shown);
    cal.addEvent(hidden);
    CalFilter filter;
    filter.setCriteria(CalFilter::ExcludeRecurring);
    cal.setFilter(&filter);
    cal.shiftTimes(berlin(), ny);
    // Shows the hidden event again and makes the calendar let go of the local filter, which it
    // would otherwise destroy itself.
    cal.setFilter(nullptr);
    QCOMPARE(cal.timeZone(), ny);
    // The clock time is kept and the zone replaced: 9:00 in Berlin becomes 9:00 in New York, a
    // later moment.
    QCOMPARE(shown->dtStart(), at(ny, 2024, 3, 4, 9, 0));
    // The filter hid this event during the shift, so it keeps its old moment although the
    // calendar's own zone has changed.
    QCOMPARE(hidden->dtStart(), berlin(2024, 3, 4, 9));
    // The unshifted event starts at 3:00 New York time, still on 4 March, so both are found under
    // that date.
    QCOMPARE(cal.rawEventsForDate(QDate(2024, 3, 4)).size(), 2);
}

void tst_Calendar::schedulingIdLookups()
{
    MemoryCalendar cal(berlin());
    QSharedPointer<Todo> a(new Todo);
    QSharedPointer<Todo> b(new Todo);
    b->setSchedulingID(QStringLiteral("sched"));
    cal.addTodo(a);
    cal.addTodo(b);
    QCOMPARE(cal.incidenceFromSchedulingID(QStringLiteral("sched")), b);
    // Without a scheduling id of its own, a to-do is found under its uid.
    QCOMPARE(cal.incidencesFromSchedulingID(a->uid()), QList<QSharedPointer<Incidence>>{a});
    QVERIFY(!cal.incidenceFromSchedulingID(QStringLiteral("none")));
    // A separate scheduling id leaves the lookup by uid as it was.
    QCOMPARE(cal.incidence(b->uid()), b);
}

void tst_Calendar::mergeKeepsGroupsInOrder()
{
    const QSharedPointer<Event> e1(new Event), e2(new Event);
    const QSharedPointer<Todo> t(new Todo);
    const QSharedPointer<Journal> j(new Journal);
    // e2 stands before e1 to show that nothing is sorted: events, to-dos and journals follow one
    // another, each group in the order given.
    const QList<QSharedPointer<Incidence>> merged =
            Calendar::mergeIncidenceList({e2, e1}, {t}, {j});
    QCOMPARE(merged, (QList<QSharedPointer<Incidence>>{e2, e1, t, j}));
}

// Runs on a QCoreApplication, so no test here may need a window or a display.
QTEST_GUILESS_MAIN(tst_Calendar)

#include "tst_calendar.moc"
