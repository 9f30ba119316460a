// SPDX-License-Identifier: LGPL-2.1-or-later
#include "memorycalendar.h"

#include "alarm.h"
#include "datetimeutils_p.h"
#include "event.h"
#include "incidence.h"
#include "journal.h"
#include "memorycalendar_p.h"
#include "ordalislogging_p.h"
#include "recurrence.h"
#include "todo.h"

#include <QSet>

#include <limits>

namespace Ordalis {

namespace {

// An invalid recurrenceId asks for the incidence that has no recurrence id of its own; a valid one
// asks for the exception carrying that id. QDateTime equality compares moments, so 10:00 UTC
// matches 12:00 at UTC+2.
bool matchesRecurrenceId(const Incidence &incidence, const QDateTime &recurrenceId)
{
    if (!recurrenceId.isValid()) {
        return !incidence.hasRecurrenceId();
    }
    return incidence.hasRecurrenceId() && incidence.recurrenceId() == recurrenceId;
}

// Comparing zoned date-times converts them each time; range scans compare these instead.
// Invalid values sort before every valid one, as QDateTime orders them.
qint64 instant(const QDateTime &dt)
{
    // The smallest qint64 stands for an invalid value, so callers that treat an invalid bound as
    // open must test validity themselves: as an upper bound this number would reject nearly
    // everything.
    return dt.isValid() ? dt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QDateTime endOfDay(const QDate &date, const QTimeZone &zone)
{
    // The last millisecond of the day lets callers use an inclusive comparison: 23:59:59.999 still
    // belongs to the date, 00:00 of the next day does not.
    return DateTimeUtils::makeDateTime(date, QTime(23, 59, 59, 999), zone);
}

} // namespace

// Gives the day an incidence is filed under in byDate, or a null date when it has no valid index
// date-time. The day is taken in the calendar's zone: 23:30 UTC on 4 May is filed under 5 May in a
// UTC+2 calendar. Keys therefore go stale when that zone changes, and doSetTimeZone() recomputes
// them.
QDate MemoryCalendarPrivate::dateKey(const Incidence &incidence) const
{
    const QDateTime dt = incidence.dateTime(IncidenceBase::RoleDateIndex);
    if (!dt.isValid()) {
        return {};
    }
    return dt.toTimeZone(q->timeZone()).date();
}

// Enters an incidence in the structures that depend on its dates: byDate, the event index and
// recurringTodos. The uid and identifier lookups are left to insert() and refile(). The filed flag
// makes a second call harmless, which matters because the multi-hash and the index would otherwise
// take the same object twice.
void MemoryCalendarPrivate::file(Entry &entry)
{
    if (entry.filed) {
        return;
    }
    entry.filed = true;
    const QSharedPointer<Incidence> &inc = entry.incidence;
    const int type = inc->type();
    // The key is remembered in the entry because unfile() may run after the incidence has changed,
    // when computing it again could give another day and leave the old record behind.
    entry.dateKey = dateKey(*inc);
    if (entry.dateKey.isValid()) {
        byDate[type].insert(entry.dateKey, inc);
    }

    if (type == IncidenceBase::TypeEvent) {
        // A held event is either in the index or in unfiledEvents, and a bounded range query reads
        // both. Leaving it in the set here would return it twice.
        unfiledEvents.remove(inc.data());
        events.insert(inc.staticCast<Event>(), entry.place);
    } else if (type == IncidenceBase::TypeTodo && inc->recurs()) {
        // byDate knows a single day per incidence, so recurring to-dos are also kept here for
        // rawTodosForDate() to ask about other days.
        recurringTodos.insert(inc.data(), inc.staticCast<Todo>());
    }
}

// Reverses file() using what the entry recorded, not the present values of the incidence. The
// entry itself and the uid and identifier lookups stay, so the object can still be found while it
// is being changed.
void MemoryCalendarPrivate::unfile(Entry &entry)
{
    if (!entry.filed) {
        return;
    }
    entry.filed = false;
    const QSharedPointer<Incidence> &inc = entry.incidence;
    if (entry.dateKey.isValid()) {
        // Key and value are both given, so that other incidences on the same day stay filed.
        byDate[inc->type()].remove(entry.dateKey, inc);
        entry.dateKey = QDate();
    }
    if (inc->type() == IncidenceBase::TypeEvent) {
        events.remove(entry.place);
        // Until it is filed again, the event is tested against range queries with its current
        // values through this set.
        unfiledEvents.insert(inc.data());
    }
    // Removed without asking recurs(), whose answer may have changed since filing; for an object
    // that is not there this does nothing.
    recurringTodos.remove(inc.data());
}

// Gives up an identifier that an object no longer uses. If the lookup already leads to another
// object, nothing changes; otherwise the identifier passes to another held object of the same uid
// that was recorded with it, if there is one. The uid must be the one those objects are filed
// under, so refile() passes the old uid.
void MemoryCalendarPrivate::releaseIdentifier(const QString &identifier, const QString &uid,
                                              const Incidence *incidence)
{
    if (byIdentifier.value(identifier).data() != incidence) {
        return;
    }
    byIdentifier.remove(identifier);
    // Another held object with the same identifier stays reachable through it.
    for (const auto &hash : byUid) {
        for (auto it = hash.constFind(uid); it != hash.constEnd() && it.key() == uid; ++it) {
            if (it.value().data() != incidence) {
                const auto entry = entries.constFind(it.value().data());
                // The identifier recorded in the entry is compared, since that is the one
                // byIdentifier was filled with.
                if (entry != entries.constEnd() && entry->identifier == identifier) {
                    byIdentifier.insert(identifier, it.value());
                    return;
                }
            }
        }
    }
}

// Brings all lookups in line with an incidence after a change, by comparing the uid and identifier
// recorded in its entry with the present ones. The uid is handled first, then the identifier, then
// the structures that depend on dates.
void MemoryCalendarPrivate::refile(Entry &entry)
{
    const QSharedPointer<Incidence> inc = entry.incidence;
    const int type = inc->type();
    // Copied before entry.uid is overwritten below: releaseIdentifier() has to search under the
    // old uid for another owner of the old identifier.
    const QString oldUid = entry.uid;
    // A uid change must not lose the incidence: file it under the uid it has now.
    const QString uid = inc->uid();
    if (uid != entry.uid) {
        byUid[type].remove(entry.uid, inc);
        // A multi-hash accepts the same pair twice, and a duplicate would make listings return the
        // incidence twice.
        if (!byUid[type].contains(uid, inc)) {
            byUid[type].insert(uid, inc);
        }
        entry.uid = uid;
    }
    const QString identifier = inc->instanceIdentifier();
    if (identifier != entry.identifier) {
        const QString oldIdentifier = entry.identifier;
        entry.identifier = identifier;
        releaseIdentifier(oldIdentifier, oldUid, inc.data());
        byIdentifier.insert(identifier, inc);
    }
    // Does nothing after incidenceUpdate(), which has already unfiled the entry. It is needed when
    // updated() arrives without update(): file() would otherwise return early and keep the old
    // date.
    unfile(entry);
    file(entry);
}

// Starts holding an incidence, which must not be null. Entries are keyed by object address: the
// same object is refused with a warning, while a different object with the same uid is held beside
// the first, as a recurring incidence and its exceptions are.
void MemoryCalendarPrivate::insert(const QSharedPointer<Incidence> &incidence)
{
    const int type = incidence->type();
    const QString uid = incidence->uid();
    if (entries.contains(incidence.data())) {
        qCWarning(ORDALIS_LOG) << "Calendar already contains an incidence of type" << type
                               << "with UID" << uid << ", not inserting it again";
        const QSharedPointer<Incidence> existing = byUid[type].value(uid);
        if (existing && existing != incidence) {
            qCWarning(ORDALIS_LOG)
                    << "The new incidence is not the same as the existing incidence!";
            qCWarning(ORDALIS_LOG) << "The existing incidence is summary=" << existing->summary()
                                   << ", start=" << existing->dtStart();
            qCWarning(ORDALIS_LOG) << "The new incidence is summary=" << incidence->summary()
                                   << ", start=" << incidence->dtStart();
        }
        return;
    }
    Entry &entry = entries[incidence.data()];
    entry.incidence = incidence;
    entry.uid = uid;
    entry.identifier = incidence->instanceIdentifier();
    byUid[type].insert(uid, incidence);
    byIdentifier.insert(entry.identifier, incidence);
    file(entry);
}

// Stops holding exactly this object and does nothing when it is not held. The entry is erased
// last, because the steps before it read the uid, identifier and place recorded there.
void MemoryCalendarPrivate::remove(const QSharedPointer<Incidence> &incidence)
{
    auto it = entries.find(incidence.data());
    if (it == entries.end()) {
        return;
    }
    Entry &entry = *it;
    const int type = incidence->type();
    unfile(entry);
    // unfile() has just put an event into this set of raw pointers, so it must be taken out again
    // before the object can go away.
    unfiledEvents.remove(incidence.data());
    byUid[type].remove(entry.uid, incidence);
    releaseIdentifier(entry.identifier, entry.uid, incidence.data());
    pending.remove(incidence.data());
    entries.erase(it);
}

// Returns the first object of the type filed under the uid whose recurrence id matches, or null.
// An invalid recurrenceId finds the incidence that is not an exception.
QSharedPointer<Incidence> MemoryCalendarPrivate::find(int type, const QString &uid,
                                                      const QDateTime &recurrenceId) const
{
    // constFind() lands on the first item with the key, and a multi-hash keeps equal keys
    // together, so the walk can stop at the first different key. The other uid and date lookups
    // rely on the same order.
    for (auto it = byUid[type].constFind(uid); it != byUid[type].constEnd() && it.key() == uid;
         ++it) {
        if (matchesRecurrenceId(*it.value(), recurrenceId)) {
            return it.value();
        }
    }
    return {};
}

// Collects the entries for a uid and recurrence id across the four types, since an update names no
// type and several objects may share the key. The pointers lead into entries and hold only while
// nothing is inserted there or erased; file() and unfile() do neither.
QList<MemoryCalendarPrivate::Entry *> MemoryCalendarPrivate::matching(const QString &uid,
                                                                      const QDateTime &recurrenceId)
{
    QList<Entry *> result;
    for (int type = 0; type < 4; ++type) {
        for (auto it = byUid[type].constFind(uid); it != byUid[type].constEnd() && it.key() == uid;
             ++it) {
            if (matchesRecurrenceId(*it.value(), recurrenceId)) {
                auto e = entries.find(it.value().data());
                if (e != entries.end()) {
                    result.append(&*e);
                }
            }
        }
    }
    return result;
}

MemoryCalendarPrivate::MemoryCalendarPrivate(MemoryCalendar *calendar)
    : q(calendar),
      events([this](const Event *event) -> EventIndex::Place * {
          // The place is looked up by event on each call instead of being remembered by address,
          // because inserting into or erasing from entries can move them. An event without an
          // entry yields null, as the index expects.
          const auto entry = entries.find(event);
          return entry != entries.end() ? &entry->place : nullptr;
      })
{
}

MemoryCalendar::MemoryCalendar(const QTimeZone &timeZone)
    : Calendar(timeZone),
      d(new MemoryCalendarPrivate(this))
{
}

MemoryCalendar::MemoryCalendar(const QByteArray &timeZoneId)
    : Calendar(timeZoneId),
      d(new MemoryCalendarPrivate(this))
{
}

MemoryCalendar::~MemoryCalendar()
{
    setObserversEnabled(false);
    for (int type = IncidenceBase::TypeEvent; type <= IncidenceBase::TypeJournal; ++type) {
        // A copy of the values keeps the incidences alive and the loop independent of the hash
        // while outside code is called.
        const QList<QSharedPointer<Incidence>> held = d->byUid[type].values();
        for (const QSharedPointer<Incidence> &inc : held) {
            notifyIncidenceAboutToBeDeleted(inc);
            // Others may share ownership of the incidence and outlive this calendar; it must not
            // keep a pointer to a destroyed observer.
            inc->unRegisterObserver(this);
        }
        d->byUid[type].clear();
        d->byDate[type].clear();
    }
    d->byIdentifier.clear();
    // This makes the places stored in the entries stale, which is acceptable only because the
    // entries are cleared as well.
    d->events.clear();
    d->unfiledEvents.clear();
    d->recurringTodos.clear();
    d->entries.clear();
    setModified(false);
    setObserversEnabled(true);
}

bool MemoryCalendar::updateLastModifiedOnChange() const
{
    return d->touchLastModified;
}

// Decides whether incidenceUpdated() stamps a changed incidence with the current time.
void MemoryCalendar::setUpdateLastModifiedOnChange(bool update)
{
    d->touchLastModified = update;
}

QSharedPointer<Incidence> MemoryCalendar::instance(const QString &identifier) const
{
    return d->byIdentifier.value(identifier);
}

// Holds the incidence before announcing it, so that an observer reacting to the notification can
// already look it up. Registering as observer is what brings later changes to incidenceUpdate()
// and incidenceUpdated(). A null pointer is refused with false.
bool MemoryCalendar::addIncidence(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence) {
        return false;
    }
    d->insert(incidence);
    notifyIncidenceAdded(incidence);
    incidence->registerObserver(this);
    setModified(true);
    return true;
}

// Removes the held object with the argument's type, uid and recurrence id, which need not be the
// argument itself. Deleting a recurring incidence also deletes its exceptions. The result tells
// whether something was removed; both notifications carry the argument either way.
bool MemoryCalendar::deleteIncidence(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence) {
        return false;
    }
    notifyIncidenceAboutToBeDeleted(incidence);

