// SPDX-License-Identifier: LGPL-2.1-or-later
#include "event.h"
#include "freebusy.h"
#include "freebusyperiod.h"
#include "ordalis.h"
#include "recurrence.h"
#include "testutils.h"
#include "visitor.h"

#include <QTest>
#include <QTimeZone>

using namespace Ordalis;
using namespace OrdalisTest;

using EventList = QList<QSharedPointer<Event>>;
// Checks free/busy objects from their defaults up to the busy periods worked out from a list of
// events. Small factories build events with Berlin dates and make them recur; data functions
// combine those events with a range and the expected periods, and the test function of the same
// name fetches the columns by name, so names and types must agree on both sides. ChangeCounter
// shows whether an operation was announced to observers, and a test that registers one takes it
// off again before it goes out of scope. The list alias is declared as a metatype so that it can
// serve as a test column.
Q_DECLARE_METATYPE(EventList)

namespace {

// The last millisecond of a day in Berlin.
QDateTime dayEnd(int y, int m, int d)
{
    return at(berlin(), y, m, d, 23, 59, 59, 999);
}

// Passes both date-times on without checking them. Rows use this to get an event without an end,
// by giving an invalid QDateTime, and events in a zone other than Berlin.
QSharedPointer<Event> timed(const QDateTime &start, const QDateTime &end)
{
    auto event = QSharedPointer<Event>::create();
    event->setDtStart(start);
    event->setDtEnd(end);
    return event;
}

// The last day is inclusive: the end is set to midnight at the beginning of that day, not to the
// midnight after it. allDay(6 March, 7 March) stores an end of 7 March 00:00, and the matching row
// expects a busy period that runs until 7 March 23:59:59.999.
QSharedPointer<Event> allDay(const QDate &first, const QDate &last)
{
    auto event = QSharedPointer<Event>::create();
    event->setDtStart(at(berlin(), first.year(), first.month(), first.day(), 0));
    event->setDtEnd(at(berlin(), last.year(), last.month(), last.day(), 0));
    event->setAllDay(true);
    return event;
}

// Changes the event it is given and returns the same pointer, so calls can be nested, as in
// weekly(allDay(...)). With the default of -1, a series from 6 February still has occurrences on 5
// and 12 March.
QSharedPointer<Event> weekly(QSharedPointer<Event> event, int count = -1)
{
    event->recurrence()->setWeekly(1);
    event->recurrence()->setDuration(count);
    return event;
}

// A positive count includes the event's own start: 3 on an event of 1 March gives 1, 2 and 3
// March.
QSharedPointer<Event> daily(QSharedPointer<Event> event, int count = -1)
{
    event->recurrence()->setDaily(1);
    event->recurrence()->setDuration(count);
    return event;
}

// Keeps separate totals for the two callbacks, so that a test can demand both halves of a
// notification, or neither.
class ChangeCounter : public IncidenceBase::IncidenceObserver
{
public:
    void incidenceUpdate(const QString &, const QDateTime &) override { ++updates; }
    void incidenceUpdated(const QString &, const QDateTime &) override { ++updated; }
    int updates = 0;
    int updated = 0;
};

// The override hides the other visit() overloads of the base, and the using declaration brings
// them back. The pointer is stored so that a test can check that the very object it passed in
// arrived; it stays null if the dispatch went to another overload.
class FreeBusyVisitor : public Visitor
{
public:
    using Visitor::visit;
    bool visit(const QSharedPointer<FreeBusy> &freeBusy) override
    {
        seen = freeBusy;
        return true;
    }
    QSharedPointer<FreeBusy> seen;
};

} // namespace

class tst_FreeBusy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void rangeBounds();
    void periodLists();
    void freeBusyPeriod();
    // Qt Test pairs this slot with merge() through the _data suffix and runs merge() once per row.
    // Renaming one of the two without the other breaks the pairing.
    void merge_data();
    void merge();
    void shiftTimes_data();
    void shiftTimes();
    void equalityAndAssignment();
    void busyPeriodsFromEvents_data();
    void busyPeriodsFromEvents();
    void allDayEventIsLeftUnchanged();
};

