// SPDX-License-Identifier: LGPL-2.1-or-later
#include "freebusy.h"

#include "datetimeutils_p.h"
#include "event.h"
#include "freebusy_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "recurrence.h"
#include "visitor.h"

#include <QMetaType>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace Ordalis {

namespace {

void registerFreeBusyMetaTypes()
{
    qRegisterMetaType<FreeBusyPeriod>();
    qRegisterMetaType<QList<FreeBusyPeriod>>();
    qRegisterMetaType<QSharedPointer<FreeBusy>>();
}

Q_CONSTRUCTOR_FUNCTION(registerFreeBusyMetaTypes)

// How one event occupies time: its occurrence starts and the end belonging to each start.
class BusyShape
{
public:
    explicit BusyShape(const Event &event)
        : m_event(event)
    {
        const QDateTime start = event.dtStart();
        const QDateTime end = event.dtEnd();
        m_wholeDays = event.allDay();
        if (m_wholeDays) {
            m_endLike = end;
            m_spanDays = std::max<qint64>(0, start.date().daysTo(end.date()));
        }
    }

    // An all-day occurrence ends at the last millisecond of its last day, whatever the
    // daylight-saving state of that day; a timed one lasts as long as the event.
    QDateTime endFor(const QDateTime &occurrenceStart) const
    {
        if (m_wholeDays) {
            return DateTimeUtils::makeDateTimeLike(occurrenceStart.date().addDays(m_spanDays),
                                                   QTime(23, 59, 59, 999), m_endLike);
        }
        if (m_event.hasDuration()) {
            return m_event.duration().end(occurrenceStart);
        }
        return occurrenceStart.addMSecs(m_event.dtStart().msecsTo(m_event.dtEnd()));
    }

private:
    const Event &m_event;
    QDateTime m_endLike;
    qint64 m_spanDays = 0;
    bool m_wholeDays = false;
};

} // namespace

void FreeBusyPrivate::addClipped(const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid()) {
        return;
    }
    // Instants are compared as numbers: QDateTime's own comparison converts zones every time.
    // A missing end counts as a zero length.
    const QDateTime &last = end.isValid() ? end : start;
    const qint64 s = start.toMSecsSinceEpoch();
    const qint64 e = last.toMSecsSinceEpoch();
    const qint64 rangeStart = dtStart.toMSecsSinceEpoch();
    const qint64 rangeEnd = dtEnd.toMSecsSinceEpoch();
    const bool startInside = rangeStart <= s && s <= rangeEnd;
    const bool endInside = rangeStart <= e && e <= rangeEnd;
    const bool covers = s < rangeStart && e > rangeEnd;
    if (!startInside && !endInside && !covers) {
        return;
    }
    busyPeriods.append(
            FreeBusyPeriod(s < rangeStart ? dtStart : start, e >= rangeEnd ? dtEnd : last));
}

FreeBusy::FreeBusy()
    : IncidenceBase(new FreeBusyPrivate)
{
}

FreeBusy::FreeBusy(const FreeBusy &other)
    : IncidenceBase(other, new FreeBusyPrivate(*other.d_func()))
{
}

FreeBusy::FreeBusy(const QDateTime &start, const QDateTime &end)
    : IncidenceBase(new FreeBusyPrivate)
{
    setDtStart(start);
    setDtEnd(end);
}

FreeBusy::FreeBusy(const QList<QSharedPointer<Event>> &events, const QDateTime &start,
                   const QDateTime &end)
    : IncidenceBase(new FreeBusyPrivate)
{
    setDtStart(start);
    setDtEnd(end);
    addBusyPeriodsFrom(events);
    sortList();
}

FreeBusy::FreeBusy(const QList<Period> &busyPeriods)
    : IncidenceBase(new FreeBusyPrivate)
{
    addPeriods(busyPeriods);
}

FreeBusy::FreeBusy(const QList<FreeBusyPeriod> &busyPeriods)
    : IncidenceBase(new FreeBusyPrivate)
{
    Q_D(FreeBusy);
    d->busyPeriods = busyPeriods;
}

FreeBusy &FreeBusy::operator=(const FreeBusy &other)
{
    IncidenceBase::operator=(other);
    return *this;
}

FreeBusy::~FreeBusy() = default;

