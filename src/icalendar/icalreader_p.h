// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ICALREADER_P_H
#define ORDALIS_ICALREADER_P_H

#include "exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <libical/ical.h>

#include <memory>

namespace Ordalis {

class Alarm;
class Attachment;
class Attendee;
class Calendar;
class Compat;
class Conference;
class CustomProperties;
class Duration;
class Event;
class FreeBusy;
class ICalFormat;
class ICalTimeZoneCache;
class ICalWriter;
class Incidence;
class Journal;
class Person;
class RecurrenceRule;
class ScheduleMessage;
class Todo;

/**
 * The reading half of the iCalendar conversion: turns components that libical parsed into
 * model objects. It keeps the product id of the last VCALENDAR read and the compatibility
 * object chosen from it; everything else lives for one call.
 *
 * Before libical sees a text, prepareText() bounds what libical handles badly: nesting
 * deeper than MaxNestingDepth is refused, physical lines longer than MaxPhysicalLine are
 * folded (libical's line reader is quadratic in the length of a physical line, linear in
 * the number of folded ones), NUL bytes are dropped, extension names in lower case are
 * upper-cased and X- properties with an empty value are kept as empty values instead of being
 * discarded. A well-formed calendar is then handed to libical one incidence at a time.
 */
class ICalReader
{
public:
    /** Components nested deeper than this are refused (real calendars use three levels). */
    static constexpr int MaxNestingDepth = 100;
    /** Physical lines longer than this are folded before parsing. */
    static constexpr qsizetype MaxPhysicalLine = 4096;
    /** Name of the volatile custom property that keeps libical's diagnostics for a caller. */
    static const QByteArray ParseErrorsProperty;

    /** @p parent receives the exceptions of populate(); it is not owned. */
    explicit ICalReader(ICalFormat *parent);
    ~ICalReader();
    ICalReader(const ICalReader &) = delete;
    ICalReader &operator=(const ICalReader &) = delete;

    /**
     * Where the components of a text lie, when it is well formed: only VCALENDARs at the top,
     * every END naming its BEGIN. Byte ranges of the text prepareText() returned.
     */
    struct TextLayout
    {
        struct Range
        {
            qsizetype begin = 0;
            qsizetype end = 0;
            icalcomponent_kind kind = ICAL_NO_COMPONENT;
        };
        struct CalendarRange
        {
            Range whole;
            QList<Range> incidences; // the VEVENT, VTODO and VJOURNAL children
        };
        bool wellFormed = false;
        QList<CalendarRange> calendars;
    };

    /**
     * @p text made safe for libical, or, with @p error set (UnparsableText), an empty array
     * and a reason in @p reason. The result is @p text itself when nothing needs changing.
     * With @p layout, also where its components lie.
     */
    static QByteArray prepareText(const QByteArray &text, Exception::ErrorCode *error = nullptr,
                                  QString *reason = nullptr, TextLayout *layout = nullptr);
    /**
     * prepareText(), then libical's parse. Null when either fails; @p error then says which
     * (UnparsableText for a refused text, NotICalendarText when libical finds no component).
     * The caller owns the result.
     */
    static icalcomponent *parse(const QByteArray &text, Exception::ErrorCode *error = nullptr,
                                QString *reason = nullptr);

    /**
     * Reads the VCALENDAR @p vcalendar into @p calendar: VERSION check, compatibility
     * selection, zones, then every VTODO, VEVENT and VJOURNAL. False, with an exception on
     * the parent format, for a wrong VERSION; false for a null component.
     */
    bool populate(icalcomponent *vcalendar, const QSharedPointer<Calendar> &calendar);
    /**
     * populate() for a VCALENDAR whose incidences are not among its children but in
     * @p incidences, ranges of @p text that are parsed one at a time.
     */
    bool populate(icalcomponent *vcalendar, const QSharedPointer<Calendar> &calendar,
                  const QByteArray &text, const QList<TextLayout::Range> &incidences);
    /** The first VEVENT, else VTODO, else VJOURNAL of @p vcalendar; null if none. */
    QSharedPointer<Incidence> readOneIncidence(icalcomponent *vcalendar,
                                               const ICalTimeZoneCache *tzCache);

