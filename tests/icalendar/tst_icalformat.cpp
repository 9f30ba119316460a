// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "event.h"
#include "exception.h"
#include "freebusy.h"
#include "icalformat.h"
#include "icalreader_p.h"
#include "icaltimezones_p.h"
#include "journal.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"
#include "todo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <libical/ical.h>
#include <libical/icalss.h>

#include <memory>

using namespace Ordalis;

namespace {

// Lets a unique_ptr own a libical tree. Only a root may be held this way: icalcomponent_free()
// releases the sub-components along with it, so pointers taken from inside the tree end with it.
struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Looks up the index file as an anchor and cuts off its last path segment, so
// ".../corpus/INDEX.md" becomes ".../corpus". If the index were moved, the directory would no
// longer be found.
QString corpusDir()
{
    return QFINDTESTDATA("../data/icalendar/corpus/INDEX.md").section(QLatin1Char('/'), 0, -2);
}

// A file that cannot be opened gives the same empty array as an empty file; callers notice it only
// when parsing yields nothing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Upper case makes names that differ only in case the same key on both sides of the comparison.
QString propertyName(icalproperty *p)
{
    return QString::fromUtf8(icalproperty_get_property_name(p)).toUpper();
}

QString parameterName(icalparameter *a)
{
    // Extension parameters all share one kind, so only their own name tells them apart; for the
    // others the name follows from the kind.
    const char *x = icalparameter_get_xname(a);
    return icalparameter_isa(a) == ICAL_X_PARAMETER && x
            ? QString::fromUtf8(x).toUpper()
            : QString::fromUtf8(icalparameter_kind_to_string(icalparameter_isa(a)));
}

// A value the writer leaves out because it is the default.
bool isDefaultValue(const QString &name, const QString &value)
{
    // signatureOf() applies this to input and output alike, so a default that is written on one
    // side only does not count as a difference.
    return (name == QLatin1String("SEQUENCE") && value == QLatin1String("0"))
            || (name == QLatin1String("PRIORITY") && value == QLatin1String("0"))
            || (name == QLatin1String("CLASS") && value == QLatin1String("PUBLIC"));
}

// A parameter the writer may drop without losing anything: the value type is its own choice,
// RELATED=START and RANGE are defaults or model fields, and a TZID of a DATE, an empty one or
// one of a time now written in UTC names no zone.
bool isDroppableParameter(icalparameter *a, icalproperty *p)
{
    switch (icalparameter_isa(a)) {
    case ICAL_VALUE_PARAMETER:
        return true;
    case ICAL_RELATED_PARAMETER:
        // START is what a missing RELATED means, so only RELATED=END carries information.
        return icalparameter_get_related(a) == ICAL_RELATED_START;
    case ICAL_TZID_PARAMETER: {
        const char *tzid = icalparameter_get_tzid(a);
        if (!tzid || !*tzid) {
            return true;
        }
        // A DATE-TIME value can still hold a bare date, which is why its is_date flag is looked at
        // besides the kind of the value. A property without a value counts as having neither, and
        // its TZID is kept.
        icalvalue *v = icalproperty_get_value(p);
        const icalvalue_kind kind = v ? icalvalue_isa(v) : ICAL_NO_VALUE;
        return kind == ICAL_DATE_VALUE
                || (kind == ICAL_DATETIME_VALUE && icalvalue_get_datetime(v).is_date);
    }
    // All other parameters must survive. The case of a time rewritten in UTC is not decided here,
    // since it takes the output as well; losses() handles it.
    default:
        return false;
    }
}

// Joins the parameters in the order they are stored, so two properties with the same parameters in
// a different order give different texts.
QString parameterText(icalproperty *p)
{
    QStringList texts;
    for (icalparameter *a = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); a;
         a = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
        texts.append(QString::fromUtf8(icalparameter_as_ical_string(a)));
    }
    return texts.join(QLatin1Char(';'));
}

// Uses the reader's own date parsing, so the test and the reader agree on what is all-day. No
// zones are passed, as only the flag matters here. A component without DTSTART counts as not
// all-day.
bool isAllDay(icalcomponent *c)
{
    icalproperty *start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    bool isDate = false;
    if (start) {
        ICalReader::readDateTimeProperty(start, nullptr, false, &isDate);
    }
    return isDate;
}

// What a component says, for the loss check: each property name with the names of its
// parameters, and the sub-components with theirs.
struct Signature
{
    // All copies of a property share one entry: the parameters of every ATTENDEE, for instance,
    // end up in one set.
    QMap<QString, QSet<QString>> properties; // property name -> parameter names
    // losses() looks only at whether such a text ends in Z, to recognise a time in UTC.
    QMap<QString, QString> values; // the last value of each property, as text
    // Needed because the maps above merge copies; without it a dropped second SUMMARY would go
    // unnoticed.
    QMap<QString, int> counts;
    // Kept in file order, because losses() pairs the alarms of both sides by position.
    QList<Signature> alarms;
    QStringList others; // sub-components the model has no place for
};

// Reduces a component to what losses() compares. It is run on the input and on the saved output
// with the same filters, so whatever is skipped here can never be reported as lost.
Signature signatureOf(icalcomponent *c)
{
    Signature s;
    // Collected first: looking up a property restarts the component's one iterator.
    QList<icalproperty *> properties;
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        properties.append(p);
    }
    // Both this call and the next look up DTSTART and so move the iterator, which no longer
    // matters once the list is filled.
    const bool allDay = isAllDay(c);
    icalproperty *start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    for (icalproperty *p : std::as_const(properties)) {
        // These are notes libical adds about what it could not parse, not content of the
        // component; countLibicalDrops() counts them separately.
        if (icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY) {
            continue;
        }
        const QString name = propertyName(p);
        const QString value = QString::fromUtf8(icalproperty_get_value_as_string(p));
        if (isDefaultValue(name, value)) {
            continue;
        }
        // An end equal to the start is the event's end without DTEND.
        if (icalproperty_isa(p) == ICAL_DTEND_PROPERTY) {
            // The parameters are compared too: the same clock time with another TZID is a
            // different end and has to be kept.
            if (start && value == QString::fromUtf8(icalproperty_get_value_as_string(start))
                && parameterText(start) == parameterText(p)) {
                continue;
            }
        }
        // Creates the entry even when no parameter follows, so that a bare property is still known
        // to exist.
        QSet<QString> &params = s.properties[name];
        s.values.insert(name, value);
        ++s.counts[name];
        for (icalparameter *a = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); a;
             a = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
            // An all-day exception is named by its date, which has no zone.
            if (icalproperty_isa(p) == ICAL_RECURRENCEID_PROPERTY
                && icalparameter_isa(a) == ICAL_TZID_PARAMETER && allDay) {
                // Skipped on both sides, so the input may name a zone here that the output leaves
                // out.
                continue;
            }
            if (!isDroppableParameter(a, p)) {
                params.insert(parameterName(a));
            }
        }
    }
    for (icalcomponent *sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(sub) == ICAL_VALARM_COMPONENT) {
            // An alarm gets a full signature of its own by recursion; other sub-components are
            // recorded by kind alone, as each of them is going to be reported.
            s.alarms.append(signatureOf(sub));
        } else {
            s.others.append(
                    QString::fromUtf8(icalcomponent_kind_to_string(icalcomponent_isa(sub))));
        }
    }
    return s;
}

