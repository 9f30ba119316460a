// SPDX-License-Identifier: LGPL-2.1-or-later
#include "attachment.h"
#include "attachment_p.h"
#include "attendee.h"
#include "attendee_p.h"
#include "conference.h"
#include "customproperties.h"

#include <QMetaProperty>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Ordalis;

namespace {

// Starts at propertyOffset(), so properties inherited from a base gadget are left out. The names
// come back in declaration order, which means the gadget tests comparing against a fixed list fail
// on a reordering as well as on an added or removed property.
QStringList propertyNames(const QMetaObject &mo)
{
    QStringList names;
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        names << QString::fromLatin1(mo.property(i).name());
    }
    return names;
}

// Runs @p a and @p b on two threads released together, so that they overlap as much as
// possible; both run once.
template <typename A, typename B>
void runTogether(A a, B b)
{
    // Lives on this stack frame and is used by both threads through a reference. That works
    // because both are joined before the function returns.
    std::atomic<int> ready{0};
    const auto wrap = [&ready](auto f) {
        // The callable is captured by value because wrap's own parameter is gone by the time the
        // thread runs. Its own captures may still be references into the test, as in the callers
        // here.
        return [&ready, f]() {
            ready.fetch_add(1);
            // Spins until both threads have counted themselves in, so neither body starts while
            // the other thread is still being created. The count goes 0, 1, 2; with a single
            // participant this loop would not end.
            while (ready.load() < 2) {}
            f();
        };
    };
    std::thread first(wrap(a));
    std::thread second(wrap(b));
    // Joining also orders memory: what the two bodies wrote to captured locals can be read by the
    // caller afterwards without a lock.
    first.join();
    second.join();
}

// Names the single modification that change() applies, so that one data-driven test can cover the
// equality rule field by field. None is the control case. A new enumerator needs a case in
// change() and a row in attendeeEquality_data().
enum class AttendeeField {
    None,
    CustomProperty,
    Name,
    Email,
    Uid,
    Rsvp,
    Role,
    Status,
    Delegate,
    Delegator,
    CuType,
    CustomCuType,
};

// Every value set here must differ from what sampleAttendee() holds, otherwise a row expecting
// inequality would compare two equal objects. Changing the sample therefore means checking this
// switch too.
void change(Attendee &a, AttendeeField field)
{
    switch (field) {
    case AttendeeField::None:
        break;
    case AttendeeField::CustomProperty:
        // Added next to the sample's X-MINE, so the two property stores really differ while the
        // attendees are still expected to compare equal.
        a.setCustomProperty("X-OTHER", QStringLiteral("1"));
        break;
    case AttendeeField::Name:
        a.setName(QStringLiteral("Grace"));
        break;
    case AttendeeField::Email:
        a.setEmail(QStringLiteral("grace@example.org"));
        break;
    case AttendeeField::Uid:
        a.setUid(QStringLiteral("other"));
        break;
    case AttendeeField::Rsvp:
        // Toggled instead of set to a constant, so the result differs whatever the sample starts
        // with; here true becomes false.
        a.setRSVP(!a.RSVP());
        break;
    case AttendeeField::Role:
        a.setRole(Attendee::Chair);
        break;
    case AttendeeField::Status:
        a.setStatus(Attendee::Declined);
        break;
    case AttendeeField::Delegate:
        a.setDelegate(QStringLiteral("b@example.org"));
        break;
    case AttendeeField::Delegator:
        a.setDelegator(QStringLiteral("c@example.org"));
        break;
    case AttendeeField::CuType:
        a.setCuType(Attendee::Room);
        break;
    case AttendeeField::CustomCuType:
        // The sample holds X-DROID. Texts with an X- prefix read back as the enum value Unknown,
        // so only the kept text tells the two apart, and this case shows that equality looks at
        // it.
        a.setCuType(QStringLiteral("X-ROBOT"));
        break;
    }
}

// Each call builds an independent object with its own private block. The uid is given explicitly,
// so two samples compare equal and no generated uid gets in the way. The delegator stays unset,
// which lets change() alter it by setting any address.
Attendee sampleAttendee()
{
    Attendee a(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.org"), true,
               Attendee::Accepted, Attendee::OptParticipant, QStringLiteral("uid-1"));
    a.setDelegate(QStringLiteral("d@example.org"));
    a.setCuType(QStringLiteral("X-DROID"));
    a.setCustomProperty("X-MINE", QStringLiteral("v"));
    return a;
}

// The base64 text SGVsbG8= decodes to the five bytes of "Hello", which is where the expected size
// of 5 in attachmentGadget() comes from.
Attachment sampleAttachment()
{
    Attachment a(QByteArray("SGVsbG8="), QStringLiteral("text/plain"));
    a.setLabel(QStringLiteral("greeting"));
    return a;
}

} // namespace

// Lets the enum travel through the QVariant-based test table, from addColumn to QFETCH. The macro
// specialises a global template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(AttendeeField)

