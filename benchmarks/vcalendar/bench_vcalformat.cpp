// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a generated vCalendar file (10,000 events and 1,000 to-dos by default, with
// quoted-printable descriptions, rules, alarms and attendees) with our vObject parser and with
// libical's vCalendar parser in the same process, and the whole load into a calendar with
// VCalFormat against libical's parse and conversion to iCalendar components; with their ratios.
// The file holds one VCALENDAR per 200 events, as sync tools write them: libical's parser
// gives up on a calendar of more than about 480 blocks (its parser stack is full).
//
// Run a release build without sanitizers: build-bench/benchmarks/vcalendar/bench_vcalformat
// ORDALIS_BENCH_EVENTS=n generates n events instead.

#include "memorycalendar.h"
#include "vcalformat.h"
#include "vobject/vobject_p.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>

#include <libical/ical.h>

#include <libical/vcc.h>
// This header alone declares its function without C linkage.
extern "C" {
#include <libical/icalvcal.h>
}

#include <algorithm>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Ordalis;

namespace {

QByteArray generate(int events)
{
    static const char *const rules[] = {"D1 #10",      "W1 MO WE FR #0", "MP1 2+ TU #12",
                                        "MD1 1 15 #0", "YM1 6 #5",       "YD1 100 #3"};
    const QByteArray header = "BEGIN:VCALENDAR\r\nPRODID:-//Ordalis benchmark//EN\r\n"
                              "VERSION:1.0\r\nTZ:+01:00\r\n"
                              "DAYLIGHT:TRUE;+02;20240331T020000;20241027T030000;;\r\n";
    QByteArray text = header;
    for (int i = 0; i < events; ++i) {
        if (i > 0 && i % 200 == 0) {
            text += "END:VCALENDAR\r\n" + header;
        }
        const QByteArray n = QByteArray::number(i);
        const QByteArray day = QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const QByteArray month = QByteArray::number(1 + i % 12).rightJustified(2, '0');
        text += "BEGIN:VEVENT\r\nUID:bench-" + n + "\r\nDTSTART:2024" + month + day
                + "T090000\r\nDTEND:2024" + month + day + "T100000\r\nSUMMARY:Meeting " + n
                + "\r\nDESCRIPTION;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Agenda=0D=0A1. "
                  "Budget =E2=82=AC=0D=0A2. A long line that the producer wrapped with a soft "
                  "line br=\r\neak in the middle=0D=0A\r\nLOCATION:Room "
                + n + "\r\nCATEGORIES:MEETING;BUSINESS\r\n";
        if (i % 3 == 0) {
            text += "RRULE:" + QByteArray(rules[i % 6]) + "\r\n";
        }
        if (i % 4 == 0) {
            text += "DALARM:2024" + month + day + "T084500;PT5M;2;Meeting soon\r\n";
        }
        if (i % 5 == 0) {
            text += "ATTENDEE;ROLE=ATTENDEE;STATUS=CONFIRMED:Jo Doe <jo" + n + "@example.com>\r\n";
        }
        text += "END:VEVENT\r\n";
        if (i % 10 == 0) {
            text += "BEGIN:VTODO\r\nUID:todo-" + n + "\r\nSUMMARY:Follow up " + n + "\r\nDUE:2024"
                    + month + day + "T170000\r\nPRIORITY:2\r\nEND:VTODO\r\n";
        }
    }
    text += "END:VCALENDAR\r\n";
    return text;
}

// Freeing many small blocks leaves glibc work to do (merging them) that the next large
// allocation pays, whoever makes it; settled here, between the timed parts, each pays its own.
void settleHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

qint64 timeOursParse(const QByteArray &text)
{
    QElapsedTimer timer;
    VObjects::Lock lock(&VObjects::mutex());
    timer.start();
    VObjects::VObject *tree = VObjects::parseVObjectsFromMemory(text.constData(), text.size());
    VObjects::freeVObjectList(tree);
    VObjects::clearStringTable();
    return timer.nsecsElapsed();
}

qint64 timeLibicalParse(const QByteArray &text)
{
    QElapsedTimer timer;
    timer.start();
    VObject *tree = Parse_MIME(text.constData(), static_cast<unsigned long>(text.size()));
    cleanVObjects(tree);
    cleanStrTbl();
    return timer.nsecsElapsed();
}

qint64 timeOursLoad(const QByteArray &text)
{
    QElapsedTimer timer;
    timer.start();
    const QSharedPointer<MemoryCalendar> calendar =
            QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
    VCalFormat format;
    format.fromRawString(calendar, text);
    return timer.nsecsElapsed();
}

qint64 timeLibicalConvert(const QByteArray &text)
{
    QElapsedTimer timer;
    timer.start();
    VObject *tree = Parse_MIME(text.constData(), static_cast<unsigned long>(text.size()));
    for (VObject *object = tree; object; object = nextVObjectInList(object)) {
        if (icalcomponent *converted = icalvcal_convert(object)) {
            icalcomponent_free(converted);
        }
    }
    cleanVObjects(tree);
    cleanStrTbl();
    return timer.nsecsElapsed();
}

} // namespace

