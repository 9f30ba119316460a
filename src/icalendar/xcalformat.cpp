// SPDX-License-Identifier: LGPL-2.1-or-later
#include "xcalformat.h"

#include "attendee.h"
#include "calendar.h"
#include "datetimeutils_p.h"
#include "duration.h"
#include "event.h"
#include "exception.h"
#include "icalformat.h"
#include "icaltimezones_p.h"
#include "ordalislogging_p.h"
#include "period.h"
#include "person.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "xcalformat_p.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>
#include <utility>

namespace Ordalis {

namespace {

// The namespace declared on the root element selects the form to read: readRoot() sets legacy for
// the draft URI and clears it for the RFC one.
const QLatin1String RfcNamespace("urn:ietf:params:xml:ns:icalendar-2.0");
const QLatin1String DraftNamespace("urn:ietf:params:xml:ns:xcal");

// Real documents nest about a dozen elements deep. The reader descends recursively, so far
// deeper input is refused before it costs stack or time.
constexpr int MaxDepth = 64;

// A date or date-time as written, before a TZID parameter decides its zone.
struct Stamp
{
    // The kind says which other fields count: a Date has no time, and offsetSeconds is set for
    // Offset alone. An Invalid stamp can still hold a date, so test the kind and not the date.
    enum Kind {
        Invalid,
        Date,
        Floating,
        Utc,
        Offset,
    };
    Kind kind = Invalid;
    QDate date;
    QTime time;
    int offsetSeconds = 0;
};

// Reads exactly count ASCII digits at pos. On failure neither pos nor *value changes. Callers ask
// for at most four digits, so result cannot overflow an int.
bool readDigits(QStringView s, qsizetype &pos, int count, int *value)
{
    if (s.size() - pos < count) {
        return false;
    }
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
        result = result * 10 + (c - u'0');
    }
    pos += count;
    *value = result;
    return true;
}

// Steps over c if it is next and reports whether it was. Callers that ignore the result treat the
// character as optional, and at the end of the text it returns false instead of reading past it.
bool skipChar(QStringView s, qsizetype &pos, char16_t c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Both the RFC 6321 form (2006-01-02T12:00:00Z, with an optional offset) and the basic form of
// the draft and of iCalendar (20060102T120000Z) are accepted.
Stamp parseStamp(QStringView text)
{
    // One cursor moves through the trimmed text, and each step must match before the next is
    // tried. "2006-01-02T12:00:00+02:00" gives the date, then the time, then Offset with 7200
    // seconds; "20060102" ends after the day and gives Date.
    const QStringView s = text.trimmed();
    qsizetype pos = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!readDigits(s, pos, 4, &year)) {
        return {};
    }
    // The first dash decides the date form: once it is present, the second is required.
    // "2006-01-02" and "20060102" are read, while "2006-0102" is refused.
    const bool extended = skipChar(s, pos, u'-');
    if (!readDigits(s, pos, 2, &month) || (extended && !skipChar(s, pos, u'-'))
        || !readDigits(s, pos, 2, &day)) {
        return {};
    }
    Stamp stamp;
    stamp.date = QDate(year, month, day);
    // QDate refuses days that do not exist, so "20060230" ends here as Invalid and does not roll
    // over into March.
    if (!stamp.date.isValid()) {
        return {};
    }
    if (pos == s.size()) {
        stamp.kind = Stamp::Date;
        return stamp;
    }
    if (!skipChar(s, pos, u'T') && !skipChar(s, pos, u't')) {
        return {};
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!readDigits(s, pos, 2, &hour)) {
        return {};
    }
    // The colons are optional one by one and do not depend on the dashes in the date, so
    // "20060102T12:00:00" is read too.
    skipChar(s, pos, u':');
    if (!readDigits(s, pos, 2, &minute)) {
        return {};
    }
    skipChar(s, pos, u':');
    if (!readDigits(s, pos, 2, &second)) {
        return {};
    }
    // Fractions of a second are allowed by ISO 8601 but mean nothing to a calendar.
    if (skipChar(s, pos, u'.') || skipChar(s, pos, u',')) {
        const qsizetype fractionStart = pos;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
            ++pos;
        }
        // A point or comma must be followed by at least one digit: "120000.5" is read as 12:00:00,
        // "120000." is refused.
        if (pos == fractionStart) {
            return {};
        }
    }
    stamp.time = QTime(hour, minute, second);
    // readDigits() checks digits but no ranges. QTime does that here, so hour 24 or minute 60
    // makes the whole stamp Invalid.
    if (!stamp.time.isValid()) {
        return {};
    }
    if (pos == s.size()) {
        stamp.kind = Stamp::Floating;
        return stamp;
    }
    if (skipChar(s, pos, u'Z') || skipChar(s, pos, u'z')) {
        // The UTC mark must be the last character. Anything after it, as in "120000Z+01", makes
        // the stamp Invalid.
        stamp.kind = pos == s.size() ? Stamp::Utc : Stamp::Invalid;
        return stamp;
    }
    // The sign is looked at before skipChar() moves past it. Reading s[pos] is in bounds because
    // the end of the text has already returned as Floating.
    const bool negative = s[pos] == u'-';
    if (!skipChar(s, pos, u'+') && !skipChar(s, pos, u'-')) {
        return {};
    }
    int offsetHours = 0;
    int offsetMinutes = 0;
    if (!readDigits(s, pos, 2, &offsetHours)) {
        return {};
    }
    skipChar(s, pos, u':');
    // Hours and minutes are both required, the colon between them is not, and nothing may follow.
    // "+0200" and "+02:00" are equal; "+02" is refused.
    if (!readDigits(s, pos, 2, &offsetMinutes) || pos != s.size() || offsetHours > 23
        || offsetMinutes > 59) {
        return {};
    }
    stamp.kind = Stamp::Offset;
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    stamp.offsetSeconds = (negative ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    return stamp;
}

// Zone ids in files are often not system ids (publisher prefixes, Windows names): resolved as
// the iCalendar reader resolves a TZID it has no VTIMEZONE for, through vetted ids only.
QTimeZone zoneForTzid(const QString &tzid)
{
    // The id goes over as UTF-8 bytes without surrounding blanks. The result may be an invalid
    // zone, which toDateTime() tests for.
    return ICalTimeZoneParser::zoneForName(tzid.trimmed().toUtf8());
}

// A DATE counts as midnight local time, as the iCalendar reader has it; a floating time with a
// TZID that no system zone matches stays floating rather than being lost.
QDateTime toDateTime(const Stamp &stamp, const QString &tzid)
{
    // A TZID matters to a Floating stamp alone. Date, Utc and Offset return before it is looked
    // at, so a "Z" or an offset in the value wins over the parameter.
    switch (stamp.kind) {
    case Stamp::Invalid:
        return {};
    case Stamp::Date:
        return DateTimeUtils::makeLocalDateTime(stamp.date, QTime(0, 0));
    case Stamp::Utc:
        return QDateTime(stamp.date, stamp.time, Qt::UTC);
    case Stamp::Offset:
        return DateTimeUtils::makeDateTime(stamp.date, stamp.time, QTimeZone(stamp.offsetSeconds));
    case Stamp::Floating:
        break;
    }
    // Reached by Floating stamps. "2006-01-02T12:00:00" with a TZID that resolves is 12:00 in that
    // zone; without one, or with an unknown one, it is 12:00 local time.
    if (!tzid.isEmpty()) {
        const QTimeZone zone = zoneForTzid(tzid);
        if (zone.isValid()) {
            return DateTimeUtils::makeDateTime(stamp.date, stamp.time, zone);
        }
        qCDebug(ORDALIS_LOG) << "unknown xcal TZID, the time is read as floating:" << tzid;
    }
    return DateTimeUtils::makeLocalDateTime(stamp.date, stamp.time);
}

// One value of a property. The type tells which fields are filled: text is set for Text, DateTime
// and DurationValue but stays empty for PeriodValue and Recur. The draft form does not name its
// value types, so there each value is a Text.
struct Value
{
    enum Type {
        Text,
        DateTime,
        DurationValue,
        PeriodValue,
        Recur,
    };
    Type type = Text;
    QString text;
    Stamp start; // DateTime, and the start of a PeriodValue
    Stamp end; // the end of a PeriodValue given by its end
    Duration duration;
    // Set when a <duration> element was read, since a default Duration does not show whether one
    // was given.
    bool hasDuration = false;
    // Element name and raw text of each part of a <recur>, in document order and with repeats
    // kept; ruleText() sorts them out.
    QList<std::pair<QString, QString>> recur;

