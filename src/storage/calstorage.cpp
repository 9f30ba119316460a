// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calstorage.h"

#include "calendar.h"

namespace Ordalis {

// Holds the storage's one calendar pointer. It is const and set in the constructor, so calendar()
// hands out the same calendar, or null, for the storage's whole life.
class CalStoragePrivate
{
public:
    explicit CalStoragePrivate(const QSharedPointer<Calendar> &cal)
        : calendar(cal)
    {
    }

    const QSharedPointer<Calendar> calendar;
};

CalStorage::CalStorage(const QSharedPointer<Calendar> &calendar)
    : d(new CalStoragePrivate(calendar))
{
}

CalStorage::~CalStorage() = default;

QSharedPointer<Calendar> CalStorage::calendar() const
{
    return d->calendar;
}

} // namespace Ordalis
