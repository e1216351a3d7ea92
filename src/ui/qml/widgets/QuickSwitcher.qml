import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Ctrl+K: type a few letters of a conversation, Enter opens it; Escape closes.
Popup {
    id: switcher

    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name = "Switch conversation"

    required property ThemeController theme
    required property AppState app
    // A conversation was chosen: {serverId, target, isChannel}.
    signal chosen(var conversation)

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 32, 560) : 560
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.min(96, parent.height / 6) : 0
    height: Math.min(column.implicitHeight + 16, parent ? parent.height - y - 16 : 480)
    padding: 8
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: theme.colors.surface
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    onAboutToShow: {
        switcherModel.query = ""
        field.text = ""
        switcherModel.refresh()
        list.currentIndex = 0
    }
    onOpened: field.forceActiveFocus()

    function _choose(index) {
        const chosenRow = switcherModel.activate(index)
        if (chosenRow.serverId === undefined)
            return
        switcher.close()
        switcher.chosen(chosenRow)
    }

    background: Rectangle {
        color: switcher.theme.colors.surface
        radius: 12
        border.width: 1
        border.color: switcher.theme.colors.border
    }

    QuickSwitcherModel {
        id: switcherModel
        objectName: "quickSwitcherModel"
        app: switcher.app
        onQueryChanged: list.currentIndex = 0
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 4

        TextField {
            id: field
            objectName: "quickSwitcherField"
            Layout.fillWidth: true
            placeholderText: "Go to a conversation…"
            Accessible.name: "Conversation to open"
            onTextChanged: switcherModel.query = text
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Down) {
                    list.currentIndex = Math.min(list.currentIndex + 1, list.count - 1)
                    event.accepted = true
                } else if (event.key === Qt.Key_Up) {
                    list.currentIndex = Math.max(list.currentIndex - 1, 0)
                    event.accepted = true
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    switcher._choose(list.currentIndex)
                    event.accepted = true
                }
            }
        }

        Label {
            visible: list.count === 0
            text: "No conversation matches"
            textFormat: Text.PlainText
            color: switcher.theme.colors.onBackgroundMuted
            Layout.margins: 12
        }

        ListView {
            id: list
            objectName: "quickSwitcherList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 360)
            clip: true
            model: switcherModel
            highlightMoveDuration: 0
            keyNavigationEnabled: false
            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string title
                required property string serverName
                required property bool isChannel
                required property bool isJoin
                required property int unreadCount
                required property bool hasMention
                width: list.width
                highlighted: ListView.isCurrentItem
                Accessible.name: ScreenReaderText.conversationRow(title + ", " + serverName,
                                                                  unreadCount, hasMention)
                Accessible.onPressAction: clicked()
                onClicked: switcher._choose(index)
                contentItem: RowLayout {
                    spacing: 10
                    Icon {
                        name: entry.isJoin ? "add" : entry.isChannel ? "tag" : "person"
                        size: 18
                        color: switcher.theme.colors.onBackgroundMuted
                    }
                    Label {
                        text: entry.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: entry.unreadCount > 0 ? Font.DemiBold : Font.Normal
                        color: switcher.theme.colors.onBackground
                        Layout.fillWidth: true
                    }
                    Label {
                        visible: !entry.isJoin
                        text: entry.serverName
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: switcher.theme.colors.onBackgroundMuted
                    }
                    Rectangle {
                        visible: entry.unreadCount > 0
                        implicitWidth: Math.max(20, badge.implicitWidth + 10)
                        implicitHeight: 20
                        radius: 10
                        color: entry.hasMention ? switcher.theme.colors.alert
                                                : switcher.theme.colors.primary
                        Label {
                            id: badge
                            anchors.centerIn: parent
                            text: entry.unreadCount > 99 ? "99+" : entry.unreadCount
                            font.pixelSize: 11
                            font.bold: true
                            color: "white"
                        }
                    }
                }
            }
        }
    }
}
