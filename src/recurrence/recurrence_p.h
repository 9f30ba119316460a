// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_RECURRENCE_P_H
#define ORDALIS_RECURRENCE_P_H

#include "observerlist_p.h"
#include "period.h"
#include "recurrence.h"
#include "recurrencerule.h"

#include <QDateTime>
#include <QHash>
#include <QList>

namespace Ordalis {

class RecurrencePrivate
{
public:
    static RecurrencePrivate *get(Recurrence *recurrence) { return recurrence->d.get(); }
    static const RecurrencePrivate *get(const Recurrence *recurrence)
    {
        return recurrence->d.get();
    }

    static constexpr ushort TypeNotComputed = 255;

    RecurrenceRule::List exRules;
    RecurrenceRule::List rRules;
    QList<QDateTime> rDateTimes;
    QHash<QDateTime, Period> rDateTimePeriods;
    QList<QDate> rDates;
    QList<QDateTime> exDateTimes;
    QList<QDate> exDates;
    QDateTime startDateTime;
    ObserverList<Recurrence::RecurrenceObserver> observers;
    mutable ushort cachedType = TypeNotComputed;
    bool allDay = false;
    bool recurReadOnly = false;
    // Open batches of the current public mutator and whether it owes its observers a call.
    int batchLevel = 0;
    bool batchPending = false;

    /** Copies everything but the rules, the observers and the batch state. */
    void copyValues(const RecurrencePrivate &other);
    void deleteRules();
    /** True when @p rule is one of this recurrence's rules or exception rules. */
    bool owns(const RecurrenceRule *rule) const;

    /** @p dt as an instant expressed like the start (its zone, offset, UTC or local time). */
    QDateTime toStartZone(const QDateTime &dt) const;
    /** @p dt in @p zone, or like the start when @p zone is invalid. */
    QDateTime toZone(const QDateTime &dt, const QTimeZone &zone) const;
    /** @p date at @p time in @p zone, or like the start when @p zone is invalid. */
    QDateTime at(const QDate &date, const QTime &time, const QTimeZone &zone) const;
    /** An RDATE date as a date-time: the start's clock time and zone on that day. */
    QDateTime rDateAsDateTime(const QDate &date) const;
    /** True when @p dt is excluded by an EXDATE date, an EXDATE date-time or an EXRULE. */
    bool isExcluded(const QDateTime &dt) const;
};

} // namespace Ordalis

#endif
