// SPDX-License-Identifier: LGPL-2.1-or-later
#include "person.h"

#include "person_p.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>

namespace Ordalis {

namespace {

// Pairs a display name with an e-mail address, and converts the pair to and from one line of text.
// Parsing finds the address sign first, then scans outwards from it: backwards for the local part,
// forwards for the domain, gathering name text on both sides. Formatting adds quotes where they
// are needed, and its result also feeds the hash. The data is implicitly shared, so a setter
// detaches from other copies before it writes.
const QChar Quote = QLatin1Char('"');

// Backward and forward scans collect characters one at a time; the backward one appends and
// reverses once at the end, which keeps long input linear.
QString reversed(QString s)
{
    std::reverse(s.begin(), s.end());
    return s;
}

} // namespace

Person::Person()
    : d(new PersonPrivate)
{
}

Person::Person(const QString &name, const QString &email)
    : d(new PersonPrivate)
{
    d->name = name;
    d->email = email;
}

// Defaulted here because the header only forward-declares PersonPrivate, and the shared pointer
// needs the complete type to copy or delete it.
Person::Person(const Person &other) = default;
Person::Person(Person &&other) noexcept = default;
Person &Person::operator=(const Person &other) = default;
Person &Person::operator=(Person &&other) noexcept = default;
Person::~Person() = default;

QString Person::name() const
{
    return d->name;
}

void Person::setName(const QString &name)
{
    d->name = name;
}

QString Person::email() const
{
    return d->email;
}

void Person::setEmail(const QString &email)
{
    if (email.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        d->email = email.mid(7);
    } else {
        d->email = email;
    }
}

bool Person::isEmpty() const
{
    return d->name.isEmpty() && d->email.isEmpty();
}

QString Person::fullName() const
{
    if (d->name.isEmpty()) {
        return d->email;
    }
    if (d->email.isEmpty()) {
        return d->name;
    }
    static const QRegularExpression needsQuotes(QStringLiteral("[^ 0-9A-Za-z\\x{0080}-\\x{FFFF}]"));
    QString name = d->name;
    if (name.contains(needsQuotes)) {
        if (!name.startsWith(Quote)) {
            name.prepend(Quote);
        }
        if (!name.endsWith(Quote)) {
            name.append(Quote);
        }
    }
    return name + QLatin1String(" <") + d->email + QLatin1Char('>');
}

Person Person::fromFullName(const QString &fullName)
{
    const QStringView s(fullName);
    const qsizetype size = s.size();

    // The address sign is the first "@" outside comments and quotes.
    qsizetype at = -1;
    {
        int depth = 0;
        bool inQuotes = false;
        for (qsizetype i = 0; i < size; ++i) {
            const QChar c = s[i];
            if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                // A stray ")" must not hide every address sign after it.
                depth = std::max(depth - 1, 0);
            } else if (c == Quote && depth == 0) {
                // A quote inside a comment is plain text and cannot hide an address sign after the
                // comment.
                inQuotes = !inQuotes;
            } else if (c == QLatin1Char('@') && depth == 0 && !inQuotes) {
                at = i;
                break;
            }
        }
    }

    // Also taken when the sign comes first, at index 0, as no local part can precede it. "Jane
    // <jane>" has no sign and gives the name "Jane" and the email "jane".
    if (at <= 0) {
        const qsizetype angle = s.indexOf(QLatin1Char('<'));
        if (angle < 0) {
            return Person(s.toString().simplified(), QString());
        }
        QStringView email = s.mid(angle + 1);
        if (email.endsWith(QLatin1Char('>'))) {
            email.chop(1);
        }
        return Person(s.left(angle).toString().simplified(), email.toString().simplified());
    }

    // Backwards from the address sign: the local part, and a display name in front of it.
    QString name;
    QString email;
    {
        QString nameRev;
        QString emailRev;
        bool inComment = false;
        bool inQuotes = false;
        bool angleSeen = false;
        for (qsizetype i = at - 1; i >= 0; --i) {
            const QChar c = s[i];
            // Read backwards, a comment begins at ")" and ends at "(".
            if (inComment) {
                if (c == QLatin1Char('(')) {
                    if (!nameRev.isEmpty()) {
                        nameRev.append(QLatin1Char(' '));
                    }
                    inComment = false;
                } else {
                    nameRev.append(c);
                }
            } else if (inQuotes) {
                if (c == Quote) {
                    inQuotes = false;
                } else if (c != QLatin1Char('\\')) {
                    nameRev.append(c);
                }
            } else if (c == QLatin1Char(',')) {
                break;
            } else if (angleSeen) {
                if (c == Quote) {
                    inQuotes = true;
                } else {
                    nameRev.append(c);
                }
            } else if (c == QLatin1Char(')')) {
                if (!nameRev.isEmpty()) {
                    nameRev.append(QLatin1Char(' '));
                }
                inComment = true;
            } else if (c == QLatin1Char('<')) {
                // The local part is complete; further left, spaces and parentheses belong to the
                // name as well.
                angleSeen = true;
            } else if (c != QLatin1Char(' ')) {
                emailRev.append(c);
            }
        }
        name = reversed(nameRev).simplified();
        email = reversed(emailRev).simplified();
    }
    // With no local part there is no address to finish: "(Jane) @b.org" gives just the name
    // "Jane".
    if (email.isEmpty()) {
        return Person(name, QString());
    }

    // Forwards from the address sign: the domain, and a display name after it.
    email.append(QLatin1Char('@'));
    int depth = 0;
    bool inComment = false;
    bool inQuotes = false;
    bool angleClosed = false;
    for (qsizetype i = at + 1; i < size; ++i) {
        const QChar c = s[i];
        if (inComment) {
            if (c == QLatin1Char(')')) {
                if (depth == 1) {
                    if (!name.isEmpty()) {
                        name.append(QLatin1Char(' '));
                    }
                    depth = 0;
                    inComment = false;
                } else {
                    name.append(c);
                    --depth;
                }
            } else {
                name.append(c);
                if (c == QLatin1Char('(')) {
                    ++depth;
                }
            }
        } else if (inQuotes) {
            if (c == Quote) {
                inQuotes = false;
            } else if (c != QLatin1Char('\\')) {
                name.append(c);
            }
        } else if (c == QLatin1Char(',')) {
            // Nothing after the entry that holds the first address sign is read.
            break;
        } else if (angleClosed) {
            if (c == Quote) {
                inQuotes = true;
            } else {
                name.append(c);
            }
        } else if (c == QLatin1Char('(')) {
            if (!name.isEmpty()) {
                name.append(QLatin1Char(' '));
            }
            inComment = true;
            depth = 1;
        } else if (c == QLatin1Char('>')) {
            angleClosed = true;
        } else if (c != QLatin1Char(' ')) {
            email.append(c);
        }
    }
    return Person(name.simplified(), email.simplified());
}

bool Person::isValidEmail(const QString &email)
{
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    // The last dot must follow the last sign, so one in the local part alone fails: "a.b@cdef".
    return at > 0 && at < email.lastIndexOf(QLatin1Char('.')) && email.size() - at > 4;
}

bool Person::operator==(const Person &other) const
{
    // Copies that still share their data are equal without comparing strings; otherwise both parts
    // must match, including case.
    return d == other.d || (d->name == other.d->name && d->email == other.d->email);
}

bool Person::operator!=(const Person &other) const
{
    return !(*this == other);
}

size_t qHash(const Person &person, size_t seed) noexcept
{
    // A person with only the name "x" hashes like one with only the email "x"; equality still
    // tells them apart.
    return qHash(person.fullName(), seed);
}

} // namespace Ordalis