    const int type = incidence->type();
    const QSharedPointer<Incidence> removed =
            d->find(type, incidence->uid(), incidence->recurrenceId());
    if (removed) {
        d->remove(removed);
        // The object removed may be another one than the argument: that is the one that must
        // stop calling into this calendar.
        removed->unRegisterObserver(this);
    }
    // When another object was removed in its place, or none was, the argument stops being observed
    // only if the calendar does not hold it. If it is still held, its changes must keep reaching
    // the indexes.
    if (removed != incidence && !d->entries.contains(incidence.data())) {
        incidence->unRegisterObserver(this);
    }

    if (removed) {
        setModified(true);
        // Exceptions have a recurrence id and fail this test, so the mutual recursion with
        // deleteIncidenceInstances() ends after one level.
        if (!incidence->hasRecurrenceId() && incidence->recurs()) {
            deleteIncidenceInstances(incidence);
        }
    } else {
        qCWarning(ORDALIS_LOG) << incidence->typeStr() << " not found. uid=" << incidence->uid();
    }
    notifyIncidenceDeleted(incidence);
    return bool(removed);
}

// Deletes the exceptions that share the incidence's type and uid and leaves the incidence without
// a recurrence id alone. The result is true even when there were no exceptions.
bool MemoryCalendar::deleteIncidenceInstances(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence) {
        return false;
    }
    const int type = incidence->type();
    const QString uid = incidence->uid();
    // The exceptions are gathered first because deleteIncidence() removes from the hash being
    // walked, which would invalidate the iterator.
    QList<QSharedPointer<Incidence>> exceptions;
    for (auto it = d->byUid[type].constFind(uid);
         it != d->byUid[type].constEnd() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId()) {
            exceptions.append(it.value());
        }
    }
    for (const QSharedPointer<Incidence> &exception : std::as_const(exceptions)) {
        qCDebug(ORDALIS_LOG) << "deleting child"
                             << ", type=" << type << ", uid=" << exception->uid()
                             << " from calendar";
    }
    for (const QSharedPointer<Incidence> &exception : std::as_const(exceptions)) {
        deleteIncidence(exception);
    }
    return true;
}

