// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "attachment.h"
#include "conference.h"
#include "event.h"
#include "incidence.h"
#include "journal.h"
#include "ordalis.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"
#include "todo.h"
#include "visitor.h"

#include <QMetaEnum>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace Ordalis;
using namespace OrdalisTest;

using IncidenceMutator = std::function<void(Incidence &)>;
using IncidenceFactory = std::function<Incidence *()>;
// Checks the behaviour that events, to-dos and journals share: change tracking, alarms,
// recurrence, copying and the search for occurrences on a day or at a moment. Many tests are table
// driven, and two function types let a table row carry code: a mutator edits an incidence that the
// test has prepared, and a factory returns a new one that the test must own. CountingObserver then
// shows whether the edit was announced exactly once, while dirtyFields() shows what was marked.
// The occurrence searches are also compared with startsByDayWalk(), a slow but simple second
// implementation.
Q_DECLARE_METATYPE(IncidenceMutator)
Q_DECLARE_METATYPE(IncidenceFactory)
Q_DECLARE_METATYPE(IncidenceBase::Field)

namespace {

// Counts the notifications an incidence sends, and checks that they come in pairs.
class CountingObserver : public IncidenceBase::IncidenceObserver
{
public:
    void incidenceUpdate(const QString &, const QDateTime &) override
    {
        ++updates;
        ++depth;
    }
    void incidenceUpdated(const QString &, const QDateTime &) override
    {
        ++updatedCalls;
        --depth;
    }
    int updates = 0;
    int updatedCalls = 0;
    // Goes up before a change and down after it, so it is back at zero when every announcement has
    // been completed.
    int depth = 0;
};

// Leaves a different text for each overload, so a test can tell which one the dispatch reached.
// The using declaration keeps the overloads that are not overridden here visible.
class TypeVisitor : public Visitor
{
public:
    using Visitor::visit;
    bool visit(const QSharedPointer<Event> &) override
    {
        seen = QStringLiteral("event");
        return true;
    }
    bool visit(const QSharedPointer<Todo> &) override
    {
        seen = QStringLiteral("todo");
        return true;
    }
    bool visit(const QSharedPointer<Journal> &) override
    {
        seen = QStringLiteral("journal");
        return true;
    }
    QString seen;
};

// The occurrence starts that run on a day, tested day by day over the whole look-back: the
// straightforward reading of the rule, kept here to check the bounded search against it.
QList<QDateTime> startsByDayWalk(const Incidence &incidence, const QDate &date,
                                 const QTimeZone &zone)
{
    const QDateTime start = incidence.dtStart();
    const QDateTime end = incidence.dateTime(IncidenceBase::RoleRecurrenceEndBase);
    const QDateTime dayStart(date, QTime(0, 0), zone);
    QList<QDateTime> result;
    // The number of days an occurrence can stretch. The walk goes back one day further to allow
    // for zones whose dates differ: an event from 1 March 22:15 that lasts 30 hours ends on 3
    // March, so n is 2 and the walk starts three days before the date.
    const qint64 n = start.daysTo(end);
    for (QDate day = date.addDays(-(n + 1)); day <= date; day = day.addDays(1)) {
        if (!incidence.recurrence()->recursOn(day, zone)) {
            continue;
        }
        // An hourly rule can give several times on one day, and each of them becomes a candidate
        // of its own.
        const QList<QTime> times = incidence.recurrence()->recurTimesOn(day, zone);
        for (const QTime &t : times) {
            // The times are clock times in the zone asked about; the start they stand for is
            // expressed in the zone of the incidence's start.
            const QDateTime candidate = QDateTime(day, t, zone).toTimeZone(start.timeZone());
            if (incidence.endDateForStart(candidate) >= dayStart) {
                result.append(candidate);
            }
        }
    }
    return result;
}

// The variant for a moment instead of a whole day. It tests the days in the zone of the moment but
// builds the candidates in the zone of the start, so its answers can depend on the zone in which
// the moment is given.
QList<QDateTime> startsByDayWalk(const Incidence &incidence, const QDateTime &moment)
{
    const QDateTime start = incidence.dtStart();
    const QDateTime end = incidence.dateTime(IncidenceBase::RoleRecurrenceEndBase);
    QList<QDateTime> result;
    const qint64 n = start.daysTo(end);
    for (QDate day = moment.date().addDays(-(n + 1)); day <= moment.date(); day = day.addDays(1)) {
        if (!incidence.recurrence()->recursOn(day, moment.timeZone())) {
            continue;
        }
        const QList<QTime> times = incidence.recurrence()->recurTimesOn(day, start.timeZone());
        for (const QTime &t : times) {
            const QDateTime candidate(day, t, start.timeZone());
            // Both bounds are inclusive: an occurrence counts at the instant it starts and at the
            // instant it ends.
            if (candidate <= moment && incidence.endDateForStart(candidate) >= moment) {
                result.append(candidate);
            }
        }
    }
    return result;
}

} // namespace

class tst_Incidence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void newIncidence_data();
    void newIncidence();
    void recreate();

    void dirtyFields_data();
    void dirtyFields();
    void readOnlyBlocks_data();
    void readOnlyBlocks();

    void priority_data();
    void priority();
    void geo();
    void status_data();
    void status();
    void customStatus();
    void categoriesFromString();
    void relatedTo();
    void richText();
    void altDescription();
    void schedulingId();
    void instanceIdentifier();
    void localOnly();
    void attachments();
    void conferences();

    void alarmParentOnRemoval_data();
    void alarmParentOnRemoval();
    void alarmEditsReachObservers();
    void alarmOutlivesIncidence();
    void alarmAdoptedElsewhereKeepsParent();
    void addAlarmAdoptsParentlessAlarm_data();
    void addAlarmAdoptsParentlessAlarm();
    void nullAlarmIgnored();

    void copyDeepCopiesOwnedParts();
    void assignment();
    void equality();
    void equalityCreatesRecurrence();

    void recurrenceOnDemand();
    void recurrenceFollowsIncidence();
    void recurrenceChangeNotifiesOnce_data();
    void recurrenceChangeNotifiesOnce();
    void foreignRecurrenceIgnored();
    void shiftTimesNotifiesOnce();

    void endDateForStart();
    void startDateTimesForDate_data();
    void startDateTimesForDate();
    void startDateTimesForDateTime_data();
    void startDateTimesForDateTime();
    void lookBackMatchesDayWalk_data();
    void lookBackMatchesDayWalk();
    void lookBackOfVeryLongEvent();
    void occurrenceStartsInFold();
    void occurrenceStartsBeforeRecurrenceStart();
    void invalidQueries();

    void journalRoles();
    void visitorDispatch();
    void mimeTypes();
};

// Qt Test runs this slot before the others, and a skip in here skips all of them. The expected
// values are Berlin times, which cannot be built without zone data.
void tst_Incidence::initTestCase()
{
    if (!berlin().isValid()) {
        QSKIP("No zone data for Europe/Berlin on this machine");
    }
}

void tst_Incidence::newIncidence_data()
{
    QTest::addColumn<IncidenceFactory>("factory");
    QTest::newRow("event") << IncidenceFactory([] { return new Event; });
    QTest::newRow("todo") << IncidenceFactory([] { return new Todo; });
    QTest::newRow("journal") << IncidenceFactory([] { return new Journal; });
}

void tst_Incidence::newIncidence()
{
    QFETCH(IncidenceFactory, factory);
    // The factory returns a bare pointer, so the test has to take ownership of it.
    std::unique_ptr<Incidence> incidence(factory());
    QVERIFY(incidence->dirtyFields().isEmpty());
    QVERIFY(!incidence->uid().isEmpty());
    // No scheduling id has been set, so the getter answers with the uid.
    QCOMPARE(incidence->schedulingID(), incidence->uid());
    QCOMPARE(incidence->revision(), 0);
    QCOMPARE(incidence->created(), incidence->lastModified());
    // The creation time has whole seconds, without a millisecond part.
    QCOMPARE(incidence->created().time().msec(), 0);
    QCOMPARE(incidence->created().timeSpec(), Qt::UTC);
    QCOMPARE(incidence->status(), Incidence::StatusNone);
    QCOMPARE(incidence->secrecy(), Incidence::SecrecyPublic);
    QVERIFY(!incidence->hasGeo());
    QVERIFY(!incidence->recurs());
    QCOMPARE(incidence->recurrenceType(), ushort(0));
}

// Turns the object into a new incidence: the uid changes, the revision goes back to 0, and the
// scheduling id is dropped, so that its getter follows the new uid.
void tst_Incidence::recreate()
{
    Event event;
    event.setSchedulingID(QStringLiteral("sched"));
    event.setRevision(7);
    const QString oldUid = event.uid();
    event.recreate();
    QVERIFY(event.uid() != oldUid);
    QCOMPARE(event.schedulingID(), event.uid());
    QCOMPARE(event.revision(), 0);
    QCOMPARE(event.created(), event.lastModified());
}

