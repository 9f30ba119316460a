// SPDX-License-Identifier: LGPL-2.1-or-later
// ordalis: look at a calendar file's agenda, convert it, validate it, expand a rule.
#include "command.h"
#include "commands.h"

#include <QCoreApplication>

#include <Ordalis/calformat.h>
#include <cstdio>

using namespace OrdalisTool;

namespace {

// Picks a command from a fixed table by the first argument and hands it the whole argument list;
// the command's return value becomes the exit status. The same table feeds the usage text, so a
// new row is both runnable and listed. Text the user asked for goes through writeOut and is
// confirmed with finishOutput, while command-line mistakes go through writeErr and return
// ExitUsage. Logging and the application's identity are set up before a command runs.
struct CommandEntry
{
    const char *name;
    const char *summary;
    int (*run)(const QStringList &arguments);
};

const CommandEntry Commands[] = {
        {"agenda", "the occurrences of a file's items, day by day or as JSON lines", runAgenda},
        {"convert", "a file in any readable format as iCalendar", runConvert},
        {"validate", "report the problems of calendar files", runValidate},
        {"expand", "the occurrences of a recurrence rule", runExpand},
        {"freebusy", "the busy periods of a file's events", runFreeBusy},
        {"info", "format, producer, counts, zones and dates of a file", runInfo},
};

QString overview()
{
    QString text = QStringLiteral("Usage: ordalis COMMAND [options] [arguments]\n"
                                  "       ordalis --help | --version | help COMMAND\n\n"
                                  "Calendar files (iCalendar, vCalendar 1.0, xCal) on the command "
                                  "line.\n\nCommands:\n");
    for (const CommandEntry &entry : Commands) {
        // Names are padded to nine columns: "info" gets five extra blanks, "freebusy" one. A
        // longer name is not cut, so it would push its summary out of line.
        text += QStringLiteral("  %1  %2\n")
                        .arg(QString::fromLatin1(entry.name).leftJustified(9),
                             QLatin1String(entry.summary));
    }
    text += QLatin1Char('\n')
            + wrap(QStringLiteral("'ordalis COMMAND --help' describes a command. Exit status: 0 "
                                  "when all went well, 1 when problems were found or output "
                                  "failed, 2 when a file cannot be read or the command line is "
                                  "wrong."));
    return text;
}

const CommandEntry *findCommand(const QString &name)
{
    // The match is exact and case-sensitive. The pointer handed back points into the static table,
    // so it stays valid for the whole run; callers must test it for null.
    for (const CommandEntry &entry : Commands) {
        if (name == QLatin1String(entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

int unknownCommand(const QString &name)
{
    writeErr(QStringLiteral("ordalis: unknown command '%1'\nTry 'ordalis --help'.\n").arg(name));
    return ExitUsage;
}

// The library's own log is for developers; the tool reports problems itself. QT_LOGGING_RULES
// or QT_MESSAGE_PATTERN in the environment turn it back on.
void quietLibraryLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt aborts the process once the handler returns from a fatal message, so this text is the
    // only trace of why the tool stopped.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Done before the application object exists, so messages from its construction are filtered
    // too. A variable that is set but empty counts as not set.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")
        && qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN")) {
        qInstallMessageHandler(quietLibraryLog);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ordalis"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORDALIS_TOOL_VERSION));
    Ordalis::CalFormat::setApplication(
            QStringLiteral("ordalis"),
            QStringLiteral("-//Morvantis//NONSGML ordalis " ORDALIS_TOOL_VERSION "//EN"));

    // The first entry is the program's own name. With it gone, the command name stands at index 0,
    // which is also where the commands receive it.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty()) {
        writeErr(overview());
        return ExitUsage;
    }
    const QString first = arguments.constFirst();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        writeOut(overview());
        // Output that could not be written turns a successful run into status 1, so a script does
        // not mistake cut-off text for a complete answer.
        return finishOutput() ? ExitSuccess : ExitProblems;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        writeOut(QStringLiteral("ordalis " ORDALIS_TOOL_VERSION "\n"));
        return finishOutput() ? ExitSuccess : ExitProblems;
    }
    if (first == QLatin1String("help")) {
        if (arguments.size() == 1) {
            writeOut(overview());
            return finishOutput() ? ExitSuccess : ExitProblems;
        }
        const CommandEntry *entry = findCommand(arguments.at(1));
        if (!entry) {
            return unknownCommand(arguments.at(1));
        }
        // "help convert" runs as "convert --help", so each command keeps its description in one
        // place. Words after the command name are ignored.
        return entry->run({arguments.at(1), QStringLiteral("--help")});
    }
    const CommandEntry *entry = findCommand(first);
    if (!entry) {
        // The dash only selects the wording; both branches end in ExitUsage.
        if (first.startsWith(QLatin1Char('-'))) {
            writeErr(QStringLiteral("ordalis: unknown option '%1'\nTry 'ordalis --help'.\n")
                             .arg(first));
            return ExitUsage;
        }
        return unknownCommand(first);
    }
    return entry->run(arguments);
}
