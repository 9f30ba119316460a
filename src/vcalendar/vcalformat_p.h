// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_VCALFORMAT_P_H
#define ORDALIS_VCALFORMAT_P_H

#include "attendee.h"
#include "calformat_p.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QTimeZone>

namespace Ordalis {

class Calendar;
class Event;
class Incidence;
class Todo;
class VCalFormat;

namespace VObjects {
struct VObject;
}
using VObjects::VObject;

/**
 * The zone a vCalendar file declares with TZ (its standard offset) and DAYLIGHT (periods with
 * another offset). Local date-times of the file are read in it.
 */
struct VCalFileZone
{
    struct Period
    {
        int offset = 0;
        QDateTime start; // in UTC
        QDateTime end;
    };

    bool isValid() const { return valid; }
    /** The fixed-offset zone a local wall-clock reading of the file is in. */
    QTimeZone zoneForLocal(const QDate &date, const QTime &time) const;
    /** The fixed-offset zone in force at the instant @p utc. */
    QTimeZone zoneAt(const QDateTime &utc) const;

    bool valid = false;
    int standardOffset = 0;
    QList<Period> periods;
};

/** What one VCALENDAR gave, before it is merged into the calendar. */
struct VCalReadResult
{
    QString productId;
    bool hasProductId = false;
    QList<QSharedPointer<Incidence>> incidences; // events and to-dos, in file order
};

class VCalFormatPrivate : public CalFormatPrivate
{
public:
    QSharedPointer<Calendar> calendar;
    QList<QSharedPointer<Event>> eventsRelate;
    QList<QSharedPointer<Todo>> todosRelate;
    QSet<QByteArray> manuallyWrittenExtensionFields;
    bool procedureAlarmsEnabled = false;
    VCalFileZone fileZone;

    /**
     * Reads every VCALENDAR of a parsed tree, then frees the tree and clears the string
     * table. The caller holds the parser's lock.
     */
    QList<VCalReadResult> readTree(VObject *tree);
    /** Merges what readTree() gave into the calendar and resolves the relations. */
    void fill(const QList<VCalReadResult> &results);
    /** Fills the calendar from one parsed VCALENDAR object. */
    void populate(VObject *vcal);
    /** Turns a VCALENDAR into incidences, reading the tree only. */
    VCalReadResult read(VObject *vcal);
    /** Adds what read() gave to the calendar, replacing older revisions of the same uid. */
    void merge(const VCalReadResult &result);
    /** Re-sets every collected parent relation, once all incidences are in the calendar. */
    void resolveRelations();

    QSharedPointer<Event> VEventToEvent(VObject *vevent);
    QSharedPointer<Todo> VTodoToEvent(VObject *vtodo);

    /** A date-time of the file, in UTC with "Z", otherwise in the file's or calendar's zone. */
    QDateTime ISOToQDateTime(const QString &text) const;
    QDate ISOToQDate(const QString &text) const;
    /** ISOToQDateTime, or the zone of the property's TZID parameter when one is given. */
    QDateTime dateTimeOf(VObject *property) const;
    /** The property's text, decoded by its CHARSET parameter (UTF-8 by default). */
    static QString textOf(VObject *property);

    static bool parseTZOffsetISO8601(const QString &text, int &seconds);
    static Attendee::PartStat readStatus(const char *text);
    static QByteArray writeStatus(Attendee::PartStat status);
    static int numFromDay(const QString &day);
    void readCustomProperties(VObject *object, const QSharedPointer<Incidence> &incidence);
    void writeCustomProperties(VObject *object, const QSharedPointer<Incidence> &incidence);
    static QString qDateToISO(const QDate &date);
    QString qDateTimeToISO(const QDateTime &dateTime, bool zulu = true) const;
    static QString parseTZ(const QByteArray &timezone);
    static QString parseDst(QByteArray &timezone);

    /** Reads TZ and DAYLIGHT of @p vcal into fileZone. */
    void readTimeZone(VObject *vcal);
    void readRecurrence(const QSharedPointer<Incidence> &incidence, const QString &rule);
    void readExDates(const QSharedPointer<Incidence> &incidence, VObject *property);
    void readAlarms(const QSharedPointer<Incidence> &incidence, VObject *object);
    void readAttendees(const QSharedPointer<Incidence> &incidence, VObject *object);
    void readOrganizer(const QSharedPointer<Incidence> &incidence, VObject *object);
    void fixTimeZone(const QSharedPointer<Incidence> &incidence) const;

private:
    QTimeZone localZone() const;
};

} // namespace Ordalis

#endif
