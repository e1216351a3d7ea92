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

    // Opens a conversation full-size over the current screen.
    function openChat(serverId, target, isChannel) {
        return stack.push(chatScreen, { serverId: serverId, target: target, isChannel: isChannel })
    }

    // Opens the channel list of a connected server.
    function openChannelBrowser() {
        return stack.push(channelBrowser)
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: HomeScreen {
            objectName: "homeScreen"
            app: window.app
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onOpenChannelBrowser: window.openChannelBrowser()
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
