// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ATTENDEE_P_H
#define ORDALIS_ATTENDEE_P_H

#include "attendee.h"
#include "customproperties.h"

#include <QSharedData>
#include <QString>

#include <atomic>

namespace Ordalis {

class AttendeePrivate : public QSharedData
{
public:
    AttendeePrivate() = default;
    AttendeePrivate(const AttendeePrivate &other);
    AttendeePrivate &operator=(const AttendeePrivate &) = delete;

    // For the stream operators.
    static AttendeePrivate *get(Attendee &a) { return a.d.data(); }
    static const AttendeePrivate *get(const Attendee &a) { return a.d.constData(); }

    /** The uid as set, else the generated one if there is one yet, else an empty string. */
    QString storedUid() const;
    /** storedUid(), generating a uid first when there is none. Safe on a shared block. */
    QString uidOrGenerate() const;
    /** Stores @p text as the uid and forgets any generated one. */
    void setUid(const QString &text);

    bool rsvp = false;
    Attendee::Role role = Attendee::ReqParticipant;
    Attendee::PartStat status = Attendee::NeedsAction;
    QString uid;
    QString delegate;
    QString delegator;
    CustomProperties customProperties;
    QString name;
    QString email;
    QString customCuType;
    Attendee::CuType cuType = Attendee::Individual;

    // Filled by the const uid() of any copy sharing this block, possibly from several threads
    // at once, hence atomic; 0 means none was generated. Only read when uid is empty.
    mutable std::atomic<quint64> generatedUid{0};
};

} // namespace Ordalis

#endif
