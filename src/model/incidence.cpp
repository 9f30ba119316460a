// SPDX-License-Identifier: LGPL-2.1-or-later
#include "incidence.h"

#include "datetimeutils_p.h"
#include "incidence_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "uniqueid_p.h"

#include <QMetaEnum>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace Ordalis {

namespace {

// Holds the behaviour shared by calendar items that can recur: their texts, status, position,
// attachments and alarms, and the search for occurrences touching a day or a moment. A typical
// setter checks read-only, calls update(), stores the value, marks a dirty field and calls
// updated(). Alarms and the recurrence point back to their incidence as parent or observer, so
// copying, assigning and destroying must attach and detach them. Both searches ask the recurrence
// for starts in a bounded window, filter them by day and by end, and sort what remains.
constexpr float GeoUnset = 255.0f;

// Converts to UTC and rebuilds the time without its fraction: 10:15:30.750 at UTC+2 becomes
// 08:15:30 UTC. An invalid input comes back invalid.
QDateTime stampWithoutMilliseconds(const QDateTime &dt)
{
    QDateTime stamp = dt.toUTC();
    if (stamp.isValid()) {
        const QTime t = stamp.time();
        stamp.setTime(QTime(t.hour(), t.minute(), t.second()));
    }
    return stamp;
}

// Escapes before inserting the line breaks; in the other order the break tags would themselves be
// escaped and show up as text.
QString toRich(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return escaped;
}

// Relative tolerance of one part in 100000 of the smaller magnitude: 50 and 50.0004 match (40
// against 50), 50 and 50.001 do not (100 against 50). If one value is 0, the other must be 0 too.
bool fuzzyEqual(float a, float b)
{
    return std::fabs(a - b) * 100000.0f <= std::min(std::fabs(a), std::fabs(b));
}

// No occurrence of @p recurrence lies before this: its start, or an earlier explicit date.
QDateTime earliestOccurrence(const Recurrence &recurrence)
{
    QDateTime earliest = recurrence.startDateTime();
    const QList<QDateTime> dateTimes = recurrence.rDateTimes();
    for (const QDateTime &dt : dateTimes) {
        // While no valid date has been found, the first valid one is taken whatever it is, so a
        // recurrence without a start still gets a lower bound.
        if (dt.isValid() && (!earliest.isValid() || dt < earliest)) {
            earliest = dt;
        }
    }
    const QList<QDate> dates = recurrence.rDates();
    for (const QDate &date : dates) {
        // Midnight of that day in the start's zone, or UTC when there is no start.
        const QDateTime dt = earliest.isValid()
                ? DateTimeUtils::makeDateTimeLike(date, QTime(0, 0), earliest)
                : DateTimeUtils::makeDateTime(date, QTime(0, 0), QTimeZone::utc());
        if (dt.isValid() && (!earliest.isValid() || dt < earliest)) {
            earliest = dt;
        }
    }
    // Invalid if there is neither a start nor a valid explicit date; the callers then do not use
    // it to narrow their window.
    return earliest;
}

// One candidate occurrence start, with the day and clock time it was found under so that
// the result keeps the order "by day, then by time".
struct Candidate
{
    QDate day;
    QTime time;
    QDateTime start;
};

void sortCandidates(QList<Candidate> &candidates)
{
    // Stable, so that two candidates with the same day and clock time, such as both passes of
    // 02:30 when clocks go back, keep the order in which the recurrence gave them.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) {
                         return std::tie(a.day, a.time) < std::tie(b.day, b.time);
                     });
}

} // namespace

IncidencePrivate::IncidencePrivate() = default;

// Alarms and recurrence are left out, as they need the new incidence for parent and observer;
// copyOwnedParts() adds them. The scheduling id is no part of IncidenceValues and is copied on its
// own.
IncidencePrivate::IncidencePrivate(const IncidencePrivate &other)
    : IncidenceBasePrivate(other),
      IncidenceValues(other),
      schedulingID(other.schedulingID)
{
}

IncidencePrivate::~IncidencePrivate() = default;

// setStatus() refuses whatever this rejects. setCustomStatus() does not ask it and can store
// StatusX regardless.
bool IncidencePrivate::validStatus(Incidence::Status candidate) const
{
    return candidate == Incidence::StatusNone;
}

Incidence::Incidence(IncidencePrivate *dd)
    : IncidenceBase(dd)
{
    recreate();
    // recreate() goes through the setters, which mark their fields dirty; clearing the marks lets
    // a new incidence start with none.
    resetDirtyFields();
}

Incidence::Incidence(const Incidence &other, IncidencePrivate *dd)
    : IncidenceBase(other, dd),
      Recurrence::RecurrenceObserver()
{
    // Makes alarms and a recurrence of its own instead of sharing them, so that they report to
    // this object and not to the original.
    copyOwnedParts(other);
    resetDirtyFields();
}

// Cuts the links back to this object. Alarms are held by shared pointers and may outlive the
// incidence, so their parent must not keep pointing at it; the recurrence loses its observer
// before it is destroyed.
Incidence::~Incidence()
{
    Q_D(Incidence);
    for (const QSharedPointer<Alarm> &alarm : std::as_const(d->alarms)) {
        releaseAlarm(alarm);
    }
    d->alarms.clear();
    // Alarms given this parent but never added see it gone from here on.
    d->lifeToken.reset();
    dropRecurrence();
}

