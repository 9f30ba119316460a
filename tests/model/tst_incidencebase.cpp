// SPDX-License-Identifier: LGPL-2.1-or-later
#include "attendee.h"
#include "incidencebase.h"
#include "incidencebase_p.h"
#include "ordalis.h"
#include "testutils.h"
#include "visitor.h"

#include <QSignalSpy>
#include <QTest>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// A minimal concrete component: the base is abstract until the real types exist.
class TestIncidencePrivate : public IncidenceBasePrivate
{
public:
    TestIncidencePrivate() = default;
    // The copy constructor of TestIncidence calls this through a cast pointer, so the private
    // object can be duplicated together with the data held by its base class.
    TestIncidencePrivate(const TestIncidencePrivate &other) = default;
};

// The type is a constructor argument instead of a constant, which lets one class stand in for an
// event or a to-do where the base behaves differently, as in dtStart() and equality().
class TestIncidence : public IncidenceBase
{
public:
    explicit TestIncidence(IncidenceType type = TypeEvent)
        : IncidenceBase(new TestIncidencePrivate),
          mType(type)
    {
    }
    // Builds a separate private object from the other one's and hands it to the base, so the two
    // incidences do not share state. The static_cast holds because both constructors of this class
    // install a TestIncidencePrivate; a subclass with another private type would break it.
    TestIncidence(const TestIncidence &other)
        : IncidenceBase(other,
                        new TestIncidencePrivate(
                                *static_cast<const TestIncidencePrivate *>(other.d_ptr.get()))),
          mType(other.mType)
    {
    }
    // Assigns the base part only. mType keeps the value from construction, so the comparison after
    // the assignment in assignment() relies on both objects being events.
    TestIncidence &operator=(const TestIncidence &other)
    {
        IncidenceBase::operator=(other);
        return *this;
    }

    IncidenceType type() const override { return mType; }
    QByteArray typeStr() const override { return QByteArrayLiteral("Test"); }
    // The role is ignored here and in setDateTime(), so each role reads and writes the start.
    QDateTime dateTime(DateTimeRole) const override { return dtStart(); }
    void setDateTime(const QDateTime &dt, DateTimeRole) override { setDtStart(dt); }
    QLatin1String mimeType() const override { return QLatin1String("application/x-test"); }

protected:
    void virtual_hook(VirtualHook, void *) override {}

private:
    IncidenceType mType;
};

// Records every notification as "update:<uid>" or "updated:<uid>".
class RecordingObserver : public IncidenceBase::IncidenceObserver
{
public:
    void incidenceUpdate(const QString &uid, const QDateTime &) override
    {
        calls.append(QStringLiteral("update:") + uid);
    }
    void incidenceUpdated(const QString &uid, const QDateTime &) override
    {
        calls.append(QStringLiteral("updated:") + uid);
    }
    // Integer division drops an unfinished pair: three calls count as one pair. Tests that must
    // rule out a lone "update:" therefore also check calls.size().
    int pairs() const { return int(calls.size() / 2); }
    QStringList calls;
};

// Unregisters a victim observer (possibly itself) from inside a callback.
class UnregisteringObserver : public IncidenceBase::IncidenceObserver
{
public:
    // A null victim means the observer removes itself. That case has to be resolved here because a
    // caller cannot name the object's own address before it exists.
    UnregisteringObserver(IncidenceBase *incidence, IncidenceBase::IncidenceObserver *victim)
        : mIncidence(incidence),
          mVictim(victim ? victim : this)
    {
    }
    // Runs in the callback sent before the change, while the incidence is still going through its
    // observers. It repeats on each later notification, so unregistering a victim that is already
    // gone has to be harmless.
    void incidenceUpdate(const QString &, const QDateTime &) override
    {
        mIncidence->unRegisterObserver(mVictim);
    }
    void incidenceUpdated(const QString &, const QDateTime &) override {}

private:
    // Both pointers are borrowed: the test keeps the incidence and the victim alive on its stack
    // for as long as callbacks can arrive.
    IncidenceBase *mIncidence;
    IncidenceBase::IncidenceObserver *mVictim;
};

using FieldSet = QSet<IncidenceBase::Field>;
using Mutator = std::function<void(IncidenceBase &)>;

} // namespace

