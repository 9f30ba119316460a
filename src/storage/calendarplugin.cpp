// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calendarplugin.h"

namespace Ordalis {

// Passes the parent to QObject and drops the factory arguments; everything else is the provider's.
CalendarPlugin::CalendarPlugin(QObject *parent, const QVariantList &args)
    : QObject(parent)
{
    Q_UNUSED(args)
}

CalendarPlugin::~CalendarPlugin() = default;

} // namespace Ordalis
