// SPDX-License-Identifier: LGPL-2.1-or-later
// Whole incidences through the stream: round trips of random ones, and the frame around them
// (magic number, version, type).
#include "streamrandom.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

#include <Ordalis/icalformat.h>
#include <Ordalis/memorycalendar.h>

using namespace Ordalis;
using namespace StreamTest;

namespace {

// The enum value is the index, so the order of the names must follow the enum: 0 gives "event" and
// 3 gives "freebusy". There is no bounds check, so a caller may pass just these four types.
const char *typeName(IncidenceBase::IncidenceType type)
{
    static const char *const names[] = {"event", "todo", "journal", "freebusy"};
    return names[type];
}

// Compares by name and not by value: a property whose name starts with X-MOR-VOLATILE is left out,
// so two objects that differ in such properties alone still count as the same.
QList<QByteArray> persistentNames(const CustomProperties &properties)
{
    QList<QByteArray> names = properties.customProperties().keys();
    names.removeIf([](const QByteArray &name) { return name.startsWith("X-MOR-VOLATILE"); });
    return names;
}

// What == leaves out and the record still carries.
bool sameUncompared(const IncidenceBase &a, const IncidenceBase &b)
{
    // These fields belong to the common base, so they are checked before the concrete type
    // matters.
    if (a.comments() != b.comments() || a.contacts() != b.contacts()
        || a.lastModified() != b.lastModified() || persistentNames(a) != persistentNames(b)) {
        return false;
    }
    const auto *ia = dynamic_cast<const Incidence *>(&a);
    const auto *ib = dynamic_cast<const Incidence *>(&b);
    // Both casts must succeed. A pair of different kinds matches neither this branch nor the
    // free/busy one and ends at the final false.
    if (ia && ib) {
        return ia->revision() == ib->revision() && ia->localOnly() == ib->localOnly()
                && ia->relatedTo(Incidence::RelTypeChild) == ib->relatedTo(Incidence::RelTypeChild)
                && ia->relatedTo(Incidence::RelTypeSibling)
                == ib->relatedTo(Incidence::RelTypeSibling);
    }
    const auto *fa = dynamic_cast<const FreeBusy *>(&a);
    const auto *fb = dynamic_cast<const FreeBusy *>(&b);
    if (fa && fb) {
        const QList<FreeBusyPeriod> pa = fa->fullBusyPeriods();
        const QList<FreeBusyPeriod> pb = fb->fullBusyPeriods();
        // Given both end iterators, std::equal also returns false for lists of different lengths,
        // so no size check is needed before it.
        return std::equal(pa.cbegin(), pa.cend(), pb.cbegin(), pb.cend(),
                          [](const FreeBusyPeriod &x, const FreeBusyPeriod &y) {
                              // Summary, location and type are compared one by one beside the
                              // period's own ==, so a loss in any of them shows here.
                              return x == y && x.summary() == y.summary()
                                      && x.location() == y.location() && x.type() == y.type();
                          });
    }
    return false;
}

// Adds up both callbacks without telling them apart, so a change announced through each of them
// once counts as 2.
struct CountingObserver : IncidenceBase::IncidenceObserver
{
    void incidenceUpdate(const QString &, const QDateTime &) override { ++calls; }
    void incidenceUpdated(const QString &, const QDateTime &) override { ++calls; }
    int calls = 0;
};

// Every value set here is fixed, so separate calls give events that can be compared with each
// other: frame() checks what it read against a new one. versionOneRecord() also relies on the
// colour being exactly "tomato".
QSharedPointer<Event> plainEvent()
{
    auto event = QSharedPointer<Event>::create();
    event->setUid(QStringLiteral("plain"));
    event->setSummary(QStringLiteral("Plain"));
    event->setColor(QStringLiteral("tomato"));
    event->setDtStart(QDateTime(QDate(2024, 3, 10), QTime(9, 0), Qt::UTC));
    event->setCreated(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
    return event;
}

// Works on its own copy, so one record can serve many rows. In the frame tests offset 0 is the
// magic number, 4 the version and 8 the type. With at + 4 within the array the length stays the
// same, which the expected positions depend on.
QByteArray withWord(QByteArray bytes, qsizetype at, quint32 value)
{
    return bytes.replace(at, 4, writtenBy([value](QDataStream &out) { out << value; }));
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot with a partner ending in _data runs
// once for each row that partner adds, and fetches its columns by name, so names and types must
// agree between the two. The class has no fields: what a test needs it builds itself or gets from
// its row.
class tst_StreamIncidence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void readingTellsNobody();
    void readOwnsWhatItRead();
    void frame_data();
    void frame();
    void versionOneRecord();
    void freeBusyThroughTheBase();
    void recordsFollowEachOther();
    void typedPointers();
    void freeBusyAsText();
    void freeBusyTextThatDoesNotParse();
    void freeBusyTextRoundTrip();
    void corpus_data();
    void corpus();
};

void tst_StreamIncidence::roundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint32>("seed");
    for (int type = IncidenceBase::TypeEvent; type <= IncidenceBase::TypeFreeBusy; ++type) {
        // Four types with 40 seeds each make 160 rows, named from "event-1" to "freebusy-40".
        for (quint32 seed = 1; seed <= 40; ++seed) {
            QTest::addRow("%s-%u", typeName(IncidenceBase::IncidenceType(type)), seed)
                    << type << seed;
        }
    }
}

// Random incidences built through the API, written and read into fresh objects: equal, and
// the fields equality leaves out travel too.
void tst_StreamIncidence::roundTrip()
{
    QFETCH(int, type);
    QFETCH(quint32, seed);
    // The factor keeps the generator seeds of all rows apart: seed 1 gives 7919 to 7922 for the
    // four types, seed 2 starts at 15838.
    Random random(seed * 7919 + quint32(type));
    const QSharedPointer<IncidenceBase> written =
            random.incidence(IncidenceBase::IncidenceType(type));
    const QByteArray bytes = bytesOf(written);

    const QSharedPointer<IncidenceBase> read = freshIncidence(written->type());
    qint64 consumed = 0;
    QCOMPARE(readInto(bytes, read, &consumed), QDataStream::Ok);
    // The reader must stop exactly at the end of the record. One that stopped early would still
    // pass the status check, but would leave the next record in a shared stream misaligned.
    QCOMPARE(consumed, bytes.size());
    QVERIFY(*read == *written);
    QVERIFY(sameUncompared(*read, *written));
}

// Reading fills the fields directly: no observer hears of it and no field is marked dirty.
void tst_StreamIncidence::readingTellsNobody()
{
    Random random(4242);
    const QSharedPointer<IncidenceBase> written = random.incidence(IncidenceBase::TypeTodo);
    auto read = QSharedPointer<Todo>::create();
    // One field is dirty before the read, so the comparison afterwards notices a reader that
    // clears the set as well as one that adds to it.
    read->setFieldDirty(IncidenceBase::FieldColor);
    const QSet<IncidenceBase::Field> dirty = read->dirtyFields();
    CountingObserver observer;
    read->registerObserver(&observer);
    // Both pointers share one object: the read goes through the base pointer, and the checks below
    // look at the result through the typed one.
    QSharedPointer<IncidenceBase> base = read;
    QCOMPARE(readInto(bytesOf(written), base), QDataStream::Ok);
    QVERIFY(*read == *written);
    QCOMPARE(observer.calls, 0);
    QCOMPARE(read->dirtyFields(), dirty);
    // The observer lives on the stack and is destroyed before read, which was declared earlier, so
    // it has to be taken off the list first.
    read->unRegisterObserver(&observer);
}

// Alarms read belong to the incidence read, the recurrence reports to it, and whatever the
// target held before is replaced.
void tst_StreamIncidence::readOwnsWhatItRead()
{
    auto written = QSharedPointer<Event>::create();
    written->setDtStart(QDateTime(QDate(2024, 3, 10), QTime(9, 0), Qt::UTC));
    written->newAlarm()->setDisplayAlarm(QStringLiteral("ring"));
    written->recurrence()->setDaily(1);

    auto read = QSharedPointer<Event>::create();
    // Holding a second pointer keeps the old alarm alive after the incidence has dropped it, so
    // that its parent can be checked below.
    const QSharedPointer<Alarm> oldAlarm = read->newAlarm();
    read->addAttachment(Attachment(QStringLiteral("https://example.org/old"), QString()));
    // Weekly here against daily in the record: a rule left over from the target cannot be mistaken
    // for the one read.
    read->recurrence()->setWeekly(1);
    QSharedPointer<IncidenceBase> base = read;
    QCOMPARE(readInto(bytesOf(written.staticCast<IncidenceBase>()), base), QDataStream::Ok);
    QVERIFY(*read == *written);
    QCOMPARE(read->alarms().size(), 1);
    QCOMPARE(read->alarms().first()->parentIncidence(), read.data());
    // An alarm that outlives its place in the incidence must not keep pointing at it, since the
    // incidence may be destroyed first.
    QCOMPARE(oldAlarm->parentIncidence(), nullptr);
    QVERIFY(read->attachments().isEmpty());
    QCOMPARE(read->recurrenceType(), ushort(Recurrence::RecurDaily));

    CountingObserver observer;
    read->registerObserver(&observer);
    // The change is made on the rule, not on the event. It reaches the observer and the dirty
    // fields only if the rule and recurrence that were read are connected to this event.
    read->recurrence()->defaultRRule()->setFrequency(3);
    QCOMPARE(observer.calls, 2);
    QVERIFY(read->dirtyFields().contains(IncidenceBase::FieldRecurrence));
    read->unRegisterObserver(&observer);

    // A record without recurrence drops the one the target had.
    const QSharedPointer<IncidenceBase> plain = plainEvent();
    // base still points at the same event, now holding the daily recurrence from the first read,
    // so this read has something to remove.
    QCOMPARE(readInto(bytesOf(plain), base), QDataStream::Ok);
    QVERIFY(!read->recurs());
    QVERIFY(*read == *plain);
}

void tst_StreamIncidence::frame_data()
{
    // filled tells whether the target must equal the plain event or be left untouched. consumed is
    // where the reader must stop: 4 after a bad magic number, 8 after a bad version, 12 after a
    // bad type, or the full size of the record.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<qint64>("consumed");

    const QByteArray record = bytesOf(plainEvent().staticCast<IncidenceBase>());
    QTest::newRow("as-written") << record << int(QDataStream::Ok) << true << QString()
                                << qint64(record.size());
    QTest::newRow("other-magic") << withWord(record, 0, 0xCA1C012F)
                                 << int(QDataStream::ReadCorruptData) << false
                                 << QStringLiteral("Invalid magic on serialized data") << qint64(4);
    // Newer versions only append: their records are read as far as this reader knows them.
    QTest::newRow("version-3") << withWord(record, 4, 3) << int(QDataStream::Ok) << true
                               << QString() << qint64(record.size());
    // This row and the next fix the upper limit for versions: 0xCA1C012E is still accepted, and
    // the value one higher is refused.
    QTest::newRow("version-magic") << withWord(record, 4, 0xCA1C012E) << int(QDataStream::Ok)
                                   << true << QString() << qint64(record.size());
    QTest::newRow("version-above-magic")
            << withWord(record, 4, 0xCA1C012F) << int(QDataStream::ReadCorruptData) << false
            << QStringLiteral("Invalid version on serialized data") << qint64(8);
    // A to-do's part read as an event's would be garbage.
    QTest::newRow("todo-record") << withWord(record, 8, IncidenceBase::TypeTodo)
                                 << int(QDataStream::ReadCorruptData) << false << QString()
                                 << qint64(12);
    // The known types run from 0 to 3, so 4 is the first value beyond them.
    QTest::newRow("unknown-type") << withWord(record, 8, 4) << int(QDataStream::ReadCorruptData)
                                  << false << QString() << qint64(12);
    // Input that ends before the magic number is a short read, not corrupt data.
    QTest::newRow("empty") << QByteArray() << int(QDataStream::ReadPastEnd) << false << QString()
                           << qint64(0);
}

void tst_StreamIncidence::frame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(bool, filled);
    QFETCH(QString, warning);
    QFETCH(qint64, consumed);