void tst_FreeBusy::defaults()
{
    FreeBusy fb;
    QVERIFY(!fb.uid().isEmpty());
    // A fresh object already reports its uid as changed. Tests that expect an exact set of fields
    // therefore call resetDirtyFields() first.
    QCOMPARE(fb.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldUid});
    QCOMPARE(fb.type(), IncidenceBase::TypeFreeBusy);
    QCOMPARE(fb.typeStr(), QByteArray("FreeBusy"));
    QCOMPARE(fb.mimeType(), QLatin1String("application/x-vnd.pelinor.calendar.freebusy"));
    QCOMPARE(FreeBusy::freeBusyMimeType(), fb.mimeType());
    QVERIFY(!fb.dtEnd().isValid());
    QVERIFY(fb.busyPeriods().isEmpty());

    fb.setDtStart(utc(2024, 3, 1, 0));
    // The start is set before this loop so that a role falling back to it would show up as a valid
    // date-time. The loop steps through the numeric role values, so it depends on the order of the
    // enum, from RoleAlarmStartBase to RoleMove.
    for (int role = IncidenceBase::RoleAlarmStartBase; role <= IncidenceBase::RoleMove; ++role) {
        QVERIFY(!fb.dateTime(IncidenceBase::DateTimeRole(role)).isValid());
    }
    // Writing through the end role has no effect on a free/busy object; its end changes through
    // setDtEnd().
    fb.setDateTime(utc(2025, 1, 1, 0), IncidenceBase::RoleEnd);
    QVERIFY(!fb.dtEnd().isValid());

    auto shared = QSharedPointer<FreeBusy>::create();
    FreeBusyVisitor visitor;
    // The object is passed a second time as a shared pointer because that is what visit()
    // receives.
    QVERIFY(shared->accept(visitor, shared));
    QCOMPARE(visitor.seen, shared);
}

void tst_FreeBusy::rangeBounds()
{
    // The start is kept in UTC, the end as given.
    const QDateTime startPlus2(QDate(2024, 6, 1), QTime(10, 0), Qt::OffsetFromUTC, 7200);
    const QDateTime end = at(berlin(), 2024, 6, 2, 18, 0);
    FreeBusy fb(startPlus2, end);
    // 10:00 at an offset of 7200 seconds is 08:00 UTC. The end is compared with its Berlin zone,
    // which a conversion to UTC would lose.
    COMPARE_IDENTICAL(fb.dtStart(), utc(2024, 6, 1, 8, 0));
    COMPARE_IDENTICAL(fb.dtEnd(), end);

    ChangeCounter counter;
    fb.registerObserver(&counter);
    // Clears what construction marked, so that the set checked below can hold nothing but the
    // result of setDtEnd().
    fb.resetDirtyFields();
    fb.setDtEnd(end.addDays(1));
    QCOMPARE(counter.updates, 1);
    QCOMPARE(counter.updated, 1);
    QCOMPARE(fb.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldDtEnd});

    // Period operations neither notify nor mark anything.
    fb.resetDirtyFields();
    fb.addPeriod(utc(2024, 6, 1, 9), utc(2024, 6, 1, 10));
    fb.addPeriod(utc(2024, 6, 1, 8), Duration(1800, Duration::Seconds));
    fb.sortList();
    // Still the one update from setDtEnd(): adding two periods, one by end and one by duration,
    // and sorting them has not raised the count.
    QCOMPARE(counter.updates, 1);
    QVERIFY(fb.dirtyFields().isEmpty());
    fb.unRegisterObserver(&counter);
}

