// SPDX-License-Identifier: LGPL-2.1-or-later
#include "recurrencerule.h"

#include "datetimeutils_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "recurrencerule_p.h"

#include <algorithm>

namespace Ordalis {

namespace {

// No loop examines more than this many consecutive intervals.
constexpr int LoopLimit = 10000;
// Caps on the work one interval may cost; a rule beyond them is refused.
constexpr qint64 MaxDateParts = 4000;
constexpr qint64 MaxCandidatesPerInterval = 4000;
constexpr qint64 MaxOccurrencesPerInterval = 100000;
// Cap on the occurrences one query or the count cache collects.
constexpr qsizetype MaxCollected = 100000;

using PeriodType = RecurrenceRule::PeriodType;

qint64 unitSeconds(PeriodType period)
{
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
        return 1;
    case RecurrenceRule::PeriodMinutely:
        return 60;
    case RecurrenceRule::PeriodHourly:
        return 3600;
    default:
        return 0;
    }
}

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

QDateTime inZoneOf(const QDateTime &dt, const QDateTime &like)
{
    if (!dt.isValid() || !like.isValid()) {
        return dt;
    }
    return DateTimeUtils::expressedLike(dt, like);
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

// Whole periods from the start of s's own second, minute or hour to t. Counting from s itself
// would put a time early in an hour into the previous hour's interval.
qint64 periodsFrom(const QDateTime &s, const QDateTime &t, PeriodType period)
{
    const QTime time = s.time();
    qint64 into = time.msec();
    if (period != RecurrenceRule::PeriodSecondly) {
        into += 1000 * qint64(time.second());
    }
    if (period == RecurrenceRule::PeriodHourly) {
        into += 60000 * qint64(time.minute());
    }
    const qint64 ms = s.msecsTo(t);
    // Truncation toward zero, as for whole periods after the start.
    return ms < 0 ? ms / (1000 * unitSeconds(period)) : (ms + into) / (1000 * unitSeconds(period));
}

} // namespace

RecurrenceRule::RuleObserver::~RuleObserver() = default;

void RecurrenceRulePrivate::copyDefiningFields(const RecurrenceRulePrivate &other)
{
    rrule = other.rrule;
    period = other.period;
    start = other.start;
    frequency = other.frequency;
    duration = other.duration;
    end = other.end;
    bySeconds = other.bySeconds;
    byMinutes = other.byMinutes;
    byHours = other.byHours;
    byDays = other.byDays;
    byMonthDays = other.byMonthDays;
    byYearDays = other.byYearDays;
    byWeekNumbers = other.byWeekNumbers;
    byMonths = other.byMonths;
    bySetPos = other.bySetPos;
    weekStart = other.weekStart;
    readOnly = other.readOnly;
    allDay = other.allDay;
}

void RecurrenceRulePrivate::rebuildConstraints()
{
    timedRepetition = 0;
    noByRules = bySetPos.isEmpty();
    zoneCache = ZoneCache(start);
    expansion = RuleExpansion();
    bool dropped = false;

    const bool fromStartTime = period >= RecurrenceRule::PeriodDaily;
    const QTime startTime = start.time();
    const auto timeField = [&](const QList<int> &list, int hi, bool takesDefault, int startValue) {
        RuleExpansion::TimeField field;
        if (!list.isEmpty()) {
            noByRules = false;
            field.wildcard = false;
            field.values = validValues(list, 0, hi, false, &dropped);
            std::sort(field.values.begin(), field.values.end());
        } else if (takesDefault && startValue >= 0) {
            field.wildcard = false;
            field.values = {startValue};
        }
        return field;
    };
    expansion.seconds = timeField(bySeconds, 59,
                                  fromStartTime || period == RecurrenceRule::PeriodHourly
                                          || period == RecurrenceRule::PeriodMinutely,
                                  startTime.second());
    expansion.minutes =
            timeField(byMinutes, 59, fromStartTime || period == RecurrenceRule::PeriodHourly,
                      startTime.minute());
    expansion.hours = timeField(byHours, 23, fromStartTime, startTime.hour());

    QList<RuleConstraint> parts{RuleConstraint(start, weekStart)};
    const auto product = [&](const QList<int> &list, int lo, int hi,
                             void (RuleConstraint::*set)(int)) {
        if (list.isEmpty()) {
            return;
        }
        noByRules = false;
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
    product(byMonthDays, -31, 31, &RuleConstraint::setDay);
    product(byMonths, 1, 12, &RuleConstraint::setMonth);
    product(byYearDays, -366, 366, &RuleConstraint::setYearDay);
    product(byWeekNumbers, -53, 53, &RuleConstraint::setWeekNumber);
    if (!byDays.isEmpty()) {
        noByRules = false;
        QList<RecurrenceRule::WDayPos> days;
        for (const RecurrenceRule::WDayPos &wd : std::as_const(byDays)) {
            if (wd.day() < 1 || wd.day() > 7 || wd.pos() < -53 || wd.pos() > 53) {
                dropped = true;
            } else if (!days.contains(wd)) {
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
    const bool noDayLists = byDays.isEmpty() && byWeekNumbers.isEmpty() && byYearDays.isEmpty();
    for (RuleConstraint &c : parts) {
        if (period == RecurrenceRule::PeriodWeekly && byDays.isEmpty()) {
            c.setWeekday(startDate.dayOfWeek());
        }
        if (period == RecurrenceRule::PeriodYearly && noDayLists && byMonths.isEmpty()) {
            c.setMonth(startDate.month());
        }
        if ((period == RecurrenceRule::PeriodYearly || period == RecurrenceRule::PeriodMonthly)
            && noDayLists && byMonthDays.isEmpty()) {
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
    warned = false;
    expansion.dateParts = parts;

    if (noByRules) {
        timedRepetition = qint64(step()) * unitSeconds(period);
    }
}

QDateTime RecurrenceRulePrivate::toStartZone(const QDateTime &dt) const
{
    return inZoneOf(dt, start);
}

RuleConstraint RecurrenceRulePrivate::intervalAtOrAfter(const QDateTime &dateTime) const
{
    if (start.isValid() && start.time().msec() == 0) {
        const QDateTime t = inZoneOf(dateTime, start);
        if (t.isValid()) {
            return intervalAtOrAfterReading(Civil::fromQDate(t.date()),
                                            t.time().msecsSinceStartOfDay() / 1000,
                                            t.toMSecsSinceEpoch());
        }
    }
    return intervalAtOrAfterSlow(dateTime);
}

// The grid arithmetic on wall-clock readings (day number, seconds of the day) in the start's
// zone; t is the reading of the instant tMs. Gives what intervalAtOrAfterSlow() gives.
RuleConstraint RecurrenceRulePrivate::intervalAtOrAfterReading(qint64 tDay, int tSecs,
                                                               qint64 tMs) const
{
    const qint64 f = step();
    const qint64 sDay = Civil::fromQDate(start.date());
    const int sSecs = start.time().msecsSinceStartOfDay() / 1000;
    const qint64 sMs = start.toMSecsSinceEpoch();
    qint64 sy, ty;
    int sm, sd, tm, td;
    Civil::civilFromDays(sDay, sy, sm, sd);
    Civil::civilFromDays(tDay, ty, tm, td);
    const auto weekBack = [this](qint64 z) {
        return (qint64(weekStart) - 7 - Civil::weekday(z)) % 7;
    };
    qint64 p = 0;
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly: {
        const qint64 unit = unitSeconds(period) * 1000;
        const qint64 into = (period == RecurrenceRule::PeriodSecondly           ? 0
                                     : period == RecurrenceRule::PeriodMinutely ? sSecs % 60
                                                                                : sSecs % 3600)
                * qint64(1000);
        const qint64 ms = tMs - sMs;
        p = ms < 0 ? ms / unit : (ms + into) / unit;
        break;
    }
    case RecurrenceRule::PeriodDaily:
        p = tDay - sDay;
        break;
    case RecurrenceRule::PeriodWeekly:
        p = ((tDay + weekBack(tDay)) - (sDay + weekBack(sDay))) / 7;
        break;
    case RecurrenceRule::PeriodMonthly:
        p = 12 * (ty - sy) + (tm - sm);
        break;
    case RecurrenceRule::PeriodYearly:
        p = ty - sy;
        break;
    case RecurrenceRule::PeriodNone:
        break;
    }
    (void)tSecs;
    if (p < 1) {
        p = 0;
    } else {
        p = p + f - 1 - ((p - 1) % f);
    }
    constexpr qint64 MaxDays = qint64(1000000) * 366;
    qint64 day = 0;
    int secs = sSecs;
    bool reading = true;
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly: {
        const qint64 unit = unitSeconds(period);
        if (p > MaxDays * 86400 / unit) {
            reading = false;
            break;
        }
        reading = zoneCache.localOf(sMs + p * unit * 1000, &day, &secs);
        break;
    }
    case RecurrenceRule::PeriodDaily:
    case RecurrenceRule::PeriodWeekly: {
        const qint64 days = period == RecurrenceRule::PeriodDaily ? p : 7 * std::min(p, MaxDays);
        if (days >= MaxDays) {
            reading = false;
            break;
        }
        day = (period == RecurrenceRule::PeriodDaily ? sDay : sDay + weekBack(sDay)) + days;
        break;
    }
    case RecurrenceRule::PeriodMonthly:
    case RecurrenceRule::PeriodYearly: {
        if (p > 12000000) {
            reading = false;
            break;
        }
        const qint64 months = period == RecurrenceRule::PeriodMonthly ? p : 12 * p;
        const qint64 total = sy * 12 + (sm - 1) + months;
        const qint64 y = total / 12;
        const int m = int(total - y * 12) + 1;
        const int d = period == RecurrenceRule::PeriodMonthly
                ? 1
                : std::min(sd, Civil::daysInMonth(y, m));
        day = Civil::daysFromCivil(y, m, d);
        break;
    }
    case RecurrenceRule::PeriodNone:
        reading = false;
        break;
    }
    qint64 ms;
    if (reading && period >= RecurrenceRule::PeriodDaily) {
        reading = Civil::toQDate(day).isValid() && zoneCache.quietInstant(day, secs, &ms);
    }
    if (!reading) {
        return intervalAtOrAfterSlow(zoneCache.fromInstant(tMs));
    }
    // Away from transitions the grid start reads as computed: load the fields from that.
    RuleConstraint interval(start, weekStart);
    interval.loadFromReading(day, secs, period);
    interval.setZoneCache(&zoneCache);
    return interval;
}

RuleConstraint RecurrenceRulePrivate::intervalAtOrAfterSlow(const QDateTime &dateTime) const
{
    const QDateTime s = start.isValid() ? start : dateTime;
    const QDateTime t = inZoneOf(dateTime, s);
    const qint64 f = step();
    qint64 p = 0;
    QDateTime weekAligned;
    const auto weekBack = [this](const QDate &date) {
        return qint64(weekStart - 7 - date.dayOfWeek()) % 7;
    };
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly:
        p = periodsFrom(s, t, period);
        break;
    case RecurrenceRule::PeriodDaily:
        p = s.daysTo(t);
        break;
    case RecurrenceRule::PeriodWeekly: {
        const qint64 sz = Civil::fromQDate(s.date()) + weekBack(s.date());
        const qint64 tz = Civil::fromQDate(t.date()) + weekBack(t.date());
        p = (tz - sz) / 7;
        weekAligned = zoneCache.make(Civil::toQDate(sz), s.time());
        break;
    }
    case RecurrenceRule::PeriodMonthly:
        p = 12 * (qint64(t.date().year()) - s.date().year())
                + (t.date().month() - s.date().month());
        break;
    case RecurrenceRule::PeriodYearly:
        p = qint64(t.date().year()) - s.date().year();
        break;
    case RecurrenceRule::PeriodNone:
        break;
    }
    if (p < 1) {
        p = 0;
    } else {
        p = p + f - 1 - ((p - 1) % f);
    }
    RuleConstraint interval(gridStart(s, weekAligned, p), period, weekStart);
    interval.setZoneCache(&zoneCache);
    return interval;
}

RuleConstraint RecurrenceRulePrivate::intervalAtOrBefore(const QDateTime &dateTime) const
{
    const QDateTime &s = start;
    const QDateTime t = inZoneOf(dateTime, s);
    const qint64 f = step();
    qint64 p = 0;
    QDateTime weekAligned;
    const auto weekBack = [this](const QDate &date) {
        return qint64(weekStart - 7 - date.dayOfWeek()) % 7;
    };
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly:
        p = periodsFrom(s, t, period);
        break;
    case RecurrenceRule::PeriodDaily:
        p = s.daysTo(t);
        break;
    case RecurrenceRule::PeriodWeekly: {
        const qint64 sz = Civil::fromQDate(s.date()) + weekBack(s.date());
        const qint64 tz = Civil::fromQDate(t.date()) + weekBack(t.date());
        p = (tz - sz) / 7;
        weekAligned = zoneCache.make(Civil::toQDate(sz), s.time());
        break;
    }
    case RecurrenceRule::PeriodMonthly:
        p = 12 * (qint64(t.date().year()) - s.date().year())
                + (t.date().month() - s.date().month());
        break;
    case RecurrenceRule::PeriodYearly:
        p = qint64(t.date().year()) - s.date().year();
        break;
    case RecurrenceRule::PeriodNone:
        break;
    }
    p = p - (p % f);
    RuleConstraint interval(gridStart(s, weekAligned, p), period, weekStart);
    interval.setZoneCache(&zoneCache);
    return interval;
}

QDateTime RecurrenceRulePrivate::gridStart(const QDateTime &s, const QDateTime &weekAligned,
                                           qint64 p) const
{
    // Far-away grid points are out of any calendar's range: no interval there.
    constexpr qint64 MaxDays = qint64(1000000) * 366;
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly:
        if (p > MaxDays * 86400 / unitSeconds(period)
            || p < -MaxDays * 86400 / unitSeconds(period)) {
            return {};
        }
        return s.addSecs(p * unitSeconds(period));
    case RecurrenceRule::PeriodDaily:
    case RecurrenceRule::PeriodWeekly: {
        const QDateTime &base = period == RecurrenceRule::PeriodDaily ? s : weekAligned;
        const qint64 days = period == RecurrenceRule::PeriodDaily
                ? p
                : (p > MaxDays || p < -MaxDays ? MaxDays : 7 * p);
        if (!base.isValid() || days >= MaxDays || days <= -MaxDays) {
            return {};
        }
        const QDate date = Civil::toQDate(Civil::fromQDate(base.date()) + days);
        return date.isValid() ? zoneCache.make(date, base.time()) : QDateTime();
    }
    case RecurrenceRule::PeriodMonthly:
    case RecurrenceRule::PeriodYearly: {
        if (p > 12000000 || p < -12000000) {
            return {};
        }
        const QDate date = s.date();
        const qint64 months = period == RecurrenceRule::PeriodMonthly ? p : 12 * p;
        const qint64 total = qint64(date.year()) * 12 + (date.month() - 1) + months;
        const qint64 y = total >= 0 ? total / 12 : (total - 11) / 12;
        const int m = int(total - y * 12) + 1;
        if (y < 1) {
            return {};
        }
        const int d = period == RecurrenceRule::PeriodMonthly
                ? 1
                : std::min(date.day(), Civil::daysInMonth(y, m));
        return zoneCache.make(QDate(int(y), m, d), s.time());
    }
    case RecurrenceRule::PeriodNone:
        break;
    }
    return s;
}

int RecurrenceRulePrivate::lookBehindDays() const
{
    // A yearly interval with week numbers holds the days of its week-numbering year, which
    // can start up to three days before 1 January and end up to three after 31 December.
    // Stopping at the period start or starting at the calendar year would miss those days.
    return period == RecurrenceRule::PeriodYearly && !byWeekNumbers.isEmpty() ? 7 : 0;
}

void RecurrenceRulePrivate::warnOnce() const
{
    // Told once per configuration, when the rule is first used, not on every setter.
    if (warned) {
        return;
    }
    warned = true;
    if (expansion.refused) {
        qCWarning(ORDALIS_LOG).noquote()
                << "Recurrence rule too complex to expand, it yields nothing:" << rrule;
    } else if (expansion.droppedValues) {
        qCWarning(ORDALIS_LOG).noquote()
                << "Recurrence rule has out-of-range values, ignored:" << rrule;
    }
}

QList<QDateTime> RecurrenceRulePrivate::occurrencesInInterval(RuleConstraint &interval) const
{
    std::vector<Occurrence> found = occurrencesIn(interval);
    QList<QDateTime> result;
    result.reserve(qsizetype(found.size()));
    for (const Occurrence &o : found) {
        result.append(take(o));
    }
    return result;
}

QDateTime RecurrenceRulePrivate::take(const Occurrence &o) const
{
    // A reading away from transitions was only resolved to its instant.
    return o.dateTime.isValid() ? o.dateTime : zoneCache.fromInstant(o.msecs);
}

std::vector<Occurrence> RecurrenceRulePrivate::occurrencesIn(RuleConstraint &interval) const
{
    warnOnce();
    std::vector<Occurrence> found;
    if (expansion.refused || expansion.dateParts.isEmpty()) {
        return found;
    }
    // The interval pins some time fields; the rule's sets or wildcards fill the rest.
    const auto resolve = [](const RuleExpansion::TimeField &field, int pinned, QList<int> &out) {
        out.clear();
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
    QList<int> hours, minutes, seconds;
    if (!resolve(expansion.hours, interval.hour(), hours)
        || !resolve(expansion.minutes, interval.minute(), minutes)
        || !resolve(expansion.seconds, interval.second(), seconds)) {
        return found;
    }
    QList<QTime> times;
    times.reserve(hours.size() * minutes.size() * seconds.size());
    for (const int h : std::as_const(hours)) {
        for (const int m : std::as_const(minutes)) {
            for (const int s : std::as_const(seconds)) {
                times.append(QTime(h, m, s));
            }
        }
    }

    QList<qint64> days;
    for (const RuleConstraint &part : expansion.dateParts) {
        RuleConstraint c = interval;
        if (!c.combineWith(part) || c.year() < 1) {
            continue;
        }
        c.candidateDays(period, days);
        for (const qint64 z : std::as_const(days)) {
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
                if (zoneCache.quietInstant(z, secs, &ms)) {
                    found.push_back({ms, z, QDateTime()});
                    continue;
                }
                // A time in a spring-forward gap moves forward by the gap and stays an
                // occurrence, also when that takes it past midnight.
                QDateTime dt = zoneCache.make(date, time);
                if (!dt.isValid()) {
                    continue;
                }
                found.push_back(
                        {dt.toMSecsSinceEpoch(), Civil::fromQDate(dt.date()), std::move(dt)});
            }
        }
    }
    const auto byInstant = [](const Occurrence &a, const Occurrence &b) {
        return a.msecs < b.msecs;
    };
    if (!std::is_sorted(found.begin(), found.end(), byInstant)) {
        std::stable_sort(found.begin(), found.end(), byInstant);
    }
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Occurrence &a, const Occurrence &b) {
                                return a.msecs == b.msecs;
                            }),
                found.end());
    if (!bySetPos.isEmpty()) {
        std::vector<Occurrence> picked;
        const qint64 count = qint64(found.size());
        for (const int v : bySetPos) {
            const qint64 index = v > 0 ? qint64(v) - 1 : v < 0 ? count + v : 0;
            if (index >= 0 && index < count) {
                picked.push_back(found[size_t(index)]);
            }
        }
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

void RecurrenceRulePrivate::buildCache()
{
    cached = true;
    cachedDates.clear();
    cachedDateEnd = QDateTime();
    cachedLastDate = QDateTime();
    if (duration <= 0 || !start.isValid()) {
        return;
    }
    if (timedRepetition) {
        // Elapsed-time steps: the n-th occurrence is known without walking the grid, whose
        // wall-clock intervals would disagree with the steps in a fold.
        const qint64 span = (qint64(duration) - 1) * timedRepetition;
        if (span / 86400 < qint64(1000000) * 366) {
            cachedDateEnd = start.addSecs(span);
        }
        return;
    }
    RuleConstraint interval = intervalAtOrAfter(start.addDays(-lookBehindDays()));
    QList<QDateTime> list = occurrencesInInterval(interval);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const QDateTime &dt) { return dt < start; }),
               list.end());
    int advances = 0;
    while (list.size() < duration && advances < LoopLimit && list.size() < MaxCollected) {
        interval.advance(period, step());
        ++advances;
        qint64 ps;
        if (!interval.periodStartMSecs(period, &ps)) {
            break;
        }
        const QList<QDateTime> more = occurrencesInInterval(interval);
        for (const QDateTime &dt : more) {
            // A repeated wall-clock hour in a fold expands to instants already taken.
            if (list.isEmpty() || list.last() < dt) {
                list.append(dt);
            }
        }
    }
    if (list.size() > duration) {
        list.resize(duration);
    }
    if (list.size() >= MaxCollected && list.size() < duration) {
        qCWarning(ORDALIS_LOG) << "Recurrence rule has too many occurrences to count:" << rrule;
    }
    cachedDates = list;
    if (list.size() == duration) {
        cachedDateEnd = list.last();
    } else {
        cachedLastDate = interval.periodStart(period);
    }
}

