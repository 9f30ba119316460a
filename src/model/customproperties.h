// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CUSTOMPROPERTIES_H
#define ORDALIS_CUSTOMPROPERTIES_H

#include "ordalis_export.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>

namespace Ordalis {

class CustomPropertiesPrivate;

/**
 * Experimental ("X-") properties that the library carries without modelling them: the
 * application's own ("X-MOR-<app>-<key>"), other producers' (any valid X- name) and volatile
 * ones ("X-MOR-VOLATILE..."), which live at run time only. Owns its data; copies are deep.
 */
class ORDALIS_EXPORT CustomProperties
{
public:
    CustomProperties();
    CustomProperties(const CustomProperties &other);
    CustomProperties &operator=(const CustomProperties &other);
    virtual ~CustomProperties();

    /**
     * True when every non-volatile property and parameter string of this object is found,
     * equal, in @p other, and both hold as many properties. Not symmetric: parameters that
     * only @p other has are not looked at. Volatile properties never count.
     */
    bool operator==(const CustomProperties &other) const;
    bool operator!=(const CustomProperties &other) const { return !operator==(other); }

    /**
     * Stores @p value under "X-MOR-" + @p app + "-" + @p key. Ignored when @p value is null,
     * @p app or @p key is empty, or the resulting name is not a valid X- name.
     */
    void setCustomProperty(const QByteArray &app, const QByteArray &key, const QString &value);
    /** Removes the application property, volatile or not; an absent name changes nothing. */
    void removeCustomProperty(const QByteArray &app, const QByteArray &key);
    /** The value stored for the application property, or an empty string. */
    QString customProperty(const QByteArray &app, const QByteArray &key) const;

    /** The full name "X-MOR-" + @p app + "-" + @p key, or an empty array when it is invalid. */
    static QByteArray customPropertyName(const QByteArray &app, const QByteArray &key);

    /**
     * Stores @p value, and for non-volatile names the iCalendar @p parameters text, under the
     * full name @p name. Ignored when @p value is null or @p name is not a valid X- name.
     */
    void setNonMORCustomProperty(const QByteArray &name, const QString &value,
                                 const QString &parameters = QString());
    void removeNonMORCustomProperty(const QByteArray &name);
    /** The value stored under the full name @p name, or an empty string. */
    QString nonMORCustomProperty(const QByteArray &name) const;
    /** The parameter text stored for @p name, or an empty string. */
    QString nonMORCustomPropertyParameters(const QByteArray &name) const;

    /**
     * Merges @p properties into the stored ones, skipping invalid names; a null value is
     * stored as an empty one. Parameters are left alone.
     */
    void setCustomProperties(const QMap<QByteArray, QString> &properties);
    /** Every stored property, volatile ones included. */
    QMap<QByteArray, QString> customProperties() const;

protected:
    /**
     * Called just before a stored property changes (by setCustomProperties(), just after its
     * first entry is stored); does nothing here.
     */
    virtual void customPropertyUpdate();
    /** Called just after a stored property changed; does nothing here. */
    virtual void customPropertyUpdated();

private:
    friend class CustomPropertiesPrivate;
    std::unique_ptr<CustomPropertiesPrivate> d;
};

} // namespace Ordalis

#endif
