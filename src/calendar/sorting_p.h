// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_SORTING_P_H
#define ORDALIS_SORTING_P_H

#include "ordalis.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>

#include <utility>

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
int compareDateTimes(const QDateTime &dt1, bool allDay1, const QDateTime &dt2, bool allDay2);

/**
 * The sorting behind Calendar::sortEvents(), sortTodos() and sortJournals(): sort the list with
 * the comparator the field and direction select and return it. Unknown fields and
 * EventSortNone (and its siblings) return the list unchanged.
 */
namespace Sorting {
QList<QSharedPointer<Event>> sortEvents(QList<QSharedPointer<Event>> &&events, EventSortField field,
                                        SortDirection direction);
QList<QSharedPointer<Todo>> sortTodos(QList<QSharedPointer<Todo>> &&todos, TodoSortField field,
                                      SortDirection direction);
QList<QSharedPointer<Journal>> sortJournals(QList<QSharedPointer<Journal>> &&journals,
                                            JournalSortField field, SortDirection direction);

/**
 * Introspective sort of [first, last) that stays in bounds and terminates for any comparator,
 * even one that is not a strict weak order (the date comparators, where an all-day value and
 * a timed value with the same start can each come first) or not even consistent. Unstable.
 */
template <typename T, typename Less>
void introSort(T *first, T *last, Less less);

namespace Detail {

constexpr qsizetype SmallSortSize = 16;

template <typename T, typename Less>
void insertionSort(T *first, T *last, Less less)
{
    for (T *i = first + 1; i < last; ++i) {
        T value = std::move(*i);
        T *j = i;
        while (j > first && less(value, *(j - 1))) {
            *j = std::move(*(j - 1));
            --j;
        }
        *j = std::move(value);
    }
}

template <typename T, typename Less>
void siftDown(T *base, qsizetype root, qsizetype size, Less less)
{
    for (;;) {
        qsizetype child = 2 * root + 1;
        if (child >= size) {
            return;
        }
        if (child + 1 < size && less(base[child], base[child + 1])) {
            ++child;
        }
        if (!less(base[root], base[child])) {
            return;
        }
        std::swap(base[root], base[child]);
        root = child;
    }
}

template <typename T, typename Less>
void heapSort(T *first, T *last, Less less)
{
    const qsizetype size = last - first;
    for (qsizetype i = size / 2 - 1; i >= 0; --i) {
        siftDown(first, i, size, less);
    }
    for (qsizetype end = size - 1; end > 0; --end) {
        std::swap(first[0], first[end]);
        siftDown(first, 0, end, less);
    }
}

// Moves the median of first[1], the middle and the last element to first[0], partitions the
// rest around it and returns the pivot's final place. Needs at least three elements. Every
// scan checks its bound instead of relying on a sentinel the comparator might not respect.
template <typename T, typename Less>
T *partition(T *first, T *last, Less less)
{
    T *a = first + 1;
    T *b = first + (last - first) / 2;
    T *c = last - 1;
    if (less(*b, *a)) {
        std::swap(a, b);
    }
    if (less(*c, *b)) {
        b = less(*c, *a) ? a : c;
    }
    std::swap(*first, *b);

    const T &pivot = *first;
    T *lo = first + 1;
    T *hi = last - 1;
    for (;;) {
        while (lo <= hi && less(*lo, pivot)) {
            ++lo;
        }
        while (lo <= hi && less(pivot, *hi)) {
            --hi;
        }
        if (lo >= hi) {
            break;
        }
        std::swap(*lo, *hi);
        ++lo;
        --hi;
    }
    std::swap(*first, *hi);
    return hi;
}

template <typename T, typename Less>
void introSortLoop(T *first, T *last, int depth, Less less)
{
    while (last - first > SmallSortSize) {
        if (depth-- == 0) {
            heapSort(first, last, less);
            return;
        }
        T *mid = partition(first, last, less);
        // Recurse into the smaller side so that the stack stays logarithmic.
        if (mid - first < last - mid) {
            introSortLoop(first, mid, depth, less);
            first = mid + 1;
        } else {
            introSortLoop(mid + 1, last, depth, less);
            last = mid;
        }
    }
    if (last - first > 1) {
        insertionSort(first, last, less);
    }
}

} // namespace Detail

template <typename T, typename Less>
void introSort(T *first, T *last, Less less)
{
    int depth = 0;
    for (qsizetype n = last - first; n > 1; n >>= 1) {
        depth += 2;
    }
    Detail::introSortLoop(first, last, depth, less);
}

} // namespace Sorting

} // namespace Ordalis

#endif
