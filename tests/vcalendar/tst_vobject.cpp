// SPDX-License-Identifier: LGPL-2.1-or-later
// The vObject parser as hostile-input code: trees of the forms real files use, the repairs
// of broken text, and the bounds of every buffer, table and stack.

#include "vobject/vobject_p.h"
#include "vobjectdump.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Ordalis::VObjects;
using OrdalisTest::dumpTree;

namespace {

// Shared by the whole test case: parse() empties the list before it parses and collectError()
// fills it. It therefore describes the last parse only, and a test must compare it before it
// parses again. devices() installs the handler itself and so clears the list itself.
QByteArrayList parseErrors;

// Gets nothing but the message, with no context pointer, which is why the list it fills is a
// file-level variable. The QByteArray copies the text, so an entry does not depend on how long the
// message lives.
void collectError(const char *message)
{
    parseErrors.append(QByteArray(message));
}

// Parses @p text and gives the tree's dump; the errors reported go to parseErrors.
QByteArray parse(const QByteArray &text)
{
    // Held until the function returns: the error handler and the string table are shared state, so
    // installing, parsing, dumping and clearing have to form one unit.
    Lock lock(&mutex());
    parseErrors.clear();
    setParseErrorHandler(collectError);
    VObject *first = parseVObjectsFromMemory(text.constData(), text.size());
    // Taken out before the dump, so that parseErrors holds what the parse reported and nothing
    // later.
    setParseErrorHandler(nullptr);
    // The dump copies everything it needs, and must come before the list is freed. A null list
    // gives an empty dump, which is what "event-outside-calendar" expects.
    const QByteArray dump = dumpTree(first);
    freeVObjectList(first);
    clearStringTable();
    return dump;
}

QByteArray calendar(const QByteArray &eventLines)
{
    return "BEGIN:VCALENDAR\nBEGIN:VEVENT\n" + eventLines + "END:VEVENT\nEND:VCALENDAR\n";
}

// The counterpart of calendar() for the expected tree. Event properties lie at depth 2, so their
// lines in @p eventDump start with four spaces, and the lines of their parameters with six.
QByteArray calendarDump(const QByteArray &eventDump)
{
    return "VCALENDAR\n  VEVENT\n" + eventDump;
}

} // namespace

// Qt Test runs the private slots in the order of declaration; a slot ending in _data fills the
// table for the slot of the same name without the suffix, which then runs once per row.
class tst_VObject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trees_data();
    void trees();
    void lineEnds_data();
    void lineEnds();
    void recovery_data();
    void recovery();
    void bounds_data();
    void bounds();
    void base64Padding_data();
    void base64Padding();
    void stringTable();
    void clearingKeepsLiveTrees();
    void deepGroupingIsFreed();
    void manyBlocks();
    void wideStrings();
    void accessors();
    void devices();
};

