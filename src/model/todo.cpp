// SPDX-License-Identifier: LGPL-2.1-or-later
#include "todo.h"

#include "datetimeutils_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "todo_p.h"
#include "visitor.h"

#include <limits>

namespace Ordalis {

namespace {

// Completing a to-do walks at most this many occurrences after jumping to the present; the
// walk only skips occurrences that the recurrence lists but does not recur at.
constexpr int MaxAdvanceSteps = 1000;

} // namespace

bool TodoPrivate::validStatus(Incidence::Status candidate) const
{
    switch (candidate) {
    case Incidence::StatusNone:
    case Incidence::StatusCompleted:
    case Incidence::StatusNeedsAction:
    case Incidence::StatusCanceled:
    case Incidence::StatusInProcess:
        return true;
    default:
        return false;
    }
}

// identical() also sees a change of zone: replacing 10:00 UTC by 12:00 in a UTC+2 zone stores the
// new value and marks the field, while setting the same value again marks nothing.
void TodoPrivate::setDtDue(const QDateTime &dt)
{
    if (!identical(dt, dtDue)) {
        dtDue = dt;
        dirtyFields.insert(IncidenceBase::FieldDtDue);
    }
}

void TodoPrivate::setDtRecurrence(const QDateTime &dt)
{
    if (!identical(dt, dtRecurrence)) {
        dtRecurrence = dt;
        dirtyFields.insert(IncidenceBase::FieldRecurrenceId);
    }
}

void TodoPrivate::setCompleted(const QDateTime &dt)
{
    // Comparing instants is enough, as the zone is not kept: 12:00 in a UTC+2 zone is stored as
    // 10:00 UTC. An invalid date-time clears the field.
    if (dt != completed) {
        completed = dt.toUTC();
        dirtyFields.insert(IncidenceBase::FieldCompleted);
    }
}

void TodoPrivate::setPercentComplete(int percent)
{
    if (percent != percentComplete) {
        percentComplete = percent;
        dirtyFields.insert(IncidenceBase::FieldPercentComplete);
    }
}

Todo::Todo()
    : Incidence(new TodoPrivate)
{
}

Todo::Todo(const Todo &other)
    : Incidence(other, new TodoPrivate(*other.d_func()))
{
}

Todo::Todo(const Incidence &other)
    : Incidence(other, new TodoPrivate(*IncidencePrivate::get(other)))
{
}

Todo::~Todo() = default;

Todo &Todo::operator=(const Todo &other)
{
    IncidenceBase::operator=(other);
    return *this;
}

IncidenceBase::IncidenceType Todo::type() const
{
    return TypeTodo;
}

QByteArray Todo::typeStr() const
{
    return QByteArrayLiteral("Todo");
}

QLatin1String Todo::mimeType() const
{
    return todoMimeType();
}

QLatin1String Todo::todoMimeType()
{
    return QLatin1String(TodoMimeType);
}

Todo *Todo::clone() const
{
    return new Todo(*this);
}

bool Todo::hasStartDate() const
{
    return IncidenceBase::dtStart().isValid();
}

// While the to-do recurs, dtRecurrence stands for its current occurrence and replaces the stored
// start unless first is true. Without a stored start the result is invalid even if dtRecurrence is
// set.
QDateTime Todo::dtStart(bool first) const
{
    Q_D(const Todo);
    const QDateTime start = IncidenceBase::dtStart();
    if (!start.isValid()) {
        return {};
    }
    if (!first && d->dtRecurrence.isValid() && recurs()) {
        return d->dtRecurrence;
    }
    return start;
}

QDateTime Todo::dtStart() const
{
    return dtStart(false);
}

bool Todo::hasDueDate() const
{
    Q_D(const Todo);
    return d->dtDue.isValid();
}

QDateTime Todo::dtDue(bool first) const
{
    Q_D(const Todo);
    if (!d->dtDue.isValid()) {
        return {};
    }
    if (!first && d->dtRecurrence.isValid() && recurs()) {
        const QDateTime start = IncidenceBase::dtStart();
        if (!start.isValid()) {
            // There is no start to measure a distance from, so the occurrence itself is when the
            // to-do is due.
            return d->dtRecurrence;
        }
        // The current occurrence keeps the first occurrence's distance from start to due.
        const QDate day = d->dtRecurrence.date().addDays(start.daysTo(d->dtDue));
        // The day moves but the clock time stays: a start on 1 March, due on 3 March at 17:00,
        // makes the occurrence of 8 March due on 10 March at 17:00.
        return DateTimeUtils::makeDateTimeLike(day, d->dtDue.time(), d->dtDue);
    }
    return d->dtDue;
}

void Todo::setDtDue(const QDateTime &dtDue, bool first)
{
    Q_D(Todo);
    startUpdates();
    // For a recurring to-do the date becomes the current occurrence, and the first due date is
    // kept, unless first is true.
    if (!recurs() || first) {
        d->setDtDue(dtDue);
    } else {
        d->setDtRecurrence(dtDue);
    }
    // The recurrence counts from the start, so a start that is missing or later than the due date
    // is replaced by the due date.
    if (recurs() && dtDue.isValid()
        && (!dtStart().isValid() || dtDue < recurrence()->startDateTime())) {
        qCDebug(ORDALIS_LOG) << "To-do recurrences are now calculated against DTSTART. Fixing "
                                "legacy to-do.";
        setDtStart(dtDue);
    }
    endUpdates();
}

// Tries the current occurrence, the stored start and the due date in that order; the result is
// invalid when none is set.
QDateTime Todo::dtRecurrence() const
{
    Q_D(const Todo);
    if (d->dtRecurrence.isValid()) {
        return d->dtRecurrence;
    }
    const QDateTime start = IncidenceBase::dtStart();
    return start.isValid() ? start : d->dtDue;
}

void Todo::setDtRecurrence(const QDateTime &dt)
{
    Q_D(Todo);
    d->setDtRecurrence(dt);
}

bool Todo::hasCompletedDate() const
{
    Q_D(const Todo);
    return d->completed.isValid();
}

QDateTime Todo::completed() const
{
    Q_D(const Todo);
    return d->completed.isValid() ? d->completed : QDateTime();
}

void Todo::setCompleted(bool completed)
{
    Q_D(Todo);
    startUpdates();
    update();
    if (completed) {
        // No completion time is recorded, so hasCompletedDate() can stay false for a to-do
        // completed this way.
        d->setPercentComplete(100);
    } else {
        d->setPercentComplete(0);
        if (d->completed.isValid()) {
            d->setCompleted(QDateTime());
        }
    }
    updated();
    setStatus(completed ? StatusCompleted : StatusNone);
    endUpdates();
}

void Todo::setCompleted(const QDateTime &completeDate)
{
    Q_D(Todo);
    startUpdates();
    // When the to-do can move on to another occurrence, that one is left open and completeDate is
    // not stored. Otherwise the to-do itself is finished.
    if (!advanceRecurrence()) {
        update();
        d->setPercentComplete(100);
        d->setCompleted(completeDate);
        updated();
    }
    // A to-do without a status stays without one. After a successful advance setCompleted(false)
    // has just asked for StatusNone, so the new occurrence is not marked completed either.
    if (status() != StatusNone) {
        setStatus(StatusCompleted);
    }
    endUpdates();
}

// Any one of three signs is enough, so reopening a to-do has to clear all three, as
// setCompleted(false) does.
bool Todo::isCompleted() const
{
    Q_D(const Todo);
    return d->percentComplete == 100 || status() == StatusCompleted || hasCompletedDate();
}

int Todo::percentComplete() const
{
    Q_D(const Todo);
    return d->percentComplete;
}

void Todo::setPercentComplete(int percent)
{
    Q_D(Todo);
    startUpdates();
    update();
    const int clamped = qBound(0, percent, 100);
    d->setPercentComplete(clamped);
    // Below 100 the completion time and the completed status must go too, or isCompleted() would
    // stay true. Reaching 100 sets neither of them.
    if (clamped < 100) {
        d->setCompleted(QDateTime());
    }
    updated();
    if (clamped < 100 && status() == StatusCompleted) {
        setStatus(StatusNone);
    }
    endUpdates();
}

bool Todo::isOverdue() const
{
    const QDateTime due = dtDue();
    if (!due.isValid()) {
        return false;
    }
    if (allDay()) {
        // An all-day to-do due today is not overdue until tomorrow.
        return due.date() < QDate::currentDate() && !isCompleted();
    }
    return due < QDateTime::currentDateTimeUtc() && !isCompleted();
}

bool Todo::isInProgress(bool first) const
{
    if (isOverdue()) {
        return false;
    }
    if (percentComplete() > 0) {
        return true;
    }
    if (!hasStartDate() || !hasDueDate()) {
        return false;
    }
    if (allDay()) {
        const QDate today = QDate::currentDate();
        // The due day is excluded: with a start on 3 May and due on 5 May, this holds on 3 and 4
        // May.
        return dtStart(first).date() <= today && today < dtDue(first).date();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return dtStart(first) <= now && now < dtDue(first);
}

bool Todo::isOpenEnded() const
{
    return !hasDueDate() && !isCompleted();
}

// True when the start has passed and no progress is recorded; a start still ahead gives false, and
// so does today for an all-day to-do.
bool Todo::isNotStarted(bool first) const
{
    if (percentComplete() > 0 || !hasStartDate()) {
        return false;
    }
    if (allDay()) {
        return dtStart(first).date() < QDate::currentDate();
    }
    return dtStart(first) < QDateTime::currentDateTimeUtc();
}

void Todo::setAllDay(bool allDay)
{
    Q_D(Todo);
    // Returning before startUpdates() leaves no update open, and an unchanged flag does not mark
    // the due date.
    if (isReadOnly() || allDay == this->allDay()) {
        return;
    }
    startUpdates();
    if (hasDueDate()) {
        d->dirtyFields.insert(FieldDtDue);
    }
    Incidence::setAllDay(allDay);
    endUpdates();
}

void Todo::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    Q_D(Todo);
    startUpdates();
    Incidence::shiftTimes(oldZone, newZone);
    d->setDtDue(DateTimeUtils::shiftTimes(d->dtDue, oldZone, newZone));
    if (recurs()) {
        d->setDtRecurrence(DateTimeUtils::shiftTimes(d->dtRecurrence, oldZone, newZone));
    }
    if (hasCompletedDate()) {
        // The clock reading is kept, then stored in UTC: 10:00 UTC moved from a UTC+2 zone to UTC
        // becomes 12:00 UTC.
        d->setCompleted(DateTimeUtils::shiftTimes(d->completed, oldZone, newZone));
    }
    endUpdates();
}

bool Todo::recursOn(const QDate &date, const QTimeZone &timeZone) const
{
    Q_D(const Todo);
    if (!Incidence::recursOn(date, timeZone)) {
        return false;
    }
    const QDate today = QDate::currentDate();
    if (date >= today) {
        return true;
    }
    if (d->dtRecurrence.isValid() && d->dtRecurrence.date() < today) {
        return !(d->dtRecurrence > recurrence()->startDateTime());
    }
    return true;
}

// Moves a recurring to-do on to its next occurrence and reopens it. On false nothing has been
// changed, and setCompleted() then treats the to-do as finished for good.
bool Todo::advanceRecurrence()
{
    if (!recurs()) {
        return false;
    }
    const Recurrence *rec = recurrence();
    // Compared only when the recurrence has an end; a duration of -1 means it has none.
    const QDateTime end = rec->endDateTime();
    const bool endless = rec->duration() == -1;
    // A to-do without a start still has a current occurrence once it advanced; counting from
    // the present instead would hand it the same occurrence again.
    Q_D(const Todo);
    QDateTime current = dtStart();
    if (!current.isValid()) {
        current = d->dtRecurrence;
    }
    QDateTime next =
            rec->getNextDateTime(current.isValid() ? current : QDateTime::currentDateTime());
    if (!next.isValid() || !(endless || (end.isValid() && next <= end))) {
        return false;
    }

    // Taken in the zone of next, so that an all-day comparison sets dates of the same zone against
    // each other.
    const QDateTime now = QDateTime::currentDateTimeUtc().toTimeZone(next.timeZone());
    const auto isFuture = [this, &now](const QDateTime &dt) {
        return allDay() ? dt.date() >= now.date() : dt > now;
    };

    // A current occurrence far in the past must not be walked forward one occurrence at a
    // time: jump to the first occurrence that is not yet past.
    if (!isFuture(next)) {
        // The search for an all-day to-do starts one second before midnight, so today's occurrence
        // can still be found: on 10 May, from 9 May 23:59:59.
        const QDateTime from = allDay()
                ? DateTimeUtils::makeDateTime(now.date(), QTime(0, 0), now.timeZone()).addSecs(-1)
                : now;
        const QDateTime jumped = rec->getNextDateTime(from);
        if (!jumped.isValid()) {
            return false;
        }
        if (jumped > next) {
            next = jumped;
        }
    }

    for (int step = 0; step < MaxAdvanceSteps; ++step) {
        if (recursAt(next) && isFuture(next)) {
            setDtRecurrence(next);
            setCompleted(false);
            // SEQUENCE comes from files: the largest value stays where it is.
            if (revision() < std::numeric_limits<int>::max()) {
                setRevision(revision() + 1);
            }
            return true;
        }
        if (!next.isValid() || (!endless && next > end)) {
            return false;
        }
        next = rec->getNextDateTime(next);
    }
    qCWarning(ORDALIS_LOG) << "No next occurrence found to advance to-do" << uid();
    return false;
}

QDateTime Todo::dateTime(DateTimeRole role) const
{
    switch (role) {
    case RoleAlarmStartBase:
    case RoleStartZone:
        return dtStart();
    case RoleAlarmEndBase:
    case RoleDateIndex:
    case RoleEndZone:
    case RoleRecurrenceEndBase:
    case RoleEnd:
        return dtDue();
    case RoleSortKey:
        return hasDueDate() ? dtDue() : dtStart();
    case RoleDisplayEnd:
    case RoleDisplayStart: {
        const QDateTime due = dtDue();
        return due.isValid() ? due : dtStart();
    }
    case RoleRecurrenceStart: {
        const QDateTime start = dtStart();
        return start.isValid() ? start : dtDue();
    }
    case RoleFirstAlarmBase: {
        const QList<QSharedPointer<Alarm>> list = alarms();
        if (list.isEmpty()) {
            return {};
        }
        // Only the first alarm counts, and its kind of offset picks the start or the due date; a
        // start offset without a start date falls through to the end check.
        const QSharedPointer<Alarm> &first = list.first();
        if (first->hasStartOffset() && hasStartDate()) {
            return dtStart();
        }
        if (!first->hasEndOffset()) {
            return {};
        }
        return hasDueDate() ? dtDue() : QDateTime();
    }
    // Only setDateTime() gives this role a meaning; reading it yields an invalid date-time.
    case RoleMove:
        break;
    }
    return {};
}

void Todo::setDateTime(const QDateTime &dateTime, DateTimeRole role)
{
    switch (role) {
    case RoleEnd:
        setDtDue(dateTime, true);
        return;
    case RoleMove:
        // Sets the current occurrence of a recurring to-do, whereas RoleEnd sets the first due
        // date.
        setDtDue(dateTime, false);
        return;
    default:
        qCDebug(ORDALIS_LOG) << "Unhandled role" << int(role);
        return;
    }
}

QLatin1String Todo::iconName(const QDateTime &recurrenceId) const
{
    // Completing an occurrence moves the current one forward, so those before it count as done:
    // with 8 May current, 1 May gets the completed icon.
    if (isCompleted() || (recurs() && recurrenceId.isValid() && recurrenceId < dtStart(false))) {
        return QLatin1String("task-complete");
    }
    return QLatin1String("view-calendar-tasks");
}

bool Todo::supportsGroupwareCommunication() const
{
    return true;
}

bool Todo::accept(Visitor &v, const QSharedPointer<IncidenceBase> &self)
{
    return v.visit(self.staticCast<Todo>());
}

bool Todo::equals(const IncidenceBase &other) const
{
    if (!Incidence::equals(other)) {
        return false;
    }
    const auto *todo = dynamic_cast<const Todo *>(&other);
    return todo && identical(dtDue(), todo->dtDue()) && hasDueDate() == todo->hasDueDate()
            && hasStartDate() == todo->hasStartDate() && completed() == todo->completed()
            && hasCompletedDate() == todo->hasCompletedDate()
            && percentComplete() == todo->percentComplete();
}

IncidenceBase &Todo::assign(const IncidenceBase &other)
{
    Q_D(Todo);
    if (&other == this) {
        return *this;
    }
    Incidence::assign(other);
    if (const auto *todo = dynamic_cast<const Todo *>(&other)) {
        // Copies the to-do values only, after Incidence::assign() has handled the rest; a source
        // of another type leaves them as they were.
        static_cast<TodoValues &>(*d) = *todo->d_func();
    }
    return *this;
}

void Todo::virtual_hook(VirtualHook, void *)
{
}

} // namespace Ordalis
