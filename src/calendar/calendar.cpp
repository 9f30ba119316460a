// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calendar.h"

#include "alarm.h"
#include "calendar_p.h"
#include "calfilter.h"
#include "datetimeutils_p.h"
#include "duration.h"
#include "event.h"
#include "incidence.h"
#include "journal.h"
#include "ordalislogging_p.h"
#include "recurrence.h"
#include "sorting_p.h"
#include "timezoneresolver_p.h"
#include "todo.h"
#include "visitor.h"

#include <QSet>

namespace Ordalis {

namespace {

// Adds through the calendar's own typed operations; free/busy objects are refused.
template <class T>
class AddVisitor : public Visitor
{
public:
    // Keeps a bare pointer and owns nothing, so the calendar has to outlive the visitor.
    // addIncidence() meets this by keeping the visitor on its stack.
    explicit AddVisitor(T *calendar)
        : m_calendar(calendar)
    {
    }
    // The answer of the typed add passes through accept() and becomes the result of
    // addIncidence().
    bool visit(const QSharedPointer<Event> &e) override { return m_calendar->addEvent(e); }
    bool visit(const QSharedPointer<Todo> &t) override { return m_calendar->addTodo(t); }
    bool visit(const QSharedPointer<Journal> &j) override { return m_calendar->addJournal(j); }
    bool visit(const QSharedPointer<FreeBusy> &) override { return false; }

private:
    T *m_calendar;
};

// Deletes through the typed operations; answers true for every incidence type.
template <class T>
class DeleteVisitor : public Visitor
{
public:
    explicit DeleteVisitor(T *calendar)
        : m_calendar(calendar)
    {
    }
    // The outcome of deleteEvent() is not looked at: true means that the type was handled, not
    // that the event was found in the calendar.
    bool visit(const QSharedPointer<Event> &e) override
    {
        m_calendar->deleteEvent(e);
        return true;
    }
    bool visit(const QSharedPointer<Todo> &t) override
    {
        m_calendar->deleteTodo(t);
        return true;
    }
    bool visit(const QSharedPointer<Journal> &j) override
    {
        m_calendar->deleteJournal(j);
        return true;
    }
    bool visit(const QSharedPointer<FreeBusy> &) override { return false; }

private:
    T *m_calendar;
};

// An id that resolves to no valid zone gives the system zone, so callers need no validity check of
// their own.
QTimeZone zoneFromId(const QByteArray &timeZoneId)
{
    if (timeZoneId == "UTC") {
        return QTimeZone::utc();
    }
    // The id may come from a file; the resolver refuses ids that would be read as paths.
    const QTimeZone zone = TimeZoneResolver::resolve(timeZoneId);
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

// A searched previous occurrence must stop somewhere even for dense, long recurrences.
constexpr int MaxRepetitionSearchRounds = 1000;

} // namespace

// The built-in filter starts disabled and is a member of this object. From here on filter always
// points at something, which the query methods rely on when they call apply() without a null
// check.
CalendarPrivate::CalendarPrivate()
    : owner(QStringLiteral("Unknown Name"), QStringLiteral("unknown@nowhere"))
{
    defaultFilter.setEnabled(false);
    filter = &defaultFilter;
}

// Hands out the zones that notifyIncidenceAdded() has collected; a null calendar gives an empty
// list.
QList<QTimeZone> CalendarPrivate::incidenceTimeZones(const Calendar *calendar)
{
    return calendar ? calendar->d->incidenceZones : QList<QTimeZone>();
}

Calendar::CalendarObserver::~CalendarObserver() = default;

// The observer callbacks have empty bodies, so an observer needs to implement just the ones it
// cares about.
void Calendar::CalendarObserver::calendarModified(bool, Calendar *)
{
}

void Calendar::CalendarObserver::calendarIncidenceAdded(const QSharedPointer<Incidence> &)
{
}

void Calendar::CalendarObserver::calendarIncidenceChanged(const QSharedPointer<Incidence> &)
{
}

void Calendar::CalendarObserver::calendarIncidenceAboutToBeDeleted(
        const QSharedPointer<Incidence> &)
{
}

void Calendar::CalendarObserver::calendarIncidenceDeleted(const QSharedPointer<Incidence> &,
                                                          const Calendar *)
{
}

void Calendar::CalendarObserver::calendarIncidenceAdditionCanceled(
        const QSharedPointer<Incidence> &)
{
}

// An invalid zone is replaced by the system zone, the same rule that setTimeZone() follows.
Calendar::Calendar(const QTimeZone &timeZone)
    : d(new CalendarPrivate)
{
    d->timeZone = timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone();
}

// setTimeZoneId() ends in doSetTimeZone(). Called from this constructor, that runs Calendar's own
// empty version, so a subclass which reacts to the zone has to set itself up in its own
// constructor.
Calendar::Calendar(const QByteArray &timeZoneId)
    : d(new CalendarPrivate)
{
    d->timeZone = QTimeZone::systemTimeZone();
    setTimeZoneId(timeZoneId);
}

Calendar::~Calendar()
{
    // A filter given to setFilter() belongs to the calendar and is deleted here. The default
    // filter lives inside d, so deleting it through this pointer would be an error.
    if (d->filter != &d->defaultFilter) {
        delete d->filter;
    }
}

QString Calendar::productId() const
{
    return d->productId;
}

void Calendar::setProductId(const QString &productId)
{
    d->productId = productId;
}

Person Calendar::owner() const
{
    return d->owner;
}

void Calendar::setOwner(const Person &owner)
{
    // Setting an equal owner neither marks the calendar as modified nor emits the signal.
    if (owner == d->owner) {
        return;
    }
    d->owner = owner;
    // The modified state is updated before the signal, so a slot on ownerChanged() already finds
    // it set.
    setModified(true);
    Q_EMIT ownerChanged();
}

QTimeZone Calendar::timeZone() const
{
    return d->timeZone;
}

QByteArray Calendar::timeZoneId() const
{
    return d->timeZone.id();
}

// Changes the calendar's zone alone and leaves the times of its incidences as they are;
// shiftTimes() is the call that touches both. The hook runs after the new zone is stored and gets
// the zone really used, not an invalid argument.
void Calendar::setTimeZone(const QTimeZone &timeZone)
{
    d->timeZone = timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone();
    doSetTimeZone(d->timeZone);
}

void Calendar::setTimeZoneId(const QByteArray &timeZoneId)
{
    d->timeZone = zoneFromId(timeZoneId);
    doSetTimeZone(d->timeZone);
}

// Switches the calendar's own zone first, so doSetTimeZone() has already run when the first
// incidence is shifted.
void Calendar::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    setTimeZone(newZone);
    const QList<QSharedPointer<Event>> evs = events();
    for (const QSharedPointer<Event> &e : evs) {
        e->shiftTimes(oldZone, newZone);
    }
    const QList<QSharedPointer<Todo>> tds = todos();
    for (const QSharedPointer<Todo> &t : tds) {
        t->shiftTimes(oldZone, newZone);
    }
    const QList<QSharedPointer<Journal>> jns = journals();
    for (const QSharedPointer<Journal> &j : jns) {
        j->shiftTimes(oldZone, newZone);
    }
}

QString Calendar::id() const
{
    return d->id;
}

void Calendar::setId(const QString &id)
{
    // The signal goes out only on a real change, which keeps two-way bindings from triggering each
    // other without end. The setters for name, access mode and loading state do the same.
    if (d->id != id) {
        d->id = id;
        Q_EMIT idChanged();
    }
}

QString Calendar::name() const
{
    return d->name;
}

void Calendar::setName(const QString &name)
{
    if (d->name != name) {
        d->name = name;
        Q_EMIT nameChanged();
    }
}

QIcon Calendar::icon() const
{
    return d->icon;
}

// QIcon has no equality operator, so unlike the setters around it this one emits on each call,
// even for the same icon.
void Calendar::setIcon(const QIcon &icon)
{
    d->icon = icon;
    Q_EMIT iconChanged();
}

AccessMode Calendar::accessMode() const
{
    return d->accessMode;
}

void Calendar::setAccessMode(AccessMode mode)
{
    if (d->accessMode != mode) {
        d->accessMode = mode;
        Q_EMIT accessModeChanged();
    }
}

bool Calendar::isLoading() const
{
    return d->isLoading;
}

void Calendar::setIsLoading(bool isLoading)
{
    if (d->isLoading != isLoading) {
        d->isLoading = isLoading;
        Q_EMIT isLoadingChanged();
    }
}

// Null brings back the built-in filter, so d->filter never becomes null. The calendar takes
// ownership of any other filter, and the caller must not delete it while it is installed.
void Calendar::setFilter(CalFilter *filter)
{
    d->filter = filter ? filter : &d->defaultFilter;
    Q_EMIT filterChanged();
}

CalFilter *Calendar::filter() const
{
    return d->filter;
}

bool Calendar::isModified() const
{
    return d->modified;
}

// Observers hear of a change of state, not of each call: a second setModified(true) in a row is
// silent unless newObserver asks for one more round.
void Calendar::setModified(bool modified)
{
    if (modified == d->modified && !d->newObserver) {
        return;
    }
    // Cleared before the round starts, so a request made by an observer during the round is kept
    // for the next call.
    d->newObserver = false;
    // Observers run before the new value is stored. Inside calendarModified() they should use the
    // argument, since isModified() still gives the old state.
    d->observers.notify([&](CalendarObserver *o) { o->calendarModified(modified, this); });
    d->modified = modified;
}

// A plain flag and not a counter: after two starts, a single endBatchAdding() ends the batch.
void Calendar::startBatchAdding()
{
    d->batchAdding = true;
}

void Calendar::endBatchAdding()
{
    d->batchAdding = false;
}

bool Calendar::batchAdding() const
{
    return d->batchAdding;
}

void Calendar::registerObserver(CalendarObserver *observer)
{
    if (!observer) {
        return;
    }
    if (d->observers.contains(observer)) {
        d->newObserver = true;
    } else {
        d->observers.add(observer);
    }
}

void Calendar::unregisterObserver(CalendarObserver *observer)
{
    d->observers.remove(observer);
}

// Silences the notifications about incidences. setModified() does not look at this flag, so
// calendarModified() still arrives.
void Calendar::setObserversEnabled(bool enabled)
{
    d->observersEnabled = enabled;
}

// The visitor finds the concrete type: accept() leads to the visit() overload for it, and that
// calls the typed add. Null and free/busy objects give false.
bool Calendar::addIncidence(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence) {
        return false;
    }
    AddVisitor<Calendar> v(this);
    return incidence->accept(v, incidence);
}

