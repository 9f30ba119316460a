// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_TODO_P_H
#define ORDALIS_TODO_P_H

#include "incidence_p.h"
#include "todo.h"

#include <QDateTime>

namespace Ordalis {

/** The content of a to-do beyond the incidence, as for IncidenceBaseValues. */
struct TodoValues
{
    QDateTime dtDue;
    QDateTime dtRecurrence;
    QDateTime completed;
    int percentComplete = 0;
};

class TodoPrivate : public IncidencePrivate, public TodoValues
{
public:
    TodoPrivate() = default;
    TodoPrivate(const TodoPrivate &other) = default;
    explicit TodoPrivate(const IncidencePrivate &other)
        : IncidencePrivate(other)
    {
    }
    TodoPrivate &operator=(const TodoPrivate &) = delete;

    bool validStatus(Incidence::Status status) const override;

    // Every change of the to-do's own fields goes through these: they store only a real
    // change and mark its dirty field, without notifying.
    void setDtDue(const QDateTime &dt);
    void setDtRecurrence(const QDateTime &dt);
    void setCompleted(const QDateTime &dt);
    void setPercentComplete(int percent);
};

} // namespace Ordalis

#endif
