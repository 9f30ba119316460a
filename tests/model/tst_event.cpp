// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "duration.h"
#include "event.h"
#include "ordalis.h"
#include "recurrence.h"
#include "testutils.h"

#include <QTest>
#include <QTimeZone>

#include <functional>

using namespace Ordalis;
using namespace OrdalisTest;

using EventMutator = std::function<void(Event &)>;
using FieldSet = QSet<IncidenceBase::Field>;
// Test columns store their values in QVariant, which needs the metatype. This lets a row carry a
// function to run on the event.
Q_DECLARE_METATYPE(EventMutator)
Q_DECLARE_METATYPE(IncidenceBase::DateTimeRole)

namespace {

// Ignores the arguments and counts the two notifications separately, so a test can tell a missing
// second call from a doubled first one.
class CountingObserver : public IncidenceBase::IncidenceObserver
{
public:
    void incidenceUpdate(const QString &, const QDateTime &) override { ++updates; }
    void incidenceUpdated(const QString &, const QDateTime &) override { ++updatedCalls; }
    int updates = 0;
    int updatedCalls = 0;
};

} // namespace

class tst_Event : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot before the others, and a skip here skips them all. Nearly every
    // expected value depends on the Berlin zone.
    void initTestCase();
    void dirtyFields_data();
    void dirtyFields();
    void dtEnd_data();
    void dtEnd();
    void dateEnd_data();
    void dateEnd();
    void isMultiDay_data();
    void isMultiDay();
    void multiDayCacheFollowsChanges();
    void endAndDuration();
    void setDtEndUnchanged();
    void setAllDayNotifiesOnce();
    void transparency();
    void roles_data();
    void roles();
    void firstAlarmBase();
    void moveKeepsLength_data();
    void moveKeepsLength();
    void unhandledRole();
    void readOnly();
    void equalityAndCopy();
};

void tst_Event::initTestCase()
{
    if (!berlin().isValid()) {
        QSKIP("No zone data for Europe/Berlin on this machine");
    }
}

// Each row pairs one change with the exact set of fields it must mark. The changes run on an event
// from 10:00 to 11:00 on 4 March.
void tst_Event::dirtyFields_data()
{
    QTest::addColumn<EventMutator>("mutator");
    QTest::addColumn<FieldSet>("fields");

    using F = IncidenceBase::Field;
    QTest::newRow("setDtEnd") << EventMutator([](Event &e) { e.setDtEnd(berlin(2024, 3, 4, 12)); })
                              << FieldSet{F::FieldDtEnd};
    // Setting a duration also marks the end, because the end is then worked out from the duration
    // and the stored end time no longer applies.
    QTest::newRow("setDuration") << EventMutator([](Event &e) {
        e.setDuration(Duration(600, Duration::Seconds));
    }) << FieldSet{F::FieldDtEnd, F::FieldDuration};
    QTest::newRow("setTransparency")
            << EventMutator([](Event &e) { e.setTransparency(Event::Transparent); })
            << FieldSet{F::FieldTransparency};
    // The event starts out timed, so this is a real change. It marks both ends, since being
    // all-day changes how each of them is read.
    QTest::newRow("setAllDay") << EventMutator([](Event &e) { e.setAllDay(true); })
                               << FieldSet{F::FieldDtStart, F::FieldDtEnd};
    QTest::newRow("move") << EventMutator([](Event &e) {
        e.setDateTime(berlin(2024, 3, 5, 10), IncidenceBase::RoleMove);
    }) << FieldSet{F::FieldDtStart, F::FieldDtEnd};
    QTest::newRow("shiftTimes") << EventMutator([](Event &e) {
        e.shiftTimes(berlin(), QTimeZone::utc());
    }) << FieldSet{F::FieldDtStart, F::FieldDtEnd};
}

void tst_Event::dirtyFields()
{
    QFETCH(EventMutator, mutator);
    QFETCH(FieldSet, fields);

    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 11));
    // Forgets the fields marked by the setup. The observer is registered after the setup for the
    // same reason, so both show only the effect of the mutator.
    event.resetDirtyFields();
    CountingObserver observer;
    event.registerObserver(&observer);

    mutator(event);

    QCOMPARE(event.dirtyFields(), fields);
    // One notification of each kind is expected even from changes that mark two fields. A setter
    // built from other setters must not let each of them notify.
    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
}

