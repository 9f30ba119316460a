// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs the build tree's ordalis tool for the tool tests, and the helpers they share.
#ifndef ORDALIS_TOOLRUNNER_H
#define ORDALIS_TOOLRUNNER_H

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace ToolTest {

// Starts a program, feeds it input and collects its exit status and both output streams for a test
// to compare. run() blocks until the tool ends and uses dataDir() as its default working
// directory, so tests can name sample files without a path. An exitCode of -1 stands for a run
// that did not start, crashed or was killed after the time limit. The JSON helper makes two
// listings comparable whatever their order.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline QString dataDir()
{
    return QFINDTESTDATA("../data/tools");
}

inline QString dataFile(const QString &name)
{
    return QDir(dataDir()).filePath(name);
}

inline QString sampleCalendar()
{
    return QFINDTESTDATA("../../examples/data/team.ics");
}

// Sanitizer builds on a loaded machine are slow; a run that takes longer than this is stuck.
constexpr int RunTimeoutMs = 240000;

inline Result run(const QStringList &arguments, const QByteArray &input = QByteArray(),
                  const QString &workingDirectory = QString())
{
    QProcess process;
    process.setProgram(QStringLiteral(ORDALIS_TOOL));
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? dataDir() : workingDirectory);
    process.start();
    Result result;
    if (!process.waitForStarted()) {
        return result;
    }
    process.write(input);
    // Signals end of input, without which a tool that reads standard input to its end would wait
    // until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // After a crash exitCode() means nothing, so -1 takes its place and cannot pass for a real
    // status.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The objects of JSON lines, each in one canonical text (sorted keys), the list sorted.
inline QStringList canonicalObjects(const QByteArray &lines)
{
    QStringList objects;
    for (const QByteArray &line : lines.split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            // A bad line stays in the list, so it makes a comparison fail instead of vanishing.
            objects.append(QStringLiteral("not a JSON object: ") + QString::fromUtf8(line));
            continue;
        }
        // QJsonObject keeps its keys sorted: {"b":1,"a":2} comes out as {"a":2,"b":1}.
        objects.append(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
    }
    objects.sort();
    return objects;
}

inline bool pythonHas(const QStringList &modules)
{
    QProcess process;
    process.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import ") + modules.join(QLatin1Char(','))});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}

} // namespace ToolTest

#endif
