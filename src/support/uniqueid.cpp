// SPDX-License-Identifier: LGPL-2.1-or-later
#include "uniqueid_p.h"

#include <QUuid>

namespace Ordalis {

// Formats a fresh random UUID from Qt, keeping no state between calls.
QString createUniqueIdString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace Ordalis
