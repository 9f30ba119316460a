// SPDX-License-Identifier: LGPL-2.1-or-later
#include "vobject_p.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>

namespace Ordalis {
namespace VObjects {

namespace {

// Builds, reads and frees the node trees that hold parsed text, and keeps the shared state behind
// them: a reference-counted string table, an index of known property names and the error handler.
// A name given to addProperty is first mapped to its canonical spelling, then interned by
// newVNode, then linked into the parent's ring by appendProperty. The value setters empty a node
// through clearValue before they store, so a node holds one kind of value at a time.
// freeVObjectList takes a tree apart and gives each name back to the table. Functions that touch
// the table or the handler take mutex() and may call one another while holding it.
constexpr int BucketCount = 255;

char asciiUpper(char c)
{
    // Only a to z change, whatever the locale; bytes of multi-byte characters pass through as they
    // are.
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Both strings must be non-null. The shorter one's terminator differs from the other's character
// at that position, so the loop stops before it runs past either end.
bool asciiCaseEqual(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (asciiUpper(*a) != asciiUpper(*b)) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
    }
}

// The bucket is case-sensitive (a weighted byte sum) while entries within a bucket compare
// case-insensitively, so "Abc" and "abc" share an entry but "ABC" gets its own. Bytes count
// unsigned and the sum is reduced at every step, so the index is always within the table.
int bucketOf(const char *s)
{
    // The weight is the position, counted from 0, so the first byte adds nothing: "Abc" and "abc"
    // both give 98*1 + 99*2 = 296, which is bucket 41, while "ABC" gives 66*1 + 67*2 = 200.
    unsigned int sum = 0;
    unsigned int position = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        sum = (sum + (*p * (position % BucketCount)) % BucketCount) % BucketCount;
        ++position;
    }
    return int(sum);
}

// One interned string with its reference count. The map key is upper-cased, so the entry keeps the
// spelling of the first caller separately, and later callers with another spelling from the same
// bucket get that one.
struct Entry
{
    // A heap array of its own, so the pointers handed out stay valid when the map rehashes; they
    // die only with the entry.
    std::unique_ptr<char[]> text;
    int refs = 0;
};

// One hash per bucket keyed by the upper-cased string, which keeps the bucket's
// case-insensitive matching without walking long chains on hostile input.
using Bucket = std::unordered_map<std::string, Entry>;

struct StringTable
{
    Bucket buckets[BucketCount];
    // Entries over all the buckets, counted by hand wherever one is added or erased.
    int size = 0;
};

// Created on first use. Callers must hold mutex(), because the returned reference is not guarded
// by itself.
StringTable &table()
{
    static StringTable instance;
    return instance;
}

std::string foldedKey(const char *s)
{
    std::string key(s);
    for (char &c : key) {
        c = asciiUpper(c);
    }
    return key;
}

// Returns a reference so that the setter can assign through it; like table(), it is used only
// under mutex().
ParseErrorHandler &errorHandler()
{
    static ParseErrorHandler handler = nullptr;
    return handler;
}

// Each field list ends in nullptr because a row of the name table stores just a pointer to it,
// without a length.
const char *const AAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT", "AUDIOCONTENT",
                                    nullptr};
const char *const DAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT", "DISPLAYSTRING",
                                    nullptr};
const char *const MAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT",
                                    "EMAIL",   "NOTE",       nullptr};
const char *const PAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT", "PROCEDURENAME",
                                    nullptr};
const char *const AdrFields[] = {"BOX", "EXT ADD", "STREET", "L", "R", "PC", "C", nullptr};
const char *const NFields[] = {"F", "G", "ADDN", "NPRE", "NSUF", nullptr};
const char *const OrgFields[] = {"ORGNAME", "OUN", "OUN2", "OUN3", "OUN4", nullptr};

// One row of the name table. The name is both the search key and the spelling given to nodes,
// unless an alias replaces it: CID becomes CONTENT-ID and QP becomes QUOTED-PRINTABLE.
struct PropertyName
{
    const char *name;
    const char *alias;
    // Null for a name that has no field list.
    const char *const *fields;
    int flags; // 1: opens an object, 2: internal property; informational only
};

