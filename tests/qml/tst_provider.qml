// SPDX-License-Identifier: LGPL-2.1-or-later
// With the test provider configured: its two calendars, with every role a delegate reads.
import QtQuick
import QtTest
import com.morvantis.ordalis

TestCase {
    name: "Provider"

    CalendarListModel {
        id: calendars
    }

    Instantiator {
        id: rows
        model: calendars
        delegate: QtObject {
            required property var model
            required property string name
            required property int accessMode
            required property var calendar
            readonly property string calendarId: model.id
        }
    }

    function test_loader() {
        compare(CalendarPluginLoader.hasPlugin, true)
        verify(CalendarPluginLoader.plugin !== null)
    }

    function test_rows_data() {
        return [
            { tag: "read-write", row: 0, name: "Personal", id: "personal", mode: Ordalis.ReadWrite },
            { tag: "read-only", row: 1, name: "Holidays", id: "holidays", mode: Ordalis.ReadOnly }
        ]
    }

    function test_rows(data) {
        compare(rows.count, 2)
        const row = rows.objectAt(data.row)
        compare(row.name, data.name)
        compare(row.calendarId, data.id)
        compare(row.accessMode, data.mode)
        compare(row.calendar.name, data.name)
        compare(row.calendar.id, data.id)
    }
}
