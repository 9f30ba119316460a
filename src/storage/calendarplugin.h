// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_CALENDARPLUGIN_H
#define ORDALIS_CALENDARPLUGIN_H

#include "calendar.h"
#include "ordalis_export.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVariantList>

/**
 * The plug-in interface identifier of a calendar provider. A provider declares it in its
 * metadata, Q_PLUGIN_METADATA(IID ORDALIS_CALENDARPLUGIN_IID), and installs its library in
 * ORDALIS_CALENDARPLUGIN_DIR below a Qt plug-in directory (see CalendarPluginLoader).
 */
#define ORDALIS_CALENDARPLUGIN_IID "com.morvantis.ordalis.CalendarPlugin"
/** The provider directory, relative to a Qt plug-in directory. */
#define ORDALIS_CALENDARPLUGIN_DIR "vt6/com.morvantis.ordalis.calendars"

namespace Ordalis {

/**
 * The interface of an external calendar provider: a Qt plug-in that offers ready-made calendars.
 * A provider derives from it, implements calendars() and emits calendarsChanged() whenever the
 * list changes. The library contains no provider; CalendarPluginLoader finds one at run time.
 */
class ORDALIS_EXPORT CalendarPlugin : public QObject
{
    Q_OBJECT

public:
    /** @p args are not used; they are there for providers that build from a plug-in factory. */
    explicit CalendarPlugin(QObject *parent = nullptr, const QVariantList &args = QVariantList());
    ~CalendarPlugin() override;

    /** The provider's current calendars. */
    virtual QList<QSharedPointer<Calendar>> calendars() const = 0;

Q_SIGNALS:
    /** Emitted after the list calendars() returns has changed. */
    void calendarsChanged();

private:
    Q_DISABLE_COPY(CalendarPlugin)
};

} // namespace Ordalis

#endif
