// SPDX-License-Identifier: LGPL-2.1-or-later
// The records of the value types, rules and recurrences: their exact bytes, round trips of
// random values, and the values a reader must refuse.
#include "ordalisstream_p.h"
#include "streamrandom.h"
#include "testutils.h"

#include <QTest>

#include <Ordalis/ordalis.h>
#include <functional>

using namespace Ordalis;
using namespace StreamTest;
using OrdalisTest::utc;

using ReadsBack = std::function<bool(const QByteArray &)>;
// The rows of goldenBytes carry a ReadsBack in a test data column, and QTest stores and fetches
// columns by their meta type.
Q_DECLARE_METATYPE(ReadsBack)

namespace {

const QDate March10(2024, 3, 10);
const QTime At0930(9, 30, 15, 250);
// The date and time above in their Qt stream forms: Julian day 2460380, 34215250 ms.
const char DateTimeHex[] = "00000000 00258adc  020a1552";

// QByteArray::fromHex skips characters that are not hex digits, so the expected records can be
// spaced into fields.
QByteArray hex(const QByteArray &text)
{
    return QByteArray::fromHex(text);
}

// UTC can be held as a time spec or as the zone QTimeZone::utc(); both count here because both are
// written as the same record.
bool isUtc(const QDateTime &dt)
{
    return dt.timeSpec() == Qt::UTC
            || (dt.timeSpec() == Qt::TimeZone && dt.timeZone() == QTimeZone::utc());
}

// The value is captured by copy: the check runs in goldenBytes(), long after the local it was made
// from in goldenBytes_data() is gone. T needs a default constructor and an equality operator.
template <typename T>
ReadsBack readsBack(const T &value)
{
    return [value](const QByteArray &bytes) {
        T read;
        return readInto(bytes, read) == QDataStream::Ok && read == value;
    };
}

// A date-time record read back must be the same value expressed the same way.
ReadsBack readsBackIdentical(const QDateTime &value)
{
    return [value](const QByteArray &bytes) {
        QDataStream in(bytes);
        const QDateTime read = deserializeZentimeAsQDateTime(in);
        // The expected spec is not simply that of the value: a date-time written in the zone UTC
        // has the spec Qt::TimeZone but comes back as Qt::UTC.
        return in.status() == QDataStream::Ok && identical(read, value)
                && read.timeSpec() == (isUtc(value) ? Qt::UTC : value.timeSpec());
    };
}

// Calls the record writer by name, since QDateTime has a stream operator of its own in Qt whose
// layout is not the one tested here.
QByteArray dateTimeBytes(const QDateTime &dt)
{
    return writtenBy([&dt](QDataStream &out) { Stream::writeDateTimeRecord(out, dt); });
}

// The uid and both timestamps are fixed, because goldenBytes() compares the record byte for byte
// and needs the same bytes in every run.
QSharedPointer<Event> smallEvent()
{
    auto event = QSharedPointer<Event>::create();
    event->setUid(QStringLiteral("u1"));
    event->setDtStart(utc(2024, 3, 10, 9));
    event->setDtEnd(utc(2024, 3, 10, 10));
    event->setSummary(QStringLiteral("Hi"));
    event->setCreated(utc(2024, 3, 1, 12));
    event->setLastModified(utc(2024, 3, 1, 12));
    return event;
}

} // namespace

// The tests work in pairs with their _data slots, which QTest finds by name and runs first to fill
// the rows. goldenBytes() pins the exact layout, roundTrip() and dateTimeForms() check that writer
// and reader agree, and refusedValues() feeds records spoiled by hand. The remaining tests each
// take one rule that neither a fixed record nor a random value would show clearly, such as what is
// left out of a record or rebuilt on reading.
class tst_StreamRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldenBytes_data();
    void goldenBytes();
    void roundTrip_data();
    void roundTrip();
    void dateTimeForms_data();
    void dateTimeForms();
    void unknownZones_data();
    void unknownZones();
    void refusedValues_data();
    void refusedValues();
    void urls_data();
    void urls();
    void volatilePropertiesStayBehind();
    void attendeeKeepsItsTexts();
    void attachmentCacheIsNotTrusted();
    void alarmRadiusTravels();
    void recurrenceKeepsItsInvariants();
    void ruleIsRebuiltWithoutNotifying();
    void ruleWithHugeStepIsClamped();
    void nullPointersTouchNothing();
};