// beginChange() may veto the deletion, in which case nothing is touched. Once it has agreed,
// endChange() follows whatever the visitor answered, so the two calls stay paired; its own answer
// does not affect the result.
bool Calendar::deleteIncidence(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !beginChange(incidence)) {
        return false;
    }
    DeleteVisitor<Calendar> v(this);
    const bool result = incidence->accept(v, incidence);
    endChange(incidence);
    return result;
}

// Events come first, then to-dos, then journals. Sorting happens within each kind, so the joined
// list has no order by date or summary as a whole.
QList<QSharedPointer<Incidence>> Calendar::incidences() const
{
    return mergeIncidenceList(events(), todos(), journals());
}

QList<QSharedPointer<Incidence>> Calendar::incidences(const QDate &date) const
{
    return mergeIncidenceList(events(date), todos(date), journals(date));
}

QList<QSharedPointer<Incidence>> Calendar::rawIncidences() const
{
    return mergeIncidenceList(rawEvents(), rawTodos(), rawJournals());
}

QList<QSharedPointer<Incidence>>
Calendar::instances(const QSharedPointer<Incidence> &incidence) const
{
    if (!incidence) {
        return {};
    }
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        return mergeIncidenceList(eventInstances(incidence), {}, {});
    case IncidenceBase::TypeTodo:
        return mergeIncidenceList({}, todoInstances(incidence), {});
    case IncidenceBase::TypeJournal:
        return mergeIncidenceList({}, {}, journalInstances(incidence));
    // Types without instances in a calendar, such as free/busy, give an empty list.
    default:
        return {};
    }
}

