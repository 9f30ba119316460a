// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calfilter.h"

#include "calfilter_p.h"
#include "event.h"
#include "journal.h"
#include "todo.h"

#include <algorithm>

namespace Ordalis {

namespace {

// Whether a to-do completed at @p completed has dropped out of its visible time span. One
// completed without a completion time (by percent or status only) counts as completed long ago.
bool completedLongAgo(const QDateTime &completed, int days, const QDateTime &now)
{
    // Worked example: with days = 3, a to-do completed on 1 June at 10:00 stays visible up to and
    // including 4 June at 10:00 and is hidden after that.
    return !completed.isValid() || completed.addDays(days) < now;
}

// The rules act as successive vetoes: the first that rejects ends the check, and the category test
// at the end decides for whatever is left. Both filterIncidence() and applyFilter() come through
// here, so single checks and list filtering follow the same rules.
bool passes(const CalFilterPrivate &d, const Incidence *incidence)
{
    if (!d.enabled) {
        return true;
    }
    if (!incidence) {
        return false;
    }

    // The static_cast below relies on this type check.
    if (incidence->type() == IncidenceBase::TypeTodo) {
        const auto *todo = static_cast<const Todo *>(incidence);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if ((d.criteria & CalFilter::ExcludeCompletedTodos) && todo->isCompleted()
            && completedLongAgo(todo->completed(), d.completedTimeSpan, now)) {
            return false;
        }
        // This rule ignores the completed time span. With both flags set and a span of 30, a to-do
        // completed yesterday survives the previous rule but is rejected here.
        if (d.criteria & CalFilter::ExcludeInactiveTodos) {
            if (todo->hasStartDate() && now < todo->dtStart()) {
                return false;
            }
            if (todo->isCompleted()) {
                return false;
            }
        }
        if (d.criteria & CalFilter::ExcludeTodosWithoutAttendeeMatch) {
            const QList<Attendee> attendees = todo->attendees();
            const bool match = std::any_of(attendees.cbegin(), attendees.cend(),
                                           [&d](const Attendee &attendee) {
                                               return d.emailList.contains(attendee.email());
                                           });
            // A to-do without attendees passes even though nothing matched. With an empty e-mail
            // list, every to-do that has attendees is rejected.
            if (!attendees.isEmpty() && !match) {
                return false;
            }
        }
    }

    // An exception carries a recurrence id without having to recur itself, so both are tested to
    // hide a series together with its exceptions.
    if ((d.criteria & CalFilter::ExcludeRecurring)
        && (incidence->recurs() || incidence->hasRecurrenceId())) {
        return false;
    }

    const QStringList categories = incidence->categories();
    const bool found = std::any_of(
            d.categoryList.cbegin(), d.categoryList.cend(),
            [&categories](const QString &category) { return categories.contains(category); });
    // With an empty category list nothing is found, so everything left passes by default, but
    // nothing does under CategoriesAreInclusive.
    return (d.criteria & CalFilter::CategoriesAreInclusive) ? found : !found;
}

template <typename T>
void applyFilter(const CalFilterPrivate &d, QList<QSharedPointer<T>> *list)
{
    if (!list || !d.enabled) {
        return;
    }
    const auto rejected = [&d](const QSharedPointer<T> &item) { return !passes(d, item.data()); };
    // Look before erasing so that a list that keeps everything is never detached.
    const auto firstRejected = std::find_if(list->cbegin(), list->cend(), rejected);
    if (firstRejected == list->cend()) {
        return;
    }
    // Kept as an index because the non-const begin() may detach the list, after which the const
    // iterators would point into the old storage. For [A, x, B, y] with x and y rejected, the
    // offset is 1, B moves to position 1 and the last two places are erased.
    const qsizetype offset = firstRejected - list->cbegin();
    const auto newEnd = std::remove_if(list->begin() + offset, list->end(), rejected);
    list->erase(newEnd, list->end());
}

} // namespace

CalFilter::CalFilter()
    : d(new CalFilterPrivate)
{
}

CalFilter::CalFilter(const QString &name)
    : d(new CalFilterPrivate)
{
    d->name = name;
}

// Defaulted here, where CalFilterPrivate is complete, because unique_ptr cannot delete the type
// that the header only forward-declares.
CalFilter::~CalFilter() = default;

// The lists compare element by element, so the same categories in another order make two filters
// unequal.
bool CalFilter::operator==(const CalFilter &other) const
{
    return d->name == other.d->name && d->criteria == other.d->criteria
            && d->categoryList == other.d->categoryList && d->emailList == other.d->emailList
            && d->completedTimeSpan == other.d->completedTimeSpan;
}

void CalFilter::setName(const QString &name)
{
    d->name = name;
}

QString CalFilter::name() const
{
    return d->name;
}

void CalFilter::setEnabled(bool enabled)
{
    d->enabled = enabled;
}

bool CalFilter::isEnabled() const
{
    return d->enabled;
}

void CalFilter::setCriteria(int criteria)
{
    d->criteria = criteria;
}

int CalFilter::criteria() const
{
    return d->criteria;
}

void CalFilter::setCategoryList(const QStringList &categoryList)
{
    d->categoryList = categoryList;
}

QStringList CalFilter::categoryList() const
{
    return d->categoryList;
}

void CalFilter::setEmailList(const QStringList &emailList)
{
    d->emailList = emailList;
}

QStringList CalFilter::emailList() const
{
    return d->emailList;
}

void CalFilter::setCompletedTimeSpan(int timeSpan)
{
    d->completedTimeSpan = timeSpan;
}

int CalFilter::completedTimeSpan() const
{
    return d->completedTimeSpan;
}

bool CalFilter::filterIncidence(const QSharedPointer<Incidence> &incidence) const
{
    return passes(*d, incidence.data());
}

void CalFilter::apply(QList<QSharedPointer<Event>> *eventList) const
{
    applyFilter(*d, eventList);
}

void CalFilter::apply(QList<QSharedPointer<Todo>> *todoList) const
{
    applyFilter(*d, todoList);
}

void CalFilter::apply(QList<QSharedPointer<Journal>> *journalList) const
{
    applyFilter(*d, journalList);
}

} // namespace Ordalis