int sequenceOf(icalcomponent *c)
{
    icalproperty *p = icalcomponent_get_first_property(c, ICAL_SEQUENCE_PROPERTY);
    // A missing SEQUENCE means 0, so a component without one ranks equal to one that says
    // SEQUENCE:0.
    return p ? icalproperty_get_sequence(p) : 0;
}

// The incidence components of every VCALENDAR in @p root by type, uid and recurrence id,
// resolved the way the reader resolves them (an all-day exception by its date). Of several
// with one key, the one the reader keeps: the highest SEQUENCE, the first of equals.
QMap<QString, icalcomponent *> incidenceComponents(icalcomponent *root)
{
    // The map borrows its pointers from the tree under the root, so the caller must keep that tree
    // alive for as long as it uses the result.
    QMap<QString, icalcomponent *> result;
    QList<icalcomponent *> calendars;
    // One VCALENDAR parses to itself as the root, while several are gathered below an enclosing
    // component; both forms end up in the same list.
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        calendars.append(root);
    } else {
        for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
             c; c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
            calendars.append(c);
        }
    }
    for (icalcomponent *cal : std::as_const(calendars)) {
        // A new cache for each VCALENDAR, because a TZID is defined per calendar and two of them
        // may use one name for different zones. It must be filled before the first date-time is
        // read.
        ICalTimeZoneCache zones;
        ICalTimeZoneParser(&zones).parse(cal);
        for (icalcomponent *c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind kind = icalcomponent_isa(c);
            if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT
                && kind != ICAL_VJOURNAL_COMPONENT) {
                continue;
            }
            // A component without a UID gets the one the reader would generate from it, so that
            // its key can be found again in the saved output, where the UID has been written.
            icalproperty *uidProperty = icalcomponent_get_first_property(c, ICAL_UID_PROPERTY);
            const QString uid = uidProperty ? QString::fromUtf8(icalproperty_get_uid(uidProperty))
                                            : ICalReader::generatedUid(c);
            QString rid;
            // Stays empty for a master or a single incidence, which sets its key apart from those
            // of its exceptions.
            if (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
                bool allDay = false;
                if (icalproperty *start =
                            icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) {
                    ICalReader::readDateTimeProperty(start, &zones, false, &allDay);
                }
                const QDateTime dt = ICalReader::readDateTimeProperty(p, &zones, false);
                // UTC makes one moment written in two zones the same key: 10:00 in Berlin on 1
                // March 2024 becomes 2024-03-01T09:00:00Z. For an all-day incidence the date alone
                // is used, as a conversion could shift it to the day before.
                rid = allDay ? dt.date().toString(Qt::ISODate) : dt.toUTC().toString(Qt::ISODate);
            }
            const QString key = QString::fromLatin1(icalcomponent_kind_to_string(kind))
                    + QLatin1Char('|') + uid + QLatin1Char('|') + rid;
            const auto old = result.constFind(key);
            // The comparison is strict, so with equal sequences the component read first stays; a
            // "<=" here would keep the last one.
            if (old == result.cend() || sequenceOf(old.value()) < sequenceOf(c)) {
                result.insert(key, c);
            }
        }
    }
    return result;
}

// Every property and parameter of @p in missing from @p out, as "COMPONENT PROPERTY[;PARAM]".
QStringList losses(const QString &component, const Signature &in, const Signature &out)
{
    // Compares in one direction only: what the output adds is not reported. The strings built here
    // are what isExpectedLoss() searches, so their wording has to match the ExpectedLosses table.
    QStringList lost;
    for (auto it = in.properties.cbegin(); it != in.properties.cend(); ++it) {
        const auto found = out.properties.constFind(it.key());
        if (found == out.properties.cend()) {
            // A missing property is reported once, without listing its parameters one by one.
            lost.append(component + QLatin1Char(' ') + it.key());
            continue;
        }
        for (const QString &param : it.value()) {
            // A TZID whose time is now written in UTC named a zone of offset zero.
            if (param == QLatin1String("TZID")
                && out.values.value(it.key()).endsWith(QLatin1Char('Z'))) {
                continue;
            }
            if (!found.value().contains(param)) {
                lost.append(component + QLatin1Char(' ') + it.key() + QLatin1Char(';') + param);
            }
        }
    }
    // A property that may occur once: a second copy has nowhere to go.
    static const QSet<QString> single{
            QStringLiteral("SUMMARY"),   QStringLiteral("DESCRIPTION"),
            QStringLiteral("LOCATION"),  QStringLiteral("DTSTART"),
            QStringLiteral("DTEND"),     QStringLiteral("DUE"),
            QStringLiteral("DURATION"),  QStringLiteral("UID"),
            QStringLiteral("SEQUENCE"),  QStringLiteral("CLASS"),
            QStringLiteral("STATUS"),    QStringLiteral("PRIORITY"),
            QStringLiteral("GEO"),       QStringLiteral("RECURRENCE-ID"),
            QStringLiteral("URL"),       QStringLiteral("ORGANIZER"),
            QStringLiteral("TRANSP"),    QStringLiteral("COLOR"),
            QStringLiteral("CREATED"),   QStringLiteral("LAST-MODIFIED"),
            QStringLiteral("COMPLETED"), QStringLiteral("PERCENT-COMPLETE")};
    for (auto it = in.counts.cbegin(); it != in.counts.cend(); ++it) {
        // Two SUMMARY lines going in and one coming out give "VEVENT SUMMARY (second copy)". Names
        // outside the set, such as ATTENDEE or COMMENT, may repeat, and a drop in their number is
        // not reported here.
        if (it.value() > 1 && single.contains(it.key())
            && out.counts.value(it.key()) < it.value()) {
            lost.append(component + QLatin1Char(' ') + it.key() + QLatin1String(" (second copy)"));
        }
    }
    for (int i = 0; i < in.alarms.size(); ++i) {
        // Alarms are paired by index, so a surplus input alarm is a loss as a whole, while the
        // paired ones are compared recursively under a name such as "VEVENT/VALARM".
        if (i >= out.alarms.size()) {
            lost.append(component + QLatin1String(" VALARM"));
        } else {
            lost += losses(component + QLatin1String("/VALARM"), in.alarms.at(i), out.alarms.at(i));
        }
    }
    for (const QString &other : in.others) {
        lost.append(component + QLatin1Char('/') + other);
    }
    return lost;
}

