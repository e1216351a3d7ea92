import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Parlo

// The application frame: title, the two themes and the home screen.
ApplicationWindow {
    id: window

    required property AppState app
    readonly property ThemeController theme: app.theme

    title: "Parlo"
    minimumWidth: 360
    minimumHeight: 480
    color: theme.colors.background
    Behavior on color { ColorAnimation { duration: window.theme.transitionMs } }

    Material.theme: theme.dark ? Material.Dark : Material.Light
    Material.primary: theme.colors.primary
    Material.accent: theme.colors.primary
    Material.background: theme.colors.background
    Material.foreground: theme.colors.onBackground

    HomeScreen {
        objectName: "homeScreen"
        anchors.fill: parent
        app: window.app
    }
}