    auto read = QSharedPointer<Event>::create();
    // A uid other than "plain" makes the untouched target differ from the event in the record, so
    // the two outcomes cannot be confused.
    read->setUid(QStringLiteral("before"));
    const std::unique_ptr<Incidence> before(read->clone());
    if (!warning.isEmpty()) {
        // Has to be set up before the read. Besides silencing the message, it makes the test fail
        // if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    }
    QSharedPointer<IncidenceBase> base = read;
    qint64 position = 0;
    QCOMPARE(int(readInto(bytes, base, &position)), status);
    QCOMPARE(position, consumed);
    if (filled) {
        QVERIFY(*read == *plainEvent());
    } else {
        QVERIFY(*read == *before);
    }
}

// A version 1 record has nothing after the event's part; it reads as before, without colour.
void tst_StreamIncidence::versionOneRecord()
{
    const QSharedPointer<Event> written = plainEvent();
    const QByteArray record = bytesOf(written.staticCast<IncidenceBase>());
    // The colour as a stream writes it: a 4-byte length and six UTF-16 characters of 2 bytes, 16
    // bytes in all.
    const QByteArray colour = writtenBy([](QDataStream &out) { out << QStringLiteral("tomato"); });
    // Cutting off the end is right only while the colour is the last thing in the record. If
    // another field is appended after it, this check fails first, and the cut below must then take
    // that field off too.
    QVERIFY(record.endsWith(colour));
    const QByteArray versionOne = withWord(record.chopped(colour.size()), 4, 1);

    auto read = QSharedPointer<Event>::create();
    QSharedPointer<IncidenceBase> base = read;
    qint64 consumed = 0;
    QCOMPARE(readInto(versionOne, base, &consumed), QDataStream::Ok);
    QCOMPARE(consumed, versionOne.size());
    QCOMPARE(read->color(), QString());
    // The colour is the one expected difference. Once it is put back, == can check all the other
    // fields it covers.
    read->setColor(QStringLiteral("tomato"));
    QVERIFY(*read == *written);
}

// Through the base pointer a free/busy object keeps its end and periods.
void tst_StreamIncidence::freeBusyThroughTheBase()
{
    const QDateTime start(QDate(2024, 3, 10), QTime(8, 0), Qt::UTC);
    auto written = QSharedPointer<FreeBusy>::create(start, start.addDays(1));
    // Busy from 09:00 to 09:30, given as a start and a duration instead of an end.
    FreeBusyPeriod busy(start.addSecs(3600), Duration(1800, Duration::Seconds));
    busy.setSummary(QStringLiteral("Review"));
    busy.setType(FreeBusyPeriod::FbBusyTentative);
    written->addPeriods(QList<FreeBusyPeriod>{busy});

    auto read = QSharedPointer<FreeBusy>::create();
    QSharedPointer<IncidenceBase> base = read;
    // The cast chooses the format. Without it the overload for free/busy pointers would write
    // iCalendar text, as freeBusyAsText() shows, and not the binary record.
    QCOMPARE(readInto(bytesOf(written.staticCast<IncidenceBase>()), base), QDataStream::Ok);
    QVERIFY(*read == *written);
    QCOMPARE(read->dtEnd(), start.addDays(1));
    QCOMPARE(read->fullBusyPeriods().size(), 1);
    QCOMPARE(read->fullBusyPeriods().first().summary(), QStringLiteral("Review"));
    QCOMPARE(read->fullBusyPeriods().first().type(), FreeBusyPeriod::FbBusyTentative);
}

// Records of different types in one stream, the reader peeking at each type first.
void tst_StreamIncidence::recordsFollowEachOther()
{
    Random random(99);
    QList<QSharedPointer<IncidenceBase>> written;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (int i = 0; i < 12; ++i) {
        // The remainder goes through the types 0 to 3 in turn, so twelve records hold three of
        // each and no two neighbours have the same type.
        written << random.incidence(IncidenceBase::IncidenceType(i % 4));
        out << written.last();
    }
    QDataStream in(bytes);
    for (const QSharedPointer<IncidenceBase> &expected : std::as_const(written)) {
        // Peeking leaves the position alone, so the reader below still finds the whole record.
        // Twelve bytes are the three 4-byte words of the frame. If the previous record was read
        // too far or not far enough, these words come out wrong.
        QDataStream header(in.device()->peek(12));
        quint32 magic = 0;
        quint32 version = 0;
        qint32 type = -1;
        header >> magic >> version >> type;
        const QSharedPointer<IncidenceBase> read =
                freshIncidence(IncidenceBase::IncidenceType(type));
        QVERIFY(read);
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(*read == *expected);
    }
    // Catches bytes left over after the last record, which no following header would reveal.
    QVERIFY(in.atEnd());
}

// The form the header shows: pointers to the concrete types, without casts.
void tst_StreamIncidence::typedPointers()
{
    const QSharedPointer<Event> event = plainEvent();
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out << event;
    auto copy = QSharedPointer<Event>::create();
    QDataStream in(blob);
    in >> copy;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(*copy == *event);
    // Writing through the typed pointer must give the same bytes as through the base pointer, so
    // that either side can use either form.
    QCOMPARE(blob, bytesOf(event.staticCast<IncidenceBase>()));
}

// A free/busy pointer travels as the iCalendar text of a publishing message.
void tst_StreamIncidence::freeBusyAsText()
{
    const QDateTime start(QDate(2024, 3, 10), QTime(8, 0), Qt::UTC);
    auto freeBusy = QSharedPointer<FreeBusy>::create(start, start.addDays(1));
    freeBusy->addPeriod(start.addSecs(3600), start.addSecs(7200));
    QString text;
    // The stream holds a single string, so it can be read back as a plain QString and looked at
    // directly.
    QDataStream in(bytesOf(freeBusy));
    in >> text;
    QVERIFY(in.atEnd());
    QVERIFY(text.contains(QLatin1String("METHOD:PUBLISH")));
    QVERIFY(text.contains(QLatin1String("BEGIN:VFREEBUSY")));

    // A null pointer is a null string, and a null string reads as a null pointer, quietly.
    QCOMPARE(bytesOf(QSharedPointer<FreeBusy>()), bytesOf(QString()));
    // Starts out non-null, so the check below proves that the read has reset the pointer.
    QSharedPointer<FreeBusy> read = freeBusy;
    QCOMPARE(readInto(bytesOf(QString()), read), QDataStream::Ok);
    QVERIFY(!read);
}

void tst_StreamIncidence::freeBusyTextThatDoesNotParse()
{
    // The expected messages are debug output. They must be enabled, or ignoreMessage() would wait
    // for them in vain and fail the test.
    QLoggingCategory::setFilterRules(QStringLiteral("vt.ordalis.debug=true"));
    QTest::ignoreMessage(QtDebugMsg, "Error parsing free/busy");
    QTest::ignoreMessage(QtDebugMsg, "BEGIN:VCALENDAR\r\nEND:VCALENDAR");
    QSharedPointer<FreeBusy> read = QSharedPointer<FreeBusy>::create();
    const QByteArray bytes = bytesOf(QStringLiteral("BEGIN:VCALENDAR\r\nEND:VCALENDAR"));
    // The string itself was read in full, so the stream stays Ok. The failed parse shows only in
    // the pointer being null.
    QCOMPARE(readInto(bytes, read), QDataStream::Ok);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(!read);

    // A string cut short leaves the pointer as it was.
    read = QSharedPointer<FreeBusy>::create();
    // Ten bytes are the 4-byte length and three of the 30 characters it announces, so the stream
    // runs out inside the string.
    QCOMPARE(readInto(bytes.left(10), read), QDataStream::ReadPastEnd);
    QVERIFY(read);
}

// What the iCalendar text carries of a free/busy object comes back from it.
void tst_StreamIncidence::freeBusyTextRoundTrip()
{
    const QDateTime start(QDate(2024, 3, 10), QTime(8, 0), Qt::UTC);
    auto freeBusy = QSharedPointer<FreeBusy>::create(start, start.addDays(1));
    freeBusy->setUid(QStringLiteral("fb-1"));
    freeBusy->setOrganizer(Person(QStringLiteral("Org"), QStringLiteral("org@example.org")));
    freeBusy->addAttendee(Attendee(QStringLiteral("Ann"), QStringLiteral("ann@example.org")));
    // This period has a start and an end, 09:00 to 10:00, while the one added below has a start
    // and a duration, 12:00 to 12:30. Both forms must survive the text.
    FreeBusyPeriod busy(start.addSecs(3600), start.addSecs(7200));
    busy.setType(FreeBusyPeriod::FbBusyTentative);
    freeBusy->addPeriods(QList<FreeBusyPeriod>{busy});
    freeBusy->addPeriod(start.addSecs(4 * 3600), Duration(1800, Duration::Seconds));

    // The pointer may start out null, because the text reader makes the object itself. The binary
    // reader, in contrast, is given an existing object to fill.
    QSharedPointer<FreeBusy> read;
    QCOMPARE(readInto(bytesOf(freeBusy), read), QDataStream::Ok);
    QVERIFY(read);
    QVERIFY(*read == *freeBusy);
    QCOMPARE(read->fullBusyPeriods().first().type(), FreeBusyPeriod::FbBusyTentative);
}

void tst_StreamIncidence::corpus_data()
{
    QTest::addColumn<QString>("path");
    // The real calendars the iCalendar tests keep (tests/data/icalendar/corpus/).
    const QDir dir(
            QFINDTESTDATA("../data/icalendar/corpus/INDEX.md").section(QLatin1Char('/'), 0, -2));
    // dir is the path of INDEX.md without its last component. Sorting by name gives the rows a
    // stable order, and each file becomes a row of its own.
    const QStringList files = dir.entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QTest::newRow(qPrintable(file)) << dir.filePath(file);
    }
}