bool MemoryCalendar::addEvent(const QSharedPointer<Event> &event)
{
    return addIncidence(event);
}

bool MemoryCalendar::deleteEvent(const QSharedPointer<Event> &event)
{
    return deleteIncidence(event);
}

bool MemoryCalendar::deleteEventInstances(const QSharedPointer<Event> &event)
{
    return deleteIncidenceInstances(event);
}

// Lists from byUid rather than from the event index, so events between update() and updated() and
// exceptions are included. The hash has no useful order, hence the sort.
QList<QSharedPointer<Event>> MemoryCalendar::rawEvents(EventSortField sortField,
                                                       SortDirection sortDirection) const
{
    QList<QSharedPointer<Event>> list;
    const auto &hash = d->byUid[IncidenceBase::TypeEvent];
    list.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        list.append(it.value().staticCast<Event>());
    }
    return sortEvents(std::move(list), sortField, sortDirection);
}

// Returns the events that meet the range, unsorted. An invalid zone means the calendar's own. A
// bounded range is answered by the index plus the unfiled events; with an open end each held event
// is tested in turn.
QList<QSharedPointer<Event>> MemoryCalendar::rawEvents(const QDate &start, const QDate &end,
                                                       const QTimeZone &timeZone,
                                                       bool inclusive) const
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : this->timeZone();
    const EventIndex::Range range(start, end, zone, inclusive);
    QList<QSharedPointer<Event>> list;
    if (!range.isBounded()) {
        // Open ranges: every event is a candidate.
        const auto &hash = d->byUid[IncidenceBase::TypeEvent];
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            const QSharedPointer<Event> event = it.value().staticCast<Event>();
            if (d->events.meets(event, range)) {
                list.append(event);
            }
        }
        return list;
    }
    d->events.appendEvents(list, range);
    // Events between update() and updated() are not in the index.
    for (const Incidence *inc : std::as_const(d->unfiledEvents)) {
        // The set holds raw pointers; the entry supplies the shared pointer that the result needs.
        const auto entry = d->entries.constFind(inc);
        if (entry != d->entries.constEnd()) {
            const QSharedPointer<Event> event = entry->incidence.staticCast<Event>();
            if (d->events.meets(event, range)) {
                list.append(event);
            }
        }
    }
    return list;
}