// Appends to the alarm list, so that list must be empty on entry: the copy constructor starts with
// an empty one, and assign() clears it first. This object becomes observer of the copied
// recurrence, never of the other incidence's.
void Incidence::copyOwnedParts(const Incidence &other)
{
    Q_D(Incidence);
    const IncidencePrivate *o = other.d_func();
    for (const QSharedPointer<Alarm> &alarm : o->alarms) {
        auto copy = QSharedPointer<Alarm>::create(*alarm);
        copy->setParent(this);
        d->alarms.append(copy);
    }
    if (o->recurrence) {
        d->recurrence = std::make_unique<Recurrence>(*o->recurrence);
        d->recurrence->addObserver(this);
    }
}

void Incidence::releaseAlarm(const QSharedPointer<Alarm> &alarm)
{
    // An alarm that another incidence adopted keeps that parent.
    if (alarm && alarm->parentIncidence() == this) {
        alarm->setParent(nullptr);
    }
}

// Detaches before deleting, and itself sends no notification and marks no field. Pointers obtained
// earlier from recurrence() dangle afterwards.
void Incidence::dropRecurrence()
{
    Q_D(Incidence);
    if (d->recurrence) {
        d->recurrence->removeObserver(this);
        d->recurrence.reset();
    }
}

void Incidence::recreate()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setCreated(now);
    // The empty scheduling id makes schedulingID() fall back to the new uid, so the incidence no
    // longer answers to an id it had before.
    setSchedulingID(QString(), createUniqueIdString());
    setRevision(0);
    setLastModified(now);
}

QDateTime Incidence::created() const
{
    Q_D(const Incidence);
    return d->created;
}

// Setters store and notify also when the value does not change, so that setting a field again
// still marks it dirty; those that skip an unchanged value say why.
void Incidence::setCreated(const QDateTime &created)
{
    Q_D(Incidence);
    if (isReadOnly() || d->localOnly) {
        return;
    }
    update();
    d->created = stampWithoutMilliseconds(created);
    d->dirtyFields.insert(FieldCreated);
    updated();
}

int Incidence::revision() const
{
    Q_D(const Incidence);
    return d->revision;
}

void Incidence::setRevision(int revision)
{
    Q_D(Incidence);
    if (isReadOnly() || d->localOnly) {
        return;
    }
    update();
    d->revision = revision;
    d->dirtyFields.insert(FieldRevision);
    updated();
}

void Incidence::setLastModified(const QDateTime &lm)
{
    Q_D(Incidence);
    if (d->localOnly) {
        return;
    }
    IncidenceBase::setLastModified(lm);
}

bool Incidence::localOnly() const
{
    Q_D(const Incidence);
    return d->localOnly;
}

// While the flag is set, setCreated(), setRevision() and setLastModified() return early, which
// freezes these three values; the other setters do not look at it. Changing the flag itself sends
// no notification and marks no field.
void Incidence::setLocalOnly(bool localOnly)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    d->localOnly = localOnly;
}

// The recurrence has a read-only flag of its own that must follow this one. A recurrence created
// later picks up the state in recurrence().
void Incidence::setReadOnly(bool readOnly)
{
    Q_D(Incidence);
    IncidenceBase::setReadOnly(readOnly);
    if (d->recurrence) {
        d->recurrence->setRecurReadOnly(readOnly);
    }
}

void Incidence::setDtStart(const QDateTime &dt)
{
    Q_D(Incidence);
    // One notification for the start and the recurrence that follows it.
    const bool changes = !identical(dt, d->dtStart);
    if (changes) {
        startUpdates();
    }
    IncidenceBase::setDtStart(dt);
    // The dirty mark, set during this call or left from an earlier one, decides whether the
    // recurrence gets the new start; without the mark it keeps its old one.
    if (d->recurrence && d->dirtyFields.contains(FieldDtStart)) {
        d->recurrence->setStartDateTime(dt, allDay());
    }
    if (changes) {
        endUpdates();
    }
}

// The recurrence keeps its own all-day flag, which has to agree with this one. Changing it can
// call back into recurrenceUpdated(), so both changes are made between startUpdates() and
// endUpdates() to be grouped with the base's own report.
void Incidence::setAllDay(bool allDay)
{
    Q_D(Incidence);
    if (isReadOnly() || allDay == d->allDay) {
        return;
    }
    startUpdates();
    if (d->recurrence) {
        d->recurrence->setAllDay(allDay);
    }
    IncidenceBase::setAllDay(allDay);
    endUpdates();
}

void Incidence::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_D(Incidence);
    startUpdates();
    IncidenceBase::shiftTimes(oldZone, newZone);
    if (d->recurrence) {
        d->recurrence->shiftTimes(oldZone, newZone);
    }
    // Alarms are shifted as one change of the alarm field, inside the outer group; without alarms
    // the field is not marked.
    if (!d->alarms.isEmpty()) {
        update();
        for (const QSharedPointer<Alarm> &alarm : std::as_const(d->alarms)) {
            alarm->shiftTimes(oldZone, newZone);
        }
        d->dirtyFields.insert(FieldAlarms);
        updated();
    }
    endUpdates();
}

QString Incidence::description() const
{
    Q_D(const Incidence);
    return d->description;
}

bool Incidence::descriptionIsRich() const
{
    Q_D(const Incidence);
    return d->descriptionIsRich;
}

