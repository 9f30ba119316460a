// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ICALWRITER_P_H
#define ORDALIS_ICALWRITER_P_H

#include "schedulemessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QTimeZone>

#include <libical/ical.h>

namespace Ordalis {

class Alarm;
class Attachment;
class Attendee;
class Calendar;
class Conference;
class CustomProperties;
class Duration;
class Event;
class FreeBusy;
class Incidence;
class IncidenceBase;
class Journal;
class Person;
class RecurrenceRule;
class Todo;

/**
 * The writing half of the iCalendar conversion: turns model objects into libical components
 * and properties. Every component or property returned is new and owned by the caller; null
 * means nothing is written for that value. Writing never fails.
 *
 * The zone list, when given, collects every zone a written date-time refers to, each once,
 * in order of first use, so that the caller can add one VTIMEZONE per zone.
 */
class ICalWriter
{
public:
    using TimeZoneList = QList<QTimeZone>;

    /** VCALENDAR with PRODID, VERSION, the implementation version and the calendar's X- properties. */
    icalcomponent *writeCalendar(const QSharedPointer<Calendar> &calendar) const;

    /** The component of @p incidence's type; null for a null incidence. */
    icalcomponent *writeIncidence(const QSharedPointer<IncidenceBase> &incidence,
                                  iTIPMethod method = MethodRequest,
                                  TimeZoneList *tzUsedList = nullptr);

    icalcomponent *writeEvent(const QSharedPointer<Event> &event,
                              TimeZoneList *tzUsedList = nullptr);
    icalcomponent *writeTodo(const QSharedPointer<Todo> &todo, TimeZoneList *tzUsedList = nullptr);
    icalcomponent *writeJournal(const QSharedPointer<Journal> &journal,
                                TimeZoneList *tzUsedList = nullptr);
    icalcomponent *writeFreeBusy(const QSharedPointer<FreeBusy> &freeBusy,
                                 iTIPMethod method = MethodPublish);

    /**
     * A date-time property of @p kind (CREATED, DTEND, DTSTAMP, DTSTART, DUE, EXDATE,
     * LAST-MODIFIED, RECURRENCE-ID, RDATE or an X- property the caller names); null for
     * any other kind or an invalid date-time.
     */
    static icalproperty *writeDateTimeProperty(icalproperty_kind kind, const QDateTime &dt,
                                               TimeZoneList *tzUsedList = nullptr);
    /** The libical time of @p dt: UTC, or wall-clock fields without a zone; a DATE when asked. */
    static icaltimetype writeICalDateTime(const QDateTime &dt, bool dateOnly = false);
    static icaltimetype writeICalDate(const QDate &date);
    /** The duration as it is held: days as days, seconds as seconds. */
    static icaldurationtype writeICalDuration(const Duration &duration);
    /** The rule as a libical value; lists are cut to what libical can hold, with a warning. */
    static icalrecurrencetype writeRecurrenceRule(const RecurrenceRule *rule);

    static icalproperty *writeOrganizer(const Person &organizer);
    static icalproperty *writeAttendee(const Attendee &attendee);
    static icalproperty *writeAttachment(const Attachment &attachment);
    static icalproperty *writeConference(const Conference &conference);
    static icalcomponent *writeAlarm(const QSharedPointer<Alarm> &alarm);

    /** Adds the container's X- properties (not the volatile ones) to @p parent. */
    static void writeCustomProperties(icalcomponent *parent, const CustomProperties *properties);
};

} // namespace Ordalis

#endif