QDateTime RecurrenceRulePrivate::endOfRule() const
{
    if (period == RecurrenceRule::PeriodNone || duration < 0) {
        return {};
    }
    if (duration == 0) {
        return end;
    }
    if (!cached) {
        const_cast<RecurrenceRulePrivate *>(this)->buildCache();
    }
    return cachedDateEnd;
}

QDateTime RecurrenceRulePrivate::nextFixedStep(const QDateTime &atOrAfter) const
{
    if (atOrAfter <= start) {
        return start;
    }
    const qint64 stepMs = timedRepetition * 1000;
    const qint64 ms = start.msecsTo(atOrAfter);
    const qint64 k = ms / stepMs + (ms % stepMs != 0 ? 1 : 0);
    if (k > std::numeric_limits<qint64>::max() / stepMs) {
        return {};
    }
    return start.addMSecs(k * stepMs);
}

RecurrenceRule::RecurrenceRule()
    : d(new RecurrenceRulePrivate)
{
    d->rebuildConstraints();
}

RecurrenceRule::RecurrenceRule(const RecurrenceRule &other)
    : d(new RecurrenceRulePrivate)
{
    d->copyDefiningFields(*other.d);
    d->rebuildConstraints();
}

RecurrenceRule &RecurrenceRule::operator=(const RecurrenceRule &other)
{
    if (this != &other) {
        d->copyDefiningFields(*other.d);
        setDirty();
    }
    return *this;
}

