// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "attachment.h"
#include "attendee.h"
#include "calendar.h"
#include "calformat.h"
#include "conference.h"
#include "customproperties.h"
#include "duration.h"
#include "event.h"
#include "freebusy.h"
#include "freebusyperiod.h"
#include "icalwriter_p.h"
#include "incidence.h"
#include "journal.h"
#include "limits_p.h"
#include "ordalislogging_p.h"
#include "period.h"
#include "person.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "todo.h"

#include <QMap>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Ordalis {

namespace {

const QByteArray VolatilePrefix = QByteArrayLiteral("X-MOR-VOLATILE");
const QByteArray AllDayEventName = QByteArrayLiteral("X-MICROSOFT-CDO-ALLDAYEVENT");
const QByteArray DtRecurrenceName = QByteArrayLiteral("X-MOR-ORDAXEL-DTRECURRENCE");
const QByteArray ImplementationVersionName = QByteArrayLiteral("X-MOR-ICAL-IMPLEMENTATION-VERSION");
// libical's own diagnostics: they describe a file that was read, not data of the user.
const QByteArray LibicalErrorName = QByteArrayLiteral("X-LIC-ERROR");

bool isControl(uchar c)
{
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f;
}

/**
 * @p text as UTF-8 for a TEXT or X- value or a parameter. libical escapes line breaks, but
 * passes other control characters through, which strict readers reject and some treat as line
 * ends: a CR (alone or before LF) becomes a line break, the others are dropped.
 */
QByteArray textBytes(const QString &text, const char *what)
{
    QByteArray bytes = text.toUtf8();
    const auto firstControl =
            std::find_if(bytes.cbegin(), bytes.cend(), [](char c) { return isControl(uchar(c)); });
    if (firstControl == bytes.cend()) {
        return bytes;
    }
    QByteArray clean;
    clean.reserve(bytes.size());
    int dropped = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes.at(i));
        if (c == '\r') {
            if (i + 1 >= bytes.size() || bytes.at(i + 1) != '\n') {
                clean.append('\n');
            }
        } else if (isControl(c)) {
            ++dropped;
        } else {
            clean.append(char(c));
        }
    }
    if (dropped > 0) {
        qCWarning(ORDALIS_LOG) << "Removed" << dropped << "control characters from" << what;
    }
    return clean;
}

/**
 * A value libical writes as it is (an extension STATUS): one line, so line breaks become
 * spaces and other control characters go.
 */
QByteArray tokenBytes(const QString &text, const char *what)
{
    QByteArray bytes = textBytes(text, what);
    bytes.replace('\n', ' ');
    return bytes;
}

/** A URI or calendar address for libical, which writes such values unescaped. */
QByteArray uriBytes(const QString &uri, const char *what)
{
    QByteArray bytes = uri.toUtf8();
    const auto firstControl = std::find_if(bytes.cbegin(), bytes.cend(), [](char c) {
        return isControl(uchar(c)) || c == '\n' || c == '\t';
    });
    if (firstControl == bytes.cend()) {
        return bytes;
    }
    QByteArray clean;
    clean.reserve(bytes.size() + 16);
    for (const char c : std::as_const(bytes)) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f) {
            clean.append('%');
            clean.append(QByteArray::number(u, 16).rightJustified(2, '0').toUpper());
        } else {
            clean.append(c);
        }
    }
    qCWarning(ORDALIS_LOG) << "Percent-encoded control characters in" << what;
    return clean;
}

/** Stored base64 text reduced to the base64 alphabet: anything else could end the line. */
QByteArray base64Bytes(const QByteArray &data)
{
    const auto isBase64 = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '+' || c == '/' || c == '=';
    };
    if (std::all_of(data.cbegin(), data.cend(), isBase64)) {
        return data;
    }
    QByteArray clean;
    clean.reserve(data.size());
    std::copy_if(data.cbegin(), data.cend(), std::back_inserter(clean), isBase64);
    qCWarning(ORDALIS_LOG) << "Removed" << data.size() - clean.size()
                           << "bytes that are not base64 from an inline attachment";
    return clean;
}

/** Dates libical can write: it prints the year with four digits. */
bool inFormatRange(const QDate &date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

bool isUtc(const QDateTime &dt)
{
    switch (dt.timeSpec()) {
    case Qt::UTC:
        return true;
    case Qt::OffsetFromUTC:
        return dt.offsetFromUtc() == 0;
    case Qt::TimeZone: {
        static const QTimeZone utc = QTimeZone::utc();
        return dt.timeZone() == utc;
    }
    case Qt::LocalTime:
        break;
    }
    return false;
}

void addTextProperty(icalcomponent *parent, icalproperty *(*create)(const char *),
                     const QString &text, const char *what)
{
    icalcomponent_add_property(parent, create(textBytes(text, what).constData()));
}

void addXParameter(icalproperty *property, const char *name, const QByteArray &value)
{
    icalparameter *param = icalparameter_new_x(value.constData());
    icalparameter_set_xname(param, name);
    icalproperty_add_parameter(property, param);
}

icalproperty *newXProperty(const QByteArray &name, const QByteArray &value)
{
    icalproperty *p = icalproperty_new_x(value.constData());
    icalproperty_set_x_name(p, name.constData());
    return p;
}

/** Splits parameter text at ";" outside double quotes. */
QList<QStringView> splitParameters(QStringView text)
{
    QList<QStringView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(';') && !quoted) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    return parts;
}

/**
 * One parameter value as libical's text form gave it: quotes around each comma-separated
 * value removed and the caret escapes decoded, so that libical, which quotes and escapes again
 * when writing, does not add a layer on each round trip.
 */
QString decodeParameterValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('^') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
                out.append(QLatin1Char('\n'));
                ++i;
            } else if (next == QLatin1Char('\'')) {
                out.append(QLatin1Char('"'));
                ++i;
            } else if (next == QLatin1Char('^')) {
                out.append(QLatin1Char('^'));
                ++i;
            } else {
                out.append(c);
            }
        } else {
            out.append(c);
        }
    }
    Q_UNUSED(quoted)
    return out;
}

/** A parameter from "NAME=value" text; null when it names no parameter libical can hold. */
icalparameter *parameterFromText(QStringView part)
{
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        return nullptr;
    }
    const QByteArray name = part.left(eq).trimmed().toLatin1().toUpper();
    // libical writes the name as it is: only a name of the iCalendar alphabet keeps the line.
    const bool validName = std::all_of(name.cbegin(), name.cend(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!validName) {
        return nullptr;
    }
    const QByteArray value = textBytes(decodeParameterValue(part.mid(eq + 1)), "a parameter");
    const icalparameter_kind kind = icalparameter_string_to_kind(name.constData());
    icalparameter *param = nullptr;
    if (kind == ICAL_X_PARAMETER) {
        param = icalparameter_new_x(value.constData());
        icalparameter_set_xname(param, name.constData());
    } else if (kind == ICAL_IANA_PARAMETER) {
        param = icalparameter_new_iana(value.constData());
        icalparameter_set_iana_name(param, name.constData());
    } else if (kind != ICAL_NO_PARAMETER && kind != ICAL_ANY_PARAMETER) {
        param = icalparameter_new_from_value_string(kind, value.constData());
    }
    if (!param) {
        icalerror_clear_errno();
    }
    return param;
}