// A row holds the bytes written now, the bytes they must equal, and a check that reads the
// expected bytes back. A change to the layout shows up here even if writer and reader change
// together and still agree with each other.
void tst_StreamRecords::goldenBytes_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<ReadsBack>("readsBack");

    const Duration seconds(90, Duration::Seconds);
    // The length comes first as a signed 32-bit number, then one byte for the unit: 0x5a is 90
    // with 00 for seconds, and fffffffe is -2 with 01 for days.
    QTest::newRow("duration-seconds")
            << bytesOf(seconds) << hex("0000005a 00") << readsBack(seconds);
    const Duration days(-2, Duration::Days);
    QTest::newRow("duration-days") << bytesOf(days) << hex("fffffffe 01") << readsBack(days);

    const QDateTime start(March10, At0930, Qt::UTC);
    const Period byDuration(start, Duration(2, Duration::Days));
    // The end is written as a full date-time even when the period was made from a duration: day
    // 0x258ade is two days after 0x258adc. The two closing bytes are both 1 here and both 0 in the
    // period made from an end.
    QTest::newRow("period-by-duration")
            << bytesOf(byDuration)
            << hex(QByteArray(DateTimeHex) + " 75 00  00000000 00258ade 020a1552 75 00  01 01")
            << readsBack(byDuration);
    const Period byEnd(start, start.addSecs(60));
    // The times differ by 0x020affb2 - 0x020a1552 = 0xea60, which is 60000 ms, the 60 seconds
    // added above.
    QTest::newRow("period-by-end")
            << bytesOf(byEnd)
            << hex(QByteArray(DateTimeHex) + " 75 00  00000000 00258adc 020affb2 75 00  00 00")
            << readsBack(byEnd);

    const QDateTime local = DateTimeUtils::makeLocalDateTime(March10, At0930);
    // After date and time comes one letter for the way the value is expressed: 0x63 'c' for local
    // time, 0x75 'u' for UTC, 0x6f 'o' for an offset, 0x7a 'z' for a zone. Offset and zone put
    // their own data between the letter and the closing zero byte.
    QTest::newRow("datetime-local")
            << dateTimeBytes(local) << hex(QByteArray(DateTimeHex) + " 63 00")
            << readsBackIdentical(local);
    QTest::newRow("datetime-utc") << dateTimeBytes(start) << hex(QByteArray(DateTimeHex) + " 75 00")
                                  << readsBackIdentical(start);
    // Qt 6.4 also expresses UTC as the zone "UTC": the same record.
    const QDateTime utcZone(March10, At0930, QTimeZone::utc());
    QTest::newRow("datetime-utc-zone")
            << dateTimeBytes(utcZone) << hex(QByteArray(DateTimeHex) + " 75 00")
            << readsBackIdentical(utcZone);
    const QDateTime offset(March10, At0930, Qt::OffsetFromUTC, 3600);
    // The offset follows its letter as 32-bit seconds: 0xe10 is 3600.
    QTest::newRow("datetime-offset")
            << dateTimeBytes(offset) << hex(QByteArray(DateTimeHex) + " 6f 00000e10 00")
            << readsBackIdentical(offset);
    const QDateTime zoned =
            DateTimeUtils::makeDateTime(March10, At0930, QTimeZone("Europe/Berlin"));
    // The zone id is a QString in Qt's stream form: the length in bytes, 0x1a = 26, then the 13
    // UTF-16 units of "Europe/Berlin".
    QTest::newRow("datetime-zone")
            << dateTimeBytes(zoned)
            << hex(QByteArray(DateTimeHex)
                   + " 7a 0000001a 0045 0075 0072 006f 0070 0065 002f 0042 0065 0072 006c 0069 "
                     "006e 00")
            << readsBackIdentical(zoned);
    // A null QDate is streamed as the smallest 64-bit number and a null QTime as -1. The letter is
    // that of local time, the spec of a default QDateTime.
    QTest::newRow("datetime-invalid")
            << dateTimeBytes(QDateTime()) << hex("80000000 00000000 ffffffff 63 00")
            << readsBackIdentical(QDateTime());

    // Held by a shared pointer because the check below captures it and runs after this function
    // has returned.
    auto rule = std::make_shared<RecurrenceRule>();
    rule->setRecurrenceType(RecurrenceRule::PeriodWeekly);
    rule->setStartDt(utc(2024, 1, 1, 9));
    rule->setFrequency(2);
    rule->setDuration(3);
    // WDayPos takes the position first and the weekday second, but the record has them the other
    // way round: 0001 00000000 is weekday 1 at position 0.
    rule->setByDays({RecurrenceRule::WDayPos(0, 1), RecurrenceRule::WDayPos(0, 3)});
    // Each constraint: year, month, day, hour 9, minute 0, second 0, weekday, position,
    // week number, year day, week start 1, the zone "UTC", false.
    const auto constraint = [](const char *weekday) -> QByteArray {
        return "00000000 00000000 00000000 00000009 00000000 00000000 " + QByteArray(weekday)
                + " 00000000 00000000 00000000 00000001  7a 00000006 0055 0054 0043  00 ";
    };
    // The two weekdays give two constraints at the end of the record, and the hour 9 in them comes
    // from the start, 01ee6280 = 32400000 ms. The invalid date-time after the duration is the end,
    // as this rule is bounded by a count of 3.
    QTest::newRow("weekly-rule")
            << bytesOf(static_cast<const RecurrenceRule *>(rule.get()))
            << hex("ffffffff  00000005  00000000 00258a97 01ee6280 75 00  00000002 00000003  "
                   "80000000 00000000 ffffffff 63 00  00000000 00000000 00000000  "
                   "00000002 0001 00000000 0003 00000000  "
                   "00000000 00000000 00000000 00000000 00000000  0001  00000002 "
                   + constraint("00000001") + constraint("00000003") + " 00 00 00000000 00")
            << ReadsBack([rule](const QByteArray &bytes) {
                   RecurrenceRule read;
                   QDataStream in(bytes);
                   in >> &read;
                   return in.status() == QDataStream::Ok && read == *rule;
               });

    const QSharedPointer<Event> event = smallEvent();
    const QByteArray createdHex = "00000000 00258ad3 02932e00 75 00";
    const QByteArray invalidHex = "80000000 00000000 ffffffff 63 00";
    // Landmarks for finding a field in the record: 0075 0031 is the uid "u1", 0048 0069 the
    // summary "Hi", 01ee6280 the start at 9:00 and 02255100 the end at 10:00. The record is
    // written through the base class pointer.
    QTest::newRow("small-event")
            << bytesOf(event.staticCast<IncidenceBase>())
            << hex("ca1c012e 00000002 00000000  00000000 00000000  " + createdHex
                   + " 00000000 00258adc 01ee6280 75 00  ffffffff ffffffff 00000000  "
                     "00000004 0075 0031  00000000 00  00 00  00000000 00000000  00000000  "
                     "ffffffff  "
                   + createdHex
                   + " 00000000  ffffffff 00  00000004 0048 0069 00  ffffffff 00  "
                     "00000000 00000000  ffffffff  00000000  ffffffff  406fe00000000000 "
                     "406fe00000000000 00  "
                   + invalidHex
                   + " 00 00  00000000 00000000  00  00000000 00000000 00000000  00000000  "
                     "00000000 00258adc 02255100 75 00  01 00000000 00 00  ffffffff")
            << ReadsBack([event](const QByteArray &bytes) {
                   // Both pointers share one event, so the comparison on the derived type holds
                   // only if the reader fills the object it is given instead of putting another
                   // one in its place. The last modification is compared by itself, whatever the
                   // equality of Event covers.
                   auto read = QSharedPointer<Event>::create();
                   QSharedPointer<IncidenceBase> base = read;
                   return readInto(bytes, base) == QDataStream::Ok && *read == *event
                           && read->lastModified() == event->lastModified();
               });
}

