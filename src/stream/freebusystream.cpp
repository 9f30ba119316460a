// SPDX-License-Identifier: LGPL-2.1-or-later
// The records of free/busy periods and free/busy objects.
#include "freebusyperiod.h"
#include "ordalisstream.h"
#include "ordalisstream_p.h"

namespace Ordalis {

using namespace Stream;

QDataStream &operator<<(QDataStream &out, const FreeBusyPeriod &period)
{
    return out << static_cast<const Period &>(period) << period.summary() << period.location()
               << qint32(period.type());
}

QDataStream &operator>>(QDataStream &in, FreeBusyPeriod &period)
{
    Period span;
    QString summary;
    QString location;
    int type = 0;
    if (readValues(in, span, summary, location)
        && readRanged(in, FreeBusyPeriod::FbFree, FreeBusyPeriod::FbUnknown, "free/busy type",
                      &type)) {
        FreeBusyPeriod result(span);
        result.setSummary(summary);
        result.setLocation(location);
        result.setType(FreeBusyPeriod::FreeBusyType(type));
        period = result;
    }
    return in;
}

} // namespace Ordalis
