// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ZONECACHE_P_H
#define ORDALIS_ZONECACHE_P_H

#include "civil_p.h"

#include <QDateTime>
#include <QTimeZone>

#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace Ordalis {

/**
 * The offsets of one zone (or of local time), cached a year at a time, so that a wall-clock
 * reading away from any transition becomes an instant without asking the zone. Readings
 * within a day of a transition, and years the cache cannot vouch for, go to DateTimeUtils,
 * which alone decides gaps and folds; away from transitions every resolution agrees.
 */
class ZoneCache
{
public:
    /** Date-times are built expressed as @p like is (UTC, offset, zone or local time). */
    explicit ZoneCache(const QDateTime &like = QDateTime());

    /** @p date at @p time, resolved as DateTimeUtils::makeDateTimeLike() does. */
    QDateTime make(const QDate &date, const QTime &time) const;

    /**
     * The instant of a reading (day number, seconds into the day) when no transition lies
     * within a day of it; false otherwise (then use make()).
     */
    bool quietInstant(EpochDay day, int secs, qint64 *msecs) const;

    /**
     * The instant of a reading near one transition the cache knows, resolved as
     * DateTimeUtils resolves it (gap: moved forward; fold: the earlier instant).
     */
    bool transitionInstant(EpochDay day, int secs, qint64 *msecs) const;

    /** The instant @p msecs expressed as the date-times of this cache are. */
    QDateTime fromInstant(qint64 msecs) const;

    /** The wall-clock reading of an instant, when the cache knows the offset then. */
    bool localOf(qint64 msecs, EpochDay *day, int *secs) const;

private:
    enum Kind { KindFixed, KindZone, KindLocal, KindOther };
    struct Year
    {
        int startOffset = 0;
        std::vector<std::pair<qint64, int>> transitions; // instant, offset from then on
        bool known = false;
        int asks = 0;
    };
    const Year &year(qint64 y) const;
    void search(qint64 y, Year &data) const;
    // A year past the zone's table, from the year of the first cycle laid out like it
    // (searched once per process for a named zone, once per cache for local time).
    void ruleYear(qint64 y, Year &data) const;
    int offsetOf(qint64 msecs) const;
    std::optional<int> offsetAt(qint64 msecs, qint64 *yearOf, qint64 *previous, qint64 *next) const;

    Kind m_kind = KindOther;
    int m_fixedOffset = 0;
    QDateTime m_like;
    QTimeZone m_zone;
    mutable std::map<qint64, Year> m_years;
    mutable std::map<qint64, Year> m_localRuleYears; // at most one cycle of years
    mutable qint64 m_tableEnd = std::numeric_limits<qint64>::max();
};

} // namespace Ordalis

#endif