void tst_Incidence::dirtyFields_data()
{
    QTest::addColumn<IncidenceMutator>("mutator");
    QTest::addColumn<IncidenceBase::Field>("field");

    // The parameter type converts each lambda to the std::function that the column was declared
    // with. Streaming a bare lambda into the row would store a type that does not match the
    // column.
    const auto row = [](const char *name, IncidenceMutator m, IncidenceBase::Field f) {
        QTest::newRow(name) << m << f;
    };
    row(
            "setCreated", [](Incidence &i) { i.setCreated(berlin(2020, 1, 1, 0)); },
            IncidenceBase::FieldCreated);
    row(
            "setRevision", [](Incidence &i) { i.setRevision(3); }, IncidenceBase::FieldRevision);
    row(
            "setDescription", [](Incidence &i) { i.setDescription(QStringLiteral("d")); },
            IncidenceBase::FieldDescription);
    row(
            "setSummary", [](Incidence &i) { i.setSummary(QStringLiteral("s")); },
            IncidenceBase::FieldSummary);
    row(
            "setLocation", [](Incidence &i) { i.setLocation(QStringLiteral("l")); },
            IncidenceBase::FieldLocation);
    row(
            "setCategories-list",
            [](Incidence &i) { i.setCategories(QStringList{QStringLiteral("a")}); },
            IncidenceBase::FieldCategories);
    row(
            "setCategories-string", [](Incidence &i) { i.setCategories(QStringLiteral("a,b")); },
            IncidenceBase::FieldCategories);
    row(
            "setRelatedTo", [](Incidence &i) { i.setRelatedTo(QStringLiteral("parent-uid")); },
            IncidenceBase::FieldRelatedTo);
    row(
            "setResources", [](Incidence &i) { i.setResources({QStringLiteral("room")}); },
            IncidenceBase::FieldResources);
    row(
            "setPriority", [](Incidence &i) { i.setPriority(5); }, IncidenceBase::FieldPriority);
    row(
            "setStatus", [](Incidence &i) { i.setStatus(Incidence::StatusCanceled); },
            IncidenceBase::FieldStatus);
    // A custom status shares the field of the ordinary status; it has no field of its own.
    row(
            "setCustomStatus", [](Incidence &i) { i.setCustomStatus(QStringLiteral("X-ON-HOLD")); },
            IncidenceBase::FieldStatus);
    row(
            "setSecrecy", [](Incidence &i) { i.setSecrecy(Incidence::SecrecyPrivate); },
            IncidenceBase::FieldSecrecy);
    row(
            "setColor", [](Incidence &i) { i.setColor(QStringLiteral("red")); },
            IncidenceBase::FieldColor);
    row(
            "setGeoLatitude", [](Incidence &i) { i.setGeoLatitude(45.0f); },
            IncidenceBase::FieldGeoLatitude);
    row(
            "setGeoLongitude", [](Incidence &i) { i.setGeoLongitude(8.0f); },
            IncidenceBase::FieldGeoLongitude);
    row(
            "setSchedulingID", [](Incidence &i) { i.setSchedulingID(QStringLiteral("sid")); },
            IncidenceBase::FieldSchedulingId);
    row(
            "setRecurrenceId", [](Incidence &i) { i.setRecurrenceId(berlin(2024, 1, 1, 9)); },
            IncidenceBase::FieldRecurrenceId);
    row(
            "addAttachment",
            [](Incidence &i) {
                i.addAttachment(Attachment(QStringLiteral("http://example.org/a")));
            },
            IncidenceBase::FieldAttachment);
    // The event of this test has no attachments. Clearing still marks the field and notifies,
    // unlike deleteAttachments() for a type that is not present. The rows that clear alarms and
    // conferences expect the same.
    row(
            "clearAttachments", [](Incidence &i) { i.clearAttachments(); },
            IncidenceBase::FieldAttachment);
    row(
            "newAlarm", [](Incidence &i) { i.newAlarm(); }, IncidenceBase::FieldAlarms);
    row(
            "addAlarm", [](Incidence &i) { i.addAlarm(QSharedPointer<Alarm>::create(&i)); },
            IncidenceBase::FieldAlarms);
    row(
            "clearAlarms", [](Incidence &i) { i.clearAlarms(); }, IncidenceBase::FieldAlarms);
    row(
            "addConference", [](Incidence &i) { i.addConference(Conference()); },
            IncidenceBase::FieldConferences);
    row(
            "setConferences", [](Incidence &i) { i.setConferences({}); },
            IncidenceBase::FieldConferences);
    row(
            "clearConferences", [](Incidence &i) { i.clearConferences(); },
            IncidenceBase::FieldConferences);
    // The edit goes to the recurrence object, which reports to its incidence, and the incidence
    // marks the field. Creating the recurrence on first access does not count as a change, so
    // there is still one notification.
    row(
            "recurrence-rdate", [](Incidence &i) { i.recurrence()->addRDate(QDate(2024, 1, 5)); },
            IncidenceBase::FieldRecurrence);
    row(
            "recurrence-exdate", [](Incidence &i) { i.recurrence()->addExDate(QDate(2024, 1, 2)); },
            IncidenceBase::FieldRecurrence);
    // Marks the start alone because this event has no recurrence yet. Once there is one, moving
    // the start marks the recurrence field as well, as recurrenceChangeNotifiesOnce() expects.
    row(
            "setDtStart", [](Incidence &i) { i.setDtStart(berlin(2024, 2, 1, 8)); },
            IncidenceBase::FieldDtStart);
}

void tst_Incidence::dirtyFields()
{
    QFETCH(IncidenceMutator, mutator);
    QFETCH(IncidenceBase::Field, field);

    Event event;
    event.setDtStart(berlin(2024, 1, 1, 9));
    // Setting the start has marked a field. Without this reset the exact comparison below would
    // find it next to the one under test.
    event.resetDirtyFields();
    CountingObserver observer;
    event.registerObserver(&observer);

    mutator(event);

    // Compares the whole set, so a setter that marks a second field fails just like one that marks
    // none.
    QCOMPARE(event.dirtyFields(), QSet<IncidenceBase::Field>{field});
    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
}

// The flag tells whether the setter must be without effect on a read-only incidence. A new setter
// needs a decision here as well as a row in dirtyFields_data().
void tst_Incidence::readOnlyBlocks_data()
{
    QTest::addColumn<IncidenceMutator>("mutator");
    QTest::addColumn<bool>("blocked");

    const auto row = [](const char *name, IncidenceMutator m, bool blocked) {
        QTest::newRow(name) << m << blocked;
    };
    row(
            "setSummary", [](Incidence &i) { i.setSummary(QStringLiteral("s")); }, true);
    row(
            "setDescription", [](Incidence &i) { i.setDescription(QStringLiteral("d")); }, true);
    row(
            "setLocation", [](Incidence &i) { i.setLocation(QStringLiteral("l")); }, true);
    row(
            "setCategories", [](Incidence &i) { i.setCategories(QStringLiteral("a")); }, true);
    row(
            "setResources", [](Incidence &i) { i.setResources({QStringLiteral("r")}); }, true);
    row(
            "setPriority", [](Incidence &i) { i.setPriority(2); }, true);
    row(
            "setSecrecy", [](Incidence &i) { i.setSecrecy(Incidence::SecrecyPrivate); }, true);
    row(
            "setCustomStatus", [](Incidence &i) { i.setCustomStatus(QStringLiteral("X")); }, true);
    row(
            "setColor", [](Incidence &i) { i.setColor(QStringLiteral("red")); }, true);
    row(
            "setGeoLatitude", [](Incidence &i) { i.setGeoLatitude(1.0f); }, true);
    row(
            "setGeoLongitude", [](Incidence &i) { i.setGeoLongitude(1.0f); }, true);
    row(
            "setStatus", [](Incidence &i) { i.setStatus(Incidence::StatusConfirmed); }, true);
    row(
            "setRecurrenceId", [](Incidence &i) { i.setRecurrenceId(berlin(2024, 1, 1, 0)); },
            true);
    row(
            "setCreated", [](Incidence &i) { i.setCreated(berlin(2000, 1, 1, 0)); }, true);
    row(
            "setRevision", [](Incidence &i) { i.setRevision(4); }, true);
    row(
            "addAttachment",
            [](Incidence &i) { i.addAttachment(Attachment(QStringLiteral("http://example.org"))); },
            true);
    row(
            "setAllDay", [](Incidence &i) { i.setAllDay(true); }, true);
    // The rule is edited on the recurrence, past the incidence itself. It is blocked because the
    // incidence hands its read-only state on to the recurrence.
    row(
            "recurrence-rule", [](Incidence &i) { i.recurrence()->setDaily(1); }, true);
    // Not blocked: these belong to the scheduling and alarm machinery.
    row(
            "setSchedulingID", [](Incidence &i) { i.setSchedulingID(QStringLiteral("s")); }, false);
    row(
            "setRelatedTo", [](Incidence &i) { i.setRelatedTo(QStringLiteral("p")); }, false);
    row(
            "newAlarm", [](Incidence &i) { i.newAlarm(); }, false);
    row(
            "addConference", [](Incidence &i) { i.addConference(Conference()); }, false);
    row(
            "clearAttachments", [](Incidence &i) { i.clearAttachments(); }, false);
    row(
            "clearAlarms", [](Incidence &i) { i.clearAlarms(); }, false);
    row(
            "setDtStart", [](Incidence &i) { i.setDtStart(berlin(2024, 5, 5, 0)); }, false);
}

