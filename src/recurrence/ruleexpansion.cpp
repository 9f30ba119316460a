// SPDX-License-Identifier: LGPL-2.1-or-later
#include "limits_p.h"
#include "ordalislogging_p.h"
#include "recurrencerule_p.h"
#include "ruleexpansion_p.h"
#include "zonecache_p.h"

#include <algorithm>

namespace Ordalis {

namespace {

// Caps on the work one interval may cost; a rule beyond them is refused.
constexpr qint64 MaxDateParts = 4000;
constexpr qint64 MaxCandidatesPerInterval = 4000;
// A daily rule listing every hour, minute and second has 86400 times on its one day and passes; a
// weekly rule with the same times on seven days comes to 604800 and is refused.
constexpr qint64 MaxOccurrencesPerInterval = 100000;

using PeriodType = RecurrenceRule::PeriodType;

// Values inside [lo, hi] (zero excluded when zeroInvalid), first occurrence order kept.
QList<int> validValues(const QList<int> &values, int lo, int hi, bool zeroInvalid, bool *dropped)
{
    QList<int> result;
    for (const int v : values) {
        if (v < lo || v > hi || (zeroInvalid && v == 0)) {
            *dropped = true;
            continue;
        }
        if (!result.contains(v)) {
            result.append(v);
        }
    }
    return result;
}

// Most candidate upper bound of one date constraint in one interval of the period.
qint64 candidateBound(const RuleConstraint &c, PeriodType period)
{
    const bool monthSet = c.month() > 0 || period <= RecurrenceRule::PeriodDaily
            || period == RecurrenceRule::PeriodMonthly;
    const bool daySet = c.day() != 0 || period <= RecurrenceRule::PeriodDaily;
    const bool weekSet = c.weekNumber() != 0 || period == RecurrenceRule::PeriodWeekly;
    if (daySet && monthSet) {
        return 1;
    }
    // Without a weekday, week or year day, the open fields multiply: a yearly constraint with only
    // the day of the month set has 12 candidates, a monthly one without it 31.
    if (c.weekday() == 0 && !weekSet && c.yearDay() == 0) {
        return (monthSet ? 1 : 12) * (daySet ? 1 : 31);
    }
    if (c.yearDay() != 0) {
        return 1;
    }
    if (weekSet) {
        return c.weekday() != 0 ? 1 : 7;
    }
    return c.weekdayPosition() != 0 ? 1 : 53;
}

qint64 daysInPeriod(PeriodType period)
{
    switch (period) {
    case RecurrenceRule::PeriodYearly:
        return 366;
    case RecurrenceRule::PeriodMonthly:
        return 31;
    case RecurrenceRule::PeriodWeekly:
        return 7;
    default:
        return 1;
    }
}

} // namespace

// Turns the time lists into sets, multiplies the date lists into constraints, fills what no list
// covers from the rule's start and then checks the cost. The defaults must come before the cost
// check, because they lower the candidate bound. The zone cache is only pointed to and must
// outlive the expansion.
RuleExpansion RuleExpansion::build(const RuleDefinition &rule, const ZoneCache *zones)
{
    const PeriodType period = rule.period;
    const QDateTime &start = rule.start;
    RuleExpansion expansion;
    expansion.period = period;
    expansion.zones = zones;
    expansion.setPositions = rule.bySetPos;
    expansion.noByLists = rule.bySetPos.isEmpty();
    bool dropped = false;

    const bool fromStartTime = period >= RecurrenceRule::PeriodDaily;
    const QTime startTime = start.time();
    // Each time field ends as the sorted values of its list, as the start's single value, or as a
    // wildcard the interval must fill. An hourly rule starting at 09:30:15 with no lists gets
    // seconds {15}, minutes {30} and wildcard hours.
    const auto timeField = [&](const QList<int> &list, int hi, bool takesDefault, int startValue) {
        RuleExpansion::TimeField field;
        if (!list.isEmpty()) {
            expansion.noByLists = false;
            field.wildcard = false;
            // The wildcard is already off, so a list with no value in range leaves an empty set
            // that matches no time, instead of falling back to every time.
            field.values = validValues(list, 0, hi, false, &dropped);
            // The binary searches in occurrencesIn(), timeMatches() and hasOccurrenceOn() need
            // sorted values.
            std::sort(field.values.begin(), field.values.end());
        } else if (takesDefault && startValue >= 0) {
            field.wildcard = false;
            field.values = {startValue};
        }
        return field;
    };
    expansion.seconds = timeField(rule.bySeconds, 59,
                                  fromStartTime || period == RecurrenceRule::PeriodHourly
                                          || period == RecurrenceRule::PeriodMinutely,
                                  startTime.second());
    expansion.minutes =
            timeField(rule.byMinutes, 59, fromStartTime || period == RecurrenceRule::PeriodHourly,
                      startTime.minute());
    expansion.hours = timeField(rule.byHours, 23, fromStartTime, startTime.hour());

    // The seed has no date field set, only the start's zone and the week start. Without date lists
    // it stays the one constraint, to be filled from the start below.
    QList<RuleConstraint> parts{RuleConstraint(start, rule.weekStart)};
    // Replaces the constraints by one copy per value of the list: three month days and then two
    // months give 3, then 6 constraints. An empty list leaves them as they are, while a list whose
    // values were all dropped leaves none, so the rule yields nothing.
    const auto product = [&](const QList<int> &list, int lo, int hi,
                             void (RuleConstraint::*set)(int)) {
        if (list.isEmpty()) {
            return;
        }
        expansion.noByLists = false;
        const QList<int> values = validValues(list, lo, hi, true, &dropped);
        if (qint64(parts.size()) * values.size() > MaxDateParts) {
            expansion.refused = true;
            parts.clear();
            return;
        }
        QList<RuleConstraint> next;
        next.reserve(parts.size() * values.size());
        for (const RuleConstraint &c : std::as_const(parts)) {
            for (const int v : values) {
                next.append(c);
                (next.last().*set)(v);
            }
        }
        parts = next;
    };
    // Zero is refused in these lists because a constraint reads it as an unset field, which would
    // widen the rule.
    product(rule.byMonthDays, -31, 31, &RuleConstraint::setDay);
    product(rule.byMonths, 1, 12, &RuleConstraint::setMonth);
    product(rule.byYearDays, -366, 366, &RuleConstraint::setYearDay);
    product(rule.byWeekNumbers, -53, 53, &RuleConstraint::setWeekNumber);
    if (!rule.byDays.isEmpty()) {
        expansion.noByLists = false;
        // A position counts within a month or a year. Producers also write one into shorter
        // rules, where it can only mean the plain weekday, as other readers take it; the
        // stored list keeps it, so the rule is written back as it came.
        const bool positional =
                period == RecurrenceRule::PeriodMonthly || period == RecurrenceRule::PeriodYearly;
        QList<RecurrenceRule::WDayPos> days;
        for (RecurrenceRule::WDayPos wd : std::as_const(rule.byDays)) {
            if (wd.day() < 1 || wd.day() > 7 || wd.pos() < -53 || wd.pos() > 53) {
                dropped = true;
                continue;
            }
            if (!positional) {
                wd.setPos(0);
            }
            // Compared after the position is cleared, so in a weekly rule the first and the second
            // Monday collapse into one plain Monday.
            if (!days.contains(wd)) {
                days.append(wd);
            }
        }
        if (qint64(parts.size()) * days.size() > MaxDateParts) {
            expansion.refused = true;
            parts.clear();
        }
        QList<RuleConstraint> next;
        for (const RuleConstraint &c : std::as_const(parts)) {
            for (const RecurrenceRule::WDayPos &wd : std::as_const(days)) {
                next.append(c);
                next.last().setWeekday(wd.day());
                next.last().setWeekdayPosition(wd.pos());
            }
        }
        parts = next;
    }
    const QDate startDate = start.date();
    const bool noDayLists =
            rule.byDays.isEmpty() && rule.byWeekNumbers.isEmpty() && rule.byYearDays.isEmpty();
    for (RuleConstraint &c : parts) {
        if (period == RecurrenceRule::PeriodWeekly && rule.byDays.isEmpty()) {
            c.setWeekday(startDate.dayOfWeek());
        }
        // A yearly rule starting on 15 March gets month 3 here and day 15 below, hence one date a
        // year. With June as its listed month it keeps June and takes only the day, giving 15
        // June.
        if (period == RecurrenceRule::PeriodYearly && noDayLists && rule.byMonths.isEmpty()) {
            c.setMonth(startDate.month());
        }
        if ((period == RecurrenceRule::PeriodYearly || period == RecurrenceRule::PeriodMonthly)
            && noDayLists && rule.byMonthDays.isEmpty()) {
            c.setDay(startDate.day());
        }
    }

    // Bound the work of one interval: candidate days, then the occurrences they can give.
    qint64 candidates = 0;
    for (const RuleConstraint &c : std::as_const(parts)) {
        candidates += candidateBound(c, period);
    }
    qint64 timesPerInterval = 1;
    const auto timeCount = [](const RuleExpansion::TimeField &f) {
        return f.wildcard ? qint64(1) : qint64(f.values.size());
    };
    if (period >= RecurrenceRule::PeriodDaily || period == RecurrenceRule::PeriodNone) {
        timesPerInterval = timeCount(expansion.hours) * timeCount(expansion.minutes)
                * timeCount(expansion.seconds);
    } else if (period == RecurrenceRule::PeriodHourly) {
        timesPerInterval = timeCount(expansion.minutes) * timeCount(expansion.seconds);
    } else if (period == RecurrenceRule::PeriodMinutely) {
        timesPerInterval = timeCount(expansion.seconds);
    }
    if (candidates > MaxCandidatesPerInterval
        || std::min(candidates, daysInPeriod(period)) * timesPerInterval
                > MaxOccurrencesPerInterval) {
        expansion.refused = true;
    }
    if (expansion.refused) {
        parts.clear();
    }
    expansion.droppedValues = dropped;
    expansion.dateParts = parts;
    return expansion;
}

// Merges the interval with each date constraint, tests the candidate days and crosses those that
// pass with the times of day. The result is sorted, then stripped of duplicates, and only then cut
// down by the set positions, which count within the finished list.
std::vector<Occurrence> RuleExpansion::occurrencesIn(const RuleConstraint &interval) const
{
    std::vector<Occurrence> found;
    if (refused || dateParts.isEmpty()) {
        return found;
    }
    // The interval pins some time fields; the rule's sets or wildcards fill the rest.
    const auto resolve = [](const RuleExpansion::TimeField &field, int pinned, QList<int> &out) {
        out.clear();
        // A pinned value must also be in the rule's set: an interval at hour 9 gives nothing for a
        // rule listing hours 8 and 10. An unpinned wildcard leaves the list empty too, and the
        // interval then has no occurrences.
        if (pinned >= 0) {
            if (field.wildcard
                || std::binary_search(field.values.cbegin(), field.values.cend(), pinned)) {
                out.append(pinned);
            }
        } else if (!field.wildcard) {
            out = field.values;
        }
        return !out.isEmpty();
    };
    QList<int> hourList, minuteList, secondList;
    if (!resolve(hours, interval.hour(), hourList)
        || !resolve(minutes, interval.minute(), minuteList)
        || !resolve(seconds, interval.second(), secondList)) {
        return found;
    }
    QList<QTime> times;
    times.reserve(hourList.size() * minuteList.size() * secondList.size());
    for (const int h : std::as_const(hourList)) {
        for (const int m : std::as_const(minuteList)) {
            for (const int s : std::as_const(secondList)) {
                times.append(QTime(h, m, s));
            }
        }
    }

    QList<EpochDay> days;
    for (const RuleConstraint &part : dateParts) {
        // Each constraint works on a fresh copy, because combineWith() writes into it. A conflict,
        // such as an interval in March and a constraint for May, skips the constraint.
        RuleConstraint c = interval;
        if (!c.combineWith(part) || c.year() < 1) {
            continue;
        }
        c.candidateDays(period, days);
        for (const EpochDay z : std::as_const(days)) {
            // A day the constraint rejects cannot come back through a transition: the clock
            // time would have to survive the shift unchanged, and the day it lands on is then
            // rejected as well or is a candidate of its own.
            if (!c.acceptsDay(z, period)) {
                continue;
            }
            const QDate date = Civil::toQDate(z);
            if (!date.isValid()) {
                continue;
            }
            for (const QTime &time : std::as_const(times)) {
                const int secs = time.msecsSinceStartOfDay() / 1000;
                qint64 ms;
                if (zones->quietInstant(z, secs, &ms)) {
                    found.push_back({ms, z, QDateTime()});
                    continue;
                }
                // A time in a spring-forward gap moves forward by the gap and stays an
                // occurrence, also when that takes it past midnight.
                QDateTime dt = zones->make(date, time);
                if (!dt.isValid()) {
                    continue;
                }
                // Worked out first, because the next statement moves the date-time away; its
                // braces are evaluated left to right, so instant and day are still read before the
                // move. With a one-hour gap at 02:00, an occurrence at 02:30 comes back as 03:30
                // and gets false.
                const bool asRead = dt.date() == date && dt.time() == time;
                found.push_back({dt.toMSecsSinceEpoch(), Civil::fromQDate(dt.date()), std::move(dt),
                                 asRead});
            }
        }
    }
    const auto byInstant = [](const Occurrence &a, const Occurrence &b) {
        return a.msecs < b.msecs;
    };
    if (!std::is_sorted(found.begin(), found.end(), byInstant)) {
        std::stable_sort(found.begin(), found.end(), byInstant);
    }
    // Two constraints can give the same day, as any Monday and the first Monday do in a monthly
    // rule, and a time moved out of a gap can meet one that was listed anyway. Only neighbours are
    // compared, so the list must be sorted by now.
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Occurrence &a, const Occurrence &b) {
                                return a.msecs == b.msecs;
                            }),
                found.end());
    if (!setPositions.isEmpty()) {
        std::vector<Occurrence> picked;
        const qint64 count = qint64(found.size());
        for (const int v : setPositions) {
            // Positive positions count from the front, negative ones from the back: with 5
            // occurrences, 1 gives index 0, -1 gives index 4, and 6 or -6 falls outside and is
            // skipped.
            const qint64 index = v > 0 ? qint64(v) - 1 : v < 0 ? count + v : 0;
            if (index >= 0 && index < count) {
                picked.push_back(found[size_t(index)]);
            }
        }
        // The positions come in the rule's order and may meet, as 1 and -5 do with 5 occurrences,
        // so order and uniqueness have to be restored.
        std::stable_sort(picked.begin(), picked.end(), byInstant);
        picked.erase(std::unique(picked.begin(), picked.end(),
                                 [](const Occurrence &a, const Occurrence &b) {
                                     return a.msecs == b.msecs;
                                 }),
                     picked.end());
        found.swap(picked);
    }
    return found;
}

