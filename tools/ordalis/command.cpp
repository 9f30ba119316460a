// SPDX-License-Identifier: LGPL-2.1-or-later
#include "command.h"

#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace OrdalisTool {

namespace {

// A range longer than this is a typing error rather than an agenda anyone reads.
constexpr qint64 MaxRangeDays = 36600;

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Writes by length, so a null character in the text does not cut it short. The result is not
    // looked at here; for standard output, finishOutput finds a failure through the stream's error
    // flag.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QMutex captureMutex;
// Shared by every LogCapture, since a Qt message handler is a plain function without an object. It
// is null while nothing is captured, and captureMutex guards each access.
QStringList *capturedWarnings = nullptr;

} // namespace

LogCapture::LogCapture()
{
    const QMutexLocker lock(&captureMutex);
    // The list exists before the handler is installed, so the first message already has a place to
    // go.
    capturedWarnings = new QStringList;
    m_previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    // The old handler returns first, so that new messages stop coming here. A call already under
    // way in another thread then finds either the list or, after the lock, a null pointer.
    qInstallMessageHandler(m_previous);
    const QMutexLocker lock(&captureMutex);
    delete capturedWarnings;
    capturedWarnings = nullptr;
}

QStringList LogCapture::warnings() const
{
    const QMutexLocker lock(&captureMutex);
    // Hands out a copy made under the lock, so the caller can walk through it while other threads
    // go on logging.
    return capturedWarnings ? *capturedWarnings : QStringList();
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker lock(&captureMutex);
    // Keeps warnings of this one category. Other messages are dropped while the capture lasts, as
    // nothing is passed on to the previous handler.
    if (capturedWarnings && type == QtWarningMsg && context.category
        && qstrcmp(context.category, "vt.ordalis") == 0) {
        capturedWarnings->append(message);
    }
}

QString wrap(const QString &text, int indent)
{
    constexpr qsizetype Width = 79;
    QString out;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 stands for the space before the word. A word longer than the width is not split:
        // it gets a line of its own that runs over.
        if (!line.isEmpty() && line.size() + 1 + word.size() > Width) {
            out += line + QLatin1Char('\n');
            // The indent applies from the second line on. With 7, continued lines stand under the
            // text that follows "Usage: ".
            line = QString(indent, QLatin1Char(' '));
        }
        // A line that holds nothing but its indent takes the first word without a further space.
        if (!line.trimmed().isEmpty()) {
            line += QLatin1Char(' ');
        }
        line += word;
    }
    return out + line + QLatin1Char('\n');
}

void writeOut(const QString &text)
{
    writeTo(stdout, text);
}

void writeErr(const QString &text)
{
    writeTo(stderr, text);
}

bool finishOutput()
{
    // Output may sit in the buffer until now, so the flush can be the first call to fail, for
    // example on a full disk. The error flag covers writes that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        writeErr(QStringLiteral("ordalis: cannot write standard output: %1\n")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

QString displayName(const QString &file)
{
    return file == QLatin1String("-") ? QStringLiteral("standard input") : file;
}

void reportFileError(const QString &file, const QString &message)
{
    writeErr(QStringLiteral("ordalis: %1: %2\n").arg(displayName(file), message));
}

CommandLine::CommandLine(const QString &command, const QString &synopsis,
                         const QString &description)
    : m_command(command),
      m_synopsis(synopsis),
      m_help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
             QStringLiteral("Shows this help."))
{
    m_parser.setApplicationDescription(description);
    // Makes "-tz" mean the same as "--tz"; Qt's default would take it as the two short options t
    // and z.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOption(m_help);
}

void CommandLine::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
}

void CommandLine::addPositional(const QString &name, const QString &description,
                                const QString &syntax)
{
    m_parser.addPositionalArgument(name, description, syntax);
}

void CommandLine::addZoneOption(const QString &description)
{
    // The name must stay the one that zone() asks for.
    addOption(QCommandLineOption(QStringLiteral("tz"), description, QStringLiteral("ZONE")));
}

void CommandLine::addRangeOptions()
{
    // range() looks these three options up by name and supplies the defaults itself, so names and
    // help texts have to change together with it.
    addOption(QCommandLineOption(QStringLiteral("from"),
                                 QStringLiteral("First day of the range (default: today)."),
                                 QStringLiteral("YYYY-MM-DD")));
    addOption(QCommandLineOption(QStringLiteral("to"),
                                 QStringLiteral("Last day of the range, included (default: the "
                                                "first day and the next 7 days)."),
                                 QStringLiteral("YYYY-MM-DD")));
    addOption(QCommandLineOption(QStringLiteral("days"),
                                 QStringLiteral("Number of days in the range, instead of --to."),
                                 QStringLiteral("N")));
}

