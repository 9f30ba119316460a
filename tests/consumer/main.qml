// SPDX-License-Identifier: LGPL-2.1-or-later
// Imports the installed module by its URI alone, as an application does.
import QtQml
import com.morvantis.ordalis

QtObject {
    property CalendarListModel calendars: CalendarListModel {}
    readonly property int readWrite: Ordalis.ReadWrite
    readonly property bool hasPlugin: CalendarPluginLoader.hasPlugin
    readonly property int rows: calendars.rowCount()
}
