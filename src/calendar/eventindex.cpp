// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "eventindex_p.h"
#include "limits_p.h"
#include "recurrence.h"
#include "recurrencerule.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace Ordalis {

namespace {

constexpr qint64 InvalidInstant = std::numeric_limits<qint64>::min();
constexpr JulianDay NoFirstDay{std::numeric_limits<qint64>::min()};
constexpr JulianDay NoLastDay{std::numeric_limits<qint64>::max()};
// Zone offsets differ by at most 26 hours, so a date moves by at most two days between zones.
constexpr qint64 ZoneSlackDays = 2;
// Up to this many days are tested one by one; longer look-backs enumerate occurrences instead.
constexpr qint64 DayByDayLimit = 64;
// Window of the per-event day cache around a queried day: a little back, two months ahead.
constexpr qint64 DayCacheLookBack = 31;
constexpr qint64 DayCacheAhead = 62;
enum CachedAnswer : char { Unknown = -1, No = 0, Yes = 1 };
// Rule occurrences enumerated per rule before falling back to testing the remaining days.
constexpr int MaxEnumeratedOccurrences = 100000;
// Events up to this long are filed by the day they start on; range queries look back so far.
constexpr qint64 ShortEventDays = 7;
constexpr qint64 ShortEventMs = ShortEventDays * MSecsPerDay;
// Days beyond this are far outside any calendar; their ends are built, not assumed.
constexpr JulianDay FarFutureDay{EpochDay(MaxAbsDays)};

// Comparing zoned date-times converts them each time; range scans compare these instead.
// Invalid values sort before every valid one, as QDateTime orders them.
qint64 instant(const QDateTime &dt)
{
    return dt.isValid() ? dt.toMSecsSinceEpoch() : InvalidInstant;
}

// The UTC day of an instant.
EpochDay utcDay(qint64 ms)
{
    return EpochDay(floorDiv(ms, MSecsPerDay));
}

JulianDay julianDay(const QDate &date)
{
    return JulianDay(date.toJulianDay());
}

QDateTime endOfDay(const QDate &date, const QTimeZone &zone)
{
    return DateTimeUtils::makeDateTime(date, QTime(23, 59, 59, 999), zone);
}

// The first day on which the recurrence can occur in any zone: explicit dates and
// date-times may lie before the start.
JulianDay firstPossibleDay(const Recurrence &recurrence)
{
    const QDateTime start = recurrence.startDateTime();
    if (!start.isValid()) {
        return NoFirstDay;
    }
    JulianDay day = julianDay(start.date());
    const QList<QDate> rDates = recurrence.rDates();
    if (!rDates.isEmpty() && rDates.first().isValid()) {
        day = std::min(day, julianDay(rDates.first()));
    }
    const QList<QDateTime> rDateTimes = recurrence.rDateTimes();
    for (const QDateTime &dt : rDateTimes) {
        if (dt.isValid()) {
            day = std::min(day, julianDay(dt.date()));
        }
    }
    return day - ZoneSlackDays;
}

// Days from the start date to the end date, as the multi-day look-back counts them.
qint64 lengthInDays(const Event &event)
{
    return event.dtStart().date().daysTo(event.dtEnd().date());
}

// Exactly "recursOn(d, zone) for some d in [from, to]", with work bounded by the occurrences
// that fall near the range instead of by its length.
bool recursWithin(const Incidence &incidence, const QDate &from, const QDate &to,
                  const QTimeZone &zone)
{
    if (from > to) {
        return false;
    }
    if (from.daysTo(to) < DayByDayLimit) {
        for (QDate d = to; d >= from; d = d.addDays(-1)) {
            if (incidence.recursOn(d, zone)) {
                return true;
            }
        }
        return false;
    }

    // A date can only recur when some raw occurrence (before exclusions) falls on it or next
    // to it; collect those dates and let recursOn() decide each of them.
    const Recurrence *recurrence = incidence.recurrence();
    QSet<qint64> tested;
    const qint64 fromDay = from.toJulianDay();
    const qint64 toDay = to.toJulianDay();
    auto test = [&](const QDate &date) {
        for (qint64 delta = -1; delta <= 1; ++delta) {
            const qint64 day = date.toJulianDay() + delta;
            if (day < fromDay || day > toDay || tested.contains(day)) {
                continue;
            }
            tested.insert(day);
            if (incidence.recursOn(QDate::fromJulianDay(day), zone)) {
                return true;
            }
        }
        return false;
    };
    auto testDateTime = [&](const QDateTime &dt) {
        return dt.isValid() && (test(dt.date()) || test(dt.toTimeZone(zone).date()));
    };

    if (testDateTime(recurrence->startDateTime())) {
        return true;
    }
    const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
    for (const QDateTime &dt : rDateTimes) {
        if (testDateTime(dt)) {
            return true;
        }
    }
    const QList<QDate> rDates = recurrence->rDates();
    for (const QDate &date : rDates) {
        if (test(date)) {
            return true;
        }
    }
    const QDateTime windowStart =
            DateTimeUtils::makeDateTime(from.addDays(-ZoneSlackDays), QTime(0, 0), zone);
    const QDateTime windowEnd = endOfDay(to.addDays(ZoneSlackDays), zone);
    const QList<RecurrenceRule *> rules = recurrence->rRules();
    for (const RecurrenceRule *rule : rules) {
        QDateTime dt = rule->getNextDate(windowStart.addSecs(-1));
        int steps = 0;
        while (dt.isValid() && dt <= windowEnd) {
            if (testDateTime(dt)) {
                return true;
            }
            if (++steps >= MaxEnumeratedOccurrences) {
                // Dense and excluded everywhere so far: test the remaining days themselves.
                for (QDate d = dt.toTimeZone(zone).date().addDays(-1); d <= to; d = d.addDays(1)) {
                    if (d >= from && !tested.contains(d.toJulianDay())
                        && incidence.recursOn(d, zone)) {
                        return true;
                    }
                }
                break;
            }
            dt = rule->getNextDate(dt);
        }
    }
    return false;
}

// Removes element pos by moving the last one into its place; returns the moved element or null.
template <typename T>
const T *swapRemove(std::vector<T> &list, qsizetype pos)
{
    const qsizetype last = qsizetype(list.size()) - 1;
    Q_ASSERT(pos >= 0 && pos <= last);
    if (pos != last) {
        list[pos] = std::move(list[last]);
    }
    list.pop_back();
    return pos != last ? &list[pos] : nullptr;
}

} // namespace

