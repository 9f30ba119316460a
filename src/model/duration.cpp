// SPDX-License-Identifier: LGPL-2.1-or-later
#include "duration.h"

#include "datetimeutils_p.h"
#include "duration_p.h"
#include "limits_p.h"
#include "ordalislogging_p.h"

#include <QTimeZone>

#include <limits>

namespace Ordalis {

namespace {

// Clamps a 64-bit result into the 32-bit value; a signed overflow would be undefined.
int saturate(qint64 value, const char *what)
{
    // The limits are held in 64 bits so that the comparison is too. A value of 3000000000 comes
    // back as 2147483647.
    constexpr qint64 Max = std::numeric_limits<int>::max();
    constexpr qint64 Min = std::numeric_limits<int>::min();
    if (value > Max || value < Min) {
        qCWarning(ORDALIS_LOG) << "Duration:" << what << "result" << value
                               << "does not fit in 32 bits, saturated";
        return value > Max ? int(Max) : int(Min);
    }
    return int(value);
}

// The common scale for mixing the two kinds: 2 days become 172800, while a count of seconds is
// only widened.
qint64 seconds64(const DurationPrivate &d)
{
    return d.daily ? d.value * SecsPerDay : qint64(d.value);
}

} // namespace

Duration::Duration()
    : d(new DurationPrivate)
{
}

Duration::Duration(int value, Type type)
    : d(new DurationPrivate)
{
    d->value = value;
    d->daily = type == Days;
}

Duration::Duration(const QDateTime &start, const QDateTime &end)
    : d(new DurationPrivate)
{
    // The same reading on the same date but a different instant is the two sides of a fold:
    // an hour apart, which zero days would lose.
    const bool foldApart = start.date() == end.date() && start != end;
    // From 10:00 on 1 March to 10:00 on 3 March in one zone is 2 days. An end at 10:30 gives
    // 174600 seconds instead, if the clocks do not change in between.
    if (start.time() == end.time() && start.timeZone() == end.timeZone() && !foldApart) {
        d->value = saturate(start.daysTo(end), "day count");
        d->daily = true;
    } else {
        d->value = saturate(start.secsTo(end), "second count");
    }
}

Duration::Duration(const QDateTime &start, const QDateTime &end, Type type)
    : d(new DurationPrivate)
{
    if (type != Days) {
        d->value = saturate(start.secsTo(end), "second count");
        return;
    }
    // Dates and clock times are compared below, which only makes sense when both are read in the
    // same zone.
    const QDateTime e = end.toTimeZone(start.timeZone());
    qint64 days = start.daysTo(e);
    // Times on one date are zero days apart and need no correction. In a fold the later instant
    // can show the earlier clock time, which would otherwise turn 0 into -1.
    if (days != 0) {
        // Only whole days count: a last, partial day is dropped.
        if (start < e) {
            // daysTo() counts date changes, not full days: 1 May 10:00 to 3 May 09:00 gives 2,
            // corrected to 1. The backward case below mirrors it, with -2 becoming -1.
            if (e.time() < start.time()) {
                --days;
            }
        } else if (e.time() > start.time()) {
            ++days;
        }
    }
    d->value = saturate(days, "day count");
    d->daily = true;
}

Duration::Duration(const Duration &other)
    : d(new DurationPrivate(*other.d))
{
}

Duration &Duration::operator=(const Duration &other)
{
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

Duration::~Duration() = default;

Duration::Type Duration::type() const
{
    return d->daily ? Days : Seconds;
}

bool Duration::isDaily() const
{
    return d->daily;
}

int Duration::value() const
{
    return d->value;
}

int Duration::asSeconds() const
{
    // 24855 days are 2147472000 seconds and still fit; 24856 days do not and give the largest int.
    return saturate(seconds64(*d), "length in seconds");
}

int Duration::asDays() const
{
    return d->daily ? d->value : int(d->value / SecsPerDay);
}

QDateTime Duration::end(const QDateTime &start) const
{
    return d->daily ? DateTimeUtils::addDays(start, d->value) : start.addSecs(d->value);
}

bool Duration::isNull() const
{
    // Zero days and zero seconds are both null, although operator== tells them apart.
    return d->value == 0;
}

Duration::operator bool() const
{
    return d->value != 0;
}

bool Duration::operator==(const Duration &other) const
{
    return d->value == other.d->value && d->daily == other.d->daily;
}

bool Duration::operator!=(const Duration &other) const
{
    return !(*this == other);
}

// One day and 86400 seconds are unequal by operator==, yet neither is less than the other, so a
// container ordered by this operator treats them as the same key.
bool Duration::operator<(const Duration &other) const
{
    if (d->daily == other.d->daily) {
        return d->value < other.d->value;
    }
    // In 64 bits, so that long daily durations compare by their true length.
    return seconds64(*d) < seconds64(*other.d);
}

Duration Duration::operator-() const
{
    Duration result(*this);
    // Widened before the sign changes, because the negated smallest int does not fit in an int; it
    // saturates to the largest one. The kind comes along with the copy.
    result.d->value = saturate(-qint64(d->value), "negation");
    return result;
}

Duration &Duration::operator+=(const Duration &other)
{
    if (d->daily == other.d->daily) {
        d->value = saturate(qint64(d->value) + other.d->value, "sum");
    } else {
        // The flag may only be cleared after this line, since seconds64() reads it to convert the
        // daily side. One day plus 3600 seconds gives 90000 seconds.
        d->value = saturate(seconds64(*d) + seconds64(*other.d), "sum");
        d->daily = false;
    }
    return *this;
}

Duration &Duration::operator-=(const Duration &other)
{
    // Subtracts directly rather than adding -other, whose negation may itself saturate.
    if (d->daily == other.d->daily) {
        d->value = saturate(qint64(d->value) - other.d->value, "difference");
    } else {
        d->value = saturate(seconds64(*d) - seconds64(*other.d), "difference");
        d->daily = false;
    }
    return *this;
}

Duration &Duration::operator*=(int value)
{
    // The cast comes first so that the multiplication itself runs in 64 bits, where the product of
    // two ints fits.
    d->value = saturate(qint64(d->value) * value, "product");
    return *this;
}

Duration &Duration::operator/=(int value)
{
    // Tested before the division because dividing an integer by zero is undefined.
    if (value == 0) {
        qCWarning(ORDALIS_LOG) << "Duration: division by zero ignored";
        return *this;
    }
    // INT_MIN / -1 is the one quotient that does not fit.
    d->value = saturate(qint64(d->value) / value, "quotient");
    return *this;
}

} // namespace Ordalis