// Lets a std::function travel through QVariant, which QFETCH and addColumn() need. The macro
// specialises a Qt template and so has to stand at global scope, after the unnamed namespace is
// closed.
Q_DECLARE_METATYPE(Mutator)

class tst_IncidenceBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction();
    // QTest runs a slot with the _data suffix to fill the table for the slot of the same name,
    // then calls that slot once per row. The suffix must match exactly, or QFETCH finds no data.
    void mutators_data();
    void mutators();
    void noChangeNoNotification_data();
    void noChangeNoNotification();
    void grouping();
    void nestedGroups();
    void endUpdatesWithoutGroup();
    void uidChangeReportsOldThenNewUid();
    void lastModified();
    void dtStart();
    void readOnly();
    void setAttendees();
    void attendeeLookups();
    void customPropertiesNotify();
    void equality();
    void assignment();
    void copy();
    void observerRegistration();
    void observerUnregistersDuringNotification();
    void shiftTimes();
    void organizerFromText();
    void uriAndMagic();
    void visitor();
};

// A new incidence already has a unique uid, and that counts as a change: FieldUid is dirty from
// the start. Tests that compare dirty fields exactly call resetDirtyFields() first for this
// reason.
void tst_IncidenceBase::construction()
{
    TestIncidence a;
    TestIncidence b;
    QCOMPARE(a.uid().size(), 36);
    QVERIFY(a.uid() != b.uid());
    QCOMPARE(a.dirtyFields(), FieldSet{IncidenceBase::FieldUid});
    QVERIFY(!a.isReadOnly());
    QVERIFY(!a.dtStart().isValid());
    QVERIFY(!a.hasDuration());
    QVERIFY(a.duration().isNull());
    QCOMPARE(a.attendeeCount(), 0);
}