void tst_FreeBusy::periodLists()
{
    // The later period carries the extra fields and comes first in the lists below, so an unsorted
    // result differs visibly from a sorted one.
    FreeBusyPeriod late(utc(2024, 1, 3, 9), utc(2024, 1, 3, 10));
    late.setSummary(QStringLiteral("Review"));
    late.setLocation(QStringLiteral("Room 2"));
    late.setType(FreeBusyPeriod::FbBusyTentative);
    const FreeBusyPeriod early(utc(2024, 1, 1, 9), Duration(1, Duration::Days));

    // The FreeBusyPeriod list is taken as it is, not sorted.
    const FreeBusy asGiven(QList<FreeBusyPeriod>{late, early});
    QCOMPARE(asGiven.fullBusyPeriods().size(), 2);
    QCOMPARE(asGiven.fullBusyPeriods().at(0).summary(), QStringLiteral("Review"));

    // Added periods are sorted and keep their extra fields; busyPeriods() drops them.
    FreeBusy fb;
    fb.addPeriods(QList<FreeBusyPeriod>{late, early});
    const QList<FreeBusyPeriod> full = fb.fullBusyPeriods();
    QCOMPARE(full.size(), 2);
    COMPARE_IDENTICAL(full.at(0).start(), utc(2024, 1, 1, 9));
    // The early period was given as a start and a duration of one day. Being added and sorted must
    // not turn it into a start and end pair.
    QVERIFY(full.at(0).hasDuration());
    QCOMPARE(full.at(1).summary(), QStringLiteral("Review"));
    QCOMPARE(full.at(1).location(), QStringLiteral("Room 2"));
    QCOMPARE(full.at(1).type(), FreeBusyPeriod::FbBusyTentative);
    const QList<Period> plain = fb.busyPeriods();
    QCOMPARE(plain.size(), 2);
    QCOMPARE(plain.at(1), Period(utc(2024, 1, 3, 9), utc(2024, 1, 3, 10)));

    // Plain periods come in without summary, location or type.
    const FreeBusy fromPlain(QList<Period>{Period(utc(2024, 1, 5, 0), utc(2024, 1, 6, 0)),
                                           Period(utc(2024, 1, 4, 0), utc(2024, 1, 5, 0))});
    const QList<FreeBusyPeriod> converted = fromPlain.fullBusyPeriods();
    // The periods were passed as 5 January, then 4 January. Unlike the constructor for
    // FreeBusyPeriod lists, the one for plain periods sorts them.
    COMPARE_IDENTICAL(converted.at(0).start(), utc(2024, 1, 4, 0));
    QVERIFY(converted.at(0).summary().isEmpty());
    QCOMPARE(converted.at(0).type(), FreeBusyPeriod::FbUnknown);

    // Sorting goes by instant, not by clock reading; a period without start comes first.
    FreeBusy zones;
    zones.addPeriod(at(newYork(), 2024, 1, 8, 10), at(newYork(), 2024, 1, 8, 11));
    // 12:00 in Berlin is 11:00 UTC, while 10:00 in New York is 15:00 UTC. Sorted by clock reading
    // the New York period would come first; sorted by instant the Berlin one does.
    zones.addPeriod(at(berlin(), 2024, 1, 8, 12), at(berlin(), 2024, 1, 8, 13));
    zones.addPeriod(QDateTime(), QDateTime());
    const QList<Period> sorted = zones.busyPeriods();
    QVERIFY(!sorted.at(0).isValid());
    COMPARE_IDENTICAL(sorted.at(1).start(), at(berlin(), 2024, 1, 8, 12));
    COMPARE_IDENTICAL(sorted.at(2).start(), at(newYork(), 2024, 1, 8, 10));
}

void tst_FreeBusy::freeBusyPeriod()
{
    const FreeBusyPeriod empty;
    QVERIFY(!empty.isValid());
    QCOMPARE(empty.type(), FreeBusyPeriod::FbUnknown);

    const Period byDuration(utc(2024, 2, 1, 8), Duration(2, Duration::Days));
    FreeBusyPeriod fromPeriod(byDuration);
    QVERIFY(fromPeriod.hasDuration());
    // 1 February 08:00 plus two days. The end is derived from the duration, which the conversion
    // from Period keeps.
    COMPARE_IDENTICAL(fromPeriod.end(), utc(2024, 2, 3, 8));
    QVERIFY(fromPeriod.summary().isEmpty());
    QCOMPARE(fromPeriod.type(), FreeBusyPeriod::FbUnknown);

    // Copies are deep: changing one leaves the other alone.
    fromPeriod.setSummary(QStringLiteral("Trip"));
    fromPeriod.setType(FreeBusyPeriod::FbBusy);
    FreeBusyPeriod copy(fromPeriod);
    copy.setSummary(QStringLiteral("Other"));
    QCOMPARE(fromPeriod.summary(), QStringLiteral("Trip"));
    FreeBusyPeriod assigned;
    // Assigns to an existing default object, so this covers operator= where the lines above cover
    // the copy constructor. The location set further down proves that the two objects share no
    // data afterwards.
    assigned = fromPeriod;
    QCOMPARE(assigned.summary(), QStringLiteral("Trip"));
    QCOMPARE(assigned.type(), FreeBusyPeriod::FbBusy);
    QCOMPARE(Period(assigned), byDuration);
    assigned.setLocation(QStringLiteral("Berlin"));
    QVERIFY(fromPeriod.location().isEmpty());
}

