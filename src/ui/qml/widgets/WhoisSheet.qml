import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// What the server says about one nick: opens when a WHOIS starts, fills in when it answers.
BottomSheet {
    id: sheet

    required property WhoisViewModel whois
    property color nickColor: theme.colors.primary

    accessibleName: "User info for " + whois.nick

    onClosed: whois.dismiss()

    Connections {
        target: sheet.whois
        function onOpened() { sheet.open() }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 12
        Rectangle {
            width: 40
            height: 40
            radius: 20
            color: Qt.rgba(sheet.nickColor.r, sheet.nickColor.g, sheet.nickColor.b, 0.2)
            Label {
                anchors.centerIn: parent
                text: sheet.whois.nick.length > 0 ? sheet.whois.nick.charAt(0).toUpperCase() : ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 16
                color: sheet.nickColor
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "whoisNick"
                text: sheet.whois.nick
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: sheet.theme.colors.onBackground
                Layout.fillWidth: true
            }
            Label {
                objectName: "whoisStatus"
                visible: text.length > 0
                text: sheet.whois.statusText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: sheet.whois.state === "loading" ? sheet.theme.colors.onBackgroundMuted
                                                       : sheet.theme.colors.error
                Layout.fillWidth: true
            }
        }
        BusyIndicator {
            visible: sheet.whois.state === "loading"
            running: visible
            implicitWidth: 28
            implicitHeight: 28
        }
    }

    SheetDivider {
        theme: sheet.theme
        visible: sheet.whois.rows.length > 0
    }

    GridLayout {
        objectName: "whoisRows"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        columns: 2
        columnSpacing: 16
        rowSpacing: 6
        visible: sheet.whois.rows.length > 0

        Repeater {
            model: sheet.whois.rows
            delegate: Label {
                required property var modelData
                required property int index
                Layout.row: index
                Layout.column: 0
                Layout.alignment: Qt.AlignTop
                text: modelData.label
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: sheet.theme.colors.onBackgroundMuted
            }
        }
        Repeater {
            model: sheet.whois.rows
            delegate: TextEdit {
                required property var modelData
                required property int index
                objectName: "whoisValue_" + modelData.label
                Layout.row: index
                Layout.column: 1
                Layout.fillWidth: true
                text: modelData.value
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: sheet.theme.colors.onBackground
                selectionColor: sheet.theme.colors.primary
            }
        }
    }
}
