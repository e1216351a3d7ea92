import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// One channel of the list: symbol, highlighted name with its user count, topic, and the
// "Joined" chip or a "Join" button.
ItemDelegate {
    id: tile

    required property ThemeController theme
    required property int index
    required property string name
    required property int userCount
    required property string topic
    required property bool joined
    required property string nameHtml
    required property string topicHtml

    signal joinClicked

    readonly property color _green: "#22C55E"
    readonly property color _greenTint: Qt.rgba(0x22 / 255, 0xC5 / 255, 0x5E / 255, 0.1)

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 12
    leftPadding: 16
    rightPadding: 16
    Accessible.name: name + ", " + userCount + " users" + (joined ? ", joined" : "")
    Accessible.onPressAction: clicked()

    contentItem: RowLayout {
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignTop
            radius: 20
            color: tile.joined ? tile._greenTint
                               : Qt.rgba(tile.theme.colors.primary.r, tile.theme.colors.primary.g,
                                         tile.theme.colors.primary.b, 0.12)
            Icon {
                anchors.centerIn: parent
                name: "tag"
                size: 22
                color: tile.joined ? tile._green : tile.theme.colors.primary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ChannelBrowserHighlightText {
                    objectName: "tileName"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: tile.name
                    html: tile.nameHtml
                    maxLines: 1
                    pixelSize: 16
                    weight: Font.DemiBold
                    color: tile.theme.colors.onBackground
                    background: tile.theme.colors.background
                }
                Rectangle {
                    objectName: "userBadge"
                    Layout.preferredHeight: 20
                    Layout.preferredWidth: badgeRow.implicitWidth + 12
                    radius: 10
                    color: tile.theme.colors.inputFill
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 3
                        Icon {
                            name: "people"
                            size: 14
                            color: tile.theme.colors.onBackgroundMuted
                        }
                        Text {
                            text: tile.userCount
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: tile.theme.colors.onBackgroundMuted
                        }
                    }
                }
                Item { Layout.fillWidth: true }
            }

            ChannelBrowserHighlightText {
                objectName: "tileTopic"
                Layout.fillWidth: true
                visible: tile.topic !== ""
                text: tile.topic
                html: tile.topicHtml
                maxLines: 2
                pixelSize: 13
                color: tile.theme.colors.onBackgroundMuted
                background: tile.theme.colors.background
            }
        }

        Rectangle {
            objectName: "joinedChip"
            visible: tile.joined
            Layout.preferredHeight: 28
            Layout.preferredWidth: joinedLabel.implicitWidth + 20
            radius: 14
            color: tile._greenTint
            Label {
                id: joinedLabel
                anchors.centerIn: parent
                text: "Joined"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: tile._green
            }
        }

        Button {
            objectName: "joinButton"
            visible: !tile.joined
            text: "Join"
            flat: true
            highlighted: true
            Accessible.name: "Join " + tile.name
            Accessible.onPressAction: clicked()
            onClicked: tile.joinClicked()
        }
    }
}
