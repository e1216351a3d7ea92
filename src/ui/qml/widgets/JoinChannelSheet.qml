import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Joins a channel on a connected server, or leads to the channel browser.
BottomSheet {
    id: sheet

    required property ConversationScreenModel screenModel
    property string selectedServerId: ""

    signal browseRequested(string serverId)

    accessibleName: "Join Channel"

    function _join() {
        sheet.screenModel.join(sheet.selectedServerId, channelField.text, keyField.text)
        sheet.close()
    }

    // The first connected server is the choice until the user picks another.
    function _preselect() {
        const servers = sheet.screenModel.connectedServers
        if (sheet.selectedServerId === "" && servers.length > 0)
            sheet.selectedServerId = servers[0].id
    }

    onAboutToShow: {
        _preselect()
        // Without a connected server the field is hidden (and the popup not shown yet, so its
        // visibility says nothing): the sheet's first control then.
        if (sheet.screenModel.anyConnected)
            channelField.forceActiveFocus(Qt.OtherFocusReason)
    }
    Connections {
        target: sheet.screenModel
        function onStateChanged() {
            if (sheet.visible)
                sheet._preselect()
        }
    }

    // Nothing typed survives the sheet.
    onClosed: {
        selectedServerId = ""
        channelField.text = ""
        keyField.text = ""
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 8
        Label {
            Layout.fillWidth: true
            text: "Join Channel"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            SpokenAs {}
        }
        ToolButton {
            objectName: "joinClose"
            Accessible.name: "Close"
            Accessible.onPressAction: clicked()
            contentItem: Icon { name: "close"; color: sheet.theme.colors.onBackground }
            onClicked: sheet.close()
        }
    }

    Label {
        objectName: "noConnectedServers"
        visible: !sheet.screenModel.anyConnected
        Layout.fillWidth: true
        Layout.margins: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "No connected servers. Please connect to a server first."
        textFormat: Text.PlainText
        color: sheet.theme.colors.onBackgroundMuted
    }

    ColumnLayout {
        visible: sheet.screenModel.anyConnected
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 8
        spacing: 12

        Button {
            objectName: "browseAvailable"
            Layout.fillWidth: true
            flat: false
            highlighted: false
            Material.background: "transparent"
            text: "Browse Available Channels"
            icon.source: ""
            Accessible.name: text
            Accessible.onPressAction: clicked()
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                Icon { name: "explore"; size: 18; color: sheet.theme.colors.primary }
                Label {
                    text: "Browse Available Channels"
                    textFormat: Text.PlainText
                    color: sheet.theme.colors.primary
                }
                Item { Layout.fillWidth: true }
            }
            background: Rectangle {
                radius: 20
                color: "transparent"
                border.color: sheet.theme.colors.inputBorder
            }
            onClicked: {
                const serverId = sheet.selectedServerId
                sheet.close()
                sheet.browseRequested(serverId)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: sheet.theme.colors.border }
            Label {
                text: "or join directly"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: sheet.theme.colors.onBackgroundMuted
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: sheet.theme.colors.border }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Icon { name: "dns"; color: sheet.theme.colors.onBackgroundMuted }
            FilledComboBox {
                id: serverBox
                theme: sheet.theme
                objectName: "serverField"
                Layout.fillWidth: true
                model: sheet.screenModel.connectedServers
                textRole: "name"
                valueRole: "id"
                Accessible.name: "Server"
                // The choice stays even when its server drops out of the list.
                currentIndex: indexOfValue(sheet.selectedServerId)
                displayText: currentIndex >= 0 ? currentText
                                               : (sheet.selectedServerId !== "" ? sheet.selectedServerId : "Server")
                onActivated: index => sheet.selectedServerId = valueAt(index)
            }
        }

        FilledTextField {
            id: channelField
            theme: sheet.theme
            objectName: "channelField"
            Layout.fillWidth: true
            placeholderText: "#channel"
            Accessible.name: "Channel"
            leftPadding: 40
            Icon {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "tag"
                size: 20
                color: sheet.theme.colors.onBackgroundMuted
            }
            onAccepted: if (joinButton.enabled) sheet._join()
        }

        FilledTextField {
            id: keyField
            theme: sheet.theme
            objectName: "keyField"
            Layout.fillWidth: true
            placeholderText: "Key (optional)"
            echoMode: TextInput.Password
            Accessible.name: "Key (optional)"
            leftPadding: 40
            Icon {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "key"
                size: 20
                color: sheet.theme.colors.onBackgroundMuted
            }
            onAccepted: if (joinButton.enabled) sheet._join()
        }

        Button {
            id: joinButton
            objectName: "joinButton"
            Layout.fillWidth: true
            highlighted: true
            text: "Join"
            Accessible.name: "Join"
            Accessible.onPressAction: clicked()
            enabled: sheet.screenModel.canJoin(sheet.selectedServerId, channelField.text)
            onClicked: sheet._join()
        }
    }
}
