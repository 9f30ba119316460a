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
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <map>
#include <vector>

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
        // Where an event sits in the range index and the span list (-1: not there).
        qint64 rangeDay = 0; // key in shortEvents
        qsizetype rangePos = -1;
        qsizetype spanPos = -1;
        quint8 rangeList = 0; // a RangeList
        bool filed = false; // in byDate and the span sets (false between update and updated)
    };

    enum RangeList : quint8 { NoRange, ShortRange, WideRange, RecurringRange };

    /**
     * An event as range queries see it: start and end as instants (the minimum when invalid),
     * or for a recurring one the Julian day its recurrence ends on.
     */
    /** A query range of rawEvents(); st or nd may be invalid (open). */
    struct Range
    {
        Range(const QDateTime &start, const QDateTime &end, const QTimeZone &timeZone,
              bool inclusiveRange);
        QDateTime st;
        QDateTime nd;
        qint64 stMs;
        qint64 ndMs;
        QTimeZone zone;
        bool inclusive;
    };

    struct RangeSlot
    {
        qint64 startMs = 0;
        qint64 endMs = 0; // recurring: Julian day of the recurrence end, Unbounded when unknown
        QSharedPointer<Event> event;
        bool recurs = false;
        bool finite = false; // recurring: the recurrence ends
        bool endValid = false; // recurring: the date of its end is valid
        bool meets(const Range &range) const;
    };

    /**
     * A recurring or multi-day event with the Julian days outside which it can never be
     * returned for a date, whatever the zone; saves evaluating recurrences on other days.
     */
    struct EventSpan
    {
        qint64 firstDay;
        qint64 lastDay;
        QSharedPointer<Event> event;
        qint64 lengthDays = 0; // from the start date to the end date
        bool recurs = false;
        bool multiDay = false;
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
    void fileRange(Entry &entry, const Event &event);
    void unfileRange(Entry &entry);
    void unfileSpan(Entry &entry);
    static RangeSlot makeSlot(const QSharedPointer<Event> &event);
    RangeSlot slotOf(const QSharedPointer<Event> &event) const;

    MemoryCalendar *const q;
    QMultiHash<QString, QSharedPointer<Incidence>> byUid[4];
    QHash<QString, QSharedPointer<Incidence>> byIdentifier;
    QMultiHash<QDate, QSharedPointer<Incidence>> byDate[4];
    QHash<const Incidence *, Entry> entries;
    // Recurring and multi-day events, kept contiguous: every date query walks them all.
    std::vector<EventSpan> eventSpans;
    // Range index of filed events. Non-recurring ones no longer than ShortEventMs by the UTC day
    // of their start; longer ones or those without a valid start or end in wideEvents.
    std::map<qint64, std::vector<RangeSlot>> shortEvents;
    std::vector<RangeSlot> wideEvents;
    std::vector<RangeSlot> recurringEvents;
    QSet<const Incidence *> unfiledEvents; // held events not in the range index
    QHash<const Incidence *, QSharedPointer<Todo>> recurringTodos;
    // Objects between incidenceUpdate() and incidenceUpdated(), with the call that unfiled them.
    QHash<const Incidence *, quint64> pending;
    quint64 lastPendingGroup = 0;
    bool touchLastModified = true;
};

} // namespace Ordalis

#endif
