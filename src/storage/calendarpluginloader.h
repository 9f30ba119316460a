// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CALENDARPLUGINLOADER_H
#define ORDALIS_CALENDARPLUGINLOADER_H

#include "calendarplugin.h"
#include "ordalis_export.h"

#include <QMetaType>

namespace Ordalis {

/**
 * Finds the application's one calendar provider, once per process, on the first call of
 * hasPlugin() or plugin(). Static plug-ins come first; then the provider directory
 * ORDALIS_CALENDARPLUGIN_DIR below Qt's plug-in directory and below each directory the
 * application added with QCoreApplication::addLibraryPath() or setLibraryPaths(). Neither the
 * application's own directory nor QT_PLUGIN_PATH is searched. Only files whose metadata carries
 * ORDALIS_CALENDARPLUGIN_IID are loaded, and only from directories and files owned by the
 * process's user or root and not writable by group or others. Configure the library paths
 * before the first call: later changes are not seen.
 *
 * A gadget without data, so that QML can read the two properties from a plain value.
 */
class ORDALIS_EXPORT CalendarPluginLoader
{
    Q_GADGET
    Q_PROPERTY(bool hasPlugin READ hasPlugin CONSTANT)
    Q_PROPERTY(Ordalis::CalendarPlugin *plugin READ plugin CONSTANT)

public:
    /** Whether a provider was found. */
    static bool hasPlugin();
    /**
     * The provider, or null. Qt owns the instance and deletes it at exit or when its library is
     * unloaded; never delete it. Null again once it was deleted.
     */
    static CalendarPlugin *plugin();
};

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::CalendarPluginLoader)

#endif
