// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_MEMORYCALENDAR_H
#define ORDALIS_MEMORYCALENDAR_H

#include "calendar.h"
#include "ordalis_export.h"

#include <memory>

namespace Ordalis {

class MemoryCalendarPrivate;

/**
 * The in-memory calendar: holds every incidence, indexed by uid, by instance identifier and
 * by date, keeps the indexes right while incidences change, and observes every incidence it
 * holds. Incidences live on after removal as long as other shared pointers hold them.
 */
class ORDALIS_EXPORT MemoryCalendar : public Calendar
{
    Q_OBJECT

public:
    explicit MemoryCalendar(const QTimeZone &timeZone);
    explicit MemoryCalendar(const QByteArray &timeZoneId);
    ~MemoryCalendar() override;

    using Calendar::event;

    /** Whether a finished change stamps the incidence's last-modified time (default true). */
    bool updateLastModifiedOnChange() const;
    void setUpdateLastModifiedOnChange(bool update);

    /** The incidence stored under this instance identifier, or null. */
    QSharedPointer<Incidence> instance(const QString &identifier) const;

    /**
     * Files @p incidence and observes it; false only for null. Adding the very object again
     * keeps one copy (with a warning) but still notifies and returns true.
     */
    bool addIncidence(const QSharedPointer<Incidence> &incidence) override;
    /**
     * Removes the held incidence with the uid and recurrence id of @p incidence (and, for a
     * recurring master, its exceptions); false when none is held. Observers hear about it
     * either way.
     */
    bool deleteIncidence(const QSharedPointer<Incidence> &incidence) override;
    /** Deletes every exception stored under the uid of @p incidence; returns true. */
    bool deleteIncidenceInstances(const QSharedPointer<Incidence> &incidence) override;

    bool addEvent(const QSharedPointer<Event> &event) override;
    bool deleteEvent(const QSharedPointer<Event> &event) override;
    bool deleteEventInstances(const QSharedPointer<Event> &event) override;
    QList<QSharedPointer<Event>>
    rawEvents(EventSortField sortField = EventSortNone,
              SortDirection sortDirection = SortAscending) const override;
    /**
     * Events overlapping the days @p start to @p end in @p timeZone (the calendar zone when
     * invalid), or lying wholly inside when @p inclusive; an invalid date removes that bound.
     */
    QList<QSharedPointer<Event>> rawEvents(const QDate &start, const QDate &end,
                                           const QTimeZone &timeZone = QTimeZone(),
                                           bool inclusive = false) const override;
    /** Events occurring or running on @p date, recurring and multi-day ones included. */
    QList<QSharedPointer<Event>>
    rawEventsForDate(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
                     EventSortField sortField = EventSortNone,
                     SortDirection sortDirection = SortAscending) const override;
    QSharedPointer<Event> event(const QString &uid,
                                const QDateTime &recurrenceId = QDateTime()) const override;
    QList<QSharedPointer<Event>>
    eventInstances(const QSharedPointer<Incidence> &event, EventSortField sortField = EventSortNone,
                   SortDirection sortDirection = SortAscending) const override;

    bool addTodo(const QSharedPointer<Todo> &todo) override;
    bool deleteTodo(const QSharedPointer<Todo> &todo) override;
    bool deleteTodoInstances(const QSharedPointer<Todo> &todo) override;
    QList<QSharedPointer<Todo>>
    rawTodos(TodoSortField sortField = TodoSortNone,
             SortDirection sortDirection = SortAscending) const override;
    /** To-dos due on @p date, then recurring ones occurring on it (possibly listed twice). */
    QList<QSharedPointer<Todo>> rawTodosForDate(const QDate &date) const override;
    QList<QSharedPointer<Todo>> rawTodos(const QDate &start, const QDate &end,
                                         const QTimeZone &timeZone = QTimeZone(),
                                         bool inclusive = false) const override;
    QSharedPointer<Todo> todo(const QString &uid,
                              const QDateTime &recurrenceId = QDateTime()) const override;
    QList<QSharedPointer<Todo>>
    todoInstances(const QSharedPointer<Incidence> &todo, TodoSortField sortField = TodoSortNone,
                  SortDirection sortDirection = SortAscending) const override;

    bool addJournal(const QSharedPointer<Journal> &journal) override;
    bool deleteJournal(const QSharedPointer<Journal> &journal) override;
    bool deleteJournalInstances(const QSharedPointer<Journal> &journal) override;
    QList<QSharedPointer<Journal>>
    rawJournals(JournalSortField sortField = JournalSortNone,
                SortDirection sortDirection = SortAscending) const override;
    QList<QSharedPointer<Journal>> rawJournalsForDate(const QDate &date) const override;
    QSharedPointer<Journal> journal(const QString &uid,
                                    const QDateTime &recurrenceId = QDateTime()) const override;
    QList<QSharedPointer<Journal>>
    journalInstances(const QSharedPointer<Incidence> &journal,
                     JournalSortField sortField = JournalSortNone,
                     SortDirection sortDirection = SortAscending) const override;

    /** Alarms of events and open to-dos due in the window; journals have none. */
    QList<QSharedPointer<Alarm>> alarms(const QDateTime &from, const QDateTime &to,
                                        bool excludeBlockedAlarms = false) const override;

protected:
    void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) override;
    void doSetTimeZone(const QTimeZone &timeZone) override;
    void virtual_hook(int id, void *data) override;
    void incidenceUpdate(const QString &uid, const QDateTime &recurrenceId) override;

private:
    Q_DISABLE_COPY(MemoryCalendar)
    friend class MemoryCalendarPrivate;
    std::unique_ptr<MemoryCalendarPrivate> const d;
};

} // namespace Ordalis

#endif
