// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_INCIDENCEBASE_H
#define ORDALIS_INCIDENCEBASE_H

#include "attendee.h"
#include "customproperties.h"
#include "duration.h"
#include "ordalis_export.h"
#include "person.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <memory>

class QDataStream;

namespace Ordalis {

class IncidenceBasePrivate;
class Visitor;

/**
 * The abstract base of every calendar component (events, to-dos, journals, free/busy).
 *
 * It holds the fields all components share and makes them observable: every mutation is
 * reported to the registered IncidenceObserver objects (calendars register themselves), groups
 * of changes opened with startUpdates() are reported once, the dirty-field set records what
 * changed since the owner last reset it, and a read-only flag blocks some mutations.
 * Components travel as QSharedPointer; the private data is deep-copied, never shared.
 */
class ORDALIS_EXPORT IncidenceBase : public CustomProperties
{
    Q_GADGET
    Q_PROPERTY(QString uid READ uid WRITE setUid)
    Q_PROPERTY(QDateTime lastModified READ lastModified WRITE setLastModified)
    Q_PROPERTY(QDateTime dtStart READ dtStart WRITE setDtStart)
    Q_PROPERTY(bool allDay READ allDay WRITE setAllDay)
    Q_PROPERTY(Ordalis::Person organizer READ organizer WRITE setOrganizer)
    Q_PROPERTY(QList<Ordalis::Attendee> attendees READ attendees)
    Q_PROPERTY(QUrl url READ url WRITE setUrl)

public:
    /** The concrete type of a component, as written into streams and used to pick lists. */
    enum IncidenceType {
        TypeEvent = 0,
        TypeTodo,
        TypeJournal,
        TypeFreeBusy,
    };
    Q_ENUM(IncidenceType)

    /** The members of the dirty-field set. */
    enum Field {
        FieldDtStart,
        FieldDtEnd,
        FieldLastModified,
        FieldDescription,
        FieldSummary,
        FieldLocation,
        FieldCompleted,
        FieldPercentComplete,
        FieldDtDue,
        FieldCategories,
        FieldRelatedTo,
        FieldRecurrence,
        FieldAttachment,
        FieldSecrecy,
        FieldStatus,
        FieldTransparency,
        FieldResources,
        FieldPriority,
        FieldGeoLatitude,
        FieldGeoLongitude,
        FieldRecurrenceId,
        FieldAlarms,
        FieldSchedulingId,
        FieldAttendees,
        FieldOrganizer,
        FieldCreated,
        FieldRevision,
        FieldDuration,
        FieldContact,
        FieldComment,
        FieldUid,
        FieldUnknown,
        FieldUrl,
        FieldConferences,
        FieldColor,
    };
    Q_ENUM(Field)

    /**
     * The roles through which sorting, indexing, alarms and the occurrence iterator reach an
     * incidence's date-times; each concrete type maps them to its own fields.
     */
    enum DateTimeRole {
        RoleAlarmStartBase = 0,
        RoleAlarmEndBase,
        RoleSortKey,
        RoleDateIndex,
        RoleStartZone,
        RoleEndZone,
        RoleRecurrenceEndBase,
        RoleEnd,
        RoleDisplayEnd,
        RoleFirstAlarmBase,
        RoleRecurrenceStart,
        RoleDisplayStart,
        RoleMove,
    };
    Q_ENUM(DateTimeRole)

    /** Argument of virtual_hook(); no value is defined yet. */
    enum VirtualHook {};

    /**
     * Told about every change of an incidence it is registered with, synchronously inside the
     * mutator. The uid and recurrence id are the incidence's at the moment of the call, so a
     * uid change shows the old uid in incidenceUpdate() and the new one in incidenceUpdated().
     */
    class ORDALIS_EXPORT IncidenceObserver
    {
    public:
        virtual ~IncidenceObserver();
        /** The incidence is about to change. */
        virtual void incidenceUpdate(const QString &uid, const QDateTime &recurrenceId) = 0;
        /** The incidence has changed. */
        virtual void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) = 0;
    };

    ~IncidenceBase() override;

    /** Assigns the content in one update group; keeps this object's observers. */
    IncidenceBase &operator=(const IncidenceBase &other);
    /** Same concrete type and equal content (comments, contacts and lastModified aside). */
    bool operator==(const IncidenceBase &other) const;
    bool operator!=(const IncidenceBase &other) const;

    /**
     * Calls the visit() of @p v that matches the concrete type and returns its answer (false at
     * this level). @p self must be the shared pointer that owns this object.
     */
    virtual bool accept(Visitor &v, const QSharedPointer<IncidenceBase> &self);

    virtual IncidenceType type() const = 0;
    virtual QByteArray typeStr() const = 0;

    QString uid() const;
    /** Does nothing when @p uid is the current one; notifies otherwise. */
    void setUid(const QString &uid);

    /** The URL "urn:x-ical:" followed by the uid. */
    QUrl uri() const;

    QDateTime lastModified() const;
    /** Stores @p lm in UTC without milliseconds; marks the field but notifies nobody. */
    virtual void setLastModified(const QDateTime &lm);

