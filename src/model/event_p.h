// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_EVENT_P_H
#define ORDALIS_EVENT_P_H

#include "event.h"
#include "incidence_p.h"

#include <QDateTime>

namespace Ordalis {

/** The content of an event beyond the incidence, as for IncidenceBaseValues. */
struct EventValues
{
    QDateTime dtEnd;
    Event::Transparency transparency = Event::Opaque;
    mutable bool multiDayValid = false;
    mutable bool multiDay = false;
};

class EventPrivate : public IncidencePrivate, public EventValues
{
public:
    EventPrivate() = default;
    EventPrivate(const EventPrivate &other) = default;
    // The incidence part of any incidence; the event's own fields keep their defaults.
    explicit EventPrivate(const IncidencePrivate &other)
        : IncidencePrivate(other)
    {
    }
    EventPrivate &operator=(const EventPrivate &) = delete;

    bool validStatus(Incidence::Status status) const override;
};

} // namespace Ordalis

#endif
