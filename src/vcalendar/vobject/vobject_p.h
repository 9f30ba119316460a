// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_VOBJECT_P_H
#define ORDALIS_VOBJECT_P_H

#include <QByteArray>
#include <QRecursiveMutex>

#include <string>

class QIODevice;
class QString;

namespace Ordalis {

/**
 * The parse tree of vCalendar 1.0 and vCard 2.1 text. Top-level objects (VCALENDAR, VCARD)
 * form a list through next; every object keeps its properties in a ring (properties points at
 * the newest, whose next is the oldest), and a property's parameters are properties of it.
 * Node names are interned in a process-wide string table.
 *
 * Everything here that touches process-wide state (the string table, the error handler, a
 * parse) takes mutex(); hold a Lock over the whole life of a tree to keep other threads'
 * parses out of it.
 */
namespace VObjects {

enum ValueKind : int {
    VNoValue = 0,
    VStringValue = 1,
    VWideStringValue = 2,
    VUIntValue = 3,
    VULongValue = 4,
    VRawValue = 5,
    VObjectValue = 6,
};

struct VObject
{
    VObject *next = nullptr;
    const char *name = nullptr; // interned
    VObject *properties = nullptr; // newest property; the ring runs on from it to the oldest
    ValueKind kind = VNoValue;
    QByteArray bytes; // VStringValue (NUL-terminated by QByteArray), VRawValue
    std::u32string wide; // VWideStringValue
    quint64 number = 0; // VUIntValue, VULongValue
    VObject *object = nullptr; // VObjectValue, owned
};

/** The one mutex around every process-wide part of the parser. */
QRecursiveMutex &mutex();
using Lock = QMutexLocker<QRecursiveMutex>;

/** Receives each parse error as a NUL-terminated message; null removes it. */
using ParseErrorHandler = void (*)(const char *message);
void setParseErrorHandler(ParseErrorHandler handler);
/** Formats "%s at line %d" into at most 256 bytes and hands it to the handler, if any. */
void reportError(const char *message, int line);
/** Hands @p message to the handler unchanged. */
void reportMessage(const char *message);

/** The first top-level object of @p bytes (the others follow through next), or null. */
VObject *parseVObjectsFromMemory(const char *bytes, qsizetype length);
/** The same from an open device; on failure a random-access device is put back where it was. */
VObject *parseVObjectsFromFile(QIODevice *file);
VObject *parseVObjectsFromFileName(const QString &path);

/** Frees each object of the list and its whole subtree, without recursion. */
void freeVObjectList(VObject *first);
/** Frees the string-table entries that no live node uses. */
void clearStringTable();

const char *internString(const char *s);
void releaseString(const char *s);
/** Live string-table entries, for tests. */
int stringTableSize();

/**
 * The property-name table: the alias or the table's own spelling of @p s, or @p s itself when
 * the table has no such name; @p fields receives the row's field list (null-terminated) or null.
 */
const char *lookupPropertyName(const char *s, const char *const **fields = nullptr);
const char *canonicalPropertyName(const char *s);

/** One unit per byte, the byte taken unsigned; LF becomes U+2028 and CR U+2029. */
std::u32string toWideString(const QByteArray &text);
/** The reverse: U+2028 to LF, U+2029 to CR, every other unit cut to its low 8 bits. */
QByteArray fromWideString(const std::u32string &text);

VObject *newVNode(const char *name);
/** Appends a property named lookupPropertyName(@p name) to @p object and returns it. */
VObject *addProperty(VObject *object, const char *name);
/** Appends @p property (a node without siblings) to @p object's properties. */
void appendProperty(VObject *object, VObject *property);
/**
 * For "a.b.c" adds property c with a "Grouping" property valued b, which has a "Grouping"
 * property valued a; without a dot the same as addProperty.
 */
VObject *addGroupedProperty(VObject *object, const char *name);
VObject *addWideProperty(VObject *object, const char *name, const QByteArray &text);

void setStringValue(VObject *object, const QByteArray &text);
void setWideStringValue(VObject *object, const std::u32string &text);
void setULongValue(VObject *object, quint64 value);
/** Stores a copy of @p data as VRawValue and adds a "DATASIZE" property holding its length. */
void setRawValue(VObject *object, const QByteArray &data);
/** Makes @p value (owned from now on) the value of @p object. */
void setObjectValue(VObject *object, VObject *value);

const char *objectName(const VObject *object);
ValueKind valueKind(const VObject *object);
/** The wide string of a VWideStringValue, null for every other kind. */
const char32_t *wideStringValue(const VObject *object);
/** The value's storage for the pointer kinds; null for the number kinds and no value. */
const void *anyValue(const VObject *object);

/** The first property (in insertion order) named @p name, compared case-insensitively. */
VObject *findProperty(const VObject *object, const char *name);
/** The text of a wide, string or raw value as bytes; empty for other kinds. */
QByteArray valueBytes(const VObject *object);

/** Walks an object's properties in insertion order. */
class VPropertyIterator
{
public:
    explicit VPropertyIterator(const VObject *object);
    bool hasNext() const { return m_next != nullptr; }
    VObject *next();

private:
    VObject *m_next = nullptr;
    VObject *m_last = nullptr;
};

} // namespace VObjects
} // namespace Ordalis

#endif
