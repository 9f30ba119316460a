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
    switch (like.timeSpec()) {
    case Qt::UTC:
        return dt.toUTC();
    case Qt::OffsetFromUTC:
        return dt.toOffsetFromUtc(like.offsetFromUtc());
    case Qt::TimeZone:
        return dt.toTimeZone(like.timeZone());
    case Qt::LocalTime:
        break;
    }
    return dt.toLocalTime();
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

struct Occurrence
{
    qint64 msecs;
    QDateTime dateTime;
};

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
        qCWarning(ORDALIS_LOG) << "Recurrence rule too complex to expand, it yields nothing:"
                               << rrule;
    } else if (dropped) {
        qCWarning(ORDALIS_LOG) << "Recurrence rule has out-of-range values, ignored:" << rrule;
    }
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
        p = s.secsTo(t) / unitSeconds(period);
        break;
    case RecurrenceRule::PeriodDaily:
        p = s.daysTo(t);
        break;
    case RecurrenceRule::PeriodWeekly: {
        const qint64 sz = Civil::fromQDate(s.date()) + weekBack(s.date());
        const qint64 tz = Civil::fromQDate(t.date()) + weekBack(t.date());
        p = (tz - sz) / 7;
        weekAligned = DateTimeUtils::withDate(s, Civil::toQDate(sz));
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
    return RuleConstraint(gridStart(s, weekAligned, p), period, weekStart);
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
        p = s.secsTo(t) / unitSeconds(period);
        break;
    case RecurrenceRule::PeriodDaily:
        p = s.daysTo(t);
        break;
    case RecurrenceRule::PeriodWeekly: {
        const qint64 sz = Civil::fromQDate(s.date()) + weekBack(s.date());
        const qint64 tz = Civil::fromQDate(t.date()) + weekBack(t.date());
        p = (tz - sz) / 7;
        weekAligned = DateTimeUtils::withDate(s, Civil::toQDate(sz));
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
    return RuleConstraint(gridStart(s, weekAligned, p), period, weekStart);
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
        return date.isValid() ? DateTimeUtils::withDate(base, date) : QDateTime();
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
        return DateTimeUtils::withDate(s, QDate(int(y), m, d));
    }
    case RecurrenceRule::PeriodNone:
        break;
    }
    return s;
}

QList<QDateTime> RecurrenceRulePrivate::occurrencesInInterval(RuleConstraint &interval) const
{
    QList<QDateTime> result;
    if (expansion.refused || expansion.dateParts.isEmpty()) {
        return result;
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
        return result;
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

    std::vector<Occurrence> found;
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
                QDateTime dt = DateTimeUtils::makeDateTimeLike(date, time, start);
                if (!dt.isValid() || dt.time() != time) {
                    continue; // moved by a transition: its clock no longer matches
                }
                if (dt.date() != date && !c.acceptsDate(dt.date(), period)) {
                    continue;
                }
                found.push_back({dt.toMSecsSinceEpoch(), std::move(dt)});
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
    result.reserve(qsizetype(found.size()));
    for (Occurrence &o : found) {
        result.append(std::move(o.dateTime));
    }
    return result;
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
    RuleConstraint interval = intervalAtOrAfter(start);
    QList<QDateTime> list = occurrencesInInterval(interval);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const QDateTime &dt) { return dt < start; }),
               list.end());
    int advances = 0;
    while (list.size() < duration && advances < LoopLimit && list.size() < MaxCollected) {
        interval.advance(period, step());
        ++advances;
        if (!interval.periodStart(period).isValid()) {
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

bool RecurrenceRule::recursOn(const QDate &, const QTimeZone &) const
{
    return false;
}
bool RecurrenceRule::recursAt(const QDateTime &) const
{
    return false;
}
bool RecurrenceRule::dateMatchesRules(const QDateTime &) const
{
    return false;
}
QList<QTime> RecurrenceRule::recurTimesOn(const QDate &, const QTimeZone &) const
{
    return {};
}
QList<QDateTime> RecurrenceRule::timesInInterval(const QDateTime &, const QDateTime &) const
{
    return {};
}
QDateTime RecurrenceRule::getNextDate(const QDateTime &) const
{
    return {};
}
QDateTime RecurrenceRule::getPreviousDate(const QDateTime &) const
{
    return {};
}
int RecurrenceRule::durationTo(const QDateTime &) const
{
    return 0;
}
int RecurrenceRule::durationTo(const QDate &) const
{
    return 0;
}

} // namespace Ordalis
