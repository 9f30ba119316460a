// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ORDALISSTREAM_P_H
#define ORDALIS_ORDALISSTREAM_P_H

#include <QDataStream>
#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QUrl>

#include <utility>

namespace Ordalis {

/**
 * The building blocks of the stream records. Every reader here returns false once the stream
 * status is no longer Ok and then leaves its target as it was; a value that no writer
 * produces (an unknown enumerator, a value outside its range) sets ReadCorruptData.
 */
namespace Stream {

/**
 * The version written into incidence records. Version 2 appends what version 1 left out (an
 * incidence's colour, a free/busy object's end and periods) after the concrete type's part,
 * where readers of version 1 stop.
 */
constexpr quint32 IncidenceVersion = 2;

inline bool isOk(const QDataStream &stream)
{
    return stream.status() == QDataStream::Ok;
}

/** Reads each of @p values with its Qt stream operator; true while the stream is Ok. */
template <typename... T>
bool readValues(QDataStream &in, T &...values)
{
    (in >> ... >> values);
    return isOk(in);
}

/** Sets ReadCorruptData on @p in because @p what holds a value no writer produces; false. */
bool corrupt(QDataStream &in, const char *what);

/** Reads a 32-bit value that must lie in [@p lo, @p hi]. */
bool readRanged(QDataStream &in, int lo, int hi, const char *what, int *value);

/** Date, time, how the date-time is expressed (local, UTC, offset, zone) and a date-only flag. */
void writeDateTimeRecord(QDataStream &out, const QDateTime &dt);
bool readDateTimeRecord(QDataStream &in, QDateTime *dt);

/** A zone as "z" and its id. */
void writeTimeZoneRecord(QDataStream &out, const QTimeZone &zone);
/** Any form a date-time record may carry; with a null @p zone only consumes the record. */
bool readTimeZoneRecord(QDataStream &in, QTimeZone *zone);

void writeDateTimeList(QDataStream &out, const QList<QDateTime> &list);
bool readDateTimeList(QDataStream &in, QList<QDateTime> *list);

/**
 * A URL in Qt's own stream form (its encoded text). Qt's reader keeps text that does not parse
 * as an invalid URL, which its writer would write back as an empty one; such text is refused.
 * Text that parses is read in the form Qt writes it.
 */
bool readUrl(QDataStream &in, QUrl *url);

/** Consumes a date-time in Qt's own stream form without letting Qt look its zone id up. */
bool skipQtDateTime(QDataStream &in);

/** A 32-bit count, then each element through @p writeOne. */
template <typename T, typename WriteOne>
void writeList(QDataStream &out, const QList<T> &list, WriteOne writeOne)
{
    out << quint32(list.size());
    for (const T &element : list) {
        writeOne(out, element);
    }
}

/**
 * Reads what writeList() wrote, element by element. The count is never used to reserve
 * memory (Qt's own list reader does, so a count of 2^31 would allocate gigabytes): the list
 * grows only as elements actually arrive, and stops at the first one that fails.
 */
template <typename T, typename ReadOne>
bool readList(QDataStream &in, QList<T> *list, ReadOne readOne)
{
    quint32 count = 0;
    in >> count;
    QList<T> result;
    for (quint32 i = 0; i < count && isOk(in); ++i) {
        T element;
        if (!readOne(in, element)) {
            break;
        }
        result.append(std::move(element));
    }
    if (!isOk(in)) {
        return false;
    }
    *list = std::move(result);
    return true;
}

/** Lists of values that have Qt stream operators of their own (int, QString, QDate). */
template <typename T>
void writePlainList(QDataStream &out, const QList<T> &list)
{
    writeList(out, list, [](QDataStream &s, const T &value) { s << value; });
}

template <typename T>
bool readPlainList(QDataStream &in, QList<T> *list)
{
    return readList(in, list, [](QDataStream &s, T &value) {
        s >> value;
        return isOk(s);
    });
}

} // namespace Stream
} // namespace Ordalis

#endif
