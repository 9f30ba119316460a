// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ATTACHMENT_P_H
#define ORDALIS_ATTACHMENT_P_H

#include "attachment.h"

#include <QByteArray>
#include <QMutex>
#include <QSharedData>
#include <QString>

namespace Ordalis {

class AttachmentPrivate : public QSharedData
{
public:
    AttachmentPrivate() = default;
    AttachmentPrivate(const AttachmentPrivate &other);
    AttachmentPrivate &operator=(const AttachmentPrivate &) = delete;

    // For the stream operators.
    static AttachmentPrivate *get(Attachment &a) { return a.d.data(); }
    static const AttachmentPrivate *get(const Attachment &a) { return a.d.constData(); }

    /** The decoded data, decoding and caching it first when needed. */
    QByteArray decoded() const;
    /** The cached size, computed and cached first when it is 0. */
    int decodedSize() const;
    /** Forgets the decoded data and its size, after encodedData changed. */
    void clearCache();

    // size and decodedCache are filled by const readers of any copy sharing this block, so
    // they are only touched with cacheMutex held.
    mutable QMutex cacheMutex;
    mutable int size = 0;
    mutable QByteArray decodedCache;
    QString mimeType;
    QString uri;
    QByteArray encodedData;
    QString label;
    bool binary = false;
    bool local = false;
    bool showInline = false;

private:
    QByteArray decodedLocked() const;
};

} // namespace Ordalis

#endif
