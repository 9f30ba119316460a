// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_LIMITS_P_H
#define ORDALIS_LIMITS_P_H

#include <QtGlobal>

namespace Ordalis {

constexpr qint64 SecsPerDay = 86400;
constexpr qint64 MSecsPerDay = SecsPerDay * 1000;

/**
 * Years beyond this, either side of year 0, are far outside any calendar: arithmetic that would
 * leave the range gives an invalid result instead. It is well inside what QDate and QDateTime
 * represent exactly, and 366 days a year of it still fit comfortably in 64-bit milliseconds.
 */
constexpr qint64 MaxAbsYear = 1000000;
constexpr qint64 MaxAbsDays = MaxAbsYear * 366;

/** Division rounding towards negative infinity (@p b > 0). */
constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b < 0 ? 1 : 0);
}

/** The remainder of floorDiv(), always in [0, @p b) (@p b > 0). */
constexpr qint64 floorMod(qint64 a, qint64 b)
{
    return a % b < 0 ? a % b + b : a % b;
}

} // namespace Ordalis

#endif
