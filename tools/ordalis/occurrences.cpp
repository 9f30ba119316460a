// SPDX-License-Identifier: LGPL-2.1-or-later
#include "occurrences.h"

#include "command.h"

#include <Ordalis/event.h>
#include <Ordalis/occurrenceiterator.h>
#include <Ordalis/period.h>
#include <Ordalis/recurrence.h>
#include <Ordalis/todo.h>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace OrdalisTool {

using Ordalis::Event;
using Ordalis::Incidence;
using Ordalis::IncidenceBase;
using Ordalis::Todo;

namespace {

// The range is walked in windows of this length, so that a dense rule over a long range never
// holds more than a window's occurrences.
constexpr qint64 WindowDays = 7;

// Whole days from @p from to @p to, never negative.
qint64 daysBetween(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid()) {
        return 0;
    }
    return std::max<qint64>(0, from.date().daysTo(to.date()));
}

// How long one occurrence of @p incidence may last, in seconds, generously.
qint64 longestSpan(const Incidence &incidence)
{
    qint64 secs = 0;
    const QDateTime start = incidence.dtStart();
    const QDateTime end = incidence.dateTime(IncidenceBase::RoleEnd);
    if (start.isValid() && end.isValid()) {
        secs = std::max<qint64>(0, start.secsTo(end));
    }
    if (incidence.hasDuration()) {
        secs = std::max<qint64>(secs, std::abs(qint64(incidence.duration().asSeconds())));
    }
    // All-day items and days across a clock change: a day and an hour more.
    return secs + 90000;
}

qint64 instantOf(const QDateTime &dt)
{
    return dt.isValid() ? dt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

bool Occurrence::isMoved() const
{
    if (!incidence || !incidence->hasRecurrenceId() || !recurrenceId.isValid()) {
        return false;
    }
    if (allDay) {
        return recurrenceId.date() != firstDay;
    }
    return recurrenceId != start;
}

bool Occurrence::isCancelled() const
{
    return incidence && incidence->status() == Incidence::StatusCanceled;
}

OccurrenceCollector::OccurrenceCollector(const Ordalis::Calendar &calendar, const QTimeZone &zone)
    : m_calendar(calendar),
      m_zone(zone)
{
    const QList<QSharedPointer<Incidence>> incidences = calendar.rawIncidences();
    for (const QSharedPointer<Incidence> &incidence : incidences) {
        if (!incidence) {
            continue;
        }
        if (incidence->hasRecurrenceId() || !incidence->recurs()) {
            // Exceptions are listed where they lie, whatever their series does.
            Occurrence occurrence;
            if (makeOccurrence(incidence, incidence->recurrenceId(), incidence->dtStart(),
                               incidence->dateTime(IncidenceBase::RoleEnd), &occurrence)) {
                m_single.append(occurrence);
            }
            continue;
        }
        Series series;
        series.incidence = incidence;
        series.first = incidence->dateTime(IncidenceBase::RoleRecurrenceStart);
        if (!series.first.isValid()) {
            continue;
        }
        const Ordalis::Recurrence *recurrence = incidence->recurrence();
        const QDateTime last = recurrence->endDateTime();
        if (last.isValid()) {
            // This-and-future exceptions shift the later occurrences, and RDATE periods may
            // outlast the event: the series reaches as far as the furthest of them.
            qint64 reach = longestSpan(*incidence);
            qint64 shift = 0;
            const QList<QSharedPointer<Incidence>> instances = calendar.instances(incidence);
            for (const QSharedPointer<Incidence> &instance : instances) {
                shift = std::max(shift, instance->recurrenceId().secsTo(instance->dtStart()));
                reach = std::max(reach, longestSpan(*instance));
            }
            const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
            for (const QDateTime &rDateTime : rDateTimes) {
                const Ordalis::Period period = recurrence->rDateTimePeriod(rDateTime);
                if (period.isValid()) {
                    reach = std::max(reach, rDateTime.secsTo(period.end()));
                }
            }
            series.last = last.addSecs(reach + shift);
        }
        m_series.append(series);
    }
    std::sort(m_single.begin(), m_single.end(), lessThan);
}

bool OccurrenceCollector::makeOccurrence(const QSharedPointer<Incidence> &incidence,
                                         const QDateTime &recurrenceId, const QDateTime &start,
                                         const QDateTime &end, Occurrence *result) const
{
    Occurrence o;
    o.incidence = incidence;
    o.recurrenceId = recurrenceId;
    o.allDay = incidence->allDay();
    QDateTime s = start;
    QDateTime e = end;
    qint64 spanDays = 0;
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent: {
        const auto event = incidence.staticCast<Event>();
        // All-day ends name the last day; the iterator's end for a duration is exclusive.
        spanDays = daysBetween(event->dtStart(), event->dtEnd());
        break;
    }
    case IncidenceBase::TypeTodo: {
        const auto todo = incidence.staticCast<Todo>();
        if (!todo->hasStartDate() && !todo->hasDueDate()) {
            return false;
        }
        if (!todo->hasStartDate()) {
            // Listed at its due date, which is also its end.
            if (!s.isValid()) {
                s = e;
            }
            e = s;
            o.startIsDue = true;
        } else if (!todo->hasDueDate()) {
            e = s;
            o.hasEnd = false;
        } else {
            spanDays = daysBetween(todo->dtStart(), todo->dtDue());
        }
        break;
    }
    case IncidenceBase::TypeJournal:
        e = s;
        o.hasEnd = false;
        break;
    case IncidenceBase::TypeFreeBusy:
        return false;
    }
    if (!s.isValid()) {
        return false;
    }
    if (o.allDay) {
        // Dates are the same day in every zone: they are taken as they are, not converted.
        o.firstDay = s.date();
        o.endDay = o.firstDay.addDays(spanDays + 1);
        o.start = startOfDay(o.firstDay, m_zone);
        o.end = startOfDay(o.endDay, m_zone);
        if (!o.start.isValid() || !o.end.isValid()) {
            return false;
        }
    } else {
        o.start = s.toTimeZone(m_zone);
        o.end = e.isValid() ? e.toTimeZone(m_zone) : o.start;
        // An end before the start (validate reports it) counts as no length here.
        if (o.end < o.start) {
            o.end = o.start;
        }
    }
    if (o.recurrenceId.isValid()) {
        o.recurrenceId = o.allDay ? o.recurrenceId : o.recurrenceId.toTimeZone(m_zone);
    }
    *result = o;
    return true;
}

