// SPDX-License-Identifier: LGPL-2.1-or-later
#include "incidencebase.h"

#include "datetimeutils_p.h"
#include "incidencebase_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "uniqueid_p.h"

namespace Ordalis {

// Stores the content common to calendar components and tells registered observers when it changes.
// A typical setter calls update(), writes the value, marks a dirty field and then calls updated(),
// so observers are called once before the write and once after it. Both calls consult one counter
// in the private data: startUpdates() raises it to hold them back, and the endUpdates() that
// returns it to zero sends the closing call. Assignment runs the virtual assign() inside such a
// group. Setters must keep this order, since an observer is handed the uid as it stands at each
// call.
IncidenceBasePrivate::IncidenceBasePrivate() = default;

// Naming only the values base here is what leaves the observers, group counter, pending flag and
// dirty set at their member defaults.
IncidenceBasePrivate::IncidenceBasePrivate(const IncidenceBasePrivate &other)
    : IncidenceBaseValues(other)
{
}

IncidenceBasePrivate::~IncidenceBasePrivate() = default;

IncidenceBase::IncidenceObserver::~IncidenceObserver() = default;

// setUid() takes the normal notifying path, but no observer can be registered yet. The virtual
// recurrenceId() it reaches through update() resolves to this class's version, because the derived
// part is not constructed at this point.
IncidenceBase::IncidenceBase(IncidenceBasePrivate *dd)
    : d_ptr(dd)
{
    setUid(createUniqueIdString());
}

// No uid is generated here: the copy keeps the one already in dd.
IncidenceBase::IncidenceBase(const IncidenceBase &other, IncidenceBasePrivate *dd)
    : CustomProperties(other),
      d_ptr(dd),
      mReadOnly(other.mReadOnly)
{
}

// Defaulted here because unique_ptr needs the complete private class to delete it, and the public
// header only forward-declares that class.
IncidenceBase::~IncidenceBase() = default;

IncidenceBase &IncidenceBase::operator=(const IncidenceBase &other)
{
    if (&other != this) {
        // The group must open before assign(): observers then get the old uid now, and the new one
        // in the single closing call from endUpdates().
        startUpdates();
        assign(other);
        endUpdates();
    }
    return *this;
}

bool IncidenceBase::operator==(const IncidenceBase &other) const
{
    return other.type() == type() && equals(other);
}

bool IncidenceBase::operator!=(const IncidenceBase &other) const
{
    return !operator==(other);
}

bool IncidenceBase::accept(Visitor &, const QSharedPointer<IncidenceBase> &)
{
    return false;
}

QString IncidenceBase::uid() const
{
    Q_D(const IncidenceBase);
    return d->uid;
}

void IncidenceBase::setUid(const QString &uid)
{
    Q_D(IncidenceBase);
    // An unchanged uid is no change: a calendar would refile the incidence under the same key.
    if (d->uid == uid) {
        return;
    }
    update();
    d->uid = uid;
    d->dirtyFields.insert(FieldUid);
    updated();
}

QUrl IncidenceBase::uri() const
{
    return QUrl(QStringLiteral("urn:x-ical:") + uid(), QUrl::TolerantMode);
}

QDateTime IncidenceBase::lastModified() const
{
    Q_D(const IncidenceBase);
    return d->lastModified;
}

void IncidenceBase::setLastModified(const QDateTime &lm)
{
    Q_D(IncidenceBase);
    d->dirtyFields.insert(FieldLastModified);
    QDateTime stamp = lm.toUTC();
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds: 10:15:30.750
    // becomes 10:15:30. An invalid stamp skips this step and is stored as it is.
    if (stamp.isValid()) {
        const QTime t = stamp.time();
        stamp.setTime(QTime(t.hour(), t.minute(), t.second()));
    }
    d->lastModified = stamp;
}

Person IncidenceBase::organizer() const
{
    Q_D(const IncidenceBase);
    return d->organizer;
}

void IncidenceBase::setOrganizer(const Person &organizer)
{
    Q_D(IncidenceBase);
    update();
    d->organizer = organizer;
    d->dirtyFields.insert(FieldOrganizer);
    updated();
}

void IncidenceBase::setOrganizer(const QString &organizer)
{
    QString text = organizer;
    // The prefix is matched in any case and is 7 characters long, so "mailto:x" leaves "x". Text
    // without it goes to the parser unchanged.
    if (text.startsWith(QLatin1String("MAILTO:"), Qt::CaseInsensitive)) {
        text.remove(0, 7);
    }
    setOrganizer(Person::fromFullName(text));
}

bool IncidenceBase::isReadOnly() const
{
    return mReadOnly;
}

void IncidenceBase::setReadOnly(bool readOnly)
{
    mReadOnly = readOnly;
}

void IncidenceBase::setDtStart(const QDateTime &dtStart)
{
    Q_D(IncidenceBase);
    if (!dtStart.isValid() && type() != TypeTodo) {
        qCWarning(ORDALIS_LOG) << "Invalid dtStart";
    }
    // An identical start is no change: the recurrence and the calendars' index would follow it.
    if (identical(dtStart, d->dtStart)) {
        return;
    }
    update();
    d->dtStart = dtStart;
    d->dirtyFields.insert(FieldDtStart);
    updated();
}

QDateTime IncidenceBase::dtStart() const
{
    Q_D(const IncidenceBase);
    return d->dtStart;
}

Duration IncidenceBase::duration() const
{
    Q_D(const IncidenceBase);
    return d->duration;
}

void IncidenceBase::setDuration(const Duration &duration)
{
    Q_D(IncidenceBase);
    update();
    d->duration = duration;
    d->hasDuration = true;
    d->dirtyFields.insert(FieldDuration);
    updated();
}

bool IncidenceBase::hasDuration() const
{
    Q_D(const IncidenceBase);
    return d->hasDuration;
}

void IncidenceBase::setHasDuration(bool hasDuration)
{
    Q_D(IncidenceBase);
    d->hasDuration = hasDuration;
}

bool IncidenceBase::allDay() const
{
    Q_D(const IncidenceBase);
    return d->allDay;
}

void IncidenceBase::setAllDay(bool allDay)
{
    Q_D(IncidenceBase);
    // An unchanged flag is no change: it would mark the start dirty.
    if (mReadOnly || d->allDay == allDay) {
        return;
    }
    update();
    d->allDay = allDay;
    // The all-day flag has no dirty field of its own, so its change is recorded as a change of the
    // start. Without a valid start nothing is marked, though observers are still told.
    if (d->dtStart.isValid()) {
        d->dirtyFields.insert(FieldDtStart);
    }
    updated();
}

QUrl IncidenceBase::url() const
{
    Q_D(const IncidenceBase);
    return d->url;
}

void IncidenceBase::setUrl(const QUrl &url)
{
    Q_D(IncidenceBase);
    update();
    d->url = url;
    d->dirtyFields.insert(FieldUrl);
    updated();
}

void IncidenceBase::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_D(IncidenceBase);
    update();
    // Qt's conversion to an invalid zone would destroy the start; keep it instead.
    d->dtStart = DateTimeUtils::shiftTimes(d->dtStart, oldZone, newZone);
    d->dirtyFields.insert(FieldDtStart);
    updated();
}

