// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sorting.h"

#include "datetimeutils_p.h"
#include "event.h"
#include "journal.h"
#include "sorting_p.h"
#include "todo.h"

#include <utility>

namespace Ordalis {

namespace {

template <typename T, typename Less>
QList<T> sortList(QList<T> &&list, Less less)
{
    if (list.size() > 1) {
        T *first = list.data(); // detaches a shared list
        Sorting::introSort(first, first + list.size(), less);
    }
    return std::move(list);
}

// Null pointers are kept out of the field comparisons: first in ascending order, last in
// descending order.
template <typename T, typename Compare>
bool ascending(const QSharedPointer<T> &a, const QSharedPointer<T> &b, Compare compare)
{
    if (!a || !b) {
        return !a && b;
    }
    return compare(*a, *b);
}

template <typename T, typename Compare>
bool descending(const QSharedPointer<T> &a, const QSharedPointer<T> &b, Compare compare)
{
    if (!a || !b) {
        return a && !b;
    }
    return compare(*a, *b);
}

bool summaryLess(const Incidence &a, const Incidence &b)
{
    return QString::compare(a.summary(), b.summary(), Qt::CaseInsensitive) < 0;
}

bool summaryMore(const Incidence &a, const Incidence &b)
{
    return QString::compare(a.summary(), b.summary(), Qt::CaseInsensitive) > 0;
}

bool dateLess(const Incidence &a, const QDateTime &dtA, const Incidence &b, const QDateTime &dtB)
{
    const int relation = compareDateTimes(dtA, a.allDay(), dtB, b.allDay());
    if (relation == SameSpan) {
        return summaryLess(a, b);
    }
    return (relation & (StartsEarlier | CoversStart)) != 0;
}

bool dateMore(const Incidence &a, const QDateTime &dtA, const Incidence &b, const QDateTime &dtB)
{
    const int relation = compareDateTimes(dtA, a.allDay(), dtB, b.allDay());
    if (relation == SameSpan) {
        return summaryMore(a, b);
    }
    return (relation & (CoversEnd | EndsLater)) != 0;
}

bool startLess(const Incidence &a, const Incidence &b)
{
    return dateLess(a, a.dtStart(), b, b.dtStart());
}

bool startMore(const Incidence &a, const Incidence &b)
{
    return dateMore(a, a.dtStart(), b, b.dtStart());
}

bool createdLess(const Incidence &a, const Incidence &b)
{
    return dateLess(a, a.created(), b, b.created());
}

bool createdMore(const Incidence &a, const Incidence &b)
{
    return dateMore(a, a.created(), b, b.created());
}

bool sortKeyLess(const Incidence &a, const Incidence &b)
{
    return dateLess(a, a.dateTime(IncidenceBase::RoleSortKey), b,
                    b.dateTime(IncidenceBase::RoleSortKey));
}

bool sortKeyMore(const Incidence &a, const Incidence &b)
{
    return dateMore(a, a.dateTime(IncidenceBase::RoleSortKey), b,
                    b.dateTime(IncidenceBase::RoleSortKey));
}

bool categoriesLess(const Incidence &a, const Incidence &b)
{
    const int result = QString::compare(a.categoriesStr(), b.categoriesStr(), Qt::CaseSensitive);
    return result == 0 ? summaryLess(a, b) : result < 0;
}

bool categoriesMore(const Incidence &a, const Incidence &b)
{
    const int result = QString::compare(a.categoriesStr(), b.categoriesStr(), Qt::CaseSensitive);
    return result == 0 ? summaryMore(a, b) : result > 0;
}

bool intLess(int a, int b, const Incidence &ia, const Incidence &ib)
{
    return a == b ? summaryLess(ia, ib) : a < b;
}

bool intMore(int a, int b, const Incidence &ia, const Incidence &ib)
{
    return a == b ? summaryMore(ia, ib) : a > b;
}

} // namespace

int compareDateTimes(const QDateTime &dt1, bool allDay1, const QDateTime &dt2, bool allDay2)
{
    const Qt::TimeSpec spec = dt1.timeSpec();
    const bool convert = spec != dt2.timeSpec()
            || (spec == Qt::OffsetFromUTC && dt1.offsetFromUtc() != dt2.offsetFromUtc())
            || (spec == Qt::TimeZone && dt1.timeZone() != dt2.timeZone());
    const QDateTime start1 = convert ? dt1.toUTC() : dt1;
    const QDateTime start2 = convert ? dt2.toUTC() : dt2;

    if (!allDay1 && !allDay2) {
        if (start1 == start2) {
            return SameSpan;
        }
        return start1 < start2 ? StartsEarlier : EndsLater;
    }

    // An all-day value ends at the last millisecond of its date in its own time spec. (Taking
    // the system's local time here would shift the end of values in any other zone.)
    const QTime lastMoment(23, 59, 59, 999);
    const auto endOf = [&](const QDateTime &dt, bool allDay, const QDateTime &start) {
        if (!allDay) {
            return start;
        }
        const QDateTime end = DateTimeUtils::withTime(dt, lastMoment);
        return convert ? end.toUTC() : end;
    };
    const QDateTime end1 = endOf(dt1, allDay1, start1);
    const QDateTime end2 = endOf(dt2, allDay2, start2);

    if (start1 == start2) {
        if (!allDay1) {
            return CoversStart;
        }
        if (end1 == end2) {
            return SameSpan;
        }
        return end1 < end2 ? (CoversStart | WithinSpan) : (SameSpan | EndsLater);
    }
    if (start1 < start2) {
        if (end1 < start2) {
            return StartsEarlier;
        }
        if (end1 == end2) {
            return StartsEarlier | SameSpan;
        }
        if (end1 == start2) {
            return StartsEarlier | CoversStart;
        }
        if (end1 < end2) {
            return StartsEarlier | CoversStart | WithinSpan;
        }
        return StartsEarlier | SameSpan | EndsLater;
    }
    if (start1 > end2) {
        return EndsLater;
    }
    if (start1 == end2) {
        return end1 == end2 ? CoversEnd : (CoversEnd | EndsLater);
    }
    if (end1 == end2) {
        return WithinSpan | CoversEnd;
    }
    if (end1 < end2) {
        return WithinSpan;
    }
    return WithinSpan | CoversEnd | EndsLater;
}

namespace Events {
bool startDateLessThan(const QSharedPointer<Event> &e1, const QSharedPointer<Event> &e2)
{
    return ascending(e1, e2, startLess);
}

bool startDateMoreThan(const QSharedPointer<Event> &e1, const QSharedPointer<Event> &e2)
{
    return descending(e1, e2, startMore);
}

bool endDateLessThan(const QSharedPointer<Event> &e1, const QSharedPointer<Event> &e2)
{
    return ascending(e1, e2, [](const Event &a, const Event &b) {
        return dateLess(a, a.dtEnd(), b, b.dtEnd());
    });
}

bool endDateMoreThan(const QSharedPointer<Event> &e1, const QSharedPointer<Event> &e2)
{
    return descending(e1, e2, [](const Event &a, const Event &b) {
        return dateMore(a, a.dtEnd(), b, b.dtEnd());
    });
}

bool summaryLessThan(const QSharedPointer<Event> &e1, const QSharedPointer<Event> &e2)
{
    return ascending(e1, e2, summaryLess);
}

bool summaryMoreThan(const QSharedPointer<Event> &e1, const QSharedPointer<Event> &e2)
{
    return descending(e1, e2, summaryMore);
}
} // namespace Events

namespace Todos {
bool startDateLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return ascending(t1, t2, startLess);
}

bool startDateMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return descending(t1, t2, startMore);
}