    // The Stamp of a date or date-time value; text is parsed, as the draft form writes it.
    Stamp stamp() const { return type == DateTime ? start : parseStamp(text); }
};

// A property as readProperty() leaves it, in the same shape for both forms. readEventProperties()
// and applyDates() can therefore use it without asking which form the document has.
struct Property
{
    QList<Value> values;
    // Names in lower case. The draft form gives parameters as attributes, RFC 6321 in a
    // "parameters" element.
    QHash<QString, QString> parameters;
    // The texts of child elements in the draft form (<categories><item>a</item>...).
    QStringList items;

    QString text() const
    {
        // Dates, durations, periods and rules are passed over even when they carry text, so a
        // property with nothing but a <date-time> gives an empty string here.
        for (const Value &v : values) {
            if (v.type == Value::Text) {
                return v.text;
            }
        }
        return QString();
    }
    // Points into values: good until that list changes or the property is destroyed. It is null
    // for an RFC 6321 property without value elements, while the draft form always has one value.
    const Value *first() const { return values.isEmpty() ? nullptr : &values.first(); }
    // Parameter names are lowered when they are stored, so this key matches TZID in any case. It
    // is empty when the parameter is missing.
    QString tzid() const { return parameters.value(QStringLiteral("tzid")); }
    // Reads the first value, whatever its type, together with the property's own TZID. With no
    // value or an unreadable one the result is an invalid QDateTime and *isDate is false. A caller
    // needs isDate to tell a DATE from a date-time at midnight, since both give the same result.
    QDateTime dateTime(bool *isDate = nullptr) const
    {
        const Value *v = first();
        const Stamp stamp = v ? v->stamp() : Stamp();
        if (isDate) {
            *isDate = stamp.kind == Stamp::Date;
        }
        return toDateTime(stamp, tzid());
    }
};

QString stripMailto(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        return trimmed.mid(7);
    }
    return trimmed;
}

// The parameters carry the name (CN) in RFC 6321; the draft form writes "Name <address>".
Person personOf(const Property &p)
{
    const QString address = stripMailto(p.text());
    const QString name = p.parameters.value(QStringLiteral("cn"));
    // With a CN the whole value is taken as the address. Without one, the value itself may hold
    // both parts and Person splits it.
    if (!name.isEmpty()) {
        return Person(name, address);
    }
    return Person::fromFullName(address);
}

