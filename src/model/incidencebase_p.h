// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_INCIDENCEBASE_P_H
#define ORDALIS_INCIDENCEBASE_P_H

#include "attendee.h"
#include "duration.h"
#include "incidencebase.h"
#include "observerlist_p.h"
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
    QList<Attendee> attendees;
    QStringList comments;
    QStringList contacts;
    QUrl url;
    bool allDay = false;
    bool hasDuration = false;
};

class IncidenceBasePrivate : public IncidenceBaseValues
{
public:
    IncidenceBasePrivate();
    // A copy takes the content but neither the observers nor the update and dirty state.
    IncidenceBasePrivate(const IncidenceBasePrivate &other);
    IncidenceBasePrivate &operator=(const IncidenceBasePrivate &) = delete;
    virtual ~IncidenceBasePrivate();

    // For the stream operators: they fill the fields without notifying anyone and hand the
    // rest of the record to the concrete type's own part.
    static IncidenceBasePrivate *get(IncidenceBase &incidence) { return incidence.d_func(); }
    static const IncidenceBasePrivate *get(const IncidenceBase &incidence)
    {
        return incidence.d_func();
    }
    static void serialize(const IncidenceBase &incidence, QDataStream &out)
    {
        incidence.serialize(out);
    }
    static void deserialize(IncidenceBase &incidence, QDataStream &in)
    {
        incidence.deserialize(in);
    }

    // First, where they fit into the padding after the values' flags.
    bool updatePending = false;
    int updateGroupLevel = 0;
    ObserverList<IncidenceBase::IncidenceObserver> observers;
    QSet<IncidenceBase::Field> dirtyFields;
};

} // namespace Ordalis

#endif
