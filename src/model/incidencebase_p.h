// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_INCIDENCEBASE_P_H
#define ORDALIS_INCIDENCEBASE_P_H

#include "attendee.h"
#include "duration.h"
#include "incidencebase.h"
#include "observerlist_p.h"
#include "ordalis_export.h"
#include "person.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace Ordalis {

/**
 * The content of an incidence: what a copy and an assignment take over. A field added here is
 * copied and assigned with the others; state of one object alone goes into the private class.
 */
struct IncidenceBaseValues
{
    QDateTime lastModified;
    QDateTime dtStart;
    Person organizer;
    QString uid;
    Duration duration;
    bool allDay = false;
    bool hasDuration = false;
    QList<Attendee> attendees;
    QStringList comments;
    QStringList contacts;
    QUrl url;
};

class ORDALIS_TESTS_EXPORT IncidenceBasePrivate : public IncidenceBaseValues
{
public:
    IncidenceBasePrivate();
    // A copy takes the content but neither the observers nor the update and dirty state.
    IncidenceBasePrivate(const IncidenceBasePrivate &other);
    IncidenceBasePrivate &operator=(const IncidenceBasePrivate &) = delete;
    virtual ~IncidenceBasePrivate();

    ObserverList<IncidenceBase::IncidenceObserver> observers;
    QSet<IncidenceBase::Field> dirtyFields;
    int updateGroupLevel = 0;
    bool updatePending = false;
};

} // namespace Ordalis

#endif