// Rich text is returned as stored. Plain text is escaped first, so that an ampersand or angle
// bracket in it shows as typed; richSummary() and richLocation() work the same way.
QString Incidence::richDescription() const
{
    Q_D(const Incidence);
    return d->descriptionIsRich ? d->description : toRich(d->description);
}

void Incidence::setDescription(const QString &description, bool isRich)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    update();
    d->description = description;
    d->descriptionIsRich = isRich;
    d->dirtyFields.insert(FieldDescription);
    updated();
}

// Qt::mightBeRichText() is a quick guess, so plain text that looks like markup gets the rich flag.
// A caller that knows the format should pass it to the other overload; the same goes for summary
// and location.
void Incidence::setDescription(const QString &description)
{
    setDescription(description, Qt::mightBeRichText(description));
}

QString Incidence::summary() const
{
    Q_D(const Incidence);
    return d->summary;
}

bool Incidence::summaryIsRich() const
{
    Q_D(const Incidence);
    return d->summaryIsRich;
}

QString Incidence::richSummary() const
{
    Q_D(const Incidence);
    return d->summaryIsRich ? d->summary : toRich(d->summary);
}

void Incidence::setSummary(const QString &summary, bool isRich)
{
    Q_D(Incidence);
    // An unchanged text and flag is no change: a calendar would stamp the incidence modified.
    if (isReadOnly() || (d->summary == summary && d->summaryIsRich == isRich)) {
        return;
    }
    update();
    d->summary = summary;
    d->summaryIsRich = isRich;
    d->dirtyFields.insert(FieldSummary);
    updated();
}

void Incidence::setSummary(const QString &summary)
{
    setSummary(summary, Qt::mightBeRichText(summary));
}

QString Incidence::location() const
{
    Q_D(const Incidence);
    return d->location;
}

bool Incidence::locationIsRich() const
{
    Q_D(const Incidence);
    return d->locationIsRich;
}

QString Incidence::richLocation() const
{
    Q_D(const Incidence);
    return d->locationIsRich ? d->location : toRich(d->location);
}

void Incidence::setLocation(const QString &location, bool isRich)
{
    Q_D(Incidence);
    // An unchanged text and flag is no change, as for the summary.
    if (isReadOnly() || (d->location == location && d->locationIsRich == isRich)) {
        return;
    }
    update();
    d->location = location;
    d->locationIsRich = isRich;
    d->dirtyFields.insert(FieldLocation);
    updated();
}

void Incidence::setLocation(const QString &location)
{
    setLocation(location, Qt::mightBeRichText(location));
}

QStringList Incidence::categories() const
{
    Q_D(const Incidence);
    return d->categories;
}

// Joins with bare commas and no escaping, so a single category "A,B" comes back as two when the
// string is given to setCategories().
QString Incidence::categoriesStr() const
{
    Q_D(const Incidence);
    return d->categories.join(QLatin1Char(','));
}

void Incidence::setCategories(const QStringList &categories)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    update();
    d->categories = categories;
    d->dirtyFields.insert(FieldCategories);
    updated();
}

void Incidence::setCategories(const QString &catStr)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    update();
    d->categories.clear();
    // Splitting an empty string would yield one empty category, so it is tested first and leaves
    // the list empty.
    if (!catStr.isEmpty()) {
        const QStringList parts = catStr.split(QLatin1Char(','));
        for (const QString &part : parts) {
            // "Home, Work" gives "Home" and "Work". Empty pieces are kept: "A,,B" gives three
            // entries, the middle one empty.
            d->categories.append(part.trimmed());
        }
    }
    d->dirtyFields.insert(FieldCategories);
    updated();
}

QString Incidence::relatedTo(RelType relType) const
{
    Q_D(const Incidence);
    // value() yields an empty string for a missing relation without creating an entry, unlike the
    // operator[] used by the setter.
    return d->relatedTo.value(relType);
}

void Incidence::setRelatedTo(const QString &uid, RelType relType)
{
    Q_D(Incidence);
    // An unchanged relation is no change, as for the summary. operator[] on purpose: an empty
    // uid leaves an empty entry, which the stream keeps.
    if (d->relatedTo[relType] == uid) {
        return;
    }
    update();
    d->relatedTo[relType] = uid;
    d->dirtyFields.insert(FieldRelatedTo);
    updated();
}

QStringList Incidence::resources() const
{
    Q_D(const Incidence);
    return d->resources;
}

void Incidence::setResources(const QStringList &resources)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    update();
    d->resources = resources;
    d->dirtyFields.insert(FieldResources);
    updated();
}

Incidence::Status Incidence::status() const
{
    Q_D(const Incidence);
    return d->status;
}

void Incidence::setStatus(Status status)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        qCWarning(ORDALIS_LOG) << "Attempt to set status of read-only incidence";
        return;
    }
    if (!d->validStatus(status)) {
        // valueToKey() returns null for a number that is no enumerator, hence the fallback text in
        // the message.
        const char *name = QMetaEnum::fromType<Status>().valueToKey(status);
        qCWarning(ORDALIS_LOG).nospace() << "Ignoring invalid status " << (name ? name : "unknown")
                                         << " for " << typeStr().constData();
        return;
    }
    update();
    d->status = status;
    // Custom text left from an earlier StatusX has to go: equals() compares the string for any
    // status but StatusNone, so a leftover would make two otherwise equal incidences differ.
    d->statusString.clear();
    d->dirtyFields.insert(FieldStatus);
    updated();
}

