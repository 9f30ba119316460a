// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_ATTENDEE_H
#define ORDALIS_ATTENDEE_H

#include "ordalis_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

namespace Ordalis {

class AttendeePrivate;
class CustomProperties;

/**
 * A participant of an incidence (ATTENDEE): name, address, role, participation status,
 * calendar user type, delegation links and its own X- parameters. Implicitly shared.
 */
class ORDALIS_EXPORT Attendee
{
    Q_GADGET
    Q_PROPERTY(bool isNull READ isNull)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString fullName READ fullName)
    Q_PROPERTY(QString email READ email WRITE setEmail)
    Q_PROPERTY(Role role READ role WRITE setRole)
    Q_PROPERTY(QString uid READ uid WRITE setUid)
    Q_PROPERTY(PartStat status READ status WRITE setStatus)
    Q_PROPERTY(CuType cuType READ cuType WRITE setCuType)
    Q_PROPERTY(bool rsvp READ RSVP WRITE setRSVP)
    Q_PROPERTY(QString delegate READ delegate WRITE setDelegate)
    Q_PROPERTY(QString delegator READ delegator WRITE setDelegator)

public:
    // The enumerations have a fixed underlying type so that values outside the lists (from
    // streams, QML or casts) are still well-defined and read back as themselves.
    enum PartStat : int {
        NeedsAction = 0,
        Accepted = 1,
        Declined = 2,
        Tentative = 3,
        Delegated = 4,
        Completed = 5,
        InProcess = 6,
        None = 7,
    };
    Q_ENUM(PartStat)

    enum Role : int {
        ReqParticipant = 0,
        OptParticipant = 1,
        NonParticipant = 2,
        Chair = 3,
    };
    Q_ENUM(Role)

    enum CuType : int {
        Individual = 0,
        Group = 1,
        Resource = 2,
        Room = 3,
        Unknown = 4,
    };
    Q_ENUM(CuType)

    Attendee();
    /** Name and address go through setName() and setEmail(), so "mailto:" is cut off. */
    Attendee(const QString &name, const QString &email, bool rsvp = false,
             PartStat status = NeedsAction, Role role = ReqParticipant,
             const QString &uid = QString());
    Attendee(const Attendee &other);
    Attendee(Attendee &&other) noexcept;
    Attendee &operator=(const Attendee &other);
    Attendee &operator=(Attendee &&other) noexcept;
    ~Attendee();

    /** True when both the name and the address are null strings (an empty name is not null). */
    bool isNull() const;

    QString name() const;
    /** Stores @p name, without a leading "mailto:" (any case). */
    void setName(const QString &name);
    /** Name and address in one string, "Name <address>", the name quoted where needed. */
    QString fullName() const;
    QString email() const;
    /** Stores @p email, without a leading "mailto:" (any case). */
    void setEmail(const QString &email);

    bool RSVP() const;
    void setRSVP(bool rsvp);
    PartStat status() const;
    void setStatus(PartStat status);
    Role role() const;
    void setRole(Role role);
    QString delegate() const;
    void setDelegate(const QString &delegate);
    QString delegator() const;
    void setDelegator(const QString &delegator);

    /**
     * The attendee's identifier within its incidence. When none was set, a decimal number
     * unique in this process is generated and kept: copies that share the data at that moment
     * keep the same uid. Generated uids are not stable across runs.
     */
    QString uid() const;
    void setUid(const QString &uid);

    CuType cuType() const;
    /** Stores @p cuType and forgets any custom calendar user type text. */
    void setCuType(CuType cuType);
    /**
     * Sets the type from its iCalendar text, in any case. Unknown texts give Unknown; those
     * starting with "X-" or "IANA-" are kept, upper-cased, for cuTypeStr().
     */
    void setCuType(const QString &cuType);
    /** The iCalendar text: "INDIVIDUAL" ... "ROOM", a kept custom text, or "UNKNOWN". */
    QString cuTypeStr() const;

    /** Stores an X- parameter under its full name @p name; ignored for a null value or bad name. */
    void setCustomProperty(const QByteArray &name, const QString &value);
    /** Detaches first; the reference is valid until this attendee is copied or changed. */
    CustomProperties &customProperties();
    const CustomProperties &customProperties() const;

    /** Compares all but the custom properties; a uid never set nor generated counts as empty. */
    bool operator==(const Attendee &other) const;
    bool operator!=(const Attendee &other) const { return !operator==(other); }

private:
    friend class AttendeePrivate;
    QSharedDataPointer<AttendeePrivate> d;
};

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::Attendee)

#endif
