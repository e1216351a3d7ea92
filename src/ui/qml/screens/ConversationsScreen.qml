import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// The Chats tab: every conversation of every session, most recent first; search, join and
// the way to the channel browser.
Page {
    id: screen

    required property AppState app
    readonly property ThemeController theme: app.theme
    readonly property ConversationScreenModel model: screenModel

    signal openChat(string serverId, string target, bool isChannel)
    signal openChannelBrowser(string serverId)
    signal searchMessages(string query)

    // The chat screen makes the conversation the active one while it is on screen.
    function _openChat(serverId, name, isChannel) {
        screen.openChat(serverId, name, isChannel)
    }

    function _showSearch() {
        searchPage.visible = true
        searchPage.reset()
    }

    function _showJoinDialog(serverId) {
        if (serverId)
            joinSheet.selectedServerId = serverId
        joinSheet.open()
    }

    // The row's menu, also for the sidebar's rows: at the pointer, or under the row when the
    // keyboard asked for it.
    function showMenu(serverId, target, isChannel, row) {
        menu.serverId = serverId
        menu.target = target
        menu.isChannel = isChannel
        if (row)
            menu.popup(row, 16, row.height)
        else
            menu.popup()
    }

    ConversationScreenModel {
        id: screenModel
        app: screen.app
    }

    Accessible.name: "Chats"
    background: Rectangle { color: screen.theme.colors.background }
    header: AppBar {
        theme: screen.theme
        title: "Chats"

        RowLayout {
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            ToolButton {
                objectName: "browseAction"
                Accessible.name: "Browse Channels"
                Accessible.onPressAction: clicked()
                ToolTip.visible: hovered
                ToolTip.text: "Browse Channels"
                contentItem: Icon { name: "explore"; color: screen.theme.colors.onBackground }
                onClicked: screen.openChannelBrowser("")
            }
            ToolButton {
                objectName: "searchAction"
                Accessible.name: "Search"
                Accessible.onPressAction: clicked()
                contentItem: Icon { name: "search"; color: screen.theme.colors.onBackground }
                onClicked: screen._showSearch()
            }
        }
    }

    BusyIndicator {
        objectName: "loading"
        anchors.centerIn: parent
        visible: !screenModel.initialized
        running: visible
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: screenModel.initialized && screenModel.conversations.count === 0
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "chat_bubble_outline"
            size: 80
            color: screen.theme.colors.primary
            opacity: 0.5
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "No conversations yet"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: screen.theme.colors.onBackground
        }
        Label {
            objectName: "emptyText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screenModel.emptyText
            textFormat: Text.PlainText
            color: screen.theme.colors.onBackgroundMuted
        }
        Button {
            objectName: "emptyBrowse"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            visible: screenModel.anyConnected
            highlighted: true
            text: "Browse Channels"
            Accessible.name: text
            Accessible.onPressAction: clicked()
            contentItem: RowLayout {
                spacing: 8
                Icon { name: "explore"; size: 18; color: "white" }
                Label { text: "Browse Channels"; textFormat: Text.PlainText; color: "white" }
            }
            onClicked: screen.openChannelBrowser("")
        }
    }

    NavigableList {
        id: list
        onMenuRequested: (index, row) => screen.showMenu(row.serverId, row.name, row.isChannel, row)
        objectName: "conversationList"
        anchors.fill: parent
        visible: screenModel.initialized && screenModel.conversations.count > 0
        clip: true
        // Room under the last row for the floating join button.
        bottomMargin: 88
        model: screenModel.conversations
        delegate: ConversationTile {
            theme: screen.theme
            onOpenRequested: screen._openChat(serverId, name, isChannel)
            onMenuRequested: under => screen.showMenu(serverId, name, isChannel, under)
        }
        ScrollBar.vertical: ScrollBar { }
    }

    RoundButton {
        objectName: "joinFab"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        implicitWidth: 56
        implicitHeight: 56
        highlighted: true
        Accessible.name: "Join Channel"
        Accessible.onPressAction: clicked()
        contentItem: Icon { name: "add"; color: "white" }
        onClicked: screen._showJoinDialog()
    }

    Menu {
        id: menu
        objectName: "conversationMenu"
        property string serverId
        property string target
        property bool isChannel
        MenuItem {
            objectName: "menu_part"
            Accessible.onPressAction: clicked()
            visible: menu.isChannel
            height: visible ? implicitHeight : 0
            text: "Leave Channel"
            onTriggered: screenModel.leave(menu.serverId, menu.target)
        }
        MenuItem {
            objectName: "menu_clear"
            Accessible.onPressAction: clicked()
            text: "Clear Messages"
            onTriggered: screenModel.clearMessages(menu.serverId, menu.target)
        }
    }

    ConversationSearchPage {
        id: searchPage
        objectName: "searchPage"
        // Over the title bar too: a page of its own.
        parent: screen
        anchors.fill: parent
        z: 2
        visible: false
        theme: screen.theme
        results: screenModel.search
        onCloseRequested: {
            visible = false
            screenModel.search.query = ""
        }
        onOpenRequested: (serverId, name, isChannel) => screen._openChat(serverId, name, isChannel)
        onMessageSearchRequested: query => screen.searchMessages(query)
    }

    JoinChannelSheet {
        id: joinSheet
        objectName: "joinSheet"
        theme: screen.theme
        screenModel: screenModel
        onBrowseRequested: serverId => screen.openChannelBrowser(serverId)
    }
}