Attendee::Role roleOf(const QString &text)
{
    // A missing ROLE arrives here as an empty string and, like an unknown one, ends as
    // ReqParticipant.
    const QString role = text.trimmed().toUpper();
    if (role == QLatin1String("CHAIR")) {
        return Attendee::Chair;
    }
    if (role == QLatin1String("OPT-PARTICIPANT")) {
        return Attendee::OptParticipant;
    }
    if (role == QLatin1String("NON-PARTICIPANT")) {
        return Attendee::NonParticipant;
    }
    return Attendee::ReqParticipant;
}

Attendee::PartStat partStatOf(const QString &text)
{
    // NEEDS-ACTION is not in the table because it is the fallback: an empty, missing or unknown
    // PARTSTAT gives it too.
    static const std::pair<QLatin1String, Attendee::PartStat> names[] = {
            {QLatin1String("ACCEPTED"), Attendee::Accepted},
            {QLatin1String("DECLINED"), Attendee::Declined},
            {QLatin1String("TENTATIVE"), Attendee::Tentative},
            {QLatin1String("DELEGATED"), Attendee::Delegated},
            {QLatin1String("COMPLETED"), Attendee::Completed},
            {QLatin1String("IN-PROCESS"), Attendee::InProcess},
    };
    const QString status = text.trimmed();
    for (const auto &entry : names) {
        if (status.compare(entry.first, Qt::CaseInsensitive) == 0) {
            return entry.second;
        }
    }
    return Attendee::NeedsAction;
}

void setStatus(Event &event, const QString &text)
{
    // Unlike roleOf() and partStatOf(), an unknown name is not replaced by a default: its trimmed
    // text is kept as a custom status. An empty value resets the status to none.
    static const std::pair<QLatin1String, Incidence::Status> names[] = {
            {QLatin1String("TENTATIVE"), Incidence::StatusTentative},
            {QLatin1String("CONFIRMED"), Incidence::StatusConfirmed},
            {QLatin1String("COMPLETED"), Incidence::StatusCompleted},
            {QLatin1String("NEEDS-ACTION"), Incidence::StatusNeedsAction},
            {QLatin1String("CANCELLED"), Incidence::StatusCanceled},
            {QLatin1String("IN-PROCESS"), Incidence::StatusInProcess},
            {QLatin1String("DRAFT"), Incidence::StatusDraft},
            {QLatin1String("FINAL"), Incidence::StatusFinal},
    };
    const QString status = text.trimmed();
    for (const auto &entry : names) {
        if (status.compare(entry.first, Qt::CaseInsensitive) == 0) {
            event.setStatus(entry.second);
            return;
        }
    }
    if (status.isEmpty()) {
        event.setStatus(Incidence::StatusNone);
    } else {
        event.setCustomStatus(status);
    }
}

// RFC 6321 writes UNTIL like any date-time; the rule text wants the basic form.
QString untilText(const QString &text)
{
    const Stamp stamp = parseStamp(text);
    // The three forms stay apart in the result: a date has no time, a floating time has no "Z",
    // and a time with a known offset is turned into UTC.
    switch (stamp.kind) {
    case Stamp::Invalid:
        return QString();
    case Stamp::Date:
        return stamp.date.toString(QStringLiteral("yyyyMMdd"));
    case Stamp::Floating:
        return QDateTime(stamp.date, stamp.time).toString(QStringLiteral("yyyyMMddThhmmss"));
    case Stamp::Utc:
    case Stamp::Offset:
        break;
    }
    // The TZID does not matter for Utc and Offset, hence the empty one.
    // "2006-01-02T12:00:00+02:00" gives "20060102T100000Z".
    const QDateTime utc = toDateTime(stamp, QString()).toUTC();
    return utc.isValid() ? utc.toString(QStringLiteral("yyyyMMddThhmmssZ")) : QString();
}

// Only the characters rule values are made of: nothing in an element can add a part of its own.
bool isRuleValue(const QString &value)
{
    // Semicolon and equals sign are what separate parts in RRULE text, and neither passes. An
    // <interval> of "5;COUNT=2" is refused instead of adding a COUNT. An empty value is refused
    // too, which is how an UNTIL that untilText() could not read is left out.
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')
                || (u >= u'a' && u <= u'z') || u == u'+' || u == u'-' || u == u',';
        if (!ok) {
            return false;
        }
    }
    return !value.isEmpty();
}

