// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_XCALFORMAT_P_H
#define ORDALIS_XCALFORMAT_P_H

#include "calformat_p.h"

class QXmlStreamReader;

namespace Ordalis {

class Calendar;

class XCalFormatPrivate : public CalFormatPrivate
{
public:
    // Reads one document into the calendar; false with an exception set on failure.
    bool read(QXmlStreamReader &xml, const QSharedPointer<Calendar> &calendar);

    // True after the root element declared the draft namespace: values are plain element text.
    bool legacy = false;
};

} // namespace Ordalis

#endif