bool OccurrenceCollector::overlaps(const Occurrence &occurrence, const QDateTime &start,
                                   const QDateTime &end, bool first)
{
    if (occurrence.start >= end) {
        return false;
    }
    if (occurrence.start >= start) {
        return true;
    }
    // Later windows take only what starts in them: the rest was listed by an earlier one.
    return first && occurrence.end > start;
}

bool OccurrenceCollector::lessThan(const Occurrence &a, const Occurrence &b)
{
    const qint64 as = a.start.toMSecsSinceEpoch();
    const qint64 bs = b.start.toMSecsSinceEpoch();
    if (as != bs) {
        return as < bs;
    }
    if (a.allDay != b.allDay) {
        return a.allDay;
    }
    const QString sa = a.incidence->summary();
    const QString sb = b.incidence->summary();
    if (const int c = sa.compare(sb, Qt::CaseInsensitive); c != 0) {
        return c < 0;
    }
    if (const int c = sa.compare(sb); c != 0) {
        return c < 0;
    }
    if (const int c = a.incidence->uid().compare(b.incidence->uid()); c != 0) {
        return c < 0;
    }
    if (a.incidence->type() != b.incidence->type()) {
        return a.incidence->type() < b.incidence->type();
    }
    return instantOf(a.recurrenceId) < instantOf(b.recurrenceId);
}

void OccurrenceCollector::collectWindow(const QDateTime &start, const QDateTime &end, bool first,
                                        QList<Occurrence> *batch) const
{
    // The single items are sorted by start: later windows look only at those starting in them;
    // the first also at everything earlier, which may still be going on.
    auto from = m_single.cbegin();
    if (!first) {
        from = std::lower_bound(
                m_single.cbegin(), m_single.cend(), start,
                [](const Occurrence &o, const QDateTime &t) { return o.start < t; });
    }
    for (auto it = from; it != m_single.cend() && it->start < end; ++it) {
        if (overlaps(*it, start, end, first)) {
            batch->append(*it);
        }
    }

    // The iterator's range includes its end; the window's does not.
    const QDateTime last = end.addMSecs(-1);
    for (const Series &series : m_series) {
        if (series.first > last || (series.last.isValid() && series.last < start)) {
            continue;
        }
        Ordalis::OccurrenceIterator it(m_calendar, series.incidence, start, last);
        while (it.hasNext()) {
            it.next();
            const QSharedPointer<Incidence> incidence = it.incidence();
            const QDateTime recurrenceId = it.recurrenceId();
            if (!incidence) {
                continue;
            }
            // An exception in its own place came from the single items already; what it
            // replaces is not listed at all.
            if (incidence->hasRecurrenceId() && recurrenceId.isValid()
                && recurrenceId == incidence->recurrenceId()) {
                continue;
            }
            Occurrence occurrence;
            if (makeOccurrence(incidence, recurrenceId, it.occurrenceStartDate(),
                               it.occurrenceEndDate(), &occurrence)
                && overlaps(occurrence, start, end, first)) {
                batch->append(occurrence);
            }
        }
    }
    std::sort(batch->begin(), batch->end(), lessThan);
}

void OccurrenceCollector::collect(
        const QDateTime &start, const QDateTime &end,
        const std::function<void(const QList<Occurrence> &, const QDateTime &, const QDateTime &)>
                &sink) const
{
    QDate day = start.toTimeZone(m_zone).date();
    QDateTime windowStart = start;
    bool first = true;
    while (windowStart < end) {
        day = day.addDays(WindowDays);
        QDateTime windowEnd = startOfDay(day, m_zone);
        if (!windowEnd.isValid() || windowEnd > end) {
            windowEnd = end;
        }
        QList<Occurrence> batch;
        collectWindow(windowStart, windowEnd, first, &batch);
        sink(batch, windowStart, windowEnd);
        windowStart = windowEnd;
        first = false;
    }
}

} // namespace OrdalisTool
