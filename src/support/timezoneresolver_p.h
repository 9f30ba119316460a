// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_TIMEZONERESOLVER_P_H
#define ORDALIS_TIMEZONERESOLVER_P_H

#include <QByteArray>
#include <QString>
#include <QTimeZone>

namespace Ordalis {

/**
 * Turns a time-zone id that came from outside (file contents, streams) into a QTimeZone.
 *
 * Qt 6.4 looks an unknown id up as a path below the zoneinfo directory, so an id such as
 * "../../../tmp/fifo" can open any file and block forever. Only ids that Qt lists as available,
 * "UTC" and fixed-offset forms ("UTC+01:00", "UTC-0530", "GMT+2") are accepted; anything else
 * gives an invalid zone. Safe to call from several threads.
 */
namespace TimeZoneResolver {

QTimeZone resolve(const QByteArray &id);
QTimeZone resolve(const QString &id);

/** The offset in seconds of a fixed-offset id ("UTC+01:00"), or false when it is not one. */
bool parseFixedOffset(const QByteArray &id, int *seconds);

} // namespace TimeZoneResolver
} // namespace Ordalis

#endif
