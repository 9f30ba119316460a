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
        // An incidence without a recurrence id is the series itself and goes before the exceptions
        // that share its uid.
        if (ra.isValid() != rb.isValid()) {
            return !ra.isValid();
        }
        // Compares instants, so recurrence ids given in different time zones still sort by when
        // they happen.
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
 * Appends one VTIMEZONE per zone other than UTC, reporting a zone none can be built for with
 * the message callers have always seen.
 */
void appendZones(QByteArray &out, const ICalWriter::TimeZoneList &zones,
                 const ICalTimeZoneEarliestDates &earliest)
{
    for (const QTimeZone &zone : zones) {
        // iCalendar writes UTC times with a trailing Z and no TZID, so they refer to no VTIMEZONE.
        if (isUtcZone(zone)) {
            continue;
        }
        const QByteArray text =
                ICalTimeZoneParser::vcaltimezoneFromQTimeZone(zone, earliest.value(zone.id()));
        if (text.isEmpty()) {
            qCritical() << "bad time zone";
            // A zone that cannot be built is left out and the rest of the output is still written;
            // the caller gets no error for it.
            continue;
        }
        out.append(text);
    }
}

/**
 * The calendar as UTF-8 text: the zones come before the incidences, so that a reader meets
 * each zone before a time that uses it.
 */
QByteArray calendarText(const QSharedPointer<Calendar> &calendar)
{
    QByteArray body;
    ICalWriter::TimeZoneList zones;
    ICalTimeZoneEarliestDates earliest;
    // For a null calendar the body and the zones stay empty, and the result is only the calendar's
    // start and end.
    if (calendar) {
        const QList<QSharedPointer<Todo>> todos = inFileOrder(calendar->rawTodos());
        const QList<QSharedPointer<Event>> events = inFileOrder(calendar->rawEvents());
        const QList<QSharedPointer<Journal>> journals = inFileOrder(calendar->rawJournals());
        // About what a plain event takes, so that the buffer seldom grows.
        body.reserve((todos.size() + events.size() + journals.size()) * 1024);
        for (const QSharedPointer<Todo> &todo : todos) {
            // Writing an incidence also collects the zones it uses, and the next call records the
            // earliest date per zone. That is why the body is built in its own buffer first,
            // although the zones precede it in the output.
            ICalWriter::appendIncidence(body, todo, &zones);
            ICalTimeZoneParser::updateTzEarliestDate(todo, &earliest);
        }
        for (const QSharedPointer<Event> &event : events) {
            ICalWriter::appendIncidence(body, event, &zones);
            ICalTimeZoneParser::updateTzEarliestDate(event, &earliest);
        }
        for (const QSharedPointer<Journal> &journal : journals) {
            ICalWriter::appendIncidence(body, journal, &zones);
            ICalTimeZoneParser::updateTzEarliestDate(journal, &earliest);
        }
        // With no incidence written, nothing has been collected in the zone list, so it is taken
        // from the calendar instead.
        if (todos.isEmpty() && events.isEmpty() && journals.isEmpty()) {
            zones = CalendarPrivate::incidenceTimeZones(calendar.data());
        }
    }
    QByteArray text;
    ICalWriter::appendCalendarStart(text, calendar.data());
    appendZones(text, zones, earliest);
    text.reserve(text.size() + body.size() + 16);
    text.append(body);
    ICalWriter::appendCalendarEnd(text);
    return text;
}

/**
 * Copies @p fileName to its backup name through a temporary file that replaces the old backup
 * only once it is complete, so that a failure part-way leaves the old backup as it was.
 */
