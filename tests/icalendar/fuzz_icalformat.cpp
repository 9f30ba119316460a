// SPDX-License-Identifier: LGPL-2.1-or-later
// iCalendar text comes from files and mail: reading it must never crash, hang or grow without
// bound, whatever it holds; what was read must write out as text that reads back.

#include "fuzz/fuzztarget.h"
#include "icalformat.h"
#include "icalreader_p.h"
#include "incidence.h"
#include "memorycalendar.h"
#include "schedulemessage.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    Q_UNUSED(silenced)

    using namespace Ordalis;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;
    const bool read = format.fromRawString(calendar, text);
    if (!read && !format.exception()) {
        std::abort(); // a failure must say why
    }

    // Reading it one incidence at a time, as above, gives what reading it whole gives.
    {
        auto whole = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
        ICalFormat wholeFormat;
        ICalReader reader(&wholeFormat);
        reader.setReadsByComponent(false);
        reader.readCalendarText(whole, text);
        if (whole->incidences().size() != calendar->incidences().size()) {
            std::abort();
        }
    }

    // Whatever was read writes out as text this library reads back, incidence for incidence.
    if (!calendar->incidences().isEmpty()) {
        const QString written = format.toString(calendar);
        auto again = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
        ICalFormat reader;
        if (written.isEmpty() || !reader.fromString(again, written)
            || again->incidences().size() != calendar->incidences().size()) {
            std::abort();
        }
    }

    // The same text as a scheduling message against what it put into the calendar, so that
    // the classification meets stored incidences of the same uid; and the other readers.
    const QString message = QString::fromUtf8(text);
    format.parseScheduleMessage(calendar, message, QStringLiteral("sender@example.org"),
                                QStringLiteral("user@example.org"));
    format.parseFreeBusy(message);
    format.readIncidence(text);
    return 0;
}
