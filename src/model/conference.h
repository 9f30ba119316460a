// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CONFERENCE_H
#define ORDALIS_CONFERENCE_H

#include "ordalis_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Ordalis {

class ConferencePrivate;
class CustomProperties;

/**
 * A way to join an incidence online (CONFERENCE): a URI with a label, the features it offers
 * ("AUDIO", "VIDEO" ...), a language and its own X- parameters. Implicitly shared.
 */
class ORDALIS_EXPORT Conference
{
    Q_GADGET
    Q_PROPERTY(bool isNull READ isNull)
    Q_PROPERTY(QStringList features READ features WRITE setFeatures)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(QUrl uri READ uri WRITE setUri)
    Q_PROPERTY(QString language READ language WRITE setLanguage)

public:
    Conference();
    Conference(const QUrl &uri, const QString &label, const QStringList &features = {},
               const QString &language = QString());
    Conference(const Conference &other);
    Conference(Conference &&other) noexcept;
    Conference &operator=(const Conference &other);
    Conference &operator=(Conference &&other) noexcept;
    ~Conference();

    /** True when the URI is not valid and the label is a null string (an empty one is not). */
    bool isNull() const;

    QUrl uri() const;
    void setUri(const QUrl &uri);
    QString label() const;
    void setLabel(const QString &label);
    QStringList features() const;
    void setFeatures(const QStringList &features);
    void addFeature(const QString &feature);
    /** Removes every occurrence of @p feature. */
    void removeFeature(const QString &feature);
    QString language() const;
    void setLanguage(const QString &language);

    /** Stores an X- parameter under its full name @p name; ignored for a null value or bad name. */
    void setCustomProperty(const QByteArray &name, const QString &value);
    /** Detaches first; the reference is valid until this conference is copied or changed. */
    CustomProperties &customProperties();
    const CustomProperties &customProperties() const;

    /** Compares label, language, features and URI; custom properties do not count. */
    bool operator==(const Conference &other) const;
    bool operator!=(const Conference &other) const { return !operator==(other); }

private:
    friend class ConferencePrivate;
    QSharedDataPointer<ConferencePrivate> d;
};

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::Conference)

#endif
