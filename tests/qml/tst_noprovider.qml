// SPDX-License-Identifier: LGPL-2.1-or-later
// Without a provider: the enumerations and the types are there, the models are empty.
import QtQuick
import QtTest
import com.morvantis.ordalis

TestCase {
    id: testCase
    name: "NoProvider"

    CalendarListModel {
        id: calendars
    }

    Instantiator {
        id: rows
        model: calendars
        delegate: QtObject {
            required property string name
        }
    }

    function test_enumeration() {
        compare(Ordalis.ReadOnly, 0)
        compare(Ordalis.ReadWrite, 1)
    }

    function test_loader() {
        compare(CalendarPluginLoader.hasPlugin, false)
        compare(CalendarPluginLoader.plugin, null)
    }

    function test_model() {
        compare(calendars.rowCount(), 0)
        compare(rows.count, 0)
    }

    function test_namespaceNotCreatable() {
        let created = null
        let error = ""
        try {
            created = Qt.createQmlObject("import com.morvantis.ordalis; Ordalis {}", testCase)
        } catch (e) {
            error = String(e)
        }
        compare(created, null)
        verify(error.length > 0)
    }
}
