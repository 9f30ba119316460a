// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CALSTORAGE_H
#define ORDALIS_CALSTORAGE_H

#include "ordalis_export.h"

#include <QObject>
#include <QSharedPointer>

#include <memory>

namespace Ordalis {

class Calendar;
class CalStoragePrivate;

/**
 * A place where a calendar is stored. The storage keeps its calendar alive for its whole life;
 * the calendar is given at construction and never changes. FileStorage is the implementation
 * for local files.
 */
class ORDALIS_EXPORT CalStorage : public QObject
{
    Q_OBJECT

public:
    explicit CalStorage(const QSharedPointer<Calendar> &calendar);
    ~CalStorage() override;

    QSharedPointer<Calendar> calendar() const;

    virtual bool open() = 0;
    /** Reads the stored calendar into calendar(); false on failure. */
    virtual bool load() = 0;
    /** Writes calendar() to the storage; false on failure. */
    virtual bool save() = 0;
    virtual bool close() = 0;

private:
    Q_DISABLE_COPY(CalStorage)
    std::unique_ptr<CalStoragePrivate> const d;
};

} // namespace Ordalis

#endif