void tst_VObject::trees_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tree");

    // The group nearest to the name is the outer node: for A.B.DTSTART, B hangs below the property
    // and A below B.
    QTest::newRow("grouping") << calendar("A.B.DTSTART:19990501T090000\n")
                              << calendarDump("    DTSTART = w\"19990501T090000\"\n"
                                              "      Grouping = s\"B\"\n"
                                              "        Grouping = s\"A\"\n");
    // The encoded =0D and =0A become U+2029 and U+2028, while the "=" at the line end vanishes
    // together with the line end: "next=" and "more" give "nextmore".
    QTest::newRow("quoted-printable-soft-break")
            << calendar("DESCRIPTION;ENCODING=QUOTED-PRINTABLE:Line=0D=0Anext=\nmore\n")
            << calendarDump("    DESCRIPTION = w\"Line\\u{2029}\\u{2028}nextmore\"\n"
                            "      ENCODING = s\"QUOTED-PRINTABLE\"\n");
    // Outlook writes lower-case escapes; "=" that starts no escape stays as written.
    QTest::newRow("quoted-printable-lower-case")
            << calendar("SUMMARY;QP:Team=e2=80=99s =3d=3D\n")
            << calendarDump("    SUMMARY = w\"Team\\u{e2}\\u{80}\\u{99}s ==\"\n"
                            "      QUOTED-PRINTABLE\n");
    // None of the three "=" is followed by two hexadecimal digits: "=%" and "=G1" fail at the
    // first, and "=4" meets the line end after one.
    QTest::newRow("quoted-printable-stray-equals")
            << calendar("SUMMARY;QP:50=% =G1 =4\n")
            << calendarDump("    SUMMARY = w\"50=% =G1 =4\"\n      QUOTED-PRINTABLE\n");
    QTest::newRow("quoted-printable-keeps-semicolons")
            << calendar("SUMMARY;QP:a;b\n")
            << calendarDump("    SUMMARY = w\"a;b\"\n      QUOTED-PRINTABLE\n");
    // The fields are named by position. The fourth is DISPLAYSTRING for DALARM, but AUDIOCONTENT
    // for AALARM in the next row.
    QTest::newRow("alarm-fields")
            << calendar("DALARM:19960415T235000;PT5M;2;Wake up\n")
            << calendarDump("    DALARM\n      RUNTIME = w\"19960415T235000\"\n"
                            "      SNOOZETIME = w\"PT5M\"\n      REPEATCOUNT = w\"2\"\n"
                            "      DISPLAYSTRING = w\"Wake up\"\n");
    // An empty field still counts as a position but adds no node: with the second and third empty,
    // ring.wav is still the fourth. A fifth field has no name left and becomes the value of the
    // property itself.
    QTest::newRow("alarm-empty-fields")
            << calendar("AALARM:19960415T235000;;;ring.wav;extra\n")
            << calendarDump("    AALARM = w\"extra\"\n      RUNTIME = w\"19960415T235000\"\n"
                            "      AUDIOCONTENT = w\"ring.wav\"\n");
    // The empty field between the two semicolons is dropped, so A;B;;C comes back as A;B;C.
    QTest::newRow("values-joined")
            << calendar("CATEGORIES:A;B;;C\n") << calendarDump("    CATEGORIES = w\"A;B;C\"\n");
    // The line end after ";" does not end the list when the next line starts with a space, and
    // that space is not part of the next field.
    QTest::newRow("list-continued")
            << calendar("CATEGORIES:A;\n B\n") << calendarDump("    CATEGORIES = w\"A;B\"\n");
    // Inside a value only the line end is removed and the space stays: "Hello" and " world" give
    // "Hello world". Right after the colon, as in the next row, the space goes too.
    QTest::newRow("folded") << calendar("SUMMARY:Hello\n world\n")
                            << calendarDump("    SUMMARY = w\"Hello world\"\n");
    QTest::newRow("folded-at-value-start")
            << calendar("SUMMARY:\n Hello\n") << calendarDump("    SUMMARY = w\"Hello\"\n");
    // Block and property names come out in upper case whatever the file uses, so later lookups and
    // dumps see one spelling.
    QTest::newRow("lower-case-blocks")
            << QByteArray("begin:vcalendar\nbegin:vtodo\nsummary:x\nend:vtodo\nend:vcalendar\n")
            << QByteArray("VCALENDAR\n  VTODO\n    SUMMARY = w\"x\"\n");
    // The last END must close its block at the end of the input as well as at a line end, without
    // an error.
    QTest::newRow("no-final-line-end") << QByteArray("BEGIN:VCALENDAR\nVERSION:1.0\nEND:VCALENDAR")
                                       << QByteArray("VCALENDAR\n  VERSION = w\"1.0\"\n");
    QTest::newRow("byte-order-mark") << QByteArray("\xef\xbb\xbf"
                                                   "BEGIN:VCALENDAR\nVERSION:1.0\nEND:VCALENDAR\n")
                                     << QByteArray("VCALENDAR\n  VERSION = w\"1.0\"\n");
    // An empty value stays empty: the next line is a property of its own.
    QTest::newRow("empty-value") << calendar("LOCATION:\nDTSTART:19990501T090000\n")
                                 << calendarDump(
                                            "    LOCATION\n    DTSTART = w\"19990501T090000\"\n");
    // Parameter values are kept as byte strings (s) and the property's value as a wide string (w).
    // A parameter without "=" becomes a node with no value at all.
    QTest::newRow("parameters")
            << calendar("ATTENDEE;ROLE=owner;RSVP;X-N=1;ENCODING=8BIT:Jo\n")
            << calendarDump("    ATTENDEE = w\"Jo\"\n      ROLE = s\"owner\"\n      RSVP\n"
                            "      X-N = s\"1\"\n      ENCODING = s\"8BIT\"\n");
    // Short names are replaced by the full ones: cid by CONTENT-ID, and qp, here as a parameter's
    // value, by QUOTED-PRINTABLE. The value must still switch the decoding on, which turns a=41
    // into aA.
    QTest::newRow("parameter-names-canonical")
            << calendar("summary;cid=x;encoding=qp:a=41\n")
            << calendarDump("    SUMMARY = w\"aA\"\n      CONTENT-ID = s\"x\"\n"
                            "      ENCODING = s\"QUOTED-PRINTABLE\"\n");
    // With "=" and nothing after it, the parameter holds an empty string, shown as s"". That is
    // not the same as a bare parameter, whose line has no value.
    QTest::newRow("parameter-empty-value")
            << calendar("SUMMARY;CHARSET=:x\n")
            << calendarDump("    SUMMARY = w\"x\"\n      CHARSET = s\"\"\n");
    // The group SGVs gives "Hel" and bG8= gives "lo", across the folded line. The blank line ends
    // the data, and the parser adds DATASIZE with the number of decoded bytes, 5.
    QTest::newRow("base64") << calendar("ATTACH;ENCODING=BASE64:SGVs\n bG8=\n\nSUMMARY:x\n")
                            << calendarDump(
                                       "    ATTACH = raw:48656c6c6f\n      ENCODING = s\"BASE64\"\n"
                                       "      DATASIZE = #5\n    SUMMARY = w\"x\"\n");
    // Without the blank line, a line that reads like a property still ends the data.
    QTest::newRow("base64-no-blank-line")
            << calendar("ATTACH;BASE64:SGVsbG8=\nSUMMARY:x\n")
            << calendarDump("    ATTACH = raw:48656c6c6f\n      BASE64\n      DATASIZE = #5\n"
                            "    SUMMARY = w\"x\"\n");
    // One bad character costs the whole value: the property stays without data and without
    // DATASIZE. The rest is skipped up to the blank line, so "more data" is not taken for a
    // property, and trees() also demands that no error is reported.
    QTest::newRow("base64-invalid-character")
            << calendar("ATTACH;BASE64:SGV*sbG8=\nmore data\n\nSUMMARY:x\n")
            << calendarDump("    ATTACH\n      BASE64\n    SUMMARY = w\"x\"\n");
    // BEGIN opens a block only for names the parser knows. For another name, BEGIN and END are
    // ordinary properties of the block around them, and this END must not close the calendar.
    QTest::newRow("begin-other-name")
            << QByteArray("BEGIN:VCALENDAR\nBEGIN:VTIMEZONE\nEND:VTIMEZONE\nEND:VCALENDAR\n")
            << QByteArray("VCALENDAR\n  BEGIN = w\"VTIMEZONE\"\n  END = w\"VTIMEZONE\"\n");
    // The same rule for a name of 40 characters: it has to arrive whole as the property's value.
    const QByteArray longName(40, 'V');
    QTest::newRow("begin-long-name")
            << QByteArray("BEGIN:VCALENDAR\nBEGIN:" + longName + "\nEND:VCALENDAR\n")
            << QByteArray("VCALENDAR\n  BEGIN = w\"" + longName + "\"\n");
    // The parts of N are named by position like the alarm fields, here F and G, and the property
    // itself keeps no value.
    QTest::newRow("vcard") << QByteArray("BEGIN:VCARD\nN:Doe;John\nEND:VCARD\n")
                           << QByteArray("VCARD\n  N\n    F = w\"Doe\"\n    G = w\"John\"\n");
    // Each calendar is a root of its own; dumpTree() follows the list of roots, so both start at
    // depth 0.
    QTest::newRow("several-calendars")
            << QByteArray("BEGIN:VCALENDAR\nA:1\nEND:VCALENDAR\nBEGIN:VCALENDAR\nB:2\n"
                          "END:VCALENDAR\n")
            << QByteArray("VCALENDAR\n  A = w\"1\"\nVCALENDAR\n  B = w\"2\"\n");
}

