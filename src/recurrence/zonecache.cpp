// SPDX-License-Identifier: LGPL-2.1-or-later
#include "civil_p.h"
#include "datetimeutils_p.h"
#include "limits_p.h"
#include "zonecache_p.h"

#include <QHash>
#include <QMutex>

#include <limits>

namespace Ordalis {

namespace {

// Beyond this many cached years the cache starts afresh, to keep it small.
constexpr size_t MaxYears = 256;
constexpr int SearchAfterAsks = 16;
// Day numbers where a year's offsets are worth caching; outside, always ask the helper.
constexpr EpochDay MaxCachedDay{qint64(18000) * 366};
constexpr EpochDay MinCachedDay{-qint64(1968) * 365};

// Past the end of its table a zone's offsets come from its rule alone, which repeats with the
// calendar every 400 years. The cycle used starts late enough to be past every table (tz data
// lists explicit transitions up to 2087, for Morocco).
constexpr qint64 CycleFrom = 2100;
constexpr qint64 CalendarCycle = 400;

/**
 * Searched rule years of named zones, shared by every cache in the process: each recurrence
 * rule has its own cache, and thousands of rules in a few zones would otherwise search the
 * same years thousands of times. Local time is never shared, as TZ may change under it.
 */
struct SharedRuleYears
{
    struct Entry
    {
        int startOffset = 0;
        std::vector<std::pair<qint64, int>> transitions;
        bool known = false;
        int asks = 0;
    };
    // Every zone of the world over a whole cycle is about 170,000 entries; start afresh beyond
    // a tenth of that.
    static constexpr qsizetype MaxEntries = 16384;
    QMutex mutex;
    QHash<QPair<QByteArray, qint64>, Entry> entries;
};

SharedRuleYears &sharedRuleYears()
{
    static SharedRuleYears shared;
    return shared;
}

/**
 * The years of zones' tables (and of local time) as the caches work them out, shared for the
 * same reason: loading a calendar builds one cache per rule, and each would ask Qt for the
 * same years.
 */
struct SharedTableYears
{
    struct Entry
    {
        int startOffset = 0;
        std::vector<std::pair<qint64, int>> transitions;
        bool known = false;
    };
    static constexpr qsizetype MaxEntries = 16384;
    QMutex mutex;
    QHash<QPair<QByteArray, qint64>, Entry> entries;
};

SharedTableYears &sharedTableYears()
{
    static SharedTableYears shared;
    return shared;
}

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

bool ZoneCache::localOf(qint64 msecs, EpochDay *day, int *secs) const
{
    int offset = m_fixedOffset;
    if (m_kind != KindFixed) {
        if (m_kind == KindOther || msecs > MaxCachedDay.value * MSecsPerDay
            || msecs < MinCachedDay.value * MSecsPerDay) {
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
    *day = EpochDay(floorDiv(local, MSecsPerDay));
    *secs = int(floorMod(local, MSecsPerDay) / 1000);
    return true;
}

const ZoneCache::Year &ZoneCache::year(qint64 y) const
{
    auto it = m_years.find(y);
    if (it != m_years.end()) {
        Year &data = it->second;
        // Worth searching the transitions only for a year asked about again and again.
        if (!data.known) {
            if ((y >= m_tableEnd || y >= CycleFrom) && m_zone.isValid()) {
                ruleYear(y, data);
            } else if (++data.asks == SearchAfterAsks) {
                search(y, data);
            }
        }
        return data;
    }
    if (m_years.size() >= MaxYears) {
        m_years.clear();
    }
    Year data;
    if (y >= m_tableEnd || y >= CycleFrom || !m_zone.isValid()) {
        // Years later than one the zone could not list, and years past every table, follow
        // the zone's rule.
        if (m_zone.isValid()) {
            ruleYear(y, data);
        }
        return m_years.emplace(y, std::move(data)).first->second;
    }
    // Local time is shared under the TZ it was worked out for, as TZ may change under the
    // process; a zone under its id.
    const bool shareable = m_kind == KindZone || m_kind == KindLocal;
    const QPair<QByteArray, qint64> key(!shareable ? QByteArray()
                                                : m_kind == KindZone
                                                ? m_zone.id()
                                                : QByteArrayLiteral("\x01local ") + qgetenv("TZ"),
                                        y);
    if (shareable) {
        SharedTableYears &shared = sharedTableYears();
        const QMutexLocker lock(&shared.mutex);
        const auto found = shared.entries.constFind(key);
        if (found != shared.entries.cend()) {
            data.startOffset = found->startOffset;
            data.transitions = found->transitions;
            data.known = found->known;
            if (!data.known && y > 2037) {
                m_tableEnd = y;
            }
            return m_years.emplace(y, std::move(data)).first->second;
        }
    }
    const qint64 from = Civil::daysFromCivil(y, 1, 1).value * MSecsPerDay;
    const qint64 to = Civil::daysFromCivil(y + 1, 1, 1).value * MSecsPerDay;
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
        const qint64 at =
                q == 4 ? to - 1 : Civil::daysFromCivil(y, 3 * q + 1, 1).value * MSecsPerDay;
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
    if (shareable) {
        SharedTableYears &shared = sharedTableYears();
        const QMutexLocker lock(&shared.mutex);
        if (shared.entries.size() >= SharedTableYears::MaxEntries) {
            shared.entries.clear();
        }
        shared.entries.insert(key, {data.startOffset, data.transitions, data.known});
    }
    return m_years.emplace(y, std::move(data)).first->second;
}

void ZoneCache::ruleYear(qint64 y, Year &data) const
{
    // The year of the first cycle laid out like y: same weekdays, same leap day.
    const qint64 base =
            y - CycleFrom >= CalendarCycle ? CycleFrom + (y - CycleFrom) % CalendarCycle : y;
    const qint64 shift =
            (Civil::daysFromCivil(y, 1, 1) - Civil::daysFromCivil(base, 1, 1)) * MSecsPerDay;
    int startOffset = 0;
    std::vector<std::pair<qint64, int>> transitions;
    if (m_kind == KindLocal) {
        // Local time stays with this cache: TZ may change under the process.
        Year &known = m_localRuleYears[base];
        if (!known.known) {
            if (++known.asks < SearchAfterAsks) {
                return; // not asked about often enough yet: the caller takes the helper's way
            }
            search(base, known);
        }
        startOffset = known.startOffset;
        transitions = known.transitions;
    } else {
        SharedRuleYears &shared = sharedRuleYears();
        const QPair<QByteArray, qint64> key(m_zone.id(), base);
        SharedRuleYears::Entry entry;
        {
            const QMutexLocker lock(&shared.mutex);
            if (shared.entries.size() >= SharedRuleYears::MaxEntries) {
                shared.entries.clear();
            }
            SharedRuleYears::Entry &known = shared.entries[key];
            if (!known.known && ++known.asks < SearchAfterAsks) {
                return;
            }
            entry = known;
        }
        if (!entry.known) {
            Year searched;
            search(base, searched);
            entry.startOffset = searched.startOffset;
            entry.transitions = std::move(searched.transitions);
            entry.known = true;
            const QMutexLocker lock(&shared.mutex);
            shared.entries[key] = entry;
        }
        startOffset = entry.startOffset;
        transitions = std::move(entry.transitions);
    }
    data.startOffset = startOffset;
    data.transitions.clear();
    for (const auto &t : transitions) {
        data.transitions.emplace_back(t.first + shift, t.second);
    }
    data.known = true;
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
        points[q] = Civil::daysFromCivil(y, 3 * q + 1, 1).value * MSecsPerDay;
    }
    points[4] = Civil::daysFromCivil(y + 1, 1, 1).value * MSecsPerDay - 1;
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
    const qint64 y = Civil::civilFromDays(EpochDay(floorDiv(msecs, MSecsPerDay))).year;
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

bool ZoneCache::quietInstant(EpochDay day, int secs, qint64 *msecs) const
{
    const qint64 naive = day.value * MSecsPerDay + qint64(secs) * 1000;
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

bool ZoneCache::transitionInstant(EpochDay day, int secs, qint64 *msecs) const
{
    const qint64 naive = day.value * MSecsPerDay + qint64(secs) * 1000;
    if ((m_kind != KindZone && m_kind != KindLocal) || day > MaxCachedDay || day < MinCachedDay) {
        return false;
    }
    // Exactly one known transition within a day either side: the reading is before it, after
    // it, in the gap it opens or in the fold it makes.
    qint64 year1, previous1, transition;
    const std::optional<int> before =
            offsetAt(naive - MSecsPerDay, &year1, &previous1, &transition);
    if (!before || transition > naive + MSecsPerDay) {
        return false;
    }
    qint64 year2, previous2, next2;
    const std::optional<int> after = offsetAt(naive + MSecsPerDay, &year2, &previous2, &next2);
    if (!after || previous2 != transition) {
        return false;
    }
    const qint64 early = naive - qint64(*before) * 1000;
    const qint64 late = naive - qint64(*after) * 1000;
    // As the legacy resolution has it: in a fold the earlier instant, in a gap the reading moved
    // forward by the gap's length (the instant the earlier offset gives).
    *msecs = early < transition ? early : late >= transition ? late : early;
    return true;
}

QDateTime ZoneCache::make(const QDate &date, const QTime &time) const
{
    if (!date.isValid()) {
        return {};
    }
    const QTime clock = time.isValid() ? time : QTime(0, 0);
    qint64 instant;
    if (m_kind != KindOther && clock.msec() == 0) {
        const EpochDay day = Civil::fromQDate(date);
        const int secs = clock.msecsSinceStartOfDay() / 1000;
        if (quietInstant(day, secs, &instant) || transitionInstant(day, secs, &instant)) {
            return fromInstant(instant);
        }
    }
    return DateTimeUtils::makeDateTimeLike(date, clock, m_like);
}

} // namespace Ordalis
