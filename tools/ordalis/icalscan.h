// SPDX-License-Identifier: LGPL-2.1-or-later
// A light scan of iCalendar text that keeps line numbers, which the library's reader does not:
// validate uses it to tell where a problem lies.
#ifndef ORDALIS_TOOL_ICALSCAN_H
#define ORDALIS_TOOL_ICALSCAN_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace OrdalisTool {

/** One unfolded content line. */
struct ContentLine
{
    int line = 0; ///< the first physical line, counted from 1
    QByteArray name; ///< upper case
    QByteArray parameters; ///< as written, without the leading ';'
    QByteArray value;

    /** The value of parameter @p name (upper case), unquoted; empty when absent. */
    QByteArray parameter(const QByteArray &name) const;
};

/** A BEGIN/END block with its own lines and the blocks nested in it. */
struct ScannedComponent
{
    QByteArray type; ///< upper case, "VEVENT"
    int beginLine = 0;
    QList<ContentLine> properties;
    QList<ScannedComponent> children;

    /** The first property called @p name, or null. */
    const ContentLine *property(const QByteArray &name) const;
    QList<const ContentLine *> all(const QByteArray &name) const;
};

struct ScanProblem
{
    int line;
    QString message;
};

struct ScannedText
{
    QList<ScannedComponent> components; ///< the top-level blocks, normally VCALENDARs
    QList<ScanProblem> problems; ///< lines that are no content lines, unbalanced BEGIN/END
};

ScannedText scanICalendar(const QByteArray &text);

} // namespace OrdalisTool

#endif