EventIndex::Range::Range(const QDate &startDate, const QDate &endDate, const QTimeZone &timeZone,
                         bool inclusiveRange)
    : start(DateTimeUtils::makeDateTime(startDate, QTime(0, 0), timeZone)),
      end(endOfDay(endDate, timeZone)),
      startMs(instant(start)),
      endMs(instant(end)),
      startDay(julianDay(startDate)),
      zone(timeZone),
      inclusive(inclusiveRange)
{
}

bool EventIndex::Slot::meets(const Range &range) const
{
    if (range.end.isValid() && startMs > range.endMs) {
        return false;
    }
    if (range.inclusive && range.start.isValid() && startMs < range.startMs) {
        return false;
    }
    if (range.start.isValid() && endMs < range.startMs) {
        return false;
    }
    return !(range.inclusive && range.end.isValid() && endMs > range.endMs);
}

bool EventIndex::RecurringSlot::meets(const Range &range) const
{
    if (range.end.isValid() && startMs > range.endMs) {
        return false;
    }
    if (range.inclusive && range.start.isValid() && startMs < range.startMs) {
        return false;
    }
    if (!finite) {
        return !range.inclusive;
    }
    const QDateTime last =
            endOfDay(endValid ? QDate::fromJulianDay(endDay.value) : QDate(), range.zone);
    if (!last.isValid()) {
        return false;
    }
    const qint64 lastMs = last.toMSecsSinceEpoch();
    if (range.start.isValid() && lastMs < range.startMs) {
        return false;
    }
    return !(range.inclusive && range.end.isValid() && lastMs > range.endMs);
}

EventIndex::EventIndex(PlaceOf placeOf)
    : m_placeOf(std::move(placeOf))
{
}

EventIndex::Slot EventIndex::makeSlot(const QSharedPointer<Event> &event)
{
    return Slot{instant(event->dtStart()), instant(event->dtEnd()), event};
}

EventIndex::RecurringSlot EventIndex::makeRecurringSlot(const QSharedPointer<Event> &event)
{
    RecurringSlot slot;
    slot.event = event;
    slot.startMs = instant(event->dtStart());
    const Recurrence *recurrence = event->recurrence();
    slot.finite = recurrence->duration() != -1;
    const QDate end = recurrence->endDate();
    slot.endValid = end.isValid();
    if (slot.endValid) {
        // The last occurrence starts on that date and lasts as long as the event: it still
        // overlaps ranges that begin on its later days.
        slot.endDay = julianDay(end) + std::max<qint64>(lengthInDays(*event), 0);
    }
    return slot;
}

