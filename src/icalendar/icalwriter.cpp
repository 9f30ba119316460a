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

// Turns calendars and incidences into iCalendar text, and into libical components by parsing that
// same text. The append functions of ICalWriter put a TextWriter on the caller's buffer; it
// dispatches on the incidence type and builds one property at a time in a line buffer: start,
// parameters, value, then finish, which folds the line and appends it to the current target. While
// alarms are written that target is switched to a side buffer, which the component's end empties
// after its last property. Zones named by a TZID are collected in the caller's list as a
// by-product. Recurrence rules take another path: they fill libical's struct, and libical gives
// their text. Some objects are changed while being saved, for instance a completed to-do that has
// no completion date.
const QByteArray VolatilePrefix = QByteArrayLiteral("X-MOR-VOLATILE");
// Looked up by writeEvent(): when an event carries this property, its stored value is replaced by
// the event's own all-day state as the line is written.
const QByteArray AllDayEventName = QByteArrayLiteral("X-MICROSOFT-CDO-ALLDAYEVENT");
// Serves twice in writeTodo(): as the name of the property written from the model, and as the name
// to skip among the stored custom properties. The "X-" prefix also makes dateTime() add
// VALUE=DATE-TIME.
const QByteArray DtRecurrenceName = QByteArrayLiteral("X-MOR-ORDAXEL-DTRECURRENCE");
// Written by writeCalendarStart() itself, so the calendar's own copy is skipped there; otherwise
// the header would hold the property twice.
const QByteArray ImplementationVersionName = QByteArrayLiteral("X-MOR-ICAL-IMPLEMENTATION-VERSION");
// libical's own diagnostics: they describe a file that was read, not data of the user.
const QByteArray LibicalErrorName = QByteArrayLiteral("X-LIC-ERROR");

/** Content lines are folded after this many octets. */
constexpr qsizetype LineLength = 75;

/** How a value is written. */
enum class Escape {
    Text, ///< TEXT: backslash, ";", "," and line breaks escaped
    List, ///< a list of TEXT values (CATEGORIES, RESOURCES): the commas separate them
    X, ///< an extension property's value: backslash and line breaks escaped
    Param, ///< a parameter value: caret escapes for quotes, line breaks and carets
    Token, ///< a bare word (an extension STATUS): one line, line breaks become spaces
    Uri, ///< a URI or calendar address: control characters percent-encoded
};

// Decides between the "Z" form and the other forms of a date-time. Three representations count as
// UTC: the UTC spec, an offset of 0 seconds, and a time zone equal to QTimeZone::utc(). An offset
// of 3600 or a local time does not.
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

/** Dates the format can hold: the year has four digits. */
bool inFormatRange(const QDate &date)
{
    // putDigits() emits exactly the digits it is asked for, so the year 10000 would come out as
    // "0000" and a negative year as characters that are not digits. Callers therefore test a date
    // here before they write it.
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// Fills the field from its right end, so short values are padded with zeros: 7 in two digits gives
// "07". No terminator is written; the returned pointer is where the next field starts.
char *putDigits(char *p, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    return p + digits;
}

// Writes eight bytes, such as 20240305 for 5 March 2024. The caller provides the room and has
// checked the year with inFormatRange().
char *putDate(char *p, const QDate &date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    p = putDigits(p, year, 4);
    p = putDigits(p, month, 2);
    return putDigits(p, day, 2);
}

// Needs at most 16 bytes: eight for the date, "T", six for the time and "Z". The fields are
// written as given, with no conversion, so the caller must pass times that are already UTC when it
// sets the flag. Milliseconds are lost.
char *putDateTime(char *p, const QDate &date, const QTime &time, bool utc)
{
    p = putDate(p, date);
    *p++ = 'T';
    p = putDigits(p, time.hour(), 2);
    p = putDigits(p, time.minute(), 2);
    p = putDigits(p, time.second(), 2);
    if (utc) {
        *p++ = 'Z';
    }
    return p;
}

// Looks for the characters that would end a parameter value or split it. A double quote needs no
// test because Escape::Param turns it into a caret escape. An empty value is quoted too, which
// gives NAME="" instead of a bare equals sign.
bool paramNeedsQuotes(QStringView value)
{
    if (value.isEmpty()) {
        return true;
    }
    for (const QChar c : value) {
        if (c == QLatin1Char(';') || c == QLatin1Char(':') || c == QLatin1Char(',')) {
            return true;
        }
    }
    return false;
}

// Maps a status to its PARTSTAT word. None shares the result of NeedsAction, so the parameter has
// a word for every status.
const char *partStat(Attendee::PartStat status)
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
    case Attendee::InProcess:
        return "IN-PROCESS";
    case Attendee::NeedsAction:
    case Attendee::None:
        break;
    }
    return "NEEDS-ACTION";
}

// A role outside the listed enumerators also leaves the switch and becomes REQ-PARTICIPANT, the
// iCalendar default.
const char *roleText(Attendee::Role role)
{
    switch (role) {
    case Attendee::OptParticipant:
        return "OPT-PARTICIPANT";
    case Attendee::NonParticipant:
        return "NON-PARTICIPANT";
    case Attendee::Chair:
        return "CHAIR";
    case Attendee::ReqParticipant:
        break;
    }
    return "REQ-PARTICIPANT";
}

// Falls back to INDIVIDUAL, the iCalendar default, in the same way as roleText().
const char *cuTypeText(Attendee::CuType type)
{
    switch (type) {
    case Attendee::Group:
        return "GROUP";
    case Attendee::Resource:
        return "RESOURCE";
    case Attendee::Room:
        return "ROOM";
    case Attendee::Unknown:
        return "UNKNOWN";
    case Attendee::Individual:
        break;
    }
    return "INDIVIDUAL";
}

// Null means that there is no standard word. writeCommon() then writes no STATUS for StatusNone,
// and handles StatusX before it asks here. The enumerator for a cancelled incidence is spelled
// with one L, the iCalendar word with two.
const char *statusText(Incidence::Status status)
{
    switch (status) {
    case Incidence::StatusTentative:
        return "TENTATIVE";
    case Incidence::StatusConfirmed:
        return "CONFIRMED";
    case Incidence::StatusCompleted:
        return "COMPLETED";
    case Incidence::StatusNeedsAction:
        return "NEEDS-ACTION";
    case Incidence::StatusCanceled:
        return "CANCELLED";
    case Incidence::StatusInProcess:
        return "IN-PROCESS";
    case Incidence::StatusDraft:
        return "DRAFT";
    case Incidence::StatusFinal:
        return "FINAL";
    case Incidence::StatusNone:
    case Incidence::StatusX:
        break;
    }
    return nullptr;
}

/**
 * The FBTYPE of a period; null for an unknown type, which is written without one: libical
 * would write its extension and "none" members as an empty value, and a period without FBTYPE
 * reads back as unknown here and as busy elsewhere.
 */
const char *fbTypeText(FreeBusyPeriod::FreeBusyType type)
{
    switch (type) {
    case FreeBusyPeriod::FbFree:
        return "FREE";
    case FreeBusyPeriod::FbBusy:
        return "BUSY";
    case FreeBusyPeriod::FbBusyUnavailable:
        return "BUSY-UNAVAILABLE";
    case FreeBusyPeriod::FbBusyTentative:
        return "BUSY-TENTATIVE";
    case FreeBusyPeriod::FbUnknown:
        break;
    }
    return nullptr;
}

/** Splits parameter text at ";" outside double quotes. */
QList<QStringView> splitParameters(QStringView text)
{
    // The parts are views into the caller's text, which must outlive them. Quotes are kept, so
    // A=1;B="x;y" gives the two parts A=1 and B="x;y"; decodeParameterValue() strips them later.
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
    // The last parameter has no ";" after it. Empty text therefore yields one empty part, which
    // the caller drops because it has no "=".
    parts.append(text.mid(start));
    return parts;
}

/**
 * One parameter value as libical's text form gave it: quotes removed and caret escapes
 * decoded, so that writing it again (quoted and escaped as needed) adds no layer.
 */
