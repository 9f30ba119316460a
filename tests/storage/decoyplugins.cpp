// SPDX-License-Identifier: LGPL-2.1-or-later
// Qt plug-ins that are not calendar providers: one declares another interface, one declares the
// provider interface but its instance is no CalendarPlugin. Built twice, once for each class.
#include "decoymarker.h"

#include <QObject>

#include <Ordalis/calendarplugin.h>

#ifdef ORDALIS_DECOY_OTHER_IID
namespace {
const DecoyMarker marker("plug-in of another interface");
} // namespace

class OtherInterfacePlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.morvantis.ordalis.NotACalendarPlugin")
};
#else
class NotAProvider : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORDALIS_CALENDARPLUGIN_IID)
};
#endif

#include "decoyplugins.moc"
