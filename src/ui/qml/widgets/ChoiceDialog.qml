import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// A list dialog of single-choice options; choosing one reports it and closes the dialog.
Dialog {
    id: dialog

    required property ThemeController theme
    // [{title, subtitle}]
    property var options: []
    // -1: none selected.
    property int selectedIndex: -1
    signal chosen(int index)

    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    Material.background: theme.colors.surface
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, parent ? parent.width - 32 : 400)
    padding: 0
    topPadding: 8
    bottomPadding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    ColumnLayout {
        width: parent.width
        spacing: 0

        Repeater {
            model: dialog.options

            delegate: RadioDelegate {
                id: option

                required property var modelData
                required property int index

                objectName: "option" + index
                Layout.fillWidth: true
                // Only the stored choice shows as checked; a click reports, the store decides.
                checkable: false
                checked: index === dialog.selectedIndex
                text: modelData.title
                Accessible.name: modelData.title
                Accessible.description: modelData.subtitle || ""
                // Through the accessibility interface too, a choice reports and does not check
                // itself.
                Accessible.onPressAction: clicked()
                Accessible.onToggleAction: clicked()
                onClicked: {
                    dialog.chosen(index)
                    dialog.close()
                }

                contentItem: ColumnLayout {
                    spacing: 2

                    Label {
                        Layout.fillWidth: true
                        // Clear of the indicator on the right.
                        rightPadding: option.indicator.width + 16
                        text: option.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                    }
                    Label {
                        Layout.fillWidth: true
                        // Clear of the indicator on the right.
                        rightPadding: option.indicator.width + 16
                        visible: !!option.modelData.subtitle
                        text: option.modelData.subtitle || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: dialog.theme.colors.onBackgroundMuted
                    }
                }
            }
        }
    }
}