QString decodeParameterValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('"')) {
            continue;
        }
        // Both characters of an escape are consumed together, so "^^n" decodes to a literal "^n"
        // and not to a caret and a line break. A caret at the end, or before any other character,
        // is kept as it is.
        if (c == QLatin1Char('^') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
                out.append(QLatin1Char('\n'));
                ++i;
                continue;
            }
            if (next == QLatin1Char('\'')) {
                out.append(QLatin1Char('"'));
                ++i;
                continue;
            }
            if (next == QLatin1Char('^')) {
                out.append(QLatin1Char('^'));
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// Accepts uppercase letters, digits and hyphens, so the caller has to convert the name to upper
// case first. An empty name is refused.
bool isParameterName(const QByteArray &name)
{
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

/**
 * Makes @p out @p n bytes longer and returns where they start, growing it by doubling: the
 * text of a big calendar is appended to in many small pieces.
 */
char *outRoom(QByteArray &out, qsizetype n)
{
    // The old size is the offset of the new bytes. It must be read before the resize, and the
    // pointer derived from it holds until the array is changed again.
    const qsizetype old = out.size();
    // With a capacity of 1000, a size of 990 and 75 more bytes needed, the array grows to 2000 and
    // not to 1065. The total cost of many small appends thus stays proportional to the final size.
    if (out.capacity() < old + n) {
        out.reserve(std::max(2 * out.capacity(), old + n));
    }
    // The added bytes have no defined content: the caller has to fill them or cut them off again,
    // as finish() does.
    out.resize(old + n);
    return out.data() + old;
}

// Marks the end of the room that outRoom() made, from which finish() works out how many bytes it
// did not use.
char *outRoomEnd(QByteArray &out)
{
    return out.data() + out.size();
}

/** Appends content lines to a buffer: one property at a time, escaped and folded. */
class TextWriter
{
public:
    // Keeps pointers to the caller's buffer and zone list, both of which must outlive the writer.
    // The zone list may be null, and zones are then not collected.
    TextWriter(QByteArray &out, ICalWriter::TimeZoneList *zones)
        : m_target(&out),
          m_zones(zones)
    {
        // Sets the room, not the length: m_size stays 0 until something is put into the line.
        m_line.resize(512);
    }

    void begin(const char *component)
    {
        // Goes straight to the target without passing through the line buffer, so it is neither
        // escaped nor folded and must not come between start() and finish().
        m_target->append("BEGIN:").append(component).append("\r\n");
    }
    /** Ends a component, after the alarms held back for it. */
    void end(const char *component)
    {
        // writeAlarm() also calls this, for VALARM, while the target is the alarm buffer itself.
        // Without the second test the buffer would be appended to itself and then emptied, losing
        // the alarms.
        if (!m_alarms.isEmpty() && m_target != &m_alarms) {
            m_target->append(m_alarms);
            m_alarms.resize(0);
        }
        m_target->append("END:").append(component).append("\r\n");
    }

    void start(const char *name)
    {
        // Resetting the length discards whatever the line held. A property must be finished before
        // the next one is started, or it is lost.
        m_size = 0;
        put(name);
    }
    void start(const QByteArray &name)
    {
        m_size = 0;
        put(name.constData(), name.size());
    }
    /** A parameter whose value may hold anything. */
    void param(const char *name, QStringView value, const char *what)
    {
        // Parameters have to follow start() and precede the value, since the first colon outside
        // quotes ends them. The last argument is a label for the log and does not reach the
        // output.
        put(';');
        put(name);
        put('=');
        // Tested on the raw value, before escaping. The name "Doe, Jane" contains a comma and
        // becomes ;CN="Doe, Jane".
        const bool quote = paramNeedsQuotes(value);
        if (quote) {
            put('"');
        }
        append(value, Escape::Param, what);
        if (quote) {
            put('"');
        }
    }
    /** A parameter whose value is a known word. */
    void param(const char *name, const char *word)
    {
        // Nothing is escaped or quoted here, so the word must be free of separators, quotes and
        // line breaks. Fixed words and base64 text qualify.
        put(';');
        put(name);
        put('=');
        put(word);
    }
    void value(QStringView value, Escape escape, const char *what)
    {
        put(':');
        append(value, escape, what);
    }
    /** A value that is already in its written form. */
    void rawValue(const char *value, qsizetype size = -1)
    {
        put(':');
        // Without a size the text must be terminated. With one it need not be, which lets the date
        // functions pass their unterminated stack buffers.
        put(value, size < 0 ? qsizetype(std::strlen(value)) : size);
    }
    void rawValue(const QByteArray &value) { rawValue(value.constData(), value.size()); }
    void finish();

    // Whole properties.
    void text(const char *name, const QString &value, Escape escape = Escape::Text)
    {
        start(name);
        // The parameter hides the method of the same name, hence the explicit this. The property
        // name doubles as the label for warnings.
        this->value(value, escape, name);
        finish();
    }
    void integer(const char *name, int value)
    {
        start(name);
        rawValue(QByteArray::number(value));
        finish();
    }
    void word(const char *name, const char *value)
    {
        start(name);
        rawValue(value);
        finish();
    }
    /** A date-time property; nothing for an invalid one or one outside the format's years. */
    bool dateTime(const char *name, const QDateTime &dt, bool toUtc = false);
    void date(const char *name, const QDate &date);
    void duration(const char *name, const Duration &duration)
    {
        start(name);
        rawValue(ICalWriter::durationText(duration));
        finish();
    }

    void writeCalendarStart(const Calendar *calendar, iTIPMethod method);
    void writeIncidence(const QSharedPointer<IncidenceBase> &incidence,
                        const ICalWriter::MessageStamp &message);

private:
    /** Room for @p n more bytes of the line, which the caller fills and accounts for. */
    char *room(qsizetype n)
    {
        // Grows to double the room, or to what is needed if that is more. The resize may move the
        // buffer, so a pointer from an earlier call is invalid after this one.
        if (m_size + n > m_line.size()) {
            m_line.resize(std::max(m_line.size() * 2, m_size + n));
        }
        return m_line.data() + m_size;
    }
    void put(const char *bytes, qsizetype n)
    {
        // The length is advanced after the copy, because room() hands out the position at the
        // current length.
        std::memcpy(room(n), bytes, size_t(n));
        m_size += n;
    }
    void put(const char *bytes) { put(bytes, qsizetype(std::strlen(bytes))); }
    void put(const QByteArray &bytes) { put(bytes.constData(), bytes.size()); }
    void put(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    void append(QStringView value, Escape escape, const char *what);
    void appendDateTimeValue(const QDateTime &dt);
    /**
     * The zone a date-time is written in, to be named by TZID; invalid for UTC-like and local
     * values. A zone no VTIMEZONE can be built for has @p dt converted to UTC instead, so
     * that the instant survives.
     */
    QTimeZone zoneFor(QDateTime &dt);
    void tzidParam(const QTimeZone &zone);

    void writeBase(IncidenceBase *incidence, const ICalWriter::MessageStamp &message,
                   const QByteArray &skip = QByteArray(),
                   const QByteArray &overrideName = QByteArray(),
                   const QString &overrideValue = QString());
    void writeCommon(Incidence *incidence, const ICalWriter::MessageStamp &message,
                     bool writeStatus = true, const QByteArray &skip = QByteArray(),
                     const QByteArray &overrideName = QByteArray(),
                     const QString &overrideValue = QString());
    void writeEvent(Event *event, const ICalWriter::MessageStamp &message);
    void writeTodo(Todo *todo, const ICalWriter::MessageStamp &message);
    void writeJournal(Journal *journal, const ICalWriter::MessageStamp &message);
    void writeFreeBusy(FreeBusy *freeBusy, const ICalWriter::MessageStamp &message);
    void writeMessageStatus(const ICalWriter::MessageStamp &message);
    /** ORGANIZER, or the ATTENDEE of an e-mail alarm: MAILTO: and the address, with CN. */
    void writeAddress(const char *name, const Person &person);
    void writeAttendee(const Attendee &attendee);
    void writeAttachment(const Attachment &attachment);
    void writeConference(const Conference &conference);
    void writeAlarm(Alarm *alarm);
    void writeRule(const char *name, const RecurrenceRule *rule, const QString &uid);
    void writePeriodRdate(const Period &period);
    void writeCustomProperties(const CustomProperties *properties, bool withParameters,
                               const QByteArray &skip = QByteArray(),
                               const QByteArray &overrideName = QByteArray(),
                               const QString &overrideValue = QString());

    // Where lines go: the output, or the alarms held back until the component's properties
    // are all written, since sub-components follow them.
    QByteArray *m_target;
    // Filled by writeCommon() and emptied by the end() of the enclosing component, so no alarm
    // carries over into the next incidence.
    QByteArray m_alarms;
    // The line being built: its bytes are the first m_size of m_line, whose size is the room.
    QByteArray m_line;
    // The bytes of m_line beyond this length are leftovers of earlier, longer lines and must not
    // be read.
    qsizetype m_size = 0;
    // Belongs to the caller, who learns from it which zones the text refers to. May be null.
    ICalWriter::TimeZoneList *m_zones;
};

// Converts UTF-16 to UTF-8 and escapes in a single pass. Room for the worst case is reserved
// first, so the loop writes without bounds checks; a new escape must keep within three bytes per
// UTF-16 unit. The length is committed once at the end.
void TextWriter::append(QStringView value, Escape escape, const char *what)
{
    const qsizetype n = value.size();
    // At most three bytes for each UTF-16 unit: a BMP character, "%XX" or an escape.
    char *const begin = room(3 * n);
    char *p = begin;
    const char16_t *s = value.utf16();
    int dropped = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c < 0x80) {
            if (c == '\r') {
                // A CR ends a line like an LF does; the pair is one line break.
                if (i + 1 < n && s[i + 1] == '\n') {
                    // The LF that follows writes the break for both, so "a\r\nb" gets one escaped
                    // break and not two.
                    continue;
                }
                c = '\n';
            }
            // The same characters come out differently by context. The value a;b,c becomes a\;b\,c
            // as Text but stays a;b,c as List or X; a backslash is doubled in those three and left
            // single in a parameter, token or URI.
            switch (c) {
            case '\n':
                // No escape kind lets a raw line break through: it would end the content line, and
                // the rest of the value would be read as another property.
                switch (escape) {
                case Escape::Text:
                case Escape::List:
                case Escape::X:
                    *p++ = '\\';
                    *p++ = 'n';
                    break;
                case Escape::Param:
                    *p++ = '^';
                    *p++ = 'n';
                    break;
                case Escape::Token:
                    *p++ = ' ';
                    break;
                case Escape::Uri:
                    std::memcpy(p, "%0A", 3);
                    p += 3;
                    break;
                }
                continue;
            case '\\':
                if (escape == Escape::Text || escape == Escape::List || escape == Escape::X) {
                    *p++ = '\\';
                }
                *p++ = '\\';
                continue;
            case ';':
            case ',':
                if (escape == Escape::Text) {
                    *p++ = '\\';
                }
                *p++ = char(c);
                continue;
            case '"':
                // A quoted parameter value cannot contain a double quote, so the caret form stands
                // for it. The other kinds have no such limit and keep the quote.
                if (escape == Escape::Param) {
                    *p++ = '^';
                    *p++ = '\'';
                } else {
                    *p++ = '"';
                }
                continue;
            case '^':
                // Doubling keeps a literal "^n" in the data from being read back as a line break;
                // decodeParameterValue() undoes it.
                if (escape == Escape::Param) {
                    *p++ = '^';
                }
                *p++ = '^';
                continue;
            default:
                break;
            }
            // A tab is legal in text and is kept there, but a URI may not contain one. CR and LF
            // have been dealt with above and do not reach this test.
            if ((c < 0x20 && c != '\t') || c == 0x7f || (c == '\t' && escape == Escape::Uri)) {
                // Strict readers reject control characters and some take them for line ends.
                if (escape == Escape::Uri) {
                    // The high and the low half of the byte index the digits: 0x1B gives 1 and B,
                    // hence "%1B".
                    static const char hex[] = "0123456789ABCDEF";
                    *p++ = '%';
                    *p++ = hex[c >> 4];
                    *p++ = hex[c & 0xf];
                } else {
                    ++dropped;
                }
                continue;
            }
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xc0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            // A surrogate pair makes four bytes from two units, within the six reserved for them.
            // U+1F600, for example, becomes F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, s[i + 1]);
            // The low surrogate is used up here; left to the next round, it would be taken for a
            // lone one.
            ++i;
            *p++ = char(0xf0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3f));
            *p++ = char(0x80 | ((u >> 6) & 0x3f));
            *p++ = char(0x80 | (u & 0x3f));
        } else {
            // A lone surrogate is no character: the replacement character stands in.
            if (QChar::isSurrogate(c)) {
                // The substitute goes through the three-byte branch like any other character and
                // gives EF BF BD.
                c = 0xfffd;
            }
            *p++ = char(0xe0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3f));
            *p++ = char(0x80 | (c & 0x3f));
        }
    }
    m_size += p - begin;
    // One warning for the whole value, with the count and the name of the property but not its
    // content.
    if (dropped > 0) {
        qCWarning(ORDALIS_LOG) << "Removed" << dropped << "control characters from" << what;
    }
}

