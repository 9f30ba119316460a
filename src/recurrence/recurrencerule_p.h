// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_RECURRENCERULE_P_H
#define ORDALIS_RECURRENCERULE_P_H

#include "observerlist_p.h"
#include "recurrencerule.h"
#include "ruleconstraint_p.h"
#include "ruleexpansion_p.h"
#include "rulegrid_p.h"
#include "zonecache_p.h"

#include <QDateTime>
#include <QList>

#include <limits>
#include <optional>

/*
 * Where the pieces of a rule live: its definition below; the interval grid in RuleGrid
 * (rulegrid_p.h); the BY lists made into constraints, their expansion per interval and the
 * count cache in RuleExpansion and RuleCountCache (ruleexpansion_p.h); the queries in
 * recurrencerule.cpp.
 *
 * Every cache of the library, what it is keyed by, what empties it, and who may use it:
 * - Count cache (RecurrenceRulePrivate::counted): the first COUNT occurrences of one rule.
 *   Emptied by setDirty(), so by every change of the rule. One thread at a time per rule,
 *   for const calls too: queries fill it.
 * - Start and end points (cachedStartPoint, cachedEndPoint): the rule's start and end as
 *   readings. Emptied by setDirty(); never kept for a start in local time, which follows TZ.
 *   Same thread rule as the count cache.
 * - Last expanded interval (RecurrenceRulePrivate::walked): the interval getNextDate() or
 *   getPreviousDate() expanded last, with its occurrences and the date-times built for them
 *   (at most 4096), so that a walk with one call per occurrence expands each interval once
 *   and continues from its last answer without looking the interval up again. Emptied by
 *   setDirty(); like the zone offsets, a rule in local time keeps it until then. Same thread
 *   rule as the count cache.
 * - Zone offsets (ZoneCache, one per rule): the offsets of the start's zone by year, at most
 *   256 years, then started afresh. Rebuilt by setDirty(); a rule in local time keeps the
 *   offsets of the TZ it was built under until then. Same thread rule as the rule.
 * - Rule years of named zones (zonecache.cpp): the offsets of a year past the zone's table,
 *   by zone id and year of the 400-year cycle, shared by all ZoneCaches of the process.
 *   Never stale (a zone's rule does not change in a process); cleared past 16384 entries.
 *   Thread-safe (mutex).
 * - Day instants (DateTimeUtils::rememberedDayInstants): midnight and the next midnight of a
 *   date in a zone, by function, zone id and Julian day, process-wide. Never stale; cleared
 *   past 16384 entries. Thread-safe (mutex).
 * - Day answers (MemoryCalendarPrivate::EventSpan): recursOn() of one recurring event for a
 *   window of Julian days in one zone. Dropped when the event is refiled after a change, and
 *   replaced when another zone or a day outside the window is asked for.
 * - Range index (MemoryCalendarPrivate::shortEvents, wideEvents, recurringEvents): filed
 *   events by the UTC day of their start, or in the long and recurring lists. Updated when
 *   an event is added, deleted or refiled after a change. The day answers and the index are
 *   used as the calendar is: from one thread at a time, const queries included.
 */

namespace Ordalis {

/** The fields clear() resets: the period and everything that restricts it. */
struct RulePattern
{
    RecurrenceRule::PeriodType period = RecurrenceRule::PeriodNone;
    QList<int> bySeconds;
    QList<int> byMinutes;
    QList<int> byHours;
    QList<RecurrenceRule::WDayPos> byDays;
    QList<int> byMonthDays;
    QList<int> byYearDays;
    QList<int> byWeekNumbers;
    QList<int> byMonths;
    QList<int> bySetPos;
    short weekStart = 1;

    bool operator==(const RulePattern &other) const;
};

/** Everything that defines a rule: copied and compared as a whole. */
struct RuleDefinition : RulePattern
{
    QString rrule; // the text the rule was read from; not compared
    QDateTime start;
    int frequency = 0;
    int duration = -1;
    QDateTime end;
    bool readOnly = false;
    bool allDay = false;

    bool operator==(const RuleDefinition &other) const;
};

class RecurrenceRulePrivate : public RuleDefinition
{
public:
    RecurrenceRulePrivate() = default;
    // The grid and the expansion point into this object's zone cache.
    RecurrenceRulePrivate(const RecurrenceRulePrivate &) = delete;
    RecurrenceRulePrivate &operator=(const RecurrenceRulePrivate &) = delete;

    static const RecurrenceRulePrivate *get(const RecurrenceRule &rule) { return rule.d.get(); }
    // For the stream reader, which replaces the definition and rebuilds without notifying.
    static RecurrenceRulePrivate *get(RecurrenceRule &rule) { return rule.d.get(); }

