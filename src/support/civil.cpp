// SPDX-License-Identifier: LGPL-2.1-or-later
#include "civil_p.h"
#include "limits_p.h"

namespace Ordalis {
namespace Civil {

EpochDay daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, which puts the leap day at the very end, so January and
    // February belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
    // and doe 135080; 4 * 146097 + 135080 - 719468 gives day 0.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return EpochDay(era * 146097 + doe - 719468);
}

YearMonthDay civilFromDays(EpochDay day)
{
    const qint64 z = day.value + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, so 10 and 11 are January and February, which fall in the
    // next civil year.
    const qint64 mp = (5 * doy + 2) / 153;
    YearMonthDay result;
    result.day = int(doy - (153 * mp + 2) / 5 + 1);
    result.month = int(mp < 10 ? mp + 3 : mp - 9);
    result.year = yoe + era * 400 + (result.month <= 2 ? 1 : 0);
    return result;
}

int weekday(EpochDay z)
{
    // Day 0 was a Thursday: 0 + 3 + 1 = 4. floorMod keeps days before 1970 in range.
    return int(floorMod(z.value + 3, 7)) + 1;
}

bool isLeap(qint64 y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) {
        return 0;
    }
    return m == 2 && isLeap(y) ? 29 : Days[m - 1];
}

EpochDay fromQDate(const QDate &date)
{
    return date.isValid() ? JulianDay(date.toJulianDay()).toEpochDay() : InvalidDay;
}

QDate toQDate(EpochDay z)
{
    // Keeps the day number inside the range where QDate and QDateTime stay exact.
    if (z == InvalidDay || z.value < -MaxAbsDays || z.value > MaxAbsDays) {
        return {};
    }
    return QDate::fromJulianDay(JulianDay(z).value);
}

EpochDay weekOneStart(qint64 y, int ws)
{
    const EpochDay jan4 = daysFromCivil(y, 1, 4);
    // For ws from 1 to 7 the dividend is negative, so the remainder is -6 to 0 and never moves
    // past 4 January. With a Thursday and ws 1, -10 % 7 = -3 gives 1 January.
    return jan4 + (qint64(ws) - 7 - weekday(jan4)) % 7;
}

int weekNumberOf(EpochDay z, int ws, qint64 *year)
{
    qint64 y = civilFromDays(z).year;
    qint64 d = z - weekOneStart(y, ws);
    if (d < 0) {
        --y;
        d = z - weekOneStart(y, ws);
    } else if (d > 355) {
        // Late December can belong to the next year's week 1: with ws 1, 2024-12-30 has d = 364
        // and next = 0, so it is week 1 of 2025.
        const qint64 next = z - weekOneStart(y + 1, ws);
        if (next >= 0) {
            ++y;
            d = next;
        }
    }
    if (year) {
        *year = y;
    }
    return int(d / 7 + 1);
}

int weeksInYear(qint64 y, int ws)
{
    return int((weekOneStart(y + 1, ws) - weekOneStart(y, ws)) / 7);
}

EpochDay startOfWeek(qint64 y, int n, int ws)
{
    if (n == 0) {
        return InvalidDay;
    }
    if (n > 0) {
        return weekOneStart(y, ws) + 7 * (qint64(n) - 1);
    }
    return weekOneStart(y + 1, ws) + 7 * qint64(n);
}

EpochDay monthDayDate(qint64 y, int m, int d)
{
    if (m < 1 || m > 12) {
        return InvalidDay;
    }
    if (d >= 0) {
        if (d == 0 || d > daysInMonth(y, m)) {
            return InvalidDay;
        }
        return daysFromCivil(y, m, d);
    }
    // Counting back from the next month's first day handles month lengths and leap years: -1 in
    // February 2024 gives the 29th.
    const EpochDay firstOfNext = m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1);
    return firstOfNext + d;
}

} // namespace Civil
} // namespace Ordalis
