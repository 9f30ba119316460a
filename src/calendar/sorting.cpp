// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sorting.h"

#include "datetimeutils_p.h"
#include "event.h"
#include "journal.h"
#include "sorting_p.h"
#include "todo.h"

#include <limits>
#include <utility>
#include <vector>

namespace Ordalis {

namespace {

// A date-time reduced to the instants it spans, so that a sort computes it once per element
// instead of once per comparison. QDateTime compares instants whatever the time spec, so
// comparing the instants gives the same answers as comparing the date-times, converted or not.
struct SpanKey
{
    // Invalid date-times are equal to each other and earlier than every valid one.
    static constexpr qint64 Invalid = std::numeric_limits<qint64>::min();

    qint64 start = Invalid;
    qint64 end = Invalid;
    bool allDay = false;

    // Converts a date-time to milliseconds since the epoch. A timed value gets an end equal to its
    // start; an all-day value starts at its own instant and ends at 23:59:59.999 of its date. An
    // invalid date-time leaves both ends at Invalid, though the all-day flag is still recorded.
    static SpanKey of(const QDateTime &dt, bool allDay)
    {
        SpanKey key;
        key.allDay = allDay;
        if (dt.isValid()) {
            key.start = dt.toMSecsSinceEpoch();
            key.end = key.start;
            if (allDay) {
                // The last moment of the date in the value's own time spec.
                const QDateTime end = DateTimeUtils::withTime(dt, QTime(23, 59, 59, 999));
                // If the end of the day can't be formed, end keeps the start instant and the span
                // has no length.
                if (end.isValid()) {
                    key.end = end.toMSecsSinceEpoch();
                }
            }
        }
        return key;
    }
};

// Classifies the first span against the second by comparing starts, then ends. The result has a
// direction: an all-day Monday from 00:00 against a timed Monday 10:00 gives StartsEarlier |
// SameSpan | EndsLater, while the swapped call gives WithinSpan alone. Callers treat only a result
// of exactly SameSpan as a tie, so any extra or absent bit means the spans differ.
int spanRelation(const SpanKey &first, const SpanKey &second)
{
    const qint64 start1 = first.start;
    const qint64 start2 = second.start;
    // Two instants either coincide or lie apart, so the ends need no look. Below this block at
    // least one side is all-day.
    if (!first.allDay && !second.allDay) {
        if (start1 == start2) {
            return SameSpan;
        }
        return start1 < start2 ? StartsEarlier : EndsLater;
    }

    const qint64 end1 = first.end;
    const qint64 end2 = second.end;
    if (start1 == start2) {
        // A timed first value implies an all-day second one, and the instant touches just the
        // start of that day: 00:00 against the same date gives CoversStart.
        if (!first.allDay) {
            return CoversStart;
        }
        if (end1 == end2) {
            return SameSpan;
        }
        // An all-day first value against a timed 00:00 of the same date takes the second branch,
        // as it covers the whole instant and goes on past it. The first branch needs a second
        // all-day value that ends later.
        return end1 < end2 ? (CoversStart | WithinSpan) : (SameSpan | EndsLater);
    }
    if (start1 < start2) {
        // A timed first value always leaves here because its end is its start, so the cases below
        // have an all-day first value.
        if (end1 < start2) {
            return StartsEarlier;
        }
        // Equal ends must be tested before end1 == start2. For a timed second value start2 and
        // end2 are the same instant, and a first span ending there covers all of it, not just its
        // start.
        if (end1 == end2) {
            return StartsEarlier | SameSpan;
        }
        if (end1 == start2) {
            return StartsEarlier | CoversStart;
        }
        // A partial overlap, which takes two all-day values. The same date at UTC+2 and at UTC is
        // an example: the first starts and ends two hours before the second.
        if (end1 < end2) {
            return StartsEarlier | CoversStart | WithinSpan;
        }
        return StartsEarlier | SameSpan | EndsLater;
    }
    // A timed second value always leaves here, since start1 > start2 and its end is its start. The
    // cases below have an all-day second value.
    if (start1 > end2) {
        return EndsLater;
    }
    // The first value begins on the last millisecond of the second's day. A timed one also ends
    // there and gives CoversEnd alone.
    if (start1 == end2) {
        return end1 == end2 ? CoversEnd : (CoversEnd | EndsLater);
    }
    if (end1 == end2) {
        return WithinSpan | CoversEnd;
    }
    // The usual case of a timed value during an all-day one, such as 10:00 on that date.
    if (end1 < end2) {
        return WithinSpan;
    }
    // The mirror of the partial overlap above: a date at UTC against the same date at UTC+2 starts
    // inside the second span and ends two hours after it.
    return WithinSpan | CoversEnd | EndsLater;
}

template <typename T, typename Less>
QList<T> sortList(QList<T> &&list, Less less)
{
    // Sorts in place and reads the compared fields again at each comparison, unlike sortByKey(),
    // which caches them.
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
    // Two null pointers give false in both directions and so count as equivalent. Past this test
    // both pointers can be dereferenced, which is why the field comparators take references and
    // need no null checks.
    if (!a || !b) {
        return !a && b;
    }
    return compare(*a, *b);
}

template <typename T, typename Compare>
bool descending(const QSharedPointer<T> &a, const QSharedPointer<T> &b, Compare compare)
{
    // A real pointer precedes a null one, and two nulls again give false. This wrapper has to be
    // paired with a comparator of the "More" kind; with a "Less" one the nulls would go last while
    // the rest ascended.
    if (!a || !b) {
        return a && !b;
    }
    return compare(*a, *b);
}

// Summaries that differ only in case, such as "Lunch" and "lunch", are equivalent here, and an
// unstable sort may leave them in either order.
bool summaryLess(const Incidence &a, const Incidence &b)
{
    return QString::compare(a.summary(), b.summary(), Qt::CaseInsensitive) < 0;
}

bool summaryMore(const Incidence &a, const Incidence &b)
{
    return QString::compare(a.summary(), b.summary(), Qt::CaseInsensitive) > 0;
}

// Orders a before b when part of a lies before b's start or a includes that start. Only a relation
// of exactly SameSpan goes to the summaries. An all-day Monday against Monday 10:00 has
// StartsEarlier set and comes first; the swapped call yields WithinSpan, which matches neither
// bit.
bool dateLess(const Incidence &a, const QDateTime &dtA, const Incidence &b, const QDateTime &dtB)
{
    const int relation = compareDateTimes(dtA, a.allDay(), dtB, b.allDay());
    if (relation == SameSpan) {
        return summaryLess(a, b);
    }
    return (relation & (StartsEarlier | CoversStart)) != 0;
}

// Tests the end bits instead of negating dateLess(), so it isn't its exact reverse. An all-day
// Monday against Monday 10:00 has EndsLater set and comes first here as well, so the all-day value
// leads in both directions.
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

// The incidence's all-day flag is applied to its creation time too, so for an all-day incidence
// that time spans from the creation instant to the end of its date. createdKey() follows the same
// rule.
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
    // Categories compare case-sensitively, unlike the summaries that break a tie.
    const int result = QString::compare(a.categoriesStr(), b.categoriesStr(), Qt::CaseSensitive);
    return result == 0 ? summaryLess(a, b) : result < 0;
}

bool categoriesMore(const Incidence &a, const Incidence &b)
{
    const int result = QString::compare(a.categoriesStr(), b.categoriesStr(), Qt::CaseSensitive);
    return result == 0 ? summaryMore(a, b) : result > 0;
}

// The incidences are passed along only to break a tie between equal numbers by summary.
bool intLess(int a, int b, const Incidence &ia, const Incidence &ib)
{
    return a == b ? summaryLess(ia, ib) : a < b;
}

bool intMore(int a, int b, const Incidence &ia, const Incidence &ib)
{
    return a == b ? summaryMore(ia, ib) : a > b;
}

// One element of a keyed sort: its key, computed once, and its place in the input.
struct SortEntry
{
    // Keeps its invalid default when the sort is by summary or the due date is missing; the
    // comparators used in those cases don't read it.
    SpanKey key;
    QString summary;
    // Null stands for a null pointer in the input. The entry comparators only test this pointer
    // and never dereference it.
    const Incidence *incidence = nullptr;
    // The entries themselves are reordered by the sort, so this is what leads back to the element
    // in the input list.
    qsizetype index = 0;
    bool missing = false; // a to-do without a due date
};

using EntryLess = bool (*)(const SortEntry &, const SortEntry &);

// The same answers as dateLess()/dateMore() and the shared-pointer wrappers around them.
bool entryDateLess(const SortEntry &a, const SortEntry &b)
{
    // Nulls must be settled before the keys are compared, because a null entry carries the same
    // invalid key as an incidence without a valid date.
    if (!a.incidence || !b.incidence) {
        return !a.incidence && b.incidence;
    }
    const int relation = spanRelation(a.key, b.key);
    if (relation == SameSpan) {
        return QString::compare(a.summary, b.summary, Qt::CaseInsensitive) < 0;
    }
    return (relation & (StartsEarlier | CoversStart)) != 0;
}

bool entryDateMore(const SortEntry &a, const SortEntry &b)
{
    if (!a.incidence || !b.incidence) {
        return a.incidence && !b.incidence;
    }
    const int relation = spanRelation(a.key, b.key);
    if (relation == SameSpan) {
        return QString::compare(a.summary, b.summary, Qt::CaseInsensitive) > 0;
    }
    return (relation & (CoversEnd | EndsLater)) != 0;
}

bool entrySummaryLess(const SortEntry &a, const SortEntry &b)
{
    if (!a.incidence || !b.incidence) {
        return !a.incidence && b.incidence;
    }
    return QString::compare(a.summary, b.summary, Qt::CaseInsensitive) < 0;
}

bool entrySummaryMore(const SortEntry &a, const SortEntry &b)
{
    if (!a.incidence || !b.incidence) {
        return a.incidence && !b.incidence;
    }
    return QString::compare(a.summary, b.summary, Qt::CaseInsensitive) > 0;
}

bool entryDueLess(const SortEntry &a, const SortEntry &b)
{
    if (!a.incidence || !b.incidence) {
        return !a.incidence && b.incidence;
    }
    // Testing a first makes two to-dos without a due date equivalent, since both orders give
    // false. Their summaries are not compared.
    if (a.missing) {
        return false;
    }
    if (b.missing) {
        return true;
    }
    return entryDateLess(a, b);
}

bool entryDueMore(const SortEntry &a, const SortEntry &b)
{
    if (!a.incidence || !b.incidence) {
        return a.incidence && !b.incidence;
    }
    // The tests are in the opposite order to entryDueLess() because undated to-dos come first
    // here. Checking b first still gives false when both are missing.
    if (b.missing) {
        return false;
    }
    if (a.missing) {
        return true;
    }
    return entryDateMore(a, b);
}

// Sorts by keys computed once per element (a date and the summary), then moves the elements into that order.
template <typename T, typename KeyOf>
QList<QSharedPointer<T>> sortByKey(QList<QSharedPointer<T>> &&list, KeyOf keyOf, EntryLess less)
{
    if (list.size() < 2) {
        return std::move(list);
    }
    std::vector<SortEntry> entries(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        SortEntry &entry = entries[size_t(i)];
        entry.index = i;
        // A null element keeps its default entry apart from the index, so keyOf is called only
        // with a real incidence.
        if (const T *item = list.at(i).data()) {
            entry.incidence = item;
            entry.summary = item->summary();
            keyOf(*item, entry);
        }
    }
    // The sort moves the small entries and leaves the shared pointers in place. Whatever order the
    // comparator produces, each index is still present exactly once.
    Sorting::introSort(entries.data(), entries.data() + entries.size(), less);
    QList<QSharedPointer<T>> sorted;
    sorted.reserve(list.size());
    for (const SortEntry &entry : entries) {
        // Each element is moved out once. The non-const access detaches a shared list first, so
        // another holder of the same list keeps its pointers.
        sorted.append(std::move(list[entry.index]));
    }
    return sorted;
}

// For summary sorts: sortByKey() has already stored the summary, and the span key goes unread.
void noKey(const Incidence &, SortEntry &)
{
}

// Takes the Incidence base, so the same function serves events, to-dos and journals.
void startKey(const Incidence &incidence, SortEntry &entry)
{
    entry.key = SpanKey::of(incidence.dtStart(), incidence.allDay());
}

void endKey(const Event &event, SortEntry &entry)
{
    entry.key = SpanKey::of(event.dtEnd(), event.allDay());
}

void dueKey(const Todo &todo, SortEntry &entry)
{
    entry.missing = !todo.hasDueDate();
    // Without a due date the key stays invalid. entryDueLess() and entryDueMore() check the
    // missing flag before they reach the key, so such a to-do isn't ordered as an invalid date.
    if (!entry.missing) {
        entry.key = SpanKey::of(todo.dtDue(false), todo.allDay());
    }
}

void createdKey(const Incidence &incidence, SortEntry &entry)
{
    entry.key = SpanKey::of(incidence.created(), incidence.allDay());
}

} // namespace

