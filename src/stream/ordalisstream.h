// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_ORDALISSTREAM_H
#define ORDALIS_ORDALISSTREAM_H

#include "alarm.h"
#include "attachment.h"
#include "attendee.h"
#include "conference.h"
#include "customproperties.h"
#include "duration.h"
#include "freebusy.h"
#include "freebusyperiod.h"
#include "incidencebase.h"
#include "ordalis_export.h"
#include "period.h"
#include "person.h"
#include "recurrence.h"
#include "recurrencerule.h"

#include <QDataStream>
#include <QDateTime>
#include <QSharedPointer>

/**
 * @file
 * The binary form of the incidence model on QDataStream, for passing incidences between
 * processes or caching them as blobs. It is not a file format: calendars are saved as
 * iCalendar text.
 *
 * The stream's byte order, version and floating-point precision are the caller's; a reader
 * must use the settings of the writer. Readers check what they read: on a short or damaged
 * stream they stop, leave QDataStream::status() other than Ok (ReadPastEnd, or ReadCorruptData
 * for a value no writer produces) and never allocate more than the stream can fill. A record
 * that fails half-way may leave its target partly filled; check the status before using it.
 *
 * A whole incidence is written through QSharedPointer<IncidenceBase> and read back into an
 * object of the same concrete type, which the caller creates: the type is the third 32-bit
 * value of the record, after the magic number and the version.
 *
 * @code
 * QByteArray blob;
 * QDataStream out(&blob, QIODevice::WriteOnly);
 * out << event;                           // a QSharedPointer<Event>
 *
 * auto copy = QSharedPointer<Event>::create();
 * QDataStream in(blob);
 * in >> copy;
 * if (in.status() != QDataStream::Ok) {
 *     // damaged or not an event
 * }
 * @endcode
 */

namespace Ordalis {

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const Duration &duration);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, Duration &duration);

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const Period &period);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, Period &period);

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const Person &person);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, Person &person);

/** Volatile properties are not written; reading drops them and calls no change hook. */
ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const CustomProperties &properties);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, CustomProperties &properties);

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const Attendee &attendee);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, Attendee &attendee);

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const Attachment &attachment);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, Attachment &attachment);

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const Conference &conference);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, Conference &conference);

/**
 * An alarm without its custom properties and parent. Nothing is written for a null pointer;
 * reading fills the alarm pointed to and reads nothing into a null pointer.
 */
ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const QSharedPointer<Alarm> &alarm);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, const QSharedPointer<Alarm> &alarm);

/**
 * A whole incidence: magic number, version, type, the shared fields, then the concrete type's
 * own. Nothing is written for a null pointer. Reading fills the incidence pointed to without
 * notifying its observers or marking dirty fields, and reads nothing into a null pointer. A
 * record with another magic number, an impossible version or another concrete type leaves the
 * incidence untouched and the status ReadCorruptData. Versions newer than this library's are
 * read as far as it knows them.
 */
ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out,
                                       const QSharedPointer<IncidenceBase> &incidence);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in,
                                       const QSharedPointer<IncidenceBase> &incidence);

/** Recurrence rules, dates and exceptions; nothing is written or read for a null pointer. */
ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const Recurrence *recurrence);
/** Replaces the content of @p recurrence, rules included, without notifying its observers. */
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, Recurrence *recurrence);

/** One rule; nothing is written or read for a null pointer. */
ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const RecurrenceRule *rule);
/**
 * Replaces the definition of @p rule and rebuilds what the rule derives from it, without
 * notifying its observers; the derived values in the record are not trusted.
 */
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, RecurrenceRule *rule);

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const RecurrenceRule::WDayPos &pos);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, RecurrenceRule::WDayPos &pos);

ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const FreeBusyPeriod &period);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, FreeBusyPeriod &period);

/**
 * A free/busy object as one string, the iCalendar text of a publishing scheduling message; a
 * null pointer is a null string. Reading parses the text into a new object: @p freeBusy becomes
 * null when the text does not parse (the stream stays Ok: the string itself was sound), and
 * stays as it was when the string cannot be read. Through QSharedPointer<IncidenceBase> a
 * free/busy object is written as an incidence record instead.
 */
ORDALIS_EXPORT QDataStream &operator<<(QDataStream &out, const QSharedPointer<FreeBusy> &freeBusy);
ORDALIS_EXPORT QDataStream &operator>>(QDataStream &in, QSharedPointer<FreeBusy> &freeBusy);

/**
 * Reads one date-time record (date, time, the way it is expressed and the zone) into @p dt.
 * A record that cannot be read leaves @p dt unchanged; zone ids Qt does not know give an
 * invalid date-time.
 */
ORDALIS_EXPORT void deserializeZentimeAsQDateTime(QDataStream &in, QDateTime &dt);
/** The same, returning the date-time; invalid when the record cannot be read. */
ORDALIS_EXPORT QDateTime deserializeZentimeAsQDateTime(QDataStream &in);

} // namespace Ordalis

#endif
