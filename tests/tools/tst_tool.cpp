// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs the build tree's ordalis tool on sample files and checks what it prints and answers.
#include "testutils.h"
#include "toolrunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace ToolTest;

// Checks the command-line tool from outside: each test starts it through run() and compares exit
// status, standard output and standard error. QtTest calls initTestCase() first, and a failure or
// skip there keeps the other tests from running. A function ending in _data fills a table, and its
// partner then runs once per row, fetching the columns by name, so names and types must agree
// between the two. The rows expect status 2 for unusable arguments or input, and 1 for problems
// found or output that cannot be written. The class has no fields, so tests pass nothing to each
// other.
class tst_Tool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void golden_data();
    void golden();
    void help_data();
    void help();
    void badArguments_data();
    void badArguments();
    void validateExitCodes_data();
    void validateExitCodes();
    void convertThenReload_data();
    void convertThenReload();
    void standardInput();
    void expandRfcExamples_data();
    void expandRfcExamples();
};

// Checks what the other tests rely on, so that a wrong setup gives one clear failure instead of
// one per row.
void tst_Tool::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(ORDALIS_TOOL)).isExecutable(), ORDALIS_TOOL);
    // QFINDTESTDATA gives an empty string when it finds nothing, and the tests would then run on
    // empty paths.
    QVERIFY(!dataDir().isEmpty());
    QVERIFY(!sampleCalendar().isEmpty());
    // Expected listings depend on zone rules. One well-known zone stands for the whole database,
    // and a skip at this point skips every test of the class.
    if (!QTimeZone(QByteArrayLiteral("America/New_York")).isValid()) {
        QSKIP("no time-zone data on this machine");
    }
}

// Each case is a command line in NAME.args (run in tests/data/tools/, one line; '#' starts a
// comment, "exit N" names the exit status when it is not 0) and what it prints, in
// NAME.expected.txt.
void tst_Tool::golden_data()
{
    // golden() fetches columns named "input" (the .args file) and "expected" (the text file), so
    // the rows have to provide both.
    OrdalisTest::addGoldenRows(QStringLiteral("tools"), QStringLiteral(".args"),
                               QStringLiteral(".txt"));
}

// Runs the command line of one .args file and compares its output with the stored text. Standard
// error must be empty, even for a case that expects a non-zero status.
void tst_Tool::golden()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QStringList arguments;
    int exitCode = 0;
    // The order of lines does not matter: "exit 1" may stand before or after the command. If there
    // are several command lines, the last one replaces the others.
    for (const QByteArray &raw : readFile(input).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith("exit ")) {
            exitCode = line.mid(5).toInt();
            continue;
        }
        // Splits at spaces with no quoting, so an argument that contains a space cannot be written
        // in an .args file.
        arguments = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // A file with nothing but comments, or one that could not be read, ends here instead of
    // running the tool without arguments.
    QVERIFY2(!arguments.isEmpty(), qPrintable(input));
    // Running in the directory of the .args file lets cases use relative names, which keeps
    // machine-dependent paths out of the expected text.
    const Result result = run(arguments, QByteArray(), QFileInfo(input).absolutePath());
    QCOMPARE(QString::fromUtf8(result.err), QString());
    QCOMPARE(result.exitCode, exitCode);
    // Setting the variable, even to an empty value, rewrites the stored text from this run. This
    // comes after the checks of standard error and status, so a run that fails those leaves the
    // file alone. The inner QFile closes at the end of the block, and the comparison below then
    // reads the new text.
    if (qEnvironmentVariableIsSet("ORDALIS_UPDATE_GOLDEN")) {
        QFile file(expected);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(result.out);
    }
    QFile file(expected);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(expected));
    // Compared line by line, so that a failure names the first line that differs.
    const QStringList got = QString::fromUtf8(result.out).split(QLatin1Char('\n'));
    const QStringList want = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Stops at the shorter list, as at() must not go past the end. With 5 lines printed and 7
    // wanted, five pairs are compared here and the size check after the loop fails.
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i) {
        QCOMPARE(got.at(i), want.at(i));
    }
    QCOMPARE(got.size(), want.size());
}

