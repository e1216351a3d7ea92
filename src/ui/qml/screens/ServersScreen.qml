import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// The Servers tab: one card per configured server, its details, and the add and edit sheets.
Page {
    id: screen

    required property AppState app
    readonly property ThemeController theme: app.theme

    signal openChat(string serverId, string target, bool isChannel)

    function _showAddServerSheet() {
        formSheet.openForAdd()
    }

    function editServer(serverId) {
        formSheet.openForEdit(serverId)
    }

    ServerListModel {
        id: servers
        objectName: "serverList"
        app: screen.app
    }

    Accessible.name: "Servers"
    background: Rectangle { color: screen.theme.colors.background }
    header: AppBar {
        theme: screen.theme
        title: "Servers"
    }

    BusyIndicator {
        objectName: "loading"
        anchors.centerIn: parent
        visible: !servers.initialized
        running: visible
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: servers.initialized && servers.count === 0
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "dns"
            size: 80
            color: screen.theme.colors.primary
            opacity: 0.5
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "No servers yet"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: screen.theme.colors.onBackground
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Add an IRC server to get started!"
            textFormat: Text.PlainText
            color: screen.theme.colors.onBackgroundMuted
        }
        Button {
            objectName: "emptyAddServer"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            highlighted: true
            text: "Add Server"
            Accessible.name: text
            Accessible.onPressAction: clicked()
            contentItem: RowLayout {
                spacing: 8
                Icon { name: "add"; size: 18; color: "white" }
                Label { text: "Add Server"; textFormat: Text.PlainText; color: "white" }
            }
            onClicked: screen._showAddServerSheet()
        }
    }

    ListView {
        objectName: "serverCards"
        anchors.fill: parent
        anchors.bottomMargin: 0
        visible: servers.initialized && servers.count > 0
        clip: true
        // Room under the last card for the floating add button.
        bottomMargin: 88
        model: servers
        footer: Item { height: 88 }
        delegate: ServerCard {
            theme: screen.theme
            onDetailsRequested: detailsSheet.openFor(serverId, name, address)
            onConnectRequested: servers.connectServer(serverId)
            onDisconnectRequested: servers.disconnectServer(serverId)
            onToggleRequested: servers.toggleConnection(serverId)
        }
        ScrollBar.vertical: ScrollBar { }
    }

    RoundButton {
        objectName: "addServerFab"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        implicitWidth: 56
        implicitHeight: 56
        highlighted: true
        Accessible.name: "Add Server"
        Accessible.onPressAction: clicked()
        contentItem: Icon { name: "add"; color: "white" }
        onClicked: screen._showAddServerSheet()
    }

    ServerDetailsSheet {
        id: detailsSheet
        objectName: "detailsSheet"
        app: screen.app
        onEditRequested: serverId => formSheet.openForEdit(serverId)
        onDeleteRequested: serverId => servers.remove(serverId)
        onServerMessagesRequested: serverId => screen.openChat(serverId, "*", false)
    }

    ServerFormSheet {
        id: formSheet
        objectName: "serverFormSheet"
        app: screen.app
        onAdded: (serverId, name) => {
            snackBar.serverId = serverId
            snackBar.show(name + " added", "Connect", () => servers.connectServer(serverId))
        }
        onUpdated: name => snackBar.show(name + " updated")
    }

    ServerSnackBar {
        id: snackBar
        objectName: "serverSnackBar"
        theme: screen.theme
        // The server the "added" offer is for: once it connects by any means, the offer goes.
        property string serverId
        onClosed: serverId = ""
    }

    function _dropDoneOffer() {
        if (snackBar.visible && snackBar.serverId !== "" && servers.isStarted(snackBar.serverId))
            snackBar.close()
    }

    Connections {
        target: servers
        function onDataChanged() { screen._dropDoneOffer() }
        function onModelReset() { screen._dropDoneOffer() }
    }

    // The bar lives in the window's overlay: it must not stay over other screens.
    onVisibleChanged: if (!visible) snackBar.close()
}
