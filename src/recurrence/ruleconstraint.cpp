// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ruleconstraint_p.h"
#include "zonecache_p.h"

namespace Ordalis {

// Holds a partial calendar pattern in which an unset field matches anything: 0 or below means
// unset for year and month, 0 for the other date fields, and a negative value for the time fields,
// as hour 0 is real. The pattern serves both as a filter on readings and as one interval of a
// rule. Loading or moving pins fields, combining adds another pattern's fields, and
// candidateDays() proposes days for acceptsDay() to check. The interval's start is worked out on
// first use and cached, so a field change must drop or replace that cache.
RuleConstraint::RuleConstraint(const QDateTime &zoneLike, int weekStart)
    : m_weekStart(weekStart),
      m_zoneLike(zoneLike)
{
}

RuleConstraint::RuleConstraint(const QDateTime &dateTime, PeriodType period, int weekStart)
    : m_weekStart(weekStart),
      m_zoneLike(dateTime)
{
    loadFrom(dateTime, period);
}

QDateTime RuleConstraint::make(const QDate &date, const QTime &time) const
{
    return m_cache ? m_cache->make(date, time)
                   : DateTimeUtils::makeDateTimeLike(date, time, m_zoneLike);
}

QDateTime RuleConstraint::fromInstant(qint64 msecs) const
{
    return m_cache ? m_cache->fromInstant(msecs)
                   : DateTimeUtils::expressedLike(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC),
                                                  m_zoneLike);
}

// False also when there is no zone cache; callers then resolve the reading through a full
// date-time and must not use *msecs.
bool RuleConstraint::quietInstant(EpochDay day, int secs, qint64 *msecs) const
{
    return m_cache && m_cache->quietInstant(day, secs, msecs);
}

bool RuleConstraint::acceptsDate(const QDate &date, PeriodType period) const
{
    if (!date.isValid()) {
        return false;
    }
    return acceptsDay(Civil::fromQDate(date), period);
}

// Checks the date fields only. The period matters just for a weekday position, which counts within
// the month or within the year.
bool RuleConstraint::acceptsDay(EpochDay z, PeriodType period) const
{
    // All tests must pass, so the cheapest goes first.
    if (m_weekday != 0 && Civil::weekday(z) != m_weekday) {
        return false;
    }
    const Civil::YearMonthDay ymd = Civil::civilFromDays(z);
    const qint64 y = ymd.year;
    const int m = ymd.month;
    const int d = ymd.day;
    if (m_weekNumber == 0) {
        if (m_year > 0 && m_year != y) {
            return false;
        }
    } else {
        // With a week number set, m_year is the year the week belongs to, not the calendar year.
        // With weeks starting on Monday, 30 December 2024 lies in week 1 of 2025, so a pattern for
        // 2025 must accept it.
        qint64 wy;
        const int w = Civil::weekNumberOf(z, m_weekStart, &wy);
        if (m_weekNumber > 0) {
            if (w != m_weekNumber) {
                // Negative weeks count from the year's end: in a year of 52 weeks, week 52 gives
                // 52 - 52 - 1 = -1 and week 51 gives -2.
                return false;
            }
        } else if (w - Civil::weeksInYear(wy, m_weekStart) - 1 != m_weekNumber) {
            return false;
        }
        if (m_year > 0 && m_year != wy) {
            return false;
        }
    }
    if (m_month > 0 && m_month != m) {
        return false;
    }
    const int dim = Civil::daysInMonth(y, m);
    if (m_day > 0 && m_day != d) {
        return false;
    }
    // Day -1 is the last day of the month: with 31 days, 31 - 1 + 1 = 31.
    if (m_day < 0 && d != dim + m_day + 1) {
        return false;
    }
    const qint64 doy = z - Civil::daysFromCivil(y, 1, 1) + 1;
    const int diy = Civil::isLeap(y) ? 366 : 365;
    if (m_weekday != 0) {
        if (Civil::weekday(z) != m_weekday) {
            return false;
        }
        if (m_weekdayPos != 0) {
            const bool inMonth = period == RecurrenceRule::PeriodMonthly
                    || (period == RecurrenceRule::PeriodYearly && m_month > 0);
            // The position is counted over the same span that candidateDays() uses; if the two
            // differed, proposed days would be rejected here.
            const qint64 index = inMonth ? d : doy;
            const qint64 length = inMonth ? dim : diy;
            // Day 15 gives 14 / 7 + 1 = 3, the third such weekday. From the end of a 31-day month,
            // day 25 gives -(6 / 7 + 1) = -1 and day 24 gives -(7 / 7 + 1) = -2.
            if (m_weekdayPos > 0 ? (index - 1) / 7 + 1 != m_weekdayPos
                                 : -((length - index) / 7 + 1) != m_weekdayPos) {
                return false;
            }
        }
    }
    if (m_yearDay > 0 && doy != m_yearDay) {
        return false;
    }
    if (m_yearDay < 0 && doy != diy + m_yearDay + 1) {
        return false;
    }
    return true;
}

