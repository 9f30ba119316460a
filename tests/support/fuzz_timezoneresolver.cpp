// SPDX-License-Identifier: LGPL-2.1-or-later
// Zone ids come from files and streams: resolving one must never open a path, hang or crash,
// and whatever it accepts must be a valid zone.

#include "fuzz/fuzztarget.h"
#include "timezoneresolver_p.h"

#include <QByteArray>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray id(reinterpret_cast<const char *>(data), qsizetype(size));
    const QTimeZone zone = Ordalis::TimeZoneResolver::resolve(id);
    if (zone.isValid() && zone.id().isEmpty()) {
        std::abort();
    }
    int seconds = 0;
    Ordalis::TimeZoneResolver::parseFixedOffset(id, &seconds);
    Ordalis::TimeZoneResolver::resolve(QString::fromUtf8(id));
    return 0;
}
