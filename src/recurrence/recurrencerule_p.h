// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_RECURRENCERULE_P_H
#define ORDALIS_RECURRENCERULE_P_H

#include "observerlist_p.h"
#include "recurrencerule.h"
#include "ruleconstraint_p.h"
#include "zonecache_p.h"

#include <QDateTime>
#include <QList>

#include <optional>
#include <vector>

namespace Ordalis {

/** One occurrence of an interval: its instant and day, and its date-time once built. */
struct Occurrence
{
    qint64 msecs;
    EpochDay day;
    QDateTime dateTime;
};

class ORDALIS_TESTS_EXPORT RecurrenceRulePrivate
{
public:
    static const RecurrenceRulePrivate *get(const RecurrenceRule &rule) { return rule.d.get(); }

    // Defining fields.
    QString rrule;
    RecurrenceRule::PeriodType period = RecurrenceRule::PeriodNone;
    QDateTime start;
    int frequency = 0;
    int duration = -1;
    QDateTime end;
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
    bool readOnly = false;
    bool allDay = false;

    // Derived state, rebuilt by setDirty().
    RuleExpansion expansion;
    bool noByRules = true;
    // 64-bit: 3600 x a huge interval must not wrap into a different step.
    qint64 timedRepetition = 0;
    // Offsets of the start's zone, filled as queries need them.
    ZoneCache zoneCache;

    // Occurrence cache of a count-limited rule.
    bool cached = false;
    QList<QDateTime> cachedDates;
    QDateTime cachedDateEnd;
    QDateTime cachedLastDate;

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

    void copyDefiningFields(const RecurrenceRulePrivate &other);
    void rebuildConstraints();
    void buildCache();

    int step() const { return frequency < 1 ? 1 : frequency; }
    QDateTime toStartZone(const QDateTime &dt) const;
    RuleConstraint intervalAtOrAfter(const QDateTime &dt) const;
    RuleConstraint intervalAtOrAfterSlow(const QDateTime &dt) const;
    RuleConstraint intervalAtOrAfterReading(EpochDay day, qint64 msecs) const;
    RuleConstraint intervalAtOrBefore(const QDateTime &dt) const;
    QDateTime gridStart(const QDateTime &s, const QDateTime &weekAligned, qint64 p) const;
    QList<QDateTime> occurrencesInInterval(RuleConstraint &interval) const;
    // The same, sorted, with date-times built only when taken.
    std::vector<Occurrence> occurrencesIn(RuleConstraint &interval) const;
    QDateTime take(const Occurrence &occurrence) const;
    // The end as endDt() gives it, building the cache when needed.
    QDateTime endOfRule() const;
    QDateTime nextFixedStep(const QDateTime &atOrAfter) const;
    bool anyPartAccepts(const QDate &date) const;
    enum class DayAnswer { No, Yes, Expand };
    // recursOn() for a day of the start's zone without a transition near it, or Expand when the
    // day needs the full expansion (BYSETPOS, the rule's first or last day, ...).
    DayAnswer recursOnQuietDay(EpochDay day, qint64 dayStartMs) const;
    // Whether the BY-lists accept a wall-clock reading in the start's zone.
    bool readingMatches(const QDate &date, const QTime &time) const;
    // recursAt() for the reading (date, time) of t, which is that of t itself or the one a
    // spring-forward gap moved to t.
    bool recursAtReading(const QDate &date, const QTime &time, const QDateTime &t) const;
    // The reading asked for when t is where a spring-forward gap moved it.
    bool gapMovedFrom(const QDateTime &t, QDate *date, QTime *time) const;
    void warnOnce() const;
    int lookBehindDays() const;
    mutable bool warned = false;
};

} // namespace Ordalis

#endif