QString Incidence::customStatus() const
{
    Q_D(const Incidence);
    // The stored text counts only together with StatusX; with any other status the result is
    // empty.
    return d->status == StatusX ? d->statusString : QString();
}

// Empty text means no status at all and gives StatusNone; any other text gives StatusX. This
// bypasses validStatus(), so custom text is accepted whatever the kind of incidence.
void Incidence::setCustomStatus(const QString &status)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    update();
    d->status = status.isEmpty() ? StatusNone : StatusX;
    d->statusString = status;
    d->dirtyFields.insert(FieldStatus);
    updated();
}

Incidence::Secrecy Incidence::secrecy() const
{
    Q_D(const Incidence);
    return d->secrecy;
}

void Incidence::setSecrecy(Secrecy secrecy)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    update();
    d->secrecy = secrecy;
    d->dirtyFields.insert(FieldSecrecy);
    updated();
}

int Incidence::priority() const
{
    Q_D(const Incidence);
    return d->priority;
}

void Incidence::setPriority(int priority)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    // Both 0 and 9 are accepted. A value outside the range is logged and dropped, and the previous
    // priority stays.
    if (priority < 0 || priority > 9) {
        qCWarning(ORDALIS_LOG) << "Ignoring invalid priority" << priority;
        return;
    }
    update();
    d->priority = priority;
    d->dirtyFields.insert(FieldPriority);
    updated();
}

QString Incidence::color() const
{
    Q_D(const Incidence);
    return d->color;
}

void Incidence::setColor(const QString &colorName)
{
    Q_D(Incidence);
    // An unchanged color is no change, as for the summary (null and empty compare equal).
    if (isReadOnly() || d->color == colorName) {
        return;
    }
    update();
    d->color = colorName;
    d->dirtyFields.insert(FieldColor);
    updated();
}

// A position exists only when both halves are set. GeoUnset lies outside both coordinate ranges
// and is stored exactly, so comparing floats with != is reliable here.
bool Incidence::hasGeo() const
{
    Q_D(const Incidence);
    return d->geoLatitude != GeoUnset && d->geoLongitude != GeoUnset;
}

// Half a position is reported as none: with latitude 48 set and no longitude, this returns
// GeoUnset. The 48 stays stored and appears once a longitude is set. geoLongitude() mirrors this.
float Incidence::geoLatitude() const
{
    Q_D(const Incidence);
    return d->geoLongitude == GeoUnset ? GeoUnset : d->geoLatitude;
}

void Incidence::setGeoLatitude(float geoLatitude)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    // NaN has to be caught before the range test, because every ordered comparison with it is
    // false and it would pass as valid. It is turned into GeoUnset and so clears the latitude.
    if (std::isnan(geoLatitude)) {
        geoLatitude = GeoUnset;
    }
    if (geoLatitude != GeoUnset && (geoLatitude < -90.0f || geoLatitude > 90.0f)) {
        qCWarning(ORDALIS_LOG) << "Ignoring invalid  latitude" << geoLatitude;
        return;
    }
    update();
    d->geoLatitude = geoLatitude;
    d->dirtyFields.insert(FieldGeoLatitude);
    updated();
}

float Incidence::geoLongitude() const
{
    Q_D(const Incidence);
    return d->geoLatitude == GeoUnset ? GeoUnset : d->geoLongitude;
}

void Incidence::setGeoLongitude(float geoLongitude)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    if (std::isnan(geoLongitude)) {
        geoLongitude = GeoUnset;
    }
    // GeoUnset is exempt from the range, since passing it is the way to clear the value; -180 and
    // 180 are both accepted. A rejected longitude leaves the old one in place.
    if (geoLongitude != GeoUnset && (geoLongitude < -180.0f || geoLongitude > 180.0f)) {
        qCWarning(ORDALIS_LOG) << "Ignoring invalid  longitude" << geoLongitude;
        return;
    }
    update();
    d->geoLongitude = geoLongitude;
    d->dirtyFields.insert(FieldGeoLongitude);
    updated();
}

QString Incidence::schedulingID() const
{
    Q_D(const Incidence);
    // Empty counts as unset: setSchedulingID() cannot tell it from null, and an empty id
    // would match every other incidence without one.
    return d->schedulingID.isEmpty() ? uid() : d->schedulingID;
}

// An empty uid argument leaves the present uid alone. A non-empty one is applied first, even if
// the scheduling id turns out unchanged and the method returns early; recreate() relies on that
// for a new incidence.
void Incidence::setSchedulingID(const QString &sid, const QString &uid)
{
    Q_D(Incidence);
    if (!uid.isEmpty()) {
        setUid(uid);
    }
    // An unchanged scheduling id is no change, as for the summary.
    if (sid == d->schedulingID) {
        return;
    }
    update();
    d->schedulingID = sid;
    d->dirtyFields.insert(FieldSchedulingId);
    updated();
}

QDateTime Incidence::recurrenceId() const
{
    Q_D(const Incidence);
    return d->recurrenceId;
}

void Incidence::setRecurrenceId(const QDateTime &recurrenceId)
{
    Q_D(Incidence);
    if (isReadOnly()) {
        return;
    }
    update();
    d->recurrenceId = recurrenceId;
    d->dirtyFields.insert(FieldRecurrenceId);
    updated();
}

