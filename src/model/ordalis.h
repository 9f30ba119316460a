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
 * How an application may use a calendar. Advisory data for applications: nothing in the
 * library enforces it.
 */
enum AccessMode {
    ReadOnly = 0,
    ReadWrite = 1,
};
Q_ENUM_NS(AccessMode)

/** Sort order of the calendar's sort helpers; any non-zero value acts as descending. */
enum SortDirection : int {
    SortAscending = 0,
    SortDescending = 1,
};
Q_ENUM_NS(SortDirection)

/** Key for sorting events; any other value leaves the list unchanged. */
enum EventSortField : int {
    EventSortNone = 0,
    EventSortByStart = 1,
    EventSortByEnd = 2,
    EventSortBySummary = 3,
};
Q_ENUM_NS(EventSortField)

/** Key for sorting to-dos; any other value leaves the list unchanged. */
enum TodoSortField : int {
    TodoSortNone = 0,
    TodoSortByStart = 1,
    TodoSortByDue = 2,
    TodoSortByPriority = 3,
    TodoSortByPercent = 4,
    TodoSortBySummary = 5,
    TodoSortByCreated = 6,
    TodoSortByCategories = 7,
};
Q_ENUM_NS(TodoSortField)

/** Key for sorting journals; any other value leaves the list unchanged. */
enum JournalSortField : int {
    JournalSortNone = 0,
    JournalSortByDate = 1,
    JournalSortBySummary = 2,
};
Q_ENUM_NS(JournalSortField)

/**
 * True when @p a and @p b are the same instant expressed the same way: equal time specs and
 * zones, or both UTC-like (UTC, the UTC zone, or a zero fixed offset). 10:00 UTC and 12:00 in
 * a UTC+2 zone are the same instant but not identical. Two invalid date-times are identical.
 */
ORDALIS_EXPORT bool identical(const QDateTime &a, const QDateTime &b);

} // namespace Ordalis

#endif
