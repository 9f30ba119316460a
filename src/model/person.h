// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_PERSON_H
#define ORDALIS_PERSON_H

#include "ordalis_export.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

namespace Ordalis {

class PersonPrivate;

/**
 * A name with an e-mail address, as an organizer or attendee is given. Implicitly shared:
 * copies share the data until one of them is changed.
 */
class ORDALIS_EXPORT Person
{
    Q_GADGET
    Q_PROPERTY(bool isEmpty READ isEmpty)
    Q_PROPERTY(QString fullName READ fullName)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString email READ email WRITE setEmail)

public:
    Person();
    /** Stores both parts unchanged (no "mailto:" handling). */
    Person(const QString &name, const QString &email);
    Person(const Person &other);
    Person(Person &&other) noexcept;
    Person &operator=(const Person &other);
    Person &operator=(Person &&other) noexcept;
    virtual ~Person();

    QString name() const;
    void setName(const QString &name);

    QString email() const;
    /** Stores @p email, without a leading "mailto:" (in any case). */
    void setEmail(const QString &email);

    /** True when both the name and the email are empty. */
    bool isEmpty() const;

    /**
     * "Name <email>"; the name is put in double quotes when it holds anything but spaces, ASCII
     * letters and digits, and non-ASCII characters up to U+FFFF. Just the email when there is no
     * name, just the name when there is no email.
     */
    QString fullName() const;

    /**
     * Parses a full name such as "Name <a@b.org>" or "a@b.org (Name)". Any input gives a
     * result; a string without an address sign becomes a name (and an email after any "<").
     */
    static Person fromFullName(const QString &fullName);

    /**
     * A rough check: the last "@" is not the first character, a "." comes somewhere after it,
     * and at least four characters follow it ("a@b.c" fails, "a@b.cd" passes).
     */
    static bool isValidEmail(const QString &email);

    bool operator==(const Person &other) const;
    bool operator!=(const Person &other) const;

private:
    QSharedDataPointer<PersonPrivate> d;
};

/** Hash of fullName(), so persons equal by name and email hash alike. */
ORDALIS_EXPORT size_t qHash(const Person &person, size_t seed = 0) noexcept;

} // namespace Ordalis

Q_DECLARE_METATYPE(Ordalis::Person)

#endif
