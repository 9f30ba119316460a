// SPDX-License-Identifier: LGPL-2.1-or-later
#include "icalformat.h"

#include "calendar.h"
#include "calendar_p.h"
#include "duration.h"
#include "event.h"
#include "exception.h"
#include "freebusy.h"
#include "icalformat_p.h"
#include "icaltimezones_p.h"
#include "incidence.h"
#include "journal.h"
#include "memorycalendar.h"
#include "ordalislogging_p.h"
#include "recurrencerule.h"
#include "todo.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>

namespace Ordalis {

namespace {

/** libical's text of a component, taken over into a QByteArray. */
QByteArray componentText(icalcomponent *component)
{
    char *text = icalcomponent_as_ical_string_r(component);
    if (!text) {
        return QByteArray();
    }
    QByteArray result(text);
    std::free(text);
    return result;
}

/**
 * The VTIMEZONE for @p zone, new and owned by the caller; null (with the message callers
 * have always seen) when none can be built.
 */
icalcomponent *timeZoneComponent(const QTimeZone &zone, const QDateTime &earliest)
{
    icaltimezone *tz = ICalTimeZoneParser::icaltimezoneFromQTimeZone(zone, earliest);
    icalcomponent *component = nullptr;
    if (tz) {
        if (icalcomponent *inner = icaltimezone_get_component(tz)) {
            component = icalcomponent_new_clone(inner);
        }
        icaltimezone_free(tz, 1);
    }
    if (!component) {
        qCritical() << "bad time zone";
    }
    return component;
}

/**
 * The incidences ordered by uid and recurrence id: a calendar hands them out in no particular
 * order, and the same calendar should give the same file every time it is saved.
 */
template <typename T>
QList<QSharedPointer<T>> inFileOrder(QList<QSharedPointer<T>> list)
{
    std::sort(list.begin(), list.end(), [](const QSharedPointer<T> &a, const QSharedPointer<T> &b) {
        const int byUid = QString::compare(a->uid(), b->uid());
        if (byUid != 0) {
            return byUid < 0;
        }
        const QDateTime ra = a->recurrenceId();
        const QDateTime rb = b->recurrenceId();
        if (ra.isValid() != rb.isValid()) {
            return !ra.isValid();
        }
        return ra.toMSecsSinceEpoch() < rb.toMSecsSinceEpoch();
    });
    return list;
}

bool isUtcZone(const QTimeZone &zone)
{
    static const QTimeZone utc = QTimeZone::utc();
    return zone == utc;
}

/**
 * Adds one VTIMEZONE per zone, then the incidences: zones come first, so that a reader meets
 * each zone before a time that uses it.
 */
void addZonesAndComponents(icalcomponent *calendar, const ICalWriter::TimeZoneList &zones,
                           const ICalTimeZoneEarliestDates &earliest,
                           const QList<icalcomponent *> &components)
{
    for (const QTimeZone &zone : zones) {
        if (isUtcZone(zone)) {
            continue;
        }
        if (icalcomponent *tz = timeZoneComponent(zone, earliest.value(zone.id()))) {
            icalcomponent_add_component(calendar, tz);
        }
    }
    for (icalcomponent *component : components) {
        icalcomponent_add_component(calendar, component);
    }
}

/**
 * Copies @p fileName to its backup name through a temporary file that replaces the old backup
 * only once it is complete, so that a failure part-way leaves the old backup as it was.
 */
void writeBackup(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile()) {
        return;
    }
    QFile original(fileName);
    const QString backupName = fileName + QLatin1Char('~');
    if (!original.open(QIODevice::ReadOnly)) {
        qCWarning(ORDALIS_LOG) << "No backup of" << fileName << ":" << original.errorString();
        return;
    }
    QSaveFile backup(backupName);
    if (!backup.open(QIODevice::WriteOnly)) {
        qCWarning(ORDALIS_LOG) << "No backup of" << fileName << ":" << backup.errorString();
        return;
    }
    // The backup holds the same data as the file: it gets the same access rights.
    backup.setPermissions(original.permissions());
    constexpr qint64 ChunkSize = 1 << 20;
    QByteArray chunk;
    while (!original.atEnd()) {
        chunk = original.read(ChunkSize);
        if (chunk.isEmpty() && original.error() != QFileDevice::NoError) {
            break;
        }
        if (backup.write(chunk) != chunk.size()) {
            break;
        }
    }
    if (original.error() != QFileDevice::NoError || !original.atEnd()) {
        qCWarning(ORDALIS_LOG) << "No backup of" << fileName << ":" << original.errorString();
        backup.cancelWriting();
    }
    if (!backup.commit()) {
        qCWarning(ORDALIS_LOG) << "No backup of" << fileName << ":" << backup.errorString();
    }
}

} // namespace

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
    qCDebug(ORDALIS_LOG) << "Saving" << fileName;
    clearException();

    const QString text = toString(calendar);
    if (text.isEmpty()) {
        return false;
    }

    writeBackup(fileName);

    // Written to a temporary file that replaces the target only once complete: a failed save
    // leaves the old file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical() << "file open error: " << file.errorString() << ";filename=" << fileName;
        setException(new Exception(Exception::WriteOpenFailed, QStringList(fileName)));
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCDebug(ORDALIS_LOG) << "file write error (flush failed)";
        file.cancelWriting();
        file.commit();
        setException(new Exception(Exception::WriteFailed, QStringList(fileName)));
        return false;
    }
    if (!file.commit()) {
        qCDebug(ORDALIS_LOG) << "file finalize error:" << file.errorString();
        setException(new Exception(Exception::WriteFailed, QStringList(fileName)));
        return false;
    }
    return true;
}

