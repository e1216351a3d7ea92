import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Parlo

// The application frame: title, the two themes, the home screen and the screens above it.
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
    // Button texts as written, not in capitals.
    font.capitalization: Font.MixedCase

    // Opens a conversation full-size over the current screen.
    function openChat(serverId, target, isChannel) {
        return stack.push(chatScreen, { serverId: serverId, target: target, isChannel: isChannel })
    }

    // Opens the channel list, of the given server when one is given.
    function openChannelBrowser(serverId) {
        return stack.push(channelBrowser, { serverId: serverId || "" })
    }

    // Ctrl+Q: closing the window is what ends the run, so both take the same orderly shutdown.
    Shortcut {
        sequence: "Ctrl+Q"
        // Also over an open dialog.
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: HomeScreen {
            objectName: "homeScreen"
            app: window.app
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onOpenChannelBrowser: serverId => window.openChannelBrowser(serverId)
        }
    }

    Component {
        id: chatScreen
        ChatScreen {
            objectName: "chatScreen"
            app: window.app
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onBack: stack.pop()
        }
    }

    Component {
        id: channelBrowser
        ChannelBrowserScreen {
            objectName: "channelBrowserScreen"
            app: window.app
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onBack: stack.pop()
        }
    }
}