// Words a failure for the reader of the test log. Whether two incidences are equal has already
// been decided by operator==, so a field left out here makes the message poorer but does not
// change the verdict.
QString describe(const QSharedPointer<Incidence> &a, const QSharedPointer<Incidence> &b)
{
    QStringList d;
    auto diff = [&](const char *what, const QString &x, const QString &y) {
        if (x != y) {
            d.append(QStringLiteral("%1: %2 | %3").arg(QLatin1String(what), x, y));
        }
    };
    // Adds the zone id and the time spec to the ISO text, since two times can print alike and
    // still differ in their zone.
    auto dt = [](const QDateTime &t) -> QString {
        return t.toString(Qt::ISODate) + QLatin1Char(' ') + QString::fromLatin1(t.timeZone().id())
                + QString::number(int(t.timeSpec()));
    };
    diff("summary", a->summary(), b->summary());
    diff("description", a->description(), b->description());
    diff("start", dt(a->dtStart()), dt(b->dtStart()));
    diff("end", dt(a->dateTime(IncidenceBase::RoleEnd)), dt(b->dateTime(IncidenceBase::RoleEnd)));
    diff("allDay", QString::number(a->allDay()), QString::number(b->allDay()));
    diff("created", dt(a->created()), dt(b->created()));
    diff("revision", QString::number(a->revision()), QString::number(b->revision()));
    diff("status", QString::number(a->status()), QString::number(b->status()));
    diff("duration", QString::number(a->duration().asSeconds()),
         QString::number(b->duration().asSeconds()));
    diff("hasDuration", QString::number(a->hasDuration()), QString::number(b->hasDuration()));
    diff("attendees", QString::number(a->attendees().size()),
         QString::number(b->attendees().size()));
    if (a->attendees() != b->attendees()) {
        d.append(QStringLiteral("attendees differ"));
    }
    diff("alarms", QString::number(a->alarms().size()), QString::number(b->alarms().size()));
    // Stops at the shorter list; a difference in length has been reported by the line before.
    for (int i = 0; i < qMin(a->alarms().size(), b->alarms().size()); ++i) {
        if (*a->alarms().at(i) != *b->alarms().at(i)) {
            d.append(QStringLiteral("alarm %1 differs").arg(i));
        }
    }
    // The recurrences are dereferenced only when both incidences recur: if just one does, the
    // first test is already true and the rest is not evaluated.
    if (a->recurs() != b->recurs() || (a->recurs() && *a->recurrence() != *b->recurrence())) {
        d.append(QStringLiteral("recurrence differs"));
    }
    if (a->customProperties() != b->customProperties()) {
        d.append(QStringLiteral("custom: %1 | %2")
                         .arg(QString::fromUtf8(QDebug::toString(a->customProperties()).toUtf8()),
                              QDebug::toString(b->customProperties())));
    }
    diff("attachments", QString::number(a->attachments().size()),
         QString::number(b->attachments().size()));
    if (a->attachments() != b->attachments()) {
        d.append(QStringLiteral("attachments differ"));
    }
    if (a->conferences() != b->conferences()) {
        d.append(QStringLiteral("conferences differ"));
    }
    diff("categories", a->categories().join(QLatin1Char(',')),
         b->categories().join(QLatin1Char(',')));
    diff("organizer", a->organizer().fullName(), b->organizer().fullName());
    diff("url", a->url().toString(), b->url().toString());
    diff("location", a->location(), b->location());
    diff("rid", dt(a->recurrenceId()), dt(b->recurrenceId()));
    diff("geo", QString::number(a->geoLatitude()), QString::number(b->geoLatitude()));
    diff("relatedTo", a->relatedTo(), b->relatedTo());
    diff("secrecy", QString::number(a->secrecy()), QString::number(b->secrecy()));
    diff("priority", QString::number(a->priority()), QString::number(b->priority()));
    diff("color", a->color(), b->color());
    diff("resources", a->resources().join(QLatin1Char(',')), b->resources().join(QLatin1Char(',')));
    if (d.isEmpty()) {
        // Reached when operator== sees a difference in a field that is not compared above; a new
        // field of Incidence may need a line here.
        d.append(QStringLiteral("(no difference found by the description)"));
    }
    return d.join(QLatin1String("; "));
}

// What the round trip loses on purpose, or because the model has no place for it: a file (or
// "*" for any), the loss as losses() names it without the component type, and why.
struct ExpectedLoss
{
    const char *file;
    // Matched as a substring, so "DTEND" also admits "VEVENT DTEND;TZID". An entry should be as
    // long as the loss allows, above all with "*" as its file.
    const char *loss;
    // Not read by the code; it records why the entry may stay.
    const char *reason;
};
// The leading space in " TZID" matters: it matches the property in "VEVENT TZID" but not the
// parameter in "VEVENT DTSTART;TZID", which follows a semicolon.
const ExpectedLoss ExpectedLosses[] = {
        {"*", "SUMMARY;LANGUAGE", "text properties hold no language"},
        {"*", "LOCATION;LANGUAGE", "text properties hold no language"},
        {"*", "DESCRIPTION;LANGUAGE", "text properties hold no language"},
        {"*", "ATTENDEE;LANGUAGE", "an attendee holds no language"},
        {"*", "ORGANIZER;SENT-BY", "the organizer is a name and an address"},
        {"*", "ORGANIZER;ROLE", "the organizer is a name and an address"},
        {"*", "REQUEST-STATUS", "no field for the status of a request"},
        {"*", "VALARM UID", "an alarm has no uid"},
        {"*", "VALARM ACKNOWLEDGED", "an alarm has no acknowledgement time"},
        {"*", "VALARM SUMMARY", "only e-mail alarms have a subject"},
        {"*", "VALARM ATTACH;FMTTYPE", "alarm attachments are URIs only"},
        {"*", "(second copy)", "a property that occurs once keeps one value"},
        {"*", "DTEND", "DURATION beside DTEND: the end wins"},
        {"*", "DURATION", "DURATION beside DTEND: the end wins"},
        {"ical4j__src__test__resources__samples__valid__calconnect.ics", "RRULE;TZID",
         "RRULE has no TZID"},
        {"allenporter-ical__tests__examples__testdata__apple_ical.ics", " TZID",
         "TZID is no property of an event"},
        {"ical4j__src__test__resources__samples__valid__maritz.ics", "RELATED-TO",
         "a sibling relation: the model holds it, the writer writes parents only"},
        {"icaljs__samples__google_birthday.ics", "ATTENDEE",
         "the address is no e-mail address (\"@virtual\")"},
        {"libical__test-data__restriction.ics", "ATTENDEE", "the address is no e-mail address"},
        {"ical4j__src__test__resources__samples__valid__blankTzid.ics", "DESCRIPTION",
         "the empty-summary rule makes a one-line description the summary"},
        {"ical4j__src__test__resources__samples__valid__google_aus_holidays.ics", "DESCRIPTION",
         "the empty-summary rule makes a one-line description the summary"},
        {"allenporter-ical__tests__compat__testdata__office_365_invalid_timezone.ics",
         "DTSTART;TZID",
         "the TZID is defined nowhere and names no known zone: the time is floating"},
        {"allenporter-ical__tests__compat__testdata__office_365_invalid_timezone.ics", "DTEND;TZID",
         "the TZID is defined nowhere and names no known zone: the time is floating"},
        {"libical__test-data__2446.ics", "(whole component) VEVENT|guid-1@host1.com|1997-08-01",
         "a later SEQUENCE of its master replaced the master and its exceptions"},
};

