// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CALFORMAT_P_H
#define ORDALIS_CALFORMAT_P_H

#include "exception.h"
#include "ordalis_export.h"

#include <QString>

#include <memory>

namespace Ordalis {

class ORDALIS_TESTS_EXPORT CalFormatPrivate
{
public:
    virtual ~CalFormatPrivate();

    QString loadedProductId;
    std::unique_ptr<Exception> exception;
};

} // namespace Ordalis

#endif