// Every incidence read from a real calendar comes back from the stream equal to itself.
void tst_StreamIncidence::corpus()
{
    QFETCH(QString, path);
    // What the reader says about the files is its own test's business.
    QLoggingCategory::setFilterRules(
            QStringLiteral("vt.ordalis.warning=false\ndefault.critical=false"));
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
    ICalFormat format;
    // The result is kept and not acted on at once, so that the filter rules are reset before the
    // test can skip.
    const bool loaded = format.load(calendar, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is parsed a second time for this, because a free/busy object is not an Incidence
    // and so cannot be in the list the calendar returns below. The result is null when the file
    // yields none.
    const QSharedPointer<FreeBusy> freeBusy =
            format.parseFreeBusy(QString::fromUtf8(file.readAll()));
    QLoggingCategory::setFilterRules(QString());
    if (!loaded) {
        QSKIP("not read by the iCalendar reader");
    }
    if (freeBusy) {
        const QSharedPointer<IncidenceBase> read = freshIncidence(IncidenceBase::TypeFreeBusy);
        // The same object goes through both formats: here as a binary record through the base
        // pointer, and further down as iCalendar text through its own.
        QCOMPARE(readInto(bytesOf(freeBusy.staticCast<IncidenceBase>()), read), QDataStream::Ok);
        QVERIFY(*read == *freeBusy);
        QVERIFY(sameUncompared(*read, *freeBusy));
        QSharedPointer<FreeBusy> fromText;
        QCOMPARE(readInto(bytesOf(freeBusy), fromText), QDataStream::Ok);
        QVERIFY(fromText);
        // An invalid start is not written into the text, and comes back in another form.
        QVERIFY(*fromText == *freeBusy || !freeBusy->dtStart().isValid());
    }
    // Failures are collected by uid instead of ending the test at the first, so one run names
    // every incidence of the file that changed.
    QStringList unequal;
    const QList<QSharedPointer<Incidence>> incidences = calendar->incidences();
    for (const QSharedPointer<Incidence> &incidence : incidences) {
        const QSharedPointer<IncidenceBase> read = freshIncidence(incidence->type());
        // The order matters: the object is compared only after its read succeeded. An invalid
        // alarm excuses an incidence from ==, but not from the status check or from
        // sameUncompared().
        if (readInto(bytesOf(incidence), read) != QDataStream::Ok
            || (!hasInvalidAlarm(*incidence) && !(*read == *incidence))
            || !sameUncompared(*read, *incidence)) {
            unequal << incidence->uid();
        }
    }
    QVERIFY2(unequal.isEmpty(), qPrintable(unequal.join(QLatin1String(", "))));
}

// Provides main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_StreamIncidence)
#include "tst_streamincidence.moc"