// Incidences the replacement rules remove on purpose: a master replaced by a higher SEQUENCE
// takes the exceptions read before it along.
const QMap<QString, int> ReplacedIncidences{{QStringLiteral("libical__test-data__2446.ics"), 1}};

// Files that are not iCalendar a reader should take: broken on purpose by their projects.
const QSet<QString> Unreadable{
        QStringLiteral(
                "allenporter-ical__tests__parsing__testdata__invalid__invalid_quoted_params.ics"),
        QStringLiteral("ical.net__Ical.Net.Tests__Calendars__Recurrence__Bug2959692.ics"),
        QStringLiteral("ical4j__src__test__resources__samples__invalid__core.ics"),
        QStringLiteral("icaljs__samples__blank_line_end.ics"),
        QStringLiteral("icaljs__samples__blank_line_mid.ics"),
        QStringLiteral("icaljs__samples__rdate_exdate.ics"),
        QStringLiteral("icaljs__test__parser__newline_junk.ics"),
        QStringLiteral("icaljs__test__parser__property_params.ics"),
        QStringLiteral("icaljs__test__parser__recur.ics"),
        QStringLiteral("icaljs__test__parser__utc_offset.ics"),
        QStringLiteral("libical__test-data__crash.ics"),
        QStringLiteral("libical__test-data__issue251.ics"),
        QStringLiteral("libical__test-data__malloc.ics"),
        QStringLiteral("libical__test-data__poc-05"),
        QStringLiteral(
                "python-icalendar__src__icalendar__tests__calendars__issue_237_fail_to_parse_"
                "timezone_with_non_ascii_tzid.ics"),
        QStringLiteral("recurring-ical-events__recurring_ical_events__test__calendars__bad_rrule_"
                       "missing_until_event.ics"),
        QStringLiteral("recurring-ical-events__recurring_ical_events__test__calendars__issue_117_"
                       "until_before_dtstart.ics"),
        QStringLiteral("recurring-ical-events__recurring_ical_events__test__calendars__issue_132_"
                       "swapped_start_and_end.ics"),
        QStringLiteral("recurring-ical-events__recurring_ical_events__test__calendars__issue_201_"
                       "mixed_datetime_and_date.ics"),
};

// One matching entry is enough. The file is compared by its full name, the loss by containment,
// and an entry that matches nothing any more goes unnoticed.
bool isExpectedLoss(const QString &file, const QString &loss)
{
    for (const ExpectedLoss &e : ExpectedLosses) {
        if ((qstrcmp(e.file, "*") == 0 || file == QLatin1String(e.file))
            && loss.contains(QLatin1String(e.loss))) {
            return true;
        }
    }
    return false;
}

// What libical itself dropped from the corpus while parsing, by its message, for the report.
QMap<QString, int> &libicalDrops()
{
    // A function-local static, created on first use and kept for the whole run: each corpus row
    // adds to it, and cleanupTestCase() prints the sums.
    static QMap<QString, int> counts;
    return counts;
}

void countLibicalDrops(icalcomponent *c)
{
    // Accepts null because corpusRoundTrip() calls it before checking that the parse succeeded.
    if (!c) {
        return;
    }
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        QString message = QString::fromUtf8(icalproperty_get_xlicerror(p));
        // Keeps the text up to and including the first colon, so that messages differing only in
        // their details share one count. Without a colon indexOf() gives -1, the length becomes 0
        // and the key is the empty string.
        message.truncate(message.indexOf(QLatin1Char(':')) + 1);
        ++libicalDrops()[message];
    }
    for (icalcomponent *sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        countLibicalDrops(sub);
    }
}

// Every loss of the corpus with the number of components it touched, for the report.
QMap<QString, int> &lossCounts()
{
    // Filled for expected losses as well, so the report also shows how much the table of
    // exceptions covers.
    static QMap<QString, int> counts;
    return counts;
}

// The VCALENDARs of a file, each as text of its own: the messages of libical's iTIP data.
QStringList messagesOf(const QString &path)
{
    QStringList messages;
    ComponentPtr root(icalparser_parse_string(readFile(path).constData()));
    // Text that does not parse gives an empty list, and itipClassification_data() then adds no row
    // for the file.
    if (!root) {
        return messages;
    }
    auto add = [&](icalcomponent *c) {
        // The variant ending in _r returns a buffer that belongs to the caller, so it is copied
        // into a QString and then freed.
        char *text = icalcomponent_as_ical_string_r(c);
        messages.append(QString::fromUtf8(text));
        icalmemory_free_buffer(text);
    };
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        add(root.get());
    } else {
        for (icalcomponent *c =
                     icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
             c; c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
            add(c);
        }
    }
    return messages;
}

// Maps the five classes for which ScheduleMessage has a counterpart here; all others, replies
// included, count as Unknown. A class the library starts to tell apart has to be added, or the
// comparison in itipClassification() fails.
ScheduleMessage::Status statusFromClass(icalproperty_xlicclass c)
{
    switch (c) {
    case ICAL_XLICCLASS_PUBLISHNEW:
        return ScheduleMessage::PublishNew;
    case ICAL_XLICCLASS_PUBLISHUPDATE:
        return ScheduleMessage::PublishUpdate;
    case ICAL_XLICCLASS_OBSOLETE:
        return ScheduleMessage::Obsolete;
    case ICAL_XLICCLASS_REQUESTNEW:
        return ScheduleMessage::RequestNew;
    case ICAL_XLICCLASS_REQUESTUPDATE:
        return ScheduleMessage::RequestUpdate;
    default:
        return ScheduleMessage::Unknown;
    }
}

