// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ICALFORMAT_P_H
#define ORDALIS_ICALFORMAT_P_H

#include "calformat_p.h"
#include "icalreader_p.h"
#include "icalwriter_p.h"

#include <QTimeZone>

namespace Ordalis {

class ICalFormat;

class ICalFormatPrivate : public CalFormatPrivate
{
public:
    explicit ICalFormatPrivate(ICalFormat *parent);
    ~ICalFormatPrivate() override;

    ICalFormat *q;
    // Zone of the temporary calendars made for single-incidence conversions.
    QTimeZone timeZone = QTimeZone::utc();
    ICalWriter writer;
    ICalReader reader;
};

} // namespace Ordalis

#endif