    Person organizer() const;
    /** Notifies, even when unchanged; not blocked by the read-only flag. */
    void setOrganizer(const Person &organizer);
    /** Strips a leading "MAILTO:" and parses the rest with Person::fromFullName(). */
    void setOrganizer(const QString &organizer);

    bool isReadOnly() const;
    /** Stores the flag; blocks setAllDay() and the attendee mutators (and more in subclasses). */
    virtual void setReadOnly(bool readOnly);

    /**
     * Does nothing when @p dtStart is identical to the current start; notifies otherwise. An
     * invalid start is stored too, with a warning for anything but a to-do.
     */
    virtual void setDtStart(const QDateTime &dtStart);
    virtual QDateTime dtStart() const;

    Duration duration() const;
    /** Stores the duration and sets hasDuration(); notifies. */
    virtual void setDuration(const Duration &duration);
    bool hasDuration() const;
    /** Stores the flag only: no notification, no dirty field. */
    void setHasDuration(bool hasDuration);

    bool allDay() const;
    /** Does nothing when read-only or unchanged. */
    virtual void setAllDay(bool allDay);

    QUrl url() const;
    void setUrl(const QUrl &url);

    /**
     * Converts the start to @p oldZone (same instant) and relabels it with @p newZone (same
     * clock time). An invalid zone keeps the start as it is.
     */
    virtual void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** The date-time this type maps @p role to; invalid when the role does not apply. */
    virtual QDateTime dateTime(DateTimeRole role) const = 0;
    virtual void setDateTime(const QDateTime &dateTime, DateTimeRole role) = 0;

    virtual QLatin1String mimeType() const = 0;

    /** Invalid here; incidences that are exceptions of a series return their RECURRENCE-ID. */
    virtual QDateTime recurrenceId() const;

    void addComment(const QString &comment);
    /** Removes the first equal comment; false, without notification, when there is none. */
    bool removeComment(const QString &comment);
    /** Notifies even when there were no comments. */
    void clearComments();
    QStringList comments() const;

    /** Appends @p contact; an empty text is ignored. */
    void addContact(const QString &contact);
    bool removeContact(const QString &contact);
    void clearContacts();
    QStringList contacts() const;

    /** Appends @p attendee unless it is null or this is read-only; notifies when @p doUpdate. */
    void addAttendee(const Attendee &attendee, bool doUpdate = true);
    /**
     * Replaces the attendees (null entries skipped); nothing when read-only. Clearing the old
     * list always notifies; adding the new entries notifies once more when @p doUpdate.
     */
    void setAttendees(const QList<Attendee> &attendees, bool doUpdate = true);
    /** Empties the list and notifies; nothing when read-only. */
    void clearAttendees();
    QList<Attendee> attendees() const;
    int attendeeCount() const;

    /** The first attendee with this address; a null Attendee when none. */
    Attendee attendeeByMail(const QString &email) const;
    /** The first attendee whose address is in @p emails or equals a non-empty @p email. */
    Attendee attendeeByMails(const QStringList &emails, const QString &email = QString()) const;
    /** The first attendee whose uid() is @p uid; attendees without one get a generated uid. */
    Attendee attendeeByUid(const QString &uid) const;

    /** Registers @p observer (not owned); null and already registered observers are ignored. */
    void registerObserver(IncidenceObserver *observer);
    void unRegisterObserver(IncidenceObserver *observer);

    /** Tells the observers a change is coming, unless an update group is open. */
    void update();
    /** Tells the observers a change happened, or defers it to the end of the open group. */
    void updated();
    /** Opens an update group: the observers hear one pair for the whole group. */
    void startUpdates();
    /** Closes an update group; without an open group it does nothing. */
    void endUpdates();

    QSet<Field> dirtyFields() const;
    void setDirtyFields(const QSet<Field> &fields);
    void setFieldDirty(Field field);
    void resetDirtyFields();

    /** The first 32-bit value of the stream record of an incidence. */
    static quint32 magicSerializationIdentifier();

protected:
    /** Takes ownership of @p dd and gives the new component a fresh uid. */
    explicit IncidenceBase(IncidenceBasePrivate *dd);
    /** Copies @p other's custom properties and read-only flag; @p dd is the copied data. */
    IncidenceBase(const IncidenceBase &other, IncidenceBasePrivate *dd);

    void customPropertyUpdate() override;
    void customPropertyUpdated() override;

    /** Content equality at this level; subclasses call it first and add their own fields. */
    virtual bool equals(const IncidenceBase &other) const;
    /**
     * Copies the content of @p other, read-only flag included; observers and open update groups
     * stay this object's own. The dirty set becomes {FieldUnknown}. Sends nothing.
     */
    virtual IncidenceBase &assign(const IncidenceBase &other);

    /** Writes the type-specific part of the stream record; nothing at this level. */
    virtual void serialize(QDataStream &out) const;
    /** Reads the type-specific part of the stream record; nothing at this level. */
    virtual void deserialize(QDataStream &in);

    virtual void virtual_hook(VirtualHook id, void *data) = 0;

    std::unique_ptr<IncidenceBasePrivate> d_ptr;

private:
    Q_DECLARE_PRIVATE(IncidenceBase)
    bool mReadOnly = false;
};

} // namespace Ordalis

Q_DECLARE_METATYPE(QSharedPointer<Ordalis::IncidenceBase>)

#endif
