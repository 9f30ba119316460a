// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ALARM_P_H
#define ORDALIS_ALARM_P_H

#include "alarm.h"
#include "duration.h"
#include "person.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ordalis {

class Incidence;

/**
 * What an alarm does and when: what a copy and an assignment take over. A field added here is
 * copied and assigned with the others.
 */
struct AlarmValues
{
    Alarm::Type type = Alarm::Invalid;
    QString description;
    QString file;
    QString mailSubject;
    QStringList mailAttachFiles;
    QList<Person> mailAddresses;
    QDateTime alarmTime;
    Duration snoozeTime = Duration(5, Duration::Seconds);
    int repeatCount = 0;
    Duration offset;
    bool endOffset = false;
    bool hasTime = false;
    bool enabled = false;
};

class AlarmPrivate : public AlarmValues
{
public:
    // For the stream operators, which read and write the raw fields whatever the type.
    static AlarmPrivate *get(Alarm &alarm) { return alarm.d.get(); }
    static const AlarmPrivate *get(const Alarm &alarm) { return alarm.d.get(); }

    /** The repeat count that computations use: 0 unless both count and snooze are positive. */
    int effectiveRepeatCount() const;

    /** The parent while it is alive, else nullptr. */
    Incidence *liveParent() const;
    void setParent(Incidence *incidence);

    // Copied, but an assignment keeps the target's own, as it keeps the custom properties
    // that carry the radius to the formats.
    bool hasLocationRadius = false;
    int locationRadius = 0;
    // An assignment keeps the target's parent; a copy starts without one.
    Incidence *parent = nullptr;
    // Expires when the parent dies, whether or not it still held this alarm.
    std::weak_ptr<const char> parentAlive;
};

} // namespace Ordalis

#endif