// The parts of a <recur> value as RRULE text, so that the rule is read exactly as the same rule
// in an iCalendar file. Repeated BY... elements are one list each.
QString ruleText(const QList<std::pair<QString, QString>> &parts)
{
    // Names are compared as written, in lower case. Those that begin with "by" are lists and may
    // repeat; a new name with that prefix would be treated the same way.
    static const QLatin1String known[] = {
            QLatin1String("freq"),      QLatin1String("until"),    QLatin1String("count"),
            QLatin1String("interval"),  QLatin1String("bysecond"), QLatin1String("byminute"),
            QLatin1String("byhour"),    QLatin1String("byday"),    QLatin1String("bymonthday"),
            QLatin1String("byyearday"), QLatin1String("byweekno"), QLatin1String("bymonth"),
            QLatin1String("bysetpos"),  QLatin1String("wkst"),
    };
    const auto isKnown = [](const QString &name) {
        for (const QLatin1String &k : known) {
            if (name == k) {
                return true;
            }
        }
        return false;
    };
    const auto isList = [](const QString &name) { return name.startsWith(QLatin1String("by")); };

    // The order list remembers when each name was first seen, because a QHash has no order of its
    // own. A name enters it together with its first usable value, so the two stay in step.
    QStringList order;
    QHash<QString, QStringList> values;
    for (const auto &[name, raw] : parts) {
        if (!isKnown(name)) {
            qCDebug(ORDALIS_LOG) << "unhandled xcal element" << name;
            continue;
        }
        const QString value = name == QLatin1String("until") ? untilText(raw) : raw.trimmed();
        if (!isRuleValue(value)) {
            qCDebug(ORDALIS_LOG) << "xcal recurrence part" << name << "has an unusable value";
            continue;
        }
        QStringList &list = values[name];
        // The first usable value of a single part such as COUNT wins and later ones are skipped,
        // while BY... parts collect theirs. The parts byday MO, freq WEEKLY, byday WE come out as
        // "FREQ=WEEKLY;BYDAY=MO,WE".
        if (list.isEmpty()) {
            order.append(name);
        } else if (!isList(name)) {
            continue;
        }
        list.append(value);
    }
    // A rule without a frequency has no meaning. The empty text makes readRule() drop the rule.
    if (!values.contains(QStringLiteral("freq"))) {
        return QString();
    }
    // FREQ is moved to the front wherever it stood in the document; the other parts keep their
    // order.
    order.removeOne(QStringLiteral("freq"));
    order.prepend(QStringLiteral("freq"));
    QStringList text;
    for (const QString &name : std::as_const(order)) {
        text.append(name.toUpper() + QLatin1Char('=') + values.value(name).join(QLatin1Char(',')));
    }
    return text.join(QLatin1Char(';'));
}

// What a VEVENT's date properties say; applied once the whole element is read, so that the
// order of the properties does not matter.
struct EventDates
{
    // Null when the event has no DTSTART. A repeated DTSTART replaces the one before it.
    std::unique_ptr<Property> dtStart;
    // DTEND and DURATION in document order, the later one wins; true marks a DURATION.
    QList<std::pair<bool, Property>> endOrDuration;
    QList<Property> rRules;
    QList<Property> exRules;
    QList<Property> rDates;
    QList<Property> exDates;
    QDateTime dtStamp;
    QDateTime lastModified;
};

// Walks the document in one forward pass. Each read method starts on the start tag of its element
// and consumes everything up to the matching end tag, keeping m_depth in step; a method that
// stopped early would leave its caller reading at the wrong level. Errors are not returned but
// stay in m_xml, where they end the loops.
class Reader
{
public:
    Reader(QXmlStreamReader &xml, XCalFormatPrivate *format, const QSharedPointer<Calendar> &cal)
        : m_xml(xml),
          m_format(format),
          m_calendar(cal)
    {
    }

    // False when the document is well-formed so far but not an iCalendar document.
    bool readDocument();

private:
    bool nextChild(int level);
    void skipElement();
    QString readText();
    bool isRoot() const;

    void readRoot();
    void readComponents();
    QSharedPointer<Event> readEvent();
    void readEventProperties(Event &event, EventDates &dates);
    Property readProperty();
    void readParameters(Property &property);
    Value readPeriod();
    Value readRecur();
    void unhandled();

    void applyDates(Event &event, EventDates &dates);
    // The caller owns the returned rule. Null means the rule was dropped.
    RecurrenceRule *readRule(const Property &property, const QDateTime &start);

    // A reference, not a copy: read() looks at the same reader afterwards for the error.
    QXmlStreamReader &m_xml;
    XCalFormatPrivate *m_format;
    QSharedPointer<Calendar> m_calendar;
    // Parses durations and rule text, so these values follow the same syntax as in an iCalendar
    // file.
    ICalFormat m_ical;
    int m_depth = 0; // elements open at the current token
};

// Moves to the next child element of the element open at depth @p level; false once that
// element ends, at the end of the document or after an error.
bool Reader::nextChild(int level)
{
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > MaxDepth) {
                // The raised error makes atEnd() true, so the loops of the callers up the stack
                // end as well. Depth 64 is still read, depth 65 is not.
                m_xml.raiseError(
                        QStringLiteral("xCal elements nested deeper than %1 levels").arg(MaxDepth));
                return false;
            }
            return true;
        case QXmlStreamReader::EndElement:
            if (--m_depth < level) {
                return false;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

void Reader::skipElement()
{
    // Must be called on a start tag. Each call uses up one element and recurses once per nested
    // level, so MaxDepth also bounds this recursion.
    const int level = m_depth;
    while (nextChild(level)) {
        skipElement();
    }
}

// The text of the current element and its descendants, up to its end.
QString Reader::readText()
{
    QString text;
    const int level = m_depth;
    // A loop and not a recursion: m_depth alone tells when the element itself ends.
    // "<text>a<b>c</b>d</text>" gives "acd". After an error the text may be partial, and callers
    // learn of that from m_xml.
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::Characters:
            text += m_xml.text();
            break;
        case QXmlStreamReader::StartElement:
            if (++m_depth > MaxDepth) {
                m_xml.raiseError(
                        QStringLiteral("xCal elements nested deeper than %1 levels").arg(MaxDepth));
                return text;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (--m_depth < level) {
                return text;
            }
            break;
        default:
            break;
        }
    }
    return text;
}

void Reader::unhandled()
{
    // The name is logged first, because skipElement() moves the reader on to other elements.
    qCDebug(ORDALIS_LOG) << "unhandled xcal element" << m_xml.name();
    skipElement();
}