/**
 * The container's X- properties in name order, without the volatile ones, libical's
 * diagnostics and the names in @p skip. @p override replaces the value of one name.
 */
void writeCustomPropertiesImpl(icalcomponent *parent, const CustomProperties *properties,
                               bool withParameters,
                               std::initializer_list<const QByteArray *> skip = {},
                               const QByteArray &overrideName = QByteArray(),
                               const QString &overrideValue = QString())
{
    const QMap<QByteArray, QString> map = properties->customProperties();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QByteArray &name = it.key();
        // Volatile properties are run-time markers, never written, not even for alarms.
        if (name.startsWith(VolatilePrefix) || name == LibicalErrorName) {
            continue;
        }
        if (std::any_of(skip.begin(), skip.end(),
                        [&name](const QByteArray *s) { return *s == name; })) {
            continue;
        }
        const QString &value =
                (!overrideName.isEmpty() && name == overrideName) ? overrideValue : it.value();
        icalproperty *p = newXProperty(name, textBytes(value, name.constData()));
        if (withParameters) {
            const QString parameters = properties->nonMORCustomPropertyParameters(name);
            if (!parameters.isEmpty()) {
                for (const QStringView part : splitParameters(parameters)) {
                    if (icalparameter *param = parameterFromText(part)) {
                        icalproperty_add_parameter(p, param);
                    }
                }
            }
        }
        icalcomponent_add_property(parent, p);
    }
}

icalparameter_partstat partStat(Attendee::PartStat status)
{
    switch (status) {
    case Attendee::Accepted:
        return ICAL_PARTSTAT_ACCEPTED;
    case Attendee::Declined:
        return ICAL_PARTSTAT_DECLINED;
    case Attendee::Tentative:
        return ICAL_PARTSTAT_TENTATIVE;
    case Attendee::Delegated:
        return ICAL_PARTSTAT_DELEGATED;
    case Attendee::Completed:
        return ICAL_PARTSTAT_COMPLETED;
    case Attendee::InProcess:
        return ICAL_PARTSTAT_INPROCESS;
    case Attendee::NeedsAction:
    case Attendee::None:
        break;
    }
    return ICAL_PARTSTAT_NEEDSACTION;
}

icalparameter_role role(Attendee::Role r)
{
    switch (r) {
    case Attendee::OptParticipant:
        return ICAL_ROLE_OPTPARTICIPANT;
    case Attendee::NonParticipant:
        return ICAL_ROLE_NONPARTICIPANT;
    case Attendee::Chair:
        return ICAL_ROLE_CHAIR;
    case Attendee::ReqParticipant:
        break;
    }
    return ICAL_ROLE_REQPARTICIPANT;
}

icalparameter_cutype cuType(Attendee::CuType type)
{
    switch (type) {
    case Attendee::Group:
        return ICAL_CUTYPE_GROUP;
    case Attendee::Resource:
        return ICAL_CUTYPE_RESOURCE;
    case Attendee::Room:
        return ICAL_CUTYPE_ROOM;
    case Attendee::Unknown:
        return ICAL_CUTYPE_UNKNOWN;
    case Attendee::Individual:
        break;
    }
    return ICAL_CUTYPE_INDIVIDUAL;
}

icalproperty_status status(Incidence::Status s)
{
    switch (s) {
    case Incidence::StatusTentative:
        return ICAL_STATUS_TENTATIVE;
    case Incidence::StatusConfirmed:
        return ICAL_STATUS_CONFIRMED;
    case Incidence::StatusCompleted:
        return ICAL_STATUS_COMPLETED;
    case Incidence::StatusNeedsAction:
        return ICAL_STATUS_NEEDSACTION;
    case Incidence::StatusCanceled:
        return ICAL_STATUS_CANCELLED;
    case Incidence::StatusInProcess:
        return ICAL_STATUS_INPROCESS;
    case Incidence::StatusDraft:
        return ICAL_STATUS_DRAFT;
    case Incidence::StatusFinal:
        return ICAL_STATUS_FINAL;
    case Incidence::StatusNone:
    case Incidence::StatusX:
        break;
    }
    return ICAL_STATUS_NONE;
}

icalparameter_fbtype fbType(FreeBusyPeriod::FreeBusyType type)
{
    switch (type) {
    case FreeBusyPeriod::FbFree:
        return ICAL_FBTYPE_FREE;
    case FreeBusyPeriod::FbBusy:
        return ICAL_FBTYPE_BUSY;
    case FreeBusyPeriod::FbBusyUnavailable:
        return ICAL_FBTYPE_BUSYUNAVAILABLE;
    case FreeBusyPeriod::FbBusyTentative:
        return ICAL_FBTYPE_BUSYTENTATIVE;
    case FreeBusyPeriod::FbUnknown:
        return ICAL_FBTYPE_X;
    }
    return ICAL_FBTYPE_NONE;
}

/** The date-time expressed so that libical can write it: UTC when it is UTC-like. */
icaltimetype timeValue(const QDateTime &dt)
{
    return ICalWriter::writeICalDateTime(dt, false);
}

/**
 * How a zoned date-time is written: its zone, or none for UTC-like and local values. A zone
 * for which no VTIMEZONE can be built has @p dt converted to UTC, so that the instant survives.
 */
QTimeZone zoneFor(QDateTime &dt)
{
    if (dt.timeSpec() == Qt::LocalTime || isUtc(dt)) {
        return QTimeZone();
    }
    QTimeZone zone = dt.timeZone();
    if (!zone.isValid()) {
        qCWarning(ORDALIS_LOG) << "A date-time's zone cannot be written; writing it in UTC";
        dt = dt.toUTC();
        return QTimeZone();
    }
    return zone;
}

void addTzid(icalproperty *p, const QTimeZone &zone, ICalWriter::TimeZoneList *tzUsedList)
{
    if (!zone.isValid()) {
        return;
    }
    if (tzUsedList && !tzUsedList->contains(zone)) {
        tzUsedList->append(zone);
    }
    icalproperty_add_parameter(p, icalparameter_new_tzid(zone.id().constData()));
}

