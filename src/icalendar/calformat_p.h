// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CALFORMAT_P_H
#define ORDALIS_CALFORMAT_P_H

#include "exception.h"

#include <QString>

#include <memory>

namespace Ordalis {

class CalFormatPrivate
{
public:
    virtual ~CalFormatPrivate();

    QString loadedProductId;
    std::unique_ptr<Exception> exception;
};

} // namespace Ordalis

#endif
