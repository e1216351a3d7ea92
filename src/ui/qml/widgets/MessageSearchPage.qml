import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Ctrl+Shift+F: every stored line of every conversation matching the query, grouped by
// conversation, newest first, with the matched words marked.
Page {
    id: page

    required property AppState app
    readonly property ThemeController theme: app.theme
    property alias query: field.text
    readonly property alias results: found

    signal back
    signal openRequested(string serverId, string target, bool isChannel, string messageId)

    Accessible.name: "Search messages"
    background: Rectangle { color: page.theme.colors.background }
    Component.onCompleted: field.forceActiveFocus()

    MessageSearchModel {
        id: found
        objectName: "messageResults"
        app: page.app
        query: field.text
        limit: 200
        markColor: page.theme.dark ? "#8a6d00" : "#fff176"
    }

    header: ToolBar {
        Material.elevation: 0
        Material.background: page.theme.colors.background
        height: 64

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4

            ToolButton {
                objectName: "messageSearchBack"
                Accessible.name: "Back"
                Accessible.onPressAction: clicked()
                contentItem: Icon { name: "arrow_back"; color: page.theme.colors.onBackground }
                onClicked: page.back()
            }
            TextField {
                id: field
                objectName: "messageSearchField"
                Layout.fillWidth: true
                placeholderText: "Search messages (from:nick in:#channel)"
                Accessible.name: "Search messages"
                Keys.onReturnPressed: found.searchNow()
                Keys.onEnterPressed: found.searchNow()
                Keys.onEscapePressed: page.back()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // An older store gets its index on first start; results fill in as it grows.
        ColumnLayout {
            objectName: "indexProgress"
            visible: found.indexing
            Layout.fillWidth: true
            Layout.margins: 16
            Label {
                text: "Indexing stored messages… " + Math.floor(found.indexProgress * 100) + " %"
                textFormat: Text.PlainText
                color: page.theme.colors.onBackgroundMuted
            }
            ProgressBar {
                Layout.fillWidth: true
                value: found.indexProgress
            }
        }

        Label {
            objectName: "messageSearchEmpty"
            visible: !found.searching && found.count === 0 && field.text.trim() !== ""
            Layout.fillWidth: true
            Layout.margins: 24
            horizontalAlignment: Text.AlignHCenter
            text: "No messages found"
            textFormat: Text.PlainText
            color: page.theme.colors.onBackgroundMuted
        }

        NavigableList {
            id: list
            objectName: "messageSearchResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: found
            ScrollBar.vertical: ScrollBar { }
            section.property: "conversation"
            section.delegate: SectionHeader {
                required property string section
                theme: page.theme
                text: section
            }
            delegate: ItemDelegate {
                id: result

                required property string messageId
                required property string serverId
                required property string target
                required property bool isChannel
                required property string sender
                required property color nickColor
                required property string timeText
                required property string html
                required property string content

                width: ListView.view.width
                Accessible.name: ScreenReaderText.messageRow("privmsg", sender, timeText, content, "",
                                                             false) + ", in " + target
                Accessible.onPressAction: clicked()
                onClicked: page.openRequested(serverId, target, isChannel, messageId)

                contentItem: ColumnLayout {
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "resultSender"
                            text: result.sender
                            textFormat: Text.PlainText
                            font.bold: true
                            color: result.nickColor
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: result.timeText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: page.theme.colors.onBackgroundMuted
                        }
                    }
                    // Built in C++ from the escaped text: only the marks are markup.
                    Text {
                        objectName: "resultText"
                        Layout.fillWidth: true
                        text: result.html
                        textFormat: Text.RichText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: page.theme.colors.onBackground
                    }
                }
            }
        }
    }
}