bool RuleConstraint::acceptsDateTime(const QDateTime &dateTime, PeriodType period) const
{
    return dateTime.isValid() && acceptsReading(dateTime.date(), dateTime.time(), period);
}

// Unset time fields are negative and match any value. Milliseconds are not looked at.
bool RuleConstraint::acceptsReading(const QDate &date, const QTime &time, PeriodType period) const
{
    if ((m_hour >= 0 && m_hour != time.hour()) || (m_minute >= 0 && m_minute != time.minute())
        || (m_second >= 0 && m_second != time.second())) {
        return false;
    }
    return acceptsDate(date, period);
}

// Merges a day of the month, where 0 is unset and a negative value counts from the month's end.
// Two days of the same sign must be equal. Returns false on a conflict.
bool RuleConstraint::mergeDay(int theirs)
{
    if (theirs == 0) {
        return true;
    }
    if (m_day == 0) {
        m_day = theirs;
        m_startValid = false;
        return true;
    }
    if ((m_day > 0) == (theirs > 0)) {
        return m_day == theirs;
    }
    // A day counted from the month's end meets one counted from its start once the month is
    // known; the result keeps the counted-from-start form.
    if (m_year < 1 || m_month < 1 || m_month > 12) {
        return false;
    }
    const int dim = Civil::daysInMonth(m_year, m_month);
    const int positive = m_day > 0 ? m_day : theirs;
    const int negative = m_day > 0 ? theirs : m_day;
    if (positive != dim + negative + 1) {
        return false;
    }
    if (m_day != positive) {
        m_day = positive;
        m_startValid = false;
    }
    return true;
}

// Takes over each field that is set in the other pattern and unset here; a field set in both must
// agree. The chain stops at the first conflict and returns false with the earlier fields already
// merged, so a caller that still needs the old pattern must work on a copy. The week start is not
// compared.
bool RuleConstraint::combineWith(const RuleConstraint &other)
{
    const auto merge = [this](int &mine, int theirs, bool holds, bool mineHolds) {
        if (!holds) {
            return true;
        }
        if (mineHolds) {
            return mine == theirs;
        }
        mine = theirs;
        m_startValid = false;
        return true;
    };
    // Year and month go before the day because mergeDay() needs them to match a day such as 31
    // with -1.
    return merge(m_year, other.m_year, other.m_year > 0, m_year > 0)
            && merge(m_month, other.m_month, other.m_month > 0, m_month > 0)
            && mergeDay(other.m_day) && merge(m_hour, other.m_hour, other.m_hour >= 0, m_hour >= 0)
            && merge(m_minute, other.m_minute, other.m_minute >= 0, m_minute >= 0)
            && merge(m_second, other.m_second, other.m_second >= 0, m_second >= 0)
            && merge(m_weekday, other.m_weekday, other.m_weekday != 0, m_weekday != 0)
            && merge(m_weekdayPos, other.m_weekdayPos, other.m_weekdayPos != 0, m_weekdayPos != 0)
            && merge(m_weekNumber, other.m_weekNumber, other.m_weekNumber != 0, m_weekNumber != 0)
            && merge(m_yearDay, other.m_yearDay, other.m_yearDay != 0, m_yearDay != 0);
}