// Moves the line buffer to the target as one or more physical lines ending in CRLF. The room is
// reserved in advance from a bound: a line that is not the last holds at least 71 octets of data,
// which is 74 minus at most three for a split character. With 200 octets the bound is 209, and the
// three lines of 75, 74 and 51 octets take 208.
void TextWriter::finish()
{
    const char *data = m_line.constData();
    qsizetype size = m_size;
    // Each folded line takes at most three more bytes: its line end and the leading space.
    char *const begin = outRoom(*m_target, size + 3 * (size / (LineLength - 4) + 1));
    char *p = begin;
    // Folded at UTF-8 character boundaries; continuation lines start with a space.
    qsizetype limit = LineLength;
    bool first = true;
    // The body runs at least once, so a short property gets its line end as well.
    do {
        qsizetype cut = std::min(size, limit);
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's first byte. If the bytes at 74 and 75 form one "é", the line ends after 74
        // octets. The test against the size keeps the read within the line, and stopping at 1
        // guarantees progress.
        while (cut < size && cut > 1 && (uchar(data[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        if (!first) {
            *p++ = ' ';
        }
        std::memcpy(p, data, size_t(cut));
        p += cut;
        *p++ = '\r';
        *p++ = '\n';
        data += cut;
        size -= cut;
        // The leading space counts towards the 75 octets, which leaves 74 for data on continuation
        // lines.
        limit = LineLength - 1;
        first = false;
    } while (size > 0);
    // Gives back the part of the reserve that was not needed; otherwise undefined bytes would end
    // up in the output.
    m_target->resize(m_target->size() - (outRoomEnd(*m_target) - p));
}

// Writes the colon along with the value, so all parameters must be in place before the call. The
// clock time is written as it stands, with "Z" if isUtc() holds; zoneFor() has to run first so
// that a fallback to UTC has already been applied.
void TextWriter::appendDateTimeValue(const QDateTime &dt)
{
    char buffer[20];
    char *end = putDateTime(buffer, dt.date(), dt.time(), isUtc(dt));
    rawValue(buffer, end - buffer);
}

QTimeZone TextWriter::zoneFor(QDateTime &dt)
{
    // Neither form takes a TZID: UTC is marked by the "Z" of the value, and a local time is
    // written floating, without any zone.
    if (dt.timeSpec() == Qt::LocalTime || isUtc(dt)) {
        return QTimeZone();
    }
    QTimeZone zone = dt.timeZone();
    if (!zone.isValid() || zone.id().isEmpty()) {
        qCWarning(ORDALIS_LOG) << "A date-time's zone cannot be written; writing it in UTC";
        // Changes the caller's value. It must be the one written afterwards, since the invalid
        // zone returned here means that no TZID tells the reader about the original zone.
        dt = dt.toUTC();
        return QTimeZone();
    }
    return zone;
}

// Does two things that belong together: it names the zone on the current line and records it for
// the caller, so that a definition can be supplied for every name used. A zone is recorded once,
// however many date-times refer to it.
void TextWriter::tzidParam(const QTimeZone &zone)
{
    if (!zone.isValid()) {
        return;
    }
    if (m_zones && !m_zones->contains(zone)) {
        m_zones->append(zone);
    }
    param("TZID", QString::fromLatin1(zone.id()), "TZID");
}

// Returns false when nothing was written. All checks come before start(), so a rejected value
// leaves no partial line.
bool TextWriter::dateTime(const char *name, const QDateTime &value, bool toUtc)
{
    if (!value.isValid()) {
        return false;
    }
    QDateTime dt = toUtc ? value.toUTC() : value;
    const QTimeZone zone = zoneFor(dt);
    // Has to follow the conversions, which can move a date across the limit: 23:30 on 31 December
    // 9999 at one hour behind UTC falls in the year 10000 in UTC.
    if (!inFormatRange(dt.date())) {
        qCWarning(ORDALIS_LOG) << "Left out" << name << "outside the years 1 to 9999";
        return false;
    }
    start(name);
    // The standard date properties written here default to DATE-TIME. An extension property has no
    // such default, so its type is stated.
    if (std::strncmp(name, "X-", 2) == 0) {
        param("VALUE", "DATE-TIME");
    }
    tzidParam(zone);
    appendDateTimeValue(dt);
    finish();
    return true;
}

// The all-day counterpart of dateTime(): a DATE has neither clock time nor zone, so there is
// nothing to convert and no TZID.
void TextWriter::date(const char *name, const QDate &date)
{
    if (!inFormatRange(date)) {
        qCWarning(ORDALIS_LOG) << "Left out" << name << "outside the years 1 to 9999";
        return;
    }
    char buffer[10];
    char *end = putDate(buffer, date);
    start(name);
    param("VALUE", "DATE");
    rawValue(buffer, end - buffer);
    finish();
}

// Writes the stored custom properties in the map's order, sorted by name, so unchanged data gives
// the same sequence on every save. The skipped name is left out entirely; the override name keeps
// its place and its parameters but gets another value. Either may be empty, which switches it off.
void TextWriter::writeCustomProperties(const CustomProperties *properties, bool withParameters,
                                       const QByteArray &skip, const QByteArray &overrideName,
                                       const QString &overrideValue)
{
    const QMap<QByteArray, QString> map = properties->customProperties();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QByteArray &name = it.key();
        // Volatile properties are run-time markers, never written, not even for alarms.
        if (name.startsWith(VolatilePrefix) || name == LibicalErrorName
            || (!skip.isEmpty() && name == skip)) {
            continue;
        }
        start(name);
        if (withParameters) {
            // The parameters are stored as one string in written form. They are split, decoded and
            // then encoded again by param(): X-A="b;c" loses its quotes, and gets them back
            // because the value contains a semicolon.
            const QString parameters = properties->nonMORCustomPropertyParameters(name);
            if (!parameters.isEmpty()) {
                for (const QStringView part : splitParameters(parameters)) {
                    const qsizetype eq = part.indexOf(QLatin1Char('='));
                    // Drops a part without "=" as well as one with nothing before it, such as
                    // "=x". The rest of the property is still written.
                    if (eq <= 0) {
                        continue;
                    }
                    const QByteArray paramName = part.left(eq).trimmed().toLatin1().toUpper();
                    // The name is written as it is: only the iCalendar alphabet keeps the line.
                    if (!isParameterName(paramName)) {
                        continue;
                    }
                    param(paramName.constData(), decodeParameterValue(part.mid(eq + 1)),
                          "a parameter");
                }
            }
        }
        value(!overrideName.isEmpty() && name == overrideName ? overrideValue : it.value(),
              Escape::X, name.constData());
        finish();
    }
}

// Leaves VCALENDAR open: the components come next, and appendCalendarEnd() closes it. Without a
// calendar the fixed header is written on its own.
void TextWriter::writeCalendarStart(const Calendar *calendar, iTIPMethod method)
{
    begin("VCALENDAR");
    text("PRODID", CalFormat::productId());
    word("VERSION", "2.0");
    word(ImplementationVersionName.constData(), "1.0");
    if (calendar) {
        writeCustomProperties(calendar, true, ImplementationVersionName);
    }
    // Indexed by the enumerator's value, so the order here must follow that of iTIPMethod.
    const char *methods[] = {"PUBLISH", "REQUEST", "REPLY",   "ADD",
                             "CANCEL",  "REFRESH", "COUNTER", "DECLINECOUNTER"};
    // Any method outside this range gives a calendar without METHOD, and the array is not read
    // past its ends.
    if (method >= MethodPublish && method <= MethodDeclineCounter) {
        word("METHOD", methods[method]);
    }
}

void TextWriter::writeAddress(const char *name, const Person &person)
{
    // An address is the value of the property, so a person who has a name but no e-mail is left
    // out.
    if (person.email().isEmpty()) {
        return;
    }
    start(name);
    if (!person.name().isEmpty()) {
        param("CN", person.name(), "CN");
    }
    // The joined string is a temporary that lives until the call returns, which is long enough
    // because append() copies the characters into the line.
    value(QString(QLatin1String("MAILTO:") + person.email()), Escape::Uri, name);
    finish();
}

// The four participation parameters are written even where they equal the iCalendar defaults; the
// remaining ones depend on their value being set.
void TextWriter::writeAttendee(const Attendee &attendee)
{
    if (attendee.email().isEmpty()) {
        return;
    }
    start("ATTENDEE");
    if (!attendee.name().isEmpty()) {
        param("CN", attendee.name(), "CN");
    }
    param("RSVP", attendee.RSVP() ? "TRUE" : "FALSE");
    param("PARTSTAT", partStat(attendee.status()));
    param("ROLE", roleText(attendee.role()));
    param("CUTYPE", cuTypeText(attendee.cuType()));
    // The attendee's own uid (set, or generated as a number): never anything address-like.
    const QString uid = attendee.uid();
    if (!uid.isEmpty()) {
        param("X-UID", uid, "X-UID");
    }
    if (!attendee.delegate().isEmpty()) {
        param("DELEGATED-TO", attendee.delegate(), "DELEGATED-TO");
    }
    if (!attendee.delegator().isEmpty()) {
        param("DELEGATED-FROM", attendee.delegator(), "DELEGATED-FROM");
    }
    const QMap<QByteArray, QString> custom = attendee.customProperties().customProperties();
    for (auto it = custom.cbegin(); it != custom.cend(); ++it) {
        // X-UID has already been written from the attendee's uid, and a stored copy would repeat
        // the parameter. Volatile entries are left out as they are for whole properties.
        if (it.key() == "X-UID" || it.key().startsWith(VolatilePrefix)) {
            continue;
        }
        param(it.key().constData(), it.value(), it.key().constData());
    }
    value(QString(QLatin1String("mailto:") + attendee.email()), Escape::Uri, "ATTENDEE");
    finish();
}

void TextWriter::writeAttachment(const Attachment &attachment)
{
    if (attachment.isEmpty()) {
        return;
    }
    start("ATTACH");
    // Decides three things that must agree: the VALUE type, the ENCODING and how the value itself
    // is written. A reader takes the value for a URI unless the parameters say otherwise.
    const bool binary = attachment.isBinary();
    if (binary) {
        param("VALUE", "BINARY");
    }
    if (!attachment.mimeType().isEmpty()) {
        param("FMTTYPE", attachment.mimeType(), "FMTTYPE");
    }
    if (binary) {
        param("ENCODING", "BASE64");
    }
    if (attachment.showInline()) {
        param("X-CONTENT-DISPOSITION", "inline");
    }
    if (!attachment.label().isEmpty()) {
        param("X-LABEL", attachment.label(), "X-LABEL");
    }
    if (attachment.isLocal()) {
        param("X-TESSARC-TYPE", "local");
    }
    if (binary) {
        // Only the base64 alphabet: anything else in stored text could end the line.
        const QByteArray data = attachment.data();
        const auto isBase64 = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                    || c == '+' || c == '/' || c == '=';
        };
        // Text already in the alphabet is written without a copy. The data is expected to be
        // encoded already; nothing is encoded here.
        if (std::all_of(data.cbegin(), data.cend(), isBase64)) {
            rawValue(data);
        } else {
            QByteArray clean;
            clean.reserve(data.size());
            // Filters single bytes and keeps their order, so "QUJD" followed by CR and LF becomes
            // "QUJD", with two bytes reported as removed.
            std::copy_if(data.cbegin(), data.cend(), std::back_inserter(clean), isBase64);
            qCWarning(ORDALIS_LOG) << "Removed" << data.size() - clean.size()
                                   << "bytes that are not base64 from an inline attachment";
            rawValue(clean);
        }
    } else {
        value(attachment.uri(), Escape::Uri, "ATTACH");
    }
    finish();
}

void TextWriter::writeConference(const Conference &conference)
{
    // The fully encoded form keeps characters such as spaces percent-encoded, as a URI value
    // needs.
    const QString uri = conference.uri().toString(QUrl::FullyEncoded);
    if (uri.isEmpty()) {
        // libical drops a CONFERENCE without value when reading: there is nothing to join.
        qCWarning(ORDALIS_LOG) << "Left out a conference without URI";
        return;
    }
    start("CONFERENCE");
    param("VALUE", "URI");
    param("FEATURE", conference.features().join(QLatin1Char(',')), "FEATURE");
    param("LABEL", conference.label(), "LABEL");
    if (!conference.language().isEmpty()) {
        param("LANGUAGE", conference.language(), "LANGUAGE");
    }
    value(uri, Escape::Uri, "CONFERENCE");
    finish();
}

// Writes one VALARM to the current target, which is the side buffer when writeCommon() calls. The
// alarm may be modified on the way, since its enabled state travels as a custom property.
void TextWriter::writeAlarm(Alarm *alarm)
{
    const QString enabled = alarm->enabled() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Comparing first keeps a save from modifying an alarm that is already up to date. This has to
    // happen before writeCustomProperties() below, which puts the property into the text.
    if (alarm->customProperty("ORDCORE", "ENABLED") != enabled) {
        alarm->setCustomProperty("ORDCORE", "ENABLED", enabled);
    }

    begin("VALARM");
    // An empty text reads back as the default it is; written, libical flags it as an error.
    const auto alarmText = [this](const char *name, const QString &value) {
        if (!value.isEmpty()) {
            text(name, value);
        }
    };
    const auto uriAttach = [this](const QString &uri) {
        if (!uri.isEmpty()) {
            start("ATTACH");
            value(uri, Escape::Uri, "ATTACH");
            finish();
        }
    };

    // Stays null for an unknown type. Trigger, repetition and custom properties of such an alarm
    // are still written.
    const char *action = nullptr;
    switch (alarm->type()) {
    case Alarm::Display:
        action = "DISPLAY";
        alarmText("DESCRIPTION", alarm->text());
        break;
    // The program goes into ATTACH and its arguments into DESCRIPTION.
    case Alarm::Procedure:
        action = "PROCEDURE";
        uriAttach(alarm->programFile());
        alarmText("DESCRIPTION", alarm->programArguments());
        break;
    case Alarm::Email: {
        action = "EMAIL";
        const QList<Person> addresses = alarm->mailAddresses();
        for (const Person &person : addresses) {
            writeAddress("ATTENDEE", person);
        }
        alarmText("SUMMARY", alarm->mailSubject());
        alarmText("DESCRIPTION", alarm->mailText());
        const QStringList attachments = alarm->mailAttachments();
        for (const QString &file : attachments) {
            uriAttach(file);
        }
        break;
    }
    case Alarm::Audio:
        action = "AUDIO";
        uriAttach(alarm->audioFile());
        break;
    default:
        qCDebug(ORDALIS_LOG) << "Unknown type of alarm";
        break;
    }
    // An alarm without type gets no ACTION: libical would write an empty one.
    if (action) {
        word("ACTION", action);
    }

    // An alarm is either absolute or relative. An absolute time is written in UTC, which needs no
    // TZID; a relative one is a signed duration.
    if (alarm->hasTime()) {
        const QDateTime time = alarm->time().toUTC();
        if (time.isValid() && inFormatRange(time.date())) {
            start("TRIGGER");
            param("VALUE", "DATE-TIME");
            appendDateTimeValue(time);
            finish();
        }
    } else {
        start("TRIGGER");
        // START is the iCalendar default for RELATED, so the parameter is needed just for an
        // offset from the end.
        if (alarm->hasEndOffset()) {
            param("RELATED", "END");
        }
        // The sign gives the direction: an offset of -900 seconds gives TRIGGER:-PT15M, a quarter
        // of an hour before the start.
        rawValue(ICalWriter::durationText(alarm->hasStartOffset() ? alarm->startOffset()
                                                                  : alarm->endOffset()));
        finish();
    }

    // REPEAT and DURATION form a pair in iCalendar, where neither may appear without the other.
    if (alarm->repeatCount() != 0) {
        integer("REPEAT", alarm->repeatCount());
        duration("DURATION", alarm->snoozeTime());
    }
    writeCustomProperties(alarm, false);
    end("VALARM");
}

// Lets libical produce the rule's text from the struct that ICalWriter::writeRecurrenceRule()
// fills. The uid is used for the warning alone.
void TextWriter::writeRule(const char *name, const RecurrenceRule *rule, const QString &uid)
{
    if (rule->recurrenceType() == RecurrenceRule::PeriodNone) {
        qCWarning(ORDALIS_LOG) << "Left out a recurrence rule without frequency of" << uid;
        return;
    }
    icalrecurrencetype r = ICalWriter::writeRecurrenceRule(rule);
    // The "_r" variant returns a string that belongs to the caller, and it has to be released on
    // the path that uses it.
    char *text = icalrecurrencetype_as_string_r(&r);
    if (!text) {
        // Clears libical's error state so that the failure is not taken for one of a later call.
        icalerror_clear_errno();
        return;
    }
    start(name);
    rawValue(text);
    // The line buffer already has its own copy of the text at this point.
    std::free(text);
    finish();
}

// Writes one RDATE of type PERIOD, with either a duration or an end after the slash. Everything
// that can fail is checked before the line is started.
void TextWriter::writePeriodRdate(const Period &period)
{
    QDateTime start = period.start();
    if (!start.isValid()) {
        return;
    }
    // The start keeps its zone, and the end is given in the same one: one TZID rules both.
    const QTimeZone zone = zoneFor(start);
    QByteArray end;
    if (period.hasDuration()) {
        end = ICalWriter::durationText(period.duration());
    } else {
        QDateTime endTime = period.end();
        if (zone.isValid()) {
            // With a start of 10:00 on 1 July 2024 in Europe/Berlin and an end of 09:00 UTC, the
            // end becomes 11:00 and the value reads 20240701T100000/20240701T110000. Left in UTC,
            // the end would lie before the start.
            endTime = endTime.toTimeZone(zone);
        } else if (isUtc(start)) {
            endTime = endTime.toUTC();
        } else {
            endTime = endTime.toLocalTime();
        }
        if (!endTime.isValid() || !inFormatRange(endTime.date())) {
            return;
        }
        char buffer[20];
        end = QByteArray(buffer,
                         putDateTime(buffer, endTime.date(), endTime.time(), isUtc(endTime))
                                 - buffer);
    }
    if (!inFormatRange(start.date())) {
        return;
    }
    // The local date-time hides the method start(), hence the explicit this.
    this->start("RDATE");
    param("VALUE", "PERIOD");
    tzidParam(zone);
    appendDateTimeValue(start);
    // The start has been written with its colon, so the rest is put directly; another value call
    // would add a second colon.
    put('/');
    put(end);
    finish();
}

void TextWriter::writeMessageStatus(const ICalWriter::MessageStamp &message)
{
    if (message.successStatus) {
        word("REQUEST-STATUS", "2.0;Success.");
    }
}

// Writes what all four component kinds share. Free/busy objects call it directly, the others
// through writeCommon(), which passes on the names to skip and to override.
void TextWriter::writeBase(IncidenceBase *incidence, const ICalWriter::MessageStamp &message,
                           const QByteArray &skip, const QByteArray &overrideName,
                           const QString &overrideValue)
{
    writeAddress("ORGANIZER", incidence->organizer());
    // DTSTAMP is required in every component; an object that never got a modification time
    // is stamped now.
    QDateTime stamp = message.stamp.isValid() ? message.stamp : incidence->lastModified();
    if (!stamp.isValid()) {
        stamp = QDateTime::currentDateTimeUtc();
    }
    dateTime("DTSTAMP", stamp, true);
    if (incidence->attendeeCount() > 0) {
        const QList<Attendee> attendees = incidence->attendees();
        for (const Attendee &attendee : attendees) {
            writeAttendee(attendee);
        }
    }
    const QStringList contacts = incidence->contacts();
    for (const QString &contact : contacts) {
        text("CONTACT", contact);
    }
    const QStringList comments = incidence->comments();
    for (const QString &comment : comments) {
        text("COMMENT", comment);
    }
    const QUrl url = incidence->url();
    if (url.isValid()) {
        start("URL");
        value(url.toString(QUrl::FullyEncoded), Escape::Uri, "URL");
        finish();
    }
    writeCustomProperties(incidence, true, skip, overrideName, overrideValue);
}

// Writes the properties that events, to-dos and journals share; their own dates are added by the
// callers. With writeStatus false the caller has to write STATUS itself. It must run between
// begin() and end() of the component, because the alarms it gathers are released by that end().
void TextWriter::writeCommon(Incidence *incidence, const ICalWriter::MessageStamp &message,
                             bool writeStatus, const QByteArray &skip,
                             const QByteArray &overrideName, const QString &overrideValue)
{
    // The uid of a scheduling copy travels in a custom property; setting only what changes
    // keeps a save from notifying the calendar about nothing.
    const QString uid = incidence->uid();
    const QString schedulingId = incidence->schedulingID();
    // With the uid "A" and the scheduling id "B", the text gets UID:B, which other participants
    // know, and the custom property holds A.
    if (schedulingId != uid) {
        if (incidence->customProperty("ORDAXEL", "ID") != uid) {
            incidence->setCustomProperty("ORDAXEL", "ID", uid);
        }
    } else {
        // Once the ids agree, a value left from before would bring back an outdated uid on the
        // next read.
        incidence->removeCustomProperty("ORDAXEL", "ID");
    }

    // Has to follow the update above, because the custom properties are written in here.
    writeBase(incidence, message, skip, overrideName, overrideValue);

    dateTime("CREATED", incidence->created(), true);
    if (!schedulingId.isEmpty()) {
        // This is the scheduling id, not the uid; the two differ for a scheduling copy.
        text("UID", schedulingId);
    }
    // Zero is the iCalendar default for SEQUENCE and is left out.
    if (incidence->revision() >= 1) {
        integer("SEQUENCE", incidence->revision());
    }
    dateTime("LAST-MODIFIED", incidence->lastModified(), true);

    const auto richText = [this](const char *name, const QString &value, bool rich) {
        if (value.isEmpty()) {
            return;
        }
        start(name);
        if (rich) {
            // Marks the text as HTML for the reader. The markup itself goes through the normal
            // text escapes.
            param("X-MOR-TEXTFORMAT", "HTML");
        }
        this->value(value, Escape::Text, name);
        finish();
    };
    richText("DESCRIPTION", incidence->description(), incidence->descriptionIsRich());
    richText("SUMMARY", incidence->summary(), incidence->summaryIsRich());
    richText("LOCATION", incidence->location(), incidence->locationIsRich());

    const Incidence::Status status = incidence->status();
    if (!writeStatus) {
        // Written by the caller instead.
    } else if (status == Incidence::StatusX) {
        // libical writes an extension status as it is: one line of text.
        const QString custom = incidence->customStatus();
        if (!custom.isEmpty()) {
            text("STATUS", custom, Escape::Token);
        }
    } else if (const char *s = statusText(status)) {
        word("STATUS", s);
    }

    // PUBLIC is the default and needs no line. An unrecognised value is written as PRIVATE, so it
    // does not come out as public.
    switch (incidence->secrecy()) {
    case Incidence::SecrecyPublic:
        break;
    case Incidence::SecrecyConfidential:
        word("CLASS", "CONFIDENTIAL");
        break;
    case Incidence::SecrecyPrivate:
    default:
        word("CLASS", "PRIVATE");
        break;
    }

    if (!incidence->color().isEmpty()) {
        text("COLOR", incidence->color());
    }
    if (incidence->hasGeo()) {
        start("GEO");
        // The semicolon separates the two numbers and must not be escaped, so this bypasses
        // text(). Latitude 52.5 and longitude 13.25 give 52.500000;13.250000, with a decimal point
        // in any locale.
        rawValue(QByteArray::number(double(incidence->geoLatitude()), 'f', 6) + ';'
                 + QByteArray::number(double(incidence->geoLongitude()), 'f', 6));
        finish();
    }
    // Zero means an undefined priority in iCalendar and is left out.
    if (incidence->priority() >= 1) {
        integer("PRIORITY", incidence->priority());
    }
    const QStringList categories = incidence->categories();
    if (!categories.isEmpty()) {
        const QString joined = categories.join(QLatin1Char(','));
        // A list holding a single empty string is not empty itself but joins to nothing, which
        // would give a property without value.
        if (!joined.isEmpty()) {
            text("CATEGORIES", joined, Escape::List);
        }
    }
    const QStringList resources = incidence->resources();
    if (!resources.isEmpty()) {
        const QString joined = resources.join(QLatin1Char(','));
        if (!joined.isEmpty()) {
            text("RESOURCES", joined, Escape::List);
        }
    }
    const QString relatedTo = incidence->relatedTo(Incidence::RelTypeParent);
    if (!relatedTo.isEmpty()) {
        text("RELATED-TO", relatedTo);
    }

    if (incidence->hasRecurrenceId()) {
        const QDateTime recurrenceId = incidence->recurrenceId();
        // An all-day series' occurrence read from a DATE is a floating midnight: it is written
        // as a DATE again, the value type of the DTSTART it replaces, or peers do not match the
        // exception with its occurrence. A recurrence id with a zone keeps its form.
        const bool allDay = incidence->allDay() && recurrenceId.timeSpec() == Qt::LocalTime
                && recurrenceId.time() == QTime(0, 0);
        QDateTime dt = recurrenceId;
        // The all-day form carries no TZID, so the zone is not looked up. In the other case
        // zoneFor() may convert dt, which is why the copy is checked and written below and not the
        // original.
        const QTimeZone zone = allDay ? QTimeZone() : zoneFor(dt);
        if (dt.isValid() && inFormatRange(dt.date())) {
            start("RECURRENCE-ID");
            if (allDay) {
                param("VALUE", "DATE");
            } else {
                tzidParam(zone);
            }
            if (incidence->thisAndFuture()) {
                param("RANGE", "THISANDFUTURE");
            }
            if (allDay) {
                char buffer[10];
                // putDate() returns the end of what it wrote, so the difference is the length,
                // eight bytes.
                rawValue(buffer, putDate(buffer, dt.date()) - buffer);
            } else {
                appendDateTimeValue(dt);
            }
            finish();
        }
    }

    // Without rules or dates there is nothing to recur, and asking for the recurrence would
    // give every plain incidence one.
    if (incidence->recurs()) {
        const Recurrence *recurrence = incidence->recurrence();
        const RecurrenceRule::List rRules = recurrence->rRules();
        for (const RecurrenceRule *rule : rRules) {
            // Receives the uid of the incidence, not the scheduling id, to name it in a warning.
            writeRule("RRULE", rule, uid);
        }
        const RecurrenceRule::List exRules = recurrence->exRules();
        for (const RecurrenceRule *rule : exRules) {
            writeRule("EXRULE", rule, uid);
        }
        const QList<QDate> exDates = recurrence->exDates();
        for (const QDate &d : exDates) {
            // Every date gets a line of its own. Dates and date-times cannot share one, because
            // the VALUE type holds for the whole property.
            date("EXDATE", d);
        }
        const QList<QDateTime> exDateTimes = recurrence->exDateTimes();
        for (const QDateTime &dt : exDateTimes) {
            dateTime("EXDATE", dt);
        }
        const QList<QDate> rDates = recurrence->rDates();
        for (const QDate &d : rDates) {
            date("RDATE", d);
        }
        const QList<QDateTime> rDateTimes = recurrence->rDateTimes();
        for (const QDateTime &dt : rDateTimes) {
            const Period period = recurrence->rDateTimePeriod(dt);
            // A valid period means that this occurrence has its own length, which a plain
            // date-time would lose.
            if (period.isValid()) {
                writePeriodRdate(period);
            } else {
                dateTime("RDATE", dt);
            }
        }
    }

    const QList<Attachment> attachments = incidence->attachments();
    for (const Attachment &attachment : attachments) {
        writeAttachment(attachment);
    }
    const QList<QSharedPointer<Alarm>> alarms = incidence->alarms();
    if (!alarms.isEmpty()) {
        QByteArray *const out = m_target;
        m_alarms.resize(0);
        // From here on lines go to the side buffer, although more properties of the component are
        // still to come; they would otherwise land after a sub-component.
        m_target = &m_alarms;
        for (const QSharedPointer<Alarm> &alarm : alarms) {
            writeAlarm(alarm.data());
        }
        // Without this the remaining properties would end up among the alarms, and end() would not
        // release them.
        m_target = out;
    }
    const QList<Conference> conferences = incidence->conferences();
    for (const Conference &conference : conferences) {
        writeConference(conference);
    }
    if (incidence->hasDuration()) {
        duration("DURATION", incidence->duration());
    }
    writeMessageStatus(message);
}

void TextWriter::writeEvent(Event *event, const ICalWriter::MessageStamp &message)
{
    begin("VEVENT");
    // Producers that mark all-day events with this property read it before their own flag:
    // keep it in step with ours, or a change made here is undone on their side and on ours.
    const bool allDay = event->allDay();
    // The property is kept in step only where the event already has it; it is not added to other
    // events.
    if (!event->nonMORCustomProperty(AllDayEventName).isEmpty()) {
        writeCommon(event, message, true, QByteArray(), AllDayEventName,
                    allDay ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    } else {
        writeCommon(event, message);
    }

    const QDateTime start = event->dtStart();
    if (start.isValid()) {
        if (allDay) {
            date("DTSTART", start.date());
        } else {
            dateTime("DTSTART", start);
        }
    }
    if (event->hasEndDate()) {
        const QDateTime end = event->dtEnd();
        // Ending on 5 March, an all-day event gets DTEND 20240306 if the year is 2024.
        if (allDay) {
            // DTEND of a DATE value is exclusive.
            date("DTEND", end.date().addDays(1));
        } else if (!identical(end, start)) {
            // An end identical to the start is left out: by the iCalendar rules a timed event
            // without DTEND or DURATION ends at the moment it starts.
            dateTime("DTEND", end);
        }
    }
    word("TRANSP", event->transparency() == Event::Transparent ? "TRANSPARENT" : "OPAQUE");
    end("VEVENT");
}

// Writes a to-do, whose completion state overrides its status and whose current occurrence is
// stored apart from DUE and DTSTART. A completed to-do without a completion date is given one
// here, which changes the object.
void TextWriter::writeTodo(Todo *todo, const ICalWriter::MessageStamp &message)
{
    begin("VTODO");
    // The current occurrence is written from the model field; a stored copy would come twice.
    const QDateTime current = todo->recurs() ? todo->dtRecurrence() : QDateTime();
    // Whatever the status says, a completed to-do is written as one.
    const bool completed = todo->isCompleted();
    // A completed to-do gets its STATUS below, so the common part must not write another. The
    // stored occurrence is skipped only if a valid one will be written at the end.
    writeCommon(todo, message, !completed, current.isValid() ? DtRecurrenceName : QByteArray());

    const bool allDay = todo->allDay();
    if (todo->hasDueDate()) {
        const QDateTime due = todo->dtDue(true);
        if (allDay) {
            // Written as stored, without the extra day that an event's DTEND gets.
            date("DUE", due.date());
        } else {
            dateTime("DUE", due);
        }
    }
    if (todo->hasStartDate()) {
        const QDateTime start = todo->dtStart(true);
        if (allDay) {
            date("DTSTART", start.date());
        } else {
            dateTime("DTSTART", start);
        }
    }
    if (completed) {
        if (!todo->hasCompletedDate()) {
            // The current time is set on the to-do itself before being read back for COMPLETED, so
            // text and object agree.
            todo->setCompleted(QDateTime::currentDateTimeUtc());
        }
        dateTime("COMPLETED", todo->completed(), true);
    }
    integer("PERCENT-COMPLETE", todo->percentComplete());
    if (completed) {
        word("STATUS", "COMPLETED");
    }
    // The occurrence the user is at: without it a reload goes back to the first one. A to-do
    // with only a due date keeps its occurrence there too.
    if (current.isValid()) {
        dateTime(DtRecurrenceName.constData(), current);
    }
    end("VTODO");
}

// A journal has a start but no end, so little is added to the common part.
void TextWriter::writeJournal(Journal *journal, const ICalWriter::MessageStamp &message)
{
    begin("VJOURNAL");
    writeCommon(journal, message);
    const QDateTime start = journal->dtStart();
    if (start.isValid()) {
        if (journal->allDay()) {
            date("DTSTART", start.date());
        } else {
            dateTime("DTSTART", start);
        }
    }
    end("VJOURNAL");
}

// Uses writeBase() and not writeCommon(), so the UID is written here, and there are no alarms,
// recurrence or status. Every time is converted to UTC, which is why no TZID and no zone list are
// needed.
void TextWriter::writeFreeBusy(FreeBusy *freeBusy, const ICalWriter::MessageStamp &message)
{
    begin("VFREEBUSY");
    writeBase(freeBusy, message);
    dateTime("DTSTART", freeBusy->dtStart(), true);
    dateTime("DTEND", freeBusy->dtEnd(), true);
    if (!freeBusy->uid().isEmpty()) {
        text("UID", freeBusy->uid());
    }
    const QList<FreeBusyPeriod> periods = freeBusy->fullBusyPeriods();
    for (const FreeBusyPeriod &period : periods) {
        const QDateTime start = period.start().toUTC();
        if (!start.isValid() || !inFormatRange(start.date())) {
            // Leaves out this period alone; the others are still written.
            continue;
        }
        QByteArray end;
        if (period.hasDuration()) {
            end = ICalWriter::durationText(period.duration());
        } else {
            const QDateTime endTime = period.end().toUTC();
            if (!endTime.isValid() || !inFormatRange(endTime.date())) {
                continue;
            }
            char buffer[20];
            end = QByteArray(buffer,
                             putDateTime(buffer, endTime.date(), endTime.time(), true) - buffer);
        }
        // One property for each period, since type, summary and location are parameters and would
        // otherwise apply to all periods on the line.
        this->start("FREEBUSY");
        if (const char *type = fbTypeText(period.type())) {
            param("FBTYPE", type);
        }
        if (!period.summary().isEmpty()) {
            // Base64 has none of the characters that need quoting or escaping, so the plain-word
            // overload will do; "Busy" becomes QnVzeQ==. The temporary array lives until the call
            // has copied it.
            param("X-SUMMARY", period.summary().toUtf8().toBase64().constData());
        }
        if (!period.location().isEmpty()) {
            param("X-LOCATION", period.location().toUtf8().toBase64().constData());
        }
        appendDateTimeValue(start);
        put('/');
        put(end);
        finish();
    }
    writeMessageStatus(message);
    end("VFREEBUSY");
}

void TextWriter::writeIncidence(const QSharedPointer<IncidenceBase> &incidence,
                                const ICalWriter::MessageStamp &message)
{
    if (!incidence) {
        // Nothing is appended for a null incidence. The functions that return a component then get
        // empty text and return null.
        return;
    }
    // The casts are unchecked: type() must agree with the real class of the object.
    switch (incidence->type()) {
    case IncidenceBase::TypeEvent:
        writeEvent(static_cast<Event *>(incidence.data()), message);
        break;
    case IncidenceBase::TypeTodo:
        writeTodo(static_cast<Todo *>(incidence.data()), message);
        break;
    case IncidenceBase::TypeJournal:
        writeJournal(static_cast<Journal *>(incidence.data()), message);
        break;
    case IncidenceBase::TypeFreeBusy:
        writeFreeBusy(static_cast<FreeBusy *>(incidence.data()), message);
        break;
    }
}

/** Copies what fits of @p values in [@p min, @p max] (zero excluded when asked) into @p out. */
void copyByList(short *out, int size, const QList<int> &values, int min, int max, bool zeroOk,
                const char *name)
{
    int n = 0;
    bool dropped = false;
    for (const int v : values) {
        // A value out of range is skipped and the later ones are still considered. With the limits
        // 1 and 12, the list 0, 5, 13 leaves just 5.
        if (v < min || v > max || (!zeroOk && v == 0)) {
            dropped = true;
            continue;
        }
        // One place stays free for the end marker. Once the array is full, looking at further
        // values is pointless, so the loop ends.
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

// Parses the text just written, so the component holds what a reader of the text would get. The
// result belongs to the caller; it is null for empty text or if libical cannot parse it.
icalcomponent *componentFromText(const QByteArray &text)
{
    if (text.isEmpty()) {
        return nullptr;
    }
    icalcomponent *component = icalcomponent_new_from_string(text.constData());
    if (!component) {
        icalerror_clear_errno();
    }
    return component;
}

} // namespace

// No zone list is passed because none of the header lines carries a TZID.
void ICalWriter::appendCalendarStart(QByteArray &out, const Calendar *calendar, iTIPMethod method)
{
    TextWriter writer(out, nullptr);
    writer.writeCalendarStart(calendar, method);
}

void ICalWriter::appendCalendarEnd(QByteArray &out)
{
    out.append("END:VCALENDAR\r\n");
}

// Appends one component, to be placed between the calendar's start and end. Zones are added to
// those already in the list, so one list can serve a whole run of incidences.
void ICalWriter::appendIncidence(QByteArray &out, const QSharedPointer<IncidenceBase> &incidence,
                                 TimeZoneList *tzUsedList, const MessageStamp &message)
{
    TextWriter writer(out, tzUsedList);
    writer.writeIncidence(incidence, message);
}

// Holds the header and the calendar's custom properties but no incidences; the caller adds those
// and owns the component.
icalcomponent *ICalWriter::writeCalendar(const QSharedPointer<Calendar> &calendar) const
{
    QByteArray text;
    appendCalendarStart(text, calendar.data());
    appendCalendarEnd(text);
    return componentFromText(text);
}

// Passes through the text form, so there is a single writer for both outputs. The returned
// component belongs to the caller.
icalcomponent *ICalWriter::writeIncidence(const QSharedPointer<IncidenceBase> &incidence,
                                          iTIPMethod, TimeZoneList *tzUsedList)
{
    QByteArray text;
    appendIncidence(text, incidence, tzUsedList);
    return componentFromText(text);
}

icalcomponent *ICalWriter::writeEvent(const QSharedPointer<Event> &event, TimeZoneList *tzUsedList)
{
    return writeIncidence(event, MethodRequest, tzUsedList);
}

icalcomponent *ICalWriter::writeTodo(const QSharedPointer<Todo> &todo, TimeZoneList *tzUsedList)
{
    return writeIncidence(todo, MethodRequest, tzUsedList);
}

icalcomponent *ICalWriter::writeJournal(const QSharedPointer<Journal> &journal,
                                        TimeZoneList *tzUsedList)
{
    return writeIncidence(journal, MethodRequest, tzUsedList);
}

icalcomponent *ICalWriter::writeFreeBusy(const QSharedPointer<FreeBusy> &freeBusy,
                                         iTIPMethod method)
{
    // Free/busy times are written in UTC, so there are no zones to report.
    return writeIncidence(freeBusy, method, nullptr);
}

// Copies the clock fields without converting them. UTC is the one zone recorded; a value in any
// other zone comes out as floating, so callers that need the instant have to convert it first.
icaltimetype ICalWriter::writeICalDateTime(const QDateTime &dt, bool dateOnly)
{
    icaltimetype t = icaltime_null_time();
    const QDate date = dt.date();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    // Returns before the clock fields are filled, which leaves them at the zeros of the null time.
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

// Splits a duration into a sign and unsigned parts, as libical expects. Durations in days and in
// seconds remain distinct kinds.
icaldurationtype ICalWriter::writeICalDuration(const Duration &duration)
{
    icaldurationtype d = icaldurationtype_null_duration();
    // In 64 bits: the magnitude of the most negative int does not fit in an int.
    qint64 value = duration.value();
    if (value < 0) {
        d.is_neg = 1;
        value = -value;
    }
    if (duration.isDaily()) {
        // Weeks do not combine with other units in iCalendar, so they are used for whole multiples
        // alone: 14 days become two weeks, 10 days stay ten days.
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

// Formats the parts of writeICalDuration(): 5400 seconds give PT1H30M, minus one day gives -P1D,
// 14 days give P2W. Parts equal to zero are left out.
QByteArray ICalWriter::durationText(const Duration &duration)
{
    const icaldurationtype d = writeICalDuration(duration);
    // With all parts zero the code below would leave a bare "P", which is no duration.
    if (d.weeks == 0 && d.days == 0 && d.hours == 0 && d.minutes == 0 && d.seconds == 0) {
        return QByteArrayLiteral("PT0S");
    }
    QByteArray text;
    text.reserve(24);
    if (d.is_neg) {
        text.append('-');
    }
    text.append('P');
    if (d.weeks) {
        text.append(QByteArray::number(d.weeks)).append('W');
    }
    if (d.days) {
        text.append(QByteArray::number(d.days)).append('D');
    }
    if (d.hours || d.minutes || d.seconds) {
        // The "T" separates time units from date units and tells minutes apart from months, so it
        // appears only if a time part follows.
        text.append('T');
        if (d.hours) {
            text.append(QByteArray::number(d.hours)).append('H');
        }
        if (d.minutes) {
            text.append(QByteArray::number(d.minutes)).append('M');
        }
        if (d.seconds) {
            text.append(QByteArray::number(d.seconds)).append('S');
        }
    }
    return text;
}

// Fills libical's struct from a rule. A null rule gives the cleared struct, and values outside
// libical's ranges are left out or limited, with a warning for most of them. The end of the rule
// goes into the count or into until, not both.
icalrecurrencetype ICalWriter::writeRecurrenceRule(const RecurrenceRule *rule)
{
    icalrecurrencetype r;
    // Sets the defaults the rest relies on, among them an interval of 1 and no end.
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
    // Negative values count from the end, so -1 is the last day of the month. Zero names no day
    // and is refused.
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
        // Keeps the last place for the end marker, as copyByList() does.
        if (n >= ICAL_BY_DAY_SIZE - 1) {
            dropped = true;
            break;
        }
        // libical's code: Sunday = 1 ... Saturday = 7, plus 8 times the position.
        const int code = (day % 7) + 1 + 8 * std::abs(pos);
        // Friday is day 5, so the last Friday, at position -1, gives 6 + 8 = 14 and is stored as
        // -14. Position 0 means every such weekday and adds nothing. The sign is applied to the
        // whole code, not to the position alone.
        r.by_day[n++] = short(pos < 0 ? -code : code);
    }
    r.by_day[n] = ICAL_RECURRENCE_ARRAY_MAX;
    if (dropped) {
        qCWarning(ORDALIS_LOG) << "Recurrence rule: BYDAY values out of range or beyond what can"
                                  " be written were left out";
    }

    const int weekStart = rule->weekStart();
    // The same shift of weekday numbers as above: Monday 1 becomes 2 and Sunday 7 becomes 1. A
    // value outside 1 to 7 counts as Monday, the iCalendar default.
    r.week_start = static_cast<icalrecurrencetype_weekday>(
            (weekStart >= 1 && weekStart <= 7 ? weekStart : 1) % 7 + 1);

    const int frequency = rule->frequency();
    // An interval of 1 is already in the cleared struct, and smaller values leave it there.
    if (frequency > 1) {
        if (frequency > SHRT_MAX) {
            qCWarning(ORDALIS_LOG) << "Recurrence rule: INTERVAL" << frequency
                                   << "is more than can be written; writing" << SHRT_MAX;
        }
        // The field is a short. Without the limit, 40000 would typically wrap to a negative
        // interval.
        r.interval = short(std::min(frequency, int(SHRT_MAX)));
    }

    const int duration = rule->duration();
    // A positive duration is a number of occurrences, zero means that the end date counts, and a
    // negative one sets neither, which leaves the rule without end.
    if (duration > 0) {
        r.count = duration;
    } else if (duration == 0) {
        const QDateTime end = rule->endDt();
        if (end.isValid()) {
            if (rule->allDay()) {
                // The limits keep the year to four digits, so an end beyond them moves to the
                // nearest date that can be written.
                const QDate date = std::clamp(end.date(), QDate(1, 1, 1), QDate(9999, 12, 31));
                // The end of an all-day rule is a DATE, the same value type as the all-day
                // DTSTART.
                r.until = writeICalDate(date);
            } else {
                QDateTime until = end.toUTC();
                // Beyond what the format holds, the bound is as good as the far end.
                if (until.date().year() > 9999) {
                    until = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
                } else if (until.date().year() < 1) {
                    until = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
                }
                // The value is UTC in all three cases, so writeICalDateTime() records the UTC zone
                // and the text gets its "Z".
                r.until = writeICalDateTime(until);
            }
        }
    }
    return r;
}

} // namespace Ordalis