class tst_Attendees : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Attendee
    void attendeeDefaults();
    // Qt Test pairs a slot ending in _data with the slot of the same name: it fills the table
    // first, then the test slot runs once per row. Renaming one of them without the other breaks
    // the pairing.
    void mailtoIsStripped_data();
    void mailtoIsStripped();
    void attendeeIsNull();
    void fullName_data();
    void fullName();
    void generatedUid();
    void generatedUidIsNotAnAddress();
    void generatedUidAcrossThreads();
    void cuTypeFromText_data();
    void cuTypeFromText();
    void attendeeEquality_data();
    void attendeeEquality();
    void attendeeCopyOnWrite();
    void attendeeGadget();

    // Attachment
    void attachmentKinds();
    void attachmentIsEmpty();
    void malformedBase64_data();
    void malformedBase64();
    void decodedDataCache();
    void attachmentEquality_data();
    void attachmentEquality();
    void attachmentAcrossThreads();
    void attachmentGadget();

    // Conference
    void conferenceIsNull_data();
    void conferenceIsNull();
    void conferenceFeatures();
    void conferenceEquality();
    void conferenceGadget();
};

// Checks a default-constructed attendee first, then one with all constructor arguments given. The
// second uses values other than the defaults, so an ignored or swapped argument would show.
void tst_Attendees::attendeeDefaults()
{
    const Attendee a;
    QCOMPARE(a.role(), Attendee::ReqParticipant);
    QCOMPARE(a.status(), Attendee::NeedsAction);
    QCOMPARE(a.cuType(), Attendee::Individual);
    QCOMPARE(a.cuTypeStr(), QStringLiteral("INDIVIDUAL"));
    QVERIFY(!a.RSVP());
    QVERIFY(a.delegate().isEmpty());
    QVERIFY(a.delegator().isEmpty());
    // The first call returns the attendee's property store, the second the entries held in it.
    QVERIFY(a.customProperties().customProperties().isEmpty());

    const Attendee b(QStringLiteral("Ada"), QStringLiteral("ada@example.org"), true,
                     Attendee::Tentative, Attendee::Chair, QStringLiteral("u7"));
    QCOMPARE(b.name(), QStringLiteral("Ada"));
    QCOMPARE(b.email(), QStringLiteral("ada@example.org"));
    QVERIFY(b.RSVP());
    QCOMPARE(b.status(), Attendee::Tentative);
    QCOMPARE(b.role(), Attendee::Chair);
    QCOMPARE(b.uid(), QStringLiteral("u7"));
    // The constructor takes no calendar user type here, so the default must survive even when
    // everything else is given.
    QCOMPARE(b.cuType(), Attendee::Individual);
}

void tst_Attendees::mailtoIsStripped_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lower-case") << QStringLiteral("mailto:a@example.org")
                                << QStringLiteral("a@example.org");
    QTest::newRow("upper-case") << QStringLiteral("MAILTO:a@example.org")
                                << QStringLiteral("a@example.org");
    QTest::newRow("mixed-case") << QStringLiteral("MaIlTo:a@example.org")
                                << QStringLiteral("a@example.org");
    // QString's comparison treats null and empty as equal, so this row only proves that no text is
    // left. That the result is set and not null is checked in attendeeIsNull().
    QTest::newRow("prefix-only") << QStringLiteral("mailto:") << QString();
    QTest::newRow("no-prefix") << QStringLiteral("a@example.org")
                               << QStringLiteral("a@example.org");
    // The prefix counts only at the very start. With one space before it, the whole text is kept,
    // the space included.
    QTest::newRow("prefix-not-leading")
            << QStringLiteral(" mailto:a@example.org") << QStringLiteral(" mailto:a@example.org");
    // Stripping happens once and is not repeated on the result: one prefix goes and the second
    // stays as part of the value.
    QTest::newRow("only-first-prefix")
            << QStringLiteral("mailto:mailto:a") << QStringLiteral("mailto:a");
}

// The same input goes through the constructor and through the setters, as name and as email,
// because all four routes must strip the prefix alike.
void tst_Attendees::mailtoIsStripped()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);

    const Attendee constructed(input, input);
    QCOMPARE(constructed.email(), expected);
    QCOMPARE(constructed.name(), expected);

    Attendee set;
    set.setEmail(input);
    set.setName(input);
    QCOMPARE(set.email(), expected);
    QCOMPARE(set.name(), expected);
}

void tst_Attendees::attendeeIsNull()
{
    QVERIFY(Attendee().isNull());
    QVERIFY(Attendee(QString(), QString()).isNull());

    Attendee emptyName;
    // fromLatin1("") yields an empty string that is not null. isNull() depends on that difference:
    // a name that was set to nothing still counts as set.
    emptyName.setName(QString::fromLatin1(""));
    QVERIFY(!emptyName.isNull());

    Attendee emailOnly;
    emailOnly.setEmail(QStringLiteral("a@example.org"));
    QVERIFY(!emailOnly.isNull());

    // A bare prefix leaves an empty, but set, address.
    Attendee prefixOnly;
    prefixOnly.setEmail(QStringLiteral("mailto:"));
    QVERIFY(!prefixOnly.isNull());
}

