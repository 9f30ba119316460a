// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public interface; may change without notice.
#ifndef ORDALIS_MEMORYCALENDAR_P_H
#define ORDALIS_MEMORYCALENDAR_P_H

#include "event.h"
#include "eventindex_p.h"
#include "incidence.h"
#include "memorycalendar.h"
#include "todo.h"

#include <QDate>
#include <QHash>
#include <QMultiHash>
#include <QSet>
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
        EventIndex::Place place; // of an event in the event index
        bool filed = false; // in byDate and the event index (false between update and updated)
    };

    explicit MemoryCalendarPrivate(MemoryCalendar *calendar);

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

    MemoryCalendar *const q;
    QMultiHash<QString, QSharedPointer<Incidence>> byUid[4];
    QHash<QString, QSharedPointer<Incidence>> byIdentifier;
    QMultiHash<QDate, QSharedPointer<Incidence>> byDate[4];
    QHash<const Incidence *, Entry> entries;
    EventIndex events; // the filed events
    QSet<const Incidence *> unfiledEvents; // held events not in the event index
    QHash<const Incidence *, QSharedPointer<Todo>> recurringTodos;
    // Objects between incidenceUpdate() and incidenceUpdated(), with the call that unfiled them.
    QHash<const Incidence *, quint64> pending;
    quint64 lastPendingGroup = 0;
    bool touchLastModified = true;
};

} // namespace Ordalis

#endif
