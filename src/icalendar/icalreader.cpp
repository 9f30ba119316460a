// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "attachment.h"
#include "attendee.h"
#include "calendar.h"
#include "compat_p.h"
#include "conference.h"
#include "customproperties.h"
#include "datetimeutils_p.h"
#include "duration.h"
#include "event.h"
#include "exception.h"
#include "freebusy.h"
#include "freebusyperiod.h"
#include "icalformat.h"
#include "icalreader_p.h"
#include "icaltimezones_p.h"
#include "icalwriter_p.h"
#include "journal.h"
#include "memorycalendar.h"
#include "ordalislogging_p.h"
#include "period.h"
#include "person.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "schedulemessage.h"
#include "todo.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QVarLengthArray>

#include <libical/icalss.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Ordalis {

// Diagnostics::attachTo() sets this one property on whatever was being read: the calendar, an
// incidence, an alarm or a free/busy object. Its value is plain text with one message a line,
// closed by a count when there were more messages than are kept.
const QByteArray ICalReader::ParseErrorsProperty = QByteArrayLiteral("X-MOR-VOLATILE-PARSE-ERRORS");

namespace {

// Stands in for the empty value of an X- property while libical parses the text: libical drops
// such properties, name and all. A noncharacter reserved for internal use never occurs in data.
constexpr char EmptyValueMarker[] = "\xEF\xB7\x90";
// sizeof counts the terminating NUL of the array, so one is taken off and the marker is three
// bytes long. prepare() relies on this when it reserves room for its insertions.
constexpr qsizetype EmptyValueMarkerSize = sizeof(EmptyValueMarker) - 1;
// Where over-long physical lines are folded; a little below the limit, so that a line folded
// once is not long again.
constexpr qsizetype FoldEvery = ICalReader::MaxPhysicalLine - 96;
// Diagnostics quote at most this much of the input.
constexpr qsizetype ExcerptSize = 60;

// Matched without regard to case by withoutMailto(), so "MAILTO:" in a file is taken off as well.
const QLatin1String MailtoPrefix("mailto:");
// Compared byte for byte in two places that must agree: readIncidenceProperties() puts the
// property aside by this name, and readDateTimeProperty() refuses an X- property with any other
// name.
const QByteArray DtRecurrenceName = QByteArrayLiteral("X-MOR-ORDAXEL-DTRECURRENCE");
// populateWith() takes this property off the VCALENDAR before it collects the custom properties,
// and passes its value on to the choice of the compat object.
const QByteArray ImplementationVersionName = QByteArrayLiteral("X-MOR-ICAL-IMPLEMENTATION-VERSION");

// @p s points into a larger text and need not end in a NUL, so the size is tested first and the
// comparison stays within it. It is a test for a prefix: callers that want the whole word to match
// compare the size themselves, as prepare() does for "VEVENT" with 6.
bool startsWithNoCase(const char *s, qsizetype size, const char *prefix)
{
    const qsizetype n = qsizetype(std::strlen(prefix));
    return size >= n && qstrnicmp(s, prefix, n) == 0;
}

// Line breaks and other control characters of input text, escaped for a log line.
QString escapedExcerpt(const QString &text)
{
    QString out;
    const qsizetype n = qMin(text.size(), ExcerptSize);
    out.reserve(n + 8);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            // Two hex digits, padded with a zero: the bell character 0x07 comes out as \x07 and
            // DEL as \x7f.
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    // The dots appear only when something was cut: a text of exactly ExcerptSize characters is
    // given whole.
    if (n < text.size()) {
        out += QLatin1String("...");
    }
    return out;
}

// A date-time value of the file. A fixed offset is held in one form whatever its name, as the
// writer writes it: offset zero as UTC, any other as the zone Qt makes for that offset. Reading
// what was written then gives back the same value.
QDateTime readTime(icalproperty *property, const icaltimetype &t, const ICalTimeZoneCache *cache,
                   bool utc)
{
    const QDateTime dt = dateTimeFromICal(property, t, cache, utc);
    // UTC, local and plain offset times are returned as they came; only a value that carries a
    // zone object can need another form.
    if (dt.timeSpec() != Qt::TimeZone) {
        return dt;
    }
    const QTimeZone zone = dt.timeZone();
    // Qt names the zones it makes for fixed offsets "UTC" or "UTC+01:00" and the like. A named
    // region such as "Europe/Paris" fails the first test, and a zone with transitions has no
    // single offset, so both keep their zone.
    if (!zone.id().startsWith("UTC") || zone.hasTransitions()) {
        return dt;
    }
    const int offset = dt.offsetFromUtc();
    if (offset == 0) {
        return dt.toUTC();
    }
    // For an offset of 3600 seconds this is Qt's zone "UTC+01:00". A value already in that zone is
    // returned unchanged; any other is converted, which keeps both the instant and the clock time
    // because the offset is the same.
    const QTimeZone canonical(offset);
    return canonical == zone ? dt : dt.toTimeZone(canonical);
}

// The byte is taken as unsigned on purpose: the bytes of a multi-byte UTF-8 character are 0x80 and
// above and, as signed values, would be negative and pass for control characters.
bool isDroppedControl(uchar c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
}

// Text of the file as the model holds it: the control characters the writer cannot write are
// dropped and CR LF is one line break, so that what is read is what a save writes back.
QString fromUtf8(const char *text, qsizetype size = -1)
{
    // A null pointer gives a null string, not an empty one. readAttendee() uses the difference to
    // notice an X- parameter without a value.
    if (!text) {
        return QString();
    }
    // Without a size the text ends at its first NUL. With one, NUL bytes inside are seen too and
    // dropped as control characters, which matters for the decoded Base64 texts of readFreeBusy().
    if (size < 0) {
        size = qsizetype(std::strlen(text));
    }
    // First a scan that copies nothing, since most text needs no change. A CR also ends the scan,
    // because line breaks have to be rewritten then. The scan stops at the first byte that is not
    // plain.
    bool plain = true;
    for (qsizetype i = 0; i < size && plain; ++i) {
        const uchar c = uchar(text[i]);
        plain = c >= 0x20 ? c != 0x7f : (c == '\t' || c == '\n');
    }
    if (plain) {
        return QString::fromUtf8(text, size);
    }
    // Working on bytes is enough: in UTF-8 each byte of a multi-byte character is at least 0x80,
    // so removing a control byte cannot cut a character in two.
    QByteArray cleaned;
    cleaned.reserve(size);
    int dropped = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = uchar(text[i]);
        // The CR of a CR LF pair is skipped and the LF copied on the next turn; a CR standing
        // alone becomes an LF itself. So "a\r\nb\rc" is read as "a\nb\nc".
        if (c == '\r') {
            if (i + 1 < size && text[i + 1] == '\n') {
                continue;
            }
            cleaned += '\n';
        } else if (isDroppedControl(c)) {
            ++dropped;
        } else {
            cleaned += char(c);
        }
    }
    if (dropped > 0) {
        qCWarning(ORDALIS_LOG) << "Dropped" << dropped << "control characters from a text of"
                               << size << "bytes";
    }
    return QString::fromUtf8(cleaned);
}

// A string libical allocated for us (the *_r functions), freed when done.
class LibicalString
{
public:
    // Takes over the buffer. The class cannot be copied, because two objects would free the same
    // buffer.
    explicit LibicalString(char *s)
        : m_s(s)
    {
    }
    ~LibicalString() { icalmemory_free_buffer(m_s); }
    LibicalString(const LibicalString &) = delete;
    LibicalString &operator=(const LibicalString &) = delete;
    // An empty text stands in for a null pointer, so callers can use the result without a check.
    // The pointer is good only as long as this object lives.
    const char *get() const { return m_s ? m_s : ""; }

private:
    char *m_s;
};

// Takes off one leading "mailto:" and returns any other text unchanged, so it can be applied to
// addresses that may or may not have the prefix, as sameAddress() does on both sides.
QString withoutMailto(const QString &text)
{
    return text.startsWith(MailtoPrefix, Qt::CaseInsensitive) ? text.mid(MailtoPrefix.size())
                                                              : text;
}

// The value of an X- property, with the stand-in for an empty value undone.
QString extensionValue(icalproperty *property)
{
    icalvalue *value = icalproperty_get_value(property);
    if (!value) {
        return QString();
    }
    const char *text = nullptr;
    switch (icalvalue_isa(value)) {
    case ICAL_X_VALUE:
        text = icalvalue_get_x(value);
        break;
    case ICAL_TEXT_VALUE:
        text = icalvalue_get_text(value);
        break;
    // A property with another VALUE type, such as a date or an integer, leaves the text null and
    // is turned into libical's own text form at the end of the function.
    default:
        break;
    }
    if (text && *text) {
        // The whole value has to be the marker. A longer value that merely contains those bytes is
        // left as it is.
        if (std::strcmp(text, EmptyValueMarker) == 0) {
            return QLatin1String("");
        }
        return fromUtf8(text);
    }
    const LibicalString asText(icalvalue_as_ical_string_r(value));
    return fromUtf8(asText.get());
}

// The parameters of @p property in their iCalendar text form, joined with ";".
QString parameterText(icalproperty *property)
{
    QString text;
    // libical keeps the position of such a walk inside the property, so there is one walk at a
    // time for each property. Calling something in this loop that walks the same property's
    // parameters would upset it.
    for (icalparameter *param = icalproperty_get_first_parameter(property, ICAL_ANY_PARAMETER);
         param; param = icalproperty_get_next_parameter(property, ICAL_ANY_PARAMETER)) {
        const LibicalString one(icalparameter_as_ical_string_r(param));
        if (!text.isEmpty()) {
            text += QLatin1Char(';');
        }
        text += fromUtf8(one.get());
    }
    return text;
}

// The value of the X- parameter @p name of @p property, or a null string.
QString xParameter(icalproperty *property, const char *name)
{
    // The name is compared without case and the first match wins. A parameter that is there but
    // has no value gives a null string too, so callers cannot tell it from a missing one.
    for (icalparameter *param = icalproperty_get_first_parameter(property, ICAL_X_PARAMETER); param;
         param = icalproperty_get_next_parameter(property, ICAL_X_PARAMETER)) {
        const char *xname = icalparameter_get_xname(param);
        if (xname && qstricmp(xname, name) == 0) {
            return fromUtf8(icalparameter_get_xvalue(param));
        }
    }
    return QString();
}

// Without the parameter the null string compares unequal to "HTML", so the text counts as plain.
bool isRichText(icalproperty *property)
{
    return xParameter(property, "X-MOR-TEXTFORMAT")
                   .compare(QLatin1String("HTML"), Qt::CaseInsensitive)
            == 0;
}

// Owns a parsed component tree for one scope.
class ComponentTree
{
public:
    // A null root is allowed: callers wrap the result of a parse directly and test get()
    // afterwards. Copying is ruled out because the tree would be freed twice.
    explicit ComponentTree(icalcomponent *root)
        : m_root(root)
    {
    }
    ~ComponentTree()
    {
        if (m_root) {
            icalcomponent_free(m_root);
        }
    }
    ComponentTree(const ComponentTree &) = delete;
    ComponentTree &operator=(const ComponentTree &) = delete;
    // The pointer stays owned by this object. Components, properties and values taken from the
    // tree are valid only while it lives, so model objects must have their own copies before it
    // goes out of scope.
    icalcomponent *get() const { return m_root; }

private:
    icalcomponent *m_root;
};

// Collects what libical could not parse, to log it and to keep it where a caller can see it.
class Diagnostics
{
public:
    void add(icalproperty *error)
    {
        // Kept short and few: the message quotes the value libical rejected, which may be
        // long, and a broken text can make one message a line.
        if (++m_count > MaxKeptMessages) {
            // The message is dropped but has been counted, so that attachTo() can say how many
            // there were beyond the kept ones.
            return;
        }
        const QString message = fromUtf8(icalproperty_get_xlicerror(error));
        if (!m_text.isEmpty()) {
            m_text += QLatin1Char('\n');
        }
        m_text += message.size() > MaxKeptMessage
                ? message.left(MaxKeptMessage) + QLatin1String("...")
                : message;
    }
    // Sets nothing when libical had no complaint, so an object that was read without problems does
    // not get the property. Otherwise the collector is emptied afterwards and could be used for
    // another object.
    void attachTo(CustomProperties *target, const QString &where)
    {
        if (m_count == 0) {
            return;
        }
        qCDebug(ORDALIS_LOG).noquote() << "libical reported" << m_count << "problem(s) in" << where
                                       << ", the first:" << escapedExcerpt(m_text);
        if (m_count > MaxKeptMessages) {
            // With 130 messages the text holds the first 100 and then a last line "(30 more)".
            m_text += QStringLiteral("\n(%1 more)").arg(m_count - MaxKeptMessages);
        }
        target->setNonMORCustomProperty(ICalReader::ParseErrorsProperty, m_text);
        m_text.clear();
        m_count = 0;
    }

private:
    static constexpr qsizetype MaxKeptMessage = 200;
    // With MaxKeptMessage this bounds the stored text: at most 100 messages of 200 characters,
    // each with three dots if it was cut, plus line breaks and the closing count, however broken
    // the input is.
    static constexpr int MaxKeptMessages = 100;
    QString m_text;
    int m_count = 0;
};