// The UTC-ness of a calendar's first DTSTAMP; libical's classification asserts they agree.
bool stampIsUtc(icalcomponent *calendar)
{
    // Passes over a VTIMEZONE that stands before the event, which has no DTSTAMP.
    icalcomponent *inner = icalcomponent_get_first_real_component(calendar);
    icalproperty *p =
            inner ? icalcomponent_get_first_property(inner, ICAL_DTSTAMP_PROPERTY) : nullptr;
    // A missing stamp gives false, the same answer as one in local time.
    return p && icaltime_is_utc(icalproperty_get_dtstamp(p));
}

QString corpusFile(const char *name)
{
    return corpusDir() + QLatin1Char('/') + QLatin1String(name);
}

QByteArray calendarText(const QByteArray &body)
{
    // The body must use bare newlines and end with one. END:VCALENDAR is appended directly, and
    // the replacement afterwards turns each \n into \r\n, so a body that already had \r\n would
    // get a doubled \r.
    QByteArray text =
            "BEGIN:VCALENDAR\nPRODID:-//Test//Test//EN\nVERSION:2.0\n" + body + "END:VCALENDAR\n";
    return text.replace("\n", "\r\n");
}

} // namespace

// Checks ICalFormat against real files and against libical itself. corpusRoundTrip() loads, saves
// and reloads every corpus file, comparing the models and then the components behind them. The
// later tests cover single calls, and the scheduling tests compare the status given to a message
// with libical's rules and classification. The tests build their own formats and calendars; only
// the two report maps are shared, filled by corpusRoundTrip() and printed at the end.
class tst_ICalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void corpusRoundTrip_data();
    void corpusRoundTrip();
    void loadFiles();
    void singleIncidences();
    void rulesAndDurations_data();
    void rulesAndDurations();
    void freeBusyText();
    void itipClassification_data();
    void itipClassification();
    void scheduleMessageErrors_data();
    void scheduleMessageErrors();
    void senderChecks_data();
    void senderChecks();
    void invalidMessages();
    void cleanupTestCase();
};

void tst_ICalFormat::corpusRoundTrip_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(corpusDir());
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // The index lies in the same directory but is no calendar. Every other file becomes a row,
        // so a new corpus file is tested without touching the code.
        if (file != QLatin1String("INDEX.md")) {
            QTest::newRow(qPrintable(file)) << dir.filePath(file);
        }
    }
}

void tst_ICalFormat::corpusRoundTrip()
{
    QFETCH(QString, path);
    QTemporaryDir tmp(QStringLiteral("/tmp/rtout/") + QFileInfo(path).fileName()
                      + QStringLiteral("-XXXXXX"));
    // The directory outlives the test, which leaves saved.ics on disk after the run.
    tmp.setAutoRemove(false);
    // All the calendars of this test get the same zone, so a difference between them cannot come
    // from the calendar's own setting.
    auto first = QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
    ICalFormat format;
    const bool loaded = format.load(first, path);
    const QString name = QFileInfo(path).fileName();
    // Works both ways: a listed file that starts to load fails the test just like an unlisted one
    // that stops loading.
    QCOMPARE(!loaded, Unreadable.contains(name));
    if (!loaded) {
        // A clear reason, and nothing half-read kept of a file that is not iCalendar at all.
        QVERIFY(format.exception());
        QVERIFY(format.exception()->code() == Exception::NotICalendarText
                || format.exception()->code() == Exception::UnparsableText);
        // The rest of the test needs a loaded calendar, so for an unreadable file the right kind
        // of error is the whole result.
        return;
    }
    // Reading a well-formed text one incidence at a time gives what reading it whole gives.
    {
        auto whole = QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
        ICalFormat wholeFormat;
        ICalReader reader(&wholeFormat);
        // Switches to the other way of reading, which takes the text as a whole; load() above went
        // through the default.
        reader.setReadsByComponent(false);
        QVERIFY(reader.readCalendarText(whole, readFile(path).trimmed()));
        QCOMPARE(whole->incidences().size(), first->incidences().size());
        for (const auto &a : whole->incidences()) {
            // The recurrence id is needed besides the uid, because an exception shares the uid of
            // its master.
            const auto b = first->incidence(a->uid(), a->recurrenceId());
            QVERIFY2(b, qPrintable(a->uid()));
            // An incidence the file gives no time of creation was created when it was read.
            a->setCreated(b->created());
            QVERIFY2(*a == *b, qPrintable(a->uid()));
        }
    }

    const QString saved = tmp.filePath(QStringLiteral("saved.ics"));
    QVERIFY(format.save(first, saved));
    auto second = QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
    // A separate format does the reading back, so nothing the first one remembers from loading or
    // saving can help it.
    ICalFormat again;
    QVERIFY(again.load(second, saved));

    // Equal models.
    const auto firstList = first->incidences();
    QCOMPARE(second->incidences().size(), firstList.size());
    // Collects every difference before failing, so that one run shows them all.
    QStringList unequal;
    for (const auto &a : firstList) {
        const auto b = second->incidence(a->uid(), a->recurrenceId());
        if (!b) {
            unequal.append(a->uid() + QLatin1String(": missing"));
        } else if (!(*a == *b)) {
            unequal.append(a->uid() + QLatin1String(": ") + describe(a, b));
        }
    }
    QVERIFY2(unequal.isEmpty(), qPrintable(unequal.join(QLatin1String("\n  "))));

    // Nothing of the input lost.
    ComponentPtr in(ICalReader::parse(readFile(path)));
    // Counted before the null check below, so the notes are in the report even if the comparison
    // stops there.
    countLibicalDrops(in.get());
    ComponentPtr out(ICalReader::parse(readFile(saved)));
    QVERIFY(in && out);
    // Works on the parsed text instead of the models: a property the reader ignores is missing
    // from both models alike and would pass the comparison above.
    const auto inComponents = incidenceComponents(in.get());
    const auto outComponents = incidenceComponents(out.get());
    QStringList lost;
    for (auto it = inComponents.cbegin(); it != inComponents.cend(); ++it) {
        // The key has the form "VEVENT|uid|recurrence id", so its first section is the component
        // type.
        const QString type = it.key().section(QLatin1Char('|'), 0, 0);
        const auto o = outComponents.constFind(it.key());
        if (o == outComponents.cend()) {
            lost.append(type + QLatin1String(" (whole component) ") + it.key());
            continue;
        }
        lost += losses(type, signatureOf(it.value()), signatureOf(o.value()));
    }
    const QString file = QFileInfo(path).fileName();
    QStringList unexpected;
    for (const QString &loss : std::as_const(lost)) {
        // A lost component is counted by the first three words, such as "VEVENT (whole
        // component)"; with uid and date left in, each one would get a line of its own in the
        // report.
        ++lossCounts()[loss.contains(QLatin1String("(whole component)"))
                               ? loss.section(QLatin1Char(' '), 0, 2)
                               : loss];
        // The check uses the full text, with the uid and date still in it, so an entry in the
        // table can be meant for one single component.
        if (!isExpectedLoss(file, loss)) {
            unexpected.append(loss);
        }
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1String(", "))));

    // One incidence per distinct component, but for the replacements.
    QCOMPARE(firstList.size(), inComponents.size() - ReplacedIncidences.value(file));
}