// Builds both keys on each call. The list sorts avoid that cost by keeping a SpanKey per element
// and calling spanRelation() directly, so a change to the relation rules belongs there, where it
// reaches both paths.
int compareDateTimes(const QDateTime &dt1, bool allDay1, const QDateTime &dt2, bool allDay2)
{
    return spanRelation(SpanKey::of(dt1, allDay1), SpanKey::of(dt2, allDay2));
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
    // dtEnd() is read through Event, so the lambda takes events and dateLess() then uses them as
    // incidences for the all-day flag and summary.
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
        // This order of tests gives false for two undated to-dos whichever comes first.
        // entryDueLess() repeats the rule for sortTodos(), and the two must change together.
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
        // Undated to-dos lead in descending order, so b is checked first; two undated ones still
        // give false.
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
    // Priority 0 comes last in this direction: 9, 5, 1, 0.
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
    // A journal's date is its start date-time, the same value sortJournals() uses through
    // startKey().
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
    // Any direction other than SortAscending is handled as descending.
    const bool up = direction == SortAscending;
    switch (field) {
    case EventSortByStart:
        return sortByKey(std::move(events), startKey, up ? entryDateLess : entryDateMore);
    case EventSortByEnd:
        return sortByKey(std::move(events), endKey, up ? entryDateLess : entryDateMore);
    case EventSortBySummary:
        return sortByKey(std::move(events), noKey, up ? entrySummaryLess : entrySummaryMore);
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
        return sortByKey(std::move(todos), startKey, up ? entryDateLess : entryDateMore);
    case TodoSortByDue:
        return sortByKey(std::move(todos), dueKey, up ? entryDueLess : entryDueMore);
    case TodoSortByPriority:
        // Priority and percentage use the pointer comparators through sortList(), so summaries are
        // fetched only when two numbers are equal.
        return sortList(std::move(todos), up ? Todos::priorityLessThan : Todos::priorityMoreThan);
    case TodoSortByPercent:
        return sortList(std::move(todos), up ? Todos::percentLessThan : Todos::percentMoreThan);
    case TodoSortBySummary:
        return sortByKey(std::move(todos), noKey, up ? entrySummaryLess : entrySummaryMore);
    case TodoSortByCreated:
        return sortByKey(std::move(todos), createdKey, up ? entryDateLess : entryDateMore);
    case TodoSortByCategories:
        // Each to-do taken as an incidence, without building a shared pointer per comparison.
        if (up) {
            return sortList(std::move(todos),
                            [](const QSharedPointer<Todo> &a, const QSharedPointer<Todo> &b) {
                                // ascending() deals with null to-dos before categoriesLess() sees
                                // them as incidences.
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
    // As in the other sorts, the direction picks a comparator of its own; reversing an ascending
    // result would move all-day entries behind the timed ones of their day.
    const bool up = direction == SortAscending;
    switch (field) {
    case JournalSortByDate:
        return sortByKey(std::move(journals), startKey, up ? entryDateLess : entryDateMore);
    case JournalSortBySummary:
        return sortByKey(std::move(journals), noKey, up ? entrySummaryLess : entrySummaryMore);
    case JournalSortNone:
        break;
    }
    return std::move(journals);
}

} // namespace Sorting

} // namespace Ordalis