// The expected range is the earlier of the two starts and the later of the two ends. In
// other-later, 1 to 10 May merged with 5 to 20 May gives 1 to 20 May. A side without a range
// contributes nothing to the result.
void tst_FreeBusy::merge_data()
{
    QTest::addColumn<QDateTime>("thisStart");
    QTest::addColumn<QDateTime>("thisEnd");
    QTest::addColumn<QDateTime>("otherStart");
    QTest::addColumn<QDateTime>("otherEnd");
    QTest::addColumn<QDateTime>("expectedStart");
    QTest::addColumn<QDateTime>("expectedEnd");

    const QDateTime d1 = utc(2024, 5, 1, 0);
    const QDateTime d5 = utc(2024, 5, 5, 0);
    const QDateTime d10 = utc(2024, 5, 10, 0);
    const QDateTime d20 = utc(2024, 5, 20, 0);
    QTest::newRow("other-wider") << d5 << d10 << d1 << d20 << d1 << d20;
    QTest::newRow("other-inside") << d1 << d20 << d5 << d10 << d1 << d20;
    QTest::newRow("other-later") << d1 << d10 << d5 << d20 << d1 << d20;
    // An invalid date-time orders before every valid one; it must not count as earlier.
    QTest::newRow("other-without-range") << d5 << d10 << QDateTime() << QDateTime() << d5 << d10;
    QTest::newRow("this-without-range") << QDateTime() << QDateTime() << d5 << d10 << d5 << d10;
}

void tst_FreeBusy::merge()
{
    QFETCH(QDateTime, thisStart);
    QFETCH(QDateTime, thisEnd);
    QFETCH(QDateTime, otherStart);
    QFETCH(QDateTime, otherEnd);
    QFETCH(QDateTime, expectedStart);
    QFETCH(QDateTime, expectedEnd);

    // Constructing a FreeBusy with an invalid start logs a warning. It has to be announced before
    // the constructors run, once for each invalid start, because an announced message that does
    // not appear fails the test.
    for (const QDateTime &start : {thisStart, otherStart}) {
        if (!start.isValid()) {
            QTest::ignoreMessage(QtWarningMsg, "Invalid dtStart");
        }
    }
    FreeBusy fb(thisStart, thisEnd);
    // This period lies a day after the one in the other object, so the merged list has to be
    // sorted for the other's period to come out first.
    fb.addPeriod(utc(2024, 5, 7, 9), utc(2024, 5, 7, 10));
    auto other = QSharedPointer<FreeBusy>::create(otherStart, otherEnd);
    FreeBusyPeriod tagged(utc(2024, 5, 6, 9), utc(2024, 5, 6, 12));
    tagged.setSummary(QStringLiteral("Private"));
    tagged.setType(FreeBusyPeriod::FbBusyUnavailable);
    other->addPeriods(QList<FreeBusyPeriod>{tagged});

    fb.merge(other);
    COMPARE_IDENTICAL(fb.dtStart(), expectedStart);
    COMPARE_IDENTICAL(fb.dtEnd(), expectedEnd);
    const QList<FreeBusyPeriod> periods = fb.fullBusyPeriods();
    QCOMPARE(periods.size(), 2);
    COMPARE_IDENTICAL(periods.at(0).start(), utc(2024, 5, 6, 9));
    // Merging takes over when the other side is busy but not why: the summary and the type set on
    // the tagged period are gone.
    QVERIFY(periods.at(0).summary().isEmpty());
    QCOMPARE(periods.at(0).type(), FreeBusyPeriod::FbUnknown);

    // A null pointer is accepted and leaves the two periods as they were.
    fb.merge(QSharedPointer<FreeBusy>());
    QCOMPARE(fb.busyPeriods().size(), 2);
}

