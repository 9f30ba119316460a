// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CALENDAR_H
#define ORDALIS_CALENDAR_H

#include "customproperties.h"
#include "incidencebase.h"
#include "ordalis.h"
#include "ordalis_export.h"
#include "person.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>

namespace Ordalis {

class Alarm;
class CalFilter;
class CalendarPrivate;
class Event;
class Incidence;
class Journal;
class Todo;

/**
 * The abstract container of an application's incidences: calendar-wide settings, observers
 * told about additions, changes and deletions, the filtered and merged queries and the alarm
 * window. Storage and the raw (unfiltered) queries belong to subclasses such as MemoryCalendar.
 * Handled as QSharedPointer<Calendar>; constructed without a QObject parent.
 */
class ORDALIS_EXPORT Calendar : public QObject,
                                public CustomProperties,
                                public IncidenceBase::IncidenceObserver
{
    Q_OBJECT
    Q_PROPERTY(QString productId READ productId WRITE setProductId)
    Q_PROPERTY(Ordalis::Person owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(QString id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(Ordalis::AccessMode accessMode READ accessMode WRITE setAccessMode NOTIFY
                       accessModeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    /**
     * Told about a calendar's additions, changes, deletions and modified state. Registered by
     * plain pointer and never owned; every callback does nothing by default. An observer may
     * unregister itself or others from inside a callback.
     */
    class ORDALIS_EXPORT CalendarObserver
    {
    public:
        virtual ~CalendarObserver();
        virtual void calendarModified(bool modified, Calendar *calendar);
        virtual void calendarIncidenceAdded(const QSharedPointer<Incidence> &incidence);
        virtual void calendarIncidenceChanged(const QSharedPointer<Incidence> &incidence);
        virtual void calendarIncidenceAboutToBeDeleted(const QSharedPointer<Incidence> &incidence);
        virtual void calendarIncidenceDeleted(const QSharedPointer<Incidence> &incidence,
                                              const Calendar *calendar);
        virtual void calendarIncidenceAdditionCanceled(const QSharedPointer<Incidence> &incidence);
    };

    /** Uses @p timeZone, or the system zone when it is invalid. */
    explicit Calendar(const QTimeZone &timeZone);
    /** "UTC" gives UTC; an unknown id gives the system zone. */
    explicit Calendar(const QByteArray &timeZoneId);
    ~Calendar() override;

    // event(uid, recurrenceId) below must not hide QObject's event handler.
    using QObject::event;

    QString productId() const;
    /** No signal and no modified flag. */
    void setProductId(const QString &productId);

    Person owner() const;
    /** A different owner marks the calendar modified and emits ownerChanged(). */
    void setOwner(const Person &owner);

    QTimeZone timeZone() const;
    QByteArray timeZoneId() const;
    /** Stores @p timeZone (the system zone when invalid), then calls doSetTimeZone(). */
    void setTimeZone(const QTimeZone &timeZone);
    /** "UTC" gives UTC; an unknown id gives the system zone; then doSetTimeZone(). */
    void setTimeZoneId(const QByteArray &timeZoneId);
    /**
     * Makes @p newZone the calendar zone, then moves every incidence of the filtered lists to
     * the same clock time in @p newZone. Incidences the current filter hides are not shifted.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    QString id() const;
    void setId(const QString &id);
    QString name() const;
    void setName(const QString &name);
    QIcon icon() const;
    /** Always emits iconChanged(), even for the current icon. */
    void setIcon(const QIcon &icon);
    /** Advisory data for applications: nothing in the library enforces it. */
    AccessMode accessMode() const;
    void setAccessMode(AccessMode mode);
    /** Whether the content is still being loaded; set by whoever loads it. */
    bool isLoading() const;
    void setIsLoading(bool isLoading);

    /**
     * Makes @p filter current; null selects the default filter. A filter passed here is
     * destroyed with the calendar when it is still current then; earlier ones stay the caller's.
     */
    void setFilter(CalFilter *filter);
    CalFilter *filter() const;

    bool isModified() const;
    /**
     * Tells every observer calendarModified() when the flag changes (or once after an observer
     * was registered twice), even with observers disabled.
     */
    void setModified(bool modified);

    virtual void startBatchAdding();
    virtual void endBatchAdding();
    bool batchAdding() const;

    void registerObserver(CalendarObserver *observer);
    void unregisterObserver(CalendarObserver *observer);

    virtual bool addIncidence(const QSharedPointer<Incidence> &incidence);
    virtual bool deleteIncidence(const QSharedPointer<Incidence> &incidence);

    /** Events, to-dos and journals that pass the filter, in that order, unsorted. */
    virtual QList<QSharedPointer<Incidence>> incidences() const;
    virtual QList<QSharedPointer<Incidence>> incidences(const QDate &date) const;
    virtual QList<QSharedPointer<Incidence>> rawIncidences() const;
    /** The exceptions of a recurring incidence, unfiltered; empty for null. */
    virtual QList<QSharedPointer<Incidence>>
    instances(const QSharedPointer<Incidence> &incidence) const;
    virtual bool deleteIncidenceInstances(const QSharedPointer<Incidence> &incidence) = 0;
    virtual QSharedPointer<Incidence> incidenceFromSchedulingID(const QString &sid) const;
    virtual QList<QSharedPointer<Incidence>> incidencesFromSchedulingID(const QString &sid) const;
    virtual bool beginChange(const QSharedPointer<Incidence> &incidence);
    virtual bool endChange(const QSharedPointer<Incidence> &incidence);

    /** The event, to-do or journal with this uid and recurrence id, or null. */
    QSharedPointer<Incidence> incidence(const QString &uid,
                                        const QDateTime &recurrenceId = QDateTime()) const;
    /** Distinct categories of all incidences, in order of first appearance (case-sensitive). */
    QStringList categories() const;

    virtual bool addEvent(const QSharedPointer<Event> &event) = 0;
    virtual bool deleteEvent(const QSharedPointer<Event> &event) = 0;
    virtual bool deleteEventInstances(const QSharedPointer<Event> &event) = 0;
    virtual QList<QSharedPointer<Event>> events(EventSortField sortField = EventSortNone,
                                                SortDirection sortDirection = SortAscending) const;
    /** Events on @p date in @p timeZone (the calendar zone when invalid), filtered. */
    QList<QSharedPointer<Event>> events(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
                                        EventSortField sortField = EventSortNone,
                                        SortDirection sortDirection = SortAscending) const;
    QList<QSharedPointer<Event>> events(const QDateTime &dt) const;
    /** Events overlapping the range, or lying wholly inside it when @p inclusive; filtered. */
    QList<QSharedPointer<Event>> events(const QDate &start, const QDate &end,
                                        const QTimeZone &timeZone = QTimeZone(),
                                        bool inclusive = false) const;
    virtual QList<QSharedPointer<Event>>
    rawEvents(EventSortField sortField = EventSortNone,
              SortDirection sortDirection = SortAscending) const = 0;
    virtual QList<QSharedPointer<Event>> rawEvents(const QDate &start, const QDate &end,
                                                   const QTimeZone &timeZone = QTimeZone(),
                                                   bool inclusive = false) const = 0;
    virtual QList<QSharedPointer<Event>>
    rawEventsForDate(const QDate &date, const QTimeZone &timeZone = QTimeZone(),
                     EventSortField sortField = EventSortNone,
                     SortDirection sortDirection = SortAscending) const = 0;
    virtual QSharedPointer<Event> event(const QString &uid,
                                        const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual QList<QSharedPointer<Event>>
    eventInstances(const QSharedPointer<Incidence> &event, EventSortField sortField = EventSortNone,
                   SortDirection sortDirection = SortAscending) const = 0;

    virtual bool addTodo(const QSharedPointer<Todo> &todo) = 0;
    virtual bool deleteTodo(const QSharedPointer<Todo> &todo) = 0;
    virtual bool deleteTodoInstances(const QSharedPointer<Todo> &todo) = 0;
    virtual QList<QSharedPointer<Todo>> todos(TodoSortField sortField = TodoSortNone,
                                              SortDirection sortDirection = SortAscending) const;
    virtual QList<QSharedPointer<Todo>> todos(const QDate &date) const;
    virtual QList<QSharedPointer<Todo>> todos(const QDate &start, const QDate &end,
                                              const QTimeZone &timeZone = QTimeZone(),
                                              bool inclusive = false) const;
    virtual QList<QSharedPointer<Todo>>
    rawTodos(TodoSortField sortField = TodoSortNone,
             SortDirection sortDirection = SortAscending) const = 0;
    virtual QList<QSharedPointer<Todo>> rawTodosForDate(const QDate &date) const = 0;
    virtual QList<QSharedPointer<Todo>> rawTodos(const QDate &start, const QDate &end,
                                                 const QTimeZone &timeZone = QTimeZone(),
                                                 bool inclusive = false) const = 0;
    virtual QSharedPointer<Todo> todo(const QString &uid,
                                      const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual QList<QSharedPointer<Todo>>
    todoInstances(const QSharedPointer<Incidence> &todo, TodoSortField sortField = TodoSortNone,
                  SortDirection sortDirection = SortAscending) const = 0;

    virtual bool addJournal(const QSharedPointer<Journal> &journal) = 0;
    virtual bool deleteJournal(const QSharedPointer<Journal> &journal) = 0;
    virtual bool deleteJournalInstances(const QSharedPointer<Journal> &journal) = 0;
    virtual QList<QSharedPointer<Journal>>
    journals(JournalSortField sortField = JournalSortNone,
             SortDirection sortDirection = SortAscending) const;
    virtual QList<QSharedPointer<Journal>> journals(const QDate &date) const;
    virtual QList<QSharedPointer<Journal>>
    rawJournals(JournalSortField sortField = JournalSortNone,
                SortDirection sortDirection = SortAscending) const = 0;
    virtual QList<QSharedPointer<Journal>> rawJournalsForDate(const QDate &date) const = 0;
    virtual QSharedPointer<Journal> journal(const QString &uid,
                                            const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual QList<QSharedPointer<Journal>>
    journalInstances(const QSharedPointer<Incidence> &journal,
                     JournalSortField sortField = JournalSortNone,
                     SortDirection sortDirection = SortAscending) const = 0;

    /** Alarms of the held incidences that trigger between @p from and @p to. */
    virtual QList<QSharedPointer<Alarm>> alarms(const QDateTime &from, const QDateTime &to,
                                                bool excludeBlockedAlarms = false) const = 0;
    /** alarms() from 1900-01-01 00:00 local time up to @p to. */
    QList<QSharedPointer<Alarm>> alarmsTo(const QDateTime &to) const;

    /**
     * A new exception of the recurring @p incidence at @p recurrenceId, its times moved to that
     * occurrence; not added to the calendar. Null for a null or non-recurring incidence or an
     * invalid recurrence id. The caller owns the result.
     */
    static QSharedPointer<Incidence> createException(const QSharedPointer<Incidence> &incidence,
                                                     const QDateTime &recurrenceId,
                                                     bool thisAndFuture = false);

    /** One list: the events, then the to-dos, then the journals, each in its given order. */
    static QList<QSharedPointer<Incidence>>
    mergeIncidenceList(const QList<QSharedPointer<Event>> &events,
                       const QList<QSharedPointer<Todo>> &todos,
                       const QList<QSharedPointer<Journal>> &journals);

    /** Sorts by the field and direction; field 0 or an unknown field returns the list as is. */
    static QList<QSharedPointer<Event>> sortEvents(QList<QSharedPointer<Event>> &&events,
                                                   EventSortField sortField,
                                                   SortDirection sortDirection);
    static QList<QSharedPointer<Todo>> sortTodos(QList<QSharedPointer<Todo>> &&todos,
                                                 TodoSortField sortField,
                                                 SortDirection sortDirection);
    static QList<QSharedPointer<Journal>> sortJournals(QList<QSharedPointer<Journal>> &&journals,
                                                       JournalSortField sortField,
                                                       SortDirection sortDirection);

Q_SIGNALS:
    void filterChanged();
    void idChanged();
    void nameChanged();
    void iconChanged();
    void accessModeChanged();
    void ownerChanged();
    void isLoadingChanged();

protected:
    /** Stamps the last-modified time, tells the observers and marks the calendar modified. */
    void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) override;
    /** Called with the new zone by setTimeZone() and setTimeZoneId(); does nothing here. */
    virtual void doSetTimeZone(const QTimeZone &timeZone);
    void customPropertyUpdated() override;
    virtual void virtual_hook(int id, void *data);

    /** Gates every incidence notification; calendarModified() is sent regardless. */
    void setObserversEnabled(bool enabled);

    /** Tells the observers, then records the incidence's start and end zones. */
    void notifyIncidenceAdded(const QSharedPointer<Incidence> &incidence);
    void notifyIncidenceChanged(const QSharedPointer<Incidence> &incidence);
    void notifyIncidenceAboutToBeDeleted(const QSharedPointer<Incidence> &incidence);
    void notifyIncidenceDeleted(const QSharedPointer<Incidence> &incidence);
    void notifyIncidenceAdditionCanceled(const QSharedPointer<Incidence> &incidence);

    /** Appends the enabled alarms of a non-recurring @p incidence due in the window. */
    void appendAlarms(QList<QSharedPointer<Alarm>> &alarms,
                      const QSharedPointer<Incidence> &incidence, const QDateTime &from,
                      const QDateTime &to) const;
    /** Appends the enabled alarms of a recurring @p incidence due in the window. */
    void appendRecurringAlarms(QList<QSharedPointer<Alarm>> &alarms,
                               const QSharedPointer<Incidence> &incidence, const QDateTime &from,
                               const QDateTime &to) const;

private:
    Q_DISABLE_COPY(Calendar)
    friend class CalendarPrivate;
    std::unique_ptr<CalendarPrivate> const d;
};

} // namespace Ordalis

#endif