// An all-day incidence needs only a valid date in its recurrence id; otherwise the whole date-time
// must be valid.
bool Incidence::hasRecurrenceId() const
{
    Q_D(const Incidence);
    return allDay() ? d->recurrenceId.date().isValid() : d->recurrenceId.isValid();
}

bool Incidence::thisAndFuture() const
{
    Q_D(const Incidence);
    return d->thisAndFuture;
}

void Incidence::setThisAndFuture(bool thisAndFuture)
{
    Q_D(Incidence);
    d->thisAndFuture = thisAndFuture;
}

// Exceptions to a series can share its uid, so the recurrence id is appended in ISO form, with no
// separator, to tell them apart. Without a recurrence id the result is the plain uid.
QString Incidence::instanceIdentifier() const
{
    if (!hasRecurrenceId()) {
        return uid();
    }
    return uid() + recurrenceId().toString(Qt::ISODate);
}

// The text is kept as a custom property, not as a field of the private data. Empty text removes
// the property instead of storing an empty one.
void Incidence::setAltDescription(const QString &altDescription)
{
    if (altDescription.isEmpty()) {
        removeNonMORCustomProperty("X-ALT-DESC");
    } else {
        setNonMORCustomProperty("X-ALT-DESC", altDescription, QStringLiteral("FMTTYPE=text/html"));
    }
}

QString Incidence::altDescription() const
{
    return hasAltDescription() ? nonMORCustomProperty("X-ALT-DESC") : QString();
}

// The parameter string must match in full. A property with another format, or with further
// parameters, is treated as absent, and altDescription() then returns an empty string.
bool Incidence::hasAltDescription() const
{
    return !nonMORCustomProperty("X-ALT-DESC").isEmpty()
            && nonMORCustomPropertyParameters("X-ALT-DESC") == QLatin1String("FMTTYPE=text/html");
}

QList<Attachment> Incidence::attachments() const
{
    Q_D(const Incidence);
    return d->attachments;
}

QList<Attachment> Incidence::attachments(const QString &mime) const
{
    Q_D(const Incidence);
    QList<Attachment> result;
    for (const Attachment &attachment : std::as_const(d->attachments)) {
        if (attachment.mimeType() == mime) {
            result.append(attachment);
        }
    }
    return result;
}

void Incidence::addAttachment(const Attachment &attachment)
{
    Q_D(Incidence);
    // An empty attachment is dropped silently, without a notification.
    if (isReadOnly() || attachment.isEmpty()) {
        return;
    }
    update();
    d->attachments.append(attachment);
    d->dirtyFields.insert(FieldAttachment);
    updated();
}

void Incidence::deleteAttachments(const QString &mime)
{
    Q_D(Incidence);
    const auto hasMime = [&mime](const Attachment &a) { return a.mimeType() == mime; };
    // Looking first avoids a notification and a dirty mark when nothing matches;
    // clearAttachments(), by contrast, reports even if the list was already empty. Types are
    // compared exactly, so case matters.
    if (std::none_of(d->attachments.cbegin(), d->attachments.cend(), hasMime)) {
        return;
    }
    update();
    d->attachments.removeIf(hasMime);
    d->dirtyFields.insert(FieldAttachment);
    updated();
}

void Incidence::clearAttachments()
{
    Q_D(Incidence);
    update();
    d->attachments.clear();
    d->dirtyFields.insert(FieldAttachment);
    updated();
}

QList<Conference> Incidence::conferences() const
{
    Q_D(const Incidence);
    return d->conferences;
}

void Incidence::addConference(const Conference &conference)
{
    Q_D(Incidence);
    update();
    d->conferences.append(conference);
    d->dirtyFields.insert(FieldConferences);
    updated();
}

void Incidence::setConferences(const QList<Conference> &conferences)
{
    Q_D(Incidence);
    update();
    d->conferences = conferences;
    d->dirtyFields.insert(FieldConferences);
    updated();
}

void Incidence::clearConferences()
{
    Q_D(Incidence);
    update();
    d->conferences.clear();
    d->dirtyFields.insert(FieldConferences);
    updated();
}

QList<QSharedPointer<Alarm>> Incidence::alarms() const
{
    Q_D(const Incidence);
    return d->alarms;
}

// The alarm is built with this incidence as parent, so addAlarm() finds the parent in place. The
// caller gets the very object held in the list, not a copy.
QSharedPointer<Alarm> Incidence::newAlarm()
{
    auto alarm = QSharedPointer<Alarm>::create(this);
    addAlarm(alarm);
    return alarm;
}

void Incidence::addAlarm(const QSharedPointer<Alarm> &alarm)
{
    Q_D(Incidence);
    if (!alarm) {
        return;
    }
    update();
    // An alarm without parent would have no base for its offset and would report its edits
    // to nobody; one that another incidence owns stays with that owner.
    if (!alarm->parentIncidence()) {
        alarm->setParent(this);
    }
    d->alarms.append(alarm);
    d->dirtyFields.insert(FieldAlarms);
    updated();
}

