// SPDX-License-Identifier: LGPL-2.1-or-later
#include "journal.h"

#include "journal_p.h"
#include "ordalislogging_p.h"
#include "visitor.h"

namespace Ordalis {

// Implements a calendar component whose only date is its start: date roles other than the two end
// roles read it, and RoleMove is the one role that writes it. Copying, comparison and assignment
// add nothing to what the base classes do. The status check accepts none, canceled, draft and
// final, and refuses the rest.
bool JournalPrivate::validStatus(Incidence::Status candidate) const
{
    switch (candidate) {
    case Incidence::StatusNone:
    case Incidence::StatusCanceled:
    case Incidence::StatusDraft:
    case Incidence::StatusFinal:
        return true;
    default:
        return false;
    }
}

Journal::Journal()
    : Incidence(new JournalPrivate)
{
}

Journal::Journal(const Journal &other)
    : Incidence(other, new JournalPrivate(*other.d_func()))
{
}

Journal::Journal(const Incidence &other)
    : Incidence(other, new JournalPrivate(*IncidencePrivate::get(other)))
{
}

Journal::~Journal() = default;

Journal &Journal::operator=(const Journal &other)
{
    // The base operator opens the update group and comes back through the virtual assign() below,
    // so calling assign() directly would skip the notifications.
    IncidenceBase::operator=(other);
    return *this;
}

IncidenceBase::IncidenceType Journal::type() const
{
    return TypeJournal;
}

QByteArray Journal::typeStr() const
{
    return QByteArrayLiteral("Journal");
}

QLatin1String Journal::mimeType() const
{
    return journalMimeType();
}

QLatin1String Journal::journalMimeType()
{
    return QLatin1String(JournalMimeType);
}

Journal *Journal::clone() const
{
    return new Journal(*this);
}

QDateTime Journal::dateTime(DateTimeRole role) const
{
    if (role == RoleEndZone || role == RoleEnd) {
        return {};
    }
    return dtStart();
}

void Journal::setDateTime(const QDateTime &dateTime, DateTimeRole role)
{
    if (role == RoleMove) {
        setDtStart(dateTime);
        return;
    }
    qCDebug(ORDALIS_LOG) << "Unhandled role" << int(role);
}

QLatin1String Journal::iconName(const QDateTime &) const
{
    return QLatin1String("view-pim-journal");
}

bool Journal::supportsGroupwareCommunication() const
{
    return false;
}

bool Journal::accept(Visitor &v, const QSharedPointer<IncidenceBase> &self)
{
    // The cast is unchecked, so self must really own a Journal. It shares ownership with self,
    // which lets a visitor keep the pointer.
    return v.visit(self.staticCast<Journal>());
}

bool Journal::equals(const IncidenceBase &other) const
{
    return Incidence::equals(other);
}

IncidenceBase &Journal::assign(const IncidenceBase &other)
{
    if (&other != this) {
        Incidence::assign(other);
    }
    return *this;
}

void Journal::virtual_hook(VirtualHook, void *)
{
}

} // namespace Ordalis