void tst_Attendees::fullName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name-and-email")
            << QStringLiteral("Ada Lovelace") << QStringLiteral("ada@example.org")
            << QStringLiteral("Ada Lovelace <ada@example.org>");
    // Without a name the address stands alone, with no angle brackets around it.
    QTest::newRow("email-only") << QString() << QStringLiteral("ada@example.org")
                                << QStringLiteral("ada@example.org");
    QTest::newRow("name-only") << QStringLiteral("Ada") << QString() << QStringLiteral("Ada");
    // A bare comma would separate two addresses in a mailbox list, so a name containing one has to
    // be quoted to remain a single entry.
    QTest::newRow("comma-is-quoted")
            << QStringLiteral("Lovelace, Ada") << QStringLiteral("ada@example.org")
            << QStringLiteral("\"Lovelace, Ada\" <ada@example.org>");
    // The prefix must already be gone when the full name is put together, or it would appear
    // inside the angle brackets.
    QTest::newRow("prefixed-email")
            << QStringLiteral("Ada") << QStringLiteral("MAILTO:ada@example.org")
            << QStringLiteral("Ada <ada@example.org>");
}

void tst_Attendees::fullName()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, expected);
    QCOMPARE(Attendee(name, email).fullName(), expected);
}

// The order of steps matters. The copies are made while no uid exists, then the first uid() call
// on one of them generates it, and the later checks tell blocks that shared that moment from those
// that did not.
void tst_Attendees::generatedUid()
{
    Attendee a(QStringLiteral("Ada"), QStringLiteral("ada@example.org"));
    // Still shares the block with a when the uid is generated, so it must later report the same
    // one although uid() was not called on it before.
    Attendee sharedBefore = a;
    Attendee detachedBefore = a;
    detachedBefore.setRole(Attendee::Chair); // has its own block before any uid exists

    // Equality looks at the stored uid and must not generate one.
    QVERIFY(a == Attendee(QStringLiteral("Ada"), QStringLiteral("ada@example.org")));

    const QString uid = a.uid();
    bool ok = false;
    // A generated uid is the decimal text of a positive number. A failed conversion gives 0, so
    // this check alone already rejects other text; ok then confirms the parse.
    QVERIFY(uid.toULongLong(&ok) > 0);
    QVERIFY(ok);
    QCOMPARE(a.uid(), uid);
    // Holds only if generating writes into the shared block. If uid() detached first, this copy
    // would go on to create a different one.
    QCOMPARE(sharedBefore.uid(), uid);

    // Once generated, the uid is stored: it counts for equality and survives detaching.
    QVERIFY(a != Attendee(QStringLiteral("Ada"), QStringLiteral("ada@example.org")));
    // This setter gives the copy its own block, and the stored uid has to be carried over into it.
    sharedBefore.setRSVP(true);
    QCOMPARE(sharedBefore.uid(), uid);
    Attendee copyAfter = a;
    copyAfter.setName(QStringLiteral("Ada L."));
    QCOMPARE(copyAfter.uid(), uid);

    // Separate blocks get separate uids.
    QVERIFY(detachedBefore.uid() != uid);
    // Both temporaries live until the end of the full expression, so they are two blocks existing
    // at the same time.
    QVERIFY(Attendee().uid() != Attendee().uid());

    // A set uid wins; clearing it lets a fresh one be generated.
    a.setUid(QStringLiteral("chosen"));
    QCOMPARE(a.uid(), QStringLiteral("chosen"));
    // A null uid puts the attendee back into the state without one, so the next uid() call
    // generates again.
    a.setUid(QString());
    QVERIFY(!a.uid().isEmpty());
    QVERIFY(a.uid() != QStringLiteral("chosen"));
}

void tst_Attendees::generatedUidIsNotAnAddress()
{
    // Uids are written into files and mailed to others; they must not reveal heap addresses.
    const Attendee a;
    const QString uid = a.uid();
    // Taken from the private block itself, since that is the heap object whose address is
    // compared. The attendee is const, so fetching the pointer does not detach it.
    const auto address = reinterpret_cast<quintptr>(AttendeePrivate::get(a));
    QVERIFY(uid != QString::number(address));
    // The address is compared in both spellings, decimal and lower-case hexadecimal without a
    // prefix.
    QVERIFY(uid != QString::number(address, 16));
}

