// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_TODO_H
#define ORDALIS_TODO_H

#include "incidence.h"
#include "ordalis_export.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QTimeZone>

namespace Ordalis {

class TodoPrivate;

/**
 * A VTODO: an incidence with a due date and a completion state. A recurring to-do keeps the
 * start and due date of its first occurrence and moves a current occurrence forward each
 * time it is completed; dtStart() and dtDue() report the current occurrence unless asked
 * for the first one.
 */
class ORDALIS_EXPORT Todo : public Incidence
{
    Q_GADGET

public:
    using Ptr = QSharedPointer<Todo>;
    using List = QList<Ptr>;

    Todo();
    Todo(const Todo &other);
    /** Copies the incidence part of @p other; the to-do's own fields keep their defaults. */
    explicit Todo(const Incidence &other);
    ~Todo() override;

    /** Assigns the content in one update group; keeps this to-do's observers. */
    Todo &operator=(const Todo &other);

    IncidenceType type() const override;
    QByteArray typeStr() const override;
    QLatin1String mimeType() const override;
    static QLatin1String todoMimeType();

    Todo *clone() const override;

    bool hasStartDate() const;
    /** The current occurrence's start, or with @p first the stored one; invalid without. */
    QDateTime dtStart(bool first) const;
    QDateTime dtStart() const override;

    bool hasDueDate() const;
    /** The current occurrence's due date, or with @p first the stored one; invalid without. */
    QDateTime dtDue(bool first = false) const;
    /**
     * Sets the due date, or for a recurring to-do (unless @p first) its current occurrence.
     * A recurring to-do without a start, or due before its recurrence starts, starts there.
     */
    void setDtDue(const QDateTime &dtDue, bool first = false);

    /** The current occurrence, else the stored start, else the stored due date. */
    QDateTime dtRecurrence() const;
    /** Sets the current occurrence; marks the field but notifies nobody. */
    void setDtRecurrence(const QDateTime &dt);

    bool hasCompletedDate() const;
    QDateTime completed() const;
    /** Complete (100 %, StatusCompleted) or open again (0 %, no completion time, StatusNone). */
    void setCompleted(bool completed);
    /**
     * Completes the to-do at @p completeDate; a recurring one moves on to its next occurrence
     * that is not yet past instead, stays open and gets a higher revision.
     */
    void setCompleted(const QDateTime &completeDate);
    bool isCompleted() const;

    int percentComplete() const;
    /** Clamped to 0..100; below 100 the completion time and a completed status go. */
    void setPercentComplete(int percent);

    bool isOverdue() const;
    bool isInProgress(bool first) const;
    bool isOpenEnded() const;
    bool isNotStarted(bool first) const;

    void setAllDay(bool allDay) override;
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    /** Past dates before an already advanced current occurrence do not count. */
    bool recursOn(const QDate &date, const QTimeZone &timeZone) const override;

    QDateTime dateTime(DateTimeRole role) const override;
    /** Handles RoleEnd (the first due date) and RoleMove (the current one). */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    bool supportsGroupwareCommunication() const override;

    bool accept(Visitor &v, const QSharedPointer<IncidenceBase> &self) override;

protected:
    bool equals(const IncidenceBase &other) const override;
    IncidenceBase &assign(const IncidenceBase &other) override;
    // The incidence part of the stream record followed by the to-do's own fields.
    void serialize(QDataStream &out) const override;
    void deserialize(QDataStream &in) override;
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(Todo)
    bool advanceRecurrence();
};

} // namespace Ordalis

Q_DECLARE_METATYPE(QSharedPointer<Ordalis::Todo>)

#endif
