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

class Calendar;
class Duration;
class Event;
class FreeBusy;
class IncidenceBase;
class Journal;
class RecurrenceRule;
class Todo;

/** What a scheduling message changes on the incidence it carries. */
struct ICalMessageStamp
{
    /** DTSTAMP instead of the last-modified time, when valid. */
    QDateTime stamp;
    /** A REQUEST-STATUS of success, as a reply carries. */
    bool successStatus = false;
};

/**
 * The writing half of the iCalendar conversion: turns model objects into iCalendar content
 * lines. It writes the text itself, escaped, folded and cleaned of what would break a line,
 * since building libical's tree first and serialising it costs several times as much; the
 * component functions hand the same text to libical for callers that need a component.
 *
 * The zone list, when given, collects every zone a written date-time refers to, each once,
 * in order of first use, so that the caller can add one VTIMEZONE per zone.
 */
class ICalWriter
{
public:
    using TimeZoneList = QList<QTimeZone>;

    using MessageStamp = ICalMessageStamp;

    /**
     * Appends BEGIN:VCALENDAR with PRODID, VERSION, the implementation version, the
     * calendar's X- properties (@p calendar may be null) and, unless MethodNone, METHOD.
     */
    static void appendCalendarStart(QByteArray &out, const Calendar *calendar,
                                    iTIPMethod method = MethodNone);
    static void appendCalendarEnd(QByteArray &out);

    /**
     * Appends the component of @p incidence's type; nothing for a null incidence. Writing sets
     * what the written text says on the model: the uid marker of scheduling copies, the
     * enabled flag of alarms, the completion time of a completed to-do without one.
     */
    static void appendIncidence(QByteArray &out, const QSharedPointer<IncidenceBase> &incidence,
                                TimeZoneList *tzUsedList = nullptr,
                                const MessageStamp &message = MessageStamp());

    /** The VCALENDAR of appendCalendarStart() as a libical component, owned by the caller. */
    icalcomponent *writeCalendar(const QSharedPointer<Calendar> &calendar) const;
    /** The incidence as a libical component, owned by the caller; null for a null incidence. */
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

    /** The libical time of @p dt: UTC, or wall-clock fields without a zone; a DATE when asked. */
    static icaltimetype writeICalDateTime(const QDateTime &dt, bool dateOnly = false);
    static icaltimetype writeICalDate(const QDate &date);
    /**
     * The duration as it is held: days as days (weeks when a multiple of 7), seconds as hours,
     * minutes and seconds. Every value fits; libical's own serialiser sums the fields in an
     * int and writes some long durations as PT0S, so the writer writes durationText() itself.
     */
    static icaldurationtype writeICalDuration(const Duration &duration);
    /** The duration's text: "P2W", "-PT1H30M", "PT0S", "-P2147483648D". */
    static QByteArray durationText(const Duration &duration);
    /** The rule as a libical value; lists are cut to what libical can hold, with a warning. */
    static icalrecurrencetype writeRecurrenceRule(const RecurrenceRule *rule);
};

} // namespace Ordalis

#endif