RecurrenceRule::~RecurrenceRule() = default;

bool RecurrenceRule::operator==(const RecurrenceRule &other) const
{
    const RecurrenceRulePrivate &a = *d;
    const RecurrenceRulePrivate &b = *other.d;
    return a.period == b.period && identical(a.start, b.start) && a.duration == b.duration
            && identical(a.end, b.end) && a.frequency == b.frequency && a.readOnly == b.readOnly
            && a.allDay == b.allDay && a.bySeconds == b.bySeconds && a.byMinutes == b.byMinutes
            && a.byHours == b.byHours && a.byDays == b.byDays && a.byMonthDays == b.byMonthDays
            && a.byYearDays == b.byYearDays && a.byWeekNumbers == b.byWeekNumbers
            && a.byMonths == b.byMonths && a.bySetPos == b.bySetPos && a.weekStart == b.weekStart
            && a.noByRules == b.noByRules;
}

void RecurrenceRule::setReadOnly(bool readOnly)
{
    d->readOnly = readOnly;
}

bool RecurrenceRule::isReadOnly() const
{
    return d->readOnly;
}

bool RecurrenceRule::recurs() const
{
    return d->period != PeriodNone;
}

void RecurrenceRule::setRecurrenceType(PeriodType period)
{
    if (d->readOnly) {
        return;
    }
    d->period = period;
    setDirty();
}

