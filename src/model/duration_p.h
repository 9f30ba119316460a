// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_DURATION_P_H
#define ORDALIS_DURATION_P_H

namespace Ordalis {

class DurationPrivate
{
public:
    int value = 0;
    bool daily = false;
};

} // namespace Ordalis

#endif
