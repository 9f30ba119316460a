// SPDX-License-Identifier: LGPL-2.1-or-later
// The records of free/busy periods and free/busy objects.
#include "freebusyperiod.h"
#include "icalformat.h"
#include "ordalislogging_p.h"
#include "ordalisstream.h"
#include "ordalisstream_p.h"

namespace Ordalis {

using namespace Stream;

// Streams a free/busy period as its Period part followed by summary, location and type, and a
// free/busy object as the text of an iCalendar publish message. Each reader takes the values in
// the order its writer put them, so the two have to change together.
QDataStream &operator<<(QDataStream &out, const FreeBusyPeriod &period)
{
    return out << static_cast<const Period &>(period) << period.summary() << period.location()
               << qint32(period.type());
}

QDataStream &operator>>(QDataStream &in, FreeBusyPeriod &period)
{
    Period span;
    QString summary;
    QString location;
    int type = 0;
    if (readValues(in, span, summary, location)
        && readRanged(in, FreeBusyPeriod::FbFree, FreeBusyPeriod::FbUnknown, "free/busy type",
                      &type)) {
        // Built from locals and assigned last, so a failed reading leaves the caller's period as
        // it was.
        FreeBusyPeriod result(span);
        result.setSummary(summary);
        result.setLocation(location);
        result.setType(FreeBusyPeriod::FreeBusyType(type));
        period = result;
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const QSharedPointer<FreeBusy> &freeBusy)
{
    if (!freeBusy) {
        // QDataStream keeps null and empty strings apart, so a null string can stand for a null
        // pointer.
        return out << QString();
    }
    ICalFormat format;
    return out << format.createScheduleMessage(freeBusy, MethodPublish);
}

QDataStream &operator>>(QDataStream &in, QSharedPointer<FreeBusy> &freeBusy)
{
    QString text;
    if (!readValues(in, text)) {
        return in;
    }
    if (text.isNull()) {
        freeBusy.reset();
        return in;
    }
    ICalFormat format;
    freeBusy = format.parseFreeBusy(text);
    // The pointer is null now, but no stream error is set here.
    if (!freeBusy) {
        qCDebug(ORDALIS_LOG) << "Error parsing free/busy";
        qCDebug(ORDALIS_LOG).noquote() << text;
    }
    return in;
}

} // namespace Ordalis