void tst_VObject::trees()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tree);
    QCOMPARE(parse(text), tree);
    // Makes each row above a check for silence too: the odd forms listed there are accepted input,
    // not repaired errors.
    QCOMPARE(parseErrors, QByteArrayList());
}

// Each row joins the same lines with another line end. The LF row repeats the text that lineEnds()
// takes as its measure, so it can differ only if a parse leaves something behind for the next one.
void tst_VObject::lineEnds_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("LF CR") << QByteArray("\n\r");
    QTest::newRow("CR") << QByteArray("\r");
    QTest::newRow("LF") << QByteArray("\n");
}

void tst_VObject::lineEnds()
{
    QFETCH(QByteArray, lineEnd);
    // Chosen for the places where a line end matters: a fold, a quoted-printable soft break, an
    // empty value and the block lines. A two-character line end counted as two lines would break
    // the fold or the soft break.
    const QByteArrayList lines = {"BEGIN:VCALENDAR", "BEGIN:VEVENT",      "SUMMARY:Hello",
                                  " world",          "DESCRIPTION;QP:a=", "b=0D=0A",
                                  "LOCATION:",       "END:VEVENT",        "END:VCALENDAR"};
    const QByteArray expected = parse(lines.join('\n') + '\n');
    // The measure itself is checked first. Without this, a parser that failed the same way on both
    // texts would pass the comparison below.
    QVERIFY(expected.contains("SUMMARY = w\"Hello world\""));
    QVERIFY(expected.contains("DESCRIPTION = w\"ab\\u{2029}\\u{2028}\""));
    QCOMPARE(parse(lines.join(lineEnd) + lineEnd), expected);
}

