// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_RULECONSTRAINT_P_H
#define ORDALIS_RULECONSTRAINT_P_H

#include "civil_p.h"
#include "ordalis_export.h"
#include "recurrencerule.h"

#include <QDateTime>
#include <QList>

namespace Ordalis {

class ZoneCache;

/**
 * One combination of restriction values, or the description of one interval of a rule's grid.
 * Unset fields: year/month below 1, hour/minute/second below 0, the others 0. The zone is
 * carried as a date-time expressed the way produced date-times must be (UTC, offset, zone,
 * local time).
 */
class ORDALIS_TESTS_EXPORT RuleConstraint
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
    QTimeZone timeZone() const;
    const QDateTime &zoneLike() const { return m_zoneLike; }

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
    bool acceptsDay(qint64 z, PeriodType period) const;
    bool acceptsDateTime(const QDateTime &dateTime, PeriodType period) const;
    // The same for a wall-clock reading, which a transition may have moved.
    bool acceptsReading(const QDate &date, const QTime &time, PeriodType period) const;
    /** Copies the fields only @p other holds; false at the first field both hold differently. */
    bool combineWith(const RuleConstraint &other);
    void loadFrom(const QDateTime &dateTime, PeriodType period);
    /** loadFrom() of the date-time that reads @p day at @p secs, given no transition moves it. */
    void loadFromReading(qint64 day, int secs, PeriodType period)
    {
        loadFromCivil(day, secs, period);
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
                && ms - qint64(marginDays) * 86400000 < bound.toMSecsSinceEpoch();
    }
    /** The same with @p bound itself allowed. */
    bool startsAtOrBefore(PeriodType period, const QDateTime &bound, int marginDays) const
    {
        qint64 ms;
        return periodStartMSecs(period, &ms)
                && ms - qint64(marginDays) * 86400000 <= bound.toMSecsSinceEpoch();
    }
    void advance(PeriodType period, qint64 n);
    /** The date-times satisfying the constraint, in candidate order. */
    QList<QDateTime> expand(PeriodType period) const;
    /** Candidate days of expand(), before any test. */
    void candidateDays(PeriodType period, QList<qint64> &days) const;

    bool operator==(const RuleConstraint &other) const;

    /** Date-times are then built through @p cache, which must outlive this constraint. */
    void setZoneCache(const ZoneCache *cache) { m_cache = cache; }

private:
    // Every field takes part in the period start, so a change forgets the memoised one.
    void setField(int &field, int v)
    {
        field = v;
        m_startValid = false;
    }
    void loadFromCivil(qint64 day, int secs, PeriodType period);
    bool mergeDay(int theirs);
    QDateTime make(const QDate &date, const QTime &time) const;
    bool periodStartCivil(PeriodType period) const;
    bool settle(qint64 day, int secs) const;
    void advanceCivil(PeriodType period, qint64 n);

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
    // The period start, memoised: as a date-time (built on demand) and as its wall-clock
    // reading and instant (m_civil).
    mutable QDateTime m_start;
    mutable qint64 m_startDay = 0;
    mutable qint64 m_startMs = 0;
    mutable int m_startSecs = 0;
    mutable bool m_civil = false;
    mutable bool m_startValid = false;
    const ZoneCache *m_cache = nullptr;
};

/**
 * The derived form of a rule's BYxxx lists. The cross product of all lists is kept factored:
 * a list of date-field constraints and, per time field, either a sorted set of values or a
 * wildcard the interval fills. Expanding the product of both gives the same occurrences as
 * the full cross product, at the cost of the date list alone.
 */
struct ORDALIS_TESTS_EXPORT RuleExpansion
{
    struct TimeField
    {
        bool wildcard = true;
        QList<int> values; // sorted, unique, in range
    };
    QList<RuleConstraint> dateParts;
    TimeField hours;
    TimeField minutes;
    TimeField seconds;
    // A rule whose work per interval would exceed the caps yields nothing.
    bool refused = false;
    bool droppedValues = false;
};

} // namespace Ordalis

#endif
