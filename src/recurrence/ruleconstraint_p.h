// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_RULECONSTRAINT_P_H
#define ORDALIS_RULECONSTRAINT_P_H

#include "civil_p.h"
#include "limits_p.h"
#include "recurrencerule.h"

#include <QDateTime>
#include <QList>

namespace Ordalis {

class ZoneCache;

/** Length in seconds of a secondly, minutely or hourly period; 0 for the others. */
constexpr qint64 periodSeconds(RecurrenceRule::PeriodType period)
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

/**
 * One combination of restriction values, or the description of one interval of a rule's grid.
 * Unset fields: year/month below 1, hour/minute/second below 0, the others 0. The zone is
 * carried as a date-time expressed the way produced date-times must be (UTC, offset, zone,
 * local time).
 */
class RuleConstraint
{
public:
    using PeriodType = RecurrenceRule::PeriodType;

    explicit RuleConstraint(const QDateTime &zoneLike = QDateTime(), int weekStart = 1);
    RuleConstraint(const QDateTime &dateTime, PeriodType period, int weekStart);

    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    int second() const { return m_second; }
    int weekday() const { return m_weekday; }
    int weekdayPosition() const { return m_weekdayPos; }
    int weekNumber() const { return m_weekNumber; }
    int yearDay() const { return m_yearDay; }
    int weekStart() const { return m_weekStart; }

    void setYear(int v) { setField(m_year, v); }
    void setMonth(int v) { setField(m_month, v); }
    void setDay(int v) { setField(m_day, v); }
    void setHour(int v) { setField(m_hour, v); }
    void setMinute(int v) { setField(m_minute, v); }
    void setSecond(int v) { setField(m_second, v); }
    void setWeekday(int v) { setField(m_weekday, v); }
    void setWeekdayPosition(int v) { setField(m_weekdayPos, v); }
    void setWeekNumber(int v) { setField(m_weekNumber, v); }
    void setYearDay(int v) { setField(m_yearDay, v); }

    bool acceptsDate(const QDate &date, PeriodType period) const;
    bool acceptsDay(EpochDay z, PeriodType period) const;
    bool acceptsDateTime(const QDateTime &dateTime, PeriodType period) const;
    // The same for a wall-clock reading, which a transition may have moved.
    bool acceptsReading(const QDate &date, const QTime &time, PeriodType period) const;
    /** Copies the fields only @p other holds; false at the first field both hold differently. */
    bool combineWith(const RuleConstraint &other);
    /** Sets the fields @p period pins from the reading @p day at @p secs seconds of the day. */
    void loadFromReading(EpochDay day, int secs, PeriodType period)
    {
        setFields(day, secs, period);
        m_startValid = false;
    }
    /** First instant of the interval this constraint describes (memoised). */
    QDateTime periodStart(PeriodType period) const;
    /** The instant of periodStart() without building it; false when there is none. */
    bool periodStartMSecs(PeriodType period, qint64 *msecs) const;
    /** True when the period start exists and lies before @p bound less @p marginDays days. */
    bool startsBefore(PeriodType period, const QDateTime &bound, int marginDays) const
    {
        qint64 ms;
        return periodStartMSecs(period, &ms)
                && ms - marginDays * MSecsPerDay < bound.toMSecsSinceEpoch();
    }
    /** The same with @p bound itself allowed. */
    bool startsAtOrBefore(PeriodType period, const QDateTime &bound, int marginDays) const
    {
        qint64 ms;
        return periodStartMSecs(period, &ms)
                && ms - marginDays * MSecsPerDay <= bound.toMSecsSinceEpoch();
    }
    /** Moves to the interval @p n periods on (back when negative); none when out of range. */
    void advance(PeriodType period, qint64 n);
    /** Every day that may satisfy the date fields in the interval, before any test. */
    void candidateDays(PeriodType period, QList<EpochDay> &days) const;

    bool operator==(const RuleConstraint &other) const;
    /** operator==() without the zone, for constraints known to share one (a grid's intervals). */
    bool sameFields(const RuleConstraint &other) const;

    /** Date-times are then built through @p cache, which must outlive this constraint. */
    void setZoneCache(const ZoneCache *cache) { m_cache = cache; }

private:
    void setFields(EpochDay day, int secs, PeriodType period);
    void loadFrom(const QDateTime &dateTime, PeriodType period);
    // Every field takes part in the period start, so a change forgets the memoised one.
    void setField(int &field, int v)
    {
        field = v;
        m_startValid = false;
    }
    bool mergeDay(int theirs);
    QDateTime make(const QDate &date, const QTime &time) const;
    QDateTime fromInstant(qint64 msecs) const;
    bool quietInstant(EpochDay day, int secs, qint64 *msecs) const;
    bool periodStartCivil(PeriodType period) const;
    // The memoised period start: a reading with its instant, a date-time, or none (invalid).
    void setStart(EpochDay day, int secs, qint64 msecs) const;
    void setStart(const QDateTime &start) const;
    // Moves the fields and the period start to @p start.
    void moveTo(EpochDay day, int secs, PeriodType period);
    void moveTo(const QDateTime &start, PeriodType period);

    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    int m_hour = -1;
    int m_minute = -1;
    int m_second = -1;
    int m_weekday = 0;
    int m_weekdayPos = 0;
    int m_weekNumber = 0;
    int m_yearDay = 0;
    int m_weekStart = 1;
    QDateTime m_zoneLike;
    // The period start, memoised: as its wall-clock reading and instant (when m_civil) and as
    // a date-time, built on demand.
    mutable QDateTime m_start;
    mutable EpochDay m_startDay;
    mutable qint64 m_startMs = 0;
    mutable int m_startSecs = 0;
    mutable bool m_civil = false;
    mutable bool m_startValid = false;
    const ZoneCache *m_cache = nullptr;
};

} // namespace Ordalis

#endif
