// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_SORTING_H
#define ORDALIS_SORTING_H

#include "ordalis_export.h"

#include <QSharedPointer>

namespace Ordalis {

class Event;
class Incidence;
class Journal;
class Todo;

/**
 * Comparators for ordering lists of incidences. Names ending in LessThan order ascending,
 * names ending in MoreThan descending; date keys that compare equal fall back to the summary
 * (case-insensitive). A null pointer sorts before every incidence in ascending order and after
 * every incidence in descending order. An all-day value spans its whole date, so an all-day
 * and a timed value with the same start each sort before the other: this is not a strict weak
 * order, and std::sort must not be given these comparators. Calendar::sortEvents() and its
 * siblings order the same way, safely. These are for events; Todos, Journals, Incidences below.
 */
namespace Events {
ORDALIS_EXPORT bool startDateLessThan(const QSharedPointer<Event> &e1,
                                      const QSharedPointer<Event> &e2);
ORDALIS_EXPORT bool startDateMoreThan(const QSharedPointer<Event> &e1,
                                      const QSharedPointer<Event> &e2);
ORDALIS_EXPORT bool endDateLessThan(const QSharedPointer<Event> &e1,
                                    const QSharedPointer<Event> &e2);
ORDALIS_EXPORT bool endDateMoreThan(const QSharedPointer<Event> &e1,
                                    const QSharedPointer<Event> &e2);
ORDALIS_EXPORT bool summaryLessThan(const QSharedPointer<Event> &e1,
                                    const QSharedPointer<Event> &e2);
ORDALIS_EXPORT bool summaryMoreThan(const QSharedPointer<Event> &e1,
                                    const QSharedPointer<Event> &e2);
} // namespace Events

namespace Todos {
ORDALIS_EXPORT bool startDateLessThan(const QSharedPointer<Todo> &t1,
                                      const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool startDateMoreThan(const QSharedPointer<Todo> &t1,
                                      const QSharedPointer<Todo> &t2);
/** To-dos without a due date sort after every dated one. */
ORDALIS_EXPORT bool dueDateLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
/** To-dos without a due date sort before every dated one. */
ORDALIS_EXPORT bool dueDateMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
/** Plain integer order: priority 0 (undefined) comes first. */
ORDALIS_EXPORT bool priorityLessThan(const QSharedPointer<Todo> &t1,
                                     const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool priorityMoreThan(const QSharedPointer<Todo> &t1,
                                     const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool percentLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool percentMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool createdLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool createdMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool summaryLessThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
ORDALIS_EXPORT bool summaryMoreThan(const QSharedPointer<Todo> &t1, const QSharedPointer<Todo> &t2);
} // namespace Todos

namespace Journals {
ORDALIS_EXPORT bool dateLessThan(const QSharedPointer<Journal> &j1,
                                 const QSharedPointer<Journal> &j2);
ORDALIS_EXPORT bool dateMoreThan(const QSharedPointer<Journal> &j1,
                                 const QSharedPointer<Journal> &j2);
ORDALIS_EXPORT bool summaryLessThan(const QSharedPointer<Journal> &j1,
                                    const QSharedPointer<Journal> &j2);
ORDALIS_EXPORT bool summaryMoreThan(const QSharedPointer<Journal> &j1,
                                    const QSharedPointer<Journal> &j2);
} // namespace Journals

namespace Incidences {
/** Orders by the incidence's sort key date-time (a to-do's due date when it has one). */
ORDALIS_EXPORT bool dateLessThan(const QSharedPointer<Incidence> &i1,
                                 const QSharedPointer<Incidence> &i2);
ORDALIS_EXPORT bool dateMoreThan(const QSharedPointer<Incidence> &i1,
                                 const QSharedPointer<Incidence> &i2);
ORDALIS_EXPORT bool createdLessThan(const QSharedPointer<Incidence> &i1,
                                    const QSharedPointer<Incidence> &i2);
ORDALIS_EXPORT bool createdMoreThan(const QSharedPointer<Incidence> &i1,
                                    const QSharedPointer<Incidence> &i2);
ORDALIS_EXPORT bool summaryLessThan(const QSharedPointer<Incidence> &i1,
                                    const QSharedPointer<Incidence> &i2);
ORDALIS_EXPORT bool summaryMoreThan(const QSharedPointer<Incidence> &i1,
                                    const QSharedPointer<Incidence> &i2);
/** Compares the joined category texts case-sensitively, then the summaries. */
ORDALIS_EXPORT bool categoriesLessThan(const QSharedPointer<Incidence> &i1,
                                       const QSharedPointer<Incidence> &i2);
ORDALIS_EXPORT bool categoriesMoreThan(const QSharedPointer<Incidence> &i1,
                                       const QSharedPointer<Incidence> &i2);
} // namespace Incidences

} // namespace Ordalis

#endif