bool Reader::isRoot() const
{
    if (m_xml.name().compare(QLatin1String("icalendar"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    // The root need not be in one of the two namespaces itself. A root without a prefix that
    // merely declares one of them, as in xmlns:xCal="urn:ietf:params:xml:ns:xcal", is accepted by
    // the loop below.
    if (m_xml.namespaceUri() == RfcNamespace || m_xml.namespaceUri() == DraftNamespace) {
        return true;
    }
    const QXmlStreamNamespaceDeclarations declarations = m_xml.namespaceDeclarations();
    for (const QXmlStreamNamespaceDeclaration &declaration : declarations) {
        if (declaration.namespaceUri() == RfcNamespace
            || declaration.namespaceUri() == DraftNamespace) {
            return true;
        }
    }
    return false;
}

bool Reader::readDocument()
{
    bool rootSeen = false;
    // Keeps reading after the root has ended, so that an error behind it is still found. Input
    // without any element returns true, but the reader then holds an error, which read() tests
    // first.
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++m_depth;
            if (rootSeen) {
                unhandled();
                break;
            }
            // A file that is XML but no calendar must not load as an empty calendar: a later
            // save would overwrite whatever it was.
            if (!isRoot()) {
                return false;
            }
            rootSeen = true;
            readRoot();
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            break;
        default:
            break;
        }
    }
    return true;
}

void Reader::readRoot()
{
    const QXmlStreamNamespaceDeclarations declarations = m_xml.namespaceDeclarations();
    // If both namespaces are declared, the last one in the list decides. This must happen before
    // the children are read, since the methods below branch on legacy.
    for (const QXmlStreamNamespaceDeclaration &declaration : declarations) {
        if (declaration.namespaceUri() == DraftNamespace) {
            m_format->legacy = true;
        } else if (declaration.namespaceUri() == RfcNamespace) {
            m_format->legacy = false;
        }
    }
    const int level = m_depth;
    while (nextChild(level)) {
        if (m_xml.name() == QLatin1String("vcalendar")) {
            // The draft form gives the product id as an attribute of the calendar.
            const QStringView prodId = m_xml.attributes().value(QLatin1String("prodid"));
            // A prodid element inside the calendar is read later and replaces the id taken from
            // the attribute.
            if (!prodId.isEmpty()) {
                m_format->loadedProductId = prodId.toString();
            }
            readComponents();
        } else {
            unhandled();
        }
    }
}

void Reader::readComponents()
{
    const int level = m_depth;
    while (nextChild(level)) {
        const QStringView name = m_xml.name();
        // RFC 6321 wraps its content in <properties> and <components>. The method calls itself for
        // these, so that a vevent is handled alike inside a wrapper and directly below vcalendar.
        // In the draft form the two names have no such role and are skipped.
        if (!m_format->legacy
            && (name == QLatin1String("components") || name == QLatin1String("properties"))) {
            readComponents();
        } else if (name == QLatin1String("prodid")) {
            m_format->loadedProductId = readProperty().text();
        } else if (name == QLatin1String("vevent")) {
            const QSharedPointer<Event> event = readEvent();
            // Events are added one at a time as they are read. Those before an XML error are
            // therefore already in the calendar when read() returns false.
            if (event) {
                m_calendar->addEvent(event);
            }
        } else {
            unhandled();
        }
    }
}

QSharedPointer<Event> Reader::readEvent()
{
    auto event = QSharedPointer<Event>::create();
    EventDates dates;
    readEventProperties(*event, dates);
    // Half an event is not added: the document ended or broke inside it.
    if (m_xml.hasError()) {
        return {};
    }
    applyDates(*event, dates);
    // Has to come after the last setter, those called in applyDates() included, so that values
    // just loaded do not count as changes.
    event->resetDirtyFields();
    return event;
}

void Reader::readEventProperties(Event &event, EventDates &dates)
{
    const int level = m_depth;
    while (nextChild(level)) {
        // A copy, because the reader's view of the name does not outlive readProperty(), and the
        // name is compared again after that call.
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("properties") && !m_format->legacy) {
            // The wrapper's properties go into the same event and dates, and the inner call
            // returns at the wrapper's end tag.
            readEventProperties(event, dates);
            continue;
        }
        if (name == QLatin1String("duration") && m_format->legacy) {
            unhandled();
            continue;
        }
        static const QLatin1String known[] = {
                QLatin1String("attendee"),      QLatin1String("category"),
                QLatin1String("categories"),    QLatin1String("class"),
                QLatin1String("created"),       QLatin1String("description"),
                QLatin1String("dtend"),         QLatin1String("dtstamp"),
                QLatin1String("dtstart"),       QLatin1String("duration"),
                QLatin1String("exdate"),        QLatin1String("exrule"),
                QLatin1String("last-modified"), QLatin1String("location"),
                QLatin1String("organizer"),     QLatin1String("rdate"),
                QLatin1String("recurrence-id"), QLatin1String("rrule"),
                QLatin1String("sequence"),      QLatin1String("status"),
                QLatin1String("summary"),       QLatin1String("transp"),
                QLatin1String("uid"),           QLatin1String("url"),
        };
        // Extension properties pass by their prefix alone and end in the last branch below. A name
        // added to the table needs a branch of its own, or it would be stored as a custom property
        // too.
        bool isKnown = name.startsWith(QLatin1String("x-"));
        for (const QLatin1String &k : known) {
            isKnown = isKnown || name == k;
        }
        // Skips the element with everything in it. The description of an alarm nested in the event
        // thus cannot replace the event's own.
        if (!isKnown) {
            unhandled();
            continue;
        }

        Property p = readProperty();
        // The property may be cut short after an error, so it is not applied.
        if (m_xml.hasError()) {
            return;
        }
        // In the branches below p may be moved from, which is fine because just one branch runs
        // and nothing uses p after the chain.
        if (name == QLatin1String("attendee")) {
            const Person person = personOf(p);
            const bool rsvp = p.parameters.value(QStringLiteral("rsvp"))
                                      .trimmed()
                                      .compare(QLatin1String("true"), Qt::CaseInsensitive)
                    == 0;
            event.addAttendee(Attendee(person.name(), person.email(), rsvp,
                                       partStatOf(p.parameters.value(QStringLiteral("partstat"))),
                                       roleOf(p.parameters.value(QStringLiteral("role")))));
        } else if (name == QLatin1String("category")) {
            // Each <category> adds to the list, whereas <categories> replaces what was there.
            event.setCategories(event.categories() << p.text());
        } else if (name == QLatin1String("categories")) {
            QStringList categories;
            // Items or several values are taken as they are, so a comma inside one stays part of
            // its name. A single text is split instead: "Work,Travel" gives two categories.
            if (!p.items.isEmpty()) {
                categories = p.items;
            } else if (p.values.size() > 1) {
                for (const Value &v : std::as_const(p.values)) {
                    categories.append(v.text);
                }
            } else {
                categories = p.text().split(QLatin1Char(','));
            }
            event.setCategories(categories);
        } else if (name == QLatin1String("class")) {
            const QString secrecy = p.text().trimmed();
            if (secrecy == QLatin1String("PUBLIC")) {
                event.setSecrecy(Incidence::SecrecyPublic);
            } else if (secrecy == QLatin1String("CONFIDENTIAL")) {
                event.setSecrecy(Incidence::SecrecyConfidential);
            } else {
                // Everything but the exact upper-case PUBLIC and CONFIDENTIAL ends here, an empty
                // value included.
                event.setSecrecy(Incidence::SecrecyPrivate);
            }
        } else if (name == QLatin1String("created")) {
            event.setCreated(p.dateTime().toUTC());
        } else if (name == QLatin1String("description")) {
            event.setDescription(p.text(), false);
        } else if (name == QLatin1String("location")) {
            event.setLocation(p.text(), false);
        } else if (name == QLatin1String("summary")) {
            event.setSummary(p.text(), false);
        } else if (name == QLatin1String("uid")) {
            event.setUid(p.text());
        } else if (name == QLatin1String("dtstart")) {
            dates.dtStart = std::make_unique<Property>(std::move(p));
        } else if (name == QLatin1String("dtend")) {
            dates.endOrDuration.append({false, std::move(p)});
        } else if (name == QLatin1String("duration")) {
            dates.endOrDuration.append({true, std::move(p)});
        } else if (name == QLatin1String("dtstamp")) {
            dates.dtStamp = p.dateTime();
        } else if (name == QLatin1String("last-modified")) {
            dates.lastModified = p.dateTime();
        } else if (name == QLatin1String("organizer")) {
            event.setOrganizer(personOf(p));
        } else if (name == QLatin1String("rdate")) {
            dates.rDates.append(std::move(p));
        } else if (name == QLatin1String("exdate")) {
            dates.exDates.append(std::move(p));
        } else if (name == QLatin1String("rrule")) {
            dates.rRules.append(std::move(p));
        } else if (name == QLatin1String("exrule")) {
            dates.exRules.append(std::move(p));
        } else if (name == QLatin1String("recurrence-id")) {
            event.setRecurrenceId(p.dateTime());
        } else if (name == QLatin1String("sequence")) {
            bool ok = false;
            const int revision = p.text().trimmed().toInt(&ok);
            // Text that is no number, is too large for an int or is negative leaves the revision
            // as it was.
            if (ok && revision >= 0) {
                event.setRevision(revision);
            }
        } else if (name == QLatin1String("status")) {
            setStatus(event, p.text());
        } else if (name == QLatin1String("transp")) {
            event.setTransparency(p.text().trimmed() == QLatin1String("TRANSPARENT")
                                          ? Event::Transparent
                                          : Event::Opaque);
        } else if (name == QLatin1String("url")) {
            event.setUrl(QUrl(p.text().trimmed(), QUrl::TolerantMode));
        } else {
            event.setNonMORCustomProperty(name.toUpper().toUtf8(), p.text());
        }
    }
}