// Searches the unfiltered lists one by one, so an incidence hidden by the filter is still found.
// With several matches the first wins, events before to-dos before journals; without one the
// result is null.
QSharedPointer<Incidence> Calendar::incidenceFromSchedulingID(const QString &sid) const
{
    const QList<QSharedPointer<Incidence>> all = rawIncidences();
    for (const QSharedPointer<Incidence> &i : all) {
        if (i->schedulingID() == sid) {
            return i;
        }
    }
    return {};
}

QList<QSharedPointer<Incidence>> Calendar::incidencesFromSchedulingID(const QString &sid) const
{
    QList<QSharedPointer<Incidence>> result;
    const QList<QSharedPointer<Incidence>> all = rawIncidences();
    for (const QSharedPointer<Incidence> &i : all) {
        if (i->schedulingID() == sid) {
            result.append(i);
        }
    }
    return result;
}

// Agrees to any change by default; an answer of false would make deleteIncidence() give up before
// it deletes.
bool Calendar::beginChange(const QSharedPointer<Incidence> &)
{
    return true;
}

bool Calendar::endChange(const QSharedPointer<Incidence> &)
{
    return true;
}

// Tries events, then to-dos, then journals, so an event wins if a uid occurs in more than one
// kind. The result is null when none of them matches.
QSharedPointer<Incidence> Calendar::incidence(const QString &uid,
                                              const QDateTime &recurrenceId) const
{
    if (QSharedPointer<Incidence> i = event(uid, recurrenceId)) {
        return i;
    }
    if (QSharedPointer<Incidence> i = todo(uid, recurrenceId)) {
        return i;
    }
    return journal(uid, recurrenceId);
}

