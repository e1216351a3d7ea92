import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// One configured server: name, address, status chip, TLS/SASL chips and the connect button.
ItemDelegate {
    id: card

    required property ThemeController theme
    required property string serverId
    required property string name
    required property string address
    required property bool useSsl
    required property bool hasSasl
    required property string statusLabel
    required property color statusColor
    required property bool connected
    required property string button
    required property bool tlsRequired

    signal detailsRequested
    signal connectRequested
    signal disconnectRequested
    signal toggleRequested

    function _alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // Connect, Connecting and Disconnect take turns in one place: the focus stays there, on
    // the card while neither button shows.
    property bool _focusWaits: false
    onButtonChanged: {
        const focused = Window.activeFocusItem
        const here = focused === connectButton || focused === disconnectButton
                     || (_focusWaits && focused === card)
        _focusWaits = false
        if (!here)
            return
        const next = button === "connect" ? connectButton
                   : button === "disconnect" ? disconnectButton : null
        _focusWaits = next === null
        Qt.callLater(() => (next || card).forceActiveFocus(Qt.OtherFocusReason))
    }

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 0
    topInset: 6
    bottomInset: 6
    leftInset: 16
    rightInset: 16
    focusPolicy: Qt.StrongFocus
    Accessible.name: name + ", " + statusLabel
    Accessible.onPressAction: clicked()
    // The details sheet is modal: it waits out a possible double-click.
    onClicked: detailsDelay.restart()
    onDoubleClicked: {
        detailsDelay.stop()
        card.toggleRequested()
    }

    Timer {
        id: detailsDelay
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: card.detailsRequested()
    }

    background: Rectangle {
        radius: 12
        color: card.theme.colors.surface
        border.color: card.theme.colors.border
    }

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 22
            spacing: 16

            Rectangle {
                objectName: "serverIcon"
                implicitWidth: 48
                implicitHeight: 48
                radius: 12
                color: card.connected ? card._alpha(card.statusColor, 0.1)
                                      : card._alpha(card.theme.colors.onBackgroundMuted, 0.14)
                Icon {
                    anchors.centerIn: parent
                    name: "dns"
                    color: card.connected ? card.statusColor
                                          : card._alpha(card.theme.colors.onBackground, 0.5)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "serverName"
                    Layout.fillWidth: true
                    text: card.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    font.weight: 600
                    color: card.theme.colors.onBackground
                }
                Label {
                    objectName: "serverAddress"
                    Layout.fillWidth: true
                    text: card.address
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: card._alpha(card.theme.colors.onBackground, 0.6)
                }
                Label {
                    objectName: "tlsRequiredHint"
                    visible: card.tlsRequired
                    text: "TLS required by server"
                    font.pixelSize: 12
                    color: card.theme.colors.primary
                }
            }
            Rectangle {
                objectName: "statusChip"
                radius: 12
                implicitHeight: 24
                implicitWidth: chipRow.implicitWidth + 20
                color: card._alpha(card.statusColor, 0.1)
                RowLayout {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle { implicitWidth: 8; implicitHeight: 8; radius: 4; color: card.statusColor }
                    Label {
                        objectName: "statusLabel"
                        text: card.statusLabel
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: 500
                        color: card.statusColor
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: 18
            spacing: 8

            Repeater {
                model: [{ shown: card.useSsl || card.tlsRequired, icon: "lock", text: "SSL/TLS", name: "sslChip" },
                        { shown: card.hasSasl, icon: "verified_user", text: "SASL", name: "saslChip" }]
                Rectangle {
                    required property var modelData
                    objectName: modelData.name
                    visible: modelData.shown
                    radius: 8
                    implicitHeight: 28
                    implicitWidth: featureRow.implicitWidth + 16
                    color: "transparent"
                    border.color: card.theme.colors.border
                    RowLayout {
                        id: featureRow
                        anchors.centerIn: parent
                        spacing: 4
                        Icon { name: parent.parent.modelData.icon; size: 16; color: card.theme.colors.primary }
                        Label {
                            text: parent.parent.modelData.text
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: card.theme.colors.onBackground
                        }
                    }
                }
            }
            // The button keeps to the right edge whatever the chips beside it.
            Item {
                Layout.fillWidth: true
                implicitHeight: 40
                Button {
                    id: connectButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: "connectButton"
                    visible: card.button === "connect"
                    highlighted: true
                    text: "Connect"
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: card.connectRequested()
                }
                Button {
                    id: disconnectButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: "disconnectButton"
                    visible: card.button === "disconnect"
                    flat: true
                    text: "Disconnect"
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    Material.foreground: card.theme.colors.error
                    background: Rectangle {
                        implicitHeight: 36
                        radius: 18
                        color: "transparent"
                        border.color: card.theme.colors.error
                    }
                    onClicked: card.disconnectRequested()
                }
                Button {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: "busyButton"
                    visible: card.button === "busy"
                    enabled: false
                    highlighted: true
                    Accessible.name: "Connecting"
                    Accessible.onPressAction: clicked()
                    contentItem: Item {
                        implicitWidth: 48
                        implicitHeight: 16
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            running: card.button === "busy"
                        }
                    }
                }
            }
        }
    }
}
