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

    // Opens a conversation in place of the one on screen, or over the home screen.
    function switchTo(serverId, target, isChannel) {
        const properties = { serverId: serverId, target: target, isChannel: isChannel }
        if (stack.currentItem && stack.currentItem.objectName === "chatScreen")
            return stack.replace(stack.currentItem, chatScreen, properties)
        return stack.push(chatScreen, properties)
    }

    // Opens a conversation at one stored line, read back as far as it lies.
    function openChatAt(serverId, target, isChannel, messageId) {
        const screen = openChat(serverId, target, isChannel)
        if (screen)
            screen.showMessage(messageId)
        return screen
    }

    // Search through every stored line, with what was typed so far.
    function openMessageSearch(query) {
        return stack.push(messageSearch, { query: query || "" })
    }

    // The Settings tab, from wherever the user is.
    function openSettings() {
        stack.pop(null)
        stack.get(0).currentIndex = 2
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

    // The only window: an application shortcut also works while focus is nowhere in it.
    Shortcut {
        sequence: "Ctrl+K"
        context: Qt.ApplicationShortcut
        onActivated: switcher.open()
    }
    Shortcut {
        sequence: "Ctrl+Shift+F"
        context: Qt.ApplicationShortcut
        onActivated: window.openMessageSearch("")
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: window.openSettings()
    }

    QuickSwitcher {
        id: switcher
        objectName: "quickSwitcher"
        theme: window.theme
        app: window.app
        onChosen: c => window.switchTo(c.serverId, c.target, c.isChannel)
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
            onSearchMessages: query => window.openMessageSearch(query)
        }
    }

    Component {
        id: chatScreen
        ChatScreen {
            objectName: "chatScreen"
            app: window.app
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onBack: stack.pop()
            onSwitcherRequested: switcher.open()
        }
    }

    Component {
        id: messageSearch
        MessageSearchPage {
            objectName: "messageSearchPage"
            app: window.app
            onBack: stack.pop()
            onOpenRequested: (serverId, target, isChannel, messageId) =>
                                 window.openChatAt(serverId, target, isChannel, messageId)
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
