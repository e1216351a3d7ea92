import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// One conversation row: avatar, name and time, preview and unread badge.
ItemDelegate {
    id: tile

    required property ThemeController theme
    required property string serverId
    required property string name
    required property bool isChannel
    required property int unreadCount
    required property bool hasMention
    required property string timeLabel
    required property string preview
    readonly property bool unread: unreadCount > 0

    signal openRequested

    function _alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // The row's menu: at the pointer, or under the row when one is given.
    signal menuRequested(Item under)

    width: ListView.view ? ListView.view.width : implicitWidth
    height: 72
    Accessible.name: ScreenReaderText.conversationRow(name, unreadCount, hasMention)
    Accessible.onPressAction: clicked()
    // A row given the focus from elsewhere (a screen reader) scrolls into view.
    onActiveFocusChanged: {
        const view = ListView.view
        if (activeFocus && view)
            view.positionViewAtIndex(view.indexAt(x + 1, y + 1), ListView.Contain)
    }
    onClicked: tile.openRequested()

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tile.menuRequested(null)
    }
    RowMenuAction {
        name: "Options for " + tile.name
        onTriggered: tile.menuRequested(tile)
    }

    contentItem: RowLayout {
        spacing: 16

        Rectangle {
            objectName: "avatar"
            implicitWidth: 40
            implicitHeight: 40
            radius: 20
            color: tile._alpha(tile.isChannel ? tile.theme.colors.primary : tile.theme.colors.secondary,
                            tile.theme.dark ? 0.35 : 0.18)
            Icon {
                anchors.centerIn: parent
                name: tile.isChannel ? "tag" : "person"
                size: 20
                color: tile.theme.dark ? Qt.lighter(tile.isChannel ? tile.theme.colors.primary
                                                                   : tile.theme.colors.secondary, 1.6)
                                       : Qt.darker(tile.isChannel ? tile.theme.colors.primary
                                                                  : tile.theme.colors.secondary, 1.4)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: tile.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.weight: tile.unread ? 700 : 400
                    color: tile.theme.colors.onBackground
                }
                Label {
                    objectName: "time"
                    visible: tile.timeLabel !== ""
                    text: tile.timeLabel
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: tile.unread ? tile.theme.colors.primary
                                       : tile._alpha(tile.theme.colors.onBackground, 0.5)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "preview"
                    Layout.fillWidth: true
                    text: tile.preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14
                    color: tile.unread ? tile.theme.colors.onBackground
                                       : tile._alpha(tile.theme.colors.onBackground, 0.6)
                }
                Rectangle {
                    objectName: "badge"
                    visible: tile.unread
                    radius: 12
                    implicitHeight: 22
                    implicitWidth: Math.max(22, badgeText.implicitWidth + 14)
                    color: tile.hasMention ? tile.theme.colors.alert : tile.theme.colors.primary
                    Label {
                        id: badgeText
                        anchors.centerIn: parent
                        text: tile.unreadCount.toString()
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.bold: true
                        color: "white"
                    }
                }
            }
        }
    }
}
