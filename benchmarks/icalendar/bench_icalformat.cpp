// SPDX-License-Identifier: LGPL-2.1-or-later
// Saving a generated calendar (benchmarks/tools/gen_ics.py, 10,000 events by default) with
// ICalFormat::toString against libical serialising the parsed tree of the same file, and
// loading it with ICalFormat::load into a MemoryCalendar against libical's bare parse of the
// same text, in the same process, and their ratios; and the memory a loaded plain event takes.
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
#include <malloc.h>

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
    void libicalParse();
    void load();
    void loadRatio();
    void loadedPlainEventMemory();

private:
    int m_events = 10000;
    QByteArray m_text;
    QString m_path;
    QTemporaryDir m_dir;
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
    QTemporaryDir &dir = m_dir;
    QVERIFY(dir.isValid());
    QProcess gen;
    gen.start(python, {generator, dir.path(), QString::number(m_events)});
    QVERIFY(gen.waitForFinished(600000));
    QCOMPARE(gen.exitCode(), 0);
    // The generator names the file after the size ("cal_10k.ics"): it is the only one.
    const QStringList made = QDir(dir.path()).entryList({QStringLiteral("*.ics")}, QDir::Files);
    QCOMPARE(made.size(), 1);
    m_path = QDir(dir.path()).filePath(made.constFirst());
    QFile file(m_path);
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

void bench_ICalFormat::libicalParse()
{
    QBENCHMARK {
        icalcomponent_free(icalparser_parse_string(m_text.constData()));
    }
}

void bench_ICalFormat::load()
{
    QBENCHMARK {
        auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
        ICalFormat format;
        QVERIFY(format.load(calendar, m_path));
    }
}

void bench_ICalFormat::loadRatio()
{
    // Alternating rounds, the best of each, as for saving. Loading reads the file, parses it
    // with libical and fills the calendar; the calendar's destruction is not timed.
    const int rounds = qEnvironmentVariableIsSet("ORDALIS_BENCH_EVENTS") ? 1 : 7;
    qint64 bestLibical = std::numeric_limits<qint64>::max();
    qint64 bestOrdalis = std::numeric_limits<qint64>::max();
    QElapsedTimer timer;
    qsizetype loaded = 0;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        icalcomponent *tree = icalparser_parse_string(m_text.constData());
        bestLibical = std::min(bestLibical, timer.nsecsElapsed());
        icalcomponent_free(tree);

        auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
        ICalFormat format;
        timer.start();
        QVERIFY(format.load(calendar, m_path));
        bestOrdalis = std::min(bestOrdalis, timer.nsecsElapsed());
        loaded = calendar->incidences().size();
    }
    qInfo("load %d events (%lld incidences, %lld bytes): ICalFormat::load %.1f ms, libical "
          "parse %.1f ms, ratio %.2f",
          m_events, qlonglong(loaded), qlonglong(m_text.size()), bestOrdalis / 1e6,
          bestLibical / 1e6, double(bestOrdalis) / bestLibical);
}

namespace {

// Bytes the process has allocated and not freed (glibc's count): unlike the resident set, it
// falls again when the parser's tree is freed.
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace

void bench_ICalFormat::loadedPlainEventMemory()
{
    // Plain events: a start, an end, a summary and a uid, in one zone.
    const int count = qEnvironmentVariableIsSet("ORDALIS_BENCH_EVENTS") ? 200 : 20000;
    QByteArray text = "BEGIN:VCALENDAR\r\nPRODID:-//bench//EN\r\nVERSION:2.0\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray day =
                QDate(2024, 1, 1).addDays(i % 700).toString(QStringLiteral("yyyyMMdd")).toLatin1();
        text += "BEGIN:VEVENT\r\nUID:plain-" + QByteArray::number(i)
                + "@bench\r\nDTSTAMP:20240101T000000Z\r\n"
                  "DTSTART;TZID=Europe/Berlin:"
                + day + "T090000\r\nDTEND;TZID=Europe/Berlin:" + day
                + "T100000\r\nSUMMARY:Team sync\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    const qint64 before = allocatedBytes();
    auto calendar =
            QSharedPointer<MemoryCalendar>::create(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    ICalFormat format;
    QVERIFY(format.fromRawString(calendar, text));
    const qint64 after = allocatedBytes();
    QCOMPARE(calendar->events().size(), count);
    qInfo("loaded plain events: %.0f bytes each (%lld bytes allocated for %d)",
          double(after - before) / count, qlonglong(after - before), count);
}

QTEST_GUILESS_MAIN(bench_ICalFormat)
#include "bench_icalformat.moc"
