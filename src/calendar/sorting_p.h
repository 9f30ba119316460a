// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_SORTING_P_H
#define ORDALIS_SORTING_P_H

#include "ordalis.h"
#include "ordalis_export.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>

namespace Ordalis {

class Event;
class Journal;
class Todo;

/** Where a first date-time lies relative to a second one when either may stand for a day. */
enum SpanRelation {
    StartsEarlier = 0x01, // part of the first lies before the second's start
    CoversStart = 0x02, // the first includes the second's start
    WithinSpan = 0x04, // part of the first lies inside the second's span
    CoversEnd = 0x08, // the first includes the second's end
    EndsLater = 0x10, // part of the first lies after the second's end
    SameSpan = CoversStart | WithinSpan | CoversEnd,
};

/**
 * Relation of @p dt1 to @p dt2 as a SpanRelation bit set. An all-day value spans its whole
 * date (to 23:59:59.999 in its own time spec), a timed value is an instant.
 */
ORDALIS_TESTS_EXPORT int compareDateTimes(const QDateTime &dt1, bool allDay1, const QDateTime &dt2,
                                          bool allDay2);

/**
 * The sorting behind Calendar::sortEvents(), sortTodos() and sortJournals(): sort the list with
 * the comparator the field and direction select and return it. Unknown fields and
 * EventSortNone (and its siblings) return the list unchanged. Safe for comparators that are
 * not a strict weak order (all-day against timed values): stays in bounds and terminates.
 */
namespace Sorting {
ORDALIS_TESTS_EXPORT QList<QSharedPointer<Event>>
sortEvents(QList<QSharedPointer<Event>> &&events, EventSortField field, SortDirection direction);
ORDALIS_TESTS_EXPORT QList<QSharedPointer<Todo>>
sortTodos(QList<QSharedPointer<Todo>> &&todos, TodoSortField field, SortDirection direction);
ORDALIS_TESTS_EXPORT QList<QSharedPointer<Journal>>
sortJournals(QList<QSharedPointer<Journal>> &&journals, JournalSortField field,
             SortDirection direction);
} // namespace Sorting

} // namespace Ordalis

#endif
