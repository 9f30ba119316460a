// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_DATETIMEUTILS_P_H
#define ORDALIS_DATETIMEUTILS_P_H

#include <QDateTime>
#include <QTimeZone>

namespace Ordalis {

/**
 * Building date-times from a wall-clock reading, with Qt's legacy transition resolution on
 * every Qt version: a time in a spring-forward gap moves forward by the length of the gap
 * (02:30 becomes 03:30 summer time), a time in a fold takes the earlier offset (the first
 * 02:30). Qt 6.4's plain constructors give an invalid value in a gap and the later offset in
 * a fold, so every date-time the library builds from a date, a time and a zone comes here.
 *
 * An invalid date gives an invalid date-time; an invalid time counts as midnight, as in Qt.
 */
namespace DateTimeUtils {

/** @p date at @p time in @p zone; an invalid zone gives an invalid date-time. */
QDateTime makeDateTime(const QDate &date, const QTime &time, const QTimeZone &zone);

/** @p date at @p time in the system's local time (spec Qt::LocalTime). */
QDateTime makeLocalDateTime(const QDate &date, const QTime &time);

/**
 * @p date at @p time expressed the way @p like is: in UTC, local time, the same fixed offset
 * or the same zone. An invalid @p like gives local time, like a default QDateTime. When date
 * and time are those of @p like, the result is @p like itself (even in a fold).
 */
QDateTime makeDateTimeLike(const QDate &date, const QTime &time, const QDateTime &like);

/** The instant @p dt expressed the way @p like is: in UTC, local time, its offset or its zone. */
QDateTime expressedLike(const QDateTime &dt, const QDateTime &like);

/**
 * The same clock reading as @p dt, now in @p zone (QDateTime::setTimeZone, legacy). A @p dt
 * already in @p zone is returned as it is.
 */
QDateTime relabel(const QDateTime &dt, const QTimeZone &zone);

/**
 * @p dt converted to @p oldZone (same instant), then relabelled with @p newZone (same clock
 * reading). Invalid zones or an invalid @p dt give @p dt unchanged.
 */
QDateTime shiftTimes(const QDateTime &dt, const QTimeZone &oldZone, const QTimeZone &newZone);

/** @p dt moved by whole calendar days, keeping its clock time and its zone. */
QDateTime addDays(const QDateTime &dt, qint64 days);

/** @p dt moved by calendar months (day clamped to the month's end), keeping clock and zone. */
QDateTime addMonths(const QDateTime &dt, int months);

/** @p dt with its clock time replaced, keeping its date and zone. */
QDateTime withTime(const QDateTime &dt, const QTime &time);

/** UTC, the UTC zone (Qt 6.4 gives it spec Qt::TimeZone) or a zero fixed offset. */
bool isUtcLike(const QDateTime &dt);

/** Up to two instants worked out from a date in a zone; valid is false when there are none. */
struct DayInstants
{
    qint64 first = 0;
    qint64 second = 0;
    bool valid = false;
};
using DayInstantsFunction = DayInstants (*)(const QDate &date, const QTimeZone &zone);

/**
 * compute(date, zone), remembered for the whole process: a calendar asks each of its thousands
 * of rules about the same few days in the same zone, and building date-times in a zone is
 * costly on Qt 6.4. The cache is bounded and thread-safe; @p zone must be valid.
 */
DayInstants rememberedDayInstants(DayInstantsFunction compute, const QDate &date,
                                  const QTimeZone &zone);

} // namespace DateTimeUtils
} // namespace Ordalis

#endif