RecurrenceRule::PeriodType RecurrenceRule::recurrenceType() const
{
    return d->period;
}

void RecurrenceRule::setStartDt(const QDateTime &start)
{
    if (d->readOnly) {
        return;
    }
    d->start = start;
    setDirty();
}

QDateTime RecurrenceRule::startDt() const
{
    return d->start;
}

void RecurrenceRule::setAllDay(bool allDay)
{
    if (d->readOnly) {
        return;
    }
    d->allDay = allDay;
    setDirty();
}

bool RecurrenceRule::allDay() const
{
    return d->allDay;
}

QDateTime RecurrenceRule::endDt(bool *result) const
{
    if (result) {
        *result = false;
    }
    if (d->period == PeriodNone || d->duration < 0) {
        return {};
    }
    if (d->duration == 0) {
        if (result) {
            *result = true;
        }
        return d->end;
    }
    const QDateTime end = d->endOfRule();
    if (end.isValid() && result) {
        *result = true;
    }
    return end;
}

void RecurrenceRule::setEndDt(const QDateTime &endDateTime)
{
    if (d->readOnly) {
        return;
    }
    if (endDateTime.isValid()) {
        d->duration = 0;
    }
    d->end = endDateTime;
    setDirty();
}

void RecurrenceRule::setFrequency(int frequency)
{
    if (frequency < 1 || d->readOnly) {
        return;
    }
    d->frequency = frequency;
    setDirty();
}

int RecurrenceRule::frequency() const
{
    return d->frequency;
}

void RecurrenceRule::setDuration(int duration)
{
    if (d->readOnly) {
        return;
    }
    d->duration = duration;
    setDirty();
}

int RecurrenceRule::duration() const
{
    return d->duration;
}

void RecurrenceRule::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    d->start = DateTimeUtils::shiftTimes(d->start, oldZone, newZone);
    if (d->duration == 0) {
        d->end = DateTimeUtils::shiftTimes(d->end, oldZone, newZone);
    }
    setDirty();
}

#define ORDALIS_RULE_LIST_ACCESSORS(Type, name, setter)                                            \
    void RecurrenceRule::setter(const QList<Type> &name)                                           \
    {                                                                                              \
        if (d->readOnly) {                                                                         \
            return;                                                                                \
        }                                                                                          \
        d->name = name;                                                                            \
        setDirty();                                                                                \
    }                                                                                              \
    QList<Type> RecurrenceRule::name() const                                                       \
    {                                                                                              \
        return d->name;                                                                            \
    }

ORDALIS_RULE_LIST_ACCESSORS(int, bySeconds, setBySeconds)
ORDALIS_RULE_LIST_ACCESSORS(int, byMinutes, setByMinutes)
ORDALIS_RULE_LIST_ACCESSORS(int, byHours, setByHours)
ORDALIS_RULE_LIST_ACCESSORS(RecurrenceRule::WDayPos, byDays, setByDays)
ORDALIS_RULE_LIST_ACCESSORS(int, byMonthDays, setByMonthDays)
ORDALIS_RULE_LIST_ACCESSORS(int, byYearDays, setByYearDays)
ORDALIS_RULE_LIST_ACCESSORS(int, byWeekNumbers, setByWeekNumbers)
ORDALIS_RULE_LIST_ACCESSORS(int, byMonths, setByMonths)
ORDALIS_RULE_LIST_ACCESSORS(int, bySetPos, setBySetPos)

