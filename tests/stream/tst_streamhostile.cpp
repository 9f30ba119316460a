// SPDX-License-Identifier: LGPL-2.1-or-later
// Damaged and hostile streams: cut short, bytes flipped, counts claiming 2^31 elements. The
// readers must stop with a status other than Ok, and never allocate more than the stream can
// fill.
#include "streamrandom.h"

#include <QLoggingCategory>
#include <QTest>

#include <atomic>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define ORDALIS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORDALIS_TEST_ASAN 1
#endif
#endif

#include <malloc.h>

using namespace Ordalis;
using namespace StreamTest;

namespace {

// Allocation a read may make beyond its input: Qt reads a string or byte array of a claimed
// length in steps of a megabyte, so one step of each is allowed, plus room for the objects
// the input itself describes.
constexpr qint64 MemoryBudget = 16 * 1024 * 1024;

// The peak of live allocations while a read runs, counting requests that fail too: a list
// reserving from a hostile count may well be refused, and must still be caught. A limit on the
// address space would miss that, and under AddressSanitizer cannot work at all (its shadow
// memory alone takes terabytes of address space).
std::atomic<bool> tracking{false};
std::atomic<qint64> live{0};
std::atomic<qint64> peak{0};

void allocated(size_t size)
{
    if (tracking.load(std::memory_order_relaxed)) {
        const qint64 now = live.fetch_add(qint64(size)) + qint64(size);
        qint64 seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
    }
}

void released(size_t size)
{
    if (tracking.load(std::memory_order_relaxed)) {
        live.fetch_sub(qint64(size));
    }
}

} // namespace

#ifdef ORDALIS_TEST_ASAN
// The sanitizer runtime's allocator hooks (g++ installs no header declaring them).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                              void (*freeHook)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *ptr);
}

namespace {

void onMalloc(const volatile void *, size_t size)
{
    allocated(size);
}

void onFree(const volatile void *ptr)
{
    if (ptr) {
        released(__sanitizer_get_allocated_size(ptr));
    }
}

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;

} // namespace
#else
// Without sanitizers the test's own malloc family counts, and hands each call to glibc's.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void __libc_free(void *ptr);

void *malloc(size_t size) noexcept
{
    allocated(size);
    void *ptr = __libc_malloc(size);
    if (!ptr) {
        released(size);
    }
    return ptr;
}

void *calloc(size_t count, size_t size) noexcept
{
    const size_t total = size && count > SIZE_MAX / size ? SIZE_MAX : count * size;
    allocated(total);
    void *ptr = __libc_calloc(count, size);
    if (!ptr) {
        released(total);
    }
    return ptr;
}

void *realloc(void *old, size_t size) noexcept
{
    const size_t before = old ? malloc_usable_size(old) : 0;
    allocated(size);
    void *ptr = __libc_realloc(old, size);
    released(ptr || !size ? before : size);
    return ptr;
}

void free(void *ptr) noexcept
{
    if (ptr) {
        released(malloc_usable_size(ptr));
    }
    __libc_free(ptr);
}
}

namespace {
const bool hooksInstalled = true;
} // namespace
#endif

namespace {

// True when @p run never holds more than @p budget bytes beyond what was live before it.
bool staysWithin(qint64 budget, const std::function<void()> &run)
{
    live = 0;
    peak = 0;
    tracking = true;
    run();
    tracking = false;
    if (peak > budget) {
        qWarning("peak allocation %lld bytes", static_cast<long long>(peak.load()));
    }
    return hooksInstalled && peak <= budget;
}

QSharedPointer<IncidenceBase> richIncidence(IncidenceBase::IncidenceType type, quint32 seed)
{
    Random random(seed);
    QSharedPointer<IncidenceBase> incidence = random.incidence(type);
    incidence->addComment(QStringLiteral("a comment"));
    incidence->addContact(QStringLiteral("a contact"));
    incidence->addAttendee(random.attendee());
    incidence->setNonMORCustomProperty("X-RICH", QStringLiteral("yes"), QStringLiteral("P=1"));
    if (auto *i = dynamic_cast<Incidence *>(incidence.data())) {
        i->setCategories({QStringLiteral("one"), QStringLiteral("two")});
        i->setRelatedTo(QStringLiteral("parent"));
        i->addAttachment(random.attachment());
        i->addConference(random.conference());
        random.fillAlarm(*i->newAlarm());
        Recurrence *recurrence = i->recurrence();
        recurrence->setStartDateTime(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC), false);
        recurrence->addRRule(random.rule(recurrence->startDateTime()));
        recurrence->addExRule(random.rule(recurrence->startDateTime()));
        auto *rule = new RecurrenceRule;
        rule->setRecurrenceType(RecurrenceRule::PeriodMonthly);
        rule->setStartDt(recurrence->startDateTime());
        rule->setFrequency(1);
        rule->setByDays({RecurrenceRule::WDayPos(-1, 5), RecurrenceRule::WDayPos(1, 1)});
        rule->setByHours({9, 17});
        recurrence->addRRule(rule);
        recurrence->addRDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 0), QTimeZone::utc()));
        recurrence->addRDateTimePeriod(random.period());
        recurrence->addRDate(QDate(2024, 2, 2));
        recurrence->addExDate(QDate(2024, 2, 3));
        recurrence->addExDateTime(QDateTime(QDate(2024, 2, 4), QTime(9, 0), Qt::UTC));
    }
    return incidence;
}

