// SPDX-License-Identifier: LGPL-2.1-or-later
#include "attendee.h"

#include "attendee_p.h"
#include "person.h"

#include <QRandomGenerator>

namespace Ordalis {

namespace {

// Stores an attendee's fields in an implicitly shared block and supplies a uid on demand. Setters
// detach the block before writing, but uid() is const and may still have to create an identifier.
// The generated number therefore lives in an atomic that copies sharing the block fill only once,
// and an explicitly set uid takes precedence over it. Comparison reads the uid without generating
// one. The calendar user type is kept as an enum value plus an optional custom text.
QString withoutMailto(const QString &text)
{
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        return text.mid(7);
    }
    return text;
}

// Generated uids are written into files and sent to other people, so they must not reveal
// anything about the process (such as heap addresses). A counter from a random start is unique
// within the process and unlikely to meet the numbers of another run or a small hand-set uid.
quint64 nextGeneratedUid()
{
    // The shift leaves 52 random bits, and adding 1 keeps the start above 0, the value that means
    // no uid was generated: a draw of 8191 gives 1 + 1 = 2. A start of at most 2^52 also leaves
    // the 64-bit counter far from wrapping.
    static std::atomic<quint64> counter{(QRandomGenerator::system()->generate64() >> 12) + 1};
    // Relaxed order is enough because only the uniqueness of the number matters; no other data is
    // published through the counter.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// An atomic cannot be copied, so its value is loaded explicitly. Carrying the number over lets a
// copy that detaches keep a uid that was already handed out.
AttendeePrivate::AttendeePrivate(const AttendeePrivate &other)
    : QSharedData(other),
      rsvp(other.rsvp),
      role(other.role),
      status(other.status),
      uid(other.uid),
      delegate(other.delegate),
      delegator(other.delegator),
      customProperties(other.customProperties),
      name(other.name),
      email(other.email),
      customCuType(other.customCuType),
      cuType(other.cuType),
      generatedUid(other.generatedUid.load(std::memory_order_acquire))
{
}

QString AttendeePrivate::storedUid() const
{
    if (!uid.isEmpty()) {
        return uid;
    }
    const quint64 generated = generatedUid.load(std::memory_order_acquire);
    return generated ? QString::number(generated) : QString();
}

QString AttendeePrivate::uidOrGenerate() const
{
    if (!uid.isEmpty()) {
        return uid;
    }
    quint64 generated = generatedUid.load(std::memory_order_acquire);
    if (!generated) {
        // Two readers of one block may draw 901 and 902 here. If 901 is stored first, the other
        // exchange fails and writes 901 into generated, so both return 901 and 902 goes unused.
        const quint64 candidate = nextGeneratedUid();
        // When another reader of the same block won the race, its number is the uid.
        if (generatedUid.compare_exchange_strong(generated, candidate, std::memory_order_acq_rel)) {
            generated = candidate;
        }
    }
    return QString::number(generated);
}

// Attendee reaches this through the detaching d pointer, so other copies keep their uid. Because
// the number is reset, setting an empty text makes the next uid() generate a fresh one instead of
// returning the old.
void AttendeePrivate::setUid(const QString &text)
{
    uid = text;
    generatedUid.store(0, std::memory_order_release);
}

Attendee::Attendee()
    : d(new AttendeePrivate)
{
}

Attendee::Attendee(const QString &name, const QString &email, bool rsvp, PartStat status, Role role,
                   const QString &uid)
    : d(new AttendeePrivate)
{
    setName(name);
    setEmail(email);
    d->rsvp = rsvp;
    d->status = status;
    d->role = role;
    d->setUid(uid);
}

Attendee::Attendee(const Attendee &other) = default;
Attendee::Attendee(Attendee &&other) noexcept = default;
Attendee &Attendee::operator=(const Attendee &other) = default;
Attendee &Attendee::operator=(Attendee &&other) noexcept = default;
Attendee::~Attendee() = default;

bool Attendee::isNull() const
{
    return d->name.isNull() && d->email.isNull();
}

QString Attendee::name() const
{
    return d->name;
}

void Attendee::setName(const QString &name)
{
    d->name = withoutMailto(name);
}

QString Attendee::fullName() const
{
    return Person(d->name, d->email).fullName();
}

QString Attendee::email() const
{
    return d->email;
}

void Attendee::setEmail(const QString &email)
{
    d->email = withoutMailto(email);
}

bool Attendee::RSVP() const
{
    return d->rsvp;
}

void Attendee::setRSVP(bool rsvp)
{
    d->rsvp = rsvp;
}

Attendee::PartStat Attendee::status() const
{
    return d->status;
}

void Attendee::setStatus(PartStat status)
{
    d->status = status;
}

Attendee::Role Attendee::role() const
{
    return d->role;
}

void Attendee::setRole(Role role)
{
    d->role = role;
}

QString Attendee::delegate() const
{
    return d->delegate;
}

void Attendee::setDelegate(const QString &delegate)
{
    d->delegate = delegate;
}

QString Attendee::delegator() const
{
    return d->delegator;
}

void Attendee::setDelegator(const QString &delegator)
{
    d->delegator = delegator;
}

QString Attendee::uid() const
{
    return d->uidOrGenerate();
}

void Attendee::setUid(const QString &uid)
{
    d->setUid(uid);
}

Attendee::CuType Attendee::cuType() const
{
    return d->cuType;
}

void Attendee::setCuType(CuType cuType)
{
    d->cuType = cuType;
    d->customCuType.clear();
}

void Attendee::setCuType(const QString &cuType)
{
    const QString upper = cuType.toUpper();
    if (upper == QLatin1String("INDIVIDUAL")) {
        setCuType(Individual);
    } else if (upper == QLatin1String("GROUP")) {
        setCuType(Group);
    } else if (upper == QLatin1String("RESOURCE")) {
        setCuType(Resource);
    } else if (upper == QLatin1String("ROOM")) {
        setCuType(Room);
    } else {
        // This call clears customCuType, so the custom text has to be stored after it. For
        // example, x-robot becomes Unknown with X-ROBOT kept, while robot becomes Unknown without
        // a text.
        setCuType(Unknown);
        if (upper.startsWith(QLatin1String("X-")) || upper.startsWith(QLatin1String("IANA-"))) {
            d->customCuType = upper;
        }
    }
}

QString Attendee::cuTypeStr() const
{
    // A value outside the enumeration matches no case and ends at the final return, as Unknown
    // without a custom text does.
    switch (d->cuType) {
    case Individual:
        return QStringLiteral("INDIVIDUAL");
    case Group:
        return QStringLiteral("GROUP");
    case Resource:
        return QStringLiteral("RESOURCE");
    case Room:
        return QStringLiteral("ROOM");
    case Unknown:
        if (!d->customCuType.isEmpty()) {
            return d->customCuType;
        }
        break;
    }
    return QStringLiteral("UNKNOWN");
}

void Attendee::setCustomProperty(const QByteArray &name, const QString &value)
{
    d->customProperties.setNonMORCustomProperty(name, value);
}

CustomProperties &Attendee::customProperties()
{
    // A non-const attendee picks this overload even for reading, which detaches a shared block;
    // the const overload leaves it shared.
    return d->customProperties;
}

const CustomProperties &Attendee::customProperties() const
{
    return d->customProperties;
}

bool Attendee::operator==(const Attendee &other) const
{
    if (d == other.d) {
        return true;
    }
    // storedUid() keeps the comparison free of side effects. Two separately built attendees with
    // the same fields and no uid are equal until uid() is called on one of them, which gives its
    // block a number the other lacks. Comparing cuTypeStr() covers type and custom text together,
    // so two Unknown types with different X- texts differ.
    return d->storedUid() == other.d->storedUid() && d->rsvp == other.d->rsvp
            && d->role == other.d->role && d->status == other.d->status
            && d->delegate == other.d->delegate && d->delegator == other.d->delegator
            && cuTypeStr() == other.cuTypeStr() && d->name == other.d->name
            && d->email == other.d->email;
}

} // namespace Ordalis