/** Copies what fits of @p values in [@p min, @p max] (zero excluded when asked) into @p out. */
void copyByList(short *out, int size, const QList<int> &values, int min, int max, bool zeroOk,
                const char *name)
{
    int n = 0;
    bool dropped = false;
    for (const int v : values) {
        if (v < min || v > max || (!zeroOk && v == 0)) {
            dropped = true;
            continue;
        }
        if (n >= size - 1) {
            dropped = true;
            break;
        }
        out[n++] = short(v);
    }
    out[n] = ICAL_RECURRENCE_ARRAY_MAX;
    if (dropped) {
        qCWarning(ORDALIS_LOG) << "Recurrence rule:" << name
                               << "values out of range or beyond what can be written were left out";
    }
}

} // namespace

icalcomponent *ICalWriter::writeCalendar(const QSharedPointer<Calendar> &calendar) const
{
    icalcomponent *cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    addTextProperty(cal, icalproperty_new_prodid, CalFormat::productId(), "PRODID");
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal, newXProperty(ImplementationVersionName, "1.0"));
    if (calendar) {
        writeCustomPropertiesImpl(cal, calendar.data(), true, {&ImplementationVersionName});
    }
    return cal;
}

icalcomponent *ICalWriter::writeIncidence(const QSharedPointer<IncidenceBase> &incidence,
                                          iTIPMethod method, TimeZoneList *tzUsedList)
{
    if (!incidence) {
        return nullptr;
    }
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        return writeEvent(incidence.staticCast<Event>(), tzUsedList);
    case IncidenceBase::TypeTodo:
        return writeTodo(incidence.staticCast<Todo>(), tzUsedList);
    case IncidenceBase::TypeJournal:
        return writeJournal(incidence.staticCast<Journal>(), tzUsedList);
    case IncidenceBase::TypeFreeBusy:
        return writeFreeBusy(incidence.staticCast<FreeBusy>(), method);
    }
    return nullptr;
}

