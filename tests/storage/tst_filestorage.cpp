// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calformat_p.h"
#include "event.h"
#include "exception.h"
#include "filestorage.h"
#include "icalformat.h"
#include "memorycalendar.h"
#include "testutils.h"
#include "vcalformat.h"
#include "xcalformat.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Ordalis;

namespace {

// A reader that breaks halfway: it adds an event to the calendar it reads into, then fails as
// a text it does not understand. Saving fails too. Counts its live instances.
class HalfReadingFormat : public CalFormat
{
public:
    explicit HalfReadingFormat(int *alive = nullptr)
        : CalFormat(new CalFormatPrivate),
          m_alive(alive)
    {
        if (m_alive) {
            ++*m_alive;
        }
    }
    ~HalfReadingFormat() override
    {
        if (m_alive) {
            --*m_alive;
        }
    }
    bool load(const QSharedPointer<Calendar> &calendar, const QString &) override
    {
        auto event = Event::Ptr::create();
        event->setUid(QStringLiteral("half-read"));
        calendar->addEvent(event);
        setException(new Exception(Exception::NotICalendarText));
        return false;
    }
    bool save(const QSharedPointer<Calendar> &, const QString &fileName) override
    {
        setException(new Exception(Exception::WriteFailed, {fileName}));
        return false;
    }
    bool fromRawString(const QSharedPointer<Calendar> &, const QByteArray &) override
    {
        return false;
    }
    QString toString(const QSharedPointer<Calendar> &) override { return QString(); }

private:
    int *m_alive;
};

QString dataFile(const QString &name)
{
    return QFINDTESTDATA(QStringLiteral("../data/storage/") + name);
}

QSharedPointer<MemoryCalendar> newCalendar()
{
    return QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
}

// A calendar holding one event, with a product id and unsaved changes.
QSharedPointer<MemoryCalendar> heldCalendar()
{
    auto calendar = newCalendar();
    auto held = Event::Ptr::create();
    held->setUid(QStringLiteral("held"));
    held->setSummary(QStringLiteral("held"));
    held->setDtStart(OrdalisTest::utc(2024, 5, 1, 10));
    calendar->addEvent(held);
    calendar->setProductId(QStringLiteral("before"));
    calendar->setModified(true);
    return calendar;
}

// What a calendar holds, by type, uid, recurrence id, revision and summary, in a fixed order.
// Without @p uids for files whose incidences get a new random uid on each reading.
QStringList contents(const Calendar &calendar, bool uids = true)
{
    QStringList list;
    const QList<QSharedPointer<Incidence>> all = calendar.rawIncidences();
    for (const QSharedPointer<Incidence> &i : all) {
        list.append(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(QString::fromLatin1(i->typeStr()), uids ? i->uid() : QString(),
                                 i->recurrenceId().toString(Qt::ISODate))
                            .arg(i->revision())
                            .arg(i->summary()));
    }
    list.sort();
    return list;
}

QString copyToDir(const QTemporaryDir &dir, const QString &source, const QString &name)
{
    const QString target = dir.filePath(name);
    if (!QFile::copy(source, target)) {
        return QString();
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Why @p path is not a complete calendar of @p events events, or an empty string.
QString incompleteCalendar(const QString &path, int events)
{
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;
    if (!format.load(calendar, path)) {
        return path
                + QStringLiteral(" does not load, code %1")
                          .arg(format.exception() ? format.exception()->code() : -1);
    }
    if (calendar->rawEvents().size() != events) {
        return path
                + QStringLiteral(" has %1 events, not %2")
                          .arg(calendar->rawEvents().size())
                          .arg(events);
    }
    return QString();
}

} // namespace

class tst_FileStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatDetection_data();
    void formatDetection();
    void refused_data();
    void refused();
    void blankFiles_data();
    void blankFiles();
    void failedAttemptLeavesCalendarUnchanged();
    void readingsNeverMix();
    void joinsByRevision();
    void saveWritesICalendar();
    void saveFailures();
    void saveFormatOwnership();
    void crashSafety();
};

// A file loads through the storage exactly as through the format it is written in.
void tst_FileStorage::formatDetection_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("incidences");
    QTest::addColumn<QString>("productId");

