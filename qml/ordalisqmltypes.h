// SPDX-License-Identifier: LGPL-2.1-or-later
// The module's types live in the core library, which does not depend on Qt Qml; these foreign
// declarations let the QML type registrar register them and describe them to the tooling.
#ifndef ORDALIS_ORDALISQMLTYPES_H
#define ORDALIS_ORDALISQMLTYPES_H

#include <QtQml/qqml.h>

#include <Ordalis/calendarlistmodel.h>
#include <Ordalis/ordalis.h>

struct OrdalisCalendarListModelForeign
{
    Q_GADGET
    QML_FOREIGN(Ordalis::CalendarListModel)
    QML_NAMED_ELEMENT(CalendarListModel)
};

namespace OrdalisNamespaceForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Ordalis)
QML_NAMED_ELEMENT(Ordalis)
} // namespace OrdalisNamespaceForeign

#endif
