// SPDX-License-Identifier: LGPL-2.1-or-later
#include "vobject_p.h"
#include "vobjectlexer_p.h"

#include <QIODevice>

namespace Ordalis {
namespace VObjects {

namespace {

// Turns vCard and vCalendar bytes, from memory or a device, into tokens for a parser. Bytes rise
// through rawNext to get, which makes every line break a single '\n' and serves pushed-back
// characters first; unget provides the look-ahead used throughout. The mode stack, changed through
// pushMode and popMode, steers next: with ModeValues on top lexValues reads values in the
// innermost encoding, otherwise lexNormal reads names and punctuation. Failures come back as error
// tokens, except for bad BASE64 data, which gives an empty value and a skip to the next property.
bool isLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isBlank(int c)
{
    return c == ' ' || c == '\t';
}

// Characters that end a name outside values.
bool isWordDelimiter(int c)
{
    // No '\r' is needed here, as get has already turned it into '\n'. Bytes arrive as 0 to 255, so
    // a negative value is not a character.
    return c == '\t' || c == '\n' || c == ' ' || c == ';' || c == ':' || c == '=' || c == '\0'
            || c < 0;
}

int hexValue(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Outlook writes lower-case escapes ("=e2=80=99"); both cases decode.
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

int base64Value(int c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    // The padding sign "=" also lands here, so readBase64 has to tell it apart from a bad
    // character.
    return -1;
}

bool equalsIgnoringCase(const QByteArray &a, const char *b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The whole name must match, in either case; any other name gives BlockNone, and readWord then
// treats the word as an ordinary property.
Lexer::Block blockNamed(const QByteArray &name)
{
    if (equalsIgnoringCase(name, "VCARD")) {
        return Lexer::BlockVCard;
    }
    if (equalsIgnoringCase(name, "VCALENDAR")) {
        return Lexer::BlockVCalendar;
    }
    if (equalsIgnoringCase(name, "VEVENT")) {
        return Lexer::BlockVEvent;
    }
    if (equalsIgnoringCase(name, "VTODO")) {
        return Lexer::BlockVTodo;
    }
    return Lexer::BlockNone;
}

// Decodes BASE64 group by group: padding counts within its own group of four, so the number
// of bytes a group gives is never negative.
class Base64Decoder
{
public:
    // Takes one character's 6-bit value and decodes once four have come in. False means that the
    // result would grow past MaxValueLength.
    bool add(int value, bool padding)
    {
        // base64Value gives -1 for "=", so padding is stored as 0 to keep its bits out of the
        // shifts.
        m_group[m_count++] = padding ? 0 : value;
        if (padding) {
            ++m_padding;
        }
        if (m_count == 4) {
            return flush();
        }
        return true;
    }

    // The bytes of a last, incomplete group are kept too.
    bool finish() { return m_count == 0 || flush(); }

    QByteArray bytes;

private:
    bool flush()
    {
        const int digits = m_count;
        // Four digits give three bytes, and an incomplete group gives one fewer than its digits.
        // "TWFu" yields the three bytes of "Man"; "TQ==" yields 3 - 2 = 1 byte, "M"; a last group
        // of just "TQ" yields 2 - 1 = 1 as well.
        const int bytesInGroup = (digits == 4 ? 3 : digits - 1) - m_padding;
        const unsigned char decoded[3] = {
                static_cast<unsigned char>((m_group[0] << 2) | (m_group[1] >> 4)),
                static_cast<unsigned char>(((m_group[1] & 0x0f) << 4) | (m_group[2] >> 2)),
                static_cast<unsigned char>(((m_group[2] & 0x03) << 6) | m_group[3]),
        };
        m_group[0] = m_group[1] = m_group[2] = m_group[3] = 0;
        m_count = 0;
        m_padding = 0;
        // A lone last digit holds too few bits for a byte, and a group of mostly padding has
        // nothing to give; both are dropped without an error.
        if (bytesInGroup <= 0) {
            return true;
        }
        if (bytes.size() + bytesInGroup > Lexer::MaxValueLength) {
            return false;
        }
        bytes.append(reinterpret_cast<const char *>(decoded), bytesInGroup);
        return true;
    }

    int m_group[4] = {0, 0, 0, 0};
    int m_count = 0;
    int m_padding = 0;
};

} // namespace

// The data is not copied, so it must outlive the lexer. Null data counts as empty whatever the
// size says.
Lexer::Lexer(const char *data, qsizetype size)
    : m_data(data),
      m_size(data ? size : 0)
{
    // A byte-order mark in front of the text is not part of it.
    if (m_size >= 3 && m_data[0] == '\xef' && m_data[1] == '\xbb' && m_data[2] == '\xbf') {
        m_pos = 3;
    }
}

Lexer::Lexer(QIODevice *device)
    : m_device(device)
{
    // The first chunk is read right here, so the device must be open already. fill sets the
    // position to 0, which is why the mark is skipped after it.
    if (fill() && m_buffer.startsWith("\xef\xbb\xbf")) {
        m_pos = 3;
    }
}

// Replaces the buffer, so it may be called only when all of it has been consumed.
bool Lexer::fill()
{
    if (!m_device || m_deviceAtEnd) {
        return false;
    }
    m_buffer = m_device->read(ChunkSize);
    m_pos = 0;
    if (m_buffer.isEmpty()) {
        // An empty read, be it the end or a failure, counts as the end for good; the device is not
        // asked again.
        m_deviceAtEnd = true;
        return false;
    }
    return true;
}

int Lexer::rawNext()
{
    if (m_device) {
        if (m_pos >= m_buffer.size() && !fill()) {
            return EndOfInput;
        }
        // Widened unsigned, because a byte such as 0xFF would otherwise turn negative and be taken
        // for the end.
        return static_cast<unsigned char>(m_buffer.at(m_pos++));
    }
    if (m_pos >= m_size) {
        return EndOfInput;
    }
    return static_cast<unsigned char>(m_data[m_pos++]);
}

int Lexer::rawPeek()
{
    if (m_device) {
        // Loading the next chunk here loses nothing, as the old one is used up. It lets get see a
        // "\r\n" pair that is split between two chunks.
        if (m_pos >= m_buffer.size() && !fill()) {
            return EndOfInput;
        }
        return static_cast<unsigned char>(m_buffer.at(m_pos));
    }
    return m_pos < m_size ? static_cast<unsigned char>(m_data[m_pos]) : EndOfInput;
}

// "\r\n", "\n\r", a lone "\r" and a lone "\n" each come out as one '\n'. The line number moves
// when a break is first read; pushing that break back or reading it again does not change it.
int Lexer::get()
{
    if (m_pushBackCount > 0) {
        // Last in, first out: several characters must be pushed back in reverse order of reading.
        return m_pushBack[--m_pushBackCount];
    }
    const int c = rawNext();
    if (c == '\r') {
        if (rawPeek() == '\n') {
            rawNext();
        }
        ++m_line;
        return '\n';
    }
    if (c == '\n') {
        if (rawPeek() == '\r') {
            rawNext();
        }
        ++m_line;
        return '\n';
    }
    return c;
}

// Most callers ignore the result, so an overflow is also noted in a flag that next turns into an
// error token.
bool Lexer::unget(int c)
{
    if (c == EndOfInput) {
        return true; // the input stays at its end
    }
    if (m_pushBackCount >= MaxPushBack) {
        m_pushBackOverflow = true;
        return false;
    }
    m_pushBack[m_pushBackCount++] = c;
    return true;
}

bool Lexer::pushMode(Mode mode)
{
    if (m_modeDepth >= MaxModeDepth) {
        reportError("lexical context stack overflow", m_line);
        return false;
    }
    if (mode == ModeValues) {
        // Each new list of values may read its BASE64 data once; without the reset a second
        // property's data would be taken for plain text.
        m_base64Read = false;
    }
    m_modes[m_modeDepth++] = mode;
    return true;
}

void Lexer::popMode()
{
    if (m_modeDepth > 0) {
        --m_modeDepth;
    }
}

// Drops every mode above the given depth in one go; a depth at or above the current one changes
// nothing.
void Lexer::restoreModeDepth(int depth)
{
    while (m_modeDepth > depth && m_modeDepth > 0) {
        --m_modeDepth;
    }
}

// Reads through get, so a pushed-back line feed already ends the skip. A pending parameter value
// is forgotten with the line.
void Lexer::skipLine()
{
    m_parameterValue = false;
    for (;;) {
        const int c = get();
        if (c == '\n' || c == EndOfInput) {
            break;
        }
    }
    m_atLineStart = true;
}

// lexValues runs with ModeValues on top, so the encoding that applies lies further down the stack.
// The one pushed last wins.
Lexer::Mode Lexer::innermostEncoding() const
{
    for (int i = m_modeDepth - 1; i >= 0; --i) {
        if (m_modes[i] == ModeBase64 || m_modes[i] == ModeQuotedPrintable) {
            return m_modes[i];
        }
    }
    return ModeNormal;
}

// Keeps the line and startsLine of the token it is given, so the error still says where it
// happened.
Lexer::Token Lexer::error(Token token, const char *message)
{
    token.type = TokenError;
    token.message = message;
    token.text.clear();
    return token;
}

Lexer::Token Lexer::next()
{
    const bool inValues = m_modeDepth > 0 && m_modes[m_modeDepth - 1] == ModeValues;
    Token token = inValues ? lexValues() : lexNormal();
    // Checked after lexing because a lost character makes the finished token unreliable. The flag
    // is cleared so that one overflow gives one error.
    if (m_pushBackOverflow) {
        m_pushBackOverflow = false;
        return error(token, "lookahead overflow");
    }
    return token;
}

Lexer::Token Lexer::lexNormal()
{
    const bool parameterValue = m_parameterValue;
    // The flag holds for a single token and is cleared whatever that token turns out to be.
    m_parameterValue = false;
    Token token;
    for (;;) {
        const int c = get();
        if (isBlank(c)) {
            continue;
        }
        if (c == '\n') {
            m_atLineStart = true;
            continue;
        }
        // Taken after blanks and empty lines are skipped, so it is the line of the token itself.
        // An indented name still counts as starting its line.
        token.line = m_line;
        token.startsLine = m_atLineStart;
        m_atLineStart = false;
        switch (c) {
        case ':':
            // The line end after a ":" stays: it ends an empty value.
            token.type = TokenColon;
            return token;
        case ';':
            token.type = TokenSemicolon;
            return token;
        case '=':
            token.type = TokenEq;
            return token;
        case EndOfInput:
            token.type = TokenEnd;
            return token;
        default:
            break;
        }
        // A name must start with a letter, while a parameter value may start with any character
        // but NUL, as the 8BIT in "ENCODING=8BIT" does.
        if (c == '\0' || (!parameterValue && !isLetter(c))) {
            return error(token, "invalid character");
        }
        token.type = TokenId;
        token.text.append(char(c));
        return readWord(token, !parameterValue);
    }
}

// @p mayOpenBlock: the word may be the BEGIN or END of a block.
Lexer::Token Lexer::readWord(Token token, bool mayOpenBlock)
{
    for (;;) {
        const int c = get();
        if (isWordDelimiter(c)) {
            // The delimiter is a token of its own or ends the line, so it goes back for the next
            // call.
            unget(c);
            break;
        }
        if (token.text.size() >= MaxWordLength) {
            return error(token, "name too long");
        }
        token.text.append(char(c));
    }
    if (!mayOpenBlock) {
        return token;
    }
    const bool isBegin = equalsIgnoringCase(token.text, "begin");
    if (!isBegin && !equalsIgnoringCase(token.text, "end")) {
        return token;
    }
    int c = get();
    while (isBlank(c)) {
        c = get();
    }
    if (c != ':') {
        // Without a colon the word is a plain name, for example the parameter END in "END=x"; the
        // blanks skipped on the way are not restored.
        unget(c);
        return token;
    }
    c = get();
    while (isBlank(c)) {
        c = get();
    }
    // One character more than a block name may have tells a longer name from a known one.
    QByteArray name;
    while (!isWordDelimiter(c) && name.size() <= MaxBlockNameLength) {
        name.append(char(c));
        c = get();
    }
    const Block block = name.size() <= MaxBlockNameLength ? blockNamed(name) : BlockNone;
    // The character that stopped the name goes back first, since it must be read again last.
    unget(c);
    if (block != BlockNone) {
        token.type = isBegin ? TokenBegin : TokenEndBlock;
        token.block = block;
        token.text.clear();
        return token;
    }
    // Any other name: an ordinary property called BEGIN or END, its ":" and value still ahead.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        // With "BEGIN:FOO" the pushes run O, O, F and then ":", so the next reads give ":FOO". The
        // cast keeps bytes above 127 from turning negative, which would read as the end of input.
        unget(static_cast<unsigned char>(name.at(i)));
    }
    unget(':');
    return token;
}

Lexer::Token Lexer::lexValues()
{
    Token token;
    token.line = m_line;
    const Mode encoding = innermostEncoding();
    int c = get();
    // BASE64 data may start on the next line, so a line feed ends the item only once the
    // data has been read.
    if (encoding == ModeBase64 && !m_base64Read) {
        if (c == EndOfInput) {
            token.type = TokenEnd;
            return token;
        }
        unget(c);
        // Set before reading, so the following call looks for the end of the item instead of more
        // data.
        m_base64Read = true;
        return readBase64(token);
    }
    // Quoted-printable text skips this part: its blanks and semicolons belong to the value, which
    // runs to the end of the line.
    if (encoding != ModeQuotedPrintable) {
        // Leading blanks belong to no value, and neither does a folded line break before it.
        for (;;) {
            if (isBlank(c)) {
                c = get();
                continue;
            }
            if (c == '\n') {
                const int following = get();
                if (isBlank(following)) {
                    c = get();
                    continue;
                }
                // Not a fold: the character goes back and c stays '\n', which ends the item below.
                unget(following);
            }
            break;
        }
        if (c == ';') {
            // A list may go on after a line break when the next line starts with a blank.
            int after = get();
            while (isBlank(after)) {
                after = get();
            }
            if (after == '\n') {
                const int following = get();
                if (isBlank(following)) {
                    int rest = get();
                    while (isBlank(rest)) {
                        rest = get();
                    }
                    // In "Doe;" followed by a line " John", the break and the blanks are gone by
                    // now and the next value starts at the J.
                    unget(rest);
                } else {
                    // The next line starts a new property, so both go back, the line feed on top,
                    // and the next call reports the line end.
                    unget(following);
                    unget('\n');
                }
            } else {
                unget(after);
            }
            token.type = TokenSemicolon;
            return token;
        }
    }
    if (c == '\n') {
        int following = get();
        // Blank lines after a property are folded into the one separator.
        while (following == '\n') {
            following = get();
        }
        unget(following);
        // The line feed is consumed here and not in lexNormal, so the next name has to be marked
        // as starting a line from here.
        m_atLineStart = true;
        token.type = TokenLineSep;
        return token;
    }
    if (c == EndOfInput) {
        token.type = TokenEnd;
        return token;
    }
    unget(c);
    return encoding == ModeQuotedPrintable ? readQuotedPrintable(token) : readPlainValue(token);
}

Lexer::Token Lexer::readPlainValue(Token token)
{
    token.type = TokenValue;
    for (;;) {
        const int c = get();
        if (c == EndOfInput) {
            break;
        }
        if (c == ';') {
            // Stays in the input so that lexValues reports it as a separator; a value directly
            // after it starts a new token.
            unget(c);
            break;
        }
        if (c == '\n') {
            const int following = get();
            if (isBlank(following)) {
                // The break and one blank, space or tab, become a single space: "Hello", a break
                // and " World" read as "Hello World". Further blanks are kept as text.
                token.text.append(' ');
                continue;
            }
            unget(following);
            unget('\n');
            break;
        }
        if (token.text.size() >= MaxValueLength) {
            return error(token, "value too long");
        }
        token.text.append(char(c));
    }
    return token;
}

Lexer::Token Lexer::readQuotedPrintable(Token token)
{
    token.type = TokenValue;
    for (;;) {
        if (token.text.size() >= MaxValueLength) {
            return error(token, "value too long");
        }
        const int c = get();
        if (c == EndOfInput) {
            break;
        }
        if (c == '\n') {
            unget(c);
            break;
        }
        if (c != '=') {
            token.text.append(char(c));
            continue;
        }
        const int first = get();
        if (first == '\n') {
            // Both characters vanish, so the text runs on with the next line.
            continue; // soft line break
        }
        const int high = hexValue(first);
        if (high < 0) {
            // Not an escape: the "=" stays as written and what follows is read as text.
            token.text.append('=');
            // Goes back because it may start an escape itself: "==41" reads as "=A".
            unget(first);
            continue;
        }
        const int second = get();
        const int low = hexValue(second);
        if (low < 0) {
            token.text.append('=');
            token.text.append(char(first));
            // The same holds for the second character: "=4=41" reads as "=4A".
            unget(second);
            continue;
        }
        // "=C3" gives 12 * 16 + 3 = 195, one byte; characters of several bytes are put together
        // from several escapes.
        token.text.append(char(high * 16 + low));
    }
    return token;
}

// At the start of a line: whether it reads "NAME:" or "NAME;" within the look-ahead window.
// BASE64 data never holds ":" or ";", so such a line ends the data even without a blank line.
bool Lexer::nextLineLooksLikeProperty()
{
    int seen[MaxPushBack];
    int count = 0;
    bool property = false;
    // Two places stay free in the push-back store, so that the caller can still return the line
    // feed after everything read here has gone back.
    while (count < MaxPushBack - 2) {
        const int c = get();
        seen[count++] = c;
        if (c == ':' || c == ';') {
            // A separator with no name in front of it does not make a property.
            property = count > 1;
            break;
        }
        const bool nameCharacter =
                isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!nameCharacter || (count == 1 && !isLetter(c))) {
            break;
        }
    }
    while (count > 0) {
        // Restores the input exactly, last character first, whatever the answer is.
        unget(seen[--count]);
    }
    return property;
}

Lexer::Token Lexer::readBase64(Token token)
{
    token.type = TokenValue;
    Base64Decoder decoder;
    bool failed = false;
    for (;;) {
        const int c = get();
        if (c == EndOfInput) {
            break;
        }
        if (isBlank(c)) {
            continue;
        }
        if (c == '\n') {
            const int following = get();
            // Only looked at: it is either more data or the start of a line that has to be
            // examined whole.
            unget(following);
            if (following == '\n' || following == EndOfInput) {
                break; // a blank line ends the data; its line feed ends the property
            }
            if (!isBlank(following) && nextLineLooksLikeProperty()) {
                // Gives lexValues the line feed it needs to end this property before the next name
                // is read. A line that starts with a blank is never tested, so it always continues
                // the data.
                unget('\n');
                break;
            }
            continue;
        }
        const int value = base64Value(c);
        // An "=" has no digit value but is padding, so it goes on to the decoder.
        if (value < 0 && c != '=') {
            failed = true;
            break;
        }
        if (!decoder.add(value, c == '=')) {
            reportError("out of memory while processing BASE64 data\n", m_line);
            failed = true;
            break;
        }
    }
    if (!failed && !decoder.finish()) {
        reportError("out of memory while processing BASE64 data\n", m_line);
        failed = true;
    }
    if (!failed) {
        // Marks the text as decoded bytes. The failure path leaves it unset, so empty but valid
        // data can be told from dropped data.
        token.raw = true;
        token.text = decoder.bytes;
        return token;
    }
    // The data is dropped; skip to a blank line or to the next line that reads like a property.
    for (;;) {
        // Reading resumes in the middle of the bad line, so the rest of that line is thrown away
        // before the next one is examined.
        int c = get();
        while (c != '\n' && c != EndOfInput) {
            c = get();
        }
        if (c == EndOfInput) {
            break;
        }
        const int following = get();
        if (following == '\n' || following == EndOfInput) {
            unget(following);
            // Both line feeds go back, so the next lexValues call sees a normal end of the
            // property and parsing stays in step.
            unget('\n');
            break;
        }
        unget(following);
        if (!isBlank(following) && nextLineLooksLikeProperty()) {
            unget('\n');
            break;
        }
    }
    token.text.clear();
    return token;
}

} // namespace VObjects
} // namespace Ordalis
