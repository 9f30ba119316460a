// SPDX-License-Identifier: LGPL-2.1-or-later
// ordalis convert: any readable calendar file as iCalendar.
#include "calendarfile.h"
#include "command.h"
#include "commands.h"

#include <QSaveFile>

#include <Ordalis/icalformat.h>

namespace OrdalisTool {

// Turns one calendar file into iCalendar text and delivers it to standard output or to a file. The
// text is built completely in memory first, so input that cannot be loaded or written as iCalendar
// ends the run before OUT is touched. Both arguments are mandatory, hence 2 as minimum and
// maximum, and a failure on the output side returns ExitProblems, not ExitUnreadable.
int runConvert(const QStringList &arguments)
{
    CommandLine command(QStringLiteral("convert"), QStringLiteral("ordalis convert IN OUT"),
                        QStringLiteral("Reads IN (iCalendar, vCalendar 1.0 or xCal) and writes it "
                                       "to OUT as iCalendar 2.0. OUT is replaced only once it is "
                                       "written completely."));
    command.addPositional(QStringLiteral("IN"),
                          QStringLiteral("The file to read; - reads standard input."),
                          QStringLiteral("IN"));
    command.addPositional(QStringLiteral("OUT"),
                          QStringLiteral("The iCalendar file to write; - writes standard output."),
                          QStringLiteral("OUT"));
    if (const auto exit = command.parse(arguments, 2, 2)) {
        return *exit;
    }
    const QString in = command.positional().at(0);
    const QString out = command.positional().at(1);

    CalendarFile file;
    if (!loadCalendarFile(in, QTimeZone::utc(), false, &file)) {
        return ExitUnreadable;
    }
    Ordalis::ICalFormat format;
    const QString text = format.toString(file.calendar);
    // An empty result counts as a failed conversion; the message names IN because its content is
    // at fault, not OUT.
    if (text.isEmpty()) {
        reportFileError(in, QStringLiteral("cannot be written as iCalendar"));
        return ExitProblems;
    }
    if (out == QLatin1String("-")) {
        writeOut(text);
        return finishOutput() ? ExitSuccess : ExitProblems;
    }
    // Written aside and renamed into place: a failed write leaves OUT as it was.
    QSaveFile target(out);
    if (!target.open(QIODevice::WriteOnly)) {
        reportFileError(out, QStringLiteral("cannot be written: %1").arg(target.errorString()));
        return ExitProblems;
    }
    const QByteArray bytes = text.toUtf8();
    // The size is compared in UTF-8 bytes, not in characters. Only commit() replaces OUT: on a
    // short write it is not reached, and the destructor of QSaveFile discards the temporary file.
    if (target.write(bytes) != bytes.size() || !target.commit()) {
        reportFileError(out, QStringLiteral("cannot be written: %1").arg(target.errorString()));
        return ExitProblems;
    }
    return ExitSuccess;
}

} // namespace OrdalisTool
