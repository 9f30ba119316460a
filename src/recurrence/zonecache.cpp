// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ruleconstraint_p.h"
#include "zonecache_p.h"

#include <limits>

namespace Ordalis {

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// Beyond this many cached years the cache starts afresh, to keep it small.
constexpr size_t MaxYears = 256;
constexpr int SearchAfterAsks = 16;
// Day numbers where a year's offsets are worth caching; outside, always ask the helper.
constexpr qint64 MaxCachedDay = qint64(18000) * 366;
constexpr qint64 MinCachedDay = -qint64(1968) * 365;

} // namespace

ZoneCache::ZoneCache(const QDateTime &like)
    : m_like(like)
{
    switch (like.timeSpec()) {
    case Qt::UTC:
    case Qt::OffsetFromUTC:
        m_kind = like.isValid() || like.timeSpec() == Qt::UTC ? KindFixed : KindOther;
        m_fixedOffset = like.timeSpec() == Qt::UTC ? 0 : like.offsetFromUtc();
        break;
    case Qt::TimeZone:
        m_zone = like.timeZone();
        m_kind = m_zone.isValid() ? KindZone : KindOther;
        break;
    case Qt::LocalTime:
        // The system zone lists the transitions; every one is checked against local time.
        m_kind = KindLocal;
        m_zone = QTimeZone::systemTimeZone();
        break;
    }
}

QDateTime ZoneCache::fromInstant(qint64 msecs) const
{
    switch (m_kind) {
    case KindFixed:
        return m_like.timeSpec() == Qt::UTC
                ? QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)
                : QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, m_fixedOffset);
    case KindZone:
        return QDateTime::fromMSecsSinceEpoch(msecs, m_zone);
    case KindLocal:
    case KindOther:
        break;
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}

bool ZoneCache::localOf(qint64 msecs, qint64 *day, int *secs) const
{
    int offset = m_fixedOffset;
    if (m_kind != KindFixed) {
        if (m_kind == KindOther || msecs > MaxCachedDay * MSecsPerDay
            || msecs < MinCachedDay * MSecsPerDay) {
            return false;
        }
        qint64 y, previous, next;
        const std::optional<int> known = offsetAt(msecs, &y, &previous, &next);
        if (!known) {
            return false;
        }
        offset = *known;
    }
    const qint64 local = msecs + qint64(offset) * 1000;
    if (local % 1000 != 0) {
        return false; // only whole seconds are cached readings
    }
    *day = local >= 0 ? local / MSecsPerDay : (local - MSecsPerDay + 1) / MSecsPerDay;
    *secs = int((local - *day * MSecsPerDay) / 1000);
    return true;
}

const ZoneCache::Year &ZoneCache::year(qint64 y) const
{
    auto it = m_years.find(y);
    if (it != m_years.end()) {
        Year &data = it->second;
        // Worth searching the transitions only for a year asked about again and again.
        if (!data.known && ++data.asks == SearchAfterAsks) {
            search(y, data);
        }
        return data;
    }
    if (m_years.size() >= MaxYears) {
        m_years.clear();
    }
    Year data;
    if (y >= m_tableEnd || !m_zone.isValid()) {
        // Later years than one the zone could not list are searched when asked enough.
        return m_years.emplace(y, std::move(data)).first->second;
    }
    const qint64 from = Civil::daysFromCivil(y, 1, 1) * MSecsPerDay;
    const qint64 to = Civil::daysFromCivil(y + 1, 1, 1) * MSecsPerDay;
    data.startOffset = offsetOf(from);
    const QList<QTimeZone::OffsetData> list =
            m_zone.transitions(QDateTime::fromMSecsSinceEpoch(from, Qt::UTC),
                               QDateTime::fromMSecsSinceEpoch(to, Qt::UTC));
    for (const QTimeZone::OffsetData &t : list) {
        const qint64 at = t.atUtc.toMSecsSinceEpoch();
        if (at < to) {
            data.transitions.emplace_back(at, t.offsetFromUtc);
        }
    }
    // Past the end of its table a zone may compute offsets from a rule that it does not list
    // as transitions: trust the list only when the quarter days agree with it.
    data.known = true;
    int before = data.startOffset;
    for (const auto &t : data.transitions) {
        if (data.known && m_kind == KindLocal) {
            data.known = offsetOf(t.first) == t.second && offsetOf(t.first - 1000) == before;
        }
        before = t.second;
    }
    for (int q = 1; q <= 4 && data.known; ++q) {
        const qint64 at = q == 4 ? to - 1 : Civil::daysFromCivil(y, 3 * q + 1, 1) * MSecsPerDay;
        int expected = data.startOffset;
        for (const auto &t : data.transitions) {
            if (t.first <= at) {
                expected = t.second;
            }
        }
        data.known = offsetOf(at) == expected;
    }
    if (!data.known) {
        data.transitions.clear();
        if (y > 2037) {
            m_tableEnd = y;
        }
    }
    return m_years.emplace(y, std::move(data)).first->second;
}

