// SPDX-License-Identifier: LGPL-2.1-or-later
#include "timezoneresolver_p.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace Ordalis {
namespace TimeZoneResolver {

namespace {

// Ids longer than any real one are refused before Qt sees them.
constexpr int MaxIdLength = 64;
// Real ids are a few hundred; the cache only ever holds accepted ones, so it stays small.
constexpr int MaxCacheSize = 2048;
constexpr int MaxOffsetSeconds = 14 * 3600;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An IANA-shaped id: letters, digits and "_+-." in "/"-separated parts, none of them empty or
// starting with a dot. Keeps even a future Qt that probes the file system inside zoneinfo.
bool looksLikeIanaId(const QByteArray &id)
{
    if (id.isEmpty() || id.size() > MaxIdLength) {
        return false;
    }
    bool partStart = true;
    for (const char c : id) {
        if (c == '/') {
            if (partStart) {
                return false;
            }
            partStart = true;
            continue;
        }
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c)
                || c == '_' || c == '+' || c == '-' || c == '.';
        if (!allowed || (partStart && c == '.')) {
            return false;
        }
        partStart = false;
    }
    return !partStart;
}

// Qt 6.4 lists only the zones of zone.tab as available, which leaves out ids that files use
// every day ("Etc/UTC", "CET", "US/Eastern", "Asia/Calcutta"). Those are accepted when the
// first zoneinfo directory holding the name, in the order the tz backend searches them, has a
// regular file there: opening anything else (a FIFO, a device) could block or read forever.
// looksLikeIanaId has already kept the name inside the directory.
bool isZoneInfoFile(const QByteArray &id)
{
    QStringList dirs;
    const QString tzDir = qEnvironmentVariable("TZDIR");
    if (!tzDir.isEmpty()) {
        dirs << tzDir;
    }
    dirs << QStringLiteral("/usr/share/zoneinfo") << QStringLiteral("/usr/lib/zoneinfo")
         << QStringLiteral("/usr/share/lib/zoneinfo");
    const QString name = QString::fromLatin1(id);
    for (const QString &dir : std::as_const(dirs)) {
        const QFileInfo info(dir + QLatin1Char('/') + name);
        if (info.exists()) {
            return info.isFile() && info.size() > 0;
        }
    }
    return false;
}

struct Cache
{
    QMutex mutex;
    QHash<QByteArray, QTimeZone> zones;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

QTimeZone lookUp(const QByteArray &id)
{
    if (id == "UTC" || id == "Z") {
        return QTimeZone::utc();
    }
    int offset = 0;
    if (parseFixedOffset(id, &offset)) {
        return offset == 0 ? QTimeZone::utc() : QTimeZone(offset);
    }
    if (!looksLikeIanaId(id)) {
        return {};
    }
    if (!QTimeZone::isTimeZoneIdAvailable(id) && !isZoneInfoFile(id)) {
        return {};
    }
    return QTimeZone(id);
}

} // namespace

bool parseFixedOffset(const QByteArray &id, int *seconds)
{
    // "UTC" or "GMT", a sign, hours of one or two digits, then optional minutes with or
    // without a colon.
    if (id.size() < 5 || !(id.startsWith("UTC") || id.startsWith("GMT"))) {
        return false;
    }
    const char sign = id.at(3);
    if (sign != '+' && sign != '-') {
        return false;
    }
    const QByteArray rest = id.mid(4);
    int hours = 0;
    int minutes = 0;
    int pos = 0;
    int digits = 0;
    while (pos < rest.size() && isDigit(rest.at(pos)) && digits < 2) {
        hours = hours * 10 + (rest.at(pos) - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    if (pos < rest.size()) {
        if (rest.at(pos) == ':') {
            ++pos;
        }
        if (rest.size() - pos != 2 || !isDigit(rest.at(pos)) || !isDigit(rest.at(pos + 1))) {
            return false;
        }
        minutes = (rest.at(pos) - '0') * 10 + (rest.at(pos + 1) - '0');
        if (minutes > 59) {
            return false;
        }
    }
    const int total = hours * 3600 + minutes * 60;
    if (total > MaxOffsetSeconds) {
        return false;
    }
    if (seconds) {
        *seconds = sign == '-' ? -total : total;
    }
    return true;
}

QTimeZone resolve(const QByteArray &id)
{
    if (id.isEmpty() || id.size() > MaxIdLength) {
        return {};
    }
    Cache &c = cache();
    {
        QMutexLocker locker(&c.mutex);
        const auto it = c.zones.constFind(id);
        if (it != c.zones.constEnd()) {
            return it.value();
        }
    }
    const QTimeZone zone = lookUp(id);
    if (zone.isValid()) {
        QMutexLocker locker(&c.mutex);
        if (c.zones.size() < MaxCacheSize) {
            c.zones.insert(id, zone);
        }
    }
    return zone;
}

QTimeZone resolve(const QString &id)
{
    return resolve(id.toUtf8());
}

} // namespace TimeZoneResolver
} // namespace Ordalis