namespace {

void writeIncidenceBase(icalcomponent *parent, IncidenceBase *incidence,
                        std::initializer_list<const QByteArray *> skip = {},
                        const QByteArray &overrideName = QByteArray(),
                        const QString &overrideValue = QString())
{
    const Person organizer = incidence->organizer();
    if (!organizer.isEmpty()) {
        if (icalproperty *p = ICalWriter::writeOrganizer(organizer)) {
            icalcomponent_add_property(parent, p);
        }
    }

    // DTSTAMP is required in every component; an object that never got a modification time
    // is stamped now.
    const QDateTime stamp = incidence->lastModified();
    icalproperty *dtstamp = ICalWriter::writeDateTimeProperty(
            ICAL_DTSTAMP_PROPERTY, stamp.isValid() ? stamp : QDateTime::currentDateTimeUtc());
    if (dtstamp) {
        icalcomponent_add_property(parent, dtstamp);
    }

    if (incidence->attendeeCount() > 0) {
        const QList<Attendee> attendees = incidence->attendees();
        for (const Attendee &attendee : attendees) {
            if (icalproperty *p = ICalWriter::writeAttendee(attendee)) {
                icalcomponent_add_property(parent, p);
            }
        }
    }
    const QStringList contacts = incidence->contacts();
    for (const QString &contact : contacts) {
        addTextProperty(parent, icalproperty_new_contact, contact, "CONTACT");
    }
    const QStringList comments = incidence->comments();
    for (const QString &comment : comments) {
        addTextProperty(parent, icalproperty_new_comment, comment, "COMMENT");
    }
    const QUrl url = incidence->url();
    if (url.isValid()) {
        icalcomponent_add_property(
                parent,
                icalproperty_new_url(
                        uriBytes(url.toString(QUrl::FullyEncoded), "URL").constData()));
    }
    writeCustomPropertiesImpl(parent, incidence, true, skip, overrideName, overrideValue);
}

void addDateTime(icalcomponent *parent, icalproperty_kind kind, const QDateTime &dt,
                 ICalWriter::TimeZoneList *tzUsedList)
{
    if (icalproperty *p = ICalWriter::writeDateTimeProperty(kind, dt, tzUsedList)) {
        icalcomponent_add_property(parent, p);
    }
}

void addDate(icalcomponent *parent, icalproperty *(*create)(icaltimetype), const QDate &date)
{
    if (!inFormatRange(date)) {
        qCWarning(ORDALIS_LOG) << "Left out a date outside the years 1 to 9999";
        return;
    }
    icalcomponent_add_property(parent, create(ICalWriter::writeICalDate(date)));
}

icalproperty *newExdate(icaltimetype t)
{
    return icalproperty_new_exdate(t);
}

icalproperty *newRdate(icaltimetype t)
{
    icaldatetimeperiodtype v;
    v.time = t;
    v.period = icalperiodtype_null_period();
    return icalproperty_new_rdate(v);
}

icalproperty *newDtstart(icaltimetype t)
{
    return icalproperty_new_dtstart(t);
}

icalproperty *newDtend(icaltimetype t)
{
    return icalproperty_new_dtend(t);
}

icalproperty *newDue(icaltimetype t)
{
    return icalproperty_new_due(t);
}

/** An RDATE for a period: the start keeps its zone, and the end is given in the same one. */
icalproperty *writePeriodRdate(const Period &period, ICalWriter::TimeZoneList *tzUsedList)
{
    QDateTime start = period.start();
    if (!start.isValid() || !inFormatRange(start.date())) {
        return nullptr;
    }
    const QTimeZone zone = zoneFor(start);
    icaldatetimeperiodtype v;
    v.time = icaltime_null_time();
    v.period = icalperiodtype_null_period();
    v.period.start = timeValue(start);
    if (period.hasDuration()) {
        v.period.duration = ICalWriter::writeICalDuration(period.duration());
    } else {
        QDateTime end = period.end();
        if (zone.isValid()) {
            end = end.toTimeZone(zone);
        } else if (isUtc(start)) {
            end = end.toUTC();
        } else {
            end = end.toLocalTime();
        }
        if (!end.isValid() || !inFormatRange(end.date())) {
            return nullptr;
        }
        v.period.end = timeValue(end);
    }
    icalproperty *p = icalproperty_new_rdate(v);
    addTzid(p, zone, tzUsedList);
    return p;
}

void writeIncidenceCommon(icalcomponent *parent, const QSharedPointer<Incidence> &incidence,
                          ICalWriter::TimeZoneList *tzUsedList,
                          std::initializer_list<const QByteArray *> skip = {},
                          const QByteArray &overrideName = QByteArray(),
                          const QString &overrideValue = QString())
{
    // The uid of a scheduling copy travels in a custom property; setting only what changes
    // keeps a save from notifying the calendar about nothing.
    const QString uid = incidence->uid();
    const QString schedulingId = incidence->schedulingID();
    if (schedulingId != uid) {
        if (incidence->customProperty("ORDAXEL", "ID") != uid) {
            incidence->setCustomProperty("ORDAXEL", "ID", uid);
        }
    } else {
        incidence->removeCustomProperty("ORDAXEL", "ID");
    }

    writeIncidenceBase(parent, incidence.data(), skip, overrideName, overrideValue);

    addDateTime(parent, ICAL_CREATED_PROPERTY, incidence->created(), nullptr);
    if (!schedulingId.isEmpty()) {
        addTextProperty(parent, icalproperty_new_uid, schedulingId, "UID");
    }
    if (incidence->revision() >= 1) {
        icalcomponent_add_property(parent, icalproperty_new_sequence(incidence->revision()));
    }
    if (incidence->lastModified().isValid()) {
        addDateTime(parent, ICAL_LASTMODIFIED_PROPERTY, incidence->lastModified(), nullptr);
    }

    const auto addRichText = [parent](icalproperty *(*create)(const char *), const QString &text,
                                      bool rich, const char *what) {
        if (text.isEmpty()) {
            return;
        }
        icalproperty *p = create(textBytes(text, what).constData());
        if (rich) {
            addXParameter(p, "X-MOR-TEXTFORMAT", "HTML");
        }
        icalcomponent_add_property(parent, p);
    };
    addRichText(icalproperty_new_description, incidence->description(),
                incidence->descriptionIsRich(), "DESCRIPTION");
    addRichText(icalproperty_new_summary, incidence->summary(), incidence->summaryIsRich(),
                "SUMMARY");
    addRichText(icalproperty_new_location, incidence->location(), incidence->locationIsRich(),
                "LOCATION");

    if (incidence->status() == Incidence::StatusX) {
        const QString custom = incidence->customStatus();
        if (!custom.isEmpty()) {
            icalproperty *p = icalproperty_new(ICAL_STATUS_PROPERTY);
            icalvalue *v = icalvalue_new_status(ICAL_STATUS_X);
            icalvalue_set_x(v, tokenBytes(custom, "STATUS").constData());
            icalproperty_set_value(p, v);
            icalcomponent_add_property(parent, p);
        }
    } else if (incidence->status() != Incidence::StatusNone) {
        icalcomponent_add_property(parent, icalproperty_new_status(status(incidence->status())));
    }

    switch (incidence->secrecy()) {
    case Incidence::SecrecyPublic:
        break;
    case Incidence::SecrecyConfidential:
        icalcomponent_add_property(parent, icalproperty_new_class(ICAL_CLASS_CONFIDENTIAL));
        break;
    case Incidence::SecrecyPrivate:
    default:
        icalcomponent_add_property(parent, icalproperty_new_class(ICAL_CLASS_PRIVATE));
        break;
    }

    if (!incidence->color().isEmpty()) {
        addTextProperty(parent, icalproperty_new_color, incidence->color(), "COLOR");
    }
    if (incidence->hasGeo()) {
        icalgeotype geo;
        geo.lat = incidence->geoLatitude();
        geo.lon = incidence->geoLongitude();
        icalcomponent_add_property(parent, icalproperty_new_geo(geo));
    }
    if (incidence->priority() >= 1) {
        icalcomponent_add_property(parent, icalproperty_new_priority(incidence->priority()));
    }
    const QString categories = incidence->categories().join(QLatin1Char(','));
    if (!categories.isEmpty()) {
        addTextProperty(parent, icalproperty_new_categories, categories, "CATEGORIES");
    }
    const QString resources = incidence->resources().join(QLatin1Char(','));
    if (!resources.isEmpty()) {
        addTextProperty(parent, icalproperty_new_resources, resources, "RESOURCES");
    }
    const QString relatedTo = incidence->relatedTo(Incidence::RelTypeParent);
    if (!relatedTo.isEmpty()) {
        addTextProperty(parent, icalproperty_new_relatedto, relatedTo, "RELATED-TO");
    }

    if (incidence->hasRecurrenceId()) {
        const QDateTime recurrenceId = incidence->recurrenceId();
        icalproperty *p = nullptr;
        // A recurrence id has the value type of the start it replaces, or peers do not match
        // the exception with its occurrence.
        if (incidence->allDay()) {
            if (inFormatRange(recurrenceId.date())) {
                p = icalproperty_new_recurrenceid(ICalWriter::writeICalDate(recurrenceId.date()));
            }
        } else {
            p = ICalWriter::writeDateTimeProperty(ICAL_RECURRENCEID_PROPERTY, recurrenceId,
                                                  tzUsedList);
        }
        if (p) {
            if (incidence->thisAndFuture()) {
                icalproperty_add_parameter(p, icalparameter_new_range(ICAL_RANGE_THISANDFUTURE));
            }
            icalcomponent_add_property(parent, p);
        }
    }

    // Without rules or dates there is nothing to recur, and asking for the recurrence would
    // give every plain incidence one.
    if (incidence->recurs()) {
        const Recurrence *recurrence = incidence->recurrence();
        const RecurrenceRule::List rRules = recurrence->rRules();
        for (const RecurrenceRule *rule : rRules) {
            if (rule->recurrenceType() == RecurrenceRule::PeriodNone) {
                qCWarning(ORDALIS_LOG) << "Left out a recurrence rule without frequency of" << uid;
                continue;
            }
            icalcomponent_add_property(
                    parent, icalproperty_new_rrule(ICalWriter::writeRecurrenceRule(rule)));
        }
        const RecurrenceRule::List exRules = recurrence->exRules();
        for (const RecurrenceRule *rule : exRules) {
            if (rule->recurrenceType() == RecurrenceRule::PeriodNone) {
                qCWarning(ORDALIS_LOG) << "Left out an exception rule without frequency of" << uid;
                continue;
            }
            icalcomponent_add_property(
                    parent, icalproperty_new_exrule(ICalWriter::writeRecurrenceRule(rule)));
        }
        const QList<QDate> exDates = recurrence->exDates();
        for (const QDate &date : exDates) {
            addDate(parent, newExdate, date);
        }
        const QList<QDateTime> exDateTimes = recurrence->exDateTimes();
        for (const QDateTime &dt : exDateTimes) {
            addDateTime(parent, ICAL_EXDATE_PROPERTY, dt, tzUsedList);
        }
        const QList<QDate> rDates = recurrence->rDates();
        for (const QDate &date : rDates) {
            addDate(parent, newRdate, date);
        }
        const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
        for (const QDateTime &dt : rDateTimes) {
            const Period period = recurrence->rDateTimePeriod(dt);
            if (period.isValid()) {
                if (icalproperty *p = writePeriodRdate(period, tzUsedList)) {
                    icalcomponent_add_property(parent, p);
                }
            } else {
                addDateTime(parent, ICAL_RDATE_PROPERTY, dt, tzUsedList);
            }
        }
    }

    const QList<Attachment> attachments = incidence->attachments();
    for (const Attachment &attachment : attachments) {
        if (icalproperty *p = ICalWriter::writeAttachment(attachment)) {
            icalcomponent_add_property(parent, p);
        }
    }
    const QList<QSharedPointer<Alarm>> alarms = incidence->alarms();
    for (const QSharedPointer<Alarm> &alarm : alarms) {
        if (icalcomponent *a = ICalWriter::writeAlarm(alarm)) {
            icalcomponent_add_component(parent, a);
        }
    }
    const QList<Conference> conferences = incidence->conferences();
    for (const Conference &conference : conferences) {
        if (icalproperty *p = ICalWriter::writeConference(conference)) {
            icalcomponent_add_property(parent, p);
        }
    }

    if (incidence->hasDuration()) {
        icalcomponent_add_property(
                parent,
                icalproperty_new_duration(ICalWriter::writeICalDuration(incidence->duration())));
    }
}

} // namespace

