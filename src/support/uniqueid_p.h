// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_UNIQUEID_P_H
#define ORDALIS_UNIQUEID_P_H

#include <QString>

namespace Ordalis {

// A new random UUID as 36 lower-case characters without braces. Lives in the model so that new
// incidences can take one without reaching up into the formats, which offer it publicly.
QString createUniqueIdString();

} // namespace Ordalis

#endif
