// SPDX-License-Identifier: LGPL-2.1-or-later
#include "attachment.h"

#include "attachment_p.h"

#include <QMutexLocker>

#include <limits>

namespace Ordalis {

namespace {

// Holds an attachment's URI or base64 payload in an implicitly shared block and decodes the
// payload on first request. Setters go through the non-const d pointer, which detaches a shared
// block before writing. Const readers, however, may fill size and decodedCache on a block that
// several copies share, so cacheMutex guards those two. Replacing encodedData has to be followed
// by clearCache(), or readers would keep getting the old bytes.
int clampedSize(qsizetype size)
{
    return size > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(size);
}

} // namespace

AttachmentPrivate::AttachmentPrivate(const AttachmentPrivate &other)
    : QSharedData(other),
      mimeType(other.mimeType),
      uri(other.uri),
      encodedData(other.encodedData),
      label(other.label),
      binary(other.binary),
      local(other.local),
      showInline(other.showInline)
{
    // A const reader may be filling the cache of the source block while it is copied, so these two
    // fields are read under its lock and not in the initializer list. The new block has its own,
    // unlocked mutex.
    QMutexLocker locker(&other.cacheMutex);
    size = other.size;
    decodedCache = other.decodedCache;
}

// The caller must already hold cacheMutex. The mutex is not recursive, so decodedSize() calls this
// and not decoded(), which would deadlock.
QByteArray AttachmentPrivate::decodedLocked() const
{
    if (decodedCache.isNull()) {
        // Tolerant decoding: bad characters are skipped, so the result is at worst partial.
        decodedCache = QByteArray::fromBase64(encodedData);
    }
    return decodedCache;
}

QByteArray AttachmentPrivate::decoded() const
{
    QMutexLocker locker(&cacheMutex);
    return decodedLocked();
}

int AttachmentPrivate::decodedSize() const
{
    QMutexLocker locker(&cacheMutex);
    // 0 doubles as "not computed yet", so empty data is measured again on each call. The base64
    // text SGVsbG8= gives 5, which later calls return without decoding.
    if (size == 0) {
        size = clampedSize(decodedLocked().size());
    }
    return size;
}

void AttachmentPrivate::clearCache()
{
    QMutexLocker locker(&cacheMutex);
    decodedCache = QByteArray();
    size = 0;
}

Attachment::Attachment()
    : d(new AttachmentPrivate)
{
}

Attachment::Attachment(const QString &uri, const QString &mimeType)
    : d(new AttachmentPrivate)
{
    d->uri = uri;
    d->mimeType = mimeType;
}

Attachment::Attachment(const QByteArray &base64, const QString &mimeType)
    : d(new AttachmentPrivate)
{
    d->encodedData = base64;
    d->mimeType = mimeType;
    d->binary = true;
}

Attachment::Attachment(const Attachment &other) = default;
Attachment::Attachment(Attachment &&other) noexcept = default;
Attachment &Attachment::operator=(const Attachment &other) = default;
Attachment &Attachment::operator=(Attachment &&other) noexcept = default;
Attachment::~Attachment() = default;

bool Attachment::isEmpty() const
{
    return d->mimeType.isEmpty() && d->uri.isEmpty() && d->encodedData.isEmpty();
}

bool Attachment::isUri() const
{
    return !d->binary;
}

QString Attachment::uri() const
{
    return d->binary ? QString() : d->uri;
}

void Attachment::setUri(const QString &uri)
{
    d->uri = uri;
    d->binary = false;
}

bool Attachment::isBinary() const
{
    return d->binary;
}

QByteArray Attachment::data() const
{
    return d->binary ? d->encodedData : QByteArray();
}

void Attachment::setData(const QByteArray &base64)
{
    d->encodedData = base64;
    d->binary = true;
    d->clearCache();
}

QByteArray Attachment::decodedData() const
{
    return d->decoded();
}

void Attachment::setDecodedData(const QByteArray &data)
{
    // setData() must come first because it clears the cache that is filled below. Keeping the
    // given bytes spares the first reader from decoding them again.
    setData(data.toBase64());
    QMutexLocker locker(&d->cacheMutex);
    d->decodedCache = data;
    d->size = clampedSize(data.size());
}

int Attachment::size() const
{
    return d->binary ? d->decodedSize() : 0;
}

QString Attachment::mimeType() const
{
    return d->mimeType;
}

void Attachment::setMimeType(const QString &mimeType)
{
    d->mimeType = mimeType;
}

QString Attachment::label() const
{
    return d->label;
}

void Attachment::setLabel(const QString &label)
{
    d->label = label;
}

bool Attachment::showInline() const
{
    return d->showInline;
}

void Attachment::setShowInline(bool showInline)
{
    d->showInline = showInline;
}

bool Attachment::isLocal() const
{
    return d->local;
}

void Attachment::setLocal(bool local)
{
    d->local = local;
}

bool Attachment::operator==(const Attachment &other) const
{
    if (d == other.d) {
        return true;
    }
    // Payloads match by content, not by base64 text: QQ== and QQ both decode to the single byte A.
    // The decoded bytes come last, so a difference in a cheaper field avoids comparing them.
    return uri() == other.uri() && d->label == other.d->label && d->local == other.d->local
            && d->binary == other.d->binary && d->showInline == other.d->showInline
            && size() == other.size() && decodedData() == other.decodedData();
}

} // namespace Ordalis