void tst_VObject::recovery_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<QByteArrayList>("errors");

    // The tree most rows must still give: the damage costs the bad line, not the properties around
    // it.
    const QByteArray event = "VCALENDAR\n  VEVENT\n    SUMMARY = w\"kept\"\n";
    QTest::newRow("bad-line-in-event") << calendar("DTSTART 19990501\nSUMMARY:kept\n") << event
                                       << QByteArrayList{"invalid character at line 3"};
    QTest::newRow("name-without-colon") << calendar("BROKEN\nSUMMARY:kept\n") << event
                                        << QByteArrayList{"syntax error at line 4"};
    QTest::newRow("stray-characters")
            << calendar("SUMMARY:kept\n1234 junk\n\x01\n") << event
            << QByteArrayList{"invalid character at line 4", "invalid character at line 5"};
    QTest::newRow("junk-around-calendars")
            << QByteArray("garbage: here\nBEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:kept\n"
                          "END:VEVENT\nEND:VCALENDAR\n\x1a")
            << event << QByteArrayList{"syntax error at line 1", "invalid character at line 7"};
    // Both blocks are still open at the end of the input. They are closed with what they hold, and
    // with one error for the two, not one each.
    QTest::newRow("truncated") << QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:kept\n")
                               << event << QByteArrayList{"syntax error at line 4"};
    // A "=" at the very end of the input has no line end to join, so it stays in the value as
    // written.
    QTest::newRow("truncated-after-equals") << QByteArray("BEGIN:VCALENDAR\nX;QP:a=")
                                            << QByteArray("VCALENDAR\n  X = w\"a=\"\n"
                                                          "    QUOTED-PRINTABLE\n")
                                            << QByteArrayList{"syntax error at line 2"};
    QTest::newRow("truncated-mid-value")
            << QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:kept") << event
            << QByteArrayList{"syntax error at line 3"};
    // END:VCALENDAR closes the open event as well as the calendar, at the cost of one error.
    QTest::newRow("event-never-ended")
            << QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:kept\nEND:VCALENDAR\n") << event
            << QByteArrayList{"syntax error at line 4"};
    // A BEGIN:VEVENT inside an open event ends that event first. The two become siblings, and
    // nothing is nested or lost.
    QTest::newRow("event-after-unended-event")
            << QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:kept\nBEGIN:VEVENT\n"
                          "SUMMARY:second\nEND:VEVENT\nEND:VCALENDAR\n")
            << QByteArray(event + "  VEVENT\n    SUMMARY = w\"second\"\n")
            << QByteArrayList{"syntax error at line 4"};
    // The same repair one level up: the second calendar becomes the next root in the list, not a
    // child of the first.
    QTest::newRow("calendar-after-unended-calendar")
            << QByteArray("BEGIN:VCALENDAR\nA:1\nBEGIN:VCALENDAR\nB:2\nEND:VCALENDAR\n")
            << QByteArray("VCALENDAR\n  A = w\"1\"\nVCALENDAR\n  B = w\"2\"\n")
            << QByteArrayList{"syntax error at line 3"};
    // An END that matches no open block is skipped and leaves the calendar open, so A:1 still
    // belongs to it.
    QTest::newRow("stray-end") << QByteArray("BEGIN:VCALENDAR\nEND:VEVENT\nA:1\nEND:VCALENDAR\n")
                               << QByteArray("VCALENDAR\n  A = w\"1\"\n")
                               << QByteArrayList{"syntax error at line 2"};
    // Without a calendar around it the event gives no root at all, and each of its three lines is
    // reported by itself.
    QTest::newRow("event-outside-calendar")
            << QByteArray("BEGIN:VEVENT\nA:1\nEND:VEVENT\n") << QByteArray()
            << QByteArrayList{"syntax error at line 1", "syntax error at line 2",
                              "syntax error at line 3"};
}