// Reads @p bytes with the reader of @p kind into a fresh object; the status afterwards.
enum class Kind { Incidence, Recurrence, Rule, Alarm, Attendee, Attachment, Conference, Fb };

QDataStream::Status readAs(Kind kind, int type, const QByteArray &bytes)
{
    QDataStream in(bytes);
    switch (kind) {
    case Kind::Incidence:
        in >> freshIncidence(IncidenceBase::IncidenceType(type));
        break;
    case Kind::Recurrence: {
        Recurrence recurrence;
        in >> &recurrence;
        break;
    }
    case Kind::Rule: {
        RecurrenceRule rule;
        in >> &rule;
        break;
    }
    case Kind::Alarm:
        in >> QSharedPointer<Alarm>::create(nullptr);
        break;
    case Kind::Attendee: {
        Attendee attendee;
        in >> attendee;
        break;
    }
    case Kind::Attachment: {
        Attachment attachment;
        in >> attachment;
        break;
    }
    case Kind::Conference: {
        Conference conference;
        in >> conference;
        break;
    }
    case Kind::Fb: {
        FreeBusyPeriod period;
        in >> period;
        break;
    }
    }
    return in.status();
}

// @p bytes with the four bytes at @p at replaced by @p value.
QByteArray withWord(QByteArray bytes, qsizetype at, quint32 value)
{
    return bytes.replace(at, 4, writtenBy([value](QDataStream &out) { out << value; }));
}

} // namespace

class tst_StreamHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void records_data();
    void truncatedAtEveryByte_data() { records_data(); }
    void truncatedAtEveryByte();
    void hugeWordAtEveryOffset_data() { records_data(); }
    void hugeWordAtEveryOffset();
    void hugeCounts_data();
    void hugeCounts();
    void flippedBytes_data();
    void flippedBytes();
};

void tst_StreamHostile::initTestCase()
{
    // Thousands of damaged records: their warnings would drown the log.
    QLoggingCategory::setFilterRules(QStringLiteral("vt.ordalis.warning=false"));
}

void tst_StreamHostile::records_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");

    for (int type = IncidenceBase::TypeEvent; type <= IncidenceBase::TypeFreeBusy; ++type) {
        const auto incidence = compactIncidence(IncidenceBase::IncidenceType(type));
        QTest::addRow("incidence-%d", type) << int(Kind::Incidence) << type << bytesOf(incidence);
    }
    const auto event = compactIncidence(IncidenceBase::TypeEvent).staticCast<Event>();
    const Recurrence *recurrence = event->recurrence();
    QTest::newRow("recurrence") << int(Kind::Recurrence) << 0 << bytesOf(recurrence);
    QTest::newRow("rule") << int(Kind::Rule) << 0
                          << bytesOf(static_cast<const RecurrenceRule *>(
                                     recurrence->rRules().last()));
    QTest::newRow("alarm") << int(Kind::Alarm) << 0 << bytesOf(event->alarms().first());
    QTest::newRow("attendee") << int(Kind::Attendee) << 0 << bytesOf(event->attendees().first());
    QTest::newRow("attachment") << int(Kind::Attachment) << 0
                                << bytesOf(event->attachments().first());
    QTest::newRow("conference") << int(Kind::Conference) << 0
                                << bytesOf(event->conferences().first());
    Random random(13);
    QTest::newRow("freebusy-period") << int(Kind::Fb) << 0 << bytesOf(random.freeBusyPeriod());
}

// A record cut short anywhere is a short read, never a success.
void tst_StreamHostile::truncatedAtEveryByte()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QCOMPARE(readAs(Kind(kind), type, bytes), QDataStream::Ok);
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        const QByteArray cut(bytes.constData(), length);
        if (readAs(Kind(kind), type, cut) == QDataStream::Ok) {
            QFAIL(qPrintable(QStringLiteral("a cut after %1 of %2 bytes reads as complete")
                                     .arg(length)
                                     .arg(bytes.size())));
        }
    }
}

// 2^31 or a negative number in place of any four bytes, which catches every count and length
// in the record: whatever the reader makes of it, it allocates only what the input can fill.
void tst_StreamHostile::hugeWordAtEveryOffset()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    const bool bounded = staysWithin(MemoryBudget + 64 * bytes.size(), [&] {
        for (qsizetype at = 0; at + 4 <= bytes.size(); ++at) {
            for (const quint32 value : {0x80000000u, 0xfffffff0u}) {
                readAs(Kind(kind), type, withWord(bytes, at, value));
            }
        }
    });
    QVERIFY(bounded);
}

