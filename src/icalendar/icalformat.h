// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_ICALFORMAT_H
#define ORDALIS_ICALFORMAT_H

#include "calformat.h"
#include "ordalis_export.h"
#include "schedulemessage.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QTimeZone>

namespace Ordalis {

class Calendar;
class Duration;
class FreeBusy;
class ICalFormatPrivate;
class Incidence;
class IncidenceBase;
class RecurrenceRule;

/**
 * The iCalendar (RFC 5545) format: reads and writes whole calendars as files or text,
 * converts single incidences, recurrence rules and durations, and builds and parses iTIP
 * (RFC 5546) scheduling messages and free/busy text. Failures return false, null or empty
 * text and leave an Exception in the format object.
 */
class ORDALIS_EXPORT ICalFormat : public CalFormat
{
public:
    /** A format whose time zone is UTC. */
    ICalFormat();
    ~ICalFormat() override;

    /**
     * Reads a file into @p calendar. A file holding only white space succeeds and adds
     * nothing; incidences read before a failure stay in the calendar.
     */
    bool load(const QSharedPointer<Calendar> &calendar, const QString &fileName) override;
    /**
     * Writes @p calendar to a file, atomically: on failure the old file is left as it was.
     * The previous file is kept as a backup named @p fileName followed by "~".
     */
    bool save(const QSharedPointer<Calendar> &calendar, const QString &fileName) override;
    /** Reads UTF-8 iCalendar text into @p calendar. Does not clear the exception. */
    bool fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string) override;
    /** The calendar with the zones it uses as iCalendar text; empty (EmptyOutput) on failure. */
    QString toString(const QSharedPointer<Calendar> &calendar) override;

    using CalFormat::fromString;
    /** The first incidence of an iCalendar text, read in the format's time zone; null if none. */
    QSharedPointer<Incidence> fromString(const QString &string);
    /** One incidence out of UTF-8 text (VERSION is not checked); null if none. */
    QSharedPointer<Incidence> readIncidence(const QByteArray &string);

    /** The incidence as a complete VCALENDAR text, with the zones it uses. */
    QString toICalString(const QSharedPointer<Incidence> &incidence);
    /** toRawString() decoded as UTF-8. */
    QString toString(const QSharedPointer<Incidence> &incidence);
    /** The incidence's component text followed by one VTIMEZONE per zone it uses. */
    QByteArray toRawString(const QSharedPointer<Incidence> &incidence);

    /** The rule as an RRULE property line, line end included; empty for a null rule. */
    QString toString(RecurrenceRule *rule);
    /** Fills @p rule from an RRULE value such as "FREQ=WEEKLY;COUNT=3"; false on error. */
    bool fromString(RecurrenceRule *rule, const QString &string);

    /** The duration as iCalendar text, such as "P2W" or "-PT1H30M". */
    QString toString(const Duration &duration) const;
    /** Parses iCalendar duration text; a default Duration when it does not parse. */
    Duration durationFromString(const QString &string) const;

    /**
     * An iTIP message with @p method for @p incidence. A timed, non-recurring event or to-do
     * is written in UTC; one that recurs or is all-day keeps its zones.
     */
    QString createScheduleMessage(const QSharedPointer<IncidenceBase> &incidence,
                                  iTIPMethod method);
    /**
     * Parses an iTIP message and classifies it against what @p calendar holds. Sets the
     * format's time zone to the calendar's. Null, with an exception, when it cannot be read.
     */
    QSharedPointer<ScheduleMessage> parseScheduleMessage(const QSharedPointer<Calendar> &calendar,
                                                         const QString &string);
    /**
     * As above, and also checks that the message comes from whom it claims: @p sender is the
     * address the transport delivered it from, @p userAddress the user's own address, which
     * the classification uses.
     */
    QSharedPointer<ScheduleMessage> parseScheduleMessage(const QSharedPointer<Calendar> &calendar,
                                                         const QString &string,
                                                         const QString &sender,
                                                         const QString &userAddress);
    /** Every VFREEBUSY of the text merged into one; null if the text holds none. */
    QSharedPointer<FreeBusy> parseFreeBusy(const QString &string);

    /** The zone of the temporary calendars made for single-incidence conversions. */
    void setTimeZone(const QTimeZone &zone);
    QTimeZone timeZone() const;
    QByteArray timeZoneId() const;

    /**
     * Whether PROCEDURE alarms read by this format keep the enabled state their text gives.
     * Off by default: such an alarm runs a program, and a file received from elsewhere must
     * not choose one, so they arrive disabled. Turn it on only for calendars the user trusts.
     */
    void setProcedureAlarmsEnabled(bool enabled);
    bool procedureAlarmsEnabled() const;

    /**
     * The name of the volatile custom property in which reading leaves what libical could not
     * parse (one message a line), on the incidence, alarm or calendar concerned. libical drops
     * such values; the property is never written.
     */
    static QByteArray parseErrorsProperty();

private:
    Q_DECLARE_PRIVATE(ICalFormat)
};

} // namespace Ordalis

#endif