void tst_StreamRecords::goldenBytes()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    QFETCH(ReadsBack, readsBack);
    // Compared as spaced hex text, so that a failure prints the bytes in readable form.
    QCOMPARE(written.toHex(' '), expected.toHex(' '));
    // The literal bytes are read, not those just written, which ties the reader to the fixed
    // layout as well.
    QVERIFY(readsBack(expected));
}

void tst_StreamRecords::roundTrip_data()
{
    QTest::addColumn<QString>("type");
    // The names select the branches in roundTrip(). A name without a branch leaves the result
    // false there, so it fails at the first seed instead of passing unnoticed.
    for (const char *type : {"Duration", "Period", "Person", "CustomProperties", "Attendee",
                             "Attachment", "Conference", "Alarm", "WDayPos", "FreeBusyPeriod",
                             "RecurrenceRule", "Recurrence", "QDateTime"}) {
        QTest::newRow(type) << QString::fromLatin1(type);
    }
}

namespace {

// For types whose equality alone is the check. Branches that compare further fields do the read
// themselves.
template <typename T>
bool sameAfterRoundTrip(const T &value)
{
    T read;
    return readInto(bytesOf(value), read) == QDataStream::Ok && read == value;
}

} // namespace

// Random values made through the API, written, read into fresh objects: equal, every time.
void tst_StreamRecords::roundTrip()
{
    QFETCH(QString, type);
    for (quint32 seed = 1; seed <= 150; ++seed) {
        // The generator is built anew for every seed, so no draw carries over from the seed before
        // and naming one seed in the failure is enough to find the value again.
        Random random(seed);
        bool same = false;
        if (type == QLatin1String("Duration")) {
            same = sameAfterRoundTrip(random.duration());
        } else if (type == QLatin1String("Period")) {
            same = sameAfterRoundTrip(random.period());
        } else if (type == QLatin1String("Person")) {
            same = sameAfterRoundTrip(random.person());
        } else if (type == QLatin1String("CustomProperties")) {
            CustomProperties properties;
            random.fillCustomProperties(properties);
            CustomProperties read;
            // Compared in both directions, so that an equality looking at the entries of one side
            // would not hide a property lost or added on the way.
            same = readInto(bytesOf(properties), read) == QDataStream::Ok && read == properties
                    && properties == read;
        } else if (type == QLatin1String("Attendee")) {
            const Attendee attendee = random.attendee();
            Attendee read;
            // The custom properties are compared separately, so the result does not depend on
            // whether the equality of Attendee includes them.
            same = readInto(bytesOf(attendee), read) == QDataStream::Ok && read == attendee
                    && read.customProperties() == attendee.customProperties();
        } else if (type == QLatin1String("Attachment")) {
            const Attachment attachment = random.attachment();
            Attachment read;
            same = readInto(bytesOf(attachment), read) == QDataStream::Ok && read == attachment
                    && read.mimeType() == attachment.mimeType() && read.data() == attachment.data();
        } else if (type == QLatin1String("Conference")) {
            const Conference conference = random.conference();
            Conference read;
            same = readInto(bytesOf(conference), read) == QDataStream::Ok && read == conference
                    && read.customProperties() == conference.customProperties();
        } else if (type == QLatin1String("Alarm")) {
            auto alarm = QSharedPointer<Alarm>::create(nullptr);
            random.fillAlarm(*alarm);
            // The target must exist before the read: a null alarm pointer makes the reader do
            // nothing, as nullPointersTouchNothing() shows.
            auto read = QSharedPointer<Alarm>::create(nullptr);
            same = readInto(bytesOf(alarm), read) == QDataStream::Ok && *read == *alarm
                    && read->hasLocationRadius() == alarm->hasLocationRadius()
                    && read->locationRadius() == alarm->locationRadius();
        } else if (type == QLatin1String("WDayPos")) {
            // No weekday occurs more than 53 times in a year, hence the bound for the position in
            // both directions; weekdays run from 1 to 7.
            same = sameAfterRoundTrip(
                    RecurrenceRule::WDayPos(random.bounded(-53, 53), short(random.bounded(1, 7))));
        } else if (type == QLatin1String("FreeBusyPeriod")) {
            const FreeBusyPeriod period = random.freeBusyPeriod();
            FreeBusyPeriod read;
            same = readInto(bytesOf(period), read) == QDataStream::Ok && read == period
                    && read.summary() == period.summary() && read.location() == period.location()
                    && read.type() == period.type();
        } else if (type == QLatin1String("RecurrenceRule")) {
            // The generator hands over a bare pointer, and the unique_ptr takes ownership so that
            // the rule is freed at the end of each seed.
            const std::unique_ptr<RecurrenceRule> rule(random.rule(random.dateTime()));
            RecurrenceRule read;
            // The stream keeps its own shared copy of the array, so reading from a temporary is
            // fine.
            QDataStream in(bytesOf(static_cast<const RecurrenceRule *>(rule.get())));
            in >> &read;
            same = in.status() == QDataStream::Ok && read == *rule && read.rrule() == rule->rrule();
        } else if (type == QLatin1String("Recurrence")) {
            Recurrence recurrence;
            random.fillRecurrence(recurrence);
            Recurrence read;
            QDataStream in(bytesOf(static_cast<const Recurrence *>(&recurrence)));
            in >> &read;
            same = in.status() == QDataStream::Ok && read == recurrence;
        } else if (type == QLatin1String("QDateTime")) {
            const QDateTime dt = random.dateTime();
            QDataStream in(dateTimeBytes(dt));
            // The status says something only after the read, and && guarantees that order.
            same = identical(deserializeZentimeAsQDateTime(in), dt)
                    && in.status() == QDataStream::Ok;
        }
        if (!same) {
            QFAIL(qPrintable(QStringLiteral("seed %1 does not survive the round trip").arg(seed)));
        }
    }
}