// A timed event ends at start plus duration. An all-day end names the last day covered, so it lies
// one day less than the duration after the start: two days from 4 March end on 5 March.
void tst_Event::dtEnd_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime day = berlin(2024, 3, 4, 0);
    QTest::newRow("all-day-one-day") << day << true << Duration(1, Duration::Days) << day;
    QTest::newRow("all-day-two-days")
            << day << true << Duration(2, Duration::Days) << berlin(2024, 3, 5, 0);
    // Zero days must not count back to 3 March; the end stays on the start day.
    QTest::newRow("all-day-zero") << day << true << Duration(0, Duration::Days) << day;
    QTest::newRow("timed-seconds")
            << berlin(2024, 3, 4, 10) << false << Duration(5400, Duration::Seconds)
            << berlin(2024, 3, 4, 11, 30);
    // A day keeps the clock time across the change to summer time; seconds do not.
    QTest::newRow("timed-day-over-dst") << berlin(2024, 3, 30, 10) << false
                                        << Duration(1, Duration::Days) << berlin(2024, 3, 31, 10);
    // 10:00 on 30 March is 09:00 UTC. Adding 86400 seconds gives 09:00 UTC on the 31st, which is
    // 11:00 in Berlin once summer time has begun.
    QTest::newRow("timed-24h-over-dst")
            << berlin(2024, 3, 30, 10) << false << Duration(86400, Duration::Seconds)
            << berlin(2024, 3, 31, 11);
    // Santiago springs forward at midnight: 2024-09-08 00:00 does not exist. Stepping back a
    // day from the 9th must not land in the gap and lose the second day.
    const QTimeZone santiago("America/Santiago");
    // The two rows are added only where the zone is known; elsewhere the remaining rows still run.
    if (santiago.isValid()) {
        const QDateTime afterGap(QDate(2024, 9, 9), QTime(0, 0), santiago);
        QTest::newRow("all-day-two-days-after-midnight-gap")
                << afterGap << true << Duration(2, Duration::Days)
                << QDateTime(QDate(2024, 9, 10), QTime(0, 0), santiago);
        QTest::newRow("all-day-one-day-after-midnight-gap")
                << afterGap << true << Duration(1, Duration::Days) << afterGap;
    }
}

// Sets no end, so dtEnd() has to work out its answer from the start, the all-day flag and the
// duration.
void tst_Event::dtEnd()
{
    QFETCH(QDateTime, start);
    QFETCH(bool, allDay);
    QFETCH(Duration, duration);
    QFETCH(QDateTime, expected);

    Event event;
    event.setDtStart(start);
    event.setAllDay(allDay);
    event.setDuration(duration);
    QVERIFY(!event.hasEndDate());
    QVERIFY(event.hasDuration());
    COMPARE_IDENTICAL(event.dtEnd(), expected);
}

// A timed event that ends exactly at midnight belongs to the day before; one minute later it
// reaches the new day. In the UTC row, 23:30 UTC is 00:30 in Berlin, so the end date is 5 March
// and not the 4th.
void tst_Event::dateEnd_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("ends-at-midnight")
            << berlin(2024, 3, 4, 10) << berlin(2024, 3, 5, 0) << false << QDate(2024, 3, 4);
    QTest::newRow("ends-after-midnight")
            << berlin(2024, 3, 4, 10) << berlin(2024, 3, 5, 0, 1) << false << QDate(2024, 3, 5);
    // The midnight rule does not apply to all-day events. Their end at 00:00 on 6 March means that
    // the 6th itself is included.
    QTest::newRow("all-day") << berlin(2024, 3, 4, 0) << berlin(2024, 3, 6, 0) << true
                             << QDate(2024, 3, 6);
    // The end is read in the start's zone.
    QTest::newRow("end-in-utc") << berlin(2024, 3, 4, 10)
                                << QDateTime(QDate(2024, 3, 4), QTime(23, 30), Qt::UTC) << false
                                << QDate(2024, 3, 5);
}

void tst_Event::dateEnd()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, allDay);
    QFETCH(QDate, expected);
    Event event;
    event.setDtStart(start);
    event.setDtEnd(end);
    event.setAllDay(allDay);
    QCOMPARE(event.dateEnd(), expected);
}

