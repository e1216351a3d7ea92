import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// The server list (its own screen comes with the server management work).
Page {
    id: screen

    required property AppState app

    background: Rectangle { color: screen.app.theme.colors.background }
    header: AppBar {
        theme: screen.app.theme
        title: "Servers"
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "dns"
            size: 56
            color: screen.app.theme.colors.onBackgroundMuted
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: screen.app.home.initialized ? "Servers appear here" : "Loading…"
            textFormat: Text.PlainText
            color: screen.app.theme.colors.onBackgroundMuted
        }
    }
}
