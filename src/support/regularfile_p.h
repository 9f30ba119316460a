// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_REGULARFILE_P_H
#define ORDALIS_REGULARFILE_P_H

#include <QFile>
#include <QFileInfo>

namespace Ordalis {

/**
 * Opens @p file for reading only when its name names a regular file (links followed): a FIFO
 * blocks on opening and a device such as /dev/zero never ends, so a loader reading everything
 * would hang or grow without bound.
 */
inline bool openRegularFile(QFile &file)
{
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

} // namespace Ordalis

#endif