// Reads the X- properties of one component in document order. Properties of one name are
// joined with ","; the parameters of the first one are kept.
class CustomPropertyReader
{
public:
    // Call it in document order: the first property of a name fixes both the place in the list and
    // the parameters. With X-A:1, X-B:2 and X-A:3 the entries become X-A "1,3" and X-B "2".
    void add(icalproperty *property)
    {
        const char *name = icalproperty_get_x_name(property);
        if (!name || !*name) {
            return;
        }
        const QByteArray key(name);
        const QString value = extensionValue(property);
        const qsizetype found = indexOf(key);
        if (found >= 0) {
            // A later property of the same name, adjacent or not, adds to the value instead
            // of replacing it.
            m_entries[found].value += QLatin1Char(',') + value;
            return;
        }
        m_entries.push_back({key, value, parameterText(property)});
        // Up to 16 different names are searched in a row. The seventeenth builds the hash over all
        // entries, the new one included; from then on each new name is inserted by itself. The
        // positions stay right because entries are only appended until store() empties the list.
        if (!m_index.isEmpty() || m_entries.size() > LinearSearchLimit) {
            if (m_index.isEmpty()) {
                for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
                    m_index.insert(m_entries[i].name, i);
                }
            } else {
                m_index.insert(key, qsizetype(m_entries.size()) - 1);
            }
        }
    }
    // Hands the entries over in the order their names first appeared. Both containers are cleared
    // together, since an index left behind would point at entries that no longer exist.
    void store(CustomProperties *target)
    {
        for (const Entry &entry : m_entries) {
            target->setNonMORCustomProperty(entry.name, entry.value, entry.parameters);
        }
        m_entries.clear();
        m_index.clear();
    }

private:
    // Components rarely carry more than a handful of X- properties; a hash pays off only
    // beyond that.
    static constexpr qsizetype LinearSearchLimit = 16;
    struct Entry
    {
        QByteArray name;
        QString value;
        QString parameters;
    };
    // Gives the position in m_entries, or -1. A filled index covers every entry, so a miss there
    // is final and the list need not be searched.
    qsizetype indexOf(const QByteArray &name) const
    {
        if (!m_index.isEmpty()) {
            return m_index.value(name, -1);
        }
        for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
            if (m_entries[i].name == name) {
                return i;
            }
        }
        return -1;
    }
    // Either m_index is empty and this list is searched directly, or m_index maps the name of each
    // entry to its position here. add() and store() have to keep it so.
    std::vector<Entry> m_entries;
    QHash<QByteArray, qsizetype> m_index;
};

// Routes the X- properties of a component to the custom-property reader, libical's
// diagnostics to the collector; true when @p property was one of those.
bool readExtension(icalproperty *property, icalproperty_kind kind, CustomPropertyReader &custom,
                   Diagnostics &diagnostics)
{
    // libical puts its complaints into the parsed tree as properties of a kind of their own, so
    // the ordinary walk over a component's properties meets them. They go to the diagnostics and
    // do not become custom properties.
    if (kind == ICAL_XLICERROR_PROPERTY) {
        diagnostics.add(property);
        return true;
    }
    if (kind == ICAL_X_PROPERTY) {
        custom.add(property);
        return true;
    }
    return false;
}

// Writes @p custom only for an extension status and returns StatusX only when that text is not
// empty. The caller then uses setCustomStatus() in place of setStatus(). A status libical does not
// know counts as none.
Incidence::Status readStatus(icalproperty *property, QString *custom)
{
    switch (icalproperty_get_status(property)) {
    case ICAL_STATUS_TENTATIVE:
        return Incidence::StatusTentative;
    case ICAL_STATUS_CONFIRMED:
        return Incidence::StatusConfirmed;
    case ICAL_STATUS_COMPLETED:
        return Incidence::StatusCompleted;
    case ICAL_STATUS_NEEDSACTION:
        return Incidence::StatusNeedsAction;
    case ICAL_STATUS_CANCELLED:
        return Incidence::StatusCanceled;
    case ICAL_STATUS_INPROCESS:
        return Incidence::StatusInProcess;
    case ICAL_STATUS_DRAFT:
        return Incidence::StatusDraft;
    case ICAL_STATUS_FINAL:
        return Incidence::StatusFinal;
    case ICAL_STATUS_X: {
        icalvalue *value = icalproperty_get_value(property);
        const char *text = value ? icalvalue_get_x(value) : nullptr;
        *custom = fromUtf8(text);
        return custom->isEmpty() ? Incidence::StatusNone : Incidence::StatusX;
    }
    default:
        return Incidence::StatusNone;
    }
}

// Whatever is neither PUBLIC nor CONFIDENTIAL is read as private, so an unknown class does not
// make an incidence public. An incidence without a CLASS property does not come here and keeps the
// model's own default.
Incidence::Secrecy readSecrecy(icalproperty *property)
{
    switch (icalproperty_get_class(property)) {
    case ICAL_CLASS_PUBLIC:
        return Incidence::SecrecyPublic;
    case ICAL_CLASS_CONFIDENTIAL:
        return Incidence::SecrecyConfidential;
    default:
        return Incidence::SecrecyPrivate;
    }
}

// The parts of a list value not collected yet, in order; @p seen makes this linear however
// many parts a file gives.
void addUnique(QStringList &list, QSet<QString> &seen, const QString &text)
{
    // Two CATEGORIES lines "A,B" and "B,,C" give A, B, C: empty parts are skipped and a repeated
    // part keeps its first place. Parts are compared exactly, with case and blanks. The same @p
    // list and @p seen must be passed each time, as only @p seen is searched.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!seen.contains(part)) {
            seen.insert(part);
            list.append(part);
        }
    }
}

// The properties whose effect depends on others: applied after the loop in a fixed order.
struct Deferred
{
    // These pointers are borrowed from the component being read and must be used before its tree
    // is freed. If the text repeats one of the single properties, the last one met is the one that
    // counts.
    icalproperty *dtStart = nullptr;
    icalproperty *due = nullptr;
    // DTEND and DURATION, in document order.
    QVarLengthArray<icalproperty *, 2> endOrDuration;
    QVarLengthArray<icalproperty *, 4> recurrence;
    icalproperty *dtRecurrence = nullptr;
    // Invalid when the text has no usable DTSTAMP. It is needed only at the very end, as a
    // fallback for the time of the last change and for the compat object.
    QDateTime dtStamp;
};

} // namespace

// @p parent receives the exceptions and must outlive the reader. A plain Compat is in place from
// the start, because single incidences are read without looking at a PRODID; populateWith()
// exchanges it for the one that fits the producer.
ICalReader::ICalReader(ICalFormat *parent)
    : m_parent(parent),
      m_compat(new Compat)
{
}

ICalReader::~ICalReader() = default;

// A UID made from the content: loading the same component again gives the same UID, whatever the
// order of its properties. Only the component's own properties count, not its alarms, and two
// components with the same properties get the same UID. It walks the properties with libical's own
// cursor, so call it after such a loop over the component, not inside one.
QString ICalReader::generatedUid(icalcomponent *component)
{
    QList<QByteArray> texts;
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const LibicalString text(icalproperty_as_ical_string_r(p));
        texts.append(QByteArray(text.get()));
    }
    // Sorted by plain byte value, so the order depends neither on the locale nor on the document.
    std::sort(texts.begin(), texts.end(), [](const QByteArray &a, const QByteArray &b) {
        return std::strcmp(a.constData(), b.constData()) < 0;
    });
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QByteArray &text : std::as_const(texts)) {
        hash.addData(text);
    }
    // The 16 bytes of the MD5 sum become 32 hex digits. The sum serves as a short, repeatable name
    // here, nothing more.
    return QString::fromLatin1(hash.result().toHex());
}

// The PRODID of the VCALENDAR populated last, or empty if that one had none.
QString ICalReader::loadedProductId() const
{
    return m_loadedProductId;
}

bool ICalReader::procedureAlarmsEnabled() const
{
    return m_procedureAlarmsEnabled;
}

// Looked at by readAlarm() at the moment an alarm is read, so a change has no effect on alarms
// that were read before.
void ICalReader::setProcedureAlarmsEnabled(bool enabled)
{
    m_procedureAlarmsEnabled = enabled;
}

QByteArray ICalReader::prepareText(const QByteArray &text, Exception::ErrorCode *error,
                                   QString *reason, TextLayout *layout)
{
    return prepare(text, error, reason, layout, true);
}