    QSharedPointer<Event> readEvent(icalcomponent *component, const ICalTimeZoneCache *tzCache);
    QSharedPointer<Todo> readTodo(icalcomponent *component, const ICalTimeZoneCache *tzCache);
    QSharedPointer<Journal> readJournal(icalcomponent *component, const ICalTimeZoneCache *tzCache);
    QSharedPointer<FreeBusy> readFreeBusy(icalcomponent *component);

    /**
     * The date-time of a date-time property: COMPLETED, CREATED, DTSTAMP and LAST-MODIFIED
     * in UTC, DTEND, DTSTART, DUE, EXDATE, RECURRENCE-ID and RDATE in their zone, and the
     * library's own current-occurrence property. Invalid for anything else. A DATE value sets
     * @p isDate and gives midnight local time.
     */
    static QDateTime readDateTimeProperty(icalproperty *property, const ICalTimeZoneCache *tzCache,
                                          bool utc, bool *isDate = nullptr);
    static Duration readICalDuration(const icaldurationtype &duration);
    /** A null Attendee when the address is missing or not an e-mail address. */
    static Attendee readAttendee(icalproperty *attendee);
    static Person readOrganizer(icalproperty *organizer);
    /** An empty Attachment when the property holds nothing usable. */
    static Attachment readAttachment(icalproperty *attach);
    static Conference readConference(icalproperty *conference);
    /** Reads a VALARM into a new alarm of @p incidence. */
    void readAlarm(icalcomponent *alarm, const QSharedPointer<Incidence> &incidence);
    /**
     * Moves the X- properties of @p component into @p properties; adjacent properties of one
     * name are joined with ",". libical's diagnostics go to the parse-errors property instead.
     */
    static void readCustomProperties(icalcomponent *component, CustomProperties *properties);

    /**
     * Reads UTF-8 text into @p calendar; the body of ICalFormat::fromRawString(). Sets the
     * loaded product id of the parent format after each VCALENDAR read.
     */
    bool readCalendarText(const QSharedPointer<Calendar> &calendar, const QByteArray &text);
    /**
     * Whether readCalendarText() hands libical a well-formed text one incidence at a time
     * (the default: the tree of the whole text is never built) or all at once.
     */
    void setReadsByComponent(bool byComponent);
    /** The body of ICalFormat::readIncidence(). */
    QSharedPointer<Incidence> readIncidenceText(const QByteArray &text);
    /**
     * The body of ICalFormat::parseScheduleMessage(). @p sender and @p userAddress may be
     * empty; @p writer writes the stored incidence for the classification.
     */
    QSharedPointer<ScheduleMessage> readScheduleMessage(const QSharedPointer<Calendar> &calendar,
                                                        const QString &text, const QString &sender,
                                                        const QString &userAddress,
                                                        ICalWriter &writer);
    /** The body of ICalFormat::parseFreeBusy(). */
    QSharedPointer<FreeBusy> readFreeBusyText(const QString &text);
    /** Fills @p rule from an RRULE value; false for a null rule or text libical rejects. */
    static bool readRuleText(RecurrenceRule *rule, const QString &text);
    /** The duration of iCalendar duration text; a default Duration when it does not parse. */
    static Duration readDurationText(const QString &text);

    /**
     * The uid given to an incidence component without UID: a hash of its properties, so that
     * the same text always gives the same uid.
     */
    static QString generatedUid(icalcomponent *component);

    /** The PRODID of the last VCALENDAR populate() read. */
    QString loadedProductId() const;

    /** Whether PROCEDURE alarms read from text keep their enabled state; off by default. */
    bool procedureAlarmsEnabled() const;
    void setProcedureAlarmsEnabled(bool enabled);

private:
    static QByteArray prepare(const QByteArray &text, Exception::ErrorCode *error, QString *reason,
                              TextLayout *layout, bool relayout);
    bool populateWith(icalcomponent *vcalendar, const QSharedPointer<Calendar> &calendar,
                      const QByteArray *text, const QList<TextLayout::Range> *incidences);
    bool readWholeText(const QSharedPointer<Calendar> &calendar, const QByteArray &prepared);
    void readIncidenceProperties(icalcomponent *component,
                                 const QSharedPointer<Incidence> &incidence,
                                 const ICalTimeZoneCache *tzCache);

    ICalFormat *m_parent;
    QString m_loadedProductId;
    std::unique_ptr<Compat> m_compat;
    bool m_procedureAlarmsEnabled = false;
    bool m_readsByComponent = true;
};

} // namespace Ordalis

#endif
