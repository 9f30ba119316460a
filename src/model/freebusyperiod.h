// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_FREEBUSYPERIOD_H
#define ORDALIS_FREEBUSYPERIOD_H

#include "duration.h"
#include "ordalis_export.h"
#include "period.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace Ordalis {

class FreeBusyPeriodPrivate;

/**
 * One period of a free/busy object: a Period with a summary, a location and a busy type.
 * The extra fields are owned and deep-copied like the period itself.
 */
class ORDALIS_EXPORT FreeBusyPeriod : public Period
{
    Q_GADGET
    Q_PROPERTY(QString summary READ summary WRITE setSummary)
    Q_PROPERTY(QString location READ location WRITE setLocation)
    Q_PROPERTY(Ordalis::FreeBusyPeriod::FreeBusyType type READ type WRITE setType)

public:
    /** The FBTYPE of the period; FbUnknown stands for any value not listed. */
    enum FreeBusyType {
        FbFree = 0,
        FbBusy = 1,
        FbBusyUnavailable = 2,
        FbBusyTentative = 3,
        FbUnknown = 4,
    };
    Q_ENUM(FreeBusyType)

    /** Invalid period, no summary or location, type FbUnknown. */
    FreeBusyPeriod();
    FreeBusyPeriod(const QDateTime &start, const QDateTime &end);
    FreeBusyPeriod(const QDateTime &start, const Duration &duration);
    /** Takes the period; summary and location empty, type FbUnknown. */
    FreeBusyPeriod(const Period &period);
    FreeBusyPeriod(const FreeBusyPeriod &other);
    FreeBusyPeriod &operator=(const FreeBusyPeriod &other);
    ~FreeBusyPeriod();

    QString summary() const;
    void setSummary(const QString &summary);
    QString location() const;
    void setLocation(const QString &location);
    FreeBusyType type() const;
    void setType(FreeBusyType type);

private:
    std::unique_ptr<FreeBusyPeriodPrivate> d;
};

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::FreeBusyPeriod)
Q_DECLARE_METATYPE(QList<Ordalis::FreeBusyPeriod>)

#endif
