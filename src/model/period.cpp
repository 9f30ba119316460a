// SPDX-License-Identifier: LGPL-2.1-or-later
#include "period.h"

#include "datetimeutils_p.h"
#include "ordalis.h"
#include "period_p.h"

#include <QHashFunctions>

namespace Ordalis {

// Holds a span as a start and an end and works out its length on request. A duration passed to the
// constructor is turned into an end at once; what remains of it are two flags, one read by
// equality and hashing, both by duration(). Each object owns its data block, so changing a copy
// leaves the source alone.
Period::Period()
    : d(new PeriodPrivate)
{
}

Period::Period(const QDateTime &start, const QDateTime &end)
    : d(new PeriodPrivate)
{
    d->start = start;
    d->end = end;
}

Period::Period(const QDateTime &start, const Duration &duration)
    : d(new PeriodPrivate)
{
    d->start = start;
    d->end = duration.end(start);
    d->hasDuration = true;
    d->dailyDuration = duration.isDaily();
}

// The declared copy operations suppress implicit moves, so even a temporary is copied and d is
// never null.
Period::Period(const Period &other)
    : d(new PeriodPrivate(*other.d))
{
}

Period &Period::operator=(const Period &other)
{
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

Period::~Period() = default;

QDateTime Period::start() const
{
    return d->start;
}

QDateTime Period::end() const
{
    return d->end;
}

bool Period::hasDuration() const
{
    return d->hasDuration;
}

bool Period::isValid() const
{
    return d->start.isValid();
}

Duration Period::duration() const
{
    if (d->hasDuration) {
        // Measured anew from the ends, so only the unit of the original duration survives a
        // shiftTimes().
        return Duration(d->start, d->end, d->dailyDuration ? Duration::Days : Duration::Seconds);
    }
    return Duration(d->start, d->end);
}

Duration Period::duration(Duration::Type type) const
{
    return Duration(d->start, d->end, type);
}

void Period::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    if (!oldZone.isValid() || !newZone.isValid() || oldZone == newZone) {
        return;
    }
    d->start = DateTimeUtils::shiftTimes(d->start, oldZone, newZone);
    d->end = DateTimeUtils::shiftTimes(d->end, oldZone, newZone);
}

bool Period::operator<(const Period &other) const
{
    // Periods with one start but different ends are neither less than nor equal to each other.
    return d->start < other.d->start;
}

bool Period::operator==(const Period &other) const
{
    return identical(d->start, other.d->start) && identical(d->end, other.d->end)
            && d->hasDuration == other.d->hasDuration;
}

bool Period::operator!=(const Period &other) const
{
    return !(*this == other);
}

size_t qHash(const Period &period, size_t seed) noexcept
{
    // Only what equality compares: periods equal by their ends must hash alike even when one
    // was given a duration in days and the other in seconds.
    return qHashMulti(seed, period.start(), period.end(), period.hasDuration());
}

} // namespace Ordalis