void writeBackup(const QString &fileName)
{
    // On the first save there is no file yet and so nothing to back up. The failures further down
    // are only logged: save() goes on without a backup.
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
    // Copying 1 MiB at a time keeps memory use independent of the size of the file.
    constexpr qint64 ChunkSize = 1 << 20;
    QByteArray chunk;
    while (!original.atEnd()) {
        chunk = original.read(ChunkSize);
        // A failed read returns no data and may leave the file short of its end, so without this
        // exit the loop could repeat for ever.
        if (chunk.isEmpty() && original.error() != QFileDevice::NoError) {
            break;
        }
        if (backup.write(chunk) != chunk.size()) {
            break;
        }
    }
    // Catches a read error and a copy that stopped early. If the write of the very last chunk
    // fails, the original is already at its end; QSaveFile remembers the write error, and commit()
    // below then fails.
    if (original.error() != QFileDevice::NoError || !original.atEnd()) {
        qCWarning(ORDALIS_LOG) << "No backup of" << fileName << ":" << original.errorString();
        // After cancelWriting(), commit() returns false and discards the temporary file, so the
        // old backup stays and a second warning is logged.
        backup.cancelWriting();
    }
    if (!backup.commit()) {
        qCWarning(ORDALIS_LOG) << "No backup of" << fileName << ":" << backup.errorString();
    }
}

} // namespace

// This runs while the ICalFormat constructor is still preparing its base class, so the parent
// pointer may be stored here but nothing may be called through it yet.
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
    // A file that is empty or holds only white space counts as an empty calendar: the load
    // succeeds and the calendar is left as it was.
    if (text.isEmpty()) {
        return true;
    }
    // The reader may have set its own exception. It is kept only if its code is UnparsableText;
    // any other code, or none, becomes NotICalendarText.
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

    // The whole text is made before any file is touched, so a failure here leaves both the target
    // and its backup alone.
    const QByteArray bytes = calendarText(calendar);
    if (bytes.isEmpty()) {
        setException(new Exception(Exception::EmptyOutput));
        return false;
    }

    // Must come before the target is replaced, since it copies the previous content to the name
    // with "~" appended.
    writeBackup(fileName);

    // Written to a temporary file that replaces the target only once complete: a failed save
    // leaves the old file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical() << "file open error: " << file.errorString() << ";filename=" << fileName;
        setException(new Exception(Exception::WriteOpenFailed, QStringList(fileName)));
        return false;
    }
    // Flushing forces buffered data out, so that a full disk, for example, is noticed here and not
    // only at the commit.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCDebug(ORDALIS_LOG) << "file write error (flush failed)";
        file.cancelWriting();
        // Once writing is cancelled, this call does not replace the target; it only discards the
        // temporary file.
        file.commit();
        setException(new Exception(Exception::WriteFailed, QStringList(fileName)));
        return false;
    }
    // The target changes only at this point, so the save has not succeeded until the commit has.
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
    const QByteArray text = calendarText(calendar);
    if (text.isEmpty()) {
        setException(new Exception(Exception::EmptyOutput));
        return QString();
    }
    return QString::fromUtf8(text);
}

// Reads into a temporary calendar that uses the format's time zone and returns the first incidence
// it lists, or null if it has none. With several incidences in the text the others are dropped.
// The result of the read is not returned, but an exception it set remains available through
// exception().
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
        // The temporary calendar gets a clone, so the caller's incidence is never added to a
        // second calendar. A null incidence gives the text of an empty calendar.
        calendar->addIncidence(QSharedPointer<Incidence>(incidence->clone()));
    }
    // The cast selects the toString() overload that writes a calendar.
    return toString(calendar.staticCast<Calendar>());
}

QString ICalFormat::toString(const QSharedPointer<Incidence> &incidence)
{
    return QString::fromUtf8(toRawString(incidence));
}

// Gives a fragment and not a whole calendar: the incidence comes first, then the VTIMEZONEs it
// needs, with no calendar start or end around them. toICalString() gives the complete form.
QByteArray ICalFormat::toRawString(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence) {
        return QByteArray();
    }
    QByteArray text;
    ICalWriter::TimeZoneList zones;
    ICalWriter::appendIncidence(text, incidence, &zones);
    ICalTimeZoneEarliestDates earliest;
    ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
    appendZones(text, zones, earliest);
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
    // The "_r" form of this libical call returns a buffer that belongs to the caller, so the text
    // is copied and the buffer freed, and the property is freed separately.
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
    return QString::fromLatin1(ICalWriter::durationText(duration));
}

