// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public interface; may change without notice.
#ifndef ORDALIS_MEMORYCALENDAR_P_H
#define ORDALIS_MEMORYCALENDAR_P_H

#include "event.h"
#include "incidence.h"
#include "memorycalendar.h"
#include "todo.h"

#include <QDate>
#include <QHash>
#include <QMultiHash>
#include <QSharedPointer>
#include <QString>

namespace Ordalis {

class MemoryCalendarPrivate
{
public:
    /** What the indexes hold for one stored object, so it can always be found and unfiled. */
    struct Entry
    {
        QSharedPointer<Incidence> incidence;
        QString uid; // key in byUid
        QString identifier; // key in byIdentifier
        QDate dateKey; // key in byDate; invalid when not filed there
        // An event's start and end as instants, for range queries; the minimum when invalid.
        qint64 startMs = 0;
        qint64 endMs = 0;
        bool filed = false; // in byDate and the span sets (false between update and updated)
    };

    /**
     * A recurring or multi-day event with the Julian days outside which it can never be
     * returned for a date, whatever the zone; saves evaluating recurrences on other days.
     */
    struct EventSpan
    {
        QSharedPointer<Event> event;
        qint64 firstDay;
        qint64 lastDay;
        bool finite = false; // a recurrence that ends (count or end date)
        QDate recurrenceEnd; // the date of its end, invalid when unknown
        // The answers of recursOn() for the days of a window in cacheZone (-1: not asked yet).
        mutable QTimeZone cacheZone;
        mutable qint64 cacheFirst = 1;
        mutable qint64 cacheLast = 0;
        mutable QByteArray cacheAnswers;
    };

    explicit MemoryCalendarPrivate(MemoryCalendar *calendar)
        : q(calendar)
    {
    }

    QDate dateKey(const Incidence &incidence) const;
    void insert(const QSharedPointer<Incidence> &incidence);
    void file(Entry &entry);
    void unfile(Entry &entry);
    void refile(Entry &entry);
    void releaseIdentifier(const QString &identifier, const QString &uid,
                           const Incidence *incidence);
    void remove(const QSharedPointer<Incidence> &incidence);
    QSharedPointer<Incidence> find(int type, const QString &uid,
                                   const QDateTime &recurrenceId) const;
    QList<Entry *> matching(const QString &uid, const QDateTime &recurrenceId);
    bool eventOnDate(const EventSpan &span, const QDate &date, const QTimeZone &zone) const;

    MemoryCalendar *const q;
    QMultiHash<QString, QSharedPointer<Incidence>> byUid[4];
    QHash<QString, QSharedPointer<Incidence>> byIdentifier;
    QMultiHash<QDate, QSharedPointer<Incidence>> byDate[4];
    QHash<const Incidence *, Entry> entries;
    QHash<const Incidence *, EventSpan> eventSpans;
    QHash<const Incidence *, QSharedPointer<Todo>> recurringTodos;
    // Objects between incidenceUpdate() and incidenceUpdated(), with the call that unfiled them.
    QHash<const Incidence *, quint64> pending;
    quint64 lastPendingGroup = 0;
    bool touchLastModified = true;
};

} // namespace Ordalis

#endif