void tst_Incidence::readOnlyBlocks()
{
    QFETCH(IncidenceMutator, mutator);
    QFETCH(bool, blocked);

    Event event;
    event.setDtStart(berlin(2024, 1, 1, 9));
    // Creates the recurrence while the event can still be changed; the check below then proves
    // that setReadOnly() reached an object that already existed.
    event.recurrence();
    event.setReadOnly(true);
    QVERIFY(event.recurrence()->recurReadOnly());
    event.resetDirtyFields();
    // A snapshot taken before the mutator runs, so that a blocked setter can be shown to have left
    // the content equal, not just to have stayed silent.
    const std::unique_ptr<Event> before(event.clone());
    CountingObserver observer;
    event.registerObserver(&observer);

    mutator(event);

    // Comparing with the flag covers both directions: blocked rows must leave no mark and no
    // update, and the other rows must leave at least one of each.
    QCOMPARE(event.dirtyFields().isEmpty(), blocked);
    QCOMPARE(observer.updates == 0, blocked);
    if (blocked) {
        QVERIFY(event == *before);
    }
}

// Values from 0 to 9 are in range. A value outside it is refused, not clamped, so the 4 set
// beforehand is still there: 10 does not become 9.
void tst_Incidence::priority_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("undefined") << 0 << 0;
    QTest::newRow("highest") << 1 << 1;
    QTest::newRow("lowest") << 9 << 9;
    QTest::newRow("above-range") << 10 << 4;
    QTest::newRow("negative") << -1 << 4;
    QTest::newRow("int-min") << std::numeric_limits<int>::min() << 4;
}

void tst_Incidence::priority()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    Todo todo;
    todo.setPriority(4);
    // Rows whose expected value differs from the input are the refused ones, and just those may
    // log the warning. It is announced before the call that triggers it.
    if (expected != value) {
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Ignoring invalid priority %1").arg(value)));
    }
    todo.setPriority(value);
    QCOMPARE(todo.priority(), expected);
}

void tst_Incidence::geo()
{
    Event event;
    // One coordinate alone is no position: until the other one is set, hasGeo() is false and both
    // getters answer 255, also the one for the latitude that was just given.
    event.setGeoLatitude(45.0f);
    QVERIFY(!event.hasGeo());
    QCOMPARE(event.geoLatitude(), 255.0f);
    QCOMPARE(event.geoLongitude(), 255.0f);
    event.setGeoLongitude(8.0f);
    QVERIFY(event.hasGeo());
    QCOMPARE(event.geoLatitude(), 45.0f);
    QCOMPARE(event.geoLongitude(), 8.0f);

    // The announced text has to match the logged one exactly, including the two spaces before the
    // name of the coordinate.
    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid  latitude 91");
    event.setGeoLatitude(91.0f);
    QCOMPARE(event.geoLatitude(), 45.0f);
    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid  longitude -180.5");
    event.setGeoLongitude(-180.5f);
    QCOMPARE(event.geoLongitude(), 8.0f);
    QTest::ignoreMessage(QtWarningMsg, "Ignoring invalid  latitude inf");
    // Infinity is refused as out of range, and the old latitude stays.
    event.setGeoLatitude(std::numeric_limits<float>::infinity());
    QCOMPARE(event.geoLatitude(), 45.0f);

    // NaN, unlike infinity, is accepted: it unsets the latitude without a warning. The longitude
    // is still stored, but half a pair counts as no position.
    event.setGeoLatitude(std::nanf(""));
    QVERIFY(!event.hasGeo());
    QCOMPARE(event.geoLatitude(), 255.0f);
}

// Which statuses are accepted depends on the type of the incidence: in-process suits a to-do but
// neither an event nor a journal.
void tst_Incidence::status_data()
{
    QTest::addColumn<IncidenceFactory>("factory");
    QTest::addColumn<Incidence::Status>("status");
    QTest::addColumn<bool>("accepted");

    const IncidenceFactory event = [] { return new Event; };
    const IncidenceFactory todo = [] { return new Todo; };
    const IncidenceFactory journal = [] { return new Journal; };
    QTest::newRow("event-confirmed") << event << Incidence::StatusConfirmed << true;
    QTest::newRow("event-tentative") << event << Incidence::StatusTentative << true;
    QTest::newRow("event-canceled") << event << Incidence::StatusCanceled << true;
    QTest::newRow("event-completed") << event << Incidence::StatusCompleted << false;
    QTest::newRow("event-in-process") << event << Incidence::StatusInProcess << false;
    QTest::newRow("event-draft") << event << Incidence::StatusDraft << false;
    // StatusX cannot be set directly on an event; it results from setCustomStatus(), which
    // supplies the text that belongs to it.
    QTest::newRow("event-x") << event << Incidence::StatusX << false;
    QTest::newRow("todo-in-process") << todo << Incidence::StatusInProcess << true;
    QTest::newRow("todo-needs-action") << todo << Incidence::StatusNeedsAction << true;
    QTest::newRow("todo-completed") << todo << Incidence::StatusCompleted << true;
    QTest::newRow("todo-confirmed") << todo << Incidence::StatusConfirmed << false;
    QTest::newRow("todo-draft") << todo << Incidence::StatusDraft << false;
    QTest::newRow("journal-draft") << journal << Incidence::StatusDraft << true;
    QTest::newRow("journal-final") << journal << Incidence::StatusFinal << true;
    QTest::newRow("journal-in-process") << journal << Incidence::StatusInProcess << false;
    QTest::newRow("journal-tentative") << journal << Incidence::StatusTentative << false;
}

void tst_Incidence::status()
{
    QFETCH(IncidenceFactory, factory);
    QFETCH(Incidence::Status, status);
    QFETCH(bool, accepted);

    std::unique_ptr<Incidence> incidence(factory());
    // The starting value has to be one that all three types accept, and no refused row may use it
    // as its input. A refused status can then be recognised by this value still being there.
    incidence->setStatus(Incidence::StatusCanceled);
    if (!accepted) {
        // The warning contains the name of the enum key, so it is looked up through the
        // meta-object system instead of being repeated in every row.
        const char *name = QMetaEnum::fromType<Incidence::Status>().valueToKey(status);
        QTest::ignoreMessage(
                QtWarningMsg,
                qPrintable(QStringLiteral("Ignoring invalid status %1 for %2")
                                   .arg(QLatin1String(name), QLatin1String(incidence->typeStr()))));
    }
    incidence->setStatus(status);
    QCOMPARE(incidence->status(), accepted ? status : Incidence::StatusCanceled);

    incidence->setReadOnly(true);
    // A read-only incidence logs a different warning, and the status from before has to survive.
    QTest::ignoreMessage(QtWarningMsg, "Attempt to set status of read-only incidence");
    incidence->setStatus(Incidence::StatusNone);
    QVERIFY(incidence->status() != Incidence::StatusNone);
}

void tst_Incidence::customStatus()
{
    Event event;
    event.setCustomStatus(QStringLiteral("X-POSTPONED"));
    QCOMPARE(event.status(), Incidence::StatusX);
    QCOMPARE(event.customStatus(), QStringLiteral("X-POSTPONED"));
    event.setStatus(Incidence::StatusConfirmed);
    QCOMPARE(event.status(), Incidence::StatusConfirmed);
    // An ordinary status discards the custom text; otherwise the two could contradict each other.
    QVERIFY(event.customStatus().isNull());
    event.setCustomStatus(QStringLiteral("X-AGAIN"));
    // A null text takes the custom status away again and leaves StatusNone, not StatusX without a
    // text.
    event.setCustomStatus(QString());
    QCOMPARE(event.status(), Incidence::StatusNone);
}

void tst_Incidence::categoriesFromString()
{
    Journal journal;
    // The text is split at the commas and each part is trimmed. The empty part between the two
    // commas is kept as an entry, so there are four categories, and joining them again gives the
    // text without the spaces.
    journal.setCategories(QStringLiteral(" work,, home ,travel"));
    QCOMPARE(journal.categories(),
             (QStringList{QStringLiteral("work"), QString(), QStringLiteral("home"),
                          QStringLiteral("travel")}));
    QCOMPARE(journal.categoriesStr(), QStringLiteral("work,,home,travel"));
    journal.setCategories(QString());
    QVERIFY(journal.categories().isEmpty());
}

void tst_Incidence::relatedTo()
{
    Todo todo;
    QVERIFY(todo.relatedTo().isEmpty());
    CountingObserver observer;
    todo.registerObserver(&observer);
    todo.setRelatedTo(QStringLiteral("parent"));
    // The same value a second time is not a change, so the observer still counts one update.
    todo.setRelatedTo(QStringLiteral("parent"));
    QCOMPARE(observer.updates, 1);
    QCOMPARE(todo.relatedTo(Incidence::RelTypeParent), QStringLiteral("parent"));
    // Without an explicit type the relation is stored as the parent; asking for the child finds
    // nothing.
    QVERIFY(todo.relatedTo(Incidence::RelTypeChild).isEmpty());
}

void tst_Incidence::richText()
{
    Event event;
    // A lone less-than sign does not make the text rich. The rich form therefore escapes it and
    // turns the line break into a tag.
    event.setDescription(QStringLiteral("a < b\nsecond line"));
    QVERIFY(!event.descriptionIsRich());
    QCOMPARE(event.richDescription(), QStringLiteral("a &lt; b<br/>second line"));
    // No flag is given here, so the markup itself decides that the summary is rich, and it comes
    // back without escaping.
    event.setSummary(QStringLiteral("<b>bold</b>"));
    QVERIFY(event.summaryIsRich());
    QCOMPARE(event.richSummary(), QStringLiteral("<b>bold</b>"));

    // Setting the same text and flag again is not a change.
    CountingObserver observer;
    event.registerObserver(&observer);
    event.setSummary(QStringLiteral("<b>bold</b>"), true);
    event.setLocation(QString(), false);
    QCOMPARE(observer.updates, 0);
    // The text is unchanged, but it is now declared to be plain. The flag alone is enough to count
    // as a change.
    event.setSummary(QStringLiteral("<b>bold</b>"), false);
    QCOMPARE(observer.updates, 1);
}