void tst_Attendees::generatedUidAcrossThreads()
{
    // Copies that share one block may be read from two threads at once; both must see one
    // uid. ASan catches a torn or doubly freed string; the comparison catches two winners.
    for (int round = 0; round < 200; ++round) {
        const Attendee original(QStringLiteral("Ada"), QStringLiteral("ada@example.org"));
        const Attendee left = original;
        const Attendee right = original;
        QString leftUid;
        QString rightUid;
        runTogether([&] { leftUid = left.uid(); }, [&] { rightUid = right.uid(); });
        QVERIFY(!leftUid.isEmpty());
        QCOMPARE(leftUid, rightUid);
        // The third handle on the block must agree as well, which shows that the winning uid was
        // stored and not merely returned to the readers.
        QCOMPARE(original.uid(), leftUid);
    }

    // Detaching one copy while another reads: the detached copy keeps whatever was stored.
    for (int round = 0; round < 200; ++round) {
        const Attendee original(QStringLiteral("Ada"), QStringLiteral("ada@example.org"));
        Attendee writer = original;
        QString readUid;
        runTogether([&] { readUid = original.uid(); }, [&] { writer.setRSVP(true); });
        QCOMPARE(original.uid(), readUid);
        // The writer may copy the block before or after the reader stores its uid, so its uid can
        // be the same or a new one. Both are valid, hence only a check that it has one.
        QVERIFY(!writer.uid().isEmpty());
    }
}

// The rows fall into three groups: known keywords in any letter case, extension names whose text
// is kept, and other text that is dropped. The third column is what cuTypeStr() must give back, in
// upper case throughout.
void tst_Attendees::cuTypeFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Attendee::CuType>("expected");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("individual") << QStringLiteral("INDIVIDUAL") << Attendee::Individual
                                << QStringLiteral("INDIVIDUAL");
    QTest::newRow("group-mixed-case")
            << QStringLiteral("Group") << Attendee::Group << QStringLiteral("GROUP");
    QTest::newRow("resource") << QStringLiteral("resource") << Attendee::Resource
                              << QStringLiteral("RESOURCE");
    QTest::newRow("room-lower-case")
            << QStringLiteral("room") << Attendee::Room << QStringLiteral("ROOM");
    QTest::newRow("unknown-keyword")
            << QStringLiteral("UNKNOWN") << Attendee::Unknown << QStringLiteral("UNKNOWN");
    // The enum has no value for extension names, so the type reads as Unknown while the text
    // survives in upper case. The iana- prefix is handled the same way.
    QTest::newRow("x-name-lower-case")
            << QStringLiteral("x-robot") << Attendee::Unknown << QStringLiteral("X-ROBOT");
    QTest::newRow("iana-name") << QStringLiteral("iana-vehicle") << Attendee::Unknown
                               << QStringLiteral("IANA-VEHICLE");
    // Text without a recognised prefix is not kept: "spaceship" comes back as UNKNOWN, unlike
    // "x-robot".
    QTest::newRow("other-text") << QStringLiteral("spaceship") << Attendee::Unknown
                                << QStringLiteral("UNKNOWN");
    QTest::newRow("empty") << QString() << Attendee::Unknown << QStringLiteral("UNKNOWN");
    // Input is not trimmed, so a leading space is enough to stop the keyword from matching.
    QTest::newRow("padded-keyword")
            << QStringLiteral(" ROOM") << Attendee::Unknown << QStringLiteral("UNKNOWN");
}

void tst_Attendees::cuTypeFromText()
{
    QFETCH(QString, text);
    QFETCH(Attendee::CuType, expected);
    QFETCH(QString, expectedText);

    // Start from a kept custom text, so a stale one would show.
    Attendee a;
    a.setCuType(QStringLiteral("X-STALE"));
    a.setCuType(text);
    QCOMPARE(a.cuType(), expected);
    QCOMPARE(a.cuTypeStr(), expectedText);

    // The enum setter forgets the custom text.
    a.setCuType(Attendee::Unknown);
    QCOMPARE(a.cuTypeStr(), QStringLiteral("UNKNOWN"));

    // Out-of-range values read back as unknown text.
    a.setCuType(static_cast<Attendee::CuType>(42));
    QCOMPARE(a.cuTypeStr(), QStringLiteral("UNKNOWN"));
}

// Each row changes one field of an otherwise equal attendee, so a field forgotten in the
// comparison fails under its own name.
void tst_Attendees::attendeeEquality_data()
{
    QTest::addColumn<AttendeeField>("field");
    QTest::addColumn<bool>("equal");

    QTest::newRow("unchanged") << AttendeeField::None << true;
    QTest::newRow("custom-properties-ignored") << AttendeeField::CustomProperty << true;
    QTest::newRow("name") << AttendeeField::Name << false;
    QTest::newRow("email") << AttendeeField::Email << false;
    QTest::newRow("uid") << AttendeeField::Uid << false;
    QTest::newRow("rsvp") << AttendeeField::Rsvp << false;
    QTest::newRow("role") << AttendeeField::Role << false;
    QTest::newRow("status") << AttendeeField::Status << false;
    QTest::newRow("delegate") << AttendeeField::Delegate << false;
    QTest::newRow("delegator") << AttendeeField::Delegator << false;
    QTest::newRow("cutype") << AttendeeField::CuType << false;
    QTest::newRow("custom-cutype-text") << AttendeeField::CustomCuType << false;
}

