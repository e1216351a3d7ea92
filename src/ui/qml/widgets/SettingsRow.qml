import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// A settings row: leading icon, title, an optional second line, an optional trailing control.
ItemDelegate {
    id: row

    required property ThemeController theme
    property string iconName
    property string title
    property string subtitle
    property alias trailing: trailingSlot.data

    Layout.fillWidth: true
    // A row here is a control of its own; list rows are reached through their list.
    focusPolicy: Qt.StrongFocus
    width: parent ? parent.width : implicitWidth
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    Accessible.name: title
    Accessible.onPressAction: clicked()
    Accessible.description: subtitle

    contentItem: RowLayout {
        spacing: 16

        Icon {
            name: row.iconName
            color: row.theme.colors.onBackgroundMuted
            opacity: row.enabled ? 1 : 0.45
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            opacity: row.enabled ? 1 : 0.45

            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: row.theme.colors.onBackground
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: row.theme.colors.onBackgroundMuted
                elide: Text.ElideRight
            }
        }
        Item {
            id: trailingSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