bool ICalFormat::fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string)
{
    Q_D(ICalFormat);
    return d->reader.readCalendarText(calendar, string);
}

QString ICalFormat::toString(const QSharedPointer<Calendar> &calendar)
{
    Q_D(ICalFormat);
    icalcomponent *vcalendar = d->writer.writeCalendar(calendar);
    ICalWriter::TimeZoneList zones;
    ICalTimeZoneEarliestDates earliest;
    QList<icalcomponent *> components;

    if (calendar) {
        const QList<QSharedPointer<Todo>> todos = inFileOrder(calendar->rawTodos());
        const QList<QSharedPointer<Event>> events = inFileOrder(calendar->rawEvents());
        const QList<QSharedPointer<Journal>> journals = inFileOrder(calendar->rawJournals());
        components.reserve(todos.size() + events.size() + journals.size());
        for (const QSharedPointer<Todo> &todo : todos) {
            components.append(d->writer.writeTodo(todo, &zones));
            ICalTimeZoneParser::updateTzEarliestDate(todo, &earliest);
        }
        for (const QSharedPointer<Event> &event : events) {
            components.append(d->writer.writeEvent(event, &zones));
            ICalTimeZoneParser::updateTzEarliestDate(event, &earliest);
        }
        for (const QSharedPointer<Journal> &journal : journals) {
            components.append(d->writer.writeJournal(journal, &zones));
            ICalTimeZoneParser::updateTzEarliestDate(journal, &earliest);
        }
        if (components.isEmpty()) {
            zones = CalendarPrivate::incidenceTimeZones(calendar.data());
        }
    }
    components.removeAll(nullptr);
    addZonesAndComponents(vcalendar, zones, earliest, components);

    const QByteArray text = componentText(vcalendar);
    icalcomponent_free(vcalendar);
    if (text.isEmpty()) {
        setException(new Exception(Exception::EmptyOutput));
        return QString();
    }
    return QString::fromUtf8(text);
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
    Q_D(ICalFormat);
    auto calendar = QSharedPointer<MemoryCalendar>::create(d->timeZone);
    if (incidence) {
        calendar->addIncidence(QSharedPointer<Incidence>(incidence->clone()));
    }
    return toString(calendar.staticCast<Calendar>());
}

QString ICalFormat::toString(const QSharedPointer<Incidence> &incidence)
{
    return QString::fromUtf8(toRawString(incidence));
}

QByteArray ICalFormat::toRawString(const QSharedPointer<Incidence> &incidence)
{
    Q_D(ICalFormat);
    if (!incidence) {
        return QByteArray();
    }
    ICalWriter::TimeZoneList zones;
    icalcomponent *component = d->writer.writeIncidence(incidence, MethodRequest, &zones);
    if (!component) {
        return QByteArray();
    }
    QByteArray text = componentText(component);
    icalcomponent_free(component);

    ICalTimeZoneEarliestDates earliest;
    ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
    for (const QTimeZone &zone : std::as_const(zones)) {
        if (isUtcZone(zone)) {
            continue;
        }
        if (icalcomponent *tz = timeZoneComponent(zone, earliest.value(zone.id()))) {
            text += componentText(tz);
            icalcomponent_free(tz);
        }
    }
    return text;
}