// Lists 21 rows: three for the tool as a whole and three for each of six commands.
void tst_Tool::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("overview") << QStringList{QStringLiteral("--help")}
                              << QStringLiteral("Usage: ordalis COMMAND [options] [arguments]");
    QTest::newRow("help-word") << QStringList{QStringLiteral("help")}
                               << QStringLiteral("Usage: ordalis COMMAND [options] [arguments]");
    // The macro has to expand to a string literal, because it is joined to the text before it at
    // compile time.
    QTest::newRow("version") << QStringList{QStringLiteral("--version")}
                             << QStringLiteral("ordalis " ORDALIS_VERSION);
    // Each command gets three spellings that must answer alike, for example "agenda --help",
    // "agenda -h" and "help agenda". A new command needs its name added here to be covered.
    for (const char *command : {"agenda", "convert", "validate", "expand", "freebusy", "info"}) {
        const QString name = QString::fromLatin1(command);
        QTest::addRow("%s--help", command) << QStringList{name, QStringLiteral("--help")}
                                           << QStringLiteral("Usage: ordalis ") + name;
        QTest::addRow("%s-h", command) << QStringList{name, QStringLiteral("-h")}
                                       << QStringLiteral("Usage: ordalis ") + name;
        QTest::addRow("help-%s", command) << QStringList{QStringLiteral("help"), name}
                                          << QStringLiteral("Usage: ordalis ") + name;
    }
}

// Help that was asked for is a success: it goes to standard output with status 0, while the
// "nothing" row of badArguments_data() expects status 2 for a call without arguments.
void tst_Tool::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    const QStringList lines = QString::fromUtf8(result.out).split(QLatin1Char('\n'));
    // Only the start is compared, since a command's usage line may go on with its options. split()
    // returns at least one element, so first() is valid even for empty output.
    QVERIFY(lines.first().startsWith(firstLine));
    for (const QString &line : lines) {
        // Keeps help readable on a terminal 80 columns wide. The size counts characters of the
        // decoded text, not bytes of UTF-8.
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
}

