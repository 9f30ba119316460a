// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_OCCURRENCEITERATOR_H
#define ORDALIS_OCCURRENCEITERATOR_H

#include "ordalis_export.h"

#include <QDateTime>
#include <QSharedPointer>

#include <memory>

namespace Ordalis {

class Calendar;
class Incidence;
class OccurrenceIteratorPrivate;

/**
 * Walks the occurrences of a calendar's incidences in a time range, one per next(), with
 * recurrences expanded and exceptions in place of the occurrences they replace. The list is
 * built once by the constructor; later changes of the calendar do not reach it. Occurrences
 * come incidence by incidence (events, then to-dos, then journals), not sorted by time.
 * A recurring incidence gives the occurrences whose series time lies in the range and those
 * from before it that overlap the range (still going on at its start, or moved into it by an
 * exception). The iterator keeps the incidences it lists alive.
 */
class ORDALIS_EXPORT OccurrenceIterator
{
public:
    /** Every event, to-do and journal of @p calendar in [@p start, @p end] that its filter keeps. */
    OccurrenceIterator(const Calendar &calendar, const QDateTime &start, const QDateTime &end);
    /**
     * The occurrences of @p incidence alone in [@p start, @p end], with its exceptions looked up
     * in @p calendar. No filter applies; a null incidence or an exception gives nothing.
     */
    OccurrenceIterator(const Calendar &calendar, const QSharedPointer<Incidence> &incidence,
                       const QDateTime &start, const QDateTime &end);
    ~OccurrenceIterator();

    /** True while occurrences remain after the current one. */
    bool hasNext() const;
    /** Makes the next occurrence current; with none left, the current one becomes empty. */
    void next();

    /** The incidence that applies to the current occurrence: the series or its exception. */
    QSharedPointer<Incidence> incidence() const;
    QDateTime occurrenceStartDate() const;
    /** Invalid when the incidence has neither an end nor a duration. */
    QDateTime occurrenceEndDate() const;
    /** The series' time of the current occurrence; invalid for a non-recurring incidence. */
    QDateTime recurrenceId() const;

private:
    Q_DISABLE_COPY(OccurrenceIterator)
    std::unique_ptr<OccurrenceIteratorPrivate> d;
};

} // namespace Ordalis

#endif
