// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calendarfile.h"

#include "command.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <Ordalis/calendar.h>
#include <Ordalis/filestorage.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace OrdalisTool {

namespace {

// Far beyond any real calendar; a larger input is refused rather than read into memory.
constexpr qint64 MaxInputBytes = qint64(1) << 30;
// Smaller files load in well under a second: no progress for them.
constexpr qint64 ProgressMinBytes = 512 * 1024;

QString sizeText(qint64 bytes)
{
    // The C locale keeps the decimal point whatever the user's settings are. The traditional
    // format divides by 1024 but writes kB and MB, so 1536 becomes "1.5 kB" and MaxInputBytes
    // becomes "1.0 GB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Counts the incidences that reach the calendar, from the loading thread.
class AddCounter : public Ordalis::Calendar::CalendarObserver
{
public:
    void calendarIncidenceAdded(const QSharedPointer<Ordalis::Incidence> &) override
    {
        // Relaxed order is enough, because the number is just displayed and no other data is read
        // on the strength of it.
        m_count.fetch_add(1, std::memory_order_relaxed);
    }
    int count() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_count{0};
};

bool loadFrom(const QSharedPointer<Ordalis::MemoryCalendar> &calendar, const QString &path)
{
    Ordalis::FileStorage storage(calendar, path);
    return storage.load();
}

// Loads in a second thread while this one keeps a progress line on standard error up to date.
bool loadWithProgress(const QSharedPointer<Ordalis::MemoryCalendar> &calendar, const QString &path,
                      const QString &name, qint64 size)
{
    // The counter lives in this stack frame. It is registered before the worker starts and
    // unregistered after the join, so the calendar keeps no pointer to it once the function
    // returns.
    AddCounter counter;
    calendar->registerObserver(&counter);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    std::thread worker([&] {
        // The load runs without the mutex so that the waiting thread can redraw meanwhile. The
        // lock covers just the two flags and the wake-up.
        const bool loaded = loadFrom(calendar, path);
        const std::lock_guard<std::mutex> lock(mutex);
        ok = loaded;
        done = true;
        finished.notify_one();
    });

    QElapsedTimer timer;
    timer.start();
    const QString label = QStringLiteral("Reading %1 (%2)").arg(displayName(name), sizeText(size));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The flag is tested under the lock before the first wait, so a load that ends before this
        // loop begins is not missed.
        while (!done) {
            const int count = counter.count();
            // The carriage return goes back to the start of the line, and the closing escape
            // sequence erases what a longer earlier text left behind. While the count is zero the
            // incidence part is left out.
            writeErr(QStringLiteral("\r%1: %2 s")
                             .arg(label)
                             .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1)
                     + (count > 0 ? QStringLiteral(", %1 incidences").arg(count) : QString())
                     + QStringLiteral("\033[K"));
            std::fflush(stderr);
            // Gives up the mutex while waiting, which lets the worker set its flags. It returns
            // after 200 ms for a redraw, or at once when the worker is done; the predicate filters
            // out spurious wake-ups.
            finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; });
        }
    }
    worker.join();
    calendar->unregisterObserver(&counter);
    // The line goes again, so that what the command prints starts on a clean line.
    writeErr(QStringLiteral("\r\033[K"));
    // Read without the lock: the join has already made the worker's writes visible here.
    return ok;
}

// Copies standard input into @p file, up to the size limit.
bool copyStandardInput(QFile &file, QString *error)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot be read: %1").arg(input.errorString());
        return false;
    }
    qint64 total = 0;
    QByteArray chunk;
    while (true) {
        chunk = input.read(1 << 20);
        // An empty chunk means either the end of the input or a failed read, so the error state is
        // examined after the loop.
        if (chunk.isEmpty()) {
            break;
        }
        total += chunk.size();
        // Tested before the write, so the copy never grows past the limit. Exactly 1 << 30 bytes
        // still pass; one more is refused.
        if (total > MaxInputBytes) {
            *error = QStringLiteral("is larger than %1").arg(sizeText(MaxInputBytes));
            return false;
        }
        if (file.write(chunk) != chunk.size()) {
            *error = QStringLiteral("cannot be stored in a temporary file: %1")
                             .arg(file.errorString());
            return false;
        }
    }
    if (input.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot be read: %1").arg(input.errorString());
        return false;
    }
    // loadCalendarFile opens the copy a second time by its name, and bytes still held in this
    // object's buffer would be missing there.
    if (!file.flush()) {
        *error = QStringLiteral("cannot be stored in a temporary file: %1").arg(file.errorString());
        return false;
    }
    return true;
}

} // namespace