// Searched in order; the first matching row wins (ROLE, NOTE and GEO appear twice).
const PropertyName PropertyNames[] = {
        {"7BIT", nullptr, nullptr, 0},
        {"8BIT", nullptr, nullptr, 0},
        {"AALARM", nullptr, AAlarmFields, 0},
        {"ADDN", nullptr, nullptr, 0},
        {"ADR", nullptr, AdrFields, 0},
        {"AGENT", nullptr, nullptr, 0},
        {"AIFF", nullptr, nullptr, 0},
        {"AOL", nullptr, nullptr, 0},
        {"APPLELINK", nullptr, nullptr, 0},
        {"ATTACH", nullptr, nullptr, 0},
        {"ATTENDEE", nullptr, nullptr, 0},
        {"ATTMAIL", nullptr, nullptr, 0},
        {"AUDIOCONTENT", nullptr, nullptr, 0},
        {"AVI", nullptr, nullptr, 0},
        {"BASE64", nullptr, nullptr, 0},
        {"BBS", nullptr, nullptr, 0},
        {"BDAY", nullptr, nullptr, 0},
        {"BMP", nullptr, nullptr, 0},
        {"BODY", nullptr, nullptr, 0},
        {"ROLE", nullptr, nullptr, 0},
        {"VCALENDAR", nullptr, nullptr, 1},
        {"CAP", nullptr, nullptr, 0},
        {"VCARD", nullptr, nullptr, 1},
        {"CAR", nullptr, nullptr, 0},
        {"CATEGORIES", nullptr, nullptr, 0},
        {"CELL", nullptr, nullptr, 0},
        {"CGM", nullptr, nullptr, 0},
        {"CS", nullptr, nullptr, 0},
        {"CID", "CONTENT-ID", nullptr, 0},
        {"CIS", nullptr, nullptr, 0},
        {"L", nullptr, nullptr, 0},
        {"CLASS", nullptr, nullptr, 0},
        {"NOTE", nullptr, nullptr, 0},
        {"COMPLETED", nullptr, nullptr, 0},
        {"CONTENT-ID", nullptr, nullptr, 0},
        {"C", nullptr, nullptr, 0},
        {"DALARM", nullptr, DAlarmFields, 0},
        {"DATASIZE", nullptr, nullptr, 2},
        {"DAYLIGHT", nullptr, nullptr, 0},
        {"DCREATED", nullptr, nullptr, 0},
        {"LABEL", nullptr, nullptr, 0},
        {"DESCRIPTION", nullptr, nullptr, 0},
        {"DIB", nullptr, nullptr, 0},
        {"DISPLAYSTRING", nullptr, nullptr, 0},
        {"DOM", nullptr, nullptr, 0},
        {"DTEND", nullptr, nullptr, 0},
        {"DTSTART", nullptr, nullptr, 0},
        {"DUE", nullptr, nullptr, 0},
        {"EMAIL", nullptr, nullptr, 0},
        {"ENCODING", nullptr, nullptr, 0},
        {"END", nullptr, nullptr, 0},
        {"VEVENT", nullptr, nullptr, 1},
        {"EWORLD", nullptr, nullptr, 0},
        {"EXNUM", nullptr, nullptr, 0},
        {"EXDATE", nullptr, nullptr, 0},
        {"EXPECT", nullptr, nullptr, 0},
        {"EXT ADD", nullptr, nullptr, 0},
        {"F", nullptr, nullptr, 0},
        {"FAX", nullptr, nullptr, 0},
        {"FN", nullptr, nullptr, 0},
        {"GEO", nullptr, nullptr, 0},
        {"GEO", nullptr, nullptr, 0},
        {"GIF", nullptr, nullptr, 0},
        {"G", nullptr, nullptr, 0},
        {"Grouping", nullptr, nullptr, 0},
        {"HOME", nullptr, nullptr, 0},
        {"IBMMail", nullptr, nullptr, 0},
        {"INLINE", nullptr, nullptr, 0},
        {"INTL", nullptr, nullptr, 0},
        {"INTERNET", nullptr, nullptr, 0},
        {"ISDN", nullptr, nullptr, 0},
        {"JPEG", nullptr, nullptr, 0},
        {"LANG", nullptr, nullptr, 0},
        {"LAST-MODIFIED", nullptr, nullptr, 0},
        {"REV", nullptr, nullptr, 0},
        {"LOCATION", nullptr, nullptr, 0},
        {"LOGO", nullptr, nullptr, 0},
        {"MAILER", nullptr, nullptr, 0},
        {"MALARM", nullptr, MAlarmFields, 0},
        {"MCIMAIL", nullptr, nullptr, 0},
        {"MSG", nullptr, nullptr, 0},
        {"MET", nullptr, nullptr, 0},
        {"MODEM", nullptr, nullptr, 0},
        {"MPEG2", nullptr, nullptr, 0},
        {"MPEG", nullptr, nullptr, 0},
        {"MSN", nullptr, nullptr, 0},
        {"NPRE", nullptr, nullptr, 0},
        {"N", nullptr, NFields, 0},
        {"NSUF", nullptr, nullptr, 0},
        {"NOTE", nullptr, nullptr, 0},
        {"ORGNAME", nullptr, nullptr, 0},
        {"ORG", nullptr, OrgFields, 0},
        {"OUN2", nullptr, nullptr, 0},
        {"OUN3", nullptr, nullptr, 0},
        {"OUN4", nullptr, nullptr, 0},
        {"OUN", nullptr, nullptr, 0},
        {"PAGER", nullptr, nullptr, 0},
        {"PALARM", nullptr, PAlarmFields, 0},
        {"PARCEL", nullptr, nullptr, 0},
        {"PART", nullptr, nullptr, 0},
        {"PCM", nullptr, nullptr, 0},
        {"PDF", nullptr, nullptr, 0},
        {"PGP", nullptr, nullptr, 0},
        {"PHOTO", nullptr, nullptr, 0},
        {"PICT", nullptr, nullptr, 0},
        {"PMB", nullptr, nullptr, 0},
        {"BOX", nullptr, nullptr, 0},
        {"PC", nullptr, nullptr, 0},
        {"POSTAL", nullptr, nullptr, 0},
        {"POWERSHARE", nullptr, nullptr, 0},
        {"PREF", nullptr, nullptr, 0},
        {"PRIORITY", nullptr, nullptr, 0},
        {"PROCEDURENAME", nullptr, nullptr, 0},
        {"PRODID", nullptr, nullptr, 0},
        {"PRODIGY", nullptr, nullptr, 0},
        {"SOUND", nullptr, nullptr, 0},
        {"PS", nullptr, nullptr, 0},
        {"KEY", nullptr, nullptr, 0},
        {"QP", "QUOTED-PRINTABLE", nullptr, 0},
        {"QTIME", nullptr, nullptr, 0},
        {"QUOTED-PRINTABLE", nullptr, nullptr, 0},
        {"RDATE", nullptr, nullptr, 0},
        {"R", nullptr, nullptr, 0},
        {"RELATED-TO", nullptr, nullptr, 0},
        {"REPEATCOUNT", nullptr, nullptr, 0},
        {"RESOURCES", nullptr, nullptr, 0},
        {"RNUM", nullptr, nullptr, 0},
        {"ROLE", nullptr, nullptr, 0},
        {"RRULE", nullptr, nullptr, 0},
        {"RSVP", nullptr, nullptr, 0},
        {"RUNTIME", nullptr, nullptr, 0},
        {"SEQUENCE", nullptr, nullptr, 0},
        {"SNOOZETIME", nullptr, nullptr, 0},
        {"START", nullptr, nullptr, 0},
        {"STATUS", nullptr, nullptr, 0},
        {"STREET", nullptr, nullptr, 0},
        {"SUBTYPE", nullptr, nullptr, 0},
        {"SUMMARY", nullptr, nullptr, 0},
        {"TEL", nullptr, nullptr, 0},
        {"TIFF", nullptr, nullptr, 0},
        {"TZ", nullptr, nullptr, 0},
        {"TITLE", nullptr, nullptr, 0},
        {"TLX", nullptr, nullptr, 0},
        {"VTODO", nullptr, nullptr, 1},
        {"TRANSP", nullptr, nullptr, 0},
        {"UID", nullptr, nullptr, 0},
        {"URL", nullptr, nullptr, 0},
        {"URLVAL", nullptr, nullptr, 0},
        {"VALUE", nullptr, nullptr, 0},
        {"VERSION", nullptr, nullptr, 0},
        {"VIDEO", nullptr, nullptr, 0},
        {"VOICE", nullptr, nullptr, 0},
        {"WAVE", nullptr, nullptr, 0},
        {"WMF", nullptr, nullptr, 0},
        {"WORK", nullptr, nullptr, 0},
        {"X400", nullptr, nullptr, 0},
        {"X509", nullptr, nullptr, 0},
        {"XRULE", nullptr, nullptr, 0},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(PropertyNames) == 158, "the property-name table has 158 rows");

