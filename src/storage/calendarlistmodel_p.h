// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CALENDARLISTMODEL_P_H
#define ORDALIS_CALENDARLISTMODEL_P_H

#include "calendar.h"

#include <QList>
#include <QSharedPointer>

#include <optional>

namespace Ordalis {

class CalendarListModelPrivate
{
public:
    // Absent when no provider existed when the model was built.
    std::optional<QList<QSharedPointer<Calendar>>> calendars;
};

} // namespace Ordalis

#endif