icalcomponent *ICalWriter::writeEvent(const QSharedPointer<Event> &event, TimeZoneList *tzUsedList)
{
    if (!event) {
        return nullptr;
    }
    icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);

    // Producers that mark all-day events with this property read it before their own flag:
    // keep it in step with ours, or a change made here is undone on their side and on ours.
    const bool hasAllDayMarker = !event->nonMORCustomProperty(AllDayEventName).isEmpty();
    writeIncidenceCommon(vevent, event, tzUsedList, {},
                         hasAllDayMarker ? AllDayEventName : QByteArray(),
                         event->allDay() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));

    const QDateTime start = event->dtStart();
    if (start.isValid()) {
        if (event->allDay()) {
            addDate(vevent, newDtstart, start.date());
        } else {
            addDateTime(vevent, ICAL_DTSTART_PROPERTY, start, tzUsedList);
        }
    }
    if (event->hasEndDate()) {
        const QDateTime end = event->dtEnd();
        if (event->allDay()) {
            // DTEND of a DATE value is exclusive.
            addDate(vevent, newDtend, end.date().addDays(1));
        } else if (!identical(end, start)) {
            addDateTime(vevent, ICAL_DTEND_PROPERTY, end, tzUsedList);
        }
    }
    icalcomponent_add_property(vevent,
                               icalproperty_new_transp(event->transparency() == Event::Transparent
                                                               ? ICAL_TRANSP_TRANSPARENT
                                                               : ICAL_TRANSP_OPAQUE));
    return vevent;
}

icalcomponent *ICalWriter::writeTodo(const QSharedPointer<Todo> &todo, TimeZoneList *tzUsedList)
{
    if (!todo) {
        return nullptr;
    }
    icalcomponent *vtodo = icalcomponent_new(ICAL_VTODO_COMPONENT);
    const bool writesDtRecurrence = todo->recurs() && todo->dtRecurrence().isValid();
    // The current occurrence is written from the model field; a stored copy would come twice.
    if (writesDtRecurrence) {
        writeIncidenceCommon(vtodo, todo, tzUsedList, {&DtRecurrenceName});
    } else {
        writeIncidenceCommon(vtodo, todo, tzUsedList);
    }

    if (todo->hasDueDate()) {
        const QDateTime due = todo->dtDue(true);
        if (todo->allDay()) {
            addDate(vtodo, newDue, due.date());
        } else {
            addDateTime(vtodo, ICAL_DUE_PROPERTY, due, tzUsedList);
        }
    }
    if (todo->hasStartDate()) {
        const QDateTime start = todo->dtStart(true);
        if (todo->allDay()) {
            addDate(vtodo, newDtstart, start.date());
        } else {
            addDateTime(vtodo, ICAL_DTSTART_PROPERTY, start, tzUsedList);
        }
    }
    if (todo->isCompleted()) {
        if (!todo->hasCompletedDate()) {
            todo->setCompleted(QDateTime::currentDateTimeUtc());
        }
        const QDateTime completed = todo->completed().toUTC();
        if (inFormatRange(completed.date())) {
            icalcomponent_add_property(vtodo, icalproperty_new_completed(timeValue(completed)));
        }
    }
    icalcomponent_add_property(vtodo, icalproperty_new_percentcomplete(todo->percentComplete()));
    if (todo->isCompleted()) {
        while (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_STATUS_PROPERTY)) {
            icalcomponent_remove_property(vtodo, p);
            icalproperty_free(p);
        }
        icalcomponent_add_property(vtodo, icalproperty_new_status(ICAL_STATUS_COMPLETED));
    }
    // The occurrence the user is at: without it a reload goes back to the first one. A to-do
    // with only a due date keeps its occurrence there too.
    if (writesDtRecurrence) {
        if (icalproperty *p =
                    writeDateTimeProperty(ICAL_X_PROPERTY, todo->dtRecurrence(), tzUsedList)) {
            icalproperty_set_x_name(p, DtRecurrenceName.constData());
            icalcomponent_add_property(vtodo, p);
        }
    }
    return vtodo;
}

icalcomponent *ICalWriter::writeJournal(const QSharedPointer<Journal> &journal,
                                        TimeZoneList *tzUsedList)
{
    if (!journal) {
        return nullptr;
    }
    icalcomponent *vjournal = icalcomponent_new(ICAL_VJOURNAL_COMPONENT);
    writeIncidenceCommon(vjournal, journal, tzUsedList);
    const QDateTime start = journal->dtStart();
    if (start.isValid()) {
        if (journal->allDay()) {
            addDate(vjournal, newDtstart, start.date());
        } else {
            addDateTime(vjournal, ICAL_DTSTART_PROPERTY, start, tzUsedList);
        }
    }
    return vjournal;
}

