// SPDX-License-Identifier: LGPL-2.1-or-later
#include "vcalformat.h"

#include "alarm.h"
#include "attachment.h"
#include "calendar.h"
#include "datetimeutils_p.h"
#include "event.h"
#include "exception.h"
#include "ordalislogging_p.h"
#include "recurrence.h"
#include "timezoneresolver_p.h"
#include "todo.h"
#include "vcalformat_p.h"
#include "vobject/vobject_p.h"

#include <QBitArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>

#include <algorithm>
#include <climits>

namespace Ordalis {

using namespace VObjects;

namespace {

// Parse errors of one load go to the log; a hostile file must not flood it.
constexpr int MaxLoggedParseErrors = 20;
// Real files carry one DAYLIGHT per year they cover; every local time is checked against
// each, so a hostile file must not bring thousands.
constexpr qsizetype MaxDaylightPeriods = 400;
// Counts on past the limit, so that load() can tell how many messages were left out.
int loggedParseErrors = 0; // guarded by the parser mutex, like the handler that counts

// load() installs this for the length of one parse. The counter is raised before the comparison,
// so errors 1 to 20 are logged and the 21st and later ones are only counted.
void logParseError(const char *message)
{
    if (++loggedParseErrors <= MaxLoggedParseErrors) {
        qCWarning(ORDALIS_LOG) << "Error parsing vCalendar file:" << message;
    }
}

// The comparison is exact, letter case included. qstrcmp() accepts null, so an object without a
// name simply matches nothing.
bool nameIs(const VObject *object, const char *name)
{
    return qstrcmp(objectName(object), name) == 0;
}

// The integer a C atoi() reads: blanks, a sign, digits up to the first other character;
// clamped instead of overflowing.
int atoiLike(const QByteArray &text)
{
    qsizetype i = 0;
    // The blanks are listed one by one because they are the ones C's isspace() knows in the "C"
    // locale.
    while (i < text.size()
           && (text.at(i) == ' ' || text.at(i) == '\t' || text.at(i) == '\n' || text.at(i) == '\r'
               || text.at(i) == '\v' || text.at(i) == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text.at(i) == '+' || text.at(i) == '-')) {
        negative = text.at(i) == '-';
        ++i;
    }
    qint64 value = 0;
    while (i < text.size() && text.at(i) >= '0' && text.at(i) <= '9') {
        // The cap is INT_MAX + 1, not INT_MAX, so that "-2147483648" still comes out exactly after
        // the sign is applied. As the value never passes 2147483648, multiplying it by ten stays
        // far inside 64 bits however many digits follow.
        value = std::min<qint64>(value * 10 + (text.at(i) - '0'), qint64(INT_MAX) + 1);
        ++i;
    }
    if (negative) {
        value = -value;
    }
    // A positive value stopped at 2147483648 is cut to INT_MAX here, and "-99999999999" gives
    // INT_MIN + 0, that is -2147483648. Text without leading digits, such as "" or "abc", gives 0,
    // and "3;x" gives 3.
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Parameters such as TZID and CHARSET hang below their property as properties themselves, so the
// same lookup finds them. Callers take an empty result as "not given".
QByteArray parameterValue(VObject *property, const char *name)
{
    return valueBytes(findProperty(property, name));
}

// "2+", "1-", "15": a number with an optional sign after it.
bool readSignedNumber(const QString &item, int *value)
{
    if (item.isEmpty()) {
        return false;
    }
    QString digits = item;
    int sign = 1;
    // The sign stands behind the number: "2+" gives 2 and "1-" gives -1, which rules use for
    // counting from the end. A sign in front, as in "-1", fails the digit check below.
    if (digits.endsWith(QLatin1Char('+'))) {
        digits.chop(1);
    } else if (digits.endsWith(QLatin1Char('-'))) {
        sign = -1;
        digits.chop(1);
    }
    // Four digits are plenty for days, months and positions; the limit keeps toInt() away from
    // overflow and refuses dates such as "19991231". A lone "+" or "-" has no digits left and is
    // refused too. On failure *value is not written.
    if (digits.isEmpty() || digits.size() > 4) {
        return false;
    }
    for (const QChar c : std::as_const(digits)) {
        // Only ASCII digits pass, so the toInt() below cannot fail and needs no check of its own.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    *value = sign * digits.toInt();
    return true;
}

// The last word of a rule is its end when it is "#n" or a date.
bool isRuleEnd(const QString &item)
{
    if (item.startsWith(QLatin1Char('#'))) {
        return true;
    }
    // Eight characters is the length of the shortest date, YYYYMMDD, while list words such as
    // "15", "1+", "LD" or "MO" are shorter. A trailing sign marks a list number whatever its
    // length.
    return item.size() >= 8 && item.at(0).isDigit() && !item.endsWith(QLatin1Char('+'))
            && !item.endsWith(QLatin1Char('-'));
}

// Bit 0 is Monday and bit 6 Sunday, the numbering of numFromDay(). A day outside that range, such
// as the -1 readRecurrence() uses when the start is invalid, gives an empty set.
QBitArray weekdayBit(int day)
{
    QBitArray days(7);
    if (day >= 0 && day < 7) {
        days.setBit(day);
    }
    return days;
}

// Looks at the wall-clock time in the value's own zone, not in UTC. An invalid value is not
// midnight, so an event with an unreadable start or end is not taken for an all-day one.
bool isMidnight(const QDateTime &dt)
{
    return dt.isValid() && dt.time() == QTime(0, 0);
}

// A fixed-offset zone, through the resolver like every zone a file names.
QTimeZone offsetZone(int seconds)
{
    if (seconds == 0) {
        return QTimeZone::utc();
    }
    // Hours and minutes are split from the absolute value, as division and remainder of a negative
    // number would both be negative: -19800 seconds give 330 minutes and the id "UTC-05:30".
    // Seconds short of a full minute are dropped, but parseTZOffsetISO8601() yields whole minutes
    // only.
    const int minutes = qAbs(seconds) / 60;
    const QByteArray id = QByteArray("UTC") + (seconds < 0 ? '-' : '+')
            + QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
            + QByteArray::number(minutes % 60).rightJustified(2, '0');
    // The resolver refuses more than 14 hours, so the result can be invalid. readTimeZone() tests
    // each offset with this function before storing it, which is why the lookups in VCalFileZone
    // need no check.
    return TimeZoneResolver::resolve(id);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// File zone

QTimeZone VCalFileZone::zoneForLocal(const QDate &date, const QTime &time) const
{
    // The reading is labelled UTC only to make it easy to shift: subtracting an offset then gives
    // the instant the reading would mean under that offset.
    const QDateTime naive(date, time, Qt::UTC);
    for (const Period &period : periods) {
        const QDateTime instant = naive.addSecs(-period.offset);
        // A reading is daylight time only if the daylight offset itself puts it inside the period.
        // With offset +02:00 and a period from 01:00Z in spring to 01:00Z in autumn, 03:30 on the
        // first day gives 01:30Z and matches, while 01:30 gives 23:30Z the day before and stays
        // standard. In the hour repeated on the last day, 02:30 gives 00:30Z, so the daylight
        // reading wins.
        if (instant >= period.start && instant < period.end) {
            return offsetZone(period.offset);
        }
    }
    return offsetZone(standardOffset);
}

// The instant is known here, so it is compared directly, without trying offsets as zoneForLocal()
// must. The end is exclusive: at that very instant standard time applies again. Where periods
// overlap, the first one in file order wins.
QTimeZone VCalFileZone::zoneAt(const QDateTime &utc) const
{
    for (const Period &period : periods) {
        if (utc >= period.start && utc < period.end) {
            return offsetZone(period.offset);
        }
    }
    return offsetZone(standardOffset);
}

// ---------------------------------------------------------------------------------------------
// VCalFormat

VCalFormat::VCalFormat()
    : CalFormat(new VCalFormatPrivate)
{
}

VCalFormat::~VCalFormat() = default;

// Works in two stages: under the parser lock the file is parsed and turned into detached
// incidences, and after the lock is released fill() puts them into the calendar. Only a missing
// tree is a failure and sets the exception; a tree without any VCALENDAR succeeds and adds
// nothing.
bool VCalFormat::load(const QSharedPointer<Calendar> &calendar, const QString &fileName)
{
    Q_D(VCalFormat);
    // Set before reading starts, because localZone() and readOrganizer() ask the calendar while
    // the properties are being read.
    d->calendar = calendar;
    clearException();

    QList<VCalReadResult> results;
    bool parsed = false;
    {
        Lock lock(&VObjects::mutex());
        // Reset inside the lock, since the counter is shared by all format objects in the process.
        loggedParseErrors = 0;
        setParseErrorHandler(logParseError);
        VObject *tree = parseVObjectsFromFileName(fileName);
        // Taken out while the lock is still held, so the next parse does not report through a
        // handler it never asked for.
        setParseErrorHandler(nullptr);
        if (loggedParseErrors > MaxLoggedParseErrors) {
            qCWarning(ORDALIS_LOG)
                    << "Error parsing vCalendar file:" << loggedParseErrors - MaxLoggedParseErrors
                    << "further errors not shown";
        }
        // Noted before readTree(), which frees the tree; from then on only this flag tells whether
        // there was one.
        parsed = tree != nullptr;
        results = d->readTree(tree);
    }
    if (!parsed) {
        setException(new Exception(Exception::UnreadableVersion));
        return false;
    }
    d->fill(results);
    return true;
}

// This format only reads: saving logs a warning and returns false without touching the calendar or
// the file, and toString() gives a null string in the same way.
bool VCalFormat::save(const QSharedPointer<Calendar> &calendar, const QString &fileName)
{
    Q_UNUSED(calendar)
    Q_UNUSED(fileName)
    qCWarning(ORDALIS_LOG) << "Saving VCAL is not supported";
    return false;
}

// Goes through the same two stages as load(), but tells failure by its return value alone and sets
// no exception. Empty input is refused before the parser is locked, yet the calendar given here is
// already the current one by then.
bool VCalFormat::fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string)
{
    Q_D(VCalFormat);
    d->calendar = calendar;
    if (string.isEmpty()) {
        return false;
    }
    QList<VCalReadResult> results;
    bool parsed = false;
    {
        Lock lock(&VObjects::mutex());
        // No handler: this entry point reports nothing.
        setParseErrorHandler(nullptr);
        VObject *tree = parseVObjectsFromMemory(string.constData(), string.size());
        parsed = tree != nullptr;
        results = d->readTree(tree);
    }
    if (!parsed) {
        return false;
    }
    d->fill(results);
    return true;
}

QString VCalFormat::toString(const QSharedPointer<Calendar> &calendar)
{
    Q_UNUSED(calendar)
    qCWarning(ORDALIS_LOG) << "Exporting into VCAL is not supported";
    return QString();
}

bool VCalFormat::procedureAlarmsEnabled() const
{
    Q_D(const VCalFormat);
    return d->procedureAlarmsEnabled;
}

// Read by readAlarms() while a file is being loaded, so it has to be set before load(); alarms of
// items loaded earlier keep their state.
void VCalFormat::setProcedureAlarmsEnabled(bool enabled)
{
    Q_D(VCalFormat);
    d->procedureAlarmsEnabled = enabled;
}

// ---------------------------------------------------------------------------------------------
// Reading a VCALENDAR

QList<VCalReadResult> VCalFormatPrivate::readTree(VObject *tree)
{
    // The caller must hold the parser mutex, since this walks the tree, frees it and clears the
    // parser's shared string table. The tree must not be used after the call.
    QList<VCalReadResult> results;
    for (VObject *object = tree; object; object = object->next) {
        // A file may hold several calendars (sync tools concatenate them): each one is read.
        if (nameIs(object, "VCALENDAR")) {
            results.append(read(object));
        } else {
            qCDebug(ORDALIS_LOG) << "Ignoring unknown vObject"
                                 << QString::fromUtf8(objectName(object));
        }
    }
    // All values have been copied into incidences by now. Nothing in the results may point into
    // the tree, because they are merged after it is gone.
    freeVObjectList(tree);
    clearStringTable();
    return results;
}

void VCalFormatPrivate::fill(const QList<VCalReadResult> &results)
{
    // Outside the parser's lock: the calendar's observers may do anything, loads included.
    loadedProductId.clear();
    // All calendars of the file are merged before any relation is resolved, so resolveRelations()
    // sees the final set of items. If several calendars name a product, the last one stays in
    // loadedProductId.
    for (const VCalReadResult &result : results) {
        merge(result);
    }
    resolveRelations();
}

// Reads one calendar without locking the parser or freeing the tree; both stay with the caller.
// Unlike fill() it does not clear loadedProductId, so a calendar without PRODID leaves the earlier
// one in place.
void VCalFormatPrivate::populate(VObject *vcal)
{
    const VCalReadResult result = read(vcal);
    merge(result);
    resolveRelations();
}

VCalReadResult VCalFormatPrivate::read(VObject *vcal)
{
    VCalReadResult result;
    // The file zone belongs to one VCALENDAR only. It is reset here and again at the end, so that
    // a TZ of one calendar cannot shift the times of the next or of later conversions.
    fileZone = VCalFileZone();
    if (!vcal) {
        return result;
    }
    if (VObject *prodId = findProperty(vcal, "PRODID")) {
        result.productId = textOf(prodId);
        result.hasProductId = true;
        if (result.productId != CalFormat::productId()) {
            qCDebug(ORDALIS_LOG) << "This vCalendar file was not created by Planwright or"
                                 << "any other product we support. Loading anyway...";
        }
    }
    if (VObject *version = findProperty(vcal, "VERSION")) {
        const QString text = textOf(version);
        if (text != QLatin1String("1.0")) {
            qCDebug(ORDALIS_LOG) << "This vCalendar file has version" << text << "We only support"
                                 << "1.0";
        }
    }
    // Must come before the items: ISOToQDateTime() needs the file zone for every time without "Z",
    // and TZ or DAYLIGHT may stand anywhere in the calendar, even after the events.
    readTimeZone(vcal);

    VPropertyIterator it(vcal);
    while (it.hasNext()) {
        VObject *object = it.next();
        const char *name = objectName(object);
        if (nameIs(object, "VEVENT")) {
            // One of the two is enough, as VEventToEvent() uses it for the other end as well.
            if (!findProperty(object, "DTSTART") && !findProperty(object, "DTEND")) {
                qCDebug(ORDALIS_LOG) << "found a VEvent with no DTSTART and no DTEND! Skipping...";
                continue;
            }
            const QSharedPointer<Event> event = VEventToEvent(object);
            // Called on the finished event, because the conversion depends on its all-day flag,
            // its start and its end.
            fixTimeZone(event);
            result.incidences.append(event);
        } else if (nameIs(object, "VTODO")) {
            // A to-do may have no date at all, so unlike events none is skipped.
            const QSharedPointer<Todo> todo = VTodoToEvent(object);
            fixTimeZone(todo);
            result.incidences.append(todo);
        } else if (nameIs(object, "VERSION") || nameIs(object, "PRODID") || nameIs(object, "TZ")
                   || nameIs(object, "DAYLIGHT") || nameIs(object, "X-METHOD")) {
            continue;
        } else {
            qCDebug(ORDALIS_LOG) << "Ignoring unknown vObject" << QString::fromUtf8(name);
        }
    }
    fileZone = VCalFileZone();
    return result;
}

void VCalFormatPrivate::merge(const VCalReadResult &result)
{
    if (result.hasProductId) {
        loadedProductId = result.productId;
    }
    // Without a calendar the product id is still kept, but the incidences go nowhere.
    if (!calendar) {
        return;
    }
    for (const QSharedPointer<Incidence> &incidence : result.incidences) {
        if (const QSharedPointer<Event> event = incidence.dynamicCast<Event>()) {
            // The recurrence id is part of the key, so a changed occurrence is not mistaken for
            // its series, which has the same uid. An invalid QDateTime stands for "no recurrence
            // id".
            const QSharedPointer<Event> existing = calendar->event(
                    event->uid(), event->hasRecurrenceId() ? event->recurrenceId() : QDateTime());
            if (!existing) {
                calendar->addEvent(event);
            } else if (event->revision() > existing->revision()) {
                // Only a strictly higher revision replaces the stored event: over revision 2, a 3
                // takes its place, while another 2 or a 1 is dropped. The old event leaves the
                // calendar first, as both have the same uid and recurrence id.
                calendar->deleteEvent(existing);
                // The list of pending relations has to follow the calendar. Otherwise
                // resolveRelations() would work on an event that was just deleted, or in the
                // branch below on one that was never added.
                eventsRelate.removeAll(existing);
                calendar->addEvent(event);
            } else {
                eventsRelate.removeAll(event);
            }
        } else if (const QSharedPointer<Todo> todo = incidence.dynamicCast<Todo>()) {
            const QSharedPointer<Todo> existing = calendar->todo(
                    todo->uid(), todo->hasRecurrenceId() ? todo->recurrenceId() : QDateTime());
            if (!existing) {
                calendar->addTodo(todo);
            } else if (todo->revision() > existing->revision()) {
                calendar->deleteTodo(existing);
                todosRelate.removeAll(existing);
                calendar->addTodo(todo);
            } else {
                todosRelate.removeAll(todo);
            }
        }
    }
}

// Sets each relation once more from the item's own relatedTo(), now that merging is over and every
// item of the load is in place. The lists are emptied afterwards, so the next load starts without
// leftovers and the items are not kept alive here.
void VCalFormatPrivate::resolveRelations()
{
    for (const QSharedPointer<Event> &event : std::as_const(eventsRelate)) {
        event->setRelatedTo(event->relatedTo());
    }
    for (const QSharedPointer<Todo> &todo : std::as_const(todosRelate)) {
        todo->setRelatedTo(todo->relatedTo());
    }
    eventsRelate.clear();
    todosRelate.clear();
}

// ---------------------------------------------------------------------------------------------
// Time zone

void VCalFormatPrivate::readTimeZone(VObject *vcal)
{
    // Starting from an empty zone means that each early return below leaves the file without one,
    // and times without "Z" are then read in localZone().
    fileZone = VCalFileZone();
    VObject *tz = findProperty(vcal, "TZ");
    if (!tz) {
        return;
    }
    const QString text = textOf(tz);
    int offset = 0;
    if (!parseTZOffsetISO8601(text, offset)) {
        qCDebug(ORDALIS_LOG) << "unable to parse tzoffset" << text;
        return;
    }
    // The parser above checks digits, not ranges: "+99" parses, but 99 hours is beyond what
    // offsetZone() can turn into a zone.
    if (!offsetZone(offset).isValid()) {
        qCDebug(ORDALIS_LOG) << "zone is not valid, parsing error" << text;
        return;
    }
    // The zone counts from here on, even if every DAYLIGHT line below turns out to be unusable; it
    // then has standard time all year.
    fileZone.valid = true;
    fileZone.standardOffset = offset;

    VPropertyIterator it(vcal);
    while (it.hasNext()) {
        VObject *property = it.next();
        if (!nameIs(property, "DAYLIGHT")) {
            continue;
        }
        if (fileZone.periods.size() >= MaxDaylightPeriods) {
            qCDebug(ORDALIS_LOG) << "too many DAYLIGHT properties, ignoring the rest";
            break;
        }
        // Fields are separated by ";" (the parser joins the values with it); some producers
        // write ",".
        static const QRegularExpression separator(QStringLiteral("[;,]"));
        const QStringList parts = textOf(property).split(separator);
        // The four fields needed are the flag, the daylight offset, the start and the end, as in
        // "TRUE;+02;19990328T010000Z;19991031T010000Z". Zone names that may follow are not looked
        // at. A line whose flag is not TRUE describes no daylight period.
        if (parts.size() < 4
            || parts.at(0).trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        int daylight = 0;
        if (!parseTZOffsetISO8601(parts.at(1), daylight) || !offsetZone(daylight).isValid()) {
            qCDebug(ORDALIS_LOG) << "unable to parse dst" << parts.at(1);
            continue;
        }
        // A boundary without "Z" is a wall-clock reading: the start in standard time, the end
        // in daylight time.
        auto boundary = [](const QString &value, int localOffset) {
            const QString v = value.trimmed();
            auto part = [&v](int from, int length) {
                bool ok = false;
                const int number = v.mid(from, length).toInt(&ok);
                return ok ? number : 0;
            };
            // Fields are taken by position from YYYYMMDDTHHMMSS. Digits that are missing or
            // unreadable count as 0, which makes a date invalid but in a time only means a zero
            // hour, minute or second.
            const QDate date(part(0, 4), part(4, 2), part(6, 2));
            const QTime time(part(9, 2), part(11, 2), part(13, 2));
            if (!date.isValid() || !time.isValid()) {
                return QDateTime();
            }
            const QDateTime naive(date, time, Qt::UTC);
            return v.endsWith(QLatin1Char('Z')) ? naive : naive.addSecs(-localOffset);
        };
        // With TZ +01 and a daylight offset of +02, a start written as 02:00 and an end written as
        // 03:00 both become 01:00Z on their days. Using one offset for both would move one
        // boundary by an hour.
        QDateTime start = boundary(parts.at(2), offset);
        QDateTime end = boundary(parts.at(3), daylight);
        if (!start.isValid() || !end.isValid()) {
            qCDebug(ORDALIS_LOG) << "unable to parse dst" << parts.at(2) << parts.at(3);
            continue;
        }
        // Both lookups in VCalFileZone test start <= instant < end, which could never hold with
        // the boundaries in reverse order.
        if (end < start) {
            std::swap(start, end);
        }
        fileZone.periods.append({daylight, start, end});
    }
}

void VCalFormatPrivate::fixTimeZone(const QSharedPointer<Incidence> &incidence) const
{
    // UTC times of a file that declares its zone are shown in that zone; the instant stays.
    if (!fileZone.isValid() || !incidence || incidence->allDay()) {
        return;
    }
    // The start decides for the whole item: if it is invalid or not in UTC, the end or due time is
    // left alone as well. All-day items have already been turned away, since a change of zone
    // could move them to another date.
    const QDateTime start = incidence->dtStart();
    if (!start.isValid() || !DateTimeUtils::isUtcLike(start)) {
        return;
    }
    if (const QSharedPointer<Event> event = incidence.dynamicCast<Event>()) {
        // Fetched before the start is changed, so that the conversion works on the end as it was
        // read.
        const QDateTime end = event->hasEndDate() ? event->dtEnd() : QDateTime();
        // Start and end each get the offset valid at their own instant, as an event may run across
        // a daylight change.
        event->setDtStart(start.toTimeZone(fileZone.zoneAt(start)));
        if (end.isValid()) {
            event->setDtEnd(end.toTimeZone(fileZone.zoneAt(end)));
        }
    } else if (const QSharedPointer<Todo> todo = incidence.dynamicCast<Todo>()) {
        const QDateTime due = todo->hasDueDate() ? todo->dtDue(true) : QDateTime();
        todo->setDtStart(start.toTimeZone(fileZone.zoneAt(start)));
        if (due.isValid()) {
            todo->setDtDue(due.toTimeZone(fileZone.zoneAt(due)), true);
        }
    }
}

// The last resort for times that have no "Z", no usable TZID and no file zone.
QTimeZone VCalFormatPrivate::localZone() const
{
    return calendar ? calendar->timeZone() : QTimeZone::systemTimeZone();
}

// ---------------------------------------------------------------------------------------------
// Values

QString VCalFormatPrivate::textOf(VObject *property)
{
    const QByteArray bytes = valueBytes(property);
    if (bytes.isEmpty()) {
        // Keeps two cases apart: a property without any value gives a null string, one with an
        // empty value a non-null empty string. readCustomProperties() depends on this to skip the
        // first and store the second.
        return valueKind(property) == VNoValue ? QString() : QStringLiteral("");
    }
    const QByteArray charset = parameterValue(property, "CHARSET").trimmed();
    // UTF-8 is left to the attempt below. An unknown charset, or bytes that do not fit the one
    // named, also fall through to it instead of losing the text.
    if (!charset.isEmpty() && charset.compare("UTF-8", Qt::CaseInsensitive) != 0) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(bytes);
            if (!decoder.hasError()) {
                return text;
            }
        }
    }
    // Stateless makes a sequence cut off at the end an error. By default the decoder would hold
    // such bytes back for a next chunk and report none, so Latin-1 text ending in the byte 0xE9
    // would lose its last letter instead of reaching the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    // Not UTF-8 and no charset that fits: older exports are in a Latin-1 code page, and
    // reading them as Latin-1 keeps every character instead of replacing them.
    return QString::fromLatin1(bytes);
}

// Reads YYYYMMDDTHHMMSS by position and does not check the character between date and time.
// Missing time digits count as 0: "19991231" is midnight and "19991231T0930" is 09:30:00. The
// result is invalid when the date or the time does not exist.
QDateTime VCalFormatPrivate::ISOToQDateTime(const QString &text) const
{
    auto part = [&text](int from, int length) {
        bool ok = false;
        const int value = text.mid(from, length).toInt(&ok);
        return ok ? value : 0;
    };
    const QDate date(part(0, 4), part(4, 2), part(6, 2));
    const QTime time(part(9, 2), part(11, 2), part(13, 2));
    if (!date.isValid() || !time.isValid()) {
        return QDateTime();
    }
    // The zone comes from the strongest source there is: a trailing "Z", then the file's TZ and
    // DAYLIGHT, then the calendar. A TZID is not visible here; dateTimeOf() and readExDates()
    // apply it to the result.
    if (text.endsWith(QLatin1Char('Z'))) {
        return DateTimeUtils::makeDateTime(date, time, QTimeZone::utc());
    }
    if (fileZone.isValid()) {
        return DateTimeUtils::makeDateTime(date, time, fileZone.zoneForLocal(date, time));
    }
    return DateTimeUtils::makeDateTime(date, time, localZone());
}

// Uses the first eight characters only, so a time or a "Z" after them makes no difference. A date
// that does not exist, such as "19990230", gives an invalid QDate.
QDate VCalFormatPrivate::ISOToQDate(const QString &text) const
{
    auto part = [&text](int from, int length) {
        bool ok = false;
        const int value = text.mid(from, length).toInt(&ok);
        return ok ? value : 0;
    };
    return QDate(part(0, 4), part(4, 2), part(6, 2));
}

QDateTime VCalFormatPrivate::dateTimeOf(VObject *property) const
{
    const QString text = textOf(property).trimmed();
    const QByteArray tzid = parameterValue(property, "TZID").trimmed();
    // A trailing "Z" outranks the TZID, because it already fixes the instant.
    if (!tzid.isEmpty() && !text.endsWith(QLatin1Char('Z'))) {
        const QTimeZone zone = TimeZoneResolver::resolve(tzid);
        if (zone.isValid()) {
            // Serves only to take the digits apart: its date and time are kept as wall-clock
            // values and its zone is replaced, not converted. 09:00 with the TZID "Europe/Paris"
            // is 09:00 in Paris, whatever the file zone is.
            const QDateTime floating = ISOToQDateTime(text);
            if (floating.isValid()) {
                return DateTimeUtils::makeDateTime(floating.date(), floating.time(), zone);
            }
            return floating;
        }
        qCDebug(ORDALIS_LOG) << "unknown TZID, reading the time in the calendar's zone";
    }
    return ISOToQDateTime(text);
}

// Takes an optional sign, two digits of hours and optionally two of minutes, with or without a
// colon: "+01" gives 3600, "-0530" and "-05:30" both -19800. A single digit as in "+1" fails, and
// seconds is 0 after any failure. Ranges are not checked and text after the minutes is ignored, so
// callers test the offset with offsetZone().
bool VCalFormatPrivate::parseTZOffsetISO8601(const QString &text, int &seconds)
{
    const QString s = text.trimmed();
    seconds = 0;
    if (s.isEmpty()) {
        return false;
    }
    int pos = 0;
    int sign = 1;
    if (s.at(0) == QLatin1Char('+') || s.at(0) == QLatin1Char('-')) {
        sign = s.at(0) == QLatin1Char('-') ? -1 : 1;
        ++pos;
    }
    auto twoDigits = [&s](int from, int *value) {
        if (s.size() - from < 2 || !s.at(from).isDigit() || !s.at(from + 1).isDigit()) {
            return false;
        }
        *value = s.at(from).digitValue() * 10 + s.at(from + 1).digitValue();
        return true;
    };
    int hours = 0;
    if (!twoDigits(pos, &hours)) {
        return false;
    }
    pos += 2;
    int minutes = 0;
    if (pos < s.size()) {
        if (s.at(pos) == QLatin1Char(':')) {
            ++pos;
        }
        if (pos < s.size()) {
            if (!twoDigits(pos, &minutes)) {
                return false;
            }
        }
    }
    // The sign applies to the sum, so the minutes count in the same direction as the hours. It
    // also survives zero hours: "-00:30" gives -1800.
    seconds = sign * (hours * 60 + minutes) * 60;
    return true;
}

// Letter case does not matter. Texts without a status of their own, such as "SENT", and unknown
// ones all end as NeedsAction, so the caller gets a usable status in every case.
Attendee::PartStat VCalFormatPrivate::readStatus(const char *text)
{
    const QByteArray status = QByteArray(text).toUpper();
    if (status == "X-ACTION" || status == "NEEDS ACTION" || status == "SENT") {
        return Attendee::NeedsAction;
    }
    if (status == "ACCEPTED" || status == "CONFIRMED") {
        return Attendee::Accepted;
    }
    if (status == "DECLINED") {
        return Attendee::Declined;
    }
    if (status == "TENTATIVE") {
        return Attendee::Tentative;
    }
    if (status == "DELEGATED") {
        return Attendee::Delegated;
    }
    if (status == "COMPLETED") {
        return Attendee::Completed;
    }
    qCDebug(ORDALIS_LOG) << "error setting attendee mStatus, unknown mStatus!";
    return Attendee::NeedsAction;
}

// Each text written here is read back by readStatus() as the same status; any status not listed
// becomes "NEEDS ACTION".
QByteArray VCalFormatPrivate::writeStatus(Attendee::PartStat status)
{
    switch (status) {
    case Attendee::Accepted:
        return "ACCEPTED";
    case Attendee::Declined:
        return "DECLINED";
    case Attendee::Tentative:
        return "TENTATIVE";
    case Attendee::Delegated:
        return "DELEGATED";
    case Attendee::Completed:
        return "COMPLETED";
    default:
        break;
    }
    return "NEEDS ACTION";
}

// The codes end in a blank, so callers add one to a word that was split off. "MO " gives 0 and "SU
// " gives 6, the bit numbers of weekdayBit(); anything else gives -1. Case counts, which is why
// readRecurrence() turns the rule into capitals first.
int VCalFormatPrivate::numFromDay(const QString &day)
{
    static const char *const codes[] = {"MO ", "TU ", "WE ", "TH ", "FR ", "SA ", "SU "};
    if (day.size() != 3) {
        return -1;
    }
    for (int i = 0; i < 7; ++i) {
        if (day == QLatin1String(codes[i])) {
            return i;
        }
    }
    return -1;
}

void VCalFormatPrivate::readCustomProperties(VObject *object,
                                             const QSharedPointer<Incidence> &incidence)
{
    VPropertyIterator it(object);
    while (it.hasNext()) {
        VObject *property = it.next();
        const QByteArray name(objectName(property));
        // X-ORGANIZER is left out because readOrganizer() has already made it the organizer;
        // storing it here too would keep the same fact twice.
        if (!name.startsWith("X-") || name == "X-ORGANIZER") {
            continue;
        }
        const QString text = textOf(property);
        if (!text.isNull()) {
            incidence->setNonMORCustomProperty(name, text, QString());
        }
    }
}

void VCalFormatPrivate::writeCustomProperties(VObject *object,
                                              const QSharedPointer<Incidence> &incidence)
{
    const QMap<QByteArray, QString> properties = incidence->customProperties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        // The second test is on the beginning of the key, so every key starting that way stays out
        // of the output.
        if (manuallyWrittenExtensionFields.contains(it.key())
            || it.key().startsWith("X-MOR-VOLATILE")) {
            continue;
        }
        addWideProperty(object, it.key().constData(), it.value().toUtf8());
    }
}

QString VCalFormatPrivate::qDateToISO(const QDate &date)
{
    if (!date.isValid()) {
        return QString();
    }
    // Zero padding gives each field a fixed width, which ISOToQDate() needs to read it by
    // position: 5 March 1999 becomes "19990305".
    return QString::asprintf("%.4d%.2d%.2d", date.year(), date.month(), date.day());
}

QString VCalFormatPrivate::qDateTimeToISO(const QDateTime &dateTime, bool zulu) const
{
    if (!dateTime.isValid()) {
        return QString();
    }
    // A UTC value is written in UTC: a calendar-zone reading marked "Z" would be another time.
    const bool utc = zulu || DateTimeUtils::isUtcLike(dateTime);
    // The digits have to be in the zone the suffix announces: UTC with "Z", localZone() without.
    // 09:00 in Tokyo, nine hours ahead of UTC, is written as "T000000Z" when zulu is set.
    const QDateTime t = utc ? dateTime.toUTC() : dateTime.toTimeZone(localZone());
    QString text = QString::asprintf("%.4d%.2d%.2dT%.2d%.2d%.2d", t.date().year(), t.date().month(),
                                     t.date().day(), t.time().hour(), t.time().minute(),
                                     t.time().second());
    if (utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

// Gives the rest of the line after the marker, whose length is the 9 below: "TZID:VCAL+0100"
// yields "+0100". Text without a final newline is read to its end; without the marker the result
// is null.
QString VCalFormatPrivate::parseTZ(const QByteArray &timezone)
{
    const qsizetype start = timezone.indexOf("TZID:VCAL");
    if (start < 0) {
        return QString();
    }
    const qsizetype from = start + 9;
    const qsizetype end = timezone.indexOf('\n', from);
    return QString::fromUtf8(end < 0 ? timezone.mid(from) : timezone.mid(from, end - from));
}

// Uses up its argument: the text is shortened in place with every marker found and is empty once
// one is missing, so a caller who still needs it must pass a copy. Without a daylight block it is
// left unchanged and the result is null.
QString VCalFormatPrivate::parseDst(QByteArray &timezone)
{
    if (!timezone.contains("BEGIN:DAYLIGHT")) {
        return QString();
    }
    // Each step cuts the text after a marker; a missing marker leaves nothing to read.
    auto cutAfter = [&timezone](const char *marker) {
        const qsizetype at = timezone.indexOf(marker);
        if (at < 0) {
            timezone.clear();
            return false;
        }
        timezone = timezone.mid(at + qsizetype(qstrlen(marker)));
        return true;
    };
    // Returns the text before the marker, less the characters of the line break between them; a
    // missing marker counts as standing at the end. The lower bound of 0 covers text shorter than
    // the part to drop.
    auto upTo = [&timezone](const char *marker, int chop) {
        qsizetype at = timezone.indexOf(marker);
        if (at < 0) {
            at = timezone.size();
        }
        return QString::fromUtf8(timezone.left(std::max<qsizetype>(0, at - chop)));
    };
    timezone = timezone.mid(timezone.indexOf("BEGIN:DAYLIGHT"));
    cutAfter("TZNAME:");
    const QString startName = upTo("COMMENT:", 2);
    cutAfter("TZOFFSETTO:");
    QString offset = upTo("DTSTART:", 2);
    // Turns "+0200" into "+02:00". The length check matters because QString::insert() beyond the
    // end would pad the string with blanks.
    if (offset.size() >= 3) {
        offset.insert(3, QLatin1Char(':'));
    }
    // Finds the next name after the first offset, as everything up to that offset has been cut
    // away. Fields are thus told apart by their order in the text alone.
    cutAfter("TZNAME:");
    const QString endName = upTo("COMMENT:", 2);
    return QLatin1String("TRUE;") + offset + QLatin1Char(';') + startName + QLatin1Char(';')
            + endName + QLatin1String(";;");
}

// ---------------------------------------------------------------------------------------------
// Events and to-dos

void VCalFormatPrivate::readOrganizer(const QSharedPointer<Incidence> &incidence, VObject *object)
{
    // An organizer in the file wins. Otherwise the calendar's owner is used, unless the name is
    // "Unknown Name", which is treated as no owner being set.
    if (VObject *organizer = findProperty(object, "X-ORGANIZER")) {
        incidence->setOrganizer(textOf(organizer));
    } else if (calendar && calendar->owner().name() != QLatin1String("Unknown Name")) {
        incidence->setOrganizer(calendar->owner());
    }
}

void VCalFormatPrivate::readAttendees(const QSharedPointer<Incidence> &incidence, VObject *object)
{
    VPropertyIterator it(object);
    while (it.hasNext()) {
        VObject *property = it.next();
        if (!nameIs(property, "ATTENDEE")) {
            continue;
        }
        const QString s = textOf(property).simplified();
        if (s.isEmpty()) {
            continue;
        }
        QString name;
        QString email;
        const qsizetype lt = s.indexOf(QLatin1Char('<'));
        // Covers "Name <address>"; the branches below take a bare address and a bare name. The
        // last ">" closes the address, and if there is none the rest of the text is the address.
        if (lt > 0) {
            name = s.left(lt).trimmed();
            const qsizetype gt = s.lastIndexOf(QLatin1Char('>'));
            email = gt > lt ? s.mid(lt + 1, gt - lt - 1) : s.mid(lt + 1);
        } else if (s.indexOf(QLatin1Char('@')) > 0) {
            email = s;
        } else {
            name = s;
            // A bare name has to serve as the address too, so its blanks become dots: "Jane Doe"
            // gives "Jane.Doe" for both name and email.
            name.replace(QLatin1Char(' '), QLatin1Char('.'));
            email = name;
        }
        Attendee attendee(name, email);
        if (VObject *rsvp = findProperty(property, "RSVP")) {
            // Anything except "NO", "FALSE" or an empty value counts as a request to reply,
            // whatever word the producer chose.
            const QByteArray value = valueBytes(rsvp).trimmed().toUpper();
            attendee.setRSVP(!value.isEmpty() && value != "NO" && value != "FALSE");
        }
        if (VObject *status = findProperty(property, "STATUS")) {
            attendee.setStatus(readStatus(valueBytes(status).constData()));
        }
        incidence->addAttendee(attendee, true);
    }
}

void VCalFormatPrivate::readAlarms(const QSharedPointer<Incidence> &incidence, VObject *object)
{
    VPropertyIterator it(object);
    while (it.hasNext()) {
        VObject *property = it.next();
        const char *content = nullptr;
        if (nameIs(property, "DALARM")) {
            content = "DISPLAYSTRING";
        } else if (nameIs(property, "AALARM")) {
            content = "AUDIOCONTENT";
        } else if (nameIs(property, "PALARM")) {
            content = "PROCEDURENAME";
        } else {
            continue;
        }
        VObject *runTime = findProperty(property, "RUNTIME");
        VObject *what = findProperty(property, content);
        // Tested before newAlarm(), so that an empty property leaves no alarm behind. One of the
        // two is enough: without a readable time the alarm keeps the one it was created with, and
        // without content it gets an empty string.
        if (!runTime && !what) {
            continue;
        }
        const QSharedPointer<Alarm> alarm = incidence->newAlarm();
        if (runTime) {
            const QDateTime time = dateTimeOf(runTime);
            if (time.isValid()) {
                alarm->setTime(time);
            }
        }
        alarm->setEnabled(true);
        if (nameIs(property, "DALARM")) {
            alarm->setDisplayAlarm(what ? textOf(what) : QString());
        } else if (nameIs(property, "AALARM")) {
            // Names of sound files and programs are decoded in the system's 8-bit encoding instead
            // of by textOf(), so a CHARSET parameter has no effect on them.
            alarm->setAudioAlarm(what ? QString::fromLocal8Bit(valueBytes(what)) : QString());
        } else {
            alarm->setProcedureAlarm(what ? QString::fromLocal8Bit(valueBytes(what)) : QString(),
                                     QString());
            // A file must not make the application run a program of its choosing.
            alarm->setEnabled(procedureAlarmsEnabled);
        }
    }
}

void VCalFormatPrivate::readExDates(const QSharedPointer<Incidence> &incidence, VObject *property)
{
    // Dates are separated by ";" in vCalendar (joined so by the parser); some producers use ",".
    static const QRegularExpression separator(QStringLiteral("[;,]"));
    const QByteArray tzid = parameterValue(property, "TZID").trimmed();
    // A missing and an unknown TZID both give an invalid zone, and the dates then keep the zone
    // ISOToQDateTime() chose.
    const QTimeZone zone = tzid.isEmpty() ? QTimeZone() : TimeZoneResolver::resolve(tzid);
    const QStringList parts = textOf(property).split(separator, Qt::SkipEmptyParts);
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        QDateTime dt = ISOToQDateTime(part);
        // The one TZID applies to every date in the list that has no "Z". As in dateTimeOf(), the
        // wall-clock time is kept and only the zone replaced.
        if (dt.isValid() && zone.isValid() && !part.endsWith(QLatin1Char('Z'))) {
            dt = DateTimeUtils::makeDateTime(dt.date(), dt.time(), zone);
        }
        // Midnight stands for a date without a time here, so "19990704T000000" excludes the whole
        // day, while "19990704T090000" excludes only the occurrence at 09:00.
        if (dt.isValid() && dt.time() != QTime(0, 0)) {
            incidence->recurrence()->addExDateTime(dt);
        } else {
            const QDate date = ISOToQDate(part);
            if (date.isValid()) {
                incidence->recurrence()->addExDate(date);
            }
        }
    }
}

// A rule is a type with its interval, a list and an optional end: "W2 MO WE #10" is every second
// week on Monday and Wednesday, ten times. A head that cannot be read leaves the incidence as it
// was, while unknown words in the list are merely skipped.
void VCalFormatPrivate::readRecurrence(const QSharedPointer<Incidence> &incidence,
                                       const QString &rule)
{
    const QString text = rule.simplified().toUpper();
    QStringList items = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (items.isEmpty()) {
        qCDebug(ORDALIS_LOG) << "we don't understand this type of recurrence!";
        return;
    }
    const QString head = items.takeFirst();
    enum Kind { Daily, Weekly, MonthlyPos, MonthlyDay, YearlyMonth, YearlyDay, Unknown };
    Kind kind = Unknown;
    // Tells where the interval begins in the head: after one letter in "D3", after two in "MP1".
    int typeLength = 2;
    if (head.startsWith(QLatin1Char('D'))) {
        kind = Daily;
        typeLength = 1;
    } else if (head.startsWith(QLatin1Char('W'))) {
        kind = Weekly;
        typeLength = 1;
    } else if (head.startsWith(QLatin1String("MP"))) {
        kind = MonthlyPos;
    } else if (head.startsWith(QLatin1String("MD"))) {
        kind = MonthlyDay;
    } else if (head.startsWith(QLatin1String("YM"))) {
        kind = YearlyMonth;
    } else if (head.startsWith(QLatin1String("YD"))) {
        kind = YearlyDay;
    }
    if (kind == Unknown) {
        qCDebug(ORDALIS_LOG) << "we don't understand this type of recurrence!";
        return;
    }
    bool ok = false;
    const int frequency = head.mid(typeLength).toInt(&ok);
    // A head without a number ("D"), with trailing text ("W2X") or with interval 0 is refused
    // before the recurrence has been touched.
    if (!ok || frequency < 1) {
        qCDebug(ORDALIS_LOG) << "we don't understand this type of recurrence!";
        return;
    }
    // The last word is the end only when it reads like one; a rule may end with its list.
    QString end;
    // The end is taken off the list so that the loops below see only days, positions or months:
    // "MD1 15 #5" leaves just "15".
    if (!items.isEmpty() && isRuleEnd(items.last())) {
        end = items.takeLast();
    }

    Recurrence *recurrence = incidence->recurrence();
    // A list left out of the rule is filled in from the start, so callers set the dates before
    // they call this.
    const QDateTime start = recurrence->startDateTime();
    const QDate startDate = start.date();
    // Qt counts weekdays from 1 for Monday; the bit sets start at 0.
    const int startWeekday = startDate.isValid() ? startDate.dayOfWeek() - 1 : -1;

    switch (kind) {
    case Daily:
        recurrence->setDaily(frequency);
        break;
    case Weekly: {
        QBitArray days(7);
        if (items.isEmpty()) {
            days = weekdayBit(startWeekday);
        } else {
            for (const QString &item : std::as_const(items)) {
                const int day = numFromDay(item + QLatin1Char(' '));
                if (day >= 0) {
                    days.setBit(day);
                }
            }
        }
        recurrence->setWeekly(frequency, days, 1);
        break;
    }
    case MonthlyPos: {
        recurrence->setMonthly(frequency);
        // The week of the month the start falls in: days 1 to 7 are the first week. A start in
        // the fifth week is on the last such weekday of its month.
        int defaultPosition = startDate.isValid() ? (startDate.day() - 1) / 7 + 1 : 1;
        if (defaultPosition == 5) {
            defaultPosition = -1;
        }
        // Positions take the weekdays that follow them ("1+ 1- FR": first and last Friday).
        QList<int> positions;
        QBitArray days(7);
        // Closes a group: every position gathered gets the weekdays gathered, and both are emptied
        // for the next group. A group without weekdays uses the start's weekday; if there is none
        // either, the set is empty and nothing is added.
        auto flush = [&] {
            if (positions.isEmpty()) {
                return;
            }
            const QBitArray set = days.count(true) > 0 ? days : weekdayBit(startWeekday);
            for (const int position : std::as_const(positions)) {
                if (position != 0 && position >= -5 && position <= 5 && set.count(true) > 0) {
                    recurrence->addMonthlyPos(short(position), set);
                }
            }
            positions.clear();
            days.fill(false);
        };
        if (items.isEmpty()) {
            positions.append(defaultPosition);
        }
        for (const QString &item : std::as_const(items)) {
            int position = 0;
            if (readSignedNumber(item, &position)) {
                // A number after weekdays begins a new group, whereas numbers in a row share the
                // weekdays to come. In "1+ MO 2+ TU" the "2+" first adds the first Monday, and
                // Tuesday is then gathered for the second week alone.
                if (days.count(true) > 0) {
                    flush();
                }
                positions.append(position);
                continue;
            }
            const int day = numFromDay(item + QLatin1Char(' '));
            if (day < 0) {
                continue;
            }
            if (positions.isEmpty()) {
                // Weekdays without a position use the week of the start: for a start on the 10th,
                // (10 - 1) / 7 + 1 is 2, so "MP1 FR" means the second Friday.
                positions.append(defaultPosition);
            }
            days.setBit(day);
        }
        // The last group has no number after it that would close it.
        flush();
        break;
    }
    case MonthlyDay:
        recurrence->setMonthly(frequency);
        if (items.isEmpty()) {
            if (startDate.isValid()) {
                recurrence->addMonthlyDate(short(startDate.day()));
            }
        }
        for (const QString &item : std::as_const(items)) {
            int day = 0;
            // "LD" is the last day of the month, the same as "1-".
            if (item == QLatin1String("LD")) {
                day = -1;
            } else if (!readSignedNumber(item, &day)) {
                continue;
            }
            if (day != 0 && day >= -31 && day <= 31) {
                recurrence->addMonthlyDate(short(day));
            }
        }
        break;
    case YearlyMonth:
        recurrence->setYearly(frequency);
        if (items.isEmpty() && startDate.isValid()) {
            recurrence->addYearlyMonth(short(startDate.month()));
        }
        for (const QString &item : std::as_const(items)) {
            int month = 0;
            // Months are not counted from the end, so "1-" is skipped here although it is valid
            // for days.
            if (readSignedNumber(item, &month) && month >= 1 && month <= 12) {
                recurrence->addYearlyMonth(short(month));
            }
        }
        break;
    case YearlyDay:
        recurrence->setYearly(frequency);
        if (items.isEmpty() && startDate.isValid()) {
            recurrence->addYearlyDay(startDate.dayOfYear());
        }
        for (const QString &item : std::as_const(items)) {
            int day = 0;
            // Day 366 is let through although only leap years have it. Negative numbers count from
            // the end of the year.
            if (readSignedNumber(item, &day) && day != 0 && day >= -366 && day <= 366) {
                recurrence->addYearlyDay(day);
            }
        }
        break;
    case Unknown:
        break;
    }

    if (end.startsWith(QLatin1Char('#'))) {
        const int count = end.mid(1).toInt(&ok);
        // A count of 0 or one that cannot be read sets no duration, so the rule gets no limit
        // here.
        if (ok && count > 0) {
            recurrence->setDuration(count);
        }
    } else if (end.contains(QLatin1Char('T'))) {
        const QDateTime until = ISOToQDateTime(end);
        if (until.isValid()) {
            recurrence->setEndDateTime(until);
        }
    }
}

// Builds an event that is not yet in any calendar; merge() decides later whether it is kept. The
// order of the steps matters where one uses the result of another: the dates come before the rule,
// and all descriptions before the summary that may be taken from them.
QSharedPointer<Event> VCalFormatPrivate::VEventToEvent(VObject *vevent)
{
    QSharedPointer<Event> event(new Event);
    if (!vevent) {
        return event;
    }
    if (VObject *created = findProperty(vevent, "DCREATED")) {
        const QDateTime dt = dateTimeOf(created);
        if (dt.isValid()) {
            event->setCreated(dt);
        }
    }
    if (VObject *uid = findProperty(vevent, "UID")) {
        const QString text = textOf(uid);
        // An empty UID is ignored so that it cannot overwrite the uid the new event has and make
        // unrelated events look like duplicates in merge().
        if (!text.isEmpty()) {
            event->setUid(text);
        }
    }
    event->setRevision(0);
    if (VObject *sequence = findProperty(vevent, "SEQUENCE")) {
        // merge() compares this number when two events share an id. A missing or unreadable
        // SEQUENCE counts as 0.
        event->setRevision(atoiLike(valueBytes(sequence)));
    }
    const QDateTime lastModified = findProperty(vevent, "LAST-MODIFIED")
            ? dateTimeOf(findProperty(vevent, "LAST-MODIFIED"))
            : QDateTime();
    event->setLastModified(lastModified.isValid() ? lastModified : QDateTime::currentDateTimeUtc());
    readOrganizer(event, vevent);
    readAttendees(event, vevent);

    // vCalendar has no dates without time: midnight at both ends marks an all-day event, and
    // its end, the midnight after its last day, is exclusive.
    VObject *startProperty = findProperty(vevent, "DTSTART");
    VObject *endProperty = findProperty(vevent, "DTEND");
    QDateTime start = startProperty ? dateTimeOf(startProperty) : QDateTime();
    QDateTime end = endProperty ? dateTimeOf(endProperty) : QDateTime();
    // Asks whether the property exists, not whether it could be read: a damaged DTSTART stays
    // unset instead of silently taking the end's value.
    if (!startProperty) {
        start = end;
    }
    if (!endProperty) {
        end = start;
    }
    const bool allDay = isMidnight(start) && isMidnight(end);
    // The event stores its last day itself: from 4 July 00:00 to 6 July 00:00 covers the 4th and
    // 5th, so the end moves back to the 5th. When both ends are the same midnight, the event is a
    // single day and nothing is moved.
    if (allDay && end.date() > start.date()) {
        end = DateTimeUtils::addDays(end, -1);
    }
    // Unreadable times are left unset rather than stored as invalid values.
    if (start.isValid()) {
        event->setDtStart(start);
    }
    if (end.isValid()) {
        event->setDtEnd(end);
    }
    event->setAllDay(allDay);

    if (VObject *rrule = findProperty(vevent, "RRULE")) {
        readRecurrence(event, textOf(rrule));
    }
    if (VObject *exdate = findProperty(vevent, "EXDATE")) {
        readExDates(event, exdate);
    }

    if (VObject *summary = findProperty(vevent, "SUMMARY")) {
        const QString text = textOf(summary);
        event->setSummary(text, Qt::mightBeRichText(text));
    }
    // Every DESCRIPTION counts; later ones are appended on a new line.
    VPropertyIterator it(vevent);
    while (it.hasNext()) {
        VObject *property = it.next();
        if (!nameIs(property, "DESCRIPTION")) {
            continue;
        }
        QString text = textOf(property);
        // setDescription() replaces the text, so the earlier part is put in front, and whether it
        // is rich text is judged anew for the whole.
        if (!event->description().isEmpty()) {
            text = event->description() + QLatin1Char('\n') + text;
        }
        event->setDescription(text, Qt::mightBeRichText(text));
    }
    if (VObject *location = findProperty(vevent, "LOCATION")) {
        const QString text = textOf(location);
        event->setLocation(text, Qt::mightBeRichText(text));
    }
    // An event with only a description would have no title. The text moves to the summary on a
    // single line, and the description is emptied so it is not held twice.
    if (event->summary().isEmpty() && !event->description().isEmpty()) {
        event->setSummary(event->description().simplified());
        event->setDescription(QString());
    }

    const QString secrecy =
            findProperty(vevent, "CLASS") ? textOf(findProperty(vevent, "CLASS")) : QString();
    // The match is exact, and every other value, including a missing CLASS, makes the event
    // public.
    if (secrecy == QLatin1String("PRIVATE")) {
        event->setSecrecy(Incidence::SecrecyPrivate);
    } else if (secrecy == QLatin1String("CONFIDENTIAL")) {
        event->setSecrecy(Incidence::SecrecyConfidential);
    } else {
        event->setSecrecy(Incidence::SecrecyPublic);
    }

    if (VObject *categories = findProperty(vevent, "CATEGORIES")) {
        // vCalendar separates categories with ";" (joined so by the parser); some use ",".
        static const QRegularExpression separator(QStringLiteral("[;,]"));
        event->setCategories(textOf(categories).split(separator, Qt::SkipEmptyParts));
    }

    VPropertyIterator attachments(vevent);
    while (attachments.hasNext()) {
        VObject *property = attachments.next();
        if (!nameIs(property, "ATTACH")) {
            continue;
        }
        // A raw value is the attached content itself and is stored as decoded data; any other kind
        // is taken as text that refers to the content.
        if (valueKind(property) == VRawValue) {
            Attachment attachment;
            attachment.setDecodedData(valueBytes(property));
            event->addAttachment(attachment);
        } else {
            event->addAttachment(Attachment(textOf(property), QString()));
        }
    }

    if (VObject *resources = findProperty(vevent, "RESOURCES")) {
        event->setResources(textOf(resources).split(QLatin1Char(';')));
    }

    readAlarms(event, vevent);

    if (VObject *priority = findProperty(vevent, "PRIORITY")) {
        event->setPriority(atoiLike(valueBytes(priority)));
    }
    if (VObject *transparency = findProperty(vevent, "TRANSP")) {
        // Only the number 1 means transparent. Words such as "TRANSPARENT" are read as 0 by
        // atoiLike() and give an opaque event, as do larger numbers.
        event->setTransparency(atoiLike(valueBytes(transparency)) == 1 ? Event::Transparent
                                                                       : Event::Opaque);
    }
    if (VObject *related = findProperty(vevent, "RELATED-TO")) {
        event->setRelatedTo(textOf(related), Incidence::RelTypeParent);
        // Queued for resolveRelations(), which runs once the whole file is merged; merge() takes
        // the event off the list if it is not kept.
        eventsRelate.append(event);
    }
    readCustomProperties(vevent, event);
    return event;
}

// Follows the pattern of VEventToEvent(), but a to-do may lack either date, uses only its first
// DESCRIPTION and never turns it into a summary.
QSharedPointer<Todo> VCalFormatPrivate::VTodoToEvent(VObject *vtodo)
{
    QSharedPointer<Todo> todo(new Todo);
    if (!vtodo) {
        return todo;
    }
    if (VObject *created = findProperty(vtodo, "DCREATED")) {
        const QDateTime dt = dateTimeOf(created);
        if (dt.isValid()) {
            todo->setCreated(dt);
        }
    }
    if (VObject *uid = findProperty(vtodo, "UID")) {
        const QString text = textOf(uid);
        if (!text.isEmpty()) {
            todo->setUid(text);
        }
    }
    const QDateTime lastModified = findProperty(vtodo, "LAST-MODIFIED")
            ? dateTimeOf(findProperty(vtodo, "LAST-MODIFIED"))
            : QDateTime();
    todo->setLastModified(lastModified.isValid() ? lastModified : QDateTime::currentDateTimeUtc());
    readOrganizer(todo, vtodo);
    readAttendees(todo, vtodo);

    if (VObject *description = findProperty(vtodo, "DESCRIPTION")) {
        const QString text = textOf(description);
        todo->setDescription(text, Qt::mightBeRichText(text));
    }
    if (VObject *summary = findProperty(vtodo, "SUMMARY")) {
        const QString text = textOf(summary);
        todo->setSummary(text, Qt::mightBeRichText(text));
    }
    if (VObject *location = findProperty(vtodo, "LOCATION")) {
        const QString text = textOf(location);
        todo->setLocation(text, Qt::mightBeRichText(text));
    }
    if (VObject *status = findProperty(vtodo, "STATUS")) {
        todo->setCompleted(textOf(status) == QLatin1String("COMPLETED"));
    } else {
        todo->setCompleted(false);
    }
    if (VObject *completed = findProperty(vtodo, "COMPLETED")) {
        // Comes after STATUS on purpose: the other way round, setCompleted(false) for a to-do
        // without STATUS would follow the completion time and could undo it.
        const QDateTime dt = dateTimeOf(completed);
        if (dt.isValid()) {
            todo->setCompleted(dt);
        }
    }
    if (VObject *priority = findProperty(vtodo, "PRIORITY")) {
        todo->setPriority(atoiLike(valueBytes(priority)));
    }

    // As for events: midnight at every given end marks an all-day to-do.
    VObject *dueProperty = findProperty(vtodo, "DUE");
    VObject *startProperty = findProperty(vtodo, "DTSTART");
    const QDateTime due = dueProperty ? dateTimeOf(dueProperty) : QDateTime();
    const QDateTime start = startProperty ? dateTimeOf(startProperty) : QDateTime();
    // An end that is missing or unreadable has no say, but at least one must be readable. A due
    // time of midnight alone makes an all-day to-do; with a start at 09:00 it does not. The due
    // date is not moved back by a day as an event's end is.
    const bool allDay = (due.isValid() || start.isValid()) && (!due.isValid() || isMidnight(due))
            && (!start.isValid() || isMidnight(start));
    if (due.isValid()) {
        todo->setDtDue(due, true);
    }
    if (start.isValid()) {
        todo->setDtStart(start);
    }
    todo->setAllDay(allDay);

    if (VObject *rrule = findProperty(vtodo, "RRULE")) {
        readRecurrence(todo, textOf(rrule));
    }
    if (VObject *exdate = findProperty(vtodo, "EXDATE")) {
        readExDates(todo, exdate);
    }
    readAlarms(todo, vtodo);
    if (VObject *related = findProperty(vtodo, "RELATED-TO")) {
        todo->setRelatedTo(textOf(related), Incidence::RelTypeParent);
        todosRelate.append(todo);
    }
    const QString secrecy =
            findProperty(vtodo, "CLASS") ? textOf(findProperty(vtodo, "CLASS")) : QString();
    if (secrecy == QLatin1String("PRIVATE")) {
        todo->setSecrecy(Incidence::SecrecyPrivate);
    } else if (secrecy == QLatin1String("CONFIDENTIAL")) {
        todo->setSecrecy(Incidence::SecrecyConfidential);
    } else {
        todo->setSecrecy(Incidence::SecrecyPublic);
    }
    if (VObject *categories = findProperty(vtodo, "CATEGORIES")) {
        static const QRegularExpression separator(QStringLiteral("[;,]"));
        todo->setCategories(textOf(categories).split(separator, Qt::SkipEmptyParts));
    }
    return todo;
}

} // namespace Ordalis
