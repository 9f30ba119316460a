// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_VISITOR_H
#define ORDALIS_VISITOR_H

#include "ordalis_export.h"

#include <QSharedPointer>

namespace Ordalis {

class Event;
class FreeBusy;
class Journal;
class Todo;

/**
 * Double dispatch over the four concrete incidence types: IncidenceBase::accept() calls the
 * visit() that matches the incidence's type. Every visit() returns false unless overridden.
 */
class ORDALIS_EXPORT Visitor
{
public:
    virtual ~Visitor();

    virtual bool visit(const QSharedPointer<Event> &event);
    virtual bool visit(const QSharedPointer<Todo> &todo);
    virtual bool visit(const QSharedPointer<Journal> &journal);
    virtual bool visit(const QSharedPointer<FreeBusy> &freeBusy);
};

} // namespace Ordalis

#endif
