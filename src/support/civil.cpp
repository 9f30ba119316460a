// SPDX-License-Identifier: LGPL-2.1-or-later
#include "civil_p.h"

namespace Ordalis {

namespace {

// Julian day of 1970-01-01.
constexpr qint64 EpochJulianDay = 2440588;
// Far beyond any calendar use, well inside what QDateTime can represent.
constexpr qint64 MaxAbsYear = 1000000;

qint64 floorMod(qint64 a, qint64 b)
{
    const qint64 r = a % b;
    return r < 0 ? r + b : r;
}

qint64 yearOf(qint64 z)
{
    qint64 y;
    int m, d;
    Civil::civilFromDays(z, y, m, d);
    return y;
}

} // namespace

namespace Civil {

qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64 &y, int &m, int &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int weekday(qint64 z)
{
    return int(floorMod(z + 3, 7)) + 1;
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

qint64 fromQDate(const QDate &date)
{
    return date.isValid() ? date.toJulianDay() - EpochJulianDay : InvalidDay;
}

QDate toQDate(qint64 z)
{
    // Keeps the day number inside the range where QDate and QDateTime stay exact.
    if (z == InvalidDay || z < -MaxAbsYear * 366 || z > MaxAbsYear * 366) {
        return {};
    }
    return QDate::fromJulianDay(z + EpochJulianDay);
}

qint64 weekOneStart(qint64 y, int ws)
{
    const qint64 jan4 = daysFromCivil(y, 1, 4);
    return jan4 + (qint64(ws) - 7 - weekday(jan4)) % 7;
}

int weekNumberOf(qint64 z, int ws, qint64 *year)
{
    qint64 y = yearOf(z);
    qint64 d = z - weekOneStart(y, ws);
    if (d < 0) {
        --y;
        d = z - weekOneStart(y, ws);
    } else if (d > 355) {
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

qint64 startOfWeek(qint64 y, int n, int ws)
{
    if (n == 0) {
        return InvalidDay;
    }
    if (n > 0) {
        return weekOneStart(y, ws) + 7 * (qint64(n) - 1);
    }
    return weekOneStart(y + 1, ws) + 7 * qint64(n);
}

qint64 monthDayDate(qint64 y, int m, int d)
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
    const qint64 firstOfNext = m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1);
    return firstOfNext + d;
}

} // namespace Civil

} // namespace Ordalis