void tst_Incidence::altDescription()
{
    Event event;
    QVERIFY(!event.hasAltDescription());
    event.setAltDescription(QStringLiteral("<p>hi</p>"));
    QVERIFY(event.hasAltDescription());
    QCOMPARE(event.altDescription(), QStringLiteral("<p>hi</p>"));
    // The alternative description lives in a custom property, and its parameter says that the
    // content is HTML.
    QCOMPARE(event.nonMORCustomPropertyParameters("X-ALT-DESC"),
             QStringLiteral("FMTTYPE=text/html"));
    // The same property without the HTML parameter does not count as an alternative description,
    // even though it has a value.
    event.setNonMORCustomProperty("X-ALT-DESC", QStringLiteral("plain"), QString());
    QVERIFY(!event.hasAltDescription());
    QVERIFY(event.altDescription().isNull());
    // A null text removes the property itself, so no empty entry is left behind.
    event.setAltDescription(QString());
    QVERIFY(event.nonMORCustomProperty("X-ALT-DESC").isEmpty());
}

void tst_Incidence::schedulingId()
{
    Event event;
    QCOMPARE(event.schedulingID(), event.uid());
    // The second argument replaces the uid in the same call; the getter then returns the separate
    // scheduling id instead of falling back to the uid.
    event.setSchedulingID(QStringLiteral("sched"), QStringLiteral("new-uid"));
    QCOMPARE(event.uid(), QStringLiteral("new-uid"));
    QCOMPARE(event.schedulingID(), QStringLiteral("sched"));

    CountingObserver observer;
    event.registerObserver(&observer);
    event.setSchedulingID(QStringLiteral("sched"));
    QCOMPARE(observer.updates, 0);
    // Taking the id away is a change and is announced, whereas setting the same id just before was
    // not.
    event.setSchedulingID(QString());
    QCOMPARE(event.schedulingID(), event.uid());
    QCOMPARE(observer.updates, 1);

    // An empty id (as a file or stream may hold) cannot stand for the incidence either, also
    // not after recreate(), which cannot tell it from the null one it sets.
    Event fromFile;
    fromFile.setSchedulingID(QStringLiteral("sched"));
    fromFile.setSchedulingID(QLatin1String(""));
    QCOMPARE(fromFile.schedulingID(), fromFile.uid());
    fromFile.recreate();
    QVERIFY(!fromFile.uid().isEmpty());
    QCOMPARE(fromFile.schedulingID(), fromFile.uid());
}

void tst_Incidence::instanceIdentifier()
{
    Event event;
    event.setUid(QStringLiteral("uid-1"));
    QCOMPARE(event.instanceIdentifier(), QStringLiteral("uid-1"));
    event.setRecurrenceId(QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC));
    QVERIFY(event.hasRecurrenceId());
    // The uid and the recurrence id in ISO format are joined without a separator: uid-1 is
    // followed directly by 2024. The Z comes from the UTC time.
    QCOMPARE(event.instanceIdentifier(), QStringLiteral("uid-12024-03-04T09:00:00Z"));
}

void tst_Incidence::localOnly()
{
    Event event;
    const QDateTime created = event.created();
    const QDateTime lastModified = event.lastModified();
    // While this flag is set, the setters for the revision and the two time stamps have no effect.
    // They are not stored for later either: after the flag is cleared, the revision has to be set
    // again.
    event.setLocalOnly(true);
    event.setRevision(5);
    event.setCreated(berlin(2000, 1, 1, 0));
    event.setLastModified(berlin(2001, 1, 1, 0));
    QCOMPARE(event.revision(), 0);
    QCOMPARE(event.created(), created);
    QCOMPARE(event.lastModified(), lastModified);
    event.setLocalOnly(false);
    event.setRevision(5);
    QCOMPARE(event.revision(), 5);
}

void tst_Incidence::attachments()
{
    Event event;
    Attachment pdf(QStringLiteral("http://example.org/a.pdf"), QStringLiteral("application/pdf"));
    Attachment png(QStringLiteral("http://example.org/b.png"), QStringLiteral("image/png"));
    event.addAttachment(pdf);
    event.addAttachment(png);
    // The same attachment again is kept as a second entry, while the empty one below is ignored:
    // four calls leave three attachments.
    event.addAttachment(pdf);
    event.addAttachment(Attachment());
    QCOMPARE(event.attachments().size(), 3);
    QCOMPARE(event.attachments(QStringLiteral("application/pdf")).size(), 2);

    CountingObserver observer;
    event.registerObserver(&observer);
    // No attachment has this type, so nothing is removed and nothing is announced.
    event.deleteAttachments(QStringLiteral("text/plain"));
    QCOMPARE(observer.updates, 0);
    // Removes both PDF entries in one step, with a single notification.
    event.deleteAttachments(QStringLiteral("application/pdf"));
    QCOMPARE(observer.updates, 1);
    QCOMPARE(event.attachments(), QList<Attachment>{png});
}

void tst_Incidence::conferences()
{
    Event event;
    Conference conference(QUrl(QStringLiteral("https://meet.example.org/1")),
                          QStringLiteral("Call"));
    event.addConference(conference);
    QCOMPARE(event.conferences(), QList<Conference>{conference});
    // The list is taken as given, duplicates included, and replaces the conference added before.
    event.setConferences({conference, conference});
    QCOMPARE(event.conferences().size(), 2);
    event.clearConferences();
    QVERIFY(event.conferences().isEmpty());
}

// Three ways for an incidence to lose an alarm: by removal, by clearing, and by being overwritten
// through an assignment. Each must cut the link back to the incidence.
void tst_Incidence::alarmParentOnRemoval_data()
{
    QTest::addColumn<IncidenceMutator>("release");
    QTest::newRow("removeAlarm") << IncidenceMutator(
            [](Incidence &i) { i.removeAlarm(i.alarms().first()); });
    QTest::newRow("clearAlarms") << IncidenceMutator([](Incidence &i) { i.clearAlarms(); });
    QTest::newRow("assign") << IncidenceMutator([](Incidence &i) {
        // The mutator receives an Incidence, but the assignment under test is the one of Event.
        // The cast holds because the test passes in an Event.
        Event other;
        static_cast<Event &>(i) = other;
    });
}

void tst_Incidence::alarmParentOnRemoval()
{
    QFETCH(IncidenceMutator, release);
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    const QSharedPointer<Alarm> alarm = event.newAlarm();
    // 900 seconds before 10:00 gives 09:45. The alarm stores just the offset and needs the start
    // of its parent to work out a time.
    alarm->setStartOffset(Duration(-900, Duration::Seconds));
    QCOMPARE(alarm->parentIncidence(), &event);
    QCOMPARE(alarm->parentUid(), event.uid());
    COMPARE_IDENTICAL(alarm->time(), berlin(2024, 3, 4, 9, 45));

    release(event);

    QVERIFY(event.alarms().isEmpty());
    QCOMPARE(alarm->parentIncidence(), nullptr);
    QVERIFY(alarm->parentUid().isNull());
    // The offset is still stored but has lost its base, so the alarm has no time of its own any
    // more.
    QVERIFY(!alarm->time().isValid());
    // Editing the released alarm must not reach the incidence any more.
    CountingObserver observer;
    event.registerObserver(&observer);
    alarm->setEnabled(true);
    QCOMPARE(observer.updates, 0);
}

void tst_Incidence::alarmEditsReachObservers()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 11));
    const QSharedPointer<Alarm> alarm = event.newAlarm();
    // Adding the alarm has marked the alarm field. Clearing it lets the check below show that
    // editing an alarm notifies without marking anything.
    event.resetDirtyFields();
    CountingObserver observer;
    event.registerObserver(&observer);
    alarm->setEndOffset(Duration(-300, Duration::Seconds));
    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
    // Alarm edits mark no field of the incidence.
    QVERIFY(event.dirtyFields().isEmpty());
    COMPARE_IDENTICAL(alarm->time(), berlin(2024, 3, 4, 10, 55));

    // The copy's alarms answer for the copy.
    Event copy(event);
    // The offset of -300 seconds counts from the end. Moving the end of the copy to 12:00 gives
    // 11:55 there, while the original alarm stays at 10:55.
    copy.setDtEnd(berlin(2024, 3, 4, 12));
    QCOMPARE(copy.alarms().first()->parentUid(), copy.uid());
    COMPARE_IDENTICAL(copy.alarms().first()->time(), berlin(2024, 3, 4, 11, 55));
    COMPARE_IDENTICAL(alarm->time(), berlin(2024, 3, 4, 10, 55));
}