// Each row holds a command line, the status it must end with and a part of the message it must
// print. The rows go through the general errors first, then through the commands one by one.
void tst_Tool::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString team = sampleCalendar();
    // Splits a literal at its spaces. The calendar's path is appended separately in the rows
    // below, because a source directory may have a space in its name and would be torn apart here.
    const auto args = [](const char *text) {
        return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    QTest::newRow("nothing") << QStringList() << 2 << QStringLiteral("Usage: ordalis COMMAND");
    QTest::newRow("unknown-command")
            << args("calendar x.ics") << 2 << QStringLiteral("unknown command 'calendar'");
    QTest::newRow("unknown-global-option")
            << args("--frobnicate") << 2 << QStringLiteral("unknown option '--frobnicate'");
    QTest::newRow("help-unknown") << args("help calendar") << 2
                                  << QStringLiteral("unknown command 'calendar'");
    QTest::newRow("agenda-no-file") << args("agenda") << 2 << QStringLiteral("missing arguments");
    QTest::newRow("agenda-two-files")
            << (args("agenda") << team << team) << 2 << QStringLiteral("unexpected argument");
    QTest::newRow("agenda-unknown-option")
            << (args("agenda --weeks 2") << team) << 2 << QStringLiteral("Unknown option 'weeks'");
    // The option stands last, after the file. In front of it, the option would take the file name
    // as its value and a different error would follow.
    QTest::newRow("agenda-missing-value")
            << (QStringList{QStringLiteral("agenda"), team} << QStringLiteral("--from")) << 2
            << QStringLiteral("Missing value after '--from'");
    // The form is right but there is no month 13, so checking the pattern alone would not be
    // enough. The next row has a real day in the wrong form.
    QTest::newRow("agenda-bad-date") << (args("agenda --from 2027-13-01") << team) << 2
                                     << QStringLiteral("--from needs a date");
    QTest::newRow("agenda-date-form") << (args("agenda --from 04.01.2027") << team) << 2
                                      << QStringLiteral("--from needs a date");
    // The end is just one day before the start, the smallest range that runs backwards.
    QTest::newRow("agenda-to-before-from")
            << (args("agenda --from 2027-01-04 --to 2027-01-03") << team) << 2
            << QStringLiteral("--to is before --from");
    QTest::newRow("agenda-to-and-days")
            << (args("agenda --from 2027-01-04 --to 2027-01-05 --days 2") << team) << 2
            << QStringLiteral("either --to or --days");
    QTest::newRow("agenda-days-zero")
            << (args("agenda --days 0") << team) << 2 << QStringLiteral("--days needs a number");
    QTest::newRow("agenda-days-huge") << (args("agenda --days 99999999") << team) << 2
                                      << QStringLiteral("--days needs a number");
    QTest::newRow("agenda-days-text")
            << (args("agenda --days two") << team) << 2 << QStringLiteral("--days needs a number");
    // Repeating an option is an error; neither the first nor the last value wins silently.
    QTest::newRow("agenda-twice") << (args("agenda --days 2 --days 3") << team) << 2
                                  << QStringLiteral("given more than once");
    QTest::newRow("agenda-unknown-zone") << (args("agenda --tz Mars/Olympus_Mons") << team) << 2
                                         << QStringLiteral("unknown time zone 'Mars/Olympus_Mons'");
    // Qt would look such an id up as a path below the zone directory.
    QTest::newRow("agenda-zone-path") << (args("agenda --tz ../../../../dev/zero") << team) << 2
                                      << QStringLiteral("unknown time zone");
    // Relative names are looked up in the sample directory, where run() starts the tool, so a file
    // of this name must not be added there.
    QTest::newRow("agenda-missing-file") << args("agenda no-such-file.ics") << 2
                                         << QStringLiteral("no-such-file.ics: no such file");
    QTest::newRow("agenda-directory")
            << args("agenda .") << 2 << QStringLiteral("ordalis: .: is a directory");
    // A device never ends: it is refused, not read.
    QTest::newRow("agenda-device")
            << args("agenda /dev/zero") << 2 << QStringLiteral("/dev/zero: is not a regular file");
    QTest::newRow("agenda-not-calendar") << args("agenda garbage.txt") << 2
                                         << QStringLiteral("garbage.txt: is not a calendar file");
    QTest::newRow("convert-one-argument")
            << (args("convert") << team) << 2 << QStringLiteral("missing arguments");
    // The one row with status 1: the arguments and the input are good, and only writing the result
    // fails. The target directory must not exist on the test machine.
    QTest::newRow("convert-unwritable")
            << (args("convert") << team << QStringLiteral("/nonexistent-dir/out.ics")) << 1
            << QStringLiteral("/nonexistent-dir/out.ics: cannot be written");
    QTest::newRow("validate-nothing")
            << args("validate") << 2 << QStringLiteral("missing arguments");
    QTest::newRow("expand-no-start")
            << args("expand FREQ=DAILY") << 2 << QStringLiteral("--start is required");
    QTest::newRow("expand-bad-start") << args("expand FREQ=DAILY --start tomorrow") << 2
                                      << QStringLiteral("--start needs a date-time");
    // The date is valid and the hour 25 is not, so the time has to be checked as well.
    QTest::newRow("expand-bad-time") << args("expand FREQ=DAILY --start 2027-01-04T25:00:00") << 2
                                     << QStringLiteral("--start needs a date-time");
    QTest::newRow("expand-bad-rule") << args("expand FREQ=FORTNIGHTLY --start 2027-01-04") << 2
                                     << QStringLiteral("'FREQ=FORTNIGHTLY' is not a recurrence "
                                                       "rule");
    QTest::newRow("expand-no-freq") << args("expand COUNT=3 --start 2027-01-04") << 2
                                    << QStringLiteral("is not a recurrence rule");
    QTest::newRow("expand-count-zero") << args("expand FREQ=DAILY --start 2027-01-04 --count 0")
                                       << 2 << QStringLiteral("--count needs a number");
    // Together with the zero above this tests both ends of the range: 100001 must be refused, so
    // the largest accepted count is 100000 or lower.
    QTest::newRow("expand-count-huge")
            << args("expand FREQ=DAILY --start 2027-01-04 --count 100001") << 2
            << QStringLiteral("--count needs a number");
    QTest::newRow("expand-bad-until") << args("expand FREQ=DAILY --start 2027-01-04 --until soon")
                                      << 2 << QStringLiteral("--until needs a date-time");
    QTest::newRow("freebusy-bad-range")
            << (args("freebusy --from 2027-01-04 --to 2027-01-01") << team) << 2
            << QStringLiteral("--to is before --from");
    QTest::newRow("info-missing-file") << args("info nowhere.ics") << 2
                                       << QStringLiteral("ordalis: nowhere.ics: no such file");
}

