// SPDX-License-Identifier: LGPL-2.1-or-later
#include "exception.h"

namespace Ordalis {

// Keeps an error code and its message arguments behind a pointer and copies both deeply, so that
// each Exception owns its own record.
class ExceptionPrivate
{
public:
    Exception::ErrorCode code;
    QStringList arguments;
};

Exception::Exception(ErrorCode code, const QStringList &arguments)
    : d(new ExceptionPrivate{code, arguments})
{
}

Exception::Exception(const Exception &other)
    : d(new ExceptionPrivate(*other.d))
{
}

Exception &Exception::operator=(const Exception &other)
{
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

// Defined here because the unique_ptr member needs the complete ExceptionPrivate to delete it.
Exception::~Exception() = default;

Exception::ErrorCode Exception::code() const
{
    return d->code;
}

QStringList Exception::arguments() const
{
    return d->arguments;
}

} // namespace Ordalis