QDateTime IncidenceBase::recurrenceId() const
{
    return {};
}

void IncidenceBase::addComment(const QString &comment)
{
    Q_D(IncidenceBase);
    update();
    d->comments.append(comment);
    d->dirtyFields.insert(FieldComment);
    updated();
}

bool IncidenceBase::removeComment(const QString &comment)
{
    Q_D(IncidenceBase);
    const qsizetype i = d->comments.indexOf(comment);
    if (i < 0) {
        return false;
    }
    update();
    d->comments.removeAt(i);
    d->dirtyFields.insert(FieldComment);
    updated();
    return true;
}

void IncidenceBase::clearComments()
{
    Q_D(IncidenceBase);
    update();
    d->comments.clear();
    d->dirtyFields.insert(FieldComment);
    updated();
}

QStringList IncidenceBase::comments() const
{
    Q_D(const IncidenceBase);
    return d->comments;
}

void IncidenceBase::addContact(const QString &contact)
{
    Q_D(IncidenceBase);
    if (contact.isEmpty()) {
        return;
    }
    update();
    d->contacts.append(contact);
    d->dirtyFields.insert(FieldContact);
    updated();
}

bool IncidenceBase::removeContact(const QString &contact)
{
    Q_D(IncidenceBase);
    // Just the first match goes: removing "a" from "a", "b", "a" leaves "b", "a". A miss returns
    // before anyone is notified.
    const qsizetype i = d->contacts.indexOf(contact);
    if (i < 0) {
        return false;
    }
    update();
    d->contacts.removeAt(i);
    d->dirtyFields.insert(FieldContact);
    updated();
    return true;
}