#undef ORDALIS_RULE_LIST_ACCESSORS

void RecurrenceRule::setWeekStart(short weekStart)
{
    if (d->readOnly) {
        return;
    }
    d->weekStart = weekStart;
    setDirty();
}

short RecurrenceRule::weekStart() const
{
    return d->weekStart;
}

void RecurrenceRule::setRRule(const QString &rrule)
{
    d->rrule = rrule;
}

QString RecurrenceRule::rrule() const
{
    return d->rrule;
}

void RecurrenceRule::setDirty()
{
    d->rebuildConstraints();
    d->cached = false;
    d->cachedStartPoint.reset();
    d->cachedEndPoint.reset();
    d->cachedDates.clear();
    d->cachedDateEnd = QDateTime();
    d->cachedLastDate = QDateTime();
    // A copy: an observer may unregister itself while being told.
    const QList<RuleObserver *> observers = d->observers;
    for (RuleObserver *observer : observers) {
        observer->recurrenceChanged(this);
    }
}

void RecurrenceRule::clear()
{
    if (d->readOnly) {
        return;
    }
    d->period = PeriodNone;
    d->bySeconds.clear();
    d->byMinutes.clear();
    d->byHours.clear();
    d->byDays.clear();
    d->byMonthDays.clear();
    d->byYearDays.clear();
    d->byWeekNumbers.clear();
    d->byMonths.clear();
    d->bySetPos.clear();
    d->weekStart = 1;
    setDirty();
}

void RecurrenceRule::addObserver(RuleObserver *observer)
{
    if (!d->observers.contains(observer)) {
        d->observers.append(observer);
    }
}

void RecurrenceRule::removeObserver(RuleObserver *observer)
{
    d->observers.removeAll(observer);
}

void RecurrenceRule::dump() const
{
}

namespace {

// 00:00 of @p date in @p zone; an invalid zone means the rule's own.
QDateTime dayStartIn(const QDate &date, const QTimeZone &zone, const QDateTime &like)
{
    if (zone.isValid()) {
        return DateTimeUtils::makeDateTime(date, QTime(0, 0), zone);
    }
    return DateTimeUtils::makeDateTimeLike(date, QTime(0, 0), like);
}

// 00:00 of a date in a zone and 00:00 a day later, as dayStartIn() and addDays() give them.
DateTimeUtils::DayInstants dayBounds(const QDate &date, const QTimeZone &zone)
{
    const QDateTime dayStart = DateTimeUtils::makeDateTime(date, QTime(0, 0), zone);
    const QDateTime dayEnd = dayStart.isValid() ? DateTimeUtils::addDays(dayStart, 1) : QDateTime();
    return {dayStart.toMSecsSinceEpoch(), dayEnd.toMSecsSinceEpoch(),
            dayStart.isValid() && dayEnd.isValid()};
}

bool sameZone(const QTimeZone &zone, const QDateTime &like)
{
    if (!zone.isValid()) {
        return true;
    }
    if (like.timeSpec() == Qt::TimeZone) {
        return like.timeZone() == zone;
    }
    if (DateTimeUtils::isUtcLike(like)) {
        static const QTimeZone Utc = QTimeZone::utc();
        return zone == Utc;
    }
    return false;
}

} // namespace

RecurrenceRulePrivate::ReadingPoint RecurrenceRulePrivate::pointOf(const QDateTime &dt) const
{
    const QDateTime t = toStartZone(dt);
    const qint64 day = Civil::fromQDate(t.date());
    const int secs = t.time().msecsSinceStartOfDay() / 1000;
    qint64 ms;
    const bool quiet = t.time().msec() == 0 && zoneCache.quietInstant(day, secs, &ms);
    return ReadingPoint{t.toMSecsSinceEpoch(), day, secs, quiet};
}

RecurrenceRulePrivate::ReadingPoint RecurrenceRulePrivate::pointAt(qint64 msecs) const
{
    ReadingPoint p{msecs, 0, 0, false};
    if (!zoneCache.localOf(msecs, &p.day, &p.secs)) {
        return pointOf(zoneCache.fromInstant(msecs));
    }
    qint64 ms;
    p.quiet = zoneCache.quietInstant(p.day, p.secs, &ms);
    return p;
}

// Local time follows TZ, which may change under a rule: only other starts are remembered.
RecurrenceRulePrivate::ReadingPoint RecurrenceRulePrivate::startPoint() const
{
    if (start.timeSpec() == Qt::LocalTime) {
        return pointOf(start);
    }
    if (!cachedStartPoint) {
        cachedStartPoint = pointOf(start);
    }
    return *cachedStartPoint;
}

bool RecurrenceRulePrivate::endPoint(ReadingPoint *point) const
{
    if (start.timeSpec() == Qt::LocalTime || !cachedEndPoint) {
        const QDateTime ruleEnd = endOfRule();
        const std::optional<ReadingPoint> p =
                ruleEnd.isValid() ? std::optional<ReadingPoint>(pointOf(ruleEnd)) : std::nullopt;
        if (start.timeSpec() == Qt::LocalTime) {
            if (p) {
                *point = *p;
            }
            return p.has_value();
        }
        cachedEndPoint = p;
    }
    if (*cachedEndPoint) {
        *point = **cachedEndPoint;
        return true;
    }
    return false;
}

int RecurrenceRulePrivate::recursOnQuietDay(qint64 day, qint64 dayStartMs) const
{
    if (period < RecurrenceRule::PeriodDaily || timedRepetition || expansion.refused
        || !bySetPos.isEmpty() || lookBehindDays() || start.time().msec() != 0) {
        return -1;
    }
    const qint64 startDay = Civil::fromQDate(start.date());
    if (day <= startDay) {
        return day < startDay ? 0 : -1;
    }
    if (duration >= 0) {
        const QDateTime ruleEnd = endOfRule();
        if (ruleEnd.isValid()) {
            const qint64 endDay = Civil::fromQDate(toStartZone(ruleEnd).date());
            if (day >= endDay) {
                return day > endDay ? 0 : -1;
            }
        }
    }
    const RuleConstraint interval = intervalAtOrAfterReading(day, 0, dayStartMs);
    if (!interval.acceptsDay(day, period)) {
        return 0;
    }
    // The same time sets the expansion takes; an empty one means no occurrence at all.
    const auto anyTime = [](const RuleExpansion::TimeField &field, int pinned) {
        if (pinned >= 0) {
            return field.wildcard
                    || std::binary_search(field.values.cbegin(), field.values.cend(), pinned);
        }
        return !field.wildcard && !field.values.isEmpty();
    };
    if (!anyTime(expansion.hours, interval.hour()) || !anyTime(expansion.minutes, interval.minute())
        || !anyTime(expansion.seconds, interval.second())) {
        return 0;
    }
    for (const RuleConstraint &part : expansion.dateParts) {
        RuleConstraint c = interval;
        if (c.combineWith(part) && c.year() >= 1 && c.acceptsDay(day, period)) {
            return 1;
        }
    }
    return 0;
}

