// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CALFORMAT_H
#define ORDALIS_CALFORMAT_H

#include "ordalis_export.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Ordalis {

class Calendar;
class CalFormatPrivate;
class Exception;

/**
 * The abstract base of the calendar text formats. It keeps the error of the last failed
 * operation (an Exception owned by the format), the product id of the last text read, and the
 * process-wide application name and product id that writers put into their output.
 */
class ORDALIS_EXPORT CalFormat
{
public:
    virtual ~CalFormat();

    /** Reads a file into @p calendar. On failure returns false and keeps an exception. */
    virtual bool load(const QSharedPointer<Calendar> &calendar, const QString &fileName) = 0;
    /** Writes @p calendar to a file. On failure returns false and keeps an exception. */
    virtual bool save(const QSharedPointer<Calendar> &calendar, const QString &fileName) = 0;
    /** Reads UTF-8 text into @p calendar. */
    virtual bool fromRawString(const QSharedPointer<Calendar> &calendar,
                               const QByteArray &string) = 0;
    /** The calendar as text; empty on failure. */
    virtual QString toString(const QSharedPointer<Calendar> &calendar) = 0;

    /** Converts @p string to UTF-8 and reads it with fromRawString(). */
    bool fromString(const QSharedPointer<Calendar> &calendar, const QString &string);

    void clearException();
    /** Takes ownership of @p error and deletes the previous one; null clears. */
    void setException(Exception *error);
    /** The error of the last failed operation, owned by the format; null if none. */
    Exception *exception() const;

    /** The PRODID of the last calendar text this format object read. */
    QString loadedProductId() const;
    void setLoadedProductId(const QString &id);

    /**
     * Sets the application name and product id used by every writer in the process. Not
     * synchronised: call it at start-up, not while another thread writes a calendar.
     */
    static void setApplication(const QString &application, const QString &productId);
    /** The process-wide application name, "ordaxel" unless setApplication() changed it. */
    static const QString &application();
    /** The PRODID writers put out, "-//Morvantis//NONSGML ordaxel 4.3//EN" by default. */
    static const QString &productId();

    /** A new random UUID, 36 lower-case characters without braces: the uid of new incidences. */
    static QString createUniqueId();

protected:
    explicit CalFormat(CalFormatPrivate *dd);

    std::unique_ptr<CalFormatPrivate> d_ptr;

private:
    Q_DISABLE_COPY(CalFormat)
};

} // namespace Ordalis

#endif