// Gets text ready for libical in one pass over its lines. The pass collects edits by position,
// follows the nesting of components and, when a layout is asked for, notes where calendars and
// incidences begin and end; the edits are applied at the end. Text nested too deep gives an empty
// result with the error UnparsableText. Since empty input gives an empty result too, callers have
// to look at the error code.
QByteArray ICalReader::prepare(const QByteArray &input, Exception::ErrorCode *error,
                               QString *reason, TextLayout *layout, bool relayout)
{
    if (layout) {
        *layout = TextLayout();
    }
    if (error) {
        *error = Exception::ParseErrorUnknown;
    }
    // Shares its data with the input until something is changed. Text that needs no edit is
    // returned still shared, which is how the second pass below recognises that nothing was left
    // to do.
    QByteArray text = input;
    if (std::memchr(text.constData(), '\0', size_t(text.size()))) {
        // libical reads a C string and would stop at the first NUL; no valid text holds one.
        qCWarning(ORDALIS_LOG) << "Dropping NUL bytes from iCalendar text of" << text.size()
                               << "bytes";
        // Done before any position is taken, so all offsets of edits and layout count in the text
        // without the NUL bytes. The caller's array keeps its content.
        text.removeIf([](char c) { return c == '\0'; });
    }

    // Changes to make, by position: rare, so the text is copied only when there are some.
    struct Edit
    {
        // An offset from the start of the text before any edit. At this place that many bytes are
        // left out and the insertion is put in their stead. The view does not own its bytes; it
        // refers to string constants here.
        qsizetype pos;
        qsizetype remove;
        QByteArrayView insert;
    };
    std::vector<Edit> edits;

    // The edits, the logical line and the views in the list of open components all point into this
    // buffer, so the text must not be modified before the edits are applied.
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    int depth = 0;
    const char *logicalStart = nullptr; // the logical line being collected
    const char *logicalEnd = nullptr; // the end of its content (before CR LF)
    const char *logicalNext = nullptr; // where the line after it starts

    // The layout: the names of the open components, and whether all is well formed so far.
    bool wellFormed = layout != nullptr;
    // The names are views into the text, not copies. They are there to check that each END closes
    // the component opened last.
    QVarLengthArray<QByteArrayView, 8> open;
    TextLayout::Range child;
    // The size is compared first, so a longer name that starts with VEVENT does not match. Other
    // components, VTIMEZONE among them, give ICAL_NO_COMPONENT; they are not listed as incidences
    // and stay in the part of the calendar that is parsed first.
    auto componentKind = [](QByteArrayView name) {
        if (name.size() == 6 && startsWithNoCase(name.data(), 6, "VEVENT")) {
            return ICAL_VEVENT_COMPONENT;
        }
        if (name.size() == 5 && startsWithNoCase(name.data(), 5, "VTODO")) {
            return ICAL_VTODO_COMPONENT;
        }
        if (name.size() == 8 && startsWithNoCase(name.data(), 8, "VJOURNAL")) {
            return ICAL_VJOURNAL_COMPONENT;
        }
        return ICAL_NO_COMPONENT;
    };

    // One complete logical line: nesting, names libical misreads, X- properties whose value is
    // empty. Only the name and parameters are looked at, never the value.
    auto finishLogical = [&]() -> bool {
        // No line has been collected at the start of the text or after an empty line. The result
        // is false only when the nesting is too deep.
        if (!logicalStart) {
            return true;
        }
        // Holds the first eight characters while nameSize counts all of them. That is enough for
        // the comparisons below: "BEGINNING" has a size of 9 and so does not pass for BEGIN.
        char name[8];
        int nameSize = 0;
        bool inName = true;
        // Inside double quotes a colon or semicolon belongs to a parameter's value and must not
        // end the name or start another parameter.
        bool quoted = false;
        bool typed = false;
        const char *colon = nullptr;
        const char *nameStart = nullptr;
        for (const char *s = logicalStart; s < logicalEnd; ++s) {
            const char c = *s;
            if (c == '\r' || c == '\n') {
                // A fold: line break and one blank.
                while (s + 1 < logicalEnd && (s[1] == '\r' || s[1] == '\n')) {
                    ++s;
                }
                // Leaves s on the blank, and the loop's own step then moves past it. For "AB", CR
                // LF, blank, "CD" the scan goes from B to the CR, on to the LF, to the blank, and
                // continues with C, so the name is seen as ABCD. This comes before the test for
                // quotes, because a fold may fall inside them.
                ++s;
                continue;
            }
            if (quoted) {
                quoted = c != '"';
                continue;
            }
            // The first colon outside quotes ends name and parameters. The scan stops here, so a
            // long value costs nothing.
            if (c == ':') {
                colon = s;
                break;
            }
            if (c == '"') {
                quoted = true;
            } else if (c == ';') {
                inName = false;
                // The start of the newest parameter's name. That it is set at all also tells the
                // code below that the line has parameters.
                nameStart = s + 1;
            } else if (inName) {
                if (nameSize < int(sizeof(name))) {
                    name[nameSize] = c;
                }
                // Tested at the first character of the name only; an upper-case "X" needs no edit.
                if (nameSize == 0 && c == 'x' && s + 1 < logicalEnd && s[1] == '-') {
                    // libical takes only an upper-case "X-" for an extension name and drops
                    // the property otherwise; names are case-insensitive.
                    edits.push_back({s - begin, 1, "X"});
                }
                ++nameSize;
            } else if (s == nameStart) {
                if (c == 'x' && s + 1 < logicalEnd && s[1] == '-') {
                    edits.push_back({s - begin, 1, "X"}); // the same for parameters
                } else if ((c == 'V' || c == 'v') && startsWithNoCase(s, logicalEnd - s, "VALUE=")
                           && !startsWithNoCase(s + 6, logicalEnd - s - 6, "TEXT")) {
                    typed = true;
                }
            }
        }
        const bool isBegin = nameSize == 5 && startsWithNoCase(name, nameSize, "BEGIN");
        const bool isEnd = nameSize == 3 && startsWithNoCase(name, nameSize, "END");
        // After the first oddity the layout is given up for good, but the scan goes on: the edits
        // and the depth limit hold for every text, and the caller then parses it as a whole.
        if (wellFormed) {
            // A folded BEGIN or END line, or one with parameters, is too odd to split at.
            const bool plainLine = colon && !nameStart
                    && !std::memchr(logicalStart, '\n', size_t(logicalEnd - logicalStart));
            const QByteArrayView value = plainLine
                    ? QByteArrayView(colon + 1, logicalEnd - colon - 1)
                    : QByteArrayView();
            if (isBegin) {
                // At the top level BEGIN:VCALENDAR is the only opening that is accepted. Inside a
                // calendar the name does not matter here, as other components are simply not
                // recorded.
                wellFormed = plainLine
                        && (depth > 0
                            || (value.size() == 9
                                && startsWithNoCase(value.data(), 9, "VCALENDAR")));
                if (wellFormed && depth == 0) {
                    TextLayout::CalendarRange calendar;
                    calendar.whole = {logicalStart - begin, 0, ICAL_VCALENDAR_COMPONENT};
                    layout->calendars.append(calendar);
                } else if (wellFormed && depth == 1) {
                    // Depth 1 means a direct child of the calendar. Something nested deeper, such
                    // as an alarm in an event, lies within the range of its parent and gets none
                    // of its own.
                    child = {logicalStart - begin, 0, componentKind(value)};
                }
                open.append(value);
            } else if (isEnd) {
                // The END line must name the component opened last, compared without case. Crossed
                // or surplus END lines make the layout unusable.
                wellFormed = plainLine && !open.isEmpty() && open.last().size() == value.size()
                        && qstrnicmp(open.last().data(), value.data(), value.size()) == 0;
                if (wellFormed) {
                    open.removeLast();
                    // The depth has not been lowered yet: 2 means that the calendar and this child
                    // are open, 1 that only the calendar is. The range ends where the next line
                    // begins, so it includes the line break of the END line.
                    if (depth == 2 && child.kind != ICAL_NO_COMPONENT) {
                        child.end = logicalNext - begin;
                        layout->calendars.last().incidences.append(child);
                    } else if (depth == 1) {
                        layout->calendars.last().whole.end = logicalNext - begin;
                    }
                }
            } else {
                wellFormed = depth > 0; // nothing but calendars at the top
            }
        }
        if (isBegin) {
            if (++depth > MaxNestingDepth) {
                if (error) {
                    *error = Exception::UnparsableText;
                }
                if (reason) {
                    *reason = QStringLiteral("components nested deeper than %1 levels")
                                      .arg(MaxNestingDepth);
                }
                return false;
            }
        } else if (isEnd) {
            // Kept from falling below zero. Otherwise stray END lines in front would allow later
            // components to nest deeper than the limit.
            depth = qMax(0, depth - 1);
        } else if (colon && colon == logicalEnd - 1 && !typed && nameSize > 2
                   && startsWithNoCase(name, qMin(nameSize, int(sizeof(name))), "X-")) {
            // libical drops a property without value, name and all: give it a stand-in that
            // the reader turns back into the empty value. A typed value has no empty form.
            edits.push_back({logicalEnd - begin, 0,
                             QByteArrayView(EmptyValueMarker, EmptyValueMarkerSize)});
        }
        // Marks that no line is being collected, so that a continuation line after an empty line
        // is not added to the line that has just been dealt with.
        logicalStart = nullptr;
        return true;
    };

    // Goes through physical lines. A logical line is complete only when the next one starts
    // without a blank or tab, so each turn first finishes the line before and then begins a new
    // one or extends the current one.
    for (const char *line = begin; line < end;) {
        const char *newline =
                static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        const char *next = newline ? newline + 1 : end;
        const char *contentEnd = newline ? newline : end;
        if (contentEnd > line && contentEnd[-1] == '\r') {
            --contentEnd;
        }
        if (*line != ' ' && *line != '\t') {
            if (!finishLogical()) {
                return QByteArray();
            }
            if (contentEnd > line) {
                logicalStart = line;
            }
        }
        if (logicalStart) {
            // Moves along with each continuation line, so the logical line spans its folds and
            // contains their line breaks and blanks.
            logicalEnd = contentEnd;
            logicalNext = next;
        }
        if (contentEnd - line > MaxPhysicalLine) {
            // libical's line reader is quadratic in the length of a physical line; folded
            // lines cost it linear time and unfold to the same text.
            for (const char *s = line + FoldEvery; s < contentEnd; s += FoldEvery) {
                // The cuts are made at byte positions and may fall inside a UTF-8 character, whose
                // bytes come together again when the line is unfolded. A continuation piece is
                // FoldEvery bytes and one blank, still under the limit, so a second pass does not
                // fold it again.
                edits.push_back({s - begin, 0, "\r\n "});
            }
        }
        line = next;
    }
    // No further line follows to finish the last one, so it is done here.
    if (!finishLogical()) {
        return QByteArray();
    }
    if (layout) {
        // Every component must have been closed again, and there must be at least one calendar to
        // split.
        layout->wellFormed = wellFormed && depth == 0 && !layout->calendars.isEmpty();
    }
    if (edits.empty()) {
        return text;
    }

    // The edits are not made in order: the folds of a long line are noted while it is collected,
    // but the edit to its name comes after that, when the line is finished, and lies further left.
    // Edits at the same place keep the order in which they were made.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) { return a.pos < b.pos; });
    QByteArray out;
    out.reserve(text.size() + qsizetype(edits.size()) * 3);
    qsizetype copied = 0;
    for (const Edit &edit : edits) {
        out.append(begin + copied, edit.pos - copied);
        out.append(edit.insert.data(), edit.insert.size());
        // Everything before this position of the old text is done. For an "x" replaced at position
        // 10 the bytes 0 to 9 are copied, "X" is added and copying goes on at 11.
        copied = edit.pos + edit.remove;
    }
    out.append(begin + copied, text.size() - copied);
    if (layout && layout->wellFormed) {
        // The layout of the changed text; a second pass finds nothing more to change.
        if (!relayout || !prepare(out, nullptr, nullptr, layout, false).isSharedWith(out)) {
            // The ranges would not fit the returned text, and cutting by them would split it at
            // wrong places. Without a well-formed layout the caller parses the text in one piece,
            // which needs no ranges.
            layout->wellFormed = false;
        }
    }
    return out;
}

// The caller owns the returned tree and frees it, as a ComponentTree does. Null means failure, and
// @p error tells which: UnparsableText with a reason for text that was refused, NotICalendarText
// when libical made nothing of it. On success @p error is not written. Both out parameters may be
// null.
icalcomponent *ICalReader::parse(const QByteArray &text, Exception::ErrorCode *error,
                                 QString *reason)
{
    Exception::ErrorCode code = Exception::ParseErrorUnknown;
    const QByteArray prepared = prepareText(text, &code, reason);
    // The code is asked, not the prepared text, because empty input gives an empty text as well.
    // The local variable is needed since the caller may not want an error code.
    if (code == Exception::UnparsableText) {
        if (error) {
            *error = code;
        }
        return nullptr;
    }
    icalcomponent *root = icalparser_parse_string(prepared.constData());
    if (!root && error) {
        *error = Exception::NotICalendarText;
    }
    return root;
}

bool ICalReader::populate(icalcomponent *vcalendar, const QSharedPointer<Calendar> &calendar)
{
    return populateWith(vcalendar, calendar, nullptr, nullptr);
}

// @p vcalendar is the calendar without its incidences, and @p incidences are offsets into @p text.
// It must be the very text the ranges were measured in, that is the result of prepareText() and
// not its input.
bool ICalReader::populate(icalcomponent *vcalendar, const QSharedPointer<Calendar> &calendar,
                          const QByteArray &text, const QList<TextLayout::Range> &incidences)
{
    return populateWith(vcalendar, calendar, &text, &incidences);
}

// The order matters: the producer decides which compat object adjusts the incidences, the version
// is checked before the calendar is touched, and the time zones must be known before any date is
// read. Then come the calendar's own properties, the to-dos, the events and the journals. A bad
// version returns false with an exception; a null component returns false without one, which the
// callers fill in.
bool ICalReader::populateWith(icalcomponent *vcalendar, const QSharedPointer<Calendar> &calendar,
                              const QByteArray *text, const QList<TextLayout::Range> *incidences)
{
    if (!vcalendar) {
        qCWarning(ORDALIS_LOG) << "Populate called with empty calendar";
        return false;
    }

    QString implementationVersion;
    for (icalproperty *p = icalcomponent_get_first_property(vcalendar, ICAL_X_PROPERTY); p;) {
        // Taken before p may be removed and freed below, after which it could not serve to find
        // the next one.
        icalproperty *next = icalcomponent_get_next_property(vcalendar, ICAL_X_PROPERTY);
        const char *name = icalproperty_get_x_name(p);
        if (name && ImplementationVersionName == name) {
            implementationVersion = extensionValue(p);
            // A model field, not a custom property of the calendar.
            icalcomponent_remove_property(vcalendar, p);
            // Removing a property from its component hands it back to the caller, so it has to be
            // freed here.
            icalproperty_free(p);
        }
        p = next;
    }

    // Has to come before any incidence is read, since reading them applies the adjustments of the
    // object chosen here. The implementation version was collected above because the choice needs
    // both.
    if (icalproperty *prodid = icalcomponent_get_first_property(vcalendar, ICAL_PRODID_PROPERTY)) {
        m_loadedProductId = fromUtf8(icalproperty_get_prodid(prodid));
        m_compat.reset(compatForProducer(m_loadedProductId, implementationVersion));
    } else {
        qCDebug(ORDALIS_LOG) << "No PRODID property found";
        m_loadedProductId.clear();
    }

    icalproperty *version = icalcomponent_get_first_property(vcalendar, ICAL_VERSION_PROPERTY);
    if (!version) {
        qCDebug(ORDALIS_LOG) << "No VERSION property found";
        m_parent->setException(new Exception(Exception::UnreadableVersion));
        return false;
    }
    const char *versionText = icalproperty_get_version(version);
    if (!versionText || !*versionText) {
        qCDebug(ORDALIS_LOG) << "No VERSION property found";
        m_parent->setException(new Exception(Exception::VersionValueMissing));
        return false;
    }
    // The other format gets an exception of its own, so that a caller can tell an old vCalendar
    // from a text whose version makes no sense.
    if (std::strcmp(versionText, "1.0") == 0) {
        qCDebug(ORDALIS_LOG) << "Expected iCalendar, got vCalendar";
        m_parent->setException(new Exception(Exception::VCalendarGiven));
        return false;
    }
    if (std::strcmp(versionText, "2.0") != 0) {
        qCDebug(ORDALIS_LOG) << "Expected iCalendar, got unknown format";
        m_parent->setException(new Exception(Exception::UnreadableVersion));
        return false;
    }

    // The zones belong to this one VCALENDAR and live for this call. When incidences are parsed
    // one by one, their texts carry no VTIMEZONE, so this cache, filled from the calendar's own
    // part, is what resolves their zone names.
    ICalTimeZoneCache tzCache;
    ICalTimeZoneParser parser(&tzCache);
    parser.parse(vcalendar);

    {
        CustomPropertyReader custom;
        Diagnostics diagnostics;
        for (icalproperty *p = icalcomponent_get_first_property(vcalendar, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(vcalendar, ICAL_ANY_PROPERTY)) {
            // The result is not needed: properties that are neither extensions nor diagnostics are
            // of no interest in this loop.
            readExtension(p, icalproperty_isa(p), custom, diagnostics);
        }
        custom.store(calendar.data());
        diagnostics.attachTo(calendar.data(), QStringLiteral("the calendar"));
    }

    // The incidences of one kind: the VCALENDAR's children, or the ranges of the text, each
    // parsed on its own and freed once read, so that the tree of the whole text never exists.
    QByteArray buffer;
    // Called once for each kind, so to-dos, events and journals are read in that order wherever
    // they stand in the text. With ranges each call goes through the whole list and parses just
    // the entries of its kind.
    auto forEach = [&](icalcomponent_kind kind, const auto &read) {
        if (!incidences) {
            for (icalcomponent *c = icalcomponent_get_first_component(vcalendar, kind); c;
                 c = icalcomponent_get_next_component(vcalendar, kind)) {
                read(c);
            }
            return;
        }
        for (const TextLayout::Range &range : *incidences) {
            if (range.kind != kind) {
                continue;
            }
            // The buffer is used again for each incidence. QByteArray keeps a NUL after its last
            // byte, which the parser needs, as it reads a C string.
            buffer.resize(range.end - range.begin);
            std::memcpy(buffer.data(), text->constData() + range.begin, size_t(buffer.size()));
            const ComponentTree component(icalparser_parse_string(buffer.constData()));
            // A piece that does not parse, or that becomes something other than one component of
            // the expected kind, is passed over without failing the calendar.
            if (component.get() && icalcomponent_isa(component.get()) == kind) {
                read(component.get());
            }
        }
    };

    // UID and recurrence id together identify an incidence, so a changed occurrence stands beside
    // its series. If the calendar has one already, only a higher revision replaces it: with 2
    // stored, a 3 from the file takes its place, while another 2 or a 1 is ignored.
    forEach(ICAL_VTODO_COMPONENT, [&](icalcomponent *c) {
        const QSharedPointer<Todo> todo = readTodo(c, &tzCache);
        const QSharedPointer<Todo> old = calendar->todo(todo->uid(), todo->recurrenceId());
        if (!old) {
            calendar->addTodo(todo);
        } else if (old->uid().isEmpty()) {
            qCWarning(ORDALIS_LOG) << "Skipping invalid VTODO";
        } else if (old->revision() < todo->revision()) {
            // The old one goes first, because both have the same UID and recurrence id.
            calendar->deleteTodo(old);
            calendar->addTodo(todo);
        }
    });
    forEach(ICAL_VEVENT_COMPONENT, [&](icalcomponent *c) {
        const QSharedPointer<Event> event = readEvent(c, &tzCache);
        const QSharedPointer<Event> old = calendar->event(event->uid(), event->recurrenceId());
        if (!old) {
            calendar->addEvent(event);
        } else if (old->uid().isEmpty()) {
            qCWarning(ORDALIS_LOG) << "Skipping invalid VEVENT";
        } else if (old->revision() < event->revision()) {
            calendar->deleteEvent(old);
            calendar->addEvent(event);
        }
    });
    forEach(ICAL_VJOURNAL_COMPONENT, [&](icalcomponent *c) {
        const QSharedPointer<Journal> journal = readJournal(c, &tzCache);
        const QSharedPointer<Journal> old =
                calendar->journal(journal->uid(), journal->recurrenceId());
        if (!old) {
            calendar->addJournal(journal);
        } else if (old->revision() < journal->revision()) {
            calendar->deleteJournal(old);
            calendar->addJournal(journal);
        }
    });
    // A calendar without any incidence is a success too.
    return true;
}

// Looks for an event, then a to-do, then a journal, and takes the first of the kind it finds. This
// is not document order: an event wins over a to-do that stands before it. PRODID and VERSION are
// not looked at, so the compat object stays the one chosen last. Null when nothing is found;
// setting the exception is up to the caller.
QSharedPointer<Incidence> ICalReader::readOneIncidence(icalcomponent *vcalendar,
                                                       const ICalTimeZoneCache *tzCache)
{
    if (!vcalendar) {
        qCWarning(ORDALIS_LOG) << "Populate called with empty calendar";
        return {};
    }
    if (icalcomponent *c = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT)) {
        return readEvent(c, tzCache);
    }
    if (icalcomponent *c = icalcomponent_get_first_component(vcalendar, ICAL_VTODO_COMPONENT)) {
        return readTodo(c, tzCache);
    }
    if (icalcomponent *c = icalcomponent_get_first_component(vcalendar, ICAL_VJOURNAL_COMPONENT)) {
        return readJournal(c, tzCache);
    }
    qCWarning(ORDALIS_LOG) << "Found no incidence";
    return {};
}

