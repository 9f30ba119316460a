// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "limits_p.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace Ordalis {
namespace DateTimeUtils {

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)

QDateTime makeDateTime(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    if (!date.isValid() || !zone.isValid()) {
        return {};
    }
    return QDateTime(date, time.isValid() ? time : QTime(0, 0), zone,
                     QDateTime::TransitionResolution::LegacyBehavior);
}

QDateTime makeLocalDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid()) {
        return {};
    }
    return QDateTime(date, time.isValid() ? time : QTime(0, 0), QTimeZone(QTimeZone::LocalTime),
                     QDateTime::TransitionResolution::LegacyBehavior);
}

#else

namespace {

// Resolves a wall-clock reading (as milliseconds of a naive UTC clock) against a zone whose
// offset at an instant is given by offsetAt. Returns the instant in milliseconds.
template <typename OffsetAt>
qint64 resolveLegacy(qint64 naive, OffsetAt offsetAt)
{
    // The offsets a day before and a day after bracket any single transition near the reading.
    const qint64 before = offsetAt(naive - MSecsPerDay);
    const qint64 after = offsetAt(naive + MSecsPerDay);
    const qint64 first = naive - before * 1000;
    if (before == after) {
        return first;
    }
    const qint64 second = naive - after * 1000;
    const bool firstFits = offsetAt(first) == before;
    const bool secondFits = offsetAt(second) == after;
    if (firstFits && secondFits) {
        return std::min(first, second); // a fold: the earlier instant
    }
    if (secondFits) {
        return second;
    }
    // In a gap (or only the first reading fits): read the clock with the offset before the
    // transition, which lands the gap's length past the requested clock time.
    return first;
}

// Keeps the reading, its neighbours a day away and the offsets applied to them inside qint64.
constexpr qint64 MaxNaiveMSecs = std::numeric_limits<qint64>::max() - 4 * MSecsPerDay;

// The wall-clock reading as milliseconds of a naive UTC clock; false when out of range (an
// invalid QDateTime would otherwise read as the epoch).
bool naiveMSecs(const QDate &date, const QTime &time, qint64 *msecs)
{
    const QDateTime naive(date, time.isValid() ? time : QTime(0, 0), Qt::UTC);
    if (!naive.isValid()) {
        return false;
    }
    *msecs = naive.toMSecsSinceEpoch();
    return *msecs <= MaxNaiveMSecs && *msecs >= -MaxNaiveMSecs;
}

} // namespace

QDateTime makeDateTime(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    if (!date.isValid() || !zone.isValid()) {
        return {};
    }
    qint64 naive = 0;
    if (!naiveMSecs(date, time, &naive)) {
        return {};
    }
    const qint64 instant = resolveLegacy(naive, [&zone](qint64 msecs) -> qint64 {
        return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    });
    return QDateTime::fromMSecsSinceEpoch(instant, zone);
}

QDateTime makeLocalDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid()) {
        return {};
    }
    qint64 naive = 0;
    if (!naiveMSecs(date, time, &naive)) {
        return {};
    }
    const qint64 instant = resolveLegacy(naive, [](qint64 msecs) -> qint64 {
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
    });
    return QDateTime::fromMSecsSinceEpoch(instant, Qt::LocalTime);
}

#endif

QDateTime makeDateTimeLike(const QDate &date, const QTime &time, const QDateTime &like)
{
    if (!date.isValid()) {
        return {};
    }
    const QTime clock = time.isValid() ? time : QTime(0, 0);
    // The reading @p like already has: keep its instant. Rebuilding it would move the second
    // reading of a fold to the first one, so that adding no days shifted the time by an hour.
    if (like.isValid() && date == like.date() && clock == like.time()) {
        return like;
    }
    switch (like.timeSpec()) {
    case Qt::UTC:
        return QDateTime(date, clock, Qt::UTC);
    case Qt::OffsetFromUTC:
        return QDateTime(date, clock, Qt::OffsetFromUTC, like.offsetFromUtc());
    case Qt::TimeZone:
        return makeDateTime(date, clock, like.timeZone());
    case Qt::LocalTime:
        break;
    }
    return makeLocalDateTime(date, clock);
}

QDateTime expressedLike(const QDateTime &dt, const QDateTime &like)
{
    switch (like.timeSpec()) {
    case Qt::UTC:
        return dt.toUTC();
    case Qt::OffsetFromUTC:
        return dt.toOffsetFromUtc(like.offsetFromUtc());
    case Qt::TimeZone:
        return dt.toTimeZone(like.timeZone());
    case Qt::LocalTime:
        break;
    }
    return dt.toLocalTime();
}

QDateTime relabel(const QDateTime &dt, const QTimeZone &zone)
{
    if (!dt.isValid() || !zone.isValid()) {
        return dt;
    }
    // Already in that zone, possibly as the second reading of a fold: that is the reading.
    if (dt.timeSpec() == Qt::TimeZone && dt.timeZone() == zone) {
        return dt;
    }
    return makeDateTime(dt.date(), dt.time(), zone);
}

QDateTime shiftTimes(const QDateTime &dt, const QTimeZone &oldZone, const QTimeZone &newZone)
{
    if (!dt.isValid() || !oldZone.isValid() || !newZone.isValid()) {
        return dt;
    }
    return relabel(dt.toTimeZone(oldZone), newZone);
}

QDateTime addDays(const QDateTime &dt, qint64 days)
{
    if (!dt.isValid()) {
        return dt;
    }
    return makeDateTimeLike(dt.date().addDays(days), dt.time(), dt);
}

QDateTime addMonths(const QDateTime &dt, int months)
{
    if (!dt.isValid()) {
        return dt;
    }
    return makeDateTimeLike(dt.date().addMonths(months), dt.time(), dt);
}

QDateTime withTime(const QDateTime &dt, const QTime &time)
{
    return makeDateTimeLike(dt.date(), time, dt);
}

bool isUtcLike(const QDateTime &dt)
{
    switch (dt.timeSpec()) {
    case Qt::UTC:
        return true;
    case Qt::OffsetFromUTC:
        return dt.offsetFromUtc() == 0;
    case Qt::TimeZone: {
        // Building the UTC zone costs about a microsecond on Qt 6.4; this runs per comparison.
        static const QTimeZone utc = QTimeZone::utc();
        return dt.timeZone() == utc;
    }
    case Qt::LocalTime:
        return false;
    }
    return false;
}

DayInstants rememberedDayInstants(DayInstantsFunction compute, const QDate &date,
                                  const QTimeZone &zone)
{
    struct Key
    {
        DayInstantsFunction compute;
        QByteArray zone;
        qint64 day;
        bool operator==(const Key &other) const
        {
            return compute == other.compute && day == other.day && zone == other.zone;
        }
    };
    struct Hasher
    {
        size_t operator()(const Key &key) const
        {
            return qHashMulti(0, quintptr(key.compute), key.zone, key.day);
        }
    };
    // A few years of days in a few zones; beyond that it starts afresh.
    constexpr size_t MaxEntries = 16384;
    static QMutex mutex;
    static std::unordered_map<Key, DayInstants, Hasher> known;
    Key key{compute, zone.id(), date.toJulianDay()};
    {
        const QMutexLocker lock(&mutex);
        const auto it = known.find(key);
        if (it != known.end()) {
            return it->second;
        }
    }
    const DayInstants instants = compute(date, zone);
    const QMutexLocker lock(&mutex);
    if (known.size() >= MaxEntries) {
        known.clear();
    }
    known.emplace(std::move(key), instants);
    return instants;
}

} // namespace DateTimeUtils
} // namespace Ordalis