// Each row holds a change, the dirty fields left at the end and the number of update/updated
// pairs. Pairs are counted over the whole lambda, including its own preparation, whereas dirty
// fields count only from the last resetDirtyFields().
void tst_IncidenceBase::mutators_data()
{
    QTest::addColumn<Mutator>("mutate");
    QTest::addColumn<QList<int>>("fields");
    QTest::addColumn<int>("pairs");

    using F = IncidenceBase;
    // Fields are passed as plain ints, the element type of the column, and mutators() casts them
    // back to Field. The single pair by default fits a lambda that makes one notifying call.
    const auto row = [](const char *name, Mutator m, QList<int> fields, int pairs = 1) {
        QTest::newRow(name) << m << fields << pairs;
    };
    // The lambdas run later, in mutators(), when this function has returned. They must capture the
    // attendee by value; a reference would dangle.
    const Attendee ada(QStringLiteral("A"), QStringLiteral("a@b.cd"));
    row("setUid", [](IncidenceBase &i) { i.setUid(QStringLiteral("new")); }, {F::FieldUid});
    row("setOrganizer",
        [](IncidenceBase &i) {
            i.setOrganizer(Person(QStringLiteral("A"), QStringLiteral("a@b.cd")));
        },
        {F::FieldOrganizer});
    // Unlike setUid() and setDtStart(), this setter does not compare with the stored value:
    // setting the current organizer again still notifies and marks the field.
    row("setOrganizer-same-person", [](IncidenceBase &i) { i.setOrganizer(i.organizer()); },
        {F::FieldOrganizer});
    row("setOrganizer-text",
        [](IncidenceBase &i) { i.setOrganizer(QStringLiteral("mailto:a@b.cd")); },
        {F::FieldOrganizer});
    row("setDtStart", [](IncidenceBase &i) { i.setDtStart(berlin(2024, 1, 1, 9)); },
        {F::FieldDtStart});
    row("setDuration", [](IncidenceBase &i) { i.setDuration(Duration(3600, Duration::Seconds)); },
        {F::FieldDuration});
    row("setUrl", [](IncidenceBase &i) { i.setUrl(QUrl(QStringLiteral("https://example.org"))); },
        {F::FieldUrl});
    row("addComment", [](IncidenceBase &i) { i.addComment(QStringLiteral("c")); },
        {F::FieldComment});
    // Two additions and one removal make three pairs. The reset in between ensures that
    // FieldComment comes from the removal alone, and the final comparison shows that only one of
    // two equal comments goes.
    row(
            "removeComment-first-of-two",
            [](IncidenceBase &i) {
                i.addComment(QStringLiteral("c"));
                i.addComment(QStringLiteral("c"));
                i.resetDirtyFields();
                QVERIFY(i.removeComment(QStringLiteral("c")));
                QCOMPARE(i.comments(), QStringList{QStringLiteral("c")});
            },
            {F::FieldComment}, 3);
    // Clearing reports a change even when there was nothing to clear. The contact and attendee
    // rows below expect the same of their lists.
    row("clearComments-empty", [](IncidenceBase &i) { i.clearComments(); }, {F::FieldComment});
    row("addContact", [](IncidenceBase &i) { i.addContact(QStringLiteral("c")); },
        {F::FieldContact});
    // One pair for the addition and one for the removal. The reset keeps the addition from hiding
    // a removal that fails to mark the field.
    row(
            "removeContact",
            [](IncidenceBase &i) {
                i.addContact(QStringLiteral("c"));
                i.resetDirtyFields();
                QVERIFY(i.removeContact(QStringLiteral("c")));
                QCOMPARE(i.contacts(), QStringList());
            },
            {F::FieldContact}, 2);
    row("clearContacts", [](IncidenceBase &i) { i.clearContacts(); }, {F::FieldContact});
    row("addAttendee", [ada](IncidenceBase &i) { i.addAttendee(ada); }, {F::FieldAttendees});
    // Two pairs for one attendee: the first from the internal clearAttendees(), the second for the
    // new list.
    row(
            "setAttendees-notifying", [ada](IncidenceBase &i) { i.setAttendees({ada}, true); },
            {F::FieldAttendees}, 2);
    // With false the new list is not announced, but clearing the old one still is, which leaves
    // one pair and the dirty field.
    row("setAttendees-quiet", [ada](IncidenceBase &i) { i.setAttendees({ada}, false); },
        {F::FieldAttendees});
    row("clearAttendees", [](IncidenceBase &i) { i.clearAttendees(); }, {F::FieldAttendees});
    // setDtStart() and setAllDay() send one pair each. The reset between them shows that the
    // all-day flag is tracked under FieldDtStart and has no field of its own here.
    row(
            "setAllDay-with-start",
            [](IncidenceBase &i) {
                i.setDtStart(berlin(2024, 1, 1, 9));
                i.resetDirtyFields();
                i.setAllDay(true);
            },
            {F::FieldDtStart}, 2);
    // With no valid start the flag still changes and observers hear of it, but no field becomes
    // dirty.
    row("setAllDay-without-start", [](IncidenceBase &i) { i.setAllDay(true); }, {});
    // The incidence has no start at this point, so the shift has no time to move and is
    // nevertheless reported as a change of the start.
    row("shiftTimes",
        [](IncidenceBase &i) { i.shiftTimes(QTimeZone::utc(), QTimeZone("Europe/Berlin")); },
        {F::FieldDtStart});
    // The zones are not compared: a shift between equal zones still counts as a change.
    row("shiftTimes-equal-zones",
        [](IncidenceBase &i) { i.shiftTimes(QTimeZone::utc(), QTimeZone::utc()); },
        {F::FieldDtStart});
    // Custom properties notify but have no dirty field of their own.
    row("setNonMORCustomProperty",
        [](IncidenceBase &i) { i.setNonMORCustomProperty("X-FOO", QStringLiteral("1")); }, {});
}

// Runs one row against a new incidence. The dirty fields are reset before the change so that the
// initial FieldUid does not show up in the comparison.
void tst_IncidenceBase::mutators()
{
    QFETCH(Mutator, mutate);
    QFETCH(QList<int>, fields);
    QFETCH(int, pairs);

    TestIncidence incidence;
    incidence.resetDirtyFields();
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    mutate(incidence);
    // A failed QVERIFY inside the lambda returns from the lambda only. Without this check the test
    // would run on and report follow-up failures that hide the real one.
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(observer.pairs(), pairs);
    // pairs() rounds down, so the exact size is needed to catch an "update:" that was never
    // closed.
    QCOMPARE(observer.calls.size(), 2 * pairs);
    QVERIFY(observer.calls.first().startsWith(QLatin1String("update:")));
    QVERIFY(observer.calls.last().startsWith(QLatin1String("updated:")));
    FieldSet expected;
    // as_const keeps the range loop from detaching the implicitly shared list.
    for (const int f : std::as_const(fields)) {
        expected.insert(IncidenceBase::Field(f));
    }
    QCOMPARE(incidence.dirtyFields(), expected);
}