void tst_ICalFormat::loadFiles()
{
    QTemporaryDir dir;
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;

    // Has to come before the call that logs. QTest also fails the test if the announced message
    // never arrives, so this checks the logging too.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unable to open")));
    QVERIFY(!format.load(calendar, dir.filePath(QStringLiteral("missing.ics"))));
    QCOMPARE(format.exception()->code(), Exception::ReadOpenFailed);

    // White space only: nothing to read, and no error.
    const QString blank = dir.filePath(QStringLiteral("blank.ics"));
    QFile file(blank);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written as bytes, so the mixture of line ends and the tab reaches the reader unchanged.
    file.write(" \r\n\t\n");
    file.close();
    QVERIFY(format.load(calendar, blank));
    QVERIFY(!format.exception());
    QVERIFY(calendar->incidences().isEmpty());

    // A later success clears the error of an earlier failure; the product id is the file's.
    QVERIFY(format.load(calendar, corpusFile("libical__test-data__calendar.ics")));
    QVERIFY(!format.exception());
    QCOMPARE(format.loadedProductId(), QStringLiteral("-//ACME/DesktopCalendar//EN"));
    // The same calendar went through the two earlier loads, so this also shows that they left no
    // events in it.
    QCOMPARE(calendar->events().size(), 3);

    // Not iCalendar at all: a clear error, for the storage to try other formats.
    QVERIFY(!format.load(calendar, corpusFile("libical__test-data__poc-05")));
    // The code differs from ReadOpenFailed above, so a caller can tell an unreadable file from one
    // in another format.
    QCOMPARE(format.exception()->code(), Exception::NotICalendarText);
}

void tst_ICalFormat::singleIncidences()
{
    ICalFormat format;
    format.setTimeZone(QTimeZone("Europe/Berlin"));
    const QByteArray text = calendarText("BEGIN:VTODO\nUID:t\nSUMMARY:Grüße\nEND:VTODO\n");
    const auto fromText = format.fromString(QString::fromUtf8(text));
    QVERIFY(fromText);
    QCOMPARE(fromText->type(), IncidenceBase::TypeTodo);
    QCOMPARE(fromText->summary(), QStringLiteral("Grüße"));

    // readIncidence takes the first event before a to-do, does not check VERSION, and reads
    // the zones of the calendar it is given.
    const QByteArray two =
            "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:My Zone\r\nBEGIN:STANDARD\r\n"
            "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\n"
            "END:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VTODO\r\nUID:t\r\nEND:VTODO\r\n"
            "BEGIN:VEVENT\r\nUID:e\r\nDTSTART;TZID=My Zone:20240301T100000\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // The to-do stands first in the text, yet the event is returned; the text also has no VERSION
    // line.
    const auto first = format.readIncidence(two);
    QVERIFY(first);
    QCOMPARE(first->uid(), QStringLiteral("e"));
    // 5 * 3600 + 1800 is 19800 seconds, or +05:30. Only the VTIMEZONE in the text gives that
    // offset, as "My Zone" names no zone of the system.
    QCOMPARE(first->dtStart().offsetFromUtc(), 5 * 3600 + 1800);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Found no incidence")));
    QVERIFY(!format.readIncidence(calendarText("BEGIN:VFREEBUSY\nUID:f\nEND:VFREEBUSY\n")));
    // The text parses and holds a component, just no incidence, so the code differs from the one
    // for text that is not iCalendar.
    QCOMPARE(format.exception()->code(), Exception::NoCalendarComponent);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("parse error")));
    QVERIFY(!format.readIncidence("not iCalendar"));
    QCOMPARE(format.exception()->code(), Exception::NotICalendarText);
}

void tst_ICalFormat::rulesAndDurations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isRule");
    QTest::addColumn<bool>("ok");
    // Used by the duration rows only; the rule rows fill in 0.
    QTest::addColumn<int>("seconds");
    QTest::newRow("rule") << QStringLiteral("FREQ=WEEKLY;COUNT=3;BYDAY=MO,-1FR") << true << true
                          << 0;
    QTest::newRow("rule-garbage") << QStringLiteral("garbage") << true << false << 0;
    QTest::newRow("rule-until") << QStringLiteral("FREQ=DAILY;UNTIL=20240101T000000Z") << true
                                << true << 0;
    // Two weeks are 14 * 86400 = 1209600 seconds.
    QTest::newRow("weeks") << QStringLiteral("P2W") << false << true << 14 * 86400;
    // The sign applies to the whole duration: -(3600 + 1800) is -5400, not -3600 + 1800.
    QTest::newRow("negative") << QStringLiteral("-PT1H30M") << false << true << -5400;
    QTest::newRow("duration-garbage") << QStringLiteral("P1X") << false << false << 0;
    // 99999999 weeks are about 60 million million seconds, far more than an int holds. The value
    // is capped at 24855 whole days, 24855 * 86400 = 2147472000, the last full day below the int
    // limit of 2147483647.
    QTest::newRow("huge") << QStringLiteral("P99999999W") << false << true << 2147472000;
}

void tst_ICalFormat::rulesAndDurations()
{
    QFETCH(QString, text);
    QFETCH(bool, isRule);
    QFETCH(bool, ok);
    QFETCH(int, seconds);
    ICalFormat format;
    if (isRule) {
        RecurrenceRule rule;
        QCOMPARE(format.fromString(&rule, text), ok);
        if (ok) {
            QVERIFY(rule.recurs());
            // The rule has to come back letter for letter, so the texts in the table must be in
            // the order of parts that rrule() writes.
            QCOMPARE(rule.rrule(), text);
        }
        // A null rule is refused, even with a text that would parse.
        QVERIFY(!format.fromString(nullptr, text));
        return;
    }
    const Duration duration = format.durationFromString(text);
    // For garbage the duration must be zero, which is what that row expects in the seconds column.
    QCOMPARE(duration.asSeconds(), seconds);
    if (ok) {
        // Going through text and back must give an equal duration, also for the capped and the
        // negative one.
        QCOMPARE(format.durationFromString(format.toString(duration)), duration);
    }
}