void Incidence::removeAlarm(const QSharedPointer<Alarm> &alarm)
{
    Q_D(Incidence);
    // Shared pointers compare by address, so an equal but separate alarm is not found. Null is
    // treated as not found as well.
    const qsizetype i = alarm ? d->alarms.indexOf(alarm) : -1;
    if (i < 0) {
        return;
    }
    update();
    d->alarms.removeAt(i);
    // The same alarm may have been added twice; it is let go with its last entry.
    if (!d->alarms.contains(alarm)) {
        releaseAlarm(alarm);
    }
    d->dirtyFields.insert(FieldAlarms);
    updated();
}

void Incidence::clearAlarms()
{
    Q_D(Incidence);
    update();
    // The list is emptied before the parents are cleared, so the incidence no longer lists an
    // alarm while letting it go; the local list keeps the alarms alive until the loop is done.
    const QList<QSharedPointer<Alarm>> dropped = std::exchange(d->alarms, {});
    for (const QSharedPointer<Alarm> &alarm : dropped) {
        releaseAlarm(alarm);
    }
    d->dirtyFields.insert(FieldAlarms);
    updated();
}

bool Incidence::hasEnabledAlarms() const
{
    Q_D(const Incidence);
    return std::any_of(d->alarms.cbegin(), d->alarms.cend(),
                       [](const QSharedPointer<Alarm> &a) { return a->enabled(); });
}

// Builds the recurrence on first use, even for a const incidence, and never returns null. The
// incidence owns the result. Code that just wants to know whether there is one should call
// recurs() or recurrenceType(), which create nothing.
Recurrence *Incidence::recurrence() const
{
    Q_D(const Incidence);
    if (!d->recurrence) {
        auto recurrence = std::make_unique<Recurrence>();
        // The date is asked for by role instead of through dtStart(), because a subclass may base
        // its recurrence on another date.
        recurrence->setStartDateTime(dateTime(RoleRecurrenceStart), allDay());
        recurrence->setAllDay(allDay());
        recurrence->setRecurReadOnly(isReadOnly());
        // Observed only now, so the set-up above reports nothing.
        recurrence->addObserver(const_cast<Incidence *>(this));
        d->recurrence = std::move(recurrence);
    }
    return d->recurrence.get();
}

void Incidence::clearRecurrence()
{
    dropRecurrence();
}

ushort Incidence::recurrenceType() const
{
    Q_D(const Incidence);
    // 0 stands for the absence of a recurrence object.
    return d->recurrence ? d->recurrence->recurrenceType() : ushort(0);
}

bool Incidence::recurs() const
{
    Q_D(const Incidence);
    return d->recurrence && d->recurrence->recurs();
}

// Asks the recurrence alone: without one the answer is false even for the date of the incidence's
// own start. recursAt() behaves likewise.
bool Incidence::recursOn(const QDate &date, const QTimeZone &timeZone) const
{
    Q_D(const Incidence);
    return d->recurrence && d->recurrence->recursOn(date, timeZone);
}

bool Incidence::recursAt(const QDateTime &dateTime) const
{
    Q_D(const Incidence);
    return d->recurrence && d->recurrence->recursAt(dateTime);
}

// Turns a change in the observed recurrence into a change of this incidence. The null test is
// needed in its own right: without a recurrence, a null argument would equal d->recurrence.get()
// and pass as a real change.
void Incidence::recurrenceUpdated(Recurrence *recurrence)
{
    Q_D(Incidence);
    if (!recurrence || recurrence != d->recurrence.get()) {
        return;
    }
    update();
    d->dirtyFields.insert(FieldRecurrence);
    updated();
}

// Carries the length over to another start: with 10:00 to 11:30 the difference is 5400 seconds, so
// a start at 14:00 ends at 15:30. Elapsed time counts, so 22:00 to 06:00 ends at 07:00 in a night
// when clocks skip an hour. If just one of the two base dates is valid, it is returned unchanged,
// whatever startDt is.
QDateTime Incidence::endDateForStart(const QDateTime &startDt) const
{
    const QDateTime start = dtStart();
    const QDateTime end = dateTime(RoleRecurrenceEndBase);
    if (!end.isValid()) {
        return start;
    }
    if (!start.isValid()) {
        return end;
    }
    return startDt.addSecs(start.secsTo(end));
}