// Standard output must stay empty, so an error cannot be taken for a result by whatever reads the
// output. The message is searched for as a part, which leaves room for a prefix or a usage hint
// around it.
void tst_Tool::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
}

// The "reports" column says whether problems are expected on standard output. It is separate from
// the status because status 2 occurs both with and without them.
void tst_Tool::validateExitCodes_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("reports");
    const QString team = sampleCalendar();
    QTest::newRow("clean") << QStringList{team} << 0 << false;
    // The same clean result is expected from the other input formats, not just from iCalendar.
    QTest::newRow("clean-vcalendar") << QStringList{QStringLiteral("team.vcs")} << 0 << false;
    QTest::newRow("clean-xcal") << QStringList{QStringLiteral("team.xml")} << 0 << false;
    QTest::newRow("problems") << QStringList{QStringLiteral("problems.ics")} << 1 << true;
    QTest::newRow("problems-vcalendar") << QStringList{QStringLiteral("problems.vcs")} << 1 << true;
    QTest::newRow("clean-and-problems")
            << QStringList{team, QStringLiteral("problems.ics")} << 1 << true;
    QTest::newRow("missing") << QStringList{QStringLiteral("missing.ics")} << 2 << false;
    QTest::newRow("not-a-calendar") << QStringList{QStringLiteral("garbage.txt")} << 2 << false;
    // An unreadable file outweighs the problems of the others, which are still reported.
    QTest::newRow("problems-and-missing")
            << QStringList{QStringLiteral("problems.ics"), QStringLiteral("missing.ics")} << 2
            << true;
    // The missing file comes first here, and the clean one after it must not bring the status back
    // to 0.
    QTest::newRow("missing-and-clean")
            << QStringList{QStringLiteral("missing.ics"), team} << 2 << false;
}

// Checks that the two streams keep apart: problems found in a calendar go to standard output,
// files that cannot be used go to standard error.
void tst_Tool::validateExitCodes()
{
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(bool, reports);
    const Result result = run(QStringList{QStringLiteral("validate")} + files);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(!result.out.isEmpty(), reports);
    // Problems name their file, with the line where it is known.
    static const QRegularExpression problem(QStringLiteral("^[^:]+(:\\d+)?: .+$"));
    // A line such as "problems.ics:4: text" matches, and so does "problems.ics: text" without a
    // number. The name part ends at the first colon. The empty piece after the last newline is
    // skipped.
    for (const QByteArray &line : result.out.split('\n')) {
        if (!line.isEmpty()) {
            QVERIFY2(problem.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        }
    }
    // Standard error has text exactly when the status is 2. Problems alone, with status 1, must
    // leave it empty.
    QCOMPARE(result.err.isEmpty(), exitCode != 2);
}

// Each row names a file and the first day to list. That day has to suit the file's events, because
// the test wants more than five lines in the 45 days from there.
void tst_Tool::convertThenReload_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("from");
    QTest::newRow("icalendar") << sampleCalendar() << QStringLiteral("2027-01-01");
    QTest::newRow("icalendar-edge-cases")
            << dataFile(QStringLiteral("edge.ics")) << QStringLiteral("2030-02-25");
    QTest::newRow("vcalendar") << dataFile(QStringLiteral("team.vcs"))
                               << QStringLiteral("2027-01-01");
    QTest::newRow("xcal") << dataFile(QStringLiteral("team.xml")) << QStringLiteral("2027-01-01");
}