Duration ICalFormat::durationFromString(const QString &string) const
{
    return ICalReader::readDurationText(string);
}

namespace {

QString buildScheduleMessage(const QSharedPointer<IncidenceBase> &incidence, iTIPMethod method)
{
    QByteArray text;
    if (!incidence) {
        qCDebug(ORDALIS_LOG) << "No incidence";
        // Without an incidence the message is an empty calendar, and the method is not written
        // into it.
        ICalWriter::appendCalendarStart(text, nullptr);
        ICalWriter::appendCalendarEnd(text);
        return QString::fromUtf8(text);
    }

    // Every zone a written time refers to gets its VTIMEZONE, not only the start's and end's:
    // a TZID without one leaves the reader guessing.
    QByteArray body;
    ICalWriter::TimeZoneList zones;
    ICalWriter::MessageStamp stamp;
    // The stamp is the moment of sending and is set only for a real method; with MethodNone it
    // keeps its default value.
    if (method != MethodNone) {
        stamp.stamp = QDateTime::currentDateTimeUtc();
    }
    stamp.successStatus = method == MethodReply;
    // Must precede appendZones(), because writing the incidence is what fills the zone list.
    ICalWriter::appendIncidence(body, incidence, &zones, stamp);

    ICalTimeZoneEarliestDates earliest;
    ICalTimeZoneParser::updateTzEarliestDate(incidence, &earliest);
    ICalWriter::appendCalendarStart(text, nullptr, method);
    appendZones(text, zones, earliest);
    text.append(body);
    ICalWriter::appendCalendarEnd(text);
    return QString::fromUtf8(text);
}

} // namespace

// Events and to-dos may have to be changed for sending; that happens on a clone, so the caller's
// object keeps its times and ids. Other types, and incidences that need no change, are written
// directly.
QString ICalFormat::createScheduleMessage(const QSharedPointer<IncidenceBase> &incidence,
                                          iTIPMethod method)
{
    if (incidence
        && (incidence->type() == IncidenceBase::TypeEvent
            || incidence->type() == IncidenceBase::TypeTodo)) {
        const auto original = incidence.staticCast<Incidence>();
        // A recurring incidence keeps its zone because its local time must hold across clock
        // changes: 09:00 in Berlin is 08:00 UTC in winter but 07:00 in summer. An all-day one has
        // no time of day to convert.
        const bool toUtc = !original->recurs() && !original->allDay();
        // The other participants know the incidence by its scheduling id. If the local uid
        // differs, the copy takes the scheduling id as its uid, so that they can match the message
        // to their own entry.
        const bool ownUid = original->schedulingID() != original->uid();
        if (toUtc || ownUid) {
            QSharedPointer<Incidence> copy(original->clone());
            if (toUtc) {
                copy->shiftTimes(QTimeZone::utc(), QTimeZone::utc());
            }
            if (ownUid) {
                copy->setSchedulingID(QString(), original->schedulingID());
            }
            const QString text = buildScheduleMessage(copy, method);
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return buildScheduleMessage(incidence, method);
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
    // The calendar's zone replaces the format's and stays set after this call, so it also affects
    // later reads and writes made with this object. Without a calendar the current zone is kept.
    if (calendar) {
        setTimeZone(calendar->timeZone());
    }
    // Drops the error of an earlier operation, so that an exception found afterwards belongs to
    // this message.
    clearException();
    return d->reader.readScheduleMessage(calendar, string, sender, userAddress, d->writer);
}

QSharedPointer<FreeBusy> ICalFormat::parseFreeBusy(const QString &string)
{
    Q_D(ICalFormat);
    clearException();
    return d->reader.readFreeBusyText(string);
}

// The zone is given to the temporary calendars that fromString() and toICalString() create;
// parseScheduleMessage() overwrites it when it is passed a calendar.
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
