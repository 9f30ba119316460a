// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ICALTIMEZONES_P_H
#define ORDALIS_ICALTIMEZONES_P_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QTimeZone>

#include <libical/ical.h>

namespace Ordalis {

class IncidenceBase;
class RecurrenceRule;

/**
 * All STANDARD (or all DAYLIGHT) observances of one VTIMEZONE: their names, the offset they
 * switch to and every onset, in UTC, sorted and without duplicates.
 */
struct ICalTimeZonePhase
{
    QSet<QByteArray> abbreviations;
    int utcOffset = 0;
    QList<QDateTime> transitions;
};

/** One VTIMEZONE as read, with the system zone it was mapped to (invalid when none). */
struct ICalTimeZone
{
    QByteArray id;
    QTimeZone zone;
    ICalTimeZonePhase standardPhase;
    ICalTimeZonePhase daylightPhase;
};

/**
 * The VTIMEZONEs of one parsed text by TZID, and the resolution of the TZID parameters of its
 * date-times. Implicitly shared: copies are cheap. It remembers how names resolved, so each
 * copy is used by one thread at a time.
 */
class ICalTimeZoneCache
{
public:
    ICalTimeZoneCache();

    /** Adds or replaces the record for @p id. */
    void insert(const QByteArray &id, const ICalTimeZone &tz);
    bool contains(const QByteArray &id) const;
    /** The record for @p id, or an empty one. */
    ICalTimeZone value(const QByteArray &id) const;
    QList<QByteArray> ids() const;
    int size() const;
    bool isEmpty() const;

    /**
     * The zone a date-time at @p dt with the TZID @p tzid is in: the system zone of that name,
     * the zone the file's VTIMEZONE of that name was mapped to (switched to its daylight
     * offset when it was mapped to a fixed offset and @p dt falls in daylight time), or, when
     * the file defines no such VTIMEZONE, the zone the name itself identifies (Windows names,
     * known prefixes). Invalid when nothing fits. A @p dt in local time (a floating reading) is
     * taken as a wall-clock time of that VTIMEZONE.
     */
    QTimeZone tzForTime(const QDateTime &dt, const QByteArray &tzid) const;

    /** True the first time it is called for @p tzid: one warning per unknown name and text. */
    bool markUnresolved(const QByteArray &tzid) const;

private:
    QTimeZone systemZone(const QByteArray &tzid) const;
    QTimeZone namedZone(const QByteArray &tzid) const;

    QHash<QByteArray, ICalTimeZone> m_zones;
    // How names resolved, so that each is worked out once per text.
    mutable QHash<QByteArray, QTimeZone> m_system;
    mutable QHash<QByteArray, QTimeZone> m_named;
    mutable QSet<QByteArray> m_unresolved;
};

/**
 * The earliest date-time written in each zone, keyed by QTimeZone::id() (Qt 6.4 has no qHash
 * for QTimeZone); an invalid date asks for the zone's whole history.
 */
using ICalTimeZoneEarliestDates = QHash<QByteArray, QDateTime>;

/**
 * Converts between VTIMEZONE components and QTimeZone: reads the VTIMEZONEs of a calendar into
 * a cache (not owned) and builds VTIMEZONEs from a zone's transitions.
 */
class ICalTimeZoneParser
{
public:
    explicit ICalTimeZoneParser(ICalTimeZoneCache *cache);

    /** Reads every VTIMEZONE directly inside @p calendar (may be null) into the cache. */
    void parse(icalcomponent *calendar);

    /** One VTIMEZONE; its zone stays invalid when neither its name nor its rules are known. */
    ICalTimeZone parseTimeZone(icalcomponent *component);

    /**
     * Adds one STANDARD or DAYLIGHT component to @p out. False, leaving @p out alone, when it
     * lacks DTSTART, TZOFFSETFROM or TZOFFSETTO.
     */
    static bool parsePhase(icalcomponent *phase, bool daylight, ICalTimeZonePhase &out);

    /** The system zone whose transitions best fit the standard phase of @p tz, or invalid. */
    static QTimeZone resolveICalTimeZone(const ICalTimeZone &tz);

    /**
     * A VTIMEZONE for @p tz holding its transitions from the one at or after @p earliest (all
     * when invalid) to the cut-off; owned by the caller. Null for an invalid zone.
     */
    static icalcomponent *icalcomponentFromQTimeZone(const QTimeZone &tz,
                                                     const QDateTime &earliest);
    /** The same VTIMEZONE inside a libical zone, freed with icaltimezone_free(zone, 1). */
    static icaltimezone *icaltimezoneFromQTimeZone(const QTimeZone &tz, const QDateTime &earliest);
    /** The same VTIMEZONE as iCalendar text; empty for an invalid zone. */
    static QByteArray vcaltimezoneFromQTimeZone(const QTimeZone &tz, const QDateTime &earliest);

    /**
     * Registers the zone of @p incidence's start in @p earliest when its start or end is in a
     * zone other than UTC. A zone already there keeps its date; a new one gets an invalid date.
     */
    static void updateTzEarliestDate(const QSharedPointer<IncidenceBase> &incidence,
                                     ICalTimeZoneEarliestDates *earliest);

    /**
     * The zone a bare TZID names, without any VTIMEZONE: a system id, a Windows id or display
     * name, a system id behind a known publisher prefix ("/freeassociation.sourceforge.net/").
     * Invalid when the name says nothing Qt knows. Every id from outside goes through the safe
     * resolver.
     */
    static QTimeZone zoneForName(const QByteArray &tzid);

private:
    ICalTimeZoneCache *m_cache;
};

/**
 * A date-time value read from a property (@p p may be null; its TZID parameter names the zone)
 * with zones resolved through @p cache (may be null). A DATE gives midnight; a UTC value stays
 * UTC; an unknown zone gives a floating (local-time) value. With @p toUtc the result is in UTC.
 */
QDateTime dateTimeFromICal(icalproperty *p, const icaltimetype &t, const ICalTimeZoneCache *cache,
                           bool toUtc);

/**
 * Fills @p rule (not null) from a libical recurrence value: frequency, interval, COUNT or UNTIL,
 * the BY lists and the week start, and the text form. The start is left to the caller.
 */
void readICalRecurrence(const icalrecurrencetype &r, RecurrenceRule *rule);

/**
 * The instant up to which zone transitions are expanded and written: local midnight 20 years
 * after the day it is first asked for, then the same for the life of the process.
 */
QDateTime icalTimeZoneCutOff();

} // namespace Ordalis

#endif
