// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_PERIOD_H
#define ORDALIS_PERIOD_H

#include "duration.h"
#include "ordalis_export.h"

#include <QDateTime>
#include <QMetaType>
#include <QTimeZone>

#include <memory>

namespace Ordalis {

class PeriodPrivate;

/**
 * A span of time given by a start and either an end or a duration. The end is always kept;
 * a period built from a duration remembers that, and whether the duration was in days.
 */
class ORDALIS_EXPORT Period
{
    Q_GADGET
    Q_PROPERTY(QDateTime start READ start)
    Q_PROPERTY(QDateTime end READ end)
    Q_PROPERTY(bool hasDuration READ hasDuration)
    Q_PROPERTY(bool isValid READ isValid)

public:
    /** Both ends invalid, no duration. */
    Period();
    Period(const QDateTime &start, const QDateTime &end);
    /** Ends at duration.end(start). */
    Period(const QDateTime &start, const Duration &duration);
    Period(const Period &other);
    Period &operator=(const Period &other);
    ~Period();

    QDateTime start() const;
    QDateTime end() const;
    bool hasDuration() const;

    /** True when the start is valid; the end is not examined. */
    bool isValid() const;

    /**
     * The length: in the kind it was given when built from a duration, otherwise whole days
     * when both ends have the same clock time and zone, else seconds.
     */
    Duration duration() const;
    /** The length from start to end in seconds or in whole days. */
    Duration duration(Duration::Type type) const;

    /**
     * Expresses both ends in @p oldZone, then gives the same clock readings to @p newZone.
     * Does nothing unless both zones are valid and differ.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** Orders by start only. */
    bool operator<(const Period &other) const;
    /** Identical starts and ends and the same way of being given (end or duration). */
    bool operator==(const Period &other) const;
    bool operator!=(const Period &other) const;

private:
    friend class PeriodPrivate;
    std::unique_ptr<PeriodPrivate> d;
};

ORDALIS_EXPORT size_t qHash(const Period &period, size_t seed = 0) noexcept;

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::Period)

#endif