QStringList Calendar::categories() const
{
    QStringList result;
    // The set makes the duplicate test fast, while the list keeps the order in which categories
    // first appear. The comparison is case-sensitive, so "Work" and "work" are both listed.
    QSet<QString> seen;
    const QList<QSharedPointer<Incidence>> all = rawIncidences();
    for (const QSharedPointer<Incidence> &i : all) {
        const QStringList cats = i->categories();
        for (const QString &c : cats) {
            if (!seen.contains(c)) {
                seen.insert(c);
                result.append(c);
            }
        }
    }
    return result;
}

// The public queries share this pattern: fetch the raw list, then let the filter thin it out in
// place. The list is a local copy, so filtering it removes nothing from the calendar.
QList<QSharedPointer<Event>> Calendar::events(EventSortField sortField,
                                              SortDirection sortDirection) const
{
    QList<QSharedPointer<Event>> list = rawEvents(sortField, sortDirection);
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Event>> Calendar::events(const QDate &date, const QTimeZone &timeZone,
                                              EventSortField sortField,
                                              SortDirection sortDirection) const
{
    QList<QSharedPointer<Event>> list = rawEventsForDate(date, timeZone, sortField, sortDirection);
    d->filter->apply(&list);
    return list;
}

// Date and zone both come from dt and its time of day is ignored, so 00:10 and 23:50 on the same
// day and in the same zone give the same list.
QList<QSharedPointer<Event>> Calendar::events(const QDateTime &dt) const
{
    QList<QSharedPointer<Event>> list = rawEventsForDate(dt.date(), dt.timeZone());
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Event>> Calendar::events(const QDate &start, const QDate &end,
                                              const QTimeZone &timeZone, bool inclusive) const
{
    QList<QSharedPointer<Event>> list = rawEvents(start, end, timeZone, inclusive);
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Todo>> Calendar::todos(TodoSortField sortField,
                                            SortDirection sortDirection) const
{
    QList<QSharedPointer<Todo>> list = rawTodos(sortField, sortDirection);
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Todo>> Calendar::todos(const QDate &date) const
{
    QList<QSharedPointer<Todo>> list = rawTodosForDate(date);
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Todo>> Calendar::todos(const QDate &start, const QDate &end,
                                            const QTimeZone &timeZone, bool inclusive) const
{
    QList<QSharedPointer<Todo>> list = rawTodos(start, end, timeZone, inclusive);
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Journal>> Calendar::journals(JournalSortField sortField,
                                                  SortDirection sortDirection) const
{
    QList<QSharedPointer<Journal>> list = rawJournals(sortField, sortDirection);
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Journal>> Calendar::journals(const QDate &date) const
{
    QList<QSharedPointer<Journal>> list = rawJournalsForDate(date);
    d->filter->apply(&list);
    return list;
}

QList<QSharedPointer<Alarm>> Calendar::alarmsTo(const QDateTime &to) const
{
    // A start this early leaves the query bounded by "to" alone for practical purposes.
    const QDateTime from = DateTimeUtils::makeLocalDateTime(QDate(1900, 1, 1), QTime(0, 0));
    return alarms(from, to, false);
}

// Makes a stand-alone incidence for one occurrence of a series, but does not add it to a calendar;
// that is left to the caller. The result is null if the incidence is null or does not recur, or if
// the recurrence id is invalid. The original is not changed.
QSharedPointer<Incidence> Calendar::createException(const QSharedPointer<Incidence> &incidence,
                                                    const QDateTime &recurrenceId,
                                                    bool thisAndFuture)
{
    if (!incidence || !incidence->recurs() || !recurrenceId.isValid()) {
        return {};
    }
    QSharedPointer<Incidence> clone(incidence->clone());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    clone->setCreated(now);
    clone->setLastModified(now);
    clone->setRevision(0);
    // Without this the clone would carry the rules of the series and recur itself. The recurrence
    // id set next ties it to the one occurrence it replaces.
    clone->clearRecurrence();
    clone->setRecurrenceId(recurrenceId);
    clone->setThisAndFuture(thisAndFuture);
    clone->setDtStart(recurrenceId);

    // Read from the original, because the clone's start has already been moved. Without a valid
    // end there is nothing to shift.
    QDateTime end = incidence->dateTime(IncidenceBase::RoleEnd);
    if (end.isValid()) {
        const QDateTime start = incidence->dtStart();
        if (incidence->allDay()) {
            // All-day ends move by whole days, so a clock change on the way cannot push them into
            // another date.
            end = end.addDays(start.daysTo(recurrenceId));
        } else {
            // Moving by elapsed seconds keeps the true length. For a Berlin series from 09:00 to
            // 09:15 on 2 March 2026 and an occurrence at 09:00 on 30 March, the shift is 28 days
            // less one hour, and the end lands on 09:15 summer time.
            end = end.addSecs(start.secsTo(recurrenceId));
        }
        clone->setDateTime(end, IncidenceBase::RoleEnd);
    }
    return clone;
}

QList<QSharedPointer<Incidence>>
Calendar::mergeIncidenceList(const QList<QSharedPointer<Event>> &events,
                             const QList<QSharedPointer<Todo>> &todos,
                             const QList<QSharedPointer<Journal>> &journals)
{
    QList<QSharedPointer<Incidence>> result;
    result.reserve(events.size() + todos.size() + journals.size());
    for (const QSharedPointer<Event> &e : events) {
        result.append(e);
    }
    for (const QSharedPointer<Todo> &t : todos) {
        result.append(t);
    }
    for (const QSharedPointer<Journal> &j : journals) {
        result.append(j);
    }
    return result;
}

// An unknown uid is ignored. The time stamp is set before observers are told, so they already see
// the new value, and the calendar is marked as modified last.
void Calendar::incidenceUpdated(const QString &uid, const QDateTime &recurrenceId)
{
    const QSharedPointer<Incidence> inc = incidence(uid, recurrenceId);
    if (!inc) {
        return;
    }
    inc->setLastModified(QDateTime::currentDateTimeUtc());
    notifyIncidenceChanged(inc);
    setModified(true);
}

// Hook without effect here, called by setTimeZone() and setTimeZoneId() after the new zone is
// stored.
void Calendar::doSetTimeZone(const QTimeZone &)
{
}

void Calendar::customPropertyUpdated()
{
    setModified(true);
}

void Calendar::virtual_hook(int, void *)
{
}

void Calendar::notifyIncidenceAdded(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !d->observersEnabled) {
        return;
    }
    d->observers.notify([&](CalendarObserver *o) { o->calendarIncidenceAdded(incidence); });

    // Remembers the zones used by incidences for incidenceTimeZones(). Start and end may lie in
    // different zones, so both are looked at; UTC is left out and each zone is kept once.
    for (const IncidenceBase::DateTimeRole role :
         {IncidenceBase::RoleStartZone, IncidenceBase::RoleEndZone}) {
        const QDateTime dt = incidence->dateTime(role);
        if (!dt.isValid()) {
            continue;
        }
        const QTimeZone zone = dt.timeZone();
        if (zone != QTimeZone::utc() && !d->incidenceZones.contains(zone)) {
            d->incidenceZones.append(zone);
        }
    }
}

void Calendar::notifyIncidenceChanged(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !d->observersEnabled) {
        return;
    }
    d->observers.notify([&](CalendarObserver *o) { o->calendarIncidenceChanged(incidence); });
}

void Calendar::notifyIncidenceAboutToBeDeleted(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !d->observersEnabled) {
        return;
    }
    d->observers.notify(
            [&](CalendarObserver *o) { o->calendarIncidenceAboutToBeDeleted(incidence); });
}

void Calendar::notifyIncidenceDeleted(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !d->observersEnabled) {
        return;
    }
    // The calendar is passed along, so an observer registered with several of them can tell which
    // one lost the incidence.
    d->observers.notify([&](CalendarObserver *o) { o->calendarIncidenceDeleted(incidence, this); });
}

void Calendar::notifyIncidenceAdditionCanceled(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !d->observersEnabled) {
        return;
    }
    d->observers.notify(
            [&](CalendarObserver *o) { o->calendarIncidenceAdditionCanceled(incidence); });
}

// For incidences that do not recur. Appends each enabled alarm that goes off between from and to,
// both included, and at most once however many of its repetitions fall into the window.
void Calendar::appendAlarms(QList<QSharedPointer<Alarm>> &alarms,
                            const QSharedPointer<Incidence> &incidence, const QDateTime &from,
                            const QDateTime &to) const
{
    // One second earlier, so that an alarm going off exactly at "from" is still found as the next
    // one.
    const QDateTime preTime = from.addSecs(-1);
    const QList<QSharedPointer<Alarm>> list = incidence->alarms();
    for (const QSharedPointer<Alarm> &alarm : list) {
        if (!alarm->enabled()) {
            continue;
        }
        const QDateTime dt = alarm->nextRepetition(preTime);
        if (dt.isValid() && dt <= to) {
            qCDebug(ORDALIS_LOG) << incidence->summary() << "':" << dt.toString();
            alarms.append(alarm);
        }
    }
}

// Works on alarms, not on occurrences: each enabled alarm is appended at most once. A fixed-time
// alarm is checked directly. For an offset alarm the first occurrence that could trigger inside
// the window is looked up, and if that fails, earlier occurrences whose repetitions may still be
// running.
void Calendar::appendRecurringAlarms(QList<QSharedPointer<Alarm>> &alarms,
                                     const QSharedPointer<Incidence> &incidence,
                                     const QDateTime &from, const QDateTime &to) const
{
    Duration endOffset(0, Duration::Seconds);
    bool endOffsetValid = false;
    const Duration period(from, to);

    const QList<QSharedPointer<Alarm>> list = incidence->alarms();
    for (const QSharedPointer<Alarm> &alarm : list) {
        if (!alarm->enabled()) {
            continue;
        }
        QDateTime dt;
        if (alarm->hasTime()) {
            dt = alarm->nextRepetition(from.addSecs(-1));
            if (!dt.isValid() || dt > to) {
                continue;
            }
        } else {
            Duration offset(0, Duration::Seconds);
            if (alarm->hasStartOffset()) {
                offset = alarm->startOffset();
            } else if (alarm->hasEndOffset()) {
                offset = alarm->endOffset();
                // The distance from start to end base is the same for each alarm of this
                // incidence, so it is worked out once, when the first end-based alarm turns up.
                if (!endOffsetValid) {
                    endOffset = Duration(incidence->dtStart(),
                                         incidence->dateTime(IncidenceBase::RoleAlarmEndBase));
                    endOffsetValid = true;
                }
            }

            QDateTime alarmStart = offset.end(
                    alarm->hasEndOffset() ? incidence->dateTime(IncidenceBase::RoleAlarmEndBase)
                                          : incidence->dtStart());
            // Even the series' first trigger comes after the window, so the alarm is skipped.
            if (alarmStart > to) {
                continue;
            }
            QDateTime baseStart = incidence->dtStart();
            if (from > alarmStart) {
                alarmStart = from;
                // Turns the window start back into an occurrence start by undoing the offsets in
                // the reverse of the order used below. With an offset of -15 minutes, no end
                // offset and "from" at 09:00, the search starts at 09:15, the occurrence that
                // would trigger at 09:00.
                baseStart = (-offset).end((-endOffset).end(alarmStart));
            }

            // One second earlier, so an occurrence exactly at baseStart counts as the next one.
            dt = incidence->recurrence()->getNextDateTime(baseStart.addSecs(-1));
            bool found = false;
            if (dt.isValid()) {
                // From the occurrence back to its trigger time, which has to lie no later than the
                // end of the window.
                dt = endOffset.end(offset.end(dt));
                found = dt <= to;
            }
            if (!found) {
                if (alarm->repeatCount() == 0) {
                    continue;
                }
                // Look for an earlier occurrence whose repetitions reach into the window.
                const Duration snoozeTime = alarm->snoozeTime();
                const qint64 snooze = snoozeTime.value();
                // snooze is a divisor below, so zero must not get past this point.
                if (snooze <= 0) {
                    continue;
                }
                QDateTime base = baseStart;
                for (int round = 0; round < MaxRepetitionSearchRounds; ++round) {
                    dt = incidence->recurrence()->getPreviousDateTime(base);
                    // The alarm's duration no longer reaches from this occurrence to base, so the
                    // search ends.
                    if (!dt.isValid() || alarm->duration().end(dt) < base) {
                        break;
                    }
                    if (snoozeTime.isDaily()) {
                        const Duration toFromDuration(dt, base);
                        const qint64 toFrom = toFromDuration.asDays();
                        // A repetition falls into the window if a whole snooze step fits into it,
                        // if one lands exactly on base, or if the next one after base is still
                        // inside. With a snooze of 2 days, a distance of 5 and a window of 1, the
                        // next is day (5 / 2 + 1) * 2 = 6, and 6 <= 5 + 1 holds.
                        if (snoozeTime.end(from) <= to
                            || (toFromDuration.isDaily() && toFrom % snooze == 0)
                            || (toFrom / snooze + 1) * snooze <= toFrom + period.asDays()) {
                            found = true;
                        }
                    } else {
                        const qint64 toFrom = dt.secsTo(base);
                        // The same three tests in seconds. With a snooze of 600, a distance of
                        // 1500 and a window of 400, the next repetition is at (1500 / 600 + 1) *
                        // 600 = 1800, within 1900, so the alarm counts.
                        if (period.asSeconds() >= snooze || toFrom % snooze == 0
                            || (toFrom / snooze + 1) * snooze <= toFrom + period.asSeconds()) {
                            found = true;
                        }
                    }
                    if (found) {
                        break;
                    }
                    base = dt;
                }
                if (!found) {
                    continue;
                }
            }
        }
        qCDebug(ORDALIS_LOG) << incidence->summary() << "':" << dt.toString();
        alarms.append(alarm);
    }
}

// The sort helpers take the list as an rvalue and move it on, so a caller should go on with the
// returned list and not with the one it passed in.
QList<QSharedPointer<Event>> Calendar::sortEvents(QList<QSharedPointer<Event>> &&events,
                                                  EventSortField sortField,
                                                  SortDirection sortDirection)
{
    return Sorting::sortEvents(std::move(events), sortField, sortDirection);
}

QList<QSharedPointer<Todo>> Calendar::sortTodos(QList<QSharedPointer<Todo>> &&todos,
                                                TodoSortField sortField,
                                                SortDirection sortDirection)
{
    return Sorting::sortTodos(std::move(todos), sortField, sortDirection);
}

QList<QSharedPointer<Journal>> Calendar::sortJournals(QList<QSharedPointer<Journal>> &&journals,
                                                      JournalSortField sortField,
                                                      SortDirection sortDirection)
{
    return Sorting::sortJournals(std::move(journals), sortField, sortDirection);
}

} // namespace Ordalis