// The argument must not be null, since a std::string is built from it; lookupPropertyName checks
// that first.
const PropertyName *findPropertyName(const char *s)
{
    // Built once: upper-cased name to the first row that has it. Keys are short enough to be
    // held without an allocation, so a look-up costs none either.
    static const std::unordered_map<std::string, const PropertyName *> index = [] {
        std::unordered_map<std::string, const PropertyName *> rows;
        rows.reserve(std::size(PropertyNames));
        for (const PropertyName &row : PropertyNames) {
            // emplace leaves an existing key alone, which is what makes the first of two rows with
            // the same name win.
            rows.emplace(foldedKey(row.name), &row);
        }
        return rows;
    }();
    const auto it = index.find(foldedKey(s));
    return it == index.end() ? nullptr : it->second;
}

// The oldest property is the one after the newest in the ring; with a single property both are the
// same node.
VObject *ringFirst(const VObject *object)
{
    return object->properties ? object->properties->next : nullptr;
}

// Resets the value only: name, properties and next stay as they are. An object value is owned, so
// its whole list is freed here.
void clearValue(VObject *object)
{
    object->bytes.clear();
    object->wide.clear();
    object->number = 0;
    if (object->object) {
        freeVObjectList(object->object);
        object->object = nullptr;
    }
    object->kind = VNoValue;
}

} // namespace