void tst_StreamHostile::hugeCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("at");

    // Two records that differ only in one list's length; the count is where they first differ.
    const auto row = [](const char *name, const std::function<void(Event &)> &grow) {
        const auto base = compactIncidence(IncidenceBase::TypeEvent).staticCast<Event>();
        const QSharedPointer<Event> grown(static_cast<Event *>(base->clone()));
        grow(*grown);
        const QByteArray a = bytesOf(base.staticCast<IncidenceBase>());
        const QByteArray b = bytesOf(grown.staticCast<IncidenceBase>());
        qsizetype i = 0;
        while (i < a.size() && a.at(i) == b.at(i)) {
            ++i;
        }
        QTest::newRow(name) << a << i - 3;
    };
    row("custom-properties",
        [](Event &e) { e.setNonMORCustomProperty("X-S", QStringLiteral("z")); });
    row("comments", [](Event &e) { e.addComment(QStringLiteral("b")); });
    row("attendees", [](Event &e) { e.addAttendee(Attendee(QString(), QStringLiteral("b@x"))); });
    row("categories", [](Event &e) { e.setCategories(e.categories() << QStringLiteral("b")); });
    row("attachments",
        [](Event &e) { e.addAttachment(Attachment(QStringLiteral("https://x.org/"), QString())); });
    row("alarms", [](Event &e) { e.newAlarm()->setAudioAlarm(QStringLiteral("b")); });
    row("conferences",
        [](Event &e) { e.addConference(Conference(QUrl(), QStringLiteral("b"), {}, {})); });
    row("relations",
        [](Event &e) { e.setRelatedTo(QStringLiteral("b"), Incidence::RelTypeChild); });
    row("rdatetimes", [](Event &e) {
        e.recurrence()->addRDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    });
    row("exrules", [](Event &e) { e.recurrence()->addExRule(new RecurrenceRule); });
    row("rule-byhours", [](Event &e) {
        RecurrenceRule *rule = e.recurrence()->rRules().last();
        rule->setByHours(rule->byHours() << 20);
    });
    row("alarm-addresses", [](Event &e) {
        const QSharedPointer<Alarm> alarm = e.alarms().first();
        alarm->setType(Alarm::Email);
        alarm->addMailAddress(Person(QStringLiteral("b"), QStringLiteral("b@x")));
    });
}

// A count claiming 2^31 elements in a record of a few kilobytes: the read fails at the end of
// the input, having allocated only what the input held.
void tst_StreamHostile::hugeCounts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, at);
    for (const quint32 count : {0x80000000u, 0x7fffffffu}) {
        const QByteArray hostile = withWord(bytes, at, count);
        QVERIFY(staysWithin(MemoryBudget + 64 * bytes.size(), [&hostile] {
            readAs(Kind::Incidence, IncidenceBase::TypeEvent, hostile);
        }));
        // Known to be bounded now, so read again here for the status.
        QVERIFY(readAs(Kind::Incidence, IncidenceBase::TypeEvent, hostile) != QDataStream::Ok);
    }
}

void tst_StreamHostile::flippedBytes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint32>("seed");
    for (int type = IncidenceBase::TypeEvent; type <= IncidenceBase::TypeFreeBusy; ++type) {
        QTest::addRow("incidence-%d", type) << type << quint32(31 + type);
    }
}

// Random bytes changed: a record that still reads as sound is a sound object, which writes
// and reads back to one equal to it.
void tst_StreamHostile::flippedBytes()
{
    QFETCH(int, type);
    QFETCH(quint32, seed);
    const QByteArray bytes = bytesOf(richIncidence(IncidenceBase::IncidenceType(type), seed));
    QRandomGenerator random(seed);
    QList<QByteArray> inputs;
    for (int round = 0; round < 400; ++round) {
        QByteArray flipped = bytes;
        for (int n = int(random.bounded(1, 4)); n > 0; --n) {
            const auto at = qsizetype(random.bounded(qint64(bytes.size())));
            flipped[at] = char(flipped.at(at) ^ char(random.bounded(1, 256)));
        }
        inputs << flipped;
    }
    QVERIFY(staysWithin(MemoryBudget + 64 * bytes.size(), [&inputs, type] {
        for (const QByteArray &input : std::as_const(inputs)) {
            readAs(Kind::Incidence, type, input);
        }
    }));

    int sound = 0;
    for (const QByteArray &input : std::as_const(inputs)) {
        const QSharedPointer<IncidenceBase> read =
                freshIncidence(IncidenceBase::IncidenceType(type));
        if (readInto(input, read) != QDataStream::Ok) {
            continue;
        }
        ++sound;
        const QSharedPointer<IncidenceBase> again =
                freshIncidence(IncidenceBase::IncidenceType(type));
        QCOMPARE(readInto(bytesOf(read), again), QDataStream::Ok);
        if (!hasInvalidAlarm(*read) && !(*again == *read)) {
            QFAIL(qPrintable(QStringLiteral("changes on a second trip: ")
                             + QString::fromLatin1(input.toHex())));
        }
    }
    QVERIFY(sound > 0);
}

QTEST_GUILESS_MAIN(tst_StreamHostile)
#include "tst_streamhostile.moc"
