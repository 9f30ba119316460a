// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_FREEBUSY_P_H
#define ORDALIS_FREEBUSY_P_H

#include "freebusyperiod.h"
#include "incidencebase_p.h"

#include <QDateTime>
#include <QList>

namespace Ordalis {

/** The content of a free/busy object beyond the base, as for IncidenceBaseValues. */
struct FreeBusyValues
{
    QDateTime dtEnd;
    QList<FreeBusyPeriod> busyPeriods;
};

class FreeBusyPrivate : public IncidenceBasePrivate, public FreeBusyValues
{
public:
    FreeBusyPrivate() = default;
    FreeBusyPrivate(const FreeBusyPrivate &other) = default;
    FreeBusyPrivate &operator=(const FreeBusyPrivate &) = delete;
    ~FreeBusyPrivate() override = default;

    // Appends (start, end) clipped to the range, or nothing when it lies outside.
    void addClipped(const QDateTime &start, const QDateTime &end);
};

} // namespace Ordalis

#endif