// Returns the sorted events of one day, and an empty list for an invalid date. In the calendar's
// own zone it joins byDate with the recurring and multi-day events of the index; another zone
// takes the range query.
QList<QSharedPointer<Event>> MemoryCalendar::rawEventsForDate(const QDate &date,
                                                              const QTimeZone &timeZone,
                                                              EventSortField sortField,
                                                              SortDirection sortDirection) const
{
    if (!date.isValid()) {
        return {};
    }
    // The byDate keys are days in the calendar's zone and would be wrong for another one, so the
    // day is asked for as a range from its start to its end.
    if (timeZone.isValid() && timeZone != this->timeZone()) {
        return sortEvents(rawEvents(date, date, timeZone, false), sortField, sortDirection);
    }
    const QTimeZone zone = timeZone.isValid() ? timeZone : this->timeZone();

    QList<QSharedPointer<Event>> list;
    const auto &byDate = d->byDate[IncidenceBase::TypeEvent];
    for (auto it = byDate.constFind(date); it != byDate.constEnd() && it.key() == date; ++it) {
        list.append(it.value().staticCast<Event>());
    }
    d->events.appendEventsOn(list, date, zone);
    return sortEvents(std::move(list), sortField, sortDirection);
}

QSharedPointer<Event> MemoryCalendar::event(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->find(IncidenceBase::TypeEvent, uid, recurrenceId).staticCast<Event>();
}

