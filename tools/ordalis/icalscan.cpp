// SPDX-License-Identifier: LGPL-2.1-or-later
#include "icalscan.h"

#include <vector>

namespace OrdalisTool {

namespace {

// Real calendars nest three levels (VCALENDAR, VEVENT, VALARM); deeper text is not looked into.
constexpr int MaxDepth = 64;

// Splits an unfolded line into name, parameters and value. For DTSTART;TZID="A:B":19970902 the
// name ends at the first semicolon, the parameters are TZID="A:B" and the value is 19970902.
// Returns false when there is no name or no colon ends the name and parameters; the line may then
// be partly filled and must not be used.
bool parseContentLine(const QByteArray &text, ContentLine *line)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) != ';' && text.at(i) != ':') {
        ++i;
    }
    if (i == 0 || i >= text.size()) {
        return false;
    }
    line->name = text.left(i).trimmed().toUpper();
    qsizetype paramsStart = -1;
    if (text.at(i) == ';') {
        paramsStart = i + 1;
        bool quoted = false;
        // A colon inside quotes belongs to a parameter value and does not start the property's
        // value. A quote that is never closed hides the remaining colons, so the line is rejected
        // below.
        while (i < text.size() && (quoted || text.at(i) != ':')) {
            if (text.at(i) == '"') {
                quoted = !quoted;
            }
            ++i;
        }
        if (i >= text.size()) {
            return false;
        }
        line->parameters = text.mid(paramsStart, i - paramsStart);
    }
    line->value = text.mid(i + 1);
    return !line->name.isEmpty();
}

// Prepares a piece of the input for a one-line message: at most 60 bytes, with control characters
// such as tabs turned into spaces, and dots added when something was cut off.
QString excerpt(const QByteArray &text)
{
    QString s = QString::fromUtf8(text.left(60));
    for (QChar &c : s) {
        if (c.unicode() < 0x20) {
            c = QLatin1Char(' ');
        }
    }
    return text.size() > 60 ? s + QStringLiteral("...") : s;
}

} // namespace

// Walks the parameters from left to right and returns the first match. In X="A;B";TZID=UTC the
// semicolon inside the quotes does not split, so the parts are X="A;B" and TZID=UTC. Names from
// the file are raised to upper case before comparing but the wanted name is not, so callers must
// pass it in upper case. An absent parameter and an empty one give the same result.
QByteArray ContentLine::parameter(const QByteArray &wanted) const
{
    qsizetype i = 0;
    while (i < parameters.size()) {
        qsizetype end = i;
        bool quoted = false;
        while (end < parameters.size() && (quoted || parameters.at(end) != ';')) {
            if (parameters.at(end) == '"') {
                quoted = !quoted;
            }
            ++end;
        }
        const QByteArray part = parameters.mid(i, end - i);
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && part.left(eq).trimmed().toUpper() == wanted) {
            QByteArray found = part.mid(eq + 1).trimmed();
            // The size is checked because a lone quote both starts and ends with a quote; it is
            // not a pair and stays as it is.
            if (found.size() >= 2 && found.startsWith('"') && found.endsWith('"')) {
                found = found.mid(1, found.size() - 2);
            }
            return found;
        }
        i = end + 1;
    }
    return {};
}

// The pointer leads into this component's own list, so it is valid only as long as the component
// lives and its properties are not changed. The name must be in upper case, as stored.
const ContentLine *ScannedComponent::property(const QByteArray &name) const
{
    for (const ContentLine &line : properties) {
        if (line.name == name) {
            return &line;
        }
    }
    return nullptr;
}

// Keeps the order of the file. The pointers are bound to this component in the same way as the one
// from property().
QList<const ContentLine *> ScannedComponent::all(const QByteArray &name) const
{
    QList<const ContentLine *> list;
    for (const ContentLine &line : properties) {
        if (line.name == name) {
            list.append(&line);
        }
    }
    return list;
}

