// SPDX-License-Identifier: LGPL-2.1-or-later
// The grammar, by hand: input is a sequence of VCARD and VCALENDAR blocks, a VCALENDAR holds
// VEVENT and VTODO blocks and items, the other blocks hold items; an item is
// NAME(;PARAM[=VALUE])*:VALUE(;VALUE)* up to the line end. The structure nests at most three
// levels, so the parser keeps its open blocks on a small explicit stack.

#include "vobject_p.h"
#include "vobjectlexer_p.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QList>

#include <vector>

namespace Ordalis {
namespace VObjects {

namespace {

// The object stack holds at most this many saved entries.
constexpr size_t MaxObjectDepth = 11;

const char *blockName(Lexer::Block block)
{
    switch (block) {
    case Lexer::BlockVCard:
        return "VCARD";
    case Lexer::BlockVCalendar:
        return "VCALENDAR";
    case Lexer::BlockVEvent:
        return "VEVENT";
    case Lexer::BlockVTodo:
        return "VTODO";
    case Lexer::BlockNone:
        break;
    }
    return "";
}

Lexer::Mode blockMode(Lexer::Block block)
{
    switch (block) {
    case Lexer::BlockVCard:
        return Lexer::ModeVCard;
    case Lexer::BlockVCalendar:
        return Lexer::ModeVCal;
    case Lexer::BlockVEvent:
        return Lexer::ModeVEvent;
    case Lexer::BlockVTodo:
        return Lexer::ModeVTodo;
    case Lexer::BlockNone:
        break;
    }
    return Lexer::ModeNormal;
}

// A card or calendar may stand only at the top, an event or to-do only inside a calendar, and
// nothing opens inside a card, event or to-do. So at most two blocks are open at once.
bool canHold(Lexer::Block parent, Lexer::Block child)
{
    if (parent == Lexer::BlockNone) {
        return child == Lexer::BlockVCard || child == Lexer::BlockVCalendar;
    }
    if (parent == Lexer::BlockVCalendar) {
        return child == Lexer::BlockVEvent || child == Lexer::BlockVTodo;
    }
    return false;
}

bool isIncidenceBlock(Lexer::Block block)
{
    return block == Lexer::BlockVEvent || block == Lexer::BlockVTodo;
}

bool namesEncoding(const QByteArray &text, const char *encoding)
{
    return QByteArray(canonicalPropertyName(text.constData()))
                   .compare(encoding, Qt::CaseInsensitive)
            == 0;
}

// Drops group prefixes: in A.B.TEL the last dot is at index 3, so the result starts at index 4 and
// reads TEL. The pointer leads into name's own storage and is good only while name is neither
// changed nor destroyed.
const char *lastNameComponent(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return name.constData() + (dot < 0 ? 0 : dot + 1);
}

// Turns the lexer's tokens into a chain of top-level VObjects. parse keeps the open blocks on
// m_blocks; openBlock and closeBlock push and pop them together with the lexer's modes, and
// parseItem reads one property line into the innermost block. Faults are reported and reading goes
// on, so one bad line doesn't lose the rest.
class Parser
{
public:
    explicit Parser(Lexer &lexer)
        : m_lexer(lexer)
    {
    }

    VObject *parse();

private:
    struct OpenBlock
    {
        Lexer::Block block;
        VObject *object;
        int modeDepth;
    };

    Lexer::Block currentBlock() const
    {
        return m_blocks.empty() ? Lexer::BlockNone : m_blocks.back().block;
    }

    bool openBlock(Lexer::Block block);
    void closeBlock();
    bool parseItem(const Lexer::Token &name, Lexer::Token *pending);
    void report(const Lexer::Token &token);

