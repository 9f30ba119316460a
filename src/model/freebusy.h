// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_FREEBUSY_H
#define ORDALIS_FREEBUSY_H

#include "freebusyperiod.h"
#include "incidencebase.h"
#include "ordalis_export.h"
#include "period.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>

namespace Ordalis {

class Event;
class FreeBusyPrivate;

/**
 * A VFREEBUSY component: a time range and the busy periods within it. The start of the range
 * is kept in UTC. The periods can be given directly, merged from another object, or computed
 * from events, with recurring and all-day events expanded into the periods they occupy.
 */
class ORDALIS_EXPORT FreeBusy : public IncidenceBase
{
public:
    /** Empty range, no periods. */
    FreeBusy();
    FreeBusy(const FreeBusy &other);
    FreeBusy(const QDateTime &start, const QDateTime &end);
    /**
     * The busy periods of @p events within [@p start, @p end]: transparent events are left out,
     * all-day events take whole days, recurring events give one period per occurrence that
     * overlaps the range, each period clipped to the range. An invalid or reversed range gives
     * no periods.
     */
    FreeBusy(const QList<QSharedPointer<Event>> &events, const QDateTime &start,
             const QDateTime &end);
    /** Adds the periods, without summary, location or type, sorted. */
    explicit FreeBusy(const QList<Period> &busyPeriods);
    /** Takes the periods as they are, not sorted. */
    explicit FreeBusy(const QList<FreeBusyPeriod> &busyPeriods);
    FreeBusy &operator=(const FreeBusy &other);
    ~FreeBusy() override;

    bool accept(Visitor &v, const QSharedPointer<IncidenceBase> &self) override;
    IncidenceType type() const override;
    QByteArray typeStr() const override;

    /** Stores @p start converted to UTC. */
    void setDtStart(const QDateTime &start) override;

    /** Stores @p end unchanged; notifies and marks FieldDtEnd. */
    void setDtEnd(const QDateTime &end);

    /** The periods without their summary, location and type. */
    QList<Period> busyPeriods() const;
    QList<FreeBusyPeriod> fullBusyPeriods() const;

    /** Appends a period and sorts; the range is not checked, and nobody is notified. */
    void addPeriod(const QDateTime &start, const QDateTime &end);
    void addPeriod(const QDateTime &start, const Duration &duration);
    void addPeriods(const QList<Period> &periods);
    void addPeriods(const QList<FreeBusyPeriod> &periods);
    /** Sorts the periods by start; equal starts may change order. */
    void sortList();

    /**
     * Widens this range to cover @p other's and appends @p other's periods as plain periods
     * (start and end only), sorted. Overlapping periods are not joined. A null @p other, or an
     * invalid bound of it, changes nothing of that part.
     */
    void merge(const QSharedPointer<FreeBusy> &other);

    /**
     * Expresses the range end and every period in @p oldZone and relabels them with @p newZone
     * (same clock times); nothing when either zone is invalid or both are equal.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    /** Invalid for every role: a free/busy object has no dates for sorting or indexing. */
    QDateTime dateTime(DateTimeRole role) const override;
    /** Does nothing. */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    QLatin1String mimeType() const override;
    /** "application/x-vnd.pelinor.calendar.freebusy" */
    static QLatin1String freeBusyMimeType();

    /** The end of the range. */
    virtual QDateTime dtEnd() const;

protected:
    bool equals(const IncidenceBase &other) const override;
    IncidenceBase &assign(const IncidenceBase &other) override;
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(FreeBusy)
    void addBusyPeriodsFrom(const QList<QSharedPointer<Event>> &events);
};

} // namespace Ordalis

Q_DECLARE_METATYPE(QSharedPointer<Ordalis::FreeBusy>)

#endif
