import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// The only root screen: three tabs kept alive, the navigation bar and the offline banner.
Item {
    id: home

    required property AppState app
    property int currentIndex: 0
    // The wide window: the sidebar replaces the navigation bar.
    property bool wide: false
    property bool trayAvailable: false
    // Set once the window has shown its first frame: the tabs not on screen are made then,
    // a little per frame, rather than before it.
    property bool warm: false

    // Screens that open above the tabs.
    signal openChat(string serverId, string target, bool isChannel)
    signal openChannelBrowser(string serverId)
    signal searchMessages(string query)

    Accessible.name: "Home"

    function addServer() {
        currentIndex = 1
        home._made(serversTab)._showAddServerSheet()
    }

    function editServer(serverId) {
        home._made(serversTab).editServer(serverId)
    }

    // The tab's screen, made now if it is not yet (finished at once if it is being made).
    function _made(tab) {
        tab.asynchronous = false
        tab.active = true
        return tab.item
    }

    onCurrentIndexChanged: {
        if (currentIndex === 1)
            _made(serversTab)
        else if (currentIndex === 2)
            _made(settingsTab)
    }
    onWarmChanged: {
        if (warm) {
            serversTab.active = true
            settingsTab.active = true
        }
    }

    function joinChannel(serverId) {
        chatsTab._showJoinDialog(serverId)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        OfflineBanner {
            objectName: "offlineBanner"
            Layout.fillWidth: true
            visible: home.app.home.offline
            theme: home.app.theme
            onRetry: home.app.home.retry()
        }

        // Every tab stays made once made, so each keeps its scroll position and open state.
        StackLayout {
            objectName: "tabs"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: home.currentIndex

            ConversationsScreen {
                id: chatsTab
                app: home.app
                onOpenChat: (serverId, target, isChannel) => home.openChat(serverId, target, isChannel)
                onOpenChannelBrowser: serverId => home.openChannelBrowser(serverId)
                onSearchMessages: query => home.searchMessages(query)
            }
            // Made on first use or after the first frame, then kept.
            Loader {
                id: serversTab
                objectName: "serversTab"
                active: false
                asynchronous: true
                sourceComponent: ServersScreen {
                    app: home.app
                    onOpenChat: (serverId, target, isChannel) => home.openChat(serverId, target, isChannel)
                }
            }
            Loader {
                id: settingsTab
                objectName: "settingsTab"
                active: false
                asynchronous: true
                sourceComponent: SettingsScreen {
                    app: home.app
                    closable: home.wide
                    trayAvailable: home.trayAvailable
                    onCloseRequested: home.currentIndex = 0
                }
            }
        }

        NavigationBar {
            objectName: "navigationBar"
            Layout.fillWidth: true
            visible: !home.wide
            theme: home.app.theme
            currentIndex: home.currentIndex
            destinations: [
                { label: "Chats", icon: "chat_bubble_outline", selectedIcon: "chat_bubble",
                  badge: home.app.home.badgeText },
                { label: "Servers", icon: "dns", selectedIcon: "dns", badge: "" },
                { label: "Settings", icon: "settings", selectedIcon: "settings", badge: "" }
            ]
            onSelected: index => home.currentIndex = index
        }
    }

    Shortcut {
        sequence: "Ctrl+1"
        onActivated: home.currentIndex = 0
    }
    Shortcut {
        sequence: "Ctrl+2"
        onActivated: home.currentIndex = 1
    }
    Shortcut {
        sequence: "Ctrl+3"
        onActivated: home.currentIndex = 2
    }
}