icalcomponent *ICalWriter::writeFreeBusy(const QSharedPointer<FreeBusy> &freeBusy, iTIPMethod)
{
    if (!freeBusy) {
        return nullptr;
    }
    icalcomponent *vfreebusy = icalcomponent_new(ICAL_VFREEBUSY_COMPONENT);
    writeIncidenceBase(vfreebusy, freeBusy.data());

    addDateTime(vfreebusy, ICAL_DTSTART_PROPERTY, freeBusy->dtStart().toUTC(), nullptr);
    addDateTime(vfreebusy, ICAL_DTEND_PROPERTY, freeBusy->dtEnd().toUTC(), nullptr);
    if (!freeBusy->uid().isEmpty()) {
        addTextProperty(vfreebusy, icalproperty_new_uid, freeBusy->uid(), "UID");
    }

    const QList<FreeBusyPeriod> periods = freeBusy->fullBusyPeriods();
    for (const FreeBusyPeriod &period : periods) {
        const QDateTime start = period.start().toUTC();
        if (!start.isValid() || !inFormatRange(start.date())) {
            continue;
        }
        icalperiodtype value = icalperiodtype_null_period();
        value.start = timeValue(start);
        if (period.hasDuration()) {
            value.duration = writeICalDuration(period.duration());
        } else {
            const QDateTime end = period.end().toUTC();
            if (!end.isValid() || !inFormatRange(end.date())) {
                continue;
            }
            value.end = timeValue(end);
        }
        icalproperty *p = icalproperty_new_freebusy(value);
        icalproperty_add_parameter(p, icalparameter_new_fbtype(fbType(period.type())));
        if (!period.summary().isEmpty()) {
            addXParameter(p, "X-SUMMARY", period.summary().toUtf8().toBase64());
        }
        if (!period.location().isEmpty()) {
            addXParameter(p, "X-LOCATION", period.location().toUtf8().toBase64());
        }
        icalcomponent_add_property(vfreebusy, p);
    }
    return vfreebusy;
}

icalproperty *ICalWriter::writeDateTimeProperty(icalproperty_kind kind, const QDateTime &value,
                                                TimeZoneList *tzUsedList)
{
    if (!value.isValid()) {
        return nullptr;
    }
    QDateTime dt = value;
    switch (kind) {
    case ICAL_CREATED_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
        dt = dt.toUTC();
        break;
    case ICAL_DTEND_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DUE_PROPERTY:
    case ICAL_EXDATE_PROPERTY:
    case ICAL_RECURRENCEID_PROPERTY:
    case ICAL_RDATE_PROPERTY:
    case ICAL_X_PROPERTY:
        break;
    default:
        return nullptr;
    }
    const QTimeZone zone = zoneFor(dt);
    if (!inFormatRange(dt.date())) {
        qCWarning(ORDALIS_LOG) << "Left out" << icalproperty_kind_to_string(kind)
                               << "outside the years 1 to 9999";
        return nullptr;
    }
    const icaltimetype t = timeValue(dt);

    icalproperty *p = nullptr;
    switch (kind) {
    case ICAL_CREATED_PROPERTY:
        p = icalproperty_new_created(t);
        break;
    case ICAL_DTSTAMP_PROPERTY:
        p = icalproperty_new_dtstamp(t);
        break;
    case ICAL_LASTMODIFIED_PROPERTY:
        p = icalproperty_new_lastmodified(t);
        break;
    case ICAL_DTEND_PROPERTY:
        p = icalproperty_new_dtend(t);
        break;
    case ICAL_DTSTART_PROPERTY:
        p = icalproperty_new_dtstart(t);
        break;
    case ICAL_DUE_PROPERTY:
        p = icalproperty_new_due(t);
        break;
    case ICAL_EXDATE_PROPERTY:
        p = icalproperty_new_exdate(t);
        break;
    case ICAL_RECURRENCEID_PROPERTY:
        p = icalproperty_new_recurrenceid(t);
        break;
    case ICAL_RDATE_PROPERTY:
        p = newRdate(t);
        break;
    default:
        p = icalproperty_new(ICAL_X_PROPERTY);
        icalproperty_set_value(p, icalvalue_new_datetime(t));
        break;
    }
    addTzid(p, zone, tzUsedList);
    return p;
}

icaltimetype ICalWriter::writeICalDateTime(const QDateTime &dt, bool dateOnly)
{
    icaltimetype t = icaltime_null_time();
    const QDate date = dt.date();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    if (dateOnly) {
        t.is_date = 1;
        return t;
    }
    const QTime time = dt.time();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    if (isUtc(dt)) {
        t.zone = icaltimezone_get_utc_timezone();
    }
    return t;
}

icaltimetype ICalWriter::writeICalDate(const QDate &date)
{
    icaltimetype t = icaltime_null_date();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    return t;
}

icaldurationtype ICalWriter::writeICalDuration(const Duration &duration)
{
    icaldurationtype d = icaldurationtype_null_duration();
    // In 64 bits: the magnitude of the most negative int does not fit in an int.
    qint64 value = duration.value();
    if (value < 0) {
        d.is_neg = 1;
        value = -value;
    }
    // libical sums a duration into an int seconds count when writing it (and wraps beyond,
    // which can print a long duration as zero): keep within that, as near as it gets.
    const qint64 limit = duration.isDaily() ? INT_MAX / SecsPerDay : INT_MAX;
    if (value > limit) {
        qCWarning(ORDALIS_LOG) << "A duration of" << duration.value()
                               << (duration.isDaily() ? "days" : "seconds")
                               << "is longer than can be written; writing" << limit;
        value = limit;
    }
    if (duration.isDaily()) {
        if (value % 7 == 0) {
            d.weeks = static_cast<unsigned int>(value / 7);
        } else {
            d.days = static_cast<unsigned int>(value);
        }
    } else {
        // Seconds stay seconds: a day or a week of them is not the nominal P1D or P1W, which
        // lasts 23 or 25 hours across a clock change.
        d.hours = static_cast<unsigned int>(value / 3600);
        d.minutes = static_cast<unsigned int>((value % 3600) / 60);
        d.seconds = static_cast<unsigned int>(value % 60);
    }
    return d;
}

