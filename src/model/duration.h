// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_DURATION_H
#define ORDALIS_DURATION_H

#include "ordalis_export.h"

#include <QDateTime>
#include <QMetaType>

#include <memory>

namespace Ordalis {

class DurationPrivate;

/**
 * A signed length of time, counted either in seconds or in whole days (a day being 86400
 * seconds where the two are compared). Values are 32-bit: arithmetic that would leave that
 * range saturates at its limits and logs a warning.
 */
class ORDALIS_EXPORT Duration
{
    Q_GADGET
    Q_PROPERTY(int value READ value)
    Q_PROPERTY(Ordalis::Duration::Type type READ type)
    Q_PROPERTY(bool isDaily READ isDaily)
    Q_PROPERTY(bool isNull READ isNull)
    Q_PROPERTY(int asSeconds READ asSeconds)
    Q_PROPERTY(int asDays READ asDays)

public:
    enum Type {
        Seconds = 0,
        Days = 1,
    };
    Q_ENUM(Type)

    /** Zero seconds. */
    Duration();
    Duration(int value, Type type);
    /**
     * From @p start to @p end: whole days when both have the same clock time and zone (so a
     * daylight-saving change in between does not matter), otherwise seconds. The two readings
     * of one clock time in an autumn fold count in seconds too.
     */
    Duration(const QDateTime &start, const QDateTime &end);
    /** From @p start to @p end in seconds, or in whole days counted toward zero. */
    Duration(const QDateTime &start, const QDateTime &end, Type type);
    Duration(const Duration &other);
    Duration &operator=(const Duration &other);
    ~Duration();

    Type type() const;
    bool isDaily() const;
    /** The raw count, of days or of seconds. */
    int value() const;

    /** The length in seconds; saturates when a long daily duration does not fit in 32 bits. */
    int asSeconds() const;
    /** The length in days, truncated toward zero for a duration in seconds. */
    int asDays() const;

    /**
     * @p start plus this duration: calendar days (same clock time, across daylight-saving
     * changes) when daily, elapsed seconds otherwise.
     */
    QDateTime end(const QDateTime &start) const;

    bool isNull() const;
    explicit operator bool() const;

    /** Equal value and kind: one day is not equal to 86400 seconds. */
    bool operator==(const Duration &other) const;
    bool operator!=(const Duration &other) const;
    /** Compares values of the same kind, else the lengths in seconds. */
    bool operator<(const Duration &other) const;

    Duration operator-() const;
    /** Adds @p other; mixing kinds gives seconds. */
    Duration &operator+=(const Duration &other);
    Duration &operator-=(const Duration &other);
    Duration &operator*=(int value);
    /** Divides, truncating toward zero; dividing by 0 leaves the duration unchanged. */
    Duration &operator/=(int value);

private:
    std::unique_ptr<DurationPrivate> d;
};

inline Duration operator+(Duration a, const Duration &b)
{
    return a += b;
}

inline Duration operator-(Duration a, const Duration &b)
{
    return a -= b;
}

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::Duration)

#endif