bool RecurrenceRulePrivate::anyPartAccepts(const QDate &date) const
{
    warnOnce();
    for (const RuleConstraint &part : expansion.dateParts) {
        if (part.acceptsDate(date, period)) {
            return true;
        }
    }
    return false;
}

bool RecurrenceRule::recursOn(const QDate &date, const QTimeZone &zone) const
{
    if (!date.isValid() || !d->start.isValid() || d->period == PeriodNone) {
        return false;
    }
    const PeriodType period = d->period;
    const int step = d->step();
    // With the rule's own zone the day is that very date: reject it before any date-time work.
    if (!d->timedRepetition && sameZone(zone, d->start) && !d->anyPartAccepts(date)) {
        return false;
    }
    if (d->allDay) {
        // An all-day occurrence is a date, the same in every zone: take the day in the rule's
        // own zone, else its grid interval would be looked up around another day.
        const QDateTime dayStart = d->zoneCache.make(date, QTime(0, 0));
        if (!dayStart.isValid()) {
            return false;
        }
        if (date < d->start.date()) {
            return false;
        }
        if (d->duration >= 0) {
            const QDateTime end = d->endOfRule();
            if (end.isValid() && date > end.date()) {
                return false;
            }
        }
        if (!d->anyPartAccepts(date)) {
            return false;
        }
        const int behind = d->lookBehindDays();
        RuleConstraint interval =
                d->intervalAtOrAfter(behind ? dayStart.addDays(-behind) : dayStart);
        if (!behind && !interval.acceptsDate(date, period)) {
            return false;
        }
        const QDateTime dayEnd = d->zoneCache.make(date.addDays(1), dayStart.time());
        for (int i = 0; i < LoopLimit; ++i) {
            const qint64 day = Civil::fromQDate(date);
            for (const Occurrence &o : d->occurrencesIn(interval)) {
                if (o.day >= day) {
                    return o.day == day;
                }
            }
            interval.advance(period, step);
            if (!interval.startsBefore(period, dayEnd, behind)) {
                break;
            }
        }
        return false;
    }

    // The day's bounds as instants with their wall-clock readings in the start's zone; in the
    // rule's own zone and away from transitions they need no date-time at all.
    using Point = RecurrenceRulePrivate::ReadingPoint;
    const bool own = sameZone(zone, d->start);
    const qint64 z = Civil::fromQDate(date);
    Point sP{0, z, 0, false};
    Point eP{0, z + 1, 0, false};
    if (!(own && d->zoneCache.quietInstant(z, 0, &sP.ms)
          && d->zoneCache.quietInstant(z + 1, 0, &eP.ms))) {
        if (!own && zone.isValid()) {
            const DateTimeUtils::DayInstants bounds =
                    DateTimeUtils::rememberedDayInstants(dayBounds, date, zone);
            if (!bounds.valid) {
                return false;
            }
            sP = d->pointAt(bounds.first);
            eP = d->pointAt(bounds.second);
        } else {
            const QDateTime dayStart =
                    own ? d->zoneCache.make(date, QTime(0, 0)) : dayStartIn(date, zone, d->start);
            if (!dayStart.isValid()) {
                return false;
            }
            const QDateTime dayEnd = own ? d->zoneCache.make(date.addDays(1), dayStart.time())
                                         : DateTimeUtils::addDays(dayStart, 1);
            if (!dayEnd.isValid()) {
                return false;
            }
            sP = d->pointOf(dayStart);
            eP = d->pointOf(dayEnd);
        }
    } else {
        sP.quiet = eP.quiet = true;
        // A day strictly inside the rule's span, with one instant per reading: it has an
        // occurrence exactly when one of its expanded constraints accepts it, so skip the
        // expansion.
        const int answer = d->recursOnQuietDay(z, sP.ms);
        if (answer >= 0) {
            return answer == 1;
        }
    }
    const Point startP = d->startPoint();
    if (eP.ms < startP.ms) {
        return false;
    }
    if (sP.ms < startP.ms) {
        sP = startP;
    }
    bool clamped = false;
    if (d->duration >= 0) {
        Point endP;
        if (d->endPoint(&endP)) {
            if (sP.ms > endP.ms) {
                return false;
            }
            if (eP.ms > endP.ms) {
                eP = endP;
                clamped = true;
            }
        }
    }
    // The next day's midnight belongs to that day; an end of the rule is itself an occurrence.
    const auto beforeDayEnd = [clamped, &eP](qint64 ms) {
        return clamped ? ms <= eP.ms : ms < eP.ms;
    };
    if (d->timedRepetition) {
        const qint64 stepMs = d->timedRepetition * 1000;
        const qint64 since = sP.ms - startP.ms;
        const qint64 k = since / stepMs + (since % stepMs != 0 ? 1 : 0);
        // k x step is at most since + step: no overflow.
        return beforeDayEnd(startP.ms + k * stepMs);
    }
    qint64 last = eP.day;
    if (!clamped) {
        // One second before the day's end; away from transitions that is clock arithmetic.
        if (eP.quiet) {
            last = eP.secs == 0 ? eP.day - 1 : eP.day;
        } else {
            last = Civil::fromQDate(d->zoneCache.fromInstant(eP.ms).addSecs(-1).date());
        }
    }
    qint64 range[8];
    int rangeSize = 0;
    for (qint64 day = sP.day; day <= last && rangeSize < 8; ++day) {
        range[rangeSize++] = day;
    }
    const auto acceptsRange = [&range, rangeSize, period](const RuleConstraint &c) {
        for (int k = 0; k < rangeSize; ++k) {
            if (c.acceptsDay(range[k], period)) {
                return true;
            }
        }
        return false;
    };
    bool any = false;
    for (const RuleConstraint &part : std::as_const(d->expansion.dateParts)) {
        if (acceptsRange(part)) {
            any = true;
            break;
        }
    }
    if (!any) {
        return false;
    }
    const int behind = d->lookBehindDays();
    RuleConstraint interval = behind || d->start.time().msec() != 0
            ? d->intervalAtOrAfter(d->zoneCache.fromInstant(sP.ms).addDays(-behind))
            : d->intervalAtOrAfterReading(sP.day, sP.secs, sP.ms);
    const qint64 marginMs = qint64(behind) * 86400000;
    const auto startsBefore = [period, marginMs, &beforeDayEnd](const RuleConstraint &c) {
        qint64 ps;
        return c.periodStartMSecs(period, &ps) && beforeDayEnd(ps - marginMs);
    };
    RuleConstraint probe = interval;
    // The probe tests calendar fields, which a week-numbered year does not follow.
    for (int i = 0; !behind && !acceptsRange(probe); ++i) {
        probe.advance(period, step);
        if (i >= LoopLimit || !startsBefore(probe)) {
            return false;
        }
    }
    for (int i = 0; i < LoopLimit; ++i) {
        for (const Occurrence &o : d->occurrencesIn(interval)) {
            if (o.msecs >= sP.ms) {
                return beforeDayEnd(o.msecs);
            }
        }
        interval.advance(period, step);
        if (!startsBefore(interval)) {
            break;
        }
    }
    return false;
}