// The rows apply the same midnight rule as dateEnd(): an end at 00:00 on 5 March leaves an event
// from the 4th within one day.
void tst_Event::isMultiDay_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<bool>("expected");

    QTest::newRow("to-midnight") << berlin(2024, 3, 4, 10) << berlin(2024, 3, 5, 0) << false
                                 << false;
    QTest::newRow("past-midnight")
            << berlin(2024, 3, 4, 10) << berlin(2024, 3, 5, 0, 1) << false << true;
    // Midnight on 6 March counts as the 5th, which is still a later day than the start, so taking
    // off one midnight does not make this a single-day event.
    QTest::newRow("two-midnights")
            << berlin(2024, 3, 4, 10) << berlin(2024, 3, 6, 0) << false << true;
    QTest::newRow("same-day") << berlin(2024, 3, 4, 10) << berlin(2024, 3, 4, 12) << false << false;
    // An end before the start lies on another date too, but it must not count as several days.
    // Testing the two dates for inequality alone would get this wrong.
    QTest::newRow("end-before-start")
            << berlin(2024, 3, 5, 10) << berlin(2024, 3, 4, 12) << false << false;
    QTest::newRow("all-day-one-day")
            << berlin(2024, 3, 4, 0) << berlin(2024, 3, 4, 0) << true << false;
    // An all-day end names the last day: two days are two days.
    QTest::newRow("all-day-two-days")
            << berlin(2024, 3, 4, 0) << berlin(2024, 3, 5, 0) << true << true;
}

void tst_Event::isMultiDay()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, allDay);
    QFETCH(bool, expected);
    Event event;
    event.setDtStart(start);
    event.setDtEnd(end);
    event.setAllDay(allDay);
    QCOMPARE(event.isMultiDay(), expected);
    // Berlin is the start's own zone, so passing it explicitly must give the same answer as
    // passing none.
    QCOMPARE(event.isMultiDay(berlin()), expected);
    // An event over several days can't be filed under a single date, so this role is valid exactly
    // when the event fits in one day.
    QCOMPARE(event.dateTime(IncidenceBase::RoleDateIndex).isValid(), !expected);
}

// Queries and changes alternate, and each expected answer is the opposite of the one before. A
// result kept from an earlier query would fail the next check.
void tst_Event::multiDayCacheFollowsChanges()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 12));
    QVERIFY(!event.isMultiDay());
    event.setDtEnd(berlin(2024, 3, 6, 12));
    QVERIFY(event.isMultiDay());
    event.setDtStart(berlin(2024, 3, 6, 9));
    QVERIFY(!event.isMultiDay());
    // Replaces the end at 12:00 on 6 March. Three days from 09:00 on the 6th reach 9 March, so the
    // event spans several days again.
    event.setDuration(Duration(3, Duration::Days));
    QVERIFY(event.isMultiDay());

    // Asked in another zone, the day boundaries move.
    Event late;
    late.setDtStart(berlin(2024, 3, 4, 14));
    late.setDtEnd(berlin(2024, 3, 4, 17, 30));
    QVERIFY(!late.isMultiDay());
    const QTimeZone tokyo("Asia/Tokyo");
    if (tokyo.isValid()) {
        // 14:00 and 17:30 in Berlin are 22:00 and 01:30 the next day in Tokyo. The result stored
        // for the start's own zone must not be reused for another one.
        QVERIFY(late.isMultiDay(tokyo));
    }
}

// An event has either an end or a duration, and the one set last wins. With neither, dtEnd() falls
// back to the start.
void tst_Event::endAndDuration()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    QVERIFY(!event.hasEndDate());
    COMPARE_IDENTICAL(event.dtEnd(), event.dtStart());

    event.setDuration(Duration(3600, Duration::Seconds));
    // An invalid end does not count as setting one, so the duration stays in force and still gives
    // 11:00.
    event.setDtEnd(QDateTime());
    QVERIFY(event.hasDuration());
    COMPARE_IDENTICAL(event.dtEnd(), berlin(2024, 3, 4, 11));

    event.setDtEnd(berlin(2024, 3, 4, 13));
    QVERIFY(event.hasEndDate());
    QVERIFY(!event.hasDuration());
    COMPARE_IDENTICAL(event.dtEnd(), berlin(2024, 3, 4, 13));

    // The duration takes over again and counts from the start, not from the 13:00 end it replaces:
    // 10:00 plus 1800 seconds is 10:30.
    event.setDuration(Duration(1800, Duration::Seconds));
    QVERIFY(!event.hasEndDate());
    COMPARE_IDENTICAL(event.dtEnd(), berlin(2024, 3, 4, 10, 30));
}

