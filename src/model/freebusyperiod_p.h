// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_FREEBUSYPERIOD_P_H
#define ORDALIS_FREEBUSYPERIOD_P_H

#include "freebusyperiod.h"

#include <QString>

namespace Ordalis {

class FreeBusyPeriodPrivate
{
public:
    QString summary;
    QString location;
    FreeBusyPeriod::FreeBusyType type = FreeBusyPeriod::FbUnknown;
};

} // namespace Ordalis

#endif
