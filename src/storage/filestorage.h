// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_FILESTORAGE_H
#define ORDALIS_FILESTORAGE_H

#include "calstorage.h"
#include "ordalis_export.h"

#include <QString>

#include <memory>

namespace Ordalis {

class CalFormat;
class FileStoragePrivate;

/**
 * A calendar stored in a local file. load() finds the file's format by itself (iCalendar, then
 * vCalendar 1.0, then xCal); save() writes iCalendar unless another save format was given. The
 * storage owns its save format. Failures are reported by the results and logged; drive a
 * format directly to learn the reason.
 */
class ORDALIS_EXPORT FileStorage : public CalStorage
{
    Q_OBJECT

public:
    /** Takes ownership of @p format (null allowed). */
    explicit FileStorage(const QSharedPointer<Calendar> &calendar,
                         const QString &fileName = QString(), CalFormat *format = nullptr);
    ~FileStorage() override;

    void setFileName(const QString &fileName);
    QString fileName() const;

    /**
     * Destroys the format held so far and takes ownership of @p format (null allowed). Passing
     * the format already held changes nothing.
     */
    void setSaveFormat(CalFormat *format);
    /** The format used for saving and tried first for loading; owned by the storage. */
    CalFormat *saveFormat() const;

    /** Does nothing; true. */
    bool open() override;
    /**
     * Reads the file into calendar(). A format's attempt is read aside first, so a failed
     * load leaves the calendar as it was. What is read joins what the calendar holds: an
     * incidence with the uid and recurrence id of one it holds replaces that one only when its
     * revision is higher. On success the calendar takes the file's product id and is marked
     * unmodified. An empty or blank file is an empty calendar.
     */
    bool load() override;
    /**
     * Writes calendar() to the file with the save format, iCalendar by default, and on success
     * marks the calendar unmodified. The iCalendar format replaces the file atomically and keeps
     * the previous one with "~" appended to its name. A calendar loaded from a vCalendar or xCal
     * file is saved as iCalendar under the same name.
     */
    bool save() override;
    /** Does nothing; true. */
    bool close() override;

private:
    std::unique_ptr<FileStoragePrivate> const d;
};

} // namespace Ordalis

#endif