// These rows must stay silent and leave no dirty field. Some change nothing; others do change
// state through calls that are not announced. The incidence they get has a valid start, unlike the
// one in mutators().
void tst_IncidenceBase::noChangeNoNotification_data()
{
    QTest::addColumn<Mutator>("mutate");

    QTest::newRow("setUid-same") << Mutator([](IncidenceBase &i) { i.setUid(i.uid()); });
    QTest::newRow("setDtStart-identical")
            << Mutator([](IncidenceBase &i) { i.setDtStart(i.dtStart()); });
    // False is already the value, so it is the comparison with the old flag that stops the
    // notification, not a missing start.
    QTest::newRow("setAllDay-unchanged") << Mutator([](IncidenceBase &i) { i.setAllDay(false); });
    QTest::newRow("removeComment-absent")
            << Mutator([](IncidenceBase &i) { QVERIFY(!i.removeComment(QStringLiteral("x"))); });
    QTest::newRow("removeContact-absent")
            << Mutator([](IncidenceBase &i) { QVERIFY(!i.removeContact(QStringLiteral("x"))); });
    QTest::newRow("addContact-empty") << Mutator([](IncidenceBase &i) { i.addContact(QString()); });
    QTest::newRow("addAttendee-null")
            << Mutator([](IncidenceBase &i) { i.addAttendee(Attendee()); });
    // The attendee is really added, as the count shows; the false argument suppresses both the
    // notification and FieldAttendees.
    QTest::newRow("addAttendee-no-update") << Mutator([](IncidenceBase &i) {
        i.addAttendee(Attendee(QStringLiteral("A"), QStringLiteral("a@b.cd")), false);
        QCOMPARE(i.attendeeCount(), 1);
    });
    // Marking fields does not notify either. The reset at the end is required because
    // setLastModified() and setFieldDirty() leave dirty fields, which the shared check would
    // reject; this row therefore only proves that observers hear nothing.
    QTest::newRow("setLastModified") << Mutator([](IncidenceBase &i) {
        i.setLastModified(QDateTime::currentDateTimeUtc());
        i.setFieldDirty(IncidenceBase::FieldSummary);
        i.resetDirtyFields();
    });
    // Contrast with setDuration(), which notifies and marks FieldDuration; setting the flag
    // directly does neither.
    QTest::newRow("setHasDuration") << Mutator([](IncidenceBase &i) { i.setHasDuration(true); });
    QTest::newRow("setReadOnly") << Mutator([](IncidenceBase &i) { i.setReadOnly(true); });
}

void tst_IncidenceBase::noChangeNoNotification()
{
    QFETCH(Mutator, mutate);

    TestIncidence incidence;
    // The start is set before the observer is registered and the fields are reset after it, so
    // this preparation leaves no trace in either comparison.
    incidence.setDtStart(berlin(2024, 1, 1, 9));
    incidence.resetDirtyFields();
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    mutate(incidence);
    QCOMPARE(observer.calls, QStringList());
    QCOMPARE(incidence.dirtyFields(), FieldSet());
}

void tst_IncidenceBase::grouping()
{
    TestIncidence incidence;
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    incidence.startUpdates();
    incidence.setDtStart(berlin(2024, 1, 1, 9));
    incidence.addComment(QStringLiteral("one"));
    incidence.addContact(QStringLiteral("two"));
    incidence.setUrl(QUrl(QStringLiteral("https://example.org")));
    incidence.setDuration(Duration(1, Duration::Days));
    // Five setters ran, yet only the "update:" is recorded: the observer is told once when the
    // group opens, and the closing "updated:" waits for endUpdates().
    QCOMPARE(observer.calls.size(), 1);
    incidence.endUpdates();
    const QString uid = incidence.uid();
    QCOMPARE(observer.calls,
             (QStringList{QStringLiteral("update:") + uid, QStringLiteral("updated:") + uid}));

    // An empty group still sends a full pair: opening it already told the observers.
    observer.calls.clear();
    incidence.startUpdates();
    incidence.endUpdates();
    QCOMPARE(observer.calls.size(), 2);
}