QString ICalFormat::toString(RecurrenceRule *rule)
{
    if (!rule) {
        return QString();
    }
    if (rule->recurrenceType() == RecurrenceRule::PeriodNone) {
        qCWarning(ORDALIS_LOG) << "A recurrence rule without frequency has no text form";
        return QString();
    }
    icalproperty *property = icalproperty_new_rrule(ICalWriter::writeRecurrenceRule(rule));
    char *text = icalproperty_as_ical_string_r(property);
    const QString result = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    icalproperty_free(property);
    return result;
}

bool ICalFormat::fromString(RecurrenceRule *rule, const QString &string)
{
    return ICalReader::readRuleText(rule, string);
}

QString ICalFormat::toString(const Duration &duration) const
{
    char *text = icaldurationtype_as_ical_string_r(ICalWriter::writeICalDuration(duration));
    const QString result = text ? QString::fromLatin1(text) : QString();
    std::free(text);
    return result;
}

Duration ICalFormat::durationFromString(const QString &string) const
{
    return ICalReader::readDurationText(string);
}

namespace {

icalproperty_method methodValue(iTIPMethod method)
{
    switch (method) {
    case MethodPublish:
        return ICAL_METHOD_PUBLISH;
    case MethodRequest:
        return ICAL_METHOD_REQUEST;
    case MethodReply:
        return ICAL_METHOD_REPLY;
    case MethodAdd:
        return ICAL_METHOD_ADD;
    case MethodCancel:
        return ICAL_METHOD_CANCEL;
    case MethodRefresh:
        return ICAL_METHOD_REFRESH;
    case MethodCounter:
        return ICAL_METHOD_COUNTER;
    case MethodDeclineCounter:
        return ICAL_METHOD_DECLINECOUNTER;
    case MethodNone:
        break;
    }
    return ICAL_METHOD_NONE;
}

QString buildScheduleMessage(ICalWriter &writer, const QSharedPointer<IncidenceBase> &incidence,
                             iTIPMethod method)
{
    icalcomponent *message = writer.writeCalendar(QSharedPointer<Calendar>());
    if (!incidence) {
        qCDebug(ORDALIS_LOG) << "No incidence";
        const QByteArray text = componentText(message);
        icalcomponent_free(message);
        return QString::fromUtf8(text);
    }

    icalcomponent_add_property(message, icalproperty_new_method(methodValue(method)));

    // Every zone a written time refers to gets its VTIMEZONE, not only the start's and end's:
    // a TZID without one leaves the reader guessing.
    ICalWriter::TimeZoneList zones;
    icalcomponent *component = writer.writeIncidence(incidence, method, &zones);
    if (!component) {
        const QByteArray text = componentText(message);
        icalcomponent_free(message);
        return QString::fromUtf8(text);
    }
    if (method != MethodNone) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        icalcomponent_set_dtstamp(component, ICalWriter::writeICalDateTime(now));
    }
    if (method == MethodReply) {
        icalreqstattype status;
        status.code = ICAL_2_0_SUCCESS_STATUS;
        status.desc = nullptr;
        status.debug = nullptr;
        icalcomponent_add_property(component, icalproperty_new_requeststatus(status));
    }

    ICalTimeZoneEarliestDates earliest;
    ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
    addZonesAndComponents(message, zones, earliest, {component});

    const QByteArray text = componentText(message);
    icalcomponent_free(message);
    return QString::fromUtf8(text);
}

} // namespace

QString ICalFormat::createScheduleMessage(const QSharedPointer<IncidenceBase> &incidence,
                                          iTIPMethod method)
{
    Q_D(ICalFormat);
    if (incidence
        && (incidence->type() == IncidenceBase::TypeEvent
            || incidence->type() == IncidenceBase::TypeTodo)) {
        const auto original = incidence.staticCast<Incidence>();
        const bool toUtc = !original->recurs() && !original->allDay();
        const bool ownUid = original->schedulingID() != original->uid();
        if (toUtc || ownUid) {
            QSharedPointer<Incidence> copy(original->clone());
            if (toUtc) {
                copy->shiftTimes(QTimeZone::utc(), QTimeZone::utc());
            }
            if (ownUid) {
                copy->setSchedulingID(QString(), original->schedulingID());
            }
            const QString text = buildScheduleMessage(d->writer, copy, method);
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return buildScheduleMessage(d->writer, incidence, method);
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