    /** Rebuilds the derived state from the definition and empties the caches. */
    void rebuild();

    // Derived state, rebuilt by rebuild().
    ZoneCache zoneCache;
    RuleGrid grid;
    RuleExpansion expansion;
    // 64-bit: 3600 x a huge interval must not wrap into a different step. Zero unless the
    // occurrences are the grid points themselves, a fixed number of seconds apart.
    qint64 timedRepetition = 0;

    // Caches filled by const queries, emptied by rebuild().
    mutable RuleCountCache counted;
    mutable bool warned = false;
    struct WalkedInterval
    {
        RuleConstraint interval;
        std::vector<Occurrence> occurrences;
        // The occurrence getNextDate() answered last, when it came from this interval.
        std::size_t answered = NoAnswer;
        bool valid = false;
    };
    static constexpr std::size_t NoAnswer = std::numeric_limits<std::size_t>::max();
    mutable WalkedInterval walked;

    ObserverList<RecurrenceRule::RuleObserver> observers;

    // An instant with its wall-clock reading in the start's zone (day number, seconds of the
    // day) and whether the reading is away from every transition.
    struct ReadingPoint
    {
        qint64 ms = 0;
        EpochDay day;
        int secs = 0;
        bool quiet = false;
    };
    ReadingPoint pointOf(const QDateTime &dt) const;
    ReadingPoint pointAt(qint64 msecs) const;
    ReadingPoint startPoint() const;
    // The end's point, when the rule has an end.
    bool endPoint(ReadingPoint *point) const;
    mutable std::optional<ReadingPoint> cachedStartPoint;
    mutable std::optional<std::optional<ReadingPoint>> cachedEndPoint;

    int step() const { return grid.step(); }
    QDateTime toStartZone(const QDateTime &dt) const { return grid.toStartZone(dt); }
    // The expansion of one interval; the first use of the rule warns about its lists.
    std::vector<Occurrence> occurrencesIn(const RuleConstraint &interval) const;
    // The same, kept as the last expanded interval for the walking queries (or, for a large
    // interval, left in @p scratch); valid until the next call. take() on its elements builds
    // each date-time once.
    static constexpr std::size_t MaxWalkedOccurrences = 4096;
    std::vector<Occurrence> &walkedOccurrencesIn(const RuleConstraint &interval,
                                                 std::vector<Occurrence> &scratch) const;
    QDateTime take(Occurrence &occurrence) const;
    // The interval getNextDate() starts looking in for occurrences after @p a (in the start's
    // zone): the one at or after a, or after the reading the grid's look-behind earlier.
    RuleConstraint intervalForNext(const QDateTime &a) const;
    // getNextDate() from the instant it answered last: the occurrence after that one in the
    // same interval, or null when there is none; then @p sameInterval tells whether looking the
    // interval up again would give the kept one.
    Occurrence *walkedAfter(qint64 msecs, bool *sameInterval) const;
    bool anyPartAccepts(const QDate &date) const;
    // The end as endDt() gives it, building the count cache when needed.
    QDateTime endOfRule() const;
    const RuleCountCache &countCache() const;
    QDateTime nextFixedStep(const QDateTime &atOrAfter) const;

    // recursOn() for an all-day rule.
    bool recursOnAllDay(const QDate &date) const;
    // The bounds of @p date in @p zone as points; the answer is already known when it returns
    // false (@p answer) or when the day is quiet and needs no expansion.
    bool dayPoints(const QDate &date, const QTimeZone &zone, ReadingPoint *first,
                   ReadingPoint *next, bool *answer) const;
    enum class DayAnswer { No, Yes, Expand };
    // recursOn() for a day of the start's zone without a transition near it, or Expand when the
    // day needs the full expansion (BYSETPOS, the rule's first or last day, ...).
    DayAnswer recursOnQuietDay(EpochDay day, qint64 dayStartMs) const;
    // Whether an occurrence lies in [first, next), both points of one day.
    bool occursBetween(ReadingPoint first, ReadingPoint next) const;

    // Whether the BY-lists accept a wall-clock reading in the start's zone.
    bool readingMatches(const QDate &date, const QTime &time) const;
    // recursAt() for the reading (date, time) of t, which is that of t itself or the one a
    // spring-forward gap moved to t.
    bool recursAtReading(const QDate &date, const QTime &time, const QDateTime &t) const;
    // The reading asked for when t is where a spring-forward gap moved it.
    bool gapMovedFrom(const QDateTime &t, QDate *date, QTime *time) const;
    void warnOnce() const;
};

} // namespace Ordalis

#endif
