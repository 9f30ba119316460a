// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_VOBJECTLEXER_P_H
#define ORDALIS_VOBJECTLEXER_P_H

#include <QByteArray>

class QIODevice;

namespace Ordalis {
namespace VObjects {

/**
 * Splits vCalendar/vCard text into tokens. Every line end (CR LF, LF CR, CR, LF) reads as one
 * line feed. Outside values the lexer gives names, ":", ";", "=" and the BEGIN/END of the four
 * known blocks; in values mode (pushed by the parser after ":") it gives values, ";" and line
 * ends, decoding quoted-printable or BASE64 when such a mode lies below the values mode.
 *
 * Every buffer is bounded: push-back, the mode stack and the length of a token. Hitting a
 * bound gives an error token, never an overflow.
 */
class Lexer
{
public:
    enum TokenType {
        TokenEnd, // end of input
        TokenError, // a character no token starts with, or a bound hit; message says which
        TokenId,
        TokenColon,
        TokenSemicolon,
        TokenEq,
        TokenBegin,
        TokenEndBlock,
        TokenValue,
        TokenLineSep,
    };
    enum Block {
        BlockNone,
        BlockVCard,
        BlockVCalendar,
        BlockVEvent,
        BlockVTodo,
    };
    enum Mode {
        ModeNormal,
        ModeVCard,
        ModeVCal,
        ModeVEvent,
        ModeVTodo,
        ModeValues,
        ModeBase64,
        ModeQuotedPrintable,
    };

    struct Token
    {
        TokenType type = TokenEnd;
        Block block = BlockNone; // TokenBegin, TokenEndBlock
        QByteArray text; // TokenId, TokenValue
        bool raw = false; // TokenValue: decoded BASE64 bytes
        int line = 1; // line the token starts on
        bool startsLine = false; // first token of its line (outside values)
        const char *message = nullptr; // TokenError
    };

    static constexpr int MaxPushBack = 64;
    static constexpr int MaxModeDepth = 10;
    static constexpr int MaxBlockNameLength = 32;
    static constexpr qsizetype MaxWordLength = 8192;
    static constexpr qsizetype MaxValueLength = qsizetype(64) << 20;

    Lexer(const char *data, qsizetype size);
    explicit Lexer(QIODevice *device);
    Lexer(const Lexer &) = delete;
    Lexer &operator=(const Lexer &) = delete;

    Token next();

    /** False (and a reported error) when the stack is full; the push is then ignored. */
    bool pushMode(Mode mode);
    /** Does nothing on an empty stack. */
    void popMode();
    int modeDepth() const { return m_modeDepth; }
    /** Pops down to @p depth entries. */
    void restoreModeDepth(int depth);

    /** The next word is a parameter value: it may start with any character. */
    void expectParameterValue() { m_parameterValue = true; }

    /** Error recovery: drops the input up to and including the next line feed. */
    void skipLine();

    int line() const { return m_line; }

private:
    static constexpr int EndOfInput = -1;
    static constexpr qsizetype ChunkSize = 64 * 1024;

    int rawNext();
    int rawPeek();
    bool fill();
    int get();
    /** False when the push-back buffer is full; the character is then lost. */
    bool unget(int c);

    Token lexNormal();
    Token lexValues();
    Token readWord(Token token, bool mayOpenBlock);
    Token readPlainValue(Token token);
    Token readQuotedPrintable(Token token);
    Token readBase64(Token token);
    bool nextLineLooksLikeProperty();
    Mode innermostEncoding() const;
    Token error(Token token, const char *message);

    // Input: a memory buffer, or a device read in chunks into m_buffer.
    const char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_pos = 0;
    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    bool m_deviceAtEnd = false;

    int m_pushBack[MaxPushBack];
    int m_pushBackCount = 0;
    bool m_pushBackOverflow = false;

    Mode m_modes[MaxModeDepth];
    int m_modeDepth = 0;

    int m_line = 1;
    bool m_atLineStart = true;
    bool m_parameterValue = false;
    bool m_base64Read = false;
};

} // namespace VObjects
} // namespace Ordalis

#endif