bool FreeBusy::accept(Visitor &v, const QSharedPointer<IncidenceBase> &self)
{
    return v.visit(self.staticCast<FreeBusy>());
}

IncidenceBase::IncidenceType FreeBusy::type() const
{
    return TypeFreeBusy;
}

QByteArray FreeBusy::typeStr() const
{
    return QByteArrayLiteral("FreeBusy");
}

void FreeBusy::setDtStart(const QDateTime &start)
{
    IncidenceBase::setDtStart(start.toUTC());
}

void FreeBusy::setDtEnd(const QDateTime &end)
{
    Q_D(FreeBusy);
    update();
    d->dtEnd = end;
    d->dirtyFields.insert(FieldDtEnd);
    updated();
}

QDateTime FreeBusy::dtEnd() const
{
    Q_D(const FreeBusy);
    return d->dtEnd;
}

QList<Period> FreeBusy::busyPeriods() const
{
    Q_D(const FreeBusy);
    QList<Period> periods;
    periods.reserve(d->busyPeriods.size());
    for (const FreeBusyPeriod &period : std::as_const(d->busyPeriods)) {
        periods.append(Period(period));
    }
    return periods;
}

QList<FreeBusyPeriod> FreeBusy::fullBusyPeriods() const
{
    Q_D(const FreeBusy);
    return d->busyPeriods;
}

void FreeBusy::addPeriod(const QDateTime &start, const QDateTime &end)
{
    Q_D(FreeBusy);
    d->busyPeriods.append(FreeBusyPeriod(start, end));
    sortList();
}

void FreeBusy::addPeriod(const QDateTime &start, const Duration &duration)
{
    Q_D(FreeBusy);
    d->busyPeriods.append(FreeBusyPeriod(start, duration));
    sortList();
}

void FreeBusy::addPeriods(const QList<Period> &periods)
{
    Q_D(FreeBusy);
    d->busyPeriods.reserve(d->busyPeriods.size() + periods.size());
    for (const Period &period : periods) {
        d->busyPeriods.append(FreeBusyPeriod(period));
    }
    sortList();
}

void FreeBusy::addPeriods(const QList<FreeBusyPeriod> &periods)
{
    Q_D(FreeBusy);
    d->busyPeriods.append(periods);
    sortList();
}

void FreeBusy::sortList()
{
    Q_D(FreeBusy);
    // Sorts on precomputed instants (invalid starts first, as QDateTime orders them), then
    // applies the order in one pass: periods have no cheap move, and comparing zoned
    // date-times converts them on every call.
    const QList<FreeBusyPeriod> &periods = d->busyPeriods;
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(size_t(periods.size()));
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const QDateTime start = periods.at(i).start();
        keys.emplace_back(start.isValid() ? start.toMSecsSinceEpoch()
                                          : std::numeric_limits<qint64>::min(),
                          i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    bool inOrder = true;
    for (size_t i = 0; i < keys.size() && inOrder; ++i) {
        inOrder = keys[i].second == qsizetype(i);
    }
    if (inOrder) {
        return;
    }
    QList<FreeBusyPeriod> sorted;
    sorted.reserve(periods.size());
    for (const auto &key : keys) {
        sorted.append(periods.at(key.second));
    }
    d->busyPeriods = sorted;
}

void FreeBusy::merge(const QSharedPointer<FreeBusy> &other)
{
    if (!other || other.data() == this) {
        return;
    }
    // An invalid QDateTime orders before every valid one: without these tests a bound-less
    // other would erase this start, and this object's missing bounds would never be filled.
    const QDateTime otherStart = other->dtStart();
    if (otherStart.isValid() && (!dtStart().isValid() || otherStart < dtStart())) {
        setDtStart(otherStart);
    }
    const QDateTime otherEnd = other->dtEnd();
    if (otherEnd.isValid() && (!dtEnd().isValid() || otherEnd > dtEnd())) {
        setDtEnd(otherEnd);
    }
    Q_D(FreeBusy);
    const QList<Period> periods = other->busyPeriods();
    d->busyPeriods.reserve(d->busyPeriods.size() + periods.size());
    for (const Period &period : periods) {
        d->busyPeriods.append(FreeBusyPeriod(period.start(), period.end()));
    }
    sortList();
}

void FreeBusy::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    if (!oldZone.isValid() || !newZone.isValid() || oldZone == newZone) {
        return;
    }
    Q_D(FreeBusy);
    IncidenceBase::shiftTimes(oldZone, newZone);
    update();
    // The shift relabels the start with the new zone; the range start is kept in UTC.
    d->dtStart = d->dtStart.toUTC();
    d->dtEnd = DateTimeUtils::shiftTimes(d->dtEnd, oldZone, newZone);
    for (FreeBusyPeriod &period : d->busyPeriods) {
        period.shiftTimes(oldZone, newZone);
    }
    d->dirtyFields.insert(FieldDtEnd);
    updated();
}

