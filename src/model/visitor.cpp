// SPDX-License-Identifier: LGPL-2.1-or-later
#include "visitor.h"

namespace Ordalis {

// Supplies the fallback answers of the double dispatch: a visitor that overrides only some
// overloads reports false for the remaining incidence types.
Visitor::~Visitor() = default;

bool Visitor::visit(const QSharedPointer<Event> &)
{
    return false;
}

bool Visitor::visit(const QSharedPointer<Todo> &)
{
    return false;
}

bool Visitor::visit(const QSharedPointer<Journal> &)
{
    return false;
}

bool Visitor::visit(const QSharedPointer<FreeBusy> &)
{
    return false;
}

} // namespace Ordalis