// Nothing moves when the zones are equal or when one of them is invalid; the flag selects which
// set of checks the test applies.
void tst_FreeBusy::shiftTimes_data()
{
    QTest::addColumn<QTimeZone>("oldZone");
    QTest::addColumn<QTimeZone>("newZone");
    QTest::addColumn<bool>("shifts");

    QTest::newRow("berlin-to-new-york") << berlin() << newYork() << true;
    QTest::newRow("same-zone") << berlin() << berlin() << false;
    QTest::newRow("invalid-old-zone") << QTimeZone() << newYork() << false;
    QTest::newRow("invalid-new-zone") << berlin() << QTimeZone() << false;
}

void tst_FreeBusy::shiftTimes()
{
    QFETCH(QTimeZone, oldZone);
    QFETCH(QTimeZone, newZone);
    QFETCH(bool, shifts);

    // Midnight of 1 July in Berlin is 22:00 UTC on 30 June, which is the start the unshifted rows
    // expect. After a shift to New York it stands for midnight there, 04:00 UTC on 1 July.
    FreeBusy fb(at(berlin(), 2024, 7, 1, 0), at(berlin(), 2024, 7, 8, 0));
    fb.addPeriod(at(berlin(), 2024, 7, 2, 9, 30), at(berlin(), 2024, 7, 2, 11, 0));
    ChangeCounter counter;
    fb.registerObserver(&counter);
    fb.resetDirtyFields();

    fb.shiftTimes(oldZone, newZone);
    const Period period = fb.busyPeriods().at(0);
    if (shifts) {
        // The wall-clock times stay, now read in the new zone; the start stays in UTC.
        COMPARE_IDENTICAL(fb.dtStart(), at(newYork(), 2024, 7, 1, 0).toUTC());
        COMPARE_IDENTICAL(fb.dtEnd(), at(newYork(), 2024, 7, 8, 0));
        COMPARE_IDENTICAL(period.start(), at(newYork(), 2024, 7, 2, 9, 30));
        COMPARE_IDENTICAL(period.end(), at(newYork(), 2024, 7, 2, 11, 0));
        QVERIFY(fb.dirtyFields().contains(IncidenceBase::FieldDtEnd));
        QVERIFY(fb.dirtyFields().contains(IncidenceBase::FieldDtStart));
        QVERIFY(counter.updated > 0);
    } else {
        COMPARE_IDENTICAL(fb.dtStart(), utc(2024, 6, 30, 22));
        COMPARE_IDENTICAL(fb.dtEnd(), at(berlin(), 2024, 7, 8, 0));
        COMPARE_IDENTICAL(period.start(), at(berlin(), 2024, 7, 2, 9, 30));
        QVERIFY(fb.dirtyFields().isEmpty());
        QCOMPARE(counter.updated, 0);
    }
    fb.unRegisterObserver(&counter);
}