bool RecurrenceRule::recursAt(const QDateTime &dateTime) const
{
    if (!dateTime.isValid() || !d->start.isValid() || d->period == PeriodNone) {
        return false;
    }
    const QDateTime t = d->toStartZone(dateTime);
    if (d->allDay) {
        return recursOn(t.date(), t.timeZone());
    }
    if (t < d->start) {
        return false;
    }
    if (d->duration >= 0) {
        const QDateTime end = d->endOfRule();
        if (end.isValid() && t > end) {
            return false;
        }
    }
    if (d->timedRepetition) {
        return d->start.msecsTo(t) % (d->timedRepetition * 1000) == 0;
    }
    if (d->recursAtReading(t.date(), t.time(), t)) {
        return true;
    }
    QDate date;
    QTime time;
    return d->gapMovedFrom(t, &date, &time) && d->recursAtReading(date, time, t);
}

bool RecurrenceRulePrivate::recursAtReading(const QDate &date, const QTime &time,
                                            const QDateTime &t) const
{
    if (expansion.refused || !readingMatches(date, time)) {
        return false;
    }
    if (lookBehindDays()) {
        // The interval of a week-numbered day is that of its week-numbering year.
        qint64 weekYear;
        Civil::weekNumberOf(Civil::fromQDate(date), weekStart, &weekYear);
        const qint64 p = weekYear - start.date().year();
        return p >= 0 && p % step() == 0;
    }
    if (date == t.date() && time == t.time()) {
        return intervalAtOrAfter(t).acceptsDateTime(t, period);
    }
    return intervalAtOrAfterReading(Civil::fromQDate(date), time.msecsSinceStartOfDay() / 1000,
                                    t.toMSecsSinceEpoch())
            .acceptsReading(date, time, period);
}

bool RecurrenceRulePrivate::gapMovedFrom(const QDateTime &t, QDate *date, QTime *time) const
{
    // Only day-based grids ask for wall-clock readings; sub-daily ones step in elapsed time.
    if (period < RecurrenceRule::PeriodDaily || start.time().msec() != 0 || t.timeSpec() == Qt::UTC
        || t.timeSpec() == Qt::OffsetFromUTC || DateTimeUtils::isUtcLike(t)) {
        return false;
    }
    const qint64 ms = t.toMSecsSinceEpoch();
    const int before = t.timeSpec() == Qt::LocalTime
            ? QDateTime::fromMSecsSinceEpoch(ms - qint64(86400000)).offsetFromUtc()
            : QDateTime::fromMSecsSinceEpoch(ms - qint64(86400000), t.timeZone()).offsetFromUtc();
    const int gap = t.offsetFromUtc() - before;
    if (gap <= 0) {
        return false;
    }
    const QDateTime reading = QDateTime(t.date(), t.time(), Qt::UTC).addSecs(-gap);
    // The reading is a moved one only when resolving it lands on t again.
    const QDateTime resolved =
            DateTimeUtils::makeDateTimeLike(reading.date(), reading.time(), start);
    if (!resolved.isValid() || resolved.toMSecsSinceEpoch() != ms) {
        return false;
    }
    *date = reading.date();
    *time = reading.time();
    return true;
}

bool RecurrenceRulePrivate::readingMatches(const QDate &date, const QTime &time) const
{
    const auto matches = [](const RuleExpansion::TimeField &field, int value) {
        return field.wildcard
                || std::binary_search(field.values.cbegin(), field.values.cend(), value);
    };
    if (!matches(expansion.hours, time.hour()) || !matches(expansion.minutes, time.minute())
        || !matches(expansion.seconds, time.second())) {
        return false;
    }
    return anyPartAccepts(date);
}

bool RecurrenceRule::dateMatchesRules(const QDateTime &dateTime) const
{
    const QDateTime t = d->toStartZone(dateTime);
    if (!t.isValid() || d->expansion.refused) {
        return false;
    }
    if (d->readingMatches(t.date(), t.time())) {
        return true;
    }
    QDate date;
    QTime time;
    return d->gapMovedFrom(t, &date, &time) && d->readingMatches(date, time);
}

QList<QTime> RecurrenceRule::recurTimesOn(const QDate &date, const QTimeZone &zone) const
{
    QList<QTime> times;
    if (d->allDay || !date.isValid()) {
        return times;
    }
    const QDateTime s = dayStartIn(date, zone, d->start);
    if (!s.isValid()) {
        return times;
    }
    const QList<QDateTime> list = timesInInterval(s, DateTimeUtils::addDays(s, 1).addSecs(-1));
    for (const QDateTime &dt : list) {
        if (dt.isValid()) {
            times.append(zone.isValid() ? dt.toTimeZone(zone).time() : dt.time());
        }
    }
    return times;
}

QList<QDateTime> RecurrenceRule::timesInInterval(const QDateTime &start, const QDateTime &end) const
{
    QList<QDateTime> result;
    if (!d->start.isValid() || d->period == PeriodNone) {
        return result;
    }
    const QDateTime a = d->toStartZone(start);
    const QDateTime b = d->toStartZone(end);
    if (!a.isValid() || !b.isValid() || b < d->start) {
        return result;
    }
    QDateTime limit = b;
    if (d->duration >= 0) {
        const QDateTime ruleEnd = d->endOfRule();
        if (ruleEnd.isValid()) {
            if (a > ruleEnd) {
                return result;
            }
            if (b >= ruleEnd) {
                limit = ruleEnd;
            }
        }
    }
    if (d->timedRepetition) {
        QDateTime dt = d->nextFixedStep(a);
        const qint64 stepMs = d->timedRepetition * 1000;
        while (dt.isValid() && dt <= limit && result.size() < LoopLimit) {
            result.append(dt);
            dt = dt.addMSecs(stepMs);
        }
        return result;
    }
    QDateTime from = a < d->start ? d->start : a;
    if (d->duration > 0) {
        if (!d->cached) {
            d->buildCache();
        }
        if (d->cachedDateEnd.isValid() && a > d->cachedDateEnd) {
            return result;
        }
        bool beyond = false;
        for (const QDateTime &dt : std::as_const(d->cachedDates)) {
            if (dt > limit) {
                beyond = true;
                break;
            }
            if (dt >= a) {
                result.append(dt);
            }
        }
        if (d->cachedDateEnd.isValid()) {
            return result;
        }
        if (!result.isEmpty()) {
            result.append(QDateTime());
            return result;
        }
        if (beyond) {
            return result;
        }
        if (!d->cachedLastDate.isValid()) {
            return result;
        }
        from = d->cachedLastDate.addSecs(1);
    }
    const int behind = d->lookBehindDays();
    RuleConstraint interval = d->intervalAtOrAfter(behind ? from.addDays(-behind) : from);
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 limitMs = limit.toMSecsSinceEpoch();
    qint64 lastMs = std::numeric_limits<qint64>::min();
    for (int taken = 1;; ++taken) {
        bool past = false;
        for (const Occurrence &o : d->occurrencesIn(interval)) {
            if (o.msecs < fromMs) {
                continue;
            }
            if (o.msecs > limitMs) {
                past = true;
                break;
            }
            // A repeated wall-clock hour in a fold expands to instants already listed.
            if (o.msecs > lastMs) {
                result.append(d->take(o));
                lastMs = o.msecs;
            }
        }
        if (past || taken >= LoopLimit) {
            break;
        }
        if (result.size() >= MaxCollected) {
            qCWarning(ORDALIS_LOG) << "Recurrence rule has too many occurrences in the interval,"
                                   << "list truncated:" << d->rrule;
            break;
        }
        interval.advance(d->period, d->step());
        // An interval starting exactly at the end asked for still holds an occurrence there.
        if (!interval.startsAtOrBefore(d->period, b, behind)) {
            break;
        }
    }
    return result;
}

