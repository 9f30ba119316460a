// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_EXCEPTION_H
#define ORDALIS_EXCEPTION_H

#include "ordalis_export.h"

#include <QStringList>

#include <memory>

namespace Ordalis {

class ExceptionPrivate;

/**
 * The error record a format object keeps after a failed operation: a code and the strings
 * that complete its message (a file name, a parser's message). Nothing in the library throws
 * it; formats hold it and hand it out through CalFormat::exception().
 */
class ORDALIS_EXPORT Exception
{
public:
    /** What went wrong. The library raises only the members described here; the rest are unused. */
    enum ErrorCode {
        ReadOpenFailed = 0, ///< a file cannot be opened for reading
        ParseErrorUnknown = 1,
        NotICalendarText = 2, ///< the text does not parse into a component at all
        PopulateFailed = 3, ///< a calendar component could not be turned into incidences
        NoCalendarComponent = 4, ///< the text holds no VCALENDAR component
        VCalendarGiven = 5, ///< a vCalendar 1.0 text was handed to the iCalendar reader
        ParseErrorVCal = 6,
        UnreadableVersion = 7, ///< VERSION missing or neither "1.0" nor "2.0"
        NoWritableFound = 8,
        SaveErrorOpenFile = 9,
        SaveErrorSaveFile = 10,
        WriteOpenFailed = 11, ///< the target file cannot be opened for writing
        WriteFailed = 12, ///< writing or committing the target file failed
        EmptyOutput = 13, ///< serialising a whole calendar gave empty text
        VersionValueMissing = 14, ///< VERSION is present without a value
        ParseErrorNotIncidence = 15,
        ParseErrorEmptyMessage = 16,
        NoIncidenceInMessage = 17, ///< a scheduling message holds no incidence
        EmptyMessage = 18, ///< a scheduling message's text is empty
        UnparsableText = 19, ///< a message or an xCal document cannot be parsed
        NoMethodProperty = 20, ///< a scheduling message has no METHOD
    };

    explicit Exception(ErrorCode code = ParseErrorUnknown,
                       const QStringList &arguments = QStringList());
    Exception(const Exception &other);
    Exception &operator=(const Exception &other);
    virtual ~Exception();

    virtual ErrorCode code() const;
    virtual QStringList arguments() const;

private:
    std::unique_ptr<ExceptionPrivate> d;
};

} // namespace Ordalis

#endif