// What the converted file lists is what the original lists, and it is clean iCalendar.
void tst_Tool::convertThenReload()
{
    QFETCH(QString, input);
    QFETCH(QString, from);
    // A new directory for each row means that the output file cannot be left over from an earlier
    // one. It is removed with its contents when the test returns.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("converted.ics"));
    const Result converted = run({QStringLiteral("convert"), input, output});
    QCOMPARE(converted.err, QByteArray());
    QCOMPARE(converted.exitCode, 0);
    QVERIFY(readFile(output).startsWith("BEGIN:VCALENDAR"));
    // No file with a trailing "~" may remain beside the result.
    QVERIFY(!QFile::exists(output + QLatin1Char('~')));

    // The listings below share these options, so they can be compared byte for byte. A fixed start
    // and zone keep the result independent of today's date and the machine's own zone. From
    // 2030-02-25, 45 days reach to 2030-04-10, past the change to summer time in Berlin.
    const QStringList range{QStringLiteral("--from"), from,
                            QStringLiteral("--days"), QStringLiteral("45"),
                            QStringLiteral("--tz"),   QStringLiteral("Europe/Berlin"),
                            QStringLiteral("--json")};
    const Result before = run(QStringList{QStringLiteral("agenda"), input} + range);
    const Result after = run(QStringList{QStringLiteral("agenda"), output} + range);
    QCOMPARE(before.exitCode, 0);
    QCOMPARE(after.exitCode, 0);
    // Two empty listings would also be equal, so at least six lines are required before the
    // comparison means anything.
    QVERIFY(before.out.count('\n') > 5);
    QCOMPARE(after.out, before.out);

    const Result info = run({QStringLiteral("info"), output});
    QCOMPARE(info.exitCode, 0);
    QVERIFY2(info.out.contains("Format:     iCalendar 2.0\n"), info.out.constData());
    // The validate command prints nothing for a clean file, so empty output and status 0 belong
    // together.
    const Result validated = run({QStringLiteral("validate"), output});
    QCOMPARE(validated.out, QByteArray());
    QCOMPARE(validated.exitCode, 0);

    // Standard output gets the same calendar, and the converted file converts to it again.
    for (const QString &source : {input, output}) {
        // As a target, "-" means standard output. For the original this is the same conversion by
        // another way out; for the converted file it is a second conversion, which must not lose
        // anything either.
        const Result toOut = run({QStringLiteral("convert"), source, QStringLiteral("-")});
        QCOMPARE(toOut.exitCode, 0);
        QVERIFY(toOut.out.startsWith("BEGIN:VCALENDAR"));
        const Result reread =
                run(QStringList{QStringLiteral("agenda"), QStringLiteral("-")} + range, toOut.out);
        // The text just captured went back in through standard input, so this compares the whole
        // round trip with the listing of the original.
        QCOMPARE(reread.out, before.out);
    }
}

// Takes each command that is given "-" through one case, covering success, unusable input and a
// calendar with problems.
void tst_Tool::standardInput()
{
    const QByteArray text = readFile(sampleCalendar());
    const QStringList range{QStringLiteral("--from"), QStringLiteral("2027-01-04"),
                            QStringLiteral("--days"), QStringLiteral("14"),
                            QStringLiteral("--tz"),   QStringLiteral("Europe/Berlin")};
    const Result fromFile = run(QStringList{QStringLiteral("agenda"), sampleCalendar()} + range);
    const Result fromInput =
            run(QStringList{QStringLiteral("agenda"), QStringLiteral("-")} + range, text);
    QCOMPARE(fromInput.exitCode, 0);
    // The listing must not depend on where the calendar came from, so it cannot mention its
    // source.
    QCOMPARE(fromInput.out, fromFile.out);

    // This command does name its source, and shows fixed words where a file name would stand.
    const Result info = run({QStringLiteral("info"), QStringLiteral("-")}, text);
    QVERIFY(info.out.startsWith("File:       standard input\n"));
    // The input is vCalendar and "-" has no file extension to go by, so the format has to be found
    // from the content.
    const Result converted =
            run({QStringLiteral("convert"), QStringLiteral("-"), QStringLiteral("-")},
                readFile(dataFile(QStringLiteral("team.vcs"))));
    QCOMPARE(converted.exitCode, 0);
    QVERIFY(converted.out.contains("SUMMARY:Team stand-up"));

    // Input that is no calendar gets the same status as such a file, with "standard input" in the
    // message.
    const Result garbage = run({QStringLiteral("agenda"), QStringLiteral("-")}, "not a calendar\n");
    QCOMPARE(garbage.exitCode, 2);
    QVERIFY2(garbage.err.contains("ordalis: standard input: "), garbage.err.constData());
    const Result problems = run({QStringLiteral("validate"), QStringLiteral("-")},
                                readFile(dataFile(QStringLiteral("problems.ics"))));
    QCOMPARE(problems.exitCode, 1);
    // Line numbers count from the start of the piped text, just as they do for a file.
    QVERIFY(problems.out.startsWith("standard input:4: "));
}