void tst_Incidence::alarmOutlivesIncidence()
{
    // Both pointers are declared outside the block, so the alarms outlive the to-do that created
    // them.
    QSharedPointer<Alarm> alarm;
    QSharedPointer<Alarm> fixed;
    {
        auto todo = QSharedPointer<Todo>::create();
        todo->setDtStart(berlin(2024, 3, 4, 10));
        alarm = todo->newAlarm();
        alarm->setStartOffset(Duration(-60, Duration::Seconds));
        fixed = todo->newAlarm();
        // This alarm has a fixed time, so unlike the one with an offset it keeps that time when
        // its parent is gone.
        fixed->setTime(berlin(2024, 3, 4, 8));
    }
    // Under AddressSanitizer any access through a dangling parent would be reported here.
    QCOMPARE(alarm->parentIncidence(), nullptr);
    QVERIFY(!alarm->time().isValid());
    alarm->setEnabled(true);
    alarm->setText(QStringLiteral("still usable"));
    QCOMPARE(fixed->time(), berlin(2024, 3, 4, 8));
    // Asked for the next time after 09:00, the alarm has none: its single time was 08:00.
    QVERIFY(!fixed->nextTime(berlin(2024, 3, 4, 9)).isValid());
}

void tst_Incidence::alarmAdoptedElsewhereKeepsParent()
{
    Event owner;
    const QSharedPointer<Alarm> alarm = owner.newAlarm();
    {
        Event borrower;
        // Adding an alarm that already has a parent leaves that parent in place, so the alarm ends
        // up in two lists but answers to its first owner.
        borrower.addAlarm(alarm);
        QCOMPARE(alarm->parentIncidence(), &owner);
        borrower.removeAlarm(alarm);
        QCOMPARE(alarm->parentIncidence(), &owner);
        // Added again so that the borrower is destroyed while it still holds the alarm. Its
        // destructor must not clear a parent that is not itself.
        borrower.addAlarm(alarm);
    }
    QCOMPARE(alarm->parentIncidence(), &owner);

    // The same alarm twice: let go only with its last entry.
    owner.addAlarm(alarm);
    owner.removeAlarm(alarm);
    QCOMPARE(alarm->parentIncidence(), &owner);
    owner.removeAlarm(alarm);
    QCOMPARE(alarm->parentIncidence(), nullptr);
}

void tst_Incidence::addAlarmAdoptsParentlessAlarm_data()
{
    QTest::addColumn<bool>("fromCopy");
    QTest::newRow("new-alarm") << false;
    QTest::newRow("copy-of-another-incidence's-alarm") << true;
}

void tst_Incidence::addAlarmAdoptsParentlessAlarm()
{
    QFETCH(bool, fromCopy);
    Event source;
    source.setDtStart(berlin(2024, 3, 1, 8));
    QSharedPointer<Alarm> alarm;
    if (fromCopy) {
        const QSharedPointer<Alarm> original = source.newAlarm();
        original->setStartOffset(Duration(-900, Duration::Seconds));
        // Copying an alarm takes over its offset but not its parent, which the check after this
        // branch confirms for both rows.
        alarm = QSharedPointer<Alarm>::create(*original);
    } else {
        alarm = QSharedPointer<Alarm>::create();
        alarm->setStartOffset(Duration(-900, Duration::Seconds));
    }
    QCOMPARE(alarm->parentIncidence(), nullptr);

    // Keeps a reference to the alarm beyond the block, to look at it after the event has been
    // destroyed.
    QSharedPointer<Alarm> held;
    {
        Event event;
        event.setDtStart(berlin(2024, 3, 4, 10));
        event.addAlarm(alarm);
        // Without a parent the offset has no base and edits would reach nobody.
        QCOMPARE(alarm->parentIncidence(), &event);
        QCOMPARE(alarm->parentUid(), event.uid());
        COMPARE_IDENTICAL(alarm->time(), berlin(2024, 3, 4, 9, 45));
        CountingObserver observer;
        event.registerObserver(&observer);
        alarm->setEnabled(true);
        QCOMPARE(observer.updates, 1);
        QCOMPARE(observer.updatedCalls, 1);
        // The observer was declared after the event and is destroyed before it, so it is taken off
        // while both exist.
        event.unRegisterObserver(&observer);

        // Removing clears the parent, which makes the alarm free to be adopted a second time.
        event.removeAlarm(alarm);
        QCOMPARE(alarm->parentIncidence(), nullptr);
        event.addAlarm(alarm);
        QCOMPARE(alarm->parentIncidence(), &event);
        held = alarm;
    }
    // The incidence let it go when it died.
    QCOMPARE(held->parentIncidence(), nullptr);
    QVERIFY(!held->time().isValid());
}

void tst_Incidence::nullAlarmIgnored()
{
    Event event;
    // The single alarm is switched off, so hasEnabledAlarms() can be false although the list is
    // not empty.
    event.newAlarm()->setEnabled(false);
    // Adding or removing a null pointer does nothing; a null entry in the list would also be met
    // by code that walks over the alarms.
    event.addAlarm(QSharedPointer<Alarm>());
    event.removeAlarm(QSharedPointer<Alarm>());
    QCOMPARE(event.alarms().size(), 1);
    QVERIFY(!event.hasEnabledAlarms());
    event.alarms().first()->setEnabled(true);
    QVERIFY(event.hasEnabledAlarms());
}

void tst_Incidence::copyDeepCopiesOwnedParts()
{
    Event original;
    original.setDtStart(berlin(2024, 3, 4, 10));
    original.setSummary(QStringLiteral("weekly"));
    original.setSchedulingID(QStringLiteral("sched"));
    original.newAlarm()->setDisplayAlarm(QStringLiteral("wake up"));
    original.recurrence()->setWeekly(1);
    original.addAttachment(Attachment(QStringLiteral("http://example.org/x")));

    Event copy(original);
    QVERIFY(copy == original);
    // A copy starts without marks, although the original still carries those of all the setters
    // above.
    QVERIFY(copy.dirtyFields().isEmpty());
    QCOMPARE(copy.schedulingID(), QStringLiteral("sched"));
    QCOMPARE(copy.alarms().size(), 1);
    // Compares pointers, not contents: the copy must have its own alarm objects, each with the
    // copy as its parent.
    QVERIFY(copy.alarms().first() != original.alarms().first());
    QCOMPARE(copy.alarms().first()->parentIncidence(), &copy);
    QVERIFY(copy.recurrence() != original.recurrence());

    // The copy observes its own recurrence, the original does not hear about it.
    CountingObserver copyObserver;
    CountingObserver originalObserver;
    copy.registerObserver(&copyObserver);
    original.registerObserver(&originalObserver);
    // The change is made on the rule, two levels below the incidence. It reaches the observer if
    // the rule reports to its recurrence and the recurrence to the copy, so this checks that the
    // whole chain was rebuilt for the copy.
    copy.recurrence()->defaultRRule()->setDuration(5);
    QCOMPARE(copyObserver.updates, 1);
    QCOMPARE(originalObserver.updates, 0);
    QVERIFY(copy.dirtyFields().contains(IncidenceBase::FieldRecurrence));
    QVERIFY(copy != original);

    // clone() is called on an Incidence but must return an object of the actual type, owned by the
    // caller.
    std::unique_ptr<Incidence> clone(original.clone());
    QCOMPARE(clone->type(), IncidenceBase::TypeEvent);
    QVERIFY(*clone == original);

    // A to-do built from the event takes its incidence part.
    Todo todo(original);
    QCOMPARE(todo.summary(), QStringLiteral("weekly"));
    // The conversion copies the alarms as well, and they must answer to the to-do and not to the
    // event.
    QCOMPARE(todo.alarms().first()->parentIncidence(), &todo);
    QVERIFY(todo.recurs());
    QVERIFY(!todo.hasDueDate());
}

void tst_Incidence::assignment()
{
    Event source;
    source.setDtStart(berlin(2024, 3, 4, 10));
    source.setSummary(QStringLiteral("source"));
    source.newAlarm();
    source.recurrence()->setDaily(2);
    source.setSchedulingID(QStringLiteral("source-sched"));

    Event target;
    target.setSchedulingID(QStringLiteral("target-sched"));
    // Held outside the target so that the alarm can be examined after the assignment has replaced
    // it.
    const QSharedPointer<Alarm> oldAlarm = target.newAlarm();
    CountingObserver observer;
    target.registerObserver(&observer);

    // Many parts are replaced here, but observers see one change. The field is unknown because no
    // single one describes it.
    target = source;

    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
    QCOMPARE(target.dirtyFields(), QSet<IncidenceBase::Field>{IncidenceBase::FieldUnknown});
    QCOMPARE(target.summary(), QStringLiteral("source"));
    // Assignment keeps the target's own scheduling id. The copy constructor, by contrast, takes
    // over that of the original.
    QCOMPARE(target.schedulingID(), QStringLiteral("target-sched"));
    QCOMPARE(oldAlarm->parentIncidence(), nullptr);
    QCOMPARE(target.alarms().size(), 1);
    QCOMPARE(target.alarms().first()->parentIncidence(), &target);
    QCOMPARE(target.recurrence()->frequency(), 2);

    // The assigned recurrence reports to the target.
    observer.updates = 0;
    // The setter is called on the rule, so the update arrives only if the assigned recurrence has
    // the target as its observer. The source keeps its frequency of 2, which shows that the
    // recurrence was copied and not shared.
    target.recurrence()->defaultRRule()->setFrequency(3);
    QCOMPARE(observer.updates, 1);
    QCOMPARE(source.recurrence()->frequency(), 2);

    // Assigning a to-do to an event through the base keeps it an event with the shared part.
    Todo todo;
    todo.setSummary(QStringLiteral("todo"));
    // The cast selects the assignment of the base class, which accepts a different type and takes
    // over just the parts the two have in common.
    static_cast<IncidenceBase &>(target) = todo;
    QCOMPARE(target.type(), IncidenceBase::TypeEvent);
    QCOMPARE(target.summary(), QStringLiteral("todo"));
}