// Setting an equal end must neither notify nor mark a field, which spares observers needless work.
void tst_Event::setDtEndUnchanged()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 11));
    event.resetDirtyFields();
    CountingObserver observer;
    event.registerObserver(&observer);
    event.setDtEnd(berlin(2024, 3, 4, 11));
    QCOMPARE(observer.updates, 0);
    QVERIFY(event.dirtyFields().isEmpty());

    // The same instant in another zone is a change.
    event.setDtEnd(berlin(2024, 3, 4, 11).toUTC());
    // 11:00 in Berlin and 10:00 UTC compare equal as QDateTime values, so the setter has to look
    // at more than that comparison to notice the new zone.
    QCOMPARE(observer.updates, 1);
    QCOMPARE(event.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldDtEnd});
}

// The event recurs, so the all-day flag has to reach the recurrence as well. That inner change
// must be folded into the event's single notification.
void tst_Event::setAllDayNotifiesOnce()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.recurrence()->setDaily(1);
    event.resetDirtyFields();
    CountingObserver observer;
    event.registerObserver(&observer);

    event.setAllDay(true);

    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
    // The recurrence field is in the set only because this event has a recurrence. The same call
    // in dirtyFields() marks just the start and the end.
    const QSet<IncidenceBase::Field> expected{
            IncidenceBase::FieldDtStart, IncidenceBase::FieldDtEnd, IncidenceBase::FieldRecurrence};
    QCOMPARE(event.dirtyFields(), expected);

    event.setAllDay(true);
    // The flag already has this value, so the count stays at one.
    QCOMPARE(observer.updates, 1);
}

// Also makes sure that transparency takes part in copying and in comparison: the copy is equal
// until only this field is changed.
void tst_Event::transparency()
{
    Event event;
    QCOMPARE(event.transparency(), Event::Opaque);
    event.setTransparency(Event::Transparent);
    QCOMPARE(event.transparency(), Event::Transparent);
    // Works without a reset because a new event starts with no marked fields and reading a value
    // marks none.
    QCOMPARE(event.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldTransparency});
    Event other(event);
    QVERIFY(other == event);
    other.setTransparency(Event::Opaque);
    QVERIFY(other != event);
}

// The expected column says "start", "end" or "invalid" instead of giving a date, and roles() looks
// up the matching value on the event it builds.
void tst_Event::roles_data()
{
    QTest::addColumn<IncidenceBase::DateTimeRole>("role");
    QTest::addColumn<QString>("expected");

    QTest::newRow("alarm-start-base") << IncidenceBase::RoleAlarmStartBase << "start";
    QTest::newRow("alarm-end-base") << IncidenceBase::RoleAlarmEndBase << "end";
    QTest::newRow("sort-key") << IncidenceBase::RoleSortKey << "start";
    // Valid here because the test event fits within 4 March and does not recur at first; roles()
    // adds a recurrence at the end.
    QTest::newRow("date-index") << IncidenceBase::RoleDateIndex << "start";
    QTest::newRow("start-zone") << IncidenceBase::RoleStartZone << "start";
    QTest::newRow("end-zone") << IncidenceBase::RoleEndZone << "end";
    QTest::newRow("recurrence-end-base") << IncidenceBase::RoleRecurrenceEndBase << "end";
    QTest::newRow("end") << IncidenceBase::RoleEnd << "end";
    QTest::newRow("display-end") << IncidenceBase::RoleDisplayEnd << "end";
    // The event in roles() has no alarm, so there is no base to return. firstAlarmBase() covers
    // the case with one.
    QTest::newRow("first-alarm-base") << IncidenceBase::RoleFirstAlarmBase << "invalid";
    QTest::newRow("recurrence-start") << IncidenceBase::RoleRecurrenceStart << "start";
    QTest::newRow("display-start") << IncidenceBase::RoleDisplayStart << "start";
    // This role is for setting only. Reading it gives an invalid time, while setDateTime() with it
    // moves the whole event.
    QTest::newRow("move") << IncidenceBase::RoleMove << "invalid";
}

void tst_Event::roles()
{
    QFETCH(IncidenceBase::DateTimeRole, role);
    QFETCH(QString, expected);

    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 11));
    const QDateTime actual = event.dateTime(role);
    if (expected == QLatin1String("start")) {
        COMPARE_IDENTICAL(actual, event.dtStart());
    } else if (expected == QLatin1String("end")) {
        COMPARE_IDENTICAL(actual, event.dtEnd());
    } else {
        QVERIFY(!actual.isValid());
    }

    // A recurring event is not filed under one date.
    event.recurrence()->setDaily(1);
    QVERIFY(!event.dateTime(IncidenceBase::RoleDateIndex).isValid());
}