void tst_FreeBusy::equalityAndAssignment()
{
    FreeBusy fb(utc(2024, 8, 1, 0), utc(2024, 8, 31, 0));
    fb.addPeriod(utc(2024, 8, 2, 9), utc(2024, 8, 2, 10));

    const FreeBusy copy(fb);
    QVERIFY(copy == fb);
    QCOMPARE(copy.uid(), fb.uid());
    QCOMPARE(copy.busyPeriods(), fb.busyPeriods());

    // Periods compare as plain periods: summary and type do not count.
    FreeBusyPeriod tagged(utc(2024, 8, 2, 9), utc(2024, 8, 2, 10));
    tagged.setSummary(QStringLiteral("Dentist"));
    FreeBusy withSummary(QList<FreeBusyPeriod>{tagged});
    // A FreeBusy built from a list has its own uid and no range. Bringing uid, start and end in
    // line leaves the summary as the difference under test.
    withSummary.setUid(fb.uid());
    withSummary.setDtStart(fb.dtStart());
    withSummary.setDtEnd(fb.dtEnd());
    QVERIFY(withSummary == fb);

    // Each variant below starts as a fresh copy of the same object, so a failed comparison can be
    // traced to the one thing changed in it.
    FreeBusy otherEnd(fb);
    otherEnd.setDtEnd(utc(2024, 9, 1, 0));
    QVERIFY(otherEnd != fb);
    FreeBusy morePeriods(fb);
    morePeriods.addPeriod(utc(2024, 8, 3, 9), utc(2024, 8, 3, 10));
    QVERIFY(morePeriods != fb);
    // The same instant expressed in another zone is a different end.
    FreeBusy zonedEnd(fb);
    zonedEnd.setDtEnd(fb.dtEnd().toTimeZone(berlin()));
    QVERIFY(zonedEnd != fb);

    FreeBusy assigned;
    ChangeCounter counter;
    assigned.registerObserver(&counter);
    // An assignment replaces everything at once, so it is announced as a single update and marked
    // as FieldUnknown instead of listing fields.
    assigned = morePeriods;
    QVERIFY(assigned == morePeriods);
    QCOMPARE(assigned.busyPeriods().size(), 2);
    QCOMPARE(assigned.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldUnknown});
    QCOMPARE(counter.updates, 1);
    QCOMPARE(counter.updated, 1);
    assigned.unRegisterObserver(&counter);

    // Through the base, another type gives only the shared part.
    Event event;
    event.setDtStart(at(berlin(), 2024, 8, 5, 11));
    // The reference selects the assignment of the base class, which accepts an incidence of
    // another type. The target keeps its own type and its two periods, and takes the uid and start
    // of the event.
    IncidenceBase &base = assigned;
    base = event;
    QCOMPARE(assigned.type(), IncidenceBase::TypeFreeBusy);
    QCOMPARE(assigned.uid(), event.uid());
    // The range start taken from the event stays in UTC.
    COMPARE_IDENTICAL(assigned.dtStart(), utc(2024, 8, 5, 9));
    QCOMPARE(assigned.busyPeriods().size(), 2);
    QVERIFY(!(assigned == event));
}

