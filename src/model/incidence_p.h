// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_INCIDENCE_P_H
#define ORDALIS_INCIDENCE_P_H

#include "alarm.h"
#include "attachment.h"
#include "conference.h"
#include "incidence.h"
#include "incidencebase_p.h"
#include "recurrence.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ordalis {

// Here rather than with their classes, so that Incidence::mimeTypes() needs none of them.
inline constexpr char EventMimeType[] = "application/x-vnd.pelinor.calendar.event";
inline constexpr char TodoMimeType[] = "application/x-vnd.pelinor.calendar.todo";
inline constexpr char JournalMimeType[] = "application/x-vnd.pelinor.calendar.journal";

/** The content of an incidence beyond the base, as for IncidenceBaseValues. */
struct IncidenceValues
{
    QDateTime created;
    QString description;
    QString summary;
    QString location;
    QStringList categories;
    QList<Attachment> attachments;
    QStringList resources;
    QString statusString;
    QMap<Incidence::RelType, QString> relatedTo;
    QDateTime recurrenceId;
    QList<Conference> conferences;
    float geoLatitude = 255.0f;
    float geoLongitude = 255.0f;
    int revision = 0;
    int priority = 0;
    Incidence::Status status = Incidence::StatusNone;
    Incidence::Secrecy secrecy = Incidence::SecrecyPublic;
    QString color;
    bool descriptionIsRich = false;
    bool summaryIsRich = false;
    bool locationIsRich = false;
    bool thisAndFuture = false;
    bool localOnly = false;
};

class IncidencePrivate : public IncidenceBasePrivate, public IncidenceValues
{
public:
    IncidencePrivate();
    // Copies the values and the scheduling id only: alarms and the recurrence need the new
    // owner, so the incidence's copy constructor deep-copies them.
    IncidencePrivate(const IncidencePrivate &other);
    IncidencePrivate &operator=(const IncidencePrivate &) = delete;
    ~IncidencePrivate() override;

    // The private data of any incidence: for the constructors that copy its incidence part, and
    // for alarms, which watch its life token.
    static const IncidencePrivate *get(const Incidence &incidence) { return incidence.d_func(); }

    /** Whether the concrete type accepts @p status; only StatusNone here. */
    virtual bool validStatus(Incidence::Status status) const;

    // Copied, but an assignment keeps the target's own.
    QString schedulingID;
    // Owned: each copy gets copies re-parented or observed by it.
    QList<QSharedPointer<Alarm>> alarms;
    // Created on demand by the const recurrence().
    mutable std::unique_ptr<Recurrence> recurrence;
    // Alarms keep a weak reference to this: one whose incidence died without holding it (the
    // caller gave it a parent that never took it) sees no parent instead of a dead one.
    // Every private block, copies included, gets a token of its own.
    std::shared_ptr<const char> lifeToken = std::make_shared<const char>('\0');
};

} // namespace Ordalis

#endif
