import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Adds and removes highlight words; stays open until "Done".
Dialog {
    id: dialog

    required property ThemeController theme
    required property SettingsViewModel settings

    title: "Highlight Words"
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    Material.background: theme.colors.surface
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 32 : 440)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: field.forceActiveFocus()

    ColumnLayout {
        width: parent.width
        spacing: 12

        Label {
            text: "Add word"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: dialog.theme.colors.primary
        }
        FilledTextField {
            id: field
            theme: dialog.theme
            objectName: "addWordField"
            Layout.fillWidth: true
            placeholderText: "Enter a word to highlight"
            Accessible.name: "Add word"
            onAccepted: {
                if (dialog.settings.addHighlightWord(text))
                    text = ""
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            visible: dialog.settings.highlightWords.length > 0

            Repeater {
                model: dialog.settings.highlightWords

                delegate: Rectangle {
                    id: chip

                    required property string modelData

                    height: 32
                    width: chipRow.implicitWidth + 20
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: dialog.theme.colors.inputBorder

                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 4

                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData
                            textFormat: Text.PlainText
                        }
                        ToolButton {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24
                            height: 24
                            padding: 0
                            Accessible.name: "Remove " + chip.modelData
                            Accessible.onPressAction: clicked()
                            onClicked: dialog.settings.removeHighlightWord(chip.modelData)
                            contentItem: Icon {
                                name: "close"
                                size: 18
                                color: dialog.theme.colors.onBackgroundMuted
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Done"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: "Done"
            Accessible.onPressAction: clicked()
        }
    }
}
