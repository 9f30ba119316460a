// SPDX-License-Identifier: LGPL-2.1-or-later
// A text form of a vObject tree for comparisons: one line per node, children indented, values
// escaped so that every unit is visible.
#ifndef ORDALIS_TEST_VOBJECTDUMP_H
#define ORDALIS_TEST_VOBJECTDUMP_H

#include "vobject/vobject_p.h"

#include <QByteArray>

namespace OrdalisTest {

inline void appendEscapedUnit(QByteArray &out, quint32 unit)
{
    if (unit >= 0x20 && unit < 0x7f && unit != '"' && unit != '\\') {
        out.append(char(unit));
    } else {
        out.append("\\u{").append(QByteArray::number(unit, 16)).append('}');
    }
}

inline QByteArray dumpLine(int depth, const char *name, int kind, const QByteArray &value)
{
    QByteArray line(depth * 2, ' ');
    line += name ? name : "(null)";
    // Kind 0 is a node without a value and gives the bare name. An empty string has a kind and
    // prints as s"", so the two stay distinct.
    if (kind != 0) {
        line.append(" = ").append(value);
    }
    return line.append('\n');
}

inline QByteArray dumpWide(const char32_t *units)
{
    QByteArray out("w\"");
    // Stops at the terminating zero; a null pointer gives w"", like an empty string.
    for (const char32_t *u = units; u && *u; ++u) {
        appendEscapedUnit(out, quint32(*u));
    }
    return out.append('"');
}

inline QByteArray dumpBytes(const char *prefix, const QByteArray &bytes)
{
    QByteArray out(prefix);
    out += '"';
    for (const char c : bytes) {
        // Where char is signed, 0xe2 would otherwise widen to ffffffe2.
        appendEscapedUnit(out, static_cast<unsigned char>(c));
    }
    return out.append('"');
}

// Writes the node before its children, in insertion order, and recurses once per level of nesting.
inline void dumpNode(const Ordalis::VObjects::VObject *node, int depth, QByteArray &out)
{
    using namespace Ordalis::VObjects;
    QByteArray value;
    switch (valueKind(node)) {
    case VWideStringValue:
        value = dumpWide(wideStringValue(node));
        break;
    case VStringValue:
        value = dumpBytes("s", valueBytes(node));
        break;
    case VRawValue:
        value = QByteArray("raw:").append(valueBytes(node).toHex());
        break;
    case VUIntValue:
    case VULongValue:
        value = QByteArray("#").append(QByteArray::number(node->number));
        break;
    case VObjectValue:
        value = "object";
        break;
    case VNoValue:
        break;
    }
    out += dumpLine(depth, objectName(node), valueKind(node), value);
    VPropertyIterator it(node);
    while (it.hasNext()) {
        dumpNode(it.next(), depth + 1, out);
    }
}

/** Every top-level object of the list, in order. */
inline QByteArray dumpTree(const Ordalis::VObjects::VObject *first)
{
    QByteArray out;
    for (const Ordalis::VObjects::VObject *o = first; o; o = o->next) {
        dumpNode(o, 0, out);
    }
    return out;
}

} // namespace OrdalisTest

#endif