// Each case falls through to the larger units, so a period pins its own field and those above it,
// while finer fields keep their values. The cached start is left alone, so a caller must set it
// afterwards.
void RuleConstraint::setFields(EpochDay day, int secs, PeriodType period)
{
    // No day leaves the fields the period pins unset.
    const bool valid = day != Civil::InvalidDay;
    const Civil::YearMonthDay ymd = valid ? Civil::civilFromDays(day) : Civil::YearMonthDay();
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
        // For 5025 seconds the three steps give second 45, minute 23 and hour 1.
        m_second = valid ? secs % 60 : -1;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodMinutely:
        m_minute = valid ? secs / 60 % 60 : -1;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodHourly:
        m_hour = valid ? secs / 3600 : -1;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodDaily:
        m_day = ymd.day;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodMonthly:
        m_month = ymd.month;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodYearly:
        m_year = int(ymd.year);
        break;
    case RecurrenceRule::PeriodWeekly: {
        qint64 wy = 0;
        // A week is pinned together with its week year, the pairing acceptsDay() and startOfWeek()
        // work with. Month and day stay as they were.
        m_weekNumber = valid ? Civil::weekNumberOf(day, m_weekStart, &wy) : 0;
        m_year = int(wy);
        break;
    }
    case RecurrenceRule::PeriodNone:
        break;
    }
}

void RuleConstraint::loadFrom(const QDateTime &dateTime, PeriodType period)
{
    loadFromReading(Civil::fromQDate(dateTime.date()),
                    dateTime.time().msecsSinceStartOfDay() / 1000, period);
}

// Finds the start of the interval and returns whether there is one. A failure is cached too, so it
// is not worked out again until a field changes.
bool RuleConstraint::periodStartCivil(PeriodType period) const
{
    if (m_startValid) {
        return m_civil;
    }
    // QDate has no year 0; an unset year gives no interval.
    if (m_year < 1) {
        setStart(QDateTime());
        return false;
    }
    int secs = 0;
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
        secs = m_second;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodMinutely:
        secs += 60 * m_minute;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodHourly:
        // An unset or out-of-range time field means no start. The check also discards what a
        // minute or second of -1 added to secs above, and keeps the total within one day. An
        // hourly period enters at this case, so it starts on the full hour even when a minute is
        // set.
        if (m_hour < 0 || m_hour > 23 || m_minute > 59 || m_second > 59
            || (period != RecurrenceRule::PeriodHourly && m_minute < 0)
            || (period == RecurrenceRule::PeriodSecondly && m_second < 0)) {
            setStart(QDateTime());
            return false;
        }
        secs += 3600 * m_hour;
        break;
    default:
        break;
    }
    EpochDay day;
    switch (period) {
    case RecurrenceRule::PeriodWeekly:
        day = Civil::startOfWeek(m_year, m_weekNumber, m_weekStart);
        break;
    case RecurrenceRule::PeriodMonthly:
        day = Civil::monthDayDate(m_year, m_month, 1);
        break;
    case RecurrenceRule::PeriodYearly:
        day = Civil::daysFromCivil(m_year, 1, 1);
        break;
    default:
        // For daily and shorter periods an unset month or day counts as the first one; a negative
        // day is counted from the month's end.
        day = Civil::monthDayDate(m_year, m_month > 1 ? m_month : 1, m_day != 0 ? m_day : 1);
        break;
    }
    const QDate date = Civil::toQDate(day);
    qint64 ms;
    if (!date.isValid()) {
        setStart(QDateTime());
    } else if (quietInstant(day, secs, &ms)) {
        setStart(day, secs, ms);
    } else {
        // Near a transition the date-time decides the instant, and the cached reading is taken
        // back from it. A start inside a spring-forward gap is therefore stored with its moved
        // time.
        setStart(make(date, QTime::fromMSecsSinceStartOfDay(secs * 1000)));
    }
    return m_civil;
}

// Clears m_start so that periodStart() builds the date-time only when someone asks for it.
void RuleConstraint::setStart(EpochDay day, int secs, qint64 msecs) const
{
    m_startDay = day;
    m_startSecs = secs;
    m_startMs = msecs;
    m_civil = true;
    m_start = QDateTime();
    m_startValid = true;
}

// An invalid start is remembered as "no start". The day, seconds and instant then keep old values
// and may be read only while m_civil is true.
void RuleConstraint::setStart(const QDateTime &start) const
{
    m_start = start;
    m_civil = start.isValid();
    m_startValid = true;
    if (m_civil) {
        m_startDay = Civil::fromQDate(start.date());
        m_startSecs = start.time().msecsSinceStartOfDay() / 1000;
        m_startMs = start.toMSecsSinceEpoch();
    }
}

QDateTime RuleConstraint::periodStart(PeriodType period) const
{
    if (!periodStartCivil(period)) {
        return {};
    }
    if (!m_start.isValid()) {
        m_start = fromInstant(m_startMs);
    }
    return m_start;
}

