// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_SCHEDULEMESSAGE_H
#define ORDALIS_SCHEDULEMESSAGE_H

#include "ordalis_export.h"

#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Ordalis {

class IncidenceBase;
class ScheduleMessagePrivate;

/** The METHOD of an iTIP scheduling message. The numbers are stable. */
enum iTIPMethod {
    MethodPublish = 0,
    MethodRequest = 1,
    MethodReply = 2,
    MethodAdd = 3,
    MethodCancel = 4,
    MethodRefresh = 5,
    MethodCounter = 6,
    MethodDeclineCounter = 7,
    MethodNone = 8, ///< no method, or one the library does not know
};

/**
 * A parsed iTIP scheduling message: the incidence it carries, its method and how it relates
 * to the calendar it was checked against. Handed out as QSharedPointer by
 * ICalFormat::parseScheduleMessage().
 */
class ORDALIS_EXPORT ScheduleMessage
{
public:
    /** How a message relates to what the calendar already holds. */
    enum Status {
        PublishNew = 0,
        PublishUpdate = 1,
        Obsolete = 2,
        RequestNew = 3,
        RequestUpdate = 4,
        Unknown = 5,
        /**
         * Not to be acted on: the message breaks the iTIP rules, or it does not come from the
         * organizer or attendee it speaks for. error() says why.
         */
        Invalid = 6,
    };

    ScheduleMessage(const QSharedPointer<IncidenceBase> &incidence, iTIPMethod method,
                    Status status, const QString &error = QString());
    ScheduleMessage(const ScheduleMessage &other);
    ScheduleMessage &operator=(const ScheduleMessage &other);
    ~ScheduleMessage();

    /** The incidence the message carries (any type, despite the name). */
    QSharedPointer<IncidenceBase> event() const;
    iTIPMethod method() const;
    Status status() const;
    /** Why the status is Invalid; empty otherwise. */
    QString error() const;

    /** "Publish", "Request", ... "Decline Counter"; "Unknown" for MethodNone and any other value. */
    static QString methodName(iTIPMethod method);

private:
    std::unique_ptr<ScheduleMessagePrivate> d;
};

} // namespace Ordalis

#endif
