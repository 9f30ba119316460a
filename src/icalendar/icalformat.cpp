// SPDX-License-Identifier: LGPL-2.1-or-later
#include "icalformat.h"

#include "calendar.h"
#include "duration.h"
#include "exception.h"
#include "freebusy.h"
#include "icalformat_p.h"
#include "incidence.h"
#include "ordalislogging_p.h"
#include "recurrencerule.h"

namespace Ordalis {

ICalFormatPrivate::ICalFormatPrivate(ICalFormat *parent)
    : q(parent)
{
}

ICalFormatPrivate::~ICalFormatPrivate() = default;

ICalFormat::ICalFormat()
    : CalFormat(new ICalFormatPrivate(this))
{
}

ICalFormat::~ICalFormat() = default;

bool ICalFormat::load(const QSharedPointer<Calendar> &calendar, const QString &fileName)
{
    Q_UNUSED(calendar)
    Q_UNUSED(fileName)
    return false;
}

bool ICalFormat::save(const QSharedPointer<Calendar> &calendar, const QString &fileName)
{
    Q_UNUSED(calendar)
    Q_UNUSED(fileName)
    return false;
}

bool ICalFormat::fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string)
{
    Q_UNUSED(calendar)
    Q_UNUSED(string)
    return false;
}

QString ICalFormat::toString(const QSharedPointer<Calendar> &calendar)
{
    Q_UNUSED(calendar)
    return QString();
}

QSharedPointer<Incidence> ICalFormat::fromString(const QString &string)
{
    Q_UNUSED(string)
    return {};
}

QSharedPointer<Incidence> ICalFormat::readIncidence(const QByteArray &string)
{
    Q_UNUSED(string)
    return {};
}

QString ICalFormat::toICalString(const QSharedPointer<Incidence> &incidence)
{
    Q_UNUSED(incidence)
    return QString();
}

QString ICalFormat::toString(const QSharedPointer<Incidence> &incidence)
{
    return QString::fromUtf8(toRawString(incidence));
}

QByteArray ICalFormat::toRawString(const QSharedPointer<Incidence> &incidence)
{
    Q_UNUSED(incidence)
    return QByteArray();
}

QString ICalFormat::toString(RecurrenceRule *rule)
{
    Q_UNUSED(rule)
    return QString();
}

bool ICalFormat::fromString(RecurrenceRule *rule, const QString &string)
{
    Q_UNUSED(rule)
    Q_UNUSED(string)
    return false;
}

QString ICalFormat::toString(const Duration &duration) const
{
    Q_UNUSED(duration)
    return QString();
}

Duration ICalFormat::durationFromString(const QString &string) const
{
    Q_UNUSED(string)
    return Duration();
}

QString ICalFormat::createScheduleMessage(const QSharedPointer<IncidenceBase> &incidence,
                                          iTIPMethod method)
{
    Q_UNUSED(incidence)
    Q_UNUSED(method)
    return QString();
}

QSharedPointer<ScheduleMessage>
ICalFormat::parseScheduleMessage(const QSharedPointer<Calendar> &calendar, const QString &string)
{
    Q_UNUSED(calendar)
    Q_UNUSED(string)
    return {};
}

QSharedPointer<ScheduleMessage>
ICalFormat::parseScheduleMessage(const QSharedPointer<Calendar> &calendar, const QString &string,
                                 const QString &sender, const QString &userAddress)
{
    Q_UNUSED(calendar)
    Q_UNUSED(string)
    Q_UNUSED(sender)
    Q_UNUSED(userAddress)
    return {};
}

QSharedPointer<FreeBusy> ICalFormat::parseFreeBusy(const QString &string)
{
    Q_UNUSED(string)
    return {};
}

void ICalFormat::setTimeZone(const QTimeZone &zone)
{
    Q_D(ICalFormat);
    d->timeZone = zone;
}

QTimeZone ICalFormat::timeZone() const
{
    Q_D(const ICalFormat);
    return d->timeZone;
}

QByteArray ICalFormat::timeZoneId() const
{
    Q_D(const ICalFormat);
    return d->timeZone.id();
}

} // namespace Ordalis