// Returns the exceptions held for the incidence's uid, without the incidence they belong to. Only
// the uid of the argument is used, so it need not be held here; null gives an empty list.
QList<QSharedPointer<Event>> MemoryCalendar::eventInstances(const QSharedPointer<Incidence> &event,
                                                            EventSortField sortField,
                                                            SortDirection sortDirection) const
{
    QList<QSharedPointer<Event>> list;
    if (!event) {
        return list;
    }
    const QString uid = event->uid();
    const auto &hash = d->byUid[IncidenceBase::TypeEvent];
    for (auto it = hash.constFind(uid); it != hash.constEnd() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId()) {
            list.append(it.value().staticCast<Event>());
        }
    }
    return sortEvents(std::move(list), sortField, sortDirection);
}

bool MemoryCalendar::addTodo(const QSharedPointer<Todo> &todo)
{
    return addIncidence(todo);
}

bool MemoryCalendar::deleteTodo(const QSharedPointer<Todo> &todo)
{
    return deleteIncidence(todo);
}

bool MemoryCalendar::deleteTodoInstances(const QSharedPointer<Todo> &todo)
{
    return deleteIncidenceInstances(todo);
}

QList<QSharedPointer<Todo>> MemoryCalendar::rawTodos(TodoSortField sortField,
                                                     SortDirection sortDirection) const
{
    QList<QSharedPointer<Todo>> list;
    const auto &hash = d->byUid[IncidenceBase::TypeTodo];
    list.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        list.append(it.value().staticCast<Todo>());
    }
    return sortTodos(std::move(list), sortField, sortDirection);
}