// Turns each line of the examples file, one JSON object, into one row per rule. The columns carry
// the rule, its start, its zone, the expected occurrences and whether that list is the whole set.
void tst_Tool::expandRfcExamples_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("complete");
    QFile file(QFINDTESTDATA("../data/recurrence/rfc5545-rrule-examples.jsonl"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    int rows = 0;
    while (!file.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(file.readLine()).object();
        // A blank line, or one that does not parse, gives an empty object and is passed over. The
        // row count at the end notices if too many are lost this way.
        if (o.isEmpty()) {
            continue;
        }
        QStringList listed;
        for (const QJsonValue &v : o.value(QLatin1String("listed")).toArray()) {
            listed.append(v.toString());
        }
        const QJsonArray rules = o.value(QLatin1String("rrules")).toArray();
        // Several rules in one example are alternatives for the same set.
        for (qsizetype i = 0; i < rules.size(); ++i) {
            const QString rule = rules.at(i).toString();
            // Each rule starts from its own copy, since the trimming below must not shorten the
            // list for the other rules of the example.
            QStringList expected = listed;
            // One example prints an occurrence past its own UTC UNTIL: the rule ends there.
            static const QRegularExpression until(QStringLiteral("UNTIL=(\\d{8}T\\d{6}Z)"));
            const QRegularExpressionMatch m = until.match(rule);
            if (m.hasMatch()) {
                const QDateTime end = QDateTime::fromString(m.captured(1),
                                                            QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
                // The Z is matched as a plain letter, so the parsed value counts as local time.
                // Taking its date and time over into UTC gives the instant that is meant:
                // 19971224T000000Z becomes midnight UTC, whatever the machine's zone.
                const QDateTime endUtc(end.date(), end.time(), QTimeZone::utc());
                expected.erase(std::remove_if(expected.begin(), expected.end(),
                                              [&](const QString &s) {
                                                  // Only later occurrences are removed. One that falls
                                                  // exactly on the limit stays, as UNTIL includes its
                                                  // own instant.
                                                  return QDateTime::fromString(s, Qt::ISODate)
                                                          > endUtc;
                                              }),
                               expected.end());
            }
            // The index keeps row names distinct when an example has several rules: they end in
            // -0, -1 and so on. The cast is needed because %d takes an int and qsizetype may be
            // wider.
            QTest::addRow("%s-%d", qPrintable(o.value(QLatin1String("id")).toString()), int(i))
                    << rule << o.value(QLatin1String("dtstart")).toString()
                    << o.value(QLatin1String("tzid")).toString() << expected
                    << o.value(QLatin1String("complete")).toBool();
            ++rows;
        }
    }
    // Without this, a file that opens but yields few rows would let the test pass having checked
    // almost nothing.
    QVERIFY(rows > 30);
}

// Asks the tool for a limited number of occurrences and expects exactly the listed ones, in the
// same order.
void tst_Tool::expandRfcExamples()
{
    QFETCH(QString, rule);
    QFETCH(QString, start);
    QFETCH(QString, zone);
    QFETCH(QStringList, listed);
    QFETCH(bool, complete);
    // One more than listed for a complete example: the rule must end there.
    const int count = int(listed.size()) + (complete ? 1 : 0);
    const Result result =
            run({QStringLiteral("expand"), rule, QStringLiteral("--start"), start,
                 QStringLiteral("--tz"), zone, QStringLiteral("--count"), QString::number(count)});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // Skipping empty parts drops the piece after the final newline, which would otherwise count as
    // one more occurrence.
    QCOMPARE(QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), listed);
}

// Supplies main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_Tool)
#include "tst_tool.moc"
