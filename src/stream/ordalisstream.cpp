// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ordalisstream.h"

#include "alarm_p.h"
#include "attachment_p.h"
#include "attendee_p.h"
#include "conference_p.h"
#include "customproperties_p.h"
#include "datetimeutils_p.h"
#include "ordalislogging_p.h"
#include "ordalisstream_p.h"
#include "period_p.h"
#include "timezoneresolver_p.h"

#include <QMutexLocker>

namespace Ordalis {
namespace Stream {

namespace {

constexpr qint8 SpecLocal = 'c';
constexpr qint8 SpecUtc = 'u';
constexpr qint8 SpecOffset = 'o';
constexpr qint8 SpecZone = 'z';

// No clock is a day or more away from UTC; Qt would take such an offset, but nothing sensible
// can be done with it.
constexpr int MaxOffsetSeconds = 24 * 3600;

QString zoneIdOf(const QTimeZone &zone)
{
    return zone.isValid() ? QString::fromUtf8(zone.id()) : QString();
}

bool readOffset(QDataStream &in, qint32 *offset)
{
    in >> *offset;
    if (!isOk(in)) {
        return false;
    }
    return (*offset >= -MaxOffsetSeconds && *offset <= MaxOffsetSeconds)
            || corrupt(in, "UTC offset");
}

// The zone a date-time of this id is read in: only ids the resolver accepts reach Qt.
QTimeZone zoneFromId(const QString &id)
{
    const QTimeZone zone = TimeZoneResolver::resolve(id);
    if (!zone.isValid() && !id.isEmpty()) {
        qCDebug(ORDALIS_LOG) << "Unknown time zone in stream:" << id;
    }
    return zone;
}

} // namespace

bool corrupt(QDataStream &in, const char *what)
{
    if (isOk(in)) {
        qCDebug(ORDALIS_LOG) << "Corrupt stream data:" << what;
        in.setStatus(QDataStream::ReadCorruptData);
    }
    return false;
}

bool readRanged(QDataStream &in, int lo, int hi, const char *what, int *value)
{
    qint32 v = 0;
    in >> v;
    if (!isOk(in)) {
        return false;
    }
    if (v < lo || v > hi) {
        return corrupt(in, what);
    }
    *value = v;
    return true;
}

void writeDateTimeRecord(QDataStream &out, const QDateTime &dt)
{
    out << dt.date() << dt.time();
    // Qt 6.4 expresses UTC both as Qt::UTC and as the zone QTimeZone::utc(): both are "u".
    if (DateTimeUtils::isUtcLike(dt)) {
        out << SpecUtc;
    } else {
        switch (dt.timeSpec()) {
        case Qt::UTC:
            out << SpecUtc;
            break;
        case Qt::OffsetFromUTC:
            out << SpecOffset << qint32(dt.offsetFromUtc());
            break;
        case Qt::TimeZone:
            out << SpecZone << zoneIdOf(dt.timeZone());
            break;
        case Qt::LocalTime:
            out << SpecLocal;
            break;
        }
    }
    out << qint8(dt.date().isValid() && !dt.time().isValid() ? 1 : 0);
}

bool readDateTimeRecord(QDataStream &in, QDateTime *dt)
{
    QDate date;
    QTime time;
    qint8 spec = 0;
    in >> date >> time >> spec;
    if (!isOk(in)) {
        return false;
    }
    QDateTime result;
    switch (spec) {
    case SpecLocal:
        result = DateTimeUtils::makeLocalDateTime(date, time);
        break;
    case SpecUtc:
        result = QDateTime(date, time, Qt::UTC);
        break;
    case SpecOffset: {
        qint32 offset = 0;
        if (!readOffset(in, &offset)) {
            return false;
        }
        // Qt::OffsetFromUTC, as written: QTimeZone(offset) would be a zone, which is not
        // identical to the offset the writer had.
        result = QDateTime(date, time, Qt::OffsetFromUTC, offset);
        break;
    }
    case SpecZone: {
        QString id;
        in >> id;
        if (!isOk(in)) {
            return false;
        }
        const QTimeZone zone = zoneFromId(id);
        // Without a date or a zone the value is invalid anyway; it keeps its zone.
        result = date.isValid() && zone.isValid() ? DateTimeUtils::makeDateTime(date, time, zone)
                                                  : QDateTime(date, time, zone);
        break;
    }
    default:
        return corrupt(in, "date-time spec");
    }
    qint8 dateOnly = 0; // derived from date and time, so not needed
    in >> dateOnly;
    if (!isOk(in)) {
        return false;
    }
    *dt = result;
    return true;
}

void writeTimeZoneRecord(QDataStream &out, const QTimeZone &zone)
{
    out << SpecZone << zoneIdOf(zone);
}

bool readTimeZoneRecord(QDataStream &in, QTimeZone *zone)
{
    qint8 spec = 0;
    in >> spec;
    if (!isOk(in)) {
        return false;
    }
    QTimeZone result;
    switch (spec) {
    case SpecLocal:
        result = QTimeZone::systemTimeZone();
        break;
    case SpecUtc:
        result = QTimeZone::utc();
        break;
    case SpecOffset: {
        qint32 offset = 0;
        if (!readOffset(in, &offset)) {
            return false;
        }
        result = QTimeZone(offset);
        break;
    }
    case SpecZone: {
        QString id;
        in >> id;
        if (!isOk(in)) {
            return false;
        }
        if (zone) {
            result = zoneFromId(id);
        }
        break;
    }
    default:
        return corrupt(in, "time-zone spec");
    }
    if (zone) {
        *zone = result;
    }
    return true;
}

void writeDateTimeList(QDataStream &out, const QList<QDateTime> &list)
{
    writeList(out, list, writeDateTimeRecord);
}

bool readDateTimeList(QDataStream &in, QList<QDateTime> *list)
{
    return readList(in, list,
                    [](QDataStream &s, QDateTime &dt) { return readDateTimeRecord(s, &dt); });
}

bool readUrl(QDataStream &in, QUrl *url)
{
    QByteArray encoded;
    in >> encoded;
    if (!isOk(in)) {
        return false;
    }
    const QUrl parsed(QString::fromLatin1(encoded));
    if (!encoded.isEmpty() && !parsed.isValid()) {
        return corrupt(in, "URL");
    }
    // Text in another form than Qt's writer gives (a raw "#" in the fragment, raw bytes) is
    // held as parsed; read in the form the writer will write it, so that a second trip gives
    // the same URL.
    *url = encoded.isEmpty() ? QUrl() : QUrl::fromEncoded(parsed.toEncoded());
    return true;
}

bool skipQtDateTime(QDataStream &in)
{
    // Before 5.2 Qt wrote no zone, and its reader is safe to use.
    if (in.version() < QDataStream::Qt_5_2) {
        QDateTime dt;
        in >> dt;
        return isOk(in);
    }
    // Since 5.2: date, time, the time spec as a byte, then the offset or the zone. Qt reads a
    // zone by handing its id to QTimeZone, which takes any id as a path to open.
    QDate date;
    QTime time;
    qint8 spec = 0;
    in >> date >> time >> spec;
    if (!isOk(in)) {
        return false;
    }
    switch (spec) {
    case Qt::LocalTime:
    case Qt::UTC:
        return true;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        return readOffset(in, &offset);
    }
    case Qt::TimeZone: {
        QString id;
        in >> id;
        // A zone of a fixed offset carries its id, offset, name, abbreviation, territory and
        // comment after this marker.
        if (isOk(in) && id == QLatin1String("OffsetFromUtc")) {
            QString ianaId;
            QString name;
            QString abbreviation;
            QString comment;
            qint32 offset = 0;
            qint32 territory = 0;
            in >> ianaId >> offset >> name >> abbreviation >> territory >> comment;
        }
        return isOk(in);
    }
    default:
        return corrupt(in, "Qt date-time spec");
    }
}

} // namespace Stream