// Applies the change twice, to an independently built attendee and to a copy that shares its
// block, because a comparison could treat shared blocks differently from separate ones.
void tst_Attendees::attendeeEquality()
{
    QFETCH(AttendeeField, field);
    QFETCH(bool, equal);

    const Attendee a = sampleAttendee();
    Attendee b = sampleAttendee(); // own block: compared by fields, not by pointer
    change(b, field);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);

    // A copy shares the block until changed, and the change must not reach the original.
    Attendee c = a;
    QVERIFY(c == a);
    change(c, field);
    QCOMPARE(c == a, equal);
    // Compares the original with a fresh sample to catch a change that leaked through the shared
    // block. Since equality ignores custom properties, a leak of those would not show here;
    // attendeeCopyOnWrite() checks them by value.
    QCOMPARE(a, sampleAttendee());
}

void tst_Attendees::attendeeCopyOnWrite()
{
    const Attendee original = sampleAttendee();
    Attendee copy = original;
    // Writes through the store that the accessor returns, not through a setter of Attendee. The
    // copy therefore has to detach when the store is handed out, before the write, or the original
    // would change too.
    copy.customProperties().setNonMORCustomProperty("X-MINE", QStringLiteral("changed"));
    QCOMPARE(original.customProperties().nonMORCustomProperty("X-MINE"), QStringLiteral("v"));
    QCOMPARE(copy.customProperties().nonMORCustomProperty("X-MINE"), QStringLiteral("changed"));

    // Invalid names are refused, as on any custom property store.
    copy.setCustomProperty("X-BAD NAME", QStringLiteral("x"));
    // Only X-MINE is left: the name with a space in it added nothing.
    QCOMPARE(copy.customProperties().customProperties().size(), 1);

    Attendee moved = std::move(copy);
    QCOMPARE(moved.customProperties().nonMORCustomProperty("X-MINE"), QStringLiteral("changed"));
    copy = original; // a moved-from object can be assigned again
    QCOMPARE(copy, original);
}

void tst_Attendees::attendeeGadget()
{
    // The registered name includes the namespace, and code that looks the type up by name depends
    // on that exact spelling.
    QCOMPARE(QMetaType::fromType<Attendee>().name(), "Ordalis::Attendee");
    QCOMPARE(propertyNames(Attendee::staticMetaObject),
             QStringList({QStringLiteral("isNull"), QStringLiteral("name"),
                          QStringLiteral("fullName"), QStringLiteral("email"),
                          QStringLiteral("role"), QStringLiteral("uid"), QStringLiteral("status"),
                          QStringLiteral("cuType"), QStringLiteral("rsvp"),
                          QStringLiteral("delegate"), QStringLiteral("delegator")}));

    const QMetaObject &mo = Attendee::staticMetaObject;
    QCOMPARE(mo.enumerator(mo.indexOfEnumerator("PartStat")).keyCount(), 8);
    QCOMPARE(mo.enumerator(mo.indexOfEnumerator("CuType")).valueToKey(Attendee::Room), "Room");

    // Writing through the meta-object goes through the setters.
    Attendee a;
    // writeOnGadget() returns false for a property that is not writable or a value that cannot be
    // converted, so the call itself is verified before the results are read below.
    QVERIFY(mo.property(mo.indexOfProperty("email"))
                    .writeOnGadget(&a, QStringLiteral("mailto:a@example.org")));
    QVERIFY(mo.property(mo.indexOfProperty("cuType"))
                    .writeOnGadget(&a, QVariant::fromValue(Attendee::Resource)));
    QVERIFY(mo.property(mo.indexOfProperty("rsvp")).writeOnGadget(&a, true));
    QCOMPARE(a.email(), QStringLiteral("a@example.org"));
    QCOMPARE(a.cuType(), Attendee::Resource);
    QVERIFY(a.RSVP());

    const QVariant v = QVariant::fromValue(a);
    QCOMPARE(v.value<Attendee>(), a);
    QVERIFY(v == QVariant::fromValue(a)); // equality is registered with the meta-type
}

void tst_Attendees::attachmentKinds()
{
    Attachment binary(QByteArray("SGVsbG8="), QStringLiteral("text/plain"));
    QVERIFY(binary.isBinary());
    QVERIFY(!binary.isUri());
    QVERIFY(binary.uri().isNull());
    QCOMPARE(binary.data(), QByteArray("SGVsbG8="));
    QCOMPARE(binary.decodedData(), QByteArray("Hello"));
    // The size counts decoded bytes: the eight characters of base64 text stand for five bytes.
    QCOMPARE(binary.size(), 5);
    QCOMPARE(binary.mimeType(), QStringLiteral("text/plain"));

    // Setting a URI also switches the kind of the attachment, after which data() and size() answer
    // as if there were no inline content.
    binary.setUri(QStringLiteral("https://example.org/a.txt"));
    QVERIFY(binary.isUri());
    QCOMPARE(binary.uri(), QStringLiteral("https://example.org/a.txt"));
    QVERIFY(binary.data().isEmpty());
    QCOMPARE(binary.size(), 0);

    // The inline data stays behind and is shown again once the attachment is inline again.
    binary.setData(QByteArray("SGk="));
    QVERIFY(binary.isBinary());
    QCOMPARE(binary.decodedData(), QByteArray("Hi"));
    QVERIFY(binary.uri().isNull());

    // The type of the first argument selects the kind: a QString makes a URI attachment, a
    // QByteArray an inline one.
    const Attachment uri(QStringLiteral("file:///tmp/x"), QStringLiteral("image/png"));
    QVERIFY(uri.isUri());
    QVERIFY(!uri.isBinary());
    QCOMPARE(uri.uri(), QStringLiteral("file:///tmp/x"));
    QCOMPARE(uri.size(), 0);
}

