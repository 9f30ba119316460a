// SPDX-License-Identifier: LGPL-2.1-or-later
#include "occurrenceiterator.h"

#include "calendar.h"
#include "calfilter.h"
#include "event.h"
#include "incidence.h"
#include "journal.h"
#include "occurrenceiterator_p.h"
#include "period.h"
#include "recurrence.h"
#include "todo.h"

#include <QMap>

namespace Ordalis {

namespace {

// The end of an occurrence of @p incidence that starts at @p start, or invalid without a length.
QDateTime occurrenceEnd(const Incidence &incidence, const QDateTime &start)
{
    if (incidence.hasDuration()) {
        return incidence.duration().end(start);
    }
    const QDateTime end = incidence.dateTime(IncidenceBase::RoleEnd);
    if (end.isValid()) {
        return start.addSecs(incidence.dtStart().secsTo(end));
    }
    return {};
}

} // namespace

OccurrenceIteratorPrivate::OccurrenceIteratorPrivate(const QDateTime &rangeStart,
                                                     const QDateTime &rangeEnd)
    : start(rangeStart),
      end(rangeEnd)
{
}

bool OccurrenceIteratorPrivate::isHidden(const Calendar &calendar,
                                         const QSharedPointer<Incidence> &applying,
                                         const QDateTime &seriesTime) const
{
    if (!hideCompletedTodos || applying->type() != IncidenceBase::TypeTodo) {
        return false;
    }
    const auto todo = applying.staticCast<Todo>();
    if (todo->hasRecurrenceId()) {
        // An exception counts as done once its whole series is.
        const QSharedPointer<Todo> main = calendar.todo(todo->uid(), QDateTime());
        return main && main->isCompleted();
    }
    if (todo->recurs()) {
        // Occurrences before the current one have been completed already. The current one is
        // still open, so it is compared by its series time, not against its own due time.
        return seriesTime < todo->dtRecurrence();
    }
    return false;
}

void OccurrenceIteratorPrivate::addRecurring(const Calendar &calendar,
                                             const QSharedPointer<Incidence> &series)
{
    QMap<QDateTime, QSharedPointer<Incidence>> exceptions;
    const QDateTime recurrenceStart = series->dateTime(IncidenceBase::RoleRecurrenceStart);
    if (recurrenceStart.isValid()) {
        const QList<QSharedPointer<Incidence>> instances = calendar.instances(series);
        for (const QSharedPointer<Incidence> &instance : instances) {
            // QDateTime orders by instant, so a recurrence id given in another zone still
            // finds the series time it replaces.
            exceptions.insert(instance->recurrenceId().toTimeZone(recurrenceStart.timeZone()),
                              instance);
        }
    }

    const Recurrence *recurrence = series->recurrence();
    const QList<QDateTime> times = recurrence->timesInInterval(start, end);

    QSharedPointer<Incidence> applying = series;
    QSharedPointer<Incidence> lastInstance = series;
    qint64 offset = 0;
    qint64 lastOffset = 0;
    for (const QDateTime &time : times) {
        QDateTime occurrenceStart = time;
        bool reset = false;
        const auto found = exceptions.constFind(time);
        if (found != exceptions.constEnd()) {
            const QSharedPointer<Incidence> &exception = found.value();
            applying = exception;
            occurrenceStart = exception->dtStart();
            offset = exception->recurrenceId().secsTo(exception->dtStart());
            if (exception->thisAndFuture()) {
                lastInstance = exception;
                lastOffset = offset;
            } else {
                reset = true;
            }
        } else if (applying != series) {
            occurrenceStart = time.addSecs(offset);
        }
        if (!isHidden(calendar, applying, time)) {
            const Period period = recurrence->rDateTimePeriod(occurrenceStart);
            const QDateTime occurrenceEndDate =
                    period.isValid() ? period.end() : occurrenceEnd(*applying, occurrenceStart);
            occurrences.append({applying, time, occurrenceStart, occurrenceEndDate});
        }
        if (reset) {
            applying = lastInstance;
            offset = lastOffset;
        }
    }
}

void OccurrenceIteratorPrivate::build(const Calendar &calendar,
                                      const QList<QSharedPointer<Incidence>> &incidences)
{
    const CalFilter *filter = calendar.filter();
    hideCompletedTodos = filter && filter->isEnabled()
            && (filter->criteria() & CalFilter::ExcludeCompletedTodos);
    for (const QSharedPointer<Incidence> &incidence : incidences) {
        if (!incidence || incidence->hasRecurrenceId()) {
            // Exceptions are reached through their series.
            continue;
        }
        if (incidence->recurs()) {
            addRecurring(calendar, incidence);
        } else {
            occurrences.append({incidence, QDateTime(), incidence->dtStart(),
                                incidence->dateTime(IncidenceBase::RoleEnd)});
        }
    }
}

OccurrenceIterator::OccurrenceIterator(const Calendar &calendar, const QDateTime &start,
                                       const QDateTime &end)
    : d(new OccurrenceIteratorPrivate(start, end))
{
    const CalFilter *filter = calendar.filter();
    const QTimeZone zone = start.timeZone();

    QList<QSharedPointer<Event>> events = calendar.rawEvents(start.date(), end.date(), zone, false);
    QList<QSharedPointer<Todo>> todos = calendar.rawTodos(start.date(), end.date(), zone, false);
    QList<QSharedPointer<Journal>> journals;
    const QList<QSharedPointer<Journal>> allJournals =
            calendar.rawJournals(JournalSortNone, SortAscending);
    for (const QSharedPointer<Journal> &journal : allJournals) {
        const QDateTime journalStart = journal->dtStart();
        if (!journalStart.isValid()) {
            continue;
        }
        const QDate date =
                zone.isValid() ? journalStart.toTimeZone(zone).date() : journalStart.date();
        if (date >= start.date() && date <= end.date()) {
            journals.append(journal);
        }
    }
    if (filter) {
        filter->apply(&events);
        filter->apply(&todos);
        filter->apply(&journals);
    }
    d->build(calendar, Calendar::mergeIncidenceList(events, todos, journals));
}

OccurrenceIterator::OccurrenceIterator(const Calendar &calendar,
                                       const QSharedPointer<Incidence> &incidence,
                                       const QDateTime &start, const QDateTime &end)
    : d(new OccurrenceIteratorPrivate(start, end))
{
    if (incidence) {
        d->build(calendar, {incidence});
    }
}

OccurrenceIterator::~OccurrenceIterator() = default;

bool OccurrenceIterator::hasNext() const
{
    return d->position < d->occurrences.size();
}

void OccurrenceIterator::next()
{
    if (d->position < d->occurrences.size()) {
        d->current = d->occurrences.at(d->position++);
    } else {
        d->current = {};
    }
}

QSharedPointer<Incidence> OccurrenceIterator::incidence() const
{
    return d->current.incidence;
}

QDateTime OccurrenceIterator::occurrenceStartDate() const
{
    return d->current.startDate;
}

QDateTime OccurrenceIterator::occurrenceEndDate() const
{
    return d->current.endDate;
}

QDateTime OccurrenceIterator::recurrenceId() const
{
    return d->current.recurrenceId;
}

} // namespace Ordalis