QDateTime FreeBusy::dateTime(DateTimeRole) const
{
    return {};
}

void FreeBusy::setDateTime(const QDateTime &, DateTimeRole)
{
}

QLatin1String FreeBusy::mimeType() const
{
    return freeBusyMimeType();
}

QLatin1String FreeBusy::freeBusyMimeType()
{
    return QLatin1String("application/x-vnd.pelinor.calendar.freebusy");
}

bool FreeBusy::equals(const IncidenceBase &other) const
{
    if (other.type() != TypeFreeBusy || !IncidenceBase::equals(other)) {
        return false;
    }
    const auto &fb = static_cast<const FreeBusy &>(other);
    return identical(dtEnd(), fb.dtEnd()) && busyPeriods() == fb.busyPeriods();
}

IncidenceBase &FreeBusy::assign(const IncidenceBase &other)
{
    if (&other == this) {
        return *this;
    }
    IncidenceBase::assign(other);
    Q_D(FreeBusy);
    // The shared part may come from another type, whose start need not be in UTC.
    d->dtStart = d->dtStart.toUTC();
    // Assigning another type through the base reference copies only the shared part.
    if (other.type() == TypeFreeBusy) {
        static_cast<FreeBusyValues &>(*d) = *static_cast<const FreeBusy &>(other).d_func();
    }
    return *this;
}

void FreeBusy::virtual_hook(VirtualHook, void *)
{
}

void FreeBusy::addBusyPeriodsFrom(const QList<QSharedPointer<Event>> &events)
{
    Q_D(FreeBusy);
    if (!d->dtStart.isValid() || !d->dtEnd.isValid() || d->dtEnd < d->dtStart) {
        return;
    }
    for (const QSharedPointer<Event> &event : events) {
        if (!event || event->transparency() == Event::Transparent) {
            continue;
        }
        const Event *use = event.data();
        std::unique_ptr<Event> allDayCopy;
        if (event->allDay()) {
            // Whole days, as a timed copy: the original stays untouched.
            const QDateTime start = DateTimeUtils::withTime(event->dtStart(), QTime(0, 0));
            const QDateTime end = DateTimeUtils::withTime(event->dtEnd(), QTime(23, 59, 59, 999));
            qCDebug(ORDALIS_LOG) << "All-day event";
            qCDebug(ORDALIS_LOG) << "Use:" << start.toString() << "to" << end.toString();
            allDayCopy = std::make_unique<Event>(*event);
            // A read-only copy would refuse the changes.
            allDayCopy->setReadOnly(false);
            allDayCopy->setAllDay(false);
            allDayCopy->setDtStart(start);
            allDayCopy->setDtEnd(end);
            use = allDayCopy.get();
        }
        if (!use->dtStart().isValid()) {
            continue;
        }
        BusyShape shape(*event);
        if (use->recurs()) {
            // Only the occurrences that can reach the range are expanded, so the work follows
            // the number of busy periods, not the length of the range or of the event.
            const QDateTime firstEnd = shape.endFor(use->dtStart());
            const qint64 length = std::max<qint64>(0, use->dtStart().msecsTo(firstEnd));
            QDateTime from = d->dtStart.addMSecs(-length).addDays(-1);
            if (!from.isValid()) {
                from = use->dtStart();
            }
            const QList<QDateTime> starts = use->recurrence()->timesInInterval(from, d->dtEnd);
            for (const QDateTime &start : starts) {
                d->addClipped(start, shape.endFor(start));
            }
        }
        // The event's own first occurrence counts too, also for a recurring event.
        d->addClipped(use->dtStart(), use->dtEnd());
    }
}

} // namespace Ordalis