void tst_StreamRecords::dateTimeForms_data()
{
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<int>("spec");
    QTest::addColumn<QByteArray>("zoneId");
    QTest::addColumn<int>("offset");

    QTest::newRow("named-zone") << DateTimeUtils::makeDateTime(March10, At0930,
                                                               QTimeZone("Asia/Kolkata"))
                                << int(Qt::TimeZone) << QByteArray("Asia/Kolkata") << 19800;
    // The id is taken from Qt instead of being spelled out, because how a fixed-offset zone is
    // named is Qt's choice.
    QTest::newRow("fixed-offset-zone")
            << DateTimeUtils::makeDateTime(March10, At0930, QTimeZone(-5 * 3600))
            << int(Qt::TimeZone) << QTimeZone(-5 * 3600).id() << -5 * 3600;
    // The same 19800 seconds as Asia/Kolkata above, but without a zone: the two rows differ in
    // spec alone, so a reader that swapped one form for the other would fail one of them.
    QTest::newRow("offset") << QDateTime(March10, At0930, Qt::OffsetFromUTC, 5 * 3600 + 1800)
                            << int(Qt::OffsetFromUTC) << QByteArray() << 5 * 3600 + 1800;
    QTest::newRow("utc") << QDateTime(March10, At0930, Qt::UTC) << int(Qt::UTC) << QByteArray()
                         << 0;
    QTest::newRow("utc-zone") << QDateTime(March10, At0930, QTimeZone::utc()) << int(Qt::UTC)
                              << QByteArray() << 0;
    // The 3600 holds only if the local zone of the test process is one hour ahead of UTC on 10
    // March.
    QTest::newRow("local") << DateTimeUtils::makeLocalDateTime(March10, At0930)
                           << int(Qt::LocalTime) << QByteArray() << 3600;
}

// Each form comes back the way it was expressed: a fixed offset as an offset, not as a zone.
void tst_StreamRecords::dateTimeForms()
{
    QFETCH(QDateTime, written);
    QFETCH(int, spec);
    QFETCH(QByteArray, zoneId);
    QFETCH(int, offset);

    QDataStream in(dateTimeBytes(written));
    const QDateTime read = deserializeZentimeAsQDateTime(in);
    QCOMPARE(in.status(), QDataStream::Ok);
    // The closing byte has to be consumed too, or the next value in a longer stream would be read
    // one byte early.
    QVERIFY(in.atEnd());
    COMPARE_IDENTICAL(read, written);
    QCOMPARE(int(read.timeSpec()), spec);
    QCOMPARE(read.offsetFromUtc(), offset);
    // Rows not expressed in a zone leave the id empty, and the check is skipped for them.
    if (!zoneId.isEmpty()) {
        QCOMPARE(read.timeZone().id(), zoneId);
    }
}

void tst_StreamRecords::unknownZones_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("unknown") << QStringLiteral("Mars/Olympus_Mons");
    QTest::newRow("path") << QStringLiteral("../../../../etc/passwd");
    QTest::newRow("null") << QString();
}

// A zone the resolver does not accept gives an invalid date-time, but the stream is sound.
void tst_StreamRecords::unknownZones()
{
    QFETCH(QString, id);
    const QByteArray bytes = writtenBy([&id](QDataStream &out) {
        // Written field by field, so that the id reaches the reader without a QTimeZone being made
        // from it. The 42 after the record is a marker: it is read correctly only if the reader
        // consumed the whole record in spite of the unusable id.
        out << March10 << At0930 << qint8('z') << id << qint8(0) << qint32(42);
    });
    QDataStream in(bytes);
    const QDateTime read = deserializeZentimeAsQDateTime(in);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(!read.isValid());
    qint32 next = 0;
    in >> next;
    QCOMPARE(next, 42);
}

