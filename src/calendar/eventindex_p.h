// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_EVENTINDEX_P_H
#define ORDALIS_EVENTINDEX_P_H

#include "civil_p.h"
#include "event.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QTimeZone>

#include <functional>
#include <map>
#include <vector>

namespace Ordalis {

/**
 * The memory calendar's index of events for range and date queries.
 *
 * The range index files a non-recurring event up to a week long by the UTC day it starts on,
 * other non-recurring events in one list and recurring ones, with the day their recurrence
 * ends, in another. The span list holds the recurring and multi-day events with the days
 * outside which they never occur on a date, and remembers recursOn() answers for a window of
 * days per event.
 *
 * An event is filed with the values it has when inserted: its owner removes it before it
 * changes and inserts it again afterwards. The owner also keeps, for each event, the Place
 * where the index filed it, and hands it back through the function given to the constructor
 * (null for an event it does not hold).
 */
class EventIndex
{
public:
    enum RangeList : quint8 { NoRange, ShortRange, WideRange, RecurringRange };

    /** Where one event is filed. */
    struct Place
    {
        EpochDay startDay; // ShortRange: its bucket, the UTC day it starts on
        qsizetype rangePos = -1; // in its range list
        qsizetype spanPos = -1; // in the span list; -1 when not there
        RangeList rangeList = NoRange;
    };
    using PlaceOf = std::function<Place *(const Event *event)>;

    /** A range query: from the start of one day to the end of another, in a zone. */
    struct Range
    {
        Range(const QDate &startDate, const QDate &endDate, const QTimeZone &timeZone,
              bool inclusiveRange);
        /** False when either end does not exist: then every event is a candidate. */
        bool isBounded() const { return start.isValid() && end.isValid(); }

        QDateTime start;
        QDateTime end;
        qint64 startMs; // as instants, the minimum when invalid
        qint64 endMs;
        JulianDay startDay;
        QTimeZone zone;
        bool inclusive; // events must lie within the range, not just overlap it
    };

    explicit EventIndex(PlaceOf placeOf);
    Q_DISABLE_COPY_MOVE(EventIndex)

    /** Files @p event, which must not be filed yet, and records where in @p place. */
    void insert(const QSharedPointer<Event> &event, Place &place);
    /** Unfiles the event filed at @p place and resets it; nothing when it is not filed. */
    void remove(Place &place);
    /** Unfiles every event; the places their owner keeps are stale afterwards. */
    void clear();
    bool isEmpty() const;

    /** Appends the filed events that meet the bounded @p range. */
    void appendEvents(QList<QSharedPointer<Event>> &list, const Range &range) const;
    /** Whether @p event meets @p range: as filed when it is, else as it is now. */
    bool meets(const QSharedPointer<Event> &event, const Range &range) const;
    /** Appends the filed recurring and multi-day events that occur on @p date in @p zone. */
    void appendEventsOn(QList<QSharedPointer<Event>> &list, const QDate &date,
                        const QTimeZone &zone) const;

private:
    // A non-recurring event as range queries see it.
    struct Slot
    {
        qint64 startMs; // as instants, the minimum when invalid
        qint64 endMs;
        QSharedPointer<Event> event;
        bool meets(const Range &range) const;
    };

    // A recurring event: the instant of its start and the day its recurrence ends on.
    struct RecurringSlot
    {
        qint64 startMs;
        JulianDay endDay; // only when endValid
        QSharedPointer<Event> event;
        bool finite = false; // the recurrence ends
        bool endValid = false; // the date of its end is valid
        bool meets(const Range &range) const;
    };

    // A recurring or multi-day event with the days outside which it is never returned for a
    // date, whatever the zone; saves evaluating recurrences on other days.
    struct Span
    {
        JulianDay firstDay;
        JulianDay lastDay;
        QSharedPointer<Event> event;
        qint64 lengthDays = 0; // from the start date to the end date
        bool recurs = false;
        bool multiDay = false;
        // The answers of recursOn() for the days of a window in cacheZone.
        mutable QTimeZone cacheZone;
        mutable JulianDay cacheFirst{1};
        mutable JulianDay cacheLast{0};
        mutable QByteArray cacheAnswers;
    };

    static Slot makeSlot(const QSharedPointer<Event> &event);
    static RecurringSlot makeRecurringSlot(const QSharedPointer<Event> &event);
    void fileRange(const QSharedPointer<Event> &event, Place &place);
    void unfileRange(Place &place);
    void unfileSpan(Place &place);
    bool occursOn(const Span &span, const QDate &date, const QTimeZone &zone) const;

    PlaceOf m_placeOf;
    std::map<EpochDay, std::vector<Slot>> m_shortEvents;
    std::vector<Slot> m_wideEvents; // longer ones, and those without a valid start or end
    std::vector<RecurringSlot> m_recurringEvents;
    // Kept contiguous: every date query walks them all.
    std::vector<Span> m_spans;
};

} // namespace Ordalis

#endif