class bench_VCalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parse();
    void libicalParse();
    void load();
    void ratio();

private:
    int m_events = 10000;
    QByteArray m_text;
};

void bench_VCalFormat::initTestCase()
{
    bool ok = false;
    const int events = qEnvironmentVariableIntValue("ORDALIS_BENCH_EVENTS", &ok);
    if (ok && events > 0) {
        m_events = events;
    }
    m_text = generate(m_events);
    const QSharedPointer<MemoryCalendar> calendar =
            QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
    VCalFormat format;
    QVERIFY(format.fromRawString(calendar, m_text));
    QCOMPARE(calendar->rawEvents().size(), m_events);
    VObject *tree = Parse_MIME(m_text.constData(), static_cast<unsigned long>(m_text.size()));
    QVERIFY2(tree, "libical's vCalendar parser reads the generated text");
    int calendars = 0;
    for (VObject *object = tree; object; object = nextVObjectInList(object)) {
        ++calendars;
    }
    QCOMPARE(calendars, (m_events + 199) / 200);
    cleanVObjects(tree);
    cleanStrTbl();
    qInfo("%d events generated (%lld bytes)", m_events, qint64(m_text.size()));
}

void bench_VCalFormat::parse()
{
    QBENCHMARK {
        timeOursParse(m_text);
    }
}

void bench_VCalFormat::libicalParse()
{
    QBENCHMARK {
        timeLibicalParse(m_text);
    }
}

void bench_VCalFormat::load()
{
    QBENCHMARK {
        timeOursLoad(m_text);
    }
}

void bench_VCalFormat::ratio()
{
    // Alternating rounds, the best of each: what remains is the cost of the work itself.
    const int rounds = qEnvironmentVariableIsSet("ORDALIS_BENCH_EVENTS") ? 1 : 7;
    qint64 best[4] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(),
                      std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    for (int i = 0; i < rounds; ++i) {
        settleHeap();
        best[0] = std::min(best[0], timeOursParse(m_text));
        settleHeap();
        best[1] = std::min(best[1], timeLibicalParse(m_text));
        settleHeap();
        best[2] = std::min(best[2], timeOursLoad(m_text));
        settleHeap();
        best[3] = std::min(best[3], timeLibicalConvert(m_text));
    }
    qInfo("parse %d events: ours %.1f ms, libical's vCalendar parser %.1f ms, ratio %.2f", m_events,
          best[0] / 1e6, best[1] / 1e6, double(best[0]) / best[1]);
    qInfo("load into a calendar: VCalFormat %.1f ms, libical parse and conversion %.1f ms, "
          "ratio %.2f",
          best[2] / 1e6, best[3] / 1e6, double(best[2]) / best[3]);
}

QTEST_GUILESS_MAIN(bench_VCalFormat)
#include "bench_vcalformat.moc"
