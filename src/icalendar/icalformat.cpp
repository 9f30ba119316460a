// SPDX-License-Identifier: LGPL-2.1-or-later
#include "icalformat.h"

#include "calendar.h"
#include "duration.h"
#include "exception.h"
#include "freebusy.h"
#include "icalformat_p.h"
#include "incidence.h"
#include "memorycalendar.h"
#include "ordalislogging_p.h"
#include "recurrencerule.h"

#include <QFile>

namespace Ordalis {

ICalFormatPrivate::ICalFormatPrivate(ICalFormat *parent)
    : q(parent),
      reader(parent)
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
    qCDebug(ORDALIS_LOG) << "Loading" << fileName;
    clearException();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "load error: unable to open " << fileName;
        setException(new Exception(Exception::ReadOpenFailed));
        return false;
    }
    const QByteArray text = file.readAll().trimmed();
    file.close();
    if (text.isEmpty()) {
        return true;
    }
    if (!fromRawString(calendar, text)) {
        qCWarning(ORDALIS_LOG) << fileName << " is not a valid iCalendar file";
        // A text refused for its shape keeps that more telling reason.
        if (!exception() || exception()->code() != Exception::UnparsableText) {
            setException(new Exception(Exception::NotICalendarText));
        }
        return false;
    }
    return true;
}

bool ICalFormat::save(const QSharedPointer<Calendar> &calendar, const QString &fileName)
{
    Q_UNUSED(calendar)
    Q_UNUSED(fileName)
    return false;
}

bool ICalFormat::fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string)
{
    Q_D(ICalFormat);
    return d->reader.readCalendarText(calendar, string);
}

QString ICalFormat::toString(const QSharedPointer<Calendar> &calendar)
{
    Q_UNUSED(calendar)
    return QString();
}

QSharedPointer<Incidence> ICalFormat::fromString(const QString &string)
{
    Q_D(ICalFormat);
    const auto calendar = QSharedPointer<MemoryCalendar>::create(d->timeZone);
    CalFormat::fromString(calendar, string);
    const QList<QSharedPointer<Incidence>> list = calendar->incidences();
    return list.isEmpty() ? QSharedPointer<Incidence>() : list.first();
}

QSharedPointer<Incidence> ICalFormat::readIncidence(const QByteArray &string)
{
    Q_D(ICalFormat);
    return d->reader.readIncidenceText(string);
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
    return ICalReader::readRuleText(rule, string);
}

QString ICalFormat::toString(const Duration &duration) const
{
    Q_UNUSED(duration)
    return QString();
}

Duration ICalFormat::durationFromString(const QString &string) const
{
    return ICalReader::readDurationText(string);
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
    return parseScheduleMessage(calendar, string, QString(), QString());
}

QSharedPointer<ScheduleMessage>
ICalFormat::parseScheduleMessage(const QSharedPointer<Calendar> &calendar, const QString &string,
                                 const QString &sender, const QString &userAddress)
{
    Q_D(ICalFormat);
    if (calendar) {
        setTimeZone(calendar->timeZone());
    }
    clearException();
    return d->reader.readScheduleMessage(calendar, string, sender, userAddress, d->writer);
}

QSharedPointer<FreeBusy> ICalFormat::parseFreeBusy(const QString &string)
{
    Q_D(ICalFormat);
    clearException();
    return d->reader.readFreeBusyText(string);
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

void ICalFormat::setProcedureAlarmsEnabled(bool enabled)
{
    Q_D(ICalFormat);
    d->reader.setProcedureAlarmsEnabled(enabled);
}

bool ICalFormat::procedureAlarmsEnabled() const
{
    Q_D(const ICalFormat);
    return d->reader.procedureAlarmsEnabled();
}

QByteArray ICalFormat::parseErrorsProperty()
{
    return ICalReader::ParseErrorsProperty;
}

} // namespace Ordalis