// It has to be recursive: freeVObjectList holds it while releaseString takes it again for each
// node.
QRecursiveMutex &mutex()
{
    static QRecursiveMutex instance;
    return instance;
}

void setParseErrorHandler(ParseErrorHandler handler)
{
    Lock lock(&mutex());
    errorHandler() = handler;
}

// The handler runs with the mutex held, so it may call back into this code from the same thread
// while other threads wait. The message is formatted only when a handler is set.
void reportError(const char *message, int line)
{
    Lock lock(&mutex());
    if (ParseErrorHandler handler = errorHandler()) {
        // snprintf cuts a longer text to 255 characters plus the terminator. The buffer is local,
        // so the handler must copy what it wants to keep.
        char text[256];
        std::snprintf(text, sizeof text, "%s at line %d", message, line);
        handler(text);
    }
}

void reportMessage(const char *message)
{
    Lock lock(&mutex());
    if (ParseErrorHandler handler = errorHandler()) {
        handler(message);
    }
}

// Returns the shared copy of the string and adds one reference, which a later releaseString has to
// give back. The result may differ in case from the argument: once "abc" is stored, "Abc" gets
// "abc".
const char *internString(const char *s)
{
    if (!s) {
        return nullptr;
    }
    Lock lock(&mutex());
    Bucket &bucket = table().buckets[bucketOf(s)];
    // operator[] creates an empty entry for a new key; the missing text below tells it from one
    // already in use.
    Entry &entry = bucket[foldedKey(s)];
    if (!entry.text) {
        const size_t length = std::strlen(s);
        entry.text.reset(new char[length + 1]);
        // The extra byte copies the terminator.
        std::memcpy(entry.text.get(), s, length + 1);
        ++table().size;
    }
    ++entry.refs;
    return entry.text.get();
}

// Finds the entry by content and not by address. The pointer returned by internString always leads
// back to its own entry, as spellings that share an entry also share a bucket. An unknown string
// is ignored.
void releaseString(const char *s)
{
    if (!s) {
        return;
    }
    Lock lock(&mutex());
    Bucket &bucket = table().buckets[bucketOf(s)];
    const auto it = bucket.find(foldedKey(s));
    if (it == bucket.end()) {
        return;
    }
    if (--it->second.refs <= 0) {
        // If the argument is the interned pointer itself, it dangles from here on, so nothing may
        // read it after the erase.
        bucket.erase(it);
        --table().size;
    }
}

void clearStringTable()
{
    // Every live node holds a reference to its name, so an entry still counted belongs to a
    // tree somebody may yet read: freeing it would leave that tree pointing at freed memory.
    Lock lock(&mutex());
    for (Bucket &bucket : table().buckets) {
        for (auto it = bucket.begin(); it != bucket.end();) {
            if (it->second.refs <= 0) {
                // erase returns the following entry, so the loop must not step forward as well.
                it = bucket.erase(it);
                --table().size;
            } else {
                ++it;
            }
        }
    }
}

int stringTableSize()
{
    Lock lock(&mutex());
    return table().size;
}