void tst_Incidence::equality()
{
    Event a;
    a.setDtStart(berlin(2024, 3, 4, 10));
    a.setGeoLatitude(45.0f);
    a.setGeoLongitude(8.0f);
    Event b(a);
    // Comments, the time of the last change and the revision do not take part in the comparison.
    b.addComment(QStringLiteral("differs only in comments"));
    b.setLastModified(berlin(1999, 1, 1, 0));
    b.setRevision(9);
    QVERIFY(a == b);

    // 45.00001 is a different float from 45, as neighbouring values are about 0.000004 apart here.
    // Coordinates are therefore compared with a tolerance, which 45.1 exceeds.
    b.setGeoLatitude(45.00001f);
    QVERIFY(a == b);
    b.setGeoLatitude(45.1f);
    QVERIFY(a != b);

    Todo todo(a);
    QVERIFY(!(static_cast<IncidenceBase &>(todo) == a));

    // Both events end up with StatusX, so it is the custom text alone that sets them apart.
    Event c(a);
    c.setCustomStatus(QStringLiteral("X-ONE"));
    Event d(a);
    d.setCustomStatus(QStringLiteral("X-TWO"));
    QVERIFY(c != d);
}

void tst_Incidence::equalityCreatesRecurrence()
{
    Event a;
    a.setDtStart(berlin(2024, 3, 4, 10));
    Event b(a);
    // Gives one of the events an empty recurrence while the other has none. An empty one says
    // nothing about the event, so the two must still be equal.
    a.recurrence();
    QVERIFY(a == b);
    QVERIFY(b.recurrence() != nullptr);
    QVERIFY(!b.recurs());
    a.recurrence()->setDaily(1);
    QVERIFY(a != b);
}

void tst_Incidence::recurrenceOnDemand()
{
    Todo todo;
    todo.setDtDue(berlin(2024, 3, 8, 17));
    // Setting the due date has marked a field. With a clean state, any mark below would come from
    // creating the recurrence.
    todo.resetDirtyFields();
    CountingObserver observer;
    todo.registerObserver(&observer);
    QVERIFY(!todo.recurs());

    Recurrence *recurrence = todo.recurrence();
    QVERIFY(recurrence);
    // Without a start a to-do recurs from its due date.
    COMPARE_IDENTICAL(recurrence->startDateTime(), berlin(2024, 3, 8, 17));
    QVERIFY(todo.dirtyFields().isEmpty());
    QCOMPARE(observer.updates, 0);
    // The second call returns the same object, so what is set on the recurrence is not lost
    // between calls.
    QCOMPARE(todo.recurrence(), recurrence);

    // The recurrence exists but has no rule, so clearing it changes nothing worth announcing.
    todo.clearRecurrence();
    QVERIFY(!todo.recurs());
    QCOMPARE(observer.updates, 0);
}

void tst_Incidence::recurrenceFollowsIncidence()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.recurrence()->setDaily(1);
    // The recurrence holds its own start, from which it counts the occurrences. It has to follow
    // when the incidence moves, and so do the all-day and read-only states below.
    event.setDtStart(berlin(2024, 3, 5, 11));
    COMPARE_IDENTICAL(event.recurrence()->startDateTime(), berlin(2024, 3, 5, 11));

    event.setAllDay(true);
    QVERIFY(event.recurrence()->allDay());
    event.setAllDay(false);
    QVERIFY(!event.recurrence()->allDay());

    event.setReadOnly(true);
    QVERIFY(event.recurrence()->recurReadOnly());
    event.setReadOnly(false);
    QVERIFY(!event.recurrence()->recurReadOnly());
}

// The rows change a rule, the recurrence or the incidence itself. The number of objects a change
// passes through on its way must not multiply the notifications.
void tst_Incidence::recurrenceChangeNotifiesOnce_data()
{
    QTest::addColumn<IncidenceMutator>("mutator");
    QTest::newRow("rule-frequency") << IncidenceMutator(
            [](Incidence &i) { i.recurrence()->defaultRRule()->setFrequency(3); });
    QTest::newRow("rule-by-days") << IncidenceMutator([](Incidence &i) {
        i.recurrence()->defaultRRule()->setByDays({RecurrenceRule::WDayPos(0, 1)});
    });
    QTest::newRow("rule-count") << IncidenceMutator(
            [](Incidence &i) { i.recurrence()->defaultRRule()->setDuration(4); });
    QTest::newRow("recurrence-exdatetime") << IncidenceMutator(
            [](Incidence &i) { i.recurrence()->addExDateTime(berlin(2024, 3, 6, 10)); });
    QTest::newRow("recurrence-rdate")
            << IncidenceMutator([](Incidence &i) { i.recurrence()->addRDate(QDate(2024, 4, 1)); });
    // Moves the start of the event and with it the start of the recurrence: two objects change,
    // but observers must hear of it once.
    QTest::newRow("set-dt-start") << IncidenceMutator(
            [](Incidence &i) { i.setDtStart(berlin(2024, 3, 5, 10)); });
    QTest::newRow("set-all-day") << IncidenceMutator([](Incidence &i) { i.setAllDay(true); });
}

void tst_Incidence::recurrenceChangeNotifiesOnce()
{
    QFETCH(IncidenceMutator, mutator);
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.recurrence()->setDaily(1);
    event.resetDirtyFields();
    CountingObserver observer;
    event.registerObserver(&observer);

    mutator(event);

    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
    // Equal totals alone would not show an unfinished pair in the middle; the depth has to be back
    // at zero too.
    QCOMPARE(observer.depth, 0);
    // Tests for containment and not for the exact set, because moving the start also marks a field
    // of its own.
    QVERIFY(event.dirtyFields().contains(IncidenceBase::FieldRecurrence));

    // Inside a group the whole chain still reports once.
    observer.updates = observer.updatedCalls = 0;
    // Between startUpdates() and endUpdates() the changes are collected. The four edits inside
    // would otherwise be announced one by one.
    event.startUpdates();
    event.recurrence()->setDuration(5);
    event.recurrence()->setFrequency(5);
    event.recurrence()->addExDate(QDate(2024, 3, 10));
    event.setSummary(QStringLiteral("grouped"));
    event.endUpdates();
    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
}

void tst_Incidence::foreignRecurrenceIgnored()
{
    // The observer callback is public through the interface; other recurrences are ignored.
    Event event;
    CountingObserver observer;
    event.registerObserver(&observer);
    // This recurrence does not belong to the event, so a report about it must neither mark a field
    // nor reach the observer.
    Recurrence other;
    Recurrence::RecurrenceObserver &asObserver = event;
    asObserver.recurrenceUpdated(&other);
    asObserver.recurrenceUpdated(nullptr);
    QCOMPARE(observer.updates, 0);
    QVERIFY(event.dirtyFields().isEmpty());
}

void tst_Incidence::shiftTimesNotifiesOnce()
{
    const QTimeZone newYork("America/New_York");
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.setDtEnd(berlin(2024, 3, 4, 11));
    event.recurrence()->setDaily(1);
    event.recurrence()->addExDateTime(berlin(2024, 3, 6, 10));
    const QSharedPointer<Alarm> alarm = event.newAlarm();
    // A fixed time, not an offset, so the alarm has to be shifted itself and would not simply
    // follow the start.
    alarm->setTime(berlin(2024, 3, 4, 9));
    event.resetDirtyFields();
    CountingObserver observer;
    event.registerObserver(&observer);

    // Keeps the clock times and changes the zone: 10:00 in Berlin becomes 10:00 in New York, a
    // different instant. Four parts are touched, yet one notification goes out.
    event.shiftTimes(berlin(), newYork);

    QCOMPARE(observer.updates, 1);
    QCOMPARE(observer.updatedCalls, 1);
    COMPARE_IDENTICAL(event.dtStart(), QDateTime(QDate(2024, 3, 4), QTime(10, 0), newYork));
    COMPARE_IDENTICAL(event.dtEnd(), QDateTime(QDate(2024, 3, 4), QTime(11, 0), newYork));
    COMPARE_IDENTICAL(event.recurrence()->startDateTime(), event.dtStart());
    COMPARE_IDENTICAL(alarm->time(), QDateTime(QDate(2024, 3, 4), QTime(9, 0), newYork));
    const QSet<IncidenceBase::Field> expected{
            IncidenceBase::FieldDtStart, IncidenceBase::FieldDtEnd, IncidenceBase::FieldRecurrence,
            IncidenceBase::FieldAlarms};
    QCOMPARE(event.dirtyFields(), expected);
}

void tst_Incidence::endDateForStart()
{
    Todo todo;
    todo.setDtStart(berlin(2024, 3, 4, 10));
    // A to-do with a start but no due date gives its own start as the end, whatever start is asked
    // about.
    COMPARE_IDENTICAL(todo.endDateForStart(berlin(2030, 1, 1, 0)), berlin(2024, 3, 4, 10));

    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    // Without an end an event has no length, so the end equals the start that was passed in.
    COMPARE_IDENTICAL(event.endDateForStart(berlin(2030, 1, 1, 8)), berlin(2030, 1, 1, 8));
    event.setDtEnd(berlin(2024, 3, 4, 12, 30));
    // The length of 2 hours 30 minutes, from 10:00 to 12:30, is carried over to the requested
    // start: 08:00 gives 10:30.
    COMPARE_IDENTICAL(event.endDateForStart(berlin(2030, 1, 1, 8)), berlin(2030, 1, 1, 10, 30));

    Todo dueOnly;
    dueOnly.setDtDue(berlin(2024, 3, 8, 17));
    // A due date without a start gives no length to carry over, so the due date itself is
    // returned.
    COMPARE_IDENTICAL(dueOnly.endDateForStart(berlin(2030, 1, 1, 0)), berlin(2024, 3, 8, 17));
}

