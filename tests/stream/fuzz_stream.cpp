// SPDX-License-Identifier: LGPL-2.1-or-later
// Streams come from other processes and from caches: reading one must never crash, hang or
// allocate without bound, and whatever reads as sound must come back unchanged from a second
// trip through the writer and the reader.
#include "fuzz/fuzztarget.h"
#include "ordalisstream_p.h"
#include "streamrandom.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>

using namespace Ordalis;
using namespace StreamTest;

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The record names its type after the magic number and the version; the reader needs an
// object of that type.
void incidence(const QByteArray &bytes)
{
    int type = IncidenceBase::TypeEvent;
    QDataStream header(bytes.left(12));
    quint32 magic = 0;
    quint32 version = 0;
    qint32 written = -1;
    header >> magic >> version >> written;
    if (written >= IncidenceBase::TypeEvent && written <= IncidenceBase::TypeFreeBusy) {
        type = written;
    }
    const QSharedPointer<IncidenceBase> read = freshIncidence(IncidenceBase::IncidenceType(type));
    if (readInto(bytes, read) != QDataStream::Ok) {
        return;
    }
    const QSharedPointer<IncidenceBase> again = freshIncidence(IncidenceBase::IncidenceType(type));
    require(readInto(bytesOf(read), again) == QDataStream::Ok);
    // Alarms of type Invalid never compare equal, not even to themselves.
    require(hasInvalidAlarm(*read) || *again == *read);
}

template <typename T>
void value(const QByteArray &bytes)
{
    T read;
    if (readInto(bytes, read) != QDataStream::Ok) {
        return;
    }
    T again;
    require(readInto(bytesOf(read), again) == QDataStream::Ok);
    require(again == read);
}

template <typename T>
void pointee(const QByteArray &bytes)
{
    T read;
    QDataStream in(bytes);
    in >> &read;
    if (in.status() != QDataStream::Ok) {
        return;
    }
    T again;
    QDataStream back(bytesOf(static_cast<const T *>(&read)));
    back >> &again;
    require(back.status() == QDataStream::Ok && again == read);
}

void alarm(const QByteArray &bytes)
{
    const auto read = QSharedPointer<Alarm>::create(nullptr);
    if (readInto(bytes, read) != QDataStream::Ok || read->type() == Alarm::Invalid) {
        return;
    }
    const auto again = QSharedPointer<Alarm>::create(nullptr);
    require(readInto(bytesOf(read), again) == QDataStream::Ok && *again == *read);
}

void dateTime(const QByteArray &bytes)
{
    QDataStream in(bytes);
    const QDateTime read = deserializeZentimeAsQDateTime(in);
    if (in.status() != QDataStream::Ok) {
        return;
    }
    QDataStream back(
            writtenBy([&read](QDataStream &out) { Stream::writeDateTimeRecord(out, read); }));
    require(identical(deserializeZentimeAsQDateTime(back), read)
            && back.status() == QDataStream::Ok);
}

// Free/busy text goes to the iCalendar reader, whose own target checks what it makes of it.
void freeBusyText(const QByteArray &bytes)
{
    QSharedPointer<FreeBusy> read;
    readInto(bytes, read);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    Q_UNUSED(silenced);

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    incidence(bytes);
    // Every other record reads the same bytes: the seeds of one kind are garbage to the others,
    // which is worth trying too.
    value<CustomProperties>(bytes);
    value<Attendee>(bytes);
    value<Attachment>(bytes);
    value<Conference>(bytes);
    value<Period>(bytes);
    value<FreeBusyPeriod>(bytes);
    alarm(bytes);
    pointee<Recurrence>(bytes);
    pointee<RecurrenceRule>(bytes);
    dateTime(bytes);
    freeBusyText(bytes);
    return 0;
}
