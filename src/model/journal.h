// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_JOURNAL_H
#define ORDALIS_JOURNAL_H

#include "incidence.h"
#include "ordalis_export.h"

#include <QSharedPointer>

namespace Ordalis {

class JournalPrivate;

/** A VJOURNAL: an incidence with a start and nothing more; every date role is its start. */
class ORDALIS_EXPORT Journal : public Incidence
{
    Q_GADGET

public:
    using Ptr = QSharedPointer<Journal>;
    using List = QList<Ptr>;

    Journal();
    Journal(const Journal &other);
    /** Copies the incidence part of @p other. */
    explicit Journal(const Incidence &other);
    ~Journal() override;

    /** Assigns the content in one update group; keeps this journal's observers. */
    Journal &operator=(const Journal &other);

    IncidenceType type() const override;
    QByteArray typeStr() const override;
    QLatin1String mimeType() const override;
    static QLatin1String journalMimeType();

    Journal *clone() const override;

    /** The start for every role but RoleEndZone and RoleEnd, which are invalid. */
    QDateTime dateTime(DateTimeRole role) const override;
    /** Handles RoleMove only. */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    bool supportsGroupwareCommunication() const override;

    bool accept(Visitor &v, const QSharedPointer<IncidenceBase> &self) override;

protected:
    bool equals(const IncidenceBase &other) const override;
    IncidenceBase &assign(const IncidenceBase &other) override;
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(Journal)
};

} // namespace Ordalis

Q_DECLARE_METATYPE(QSharedPointer<Ordalis::Journal>)

#endif
