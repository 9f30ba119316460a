// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "limits_p.h"
#include "rulegrid_p.h"
#include "zonecache_p.h"

#include <algorithm>

namespace Ordalis {

namespace {

using PeriodType = RecurrenceRule::PeriodType;

QDateTime inZoneOf(const QDateTime &dt, const QDateTime &like)
{
    if (!dt.isValid() || !like.isValid()) {
        return dt;
    }
    return DateTimeUtils::expressedLike(dt, like);
}

// Whole periods from the start of s's own second, minute or hour to t. Counting from s itself
// would put a time early in an hour into the previous hour's interval.
qint64 periodsFrom(const QDateTime &s, const QDateTime &t, PeriodType period)
{
    // A start at 10:50 adds 50 minutes, so 11:05 is 65 minutes from the top of the start's hour
    // and falls in hourly interval 1; the plain distance of 15 minutes would give 0.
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
    const qint64 unit = 1000 * periodSeconds(period);
    return ms < 0 ? ms / unit : (ms + into) / unit;
}

// The first multiple of the step at or after period index p (none before the start).
qint64 roundUp(qint64 p, qint64 step)
{
    // With step 3, index 4 gives 4 + 2 - 0 = 6 and index 3 gives 3 + 2 - 2 = 3, so a multiple of
    // the step stays put.
    return p < 1 ? 0 : p + step - 1 - ((p - 1) % step);
}

} // namespace

// A frequency below 1 becomes 1, because the rounding takes remainders by the step.
RuleGrid::RuleGrid(PeriodType period, int frequency, const QDateTime &start, int weekStart,
                   int lookBehindDays, const ZoneCache *zones)
    : m_period(period),
      m_step(frequency < 1 ? 1 : frequency),
      m_weekStart(weekStart),
      m_lookBehind(lookBehindDays),
      m_start(start),
      m_zones(zones)
{
}

QDateTime RuleGrid::toStartZone(const QDateTime &dt) const
{
    return inZoneOf(dt, m_start);
}

// Answers from integer arithmetic on readings where it can and through date-times where it cannot.
// Both ways must agree, so a change to one needs the same change in the other.
RuleConstraint RuleGrid::intervalAtOrAfter(const QDateTime &dateTime) const
{
    // Readings carry whole seconds, so a start with milliseconds would lose them there.
    if (m_start.isValid() && m_start.time().msec() == 0) {
        const QDateTime t = toStartZone(dateTime);
        if (t.isValid()) {
            return intervalAtOrAfterReading(Civil::fromQDate(t.date()), t.toMSecsSinceEpoch());
        }
    }
    return intervalAtOrAfterSlow(dateTime);
}

// The grid arithmetic on wall-clock readings (day number, seconds of the day) in the start's
// zone; tDay is the day of the instant tMs there. Gives what intervalAtOrAfterSlow() gives.
RuleConstraint RuleGrid::intervalAtOrAfterReading(EpochDay tDay, qint64 tMs) const
{
    const EpochDay sDay = Civil::fromQDate(m_start.date());
    const int sSecs = m_start.time().msecsSinceStartOfDay() / 1000;
    const qint64 sMs = m_start.toMSecsSinceEpoch();
    const Civil::YearMonthDay s = Civil::civilFromDays(sDay);
    const Civil::YearMonthDay t = Civil::civilFromDays(tDay);
    // Gives 0 to -6, the days back to the start of the week. For a week starting on Monday (1), a
    // Wednesday (3) gives -9 % 7 = -2. Subtracting 7 keeps the dividend negative, so the remainder
    // cannot point forward.
    const auto weekBack = [this](EpochDay z) {
        return (qint64(m_weekStart) - 7 - Civil::weekday(z)) % 7;
    };
    qint64 p = 0;
    switch (m_period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly: {
        const qint64 unit = periodSeconds(m_period) * 1000;
        // The start's offset into its own minute or hour, as in periodsFrom(); the milliseconds
        // are known to be 0 here.
        const qint64 into = (m_period == RecurrenceRule::PeriodSecondly           ? 0
                                     : m_period == RecurrenceRule::PeriodMinutely ? sSecs % 60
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
        // Both days are first moved back to the start of their week, so the difference is a whole
        // number of weeks.
        p = ((tDay + weekBack(tDay)) - (sDay + weekBack(sDay))) / 7;
        break;
    case RecurrenceRule::PeriodMonthly:
        // Days are ignored: November 2023 to February 2024 is 12 * 1 + (2 - 11) = 3 months.
        p = 12 * (t.year - s.year) + (t.month - s.month);
        break;
    case RecurrenceRule::PeriodYearly:
        p = t.year - s.year;
        break;
    case RecurrenceRule::PeriodNone:
        break;
    }
    p = roundUp(p, m_step);
    EpochDay day;
    int secs = sSecs;
    bool reading = true;
    switch (m_period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly: {
        const qint64 unit = periodSeconds(m_period);
        // Tested before the multiplication below, which could otherwise overflow. The slow path
        // applies the same limit and yields no interval.
        if (p > MaxAbsDays * SecsPerDay / unit) {
            reading = false;
            break;
        }
        // Short periods step in elapsed time, so the reading is looked up from the instant and may
        // shift against the start's clock.
        reading = m_zones->localOf(sMs + p * unit * 1000, &day, &secs);
        break;
    }
    case RecurrenceRule::PeriodDaily:
    case RecurrenceRule::PeriodWeekly: {
        const qint64 days =
                m_period == RecurrenceRule::PeriodDaily ? p : 7 * std::min(p, MaxAbsDays);
        if (days >= MaxAbsDays) {
            reading = false;
            break;
        }
        day = (m_period == RecurrenceRule::PeriodDaily ? sDay : sDay + weekBack(sDay)) + days;
        break;
    }
    case RecurrenceRule::PeriodMonthly:
    case RecurrenceRule::PeriodYearly: {
        if (p > MaxAbsYear * 12) {
            reading = false;
            break;
        }
        const qint64 months = m_period == RecurrenceRule::PeriodMonthly ? p : 12 * p;
        // Months are counted from zero, so one division splits the total: November 2023 plus 3 is
        // 2023 * 12 + 10 + 3 = 24289, which gives year 2024 and remainder 1, February.
        const qint64 total = s.year * 12 + (s.month - 1) + months;
        const qint64 y = floorDiv(total, 12);
        const int m = int(total - y * 12) + 1;
        // A monthly interval starts on the 1st, which exists in each month, unlike a start on the
        // 31st. A yearly one keeps the start's day, with 29 February becoming 28 in a common year.
        const int d = m_period == RecurrenceRule::PeriodMonthly
                ? 1
                : std::min(s.day, Civil::daysInMonth(y, m));
        day = Civil::daysFromCivil(y, m, d);
        break;
    }
    case RecurrenceRule::PeriodNone:
        reading = false;
        break;
    }
    qint64 ms;
    // Longer periods were computed as a reading, which maps plainly to an instant only away from
    // transitions. Shorter ones came from an instant through localOf() and skip this test.
    if (reading && m_period >= RecurrenceRule::PeriodDaily) {
        reading = Civil::toQDate(day).isValid() && m_zones->quietInstant(day, secs, &ms);
    }
    if (!reading) {
        return intervalAtOrAfterSlow(m_zones->fromInstant(tMs));
    }
    // Away from transitions the grid start reads as computed: load the fields from that.
    RuleConstraint interval(m_start, m_weekStart);
    interval.loadFromReading(day, secs, m_period);
    interval.setZoneCache(m_zones);
    return interval;
}

RuleConstraint RuleGrid::intervalAtOrAfterSlow(const QDateTime &dateTime) const
{
    return intervalFromDateTime(dateTime, Rounding::Up);
}

RuleConstraint RuleGrid::intervalAtOrBefore(const QDateTime &dateTime) const
{
    return intervalFromDateTime(dateTime, Rounding::Down);
}

// Shared by both roundings: counts the periods from the start to the date-time, rounds that index
// to the step and turns it back into a date-time through gridStart().
RuleConstraint RuleGrid::intervalFromDateTime(const QDateTime &dateTime, Rounding rounding) const
{
    // Without a valid start the date-time is its own origin, so the index is 0.
    const QDateTime s = m_start.isValid() ? m_start : dateTime;
    const QDateTime t = inZoneOf(dateTime, s);
    qint64 p = 0;
    QDateTime weekAligned;
    const auto weekBack = [this](const QDate &date) {
        return qint64(m_weekStart - 7 - date.dayOfWeek()) % 7;
    };
    switch (m_period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly:
        p = periodsFrom(s, t, m_period);
        break;
    case RecurrenceRule::PeriodDaily:
        p = s.daysTo(t);
        break;
    case RecurrenceRule::PeriodWeekly: {
        const EpochDay sWeek = Civil::fromQDate(s.date()) + weekBack(s.date());
        const EpochDay tWeek = Civil::fromQDate(t.date()) + weekBack(t.date());
        p = (tWeek - sWeek) / 7;
        // The first day of the start's week at the start's time of day, from which gridStart()
        // counts weekly steps. For other periods it stays invalid and unused.
        weekAligned = m_zones->make(Civil::toQDate(sWeek), s.time());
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
    // Index 7 with step 3 goes up to 9 or down to 6.
    p = rounding == Rounding::Up ? roundUp(p, m_step) : p - p % m_step;
    RuleConstraint interval(gridStart(s, weekAligned, p), m_period, m_weekStart);
    interval.setZoneCache(m_zones);
    return interval;
}

QDateTime RuleGrid::gridStart(const QDateTime &s, const QDateTime &weekAligned, qint64 p) const
{
    // Far-away grid points are out of any calendar's range: no interval there.
    switch (m_period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly: {
        const qint64 unit = periodSeconds(m_period);
        if (p > MaxAbsDays * SecsPerDay / unit || p < -MaxAbsDays * SecsPerDay / unit) {
            return {};
        }
        return s.addSecs(p * unit);
    }
    case RecurrenceRule::PeriodDaily:
    case RecurrenceRule::PeriodWeekly: {
        const QDateTime &base = m_period == RecurrenceRule::PeriodDaily ? s : weekAligned;
        // A weekly index out of range turns into MaxAbsDays, which the next test rejects, so 7 * p
        // is worked out only within the limit.
        const qint64 days = m_period == RecurrenceRule::PeriodDaily
                ? p
                : (p > MaxAbsDays || p < -MaxAbsDays ? MaxAbsDays : 7 * p);
        if (!base.isValid() || days >= MaxAbsDays || days <= -MaxAbsDays) {
            return {};
        }
        const QDate date = Civil::toQDate(Civil::fromQDate(base.date()) + days);
        // The clock time is kept, not the elapsed time: a daily rule at 09:00 stays at 09:00
        // across a change of offset.
        return date.isValid() ? m_zones->make(date, base.time()) : QDateTime();
    }
    case RecurrenceRule::PeriodMonthly:
    case RecurrenceRule::PeriodYearly: {
        if (p > MaxAbsYear * 12 || p < -MaxAbsYear * 12) {
            return {};
        }
        const QDate date = s.date();
        const qint64 months = m_period == RecurrenceRule::PeriodMonthly ? p : 12 * p;
        const qint64 total = qint64(date.year()) * 12 + (date.month() - 1) + months;
        const qint64 y = floorDiv(total, 12);
        const int m = int(total - y * 12) + 1;
        // A constraint takes a year below 1 as unset, so such a grid point cannot be expressed.
        if (y < 1) {
            return {};
        }
        const int d = m_period == RecurrenceRule::PeriodMonthly
                ? 1
                : std::min(date.day(), Civil::daysInMonth(y, m));
        return m_zones->make(QDate(int(y), m, d), s.time());
    }
    case RecurrenceRule::PeriodNone:
        break;
    }
    // Without a period the start itself is the only grid point.
    return s;
}

} // namespace Ordalis