    const QString google = QStringLiteral("-//Google Inc//Google Calendar 70.9054//EN");
    QTest::newRow("ics-google") << "google-daily-recur.ics"
                                << "ical" << 1 << google;
    QTest::newRow("ics-google-moved") << "google-moved-event.ics"
                                      << "ical" << 2 << google;
    QTest::newRow("ics-thunderbird")
            << "thunderbird.ics"
            << "ical" << 3 << QStringLiteral("-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN");
    QTest::newRow("vcs-outlook") << "outlook-webcast.vcs"
                                 << "vcal" << 1
                                 << QStringLiteral(
                                            "-//Microsoft Corporation//Outlook 12.0 MIMEDIR//EN");
    QTest::newRow("vcs-event-todo") << "vcal-event-todo.vcs"
                                    << "vcal" << 2 << QString();
    // The content decides, not the name.
    QTest::newRow("vcal-named-ics") << "vcal-named-ics.ics"
                                    << "vcal" << 81 << QStringLiteral("Glow calendar");
    QTest::newRow("xml-rfc6321") << "xcal-rfc6321-example2.xml"
                                 << "xcal" << 2
                                 << QStringLiteral("-//Example Inc.//Example Client//EN");
}

void tst_FileStorage::formatDetection()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(int, incidences);
    QFETCH(QString, productId);

    const QString path = dataFile(file);
    const auto calendar = newCalendar();
    calendar->setModified(true);
    FileStorage storage(calendar, path);
    QVERIFY(storage.load());
    QCOMPARE(calendar->productId(), productId);
    QVERIFY(!calendar->isModified());
    QCOMPARE(calendar->rawIncidences().size(), incidences);

    std::unique_ptr<CalFormat> direct;
    if (format == QLatin1String("ical")) {
        direct = std::make_unique<ICalFormat>();
    } else if (format == QLatin1String("vcal")) {
        direct = std::make_unique<VCalFormat>();
    } else {
        direct = std::make_unique<XCalFormat>();
    }
    const auto expected = newCalendar();
    QVERIFY(direct->load(expected, path));
    const bool uids = file != QLatin1String("vcal-event-todo.vcs");
    QCOMPARE(contents(*calendar, uids), contents(*expected, uids));
}

// What is not a calendar file is refused, and the calendar stays as it was.
void tst_FileStorage::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xhtml") << dataFile(QStringLiteral("not-calendar.xhtml"));
    QTest::newRow("rss") << dataFile(QStringLiteral("not-calendar.rss"));
    QTest::newRow("png") << dataFile(QStringLiteral("not-calendar.png"));
    QTest::newRow("missing") << QStringLiteral("/nonexistent/calendar.ics");
    QTest::newRow("no-name") << QString();
}

void tst_FileStorage::refused()
{
    QFETCH(QString, file);
    const auto calendar = heldCalendar();
    const QStringList before = contents(*calendar);
    FileStorage storage(calendar, file);
    QVERIFY(!storage.load());
    QCOMPARE(contents(*calendar), before);
    QCOMPARE(calendar->productId(), QStringLiteral("before"));
    QVERIFY(calendar->isModified());
}

void tst_FileStorage::blankFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("empty") << dataFile(QStringLiteral("empty.ics"));
    QTest::newRow("white-space") << dataFile(QStringLiteral("blank.ics"));
}

void tst_FileStorage::blankFiles()
{
    QFETCH(QString, file);
    const auto calendar = heldCalendar();
    const QStringList before = contents(*calendar);
    FileStorage storage(calendar, file);
    QVERIFY(storage.load());
    QCOMPARE(contents(*calendar), before);
    QCOMPARE(calendar->productId(), QString());
    QVERIFY(!calendar->isModified());
}

void tst_FileStorage::failedAttemptLeavesCalendarUnchanged()
{
    const auto calendar = heldCalendar();
    const QStringList before = contents(*calendar);
    FileStorage storage(calendar, dataFile(QStringLiteral("not-calendar.rss")),
                        new HalfReadingFormat);
    QVERIFY(!storage.load());
    QCOMPARE(contents(*calendar), before);
}

