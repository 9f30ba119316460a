// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public interface; may change without notice.
#ifndef ORDALIS_CALENDAR_P_H
#define ORDALIS_CALENDAR_P_H

#include "calendar.h"
#include "calfilter.h"
#include "observerlist_p.h"
#include "person.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Ordalis {

class CalendarPrivate
{
public:
    CalendarPrivate();

    /** Every distinct non-UTC zone met in added incidences, for the iCalendar writer. */
    static QList<QTimeZone> incidenceTimeZones(const Calendar *calendar);

    QString productId;
    Person owner;
    QTimeZone timeZone;
    QList<QTimeZone> incidenceZones;
    ObserverList<Calendar::CalendarObserver> observers;
    CalFilter defaultFilter;
    CalFilter *filter = nullptr;
    QString id;
    QString name;
    QIcon icon;
    AccessMode accessMode = ReadWrite;
    bool modified = false;
    bool newObserver = false;
    bool observersEnabled = true;
    bool batchAdding = false;
    bool isLoading = false;
};

} // namespace Ordalis

#endif
