// SPDX-License-Identifier: LGPL-2.1-or-later
// The frame every command of the tool shares: its exit codes, its output, the parsing of its
// arguments and its help.
#ifndef ORDALIS_TOOL_COMMAND_H
#define ORDALIS_TOOL_COMMAND_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace OrdalisTool {

/** What the process answers: success, problems found, or a file that cannot be read. */
enum ExitCode {
    ExitSuccess = 0,
    ExitProblems = 1,
    ExitUnreadable = 2,
    // Wrong usage shares its code with an unreadable file: both mean nothing was looked at.
    ExitUsage = 2,
};

/** @p text broken into lines of at most 79 columns; lines after the first are indented. */
QString wrap(const QString &text, int indent = 0);

/** Writes UTF-8 text to standard output. */
void writeOut(const QString &text);
/** Writes UTF-8 text to standard error. */
void writeErr(const QString &text);
/** Flushes standard output; false (with a message) when it could not be written. */
bool finishOutput();

/** "ordalis: FILE: message" on standard error; "-" is named "standard input". */
void reportFileError(const QString &file, const QString &message);
/** How a file argument is named in messages. */
QString displayName(const QString &file);

/**
 * One command's argument parser and help. parse() handles --help and wrong usage itself; the
 * command runs only when it returns no exit code.
 */
class CommandLine
{
public:
    CommandLine(const QString &command, const QString &synopsis, const QString &description);

    void addOption(const QCommandLineOption &option);
    void addPositional(const QString &name, const QString &description, const QString &syntax);
    /** The zone option shared by the commands that read times: "--tz ZONE". */
    void addZoneOption(const QString &description);
    /** The range options shared by agenda and freebusy: --from, --to and --days. */
    void addRangeOptions();

    /**
     * Parses @p arguments (the command name first). Returns an exit code when the command must
     * not run: 0 after printing its help, ExitUsage after reporting wrong usage.
     */
    std::optional<int> parse(const QStringList &arguments, int minPositional, int maxPositional);

    bool isSet(const QString &name) const;
    QString value(const QString &name) const;
    QStringList positional() const;

    /** Reports wrong usage on standard error and returns ExitUsage. */
    int usageError(const QString &message) const;
    QString helpText() const;

    /**
     * The zone of --tz, or the system zone without it. Reports wrong usage and returns
     * nothing for an unknown zone.
     */
    std::optional<QTimeZone> zone() const;

    /**
     * The half-open range [from 00:00, to + 1 day 00:00) in @p zone from --from, --to and
     * --days (default: today and the next 7 days). Reports wrong usage and returns nothing
     * when the options are malformed or contradict each other.
     */
    std::optional<std::pair<QDateTime, QDateTime>> range(const QTimeZone &zone) const;

private:
    QString m_command;
    QString m_synopsis;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
};

/**
 * Collects the library's warnings while it lives (from any thread); they are not shown. The
 * vCalendar and xCal readers say what they skip only there.
 */
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList warnings() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous;
};

/** A YYYY-MM-DD date, or an invalid date. */
QDate parseIsoDate(const QString &text);

/**
 * A date or date-time given on the command line, ISO 8601 in its extended or basic form
 * ("1997-09-02T09:00:00", "19970902T090000Z", "1997-09-02T09:00-04:00", "1997-09-02"). A
 * reading without offset is taken in @p zone. Invalid for anything else; @p dateOnly tells
 * whether only a date was given.
 */
QDateTime parseCommandDateTime(const QString &text, const QTimeZone &zone, bool *dateOnly);

/**
 * Makes @p zone the process's local time, so that floating times (kept as local time by the
 * library) are read in it. Call before anything is loaded.
 */
void useAsLocalTime(const QTimeZone &zone);

/** The midnight that starts @p date in @p zone (the first moment of the day in a gap). */
QDateTime startOfDay(const QDate &date, const QTimeZone &zone);

/** "2024-06-03T09:00:00+02:00": @p dt in @p zone, with its offset ("+00:00" for UTC). */
QString isoDateTime(const QDateTime &dt, const QTimeZone &zone);
/** "2024-06-03". */
QString isoDate(const QDate &date);
/** @p text as a JSON string, quotes included. */
QString jsonString(const QString &text);
/** @p text on one line: line breaks and other control characters become spaces. */
QString oneLine(const QString &text);

} // namespace OrdalisTool

#endif
