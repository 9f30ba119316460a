// SPDX-License-Identifier: LGPL-2.1-or-later
#include "freebusyperiod.h"

#include "freebusyperiod_p.h"

namespace Ordalis {

// Gives a time period a summary, a location and a busy type on top of the start and end kept by
// its Period base. The extra fields live in a private object that every constructor allocates, so
// copies duplicate it and no two periods share one.
FreeBusyPeriod::FreeBusyPeriod()
    : d(new FreeBusyPeriodPrivate)
{
}

FreeBusyPeriod::FreeBusyPeriod(const QDateTime &start, const QDateTime &end)
    : Period(start, end),
      d(new FreeBusyPeriodPrivate)
{
}

FreeBusyPeriod::FreeBusyPeriod(const QDateTime &start, const Duration &duration)
    : Period(start, duration),
      d(new FreeBusyPeriodPrivate)
{
}

FreeBusyPeriod::FreeBusyPeriod(const Period &period)
    : Period(period),
      d(new FreeBusyPeriodPrivate)
{
}

FreeBusyPeriod::FreeBusyPeriod(const FreeBusyPeriod &other)
    : Period(other),
      d(new FreeBusyPeriodPrivate(*other.d))
{
}

FreeBusyPeriod &FreeBusyPeriod::operator=(const FreeBusyPeriod &other)
{
    // Both halves have to be copied: the base assignment takes the range, and the next line fills
    // the private object this period already owns.
    if (this != &other) {
        Period::operator=(other);
        *d = *other.d;
    }
    return *this;
}

FreeBusyPeriod::~FreeBusyPeriod() = default;

QString FreeBusyPeriod::summary() const
{
    return d->summary;
}

void FreeBusyPeriod::setSummary(const QString &summary)
{
    d->summary = summary;
}

QString FreeBusyPeriod::location() const
{
    return d->location;
}

void FreeBusyPeriod::setLocation(const QString &location)
{
    d->location = location;
}

FreeBusyPeriod::FreeBusyType FreeBusyPeriod::type() const
{
    return d->type;
}

void FreeBusyPeriod::setType(FreeBusyType type)
{
    d->type = type;
}

} // namespace Ordalis
