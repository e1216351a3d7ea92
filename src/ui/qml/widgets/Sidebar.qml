import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// The wide window's left column: every server with its channels and private conversations,
// unread badges, the active row marked; Add Server, Browse Channels and Settings below.
Pane {
    id: sidebar

    required property AppState app
    readonly property ThemeController theme: app.theme
    readonly property alias model: rows
    readonly property alias list: list
    // The conversation on screen, to mark its row.
    property string activeServerId
    property string activeTarget

    signal openRequested(string serverId, string target, bool isChannel)
    // Before a conversation is left or closed from its row's menu.
    signal leaving(string serverId, string target)
    signal addServerRequested
    signal editServerRequested(string serverId)
    signal joinRequested(string serverId)
    signal browseRequested(string serverId)
    signal settingsRequested
    // A server's connection changed: "Libera, Connected".
    signal connectionNews(string text)

    function _alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    function _activate(row) {
        const item = rows.conversationAt(row)
        if (item.serverId !== undefined)
            sidebar.openRequested(item.serverId, item.target, item.isChannel)
    }

    function _openMenu(row, at) {
        list.currentIndex = row
        const item = list.itemAtIndex(row)
        if (!item)
            return
        if (item.kind === "server") {
            serverMenu.serverId = item.serverId
            serverMenu.connected = item.connected
            serverMenu.popup(item, at ? at.x : item.width - serverMenu.width, at ? at.y : item.height)
        } else {
            conversationMenu.serverId = item.serverId
            conversationMenu.target = item.name
            conversationMenu.isChannel = item.isChannel
            conversationMenu.isEntry = item.isEntry
            conversationMenu.popup(item, at ? at.x : item.width - conversationMenu.width,
                                   at ? at.y : item.height)
        }
    }

    padding: 0
    background: Rectangle {
        color: sidebar.theme.colors.surface
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: sidebar.theme.colors.border
        }
    }

    SidebarModel {
        id: rows
        objectName: "sidebarModel"
        app: sidebar.app
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        Label {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            leftPadding: 16
            verticalAlignment: Text.AlignVCenter
            text: "Parlo"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: sidebar.theme.colors.onBackground
            SpokenAs {}
        }

        ListView {
            id: list
            objectName: "sidebarList"
            // Draws its own ring.
            property bool ownFocusRing: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: rows
            activeFocusOnTab: count > 0
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: "Conversations"
            ScrollBar.vertical: ScrollBar { }

            Keys.onReturnPressed: sidebar._activateCurrent()
            Keys.onEnterPressed: sidebar._activateCurrent()
            Keys.onSpacePressed: sidebar._activateCurrent()
            Keys.onMenuPressed: sidebar._openMenu(currentIndex)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    sidebar._openMenu(currentIndex)
                    event.accepted = true
                } else if (event.key === Qt.Key_Home) {
                    currentIndex = 0
                    event.accepted = true
                } else if (event.key === Qt.Key_End) {
                    currentIndex = count - 1
                    event.accepted = true
                } else if ((event.key === Qt.Key_Left || event.key === Qt.Key_Right)
                           && currentItem && currentItem.kind === "server") {
                    rows.setCollapsed(currentItem.serverId, event.key === Qt.Key_Left)
                    event.accepted = true
                }
            }

            delegate: ItemDelegate {
                id: row

                required property int index
                required property string kind
                required property string serverId
                required property string name
                required property bool isChannel
                required property int unreadCount
                required property bool hasMention
                required property color statusColor
                required property string statusLabel
                required property bool connected
                required property bool collapsed

                readonly property bool isServer: kind === "server"
                readonly property bool isEntry: kind === "serverEntry"
                readonly property string label: isEntry ? "Server messages" : name
                readonly property bool active: !isServer && serverId === sidebar.activeServerId
                                               && name.toLowerCase() === sidebar.activeTarget.toLowerCase()
                readonly property bool unread: unreadCount > 0

                objectName: isServer ? "sidebarServer_" + name
                          : isEntry ? "sidebarServerEntry_" + serverId : "sidebarRow_" + name
                width: ListView.view.width
                height: isServer ? 40 : 34
                leftPadding: isServer ? 8 : 28
                rightPadding: 10
                focusPolicy: Qt.NoFocus
                highlighted: active
                Accessible.role: Accessible.ListItem
                Accessible.name: isServer
                                 ? name + ", " + statusLabel + (collapsed && unread ? ", " + unreadCount + " unread" : "")
                                 : ScreenReaderText.conversationRow(label, unreadCount, hasMention)
                Accessible.onPressAction: clicked()
                // A row given the focus from elsewhere (a screen reader) scrolls into view.
                onActiveFocusChanged: {
                    if (activeFocus)
                        ListView.view.positionViewAtIndex(index, ListView.Contain)
                }
                onStatusLabelChanged: {
                    if (isServer)
                        sidebar.connectionNews(name + ", " + statusLabel)
                }
                onClicked: {
                    list.currentIndex = index
                    if (isServer)
                        rows.setCollapsed(serverId, !collapsed)
                    else
                        sidebar.openRequested(serverId, name, isChannel)
                }

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: eventPoint => sidebar._openMenu(row.index, eventPoint.position)
                }
                // A server's row has its options button already.
                RowMenuAction {
                    visible: !row.isServer
                    name: "Options for " + row.label
                    onTriggered: sidebar._openMenu(row.index)
                }

                background: Rectangle {
                    color: row.active ? sidebar._alpha(sidebar.theme.colors.primary, 0.18)
                         : row.hovered ? sidebar._alpha(sidebar.theme.colors.onBackground, 0.06)
                         : "transparent"
                    // The keyboard's place in the list.
                    border.width: list.activeFocus && row.ListView.isCurrentItem ? 2 : 0
                    border.color: sidebar.theme.colors.primary
                    radius: 6
                }

                contentItem: RowLayout {
                    spacing: 8

                    Icon {
                        visible: row.isServer
                        name: row.collapsed ? "chevron_right" : "expand_more"
                        size: 18
                        color: sidebar.theme.colors.onBackgroundMuted
                    }
                    Rectangle {
                        objectName: "statusDot"
                        visible: row.isServer
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: row.statusColor
                    }
                    Icon {
                        visible: !row.isServer
                        name: row.isEntry ? "dns" : row.isChannel ? "tag" : "person"
                        size: 16
                        color: row.unread ? sidebar.theme.colors.onBackground
                                          : sidebar.theme.colors.onBackgroundMuted
                    }
                    Label {
                        objectName: "rowName"
                        Layout.fillWidth: true
                        text: row.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: row.isServer ? 13 : 14
                        font.weight: row.isServer ? Font.DemiBold
                                     : row.unread || row.active ? Font.Bold : Font.Normal
                        font.capitalization: row.isServer ? Font.AllUppercase : Font.MixedCase
                        color: row.isServer || row.unread || row.active
                               ? sidebar.theme.colors.onBackground
                               : sidebar._alpha(sidebar.theme.colors.onBackground, 0.72)
                    }
                    Rectangle {
                        objectName: "sidebarBadge"
                        // A server shows its sum only while its rows are folded away.
                        visible: row.unread && (!row.isServer || row.collapsed)
                        radius: 9
                        implicitHeight: 18
                        implicitWidth: Math.max(18, badgeText.implicitWidth + 10)
                        color: row.hasMention ? sidebar.theme.colors.alert : sidebar.theme.colors.primary
                        Label {
                            id: badgeText
                            anchors.centerIn: parent
                            text: row.unreadCount > 999 ? "999+" : row.unreadCount
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.bold: true
                            color: "white"
                        }
                    }
                    ToolButton {
                        objectName: "serverMenuButton"
                        visible: row.isServer
                        focusPolicy: Qt.NoFocus
                        implicitWidth: 28
                        implicitHeight: 28
                        padding: 2
                        Accessible.name: "Server options"
                        Accessible.onPressAction: clicked()
                        contentItem: Icon {
                            name: "more_vert"
                            size: 18
                            color: sidebar.theme.colors.onBackgroundMuted
                        }
                        onClicked: sidebar._openMenu(row.index)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: sidebar.theme.colors.border
        }

        Repeater {
            model: [{ label: "Add Server", icon: "add", action: "add" },
                    { label: "Browse Channels", icon: "explore", action: "browse" },
                    { label: "Settings", icon: "settings", action: "settings" }]
            ItemDelegate {
                required property var modelData
                objectName: "sidebar_" + modelData.action
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                leftPadding: 16
                focusPolicy: Qt.StrongFocus
                Accessible.name: modelData.label
                Accessible.onPressAction: clicked()
                background: Rectangle {
                    color: parent.hovered ? sidebar._alpha(sidebar.theme.colors.onBackground, 0.06)
                                          : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 12
                    Icon { name: modelData.icon; size: 18; color: sidebar.theme.colors.onBackgroundMuted }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: sidebar.theme.colors.onBackground
                    }
                }
                onClicked: {
                    if (modelData.action === "add")
                        sidebar.addServerRequested()
                    else if (modelData.action === "browse")
                        sidebar.browseRequested("")
                    else
                        sidebar.settingsRequested()
                }
            }
        }
        Item { Layout.preferredHeight: 6 }
    }

    function _activateCurrent() {
        const item = list.currentItem
        if (!item)
            return
        if (item.kind === "server")
            rows.setCollapsed(item.serverId, !item.collapsed)
        else
            _activate(list.currentIndex)
    }

    Menu {
        id: conversationMenu
        objectName: "sidebarConversationMenu"
        property string serverId
        property string target
        property bool isChannel
        property bool isEntry
        MenuItem {
            objectName: "sidebarMenu_open"
            Accessible.onPressAction: clicked()
            text: "Open"
            onTriggered: sidebar.openRequested(conversationMenu.serverId, conversationMenu.target,
                                               conversationMenu.isChannel)
        }
        MenuItem {
            objectName: "sidebarMenu_leave"
            Accessible.onPressAction: clicked()
            visible: !conversationMenu.isEntry
            height: visible ? implicitHeight : 0
            text: conversationMenu.isChannel ? "Leave Channel" : "Close Conversation"
            onTriggered: {
                sidebar.leaving(conversationMenu.serverId, conversationMenu.target)
                rows.leave(conversationMenu.serverId, conversationMenu.target)
            }
        }
        MenuItem {
            objectName: "sidebarMenu_clear"
            Accessible.onPressAction: clicked()
            text: "Clear Messages"
            onTriggered: rows.clearMessages(conversationMenu.serverId, conversationMenu.target)
        }
    }

    Menu {
        id: serverMenu
        objectName: "serverMenu"
        property string serverId
        property bool connected
        MenuItem {
            objectName: "serverMenu_connect"
            Accessible.onPressAction: clicked()
            text: serverMenu.connected ? "Disconnect" : "Connect"
            onTriggered: serverMenu.connected ? rows.disconnectServer(serverMenu.serverId)
                                              : rows.connectServer(serverMenu.serverId)
        }
        MenuItem {
            objectName: "serverMenu_edit"
            Accessible.onPressAction: clicked()
            text: "Edit"
            onTriggered: sidebar.editServerRequested(serverMenu.serverId)
        }
        MenuItem {
            objectName: "serverMenu_browse"
            Accessible.onPressAction: clicked()
            text: "Browse Channels"
            enabled: serverMenu.connected
            onTriggered: sidebar.browseRequested(serverMenu.serverId)
        }
        MenuItem {
            objectName: "serverMenu_join"
            Accessible.onPressAction: clicked()
            text: "Join Channel"
            enabled: serverMenu.connected
            onTriggered: sidebar.joinRequested(serverMenu.serverId)
        }
    }
}
