// SPDX-License-Identifier: LGPL-2.1-or-later
// Registers the value types with the meta-type system when the library loads, so that
// QMetaType::fromName() and QML find them by their names ("Ordalis::Duration", ...).
#include "attachment.h"
#include "attendee.h"
#include "conference.h"
#include "duration.h"
#include "incidencebase.h"
#include "period.h"
#include "person.h"

#include <QMetaType>

namespace Ordalis {
namespace {

void registerMetaTypes()
{
    qRegisterMetaType<Duration>();
    qRegisterMetaType<Period>();
    qRegisterMetaType<Person>();
    qRegisterMetaType<Attendee>();
    qRegisterMetaType<Attachment>();
    qRegisterMetaType<Conference>();
    qRegisterMetaType<QList<Attendee>>();
    qRegisterMetaType<QList<Attachment>>();
    qRegisterMetaType<QList<Conference>>();
    qRegisterMetaType<QSharedPointer<IncidenceBase>>();
}

Q_CONSTRUCTOR_FUNCTION(registerMetaTypes)

} // namespace
} // namespace Ordalis