// Returns the starts of the occurrences that touch the given day, ordered by local day and time.
// Without a recurrence the stored start and end dates are compared directly and the time zone
// plays no part; with one, the day is taken in the given zone, or in the start's zone if that is
// invalid.
QList<QDateTime> Incidence::startDateTimesForDate(const QDate &date,
                                                  const QTimeZone &timeZone) const
{
    Q_D(const Incidence);
    if (!date.isValid()) {
        qCWarning(ORDALIS_LOG) << "Invalid date encountered";
        return {};
    }
    const QDateTime start = dtStart();
    const QDateTime end = dateTime(RoleRecurrenceEndBase);
    if (!start.isValid() && !end.isValid()) {
        return {};
    }
    if (!recurs()) {
        if (start.date() <= date && end.date() >= date) {
            return {start};
        }
        return {};
    }

    // The occurrence's start, in the zone of the start; a to-do without one uses the zone
    // its recurrence runs in.
    const QDateTime like = start.isValid() ? start : d->recurrence->startDateTime();
    const QTimeZone zone = timeZone.isValid() ? timeZone : like.timeZone();
    const QDateTime dayStart = DateTimeUtils::makeDateTime(date, QTime(0, 0), zone);

    // An occurrence that began up to (length in days + 1) days earlier may still run.
    const qint64 lengthDays = start.daysTo(end);
    // From the 10th 22:00 to the 12th 06:00 makes 2 days, so for the 20th the first day considered
    // is the 17th. If either date is invalid, daysTo() gives 0 and the search goes back one day.
    const QDate firstDay = date.addDays(-(lengthDays + 1));
    // The first day can come after the date only if the end lies at least two days before the
    // start; no occurrence is reported then.
    if (!firstDay.isValid() || firstDay > date) {
        return {};
    }

    // Ask the recurrence for the starts in that window instead of testing it day by day: the
    // window of an incidence that lasts for centuries is huge, its occurrences usually not.
    // A day of margin either side covers the difference between the zones involved; nothing
    // occurs before the start or an earlier explicit date.
    QDateTime windowStart = DateTimeUtils::makeDateTime(firstDay.addDays(-1), QTime(0, 0), zone);
    const QDateTime recurrenceStart = earliestOccurrence(*d->recurrence).addDays(-2);
    // Takes the later of the two bounds, so a very long incidence is not searched from before its
    // series began. If the day arithmetic left the valid range, the recurrence's own bound takes
    // over.
    if (!windowStart.isValid() || (recurrenceStart.isValid() && windowStart < recurrenceStart)) {
        windowStart = recurrenceStart;
    }
    // Continuing the example for the 20th, the window runs from 00:00 on the 16th to 00:00 on the
    // 22nd.
    const QDateTime windowEnd = DateTimeUtils::makeDateTime(date.addDays(2), QTime(0, 0), zone);
    if (!windowStart.isValid() || !windowEnd.isValid() || windowEnd < windowStart) {
        return {};
    }

    QList<Candidate> candidates;
    const QList<QDateTime> times = d->recurrence->timesInInterval(windowStart, windowEnd);
    for (const QDateTime &occurrence : times) {
        if (!occurrence.isValid()) {
            continue;
        }
        // All-day occurrences are dates: their day does not depend on the zone asked about.
        const QDateTime local = allDay() ? occurrence : occurrence.toTimeZone(zone);
        const QDate day = local.date();
        // Removes what the margins let in, now that the day is known in the right zone.
        if (day < firstDay || day > date) {
            continue;
        }
        // The day is taken in the zone asked about, the start stays the occurrence's own
        // instant: its clock time in that zone, put into the start's zone, would be another.
        const QDateTime candidate = allDay()
                ? DateTimeUtils::makeDateTimeLike(day, local.time(), like)
                : DateTimeUtils::expressedLike(occurrence, like);
        // The day test has already dropped later starts, so what remains is whether the occurrence
        // lasts into the day. The bound is inclusive: one that ends exactly at midnight still
        // counts for the day beginning then.
        if (endDateForStart(candidate) >= dayStart) {
            candidates.append({day, local.time(), candidate});
        }
    }
    sortCandidates(candidates);

    QList<QDateTime> result;
    result.reserve(candidates.size());
    for (const Candidate &c : std::as_const(candidates)) {
        result.append(c.start);
    }
    return result;
}

// Finds the starts of the occurrences running at one moment, following the same steps as
// startDateTimesForDate() but comparing instants for the final decision. An invalid moment gives a
// warning and an empty list.
QList<QDateTime> Incidence::startDateTimesForDateTime(const QDateTime &dateTime) const
{
    Q_D(const Incidence);
    if (!dateTime.isValid()) {
        qCWarning(ORDALIS_LOG) << "Invalid datetime encountered";
        return {};
    }
    const QDateTime start = dtStart();
    const QDateTime end = this->dateTime(RoleRecurrenceEndBase);
    if (!start.isValid() && !end.isValid()) {
        return {};
    }
    if (!recurs()) {
        // Both ends are inclusive: 10:00 to 11:00 matches at 10:00 and at 11:00.
        if (!(start > dateTime) && !(end < dateTime)) {
            return {start};
        }
        return {};
    }

    const QDateTime like = start.isValid() ? start : d->recurrence->startDateTime();
    const QTimeZone likeZone = like.timeZone();
    const qint64 lengthDays = start.daysTo(end);
    const QDate lastDay = dateTime.date();
    const QDate firstDay = lastDay.addDays(-(lengthDays + 1));
    if (!firstDay.isValid() || firstDay > lastDay) {
        return {};
    }

    // Same bounded window as startDateTimesForDate(), ending at the moment itself.
    QDateTime windowStart =
            DateTimeUtils::makeDateTime(firstDay.addDays(-1), QTime(0, 0), dateTime.timeZone());
    const QDateTime recurrenceStart = earliestOccurrence(*d->recurrence).addDays(-2);
    if (!windowStart.isValid() || (recurrenceStart.isValid() && windowStart < recurrenceStart)) {
        windowStart = recurrenceStart;
    }
    // The extra day is only margin; a start after the moment is dropped by the last test in the
    // loop.
    const QDateTime windowEnd = dateTime.addDays(1);
    if (!windowStart.isValid() || !windowEnd.isValid() || windowEnd < windowStart) {
        return {};
    }

    QList<Candidate> candidates;
    const QList<QDateTime> times = d->recurrence->timesInInterval(windowStart, windowEnd);
    for (const QDateTime &occurrence : times) {
        if (!occurrence.isValid()) {
            continue;
        }
        const QDateTime local = allDay() ? occurrence : occurrence.toTimeZone(likeZone);
        const QDate day = local.date();
        if (day < firstDay || day > lastDay) {
            continue;
        }
        // Rebuilding the instant from its clock time would lose the second pass of a fold.
        const QDateTime candidate = allDay()
                ? DateTimeUtils::makeDateTimeLike(day, local.time(), like)
                : DateTimeUtils::expressedLike(occurrence, like);
        // As both ends count, occurrences that follow each other without a gap both match where
        // they meet: with hourly ones lasting an hour, 11:00 yields the starts 10:00 and 11:00.
        if (!(candidate > dateTime) && !(endDateForStart(candidate) < dateTime)) {
            candidates.append({day, local.time(), candidate});
        }
    }
    sortCandidates(candidates);

    QList<QDateTime> result;
    result.reserve(candidates.size());
    for (const Candidate &c : std::as_const(candidates)) {
        result.append(c.start);
    }
    return result;
}

