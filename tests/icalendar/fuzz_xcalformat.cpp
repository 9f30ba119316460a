// SPDX-License-Identifier: LGPL-2.1-or-later
// xCal documents come from files and servers: reading one must never crash, hang or grow
// without bound, and a failure must always say why.

#include "event.h"
#include "exception.h"
#include "fuzz/fuzztarget.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "xcalformat.h"

#include <QByteArray>
#include <QTimeZone>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto calendar = QSharedPointer<Ordalis::MemoryCalendar>::create(QTimeZone::utc());
    Ordalis::XCalFormat format;
    const bool ok = format.fromRawString(calendar, xml);
    if (ok == (format.exception() != nullptr)) {
        std::abort();
    }
    if (!ok && format.exception()->code() != Ordalis::Exception::UnparsableText) {
        std::abort();
    }
    // What was read must be usable: ask every event what the calendar would ask.
    const Ordalis::Event::List events = calendar->rawEvents();
    for (const Ordalis::Event::Ptr &event : events) {
        event->dtEnd();
        if (event->recurs() && event->dtStart().isValid()) {
            event->recurrence()->getNextDateTime(event->dtStart());
        }
    }
    return 0;
}
