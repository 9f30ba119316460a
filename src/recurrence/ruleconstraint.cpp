// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ruleconstraint_p.h"
#include "zonecache_p.h"

namespace Ordalis {

namespace {

// Far beyond any calendar use, well inside what QDateTime can represent.
constexpr qint64 MaxAbsYear = 1000000;

qint64 floorMod(qint64 a, qint64 b)
{
    const qint64 r = a % b;
    return r < 0 ? r + b : r;
}

qint64 unitOf(RecurrenceRule::PeriodType period)
{
    return period == RecurrenceRule::PeriodSecondly    ? 1
            : period == RecurrenceRule::PeriodMinutely ? 60
                                                       : 3600;
}

} // namespace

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

QTimeZone RuleConstraint::timeZone() const
{
    return m_zoneLike.timeZone();
}

bool RuleConstraint::acceptsDate(const QDate &date, PeriodType period) const
{
    if (!date.isValid()) {
        return false;
    }
    return acceptsDay(Civil::fromQDate(date), period);
}

bool RuleConstraint::acceptsDay(qint64 z, PeriodType period) const
{
    // All tests must pass, so the cheapest goes first.
    if (m_weekday != 0 && Civil::weekday(z) != m_weekday) {
        return false;
    }
    qint64 y;
    int m, d;
    Civil::civilFromDays(z, y, m, d);
    if (m_weekNumber == 0) {
        if (m_year > 0 && m_year != y) {
            return false;
        }
    } else {
        qint64 wy;
        const int w = Civil::weekNumberOf(z, m_weekStart, &wy);
        if (m_weekNumber > 0) {
            if (w != m_weekNumber) {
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
            const qint64 index = inMonth ? d : doy;
            const qint64 length = inMonth ? dim : diy;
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

bool RuleConstraint::acceptsReading(const QDate &date, const QTime &time, PeriodType period) const
{
    if ((m_hour >= 0 && m_hour != time.hour()) || (m_minute >= 0 && m_minute != time.minute())
        || (m_second >= 0 && m_second != time.second())) {
        return false;
    }
    return acceptsDate(date, period);
}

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

void RuleConstraint::loadFrom(const QDateTime &dateTime, PeriodType period)
{
    m_startValid = false;
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
        m_second = time.second();
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodMinutely:
        m_minute = time.minute();
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodHourly:
        m_hour = time.hour();
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodDaily:
        m_day = date.day();
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodMonthly:
        m_month = date.month();
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodYearly:
        m_year = date.year();
        break;
    case RecurrenceRule::PeriodWeekly: {
        if (!date.isValid()) {
            m_weekNumber = 0;
            m_year = 0;
            break;
        }
        qint64 wy;
        m_weekNumber = Civil::weekNumberOf(Civil::fromQDate(date), m_weekStart, &wy);
        m_year = int(wy);
        break;
    }
    case RecurrenceRule::PeriodNone:
        break;
    }
}

bool RuleConstraint::periodStartCivil(PeriodType period) const
{
    if (m_startValid) {
        if (!m_civil && m_start.isValid()) {
            m_startDay = Civil::fromQDate(m_start.date());
            m_startSecs = m_start.time().msecsSinceStartOfDay() / 1000;
            m_startMs = m_start.toMSecsSinceEpoch();
            m_civil = true;
        }
        return m_civil;
    }
    m_startValid = true;
    m_civil = false;
    m_start = QDateTime();
    // QDate has no year 0; an unset year gives no interval.
    if (m_year < 1) {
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
        if (m_hour < 0 || m_hour > 23 || m_minute > 59 || m_second > 59
            || (period != RecurrenceRule::PeriodHourly && m_minute < 0)
            || (period == RecurrenceRule::PeriodSecondly && m_second < 0)) {
            return false;
        }
        secs += 3600 * m_hour;
        break;
    default:
        break;
    }
    qint64 day;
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
        day = Civil::monthDayDate(m_year, m_month > 1 ? m_month : 1, m_day != 0 ? m_day : 1);
        break;
    }
    const QDate date = Civil::toQDate(day);
    if (!date.isValid()) {
        return false;
    }
    return settle(day, secs);
}

bool RuleConstraint::settle(qint64 day, int secs) const
{
    qint64 ms;
    if (m_cache && m_cache->quietInstant(day, secs, &ms)) {
        m_startDay = day;
        m_startSecs = secs;
        m_startMs = ms;
        m_civil = true;
        m_start = QDateTime();
    } else {
        m_start = make(Civil::toQDate(day), QTime::fromMSecsSinceStartOfDay(secs * 1000));
        m_civil = false;
        if (m_start.isValid()) {
            m_startDay = Civil::fromQDate(m_start.date());
            m_startSecs = m_start.time().msecsSinceStartOfDay() / 1000;
            m_startMs = m_start.toMSecsSinceEpoch();
            m_civil = true;
        }
    }
    m_startValid = true;
    return m_civil;
}

QDateTime RuleConstraint::periodStart(PeriodType period) const
{
    if (!periodStartCivil(period)) {
        return {};
    }
    if (!m_start.isValid()) {
        m_start = m_cache->fromInstant(m_startMs);
    }
    return m_start;
}

bool RuleConstraint::periodStartMSecs(PeriodType period, qint64 *msecs) const
{
    if (!periodStartCivil(period)) {
        return false;
    }
    *msecs = m_startMs;
    return true;
}

void RuleConstraint::loadFromCivil(qint64 day, int secs, PeriodType period)
{
    qint64 y;
    int m, d;
    Civil::civilFromDays(day, y, m, d);
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
        m_second = secs % 60;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodMinutely:
        m_minute = secs / 60 % 60;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodHourly:
        m_hour = secs / 3600;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodDaily:
        m_day = d;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodMonthly:
        m_month = m;
        Q_FALLTHROUGH();
    case RecurrenceRule::PeriodYearly:
        m_year = int(y);
        break;
    case RecurrenceRule::PeriodWeekly: {
        qint64 wy;
        m_weekNumber = Civil::weekNumberOf(day, m_weekStart, &wy);
        m_year = int(wy);
        break;
    }
    case RecurrenceRule::PeriodNone:
        break;
    }
}

void RuleConstraint::advance(PeriodType period, qint64 n)
{
    if (m_cache) {
        advanceCivil(period, n);
        return;
    }
    const QDateTime from = periodStart(period);
    QDateTime result;
    if (from.isValid()) {
        const auto moveDays = [this, &from](qint64 days) {
            const qint64 z = Civil::fromQDate(from.date());
            if (days > MaxAbsYear * 366 || days < -MaxAbsYear * 366) {
                return QDateTime();
            }
            const QDate date = Civil::toQDate(z + days);
            return date.isValid() ? make(date, from.time()) : QDateTime();
        };
        const auto moveMonths = [this, &from](qint64 months) {
            const QDate date = from.date();
            const qint64 total = qint64(date.year()) * 12 + (date.month() - 1) + months;
            const qint64 y = total >= 0 ? total / 12 : (total - 11) / 12;
            const int m = int(total - y * 12) + 1;
            if (y < 1 || y > MaxAbsYear) {
                return QDateTime();
            }
            const int d = std::min(date.day(), Civil::daysInMonth(y, m));
            return make(QDate(int(y), m, d), from.time());
        };
        switch (period) {
        case RecurrenceRule::PeriodSecondly:
        case RecurrenceRule::PeriodMinutely:
        case RecurrenceRule::PeriodHourly: {
            const qint64 unit = unitOf(period);
            if (n < MaxAbsYear * 366 * 86400 / unit && n > -MaxAbsYear * 366 * 86400 / unit) {
                result = from.addSecs(n * unit);
            }
            break;
        }
        case RecurrenceRule::PeriodDaily:
            result = moveDays(n);
            break;
        case RecurrenceRule::PeriodWeekly:
            if (n < MaxAbsYear * 53 && n > -MaxAbsYear * 53) {
                result = moveDays(7 * n);
            }
            break;
        case RecurrenceRule::PeriodMonthly:
            if (n < MaxAbsYear * 12 && n > -MaxAbsYear * 12) {
                result = moveMonths(n);
            }
            break;
        case RecurrenceRule::PeriodYearly:
            if (n < MaxAbsYear && n > -MaxAbsYear) {
                result = moveMonths(12 * n);
            }
            break;
        case RecurrenceRule::PeriodNone:
            result = from;
            break;
        }
    }
    if (result.isValid()) {
        loadFrom(result, period);
    }
    m_start = result;
    m_startValid = true;
    m_civil = false;
}

// The same steps on the wall-clock reading of the period start; only a reading near a
// transition is resolved through a date-time.
void RuleConstraint::advanceCivil(PeriodType period, qint64 n)
{
    const auto invalidate = [this] {
        m_start = QDateTime();
        m_civil = false;
        m_startValid = true;
    };
    if (!periodStartCivil(period)) {
        invalidate();
        return;
    }
    const qint64 day = m_startDay;
    const int secs = m_startSecs;
    qint64 target;
    switch (period) {
    case RecurrenceRule::PeriodSecondly:
    case RecurrenceRule::PeriodMinutely:
    case RecurrenceRule::PeriodHourly: {
        const qint64 unit = unitOf(period);
        if (n >= MaxAbsYear * 366 * 86400 / unit || n <= -MaxAbsYear * 366 * 86400 / unit) {
            invalidate();
            return;
        }
        const qint64 ms = m_startMs + n * unit * 1000;
        qint64 localDay;
        int localSecs;
        if (m_cache->localOf(ms, &localDay, &localSecs)) {
            loadFromCivil(localDay, localSecs, period);
            m_startDay = localDay;
            m_startSecs = localSecs;
            m_startMs = ms;
            m_civil = true;
            m_start = QDateTime();
            m_startValid = true;
        } else {
            const QDateTime result = m_cache->fromInstant(ms);
            if (!result.isValid()) {
                invalidate();
                return;
            }
            loadFrom(result, period);
            m_start = result;
            m_startValid = true;
            m_civil = false;
            periodStartCivil(period);
        }
        return;
    }
    case RecurrenceRule::PeriodDaily:
    case RecurrenceRule::PeriodWeekly: {
        const qint64 days = period == RecurrenceRule::PeriodDaily ? n : 7 * n;
        if (days > MaxAbsYear * 366 || days < -MaxAbsYear * 366) {
            invalidate();
            return;
        }
        target = day + days;
        break;
    }
    case RecurrenceRule::PeriodMonthly:
    case RecurrenceRule::PeriodYearly: {
        if (n >= MaxAbsYear * 12 || n <= -MaxAbsYear * 12) {
            invalidate();
            return;
        }
        qint64 y;
        int m, d;
        Civil::civilFromDays(day, y, m, d);
        const qint64 months = period == RecurrenceRule::PeriodMonthly ? n : 12 * n;
        const qint64 total = y * 12 + (m - 1) + months;
        const qint64 ny = total >= 0 ? total / 12 : (total - 11) / 12;
        const int nm = int(total - ny * 12) + 1;
        if (ny < 1 || ny > MaxAbsYear) {
            invalidate();
            return;
        }
        target = Civil::daysFromCivil(ny, nm, std::min(d, Civil::daysInMonth(ny, nm)));
        break;
    }
    case RecurrenceRule::PeriodNone:
    default:
        return;
    }
    if (!Civil::toQDate(target).isValid()) {
        invalidate();
        return;
    }
    qint64 ms;
    if (m_cache->quietInstant(target, secs, &ms)) {
        loadFromCivil(target, secs, period);
        m_startDay = target;
        m_startSecs = secs;
        m_startMs = ms;
        m_civil = true;
        m_start = QDateTime();
        m_startValid = true;
        return;
    }
    const QDateTime result =
            make(Civil::toQDate(target), QTime::fromMSecsSinceStartOfDay(secs * 1000));
    if (!result.isValid()) {
        invalidate();
        return;
    }
    loadFrom(result, period);
    m_start = result;
    m_startValid = true;
    m_civil = false;
    periodStartCivil(period);
}

void RuleConstraint::candidateDays(PeriodType period, QList<qint64> &days) const
{
    days.clear();
    const qint64 y = m_year;
    const auto add = [&days](qint64 z) {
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
        const int last = m_month > 0 ? std::min(m_month, 12) : 12;
        for (int m = first; m <= last; ++m) {
            if (m_day != 0) {
                add(Civil::monthDayDate(y, m, m_day));
            } else {
                const qint64 z = Civil::daysFromCivil(y, m, 1);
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
            add(Civil::daysFromCivil(y, 1, 1) + m_yearDay - 1);
        } else {
            add(Civil::daysFromCivil(y + 1, 1, 1) + m_yearDay);
        }
        return;
    }
    if (m_weekNumber != 0) {
        const qint64 s = Civil::startOfWeek(y, m_weekNumber, m_weekStart);
        if (m_weekday != 0) {
            add(s + floorMod(7 + qint64(m_weekday) - m_weekStart, 7));
        } else {
            for (int i = 0; i < 7; ++i) {
                days.append(s + i);
            }
        }
        return;
    }
    const bool inMonth = period == RecurrenceRule::PeriodMonthly
            || (period == RecurrenceRule::PeriodYearly && m_month > 0);
    const int baseMonth = inMonth && m_month > 0 ? m_month : 1;
    if (baseMonth > 12) {
        return;
    }
    qint64 base;
    if (m_weekdayPos < 0) {
        base = inMonth ? Civil::monthDayDate(y, baseMonth, -1) + 1
                       : Civil::daysFromCivil(y + 1, 1, 1);
    } else {
        base = Civil::daysFromCivil(y, baseMonth, 1);
    }
    base += floorMod(7 + qint64(m_weekday) - Civil::weekday(base), 7);
    if (m_weekdayPos > 0) {
        add(base + 7 * (qint64(m_weekdayPos) - 1));
    } else if (m_weekdayPos < 0) {
        add(base + 7 * qint64(m_weekdayPos));
    } else {
        const int count = inMonth ? 5 : 53;
        for (int i = 0; i < count; ++i) {
            days.append(base + 7 * i);
        }
    }
}

QList<QDateTime> RuleConstraint::expand(PeriodType period) const
{
    QList<qint64> days;
    candidateDays(period, days);
    QList<QDateTime> result;
    const QTime time(m_hour, m_minute, m_second);
    for (const qint64 z : std::as_const(days)) {
        const QDate date = Civil::toQDate(z);
        const QDateTime dt = DateTimeUtils::makeDateTimeLike(date, time, m_zoneLike);
        // A time moved forward by a gap is still the one asked for.
        if (dt.isValid() && acceptsReading(date, time, period)) {
            result.append(dt);
        }
    }
    return result;
}

bool RuleConstraint::operator==(const RuleConstraint &other) const
{
    return m_year == other.m_year && m_month == other.m_month && m_day == other.m_day
            && m_hour == other.m_hour && m_minute == other.m_minute && m_second == other.m_second
            && m_weekday == other.m_weekday && m_weekdayPos == other.m_weekdayPos
            && m_weekNumber == other.m_weekNumber && m_yearDay == other.m_yearDay
            && m_weekStart == other.m_weekStart
            && m_zoneLike.timeSpec() == other.m_zoneLike.timeSpec()
            && m_zoneLike.timeZone() == other.m_zoneLike.timeZone();
}

} // namespace Ordalis