QStringList Incidence::mimeTypes()
{
    return {QStringLiteral("text/calendar"), QLatin1String(EventMimeType),
            QLatin1String(TodoMimeType), QLatin1String(JournalMimeType)};
}

// Compares content, not identity. Alarms, attachments and conferences are matched position by
// position, so the same entries in another order make the incidences unequal.
bool Incidence::equals(const IncidenceBase &other) const
{
    Q_D(const Incidence);
    if (!IncidenceBase::equals(other)) {
        return false;
    }
    const auto *otherIncidence = dynamic_cast<const Incidence *>(&other);
    if (!otherIncidence) {
        return false;
    }
    const IncidencePrivate *o = otherIncidence->d_func();

    if (d->alarms.size() != o->alarms.size()) {
        return false;
    }
    for (qsizetype i = 0; i < d->alarms.size(); ++i) {
        // Dereferenced on purpose: comparing the shared pointers would make an incidence differ
        // from its own copy, whose alarms are separate objects.
        if (!(*d->alarms.at(i) == *o->alarms.at(i))) {
            return false;
        }
    }
    if (d->attachments.size() != o->attachments.size()) {
        return false;
    }
    for (qsizetype i = 0; i < d->attachments.size(); ++i) {
        if (!(d->attachments.at(i) == o->attachments.at(i))) {
            return false;
        }
    }
    // If just one side has a recurrence object, recurrence() creates the other. A recurrence that
    // was merely asked for is thus compared with a fresh one instead of with nothing.
    if (d->recurrence || o->recurrence) {
        if (!(*recurrence() == *otherIncidence->recurrence())) {
            return false;
        }
    }
    // Two unset coordinates match, because GeoUnset equals itself.
    if (!fuzzyEqual(d->geoLatitude, o->geoLatitude)
        || !fuzzyEqual(d->geoLongitude, o->geoLongitude)) {
        return false;
    }
    // The text is ignored for StatusNone, where it carries no meaning.
    if (d->status != o->status || (d->status != StatusNone && d->statusString != o->statusString)) {
        return false;
    }
    if (d->conferences.size() != o->conferences.size()) {
        return false;
    }
    for (qsizetype i = 0; i < d->conferences.size(); ++i) {
        if (!(d->conferences.at(i) == o->conferences.at(i))) {
            return false;
        }
    }
    // Of the relations, the parent alone is compared. The scheduling id goes through its accessor,
    // so an unset one equals an id spelled out as the same uid. The revision is not compared here.
    return d->created == o->created && d->description == o->description
            && d->descriptionIsRich == o->descriptionIsRich && d->summary == o->summary
            && d->summaryIsRich == o->summaryIsRich && d->categories == o->categories
            && d->relatedTo.value(RelTypeParent) == o->relatedTo.value(RelTypeParent)
            && d->resources == o->resources && d->secrecy == o->secrecy
            && d->priority == o->priority && d->location == o->location
            && d->locationIsRich == o->locationIsRich && d->color == o->color
            && schedulingID() == otherIncidence->schedulingID()
            && d->recurrenceId == o->recurrenceId && d->thisAndFuture == o->thisAndFuture;
}

IncidenceBase &Incidence::assign(const IncidenceBase &other)
{
    Q_D(Incidence);
    // Without this test, self-assignment would clear the alarms and recurrence before they could
    // be copied.
    if (&other == this) {
        return *this;
    }
    // The old alarms may be held elsewhere too, so they must lose this parent before the list is
    // emptied. This happens before the kind of the other object is known: a free/busy source also
    // leaves the incidence without alarms, attachments and recurrence, while its texts stay.
    for (const QSharedPointer<Alarm> &alarm : std::as_const(d->alarms)) {
        releaseAlarm(alarm);
    }
    d->alarms.clear();
    d->attachments.clear();
    dropRecurrence();

    IncidenceBase::assign(other);

    // Content of another kind (free/busy) brings only the base fields.
    const auto *otherIncidence = dynamic_cast<const Incidence *>(&other);
    if (!otherIncidence) {
        return *this;
    }
    // The cast limits the assignment to the plain values and leaves the rest of the private data
    // alone. Alarms and recurrence follow as separate copies tied to this object.
    static_cast<IncidenceValues &>(*d) = *otherIncidence->d_func();
    copyOwnedParts(*otherIncidence);
    return *this;
}

} // namespace Ordalis