// The dirty fields are reset as the last step, after everything that sets a field, the compat
// adjustment included. A step that changes the event has to go before it.
QSharedPointer<Event> ICalReader::readEvent(icalcomponent *component,
                                            const ICalTimeZoneCache *tzCache)
{
    auto event = QSharedPointer<Event>::create();
    readIncidenceProperties(component, event, tzCache);
    m_compat->adjustEmptySummary(event);
    event->resetDirtyFields();
    return event;
}

QSharedPointer<Todo> ICalReader::readTodo(icalcomponent *component,
                                          const ICalTimeZoneCache *tzCache)
{
    auto todo = QSharedPointer<Todo>::create();
    readIncidenceProperties(component, todo, tzCache);
    m_compat->adjustEmptySummary(todo);
    todo->resetDirtyFields();
    return todo;
}

// Like readEvent() and readTodo(), but journals get no adjustment of their summary.
QSharedPointer<Journal> ICalReader::readJournal(icalcomponent *component,
                                                const ICalTimeZoneCache *tzCache)
{
    auto journal = QSharedPointer<Journal>::create();
    readIncidenceProperties(component, journal, tzCache);
    journal->resetDirtyFields();
    return journal;
}

// Works in two phases. The loop applies what stands for itself and puts aside the properties whose
// meaning depends on others, because a file may give them in any order. After the loop these
// follow in a fixed order: UID, start, end or duration, recurrence, due date, custom properties,
// alarms, time stamps, and last the corrections for all-day incidences.
void ICalReader::readIncidenceProperties(icalcomponent *component,
                                         const QSharedPointer<Incidence> &incidence,
                                         const ICalTimeZoneCache *tzCache)
{
    const IncidenceBase::IncidenceType type = incidence->type();
    // Both pointers are null for a journal, and at most one is set otherwise. The code below uses
    // them to ask for the type, so properties that fit only one type are ignored on the others.
    Event *const event =
            type == IncidenceBase::TypeEvent ? static_cast<Event *>(incidence.data()) : nullptr;
    Todo *const todo =
            type == IncidenceBase::TypeTodo ? static_cast<Todo *>(incidence.data()) : nullptr;

    CustomPropertyReader custom;
    Diagnostics diagnostics;
    Deferred deferred;
    QStringList categories;
    QStringList resources;
    QSet<QString> seenCategories;
    QSet<QString> seenResources;
    QList<Conference> conferences;
    // These flags record what the text gave. The fields of the incidence cannot tell, as a new one
    // may already have a value there.
    bool hasUid = false;
    bool hasDtEnd = false;
    bool hasLastModified = false;
    bool hasCreated = false;

    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const icalproperty_kind kind = icalproperty_isa(p);
        switch (kind) {
        // Properties every component type has.
        case ICAL_ATTENDEE_PROPERTY:
            incidence->addAttendee(readAttendee(p));
            break;
        case ICAL_COMMENT_PROPERTY:
            incidence->addComment(fromUtf8(icalproperty_get_comment(p)));
            break;
        case ICAL_CONTACT_PROPERTY:
            incidence->addContact(fromUtf8(icalproperty_get_contact(p)));
            break;
        case ICAL_ORGANIZER_PROPERTY:
            incidence->setOrganizer(readOrganizer(p));
            break;
        case ICAL_UID_PROPERTY:
            hasUid = true;
            incidence->setUid(fromUtf8(icalproperty_get_uid(p)));
            break;
        case ICAL_URL_PROPERTY:
            incidence->setUrl(QUrl(fromUtf8(icalproperty_get_url(p)), QUrl::TolerantMode));
            break;

        // Properties of events, to-dos and journals.
        case ICAL_ATTACH_PROPERTY:
            incidence->addAttachment(readAttachment(p));
            break;
        case ICAL_CATEGORIES_PROPERTY:
            addUnique(categories, seenCategories, fromUtf8(icalproperty_get_categories(p)));
            break;
        case ICAL_RESOURCES_PROPERTY:
            addUnique(resources, seenResources, fromUtf8(icalproperty_get_resources(p)));
            break;
        case ICAL_CLASS_PROPERTY:
            incidence->setSecrecy(readSecrecy(p));
            break;
        case ICAL_CREATED_PROPERTY:
            hasCreated = true;
            incidence->setCreated(readDateTimeProperty(p, tzCache, true));
            break;
        case ICAL_DESCRIPTION_PROPERTY: {
            const QString text = fromUtf8(icalproperty_get_description(p));
            if (!text.isEmpty()) {
                incidence->setDescription(text, isRichText(p));
            }
            break;
        }
        case ICAL_SUMMARY_PROPERTY: {
            const QString text = fromUtf8(icalproperty_get_summary(p));
            if (!text.isEmpty()) {
                incidence->setSummary(text, isRichText(p));
            }
            break;
        }
        case ICAL_LOCATION_PROPERTY: {
            const QString text = fromUtf8(icalproperty_get_location(p));
            if (!text.isEmpty()) {
                incidence->setLocation(text, isRichText(p));
            }
            break;
        }
        case ICAL_DTSTAMP_PROPERTY:
            deferred.dtStamp = readDateTimeProperty(p, tzCache, true);
            break;
        case ICAL_DTSTART_PROPERTY:
            deferred.dtStart = p;
            break;
        case ICAL_DURATION_PROPERTY:
        case ICAL_DTEND_PROPERTY:
            if (kind == ICAL_DTEND_PROPERTY) {
                hasDtEnd = true;
            }
            // Kept until the whole component has been seen: whether a DURATION counts depends on a
            // DTEND that may come later.
            deferred.endOrDuration.append(p);
            break;
        case ICAL_DUE_PROPERTY:
            deferred.due = p;
            break;
        case ICAL_EXDATE_PROPERTY:
        case ICAL_EXRULE_PROPERTY:
        case ICAL_RDATE_PROPERTY:
        case ICAL_RRULE_PROPERTY:
            deferred.recurrence.append(p);
            break;
        case ICAL_GEO_PROPERTY: {
            const icalgeotype geo = icalproperty_get_geo(p);
            // libical gives the position in double precision; as a float it keeps about seven
            // significant digits.
            incidence->setGeoLatitude(float(geo.lat));
            incidence->setGeoLongitude(float(geo.lon));
            break;
        }
        case ICAL_LASTMODIFIED_PROPERTY:
            hasLastModified = true;
            incidence->setLastModified(readDateTimeProperty(p, tzCache, true));
            break;
        case ICAL_PRIORITY_PROPERTY:
            incidence->setPriority(m_compat->adjustPriority(icalproperty_get_priority(p)));
            break;
        case ICAL_RECURRENCEID_PROPERTY: {
            const QDateTime rid = readDateTimeProperty(p, tzCache, false);
            // When the date cannot be read, the incidence gets neither a recurrence id nor the
            // this-and-future flag.
            if (rid.isValid()) {
                incidence->setRecurrenceId(rid);
                bool thisAndFuture = false;
                if (icalparameter *range =
                            icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER)) {
                    thisAndFuture = icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
                } else if (icalparameter *tzid =
                                   icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
                    // Some producers put the range into the TZID parameter's text.
                    const QStringList parts = fromUtf8(icalparameter_get_tzid(tzid))
                                                      .toLower()
                                                      .split(QLatin1Char(';'));
                    // For a TZID of "Europe/Paris;RANGE=THISANDFUTURE" the lower-cased parts are
                    // "europe/paris" and "range=thisandfuture", so the flag is set. A proper RANGE
                    // parameter is looked at first and then decides alone.
                    thisAndFuture = parts.contains(QLatin1String("range=thisandfuture"));
                }
                incidence->setThisAndFuture(thisAndFuture);
            }
            break;
        }
        case ICAL_SEQUENCE_PROPERTY:
            // populateWith() compares this number when the calendar already holds the same
            // incidence.
            incidence->setRevision(icalproperty_get_sequence(p));
            break;
        case ICAL_STATUS_PROPERTY: {
            QString customStatus;
            const Incidence::Status status = readStatus(p, &customStatus);
            if (status == Incidence::StatusX) {
                incidence->setCustomStatus(customStatus);
            } else {
                incidence->setStatus(status);
            }
            break;
        }
        case ICAL_COLOR_PROPERTY:
            incidence->setColor(fromUtf8(icalproperty_get_color(p)));
            break;
        case ICAL_CONFERENCE_PROPERTY:
            conferences.append(readConference(p));
            break;

        // Type-specific properties.
        case ICAL_RELATEDTO_PROPERTY: {
            // A sibling or child is not a parent: taking it for one would write it as one.
            Incidence::RelType relType = Incidence::RelTypeParent;
            bool known = true;
            if (icalparameter *reltype =
                        icalproperty_get_first_parameter(p, ICAL_RELTYPE_PARAMETER)) {
                switch (icalparameter_get_reltype(reltype)) {
                case ICAL_RELTYPE_PARENT:
                    break;
                case ICAL_RELTYPE_CHILD:
                    relType = Incidence::RelTypeChild;
                    break;
                case ICAL_RELTYPE_SIBLING:
                    relType = Incidence::RelTypeSibling;
                    break;
                default:
                    // A relation of an unknown type is left out altogether, whereas one without a
                    // RELTYPE parameter counts as a parent.
                    known = false;
                    break;
                }
            }
            if (known) {
                incidence->setRelatedTo(fromUtf8(icalproperty_get_relatedto(p)), relType);
            }
            break;
        }
        case ICAL_TRANSP_PROPERTY:
            if (event) {
                event->setTransparency(icalproperty_get_transp(p) == ICAL_TRANSP_TRANSPARENT
                                               ? Event::Transparent
                                               : Event::Opaque);
            }
            break;
        case ICAL_COMPLETED_PROPERTY:
            if (todo) {
                todo->setCompleted(readDateTimeProperty(p, tzCache, true));
            }
            break;
        case ICAL_PERCENTCOMPLETE_PROPERTY:
            if (todo) {
                todo->setPercentComplete(icalproperty_get_percentcomplete(p));
            }
            break;

        case ICAL_X_PROPERTY:
            // A model field of to-dos: it must not come back as a custom property as well,
            // or it would be written twice.
            if (todo && DtRecurrenceName == icalproperty_get_x_name(p)) {
                deferred.dtRecurrence = p;
                break;
            }
            custom.add(p);
            break;
        default:
            // X- properties have their own case above, so what is still picked up here are
            // libical's diagnostics. Any other property is ignored.
            readExtension(p, kind, custom, diagnostics);
            break;
        }
    }

    if (!hasUid) {
        qCWarning(ORDALIS_LOG) << "The incidence didn't have any UID! Report a bug "
                                  "to the application that generated this file.";
        // Possible only after the loop, because generatedUid() walks the same component's
        // properties again.
        incidence->setUid(generatedUid(component));
    }

    // The start first: the end, the due date and the recurrence are measured from it.
    if (deferred.dtStart) {
        bool isDate = false;
        QDateTime start = readDateTimeProperty(deferred.dtStart, tzCache, false, &isDate);
        if (todo) {
            const QStringList comments = todo->comments();
            for (const QString &comment : comments) {
                if (comment.contains(QLatin1String("NoStartDate"))) {
                    // A to-do can say in a comment that its start does not count. The comment may
                    // stand after DTSTART, which is one more reason to set the start only now. The
                    // all-day flag still follows the type of the DTSTART value.
                    start = QDateTime();
                    break;
                }
            }
        }
        incidence->setDtStart(start);
        incidence->setAllDay(isDate);
    }

    if (event) {
        for (icalproperty *p : std::as_const(deferred.endOrDuration)) {
            if (icalproperty_isa(p) == ICAL_DURATION_PROPERTY) {
                // The two exclude each other; some producers (Thunderbird) add DURATION:PT0S
                // after a real DTEND, so the end wins.
                if (!hasDtEnd) {
                    event->setDuration(readICalDuration(icalproperty_get_duration(p)));
                }
                continue;
            }
            bool isDate = false;
            const QDateTime end = readDateTimeProperty(p, tzCache, false, &isDate);
            if (isDate) {
                // DTEND is exclusive: an all-day event ends on the day before.
                QDate last = end.date().addDays(-1);
                m_compat->adjustFloatingEndDate(last);
                // Example: start 10 May and DTEND 11 May give 10 May as the last day. A DTEND
                // equal to the start would give 9 May, before the event begins, so it is moved
                // back to 10 May and the event lasts one day.
                if (last < event->dtStart().date()) {
                    last = event->dtStart().date();
                }
                event->setDtEnd(DateTimeUtils::makeLocalDateTime(last, QTime(0, 0)));
                event->setAllDay(true);
            } else {
                event->setDtEnd(end);
                event->setAllDay(false);
            }
        }
        // An event with neither DTEND nor DURATION ends when it starts.
        if (!hasDtEnd && !event->hasDuration()) {
            event->setDtEnd(event->dtStart());
        }
    } else {
        // For to-dos and journals just DURATION counts; a DTEND is passed over.
        for (icalproperty *p : std::as_const(deferred.endOrDuration)) {
            if (icalproperty_isa(p) == ICAL_DURATION_PROPERTY) {
                incidence->setDuration(readICalDuration(icalproperty_get_duration(p)));
            }
        }
    }

    for (icalproperty *p : std::as_const(deferred.recurrence)) {
        switch (icalproperty_isa(p)) {
        case ICAL_RRULE_PROPERTY:
        case ICAL_EXRULE_PROPERTY: {
            const bool isRRule = icalproperty_isa(p) == ICAL_RRULE_PROPERTY;
            auto *rule = new RecurrenceRule;
            // The rule is given the incidence's start before it is read, so DTSTART must have been
            // applied by now.
            rule->setStartDt(incidence->dtStart());
            readICalRecurrence(isRRule ? icalproperty_get_rrule(p) : icalproperty_get_exrule(p),
                               rule);
            if (isRRule) {
                incidence->recurrence()->addRRule(rule);
            } else {
                incidence->recurrence()->addExRule(rule);
            }
            break;
        }
        case ICAL_EXDATE_PROPERTY: {
            bool isDate = false;
            const QDateTime exdate = readDateTimeProperty(p, tzCache, false, &isDate);
            // A date excludes by day, a date-time excludes one moment; the recurrence keeps the
            // two apart. A date-time that cannot be read is left out.
            if (isDate) {
                incidence->recurrence()->addExDate(exdate.date());
            } else if (exdate.isValid()) {
                incidence->recurrence()->addExDateTime(exdate);
            }
            break;
        }
        case ICAL_RDATE_PROPERTY: {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
            // An RDATE holds either a time or a period. libical fills in one and leaves the other
            // null, so a null time leads on to the period.
            if (!icaltime_is_null_time(rdate.time)) {
                if (rdate.time.is_date) {
                    incidence->recurrence()->addRDate(
                            QDate(rdate.time.year, rdate.time.month, rdate.time.day));
                } else {
                    const QDateTime dt = readTime(p, rdate.time, tzCache, false);
                    if (dt.isValid()) {
                        incidence->recurrence()->addRDateTime(dt);
                    }
                }
            } else if (!icalperiodtype_is_null_period(rdate.period)) {
                const QDateTime start = readTime(p, rdate.period.start, tzCache, false);
                if (!start.isValid()) {
                    // Leaves the inner switch only: this one RDATE is dropped and the loop goes on
                    // with the next property.
                    break;
                }
                // A period is given by its start and either an end or a duration; a null end means
                // the duration counts.
                if (!icaltime_is_null_time(rdate.period.end)) {
                    const QDateTime end = readTime(p, rdate.period.end, tzCache, false);
                    incidence->recurrence()->addRDateTimePeriod(Period(start, end));
                } else {
                    incidence->recurrence()->addRDateTimePeriod(
                            Period(start, readICalDuration(rdate.period.duration)));
                }
            }
            break;
        }
        default:
            break;
        }
    }

    if (todo) {
        if (deferred.due) {
            bool isDate = false;
            const QDateTime due = readDateTimeProperty(deferred.due, tzCache, false, &isDate);
            todo->setDtDue(due, true);
            // Comes after the start, so if a to-do has both DTSTART and DUE, the value type of DUE
            // decides whether it is all-day.
            todo->setAllDay(isDate);
        }
        if (deferred.dtRecurrence) {
            const QDateTime dt = readDateTimeProperty(deferred.dtRecurrence, tzCache, false);
            if (dt.isValid()) {
                todo->setDtRecurrence(dt);
            } else {
                qCDebug(ORDALIS_LOG) << "Invalid dateTime";
            }
        }
    }

    // Custom properties before the fields that depend on them.
    custom.store(incidence.data());
    diagnostics.attachTo(incidence.data(), QStringLiteral("incidence ") + incidence->uid());

    const QString schedulingUid = incidence->customProperty("ORDAXEL", "ID");
    if (!schedulingUid.isEmpty()) {
        incidence->setSchedulingID(incidence->uid(), schedulingUid);
    }
    // Needs the rules and dates from the loop above, so it must not move in front of it.
    if (incidence->recurs()) {
        m_compat->adjustRecurrence(incidence);
    }
    incidence->setCategories(categories);
    if (!resources.isEmpty()) {
        incidence->setResources(resources);
    }

    for (icalcomponent *alarm = icalcomponent_get_first_component(component, ICAL_VALARM_COMPONENT);
         alarm; alarm = icalcomponent_get_next_component(component, ICAL_VALARM_COMPONENT)) {
        readAlarm(alarm, incidence);
    }
    if (!conferences.isEmpty()) {
        incidence->setConferences(conferences);
    }
    // Outside a scheduling message DTSTAMP is the time of the last change; without
    // LAST-MODIFIED it is the best the file says, better than the time of reading.
    if (!hasLastModified && deferred.dtStamp.isValid()) {
        incidence->setLastModified(deferred.dtStamp);
    }
    // Without CREATED the incidence is at least as old as its last change; the time of
    // reading would make every load of the file a different calendar.
    if (!hasCreated && incidence->lastModified().isValid()
        && (hasLastModified || deferred.dtStamp.isValid())) {
        // Reached only if the time of the last change comes from the file, as LAST-MODIFIED or by
        // way of DTSTAMP.
        incidence->setCreated(incidence->lastModified());
    }
    // Runs after the alarms have been read, since before that there would be nothing to adjust.
    // The next call gets the DTSTAMP in addition, which may be invalid.
    m_compat->adjustAlarms(incidence);
    m_compat->adjustCreated(incidence, deferred.dtStamp);

    if (event) {
        const QString allDay = event->nonMORCustomProperty("X-MICROSOFT-CDO-ALLDAYEVENT");
        if (!allDay.isEmpty()) {
            // Compared exactly. Any other value that is not empty switches the all-day flag off,
            // even if the dates above had set it.
            const bool wanted = allDay == QLatin1String("TRUE");
            if (wanted && !event->allDay() && event->dtStart().isValid()) {
                // Outlook writes all-day events from midnight to midnight; the model holds
                // their first and last dates, as it does for DATE values.
                const QDate first = event->dtStart().date();
                const QDateTime end = event->dtEnd();
                QDate last = end.date();
                // From 10 May 0:00 to 11 May 0:00 the last day is 10 May. An end at 11 May 12:00
                // keeps 11 May, and an end at the very midnight of the start is not moved before
                // the first day.
                if (end.time() == QTime(0, 0) && last > first) {
                    last = last.addDays(-1);
                }
                event->setDtStart(DateTimeUtils::makeLocalDateTime(first, QTime(0, 0)));
                event->setDtEnd(DateTimeUtils::makeLocalDateTime(qMax(first, last), QTime(0, 0)));
            }
            event->setAllDay(wanted);
        }
    }
    if (incidence->allDay() && incidence->recurs()) {
        // An all-day rule ends on a date. Some producers give a time instead (Outlook: the
        // midnight after the last day, in UTC); the rule then ends on its last occurrence's
        // date, which is what the writer writes and no occurrence is lost.
        Recurrence *recurrence = incidence->recurrence();
        // Rules that exclude occurrences need the same treatment, as their ends are written the
        // same way.
        const RecurrenceRule::List rules = recurrence->rRules() + recurrence->exRules();
        for (RecurrenceRule *rule : rules) {
            const QDateTime until = rule->duration() == 0 ? rule->endDt() : QDateTime();
            if (!until.isValid() || (until.timeSpec() == Qt::UTC && until.time() == QTime(0, 0))) {
                continue;
            }
            // The added second lets an occurrence exactly at the end still be found. If there is
            // no occurrence at all, the date of the given end is used.
            const QDateTime last = rule->getPreviousDate(until.addSecs(1));
            const QDate date = last.isValid() ? last.date() : until.date();
            rule->setEndDt(QDateTime(date, QTime(0, 0), Qt::UTC));
        }
    }
    // An exception of an all-day series is named by its date, as the writer names it.
    const QDateTime rid = incidence->recurrenceId();
    if (incidence->allDay() && rid.isValid()
        && (rid.timeSpec() != Qt::LocalTime || rid.time() != QTime(0, 0))) {
        // Takes the date as it stands in the value's own zone, with no conversion: 23:00 UTC on 10
        // May names 10 May, wherever the program runs.
        incidence->setRecurrenceId(DateTimeUtils::makeLocalDateTime(rid.date(), QTime(0, 0)));
    }
}

