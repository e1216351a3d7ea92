import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// One entry of a bottom sheet: an icon and a label.
ItemDelegate {
    id: entry

    property string iconName
    property color iconColor: "transparent"

    Layout.fillWidth: true
    // A row here is a control of its own; list rows are reached through their list.
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onPressAction: clicked()
    leftPadding: 20

    contentItem: RowLayout {
        spacing: 20
        Icon {
            name: entry.iconName
            color: entry.iconColor.a > 0 ? entry.iconColor : label.color
        }
        Label {
            id: label
            text: entry.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            Layout.fillWidth: true
        }
    }
}
