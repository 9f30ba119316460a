// SPDX-License-Identifier: LGPL-2.1-or-later
#include "occurrenceiterator.h"

#include "calendar.h"
#include "calfilter.h"
#include "datetimeutils_p.h"
#include "event.h"
#include "incidence.h"
#include "journal.h"
#include "limits_p.h"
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
    // A duration wins over an end date when an incidence has both, and longestSpan() makes the
    // same choice, so the look-back there matches the ends computed here.
    if (incidence.hasDuration()) {
        return incidence.duration().end(start);
    }
    const QDateTime end = incidence.dateTime(IncidenceBase::RoleEnd);
    if (end.isValid()) {
        // The length is carried over as elapsed seconds. An incidence from 10:00 to 11:30 gives
        // 5400, so an occurrence starting at 14:00 ends at 15:30.
        return start.addSecs(incidence.dtStart().secsTo(end));
    }
    return {};
}

// How long an occurrence of @p incidence lasts at most, in seconds. Generous where calendar days
// are counted: a day across a transition has 23 or 25 hours.
qint64 longestSpan(const Incidence &incidence)
{
    qint64 secs = 0;
    if (incidence.hasDuration()) {
        const Duration length = incidence.duration();
        // A daily duration gets one spare hour for a 25-hour day: 2 days count as 2 * 86400 + 3600
        // = 176400 seconds. Too large a result merely fetches extra candidates, which
        // overlapsRange() drops again; too small a one would lose occurrences.
        secs = length.isDaily() ? qint64(length.value()) * SecsPerDay + 3600 : length.value();
    } else {
        const QDateTime start = incidence.dtStart();
        const QDateTime end = incidence.dateTime(IncidenceBase::RoleEnd);
        if (start.isValid() && end.isValid()) {
            secs = start.secsTo(end);
        }
    }
    // Matches overlapsRange(), which stretches an all-day occurrence to the midnight after its
    // last day.
    if (incidence.allDay()) {
        secs += SecsPerDay + 3600;
    }
    // An end before the start would give a negative span and move the look-back in addRecurring()
    // past the range start, so it is raised to zero.
    return std::max<qint64>(secs, 0);
}

} // namespace

OccurrenceIteratorPrivate::OccurrenceIteratorPrivate(const QDateTime &rangeStart,
                                                     const QDateTime &rangeEnd)
    : start(rangeStart),
      end(rangeEnd)
{
}

// Decides per occurrence, which a filter working on whole incidences cannot do. It reads
// hideCompletedTodos, so build() has to set that flag before expanding any series.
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
        // An exception whose series is not in the calendar stays visible.
        return main && main->isCompleted();
    }
    if (todo->recurs()) {
        // Occurrences before the current one have been completed already. The current one is
        // still open, so it is compared by its series time, not against its own due time.
        return seriesTime < todo->dtRecurrence();
    }
    return false;
}

bool OccurrenceIteratorPrivate::overlapsRange(const QDateTime &occurrenceStart,
                                              const QDateTime &occurrenceEnd, bool allDay) const
{
    // Both bounds are inclusive for the start: an occurrence beginning exactly at the range end
    // still counts, and one beginning inside the range needs no end at all.
    if (!occurrenceStart.isValid() || occurrenceStart > end) {
        return false;
    }
    if (occurrenceStart >= start) {
        return true;
    }
    if (!occurrenceEnd.isValid()) {
        return false;
    }
    // An all-day occurrence lasts to the end of its last day.
    const QDateTime until = allDay ? DateTimeUtils::makeDateTimeLike(
                                    occurrenceEnd.date().addDays(1), QTime(0, 0), occurrenceEnd)
                                   : occurrenceEnd;
    // The comparison is strict, so an occurrence ending exactly when the range starts is left out.
    // An all-day one whose last day is 5 March runs until 6 March 00:00 and therefore overlaps a
    // range starting at 5 March 18:00.
    return until > start;
}