// The answer lists the starts of all occurrences that run on the date, earliest first, including
// those that began on an earlier day. The date is read in the Berlin zone.
void tst_Incidence::startDateTimesForDate_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("daily");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QList<QDateTime>>("expected");

    const QDateTime twoDayStart = berlin(2024, 3, 4, 10);
    const QDateTime twoDayEnd = berlin(2024, 3, 5, 18);
    QTest::newRow("single-two-days-first") << twoDayStart << twoDayEnd << false << false
                                           << QDate(2024, 3, 4) << QList<QDateTime>{twoDayStart};
    QTest::newRow("single-two-days-second") << twoDayStart << twoDayEnd << false << false
                                            << QDate(2024, 3, 5) << QList<QDateTime>{twoDayStart};
    QTest::newRow("single-two-days-after") << twoDayStart << twoDayEnd << false << false
                                           << QDate(2024, 3, 6) << QList<QDateTime>{};
    QTest::newRow("single-before") << twoDayStart << twoDayEnd << false << false
                                   << QDate(2024, 3, 3) << QList<QDateTime>{};

    const QDateTime nightStart = berlin(2024, 3, 4, 23);
    const QDateTime nightEnd = berlin(2024, 3, 5, 1);
    // Two occurrences touch 10 March: the one that began on the 9th at 23:00 and runs until 01:00,
    // and the one that begins on the 10th itself.
    QTest::newRow("daily-overnight")
            << nightStart << nightEnd << true << false << QDate(2024, 3, 10)
            << QList<QDateTime>{berlin(2024, 3, 9, 23), berlin(2024, 3, 10, 23)};
    QTest::newRow("daily-overnight-first-day")
            << nightStart << nightEnd << true << false << QDate(2024, 3, 4)
            << QList<QDateTime>{berlin(2024, 3, 4, 23)};
    // The night before the series begins: the rule must not be carried back to a date before its
    // start.
    QTest::newRow("daily-overnight-before-start")
            << nightStart << nightEnd << true << false << QDate(2024, 3, 3) << QList<QDateTime>{};
    // Each occurrence reaches into the second day after its start, so those of 8, 9 and 10 March
    // are all running on the 10th.
    QTest::newRow("daily-three-days")
            << berlin(2024, 3, 4, 9) << berlin(2024, 3, 6, 17) << true << false
            << QDate(2024, 3, 10)
            << QList<QDateTime>{berlin(2024, 3, 8, 9), berlin(2024, 3, 9, 9),
                                berlin(2024, 3, 10, 9)};
    // Over the spring-forward night the occurrence keeps its clock time.
    QTest::newRow("daily-across-dst")
            << berlin(2024, 3, 29, 9) << berlin(2024, 3, 29, 10) << true << false
            << QDate(2024, 3, 31) << QList<QDateTime>{berlin(2024, 3, 31, 9)};
    // All-day occurrences count from their dates; a two-day event still runs on its second day.
    QTest::newRow("all-day-daily-two-days")
            << berlin(2024, 3, 4, 0) << berlin(2024, 3, 5, 0) << true << true << QDate(2024, 3, 10)
            << QList<QDateTime>{berlin(2024, 3, 9, 0), berlin(2024, 3, 10, 0)};
    // The end is midnight at the beginning of 5 March, yet the event covers that whole day because
    // the end date of an all-day event is inclusive.
    QTest::newRow("all-day-single-two-days")
            << berlin(2024, 3, 4, 0) << berlin(2024, 3, 5, 0) << false << true << QDate(2024, 3, 5)
            << QList<QDateTime>{berlin(2024, 3, 4, 0)};
}

void tst_Incidence::startDateTimesForDate()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, daily);
    QFETCH(bool, allDay);
    QFETCH(QDate, date);
    QFETCH(QList<QDateTime>, expected);

    Event event;
    event.setDtStart(start);
    event.setDtEnd(end);
    event.setAllDay(allDay);
    if (daily) {
        event.recurrence()->setDaily(1);
    }
    // The list is compared in order, and its date-times by instant, since equality of QDateTime
    // does not look at the zone.
    QCOMPARE(event.startDateTimesForDate(date, berlin()), expected);
}

void tst_Incidence::startDateTimesForDateTime_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QList<QDateTime>>("expected");
    QTest::newRow("after-midnight")
            << berlin(2024, 3, 10, 0, 30) << QList<QDateTime>{berlin(2024, 3, 9, 23)};
    QTest::newRow("at-start") << berlin(2024, 3, 10, 23)
                              << QList<QDateTime>{berlin(2024, 3, 10, 23)};
    // The end instant still belongs to the occurrence, so 01:00 finds the one that began two hours
    // earlier.
    QTest::newRow("at-end") << berlin(2024, 3, 11, 1) << QList<QDateTime>{berlin(2024, 3, 10, 23)};
    QTest::newRow("between") << berlin(2024, 3, 10, 12) << QList<QDateTime>{};
    // An occurrence of 3 March would be running at this time, but the series starts on 4 March at
    // 23:00.
    QTest::newRow("before-series") << berlin(2024, 3, 4, 0, 30) << QList<QDateTime>{};
    // 23:30 UTC on 9 March is 00:30 on 10 March in Berlin. The moment counts as an instant, and
    // the start comes back as a Berlin time.
    QTest::newRow("same-instant-in-utc") << QDateTime(QDate(2024, 3, 9), QTime(23, 30), Qt::UTC)
                                         << QList<QDateTime>{berlin(2024, 3, 9, 23)};
}

void tst_Incidence::startDateTimesForDateTime()
{
    QFETCH(QDateTime, moment);
    QFETCH(QList<QDateTime>, expected);

    Event event;
    event.setDtStart(berlin(2024, 3, 4, 23));
    event.setDtEnd(berlin(2024, 3, 5, 1));
    event.recurrence()->setDaily(1);
    QCOMPARE(event.startDateTimesForDateTime(moment), expected);
}

void tst_Incidence::lookBackMatchesDayWalk_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("lengthHours");
    QTest::addColumn<QString>("zone");

    // An exception date on 2024-03-20 is part of every row but the one asked in another zone:
    // there the day-by-day reading reports an excluded occurrence, which the bounded search
    // rightly does not.
    QTest::newRow("daily-1h") << QStringLiteral("daily") << 1 << QStringLiteral("Europe/Berlin");
    QTest::newRow("daily-30h") << QStringLiteral("daily") << 30 << QStringLiteral("Europe/Berlin");
    // 240 hours are longer than the weekly interval, so two occurrences can run at the same time.
    // The monthly row does the same with 40 days.
    QTest::newRow("weekly-10d") << QStringLiteral("weekly") << 240
                                << QStringLiteral("Europe/Berlin");
    QTest::newRow("hourly-5h") << QStringLiteral("hourly") << 5 << QStringLiteral("Europe/Berlin");
    QTest::newRow("monthly-40d") << QStringLiteral("monthly") << 960
                                 << QStringLiteral("Europe/Berlin");
    QTest::newRow("daily-30h-asked-in-tokyo")
            << QStringLiteral("daily") << 30 << QStringLiteral("Asia/Tokyo");
    QTest::newRow("daily-zero-length")
            << QStringLiteral("daily") << 0 << QStringLiteral("Europe/Berlin");
}

void tst_Incidence::lookBackMatchesDayWalk()
{
    QFETCH(QString, rule);
    QFETCH(int, lengthHours);
    QFETCH(QString, zone);
    const QTimeZone askZone(zone.toUtf8());
    if (!askZone.isValid()) {
        QSKIP("No zone data for the zone asked about");
    }

    Event event;
    event.setDtStart(berlin(2024, 3, 1, 22, 15));
    // The length is added as elapsed seconds. The cast makes the multiplication run in 64 bits.
    event.setDtEnd(berlin(2024, 3, 1, 22, 15).addSecs(qint64(lengthHours) * 3600));
    if (rule == QLatin1String("daily")) {
        event.recurrence()->setDaily(1);
    } else if (rule == QLatin1String("weekly")) {
        event.recurrence()->setWeekly(1);
    } else if (rule == QLatin1String("hourly")) {
        // An interval of seven hours does not divide a day evenly, so the starting times change
        // from day to day.
        event.recurrence()->setHourly(7);
    } else {
        event.recurrence()->setMonthly(1);
    }
    if (askZone == berlin()) {
        event.recurrence()->addExDate(QDate(2024, 3, 20));
    }

    // Begins a few days before the series, to cover dates without a result, and runs past 31
    // March, when Berlin's clocks go forward.
    for (QDate date(2024, 2, 27); date <= QDate(2024, 5, 10); date = date.addDays(1)) {
        const QList<QDateTime> starts = event.startDateTimesForDate(date, askZone);
        QCOMPARE(starts, startsByDayWalk(event, date, askZone));
        for (const QDateTime &start : starts) {
            // Every start found must also be an occurrence according to recursAt(); the failure
            // message names the one that is not.
            QVERIFY2(event.recursAt(start), qPrintable(start.toString(Qt::ISODate)));
            // The starts come back in the zone of the event, also when the question was asked for
            // Tokyo.
            QCOMPARE(start.timeZone(), berlin());
        }
        const QDateTime moment(date, QTime(7, 45), askZone);
        // Asked in another zone, the day walk tests the days of the moment's zone against the
        // start: on the series' first days it misses the first occurrence although it runs.
        if (askZone == berlin() || date > QDate(2024, 3, 4)) {
            QCOMPARE(event.startDateTimesForDateTime(moment), startsByDayWalk(event, moment));
        }
    }
    if (askZone != berlin()) {
        // 07:45 in Tokyo on 2 March is 23:45 in Berlin on 1 March. The first occurrence began
        // there at 22:15 and lasts 30 hours, so it is running; the search finds it and the day
        // walk does not.
        const QDateTime running(QDate(2024, 3, 2), QTime(7, 45), askZone);
        QVERIFY(startsByDayWalk(event, running).isEmpty());
        QCOMPARE(event.startDateTimesForDateTime(running),
                 QList<QDateTime>{berlin(2024, 3, 1, 22, 15)});
    }
}

