// SPDX-License-Identifier: LGPL-2.1-or-later
// The incidence record: a frame of the shared fields, written here, around the part each
// concrete type writes through its virtual serialize() and deserialize().
#include "customproperties_p.h"
#include "event.h"
#include "event_p.h"
#include "freebusy.h"
#include "freebusy_p.h"
#include "incidence.h"
#include "incidence_p.h"
#include "incidencebase_p.h"
#include "ordalislogging_p.h"
#include "ordalisstream.h"
#include "ordalisstream_p.h"
#include "todo.h"
#include "todo_p.h"

#include <limits>

namespace Ordalis {

using namespace Stream;

namespace {

// The unset marker of a geographic coordinate.
constexpr float NoGeo = 255.0f;

// Reads one coordinate and stores it only if it passes. With a limit of 90, the values 90 and -90
// pass, 90.5 is corrupt, and 255 passes as the unset marker. NaN fails both comparisons and so is
// refused.
bool readCoordinate(QDataStream &in, float limit, const char *what, float *value)
{
    float v = 0;
    in >> v;
    if (!isOk(in)) {
        return false;
    }
    // What the setters store: the unset marker or a value within the range (never NaN).
    if (v != NoGeo && !(v >= -limit && v <= limit)) {
        return corrupt(in, what);
    }
    *value = v;
    return true;
}

// The counts are written as qint32, so this bound lets through whatever count a writer can store.
// It says nothing about how much data follows, which is why the loops below also stop at the first
// failed read.
constexpr int MaxCount = std::numeric_limits<qint32>::max();

bool readAttendee(QDataStream &in, Attendee &attendee)
{
    in >> attendee;
    return isOk(in);
}

// The element reader that readAppendix() hands to readList(): it turns the stream's status into a
// result.
bool readFreeBusyPeriod(QDataStream &in, FreeBusyPeriod &period)
{
    in >> period;
    return isOk(in);
}

// What version 1 of the record left out, after the concrete type's part, where version 1
// readers stop: an incidence's colour, a free/busy object's end and periods.
void writeAppendix(QDataStream &out, const IncidenceBase &incidence)
{
    // The private class decides what is appended, and an object that is neither kind appends
    // nothing. readAppendix() has to make the same choice in the same order.
    if (const auto *i =
                dynamic_cast<const IncidencePrivate *>(IncidenceBasePrivate::get(incidence))) {
        out << i->color;
    } else if (const auto *f = dynamic_cast<const FreeBusyPrivate *>(
                       IncidenceBasePrivate::get(incidence))) {
        writeDateTimeRecord(out, f->dtEnd);
        writeList(out, f->busyPeriods, [](QDataStream &s, const FreeBusyPeriod &p) { s << p; });
    }
}

// Counterpart of writeAppendix(). Values are read into locals first, so a free/busy object gets
// its end and its periods together or keeps both as they were.
void readAppendix(QDataStream &in, IncidenceBase &incidence)
{
    if (auto *i = dynamic_cast<IncidencePrivate *>(IncidenceBasePrivate::get(incidence))) {
        QString color;
        if (readValues(in, color)) {
            i->color = color;
        }
    } else if (auto *f = dynamic_cast<FreeBusyPrivate *>(IncidenceBasePrivate::get(incidence))) {
        QDateTime end;
        QList<FreeBusyPeriod> periods;
        if (readDateTimeRecord(in, &end) && readList(in, &periods, readFreeBusyPeriod)) {
            f->dtEnd = end;
            f->busyPeriods = periods;
        }
    }
}

} // namespace

// Writes the magic, version and type, then the shared fields, the concrete type's part and the
// appendix. This order is the format, and operator>> repeats it step by step. A null pointer
// writes nothing at all, not even a marker, so the reading side has to know that no record is
// there.
QDataStream &operator<<(QDataStream &out, const QSharedPointer<IncidenceBase> &incidence)
{
    if (!incidence) {
        return out;
    }
    const IncidenceBasePrivate *d = IncidenceBasePrivate::get(*incidence);
    out << IncidenceBase::magicSerializationIdentifier() << IncidenceVersion
        << qint32(incidence->type());
    out << static_cast<const CustomProperties &>(*incidence);
    writeDateTimeRecord(out, d->lastModified);
    writeDateTimeRecord(out, d->dtStart);
    out << d->organizer << d->uid << d->duration << d->allDay << d->hasDuration;
    writePlainList(out, d->comments);
    writePlainList(out, d->contacts);
    // The count goes before the URL and the attendees after it, so the reader has to hold the
    // count while it reads the URL.
    out << qint32(d->attendees.size()) << d->url;
    for (const Attendee &attendee : d->attendees) {
        out << attendee;
    }
    IncidenceBasePrivate::serialize(*incidence, out);
    writeAppendix(out, *incidence);
    return out;
}

// Fills an incidence the caller has already created with the right type; the pointer itself is
// never replaced. Magic, version and type are checked before the target is touched. After that,
// fields are read in place, so a failure can leave the target partly filled, and callers must go
// by the stream's status.
QDataStream &operator>>(QDataStream &in, const QSharedPointer<IncidenceBase> &incidence)
{
    if (!incidence) {
        return in;
    }
    const quint32 magic = IncidenceBase::magicSerializationIdentifier();
    quint32 readMagic = 0;
    if (!readValues(in, readMagic)) {
        return in;
    }
    if (readMagic != magic) {
        qCWarning(ORDALIS_LOG) << "Invalid magic on serialized data";
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    quint32 version = 0;
    if (!readValues(in, version)) {
        return in;
    }
    // Newer versions only ever append, so they are read as far as this one knows them; only
    // a version no writer could have used is refused.
    if (version > magic) {
        qCWarning(ORDALIS_LOG) << "Invalid version on serialized data";
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    // The concrete type's part that follows would be misread by another type.
    int type = 0;
    if (!readRanged(in, IncidenceBase::TypeEvent, IncidenceBase::TypeFreeBusy, "incidence type",
                    &type)) {
        return in;
    }
    if (type != incidence->type()) {
        corrupt(in, "incidence type of another kind than the target's");
        return in;
    }

    IncidenceBasePrivate *d = IncidenceBasePrivate::get(*incidence);
    in >> static_cast<CustomProperties &>(*incidence);
    if (!readDateTimeRecord(in, &d->lastModified) || !readDateTimeRecord(in, &d->dtStart)) {
        return in;
    }
    int attendeeCount = 0;
    if (!readValues(in, d->organizer, d->uid, d->duration, d->allDay, d->hasDuration)
        || !readPlainList(in, &d->comments) || !readPlainList(in, &d->contacts)
        || !readRanged(in, 0, MaxCount, "attendee count", &attendeeCount)
        || !readUrl(in, &d->url)) {
        return in;
    }
    // The old attendees go only after all that precedes the list has been read. If the count says
    // 5 and the third attendee fails, the loop ends with two in the list and the check below
    // returns.
    d->attendees.clear();
    for (int i = 0; i < attendeeCount && isOk(in); ++i) {
        Attendee attendee;
        if (readAttendee(in, attendee)) {
            d->attendees.append(attendee);
        }
    }
    if (!isOk(in)) {
        return in;
    }
    IncidenceBasePrivate::deserialize(*incidence, in);
    // A version 1 record ends with the concrete type's part. Reading an appendix there would
    // consume bytes of whatever follows the record in the stream.
    if (version >= 2 && isOk(in)) {
        readAppendix(in, *incidence);
    }
    return in;
}

void Incidence::serialize(QDataStream &out) const
{
    Q_D(const Incidence);
    writeDateTimeRecord(out, d->created);
    out << qint32(d->revision) << d->description << d->descriptionIsRich << d->summary
        << d->summaryIsRich << d->location << d->locationIsRich;
    writePlainList(out, d->categories);
    writePlainList(out, d->resources);
    out << d->statusString << qint32(d->priority) << d->schedulingID << d->geoLatitude
        << d->geoLongitude << hasGeo();
    writeDateTimeRecord(out, d->recurrenceId);
    // The recurrence flag and three list counts come together here, while the contents follow
    // after the relations. With two attachments, one alarm and no conferences, the counts are 2,
    // 1, 0.
    out << d->thisAndFuture << d->localOnly << qint32(d->status) << qint32(d->secrecy)
        << bool(d->recurrence) << qint32(d->attachments.size()) << qint32(d->alarms.size())
        << qint32(d->conferences.size());
    // This count is a quint32, unlike the qint32 counts above, and each relation is its type
    // followed by a uid.
    out << quint32(d->relatedTo.size());
    for (auto it = d->relatedTo.cbegin(); it != d->relatedTo.cend(); ++it) {
        out << qint32(it.key()) << it.value();
    }
    if (d->recurrence) {
        out << static_cast<const Recurrence *>(d->recurrence.get());
    }
    for (const Attachment &attachment : d->attachments) {
        out << attachment;
    }
    for (const QSharedPointer<Alarm> &alarm : d->alarms) {
        out << alarm;
    }
    for (const Conference &conference : d->conferences) {
        out << conference;
    }
}

void Incidence::deserialize(QDataStream &in)
{
    Q_D(Incidence);
    int readPriority = 0;
    bool writtenHasGeo = false; // follows from the coordinates
    if (!readDateTimeRecord(in, &d->created)
        || !readValues(in, d->revision, d->description, d->descriptionIsRich, d->summary,
                       d->summaryIsRich, d->location, d->locationIsRich)
        || !readPlainList(in, &d->categories) || !readPlainList(in, &d->resources)
        || !readValues(in, d->statusString)
        || !readRanged(in, 0, 9, "incidence priority", &readPriority)) {
        return;
    }
    // Reached only with a value from 0 to 9; a 10 has already ended the reading and left the old
    // priority in place.
    d->priority = readPriority;
    if (!readValues(in, d->schedulingID)
        || !readCoordinate(in, 90, "incidence latitude", &d->geoLatitude)
        || !readCoordinate(in, 180, "incidence longitude", &d->geoLongitude)
        || !readValues(in, writtenHasGeo) || !readDateTimeRecord(in, &d->recurrenceId)
        || !readValues(in, d->thisAndFuture, d->localOnly)) {
        return;
    }
    // Stored only once the lists below have been read.
    int readStatus = 0;
    int readSecrecy = 0;
    bool hasRecurrence = false;
    int attachmentCount = 0;
    int alarmCount = 0;
    int conferenceCount = 0;
    if (!readRanged(in, StatusNone, StatusX, "incidence status", &readStatus)
        || !readRanged(in, SecrecyPublic, SecrecyConfidential, "incidence secrecy", &readSecrecy)
        || !readValues(in, hasRecurrence)
        || !readRanged(in, 0, MaxCount, "attachment count", &attachmentCount)
        || !readRanged(in, 0, MaxCount, "alarm count", &alarmCount)
        || !readRanged(in, 0, MaxCount, "conference count", &conferenceCount)) {
        return;
    }

    quint32 relationCount = 0;
    in >> relationCount;
    QMap<RelType, QString> relations;
    for (quint32 i = 0; i < relationCount && isOk(in); ++i) {
        int relation = 0;
        QString uid;
        if (readRanged(in, RelTypeParent, RelTypeSibling, "incidence relation type", &relation)
            && readValues(in, uid)) {
            // A map holds one uid per relation type, so if a type occurs twice in the record, the
            // later uid wins.
            relations.insert(RelType(relation), uid);
        }
    }
    // The last exit before the target's recurrence, attachments, alarms and conferences are given
    // up.
    if (!isOk(in)) {
        return;
    }

    // Done whether or not the record has a recurrence; otherwise a recurring target would keep its
    // old rule after reading a record without one.
    dropRecurrence();
    if (hasRecurrence) {
        d->recurrence = std::make_unique<Recurrence>();
        // The recurrence is created directly here, so the incidence has to register itself as its
        // observer.
        d->recurrence->addObserver(this);
        in >> d->recurrence.get();
    }
    d->attachments.clear();
    for (int i = 0; i < attachmentCount && isOk(in); ++i) {
        Attachment attachment;
        if (readValues(in, attachment)) {
            d->attachments.append(attachment);
        }
    }
    // Alarms are shared and may live on elsewhere, so each is released from this incidence while
    // the list still reaches it.
    for (const QSharedPointer<Alarm> &alarm : std::as_const(d->alarms)) {
        releaseAlarm(alarm);
    }
    d->alarms.clear();
    for (int i = 0; i < alarmCount && isOk(in); ++i) {
        const auto alarm = QSharedPointer<Alarm>::create(this);
        in >> alarm;
        if (isOk(in)) {
            d->alarms.append(alarm);
        } else {
            // An alarm that failed to read does not join the list, so the parent given to it at
            // creation is taken back.
            alarm->setParent(nullptr);
        }
    }
    d->conferences.clear();
    for (int i = 0; i < conferenceCount && isOk(in); ++i) {
        Conference conference;
        if (readValues(in, conference)) {
            d->conferences.append(conference);
        }
    }
    // Failing in a conference, say, keeps the old status, secrecy and relations, although the
    // attachments and alarms already come from the record.
    if (!isOk(in)) {
        return;
    }
    d->status = Status(readStatus);
    d->secrecy = Secrecy(readSecrecy);
    d->relatedTo = relations;
}

// The incidence part comes first, so that the reader can continue where Incidence::deserialize()
// stops. The end flag and the two multi-day values hold their places in the record; deserialize()
// reads them without using them.
void Event::serialize(QDataStream &out) const
{
    Q_D(const Event);
    Incidence::serialize(out);
    writeDateTimeRecord(out, d->dtEnd);
    out << hasEndDate() << qint32(d->transparency) << d->multiDayValid << d->multiDay;
}

// The end is read straight into its field, but the transparency is stored only after the last
// value has been read.
void Event::deserialize(QDataStream &in)
{
    Q_D(Event);
    Incidence::deserialize(in);
    bool writtenHasEnd = false; // follows from the end
    int readTransparency = 0;
    bool multiDayValid = false;
    bool multiDay = false;
    if (!isOk(in) || !readDateTimeRecord(in, &d->dtEnd) || !readValues(in, writtenHasEnd)
        || !readRanged(in, Opaque, Transparent, "event transparency", &readTransparency)
        || !readValues(in, multiDayValid, multiDay)) {
        return;
    }
    d->transparency = Transparency(readTransparency);
    // The multi-day answer is a cache: worked out again rather than trusted.
    d->multiDayValid = false;
}

// The incidence part, then due, recurrence and completion times and the percentage, in the order
// deserialize() expects.
void Todo::serialize(QDataStream &out) const
{
    Q_D(const Todo);
    Incidence::serialize(out);
    writeDateTimeRecord(out, d->dtDue);
    writeDateTimeRecord(out, d->dtRecurrence);
    writeDateTimeRecord(out, d->completed);
    out << qint32(d->percentComplete);
}

void Todo::deserialize(QDataStream &in)
{
    Q_D(Todo);
    Incidence::deserialize(in);
    int percent = 0;
    // Straight into the fields: the private setters would mark them dirty.
    if (isOk(in) && readDateTimeRecord(in, &d->dtDue) && readDateTimeRecord(in, &d->dtRecurrence)
        && readDateTimeRecord(in, &d->completed)
        && readRanged(in, 0, 100, "to-do percent complete", &percent)) {
        // 0 and 100 are both allowed. A 101 keeps the old percentage, though the three times
        // before it have already been replaced.
        d->percentComplete = percent;
    }
}

} // namespace Ordalis