void EventIndex::insert(const QSharedPointer<Event> &event, Place &place)
{
    Q_ASSERT(place.rangeList == NoRange && place.spanPos < 0);
    fileRange(event, place);
    const bool recurs = event->recurs();
    const bool multiDay = event->isMultiDay();
    if (!recurs && !multiDay) {
        return;
    }
    Span span;
    span.event = event;
    span.recurs = recurs;
    span.multiDay = multiDay;
    span.lengthDays = multiDay ? lengthInDays(*event) : 0;
    span.firstDay = NoFirstDay;
    span.lastDay = NoLastDay;
    if (recurs) {
        span.firstDay = firstPossibleDay(*event->recurrence());
        // The last day of the last occurrence, worked out once for the range index.
        const RecurringSlot &slot = m_recurringEvents[place.rangePos];
        if (slot.endValid) {
            span.lastDay = slot.endDay + ZoneSlackDays;
        }
    } else {
        const QDateTime start = event->dtStart();
        const QDateTime end = event->dtEnd();
        if (start.isValid()) {
            span.firstDay = julianDay(start.date()) - ZoneSlackDays;
        }
        if (end.isValid()) {
            span.lastDay = julianDay(end.date()) + ZoneSlackDays;
        }
    }
    place.spanPos = qsizetype(m_spans.size());
    m_spans.push_back(std::move(span));
}

void EventIndex::fileRange(const QSharedPointer<Event> &event, Place &place)
{
    if (event->recurs()) {
        place.rangeList = RecurringRange;
        place.rangePos = qsizetype(m_recurringEvents.size());
        m_recurringEvents.push_back(makeRecurringSlot(event));
        return;
    }
    Slot slot = makeSlot(event);
    std::vector<Slot> *list = &m_wideEvents;
    place.rangeList = WideRange;
    // Differences of two valid instants cannot overflow: both lie within a few hundred million
    // years of the epoch.
    if (slot.startMs != InvalidInstant && slot.endMs != InvalidInstant && slot.endMs >= slot.startMs
        && slot.endMs - slot.startMs <= ShortEventMs) {
        place.rangeList = ShortRange;
        place.startDay = utcDay(slot.startMs);
        list = &m_shortEvents[place.startDay];
    }
    place.rangePos = qsizetype(list->size());
    list->push_back(std::move(slot));
}

void EventIndex::remove(Place &place)
{
    unfileRange(place);
    unfileSpan(place);
}

void EventIndex::unfileRange(Place &place)
{
    const Event *moved = nullptr;
    switch (place.rangeList) {
    case NoRange:
        return;
    case ShortRange: {
        const auto bucket = m_shortEvents.find(place.startDay);
        Q_ASSERT(bucket != m_shortEvents.end());
        if (bucket == m_shortEvents.end()) {
            break;
        }
        if (const Slot *slot = swapRemove(bucket->second, place.rangePos)) {
            moved = slot->event.data();
        }
        if (bucket->second.empty()) {
            m_shortEvents.erase(bucket);
        }
        break;
    }
    case WideRange:
        if (const Slot *slot = swapRemove(m_wideEvents, place.rangePos)) {
            moved = slot->event.data();
        }
        break;
    case RecurringRange:
        if (const RecurringSlot *slot = swapRemove(m_recurringEvents, place.rangePos)) {
            moved = slot->event.data();
        }
        break;
    }
    if (moved) {
        Place *movedPlace = m_placeOf(moved);
        Q_ASSERT(movedPlace);
        if (movedPlace) {
            movedPlace->rangePos = place.rangePos;
        }
    }
    place.rangeList = NoRange;
    place.rangePos = -1;
}

void EventIndex::unfileSpan(Place &place)
{
    if (place.spanPos < 0) {
        return;
    }
    if (const Span *moved = swapRemove(m_spans, place.spanPos)) {
        Place *movedPlace = m_placeOf(moved->event.data());
        Q_ASSERT(movedPlace);
        if (movedPlace) {
            movedPlace->spanPos = place.spanPos;
        }
    }
    place.spanPos = -1;
}

void EventIndex::clear()
{
    m_shortEvents.clear();
    m_wideEvents.clear();
    m_recurringEvents.clear();
    m_spans.clear();
}

bool EventIndex::isEmpty() const
{
    return m_shortEvents.empty() && m_wideEvents.empty() && m_recurringEvents.empty()
            && m_spans.empty();
}

