// SPDX-License-Identifier: LGPL-2.1-or-later
// The ordalis tool on a generated 10,000-event calendar: its agenda against an independent
// expansion, and its progress while loading on a terminal.
#include "toolrunner.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace ToolTest;

class tst_ToolLarge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void agreesWithReference();
    void progressOnTerminal();

private:
    QTemporaryDir m_dir;
    QString m_calendar;
};

// The file is generated once per run, with the benchmarks' generator.
void tst_ToolLarge::initTestCase()
{
    if (!QTimeZone(QByteArrayLiteral("America/New_York")).isValid()) {
        QSKIP("no time-zone data on this machine");
    }
    QVERIFY(m_dir.isValid());
    QProcess gen;
    gen.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(ORDALIS_GEN_ICS), m_dir.path(), QStringLiteral("10000")});
    QVERIFY(gen.waitForFinished(RunTimeoutMs));
    QCOMPARE(gen.exitCode(), 0);
    const QStringList files = QDir(m_dir.path()).entryList({QStringLiteral("*.ics")});
    QCOMPARE(files.size(), 1);
    m_calendar = QDir(m_dir.path()).filePath(files.first());
}

// A month of the generated 10,000-event calendar, against an expansion by python-icalendar and
// python-dateutil: the same occurrences, in the tool's order.
void tst_ToolLarge::agreesWithReference()
{
    if (!pythonHas({QStringLiteral("icalendar"), QStringLiteral("dateutil"),
                    QStringLiteral("zoneinfo")})) {
        QSKIP("/usr/bin/python3 lacks icalendar or dateutil");
    }
    const QString file = m_calendar;
    // A month with a clock change in each zone of the file.
    const QStringList months[] = {
            {QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"),
             QStringLiteral("Europe/Berlin")},
            {QStringLiteral("2024-10-15"), QStringLiteral("2024-11-14"),
             QStringLiteral("America/New_York")},
    };
    for (const QStringList &month : months) {
        const Result tool = run({QStringLiteral("agenda"), file, QStringLiteral("--from"),
                                 month.at(0), QStringLiteral("--to"), month.at(1),
                                 QStringLiteral("--tz"), month.at(2), QStringLiteral("--json")});
        QCOMPARE(tool.err, QByteArray());
        QCOMPARE(tool.exitCode, 0);
        QProcess reference;
        reference.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(ORDALIS_EXPAND_REFERENCE), file} + month);
        QVERIFY(reference.waitForFinished(RunTimeoutMs));
        QCOMPARE(QString::fromUtf8(reference.readAllStandardError()), QString());
        QCOMPARE(reference.exitCode(), 0);
        const QStringList expected = canonicalObjects(reference.readAllStandardOutput());
        QVERIFY(expected.size() > 1000);
        const QStringList got = canonicalObjects(tool.out);
        for (qsizetype i = 0; i < std::min(got.size(), expected.size()); ++i) {
            QCOMPARE(got.at(i), expected.at(i));
        }
        QCOMPARE(got.size(), expected.size());

        // Sorted by start: each line starts no earlier than the one before.
        QDateTime previous;
        for (const QByteArray &line : tool.out.split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString startText = o.value(QLatin1String("start")).toString();
            const QDateTime start = startText.size() == 10
                    ? QDate::fromString(startText, Qt::ISODate)
                              .startOfDay(QTimeZone(month.at(2).toUtf8()))
                    : QDateTime::fromString(startText, Qt::ISODate);
            QVERIFY(start.isValid());
            QVERIFY2(!previous.isValid() || previous <= start, line.constData());
            previous = start;
        }
    }
}

// On a terminal a large file's loading shows how far it got, and the line goes at the end.
void tst_ToolLarge::progressOnTerminal()
{
    const QString file = m_calendar;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QByteArray slaveName = ptsname(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    QProcess process;
    process.setProgram(QStringLiteral(ORDALIS_TOOL));
    process.setArguments({QStringLiteral("info"), file});
    process.setChildProcessModifier([slaveName] {
        const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            ::dup2(slave, STDERR_FILENO);
            ::close(slave);
        }
    });
    process.start();
    QVERIFY(process.waitForStarted());
    QByteArray terminal;
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0) {
            terminal.append(buffer, n);
        }
    };
    QDeadlineTimer deadline(RunTimeoutMs);
    while (!process.waitForFinished(50) && !deadline.hasExpired()) {
        drain();
    }
    drain();
    ::close(master);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(terminal.contains("Reading "), terminal.constData());
    QVERIFY2(terminal.contains(QFileInfo(file).fileName().toUtf8()), terminal.constData());
    QVERIFY2(terminal.endsWith("\r\033[K"), terminal.constData());
    QVERIFY(process.readAllStandardOutput().contains("Events:     10048"));

    // Output that is not a terminal gets no progress at all.
    const Result plain = run({QStringLiteral("info"), file});
    QCOMPARE(plain.err, QByteArray());
}

QTEST_GUILESS_MAIN(tst_ToolLarge)
#include "tst_tool_large.moc"
