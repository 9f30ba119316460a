// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_RULEEXPANSION_P_H
#define ORDALIS_RULEEXPANSION_P_H

#include "civil_p.h"
#include "recurrencerule.h"
#include "ruleconstraint_p.h"

#include <QDateTime>
#include <QList>

#include <vector>

namespace Ordalis {

class RecurrenceRulePrivate;
struct RuleDefinition;
class ZoneCache;

// No loop examines more than this many consecutive intervals.
constexpr int MaxIntervalsPerLoop = 10000;
// Cap on the occurrences one query or the count cache collects.
constexpr qsizetype MaxCollected = 100000;

/** One occurrence of an interval: its instant and day, and its date-time once built. */
struct Occurrence
{
    qint64 msecs;
    EpochDay day;
    QDateTime dateTime;
    // False when a spring-forward gap moved it off the reading it was expanded from, which
    // can take it out of its interval's period.
    bool asRead = true;
};

/**
 * The derived form of a rule's BYxxx lists. The cross product of all lists is kept factored:
 * a list of date-field constraints and, per time field, either a sorted set of values or a
 * wildcard the interval fills. Expanding the product of both gives the same occurrences as
 * the full cross product, at the cost of the date list alone.
 */
struct RuleExpansion
{
    using PeriodType = RecurrenceRule::PeriodType;

    struct TimeField
    {
        bool wildcard = true;
        QList<int> values; // sorted, unique, in range
    };

    /** The expansion of @p rule; occurrences are then built through @p zones. */
    static RuleExpansion build(const RuleDefinition &rule, const ZoneCache *zones);

    /** The occurrences of one interval of the grid, by instant, BYSETPOS applied. */
    std::vector<Occurrence> occurrencesIn(const RuleConstraint &interval) const;
    /** The same as date-times. */
    QList<QDateTime> dateTimesIn(const RuleConstraint &interval) const;
    /** The date-time of an occurrence (built only now for one away from transitions). */
    QDateTime take(const Occurrence &occurrence) const;

    /** Whether some date constraint accepts @p date, whatever the interval. */
    bool anyPartAccepts(const QDate &date) const;
    /** Whether the time fields accept @p time. */
    bool timeMatches(const QTime &time) const;
    /** Whether @p interval has an occurrence on @p day, without BYSETPOS (not applied). */
    bool hasOccurrenceOn(const RuleConstraint &interval, EpochDay day) const;

    PeriodType period = RecurrenceRule::PeriodNone;
    QList<RuleConstraint> dateParts;
    TimeField hours;
    TimeField minutes;
    TimeField seconds;
    QList<int> setPositions;
    const ZoneCache *zones = nullptr;
    // No BY list at all: the occurrences are the grid points themselves.
    bool noByLists = true;
    // A rule whose work per interval would exceed the caps yields nothing.
    bool refused = false;
    bool droppedValues = false;
};

/**
 * The occurrences of a rule with a COUNT, collected from its start once: the n-th occurrence
 * cannot be known otherwise. Holds at most MaxCollected of them.
 */
struct RuleCountCache
{
    /** Collects the occurrences of @p rule, which must have a positive duration. */
    void build(const RecurrenceRulePrivate &rule);

    bool built = false;
    QList<QDateTime> dates;
    // The last occurrence, when all of them were collected.
    QDateTime end;
    // Otherwise the start of the interval where collecting stopped.
    QDateTime stoppedAt;
};

} // namespace Ordalis

#endif
