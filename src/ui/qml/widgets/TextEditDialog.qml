import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// One text field holding the current value; "Save" reports the text exactly as typed.
Dialog {
    id: dialog

    required property ThemeController theme
    property string value
    signal saved(string text)

    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    Material.background: theme.colors.surface
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, parent ? parent.width - 32 : 400)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: field.text = value
    onOpened: field.forceActiveFocus()

    FilledTextField {
        id: field
        theme: dialog.theme
        width: parent.width
        Accessible.name: dialog.title
        onAccepted: save.clicked()
    }

    footer: DialogButtonBox {
        Button {
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: "Cancel"
            Accessible.onPressAction: clicked()
        }
        Button {
            id: save
            text: "Save"
            flat: true
            Accessible.name: "Save"
            Accessible.onPressAction: clicked()
            onClicked: {
                dialog.saved(field.text)
                dialog.close()
            }
        }
    }
}
