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
    onClicked: row.switched(!row.isOn)

    trailing: Switch {
        checked: row.isOn
        enabled: row.enabled
        focusPolicy: Qt.NoFocus
        Accessible.name: row.title
        onToggled: {
            row.switched(checked)
            // Show the stored value, not the click, from here on.
            checked = Qt.binding(() => row.isOn)
        }
    }
}