icalrecurrencetype ICalWriter::writeRecurrenceRule(const RecurrenceRule *rule)
{
    icalrecurrencetype r;
    icalrecurrencetype_clear(&r);
    if (!rule) {
        return r;
    }
    switch (rule->recurrenceType()) {
    case RecurrenceRule::PeriodSecondly:
        r.freq = ICAL_SECONDLY_RECURRENCE;
        break;
    case RecurrenceRule::PeriodMinutely:
        r.freq = ICAL_MINUTELY_RECURRENCE;
        break;
    case RecurrenceRule::PeriodHourly:
        r.freq = ICAL_HOURLY_RECURRENCE;
        break;
    case RecurrenceRule::PeriodDaily:
        r.freq = ICAL_DAILY_RECURRENCE;
        break;
    case RecurrenceRule::PeriodWeekly:
        r.freq = ICAL_WEEKLY_RECURRENCE;
        break;
    case RecurrenceRule::PeriodMonthly:
        r.freq = ICAL_MONTHLY_RECURRENCE;
        break;
    case RecurrenceRule::PeriodYearly:
        r.freq = ICAL_YEARLY_RECURRENCE;
        break;
    case RecurrenceRule::PeriodNone:
        r.freq = ICAL_NO_RECURRENCE;
        break;
    }

    // libical keeps each list in a fixed array ended by a marker: copy only what fits.
    copyByList(r.by_second, ICAL_BY_SECOND_SIZE, rule->bySeconds(), 0, 60, true, "BYSECOND");
    copyByList(r.by_minute, ICAL_BY_MINUTE_SIZE, rule->byMinutes(), 0, 59, true, "BYMINUTE");
    copyByList(r.by_hour, ICAL_BY_HOUR_SIZE, rule->byHours(), 0, 23, true, "BYHOUR");
    copyByList(r.by_month_day, ICAL_BY_MONTHDAY_SIZE, rule->byMonthDays(), -31, 31, false,
               "BYMONTHDAY");
    copyByList(r.by_year_day, ICAL_BY_YEARDAY_SIZE, rule->byYearDays(), -366, 366, false,
               "BYYEARDAY");
    copyByList(r.by_week_no, ICAL_BY_WEEKNO_SIZE, rule->byWeekNumbers(), -53, 53, false,
               "BYWEEKNO");
    copyByList(r.by_month, ICAL_BY_MONTH_SIZE, rule->byMonths(), 1, 12, false, "BYMONTH");
    copyByList(r.by_set_pos, ICAL_BY_SETPOS_SIZE, rule->bySetPos(), -366, 366, false, "BYSETPOS");

    const QList<RecurrenceRule::WDayPos> byDays = rule->byDays();
    int n = 0;
    bool dropped = false;
    for (const RecurrenceRule::WDayPos &wd : byDays) {
        const int day = wd.day();
        const int pos = wd.pos();
        if (day < 1 || day > 7 || pos < -53 || pos > 53) {
            dropped = true;
            continue;
        }
        if (n >= ICAL_BY_DAY_SIZE - 1) {
            dropped = true;
            break;
        }
        // libical's code: Sunday = 1 ... Saturday = 7, plus 8 times the position.
        const int code = (day % 7) + 1 + 8 * std::abs(pos);
        r.by_day[n++] = short(pos < 0 ? -code : code);
    }
    r.by_day[n] = ICAL_RECURRENCE_ARRAY_MAX;
    if (dropped) {
        qCWarning(ORDALIS_LOG) << "Recurrence rule: BYDAY values out of range or beyond what can"
                                  " be written were left out";
    }

    const int weekStart = rule->weekStart();
    r.week_start = static_cast<icalrecurrencetype_weekday>(
            (weekStart >= 1 && weekStart <= 7 ? weekStart : 1) % 7 + 1);

    const int frequency = rule->frequency();
    if (frequency > 1) {
        if (frequency > SHRT_MAX) {
            qCWarning(ORDALIS_LOG) << "Recurrence rule: INTERVAL" << frequency
                                   << "is more than can be written; writing" << SHRT_MAX;
        }
        r.interval = short(std::min(frequency, int(SHRT_MAX)));
    }

    const int duration = rule->duration();
    if (duration > 0) {
        r.count = duration;
    } else if (duration == 0) {
        const QDateTime end = rule->endDt();
        if (end.isValid()) {
            if (rule->allDay()) {
                QDate date = end.date();
                date = std::clamp(date, QDate(1, 1, 1), QDate(9999, 12, 31));
                r.until = writeICalDate(date);
            } else {
                QDateTime until = end.toUTC();
                // Beyond what the format holds, the bound is as good as the far end.
                if (until.date().year() > 9999) {
                    until = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
                } else if (until.date().year() < 1) {
                    until = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
                }
                r.until = timeValue(until);
            }
        }
    }
    return r;
}

icalproperty *ICalWriter::writeOrganizer(const Person &organizer)
{
    if (organizer.email().isEmpty()) {
        return nullptr;
    }
    icalproperty *p = icalproperty_new_organizer(
            uriBytes(QLatin1String("MAILTO:") + organizer.email(), "ORGANIZER").constData());
    if (!organizer.name().isEmpty()) {
        icalproperty_add_parameter(
                p, icalparameter_new_cn(textBytes(organizer.name(), "CN").constData()));
    }
    return p;
}

icalproperty *ICalWriter::writeAttendee(const Attendee &attendee)
{
    if (attendee.email().isEmpty()) {
        return nullptr;
    }
    icalproperty *p = icalproperty_new_attendee(
            uriBytes(QLatin1String("mailto:") + attendee.email(), "ATTENDEE").constData());
    if (!attendee.name().isEmpty()) {
        icalproperty_add_parameter(
                p, icalparameter_new_cn(textBytes(attendee.name(), "CN").constData()));
    }
    icalproperty_add_parameter(
            p, icalparameter_new_rsvp(attendee.RSVP() ? ICAL_RSVP_TRUE : ICAL_RSVP_FALSE));
    icalproperty_add_parameter(p, icalparameter_new_partstat(partStat(attendee.status())));
    icalproperty_add_parameter(p, icalparameter_new_role(role(attendee.role())));
    icalproperty_add_parameter(p, icalparameter_new_cutype(cuType(attendee.cuType())));
    // Only the stored uid: an address-like fallback would tie attendees to a mailbox.
    if (!attendee.uid().isEmpty()) {
        addXParameter(p, "X-UID", textBytes(attendee.uid(), "X-UID"));
    }
    if (!attendee.delegate().isEmpty()) {
        icalproperty_add_parameter(
                p,
                icalparameter_new_delegatedto(
                        textBytes(attendee.delegate(), "DELEGATED-TO").constData()));
    }
    if (!attendee.delegator().isEmpty()) {
        icalproperty_add_parameter(
                p,
                icalparameter_new_delegatedfrom(
                        textBytes(attendee.delegator(), "DELEGATED-FROM").constData()));
    }
    const QMap<QByteArray, QString> custom = attendee.customProperties().customProperties();
    for (auto it = custom.cbegin(); it != custom.cend(); ++it) {
        if (it.key() == "X-UID" || it.key().startsWith(VolatilePrefix)) {
            continue;
        }
        addXParameter(p, it.key().constData(), textBytes(it.value(), it.key().constData()));
    }
    return p;
}