void tst_Attendees::attachmentIsEmpty()
{
    const Attachment empty;
    QVERIFY(empty.isEmpty());
    // A default attachment is of the URI kind with nothing in it, so isUri() alone does not mean
    // that there is an address to follow.
    QVERIFY(empty.isUri());
    QVERIFY(!empty.isBinary());
    QCOMPARE(empty.size(), 0);

    Attachment labelled;
    // Label, inline flag and local flag describe content without being content, so setting all
    // three leaves the attachment empty. A MIME type does count, as the next case shows.
    labelled.setLabel(QStringLiteral("nothing"));
    labelled.setShowInline(true);
    labelled.setLocal(true);
    QVERIFY(labelled.isEmpty());

    Attachment typed;
    typed.setMimeType(QStringLiteral("text/plain"));
    QVERIFY(!typed.isEmpty());
    QVERIFY(!Attachment(QStringLiteral("https://example.org")).isEmpty());
    QVERIFY(!Attachment(QByteArray("AA==")).isEmpty());

    // A URI attachment keeps any hidden inline data, so it is not empty.
    Attachment hidden(QByteArray("AA=="));
    hidden.setUri(QString());
    QVERIFY(!hidden.isEmpty());
}

// Decoding is lenient: characters outside the base64 alphabet are skipped and padding may be
// missing or excessive. Seven characters carry 42 bits, which give five whole bytes with two bits
// left over, so "SGVsbG8" still yields "Hello".
void tst_Attendees::malformedBase64_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("valid") << QByteArray("SGVsbG8=") << QByteArray("Hello");
    QTest::newRow("missing-padding") << QByteArray("SGVsbG8") << QByteArray("Hello");
    QTest::newRow("extra-padding") << QByteArray("SGVsbG8===") << QByteArray("Hello");
    QTest::newRow("folded-line") << QByteArray("SGVs\r\n bG8=") << QByteArray("Hello");
    QTest::newRow("only-invalid") << QByteArray("!!!!") << QByteArray();
    QTest::newRow("only-padding") << QByteArray("====") << QByteArray();
    // One character carries six bits, less than a byte, so nothing is decoded.
    QTest::newRow("single-char") << QByteArray("A") << QByteArray();
    QTest::newRow("high-bytes") << QByteArray("\xff\xfe\x80") << QByteArray();
    // The length is passed explicitly because the constructor would otherwise stop at the NUL. It
    // is counted as one of the nine bytes and skipped when decoding.
    QTest::newRow("nul-inside") << QByteArray("SGVs\0bG8=", 9) << QByteArray("Hello");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_Attendees::malformedBase64()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);

    const Attachment a(encoded);
    QCOMPARE(a.decodedData(), decoded);
    QCOMPARE(a.size(), int(decoded.size()));
    QCOMPARE(a.data(), encoded); // the text itself is kept as given
    QCOMPARE(a, Attachment(encoded));

    // Garbage after a valid prefix gives at most more bytes, never a failure.
    const Attachment trailing(encoded + QByteArray("@@@%%%"));
    // Leaves the last two bytes out of the comparison, so for "Hello" the result must begin with
    // "Hel". For rows that decode to nothing the prefix is empty and matches anything; there the
    // check is only that decoding returns.
    QVERIFY(trailing.decodedData().startsWith(decoded.left(decoded.size() - 2)));
}

void tst_Attendees::decodedDataCache()
{
    // The data starts with a NUL, so its length of 11 must be given. The space after \xff ends the
    // hex escape, which would otherwise swallow the b of "binary".
    const QByteArray raw("\x00\x01\xff binary\n", 11);
    Attachment a;
    a.setDecodedData(raw);
    QVERIFY(a.isBinary());
    // Setting decoded bytes must also produce the encoded form, since data() hands out the base64
    // text.
    QCOMPARE(a.data(), raw.toBase64());
    QCOMPARE(a.decodedData(), raw);
    QCOMPARE(a.size(), 11);

    // New data must not be answered from the old cache, through this copy or a sharing one.
    const Attachment before = a;
    a.setData(QByteArray("SGk="));
    QCOMPARE(a.decodedData(), QByteArray("Hi"));
    QCOMPARE(a.size(), 2);
    QCOMPARE(before.decodedData(), raw);
    QCOMPARE(before.size(), 11);

    // A copy taken after decoding keeps a correct cache once it detaches.
    const Attachment decoded = a;
    Attachment detached = decoded;
    detached.setLabel(QStringLiteral("x"));
    QCOMPARE(detached.decodedData(), QByteArray("Hi"));
    QCOMPARE(detached.size(), 2);

    // Empty bytes still make this an inline attachment. The kind follows from which setter ran,
    // not from whether there is any content.
    a.setDecodedData(QByteArray());
    QVERIFY(a.isBinary());
    QCOMPARE(a.size(), 0);
    QVERIFY(a.decodedData().isEmpty());
}