QList<QSharedPointer<Todo>> MemoryCalendar::rawTodosForDate(const QDate &date) const
{
    QList<QSharedPointer<Todo>> list;
    const auto &byDate = d->byDate[IncidenceBase::TypeTodo];
    for (auto it = byDate.constFind(date); it != byDate.constEnd() && it.key() == date; ++it) {
        list.append(it.value().staticCast<Todo>());
    }
    const QTimeZone zone = timeZone();
    // byDate has a recurring to-do under one day only, so its recurrence is evaluated for the
    // requested date, in the calendar's zone.
    for (const QSharedPointer<Todo> &todo : std::as_const(d->recurringTodos)) {
        if (todo->recursOn(date, zone)) {
            list.append(todo);
        }
    }
    return list;
}

// Scans all to-dos, as there is no range index for them. A to-do counts by its due date, or by its
// start when it has none; with neither it is left out. An invalid start or end date leaves that
// side open, and the result is unsorted.
QList<QSharedPointer<Todo>> MemoryCalendar::rawTodos(const QDate &start, const QDate &end,
                                                     const QTimeZone &timeZone, bool) const
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : this->timeZone();
    const QDateTime st = DateTimeUtils::makeDateTime(start, QTime(0, 0), zone);
    const QDateTime nd = endOfDay(end, zone);

    // Instants compare as numbers; QDateTime's own comparison converts zones on every call.
    const qint64 stMs = instant(st);
    const qint64 ndMs = instant(nd);
    QList<QSharedPointer<Todo>> list;
    const auto &hash = d->byUid[IncidenceBase::TypeTodo];
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        const Todo *todo = static_cast<const Todo *>(it.value().data());
        qint64 date;
        if (todo->hasDueDate()) {
            date = instant(todo->dtDue(false));
        } else if (todo->hasStartDate()) {
            date = instant(todo->dtStart());
        } else {
            continue;
        }
        if (todo->recurs()) {
            // A duration of -1 skips the end test, so such a to-do is kept for any range.
            // Otherwise it is dropped only when its recurrence is over before the range starts;
            // the end of the range is not consulted.
            if (todo->recurrence()->duration() != -1) {
                // The last occurrence starts on the recurrence's end date and is due as many
                // days later as the first one.
                const qint64 length = todo->hasStartDate() && todo->hasDueDate()
                        ? todo->dtStart(true).date().daysTo(todo->dtDue(true).date())
                        : 0;
                // With a start on 1 March and due on 3 March the length is 2, so a recurrence
                // ending on 10 March reaches to the end of 12 March: a range from 12 March keeps
                // the to-do, one from 13 March drops it. A due date before the start counts as
                // length 0.
                const QDateTime e = endOfDay(
                        todo->recurrence()->endDate().addDays(std::max<qint64>(length, 0)), zone);
                if (!e.isValid() || (st.isValid() && e.toMSecsSinceEpoch() < stMs)) {
                    continue;
                }
            }
            list.append(it.value().staticCast<Todo>());
            continue;
        }
        // Both bounds are inclusive. The validity tests are what make a missing bound open, since
        // an invalid end has become the smallest number and would fail nearly every date.
        if ((!st.isValid() || date >= stMs) && (!nd.isValid() || date <= ndMs)) {
            list.append(it.value().staticCast<Todo>());
        }
    }
    return list;
}

QSharedPointer<Todo> MemoryCalendar::todo(const QString &uid, const QDateTime &recurrenceId) const
{
    return d->find(IncidenceBase::TypeTodo, uid, recurrenceId).staticCast<Todo>();
}