namespace {

// Names the type under test in a row of refusedValues(). It passes through the table as an int and
// is cast back for the switch.
enum class Reader { DateTime, Attendee, Alarm, CustomProperties, Rule, Recurrence, FbPeriod };

// @p bytes with the 32-bit value at @p at replaced by @p value.
QByteArray patched(QByteArray bytes, qsizetype at, qint32 value)
{
    return bytes.replace(at, 4, writtenBy([value](QDataStream &out) { out << value; }));
}

// The position of a 32-bit field that differs between two records of the same layout.
qsizetype fieldAt(const QByteArray &a, const QByteArray &b)
{
    qsizetype i = 0;
    while (i < a.size() && a.at(i) == b.at(i)) {
        ++i;
    }
    return i - 3;
}

QByteArray attendeeWith(Attendee::Role role)
{
    Attendee a(QStringLiteral("n"), QStringLiteral("e@x.org"));
    a.setRole(role);
    return bytesOf(a);
}

// Called with two snooze times one second apart to give fieldAt() its pair of records.
QByteArray alarmWith(int snooze, Alarm::Type type = Alarm::Display)
{
    auto alarm = QSharedPointer<Alarm>::create(nullptr);
    alarm->setType(type);
    alarm->setSnoozeTime(Duration(snooze, Duration::Seconds));
    return bytesOf(alarm);
}

QByteArray ruleWith(int frequency, RecurrenceRule::PeriodType period)
{
    RecurrenceRule rule;
    rule.setRecurrenceType(period);
    rule.setFrequency(frequency);
    return bytesOf(static_cast<const RecurrenceRule *>(&rule));
}

// Builds the record by hand, so that a name reaches the reader without passing through a setter.
// It is a map in Qt's stream form, a count of 1 with name and value, followed by a second, empty
// map.
QByteArray propertiesNamed(const QByteArray &name)
{
    return writtenBy([&name](QDataStream &out) {
        out << quint32(1) << name << QStringLiteral("v") << quint32(0);
    });
}

} // namespace

void tst_StreamRecords::refusedValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("reader");

    const auto row = [](const char *name, const QByteArray &bytes, Reader reader) {
        QTest::newRow(name) << bytes << int(reader);
    };
    // The letter 'x' is none of the four the record knows: c, u, o and z.
    row("datetime-spec",
        writtenBy([](QDataStream &out) { out << March10 << At0930 << qint8('x') << qint8(0); }),
        Reader::DateTime);
    // 25 hours are 90000 seconds, more than the 86400 of a day.
    row("datetime-offset-beyond-a-day", writtenBy([](QDataStream &out) {
            out << March10 << At0930 << qint8('o') << qint32(25 * 3600) << qint8(0);
        }),
        Reader::DateTime);

    const QByteArray chair = attendeeWith(Attendee::Chair);
    const qsizetype role = fieldAt(chair, attendeeWith(Attendee::OptParticipant));
    // The participation status directly follows the role, so its position is found by adding the
    // four bytes of the role. The values 4 and -1 try the role on both sides of its range.
    row("attendee-role", patched(chair, role, 4), Reader::Attendee);
    row("attendee-status", patched(chair, role + 4, 8), Reader::Attendee);
    row("attendee-role-negative", patched(chair, role, -1), Reader::Attendee);

    const QByteArray alarm = alarmWith(300);
    const qsizetype snooze = fieldAt(alarm, alarmWith(301));
    row("alarm-snooze-zero", patched(alarm, snooze, 0), Reader::Alarm);
    row("alarm-snooze-negative", patched(alarm, snooze, -5), Reader::Alarm);
    // The type is the first field of an alarm's record, so its position needs no search.
    row("alarm-type", patched(alarm, 0, 5), Reader::Alarm);

    const QByteArray rule = ruleWith(3, RecurrenceRule::PeriodDaily);
    // One record serves both rows; it is compared once with a rule of another interval and once
    // with a rule of another period to find the two fields.
    const qsizetype frequency = fieldAt(rule, ruleWith(4, RecurrenceRule::PeriodDaily));
    const qsizetype period = fieldAt(rule, ruleWith(3, RecurrenceRule::PeriodWeekly));
    row("rule-period", patched(rule, period, 8), Reader::Rule);
    row("rule-interval", patched(rule, frequency, -1), Reader::Rule);

    Recurrence recurrence;
    const QByteArray unclassified = bytesOf(static_cast<const Recurrence *>(&recurrence));
    recurrence.setDaily(1);
    // Called for its effect: asking for the type works it out and stores it, so the record written
    // next carries a memo that differs from the one taken before the rule was set.
    recurrence.recurrenceType();
    const QByteArray classified = bytesOf(static_cast<const Recurrence *>(&recurrence));
    // The classification memo is 16 bits, between the start and the flags.
    QByteArray badType = unclassified;
    // The memos differ in their low byte, and fieldAt() counts back three bytes from there, as for
    // a 32-bit field. Adding 2 gives the high byte of the 16-bit memo. The longer record with the
    // rule is cut to the length of the other.
    const qsizetype memo = fieldAt(unclassified, classified.left(unclassified.size())) + 2;
    badType[memo] = char(0);
    badType[memo + 1] = char(11);
    row("recurrence-type-memo", badType, Reader::Recurrence);

    // Three ways for a name to fail: an underscore, a volatile property, which a writer leaves
    // out, and a standard name without the X- prefix.
    row("property-name-invalid", propertiesNamed("X-A_B"), Reader::CustomProperties);
    row("property-name-volatile", propertiesNamed("X-MOR-VOLATILE-A"), Reader::CustomProperties);
    row("property-name-not-x", propertiesNamed("SUMMARY"), Reader::CustomProperties);

    FreeBusyPeriod fb(QDateTime(March10, At0930, Qt::UTC), Duration(60, Duration::Seconds));
    fb.setType(FreeBusyPeriod::FbBusy);
    const QByteArray fbBytes = bytesOf(fb);
    // The type is the last field of the record, so it is reached from the end.
    row("freebusy-type", patched(fbBytes, fbBytes.size() - 4, 5), Reader::FbPeriod);
}