// Reads the text line by line, joins folded lines and builds the tree of components with a stack
// of the blocks still open. A block is moved into its parent, or into the result, when it closes.
// Problems are recorded and scanning goes on, so damaged input still gives a tree. They are added
// as they are discovered, which is not always by line number: an unclosed block is reported late
// but with the line of its BEGIN.
ScannedText scanICalendar(const QByteArray &text)
{
    ScannedText result;
    std::vector<ScannedComponent> stack;
    int ignoredDepth = 0; // levels below MaxDepth being skipped

    // Unfolds as it goes: a line starting with a space or a tab continues the one before.
    QByteArray logical;
    int logicalLine = 0;
    // Handles the logical line collected so far. It can run only once the next physical line
    // proves not to be a continuation, so it is called at each new line and once more after the
    // last.
    const auto finish = [&]() {
        if (logicalLine == 0) {
            return;
        }
        ContentLine line;
        line.line = logicalLine;
        const int number = logicalLine;
        // Cleared before the early returns below, so that no line is handled twice whichever way
        // this ends.
        logicalLine = 0;
        if (logical.trimmed().isEmpty()) {
            return;
        }
        if (!parseContentLine(logical, &line)) {
            result.problems.append(
                    {number, QStringLiteral("not a property line: '%1'").arg(excerpt(logical))});
            return;
        }
        if (line.name == "BEGIN") {
            const QByteArray type = line.value.trimmed().toUpper();
            // With 64 blocks open, the next BEGIN is reported once and starts the skipping;
            // further ones inside it only raise the counter. The limit also bounds the depth of
            // the resulting tree.
            if (ignoredDepth > 0 || stack.size() >= size_t(MaxDepth)) {
                if (ignoredDepth == 0) {
                    result.problems.append({number,
                                            QStringLiteral("components nested deeper "
                                                           "than %1 levels")
                                                    .arg(MaxDepth)});
                }
                ++ignoredDepth;
                return;
            }
            ScannedComponent component;
            component.type = type;
            component.beginLine = number;
            stack.push_back(std::move(component));
            return;
        }
        if (line.name == "END") {
            // Skipped blocks are only counted, not compared by type; the open blocks on the stack
            // stay untouched until the counter is back at zero.
            if (ignoredDepth > 0) {
                --ignoredDepth;
                return;
            }
            const QByteArray type = line.value.trimmed().toUpper();
            // Searches from the innermost block outwards, so an END closes the nearest block of
            // its type. If none is open, the END is reported and ignored, and nothing is closed.
            qsizetype match = qsizetype(stack.size()) - 1;
            while (match >= 0 && stack[size_t(match)].type != type) {
                --match;
            }
            if (match < 0) {
                result.problems.append(
                        {number,
                         QStringLiteral("END:%1 without BEGIN:%1").arg(QString::fromUtf8(type))});
                return;
            }
            // Closes whatever is still open inside the matching block. For BEGIN:VCALENDAR,
            // BEGIN:VEVENT, END:VCALENDAR the match is index 0, so the VEVENT is reported at its
            // own BEGIN line and kept as a child of the VCALENDAR. The matching block stays on the
            // stack during this loop, so there is a parent to append to.
            while (qsizetype(stack.size()) - 1 > match) {
                const ScannedComponent &open = stack.back();
                result.problems.append(
                        {open.beginLine,
                         QStringLiteral("BEGIN:%1 is not closed before END:%2 "
                                        "(line %3)")
                                 .arg(QString::fromUtf8(open.type), QString::fromUtf8(type))
                                 .arg(number)});
                ScannedComponent closed = std::move(stack.back());
                stack.pop_back();
                stack.back().children.append(std::move(closed));
            }
            ScannedComponent closed = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                result.components.append(std::move(closed));
            } else {
                stack.back().children.append(std::move(closed));
            }
            return;
        }
        if (ignoredDepth > 0) {
            return;
        }
        if (stack.empty()) {
            result.problems.append(
                    {number,
                     QStringLiteral("%1 outside any component").arg(QString::fromUtf8(line.name))});
            return;
        }
        stack.back().properties.append(line);
    };

    int number = 0;
    qsizetype pos = 0;
    // The comparison includes the end of the text, so text ending in a line break yields one last
    // empty line, which finish() drops.
    while (pos <= text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0) {
            end = text.size();
        }
        QByteArray physical = text.mid(pos, end - pos);
        if (physical.endsWith('\r')) {
            physical.chop(1);
        }
        ++number;
        // A continuation needs a line to continue; at the very start of the text an indented line
        // is taken as a line of its own. Just one leading character is removed, and the pieces are
        // joined as bytes, so a UTF-8 character split by the folding is whole again before it is
        // decoded.
        if (!physical.isEmpty() && (physical.at(0) == ' ' || physical.at(0) == '\t')
            && logicalLine != 0) {
            logical += physical.mid(1);
        } else {
            finish();
            logical = physical;
            logicalLine = number;
        }
        if (end >= text.size()) {
            break;
        }
        pos = end + 1;
    }
    finish();

    // Blocks left open at the end are reported from the inside out and still attached to their
    // parents, so their content is not lost to the caller.
    while (!stack.empty()) {
        ScannedComponent open = std::move(stack.back());
        stack.pop_back();
        result.problems.append(
                {open.beginLine,
                 QStringLiteral("BEGIN:%1 is never closed").arg(QString::fromUtf8(open.type))});
        if (stack.empty()) {
            result.components.append(std::move(open));
        } else {
            stack.back().children.append(std::move(open));
        }
    }
    return result;
}

} // namespace OrdalisTool
