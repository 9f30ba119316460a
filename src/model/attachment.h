// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_ATTACHMENT_H
#define ORDALIS_ATTACHMENT_H

#include "ordalis_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

namespace Ordalis {

class AttachmentPrivate;

/**
 * A file attached to an incidence (ATTACH): either a URI or inline data, kept base64-encoded
 * and decoded on demand. Implicitly shared; safe to read from several threads.
 */
class ORDALIS_EXPORT Attachment
{
    Q_GADGET
    Q_PROPERTY(bool isEmpty READ isEmpty)
    Q_PROPERTY(QString uri READ uri WRITE setUri)
    Q_PROPERTY(bool isUri READ isUri)
    Q_PROPERTY(bool isBinary READ isBinary)
    Q_PROPERTY(int size READ size)
    Q_PROPERTY(QString mimeType READ mimeType WRITE setMimeType)
    Q_PROPERTY(bool showInline READ showInline WRITE setShowInline)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(bool isLocal READ isLocal WRITE setLocal)

public:
    /** An empty attachment: no URI, no data (isUri() answers true). */
    Attachment();
    /** An attachment referring to @p uri. */
    explicit Attachment(const QString &uri, const QString &mimeType = QString());
    /** An inline attachment; @p base64 is the already encoded data. */
    explicit Attachment(const QByteArray &base64, const QString &mimeType = QString());
    Attachment(const Attachment &other);
    Attachment(Attachment &&other) noexcept;
    Attachment &operator=(const Attachment &other);
    Attachment &operator=(Attachment &&other) noexcept;
    ~Attachment();

    /** True without MIME type, URI and data; a label alone does not count. */
    bool isEmpty() const;

    bool isUri() const;
    /** The URI, or a null string for an inline attachment. */
    QString uri() const;
    /** Makes this a URI attachment; inline data is kept but no longer shown. */
    void setUri(const QString &uri);

    bool isBinary() const;
    /** The base64 text of an inline attachment, else an empty array. */
    QByteArray data() const;
    /** Makes this an inline attachment holding the base64 text @p base64. */
    void setData(const QByteArray &base64);
    /**
     * The decoded data. Malformed base64 is decoded as far as it goes (invalid characters are
     * skipped), so the result may be empty or partial.
     */
    QByteArray decodedData() const;
    /** Makes this an inline attachment holding @p data (encoded here). */
    void setDecodedData(const QByteArray &data);
    /** Length of the decoded data; 0 for a URI attachment. Capped at the int range. */
    int size() const;

    QString mimeType() const;
    void setMimeType(const QString &mimeType);
    QString label() const;
    void setLabel(const QString &label);
    bool showInline() const;
    void setShowInline(bool showInline);
    bool isLocal() const;
    void setLocal(bool local);

    /** Compares URI, label, flags, size and decoded data; the MIME type does not count. */
    bool operator==(const Attachment &other) const;
    bool operator!=(const Attachment &other) const { return !operator==(other); }

private:
    friend class AttachmentPrivate;
    QSharedDataPointer<AttachmentPrivate> d;
};

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::Attachment)

#endif