Property Reader::readProperty()
{
    Property p;
    const QXmlStreamAttributes attributes = m_xml.attributes();
    for (const QXmlStreamAttribute &attribute : attributes) {
        // Attributes must be taken before the first readNext(), since they belong to the current
        // start tag.
        p.parameters.insert(attribute.name().toString().toLower(), attribute.value().toString());
    }
    const int level = m_depth;
    if (m_format->legacy) {
        // Plain element text; child elements (such as <item>) are list items.
        QString text;
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::Characters) {
                text += m_xml.text();
            } else if (token == QXmlStreamReader::StartElement) {
                if (++m_depth > MaxDepth) {
                    m_xml.raiseError(QStringLiteral("xCal elements nested deeper than %1 levels")
                                             .arg(MaxDepth));
                    break;
                }
                // readText() consumes the item up to its end tag and brings m_depth back down. The
                // end tag seen by this loop is thus the property's own.
                p.items.append(readText());
            } else if (token == QXmlStreamReader::EndElement) {
                if (--m_depth < level) {
                    break;
                }
            }
        }
        // Line breaks and indentation between items arrive as text too, so blank text counts as
        // none. The items a and b then give "a,b", for callers that look at text() and not at
        // items.
        if (!p.items.isEmpty() && text.trimmed().isEmpty()) {
            text = p.items.join(QLatin1Char(','));
        }
        Value v;
        v.text = text;
        p.values.append(v);
        return p;
    }

    while (nextChild(level)) {
        // This view is good until the reader moves on. Each branch compares it first and reads
        // afterwards.
        const QStringView name = m_xml.name();
        Value v;
        if (name == QLatin1String("parameters")) {
            readParameters(p);
            continue;
        }
        // These value types are kept as plain text; the branch for the property decides later what
        // the text means.
        if (name == QLatin1String("text") || name == QLatin1String("cal-address")
            || name == QLatin1String("uri") || name == QLatin1String("integer")
            || name == QLatin1String("float") || name == QLatin1String("boolean")
            || name == QLatin1String("utc-offset") || name == QLatin1String("binary")
            || name == QLatin1String("time") || name == QLatin1String("unknown")) {
            v.text = readText();
        } else if (name == QLatin1String("date") || name == QLatin1String("date-time")) {
            v.type = Value::DateTime;
            v.text = readText();
            // The zone is still open here, because the TZID belongs to the property. toDateTime()
            // joins the two later.
            v.start = parseStamp(v.text);
        } else if (name == QLatin1String("duration")) {
            v.type = Value::DurationValue;
            v.text = readText();
            v.duration = m_ical.durationFromString(v.text.trimmed());
            v.hasDuration = true;
        } else if (name == QLatin1String("period")) {
            v = readPeriod();
        } else if (name == QLatin1String("recur")) {
            v = readRecur();
        } else {
            unhandled();
            continue;
        }
        p.values.append(v);
    }
    return p;
}

