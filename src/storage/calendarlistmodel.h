// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CALENDARLISTMODEL_H
#define ORDALIS_CALENDARLISTMODEL_H

#include "ordalis_export.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <memory>

namespace Ordalis {

class CalendarListModelPrivate;

/**
 * A list model of the calendar provider's calendars (see CalendarPluginLoader), one row per
 * calendar. It holds shared pointers to the calendars it shows and resets whenever the provider
 * reports a change. Without a provider it stays empty for good, even if one appears later.
 */
class ORDALIS_EXPORT CalendarListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    /** The roles of data(); roleNames() names them "name", "icon", "calendar", "accessMode", "id". */
    enum Role {
        RoleName = Qt::DisplayRole, ///< name() as a QString
        RoleIcon = Qt::DecorationRole, ///< icon() as a QIcon
        RoleCalendar = Qt::UserRole, ///< the Ordalis::Calendar pointer, owned by the model
        RoleAccessMode, ///< accessMode() as an int: 0 read-only, 1 read-write
        RoleId, ///< id() as a QString
    };

    explicit CalendarListModel(QObject *parent = nullptr);
    ~CalendarListModel() override;

    /** 0 for a valid @p parent. */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /** An invalid QVariant for an invalid or foreign index and for other roles. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /** The base class's names, with the five roles above named (replacing "display", "decoration"). */
    QHash<int, QByteArray> roleNames() const override;

private:
    Q_DISABLE_COPY(CalendarListModel)
    std::unique_ptr<CalendarListModelPrivate> const d;
};

} // namespace Ordalis

#endif