// Expands one series in three steps: collect its exceptions by series time, work out how far
// before the range to search, then walk the series times in order while tracking which incidence
// applies and by how much it is shifted.
void OccurrenceIteratorPrivate::addRecurring(const Calendar &calendar,
                                             const QSharedPointer<Incidence> &series)
{
    // Sorted by series time, which the search for the exception in force at the first occurrence
    // relies on. Two exceptions for the same instant share a key, and the one inserted last stays.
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
    // Occurrences from before the range that are still going on at its start, or that an
    // exception moved into it, belong to it too: look back as far as the longest of them.
    qint64 reach = longestSpan(*series);
    // Starts at zero, so exceptions moved to an earlier time do not shorten the look-back.
    qint64 largestShift = 0;
    for (const QSharedPointer<Incidence> &exception : std::as_const(exceptions)) {
        const qint64 shift = exception->recurrenceId().secsTo(exception->dtStart());
        // An exception moved 2 days later and lasting 1 hour needs 172800 + 3600 = 176400 seconds:
        // its series time may lie 49 hours before the moment it ends.
        reach = std::max(reach, shift + longestSpan(*exception));
        largestShift = std::max(largestShift, shift);
    }
    const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
    for (const QDateTime &rDateTime : rDateTimes) {
        const Period period = recurrence->rDateTimePeriod(rDateTime);
        if (period.isValid()) {
            // An extra date can carry its own period, which may outlast the incidence's normal
            // length.
            reach = std::max(reach, largestShift + rDateTime.secsTo(period.end()));
        }
    }
    // The look-back is capped to keep the date arithmetic bounded; if the result is still not a
    // valid date, the search begins at the range start.
    const QDateTime from = start.addSecs(-std::min(reach, MaxAbsDays * SecsPerDay));
    const QList<QDateTime> times = recurrence->timesInInterval(from.isValid() ? from : start, end);

    // A this-and-future exception of an earlier occurrence is still in force at the first one.
    QSharedPointer<Incidence> lastInstance = series;
    qint64 lastOffset = 0;
    if (!times.isEmpty()) {
        for (auto it = exceptions.cbegin(); it != exceptions.cend() && it.key() < times.first();
             ++it) {
            // Later matches overwrite earlier ones, so the nearest preceding exception wins: with
            // this-and-future exceptions on 3 and 7 March and a first time of 10 March, the one of
            // 7 March applies. One whose time is no longer part of the series is ignored.
            if (it.value()->thisAndFuture() && recurrence->recursAt(it.key())) {
                lastInstance = it.value();
                lastOffset = it.value()->recurrenceId().secsTo(it.value()->dtStart());
            }
        }
    }
    // These two describe the occurrence at hand, while lastInstance and lastOffset remember what
    // to return to after an exception that covers a single occurrence.
    QSharedPointer<Incidence> applying = lastInstance;
    qint64 offset = lastOffset;
    for (const QDateTime &time : times) {
        QDateTime occurrenceStart = time;
        bool reset = false;
        const auto found = exceptions.constFind(time);
        if (found != exceptions.constEnd()) {
            const QSharedPointer<Incidence> &exception = found.value();
            applying = exception;
            occurrenceStart = exception->dtStart();
            // For a 10:00 occurrence moved to 11:30 the offset is 5400 seconds. If the exception
            // is this-and-future, the following 10:00 times also start at 11:30.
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
        const Period period = recurrence->rDateTimePeriod(occurrenceStart);
        // A period fixes the end itself, so it replaces the incidence's own length and also
        // switches off the all-day extension below.
        const QDateTime occurrenceEndDate =
                period.isValid() ? period.end() : occurrenceEnd(*applying, occurrenceStart);
        // A series time inside the range is enough, even if an exception moved the occurrence
        // elsewhere. Times found by the look-back must really overlap the range.
        const bool listed = !time.isValid() || time >= start
                || overlapsRange(occurrenceStart, occurrenceEndDate,
                                 applying->allDay() && !period.isValid());
        if (listed && !isHidden(calendar, applying, time)) {
            occurrences.append({applying, time, occurrenceStart, occurrenceEndDate});
        }
        // Must come after the append, which still needs the single exception as the applying
        // incidence.
        if (reset) {
            applying = lastInstance;
            offset = lastOffset;
        }
    }
}

// Both constructors end here. The calendar's filter is read again for completed to-dos, so their
// finished occurrences are also left out when a single incidence is expanded.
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
            // Gives one entry with an invalid series time. No range check happens at this point;
            // the calendar-wide constructor has already selected by day.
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

    // Selection is by whole days in the zone of the range start, and overlapping those days is
    // sufficient.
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
        // The day is taken in the range's zone: a journal at 23:30 UTC on 4 March belongs to 5
        // March in a zone one hour ahead.
        const QDate date =
                zone.isValid() ? journalStart.toTimeZone(zone).date() : journalStart.date();
        if (date >= start.date() && date <= end.date()) {
            journals.append(journal);
        }
    }
    // Filtering comes before expansion, so a rejected incidence is never expanded.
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

// Defined here because the unique_ptr needs the complete private class to delete it, and the
// public header just declares that class.
OccurrenceIterator::~OccurrenceIterator() = default;

bool OccurrenceIterator::hasNext() const
{
    return d->position < d->occurrences.size();
}

void OccurrenceIterator::next()
{
    // The position is the index of the occurrence to hand out next, so next() has to be called
    // once before the first occurrence can be read.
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
