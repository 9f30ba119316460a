// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_EVENT_H
#define ORDALIS_EVENT_H

#include "incidence.h"
#include "ordalis_export.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QTimeZone>

namespace Ordalis {

class EventPrivate;

/**
 * A VEVENT: an incidence with an end (or a duration) and a transparency. Without an end or a
 * duration the event ends when it starts.
 */
class ORDALIS_EXPORT Event : public Incidence
{
    Q_GADGET
    Q_PROPERTY(QDateTime dtEnd READ dtEnd WRITE setDtEnd)
    Q_PROPERTY(Ordalis::Event::Transparency transparency READ transparency WRITE setTransparency)

public:
    /** TRANSP. */
    enum Transparency {
        Opaque = 0,
        Transparent,
    };
    Q_ENUM(Transparency)

    using Ptr = QSharedPointer<Event>;
    using List = QList<Ptr>;

    Event();
    Event(const Event &other);
    /** Copies the incidence part of @p other; the event's own fields keep their defaults. */
    explicit Event(const Incidence &other);
    ~Event() override;

    /** Assigns the content in one update group; keeps this event's observers. */
    Event &operator=(const Event &other);

    IncidenceType type() const override;
    QByteArray typeStr() const override;
    QLatin1String mimeType() const override;
    static QLatin1String eventMimeType();

    Event *clone() const override;

    void setDtStart(const QDateTime &dt) override;
    /** Nothing when read-only. An invalid end clears it; a valid one drops the duration. */
    void setDtEnd(const QDateTime &dtEnd);
    /** The stored end, else the start plus the duration, else the start. */
    virtual QDateTime dtEnd() const;
    /** The last day of the event: an end at midnight belongs to the day before. */
    QDate dateEnd() const;
    /** Whether an end is stored (a duration does not count). */
    bool hasEndDate() const;

    /** Clears a stored end, then stores the duration. */
    void setDuration(const Duration &duration) override;
    void setAllDay(bool allDay) override;
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    /**
     * Whether the event touches more than one day, its dates taken in @p zone (an invalid zone
     * uses the event's own). An end at midnight of the next day still makes a one-day event.
     */
    bool isMultiDay(const QTimeZone &zone = QTimeZone()) const;

    Transparency transparency() const;
    void setTransparency(Transparency transparency);

    QDateTime dateTime(DateTimeRole role) const override;
    /** Handles RoleEnd and RoleMove; other roles are ignored. */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    bool supportsGroupwareCommunication() const override;

    bool accept(Visitor &v, const QSharedPointer<IncidenceBase> &self) override;

protected:
    bool equals(const IncidenceBase &other) const override;
    IncidenceBase &assign(const IncidenceBase &other) override;
    // The incidence part of the stream record followed by the event's own fields.
    void serialize(QDataStream &out) const override;
    void deserialize(QDataStream &in) override;
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(Event)
};

} // namespace Ordalis

Q_DECLARE_METATYPE(QSharedPointer<Ordalis::Event>)

#endif