using namespace Stream;

namespace {

bool readPerson(QDataStream &in, Person &person)
{
    in >> person;
    return isOk(in);
}

// Only names the class itself would store: a volatile or malformed name would reach the
// iCalendar writer as it is.
bool readPropertyMap(QDataStream &in, QMap<QByteArray, QString> *map)
{
    quint32 count = 0;
    in >> count;
    QMap<QByteArray, QString> result;
    for (quint32 i = 0; i < count && isOk(in); ++i) {
        QByteArray name;
        QString value;
        in >> name >> value;
        if (!isOk(in)) {
            break;
        }
        if (!CustomPropertiesPrivate::isValidName(name)
            || CustomPropertiesPrivate::isVolatileName(name)) {
            return corrupt(in, "custom property name");
        }
        result.insert(name, value);
    }
    if (!isOk(in)) {
        return false;
    }
    *map = std::move(result);
    return true;
}

void writePropertyMap(QDataStream &out, const QMap<QByteArray, QString> &map)
{
    out << quint32(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out << it.key() << it.value();
    }
}

} // namespace

QDataStream &operator<<(QDataStream &out, const Duration &duration)
{
    return out << qint32(duration.value()) << duration.isDaily();
}

QDataStream &operator>>(QDataStream &in, Duration &duration)
{
    qint32 value = 0;
    bool daily = false;
    in >> value >> daily;
    if (isOk(in)) {
        duration = Duration(value, daily ? Duration::Days : Duration::Seconds);
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const Period &period)
{
    const PeriodPrivate *d = PeriodPrivate::get(period);
    writeDateTimeRecord(out, d->start);
    writeDateTimeRecord(out, d->end);
    return out << d->dailyDuration << d->hasDuration;
}

QDataStream &operator>>(QDataStream &in, Period &period)
{
    PeriodPrivate read;
    if (readDateTimeRecord(in, &read.start) && readDateTimeRecord(in, &read.end)) {
        in >> read.dailyDuration >> read.hasDuration;
        if (isOk(in)) {
            *PeriodPrivate::get(period) = read;
        }
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const Person &person)
{
    return out << person.name() << person.email() << qint32(0);
}

QDataStream &operator>>(QDataStream &in, Person &person)
{
    QString name;
    QString email;
    qint32 unused = 0;
    in >> name >> email >> unused;
    if (isOk(in)) {
        person = Person(name, email);
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const CustomProperties &properties)
{
    const CustomPropertiesPrivate *d = CustomPropertiesPrivate::get(properties);
    writePropertyMap(out, d->properties);
    writePropertyMap(out, d->propertyParameters);
    return out;
}

QDataStream &operator>>(QDataStream &in, CustomProperties &properties)
{
    QMap<QByteArray, QString> values;
    QMap<QByteArray, QString> parameters;
    if (readPropertyMap(in, &values) && readPropertyMap(in, &parameters)) {
        CustomPropertiesPrivate *d = CustomPropertiesPrivate::get(properties);
        d->volatileProperties.clear();
        d->properties = std::move(values);
        d->propertyParameters = std::move(parameters);
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const Attendee &attendee)
{
    const AttendeePrivate *d = AttendeePrivate::get(attendee);
    out << d->name << d->email << qint32(0);
    out << d->rsvp << qint32(d->role) << qint32(d->status) << d->storedUid() << d->delegate
        << d->delegator << attendee.cuTypeStr();
    return out << d->customProperties;
}

QDataStream &operator>>(QDataStream &in, Attendee &attendee)
{
    QString name;
    QString email;
    qint32 unused = 0;
    bool rsvp = false;
    int role = 0;
    int status = 0;
    in >> name >> email >> unused >> rsvp;
    if (!readRanged(in, Attendee::ReqParticipant, Attendee::Chair, "attendee role", &role)
        || !readRanged(in, Attendee::NeedsAction, Attendee::None, "attendee status", &status)) {
        return in;
    }
    QString uid;
    QString delegate;
    QString delegator;
    QString cuType;
    CustomProperties customProperties;
    in >> uid >> delegate >> delegator >> cuType >> customProperties;
    if (!isOk(in)) {
        return in;
    }
    // The name and address as written: going through setName() and setEmail() again would cut
    // a second "mailto:" that the first pass kept on purpose.
    Attendee result;
    AttendeePrivate *d = AttendeePrivate::get(result);
    d->name = name;
    d->email = email;
    d->rsvp = rsvp;
    d->role = Attendee::Role(role);
    d->status = Attendee::PartStat(status);
    d->setUid(uid);
    d->delegate = delegate;
    d->delegator = delegator;
    d->customProperties = customProperties;
    result.setCuType(cuType);
    attendee = result;
    return in;
}

QDataStream &operator<<(QDataStream &out, const Attachment &attachment)
{
    const AttachmentPrivate *d = AttachmentPrivate::get(attachment);
    qint32 size = 0;
    {
        QMutexLocker locker(&d->cacheMutex);
        size = d->size;
    }
    return out << size << d->mimeType << d->uri << d->encodedData << d->label << d->binary
               << d->local << d->showInline;
}

QDataStream &operator>>(QDataStream &in, Attachment &attachment)
{
    int size = 0;
    if (!readRanged(in, 0, std::numeric_limits<qint32>::max(), "attachment size", &size)) {
        return in;
    }
    Attachment result;
    AttachmentPrivate *d = AttachmentPrivate::get(result);
    in >> d->mimeType >> d->uri >> d->encodedData >> d->label >> d->binary >> d->local
            >> d->showInline;
    // The size is a cache of the decoded length: it is worked out again from the data rather
    // than trusted, so that size() always matches decodedData().
    if (isOk(in)) {
        attachment = result;
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const Conference &conference)
{
    const ConferencePrivate *d = ConferencePrivate::get(conference);
    out << d->uri << d->label;
    writePlainList(out, d->features);
    return out << d->language << d->customProperties;
}

QDataStream &operator>>(QDataStream &in, Conference &conference)
{
    Conference result;
    ConferencePrivate *d = ConferencePrivate::get(result);
    if (readUrl(in, &d->uri) && readValues(in, d->label) && readPlainList(in, &d->features)) {
        in >> d->language >> d->customProperties;
        if (isOk(in)) {
            conference = result;
        }
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const QSharedPointer<Alarm> &alarm)
{
    if (!alarm) {
        return out;
    }
    const AlarmPrivate *d = AlarmPrivate::get(*alarm);
    out << qint32(d->type) << d->snoozeTime << qint32(d->repeatCount) << d->endOffset << d->hasTime
        << d->enabled << d->hasLocationRadius << qint32(d->locationRadius) << d->offset;
    writeDateTimeRecord(out, d->alarmTime);
    out << d->file << d->mailSubject << d->description;
    writePlainList(out, d->mailAttachFiles);
    writeList(out, d->mailAddresses, [](QDataStream &s, const Person &p) { s << p; });
    return out;
}

QDataStream &operator>>(QDataStream &in, const QSharedPointer<Alarm> &alarm)
{
    if (!alarm) {
        return in;
    }
    int type = 0;
    if (!readRanged(in, Alarm::Invalid, Alarm::Audio, "alarm type", &type)) {
        return in;
    }
    AlarmValues read;
    read.type = Alarm::Type(type);
    bool hasLocationRadius = false;
    qint32 locationRadius = 0;
    in >> read.snoozeTime >> read.repeatCount >> read.endOffset >> read.hasTime >> read.enabled
            >> hasLocationRadius >> locationRadius >> read.offset;
    if (!isOk(in)) {
        return in;
    }
    // The alarm's own setter refuses a snooze time of zero or less.
    if (read.snoozeTime.value() <= 0) {
        corrupt(in, "alarm snooze time");
        return in;
    }
    if (readDateTimeRecord(in, &read.alarmTime)) {
        in >> read.file >> read.mailSubject >> read.description;
        if (readPlainList(in, &read.mailAttachFiles)
            && readList(in, &read.mailAddresses, readPerson)) {
            AlarmPrivate *d = AlarmPrivate::get(*alarm);
            static_cast<AlarmValues &>(*d) = read;
            d->hasLocationRadius = hasLocationRadius;
            d->locationRadius = locationRadius;
        }
    }
    return in;
}

void deserializeZentimeAsQDateTime(QDataStream &in, QDateTime &dt)
{
    readDateTimeRecord(in, &dt);
}

QDateTime deserializeZentimeAsQDateTime(QDataStream &in)
{
    QDateTime dt;
    readDateTimeRecord(in, &dt);
    return dt;
}

} // namespace Ordalis
