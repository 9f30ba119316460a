// SPDX-License-Identifier: LGPL-2.1-or-later
#include "schedulemessage.h"

#include "incidencebase.h"

namespace Ordalis {

// Keeps a message's four values in one private object that is filled at construction and then only
// read, or replaced as a whole by assignment. Copies get their own private object but share the
// incidence, so a change made to it through one message shows in the others.
class ScheduleMessagePrivate
{
public:
    QSharedPointer<IncidenceBase> incidence;
    iTIPMethod method;
    ScheduleMessage::Status status;
    QString error;
};

// The braces fill the private fields by position, so their declaration order must match this list.
ScheduleMessage::ScheduleMessage(const QSharedPointer<IncidenceBase> &incidence, iTIPMethod method,
                                 Status status, const QString &error)
    : d(new ScheduleMessagePrivate{incidence, method, status, error})
{
}

ScheduleMessage::ScheduleMessage(const ScheduleMessage &other)
    : d(new ScheduleMessagePrivate(*other.d))
{
}

// Declaring the copy operations suppresses implicit moves, so a moved-from message is copied and
// its d stays non-null.
ScheduleMessage &ScheduleMessage::operator=(const ScheduleMessage &other)
{
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

// Defaulted here because unique_ptr needs the complete private type to delete it.
ScheduleMessage::~ScheduleMessage() = default;

QSharedPointer<IncidenceBase> ScheduleMessage::event() const
{
    return d->incidence;
}

iTIPMethod ScheduleMessage::method() const
{
    return d->method;
}

ScheduleMessage::Status ScheduleMessage::status() const
{
    return d->status;
}

QString ScheduleMessage::error() const
{
    return d->error;
}

QString ScheduleMessage::methodName(iTIPMethod method)
{
    switch (method) {
    case MethodPublish:
        return QStringLiteral("Publish");
    case MethodRequest:
        return QStringLiteral("Request");
    case MethodReply:
        return QStringLiteral("Reply");
    case MethodAdd:
        return QStringLiteral("Add");
    case MethodCancel:
        return QStringLiteral("Cancel");
    case MethodRefresh:
        return QStringLiteral("Refresh");
    case MethodCounter:
        return QStringLiteral("Counter");
    case MethodDeclineCounter:
        return QStringLiteral("Decline Counter");
    // Leaves the switch to share the fallback with values outside the enum, such as 42.
    case MethodNone:
        break;
    }
    return QStringLiteral("Unknown");
}

} // namespace Ordalis