// Values no writer produces set ReadCorruptData and leave the target as it was.
void tst_StreamRecords::refusedValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, reader);

    QDataStream::Status status = QDataStream::Ok;
    // Starts as false, so a reader without a case in the switch would fail the test.
    bool untouched = false;
    switch (Reader(reader)) {
    case Reader::DateTime: {
        QDateTime dt = QDateTime(March10, At0930, Qt::UTC);
        const QDateTime before = dt;
        QDataStream in(bytes);
        deserializeZentimeAsQDateTime(in, dt);
        status = in.status();
        untouched = identical(dt, before);
        break;
    }
    case Reader::Attendee: {
        Attendee attendee(QStringLiteral("old"), QStringLiteral("old@x.org"));
        const Attendee before = attendee;
        status = readInto(bytes, attendee);
        untouched = attendee == before;
        break;
    }
    case Reader::Alarm: {
        auto alarm = QSharedPointer<Alarm>::create(nullptr);
        alarm->setAudioAlarm(QStringLiteral("bell"));
        // A copy of the alarm, not a second pointer to it; a pointer would change along with the
        // target and the comparison would always hold.
        const Alarm before = *alarm;
        status = readInto(bytes, alarm);
        untouched = *alarm == before;
        break;
    }
    case Reader::CustomProperties: {
        CustomProperties properties;
        // The property is absent from the records read here, so losing it would show that the
        // target was emptied before the names were checked.
        properties.setNonMORCustomProperty("X-KEPT", QStringLiteral("1"));
        status = readInto(bytes, properties);
        untouched = properties.nonMORCustomProperty("X-KEPT") == QLatin1String("1");
        break;
    }
    case Reader::Rule: {
        RecurrenceRule rule;
        // The records hold a daily rule, so a monthly one that is still monthly shows that not
        // even the fields before the bad one were stored.
        rule.setRecurrenceType(RecurrenceRule::PeriodMonthly);
        QDataStream in(bytes);
        in >> &rule;
        status = in.status();
        untouched = rule.recurrenceType() == RecurrenceRule::PeriodMonthly;
        break;
    }
    case Reader::Recurrence: {
        Recurrence recurrence;
        recurrence.addRDate(March10);
        QDataStream in(bytes);
        in >> &recurrence;
        status = in.status();
        untouched = recurrence.rDates() == QList<QDate>{March10};
        break;
    }
    case Reader::FbPeriod: {
        // The target starts out invalid while the period in the record is valid, apart from its
        // type: a target that is still invalid has taken over nothing.
        FreeBusyPeriod period;
        status = readInto(bytes, period);
        untouched = !period.isValid();
        break;
    }
    }
    QCOMPARE(status, QDataStream::ReadCorruptData);
    QVERIFY(untouched);
}

void tst_StreamRecords::urls_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("sound");
    QTest::newRow("as-qt-writes") << QByteArray("https://example.org/a%20b?q=1#top") << true;
    QTest::newRow("raw-hash-in-fragment") << QByteArray("https://x.org/p#a#b") << true;
    // The blank after \x01 belongs to the text and also ends the escape, which would otherwise go
    // on for as long as hex digits follow.
    QTest::newRow("raw-bytes") << QByteArray("http://x.org/\xb6\x01 z") << true;
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("does-not-parse") << QByteArray("http://[::1") << false;
}

// A URL that reads at all comes back the same from a second trip; text that does not parse is
// refused, where Qt would keep an invalid URL that its writer writes back as an empty one.
void tst_StreamRecords::urls()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, sound);
    const QByteArray bytes = writtenBy([&text](QDataStream &out) {
        // Qt streams a QUrl as a byte array of its encoded text, so raw text can stand in its
        // place and reach the reader without QUrl normalising it first. The two zero counts are
        // the empty maps of the custom properties.
        out << text << QStringLiteral("label") << QStringList() << QString() << quint32(0)
            << quint32(0);
    });
    Conference read;
    const QDataStream::Status status = readInto(bytes, read);
    QCOMPARE(status, sound ? QDataStream::Ok : QDataStream::ReadCorruptData);
    if (sound) {
        Conference again;
        QCOMPARE(readInto(bytesOf(read), again), QDataStream::Ok);
        // The second trip is compared with the first result, not with the raw text, since parsing
        // may have changed how the text is encoded.
        QCOMPARE(again.uri(), read.uri());
        QCOMPARE(again, read);
    }
}

