// SPDX-License-Identifier: LGPL-2.1-or-later
// Saving a generated calendar (benchmarks/tools/gen_ics.py, 10,000 events by default) with
// ICalFormat::toString against libical serialising the parsed tree of the same file, in the
// same process, and their ratio.
//
// Run a release build without sanitizers: build-bench/benchmarks/icalendar/bench_icalformat
// ORDALIS_BENCH_EVENTS=n generates n events instead. The calendar is read with
// ICalFormat::fromRawString; while that cannot read the file the benchmark skips.

#include "calendar.h"
#include "icalformat.h"
#include "memorycalendar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>

using namespace Ordalis;

class bench_ICalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void libicalSerialise();
    void toString();
    void ratio();

private:
    int m_events = 10000;
    QByteArray m_text;
    icalcomponent *m_tree = nullptr;
    QSharedPointer<MemoryCalendar> m_calendar;
};

void bench_ICalFormat::initTestCase()
{
    bool ok = false;
    const int events = qEnvironmentVariableIntValue("ORDALIS_BENCH_EVENTS", &ok);
    if (ok && events > 0) {
        m_events = events;
    }
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString generator = QStringLiteral(ORDALIS_GEN_ICS);
    if (!QFile::exists(python) || !QFile::exists(generator)) {
        QSKIP("needs /usr/bin/python3 and benchmarks/tools/gen_ics.py to generate the calendar");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess gen;
    gen.start(python, {generator, dir.path(), QString::number(m_events)});
    QVERIFY(gen.waitForFinished(600000));
    QCOMPARE(gen.exitCode(), 0);
    // The generator names the file after the size ("cal_10k.ics"): it is the only one.
    const QStringList made = QDir(dir.path()).entryList({QStringLiteral("*.ics")}, QDir::Files);
    QCOMPARE(made.size(), 1);
    QFile file(QDir(dir.path()).filePath(made.constFirst()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_text = file.readAll();

    m_tree = icalparser_parse_string(m_text.constData());
    QVERIFY(m_tree);

    m_calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;
    if (!format.fromRawString(m_calendar, m_text) || m_calendar->rawEvents().isEmpty()) {
        QSKIP("ICalFormat::fromRawString cannot read the generated calendar yet");
    }
    qInfo("%d events generated (%lld bytes), %lld read", m_events, qint64(m_text.size()),
          qint64(m_calendar->rawEvents().size()));
}

void bench_ICalFormat::cleanupTestCase()
{
    if (m_tree) {
        icalcomponent_free(m_tree);
    }
}

void bench_ICalFormat::libicalSerialise()
{
    QBENCHMARK {
        std::free(icalcomponent_as_ical_string_r(m_tree));
    }
}

void bench_ICalFormat::toString()
{
    ICalFormat format;
    QBENCHMARK {
        const QString text = format.toString(m_calendar);
        QVERIFY(!text.isEmpty());
    }
}

void bench_ICalFormat::ratio()
{
    // Alternating rounds, the best of each: what remains is the cost of the work itself.
    const int rounds = qEnvironmentVariableIsSet("ORDALIS_BENCH_EVENTS") ? 1 : 7;
    qint64 bestLibical = std::numeric_limits<qint64>::max();
    qint64 bestOrdalis = std::numeric_limits<qint64>::max();
    qint64 bestSave = std::numeric_limits<qint64>::max();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("saved.ics"));
    ICalFormat format;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        std::free(icalcomponent_as_ical_string_r(m_tree));
        bestLibical = std::min(bestLibical, timer.nsecsElapsed());
        timer.start();
        const QString text = format.toString(m_calendar);
        bestOrdalis = std::min(bestOrdalis, timer.nsecsElapsed());
        QVERIFY(!text.isEmpty());
        timer.start();
        QVERIFY(format.save(m_calendar, path));
        bestSave = std::min(bestSave, timer.nsecsElapsed());
    }
    qInfo("save %d events: ICalFormat::toString %.1f ms, libical serialisation %.1f ms, "
          "ratio %.2f",
          m_events, bestOrdalis / 1e6, bestLibical / 1e6, double(bestOrdalis) / bestLibical);
    // A file save also copies the previous file to the backup and writes through QSaveFile.
    qInfo("ICalFormat::save to a file (backup included) %.1f ms, ratio %.2f to libical's "
          "serialisation",
          bestSave / 1e6, double(bestSave) / bestLibical);
}

QTEST_GUILESS_MAIN(bench_ICalFormat)
#include "bench_icalformat.moc"
