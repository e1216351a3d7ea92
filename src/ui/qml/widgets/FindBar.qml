import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Ctrl+F over one conversation: the query, "3 of 17", and the way to the older and newer
// matches. Matches come from the whole stored history, not only the rows on screen.
Rectangle {
    id: bar

    required property AppState app
    required property ThemeController theme
    required property string serverId
    required property string target
    readonly property alias results: matches

    // The user moved to a match: the screen shows its line.
    signal matchChosen(string messageId)
    signal closeRequested

    function open() {
        visible = true
        field.forceActiveFocus()
        field.selectAll()
    }

    // Return goes further back, Shift+Return comes forward again; a query still being typed
    // is searched at once.
    function _step(forward) {
        if (matches.searching || matches.count === 0)
            matches.searchNow()
        else if (forward)
            matches.newer()
        else
            matches.older()
    }

    implicitHeight: visible ? 52 : 0
    color: theme.colors.surface
    Accessible.role: Accessible.ToolBar
    Accessible.name: "Find in conversation"

    MessageSearchModel {
        id: matches
        objectName: "findResults"
        app: bar.app
        serverId: bar.serverId
        target: bar.target
        limit: 1000
        markColor: bar.theme.dark ? "#8a6d00" : "#fff176"
        query: bar.visible ? field.text : ""
        onCurrentChanged: {
            if (currentMessageId !== "")
                bar.matchChosen(currentMessageId)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 4

        Icon {
            name: "search"
            color: bar.theme.colors.onBackgroundMuted
        }
        TextField {
            id: field
            objectName: "findField"
            Layout.fillWidth: true
            placeholderText: "Find in conversation"
            Accessible.name: "Find in conversation"
            Keys.onReturnPressed: event => bar._step(event.modifiers & Qt.ShiftModifier)
            Keys.onEnterPressed: event => bar._step(event.modifiers & Qt.ShiftModifier)
            Keys.onEscapePressed: bar.closeRequested()
        }
        Label {
            objectName: "findPosition"
            text: matches.searching ? "…" : matches.positionText
            textFormat: Text.PlainText
            color: bar.theme.colors.onBackgroundMuted
        }
        ToolButton {
            objectName: "findOlder"
            Accessible.name: "Previous match"
            Accessible.onPressAction: clicked()
            enabled: matches.count > 0
            contentItem: Icon { name: "keyboard_arrow_up"; color: bar.theme.colors.onBackground }
            onClicked: matches.older()
        }
        ToolButton {
            objectName: "findNewer"
            Accessible.name: "Next match"
            Accessible.onPressAction: clicked()
            enabled: matches.count > 0
            contentItem: Icon { name: "keyboard_arrow_down"; color: bar.theme.colors.onBackground }
            onClicked: matches.newer()
        }
        ToolButton {
            objectName: "findClose"
            Accessible.name: "Close find"
            Accessible.onPressAction: clicked()
            contentItem: Icon { name: "close"; color: bar.theme.colors.onBackground }
            onClicked: bar.closeRequested()
        }
    }
}