void tst_ICalFormat::freeBusyText()
{
    ICalFormat format;
    const QByteArray body =
            "BEGIN:VFREEBUSY\nUID:a\nFREEBUSY:20240301T100000Z/PT1H\nEND:VFREEBUSY\n"
            "BEGIN:VFREEBUSY\nUID:b\nFREEBUSY:20240302T100000Z/PT1H\nEND:VFREEBUSY\n";
    const auto merged = format.parseFreeBusy(QString::fromLatin1(calendarText(body)));
    QVERIFY(merged);
    // One period comes from each of the two components, so the result is a merger and not just the
    // first VFREEBUSY.
    QCOMPARE(merged->busyPeriods().size(), 2);
    // A bare VFREEBUSY holds none inside it.
    QVERIFY(!format.parseFreeBusy(QStringLiteral(
            "BEGIN:VFREEBUSY\r\nUID:a\r\nFREEBUSY:20240301T100000Z/PT1H\r\nEND:VFREEBUSY\r\n")));
    QVERIFY(!format.parseFreeBusy(QStringLiteral("garbage")));
}

void tst_ICalFormat::itipClassification_data()
{
    QTest::addColumn<QString>("message");
    const char *files[] = {"libical__test-data__incoming.ics", "libical__test-data__classify.ics",
                           "libical__test-data__2446.ics", "libical__src__test__itip.ics"};
    // Each VCALENDAR becomes a row of its own, numbered from 1 in file order, for example
    // "libical__test-data__2446.ics#1".
    for (const char *file : files) {
        const QStringList messages = messagesOf(corpusFile(file));
        for (int i = 0; i < messages.size(); ++i) {
            QTest::addRow("%s#%d", file, i + 1) << messages.at(i);
        }
    }
}

void tst_ICalFormat::itipClassification()
{
    QFETCH(QString, message);
    // libical's classification data: messages against its store, for user A.
    const QString storePath = corpusFile("libical__test-data__calendar.ics");
    const QByteArray user = "A@example.com";
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;
    QVERIFY(format.load(calendar, storePath));

    // A second parse by libical alone. It serves as the reference for the checks below and does
    // not depend on what parseScheduleMessage() made of the message.
    ComponentPtr msg(icalparser_parse_string(message.toUtf8().constData()));
    QVERIFY(msg);
    const auto parsed =
            format.parseScheduleMessage(calendar, message, QString(), QString::fromLatin1(user));
    // The order of the checks follows the stages a message passes: first the method, then the
    // incidence, then the rules, and the classification last. Each stage ends the test for
    // messages that get no further.
    if (!icalcomponent_get_first_property(msg.get(), ICAL_METHOD_PROPERTY)) {
        QVERIFY(!parsed);
        QCOMPARE(format.exception()->code(), Exception::NoMethodProperty);
        return;
    }
    if (!parsed) {
        QCOMPARE(format.exception()->code(), Exception::NoIncidenceInMessage);
        return;
    }
    if (parsed->status() == ScheduleMessage::Invalid) {
        // Only for a message libical itself finds against the rules of its method, or one that
        // does not come from the stored incidence's organizer or attendees.
        const bool breaksRules = !icalrestriction_check(msg.get());
        const auto stored = calendar->incidence(parsed->event()->uid());
        QVERIFY2(breaksRules || stored, qPrintable(parsed->error()));
        return;
    }
    QVERIFY(parsed->error().isEmpty());

    // libical's own classification against its own store.
    ComponentPtr store(icalparser_parse_string(readFile(storePath).constData()));
    // Points into the store and is valid only as long as that tree is.
    icalcomponent *match = nullptr;
    for (icalcomponent *cal =
                 icalcomponent_get_first_component(store.get(), ICAL_VCALENDAR_COMPONENT);
         cal; cal = icalcomponent_get_next_component(store.get(), ICAL_VCALENDAR_COMPONENT)) {
        icalcomponent *inner = icalcomponent_get_first_real_component(cal);
        if (inner && parsed->event()->uid() == QString::fromUtf8(icalcomponent_get_uid(inner))) {
            // The loop does not stop here, so of several stored calendars with this uid the last
            // one is used.
            match = cal;
        }
    }
    if (!match) {
        // Without a stored counterpart there is nothing to classify against.
        QCOMPARE(parsed->status(), ScheduleMessage::Unknown);
        return;
    }
    // A precondition of icalclassify() below: with one stamp in UTC and the other not, its
    // assertion could end the whole test program. QVERIFY leaves the test first.
    QVERIFY(stampIsUtc(msg.get()) == stampIsUtc(match));
    QCOMPARE(parsed->status(), statusFromClass(icalclassify(msg.get(), match, user.constData())));
}

void tst_ICalFormat::scheduleMessageErrors_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::newRow("empty") << QString() << int(Exception::EmptyMessage);
    // Parsing a scheduling message reports UnparsableText for the kind of text that
    // readIncidence() calls NotICalendarText.
    QTest::newRow("garbage") << QStringLiteral("garbage") << int(Exception::UnparsableText);
    QTest::newRow("no-method") << QString::fromLatin1(
            calendarText("BEGIN:VEVENT\nUID:x\nEND:VEVENT\n"))
                               << int(Exception::NoMethodProperty);
    // A method alone is not enough: a time zone is a component but not an incidence.
    QTest::newRow("no-incidence") << QString::fromLatin1(
            calendarText("METHOD:REQUEST\nBEGIN:VTIMEZONE\nTZID:x\nEND:VTIMEZONE\n"))
                                  << int(Exception::NoIncidenceInMessage);
}

void tst_ICalFormat::scheduleMessageErrors()
{
    QFETCH(QString, message);
    QFETCH(int, code);
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
    ICalFormat format;
    QVERIFY(!format.parseScheduleMessage(calendar, message));
    QCOMPARE(int(format.exception()->code()), code);
    // The format takes over the calendar's zone even when the message is refused, the empty one
    // included.
    QCOMPARE(format.timeZone(), calendar->timeZone());
}