// Groups are counted, so only the outermost endUpdates() sends "updated:". After the inner one the
// total is still one call, and the comment added next stays inside the outer group.
void tst_IncidenceBase::nestedGroups()
{
    TestIncidence incidence;
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    incidence.startUpdates();
    incidence.startUpdates();
    incidence.addComment(QStringLiteral("inner"));
    incidence.endUpdates();
    QCOMPARE(observer.calls.size(), 1);
    incidence.addComment(QStringLiteral("outer"));
    incidence.endUpdates();
    QCOMPARE(observer.calls.size(), 2);
    QCOMPARE(incidence.comments(), (QStringList{QStringLiteral("inner"), QStringLiteral("outer")}));
}

// Unmatched calls must be ignored, with no "updated:" that lacks its "update:". Two of them are
// made so that a counter sinking below zero would upset the group that follows.
void tst_IncidenceBase::endUpdatesWithoutGroup()
{
    TestIncidence incidence;
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    incidence.endUpdates();
    incidence.endUpdates();
    QCOMPARE(observer.calls, QStringList());
    // The level did not go negative: a group still works afterwards.
    incidence.startUpdates();
    incidence.addComment(QStringLiteral("x"));
    incidence.endUpdates();
    QCOMPARE(observer.calls.size(), 2);
}

// The "update:" goes out while the old uid is still stored and the "updated:" after the new one is
// in place. An observer that keeps incidences by uid can drop the old key in the first callback
// and add the new one in the second.
void tst_IncidenceBase::uidChangeReportsOldThenNewUid()
{
    TestIncidence incidence;
    const QString oldUid = incidence.uid();
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    incidence.setUid(QStringLiteral("new-uid"));
    QCOMPARE(observer.calls,
             (QStringList{QStringLiteral("update:") + oldUid, QStringLiteral("updated:new-uid")}));
}

void tst_IncidenceBase::lastModified()
{
    TestIncidence incidence;
    incidence.resetDirtyFields();
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    // Berlin is two hours ahead of UTC on this date, so 12:30:15.789 has to come back as 10:30:15
    // UTC, with the milliseconds cut off.
    const QDateTime withMs(QDate(2024, 5, 6), QTime(12, 30, 15, 789), QTimeZone("Europe/Berlin"));
    incidence.setLastModified(withMs);
    QCOMPARE(incidence.lastModified(), QDateTime(QDate(2024, 5, 6), QTime(10, 30, 15), Qt::UTC));
    // QDateTime equality compares instants and would accept the same moment in another zone, so
    // the conversion to UTC needs a check of its own.
    QCOMPARE(incidence.lastModified().timeSpec(), Qt::UTC);
    QCOMPARE(observer.calls, QStringList());
    QCOMPARE(incidence.dirtyFields(), FieldSet{IncidenceBase::FieldLastModified});
}

void tst_IncidenceBase::dtStart()
{
    TestIncidence incidence;
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    const QDateTime start = berlin(2024, 3, 1, 10);
    incidence.setDtStart(start);
    QCOMPARE(observer.pairs(), 1);

    // The same instant in another zone is a different start.
    incidence.setDtStart(start.toUTC());
    // 10:00 in Berlin and 09:00 UTC are equal for QDateTime's operator==. The second pair shows
    // that the setter also looks at the zone; with a plain comparison the new zone would be lost.
    QCOMPARE(observer.pairs(), 2);
    QCOMPARE(incidence.dtStart().timeSpec(), Qt::UTC);

    // An invalid start is stored, with a warning for anything but a to-do.
    QTest::ignoreMessage(QtWarningMsg, "Invalid dtStart");
    incidence.setDtStart(QDateTime());
    QVERIFY(!incidence.dtStart().isValid());

    TestIncidence todo(IncidenceBase::TypeTodo);
    todo.setDtStart(berlin(2024, 3, 1, 10));
    todo.setDtStart(QDateTime()); // no warning expected; an unexpected one fails the test
    QVERIFY(!todo.dtStart().isValid());
}

