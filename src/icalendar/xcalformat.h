// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_XCALFORMAT_H
#define ORDALIS_XCALFORMAT_H

#include "calformat.h"
#include "ordalis_export.h"

namespace Ordalis {

class XCalFormatPrivate;

/**
 * Reads xCal, the XML form of iCalendar: RFC 6321 documents and those of the older draft
 * namespace. Only events are read; other components are skipped. FileStorage picks this format
 * for files it recognises as xCal; use it directly for xCal text from elsewhere, such as a
 * server's response. Writing is not supported.
 */
class ORDALIS_EXPORT XCalFormat : public CalFormat
{
public:
    XCalFormat();
    ~XCalFormat() override;

    /**
     * Reads an xCal file and adds its events to @p calendar. A file that cannot be opened
     * gives ReadOpenFailed; malformed XML, XML that is not an iCalendar document or nesting
     * beyond a sane depth give UnparsableText. Events read before an error stay in the calendar.
     */
    bool load(const QSharedPointer<Calendar> &calendar, const QString &fileName) override;
    /** Always false: xCal cannot be written. Logs a warning and sets no exception. */
    bool save(const QSharedPointer<Calendar> &calendar, const QString &fileName) override;
    /** Reads an xCal document from @p string; fails as load() does. */
    bool fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string) override;
    /** Always an empty string: xCal cannot be written. Logs a warning. */
    QString toString(const QSharedPointer<Calendar> &calendar) override;

private:
    Q_DECLARE_PRIVATE(XCalFormat)
};

} // namespace Ordalis

#endif