void IncidenceBase::clearContacts()
{
    Q_D(IncidenceBase);
    update();
    d->contacts.clear();
    d->dirtyFields.insert(FieldContact);
    updated();
}

QStringList IncidenceBase::contacts() const
{
    Q_D(const IncidenceBase);
    return d->contacts;
}

void IncidenceBase::addAttendee(const Attendee &attendee, bool doUpdate)
{
    Q_D(IncidenceBase);
    if (attendee.isNull() || mReadOnly) {
        return;
    }
    if (doUpdate) {
        update();
    }
    d->attendees.append(attendee);
    // With doUpdate false the dirty set stays untouched as well, so a caller that adds silently
    // has to see to FieldAttendees itself.
    if (doUpdate) {
        d->dirtyFields.insert(FieldAttendees);
        updated();
    }
}

void IncidenceBase::setAttendees(const QList<Attendee> &attendees, bool doUpdate)
{
    Q_D(IncidenceBase);
    if (mReadOnly) {
        return;
    }
    // This call notifies and marks FieldAttendees whatever doUpdate says. With doUpdate true and
    // no group open, observers therefore hear two pairs, the first ending on an empty list; an
    // enclosing startUpdates() and endUpdates() reduces them to one.
    clearAttendees();
    if (doUpdate) {
        update();
    }
    for (const Attendee &attendee : attendees) {
        addAttendee(attendee, false);
    }
    if (doUpdate) {
        d->dirtyFields.insert(FieldAttendees);
        updated();
    }
}

void IncidenceBase::clearAttendees()
{
    Q_D(IncidenceBase);
    if (mReadOnly) {
        return;
    }
    update();
    d->attendees.clear();
    d->dirtyFields.insert(FieldAttendees);
    updated();
}

QList<Attendee> IncidenceBase::attendees() const
{
    Q_D(const IncidenceBase);
    return d->attendees;
}

int IncidenceBase::attendeeCount() const
{
    Q_D(const IncidenceBase);
    return int(d->attendees.size());
}

Attendee IncidenceBase::attendeeByMail(const QString &email) const
{
    Q_D(const IncidenceBase);
    for (const Attendee &attendee : d->attendees) {
        // The comparison is exact, so an address that differs only in letter case is not found.
        if (attendee.email() == email) {
            return attendee;
        }
    }
    return {};
}

Attendee IncidenceBase::attendeeByMails(const QStringList &emails, const QString &email) const
{
    Q_D(const IncidenceBase);
    for (const Attendee &attendee : d->attendees) {
        const QString address = attendee.email();
        // The default email is empty; without the isEmpty() test it would match the first attendee
        // that has no address.
        if (emails.contains(address) || (!email.isEmpty() && address == email)) {
            return attendee;
        }
    }
    return {};
}

Attendee IncidenceBase::attendeeByUid(const QString &uid) const
{
    Q_D(const IncidenceBase);
    for (const Attendee &attendee : d->attendees) {
        if (attendee.uid() == uid) {
            return attendee;
        }
    }
    return {};
}

void IncidenceBase::registerObserver(IncidenceObserver *observer)
{
    Q_D(IncidenceBase);
    d->observers.add(observer);
}

void IncidenceBase::unRegisterObserver(IncidenceObserver *observer)
{
    Q_D(IncidenceBase);
    d->observers.remove(observer);
}

void IncidenceBase::update()
{
    Q_D(IncidenceBase);
    if (d->updateGroupLevel != 0) {
        return;
    }
    d->updatePending = true;
    // Local copies keep the arguments the same for all observers, even if one of them changes the
    // uid during the round.
    const QString uid = d->uid;
    const QDateTime rid = recurrenceId();
    d->observers.notify([&](IncidenceObserver *observer) { observer->incidenceUpdate(uid, rid); });
}