void tst_IncidenceBase::readOnly()
{
    TestIncidence incidence;
    incidence.setReadOnly(true);
    // Removes the initial FieldUid so that the check after the blocked calls can demand an empty
    // set.
    incidence.resetDirtyFields();
    incidence.addAttendee(Attendee(QStringLiteral("A"), QStringLiteral("a@b.cd")));
    // Goes through the same guard as a single addition: neither the clearing nor the new entry
    // takes effect, and no field is marked.
    incidence.setAttendees({Attendee(QStringLiteral("B"), QStringLiteral("b@b.cd"))});
    incidence.clearAttendees();
    incidence.setAllDay(true);
    QCOMPARE(incidence.attendeeCount(), 0);
    QVERIFY(!incidence.allDay());
    QCOMPARE(incidence.dirtyFields(), FieldSet());

    // Not blocked at this level.
    incidence.setOrganizer(Person(QStringLiteral("O"), QStringLiteral("o@b.cd")));
    incidence.addComment(QStringLiteral("still"));
    QCOMPARE(incidence.organizer().email(), QStringLiteral("o@b.cd"));
    QCOMPARE(incidence.comments(), QStringList{QStringLiteral("still")});

    // The lock is a plain flag that can be lifted; the attendee refused above is accepted now.
    incidence.setReadOnly(false);
    incidence.addAttendee(Attendee(QStringLiteral("A"), QStringLiteral("a@b.cd")));
    QCOMPARE(incidence.attendeeCount(), 1);
}

void tst_IncidenceBase::setAttendees()
{
    TestIncidence incidence;
    // Gives setAttendees() something to replace. A count of two afterwards, not three, shows that
    // the old entry is gone.
    incidence.addAttendee(Attendee(QStringLiteral("Old"), QStringLiteral("old@b.cd")));
    RecordingObserver observer;
    incidence.registerObserver(&observer);

    const QList<Attendee> list{Attendee(QStringLiteral("A"), QStringLiteral("a@b.cd")), Attendee(),
                               Attendee(QStringLiteral("B"), QStringLiteral("b@b.cd"))};
    incidence.setAttendees(list, false);
    QCOMPARE(incidence.attendeeCount(), 2); // the null one is skipped
    QCOMPARE(observer.pairs(), 1); // only the internal clearAttendees() reports

    observer.calls.clear();
    incidence.setAttendees(list, true);
    QCOMPARE(incidence.attendeeCount(), 2);
    // Two valid attendees still make two pairs in total: one for the clearing and one for the
    // whole new list, not one per attendee.
    QCOMPARE(observer.pairs(), 2);
}

void tst_IncidenceBase::attendeeLookups()
{
    TestIncidence incidence;
    Attendee a(QStringLiteral("A"), QStringLiteral("a@b.cd"));
    a.setUid(QStringLiteral("uid-a"));
    Attendee b(QStringLiteral("B"), QStringLiteral("b@b.cd"));
    b.setUid(QStringLiteral("uid-b"));
    // Shares its address with b, so the lookup by mail has two candidates; it must return the
    // earlier one in the list.
    Attendee b2(QStringLiteral("B again"), QStringLiteral("b@b.cd"));
    incidence.setAttendees({a, b, b2});

    QCOMPARE(incidence.attendeeByMail(QStringLiteral("b@b.cd")).name(), QStringLiteral("B"));
    // The address is compared case-sensitively, and a failed lookup gives a null attendee instead
    // of an error.
    QVERIFY(incidence.attendeeByMail(QStringLiteral("B@b.cd")).isNull());
    QCOMPARE(incidence.attendeeByMails({QStringLiteral("x@y.zz"), QStringLiteral("b@b.cd")}).name(),
             QStringLiteral("B"));
    // The second argument is one more address to try, so a match is possible even with an empty
    // list. When that is empty too, the result is null.
    QCOMPARE(incidence.attendeeByMails({}, QStringLiteral("a@b.cd")).name(), QStringLiteral("A"));
    QVERIFY(incidence.attendeeByMails({}, QString()).isNull());
    QCOMPARE(incidence.attendeeByUid(QStringLiteral("uid-b")).name(), QStringLiteral("B"));
    QVERIFY(incidence.attendeeByUid(QStringLiteral("nope")).isNull());
}

void tst_IncidenceBase::customPropertiesNotify()
{
    TestIncidence incidence;
    incidence.resetDirtyFields();
    RecordingObserver observer;
    incidence.registerObserver(&observer);
    incidence.setNonMORCustomProperty("X-FOO", QStringLiteral("bar"));
    QCOMPARE(observer.pairs(), 1);
    QCOMPARE(incidence.dirtyFields(), FieldSet());
    // A name with a space is refused. The pair count stays at one because nothing was stored,
    // which shows that the notification depends on the property being accepted.
    incidence.setNonMORCustomProperty("X BAD", QStringLiteral("bar"));
    QCOMPARE(observer.pairs(), 1);
}