void tst_StreamRecords::volatilePropertiesStayBehind()
{
    CustomProperties properties;
    properties.setCustomProperty("VOLATILE", "SCRATCH", QStringLiteral("x"));
    properties.setNonMORCustomProperty("X-KEPT", QStringLiteral("1"), QStringLiteral("A=B"));
    CustomProperties read;
    // The target has a volatile property of its own. The expected map holds X-KEPT alone, so
    // reading replaces the old content instead of adding to it, and SCRATCH is not in the record.
    read.setCustomProperty("VOLATILE", "OLD", QStringLiteral("y"));
    QCOMPARE(readInto(bytesOf(properties), read), QDataStream::Ok);
    const QMap<QByteArray, QString> expected{{"X-KEPT", QStringLiteral("1")}};
    QCOMPARE(read.customProperties(), expected);
    QCOMPARE(read.nonMORCustomPropertyParameters("X-KEPT"), QStringLiteral("A=B"));
}

// The names and addresses come back as they were stored, whatever they look like.
void tst_StreamRecords::attendeeKeepsItsTexts()
{
    // The constructor takes one "mailto:" off the name and leaves "mailto:Ann". A reader that
    // passed the stored text through the same step would take off the second one too and return
    // "Ann".
    Attendee attendee(QStringLiteral("mailto:mailto:Ann"), QStringLiteral("MAILTO:mailto:a@x.org"));
    attendee.setCuType(QStringLiteral("x-robot"));
    QCOMPARE(attendee.name(), QStringLiteral("mailto:Ann"));
    Attendee read;
    QCOMPARE(readInto(bytesOf(attendee), read), QDataStream::Ok);
    QCOMPARE(read, attendee);
    QCOMPARE(read.name(), attendee.name());
    QCOMPARE(read.email(), attendee.email());
    // A type outside the known ones is Unknown as a value, while its text is kept in upper case;
    // both have to come back.
    QCOMPARE(read.cuType(), Attendee::Unknown);
    QCOMPARE(read.cuTypeStr(), QStringLiteral("X-ROBOT"));

    // A generated uid travels as the attendee's uid.
    const Attendee noUid(QStringLiteral("B"), QStringLiteral("b@x.org"));
    // Asked for before writing, so that the uid exists and can be compared. A reader that left it
    // out would let the new attendee generate a different one.
    const QString generated = noUid.uid();
    Attendee readNoUid;
    QCOMPARE(readInto(bytesOf(noUid), readNoUid), QDataStream::Ok);
    QCOMPARE(readNoUid.uid(), generated);
}

// The size in the record is a cache: a lying one, or the decoded bytes of an attachment read
// over, must not survive.
void tst_StreamRecords::attachmentCacheIsNotTrusted()
{
    Attachment attachment;
    attachment.setDecodedData("hello");
    QCOMPARE(attachment.size(), 5);
    QByteArray bytes = bytesOf(attachment);
    // The size is the first field of the record, so 5 becomes 4000 while the content stays
    // "hello".
    bytes = patched(bytes, 0, 4000);

    Attachment read;
    // This content is 24 bytes long, so a stale size, the false 4000 and the right 5 can be told
    // apart.
    read.setDecodedData("an older, longer content");
    QCOMPARE(readInto(bytes, read), QDataStream::Ok);
    QCOMPARE(read.size(), 5);
    QCOMPARE(read.decodedData(), QByteArray("hello"));
    QCOMPARE(read, attachment);
}

void tst_StreamRecords::alarmRadiusTravels()
{
    auto alarm = QSharedPointer<Alarm>::create(nullptr);
    alarm->setDisplayAlarm(QStringLiteral("go"));
    alarm->setLocationRadius(250);
    alarm->setHasLocationRadius(true);
    alarm->setNonMORCustomProperty("X-OWN", QStringLiteral("1"));
    auto read = QSharedPointer<Alarm>::create(nullptr);
    QCOMPARE(readInto(bytesOf(alarm), read), QDataStream::Ok);
    QVERIFY(read->hasLocationRadius());
    QCOMPARE(read->locationRadius(), 250);
    // The custom property set on the alarm is not part of its record. The comparison below still
    // holds, so the equality of Alarm does not take these properties into account.
    QVERIFY(read->customProperties().isEmpty());
    QCOMPARE(*read, *alarm);
}

// Lists come back sorted and without duplicates, and every period's start is a date-time of
// the recurrence, as the setters keep them.
void tst_StreamRecords::recurrenceKeepsItsInvariants()
{
    const QDateTime a = utc(2024, 5, 1, 9);
    const QDateTime b = utc(2024, 5, 2, 9);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The record is written by hand with input that the setters would not keep: b twice, out of
    // order, and an invalid date-time. Reading must give a, b, and then a + 7 days, which comes
    // from the period alone.
    Stream::writeDateTimeList(out, {b, a, b, QDateTime()});
    // A map with one entry, the start as key and the period as value. The start is left out of the
    // list above on purpose, so the reader has to add it.
    out << quint32(1) << a.addDays(7) << Period(a.addDays(7), Duration(3600, Duration::Seconds));
    Stream::writeDateTimeList(out, {});
    out << QList<QDate>{QDate(2024, 6, 2), QDate(2024, 6, 1), QDate(2024, 6, 2)};
    Stream::writeDateTimeRecord(out, a);
    // The memo, the two flags, an empty list of dates and two zero counts, so no rules follow.
    out << qint16(255) << false << false << QList<QDate>() << qint32(0) << qint32(0);

    Recurrence read;
    QDataStream in(bytes);
    in >> &read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.rDateTimes(), (QList<QDateTime>{a, b, a.addDays(7)}));
    QCOMPARE(read.rDates(), (QList<QDate>{QDate(2024, 6, 1), QDate(2024, 6, 2)}));
    QCOMPARE(read.rDateTimePeriod(a.addDays(7)),
             Period(a.addDays(7), Duration(3600, Duration::Seconds)));
    QVERIFY(in.atEnd());
}