// Only the reading that succeeded reaches the calendar, not what a failed one left.
void tst_FileStorage::readingsNeverMix()
{
    const QString path = dataFile(QStringLiteral("google-daily-recur.ics"));
    const auto calendar = newCalendar();
    FileStorage storage(calendar, path, new HalfReadingFormat);
    QVERIFY(storage.load());
    const auto expected = newCalendar();
    QVERIFY(ICalFormat().load(expected, path));
    QCOMPARE(contents(*calendar), contents(*expected));

    // An iCalendar calendar followed by a vCalendar one: the iCalendar reader reads the first,
    // fails on the second, and the vCalendar reader then reads the whole file again. Only its
    // reading counts; the events have no uid, so a mixture would hold "first" twice.
    const QString twoVersions = dataFile(QStringLiteral("ical-then-vcal.ics"));
    const auto mixed = newCalendar();
    QVERIFY(FileStorage(mixed, twoVersions).load());
    const auto vcal = newCalendar();
    QVERIFY(VCalFormat().load(vcal, twoVersions));
    QCOMPARE(contents(*mixed, false), contents(*vcal, false));
    QCOMPARE(mixed->rawEvents().size(), 2);
}

// Loading into a calendar that holds incidences joins them as the reader does within a file.
void tst_FileStorage::joinsByRevision()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("join.ics"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//join//EN\r\n"
                   "BEGIN:VEVENT\r\nUID:a\r\nSEQUENCE:1\r\nSUMMARY:file a\r\n"
                   "DTSTART:20240501T100000Z\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nUID:b\r\nSEQUENCE:1\r\nSUMMARY:file b\r\n"
                   "DTSTART:20240501T100000Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nUID:b\r\nSEQUENCE:1\r\nSUMMARY:file b moved\r\n"
                   "RECURRENCE-ID:20240503T100000Z\r\nDTSTART:20240503T120000Z\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nUID:d\r\nSUMMARY:file d\r\n"
                   "DTSTART:20240501T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    const auto prepare = [] {
        auto calendar = newCalendar();
        const auto add = [&calendar](const char *uid, int revision, const char *summary,
                                     const QDateTime &recurrenceId = QDateTime()) {
            auto event = Event::Ptr::create();
            event->setUid(QString::fromLatin1(uid));
            event->setRevision(revision);
            event->setSummary(QString::fromLatin1(summary));
            event->setDtStart(OrdalisTest::utc(2024, 5, 1, 10));
            if (recurrenceId.isValid()) {
                event->setRecurrenceId(recurrenceId);
            } else if (uid[0] == 'b') {
                event->recurrence()->setDaily(1);
            }
            calendar->addEvent(event);
        };
        add("a", 2, "held a");
        add("b", 0, "held b");
        add("b", 0, "held b moved", OrdalisTest::utc(2024, 5, 2, 10));
        add("c", 0, "held c");
        return calendar;
    };

    const auto calendar = prepare();
    FileStorage storage(calendar, path);
    QVERIFY(storage.load());
    QCOMPARE(contents(*calendar),
             (QStringList{QStringLiteral("Event a  2 held a"), QStringLiteral("Event b  1 file b"),
                          QStringLiteral("Event b 2024-05-03T10:00:00Z 1 file b moved"),
                          QStringLiteral("Event c  0 held c"),
                          QStringLiteral("Event d  0 file d")}));
    // The same as the reader gives when it reads straight into the calendar.
    const auto direct = prepare();
    QVERIFY(ICalFormat().load(direct, path));
    QCOMPARE(contents(*calendar), contents(*direct));
}

void tst_FileStorage::saveWritesICalendar()
{
    QTemporaryDir dir;
    const QString original = dataFile(QStringLiteral("outlook-webcast.vcs"));
    const QString path = copyToDir(dir, original, QStringLiteral("webcast.vcs"));
    QVERIFY(!path.isEmpty());

    const auto calendar = newCalendar();
    FileStorage storage(calendar, path);
    QVERIFY(storage.load());
    calendar->rawEvents().first()->setSummary(QStringLiteral("changed"));
    QVERIFY(calendar->isModified());
    QVERIFY(storage.save());
    QVERIFY(!calendar->isModified());

    // The file keeps its name and becomes iCalendar; the vCalendar text is the backup.
    const QByteArray saved = readAll(path);
    QVERIFY(saved.startsWith("BEGIN:VCALENDAR"));
    QVERIFY(saved.contains("VERSION:2.0"));
    QCOMPARE(readAll(path + QLatin1Char('~')), readAll(original));

    const auto reloaded = newCalendar();
    QVERIFY(FileStorage(reloaded, path).load());
    QCOMPARE(contents(*reloaded), contents(*calendar));

    // The next save keeps the first iCalendar text as the backup.
    QVERIFY(storage.save());
    QCOMPARE(readAll(path + QLatin1Char('~')), saved);
}

