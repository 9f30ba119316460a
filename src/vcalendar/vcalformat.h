// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_VCALFORMAT_H
#define ORDALIS_VCALFORMAT_H

#include "calformat.h"
#include "ordalis_export.h"

namespace Ordalis {

class VCalFormatPrivate;

/**
 * Reads vCalendar 1.0 text (phones, older Outlook, Palm-era tools) into a calendar: events and
 * to-dos with their attendees, alarms, vCalendar recurrence rules and exception dates. Every
 * VCALENDAR of a file is read; a broken line is skipped and reported as a warning, and the rest
 * of the file still loads. Writing vCalendar is not supported: save() and toString() fail.
 *
 * Loads from several threads at once are safe; the parser underneath runs one at a time.
 */
class ORDALIS_EXPORT VCalFormat : public CalFormat
{
public:
    VCalFormat();
    ~VCalFormat() override;

    /**
     * Reads the file into @p calendar. False, with the exception UnreadableVersion, when the
     * file cannot be opened or holds nothing the parser can read.
     */
    bool load(const QSharedPointer<Calendar> &calendar, const QString &fileName) override;
    /** Not supported: logs a warning and returns false. */
    bool save(const QSharedPointer<Calendar> &calendar, const QString &fileName) override;
    /** Reads vCalendar text; false for empty or unparsable text, without an exception. */
    bool fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string) override;
    /** Not supported: logs a warning and returns a null string. */
    QString toString(const QSharedPointer<Calendar> &calendar) override;

    /**
     * Whether procedure alarms (PALARM) read from files are enabled. They name a program to
     * run, so they arrive disabled unless the application opts in here; false by default.
     */
    bool procedureAlarmsEnabled() const;
    void setProcedureAlarmsEnabled(bool enabled);

private:
    Q_DECLARE_PRIVATE(VCalFormat)
};

} // namespace Ordalis

#endif
