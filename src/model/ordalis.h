// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_ORDALIS_H
#define ORDALIS_ORDALIS_H

#include "ordalis_export.h"

#include <QDateTime>
#include <QObject>

/**
 * The namespace of every public class, enumeration and free function of the library.
 * Its meta-object carries the namespace-level enumerations for QVariant and QML.
 */
namespace Ordalis {
Q_NAMESPACE_EXPORT(ORDALIS_EXPORT)

/**
 * True when @p a and @p b are the same instant expressed the same way: equal time specs and
 * zones, or both UTC-like (UTC, the UTC zone, or a zero fixed offset). 10:00 UTC and 12:00 in
 * a UTC+2 zone are the same instant but not identical. Two invalid date-times are identical.
 */
ORDALIS_EXPORT bool identical(const QDateTime &a, const QDateTime &b);

} // namespace Ordalis

#endif