void tst_FreeBusy::busyPeriodsFromEvents_data()
{
    QTest::addColumn<EventList>("events");
    QTest::addColumn<QDateTime>("rangeStart");
    QTest::addColumn<QDateTime>("rangeEnd");
    QTest::addColumn<QList<Period>>("expected");

    const QTimeZone b = berlin();
    // The range covers two weeks, from Monday 4 March to Monday 18 March. Berlin is one hour ahead
    // of UTC on that first day, so the clipped start reads 3 March 23:00 UTC.
    const QDateTime start = at(b, 2024, 3, 4, 0);
    const QDateTime end = at(b, 2024, 3, 18, 0);
    // The range start is kept in UTC, so periods clipped to it start in UTC.
    const QDateTime startUtc = start.toUTC();
    const QDateTime tue10 = at(b, 2024, 3, 5, 10);
    const QDateTime tue11 = at(b, 2024, 3, 5, 11);

    auto transparent = timed(tue10, tue11);
    transparent->setTransparency(Event::Transparent);
    QTest::newRow("transparent") << EventList{transparent} << start << end << QList<Period>{};
    QTest::newRow("inside") << EventList{timed(tue10, tue11)} << start << end
                            << QList<Period>{Period(tue10, tue11)};
    QTest::newRow("null-event-skipped") << EventList{QSharedPointer<Event>(), timed(tue10, tue11)}
                                        << start << end << QList<Period>{Period(tue10, tue11)};
    // An event without an end still counts, as a period of zero length at its start.
    QTest::newRow("without-end") << EventList{timed(tue10, QDateTime())} << start << end
                                 << QList<Period>{Period(tue10, tue10)};
    QTest::newRow("before") << EventList{timed(at(b, 2024, 3, 1, 9), at(b, 2024, 3, 1, 10))}
                            << start << end << QList<Period>{};
    QTest::newRow("after") << EventList{timed(at(b, 2024, 3, 20, 9), at(b, 2024, 3, 20, 10))}
                           << start << end << QList<Period>{};
    // Clipped on both sides: the start comes from the range and is in UTC, the end keeps the
    // Berlin zone in which the range end was given.
    QTest::newRow("covers-range") << EventList{timed(at(b, 2024, 3, 1, 0), at(b, 2024, 3, 20, 0))}
                                  << start << end << QList<Period>{Period(startUtc, end)};
    QTest::newRow("clipped-at-start")
            << EventList{timed(at(b, 2024, 3, 3, 22), at(b, 2024, 3, 4, 2))} << start << end
            << QList<Period>{Period(startUtc, at(b, 2024, 3, 4, 2))};
    QTest::newRow("clipped-at-end")
            << EventList{timed(at(b, 2024, 3, 17, 22), at(b, 2024, 3, 18, 2))} << start << end
            << QList<Period>{Period(at(b, 2024, 3, 17, 22), end)};
    // This event begins exactly at the range start and is not clipped, so its period keeps the
    // Berlin zone instead of UTC.
    QTest::newRow("all-day-first-day")
            << EventList{allDay(QDate(2024, 3, 4), QDate(2024, 3, 4))} << start << end
            << QList<Period>{Period(start, dayEnd(2024, 3, 4))};
    QTest::newRow("all-day-two-days")
            << EventList{allDay(QDate(2024, 3, 6), QDate(2024, 3, 7))} << start << end
            << QList<Period>{Period(at(b, 2024, 3, 6, 0), dayEnd(2024, 3, 7))};
    // The period has to reach the end of the day although the event refuses changes, so the result
    // must not depend on editing the event.
    auto readOnlyAllDay = allDay(QDate(2024, 3, 6), QDate(2024, 3, 6));
    readOnlyAllDay->setReadOnly(true);
    QTest::newRow("read-only-all-day")
            << EventList{readOnlyAllDay} << start << end
            << QList<Period>{Period(at(b, 2024, 3, 6, 0), dayEnd(2024, 3, 6))};

    // A recurring event's own first occurrence is counted again.
    QTest::newRow("weekly-two-weeks")
            << EventList{weekly(timed(tue10, tue11))} << start << end
            << QList<Period>{Period(tue10, tue11), Period(tue10, tue11),
                             Period(at(b, 2024, 3, 12, 10), at(b, 2024, 3, 12, 11))};
    // Counting weekly from 6 February reaches 5 and 12 March. The event's own start lies before
    // the range, so no period appears twice here.
    QTest::newRow("weekly-started-earlier")
            << EventList{weekly(timed(at(b, 2024, 2, 6, 10), at(b, 2024, 2, 6, 11)))} << start
            << end
            << QList<Period>{Period(tue10, tue11),
                             Period(at(b, 2024, 3, 12, 10), at(b, 2024, 3, 12, 11))};
    // The series reaches 5 March one week after its start, and the exception removes exactly that
    // occurrence.
    auto withExdate = weekly(timed(at(b, 2024, 2, 27, 10), at(b, 2024, 2, 27, 11)));
    withExdate->recurrence()->addExDateTime(at(b, 2024, 3, 5, 10));
    QTest::newRow("exdate-left-out")
            << EventList{withExdate} << start << end
            << QList<Period>{Period(at(b, 2024, 3, 12, 10), at(b, 2024, 3, 12, 11))};
    // The occurrences start on 1, 2 and 3 March at 22:00. The third ends on 4 March at 02:00, so
    // its last two hours fall into the range.
    QTest::newRow("occurrence-running-into-range")
            << EventList{daily(timed(at(b, 2024, 3, 1, 22), at(b, 2024, 3, 2, 2)), 3)} << start
            << end << QList<Period>{Period(startUtc, at(b, 2024, 3, 4, 2))};

    // Periods stay in the event's own zone, also on days where the zones' dates differ.
    const QTimeZone ny = newYork();
    // 19:00 in New York on 15 March is already 00:00 on 16 March in Berlin, so the day of an
    // occurrence depends on the zone it is read in.
    QTest::newRow("zoned-recurring-keeps-zone")
            << EventList{daily(timed(at(ny, 2024, 3, 15, 19), at(ny, 2024, 3, 15, 20)), 2)} << start
            << end
            << QList<Period>{Period(at(ny, 2024, 3, 15, 19), at(ny, 2024, 3, 15, 20)),
                             Period(at(ny, 2024, 3, 15, 19), at(ny, 2024, 3, 15, 20)),
                             Period(at(ny, 2024, 3, 16, 19), at(ny, 2024, 3, 16, 20))};

    // A recurring multi-day event lasts from start to end, given as an end or as a duration.
    const QList<Period> weekend{
            Period(at(b, 2024, 3, 8, 20), at(b, 2024, 3, 10, 12)),
            Period(at(b, 2024, 3, 8, 20), at(b, 2024, 3, 10, 12)),
            Period(at(b, 2024, 3, 15, 20), at(b, 2024, 3, 17, 12)),
    };
    QTest::newRow("multi-day-recurring-with-end")
            << EventList{weekly(timed(at(b, 2024, 3, 8, 20), at(b, 2024, 3, 10, 12)), 2)} << start
            << end << weekend;
    auto byDuration = QSharedPointer<Event>::create();
    byDuration->setDtStart(at(b, 2024, 3, 8, 20));
    // 8 March 20:00 to 10 March 12:00 is 40 hours, so both ways of giving the length must yield
    // the same periods.
    byDuration->setDuration(Duration(40 * 3600, Duration::Seconds));
    QTest::newRow("multi-day-recurring-with-duration")
            << EventList{weekly(byDuration, 2)} << start << end << weekend;

    // Every all-day occurrence ends at the last millisecond of its day, on a 23-hour day too.
    QTest::newRow("all-day-weekly-across-dst")
            << EventList{weekly(allDay(QDate(2024, 3, 24), QDate(2024, 3, 24)))}
            << at(b, 2024, 3, 25, 0) << at(b, 2024, 4, 8, 0)
            << QList<Period>{Period(at(b, 2024, 3, 31, 0), dayEnd(2024, 3, 31)),
                             Period(at(b, 2024, 4, 7, 0), dayEnd(2024, 4, 7))};

    // Gives the same periods as a range of two weeks, although it spans five centuries: the series
    // has just two occurrences to find.
    QTest::newRow("range-of-centuries")
            << EventList{weekly(timed(tue10, tue11), 2)} << utc(1900, 1, 1, 0) << utc(2400, 1, 1, 0)
            << QList<Period>{Period(tue10, tue11), Period(tue10, tue11),
                             Period(at(b, 2024, 3, 12, 10), at(b, 2024, 3, 12, 11))};
    QTest::newRow("invalid-range")
            << EventList{timed(tue10, tue11)} << QDateTime() << end << QList<Period>{};
    QTest::newRow("reversed-range")
            << EventList{timed(tue10, tue11)} << end << start << QList<Period>{};
}