void Reader::readParameters(Property &property)
{
    const int level = m_depth;
    while (nextChild(level)) {
        const QString name = m_xml.name().toString().toLower();
        // A parameter has the shape of a property, such as
        // <tzid><text>Europe/Berlin</text></tzid>, so the same method reads it. Just its first
        // text value is kept.
        property.parameters.insert(name, readProperty().text());
    }
}

Value Reader::readPeriod()
{
    Value v;
    v.type = Value::PeriodValue;
    const int level = m_depth;
    // The order of the children does not matter. End and duration may both be filled, and
    // applyDates() then prefers the end.
    while (nextChild(level)) {
        const QStringView name = m_xml.name();
        if (name == QLatin1String("start")) {
            v.start = parseStamp(readText());
        } else if (name == QLatin1String("end")) {
            v.end = parseStamp(readText());
        } else if (name == QLatin1String("duration")) {
            v.duration = m_ical.durationFromString(readText().trimmed());
            v.hasDuration = true;
        } else {
            unhandled();
        }
    }
    return v;
}

Value Reader::readRecur()
{
    Value v;
    v.type = Value::Recur;
    const int level = m_depth;
    while (nextChild(level)) {
        const QString name = m_xml.name().toString();
        // The name was copied above because readText() moves the reader on. Unknown names are
        // collected as well; ruleText() drops them.
        v.recur.append({name, readText()});
    }
    return v;
}

RecurrenceRule *Reader::readRule(const Property &property, const QDateTime &start)
{
    QString text;
    const Value *v = property.first();
    // RFC 6321 gives the rule in parts, which are first put together as text. The draft form holds
    // the finished text already, such as "FREQ=DAILY;COUNT=3".
    if (v && v->type == Value::Recur) {
        text = ruleText(v->recur);
    } else {
        text = property.text().trimmed();
    }
    auto rule = std::make_unique<RecurrenceRule>();
    rule->setStartDt(start);
    // On failure the unique_ptr deletes the half-read rule; on success release() passes it to the
    // caller.
    if (text.isEmpty() || !m_ical.fromString(rule.get(), text)) {
        qCWarning(ORDALIS_LOG) << "xcal recurrence rule dropped, it does not parse:" << text;
        return nullptr;
    }
    return rule.release();
}

