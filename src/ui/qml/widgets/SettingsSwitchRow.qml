import QtQuick
import QtQuick.Controls
import Parlo

// A settings row with a switch; the whole row toggles it. A disabled row still shows the
// stored value.
SettingsRow {
    id: row

    property bool isOn
    signal switched(bool value)

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.onToggleAction: row.switched(!row.isOn)
    onClicked: row.switched(!row.isOn)

    trailing: Switch {
        checked: row.isOn
        enabled: row.enabled
        focusPolicy: Qt.NoFocus
        Accessible.name: row.title
        // Toggled through the accessibility interface, the switch would only flip its own
        // state: the row decides, as for a click.
        Accessible.onToggleAction: row.switched(!row.isOn)
        Accessible.onPressAction: row.switched(!row.isOn)
        onToggled: {
            row.switched(checked)
            // Show the stored value, not the click, from here on.
            checked = Qt.binding(() => row.isOn)
        }
    }
}