QList<QDateTime> RuleExpansion::dateTimesIn(const RuleConstraint &interval) const
{
    const std::vector<Occurrence> found = occurrencesIn(interval);
    QList<QDateTime> result;
    result.reserve(qsizetype(found.size()));
    for (const Occurrence &o : found) {
        result.append(take(o));
    }
    return result;
}

QDateTime RuleExpansion::take(const Occurrence &o) const
{
    // A reading away from transitions was only resolved to its instant.
    return o.dateTime.isValid() ? o.dateTime : zones->fromInstant(o.msecs);
}

// Looks at the date fields alone: neither the step of the grid nor the set positions are
// considered, so true does not yet mean an occurrence. A refused rule has no constraints and
// accepts no date.
bool RuleExpansion::anyPartAccepts(const QDate &date) const
{
    for (const RuleConstraint &part : dateParts) {
        if (part.acceptsDate(date, period)) {
            return true;
        }
    }
    return false;
}

bool RuleExpansion::timeMatches(const QTime &time) const
{
    const auto matches = [](const TimeField &field, int value) {
        return field.wildcard
                || std::binary_search(field.values.cbegin(), field.values.cend(), value);
    };
    return matches(hours, time.hour()) && matches(minutes, time.minute())
            && matches(seconds, time.second());
}

