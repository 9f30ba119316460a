// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ordalis.h"

#include "datetimeutils_p.h"

#include <QTimeZone>

namespace Ordalis {

// Compares the instants first and then how each is expressed, settling equal time specs by spec
// and leaving the rest to the UTC-like test.
bool identical(const QDateTime &a, const QDateTime &b)
{
    if (a != b) {
        return false;
    }
    if (a.timeSpec() == b.timeSpec()) {
        switch (a.timeSpec()) {
        case Qt::UTC:
        case Qt::LocalTime:
            return true;
        case Qt::OffsetFromUTC:
            return a.offsetFromUtc() == b.offsetFromUtc();
        case Qt::TimeZone:
            if (a.timeZone() == b.timeZone()) {
                return true;
            }
            // Two differing zones may still both be UTC-like.
            break;
        }
    }
    return DateTimeUtils::isUtcLike(a) && DateTimeUtils::isUtcLike(b);
}

} // namespace Ordalis