// Free/busy times are read as UTC and without a zone cache, so no VTIMEZONE has to be parsed
// first. The periods are collected and added in one call at the end, and the dirty fields are
// reset after that.
QSharedPointer<FreeBusy> ICalReader::readFreeBusy(icalcomponent *component)
{
    auto freeBusy = QSharedPointer<FreeBusy>::create();
    CustomPropertyReader custom;
    Diagnostics diagnostics;
    QList<FreeBusyPeriod> periods;
    bool hasUid = false;

    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const icalproperty_kind kind = icalproperty_isa(p);
        switch (kind) {
        case ICAL_ATTENDEE_PROPERTY:
            freeBusy->addAttendee(readAttendee(p));
            break;
        case ICAL_COMMENT_PROPERTY:
            freeBusy->addComment(fromUtf8(icalproperty_get_comment(p)));
            break;
        case ICAL_CONTACT_PROPERTY:
            freeBusy->addContact(fromUtf8(icalproperty_get_contact(p)));
            break;
        case ICAL_ORGANIZER_PROPERTY:
            freeBusy->setOrganizer(readOrganizer(p));
            break;
        case ICAL_UID_PROPERTY:
            hasUid = true;
            freeBusy->setUid(fromUtf8(icalproperty_get_uid(p)));
            break;
        case ICAL_URL_PROPERTY:
            freeBusy->setUrl(QUrl(fromUtf8(icalproperty_get_url(p)), QUrl::TolerantMode));
            break;
        case ICAL_DTSTART_PROPERTY:
            freeBusy->setDtStart(readDateTimeProperty(p, nullptr, true));
            break;
        case ICAL_DTEND_PROPERTY:
            freeBusy->setDtEnd(readDateTimeProperty(p, nullptr, true));
            break;
        case ICAL_FREEBUSY_PROPERTY: {
            const icalperiodtype period = icalproperty_get_freebusy(p);
            // Neither the property nor a zone cache is passed; the period's times are read as UTC
            // by themselves. A period whose start cannot be read is dropped.
            const QDateTime start = readTime(nullptr, period.start, nullptr, true);
            if (!start.isValid()) {
                break;
            }
            FreeBusyPeriod fbPeriod = icaltime_is_null_time(period.end)
                    ? FreeBusyPeriod(start, readICalDuration(period.duration))
                    : FreeBusyPeriod(start, readTime(nullptr, period.end, nullptr, true));
            // Without the parameter the period keeps the type a new FreeBusyPeriod has. NONE is
            // read as free, and a type libical does not know as unknown.
            if (icalparameter *fbtype =
                        icalproperty_get_first_parameter(p, ICAL_FBTYPE_PARAMETER)) {
                switch (icalparameter_get_fbtype(fbtype)) {
                case ICAL_FBTYPE_FREE:
                case ICAL_FBTYPE_NONE:
                    fbPeriod.setType(FreeBusyPeriod::FbFree);
                    break;
                case ICAL_FBTYPE_BUSY:
                    fbPeriod.setType(FreeBusyPeriod::FbBusy);
                    break;
                case ICAL_FBTYPE_BUSYUNAVAILABLE:
                    fbPeriod.setType(FreeBusyPeriod::FbBusyUnavailable);
                    break;
                case ICAL_FBTYPE_BUSYTENTATIVE:
                    fbPeriod.setType(FreeBusyPeriod::FbBusyTentative);
                    break;
                default:
                    fbPeriod.setType(FreeBusyPeriod::FbUnknown);
                    break;
                }
            }
            for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_X_PARAMETER);
                 param; param = icalproperty_get_next_parameter(p, ICAL_X_PARAMETER)) {
                const char *name = icalparameter_get_xname(param);
                // These extension parameters carry their text as Base64. The size is passed on
                // with the decoded bytes, so a NUL inside does not end the text early; fromUtf8()
                // drops it with the other control characters.
                const QByteArray decoded =
                        QByteArray::fromBase64(QByteArray(icalparameter_get_xvalue(param)));
                // Only the first nine characters are compared, so a longer parameter name that
                // starts with X-SUMMARY is taken as well. The location works the same way with
                // ten.
                if (name && qstrncmp(name, "X-SUMMARY", 9) == 0) {
                    fbPeriod.setSummary(fromUtf8(decoded.constData(), decoded.size()));
                } else if (name && qstrncmp(name, "X-LOCATION", 10) == 0) {
                    fbPeriod.setLocation(fromUtf8(decoded.constData(), decoded.size()));
                }
            }
            periods.append(fbPeriod);
            break;
        }
        default:
            readExtension(p, kind, custom, diagnostics);
            break;
        }
    }
    if (!hasUid) {
        freeBusy->setUid(generatedUid(component));
    }
    custom.store(freeBusy.data());
    diagnostics.attachTo(freeBusy.data(), QStringLiteral("free/busy ") + freeBusy->uid());
    freeBusy->addPeriods(periods);
    freeBusy->resetDirtyFields();
    return freeBusy;
}