bool dueDateLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return ascending(t1, t2, [](const Todo &a, const Todo &b) {
        if (!a.hasDueDate()) {
            return false;
        }
        if (!b.hasDueDate()) {
            return true;
        }
        return dateLess(a, a.dtDue(false), b, b.dtDue(false));
    });
}

bool dueDateMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return descending(t1, t2, [](const Todo &a, const Todo &b) {
        if (!b.hasDueDate()) {
            return false;
        }
        if (!a.hasDueDate()) {
            return true;
        }
        return dateMore(a, a.dtDue(false), b, b.dtDue(false));
    });
}

bool priorityLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return ascending(t1, t2, [](const Todo &a, const Todo &b) {
        return intLess(a.priority(), b.priority(), a, b);
    });
}

bool priorityMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return descending(t1, t2, [](const Todo &a, const Todo &b) {
        return intMore(a.priority(), b.priority(), a, b);
    });
}

bool percentLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return ascending(t1, t2, [](const Todo &a, const Todo &b) {
        return intLess(a.percentComplete(), b.percentComplete(), a, b);
    });
}

bool percentMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return descending(t1, t2, [](const Todo &a, const Todo &b) {
        return intMore(a.percentComplete(), b.percentComplete(), a, b);
    });
}

bool createdLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return ascending(t1, t2, createdLess);
}

bool createdMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return descending(t1, t2, createdMore);
}

bool summaryLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return ascending(t1, t2, summaryLess);
}