void tst_ICalFormat::senderChecks_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("organizer");
    QTest::addColumn<QByteArray>("attendee");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("valid");
    const QByteArray org = "org@example.org";
    const QByteArray att = "att@example.org";
    const QByteArray evil = "evil@example.net";
    QTest::newRow("request-from-organizer")
            << QByteArray("REQUEST") << org << att << QString() << true;
    // The prefix "mailto:" and the case of the letters must not matter when the sender is compared
    // with the organizer.
    QTest::newRow("request-sender-matches") << QByteArray("REQUEST") << org << att
                                            << QStringLiteral("MAILTO:Org@Example.org") << true;
    // No sender is given, so the refusal comes from comparing the organizer in the message with
    // the one of the stored meeting.
    QTest::newRow("request-other-organizer")
            << QByteArray("REQUEST") << evil << att << QString() << false;
    // The organizer in the message is the right one, but the sender is someone else; the content
    // alone must not decide.
    QTest::newRow("request-forged-sender")
            << QByteArray("REQUEST") << org << att << QString::fromLatin1(evil) << false;
    QTest::newRow("cancel-other-organizer")
            << QByteArray("CANCEL") << evil << att << QString() << false;
    QTest::newRow("reply-from-attendee")
            << QByteArray("REPLY") << org << att << QString::fromLatin1(att) << true;
    // For a reply the attendee is compared instead: this one is not on the list of the stored
    // meeting.
    QTest::newRow("reply-uninvited") << QByteArray("REPLY") << org << evil << QString() << false;
    QTest::newRow("reply-forged-sender")
            << QByteArray("REPLY") << org << att << QString::fromLatin1(evil) << false;
    QTest::newRow("counter-uninvited")
            << QByteArray("COUNTER") << org << evil << QString() << false;
}

void tst_ICalFormat::senderChecks()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, organizer);
    QFETCH(QByteArray, attendee);
    QFETCH(QString, sender);
    QFETCH(bool, valid);
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;
    QVERIFY(format.fromRawString(
            calendar,
            calendarText("BEGIN:VEVENT\nUID:meeting\nSEQUENCE:1\nDTSTAMP:20240101T000000Z\n"
                         "DTSTART:20240301T100000Z\nDTEND:20240301T110000Z\nSUMMARY:Meeting\n"
                         "ORGANIZER:mailto:org@example.org\nATTENDEE:mailto:att@example.org\nEND:"
                         "VEVENT\n")));
    // Has the same uid with a higher SEQUENCE and a later DTSTAMP, so the message is a newer
    // version of the stored meeting, and the people named in it are what decides the outcome.
    const QByteArray body = "METHOD:" + method
            + "\nBEGIN:VEVENT\nUID:meeting\nSEQUENCE:2\n"
              "DTSTAMP:20240201T000000Z\nDTSTART:20240301T120000Z\nDTEND:20240301T130000Z\n"
              "SUMMARY:Moved\nORGANIZER:mailto:"
            + organizer + "\nATTENDEE;PARTSTAT=ACCEPTED:mailto:" + attendee + "\nEND:VEVENT\n";
    const auto message =
            format.parseScheduleMessage(calendar, QString::fromLatin1(calendarText(body)), sender,
                                        QStringLiteral("att@example.org"));
    // Even a refused message gives an object; the refusal lies in its status and error text, not
    // in a null pointer.
    QVERIFY(message);
    QCOMPARE(message->status() != ScheduleMessage::Invalid, valid);
    // An error text goes with the Invalid status and only with it, so the two have to agree in
    // each row.
    QCOMPARE(message->error().isEmpty(), valid);
    // The overload without a sender checks the stored incidence just the same.
    if (sender.isEmpty()) {
        // Only for rows without a sender, since this overload has no way to receive one and could
        // not refuse a forged sender.
        const auto plain =
                format.parseScheduleMessage(calendar, QString::fromLatin1(calendarText(body)));
        QCOMPARE(plain->status() != ScheduleMessage::Invalid, valid);
    }
}

void tst_ICalFormat::invalidMessages()
{
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;
    QVERIFY(format.fromRawString(
            calendar,
            calendarText("BEGIN:VEVENT\nUID:meeting\nSEQUENCE:1\nDTSTAMP:20240101T000000Z\n"
                         "DTSTART:20240301T100000Z\nORGANIZER:mailto:org@example.org\n"
                         "ATTENDEE:mailto:att@example.org\nEND:VEVENT\n")));

    // A reply must name the attendee who replies: libical's rules for the method say so.
    const auto noAttendee = format.parseScheduleMessage(
            calendar,
            QString::fromLatin1(calendarText("METHOD:REPLY\nBEGIN:VEVENT\nUID:meeting\nSEQUENCE:"
                                             "1\nDTSTAMP:20240102T000000Z\n"
                                             "ORGANIZER:mailto:org@example.org\nEND:VEVENT\n")));
    QVERIFY(noAttendee);
    QCOMPARE(noAttendee->status(), ScheduleMessage::Invalid);
    // The text must name the missing property, so that a user can see what the message lacks.
    QVERIFY(noAttendee->error().contains(QLatin1String("ATTENDEE")));

    // libical's classification asserts when one stamp is in UTC and the other is not.
    const auto floatingStamp = format.parseScheduleMessage(
            calendar,
            QString::fromLatin1(calendarText(
                    "METHOD:REQUEST\nBEGIN:VEVENT\nUID:meeting\nSEQUENCE:2\nDTSTAMP:"
                    "20240102T000000\n"
                    "DTSTART:20240301T110000Z\nSUMMARY:x\nORGANIZER:mailto:org@example.org\n"
                    "ATTENDEE:mailto:att@example.org\nEND:VEVENT\n")));
    // The stored DTSTAMP ends in Z and the one in the message does not. Getting an object back at
    // all shows that the mismatch is caught before the classification is called.
    QVERIFY(floatingStamp);
    QCOMPARE(floatingStamp->status(), ScheduleMessage::Invalid);
    QVERIFY(floatingStamp->error().contains(QLatin1String("UTC")));
}

// QTest runs this once after the last test, when the corpus rows have filled both maps.
void tst_ICalFormat::cleanupTestCase()
{
    // Only the presence of the variable counts, not its value; without it nothing is printed. The
    // report changes no result.
    if (qEnvironmentVariableIsSet("ORDALIS_CORPUS_REPORT")) {
        for (auto it = lossCounts().cbegin(); it != lossCounts().cend(); ++it) {
            qInfo().noquote() << it.value() << it.key();
        }
        for (auto it = libicalDrops().cbegin(); it != libicalDrops().cend(); ++it) {
            qInfo().noquote() << it.value() << "dropped by libical:" << it.key();
        }
    }
}

QTEST_GUILESS_MAIN(tst_ICalFormat)
#include "tst_icalformat.moc"
