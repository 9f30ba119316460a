// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_FREEBUSYCACHE_H
#define ORDALIS_FREEBUSYCACHE_H

#include "ordalis_export.h"

#include <QSharedPointer>
#include <QString>

namespace Ordalis {

class FreeBusy;
class Person;

/**
 * A store of free/busy objects, one per person, for applications to implement. The library
 * itself neither provides nor calls one.
 */
class ORDALIS_EXPORT FreeBusyCache
{
public:
    virtual ~FreeBusyCache();

    /** Stores @p freeBusy as the free/busy information of @p person; true on success. */
    virtual bool saveFreeBusy(const QSharedPointer<FreeBusy> &freeBusy, const Person &person) = 0;
    /** The stored free/busy information of the person with this address, or null. */
    virtual QSharedPointer<FreeBusy> loadFreeBusy(const QString &email) = 0;

protected:
    virtual void virtual_hook(int id, void *data);
};

} // namespace Ordalis

#endif
