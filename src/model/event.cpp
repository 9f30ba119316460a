// SPDX-License-Identifier: LGPL-2.1-or-later
#include "event.h"

#include "datetimeutils_p.h"
#include "event_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "visitor.h"

namespace Ordalis {

// Lists the statuses an event accepts; any other value falls through to the default and is
// refused.
bool EventPrivate::validStatus(Incidence::Status candidate) const
{
    switch (candidate) {
    case Incidence::StatusNone:
    case Incidence::StatusTentative:
    case Incidence::StatusConfirmed:
    case Incidence::StatusCanceled:
        return true;
    default:
        return false;
    }
}

Event::Event()
    : Incidence(new EventPrivate)
{
}

Event::Event(const Event &other)
    : Incidence(other, new EventPrivate(*other.d_func()))
{
}

// Passing the private part as an IncidencePrivate selects the constructor that copies the
// incidence fields alone. An event handed in through an Incidence reference therefore loses its
// end and transparency.
Event::Event(const Incidence &other)
    : Incidence(other, new EventPrivate(*IncidencePrivate::get(other)))
{
}

Event::~Event() = default;

Event &Event::operator=(const Event &other)
{
    IncidenceBase::operator=(other);
    return *this;
}

IncidenceBase::IncidenceType Event::type() const
{
    return TypeEvent;
}

QByteArray Event::typeStr() const
{
    return QByteArrayLiteral("Event");
}

QLatin1String Event::mimeType() const
{
    return eventMimeType();
}

QLatin1String Event::eventMimeType()
{
    return QLatin1String(EventMimeType);
}

Event *Event::clone() const
{
    // The new object is kept nowhere here; the caller owns it.
    return new Event(*this);
}

void Event::setDtStart(const QDateTime &dt)
{
    Q_D(Event);
    // The cached answer of isMultiDay() depends on the start. Dropping it when the start turns out
    // unchanged costs only a recalculation.
    d->multiDayValid = false;
    Incidence::setDtStart(dt);
}

void Event::setDtEnd(const QDateTime &dtEnd)
{
    Q_D(Event);
    if (isReadOnly()) {
        return;
    }
    // An identical end that leaves the duration flag as it is is no change, as for the start.
    if (identical(dtEnd, d->dtEnd) && hasDuration() == !dtEnd.isValid()) {
        return;
    }
    update();
    d->dtEnd = dtEnd;
    d->multiDayValid = false;
    // Keeps end and duration exclusive: a valid end clears the flag, and an invalid one sets it,
    // so that dtEnd() falls back to the duration.
    setHasDuration(!dtEnd.isValid());
    d->dirtyFields.insert(FieldDtEnd);
    updated();
}

QDateTime Event::dtEnd() const
{
    Q_D(const Event);
    if (d->dtEnd.isValid()) {
        return d->dtEnd;
    }
    const QDateTime start = dtStart();
    if (hasDuration()) {
        if (allDay()) {
            // An all-day event of one day ends on the day it starts. The day before the start
            // may begin in a transition gap, so whole days are counted from the start itself.
            const Duration length = duration();
            // Three days from 1 June end on 3 June, two days after the start. The count is widened
            // before the subtraction so that the smallest int cannot overflow.
            const QDateTime end = length.isDaily()
                    ? DateTimeUtils::addDays(start, qint64(length.value()) - 1)
                    : length.end(DateTimeUtils::addDays(start, -1));
            // A length of zero days would end on the day before the start, so the end is held at
            // the start.
            return end < start ? start : end;
        }
        return duration().end(start);
    }
    return start;
}

QDate Event::dateEnd() const
{
    const QDateTime start = dtStart();
    QDateTime end = dtEnd();
    if (start.isValid()) {
        // The date must be read on the clock of the start; an end stored in another zone could
        // name a different day.
        end = end.toTimeZone(start.timeZone());
    }
    // Stepping back one second turns 00:00 on 5 June into 23:59:59 on 4 June. All-day ends already
    // name the last day and are left as they are.
    return allDay() ? end.date() : end.addSecs(-1).date();
}

bool Event::hasEndDate() const
{
    Q_D(const Event);
    return d->dtEnd.isValid();
}

void Event::setDuration(const Duration &duration)
{
    Q_D(Event);
    startUpdates();
    // dtEnd() prefers a stored end, so one left in place would hide the new duration. The update
    // group joins this change with the one to the duration.
    setDtEnd(QDateTime());
    d->multiDayValid = false;
    Incidence::setDuration(duration);
    endUpdates();
}

void Event::setAllDay(bool allDay)
{
    Q_D(Event);
    if (isReadOnly() || allDay == this->allDay()) {
        return;
    }
    startUpdates();
    // The stored end keeps its value, but how dtEnd() and dateEnd() work out the end depends on
    // the flag, so the field is reported as changed.
    d->dirtyFields.insert(FieldDtEnd);
    // The end of a duration-based event depends on the flag.
    d->multiDayValid = false;
    Incidence::setAllDay(allDay);
    endUpdates();
}

void Event::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_D(Event);
    startUpdates();
    Incidence::shiftTimes(oldZone, newZone);
    // Relabelled times can land in a gap and move; the calendars' date index reads this cache.
    d->multiDayValid = false;
    // Without a stored end there is nothing to shift here: the end is worked out from the start,
    // which the base class handles.
    if (d->dtEnd.isValid()) {
        update();
        d->dtEnd = DateTimeUtils::shiftTimes(d->dtEnd, oldZone, newZone);
        d->dirtyFields.insert(FieldDtEnd);
        updated();
    }
    endUpdates();
}