void tst_VObject::recovery()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tree);
    QFETCH(QByteArrayList, errors);
    QCOMPARE(parse(text), tree);
    // Compares number, order and line of the messages, so a repair that reports one fault twice
    // fails here even when the tree is right.
    QCOMPARE(parseErrors, errors);
}

void tst_VObject::bounds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<QByteArrayList>("errors");

    // Each encoding parameter pushes a lexer mode; the stack holds ten.
    QByteArray manyEncodings = "SUMMARY";
    // Twelve is past the ten places whatever the stack holds beforehand.
    for (int i = 0; i < 12; ++i) {
        manyEncodings += ";QP";
    }
    // The property is given up after the overflow errors. The next line shows that the stack was
    // emptied: if a quoted-printable mode were left over, a=41 would be read as aA.
    QTest::newRow("mode-stack-full")
            << calendar(manyEncodings + ":x\nLOCATION:a=41\n")
            << calendarDump("    LOCATION = w\"a=41\"\n")
            << (QByteArrayList(5, "lexical context stack overflow at line 3")
                << "syntax error at line 3");
    // Modes pushed by one line's parameters end with that line.
    QTest::newRow("modes-end-with-line")
            << calendar("SUMMARY;QP;QP;BASE64;QP:a=41\nLOCATION:a=41\n")
            << calendarDump("    SUMMARY = w\"aA\"\n      QUOTED-PRINTABLE\n"
                            "      QUOTED-PRINTABLE\n      BASE64\n      QUOTED-PRINTABLE\n"
                            "    LOCATION = w\"a=41\"\n")
            << QByteArrayList();
    // An END with an unknown name, here 32 characters long, stays a property, and the
    // END:VCALENDAR after it must still be recognized.
    const QByteArray name32(32, 'X');
    QTest::newRow("block-name-32")
            << QByteArray("BEGIN:VCALENDAR\nEND:" + name32 + "\nEND:VCALENDAR\n")
            << QByteArray("VCALENDAR\n  END = w\"" + name32 + "\"\n") << QByteArrayList();
    // "begin" looks ahead; what it reads is put back, within the push-back buffer.
    QTest::newRow("begin-look-ahead")
            << QByteArray("BEGIN:VCALENDAR\nbegin  :   " + QByteArray(33, 'Y')
                          + ";x:y\n"
                            "END:VCALENDAR\n")
            << QByteArray("VCALENDAR\n  begin = w\"" + QByteArray(33, 'Y') + ";x:y\"\n")
            << QByteArrayList();
    // Only the line with the 10000-character name is lost, with a single error; reading resumes at
    // the next line.
    QTest::newRow("name-too-long") << calendar(QByteArray(10000, 'N') + ":x\nSUMMARY:kept\n")
                                   << calendarDump("    SUMMARY = w\"kept\"\n")
                                   << QByteArrayList{"name too long at line 3"};
}