// Returns an exit code when the command is to stop, and nullopt when it is to go on. As Qt's
// parser expects, the first argument is the program name and is skipped. A negative maxPositional
// means no upper limit.
std::optional<int> CommandLine::parse(const QStringList &arguments, int minPositional,
                                      int maxPositional)
{
    if (!m_parser.parse(arguments)) {
        return usageError(m_parser.errorText());
    }
    // Comes before the argument counts, so that --help works without the required arguments.
    if (m_parser.isSet(m_help)) {
        writeOut(helpText());
        return finishOutput() ? ExitSuccess : ExitProblems;
    }
    const qsizetype count = m_parser.positionalArguments().size();
    if (count < minPositional) {
        return usageError(QStringLiteral("missing arguments"));
    }
    if (maxPositional >= 0 && count > maxPositional) {
        // Positions start at 0, so the entry at maxPositional is the first surplus one: with a
        // limit of 1, "a b" reports 'b'.
        return usageError(QStringLiteral("unexpected argument '%1'")
                                  .arg(m_parser.positionalArguments().at(maxPositional)));
    }
    // A value given twice is a slip that must not pass silently as one of them.
    for (const QString &name : m_parser.optionNames()) {
        if (m_parser.values(name).size() > 1) {
            return usageError(QStringLiteral("option '%1' given more than once").arg(name));
        }
    }
    return std::nullopt;
}

bool CommandLine::isSet(const QString &name) const
{
    return m_parser.isSet(name);
}

QString CommandLine::value(const QString &name) const
{
    return m_parser.value(name);
}

QStringList CommandLine::positional() const
{
    return m_parser.positionalArguments();
}

int CommandLine::usageError(const QString &message) const
{
    // One arg() call with all values fills the places in a single pass, so a "%3" typed by the
    // user and quoted in the message stays as it is.
    writeErr(QStringLiteral("ordalis %1: %2\nUsage: %3\nTry 'ordalis %1 --help' for more.\n")
                     .arg(m_command, message, m_synopsis));
    return ExitUsage;
}

QString CommandLine::helpText() const
{
    // Qt's usage line names the executable by its path and lists no command, and its
    // description is not wrapped: both are written here, Qt's option table follows.
    const QString qtHelp = m_parser.helpText();
    const qsizetype options = qtHelp.indexOf(QLatin1String("\nOptions:"));
    // If Qt's text has no such heading, the help ends after the description.
    return wrap(QStringLiteral("Usage: ") + m_synopsis, 7) + QLatin1Char('\n')
            + wrap(m_parser.applicationDescription())
            + (options >= 0 ? qtHelp.mid(options) : QString());
}

// On nullopt the message has already been written, so the caller has nothing to report.
std::optional<QTimeZone> CommandLine::zone() const
{
    if (!isSet(QStringLiteral("tz"))) {
        return QTimeZone::systemTimeZone();
    }
    const QByteArray id = value(QStringLiteral("tz")).toUtf8();
    // Only listed ids: Qt looks any other id up as a path below the zone directory.
    if (id == "UTC") {
        return QTimeZone::utc();
    }
    // Built once, on the first call that gets this far; the list is long and later calls reuse it.
    static const QList<QByteArray> available = QTimeZone::availableTimeZoneIds();
    if (!available.contains(id)) {
        usageError(QStringLiteral("unknown time zone '%1'").arg(QString::fromUtf8(id)));
        return std::nullopt;
    }
    const QTimeZone zone(id);
    if (!zone.isValid()) {
        usageError(QStringLiteral("unknown time zone '%1'").arg(QString::fromUtf8(id)));
        return std::nullopt;
    }
    return zone;
}

// Gives a half-open range: the start belongs to it and the end does not. From 2024-03-01 with
// --days 3, the last day is 2024-03-03 and the end is the start of 2024-03-04. On nullopt the
// reason has been written.
std::optional<std::pair<QDateTime, QDateTime>> CommandLine::range(const QTimeZone &zone) const
{
    // Today is taken in the requested zone, which can be a different date from the one in the
    // system's zone.
    QDate from = QDateTime::currentDateTime().toTimeZone(zone).date();
    if (isSet(QStringLiteral("from"))) {
        from = parseIsoDate(value(QStringLiteral("from")));
        if (!from.isValid()) {
            usageError(QStringLiteral("--from needs a date as YYYY-MM-DD, not '%1'")
                               .arg(value(QStringLiteral("from"))));
            return std::nullopt;
        }
    }
    // The last day is included, so the default covers 8 days.
    QDate to = from.addDays(7);
    if (isSet(QStringLiteral("to")) && isSet(QStringLiteral("days"))) {
        usageError(QStringLiteral("give either --to or --days, not both"));
        return std::nullopt;
    }
    if (isSet(QStringLiteral("to"))) {
        to = parseIsoDate(value(QStringLiteral("to")));
        if (!to.isValid()) {
            usageError(QStringLiteral("--to needs a date as YYYY-MM-DD, not '%1'")
                               .arg(value(QStringLiteral("to"))));
            return std::nullopt;
        }
        if (to < from) {
            usageError(QStringLiteral("--to is before --from"));
            return std::nullopt;
        }
    } else if (isSet(QStringLiteral("days"))) {
        bool ok = false;
        const qint64 days = value(QStringLiteral("days")).toLongLong(&ok);
        if (!ok || days < 1 || days > MaxRangeDays) {
            usageError(QStringLiteral("--days needs a number from 1 to %1, not '%2'")
                               .arg(MaxRangeDays)
                               .arg(value(QStringLiteral("days"))));
            return std::nullopt;
        }
        to = from.addDays(days - 1);
    }
    // daysTo counts steps between days, one less than the days covered. A range of 36600 days
    // gives 36599 and passes; one more day is refused. This also bounds --to, which has no check
    // of its own length.
    if (from.daysTo(to) >= MaxRangeDays) {
        usageError(QStringLiteral("the range is longer than %1 days").arg(MaxRangeDays));
        return std::nullopt;
    }
    const QDateTime start = startOfDay(from, zone);
    const QDateTime end = startOfDay(to.addDays(1), zone);
    if (!start.isValid() || !end.isValid()) {
        usageError(QStringLiteral("the range lies outside the dates this tool handles"));
        return std::nullopt;
    }
    return std::make_pair(start, end);
}