// Gives the instant without building a date-time; *msecs is untouched when the interval has no
// start.
bool RuleConstraint::periodStartMSecs(PeriodType period, qint64 *msecs) const
{
    if (!periodStartCivil(period)) {
        return false;
    }
    *msecs = m_startMs;
    return true;
}

void RuleConstraint::moveTo(EpochDay day, int secs, PeriodType period)
{
    qint64 ms;
    if (quietInstant(day, secs, &ms)) {
        setFields(day, secs, period);
        setStart(day, secs, ms);
    } else {
        moveTo(make(Civil::toQDate(day), QTime::fromMSecsSinceStartOfDay(secs * 1000)), period);
    }
}

// An invalid start leaves the fields as they are but marks the interval as having no start.
void RuleConstraint::moveTo(const QDateTime &start, PeriodType period)
{
    if (start.isValid()) {
        loadFrom(start, period);
    }
    setStart(start);
}

// Steps on the wall-clock reading of the period start; only a reading near a transition is
// resolved through a date-time.
void RuleConstraint::advance(PeriodType period, qint64 n)
{
    // An interval without a start cannot move and stays as it is.
    if (!periodStartCivil(period)) {
        return;
    }
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly: {
        // Sub-daily periods step in elapsed time.
        const qint64 unit = periodSeconds(period);
        // Steps of MaxAbsDays or more in elapsed time end in "no start", tested before n is
        // multiplied.
        if (n >= MaxAbsDays * SecsPerDay / unit || n <= -MaxAbsDays * SecsPerDay / unit) {
            setStart(QDateTime());
            return;
        }
        // Adding to the instant rather than the reading makes an hourly step from 01:00 land on
        // 03:00 on the day Berlin skips an hour. When an hour repeats in autumn, both passes have
        // the same hour field and only the cached start tells them apart.
        const qint64 ms = m_startMs + n * unit * 1000;
        EpochDay day;
        int secs;
        if (m_cache && m_cache->localOf(ms, &day, &secs)) {
            setFields(day, secs, period);
            setStart(day, secs, ms);
        } else {
            moveTo(fromInstant(ms), period);
        }
        return;
    }
    case RecurrenceRule::PeriodDaily:
    case RecurrenceRule::PeriodWeekly: {
        const qint64 days = period == RecurrenceRule::PeriodDaily ? n : 7 * n;
        // The step is limited before it is added to the day number, and the target must be a date
        // QDate can hold.
        if (days > MaxAbsDays || days < -MaxAbsDays
            || !Civil::toQDate(m_startDay + days).isValid()) {
            setStart(QDateTime());
            return;
        }
        moveTo(m_startDay + days, m_startSecs, period);
        return;
    }
    case RecurrenceRule::PeriodMonthly:
    case RecurrenceRule::PeriodYearly: {
        if (n >= MaxAbsYear * 12 || n <= -MaxAbsYear * 12) {
            setStart(QDateTime());
            return;
        }
        const Civil::YearMonthDay from = Civil::civilFromDays(m_startDay);
        const qint64 months = period == RecurrenceRule::PeriodMonthly ? n : 12 * n;
        // Months are counted from year 0 so that a step carries into the year: November 2024 plus
        // 3 is 24288 + 10 + 3 = 24301, which gives year 2025 and month 2.
        const qint64 total = from.year * 12 + (from.month - 1) + months;
        const qint64 y = floorDiv(total, 12);
        const int m = int(total - y * 12) + 1;
        if (y < 1 || y > MaxAbsYear) {
            setStart(QDateTime());
            return;
        }
        // The day is cut to the target month's length, so one month after 31 January is 28 or 29
        // February.
        moveTo(Civil::daysFromCivil(y, m, std::min(from.day, Civil::daysInMonth(y, m))),
               m_startSecs, period);
        return;
    }
    case RecurrenceRule::PeriodNone:
        return;
    }
}