void Reader::applyDates(Event &event, EventDates &dates)
{
    // The start has to be set first: the clamp for a DATE end, the default end and the recurrence
    // rules below read it back from the event.
    if (dates.dtStart) {
        bool isDate = false;
        const QDateTime start = dates.dtStart->dateTime(&isDate);
        event.setDtStart(start);
        // A first setting of the flag. A DTEND overrides it below, according to whether it is
        // itself a DATE.
        event.setAllDay(isDate);
    }
    bool hasDtEnd = false;
    // Applied in document order, so each setDtEnd() or setDuration() acts on what the entry before
    // it left.
    for (const auto &[isDuration, p] : std::as_const(dates.endOrDuration)) {
        if (isDuration) {
            const Value *v = p.first();
            if (v && v->hasDuration) {
                event.setDuration(v->duration);
            }
            continue;
        }
        hasDtEnd = true;
        bool isDate = false;
        const QDateTime end = p.dateTime(&isDate);
        if (isDate) {
            // A DATE end is exclusive: the event's last day is the one before, as in iCalendar.
            QDate last = end.date().addDays(-1);
            // Start 2006-01-02 with end 2006-01-05 gives a last day of 2006-01-04. If start and
            // end are both 2006-01-02, one day back would be 2006-01-01, before the start, so the
            // start day is used and the event lasts that one day.
            if (last < event.dtStart().date()) {
                last = event.dtStart().date();
            }
            event.setDtEnd(DateTimeUtils::makeLocalDateTime(last, QTime(0, 0)));
            event.setAllDay(true);
        } else {
            event.setDtEnd(end);
            event.setAllDay(false);
        }
    }
    // Without an end or a duration the event ends when it starts. For an all-day event this means
    // a single day, as the end is stored as the last day.
    if (!hasDtEnd && !event.hasDuration()) {
        event.setDtEnd(event.dtStart());
    }

    const QDateTime start = event.dtStart();
    for (const Property &p : std::as_const(dates.rRules)) {
        // A rule that did not parse is left out, while the event and its other rules are kept.
        if (RecurrenceRule *rule = readRule(p, start)) {
            event.recurrence()->addRRule(rule);
        }
    }
    for (const Property &p : std::as_const(dates.exRules)) {
        if (RecurrenceRule *rule = readRule(p, start)) {
            event.recurrence()->addExRule(rule);
        }
    }
    for (const Property &p : std::as_const(dates.rDates)) {
        for (const Value &v : p.values) {
            // A period goes in with its length, given by an end or by a duration. Start and end
            // share the property's TZID, and a period with neither end nor duration is ignored.
            if (v.type == Value::PeriodValue) {
                const QDateTime periodStart = toDateTime(v.start, p.tzid());
                if (v.end.kind != Stamp::Invalid) {
                    event.recurrence()->addRDateTimePeriod(
                            Period(periodStart, toDateTime(v.end, p.tzid())));
                } else if (v.hasDuration) {
                    event.recurrence()->addRDateTimePeriod(Period(periodStart, v.duration));
                }
                continue;
            }
            const Stamp stamp = v.stamp();
            // A DATE is added as a day without a time or zone; a date-time first gets its zone
            // from the property's TZID.
            if (stamp.kind == Stamp::Date) {
                event.recurrence()->addRDate(stamp.date);
            } else {
                event.recurrence()->addRDateTime(toDateTime(stamp, p.tzid()));
            }
        }
    }
    for (const Property &p : std::as_const(dates.exDates)) {
        for (const Value &v : p.values) {
            // Exceptions keep the same split between days and points in time as the RDATEs above.
            const Stamp stamp = v.stamp();
            if (stamp.kind == Stamp::Date) {
                event.recurrence()->addExDate(stamp.date);
            } else {
                event.recurrence()->addExDateTime(toDateTime(stamp, p.tzid()));
            }
        }
    }

    // DTSTAMP stands in when LAST-MODIFIED is missing or unreadable. If neither is valid, the
    // event's own value is left alone.
    const QDateTime modified = dates.lastModified.isValid() ? dates.lastModified : dates.dtStamp;
    if (modified.isValid()) {
        event.setLastModified(modified.toUTC());
    }
}

} // namespace

bool XCalFormatPrivate::read(QXmlStreamReader &xml, const QSharedPointer<Calendar> &calendar)
{
    // The object may be used for several documents, so the form found in the last one must not
    // carry over.
    legacy = false;
    Reader reader(xml, this, calendar);
    const bool isCalendar = reader.readDocument();
    // Tested before isCalendar, so that broken XML is reported with the reader's own message.
    // Nesting beyond MaxDepth arrives here too, as it is raised as a reader error.
    if (xml.hasError()) {
        qCDebug(ORDALIS_LOG) << "xcal parse error:" << xml.errorString() << "at line"
                             << xml.lineNumber();
        exception = std::make_unique<Exception>(Exception::UnparsableText,
                                                QStringList{xml.errorString()});
        return false;
    }
    if (!isCalendar) {
        exception = std::make_unique<Exception>(
                Exception::UnparsableText,
                QStringList{QStringLiteral("The document is not iCalendar XML")});
        return false;
    }
    return true;
}

XCalFormat::XCalFormat()
    : CalFormat(new XCalFormatPrivate)
{
}

XCalFormat::~XCalFormat() = default;

// The file is opened before the calendar is checked, so an unreadable file is reported even
// without a calendar. A null calendar returns false with a log line but sets no exception.
bool XCalFormat::load(const QSharedPointer<Calendar> &calendar, const QString &fileName)
{
    Q_D(XCalFormat);
    clearException();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        setException(new Exception(Exception::ReadOpenFailed, {file.errorString()}));
        return false;
    }
    if (!calendar) {
        qCWarning(ORDALIS_LOG) << "xcal: no calendar to load" << fileName << "into";
        return false;
    }
    // The reader pulls its data from the file while parsing, so the file has to stay open until
    // read() returns.
    QXmlStreamReader xml(&file);
    return d->read(xml, calendar);
}

// Writes no file and leaves the stored exception as it is; callers have to go by the return value.
bool XCalFormat::save(const QSharedPointer<Calendar> &calendar, const QString &fileName)
{
    Q_UNUSED(calendar)
    Q_UNUSED(fileName)
    qCWarning(ORDALIS_LOG) << "Exporting into xCalendar is not supported";
    return false;
}

// The same path as load() but from memory: the bytes go to the reader undecoded, and it works out
// the encoding from the XML itself.
bool XCalFormat::fromRawString(const QSharedPointer<Calendar> &calendar, const QByteArray &string)
{
    Q_D(XCalFormat);
    clearException();
    if (!calendar) {
        qCWarning(ORDALIS_LOG) << "xcal: no calendar to read into";
        return false;
    }
    QXmlStreamReader xml(string);
    return d->read(xml, calendar);
}

// The result is always a null string, whatever the calendar holds.
QString XCalFormat::toString(const QSharedPointer<Calendar> &calendar)
{
    Q_UNUSED(calendar)
    qCWarning(ORDALIS_LOG) << "Exporting into xCalendar is not supported";
    return QString();
}

} // namespace Ordalis