QDate parseIsoDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // Year 0 and the years after 9999 have no ISO form of this shape.
    return date.year() >= 1 ? date : QDate();
}

QDateTime parseCommandDateTime(const QString &text, const QTimeZone &zone, bool *dateOnly)
{
    // Both patterns number their groups alike, so the code below need not know which one matched.
    // Separators cannot be mixed: "2024-03-05T0930" fits neither.
    static const QRegularExpression extended(
            QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2})(?::(\\d{2}))?(Z|[+-]"
                           "\\d{2}:\\d{2})?)?$"));
    static const QRegularExpression basic(QStringLiteral(
            "^(\\d{4})(\\d{2})(\\d{2})(?:T(\\d{2})(\\d{2})(\\d{2})?(Z|[+-]\\d{4})?)?$"));
    QRegularExpressionMatch match = extended.match(text);
    if (!match.hasMatch()) {
        match = basic.match(text);
    }
    *dateOnly = false;
    if (!match.hasMatch()) {
        return {};
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid() || date.year() < 1) {
        return {};
    }
    // Group 4 is the hour. Without it the text was a bare date, which stands for the start of that
    // day in the zone.
    if (!match.hasCaptured(4)) {
        *dateOnly = true;
        return startOfDay(date, zone);
    }
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.hasCaptured(6) ? match.captured(6).toInt() : 0);
    if (!time.isValid()) {
        return {};
    }
    const QString offset = match.captured(7);
    if (offset.isEmpty()) {
        // Without an offset the time is wall-clock time in the given zone; a written offset or Z
        // takes precedence over that zone.
        return QDateTime(date, time, zone);
    }
    if (offset == QLatin1String("Z")) {
        return QDateTime(date, time, QTimeZone::utc());
    }
    // Brings both spellings to a sign and four digits. "-03:30" becomes "-0330", with hours 3 and
    // minutes 30, and then -12600 seconds.
    const QString digits = QString(offset).remove(QLatin1Char(':'));
    const int hours = digits.mid(1, 2).toInt();
    const int minutes = digits.mid(3, 2).toInt();
    if (hours > 18 || minutes > 59) {
        return {};
    }
    const int seconds =
            (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
    return QDateTime(date, time, QTimeZone(seconds));
}

void useAsLocalTime(const QTimeZone &zone)
{
    const QByteArray id = zone.id();
    // A zone without an id leaves the process as it was.
    if (id.isEmpty()) {
        return;
    }
    qputenv("TZ", id);
    // Makes the C library read TZ again; the change holds for the whole process.
    tzset();
}

QDateTime startOfDay(const QDate &date, const QTimeZone &zone)
{
    // Gives the first moment that exists on that day, which is later than 00:00 where a clock
    // change skips midnight.
    return date.startOfDay(zone);
}

QString isoDateTime(const QDateTime &dt, const QTimeZone &zone)
{
    const QDateTime local = dt.toTimeZone(zone);
    const int offset = local.offsetFromUtc();
    // Works on the absolute value so that the sign is written once: -12600 seconds gives 210
    // minutes, printed as "-03:30".
    const int minutes = std::abs(offset) / 60;
    return isoDate(local.date()) + QLatin1Char('T')
            + local.time().toString(QStringLiteral("HH:mm:ss"))
            + QLatin1Char(offset < 0 ? '-' : '+')
            + QStringLiteral("%1:%2")
                      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString isoDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
            .arg(date.year(), 4, 10, QLatin1Char('0'))
            .arg(date.month(), 2, 10, QLatin1Char('0'))
            .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString oneLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Escape and other control characters are not white space to simplified(), so they are
        // replaced here first.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    // Also trims both ends and joins runs of blanks: "a\r\n b" comes out as "a b".
    return out.simplified();
}

} // namespace OrdalisTool
