import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// The search page over the Chats tab: a query field and the conversations whose name holds it.
Page {
    id: page

    required property ThemeController theme
    required property ConversationSearchModel results

    signal closeRequested
    signal openRequested(string serverId, string name, bool isChannel)
    // The same words, looked for in the stored messages.
    signal messageSearchRequested(string query)

    function reset() {
        field.text = ""
        field.forceActiveFocus()
    }

    background: Rectangle { color: page.theme.colors.background }
    header: ToolBar {
        Material.elevation: 0
        Material.background: page.theme.colors.background
        height: 64

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4

            ToolButton {
                objectName: "searchBack"
                Accessible.name: "Back"
                Accessible.onPressAction: clicked()
                contentItem: Icon { name: "arrow_back"; color: page.theme.colors.onBackground }
                onClicked: page.closeRequested()
            }
            TextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "Search"
                Accessible.name: "Search"
                onTextChanged: page.results.query = text
                Keys.onEscapePressed: page.closeRequested()
            }
            ToolButton {
                objectName: "searchClear"
                visible: field.text !== ""
                Accessible.name: "Clear"
                Accessible.onPressAction: clicked()
                contentItem: Icon { name: "clear"; color: page.theme.colors.onBackground }
                onClicked: field.text = ""
            }
        }
    }

    NavigableList {
        objectName: "searchResults"
        anchors.fill: parent
        header: ItemDelegate {
            objectName: "searchMessages"
            focusPolicy: Qt.StrongFocus
            width: ListView.view.width
            visible: field.text.trim() !== ""
            height: visible ? implicitHeight : 0
            text: "Search messages for \u201c" + field.text.trim() + "\u201d"
            Accessible.name: text
            Accessible.onPressAction: clicked()
            icon.name: ""
            onClicked: page.messageSearchRequested(field.text.trim())
        }
        clip: true
        model: page.results
        delegate: ConversationTile {
            theme: page.theme
            onOpenRequested: page.openRequested(serverId, name, isChannel)
        }
        ScrollBar.vertical: ScrollBar { }
    }
}