void tst_Incidence::occurrenceStartsInFold()
{
    // Hourly, ten minutes at half past, through the night Berlin's clocks go back: 02:30
    // happens twice, an hour apart, and both occurrences keep their own instant.
    Event event;
    event.setDtStart(berlin(2024, 10, 27, 0, 30));
    event.setDtEnd(berlin(2024, 10, 27, 0, 40));
    event.recurrence()->setHourly(1);
    // Built from UTC because the clock time 02:30 alone is ambiguous in this night. 00:30 UTC is
    // the first 02:30, still in summer time, and 01:30 UTC is the second.
    const QDateTime firstPass =
            QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toTimeZone(berlin());
    const QDateTime secondPass = firstPass.addSecs(3600);
    QCOMPARE(firstPass.time(), QTime(2, 30));
    QCOMPARE(secondPass.time(), QTime(2, 30));
    QVERIFY(event.recursAt(secondPass));

    // Five minutes into the second occurrence. The first one ended 55 minutes before this moment,
    // so it must not be reported although its clock time is the same.
    QCOMPARE(event.startDateTimesForDateTime(secondPass.addSecs(300)),
             QList<QDateTime>{secondPass});
    const QList<QDateTime> day = event.startDateTimesForDate(QDate(2024, 10, 27), berlin());
    // Compared by instant, the two starts are different values although both read 02:30. A search
    // that works with clock times alone would lose one of them.
    QVERIFY(day.contains(firstPass));
    QVERIFY(day.contains(secondPass));
    for (const QDateTime &start : day) {
        QVERIFY2(event.recursAt(start), qPrintable(start.toString(Qt::ISODate)));
    }
}

void tst_Incidence::occurrenceStartsBeforeRecurrenceStart()
{
    // Explicit dates may lie before the start; they are occurrences like any other.
    Event event;
    event.setDtStart(berlin(2024, 3, 1, 10));
    event.setDtEnd(berlin(2024, 3, 1, 11));
    event.recurrence()->setWeekly(1);
    // The rule itself gives just 1 and 8 March, so the February occurrences can come from nothing
    // but the explicit dates.
    event.recurrence()->setDuration(2);
    event.recurrence()->addRDateTime(berlin(2024, 2, 1, 12));
    // A date without a time takes the clock time of the start, which is why the occurrence of 10
    // February is expected at 10:00.
    event.recurrence()->addRDate(QDate(2024, 2, 10));
    QVERIFY(event.recursAt(berlin(2024, 2, 1, 12)));

    QCOMPARE(event.startDateTimesForDate(QDate(2024, 2, 1), berlin()),
             QList<QDateTime>{berlin(2024, 2, 1, 12)});
    QCOMPARE(event.startDateTimesForDate(QDate(2024, 2, 10), berlin()),
             QList<QDateTime>{berlin(2024, 2, 10, 10)});
    QCOMPARE(event.startDateTimesForDateTime(berlin(2024, 2, 1, 12, 30)),
             QList<QDateTime>{berlin(2024, 2, 1, 12)});
    QVERIFY(event.startDateTimesForDate(QDate(2024, 2, 2), berlin()).isEmpty());
}

void tst_Incidence::lookBackOfVeryLongEvent()
{
    // A yearly event that lasts until the year 9999: a day-by-day look-back would test
    // millions of days for every query.
    Event event;
    event.setDtStart(berlin(2020, 6, 1, 9));
    event.setDtEnd(berlin(9999, 12, 31, 9));
    event.recurrence()->setYearly(1);

    // Each occurrence lasts for thousands of years, so all five that have begun by June 2024 are
    // still running on that day.
    const QList<QDateTime> expected{berlin(2020, 6, 1, 9), berlin(2021, 6, 1, 9),
                                    berlin(2022, 6, 1, 9), berlin(2023, 6, 1, 9),
                                    berlin(2024, 6, 1, 9)};
    // The repetition adds up to 400 searches, so a look-back that depends on the length of the
    // event would make the test visibly slow.
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(event.startDateTimesForDate(QDate(2024, 6, 15), berlin()), expected);
        QCOMPARE(event.startDateTimesForDateTime(berlin(2024, 6, 15, 12)), expected);
    }
    // The day before the first occurrence, where the length of the event must not lead to a
    // result.
    QCOMPARE(event.startDateTimesForDate(QDate(2020, 5, 31), berlin()), QList<QDateTime>{});
}

void tst_Incidence::invalidQueries()
{
    Event event;
    event.setDtStart(berlin(2024, 3, 4, 10));
    event.recurrence()->setDaily(1);
    // An invalid date or moment gives an empty list and a warning, even though the event itself
    // recurs daily.
    QTest::ignoreMessage(QtWarningMsg, "Invalid date encountered");
    QVERIFY(event.startDateTimesForDate(QDate(), berlin()).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "Invalid datetime encountered");
    QVERIFY(event.startDateTimesForDateTime(QDateTime()).isEmpty());

    // Without a start there is nothing to count from, so valid questions have no occurrence as
    // their answer either.
    Journal undated;
    QVERIFY(undated.startDateTimesForDate(QDate(2024, 3, 4), berlin()).isEmpty());
    QVERIFY(!undated.recursOn(QDate(2024, 3, 4), berlin()));
    QVERIFY(!undated.recursAt(berlin(2024, 3, 4, 0)));
}

void tst_Incidence::journalRoles()
{
    Journal journal;
    const QDateTime start = berlin(2024, 3, 4, 10);
    journal.setDtStart(start);
    // Steps through the numeric role values and so depends on the order of the enum. Every role in
    // this span answers with the start, apart from the two for the end, which a journal does not
    // have.
    for (int role = IncidenceBase::RoleAlarmStartBase; role <= IncidenceBase::RoleMove; ++role) {
        const auto r = IncidenceBase::DateTimeRole(role);
        if (r == IncidenceBase::RoleEnd || r == IncidenceBase::RoleEndZone) {
            QVERIFY(!journal.dateTime(r).isValid());
        } else {
            COMPARE_IDENTICAL(journal.dateTime(r), start);
        }
    }
    // Moving sets the start, while writing to the end role below is ignored and leaves it alone.
    journal.setDateTime(berlin(2024, 3, 9, 8), IncidenceBase::RoleMove);
    COMPARE_IDENTICAL(journal.dtStart(), berlin(2024, 3, 9, 8));
    journal.setDateTime(berlin(2025, 1, 1, 0), IncidenceBase::RoleEnd);
    COMPARE_IDENTICAL(journal.dtStart(), berlin(2024, 3, 9, 8));
    QCOMPARE(journal.iconName(), QLatin1String("view-pim-journal"));
    QVERIFY(!journal.supportsGroupwareCommunication());
}

void tst_Incidence::visitorDispatch()
{
    TypeVisitor visitor;
    // The list holds base pointers, so the overload that is reached has to follow from the actual
    // type of each object.
    const QList<QSharedPointer<IncidenceBase>> incidences{QSharedPointer<Event>::create(),
                                                          QSharedPointer<Todo>::create(),
                                                          QSharedPointer<Journal>::create()};
    const QStringList expected{QStringLiteral("event"), QStringLiteral("todo"),
                               QStringLiteral("journal")};
    for (int i = 0; i < incidences.size(); ++i) {
        QVERIFY(incidences[i]->accept(visitor, incidences[i]));
        QCOMPARE(visitor.seen, expected[i]);
    }
}

void tst_Incidence::mimeTypes()
{
    // The comparison includes the order, with the general calendar type first and the specific
    // ones after it.
    QCOMPARE(Incidence::mimeTypes(),
             (QStringList{QStringLiteral("text/calendar"),
                          QStringLiteral("application/x-vnd.pelinor.calendar.event"),
                          QStringLiteral("application/x-vnd.pelinor.calendar.todo"),
                          QStringLiteral("application/x-vnd.pelinor.calendar.journal")}));
    QCOMPARE(Event().mimeType(), Event::eventMimeType());
    QCOMPARE(Todo().typeStr(), QByteArray("Todo"));
}

// Provides a main() without a GUI application. The moc output is included below because the test
// class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_Incidence)
#include "tst_incidence.moc"