// Gives an invalid QDateTime for a null or impossible time and for a kind of property it does not
// handle, so callers test isValid(). @p isDate, if given, becomes true only for a DATE value that
// could be read. For COMPLETED, CREATED, DTSTAMP and LAST-MODIFIED the value is read as UTC
// whatever the caller passes.
QDateTime ICalReader::readDateTimeProperty(icalproperty *property, const ICalTimeZoneCache *tzCache,
                                           bool utc, bool *isDate)
{
    if (isDate) {
        *isDate = false;
    }
    // Not initialised: each case below either sets it or returns, and a new case has to do the
    // same.
    icaltimetype t;
    switch (icalproperty_isa(property)) {
    case ICAL_COMPLETED_PROPERTY:
        t = icalproperty_get_completed(property);
        utc = true;
        break;
    case ICAL_CREATED_PROPERTY:
        t = icalproperty_get_created(property);
        utc = true;
        break;
    case ICAL_DTSTAMP_PROPERTY:
        t = icalproperty_get_dtstamp(property);
        utc = true;
        break;
    case ICAL_LASTMODIFIED_PROPERTY:
        t = icalproperty_get_lastmodified(property);
        utc = true;
        break;
    case ICAL_DTEND_PROPERTY:
        t = icalproperty_get_dtend(property);
        break;
    case ICAL_DTSTART_PROPERTY:
        t = icalproperty_get_dtstart(property);
        break;
    case ICAL_DUE_PROPERTY:
        t = icalproperty_get_due(property);
        break;
    case ICAL_EXDATE_PROPERTY:
        t = icalproperty_get_exdate(property);
        break;
    case ICAL_RECURRENCEID_PROPERTY:
        t = icalproperty_get_recurrenceid(property);
        break;
    case ICAL_RDATE_PROPERTY: {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(property);
        if (icaltime_is_null_time(rdate.time)) {
            return QDateTime(); // a period
        }
        t = rdate.time;
        break;
    }
    case ICAL_X_PROPERTY: {
        const char *name = icalproperty_get_x_name(property);
        if (!name || DtRecurrenceName != name) {
            return QDateTime();
        }
        icalvalue *value = icalproperty_get_value(property);
        const icalvalue_kind kind = value ? icalvalue_isa(value) : ICAL_NO_VALUE;
        // With a VALUE parameter libical has parsed the date already. Without one the value is
        // plain text and is parsed below.
        if (kind == ICAL_DATETIME_VALUE || kind == ICAL_DATE_VALUE) {
            t = icalvalue_get_datetime(value);
        } else {
            // libical asserts on a null string; a malformed one only sets its error number.
            const char *text = kind == ICAL_X_VALUE ? icalvalue_get_x(value) : nullptr;
            if (!text) {
                return QDateTime();
            }
            t = icaltime_from_string(text);
            // A malformed text would leave its error number behind, and readRuleText() or any
            // other code that tests icalerrno could take it for its own. The time itself then
            // fails the check below.
            icalerror_clear_errno();
        }
        break;
    }
    default:
        return QDateTime();
    }
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) {
        return QDateTime();
    }
    if (t.is_date) {
        if (isDate) {
            *isDate = true;
        }
        // A DATE has no zone. It is held as midnight in local time, the form the rest of this file
        // gives to all-day dates.
        return DateTimeUtils::makeLocalDateTime(QDate(t.year, t.month, t.day), QTime(0, 0));
    }
    return readTime(property, t, tzCache, utc);
}

// A length in whole days stays in days, anything else becomes seconds: P1W2D gives 9 days, PT1H30M
// 5400 seconds and P1DT2H 93600 seconds. PT24H stays 86400 seconds and is not turned into a day,
// as a day can be shorter or longer when the clocks change.
Duration ICalReader::readICalDuration(const icaldurationtype &d)
{
    // Held in an int of seconds by much of the model; longer ones are cut to that range, which
    // is still 68 years.
    constexpr qint64 MaxSeconds = std::numeric_limits<int>::max();
    // 2147483647 / 86400 is 24855 whole days. The limit holds for days as well, so that the same
    // length in seconds still fits an int.
    constexpr qint64 MaxDays = MaxSeconds / 86400;
    // Computed in 64 bits, because large numbers of hours or days from a file would overflow an
    // int before they could be cut.
    const qint64 seconds = qint64(d.hours) * 3600 + qint64(d.minutes) * 60 + d.seconds;
    const qint64 days = qint64(d.days) + 7 * qint64(d.weeks);
    const qint64 sign = d.is_neg ? -1 : 1;
    const bool inDays = seconds == 0 && days != 0;
    qint64 value = inDays ? days : seconds + 86400 * days;
    const qint64 limit = inDays ? MaxDays : MaxSeconds;
    if (value > limit) {
        qCWarning(ORDALIS_LOG) << "Duration too long, cut to" << limit
                               << (inDays ? "days" : "seconds");
        value = limit;
    }
    // The sign is applied after cutting, so both directions have the same limit and the product
    // fits an int: -PT15M becomes -900 seconds.
    return Duration(int(sign * value), inDays ? Duration::Days : Duration::Seconds);
}

// Collects the parameters first, as they may come in any order, and then builds the attendee. A
// missing value or an invalid address gives a default Attendee, whatever the parameters say.
Attendee ICalReader::readAttendee(icalproperty *attendee)
{
    const char *value = icalproperty_get_attendee(attendee);
    if (!value) {
        return Attendee();
    }
    const QString email = withoutMailto(fromUtf8(value));
    if (!Person::isValidEmail(email)) {
        return Attendee();
    }
    QString name;
    bool rsvp = false;
    // These initial values stand for parameters the text does not give: no answer yet, required
    // participant, an individual, no reply asked for.
    Attendee::PartStat status = Attendee::NeedsAction;
    Attendee::Role role = Attendee::ReqParticipant;
    QString uid;
    QString cuTypeText;
    Attendee::CuType cuType = Attendee::Individual;
    QString delegate;
    QString delegator;
    QList<std::pair<QByteArray, QString>> custom;

    for (icalparameter *p = icalproperty_get_first_parameter(attendee, ICAL_ANY_PARAMETER); p;
         p = icalproperty_get_next_parameter(attendee, ICAL_ANY_PARAMETER)) {
        switch (icalparameter_isa(p)) {
        case ICAL_CN_PARAMETER:
            name = fromUtf8(icalparameter_get_cn(p));
            break;
        case ICAL_RSVP_PARAMETER:
            rsvp = icalparameter_get_rsvp(p) == ICAL_RSVP_TRUE;
            break;
        case ICAL_PARTSTAT_PARAMETER:
            switch (icalparameter_get_partstat(p)) {
            case ICAL_PARTSTAT_ACCEPTED:
                status = Attendee::Accepted;
                break;
            case ICAL_PARTSTAT_DECLINED:
                status = Attendee::Declined;
                break;
            case ICAL_PARTSTAT_TENTATIVE:
                status = Attendee::Tentative;
                break;
            case ICAL_PARTSTAT_DELEGATED:
                status = Attendee::Delegated;
                break;
            case ICAL_PARTSTAT_COMPLETED:
                status = Attendee::Completed;
                break;
            case ICAL_PARTSTAT_INPROCESS:
                status = Attendee::InProcess;
                break;
            default:
                status = Attendee::NeedsAction;
                break;
            }
            break;
        case ICAL_ROLE_PARAMETER:
            switch (icalparameter_get_role(p)) {
            case ICAL_ROLE_OPTPARTICIPANT:
                role = Attendee::OptParticipant;
                break;
            case ICAL_ROLE_NONPARTICIPANT:
                role = Attendee::NonParticipant;
                break;
            case ICAL_ROLE_CHAIR:
                role = Attendee::Chair;
                break;
            default:
                role = Attendee::ReqParticipant;
                break;
            }
            break;
        case ICAL_CUTYPE_PARAMETER:
            switch (icalparameter_get_cutype(p)) {
            case ICAL_CUTYPE_INDIVIDUAL:
                cuType = Attendee::Individual;
                break;
            case ICAL_CUTYPE_GROUP:
                cuType = Attendee::Group;
                break;
            case ICAL_CUTYPE_RESOURCE:
                cuType = Attendee::Resource;
                break;
            case ICAL_CUTYPE_ROOM:
                cuType = Attendee::Room;
                break;
            case ICAL_CUTYPE_X:
                cuType = Attendee::Unknown;
                // The model keeps the text of an extension type.
                cuTypeText = fromUtf8(icalparameter_get_xvalue(p));
                break;
            case ICAL_CUTYPE_UNKNOWN:
                cuType = Attendee::Unknown;
                break;
            default:
                cuType = Attendee::Individual;
                break;
            }
            break;
        case ICAL_DELEGATEDTO_PARAMETER:
            delegate = fromUtf8(icalparameter_get_delegatedto(p));
            break;
        case ICAL_DELEGATEDFROM_PARAMETER:
            delegator = fromUtf8(icalparameter_get_delegatedfrom(p));
            break;
        case ICAL_X_PARAMETER: {
            // Upper case, so that "x-uid" is recognised too and custom properties get one spelling
            // of their name.
            const QByteArray xname = QByteArray(icalparameter_get_xname(p)).toUpper();
            const QString xvalue = fromUtf8(icalparameter_get_xvalue(p));
            if (xname == "X-UID") {
                uid = xvalue;
            } else {
                custom.append({xname, xvalue.isNull() ? QString(QLatin1String("")) : xvalue});
            }
            break;
        }
        default:
            break;
        }
    }

    Attendee a(name, email, rsvp, status, role, uid);
    // The text of an extension type wins over the enum. If that text is empty, the type set along
    // with it, Unknown, is used.
    if (!cuTypeText.isEmpty()) {
        a.setCuType(cuTypeText);
    } else {
        a.setCuType(cuType);
    }
    if (!delegate.isEmpty()) {
        a.setDelegate(delegate);
    }
    if (!delegator.isEmpty()) {
        a.setDelegator(delegator);
    }
    for (const auto &entry : std::as_const(custom)) {
        a.setCustomProperty(entry.first, entry.second);
    }
    return a;
}

// Unlike readAttendee() this does not check the address, so an organizer with an unusual one is
// kept.
Person ICalReader::readOrganizer(icalproperty *organizer)
{
    const QString email = withoutMailto(fromUtf8(icalproperty_get_organizer(organizer)));
    QString name;
    if (icalparameter *cn = icalproperty_get_first_parameter(organizer, ICAL_CN_PARAMETER)) {
        name = fromUtf8(icalparameter_get_cn(cn));
    }
    return Person(name, email);
}

// libical hands the value over as a URI, as binary or as an attach object, depending on how the
// property was parsed; all three end in the same model object. Without usable content the result
// is empty and the parameters are not read.
Attachment ICalReader::readAttachment(icalproperty *attach)
{
    Attachment attachment;
    icalvalue *value = icalproperty_get_value(attach);
    if (!value) {
        return attachment;
    }
    switch (icalvalue_isa(value)) {
    case ICAL_URI_VALUE:
        attachment = Attachment(fromUtf8(icalvalue_get_uri(value)));
        break;
    case ICAL_BINARY_VALUE: {
        const char *data = icalvalue_get_binary(value);
        if (data && *data) {
            // The data is read as a C string and copied, so the attachment does not depend on the
            // parsed tree.
            attachment = Attachment(QByteArray(data));
        }
        break;
    }
    case ICAL_ATTACH_VALUE: {
        icalattach *a = icalvalue_get_attach(value);
        if (!a) {
            break;
        }
        if (icalattach_get_is_url(a)) {
            const char *url = icalattach_get_url(a);
            if (url && *url) {
                attachment = Attachment(fromUtf8(url));
            }
        } else {
            const char *data = reinterpret_cast<const char *>(icalattach_get_data(a));
            if (data && *data) {
                attachment = Attachment(QByteArray(data));
            }
        }
        break;
    }
    default:
        break;
    }
    if (attachment.isEmpty()) {
        return attachment;
    }

    // FILENAME and X-LABEL both set the label; if a property has both, the one that comes later in
    // the text stays.
    for (icalparameter *p = icalproperty_get_first_parameter(attach, ICAL_ANY_PARAMETER); p;
         p = icalproperty_get_next_parameter(attach, ICAL_ANY_PARAMETER)) {
        switch (icalparameter_isa(p)) {
        case ICAL_FMTTYPE_PARAMETER:
            attachment.setMimeType(fromUtf8(icalparameter_get_fmttype(p)));
            break;
        case ICAL_FILENAME_PARAMETER:
            attachment.setLabel(fromUtf8(icalparameter_get_filename(p)));
            break;
        case ICAL_X_PARAMETER: {
            const QByteArray xname = QByteArray(icalparameter_get_xname(p)).toUpper();
            const QString xvalue = fromUtf8(icalparameter_get_xvalue(p));
            if (xname == "X-LABEL") {
                attachment.setLabel(xvalue);
            } else if (xname == "X-CONTENT-DISPOSITION") {
                // Compared without case. Any value other than "inline" switches inline display
                // off.
                attachment.setShowInline(xvalue.toLower() == QLatin1String("inline"));
            }
            // "X-TESSARC-TYPE=local" is not taken from input: a local attachment is opened as a
            // file of this machine, and a received file must not choose which.
            break;
        }
        default:
            break;
        }
    }
    return attachment;
}

