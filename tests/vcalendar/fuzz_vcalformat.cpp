// SPDX-License-Identifier: LGPL-2.1-or-later
// The vCalendar reader on arbitrary bytes: parsing, then turning whatever parsed into events
// and to-dos with their rules, alarms, attendees and zones.

#include "alarm.h"
#include "event.h"
#include "fuzz/fuzztarget.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "todo.h"
#include "vcalformat.h"

#include <QByteArray>
#include <QTimeZone>

// Feeds the input bytes to VCalFormat::fromRawString with a Berlin calendar to fill. If the reader
// finds nothing to read, the run ends there. Otherwise the getters of each incidence and its
// alarms are called with their results dropped, so lazy work behind them runs too, and a recurring
// incidence with a valid start is asked for its next occurrence.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Ordalis;
    const QSharedPointer<MemoryCalendar> calendar =
            QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
    VCalFormat format;
    // The parity of the length picks the setting, so both are reached: 10 bytes enable procedure
    // alarms, 11 do not.
    format.setProcedureAlarmsEnabled(size % 2 == 0);
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!format.fromRawString(calendar, text)) {
        return 0;
    }
    const QList<QSharedPointer<Incidence>> incidences = calendar->incidences();
    for (const QSharedPointer<Incidence> &incidence : incidences) {
        incidence->summary();
        incidence->description();
        incidence->attendees();
        const QDateTime start = incidence->dtStart();
        for (const QSharedPointer<Alarm> &alarm : incidence->alarms()) {
            alarm->time();
        }
        if (incidence->recurs() && start.isValid()) {
            incidence->recurrence()->getNextDateTime(start);
        }
    }
    return 0;
}