// For a known name the result is a string from the static table, "tel" giving "TEL". For an
// unknown one it is the caller's own pointer, valid only as long as the caller's string, so it
// must be copied or interned to be kept.
const char *lookupPropertyName(const char *s, const char *const **fields)
{
    const PropertyName *row = s ? findPropertyName(s) : nullptr;
    // Written even when the name is unknown, so the caller never sees a stale list.
    if (fields) {
        *fields = row ? row->fields : nullptr;
    }
    if (!row) {
        return s;
    }
    return row->alias ? row->alias : row->name;
}

const char *canonicalPropertyName(const char *s)
{
    return lookupPropertyName(s, nullptr);
}

// Bytes are widened without decoding: the two UTF-8 bytes C3 A9 become the two units U+00C3 and
// U+00A9. fromWideString therefore gives back the same bytes.
std::u32string toWideString(const QByteArray &text)
{
    std::u32string wide;
    wide.reserve(size_t(text.size()));
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            wide.push_back(U'\u2028');
        } else if (byte == '\r') {
            wide.push_back(U'\u2029');
        } else {
            wide.push_back(char32_t(byte));
        }
    }
    return wide;
}

QByteArray fromWideString(const std::u32string &text)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size()));
    for (const char32_t unit : text) {
        // The separators must be tested before the cut to 8 bits, which would turn U+2028 into
        // 0x28, an opening parenthesis.
        if (unit == U'\u2028') {
            bytes.append('\n');
        } else if (unit == U'\u2029') {
            bytes.append('\r');
        } else {
            bytes.append(char(unit & 0xff));
        }
    }
    return bytes;
}

// Creates a node without parent, siblings or value and takes one reference on its name, which
// freeVObjectList releases.
VObject *newVNode(const char *name)
{
    VObject *node = new VObject;
    // A null name is stored as an empty string, so findProperty can compare the name without a
    // null check.
    node->name = internString(name ? name : "");
    return node;
}

// Inserts behind the newest node in constant time. With A then B in the ring, B.next is A; adding
// C sets C.next to A and B.next to C, and C becomes the newest. The old next of the property is
// overwritten.
void appendProperty(VObject *object, VObject *property)
{
    if (!object || !property) {
        return;
    }
    if (!object->properties) {
        // A lone node closes the ring on itself, which ringFirst and the iterator depend on.
        property->next = property;
    } else {
        property->next = object->properties->next;
        object->properties->next = property;
    }
    object->properties = property;
}

// With a null parent the node is still created and returned, unattached, and belongs to the
// caller.
VObject *addProperty(VObject *object, const char *name)
{
    VObject *property = newVNode(lookupPropertyName(name));
    appendProperty(object, property);
    return property;
}

VObject *addGroupedProperty(VObject *object, const char *name)
{
    // The last dot parts the property name from its groups.
    const char *dot = name ? std::strrchr(name, '.') : nullptr;
    if (!dot) {
        return addProperty(object, name);
    }
    VObject *property = addProperty(object, dot + 1);
    // Walk the groups right to left: each one hangs below the one to its right.
    QByteArray rest(name, dot - name);
    // For "a.b.c" the rest is "a.b": the first turn hangs b below c, the second hangs a below b
    // and ends because no dot is left.
    VObject *holder = property;
    for (;;) {
        const qsizetype cut = rest.lastIndexOf('.');
        const QByteArray group = cut < 0 ? rest : rest.mid(cut + 1);
        VObject *grouping = addProperty(holder, "Grouping");
        // The canonical name may point into the temporary group, but it is copied into a
        // QByteArray here, before the group goes away.
        setStringValue(grouping, canonicalPropertyName(group.constData()));
        holder = grouping;
        if (cut < 0) {
            break;
        }
        // Drops the group just handled together with its dot.
        rest.truncate(cut);
    }
    return property;
}

VObject *addWideProperty(VObject *object, const char *name, const QByteArray &text)
{
    VObject *property = addProperty(object, name);
    setWideStringValue(property, toWideString(text));
    return property;
}

void setStringValue(VObject *object, const QByteArray &text)
{
    if (!object) {
        return;
    }
    // Must come before the new value is stored, because it empties every kind of storage and frees
    // an owned object.
    clearValue(object);
    object->bytes = text;
    object->kind = VStringValue;
}

void setWideStringValue(VObject *object, const std::u32string &text)
{
    if (!object) {
        return;
    }
    clearValue(object);
    object->wide = text;
    object->kind = VWideStringValue;
}

void setULongValue(VObject *object, quint64 value)
{
    if (!object) {
        return;
    }
    clearValue(object);
    object->number = value;
    object->kind = VULongValue;
}