Conference ICalReader::readConference(icalproperty *conference)
{
    Conference result;
    result.setUri(QUrl(fromUtf8(icalproperty_get_conference(conference)), QUrl::TolerantMode));
    for (icalparameter *p = icalproperty_get_first_parameter(conference, ICAL_ANY_PARAMETER); p;
         p = icalproperty_get_next_parameter(conference, ICAL_ANY_PARAMETER)) {
        switch (icalparameter_isa(p)) {
        case ICAL_LABEL_PARAMETER:
            result.setLabel(fromUtf8(icalparameter_get_label(p)));
            break;
        case ICAL_LANGUAGE_PARAMETER:
            result.setLanguage(fromUtf8(icalparameter_get_language(p)));
            break;
        case ICAL_FEATURE_PARAMETER: {
            // libical knows a few feature names; the text form keeps every one.
            const LibicalString text(icalparameter_as_ical_string_r(p));
            QString features = QString::fromUtf8(text.get());
            // For FEATURE="AUDIO,VIDEO" this leaves the quoted part; the quotes are then taken off
            // and the rest is split into AUDIO and VIDEO. The test of the size keeps a single
            // quote mark from counting as both ends.
            features = features.mid(features.indexOf(QLatin1Char('=')) + 1);
            if (features.startsWith(QLatin1Char('"')) && features.endsWith(QLatin1Char('"'))
                && features.size() >= 2) {
                features = features.mid(1, features.size() - 2);
            }
            // Adds to what is there, so several FEATURE parameters on one property are joined and
            // do not replace each other.
            QStringList list = result.features();
            list += features.split(QLatin1Char(','));
            result.setFeatures(list);
            break;
        }
        case ICAL_X_PARAMETER:
            result.setCustomProperty(QByteArray(icalparameter_get_xname(p)).toUpper(),
                                     fromUtf8(icalparameter_get_xvalue(p)));
            break;
        default:
            break;
        }
    }
    return result;
}

// The alarm is created by the incidence and filled in place. The action is looked up before the
// other properties, as it decides what ATTACH and DESCRIPTION mean, and a file may give them
// before ACTION. Whether the alarm is enabled is settled at the end, after the custom properties.
void ICalReader::readAlarm(icalcomponent *alarm, const QSharedPointer<Incidence> &incidence)
{
    const QSharedPointer<Alarm> a = incidence->newAlarm();
    a->setRepeatCount(0);
    a->setEnabled(true);

    Alarm::Type type = Alarm::Display;
    if (icalproperty *action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY)) {
        switch (icalproperty_get_action(action)) {
        case ICAL_ACTION_AUDIO:
            type = Alarm::Audio;
            break;
        case ICAL_ACTION_EMAIL:
            type = Alarm::Email;
            break;
        case ICAL_ACTION_PROCEDURE:
            type = Alarm::Procedure;
            break;
        // An action libical does not know leaves the alarm a display alarm, just as a missing
        // ACTION does.
        default:
            break;
        }
    } else {
        qCDebug(ORDALIS_LOG) << "Unknown type of alarm, using default";
    }
    a->setType(type);

    CustomPropertyReader custom;
    Diagnostics diagnostics;
    for (icalproperty *p = icalcomponent_get_first_property(alarm, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(alarm, ICAL_ANY_PROPERTY)) {
        const icalproperty_kind kind = icalproperty_isa(p);
        switch (kind) {
        case ICAL_ATTACH_PROPERTY: {
            const Attachment attachment = readAttachment(p);
            // A program, a sound or a mail attachment is stored as a URI, so embedded data has no
            // place here and is left out; the rest of the alarm is still read.
            if (attachment.isEmpty() || !attachment.isUri()) {
                qCDebug(ORDALIS_LOG) << "Alarm attachments currently only support URIs,"
                                     << "but no binary data";
                break;
            }
            switch (type) {
            case Alarm::Procedure:
                a->setProgramFile(attachment.uri());
                break;
            case Alarm::Email:
                a->addMailAttachment(attachment.uri());
                break;
            case Alarm::Audio:
                a->setAudioFile(attachment.uri());
                break;
            default:
                break;
            }
            break;
        }
        case ICAL_ATTENDEE_PROPERTY: {
            QString name;
            if (icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
                name = fromUtf8(icalparameter_get_cn(cn));
            }
            // The address is taken as it is, without the check readAttendee() makes.
            a->addMailAddress(Person(name, withoutMailto(fromUtf8(icalproperty_get_attendee(p)))));
            break;
        }
        case ICAL_DESCRIPTION_PROPERTY: {
            const QString text = fromUtf8(icalproperty_get_description(p));
            switch (type) {
            case Alarm::Procedure:
                a->setProgramArguments(text);
                break;
            case Alarm::Email:
                a->setMailText(text);
                break;
            case Alarm::Display:
                a->setText(text);
                break;
            // An audio alarm has no field for a text, so its description is ignored.
            default:
                break;
            }
            break;
        }
        case ICAL_DURATION_PROPERTY:
            a->setSnoozeTime(readICalDuration(icalproperty_get_duration(p)));
            break;
        case ICAL_REPEAT_PROPERTY:
            a->setRepeatCount(icalproperty_get_repeat(p));
            break;
        case ICAL_SUMMARY_PROPERTY:
            a->setMailSubject(fromUtf8(icalproperty_get_summary(p)));
            break;
        case ICAL_TRIGGER_PROPERTY: {
            const icaltriggertype trigger = icalproperty_get_trigger(p);
            // The trigger is either a fixed time or an offset. A fixed time is read as UTC and
            // needs no RELATED parameter.
            if (!icaltime_is_null_time(trigger.time)) {
                a->setTime(readTime(p, trigger.time, nullptr, true));
                break;
            }
            const Duration offset = readICalDuration(trigger.duration);
            if (offset.value() == 0) {
                a->setStartOffset(Duration(0, Duration::Seconds));
                break;
            }
            icalparameter *related = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
            // The offset counts from the end only if RELATED=END says so. -PT15M without it gives
            // a start offset of -900 seconds, a quarter of an hour before the start.
            if (related && icalparameter_get_related(related) == ICAL_RELATED_END) {
                a->setEndOffset(offset);
            } else {
                a->setStartOffset(offset);
            }
            break;
        }
        default:
            readExtension(p, kind, custom, diagnostics);
            break;
        }
    }
    custom.store(a.data());
    diagnostics.attachTo(a.data(), QStringLiteral("an alarm of ") + incidence->uid());

    const QString radius = a->nonMORCustomProperty("X-LOCATION-RADIUS");
    if (!radius.isEmpty()) {
        bool ok = false;
        const int value = radius.toInt(&ok);
        // A value that is no whole number still marks the alarm as having a radius, with 0 as its
        // size.
        a->setLocationRadius(ok ? value : 0);
        a->setHasLocationRadius(true);
    }
    if (a->customProperty("ORDCORE", "ENABLED") == QLatin1String("FALSE")) {
        a->setEnabled(false);
    }
    // A received file must not make this machine run a program: procedure alarms arrive
    // disabled unless the application asked for them.
    if (type == Alarm::Procedure && !m_procedureAlarmsEnabled) {
        // This stays the last step, so that nothing in the text can switch the alarm on again. A
        // FALSE read from the text above holds in either case.
        a->setEnabled(false);
    }
}

// Reads just the X- properties and libical's diagnostics of a component, by the same rules as for
// incidences: values of one name are joined and the first one's parameters are kept.
void ICalReader::readCustomProperties(icalcomponent *component, CustomProperties *properties)
{
    CustomPropertyReader custom;
    Diagnostics diagnostics;
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        readExtension(p, icalproperty_isa(p), custom, diagnostics);
    }
    custom.store(properties);
    diagnostics.attachTo(properties, QStringLiteral("a component"));
}