// Each object below starts as a copy of a and differs in one respect, so a wrong result points to
// the part of the comparison responsible.
void tst_IncidenceBase::equality()
{
    TestIncidence a;
    a.setDtStart(berlin(2024, 1, 1, 9));
    a.addAttendee(Attendee(QStringLiteral("A"), QStringLiteral("a@b.cd")));
    TestIncidence b(a);
    QVERIFY(a == b);

    // Comments, contacts, last-modified and read-only do not take part.
    b.addComment(QStringLiteral("c"));
    b.addContact(QStringLiteral("k"));
    b.setLastModified(QDateTime::currentDateTimeUtc());
    b.setReadOnly(true);
    QVERIFY(a == b);

    TestIncidence c(a);
    c.setDtStart(a.dtStart().toUTC()); // same instant, other zone
    QVERIFY(a != c);

    TestIncidence d(a);
    d.setNonMORCustomProperty("X-FOO", QStringLiteral("1"));
    QVERIFY(a != d);

    TestIncidence e(a);
    // A zero duration is still an explicit one: setDuration() turns on hasDuration even for a
    // length of nothing.
    e.setDuration(Duration(0, Duration::Seconds));
    QVERIFY(a != e); // hasDuration differs

    // The type is fixed at construction, so the to-do cannot be copied from a and is filled by
    // hand. The uid must be set as well, since each new incidence gets its own and that alone
    // would make them differ.
    TestIncidence todo(IncidenceBase::TypeTodo);
    todo.setUid(a.uid());
    todo.setDtStart(a.dtStart());
    todo.addAttendee(Attendee(QStringLiteral("A"), QStringLiteral("a@b.cd")));
    TestIncidence event(a);
    QVERIFY(!(todo == event)); // same content, other type
}

void tst_IncidenceBase::assignment()
{
    TestIncidence source;
    source.setDtStart(berlin(2024, 1, 1, 9));
    source.addComment(QStringLiteral("c"));
    source.setNonMORCustomProperty("X-FOO", QStringLiteral("1"));
    source.setReadOnly(true);

    TestIncidence target;
    RecordingObserver observer;
    target.registerObserver(&observer);
    // The whole assignment is reported as one pair, however many values change. The dirty set ends
    // up as FieldUnknown alone, replacing the FieldUid the target had from construction.
    target = source;
    QCOMPARE(observer.pairs(), 1);
    QVERIFY(target == source);
    QCOMPARE(target.comments(), source.comments());
    QVERIFY(target.isReadOnly());
    QCOMPARE(target.dirtyFields(), FieldSet{IncidenceBase::FieldUnknown});

    // The target keeps its own observers.
    target.setReadOnly(false);
    target.addComment(QStringLiteral("more"));
    QCOMPARE(observer.pairs(), 2);
}

// The copy is made while a group is open on the source, to show that this transient state stays
// behind. Its dirty set is empty too, unlike that of a newly constructed incidence.
void tst_IncidenceBase::copy()
{
    TestIncidence source;
    RecordingObserver observer;
    source.registerObserver(&observer);
    source.startUpdates();
    source.setDtStart(berlin(2024, 1, 1, 9));
    TestIncidence copy(source);
    source.endUpdates();

    QVERIFY(copy == source);
    QCOMPARE(copy.dirtyFields(), FieldSet());
    // The copy has no observers and no open group of its own.
    const int before = int(observer.calls.size());
    copy.addComment(QStringLiteral("x"));
    QCOMPARE(int(observer.calls.size()), before);
}

// A null observer is ignored and a second registration of the same one has no effect: one change
// gives one pair, not two. A single unRegisterObserver() is therefore enough to silence it.
void tst_IncidenceBase::observerRegistration()
{
    TestIncidence incidence;
    RecordingObserver observer;
    incidence.registerObserver(nullptr);
    incidence.registerObserver(&observer);
    incidence.registerObserver(&observer);
    incidence.addComment(QStringLiteral("x"));
    QCOMPARE(observer.pairs(), 1);
    incidence.unRegisterObserver(&observer);
    incidence.addComment(QStringLiteral("y"));
    QCOMPARE(observer.pairs(), 1);
}