    Lexer &m_lexer;
    std::vector<OpenBlock> m_blocks;
    VObject *m_first = nullptr;
    VObject *m_last = nullptr;
};

void Parser::report(const Lexer::Token &token)
{
    reportError(token.type == Lexer::TokenError && token.message ? token.message : "syntax error",
                token.line);
}

bool Parser::openBlock(Lexer::Block block)
{
    if (m_blocks.size() >= MaxObjectDepth) {
        return false;
    }
    // A nested block hangs on its parent from the start, while a top-level one is held only by
    // m_blocks until closeBlock links it into the result.
    VObject *object = m_blocks.empty() ? newVNode(blockName(block))
                                       : addProperty(m_blocks.back().object, blockName(block));
    // The depth must be taken before pushMode, or closing the block would leave its mode on the
    // lexer's stack.
    m_blocks.push_back({block, object, m_lexer.modeDepth()});
    m_lexer.pushMode(blockMode(block));
    return true;
}

void Parser::closeBlock()
{
    if (m_blocks.empty()) {
        return;
    }
    const OpenBlock finished = m_blocks.back();
    m_blocks.pop_back();
    m_lexer.restoreModeDepth(finished.modeDepth);
    if (m_blocks.empty()) {
        if (m_last) {
            m_last->next = finished.object;
        } else {
            m_first = finished.object;
        }
        m_last = finished.object;
    }
}

VObject *Parser::parse()
{
    Lexer::Token token;
    bool pending = false;
    for (;;) {
        if (!pending) {
            token = m_lexer.next();
        }
        pending = false;
        switch (token.type) {
        case Lexer::TokenEnd:
            // A truncated file keeps what was read: the open blocks are closed.
            if (!m_blocks.empty()) {
                report(token);
                while (!m_blocks.empty()) {
                    closeBlock();
                }
            }
            return m_first;
        case Lexer::TokenBegin: {
            const Lexer::Block parent = currentBlock();
            if (canHold(parent, token.block)) {
                if (!openBlock(token.block)) {
                    m_lexer.skipLine();
                }
                continue;
            }
            // A block that was never ended: a new calendar, or an event after an event.
            if (!m_blocks.empty()
                && (token.block == Lexer::BlockVCalendar
                    || (isIncidenceBlock(token.block) && isIncidenceBlock(parent)))) {
                report(token);
                closeBlock();
                // The same token is tried again against the block further out. A VCALENDAR
                // beginning inside an event of an unclosed calendar closes the event on the first
                // turn, the calendar on the second, and opens at the top on the third.
                pending = true;
                continue;
            }
            report(token);
            m_lexer.skipLine();
            continue;
        }
        case Lexer::TokenEndBlock: {
            // Searches outwards for the block this END names; open becomes its position counted
            // from 1, or 0 when there is none. With VCALENDAR and VEVENT open, END:VCALENDAR gives
            // 1 and the loop below closes both.
            size_t open = m_blocks.size();
            while (open > 0 && m_blocks[open - 1].block != token.block) {
                --open;
            }
            if (open == 0) {
                report(token);
                m_lexer.skipLine();
                continue;
            }
            if (open != m_blocks.size()) {
                report(token); // blocks inside it were never ended
            }
            while (m_blocks.size() >= open) {
                closeBlock();
            }
            continue;
        }
        case Lexer::TokenId:
            if (m_blocks.empty()) {
                report(token);
                m_lexer.skipLine();
                continue;
            }
            // Both arguments are the same object, so parseItem must be done with name before it
            // writes to pending.
            pending = parseItem(token, &token);
            continue;
        default:
            report(token);
            m_lexer.skipLine();
            continue;
        }
    }
}

// Builds one property. It joins its object only when its line parsed, so a broken line leaves
// nothing half-made behind. Returns true when *pending holds a token the caller must handle
// next: the end of input, or the first token of the next line when the broken line ended early.
bool Parser::parseItem(const Lexer::Token &name, Lexer::Token *pending)
{
    // A temporary parent, so that the property can be built before it's known whether the line is
    // sound. It lives on the stack, so the property must be detached before returning.
    VObject holder;
    VObject *property = addGroupedProperty(&holder, name.text.constData());
    const char *const *fields = nullptr;
    lookupPropertyName(lastNameComponent(name.text), &fields);
    // Taken before any encoding mode is pushed, so the single restore after the value loop removes
    // encoding and values modes whether the line parsed or not.
    const int depth = m_lexer.modeDepth();
    QList<QByteArray> values;

    Lexer::Token token = m_lexer.next();
    bool ok = true;
    while (ok && token.type == Lexer::TokenSemicolon) {
        const Lexer::Token parameter = m_lexer.next();
        if (parameter.type != Lexer::TokenId) {
            token = parameter;
            ok = false;
            break;
        }
        VObject *sub = addProperty(property, parameter.text.constData());
        token = m_lexer.next();
        QByteArray value;
        if (token.type == Lexer::TokenEq) {
            m_lexer.expectParameterValue();
            token = m_lexer.next();
            if (token.type == Lexer::TokenId) {
                value = token.text;
                token = m_lexer.next();
            } else if (token.type != Lexer::TokenSemicolon && token.type != Lexer::TokenColon) {
                ok = false;
                break;
            }
            setStringValue(sub, canonicalPropertyName(value.constData()));
        }
        // The encoding may stand alone, as in ;BASE64, or be a value, as in ;ENCODING=BASE64. Its
        // mode must go on before the values mode, since the lexer looks for it below that one.
        if (namesEncoding(parameter.text, "BASE64") || namesEncoding(value, "BASE64")) {
            m_lexer.pushMode(Lexer::ModeBase64);
        } else if (namesEncoding(parameter.text, "QUOTED-PRINTABLE")
                   || namesEncoding(value, "QUOTED-PRINTABLE")) {
            m_lexer.pushMode(Lexer::ModeQuotedPrintable);
        }
    }
    if (ok && token.type != Lexer::TokenColon) {
        ok = false;
    }
    // Fails when encoding parameters have filled the mode stack. In an event inside a calendar two
    // of the ten places are taken, so eight such parameters leave no room and the line is dropped.
    if (ok && !m_lexer.pushMode(Lexer::ModeValues)) {
        ok = false;
    }
    bool atEnd = false;
    while (ok) {
        token = m_lexer.next();
        QByteArray text;
        if (token.type == Lexer::TokenValue) {
            // Decoded BASE64 goes straight onto the property; text stays empty, so these bytes
            // land in no field and aren't joined to the other values.
            if (token.raw) {
                setRawValue(property, token.text);
            } else {
                text = token.text;
            }
            token = m_lexer.next();
        }
        if (fields && *fields) {
            if (!text.isEmpty()) {
                addWideProperty(property, *fields, text);
            }
            // An empty part still uses up its field: with three fields, Doe;;Ann fills the first
            // and the third. Text beyond the last field is gathered in values.
            ++fields;
        } else if (!text.isEmpty()) {
            values.append(text);
        }
        if (token.type == Lexer::TokenSemicolon) {
            continue;
        }
        if (token.type == Lexer::TokenLineSep) {
            break;
        }
        // A last line without a line end counts as complete; the end token goes back to parse,
        // which then closes the blocks.
        if (token.type == Lexer::TokenEnd) {
            atEnd = true;
            break;
        }
        ok = false;
    }
    m_lexer.restoreModeDepth(depth);
    // Detach from the holder: the property is the holder's only one, a ring of itself.
    holder.properties = nullptr;
    property->next = nullptr;

    if (ok) {
        if (!values.isEmpty()) {
            // Joined once: appending value by value copies the whole text each time.
            setWideStringValue(
                    property,
                    toWideString(values.size() == 1 ? values.constFirst() : values.join(';')));
        }
        appendProperty(m_blocks.back().object, property);
        if (atEnd) {
            *pending = token;
            return true;
        }
        return false;
    }

    freeVObjectList(property);
    report(token);
    if (token.type == Lexer::TokenEnd) {
        *pending = token;
        return true;
    }
    const bool opensItem = token.type == Lexer::TokenId || token.type == Lexer::TokenBegin
            || token.type == Lexer::TokenEndBlock;
    if (token.startsLine && opensItem && token.line > name.line) {
        *pending = token;
        return true;
    }
    m_lexer.skipLine();
    return false;
}

} // namespace

VObject *parseVObjectsFromMemory(const char *bytes, qsizetype length)
{
    if (!bytes || length <= 0) {
        return nullptr;
    }
    Lock lock(&mutex());
    Lexer lexer(bytes, length);
    return Parser(lexer).parse();
}

VObject *parseVObjectsFromFile(QIODevice *file)
{
    if (!file || !file->isReadable()) {
        return nullptr;
    }
    Lock lock(&mutex());
    const qint64 start = file->isSequential() ? -1 : file->pos();
    Lexer lexer(file);
    VObject *result = Parser(lexer).parse();
    // With no block found, the device goes back to where it stood, so the caller can still read
    // the data another way. Sequential devices can't seek and are left alone.
    if (!result && start >= 0) {
        file->seek(start);
    }
    return result;
}

VObject *parseVObjectsFromFileName(const QString &path)
{
    // Only regular files: a FIFO blocks on opening and a device such as /dev/zero never ends.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        const QByteArray message = "can't open file '" + path.toLocal8Bit() + "' for reading\n";
        reportMessage(message.constData());
        return nullptr;
    }
    return parseVObjectsFromFile(&file);
}

} // namespace VObjects
} // namespace Ordalis