int ZoneCache::offsetOf(qint64 msecs) const
{
    if (m_kind == KindLocal) {
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
    }
    return m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
}

void ZoneCache::search(qint64 y, Year &data) const
{
    // Offsets at the quarter days; a change between two of them is one transition, found by
    // bisection to the millisecond.
    qint64 points[5];
    int offsets[5];
    for (int q = 0; q < 4; ++q) {
        points[q] = Civil::daysFromCivil(y, 3 * q + 1, 1) * MSecsPerDay;
    }
    points[4] = Civil::daysFromCivil(y + 1, 1, 1) * MSecsPerDay - 1;
    for (int q = 0; q < 5; ++q) {
        offsets[q] = offsetOf(points[q]);
    }
    data.startOffset = offsets[0];
    data.transitions.clear();
    for (int q = 0; q < 4; ++q) {
        if (offsets[q] == offsets[q + 1]) {
            continue;
        }
        // Transitions fall on whole seconds.
        qint64 lo = points[q] / 1000;
        qint64 hi = (points[q + 1] + 999) / 1000;
        while (hi - lo > 1) {
            const qint64 mid = lo + (hi - lo) / 2;
            (offsetOf(mid * 1000) == offsets[q] ? lo : hi) = mid;
        }
        data.transitions.emplace_back(hi * 1000, offsets[q + 1]);
    }
    data.known = true;
}

std::optional<int> ZoneCache::offsetAt(qint64 msecs, qint64 *yearOf, qint64 *previous,
                                       qint64 *next) const
{
    const qint64 day = msecs >= 0 ? msecs / MSecsPerDay : (msecs - MSecsPerDay + 1) / MSecsPerDay;
    qint64 y;
    int m, d;
    Civil::civilFromDays(day, y, m, d);
    const Year &data = year(y);
    if (!data.known) {
        return std::nullopt;
    }
    int offset = data.startOffset;
    *yearOf = y;
    *previous = std::numeric_limits<qint64>::min();
    *next = std::numeric_limits<qint64>::max();
    for (const auto &t : data.transitions) {
        if (t.first <= msecs) {
            offset = t.second;
            *previous = t.first;
        } else {
            *next = t.first;
            break;
        }
    }
    return offset;
}

bool ZoneCache::quietInstant(qint64 day, int secs, qint64 *msecs) const
{
    const qint64 naive = day * MSecsPerDay + qint64(secs) * 1000;
    if (m_kind == KindFixed) {
        *msecs = naive - qint64(m_fixedOffset) * 1000;
        return true;
    }
    // Years 2 to 20000 only: QDate has no year 0, and the far future is not worth caching.
    if ((m_kind != KindZone && m_kind != KindLocal) || day > MaxCachedDay || day < MinCachedDay) {
        return false;
    }
    // Without a transition within a day either side, the reading has exactly one instant.
    qint64 year1, previous1, next1;
    const std::optional<int> offset = offsetAt(naive - MSecsPerDay, &year1, &previous1, &next1);
    if (!offset || next1 <= naive + MSecsPerDay) {
        return false;
    }
    qint64 year2, previous2, next2;
    const std::optional<int> later = offsetAt(naive + MSecsPerDay, &year2, &previous2, &next2);
    if (!later || *later != *offset
        || (year2 != year1 && previous2 != std::numeric_limits<qint64>::min())) {
        return false;
    }
    *msecs = naive - qint64(*offset) * 1000;
    return true;
}

QDateTime ZoneCache::make(const QDate &date, const QTime &time) const
{
    if (!date.isValid()) {
        return {};
    }
    const QTime clock = time.isValid() ? time : QTime(0, 0);
    qint64 instant;
    if (m_kind != KindOther && clock.msec() == 0
        && quietInstant(Civil::fromQDate(date), clock.msecsSinceStartOfDay() / 1000, &instant)) {
        return fromInstant(instant);
    }
    return DateTimeUtils::makeDateTimeLike(date, clock, m_like);
}

} // namespace Ordalis
