// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calendarlistmodel.h"

#include "calendar.h"
#include "calendarlistmodel_p.h"
#include "calendarplugin.h"
#include "calendarpluginloader.h"

#include <QIcon>

namespace Ordalis {

CalendarListModel::CalendarListModel(QObject *parent)
    : QAbstractListModel(parent),
      d(std::make_unique<CalendarListModelPrivate>())
{
    CalendarPlugin *provider = CalendarPluginLoader::plugin();
    if (!provider)
        return;
    d->calendars = provider->calendars();
    // The connection ends with either object, so the handler never sees a deleted provider.
    connect(provider, &CalendarPlugin::calendarsChanged, this, [this, provider] {
        beginResetModel();
        d->calendars = provider->calendars();
        endResetModel();
    });
}

CalendarListModel::~CalendarListModel() = default;

int CalendarListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !d->calendars)
        return 0;
    return int(d->calendars->size());
}

QVariant CalendarListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex() with default options lets an invalid index through, which would read row -1.
    // An invalid index is an ordinary question; only an index of another model or a stale row
    // gets checkIndex()'s warning.
    if (!index.isValid() || !d->calendars
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const QSharedPointer<Calendar> &calendar = d->calendars->at(index.row());
    if (!calendar)
        return QVariant();
    switch (role) {
    case RoleName:
        return calendar->name();
    case RoleIcon:
        return calendar->icon();
    case RoleCalendar:
        return QVariant::fromValue(calendar.data());
    case RoleAccessMode:
        return int(calendar->accessMode());
    case RoleId:
        return calendar->id();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> CalendarListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(RoleName, QByteArrayLiteral("name"));
    names.insert(RoleIcon, QByteArrayLiteral("icon"));
    names.insert(RoleCalendar, QByteArrayLiteral("calendar"));
    names.insert(RoleAccessMode, QByteArrayLiteral("accessMode"));
    names.insert(RoleId, QByteArrayLiteral("id"));
    return names;
}

} // namespace Ordalis