// The base depends on which end the alarm's offset counts from, not on the size of the offset,
// which is five minutes before in both cases.
void tst_Event::firstAlarmBase()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 11));
    const QSharedPointer<Alarm> alarm = event.newAlarm();
    alarm->setEndOffset(Duration(-300, Duration::Seconds));
    COMPARE_IDENTICAL(event.dateTime(IncidenceBase::RoleFirstAlarmBase), event.dtEnd());
    // Setting a start offset replaces the end offset on the same alarm, so the answer must switch
    // from the event's end to its start.
    alarm->setStartOffset(Duration(-300, Duration::Seconds));
    COMPARE_IDENTICAL(event.dateTime(IncidenceBase::RoleFirstAlarmBase), event.dtStart());
}

// Each event starts at 10:00 on 4 March and moves to 08:00 on the 9th. An end at 11:30 is 90
// minutes later and becomes 09:30. A length of zero or less becomes one hour, so the end is 09:00.
void tst_Event::moveKeepsLength_data()
{
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QDateTime>("expectedEnd");
    QTest::newRow("keeps-90-minutes") << berlin(2024, 3, 4, 11, 30) << berlin(2024, 3, 9, 9, 30);
    QTest::newRow("zero-length-gets-an-hour") << berlin(2024, 3, 4, 10) << berlin(2024, 3, 9, 9);
    QTest::newRow("negative-length-gets-an-hour") << berlin(2024, 3, 4, 9) << berlin(2024, 3, 9, 9);
}

void tst_Event::moveKeepsLength()
{
    QFETCH(QDateTime, end);
    QFETCH(QDateTime, expectedEnd);
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(end);
    CountingObserver observer;
    event.registerObserver(&observer);
    event.setDateTime(berlin(2024, 3, 9, 8), IncidenceBase::RoleMove);
    COMPARE_IDENTICAL(event.dtStart(), berlin(2024, 3, 9, 8));
    COMPARE_IDENTICAL(event.dtEnd(), expectedEnd);
    // A move changes both start and end but must notify once.
    QCOMPARE(observer.updates, 1);

    // Unlike the move role, this one sets the end directly to the given time, with no length
    // carried over.
    event.setDateTime(berlin(2024, 3, 9, 12), IncidenceBase::RoleEnd);
    COMPARE_IDENTICAL(event.dtEnd(), berlin(2024, 3, 9, 12));
}

// The sort key can be read as a role but not set. The call must leave the start alone and mark no
// field.
void tst_Event::unhandledRole()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.resetDirtyFields();
    event.setDateTime(berlin(2030, 1, 1, 0), IncidenceBase::RoleSortKey);
    COMPARE_IDENTICAL(event.dtStart(), berlin(2024, 3, 4, 10));
    QVERIFY(event.dirtyFields().isEmpty());
}

void tst_Event::readOnly()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    // Comes after the start is set, because from here on the setters have no effect.
    event.setReadOnly(true);
    event.resetDirtyFields();
    event.setDtEnd(berlin(2024, 3, 4, 12));
    event.setTransparency(Event::Transparent);
    event.setAllDay(true);
    // Each of the three setters is checked for its value, and the empty field set shows that a
    // refused change is not recorded either.
    QVERIFY(!event.hasEndDate());
    QCOMPARE(event.transparency(), Event::Opaque);
    QVERIFY(!event.allDay());
    QVERIFY(event.dirtyFields().isEmpty());
}

// Covers assignment, comparison and building an event from its base type. Equality includes the
// zone of the end, so the same instant in UTC makes the copy differ.
void tst_Event::equalityAndCopy()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 11));
    event.setTransparency(Event::Transparent);
    Event copy;
    copy = event;
    QVERIFY(copy == event);
    // A copy keeps the identifier of its source and does not get a new one.
    QCOMPARE(copy.uid(), event.uid());
    copy.setDtEnd(berlin(2024, 3, 4, 11).toUTC());
    QVERIFY(copy != event);

    // An event built from another incidence keeps its own fields at their defaults.
    Event fromIncidence(static_cast<const Incidence &>(event));
    // The cast to Incidence above selects the constructor for a general incidence instead of the
    // copy constructor. Shared data such as the start comes along, while the end and the
    // transparency do not.
    QVERIFY(!fromIncidence.hasEndDate());
    QCOMPARE(fromIncidence.transparency(), Event::Opaque);
    COMPARE_IDENTICAL(fromIncidence.dtStart(), event.dtStart());
}

QTEST_GUILESS_MAIN(tst_Event)
#include "tst_event.moc"
