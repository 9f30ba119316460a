// SPDX-License-Identifier: LGPL-2.1-or-later
#include "freebusycache.h"

namespace Ordalis {

FreeBusyCache::~FreeBusyCache() = default;

void FreeBusyCache::virtual_hook(int, void *)
{
}

} // namespace Ordalis