bool Event::isMultiDay(const QTimeZone &zone) const
{
    Q_D(const Event);
    if (!zone.isValid() && d->multiDayValid) {
        return d->multiDay;
    }
    QDateTime start = dtStart();
    QDateTime end = dtEnd();
    if (zone.isValid()) {
        // Both ends move to the same clock before their dates are compared. 23:00 to 01:00 UTC
        // spans two dates, but at UTC+2 it is 01:00 to 03:00 on one date.
        start = start.toTimeZone(zone);
        end = end.toTimeZone(zone);
    }
    bool multi = start < end && start.date() != end.date();
    // A timed end at midnight is exclusive: 10:00 to 00:00 the next day is a one-day event.
    // All-day ends name the last day itself, so the rule does not apply to them.
    if (multi && !allDay() && end.time() == QTime(0, 0)) {
        // From 10:00 on 1 June to 00:00 on 2 June is one date change, so not multi-day; to 00:00
        // on 3 June is two, so it is.
        multi = start.daysTo(end) > 1;
    }
    d->multiDay = multi;
    d->multiDayValid = true;
    return multi;
}

Event::Transparency Event::transparency() const
{
    Q_D(const Event);
    return d->transparency;
}

void Event::setTransparency(Transparency transparency)
{
    Q_D(Event);
    if (isReadOnly()) {
        return;
    }
    // There is no test for an equal value, unlike in setDtEnd(): setting the same transparency
    // again still notifies and marks the field.
    update();
    d->transparency = transparency;
    d->dirtyFields.insert(FieldTransparency);
    updated();
}

QDateTime Event::dateTime(DateTimeRole role) const
{
    switch (role) {
    case RoleAlarmStartBase:
    case RoleSortKey:
    case RoleStartZone:
    case RoleRecurrenceStart:
    case RoleDisplayStart:
        return dtStart();
    case RoleAlarmEndBase:
    case RoleEndZone:
    case RoleRecurrenceEndBase:
    case RoleEnd:
    case RoleDisplayEnd:
        return dtEnd();
    case RoleDateIndex:
        // A recurring or multi-day event cannot be filed under one date, which the invalid result
        // tells the caller.
        return (recurs() || isMultiDay()) ? QDateTime() : dtStart();
    case RoleFirstAlarmBase: {
        const QList<QSharedPointer<Alarm>> list = alarms();
        if (list.isEmpty()) {
            return {};
        }
        // Only the first alarm in the list decides which side is used.
        return list.first()->hasStartOffset() ? dtStart() : dtEnd();
    }
    case RoleMove:
        break;
    }
    return {};
}

void Event::setDateTime(const QDateTime &dateTime, DateTimeRole role)
{
    switch (role) {
    case RoleEnd:
        setDtEnd(dateTime);
        return;
    case RoleMove: {
        // Measured before the start moves, because a stored end stays behind when the start
        // changes. An event from 09:00 to 10:30 moved to 14:00 keeps its 5400 seconds and ends at
        // 15:30.
        qint64 length = dtStart().secsTo(dtEnd());
        // An event without a positive length gets one hour.
        if (length <= 0) {
            length = 3600;
        }
        startUpdates();
        setDtStart(dateTime);
        // This stores a real end, so an event that had a duration has an end instead after the
        // move.
        setDtEnd(dateTime.addSecs(length));
        endUpdates();
        return;
    }
    default:
        qCDebug(ORDALIS_LOG) << "Unhandled role" << int(role);
        return;
    }
}

QLatin1String Event::iconName(const QDateTime &) const
{
    return QLatin1String("view-calendar-day");
}

bool Event::supportsGroupwareCommunication() const
{
    return true;
}

bool Event::accept(Visitor &v, const QSharedPointer<IncidenceBase> &self)
{
    // The cast is unchecked, so self must point to an Event.
    return v.visit(self.staticCast<Event>());
}

bool Event::equals(const IncidenceBase &other) const
{
    if (!Incidence::equals(other)) {
        return false;
    }
    const auto *event = dynamic_cast<const Event *>(&other);
    // Compares the effective ends, not the stored fields, so at this step an end and a duration
    // that lead to the same time match.
    return event && identical(dtEnd(), event->dtEnd()) && transparency() == event->transparency();
}

IncidenceBase &Event::assign(const IncidenceBase &other)
{
    Q_D(Event);
    if (&other == this) {
        return *this;
    }
    Incidence::assign(other);
    if (const auto *event = dynamic_cast<const Event *>(&other)) {
        // Copies just the EventValues part, as the incidence part was assigned above. The
        // multi-day cache comes along with the end it belongs to.
        static_cast<EventValues &>(*d) = *event->d_func();
    }
    return *this;
}

void Event::virtual_hook(VirtualHook, void *)
{
}

} // namespace Ordalis
