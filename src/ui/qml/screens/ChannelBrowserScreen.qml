import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// The channel list of a connected server: search, minimum, sort, details and joining.
Page {
    id: screen

    required property AppState app
    // The server to browse; empty lets the screen take the first connected one.
    property string serverId

    signal openChat(string serverId, string target, bool isChannel)
    signal back

    readonly property ThemeController theme: app.theme
    readonly property alias browser: browser
    readonly property alias channelList: list
    readonly property bool _anyPopupOpen: filterDialog.visible || infoDialog.visible

    Accessible.name: "Browse Channels"
    background: Rectangle { color: screen.theme.colors.background }

    ChannelBrowserViewModel {
        id: browser
        app: screen.app
        serverId: screen.serverId
        highlightColor: Qt.tint(screen.theme.colors.background,
                                Qt.rgba(screen.theme.colors.primary.r, screen.theme.colors.primary.g,
                                        screen.theme.colors.primary.b, 0.25))
    }

    function _handleTap(row) {
        const channel = browser.channelAt(row)
        if (!channel.name)
            return
        if (channel.joined)
            screen.openChat(browser.serverId, channel.name, true)
        else
            _showChannelInfo(channel)
    }

    function _showChannelInfo(channel) {
        infoDialog.channel = channel
        infoDialog.open()
    }

    function _joinChannel(name) {
        snackBar.show(browser.join(name))
        snackTimer.restart()
    }

    header: ToolBar {
        Material.elevation: 0
        Material.background: screen.theme.colors.background
        height: 64

        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 4
            spacing: 0

            ToolButton {
                objectName: "backButton"
                Accessible.name: "Back"
                Accessible.onPressAction: clicked()
                contentItem: Icon {
                    name: "arrow_back"
                    color: screen.theme.colors.onBackground
                }
                onClicked: screen.back()
            }
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: "Browse Channels"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 22
                color: screen.theme.colors.onBackground
                SpokenAs {}
            }
            ToolButton {
                objectName: "filterButton"
                Accessible.name: "Filter & Sort"
                Accessible.onPressAction: clicked()
                ToolTip.visible: hovered
                ToolTip.text: "Filter & Sort"
                contentItem: Icon {
                    name: "filter_list"
                    color: screen.theme.colors.onBackground
                }
                onClicked: filterDialog.openWith(browser.sortOption, browser.ascending,
                                                 browser.minUsers)
            }
            ToolButton {
                objectName: "refreshButton"
                Accessible.name: "Refresh"
                Accessible.onPressAction: clicked()
                enabled: browser.canRefresh
                ToolTip.visible: hovered
                ToolTip.text: "Refresh"
                contentItem: Icon {
                    name: "refresh"
                    color: screen.theme.colors.onBackground
                    opacity: parent.enabled ? 1 : 0.38
                }
                onClicked: browser.refresh()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "serverChoice"
            visible: browser.servers.length > 1
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12
            Label {
                text: "Server"
                textFormat: Text.PlainText
                color: screen.theme.colors.onBackgroundMuted
            }
            ChoiceBox {
                objectName: "serverCombo"
                Layout.fillWidth: true
                model: browser.servers
                textRole: "name"
                valueRole: "id"
                currentIndex: browser.serverIndex
                Accessible.name: "Server"
                onActivated: index => browser.serverId = browser.servers[index].id
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            placeholderText: "Search channels..."
            Accessible.name: "Search channels"
            rightPadding: clearButton.visible ? clearButton.width + 4 : 12
            onTextChanged: browser.searchText = text

            ToolButton {
                id: clearButton
                objectName: "clearSearch"
                visible: searchField.text !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: "Clear search"
                Accessible.onPressAction: clicked()
                contentItem: Icon {
                    name: "close"
                    size: 20
                    color: screen.theme.colors.onBackgroundMuted
                }
                onClicked: searchField.clear()
            }
        }

        RowLayout {
            objectName: "countsLine"
            visible: browser.hasRows
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            Layout.preferredHeight: 36
            spacing: 8
            Label {
                objectName: "countsText"
                Layout.fillWidth: true
                text: browser.countsText
                textFormat: Text.PlainText
                color: screen.theme.colors.onBackgroundMuted
            }
            Rectangle {
                objectName: "minimumChip"
                visible: browser.minUsers > 0
                Layout.preferredHeight: 30
                Layout.preferredWidth: chipRow.implicitWidth + 12
                radius: 8
                color: "transparent"
                border.color: screen.theme.colors.border
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 0
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: 6
                        text: browser.minimumText
                        textFormat: Text.PlainText
                        color: screen.theme.colors.onBackground
                    }
                    ToolButton {
                        objectName: "clearMinimum"
                        width: 28
                        height: 28
                        padding: 0
                        Accessible.name: "Remove minimum"
                        Accessible.onPressAction: clicked()
                        contentItem: Icon {
                            name: "cancel"
                            size: 16
                            color: screen.theme.colors.onBackgroundMuted
                        }
                        onClicked: browser.clearMinimum()
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "emptyState"
                visible: browser.listCase !== "list" && browser.listCase !== "loading"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 8
                Label {
                    objectName: "emptyTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: browser.listCase === "noServer" ? "No Connected Servers"
                          : browser.listCase === "noMatches" ? "No Matches Found"
                          : "No Channels Loaded"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: screen.theme.colors.onBackground
                    SpokenAs {}
                }
                Label {
                    objectName: "emptyText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: browser.listCase === "noServer"
                          ? "Connect to a server first to browse channels."
                          : browser.listCase === "noMatches"
                            ? "Try a different search term or adjust filters."
                            : "Tap the refresh button to load the channel list from the server."
                    textFormat: Text.PlainText
                    color: screen.theme.colors.onBackgroundMuted
                }
                Button {
                    objectName: "loadChannels"
                    Accessible.onPressAction: clicked()
                    visible: browser.listCase === "noChannels"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    text: "Load Channels"
                    highlighted: true
                    onClicked: browser.refresh()
                }
            }

            ColumnLayout {
                objectName: "loadingState"
                visible: browser.listCase === "loading"
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: parent.visible
                }
                Label {
                    text: "Loading channel list..."
                    textFormat: Text.PlainText
                    color: screen.theme.colors.onBackgroundMuted
                }
            }

            NavigableList {
                id: list
                objectName: "channelList"
                visible: browser.listCase === "list"
                anchors.fill: parent
                clip: true
                model: browser.channels
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }
                Accessible.name: "Channels"
                delegate: ChannelBrowserTile {
                    theme: screen.theme
                    onClicked: screen._handleTap(index)
                    onJoinClicked: screen._joinChannel(name)
                }
                footer: Item {
                    objectName: "progressRow"
                    width: list.width
                    height: browser.listInProgress ? 56 : 0
                    visible: browser.listInProgress
                    BusyIndicator {
                        anchors.centerIn: parent
                        height: 36
                        width: 36
                        running: parent.visible
                    }
                }
            }
        }
    }

    FilterSortDialog {
        id: filterDialog
        objectName: "filterDialog"
        theme: screen.theme
        onApplied: (sortOption, ascending, minUsers) =>
                   browser.applyFilter(sortOption, ascending, minUsers)
    }

    Dialog {
        id: infoDialog
        objectName: "infoDialog"
        property var channel: ({})
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        anchors.centerIn: Overlay.overlay
        width: Math.max(280, Math.min(420, screen.width - 32))
        Material.background: screen.theme.colors.surface
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        header: RowLayout {
            spacing: 8
            Icon {
                Layout.leftMargin: 24
                Layout.topMargin: 20
                name: "tag"
                color: screen.theme.colors.primary
            }
            Label {
                objectName: "infoTitle"
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.rightMargin: 24
                text: infoDialog.channel.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: screen.theme.colors.onBackground
                SpokenAs {}
            }
        }

        ColumnLayout {
            width: parent.width
            spacing: 8
            RowLayout {
                spacing: 6
                Icon {
                    name: "people"
                    size: 18
                    color: screen.theme.colors.onBackgroundMuted
                }
                Label {
                    objectName: "infoUsers"
                    text: (infoDialog.channel.userCount || 0) + " users"
                    textFormat: Text.PlainText
                    color: screen.theme.colors.onBackground
                }
            }
            Label {
                visible: !!infoDialog.channel.topic
                Layout.topMargin: 8
                text: "Topic:"
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: screen.theme.colors.onBackground
            }
            Label {
                objectName: "infoTopic"
                visible: !!infoDialog.channel.topic
                Layout.fillWidth: true
                text: infoDialog.channel.topic || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: screen.theme.colors.onBackground
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "infoClose"
                Accessible.onPressAction: clicked()
                text: "Close"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "infoJoin"
                Accessible.onPressAction: clicked()
                text: "Join"
                flat: true
                onClicked: {
                    const name = infoDialog.channel.name
                    infoDialog.close()
                    screen._joinChannel(name)
                }
            }
        }
    }

    SnackBar {
        id: snackBar
        objectName: "snackBar"
        theme: screen.theme
    }
    // The join notice stays for 2 seconds.
    Timer {
        id: snackTimer
        interval: 2000
        onTriggered: snackBar.close()
    }

    // Not while this page slides in or out: two Escapes enabled at once cancel out.
    Shortcut {
        sequences: ["Escape"]
        enabled: screen.visible && !screen._anyPopupOpen
                 && (!screen.StackView.view || screen.StackView.status === StackView.Active)
        onActivated: screen.back()
    }
    Shortcut {
        sequences: ["Alt+Left"]
        enabled: screen.visible
        onActivated: screen.back()
    }
}
