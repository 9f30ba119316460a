// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calformat.h"

#include "calformat_p.h"
#include "exception.h"
#include "uniqueid_p.h"

namespace Ordalis {

namespace {

struct ApplicationIdentity
{
    QString application = QStringLiteral("ordaxel");
    QString productId = QStringLiteral("-//Morvantis//NONSGML ordaxel 4.3//EN");
};

// Holds one identity for the whole process, built with its defaults on the first call, so it is
// ready even for a caller that runs during static initialization.
ApplicationIdentity &identity()
{
    static ApplicationIdentity instance;
    return instance;
}

} // namespace

CalFormatPrivate::~CalFormatPrivate() = default;

// dd must not be null, because the destructor and the accessors dereference it unchecked.
CalFormat::CalFormat(CalFormatPrivate *dd)
    : d_ptr(dd)
{
}

CalFormat::~CalFormat()
{
    // The exception goes first, then the private data.
    d_ptr->exception.reset();
}

bool CalFormat::fromString(const QSharedPointer<Calendar> &calendar, const QString &string)
{
    return fromRawString(calendar, string.toUtf8());
}

void CalFormat::clearException()
{
    d_ptr->exception.reset();
}

void CalFormat::setException(Exception *error)
{
    // Setting the exception already held must do nothing: a reset would delete the object and keep
    // a pointer to it. Any other pointer replaces and frees the old one, and null just clears it.
    if (d_ptr->exception.get() != error) {
        d_ptr->exception.reset(error);
    }
}

// The format keeps ownership; the pointer is valid until the exception is replaced or cleared.
Exception *CalFormat::exception() const
{
    return d_ptr->exception.get();
}

QString CalFormat::loadedProductId() const
{
    return d_ptr->loadedProductId;
}

void CalFormat::setLoadedProductId(const QString &id)
{
    d_ptr->loadedProductId = id;
}

void CalFormat::setApplication(const QString &application, const QString &productId)
{
    identity().application = application;
    identity().productId = productId;
}

// The reference is to the shared identity, so a later setApplication() changes what it shows.
const QString &CalFormat::application()
{
    return identity().application;
}

const QString &CalFormat::productId()
{
    return identity().productId;
}

QString CalFormat::createUniqueId()
{
    return createUniqueIdString();
}

} // namespace Ordalis
