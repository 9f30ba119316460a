// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CUSTOMPROPERTIES_P_H
#define ORDALIS_CUSTOMPROPERTIES_P_H

#include "customproperties.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Ordalis {

class CustomPropertiesPrivate
{
public:
    // For the stream operators, which fill the maps directly without calling the hooks.
    static CustomPropertiesPrivate *get(CustomProperties &p) { return p.d.get(); }
    static const CustomPropertiesPrivate *get(const CustomProperties &p) { return p.d.get(); }

    /** At least "X-", then only ASCII letters, digits and "-". */
    static bool isValidName(const QByteArray &name);
    static bool isVolatileName(const QByteArray &name);

    QMap<QByteArray, QString> properties;
    QMap<QByteArray, QString> propertyParameters;
    QMap<QByteArray, QString> volatileProperties;
};

} // namespace Ordalis

#endif
