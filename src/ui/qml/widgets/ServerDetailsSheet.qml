import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// One server's details: the nick in use, its session's channels, edit and delete. The name
// and address are those of the card when the sheet opened.
Popup {
    id: sheet

    required property AppState app
    readonly property ThemeController theme: app.theme
    property string serverId
    property string serverName
    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.serverName)
    property string address

    signal editRequested(string serverId)
    signal deleteRequested(string serverId)
    signal serverMessagesRequested(string serverId)

    function openFor(id, name, addressText) {
        serverId = id
        serverName = name
        address = addressText
        details.serverId = id
        open()
    }

    ServerDetailsModel {
        id: details
        app: sheet.app
    }

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 640) : 640
    height: parent ? parent.height * 0.7 : 500
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: theme.colors.surface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    background: Rectangle {
        color: sheet.theme.colors.surface
        radius: 16
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: parent.color
        }
    }

    contentItem: Flickable {
        id: flick
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                width: 32
                height: 4
                radius: 2
                color: sheet.theme.colors.onBackgroundMuted
                opacity: 0.4
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 8
                Label {
                    objectName: "detailsName"
                    Layout.fillWidth: true
                    text: sheet.serverName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: sheet.theme.colors.onBackground
                }
                ToolButton {
                    objectName: "detailsClose"
                    Accessible.name: "Close"
                    Accessible.onPressAction: clicked()
                    contentItem: Icon { name: "close"; color: sheet.theme.colors.onBackground }
                    onClicked: sheet.close()
                }
            }
            Label {
                objectName: "detailsAddress"
                Layout.leftMargin: 24
                text: sheet.address
                textFormat: Text.PlainText
                color: sheet.theme.colors.onBackgroundMuted
            }
            Label {
                objectName: "loggedInAs"
                Layout.leftMargin: 24
                Layout.topMargin: 8
                visible: details.hasSession
                text: "Logged in as " + details.nick
                textFormat: Text.PlainText
                color: "#22C55E"
            }
            SheetDivider { theme: sheet.theme; Layout.topMargin: 12 }

            Label {
                objectName: "channelsHeading"
                visible: details.count > 0
                Layout.leftMargin: 24
                Layout.topMargin: 8
                text: "Channels (" + details.count + ")"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: sheet.theme.colors.onBackground
            }
            Repeater {
                model: details
                delegate: ItemDelegate {
                    id: channelRow
                    focusPolicy: Qt.StrongFocus
                    required property string name
                    required property string topic
                    required property string usersText
                    objectName: "channel_" + name
                    Layout.fillWidth: true
                    leftPadding: 24
                    rightPadding: 24
                    Accessible.name: name
                    Accessible.onPressAction: clicked()
                    onClicked: {
                        details.activate(name)
                        sheet.close()
                    }
                    contentItem: RowLayout {
                        spacing: 16
                        Icon { name: "tag"; color: sheet.theme.colors.onBackgroundMuted }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: channelRow.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: sheet.theme.colors.onBackground
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: channelRow.topic !== ""
                                text: channelRow.topic
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 12
                                color: sheet.theme.colors.onBackgroundMuted
                            }
                        }
                        Label {
                            objectName: "usersText"
                            text: channelRow.usersText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: sheet.theme.colors.onBackgroundMuted
                        }
                    }
                }
            }
            SheetDivider { theme: sheet.theme; visible: details.count > 0 }

            SheetItem {
                objectName: "serverMessages"
                iconName: "dns"
                text: "Server Messages"
                onClicked: {
                    const id = sheet.serverId
                    sheet.close()
                    sheet.serverMessagesRequested(id)
                }
            }
            SheetItem {
                objectName: "editServer"
                iconName: "edit"
                text: "Edit Server"
                onClicked: {
                    const id = sheet.serverId
                    sheet.close()
                    sheet.editRequested(id)
                }
            }
            SheetItem {
                objectName: "deleteServer"
                iconName: "delete"
                iconColor: sheet.theme.colors.error
                text: "Delete Server"
                Material.foreground: sheet.theme.colors.error
                onClicked: confirm.open()
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "deleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        width: Math.min(400, parent ? parent.width - 32 : 400)
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        title: "Delete Server?"
        Material.background: sheet.theme.colors.surface
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        contentItem: Label {
            wrapMode: Text.Wrap
            text: "Are you sure you want to delete " + sheet.serverName + "?"
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            Button {
                objectName: "deleteCancel"
                Accessible.onPressAction: clicked()
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "deleteConfirm"
                Accessible.onPressAction: clicked()
                text: "Delete"
                flat: true
                Material.foreground: sheet.theme.colors.error
                onClicked: {
                    sheet.deleteRequested(sheet.serverId)
                    confirm.close()
                    sheet.close()
                }
            }
        }
    }
}