icalproperty *ICalWriter::writeAttachment(const Attachment &attachment)
{
    if (attachment.isEmpty()) {
        return nullptr;
    }
    icalattach *attach = nullptr;
    if (attachment.isUri()) {
        attach = icalattach_new_from_url(uriBytes(attachment.uri(), "ATTACH").constData());
    } else {
        const QByteArray data = base64Bytes(attachment.data());
        char *copy = static_cast<char *>(std::malloc(size_t(data.size()) + 1));
        if (!copy) {
            qCWarning(ORDALIS_LOG) << "Out of memory for an inline attachment of" << data.size()
                                   << "bytes; left out";
            return nullptr;
        }
        std::memcpy(copy, data.constData(), size_t(data.size()) + 1);
        attach = icalattach_new_from_data(
                copy, [](char *bytes, void *) { std::free(bytes); }, nullptr);
    }
    if (!attach) {
        icalerror_clear_errno();
        return nullptr;
    }
    icalproperty *p = icalproperty_new_attach(attach);
    icalattach_unref(attach);
    if (!attachment.mimeType().isEmpty()) {
        icalproperty_add_parameter(
                p,
                icalparameter_new_fmttype(textBytes(attachment.mimeType(), "FMTTYPE").constData()));
    }
    if (attachment.isBinary()) {
        icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_BINARY));
        icalproperty_add_parameter(p, icalparameter_new_encoding(ICAL_ENCODING_BASE64));
    }
    if (attachment.showInline()) {
        addXParameter(p, "X-CONTENT-DISPOSITION", "inline");
    }
    if (!attachment.label().isEmpty()) {
        addXParameter(p, "X-LABEL", textBytes(attachment.label(), "X-LABEL"));
    }
    if (attachment.isLocal()) {
        addXParameter(p, "X-TESSARC-TYPE", "local");
    }
    return p;
}

icalproperty *ICalWriter::writeConference(const Conference &conference)
{
    const QByteArray uri = uriBytes(conference.uri().toString(QUrl::FullyEncoded), "CONFERENCE");
    if (uri.isEmpty()) {
        // libical drops a CONFERENCE without value when reading: there is nothing to join.
        qCWarning(ORDALIS_LOG) << "Left out a conference without URI";
        return nullptr;
    }
    // libical adds VALUE=URI itself.
    icalproperty *p = icalproperty_new_conference(uri.constData());
    // Written as text: FEATURE is a list, and libical's enumeration holds one value.
    icalparameter *feature = icalparameter_new_feature(ICAL_FEATURE_X);
    icalparameter_set_xvalue(
            feature,
            textBytes(conference.features().join(QLatin1Char(',')), "FEATURE").constData());
    icalproperty_add_parameter(p, feature);
    icalproperty_add_parameter(
            p, icalparameter_new_label(textBytes(conference.label(), "LABEL").constData()));
    if (!conference.language().isEmpty()) {
        icalproperty_add_parameter(
                p,
                icalparameter_new_language(
                        textBytes(conference.language(), "LANGUAGE").constData()));
    }
    return p;
}

icalcomponent *ICalWriter::writeAlarm(const QSharedPointer<Alarm> &alarm)
{
    if (!alarm) {
        return nullptr;
    }
    const QString enabled = alarm->enabled() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (alarm->customProperty("ORDCORE", "ENABLED") != enabled) {
        alarm->setCustomProperty("ORDCORE", "ENABLED", enabled);
    }

    icalcomponent *a = icalcomponent_new(ICAL_VALARM_COMPONENT);
    const auto addUriAttach = [a](const QString &uri, const char *what) {
        icalattach *attach = icalattach_new_from_url(uriBytes(uri, what).constData());
        if (attach) {
            icalcomponent_add_property(a, icalproperty_new_attach(attach));
            icalattach_unref(attach);
        }
    };

    // An empty text reads back as the default it is; written, libical flags it as an error.
    const auto addAlarmText = [a](icalproperty *(*create)(const char *), const QString &text,
                                  const char *what) {
        if (!text.isEmpty()) {
            addTextProperty(a, create, text, what);
        }
    };

    icalproperty_action action = ICAL_ACTION_NONE;
    switch (alarm->type()) {
    case Alarm::Display:
        action = ICAL_ACTION_DISPLAY;
        addAlarmText(icalproperty_new_description, alarm->text(), "DESCRIPTION");
        break;
    case Alarm::Procedure:
        action = ICAL_ACTION_PROCEDURE;
        addUriAttach(alarm->programFile(), "ATTACH");
        if (!alarm->programArguments().isEmpty()) {
            addTextProperty(a, icalproperty_new_description, alarm->programArguments(),
                            "DESCRIPTION");
        }
        break;
    case Alarm::Email: {
        action = ICAL_ACTION_EMAIL;
        const QList<Person> addresses = alarm->mailAddresses();
        for (const Person &person : addresses) {
            if (person.email().isEmpty()) {
                continue;
            }
            icalproperty *p = icalproperty_new_attendee(
                    uriBytes(QLatin1String("MAILTO:") + person.email(), "ATTENDEE").constData());
            if (!person.name().isEmpty()) {
                icalproperty_add_parameter(
                        p, icalparameter_new_cn(textBytes(person.name(), "CN").constData()));
            }
            icalcomponent_add_property(a, p);
        }
        addAlarmText(icalproperty_new_summary, alarm->mailSubject(), "SUMMARY");
        addAlarmText(icalproperty_new_description, alarm->mailText(), "DESCRIPTION");
        const QStringList attachments = alarm->mailAttachments();
        for (const QString &file : attachments) {
            addUriAttach(file, "ATTACH");
        }
        break;
    }
    case Alarm::Audio:
        action = ICAL_ACTION_AUDIO;
        if (!alarm->audioFile().isEmpty()) {
            addUriAttach(alarm->audioFile(), "ATTACH");
        }
        break;
    default:
        qCDebug(ORDALIS_LOG) << "Unknown type of alarm";
        break;
    }
    icalcomponent_add_property(a, icalproperty_new_action(action));

    icaltriggertype trigger;
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    bool triggerValid = true;
    if (alarm->hasTime()) {
        const QDateTime time = alarm->time().toUTC();
        if (time.isValid() && inFormatRange(time.date())) {
            trigger.time = timeValue(time);
        } else {
            triggerValid = false;
        }
    } else {
        trigger.duration = writeICalDuration(alarm->hasStartOffset() ? alarm->startOffset()
                                                                     : alarm->endOffset());
    }
    if (triggerValid) {
        icalproperty *p = icalproperty_new_trigger(trigger);
        if (alarm->hasEndOffset()) {
            icalproperty_add_parameter(p, icalparameter_new_related(ICAL_RELATED_END));
        }
        icalcomponent_add_property(a, p);
    }

    if (alarm->repeatCount() != 0) {
        icalcomponent_add_property(a, icalproperty_new_repeat(alarm->repeatCount()));
        icalcomponent_add_property(
                a, icalproperty_new_duration(writeICalDuration(alarm->snoozeTime())));
    }

    writeCustomPropertiesImpl(a, alarm.data(), false);
    return a;
}

void ICalWriter::writeCustomProperties(icalcomponent *parent, const CustomProperties *properties)
{
    if (parent && properties) {
        writeCustomPropertiesImpl(parent, properties, true);
    }
}

} // namespace Ordalis