// Answers without building a date-time or a list of days. The interval's own day and the time sets
// are tested first; then one constraint that merges with the interval and accepts the day is
// enough.
bool RuleExpansion::hasOccurrenceOn(const RuleConstraint &interval, EpochDay day) const
{
    if (!interval.acceptsDay(day, period)) {
        return false;
    }
    // The same time sets occurrencesIn() takes; an empty one means no occurrence at all.
    const auto anyTime = [](const TimeField &field, int pinned) {
        if (pinned >= 0) {
            return field.wildcard
                    || std::binary_search(field.values.cbegin(), field.values.cend(), pinned);
        }
        return !field.wildcard && !field.values.isEmpty();
    };
    if (!anyTime(hours, interval.hour()) || !anyTime(minutes, interval.minute())
        || !anyTime(seconds, interval.second())) {
        return false;
    }
    for (const RuleConstraint &part : dateParts) {
        RuleConstraint c = interval;
        if (c.combineWith(part) && c.year() >= 1 && c.acceptsDay(day, period)) {
            return true;
        }
    }
    return false;
}

// For a rule on the grid, either the full count is reached and end is the last occurrence, or
// stoppedAt marks the interval where collecting stopped. For elapsed-time steps only end is
// computed and dates stays empty.
void RuleCountCache::build(const RecurrenceRulePrivate &rule)
{
    *this = RuleCountCache();
    built = true;
    const int duration = rule.duration;
    const QDateTime &start = rule.start;
    if (duration <= 0 || !start.isValid()) {
        return;
    }
    if (rule.timedRepetition) {
        // Elapsed-time steps: the n-th occurrence is known without walking the grid, whose
        // wall-clock intervals would disagree with the steps in a fold.
        const qint64 span = (qint64(duration) - 1) * rule.timedRepetition;
        // A count of 5 with hourly steps spans 4 * 3600 seconds, as the start is the first
        // occurrence. A span beyond the day limit leaves end invalid.
        if (span / SecsPerDay < MaxAbsDays) {
            end = start.addSecs(span);
        }
        return;
    }
    const RuleGrid &grid = rule.grid;
    const PeriodType period = grid.period();
    rule.warnOnce();
    RuleConstraint interval = grid.intervalAtOrAfter(start.addDays(-grid.lookBehindDays()));
    QList<QDateTime> list = rule.expansion.dateTimesIn(interval);
    // The first interval may begin before the start: a monthly one covers the month from its first
    // day. Occurrences earlier than the start must not use up the count.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&start](const QDateTime &dt) { return dt < start; }),
               list.end());
    int advances = 0;
    // Rules that match rarely or never are stopped by the limit on intervals, dense ones by the
    // limit on collected dates.
    while (list.size() < duration && advances < MaxIntervalsPerLoop && list.size() < MaxCollected) {
        interval.advance(period, grid.step());
        ++advances;
        qint64 ps;
        if (!interval.periodStartMSecs(period, &ps)) {
            break;
        }
        const QList<QDateTime> more = rule.expansion.dateTimesIn(interval);
        for (const QDateTime &dt : more) {
            // A repeated wall-clock hour in a fold expands to instants already taken.
            if (list.isEmpty() || list.last() < dt) {
                list.append(dt);
            }
        }
    }
    // Whole intervals are appended, so the last may overshoot: three dates each and a count of 5
    // collect 6, and the sixth is cut.
    if (list.size() > duration) {
        list.resize(duration);
    }
    if (list.size() >= MaxCollected && list.size() < duration) {
        qCWarning(ORDALIS_LOG) << "Recurrence rule has too many occurrences to count:"
                               << rule.rrule;
    }
    dates = list;
    if (list.size() == duration) {
        end = list.last();
    } else {
        stoppedAt = interval.periodStart(period);
    }
}

} // namespace Ordalis