QString formatName(FileFormat format)
{
    // Without a default label, a compiler can warn when a new FileFormat value gets no name here.
    switch (format) {
    case FileFormat::ICalendar:
        return QStringLiteral("iCalendar 2.0");
    case FileFormat::VCalendar:
        return QStringLiteral("vCalendar 1.0");
    case FileFormat::XCal:
        return QStringLiteral("xCal (iCalendar in XML)");
    case FileFormat::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

FileFormat detectFormat(const QByteArray &head)
{
    QByteArray text = head;
    // A UTF-8 byte order mark is not white space to trimmed(), so left in place it would defeat
    // the prefix tests below.
    if (text.startsWith("\xEF\xBB\xBF")) {
        text.remove(0, 3);
    }
    text = text.trimmed();
    const QByteArray upper = text.toUpper();
    if (text.startsWith('<')) {
        // Any XML that names the iCalendar root; other markup (a web page) is no calendar.
        return upper.contains("<ICALENDAR") || upper.contains(":ICALENDAR") ? FileFormat::XCal
                                                                            : FileFormat::Unknown;
    }
    if (!upper.startsWith("BEGIN:VCALENDAR")) {
        return FileFormat::Unknown;
    }
    // The first VERSION line decides; vCalendar files say 1.0.
    qsizetype pos = 0;
    while ((pos = upper.indexOf("VERSION", pos)) >= 0) {
        // Counts just at the start of a line: in "X-VERSION:1.0" the match follows a hyphen and is
        // passed over. CRLF input works too, as its lines also end in a newline.
        if (pos == 0 || upper.at(pos - 1) == '\n') {
            // Trimming allows blanks between the name and the colon, and a comma is accepted in
            // place of the point.
            const QByteArray rest = upper.mid(pos + 7, 16).trimmed();
            if (rest.startsWith(":1.0") || rest.startsWith(":1,0")) {
                return FileFormat::VCalendar;
            }
            return FileFormat::ICalendar;
        }
        pos += 7;
    }
    // No VERSION line within the given bytes, which for loadCalendarFile are the first 4096,
    // counts as iCalendar.
    return FileFormat::ICalendar;
}

bool loadCalendarFile(const QString &name, const QTimeZone &zone, bool keepText,
                      CalendarFile *result)
{
    result->name = name;
    QString path = name;
    // Declared at function level because the file is removed when this object is destroyed, and
    // the load below still needs it. Nothing is created on disk until open() is called.
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/ordalis-stdin-XXXXXX"));
    if (name == QLatin1String("-")) {
        QString error;
        if (!copy.open()) {
            reportFileError(name,
                            QStringLiteral("cannot be stored in a temporary file: %1")
                                    .arg(copy.errorString()));
            return false;
        }
        if (!copyStandardInput(copy, &error)) {
            reportFileError(name, error);
            return false;
        }
        path = copy.fileName();
    } else {
        const QFileInfo info(name);
        if (!info.exists()) {
            reportFileError(name, QStringLiteral("no such file"));
            return false;
        }
        // Devices and pipes may never end; only standard input is read as a stream.
        if (info.isDir()) {
            reportFileError(name, QStringLiteral("is a directory"));
            return false;
        }
        if (!info.isFile()) {
            reportFileError(name, QStringLiteral("is not a regular file"));
            return false;
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(name, QStringLiteral("cannot be opened: %1").arg(file.errorString()));
        return false;
    }
    const qint64 size = file.size();
    if (size > MaxInputBytes) {
        reportFileError(name, QStringLiteral("is larger than %1").arg(sizeText(MaxInputBytes)));
        return false;
    }
    // Both branches judge the same first 4096 bytes, so keepText does not change the detected
    // format.
    if (keepText) {
        result->text = file.readAll();
        result->format = detectFormat(result->text.left(4096));
    } else {
        result->format = detectFormat(file.read(4096));
    }
    file.close();

    result->calendar = QSharedPointer<Ordalis::MemoryCalendar>::create(zone);
    // Both conditions must hold. With standard error redirected to a log, the control sequences of
    // the progress line would end up in it.
    const bool ok = size >= ProgressMinBytes && isatty(STDERR_FILENO)
            ? loadWithProgress(result->calendar, path, name, size)
            : loadFrom(result->calendar, path);
    if (!ok) {
        // The detected format serves to word the message; loadFrom is not told about it. Messages
        // use the given name rather than the path, so a temporary file name does not show up for
        // standard input.
        const QString what = result->format == FileFormat::Unknown
                ? QStringLiteral("is not a calendar file (iCalendar, vCalendar 1.0 or xCal)")
                : QStringLiteral("cannot be read as %1").arg(formatName(result->format));
        reportFileError(name, what);
        return false;
    }
    return true;
}

} // namespace OrdalisTool