namespace {

// The e-mail address of a person or attendee, compared without case.
bool sameAddress(const QString &a, const QString &b)
{
    // An empty address equals nothing, not even another empty one, so two missing addresses do not
    // count as the same person. The prefix "mailto:" is ignored on both sides.
    return !a.isEmpty() && withoutMailto(a).compare(withoutMailto(b), Qt::CaseInsensitive) == 0;
}

iTIPMethod methodOf(icalproperty *method)
{
    switch (icalproperty_get_method(method)) {
    case ICAL_METHOD_PUBLISH:
        return MethodPublish;
    case ICAL_METHOD_REQUEST:
        return MethodRequest;
    case ICAL_METHOD_REPLY:
        return MethodReply;
    case ICAL_METHOD_ADD:
        return MethodAdd;
    case ICAL_METHOD_CANCEL:
        return MethodCancel;
    case ICAL_METHOD_REFRESH:
        return MethodRefresh;
    case ICAL_METHOD_COUNTER:
        return MethodCounter;
    case ICAL_METHOD_DECLINECOUNTER:
        return MethodDeclineCounter;
    default:
        return MethodNone;
    }
}

// Only the results for publishing and requests have a counterpart here. Other classes, those of
// replies for example, are reported as unknown.
ScheduleMessage::Status statusOf(icalproperty_xlicclass classification)
{
    switch (classification) {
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

// Whether the first incidence component of @p calendar has a DTSTAMP in UTC.
bool hasUtcStamp(icalcomponent *calendar)
{
    // The first real component is the first one that is not a time zone, so VTIMEZONEs in front do
    // no harm. A component without DTSTAMP gives false.
    icalcomponent *inner = icalcomponent_get_first_real_component(calendar);
    icalproperty *stamp =
            inner ? icalcomponent_get_first_property(inner, ICAL_DTSTAMP_PROPERTY) : nullptr;
    return stamp && icaltime_is_utc(icalproperty_get_dtstamp(stamp));
}

// Who speaks in a message of @p method: its organizer, or the attendees answering.
bool organizerSpeaks(iTIPMethod method)
{
    switch (method) {
    case MethodPublish:
    case MethodRequest:
    case MethodAdd:
    case MethodCancel:
    case MethodDeclineCounter:
        return true;
    default:
        return false;
    }
}

// Why the message must not be acted on, given who sent it and what the calendar holds; empty
// when nothing speaks against it.
QString senderProblem(iTIPMethod method, const QSharedPointer<IncidenceBase> &message,
                      const QSharedPointer<Incidence> &stored, const QString &sender)
{
    if (method == MethodNone) {
        return QString();
    }
    if (organizerSpeaks(method)) {
        const QString organizer = message->organizer().email();
        // A stored incidence without an organizer fails this test too, because sameAddress() does
        // not match an empty address.
        if (stored && !sameAddress(stored->organizer().email(), organizer)) {
            return QStringLiteral("the organizer differs from the stored incidence's");
        }
        // An empty sender means that the caller did not say who delivered the message; the
        // comparison with the sender is then left out, but the one with the stored incidence is
        // not.
        if (!sender.isEmpty() && !sameAddress(sender, organizer)) {
            return QStringLiteral("the sender is not the organizer");
        }
        return QString();
    }
    const QList<Attendee> answering = message->attendees();
    if (answering.isEmpty()) {
        return QStringLiteral("no attendee answers");
    }
    // Every answering attendee has to be among the invited ones. Without a stored incidence there
    // is no list to compare with.
    if (stored) {
        const QList<Attendee> invited = stored->attendees();
        for (const Attendee &attendee : answering) {
            const bool known =
                    std::any_of(invited.cbegin(), invited.cend(), [&](const Attendee &i) {
                        return sameAddress(i.email(), attendee.email());
                    });
            if (!known) {
                return QStringLiteral("an answering attendee is not invited");
            }
        }
    }
    // One match is enough here: the message may name several attendees, and the sender has to be
    // one of them.
    if (!sender.isEmpty()) {
        const bool found =
                std::any_of(answering.cbegin(), answering.cend(),
                            [&](const Attendee &a) { return sameAddress(sender, a.email()); });
        if (!found) {
            return QStringLiteral("the sender is not the answering attendee");
        }
    }
    return QString();
}

// The texts of libical's diagnostics in @p component, each on a line of its own.
QString errorTexts(icalcomponent *component)
{
    QString text;
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        // Escaping turns line breaks inside a message into visible characters, so each diagnostic
        // stays on one line. Each is also cut to the length of an excerpt.
        text += escapedExcerpt(fromUtf8(icalproperty_get_xlicerror(p))) + QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Text with a clean layout is read calendar by calendar and incidence by incidence, which keeps
// the parsed trees small. Anything else goes to readWholeText(), which parses it in one piece. A
// calendar that fails does not undo what was read before it, and the ones after it are still
// tried.
bool ICalReader::readCalendarText(const QSharedPointer<Calendar> &calendar, const QByteArray &text)
{
    if (!calendar) {
        qCWarning(ORDALIS_LOG) << "No calendar to read iCalendar text into";
        m_parent->setException(new Exception(Exception::PopulateFailed));
        return false;
    }
    Exception::ErrorCode code = Exception::ParseErrorUnknown;
    QString reason;
    TextLayout layout;
    const QByteArray prepared =
            prepareText(text, &code, &reason, m_readsByComponent ? &layout : nullptr);
    if (code == Exception::UnparsableText) {
        qCritical("refusing iCalendar text of %lld bytes: %s", qlonglong(text.size()),
                  qPrintable(reason));
        m_parent->setException(new Exception(Exception::UnparsableText, {reason}));
        return false;
    }
    if (!layout.wellFormed) {
        return readWholeText(calendar, prepared);
    }

    // Each VCALENDAR without its incidences first (zones, properties), then its incidences one
    // at a time.
    const bool several = layout.calendars.size() > 1;
    bool ok = true;
    for (const TextLayout::CalendarRange &range : std::as_const(layout.calendars)) {
        QByteArray shell;
        qsizetype from = range.whole.begin;
        // Leaves out the incidences: for a calendar from 0 to 100 with an incidence from 30 to 60
        // the shell is 0 to 30 and 60 to 100. Everything between incidences, time zones above all,
        // stays in.
        for (const TextLayout::Range &incidence : range.incidences) {
            shell.append(prepared.constData() + from, incidence.begin - from);
            from = incidence.end;
        }
        shell.append(prepared.constData() + from, range.whole.end - from);
        const ComponentTree vcalendar(icalparser_parse_string(shell.constData()));
        if (!vcalendar.get() || icalcomponent_isa(vcalendar.get()) != ICAL_VCALENDAR_COMPONENT) {
            // Whatever libical makes of it, it makes of the whole text too.
            return readWholeText(calendar, prepared);
        }
        if (populate(vcalendar.get(), calendar, prepared, range.incidences)) {
            // The format learns the product id only from a calendar that was read successfully.
            m_parent->setLoadedProductId(m_loadedProductId);
            continue;
        }
        if (several) {
            qCritical("Could not populate calendar");
        } else {
            qCDebug(ORDALIS_LOG) << "Could not populate calendar";
        }
        // populate() has set a more exact exception if the version was the reason, and that one
        // must not be replaced.
        if (!m_parent->exception()) {
            m_parent->setException(new Exception(Exception::PopulateFailed));
        }
        ok = false;
    }
    return ok;
}

void ICalReader::setReadsByComponent(bool byComponent)
{
    m_readsByComponent = byComponent;
}

// libical returns a single VCALENDAR as the root itself and puts several top-level components
// under an XROOT, so both shapes are handled. @p prepared has to come from prepareText().
bool ICalReader::readWholeText(const QSharedPointer<Calendar> &calendar, const QByteArray &prepared)
{
    const ComponentTree root(icalparser_parse_string(prepared.constData()));
    if (!root.get()) {
        // Only the size: the text is the user's calendar.
        qCritical("parse error from icalcomponent_new_from_string. string=<%lld bytes>",
                  qlonglong(prepared.size()));
        qCDebug(ORDALIS_LOG).noquote()
                << "The text begins" << escapedExcerpt(QString::fromUtf8(prepared.left(256)));
        m_parent->setException(new Exception(Exception::NotICalendarText));
        return false;
    }

    auto readOne = [&](icalcomponent *vcalendar) {
        if (populate(vcalendar, calendar)) {
            m_parent->setLoadedProductId(m_loadedProductId);
            return true;
        }
        return false;
    };
    switch (icalcomponent_isa(root.get())) {
    case ICAL_XROOT_COMPONENT: {
        bool ok = true;
        for (icalcomponent *c =
                     icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
             c; c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
            // A failing calendar makes the result false but does not stop the loop, so the others
            // are still read.
            if (!readOne(c)) {
                qCritical("Could not populate calendar");
                if (!m_parent->exception()) {
                    m_parent->setException(new Exception(Exception::PopulateFailed));
                }
                ok = false;
            }
        }
        return ok;
    }
    case ICAL_VCALENDAR_COMPONENT:
        if (!readOne(root.get())) {
            qCDebug(ORDALIS_LOG) << "Could not populate calendar";
            if (!m_parent->exception()) {
                m_parent->setException(new Exception(Exception::PopulateFailed));
            }
            return false;
        }
        return true;
    default:
        qCDebug(ORDALIS_LOG) << "No VCALENDAR component found";
        m_parent->setException(new Exception(Exception::NoCalendarComponent));
        return false;
    }
}

QSharedPointer<Incidence> ICalReader::readIncidenceText(const QByteArray &text)
{
    Exception::ErrorCode code = Exception::ParseErrorUnknown;
    QString reason;
    const ComponentTree root(parse(text, &code, &reason));
    if (!root.get()) {
        qCritical("parse error from icalcomponent_new_from_string. string=<%lld bytes>",
                  qlonglong(text.size()));
        // UnparsableText carries the reason found by prepareText(), such as the nesting depth; for
        // other failures there is none to give.
        m_parent->setException(code == Exception::UnparsableText
                                       ? new Exception(code, {reason})
                                       : new Exception(Exception::NotICalendarText));
        return {};
    }
    // The root is either the calendar or something wider that contains it. In the second case its
    // first VCALENDAR is used.
    icalcomponent *vcalendar = icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT
            ? root.get()
            : icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
    ICalTimeZoneCache tzCache;
    ICalTimeZoneParser parser(&tzCache);
    parser.parse(root.get());
    if (vcalendar && vcalendar != root.get()) {
        // The zones of a calendar inside a wider root are that calendar's.
        parser.parse(vcalendar);
    }
    QSharedPointer<Incidence> incidence;
    if (vcalendar) {
        incidence = readOneIncidence(vcalendar, &tzCache);
    }
    // Covers both a text without a VCALENDAR and a VCALENDAR without an event, to-do or journal;
    // the exception is the same.
    if (!incidence) {
        qCDebug(ORDALIS_LOG) << "No VCALENDAR component found";
        m_parent->setException(new Exception(Exception::NoCalendarComponent));
    }
    return incidence;
}

// Until the incidence has been read, each failure returns null with an exception. After that a
// message is returned in every case, with the status Invalid and an explanation if something
// speaks against it, so the caller can still show the content. The checks run from the message
// itself, to its sender, to the comparison with the stored incidence.
QSharedPointer<ScheduleMessage>
ICalReader::readScheduleMessage(const QSharedPointer<Calendar> &calendar, const QString &text,
                                const QString &sender, const QString &userAddress,
                                ICalWriter &writer)
{
    if (text.isEmpty()) {
        m_parent->setException(new Exception(Exception::EmptyMessage));
        return {};
    }
    Exception::ErrorCode code = Exception::ParseErrorUnknown;
    QString reason;
    const ComponentTree root(parse(text.toUtf8(), &code, &reason));
    if (!root.get()) {
        m_parent->setException(new Exception(
                Exception::UnparsableText, reason.isEmpty() ? QStringList() : QStringList{reason}));
        return {};
    }
    // Looked for directly on the root, so the text has to be a single VCALENDAR. Under a wider
    // root the property would not be found.
    icalproperty *methodProperty =
            icalcomponent_get_first_property(root.get(), ICAL_METHOD_PROPERTY);
    if (!methodProperty) {
        m_parent->setException(new Exception(Exception::NoMethodProperty));
        return {};
    }

    ICalTimeZoneCache tzCache;
    ICalTimeZoneParser parser(&tzCache);
    // Before any component is read, as their dates refer to these zones.
    parser.parse(root.get());

    QSharedPointer<IncidenceBase> incidence;
    icalcomponent *component = nullptr;
    if ((component = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT))) {
        incidence = readEvent(component, &tzCache);
    } else if ((component = icalcomponent_get_first_component(root.get(), ICAL_VTODO_COMPONENT))) {
        incidence = readTodo(component, &tzCache);
    } else if ((component =
                        icalcomponent_get_first_component(root.get(), ICAL_VJOURNAL_COMPONENT))) {
        incidence = readJournal(component, &tzCache);
    } else if ((component =
                        icalcomponent_get_first_component(root.get(), ICAL_VFREEBUSY_COMPONENT))) {
        incidence = readFreeBusy(component);
    } else {
        qCDebug(ORDALIS_LOG) << "object is not a freebusy, event, todo or journal";
        m_parent->setException(new Exception(Exception::NoIncidenceInMessage));
        return {};
    }

    const iTIPMethod method = methodOf(methodProperty);

    // libical checks the message against the rules of its method.
    if (!icalrestriction_check(root.get())) {
        // libical notes broken rules as error properties in the tree it has checked. Those of the
        // component that was read are quoted.
        const QString errors = errorTexts(component);
        qCWarning(ORDALIS_LOG) << "\nordcore library reported a problem while parsing:";
        qCWarning(ORDALIS_LOG).noquote()
                << ScheduleMessage::methodName(method) + QLatin1Char(':') + errors;
        return QSharedPointer<ScheduleMessage>::create(
                incidence, method, ScheduleMessage::Invalid,
                QStringLiteral("The message breaks the rules of its method: ") + errors.trimmed());
    }

    // The invalid date-time asks for the series itself and not for one changed occurrence. A null
    // calendar is allowed and leaves nothing to compare with.
    const QSharedPointer<Incidence> stored = calendar
            ? calendar->incidence(incidence->uid(), QDateTime())
            : QSharedPointer<Incidence>();
    const QString problem = senderProblem(method, incidence, stored, sender);
    if (!problem.isEmpty()) {
        qCWarning(ORDALIS_LOG) << "Not acting on the scheduling message for" << incidence->uid()
                               << ":" << problem;
        return QSharedPointer<ScheduleMessage>::create(
                incidence, method, ScheduleMessage::Invalid,
                QStringLiteral("The message does not come from whom it claims: ") + problem);
    }

    ScheduleMessage::Status status = ScheduleMessage::Unknown;
    if (stored) {
        // icalclassify() compares two VCALENDAR trees, so the stored incidence is written into a
        // temporary one. Once added, the component belongs to that tree and is freed with it.
        const ComponentTree match(writer.writeCalendar(calendar));
        icalcomponent *written = nullptr;
        if (stored->type() == IncidenceBase::TypeTodo) {
            written = writer.writeTodo(stored.staticCast<Todo>());
        } else if (stored->type() == IncidenceBase::TypeEvent) {
            written = writer.writeEvent(stored.staticCast<Event>());
        }
        if (written) {
            icalcomponent_add_component(match.get(), written);
        }
        // libical asserts that both stamps are in UTC or neither is; a stored incidence that
        // never got one is taken as the older.
        icalcomponent *matchInner = icalcomponent_get_first_real_component(match.get());
        if (matchInner && !hasUtcStamp(match.get())) {
            // Time 0 is the start of 1970, so a message with a later stamp counts as the newer
            // one.
            icalcomponent_set_dtstamp(
                    matchInner,
                    icaltime_from_timet_with_zone(0, 0, icaltimezone_get_utc_timezone()));
        }
        if (hasUtcStamp(root.get()) != hasUtcStamp(match.get())) {
            return QSharedPointer<ScheduleMessage>::create(
                    incidence, method, ScheduleMessage::Invalid,
                    QStringLiteral("The message has no DTSTAMP in UTC"));
        }
        const QByteArray user = userAddress.toUtf8();
        status = statusOf(icalclassify(root.get(), match.get(), user.constData()));
    }
    // If the calendar does not hold the incidence, there was nothing to classify against and the
    // status is still Unknown.
    return QSharedPointer<ScheduleMessage>::create(incidence, method, status);
}

// Returns null both for text that does not parse and for text without a VFREEBUSY, and sets no
// exception in either case. The first component found is the base, and the following ones are
// merged into it in document order.
QSharedPointer<FreeBusy> ICalReader::readFreeBusyText(const QString &text)
{
    const ComponentTree root(parse(text.toUtf8()));
    if (!root.get()) {
        return {};
    }
    QSharedPointer<FreeBusy> result;
    for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VFREEBUSY_COMPONENT);
         c; c = icalcomponent_get_next_component(root.get(), ICAL_VFREEBUSY_COMPONENT)) {
        const QSharedPointer<FreeBusy> one = readFreeBusy(c);
        if (result) {
            result->merge(one);
        } else {
            result = one;
        }
    }
    if (!result) {
        qCDebug(ORDALIS_LOG) << "object is not a freebusy.";
    }
    return result;
}

bool ICalReader::readRuleText(RecurrenceRule *rule, const QString &text)
{
    if (!rule) {
        return false;
    }
    // libical's error number stays set until someone clears it. Without this, an earlier failure
    // elsewhere would make a good rule look broken.
    icalerror_clear_errno();
    const QByteArray latin1 = text.toLatin1();
    const icalrecurrencetype r = icalrecurrencetype_from_string(latin1.constData());
    if (icalerrno != ICAL_NO_ERROR) {
        qCDebug(ORDALIS_LOG) << "Recurrence parsing error:" << icalerror_strerror(icalerrno);
        // Cleared again so that later code does not find this error. The rule has not been touched
        // at this point and keeps what it had.
        icalerror_clear_errno();
        return false;
    }
    // No start is set here, unlike for the rules of an incidence; the rule keeps the one the
    // caller gave it.
    readICalRecurrence(r, rule);
    return true;
}

// Follows the same rules as durations inside a calendar, so "P2W" gives 14 days and over-long
// values are cut. On a parsing error the result is a default Duration and the error number is
// cleared, as in readRuleText().
Duration ICalReader::readDurationText(const QString &text)
{
    icalerror_clear_errno();
    const QByteArray utf8 = text.toUtf8();
    const icaldurationtype duration = icaldurationtype_from_string(utf8.constData());
    if (icalerrno != ICAL_NO_ERROR) {
        qCDebug(ORDALIS_LOG) << "Duration parsing error:" << icalerror_strerror(icalerrno);
        icalerror_clear_errno();
        return Duration();
    }
    return readICalDuration(duration);
}

} // namespace Ordalis
