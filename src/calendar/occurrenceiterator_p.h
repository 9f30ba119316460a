// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_OCCURRENCEITERATOR_P_H
#define ORDALIS_OCCURRENCEITERATOR_P_H

#include "incidence.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>

namespace Ordalis {

class Calendar;

class OccurrenceIteratorPrivate
{
public:
    struct Occurrence
    {
        QSharedPointer<Incidence> incidence;
        QDateTime recurrenceId;
        QDateTime startDate;
        QDateTime endDate;
    };

    OccurrenceIteratorPrivate(const QDateTime &rangeStart, const QDateTime &rangeEnd);

    // The calendar is only read while the list is built; it is not kept.
    void build(const Calendar &calendar, const QList<QSharedPointer<Incidence>> &incidences);
    void addRecurring(const Calendar &calendar, const QSharedPointer<Incidence> &series);
    bool isHidden(const Calendar &calendar, const QSharedPointer<Incidence> &applying,
                  const QDateTime &seriesTime) const;
    // Whether an occurrence that starts before the range still overlaps it.
    bool overlapsRange(const QDateTime &occurrenceStart, const QDateTime &occurrenceEnd,
                       bool allDay) const;

    QDateTime start;
    QDateTime end;
    QList<Occurrence> occurrences;
    qsizetype position = 0;
    Occurrence current;
    bool hideCompletedTodos = false;
};

} // namespace Ordalis

#endif