void tst_Attendees::attachmentEquality_data()
{
    QTest::addColumn<Attachment>("left");
    QTest::addColumn<Attachment>("right");
    QTest::addColumn<bool>("equal");

    const Attachment base = sampleAttachment();
    // Copies the base and applies one change to the copy, so each row differs in a single respect.
    // Capturing by reference is enough because the rows are built, and their values stored, before
    // this function returns.
    const auto with = [&base](auto change) {
        Attachment a = base;
        change(a);
        return a;
    };

    QTest::newRow("same-fields") << base << sampleAttachment() << true;
    QTest::newRow("mime-type-ignored")
            << base << with([](Attachment &a) { a.setMimeType(QStringLiteral("image/png")); })
            << true;
    // The text lacks its padding and has a line break inside, yet decodes to "Hello" as well.
    // Equality must therefore compare the decoded bytes and not the encoded text.
    QTest::newRow("same-bytes-other-encoding")
            << base << with([](Attachment &a) { a.setData(QByteArray("SGVs\nbG8")); }) << true;
    QTest::newRow("other-bytes") << base
                                 << with([](Attachment &a) { a.setData(QByteArray("SGk=")); })
                                 << false;
    QTest::newRow("label") << base << with([](Attachment &a) { a.setLabel(QString()); }) << false;
    QTest::newRow("local") << base << with([](Attachment &a) { a.setLocal(true); }) << false;
    QTest::newRow("show-inline") << base << with([](Attachment &a) { a.setShowInline(true); })
                                 << false;
    // The inline data is still present after setUri(), so it is the kind that makes these two
    // differ.
    QTest::newRow("binary-versus-uri")
            << base << with([](Attachment &a) { a.setUri(QString()); }) << false;
    // Only the right side has a MIME type; it is ignored for URI attachments just as for inline
    // ones.
    QTest::newRow("uri-same") << Attachment(QStringLiteral("https://example.org/a"))
                              << Attachment(QStringLiteral("https://example.org/a"),
                                            QStringLiteral("text/html"))
                              << true;
    QTest::newRow("uri-different") << Attachment(QStringLiteral("https://example.org/a"))
                                   << Attachment(QStringLiteral("https://example.org/b")) << false;
}

void tst_Attendees::attachmentEquality()
{
    QFETCH(Attachment, left);
    QFETCH(Attachment, right);
    QFETCH(bool, equal);
    QCOMPARE(left == right, equal);
    QCOMPARE(right == left, equal);
    QCOMPARE(left != right, !equal);
    QVERIFY(left == left);
}

void tst_Attendees::attachmentAcrossThreads()
{
    // Copies sharing one block fill the decoded cache and size from two threads at once.
    QByteArray raw(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Keeps the low eight bits of the product. As 7 and 256 share no factor, each run of 256
        // positions contains every byte value once, so misplaced or missing data is noticed.
        raw[i] = char(i * 7);
    }
    const QByteArray encoded = raw.toBase64();

    for (int round = 0; round < 50; ++round) {
        // A new attachment per round starts with nothing decoded yet; reusing one would exercise
        // the cache only in the first round.
        const Attachment original(encoded);
        const Attachment left = original;
        const Attachment right = original;
        Attachment writer = original;
        QByteArray leftData;
        int rightSize = 0;
        runTogether([&] { leftData = left.decodedData(); },
                    [&] {
                        rightSize = right.size();
                        // Detaches while the other thread may still be decoding, so the block is
                        // copied at a moment when its cache can be empty or filled. The writer's
                        // data must be right in both cases.
                        writer.setLabel(QStringLiteral("detached"));
                    });
        QCOMPARE(leftData, raw);
        QCOMPARE(rightSize, int(raw.size()));
        QCOMPARE(writer.decodedData(), raw);
        QCOMPARE(original.size(), int(raw.size()));
    }
}