void tst_FreeBusy::busyPeriodsFromEvents()
{
    QFETCH(EventList, events);
    QFETCH(QDateTime, rangeStart);
    QFETCH(QDateTime, rangeEnd);
    QFETCH(QList<Period>, expected);

    if (!rangeStart.isValid()) {
        QTest::ignoreMessage(QtWarningMsg, "Invalid dtStart");
    }
    const FreeBusy fb(events, rangeStart, rangeEnd);
    const QList<FreeBusyPeriod> periods = fb.fullBusyPeriods();
    // Comes before the loop because QCOMPARE leaves the function on failure; the loop can then
    // index the expected list without running past its end.
    QCOMPARE(periods.size(), expected.size());
    for (qsizetype i = 0; i < periods.size(); ++i) {
        COMPARE_IDENTICAL(periods.at(i).start(), expected.at(i).start());
        COMPARE_IDENTICAL(periods.at(i).end(), expected.at(i).end());
        QVERIFY(periods.at(i).summary().isEmpty());
        QCOMPARE(periods.at(i).type(), FreeBusyPeriod::FbUnknown);
    }
}

void tst_FreeBusy::allDayEventIsLeftUnchanged()
{
    auto event = weekly(allDay(QDate(2024, 3, 6), QDate(2024, 3, 6)));
    event->resetDirtyFields();
    ChangeCounter counter;
    event->registerObserver(&counter);
    const FreeBusy fb(EventList{event}, at(berlin(), 2024, 3, 4, 0), at(berlin(), 2024, 3, 18, 0));
    // The event's own day, 6 March, is counted once by itself and once as part of the series, and
    // 13 March follows; 20 March lies outside the range.
    QCOMPARE(fb.busyPeriods().size(), 3);
    QVERIFY(event->allDay());
    COMPARE_IDENTICAL(event->dtStart(), at(berlin(), 2024, 3, 6, 0));
    QVERIFY(event->dirtyFields().isEmpty());
    QCOMPARE(counter.updates, 0);
    event->unRegisterObserver(&counter);
}

// Provides a main() with a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_FreeBusy)
#include "tst_freebusy.moc"
