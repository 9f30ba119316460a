// SPDX-License-Identifier: LGPL-2.1-or-later
// The occurrences of a calendar's events, to-dos and journals in a time range, as the agenda
// and free/busy commands list them.
#ifndef ORDALIS_TOOL_OCCURRENCES_H
#define ORDALIS_TOOL_OCCURRENCES_H

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QTimeZone>

#include <Ordalis/calendar.h>
#include <Ordalis/incidence.h>
#include <functional>

namespace OrdalisTool {

/** One occurrence, its times already in the zone it was collected for. */
struct Occurrence
{
    QSharedPointer<Ordalis::Incidence> incidence; ///< the series or the exception that applies
    QDateTime recurrenceId; ///< the series time it stands for; invalid outside a series
    bool allDay = false;
    /** Timed: the start. All-day: 00:00 of the first day. */
    QDateTime start;
    /** Timed: the end (the start for an item without length). All-day: 00:00 after the last day. */
    QDateTime end;
    /** False for a journal, and for a to-do without a due date. */
    bool hasEnd = true;
    /** For to-dos: where the start comes from the due date because there is no start. */
    bool startIsDue = false;
    QDate firstDay; ///< all-day: the first day
    QDate endDay; ///< all-day: the day after the last day

    /** An exception whose start differs from the series time it replaces. */
    bool isMoved() const;
    bool isCancelled() const;
};

/**
 * Collects the occurrences overlapping [start, end) window by window, so that memory stays
 * bounded however long the range and however dense the rules. Exceptions stand in for the
 * occurrences they replace and are listed where they lie even when the replaced occurrence
 * lies outside the range; a replaced occurrence is never listed. Floating times are read as
 * local time, which the caller makes the listing zone.
 */
class OccurrenceCollector
{
public:
    OccurrenceCollector(const Ordalis::Calendar &calendar, const QTimeZone &zone);

    /**
     * Calls @p sink with consecutive batches, each sorted by start, then all-day first, then
     * summary; taken together the batches are in that order too, and every occurrence comes
     * exactly once. Each batch covers the window [@p windowStart, @p windowEnd).
     */
    void
    collect(const QDateTime &start, const QDateTime &end,
            const std::function<void(const QList<Occurrence> &batch, const QDateTime &windowStart,
                                     const QDateTime &windowEnd)> &sink) const;

    /** The sort order of the batches. */
    static bool lessThan(const Occurrence &a, const Occurrence &b);

private:
    struct Series
    {
        QSharedPointer<Ordalis::Incidence> incidence;
        QDateTime first; ///< its first start, as an instant
        QDateTime last; ///< its last start plus its longest length; invalid when endless
    };

    void collectWindow(const QDateTime &start, const QDateTime &end, bool first,
                       QList<Occurrence> *batch) const;
    bool makeOccurrence(const QSharedPointer<Ordalis::Incidence> &incidence,
                        const QDateTime &recurrenceId, const QDateTime &start, const QDateTime &end,
                        Occurrence *result) const;
    static bool overlaps(const Occurrence &occurrence, const QDateTime &start, const QDateTime &end,
                         bool first);

    const Ordalis::Calendar &m_calendar;
    QTimeZone m_zone;
    QList<Series> m_series;
    QList<Occurrence> m_single; ///< non-recurring incidences and exceptions, sorted by start
};

} // namespace OrdalisTool

#endif