QList<QSharedPointer<Todo>> MemoryCalendar::todoInstances(const QSharedPointer<Incidence> &todo,
                                                          TodoSortField sortField,
                                                          SortDirection sortDirection) const
{
    QList<QSharedPointer<Todo>> list;
    if (!todo) {
        return list;
    }
    const QString uid = todo->uid();
    const auto &hash = d->byUid[IncidenceBase::TypeTodo];
    for (auto it = hash.constFind(uid); it != hash.constEnd() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId()) {
            list.append(it.value().staticCast<Todo>());
        }
    }
    return sortTodos(std::move(list), sortField, sortDirection);
}

bool MemoryCalendar::addJournal(const QSharedPointer<Journal> &journal)
{
    return addIncidence(journal);
}

bool MemoryCalendar::deleteJournal(const QSharedPointer<Journal> &journal)
{
    return deleteIncidence(journal);
}

bool MemoryCalendar::deleteJournalInstances(const QSharedPointer<Journal> &journal)
{
    return deleteIncidenceInstances(journal);
}

QList<QSharedPointer<Journal>> MemoryCalendar::rawJournals(JournalSortField sortField,
                                                           SortDirection sortDirection) const
{
    QList<QSharedPointer<Journal>> list;
    const auto &hash = d->byUid[IncidenceBase::TypeJournal];
    list.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        list.append(it.value().staticCast<Journal>());
    }
    return sortJournals(std::move(list), sortField, sortDirection);
}

// Only the index day counts here: unlike for events and to-dos, no recurrence is evaluated.
QList<QSharedPointer<Journal>> MemoryCalendar::rawJournalsForDate(const QDate &date) const
{
    QList<QSharedPointer<Journal>> list;
    const auto &byDate = d->byDate[IncidenceBase::TypeJournal];
    for (auto it = byDate.constFind(date); it != byDate.constEnd() && it.key() == date; ++it) {
        list.append(it.value().staticCast<Journal>());
    }
    return list;
}

QSharedPointer<Journal> MemoryCalendar::journal(const QString &uid,
                                                const QDateTime &recurrenceId) const
{
    return d->find(IncidenceBase::TypeJournal, uid, recurrenceId).staticCast<Journal>();
}

QList<QSharedPointer<Journal>>
MemoryCalendar::journalInstances(const QSharedPointer<Incidence> &journal,
                                 JournalSortField sortField, SortDirection sortDirection) const
{
    QList<QSharedPointer<Journal>> list;
    if (!journal) {
        return list;
    }
    const QString uid = journal->uid();
    const auto &hash = d->byUid[IncidenceBase::TypeJournal];
    for (auto it = hash.constFind(uid); it != hash.constEnd() && it.key() == uid; ++it) {
        if (it.value()->hasRecurrenceId()) {
            list.append(it.value().staticCast<Journal>());
        }
    }
    return sortJournals(std::move(list), sortField, sortDirection);
}

// Walks all events and to-dos and lets the append functions pick the alarms between from and to;
// journals are not consulted.
QList<QSharedPointer<Alarm>> MemoryCalendar::alarms(const QDateTime &from, const QDateTime &to,
                                                    bool) const
{
    QList<QSharedPointer<Alarm>> list;
    const auto &events = d->byUid[IncidenceBase::TypeEvent];
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        if (it.value()->recurs()) {
            appendRecurringAlarms(list, it.value(), from, to);
        } else {
            appendAlarms(list, it.value(), from, to);
        }
    }
    const auto &todos = d->byUid[IncidenceBase::TypeTodo];
    for (auto it = todos.cbegin(); it != todos.cend(); ++it) {
        // Tested before recurs(), so a completed to-do contributes no alarms even when it recurs.
        if (it.value().staticCast<Todo>()->isCompleted()) {
            continue;
        }
        if (it.value()->recurs()) {
            appendRecurringAlarms(list, it.value(), from, to);
        } else {
            appendAlarms(list, it.value(), from, to);
        }
    }
    return list;
}