void tst_Attendees::attachmentGadget()
{
    QCOMPARE(QMetaType::fromType<Attachment>().name(), "Ordalis::Attachment");
    QCOMPARE(propertyNames(Attachment::staticMetaObject),
             QStringList({QStringLiteral("isEmpty"), QStringLiteral("uri"), QStringLiteral("isUri"),
                          QStringLiteral("isBinary"), QStringLiteral("size"),
                          QStringLiteral("mimeType"), QStringLiteral("showInline"),
                          QStringLiteral("label"), QStringLiteral("isLocal")}));
    const QMetaObject &mo = Attachment::staticMetaObject;
    // The size is derived from the data and has no setter, so it must stay read-only for callers
    // that go through the meta-object.
    QVERIFY(!mo.property(mo.indexOfProperty("size")).isWritable());
    QVERIFY(mo.property(mo.indexOfProperty("isLocal")).isWritable());

    Attachment a = sampleAttachment();
    QCOMPARE(mo.property(mo.indexOfProperty("size")).readOnGadget(&a).toInt(), 5);
    QVERIFY(mo.property(mo.indexOfProperty("isLocal")).writeOnGadget(&a, true));
    QVERIFY(a.isLocal());
    QCOMPARE(QVariant::fromValue(a).value<Attachment>(), a);
}

void tst_Attendees::conferenceIsNull_data()
{
    QTest::addColumn<Conference>("conference");
    QTest::addColumn<bool>("isNull");

    QTest::newRow("default") << Conference() << true;
    QTest::newRow("label-only") << Conference(QUrl(), QStringLiteral("Dial in")) << false;
    // Unlike QString(), this label is empty but not null, and that is enough for the conference to
    // count as set.
    QTest::newRow("empty-label") << Conference(QUrl(), QString::fromLatin1("")) << false;
    QTest::newRow("uri-only") << Conference(QUrl(QStringLiteral("https://meet.example.org/x")),
                                            QString())
                              << false;
    // The bracket of the IPv6 host is not closed, so QUrl holds an invalid URL, and that counts
    // the same as having none.
    QTest::newRow("invalid-uri") << Conference(QUrl(QStringLiteral("http://[::1")), QString())
                                 << true;
}

void tst_Attendees::conferenceIsNull()
{
    QFETCH(Conference, conference);
    QFETCH(bool, isNull);
    QCOMPARE(conference.isNull(), isNull);
}

void tst_Attendees::conferenceFeatures()
{
    Conference c(QUrl(QStringLiteral("tel:+491234")), QStringLiteral("Phone"),
                 {QStringLiteral("AUDIO"), QStringLiteral("PHONE")}, QStringLiteral("de"));
    QCOMPARE(c.language(), QStringLiteral("de"));
    // Features form a list, not a set: adding one that is already there keeps both entries, and
    // new ones go to the end.
    c.addFeature(QStringLiteral("AUDIO"));
    c.addFeature(QStringLiteral("MODERATOR"));
    QCOMPARE(c.features(),
             QStringList({QStringLiteral("AUDIO"), QStringLiteral("PHONE"), QStringLiteral("AUDIO"),
                          QStringLiteral("MODERATOR")}));

    const Conference before = c;
    // Removes every occurrence, not just the first: both AUDIO entries go, taking the list from
    // four to two while the order of the rest is kept.
    c.removeFeature(QStringLiteral("AUDIO"));
    QCOMPARE(c.features(), QStringList({QStringLiteral("PHONE"), QStringLiteral("MODERATOR")}));
    // Removing a feature that is not in the list changes nothing.
    c.removeFeature(QStringLiteral("absent"));
    QCOMPARE(c.features().size(), 2);
    QCOMPARE(before.features().size(), 4); // the copy was not touched
}

void tst_Attendees::conferenceEquality()
{
    const Conference base(QUrl(QStringLiteral("https://meet.example.org/x")),
                          QStringLiteral("Video"), {QStringLiteral("VIDEO")}, QStringLiteral("en"));
    Conference same = base;
    same.setCustomProperty("X-ROOM", QStringLiteral("7"));
    QCOMPARE(same, base); // custom properties do not count
    QVERIFY(base.customProperties().customProperties().isEmpty());

    Conference other = base;
    other.setLabel(QStringLiteral("Audio"));
    QVERIFY(other != base);
    // Resets to the base before each further change, so that every inequality below is caused by
    // one field alone.
    other = base;
    other.setLanguage(QStringLiteral("fr"));
    QVERIFY(other != base);
    other = base;
    other.setFeatures({});
    QVERIFY(other != base);
    other = base;
    other.setUri(QUrl(QStringLiteral("https://meet.example.org/y")));
    QVERIFY(other != base);
}

void tst_Attendees::conferenceGadget()
{
    QCOMPARE(QMetaType::fromType<Conference>().name(), "Ordalis::Conference");
    QCOMPARE(propertyNames(Conference::staticMetaObject),
             QStringList({QStringLiteral("isNull"), QStringLiteral("features"),
                          QStringLiteral("label"), QStringLiteral("uri"),
                          QStringLiteral("language")}));
    Conference c;
    const QMetaObject &mo = Conference::staticMetaObject;
    QVERIFY(mo.property(mo.indexOfProperty("uri"))
                    .writeOnGadget(&c, QUrl(QStringLiteral("https://meet.example.org"))));
    // Shows that the write through the meta-object reached the conference: a valid URI is enough
    // to make it non-null.
    QVERIFY(!c.isNull());
    QCOMPARE(QVariant::fromValue(c).value<Conference>(), c);
}

// Provides a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Attendees)
#include "tst_attendees.moc"
