// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a calendar file (or standard input) into a memory calendar, with progress on a terminal.
#ifndef ORDALIS_TOOL_CALENDARFILE_H
#define ORDALIS_TOOL_CALENDARFILE_H

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QTimeZone>

#include <Ordalis/memorycalendar.h>

namespace OrdalisTool {

/** The formats a file can hold, as far as the tool tells them apart. */
enum class FileFormat {
    Unknown,
    ICalendar,
    VCalendar,
    XCal,
};

QString formatName(FileFormat format);

/** A calendar read from a file. */
struct CalendarFile
{
    QString name; ///< as given on the command line; "-" for standard input
    FileFormat format = FileFormat::Unknown;
    QSharedPointer<Ordalis::MemoryCalendar> calendar;
    QByteArray text; ///< the file's bytes, kept only when asked for
};

/**
 * Reads @p name ("-" for standard input) with any format the library reads, into a new
 * calendar whose zone is @p zone. On failure reports "ordalis: FILE: reason" on standard error
 * and returns false. With @p keepText the file's bytes stay in the result.
 */
bool loadCalendarFile(const QString &name, const QTimeZone &zone, bool keepText,
                      CalendarFile *result);

/** Which format the text looks like, from its first non-blank bytes. */
FileFormat detectFormat(const QByteArray &head);

} // namespace OrdalisTool

#endif