void tst_VObject::bounds()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tree);
    QFETCH(QByteArrayList, errors);
    QCOMPARE(parse(text), tree);
    QCOMPARE(parseErrors, errors);
}

// Each row gives encoded text and the bytes it must decode to; the test builds the expected tree
// from the bytes.
void tst_VObject::base64Padding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("one-group") << QByteArray("QUJD") << QByteArray("ABC");
    QTest::newRow("padded") << QByteArray("QQ==") << QByteArray("A");
    // Padding ends a group, not the data: QQ== gives A, and decoding goes on with QUI= for AB.
    QTest::newRow("padded-twice") << QByteArray("QQ==QUI=") << QByteArray("AAB");
    QTest::newRow("padding-then-full") << QByteArray("QQ==QUJD") << QByteArray("AABC");
    // A group of nothing but padding is valid and decodes to zero bytes: the node still has a raw
    // value, with a DATASIZE of 0.
    QTest::newRow("only-padding") << QByteArray("====") << QByteArray();
    // The last group may lack its padding: QUJD gives ABC, and the two characters RA still carry
    // the eight bits of D.
    QTest::newRow("incomplete-group") << QByteArray("QUJDRA") << QByteArray("ABCD");
    // Spaces, tabs and folded line ends may fall inside a group and do not count towards its four
    // characters.
    QTest::newRow("spread-out") << QByteArray("Q U\n J\tD") << QByteArray("ABC");
}

void tst_VObject::base64Padding()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, bytes);
    // The empty line after the data is needed to end it, so that END:VCALENDAR is not read as more
    // base64.
    const QByteArray tree = parse("BEGIN:VCALENDAR\nX;BASE64:" + data + "\n\nEND:VCALENDAR\n");
    QCOMPARE(tree,
             "VCALENDAR\n  X = raw:" + bytes.toHex() + "\n    BASE64\n    DATASIZE = #"
                     + QByteArray::number(bytes.size()) + '\n');
}

void tst_VObject::stringTable()
{
    // This test calls the parser directly, because parse() would clear the string table and upset
    // the counts compared here.
    Lock lock(&mutex());
    // The counts are compared with this start value and not with zero, so entries that exist
    // already do no harm.
    const int before = stringTableSize();
    // The bucket is a sum over unsigned bytes: high bytes must not give a negative index.
    const char *high = internString("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4");
    const char *mixed = internString("Abc");
    // Case differs only in the first byte, which has no weight: the same entry.
    QCOMPARE(internString("abc"), mixed);
    QCOMPARE(QByteArray(mixed), QByteArray("Abc"));
    // Three strings were interned but only two entries added, since "abc" found the entry of "Abc"
    // and kept its spelling.
    QCOMPARE(stringTableSize(), before + 2);
    // Released twice because it was interned twice, as "Abc" and as "abc": the entry goes only
    // with its last user.
    releaseString(mixed);
    releaseString(mixed);
    releaseString(high);
    QCOMPARE(stringTableSize(), before);

    const QByteArray text = "BEGIN:VCALENDAR\nX-A:1\nx-a:2\nEND:VCALENDAR\n";
    VObject *tree = parseVObjectsFromMemory(text.constData(), text.size());
    QVERIFY(tree);
    QVERIFY(stringTableSize() > before);
    freeVObjectList(tree);
    // No clearStringTable() before this: freeing the tree must by itself release each name the
    // parse interned, including X-A, which two properties share.
    QCOMPARE(stringTableSize(), before);
}