void IncidenceBase::updated()
{
    Q_D(IncidenceBase);
    if (d->updateGroupLevel != 0) {
        d->updatePending = true;
        return;
    }
    const QString uid = d->uid;
    const QDateTime rid = recurrenceId();
    d->observers.notify([&](IncidenceObserver *observer) { observer->incidenceUpdated(uid, rid); });
}

void IncidenceBase::startUpdates()
{
    Q_D(IncidenceBase);
    // update() has to run before the counter rises, or it would return silently. It also sets
    // updatePending, so the outermost group ends with a closing call even when nothing was changed
    // inside it.
    update();
    ++d->updateGroupLevel;
}

void IncidenceBase::endUpdates()
{
    Q_D(IncidenceBase);
    // A surplus call must not push the counter below zero: update() and updated() test for
    // non-zero and would stay silent from then on.
    if (d->updateGroupLevel <= 0) {
        return;
    }
    --d->updateGroupLevel;
    // Nested groups close quietly: with two open, the first call goes from 2 to 1 and sends
    // nothing, the second reaches 0 and notifies. The counter must already be 0 here, otherwise
    // updated() would only set the pending flag again.
    if (d->updateGroupLevel == 0 && d->updatePending) {
        d->updatePending = false;
        updated();
    }
}

QSet<IncidenceBase::Field> IncidenceBase::dirtyFields() const
{
    Q_D(const IncidenceBase);
    return d->dirtyFields;
}

void IncidenceBase::setDirtyFields(const QSet<Field> &fields)
{
    Q_D(IncidenceBase);
    d->dirtyFields = fields;
}

void IncidenceBase::setFieldDirty(Field field)
{
    Q_D(IncidenceBase);
    d->dirtyFields.insert(field);
}

void IncidenceBase::resetDirtyFields()
{
    Q_D(IncidenceBase);
    d->dirtyFields.clear();
}

quint32 IncidenceBase::magicSerializationIdentifier()
{
    return 0xCA1C012E;
}

void IncidenceBase::customPropertyUpdate()
{
    // Custom properties join the same notifications and groups as the built-in fields, but these
    // two hooks mark no dirty field.
    update();
}

void IncidenceBase::customPropertyUpdated()
{
    updated();
}

bool IncidenceBase::equals(const IncidenceBase &other) const
{
    Q_D(const IncidenceBase);
    const IncidenceBasePrivate *o = other.d_func();
    // Equal sizes make the index below valid for both lists. Attendees are compared by position,
    // so the same people in another order count as different.
    if (d->attendees.size() != o->attendees.size()) {
        return false;
    }
    for (qsizetype i = 0; i < d->attendees.size(); ++i) {
        if (!(d->attendees.at(i) == o->attendees.at(i))) {
            return false;
        }
    }
    // The qualified call is essential: a plain comparison would pick IncidenceBase::operator==,
    // which calls equals() again without end. dtStart() is virtual, so a subclass's own idea of
    // its start is what gets compared.
    return CustomProperties::operator==(other) && identical(dtStart(), other.dtStart())
            && d->organizer == o->organizer && d->uid == o->uid && d->allDay == o->allDay
            && d->duration == o->duration && d->hasDuration == o->hasDuration && d->url == o->url;
}

IncidenceBase &IncidenceBase::assign(const IncidenceBase &other)
{
    Q_D(IncidenceBase);
    if (&other == this) {
        return *this;
    }
    CustomProperties::operator=(other);
    // The cast limits the assignment to the values. The group counter has to survive, because
    // operator=() has a group open at this moment and endUpdates() still needs to close it.
    static_cast<IncidenceBaseValues &>(*d) = *other.d_func();
    mReadOnly = other.mReadOnly;
    // Fields are not compared one by one, so this single marker replaces whatever was recorded
    // before.
    d->dirtyFields = {FieldUnknown};
    return *this;
}

void IncidenceBase::serialize(QDataStream &) const
{
}

void IncidenceBase::deserialize(QDataStream &)
{
}

} // namespace Ordalis