void tst_FileStorage::saveFailures()
{
    const auto calendar = heldCalendar();
    FileStorage unnamed(calendar);
    QVERIFY(!unnamed.save());
    QVERIFY(calendar->isModified());

    QTemporaryDir dir;
    FileStorage failing(calendar, dir.filePath(QStringLiteral("x.ics")), new HalfReadingFormat);
    QVERIFY(!failing.save());
    QVERIFY(calendar->isModified());

    FileStorage unwritable(calendar, dir.filePath(QStringLiteral("missing/dir/x.ics")));
    QVERIFY(!unwritable.save());
    QVERIFY(calendar->isModified());
}

void tst_FileStorage::saveFormatOwnership()
{
    int alive = 0;
    {
        FileStorage storage(newCalendar(), QString(), new HalfReadingFormat(&alive));
        QCOMPARE(alive, 1);
        auto *second = new HalfReadingFormat(&alive);
        storage.setSaveFormat(second);
        QCOMPARE(alive, 1);
        QCOMPARE(storage.saveFormat(), second);
        // Handing back the format already held must not destroy it.
        storage.setSaveFormat(second);
        QCOMPARE(alive, 1);
        QCOMPARE(storage.saveFormat(), second);
        storage.setSaveFormat(nullptr);
        QCOMPARE(alive, 0);
        storage.setSaveFormat(new HalfReadingFormat(&alive));
    }
    QCOMPARE(alive, 0);
}

// A process saving a large calendar is killed at random moments; the file, and the backup once
// there is one, must always be a complete calendar, old or new.
void tst_FileStorage::crashSafety()
{
    const QString saver =
            QCoreApplication::applicationDirPath() + QStringLiteral("/filestorage_saver");
    QVERIFY2(QFile::exists(saver), qPrintable(saver));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.ics"));
    const QString backup = path + QLatin1Char('~');
    const int events = 400;
    const QStringList arguments{path, QString::number(events)};

    QProcess first;
    first.start(saver, arguments + QStringList{QStringLiteral("once")});
    QVERIFY(first.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY2(incompleteCalendar(path, events + 1).isEmpty(),
             qPrintable(incompleteCalendar(path, events + 1)));

    // A text already found complete need not be parsed again: the saver writes the same few
    // generations in every round.
    QSet<QByteArray> complete;
    const auto check = [&](const QString &file) {
        const QByteArray hash = QCryptographicHash::hash(readAll(file), QCryptographicHash::Sha1);
        if (complete.contains(hash)) {
            return QString();
        }
        const QString why = incompleteCalendar(file, events + 1);
        if (why.isEmpty()) {
            complete.insert(hash);
        }
        return why;
    };

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("crashSafety: seed %u", seed);
    QRandomGenerator random(seed);
    const int rounds = 24;
    qint64 cycle = 0; // milliseconds one save takes, measured in the first round
    int insideSave = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess process;
        process.start(saver, arguments);
        QVERIFY(process.waitForStarted());
        const auto waitFor = [&process](QByteArray &output, const char *text) {
            while (!output.contains(text)) {
                if (!process.waitForReadyRead(120000)) {
                    return false;
                }
                output += process.readAll();
            }
            return true;
        };
        // Kill it amid its saves, not while it builds its calendar. Each save replaces a
        // complete file and its backup, the first one as much as any later one.
        QByteArray output;
        if (cycle == 0) {
            QVERIFY(waitFor(output, "saved 1"));
            QElapsedTimer timer;
            timer.start();
            QVERIFY(waitFor(output, "saved 2"));
            cycle = qMax<qint64>(timer.elapsed(), 1);
        } else {
            QVERIFY(waitFor(output, "saving 1"));
        }
        QThread::msleep(random.bounded(quint32(cycle)));
        process.kill();
        QVERIFY(process.waitForFinished(30000));
        output += process.readAll();
        insideSave += output.trimmed().split('\n').last().startsWith("saving") ? 1 : 0;

        const QString file = check(path);
        QVERIFY2(file.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + file));
        if (QFile::exists(backup)) {
            const QString copy = check(backup);
            QVERIFY2(copy.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + copy));
        }
    }
    qInfo("crashSafety: a save took %lld ms; %d of %d kills landed inside a save", cycle,
          insideSave, rounds);
    // Kills between saves only would prove nothing.
    QVERIFY(insideSave > rounds / 2);
}

QTEST_GUILESS_MAIN(tst_FileStorage)
#include "tst_filestorage.moc"
