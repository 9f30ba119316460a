// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CIVIL_P_H
#define ORDALIS_CIVIL_P_H

#include <QDate>

#include <limits>

namespace Ordalis {

/**
 * The two day numbers the library uses, as distinct types so that one is never passed where
 * the other is meant: days since 1970-01-01 (the rule engine's civil arithmetic) and Julian day
 * numbers (QDate::toJulianDay, the memory calendar's day index). Both count days in the
 * proleptic Gregorian calendar; they differ by EpochDay::JulianOffset.
 */
struct EpochDay
{
    static constexpr qint64 JulianOffset = 2440588; // Julian day of 1970-01-01
    qint64 value = 0;

    constexpr EpochDay() = default;
    constexpr explicit EpochDay(qint64 v)
        : value(v)
    {
    }
};

struct JulianDay
{
    qint64 value = 0;

    constexpr JulianDay() = default;
    constexpr explicit JulianDay(qint64 v)
        : value(v)
    {
    }
    constexpr explicit JulianDay(EpochDay day)
        : value(day.value + EpochDay::JulianOffset)
    {
    }
    constexpr EpochDay toEpochDay() const { return EpochDay(value - EpochDay::JulianOffset); }
};

#define ORDALIS_DAY_OPERATORS(Day)                                                                 \
    constexpr bool operator==(Day a, Day b)                                                        \
    {                                                                                              \
        return a.value == b.value;                                                                 \
    }                                                                                              \
    constexpr bool operator!=(Day a, Day b)                                                        \
    {                                                                                              \
        return a.value != b.value;                                                                 \
    }                                                                                              \
    constexpr bool operator<(Day a, Day b)                                                         \
    {                                                                                              \
        return a.value < b.value;                                                                  \
    }                                                                                              \
    constexpr bool operator<=(Day a, Day b)                                                        \
    {                                                                                              \
        return a.value <= b.value;                                                                 \
    }                                                                                              \
    constexpr bool operator>(Day a, Day b)                                                         \
    {                                                                                              \
        return a.value > b.value;                                                                  \
    }                                                                                              \
    constexpr bool operator>=(Day a, Day b)                                                        \
    {                                                                                              \
        return a.value >= b.value;                                                                 \
    }                                                                                              \
    constexpr Day operator+(Day a, qint64 days)                                                    \
    {                                                                                              \
        return Day(a.value + days);                                                                \
    }                                                                                              \
    constexpr Day operator-(Day a, qint64 days)                                                    \
    {                                                                                              \
        return Day(a.value - days);                                                                \
    }                                                                                              \
    constexpr qint64 operator-(Day a, Day b)                                                       \
    {                                                                                              \
        return a.value - b.value;                                                                  \
    }
ORDALIS_DAY_OPERATORS(EpochDay)
ORDALIS_DAY_OPERATORS(JulianDay)
#undef ORDALIS_DAY_OPERATORS

/** Calendar arithmetic on days since 1970-01-01 (proleptic Gregorian, with a year 0). */
namespace Civil {
constexpr EpochDay InvalidDay{std::numeric_limits<qint64>::min()};

struct YearMonthDay
{
    qint64 year = 0;
    int month = 0;
    int day = 0;
};

EpochDay daysFromCivil(qint64 y, int m, int d);
YearMonthDay civilFromDays(EpochDay z);
int weekday(EpochDay z); // 1 = Monday ... 7 = Sunday
bool isLeap(qint64 y);
int daysInMonth(qint64 y, int m);
/** InvalidDay for an invalid date. */
EpochDay fromQDate(const QDate &date);
/** An invalid date for InvalidDay and for days beyond MaxAbsDays. */
QDate toQDate(EpochDay z);
/** The day on or before 4 January of @p y whose weekday is @p ws. */
EpochDay weekOneStart(qint64 y, int ws);
/** Week number of day @p z; the week-numbering year goes to @p year. */
int weekNumberOf(EpochDay z, int ws, qint64 *year);
int weeksInYear(qint64 y, int ws);
/** First day of week @p n of @p y (negative from the year's end); InvalidDay for n = 0. */
EpochDay startOfWeek(qint64 y, int n, int ws);
/** Day @p d of month @p m (negative from the month's end); InvalidDay when it does not exist. */
EpochDay monthDayDate(qint64 y, int m, int d);
} // namespace Civil

} // namespace Ordalis

#endif