// First half of a change, called while the incidence still has its old uid and recurrence id, by
// which it is found. The entries leave the date structures and wait in pending until
// incidenceUpdated() files them again; an unknown key is ignored.
void MemoryCalendar::incidenceUpdate(const QString &uid, const QDateTime &recurrenceId)
{
    const QList<MemoryCalendarPrivate::Entry *> entries = d->matching(uid, recurrenceId);
    if (entries.isEmpty()) {
        return;
    }
    if (!d->pending.isEmpty()) {
        qCWarning(ORDALIS_LOG) << "Incidence::update() called twice without an updated() call in "
                                  "between.";
    }
    // Every object filed under this key leaves the date index: the one changing is among them,
    // and the others are filed back together with it.
    const quint64 group = ++d->lastPendingGroup;
    for (MemoryCalendarPrivate::Entry *entry : entries) {
        d->pending.insert(entry->incidence.data(), group);
        d->unfile(*entry);
    }
}

// Second half of a change, called with the uid and recurrence id the incidence has now. It finds
// the changed objects, adds those that were unfiled together with them, files them all again and
// then reports one changed incidence.
void MemoryCalendar::incidenceUpdated(const QString &uid, const QDateTime &recurrenceId)
{
    // Pending objects that now carry this uid and recurrence id: found even when the change
    // gave them a new uid, under which nothing is filed yet.
    QList<const Incidence *> changed;
    QSet<quint64> groups;
    for (auto it = d->pending.cbegin(); it != d->pending.cend(); ++it) {
        const Incidence *inc = it.key();
        if (inc->uid() == uid && matchesRecurrenceId(*inc, recurrenceId)) {
            changed.append(inc);
            groups.insert(it.value());
        }
    }
    // Without a pending match, objects already held under this key are treated as changed;
    // refile() can still remove their old records because the entries remember them. If none are
    // held, the call is ignored.
    if (changed.isEmpty()) {
        const QList<MemoryCalendarPrivate::Entry *> filed = d->matching(uid, recurrenceId);
        if (filed.isEmpty()) {
            return;
        }
        qCWarning(ORDALIS_LOG) << "Incidence::updated() called twice without an update() call in "
                                  "between.";
        for (const MemoryCalendarPrivate::Entry *entry : filed) {
            changed.append(entry->incidence.data());
        }
    }

    // Suppose two objects share uid A and one changes to uid B. Both were unfiled as one group,
    // but only the first matches B now; the group number brings back the second, which would
    // otherwise stay out of the date index.
    QList<const Incidence *> refiled = changed;
    for (auto it = d->pending.cbegin(); it != d->pending.cend(); ++it) {
        if (groups.contains(it.value()) && !refiled.contains(it.key())) {
            refiled.append(it.key());
        }
    }
    // Looked up before refiling, so after a uid change it may be null or an unrelated object
    // already filed under the new uid. The loop then replaces it with one of the changed objects.
    QSharedPointer<Incidence> reported = incidence(uid, recurrenceId);
    for (const Incidence *inc : std::as_const(refiled)) {
        d->pending.remove(inc);
        auto entry = d->entries.find(inc);
        if (entry == d->entries.end()) {
            continue;
        }
        // Objects that were merely unfiled along with the changed one are filed again but get no
        // new modification time.
        if (changed.contains(inc)) {
            if (d->touchLastModified) {
                entry->incidence->setLastModified(QDateTime::currentDateTimeUtc());
            }
            if (!reported || !changed.contains(reported.data())) {
                reported = entry->incidence;
            }
        }
        d->refile(*entry);
    }
    // Sent after the loop, so that observers querying the calendar find the refiled objects under
    // their new values.
    notifyIncidenceChanged(reported);
    setModified(true);
}

// Rebuilds byDate, whose keys are days in the calendar's zone. dateKey() reads that zone from the
// calendar, so the new one must already be set when this runs. The event index files by UTC day
// and needs no rebuild.
void MemoryCalendar::doSetTimeZone(const QTimeZone &)
{
    for (auto &byDate : d->byDate) {
        byDate.clear();
    }
    for (MemoryCalendarPrivate::Entry &entry : d->entries) {
        // Entries in the middle of a change are left out; file() computes their key in the new
        // zone when they return.
        if (entry.filed) {
            entry.dateKey = d->dateKey(*entry.incidence);
            if (entry.dateKey.isValid()) {
                d->byDate[entry.incidence->type()].insert(entry.dateKey, entry.incidence);
            }
        }
    }
}

void MemoryCalendar::virtual_hook(int id, void *data)
{
    Calendar::virtual_hook(id, data);
}

} // namespace Ordalis