namespace {

struct CountingObserver : Recurrence::RecurrenceObserver
{
    void recurrenceUpdated(Recurrence *) override { ++calls; }
    int calls = 0;
};

} // namespace

// The rule read answers like the one written, though only its definition travelled; reading
// tells nobody, later changes of the rules do.
void tst_StreamRecords::ruleIsRebuiltWithoutNotifying()
{
    Recurrence recurrence;
    // The last day of each month from 31 January, six times: 31 January, 29 February, 31 March, 30
    // April, 31 May and 30 June 2024. The months differ in length, so the occurrences compared
    // below depend on the rule having been rebuilt correctly.
    recurrence.setStartDateTime(utc(2024, 1, 31, 9), false);
    recurrence.setMonthly(1);
    recurrence.addMonthlyDate(-1);
    recurrence.setDuration(6);

    Recurrence read;
    CountingObserver observer;
    // Registered before the read, so any notification sent during it would be counted.
    read.addObserver(&observer);
    QDataStream in(bytesOf(static_cast<const Recurrence *>(&recurrence)));
    in >> &read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(observer.calls, 0);
    QCOMPARE(read, recurrence);
    QCOMPARE(read.recurrenceType(), ushort(Recurrence::RecurMonthlyDay));
    QCOMPARE(read.endDateTime(), recurrence.endDateTime());
    const QDateTime from = utc(2024, 1, 1, 0);
    const QDateTime to = utc(2025, 1, 1, 0);
    QCOMPARE(read.timesInInterval(from, to), recurrence.timesInInterval(from, to));

    // The rule was made by the reader, so this call reaches the observer only if the reader
    // connected the rule to its recurrence. Exactly one notification is expected for one change.
    read.defaultRRule()->setFrequency(2);
    QCOMPARE(observer.calls, 1);
}

// 3600 s times an interval of a million hours does not fit the record's 32 bits: written
// clamped with a warning, read back to the same occurrences.
void tst_StreamRecords::ruleWithHugeStepIsClamped()
{
    RecurrenceRule rule;
    rule.setRecurrenceType(RecurrenceRule::PeriodHourly);
    rule.setStartDt(utc(2000, 1, 1, 0));
    rule.setFrequency(1000000);
    // The text is set explicitly because the warning quotes it, and the expected message below
    // must match word for word.
    rule.setRRule(QStringLiteral("FREQ=HOURLY;INTERVAL=1000000"));
    // Has to come before the write. QTest also fails the test if the announced message never
    // appears.
    QTest::ignoreMessage(QtWarningMsg,
                         "Recurrence rule's fixed step too large for the stream, "
                         "written clamped: FREQ=HOURLY;INTERVAL=1000000");
    const QByteArray bytes = bytesOf(static_cast<const RecurrenceRule *>(&rule));
    // The step is the last number before the closing byte. 3600 * 1000000 = 3600000000 exceeds
    // 2147483647, which is 7fffffff; in the weekly rule of the golden bytes the same field is 0.
    QCOMPARE(bytes.mid(bytes.size() - 5, 4), QByteArray::fromHex("7fffffff"));

    RecurrenceRule read;
    QDataStream in(bytes);
    in >> &read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read, rule);
    // A million hours are about 114 years, so the first occurrence after 2100 falls in 2114.
    // Stepping by the clamped 2147483647 seconds, about 68 years, would give 2068 and then 2136,
    // so this date shows whether the reader works the step out again from the interval.
    const QDateTime after = utc(2100, 1, 1, 0);
    QCOMPARE(read.getNextDate(after), rule.getNextDate(after));
    QVERIFY(read.getNextDate(after).isValid());
}

void tst_StreamRecords::nullPointersTouchNothing()
{
    QCOMPARE(bytesOf(QSharedPointer<Alarm>()), QByteArray());
    QCOMPARE(bytesOf(QSharedPointer<IncidenceBase>()), QByteArray());
    QCOMPARE(bytesOf(static_cast<const Recurrence *>(nullptr)), QByteArray());
    QCOMPARE(bytesOf(static_cast<const RecurrenceRule *>(nullptr)), QByteArray());

    const QByteArray bytes("\x01\x02\x03\x04", 4);
    // Starts at -1, so the 0 expected below must have been set by the read.
    qint64 consumed = -1;
    QSharedPointer<Alarm> alarm;
    QCOMPARE(readInto(bytes, alarm, &consumed), QDataStream::Ok);
    QCOMPARE(consumed, 0);
    QSharedPointer<IncidenceBase> incidence;
    QCOMPARE(readInto(bytes, incidence, &consumed), QDataStream::Ok);
    QCOMPARE(consumed, 0);
    // The null pointers are read in one chain, and the position is still 0 after both: neither
    // reader touches the stream.
    QDataStream in(bytes);
    in >> static_cast<Recurrence *>(nullptr) >> static_cast<RecurrenceRule *>(nullptr);
    QCOMPARE(in.device()->pos(), 0);
}

// Runs without a GUI application. The class is declared in this source file, so its meta-object
// code comes in through the include that follows.
QTEST_GUILESS_MAIN(tst_StreamRecords)
#include "tst_streamrecords.moc"
