import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// The conversation list (its own screen comes with the conversations work).
Page {
    id: screen

    required property AppState app

    background: Rectangle { color: screen.app.theme.colors.background }
    header: AppBar {
        theme: screen.app.theme
        title: "Chats"
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "forum"
            size: 56
            color: screen.app.theme.colors.onBackgroundMuted
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: screen.app.home.initialized ? screen.app.home.conversationsText : "Loading…"
            textFormat: Text.PlainText
            color: screen.app.theme.colors.onBackgroundMuted
        }
    }
}
