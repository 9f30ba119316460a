// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_PERIOD_P_H
#define ORDALIS_PERIOD_P_H

#include <QDateTime>

namespace Ordalis {

class PeriodPrivate
{
public:
    QDateTime start;
    QDateTime end;
    bool hasDuration = false;
    bool dailyDuration = false;
};

} // namespace Ordalis

#endif
