// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CALENDARPLUGINLOADER_P_H
#define ORDALIS_CALENDARPLUGINLOADER_P_H

#include "calendarplugin.h"

#include <QString>
#include <QStringList>

namespace Ordalis {

class CalendarPluginLoaderPrivate
{
public:
    /** The provider directories to search, in order (they need not exist). */
    static QStringList searchDirectories();
    /**
     * Whether code may be loaded from @p path, a file or a directory: it exists, belongs to the
     * process's user or root and is writable by neither group nor others. Symbolic links are
     * judged by their target.
     */
    static bool isTrustedLocation(const QString &path);
    /** The first provider among the static plug-ins and then the search directories, or null. */
    static CalendarPlugin *discover();
};

} // namespace Ordalis

#endif