bool summaryMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2)
{
    return descending(t1, t2, summaryMore);
}
} // namespace Todos

namespace Journals {
bool dateLessThan(const QSharedPointer<Journal> &j1, const QSharedPointer<Journal> &j2)
{
    return ascending(j1, j2, startLess);
}

bool dateMoreThan(const QSharedPointer<Journal> &j1, const QSharedPointer<Journal> &j2)
{
    return descending(j1, j2, startMore);
}

bool summaryLessThan(const QSharedPointer<Journal> &j1, const QSharedPointer<Journal> &j2)
{
    return ascending(j1, j2, summaryLess);
}

bool summaryMoreThan(const QSharedPointer<Journal> &j1, const QSharedPointer<Journal> &j2)
{
    return descending(j1, j2, summaryMore);
}
} // namespace Journals

namespace Incidences {
bool dateLessThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return ascending(i1, i2, sortKeyLess);
}

bool dateMoreThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return descending(i1, i2, sortKeyMore);
}

bool createdLessThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return ascending(i1, i2, createdLess);
}

bool createdMoreThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return descending(i1, i2, createdMore);
}

bool summaryLessThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return ascending(i1, i2, summaryLess);
}

bool summaryMoreThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return descending(i1, i2, summaryMore);
}

bool categoriesLessThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return ascending(i1, i2, categoriesLess);
}

bool categoriesMoreThan(const QSharedPointer<Incidence> &i1, const QSharedPointer<Incidence> &i2)
{
    return descending(i1, i2, categoriesMore);
}
} // namespace Incidences

namespace Sorting {

QList<QSharedPointer<Event>> sortEvents(QList<QSharedPointer<Event>> &&events, EventSortField field,
                                        SortDirection direction)
{
    const bool up = direction == SortAscending;
    switch (field) {
    case EventSortByStart:
        return sortList(std::move(events),
                        up ? Events::startDateLessThan : Events::startDateMoreThan);
    case EventSortByEnd:
        return sortList(std::move(events), up ? Events::endDateLessThan : Events::endDateMoreThan);
    case EventSortBySummary:
        return sortList(std::move(events), up ? Events::summaryLessThan : Events::summaryMoreThan);
    case EventSortNone:
        break;
    }
    return std::move(events);
}

QList<QSharedPointer<Todo>> sortTodos(QList<QSharedPointer<Todo>> &&todos, TodoSortField field,
                                      SortDirection direction)
{
    const bool up = direction == SortAscending;
    switch (field) {
    case TodoSortByStart:
        return sortList(std::move(todos), up ? Todos::startDateLessThan : Todos::startDateMoreThan);
    case TodoSortByDue:
        return sortList(std::move(todos), up ? Todos::dueDateLessThan : Todos::dueDateMoreThan);
    case TodoSortByPriority:
        return sortList(std::move(todos), up ? Todos::priorityLessThan : Todos::priorityMoreThan);
    case TodoSortByPercent:
        return sortList(std::move(todos), up ? Todos::percentLessThan : Todos::percentMoreThan);
    case TodoSortBySummary:
        return sortList(std::move(todos), up ? Todos::summaryLessThan : Todos::summaryMoreThan);
    case TodoSortByCreated:
        return sortList(std::move(todos), up ? Todos::createdLessThan : Todos::createdMoreThan);
    case TodoSortByCategories:
        // Each to-do taken as an incidence, without building a shared pointer per comparison.
        if (up) {
            return sortList(std::move(todos),
                            [](const QSharedPointer<Todo> &a, const QSharedPointer<Todo> &b) {
                                return ascending(a, b, categoriesLess);
                            });
        }
        return sortList(std::move(todos),
                        [](const QSharedPointer<Todo> &a, const QSharedPointer<Todo> &b) {
                            return descending(a, b, categoriesMore);
                        });
    case TodoSortNone:
        break;
    }
    return std::move(todos);
}

QList<QSharedPointer<Journal>> sortJournals(QList<QSharedPointer<Journal>> &&journals,
                                            JournalSortField field, SortDirection direction)
{
    const bool up = direction == SortAscending;
    switch (field) {
    case JournalSortByDate:
        return sortList(std::move(journals), up ? Journals::dateLessThan : Journals::dateMoreThan);
    case JournalSortBySummary:
        return sortList(std::move(journals),
                        up ? Journals::summaryLessThan : Journals::summaryMoreThan);
    case JournalSortNone:
        break;
    }
    return std::move(journals);
}

} // namespace Sorting

} // namespace Ordalis