void tst_VObject::clearingKeepsLiveTrees()
{
    Lock lock(&mutex());
    // A name that no other test uses, so that the two trees below are what keeps it in the table.
    const QByteArray text = calendar("X-ONLY-HERE:1\n");
    // Both trees come from the same text and share their names. Freeing the second must give up
    // its own uses only, and clearing must then spare what the first still holds.
    VObject *kept = parseVObjectsFromMemory(text.constData(), text.size());
    VObject *other = parseVObjectsFromMemory(text.constData(), text.size());
    freeVObjectList(other);
    clearStringTable();
    // The first tree's names are still in use and must have survived.
    QCOMPARE(dumpTree(kept), calendarDump("    X-ONLY-HERE = w\"1\"\n"));
    freeVObjectList(kept);
    clearStringTable();
}

void tst_VObject::deepGroupingIsFreed()
{
    QByteArray name;
    // Each "g." adds one level of nesting below the property, so the tree becomes a chain of 4000
    // nodes.
    for (int i = 0; i < 4000; ++i) {
        name += "g.";
    }
    const QByteArray text = calendar(name + "SUMMARY:x\n");
    Lock lock(&mutex());
    VObject *tree = parseVObjectsFromMemory(text.constData(), text.size());
    // The calls can be nested without a check between them, since findProperty() gives null for a
    // null object; a missing event shows up in the QVERIFY below.
    VObject *summary = findProperty(findProperty(tree, "VEVENT"), "SUMMARY");
    QVERIFY(summary);
    int depth = 0;
    // Walked with a loop and not compared through dumpTree(), which would recurse once for each of
    // the 4000 levels.
    for (VObject *group = findProperty(summary, "Grouping"); group;
         group = findProperty(group, "Grouping")) {
        ++depth;
    }
    QCOMPARE(depth, 4000);
    // The point of the test: freeing has to get through the whole chain without running out of
    // stack.
    freeVObjectList(tree);
    clearStringTable();
}

void tst_VObject::manyBlocks()
{
    // A grammar run on a fixed-size parser stack fails on a calendar of some hundreds of
    // blocks (libical's vCalendar parser stops at about 480); the blocks here just follow
    // each other.
    QByteArray text = "BEGIN:VCALENDAR\n";
    for (int i = 0; i < 3000; ++i) {
        text += "BEGIN:VEVENT\nUID:" + QByteArray::number(i) + "\nEND:VEVENT\n";
    }
    text += "END:VCALENDAR\n";
    Lock lock(&mutex());
    VObject *tree = parseVObjectsFromMemory(text.constData(), text.size());
    QVERIFY(tree);
    int events = 0;
    // Visits the direct children of the calendar only, so the UID properties inside the events are
    // not counted.
    VPropertyIterator it(tree);
    while (it.hasNext()) {
        // The qualified name is required: inside a member function of a QObject class, plain
        // objectName would find QObject::objectName().
        events += QByteArray(Ordalis::VObjects::objectName(it.next())) == "VEVENT" ? 1 : 0;
    }
    QCOMPARE(events, 3000);
    freeVObjectList(tree);
    clearStringTable();
}

void tst_VObject::wideStrings()
{
    // CR and LF become U+2029 and U+2028. The last two bytes are not valid UTF-8 and must map one
    // to one to U+00FF and U+0080, since no character set is applied here.
    const QByteArray bytes("a\r\nb\xff\x80");
    const std::u32string wide = toWideString(bytes);
    QCOMPARE(wide, std::u32string(U"a\u2029\u2028b\u00ff\u0080"));
    QCOMPARE(fromWideString(wide), bytes);
    // Going back keeps the low byte of a unit: U+0141 becomes 0x41, "A". The round trip is exact
    // for units that come from bytes, not for any wide string.
    QCOMPARE(fromWideString(U"\u0141x"), QByteArray("Ax"));
}