// Observers are called in the order of registration: first, selfRemover, otherRemover, last. If
// removing selfRemover made the walk skip its neighbour, otherRemover would not run and last would
// receive a call. The second comment shows that first keeps its place after both removals.
void tst_IncidenceBase::observerUnregistersDuringNotification()
{
    TestIncidence incidence;
    RecordingObserver first;
    RecordingObserver last;
    UnregisteringObserver selfRemover(&incidence, nullptr);
    incidence.registerObserver(&first);
    incidence.registerObserver(&selfRemover);
    UnregisteringObserver otherRemover(&incidence, &last);
    incidence.registerObserver(&otherRemover);
    incidence.registerObserver(&last);

    incidence.addComment(QStringLiteral("x"));
    QCOMPARE(first.pairs(), 1);
    QCOMPARE(last.calls, QStringList()); // removed before its turn came
    incidence.addComment(QStringLiteral("y"));
    QCOMPARE(first.pairs(), 2);
}

// The clock time is kept and the zone replaced, so the instant moves: 12:00 UTC becomes 12:00 in
// New York, which is 16:00 UTC in June.
void tst_IncidenceBase::shiftTimes()
{
    TestIncidence incidence;
    incidence.setDtStart(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
    incidence.shiftTimes(QTimeZone::utc(), QTimeZone("America/New_York"));
    QCOMPARE(incidence.dtStart(),
             QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone("America/New_York")));

    // An invalid zone keeps the start rather than destroying it.
    const QDateTime kept = incidence.dtStart();
    incidence.shiftTimes(QTimeZone(), QTimeZone("Europe/Berlin"));
    // Uses identical() because operator== would overlook a change of zone that keeps the instant.
    QVERIFY(identical(incidence.dtStart(), kept));

    // Relabelling into a spring-forward gap moves the clock forward.
    TestIncidence gap;
    // On this day Berlin clocks jump from 02:00 to 03:00, so 02:30 does not exist there. The
    // result must be a valid 03:30, not an invalid time.
    gap.setDtStart(QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC));
    gap.shiftTimes(QTimeZone::utc(), QTimeZone("Europe/Berlin"));
    QVERIFY(gap.dtStart().isValid());
    QCOMPARE(gap.dtStart().time(), QTime(3, 30));
}

// The mailto prefix is accepted in either case and removed before the rest is split into name and
// address. A bare address leaves the name empty, so the name from the earlier call does not
// linger.
void tst_IncidenceBase::organizerFromText()
{
    TestIncidence incidence;
    incidence.setOrganizer(QStringLiteral("MAILTO:Ada Lovelace <ada@example.org>"));
    QCOMPARE(incidence.organizer().name(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(incidence.organizer().email(), QStringLiteral("ada@example.org"));
    incidence.setOrganizer(QStringLiteral("mailto:bob@example.org"));
    QCOMPARE(incidence.organizer().email(), QStringLiteral("bob@example.org"));
    QVERIFY(incidence.organizer().name().isEmpty());
}

// The uri is the fixed prefix followed by the uid. The identifier is compared with a literal so
// that an accidental change to it fails here.
void tst_IncidenceBase::uriAndMagic()
{
    TestIncidence incidence;
    incidence.setUid(QStringLiteral("abc-123"));
    QCOMPARE(incidence.uri(), QUrl(QStringLiteral("urn:x-ical:abc-123")));
    QCOMPARE(IncidenceBase::magicSerializationIdentifier(), quint32(0xCA1C012E));
}

void tst_IncidenceBase::visitor()
{
    // The base dispatches nowhere; every default visit() answers false.
    Visitor v;
    QSharedPointer<IncidenceBase> incidence(new TestIncidence);
    // The incidence is passed twice, as the target of the call and as the shared pointer through
    // which accept() can hand it on while sharing ownership.
    QVERIFY(!incidence->accept(v, incidence));
    // The null pointers serve only to select the overload by their static type.
    QVERIFY(!v.visit(QSharedPointer<Event>()));
    QVERIFY(!v.visit(QSharedPointer<FreeBusy>()));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below it because the Q_OBJECT class is defined in this source file and has no header.
QTEST_GUILESS_MAIN(tst_IncidenceBase)
#include "tst_incidencebase.moc"
