// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_PERIOD_P_H
#define ORDALIS_PERIOD_P_H

#include "period.h"

#include <QDateTime>

namespace Ordalis {

class PeriodPrivate
{
public:
    // For the stream operators, which restore the four fields exactly as they were written.
    static PeriodPrivate *get(Period &p) { return p.d.get(); }
    static const PeriodPrivate *get(const Period &p) { return p.d.get(); }

    QDateTime start;
    QDateTime end;
    bool hasDuration = false;
    bool dailyDuration = false;
};

} // namespace Ordalis

#endif