// The size is stored as a property of the node, beside the bytes, so it can be found with
// findProperty under "DATASIZE".
void setRawValue(VObject *object, const QByteArray &data)
{
    if (!object) {
        return;
    }
    clearValue(object);
    object->bytes = data;
    object->kind = VRawValue;
    setULongValue(addProperty(object, "DATASIZE"), quint64(data.size()));
}

// Takes ownership in every case but self-assignment.
void setObjectValue(VObject *object, VObject *value)
{
    if (object && object == value) {
        return; // an object cannot own itself
    }
    if (!object) {
        // With no node to hold the value, it is freed here so that it does not leak.
        freeVObjectList(value);
        return;
    }
    clearValue(object);
    object->object = value;
    // A null value leaves the node without a value instead of an object kind with nothing behind
    // it.
    object->kind = value ? VObjectValue : VNoValue;
}

const char *objectName(const VObject *object)
{
    return object ? object->name : nullptr;
}

ValueKind valueKind(const VObject *object)
{
    return object ? object->kind : VNoValue;
}

// The pointer leads into the node and is good only until its value changes or it is freed.
const char32_t *wideStringValue(const VObject *object)
{
    return object && object->kind == VWideStringValue ? object->wide.c_str() : nullptr;
}

// The caller must check valueKind to know what the pointer refers to: bytes, char32_t units or a
// VObject. The node keeps ownership.
const void *anyValue(const VObject *object)
{
    if (!object) {
        return nullptr;
    }
    switch (object->kind) {
    case VStringValue:
    case VRawValue:
        return object->bytes.constData();
    case VWideStringValue:
        return object->wide.c_str();
    case VObjectValue:
        return object->object;
    case VNoValue:
    case VUIntValue:
    case VULongValue:
        break;
    }
    return nullptr;
}

// The name is compared as given, without the alias step of addProperty: a property added as "QP"
// is found under "QUOTED-PRINTABLE", not under "QP".
VObject *findProperty(const VObject *object, const char *name)
{
    if (!object || !name) {
        return nullptr;
    }
    VPropertyIterator it(object);
    while (it.hasNext()) {
        VObject *property = it.next();
        if (asciiCaseEqual(property->name, name)) {
            return property;
        }
    }
    return nullptr;
}

QByteArray valueBytes(const VObject *object)
{
    if (!object) {
        return QByteArray();
    }
    switch (object->kind) {
    case VWideStringValue:
        return fromWideString(object->wide);
    case VStringValue:
    case VRawValue:
        return object->bytes;
    default:
        return QByteArray();
    }
}

// Remembers the newest node at this moment as the end of the walk, so properties appended later
// are not visited. A null object gives an empty walk.
VPropertyIterator::VPropertyIterator(const VObject *object)
    : m_next(object ? ringFirst(object) : nullptr),
      m_last(object ? object->properties : nullptr)
{
}

VObject *VPropertyIterator::next()
{
    VObject *current = m_next;
    if (current) {
        // A ring has no null end, so the walk must stop at the remembered last node or it would
        // start again at the oldest.
        m_next = current == m_last ? nullptr : current->next;
    }
    return current;
}

// The argument must head a list that ends in null. A property still linked in its parent's ring
// must not be passed, as following next from there leads back round to freed nodes.
void freeVObjectList(VObject *first)
{
    if (!first) {
        return;
    }
    Lock lock(&mutex());
    // No recursion and no stack: a hostile name such as "a.a.a...." nests as deep as it is
    // long. The nodes still to free form one list through their next pointers; each node's
    // ring of properties, and an object value with the objects that follow it, is spliced in
    // front of the rest as the node is freed.
    VObject *pending = first;
    while (pending) {
        VObject *node = pending;
        // Read before the splices below put other nodes in front, and before the node is deleted.
        pending = node->next;
        if (VObject *last = node->properties) {
            VObject *oldest = last->next;
            // Cuts the ring open at its newest node. With A the oldest, B the newest and X still
            // pending, the list becomes A, B, X.
            last->next = pending;
            pending = oldest;
            node->properties = nullptr;
        }
        if (VObject *value = node->object) {
            VObject *tail = value;
            // The value may head a list of several objects, so the pending nodes go behind its
            // last one.
            while (tail->next) {
                tail = tail->next;
            }
            tail->next = pending;
            pending = value;
            node->object = nullptr;
        }
        // The name is read from the node, so it must be released before the delete.
        releaseString(node->name);
        delete node;
    }
}

} // namespace VObjects
} // namespace Ordalis