bool EventIndex::meets(const QSharedPointer<Event> &event, const Range &range) const
{
    const Place *place = m_placeOf(event.data());
    switch (place ? place->rangeList : NoRange) {
    case NoRange:
        break;
    case ShortRange: {
        // Looked up, not assumed: a missing bucket answers from the event itself.
        const auto bucket = m_shortEvents.find(place->startDay);
        Q_ASSERT(bucket != m_shortEvents.end());
        if (bucket != m_shortEvents.end()) {
            return bucket->second[place->rangePos].meets(range);
        }
        break;
    }
    case WideRange:
        return m_wideEvents[place->rangePos].meets(range);
    case RecurringRange:
        return m_recurringEvents[place->rangePos].meets(range);
    }
    return event->recurs() ? makeRecurringSlot(event).meets(range) : makeSlot(event).meets(range);
}

void EventIndex::appendEvents(QList<QSharedPointer<Event>> &list, const Range &range) const
{
    Q_ASSERT(range.isBounded());
    const qint64 stMs = range.startMs;
    const qint64 ndMs = range.endMs;
    // Short events starting after the end, or more than ShortEventMs before the start, cannot
    // reach the range (also when it is reversed).
    const EpochDay firstDay = utcDay(stMs) - ShortEventDays;
    const EpochDay lastDay = utcDay(ndMs);
    if (firstDay <= lastDay) {
        const auto last = m_shortEvents.upper_bound(lastDay);
        for (auto bucket = m_shortEvents.lower_bound(firstDay); bucket != last; ++bucket) {
            for (const Slot &slot : bucket->second) {
                if (slot.meets(range)) {
                    list.append(slot.event);
                }
            }
        }
    }
    for (const Slot &slot : m_wideEvents) {
        if (slot.meets(range)) {
            list.append(slot.event);
        }
    }
    const JulianDay startDay = range.startDay;
    for (const RecurringSlot &slot : m_recurringEvents) {
        if (slot.startMs > ndMs || (range.inclusive && slot.startMs < stMs)) {
            continue;
        }
        // The end of the recurrence's last day is costly to build in the zone; it only
        // matters when that day lies near the start of the range.
        if (slot.finite && slot.endValid && !range.inclusive
            && slot.endDay > startDay + ZoneSlackDays && slot.endDay < FarFutureDay) {
            list.append(slot.event);
            continue;
        }
        if (slot.finite && slot.endValid && slot.endDay < startDay - ZoneSlackDays) {
            continue;
        }
        if (slot.meets(range)) {
            list.append(slot.event);
        }
    }
}

void EventIndex::appendEventsOn(QList<QSharedPointer<Event>> &list, const QDate &date,
                                const QTimeZone &zone) const
{
    const JulianDay day = julianDay(date);
    for (const Span &span : m_spans) {
        if (day >= span.firstDay && day <= span.lastDay && occursOn(span, date, zone)) {
            list.append(span.event);
        }
    }
}

bool EventIndex::occursOn(const Span &span, const QDate &date, const QTimeZone &zone) const
{
    const Event &event = *span.event;
    if (span.recurs) {
        const qint64 n = span.lengthDays;
        if (n < 0) {
            return false;
        }
        const JulianDay day = julianDay(date);
        if (n <= DayCacheLookBack) {
            // recursOn() is costly: keep its answers for a window of days around the query,
            // until the event is filed again or another zone is asked for.
            if (span.cacheZone != zone || day - n < span.cacheFirst || day > span.cacheLast) {
                span.cacheZone = zone;
                span.cacheFirst = day - n - DayCacheLookBack;
                span.cacheLast = day + DayCacheAhead;
                span.cacheAnswers = QByteArray(span.cacheLast - span.cacheFirst + 1, char(Unknown));
            }
            for (qint64 back = 0; back <= n; ++back) {
                const JulianDay d = day - back;
                char &answer = span.cacheAnswers[d - span.cacheFirst];
                if (answer == Unknown) {
                    answer = event.recursOn(QDate::fromJulianDay(d.value), zone) ? Yes : No;
                }
                if (answer == Yes) {
                    return true;
                }
            }
            return false;
        }
        if (!span.multiDay) {
            return event.recursOn(date, zone);
        }
        // Only days on which the recurrence can occur at all need testing.
        const JulianDay lo = std::max(day - n, firstPossibleDay(*event.recurrence()));
        JulianDay hi = day;
        const QDateTime end = event.recurrence()->endDateTime();
        if (end.isValid()) {
            hi = std::min(hi, julianDay(end.date()) + ZoneSlackDays);
        }
        return lo <= hi
                && recursWithin(event, QDate::fromJulianDay(lo.value),
                                QDate::fromJulianDay(hi.value), zone);
    }
    if (!span.multiDay) {
        return false;
    }
    const QDate startDate = event.dtStart().toTimeZone(zone).date();
    const QDate endDate = event.dtEnd().toTimeZone(zone).date();
    return startDate <= date && date <= endDate;
}

} // namespace Ordalis