// Replaces the contents of days with candidates taken from the most telling fields. The list can
// hold days that break other fields or lie outside the period, so each one still has to pass
// acceptsDay(). The year must be set.
void RuleConstraint::candidateDays(PeriodType period, QList<EpochDay> &days) const
{
    days.clear();
    const qint64 y = m_year;
    const auto add = [&days](EpochDay z) {
        if (z != Civil::InvalidDay) {
            days.append(z);
        }
    };
    if (m_day != 0 && m_month > 0) {
        add(Civil::monthDayDate(y, m_month, m_day));
        return;
    }
    if (m_weekday == 0 && m_weekNumber == 0 && m_yearDay == 0) {
        const int first = m_month > 0 ? m_month : 1;
        // A month above 12 makes first larger than last, so the loop adds nothing.
        const int last = m_month > 0 ? std::min(m_month, 12) : 12;
        for (int m = first; m <= last; ++m) {
            if (m_day != 0) {
                add(Civil::monthDayDate(y, m, m_day));
            } else {
                const EpochDay z = Civil::daysFromCivil(y, m, 1);
                const int dim = Civil::daysInMonth(y, m);
                for (int d = 0; d < dim; ++d) {
                    days.append(z + d);
                }
            }
        }
        return;
    }
    if (m_yearDay != 0) {
        if (m_yearDay > 0) {
            // Day 366 of a common year lands on 1 January of the next year, which the year test in
            // acceptsDay() rejects.
            add(Civil::daysFromCivil(y, 1, 1) + m_yearDay - 1);
        } else {
            // Counting back from the next 1 January makes -1 the 31st of December.
            add(Civil::daysFromCivil(y + 1, 1, 1) + m_yearDay);
        }
        return;
    }
    if (m_weekNumber != 0) {
        const EpochDay s = Civil::startOfWeek(y, m_weekNumber, m_weekStart);
        if (m_weekday != 0) {
            // Days from the week start to the weekday: with weeks starting on Sunday (7),
            // Wednesday (3) is 7 + 3 - 7 = 3 days in.
            add(s + floorMod(7 + qint64(m_weekday) - m_weekStart, 7));
        } else {
            for (int i = 0; i < 7; ++i) {
                days.append(s + i);
            }
        }
        return;
    }
    // Only a weekday is left to go by here, perhaps with a day of the month but no month. For
    // Friday the 13th in a yearly rule, every Friday of the year is proposed and acceptsDay()
    // picks those on the 13th.
    const bool inMonth = period == RecurrenceRule::PeriodMonthly
            || (period == RecurrenceRule::PeriodYearly && m_month > 0);
    const int baseMonth = inMonth && m_month > 0 ? m_month : 1;
    if (baseMonth > 12) {
        return;
    }
    EpochDay base;
    if (m_weekdayPos < 0) {
        // A negative position starts from the day after the span. For the last Friday of January
        // 2025 the base is Saturday 1 February, which moves on to Friday 7 February, and one week
        // back gives 31 January.
        base = inMonth ? Civil::monthDayDate(y, baseMonth, -1) + 1
                       : Civil::daysFromCivil(y + 1, 1, 1);
    } else {
        base = Civil::daysFromCivil(y, baseMonth, 1);
    }
    base = base + floorMod(7 + qint64(m_weekday) - Civil::weekday(base), 7);
    if (m_weekdayPos > 0) {
        add(base + 7 * (qint64(m_weekdayPos) - 1));
    } else if (m_weekdayPos < 0) {
        add(base + 7 * qint64(m_weekdayPos));
    } else {
        // These are the most times a weekday can occur in a month or a year. When there are fewer,
        // the last candidate falls into the next span and acceptsDay() must drop it.
        const int count = inMonth ? 5 : 53;
        for (int i = 0; i < count; ++i) {
            days.append(base + 7 * i);
        }
    }
}

bool RuleConstraint::operator==(const RuleConstraint &other) const
{
    // The kind of time is compared besides the zone, so local time never equals a named zone. The
    // cached start takes no part.
    return sameFields(other) && m_zoneLike.timeSpec() == other.m_zoneLike.timeSpec()
            && m_zoneLike.timeZone() == other.m_zoneLike.timeZone();
}

// The week start counts as a field because the same week number covers other days under another
// week start. Zones are ignored, so this suits patterns known to share one.
bool RuleConstraint::sameFields(const RuleConstraint &other) const
{
    return m_year == other.m_year && m_month == other.m_month && m_day == other.m_day
            && m_hour == other.m_hour && m_minute == other.m_minute && m_second == other.m_second
            && m_weekday == other.m_weekday && m_weekdayPos == other.m_weekdayPos
            && m_weekNumber == other.m_weekNumber && m_yearDay == other.m_yearDay
            && m_weekStart == other.m_weekStart;
}

} // namespace Ordalis
