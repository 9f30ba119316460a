// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CALFILTER_H
#define ORDALIS_CALFILTER_H

#include "ordalis_export.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>

#include <memory>

namespace Ordalis {

class CalFilterPrivate;
class Event;
class Incidence;
class Journal;
class Todo;

/**
 * A user-configurable rule set that removes incidences from query results: recurring
 * incidences, completed or inactive to-dos, to-dos without a matching attendee, and
 * incidences by category. A calendar applies its current filter to every filtered query.
 * Not copyable; a filter may be shared by several calendars.
 */
class ORDALIS_EXPORT CalFilter
{
public:
    /** Which rules apply; combined as a plain int in setCriteria(). */
    enum CriteriaFlag {
        ExcludeRecurring = 1,
        ExcludeCompletedTodos = 2,
        CategoriesAreInclusive = 4,
        ExcludeInactiveTodos = 8,
        ExcludeTodosWithoutAttendeeMatch = 16,
    };

    CalFilter();
    explicit CalFilter(const QString &name);
    ~CalFilter();

    CalFilter(const CalFilter &) = delete;
    CalFilter &operator=(const CalFilter &) = delete;

    /** Name, criteria, category list, e-mail list and time span equal; enabled is ignored. */
    bool operator==(const CalFilter &other) const;
    bool operator!=(const CalFilter &other) const { return !operator==(other); }

    void setName(const QString &name);
    QString name() const;

    /** A disabled filter passes everything and leaves lists untouched. */
    void setEnabled(bool enabled);
    bool isEnabled() const;

    void setCriteria(int criteria);
    int criteria() const;

    /**
     * Categories the category rule tests: with CategoriesAreInclusive only incidences carrying
     * one of them pass, without it those are hidden.
     */
    void setCategoryList(const QStringList &categoryList);
    QStringList categoryList() const;

    /** Attendee addresses that ExcludeTodosWithoutAttendeeMatch accepts (case-sensitive). */
    void setEmailList(const QStringList &emailList);
    QStringList emailList() const;

    /** Days a completed to-do stays visible under ExcludeCompletedTodos. */
    void setCompletedTimeSpan(int timeSpan);
    int completedTimeSpan() const;

    /** True when @p incidence passes the filter; a null incidence passes only a disabled one. */
    bool filterIncidence(const QSharedPointer<Incidence> &incidence) const;

    /** Removes in place what filterIncidence() rejects, keeping the order of the rest. */
    void apply(QList<QSharedPointer<Event>> *eventList) const;
    void apply(QList<QSharedPointer<Todo>> *todoList) const;
    void apply(QList<QSharedPointer<Journal>> *journalList) const;

private:
    std::unique_ptr<CalFilterPrivate> const d;
};

} // namespace Ordalis

#endif