QDateTime RecurrenceRule::getNextDate(const QDateTime &afterDateTime) const
{
    if (!d->start.isValid() || !afterDateTime.isValid() || d->period == PeriodNone) {
        return {};
    }
    QDateTime a = d->toStartZone(afterDateTime);
    const QDateTime end = d->duration >= 0 ? d->endOfRule() : QDateTime();
    if (end.isValid() && a >= end) {
        return {};
    }
    if (a < d->start) {
        a = d->start.addSecs(-1);
    }
    const auto pastEnd = [&end](const QDateTime &dt) { return end.isValid() && dt > end; };
    if (d->timedRepetition) {
        const QDateTime next = d->nextFixedStep(a.addMSecs(1));
        return next.isValid() && !pastEnd(next) ? next : QDateTime();
    }
    if (d->duration > 0) {
        // endOfRule() built the cache.
        for (const QDateTime &dt : std::as_const(d->cachedDates)) {
            if (dt > a) {
                return dt;
            }
        }
    }
    const int behind = d->lookBehindDays();
    RuleConstraint interval = d->intervalAtOrAfter(behind ? a.addDays(-behind) : a);
    const qint64 aMs = a.toMSecsSinceEpoch();
    for (int i = 0; i <= LoopLimit; ++i) {
        for (const Occurrence &o : d->occurrencesIn(interval)) {
            // Later intervals only hold later instants, except a fold's repeated hour.
            if (o.msecs > aMs) {
                const QDateTime dt = d->take(o);
                return pastEnd(dt) ? QDateTime() : dt;
            }
        }
        interval.advance(d->period, d->step());
        qint64 ps;
        if (!interval.periodStartMSecs(d->period, &ps)) {
            return {};
        }
        // An interval starting exactly at the end can still hold the last occurrence.
        if (end.isValid() && ps - qint64(behind) * 86400000 > end.toMSecsSinceEpoch()) {
            return {};
        }
    }
    return {};
}

QDateTime RecurrenceRule::getPreviousDate(const QDateTime &beforeDateTime) const
{
    QDateTime b = d->toStartZone(beforeDateTime);
    if (!d->start.isValid() || !b.isValid() || b < d->start || d->period == PeriodNone) {
        return {};
    }
    const QDateTime end = d->duration >= 0 ? d->endOfRule() : QDateTime();
    if (d->timedRepetition) {
        // The end may be in UNTIL's zone; answers are in the start's.
        if (end.isValid() && b > end) {
            b = d->toStartZone(end).addSecs(1);
        }
        const qint64 stepMs = d->timedRepetition * 1000;
        const qint64 n = (d->start.msecsTo(b) - 1) % stepMs;
        if (n < 0) {
            return {};
        }
        const QDateTime prev = b.addMSecs(-(n + 1));
        return prev < d->start ? QDateTime() : prev;
    }
    if (d->duration > 0) {
        // endOfRule() built the cache. An incomplete one only covers up to its last interval.
        if (d->cachedDateEnd.isValid() || !d->cachedLastDate.isValid() || b <= d->cachedLastDate) {
            for (auto it = d->cachedDates.crbegin(); it != d->cachedDates.crend(); ++it) {
                if (*it < b) {
                    return *it;
                }
            }
            return {};
        }
    }
    if (d->duration == 0 && end.isValid() && b > end) {
        b = d->toStartZone(end).addSecs(1);
    }
    RuleConstraint interval = d->intervalAtOrBefore(b);
    const qint64 bMs = b.toMSecsSinceEpoch();
    const qint64 startMs = d->start.toMSecsSinceEpoch();
    const std::vector<Occurrence> first = d->occurrencesIn(interval);
    for (auto it = first.crbegin(); it != first.crend(); ++it) {
        if (it->msecs < bMs) {
            return it->msecs < startMs ? QDateTime() : d->take(*it);
        }
    }
    for (int i = 0; i < LoopLimit; ++i) {
        qint64 ps;
        if (!interval.periodStartMSecs(d->period, &ps) || ps <= d->start.toMSecsSinceEpoch()) {
            return {};
        }
        interval.advance(d->period, -qint64(d->step()));
        const std::vector<Occurrence> list = d->occurrencesIn(interval);
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            // The earlier interval of a fold's repeated hour can still lie after b.
            if (it->msecs < bMs) {
                return it->msecs < startMs ? QDateTime() : d->take(*it);
            }
        }
    }
    return {};
}

int RecurrenceRule::durationTo(const QDateTime &dateTime) const
{
    const QDateTime t = d->toStartZone(dateTime);
    if (!d->start.isValid() || !t.isValid() || t < d->start || d->period == PeriodNone) {
        return 0;
    }
    if (d->duration > 0) {
        const QDateTime end = d->endOfRule();
        if (end.isValid() && t >= end) {
            return d->duration;
        }
    }
    if (d->timedRepetition) {
        const qint64 n = d->start.secsTo(t) / d->timedRepetition + 1;
        const qint64 cap = d->duration > 0 ? d->duration : std::numeric_limits<int>::max();
        return int(std::min(n, cap));
    }
    const QList<QDateTime> list = timesInInterval(d->start, t);
    // The invalid marker of an incomplete list is not an occurrence.
    const qsizetype n = list.isEmpty() || list.last().isValid() ? list.size() : list.size() - 1;
    return int(std::min<qsizetype>(n, std::numeric_limits<int>::max()));
}

int RecurrenceRule::durationTo(const QDate &date) const
{
    if (!date.isValid()) {
        return 0;
    }
    return durationTo(DateTimeUtils::makeDateTimeLike(date, QTime(23, 59, 59), d->start));
}

} // namespace Ordalis