void tst_VObject::accessors()
{
    Lock lock(&mutex());
    // Two properties whose names differ only in case, to tell the first match from the last, and a
    // one-byte attachment closed by its blank line.
    const QByteArray text = calendar("SUMMARY:one\nsummary:two\nATTACH;BASE64:QQ==\n\n");
    VObject *tree = parseVObjectsFromMemory(text.constData(), text.size());
    VObject *event = findProperty(tree, "vevent");
    QVERIFY(event);
    QCOMPARE(QByteArray(Ordalis::VObjects::objectName(event)), QByteArray("VEVENT"));
    // The first match in insertion order; names compare case-insensitively.
    VObject *summary = findProperty(event, "Summary");
    QCOMPARE(fromWideString(wideStringValue(summary)), QByteArray("one"));

    QByteArrayList names;
    VPropertyIterator it(event);
    while (it.hasNext()) {
        names.append(Ordalis::VObjects::objectName(it.next()));
    }
    QCOMPARE(names, (QByteArrayList{"SUMMARY", "SUMMARY", "ATTACH"}));
    // Calling next() after the end gives null and does not run past the last property.
    QCOMPARE(it.next(), nullptr);

    // Only a wide value reads as a wide string, whatever else the node holds.
    VObject *attach = findProperty(event, "ATTACH");
    VObject *size = findProperty(attach, "DATASIZE");
    QCOMPARE(valueKind(size), VULongValue);
    QCOMPARE(wideStringValue(size), nullptr);
    QCOMPARE(anyValue(size), nullptr);
    QCOMPARE(wideStringValue(attach), nullptr);
    QCOMPARE(valueKind(attach), VRawValue);
    // The QByteArray is built without a length and reads up to a zero byte, so this also requires
    // one right after the single raw byte.
    QCOMPARE(QByteArray(static_cast<const char *>(anyValue(attach))), QByteArray("A"));
    QCOMPARE(findProperty(nullptr, "X"), nullptr);
    QCOMPARE(wideStringValue(nullptr), nullptr);

    // The name is looked up in another case afterwards, so an added property must be found the
    // same way as a parsed one. Its line end has to survive the way through the wide form and
    // back.
    VObject *extra = addWideProperty(event, "X-NEW", "line\nend");
    QCOMPARE(findProperty(event, "x-new"), extra);
    QCOMPARE(valueBytes(extra), QByteArray("line\nend"));
    freeVObjectList(tree);
    clearStringTable();
}

void tst_VObject::devices()
{
    const QByteArray text = "BEGIN:VCALENDAR\nVERSION:1.0\nEND:VCALENDAR\n";
    Lock lock(&mutex());

    QBuffer buffer;
    buffer.setData("prefix" + text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Six bytes, the length of "prefix": parsing must begin at the device's current position and
    // not at its start.
    buffer.seek(6);
    VObject *tree = parseVObjectsFromFile(&buffer);
    QCOMPARE(dumpTree(tree), QByteArray("VCALENDAR\n  VERSION = w\"1.0\"\n"));
    freeVObjectList(tree);

    // Nothing readable: the device is put back where the parse started.
    QBuffer junk;
    junk.setData("0123456789 no calendar here");
    QVERIFY(junk.open(QIODevice::ReadOnly));
    junk.seek(3);
    QCOMPARE(parseVObjectsFromFile(&junk), nullptr);
    // The parse started at 3, so putting the device back means 3 and not 0.
    QCOMPARE(junk.pos(), 3);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.vcs"));
    parseErrors.clear();
    setParseErrorHandler(collectError);
    QCOMPARE(parseVObjectsFromFileName(missing), nullptr);
    // A directory is a path that exists but has no content to parse; it must give null like the
    // missing file.
    QCOMPARE(parseVObjectsFromFileName(dir.path()), nullptr);
    // A device that never ends is not read.
    QCOMPARE(parseVObjectsFromFileName(QStringLiteral("/dev/zero")), nullptr);
    setParseErrorHandler(nullptr);
    // Only the first message is compared: it belongs to the missing file, the first one tried. The
    // name appears in the local 8-bit encoding, and the message ends with a line end.
    QCOMPARE(parseErrors.value(0), "can't open file '" + missing.toLocal8Bit() + "' for reading\n");
    clearStringTable();
}

QTEST_GUILESS_MAIN(tst_VObject)
#include "tst_vobject.moc"
