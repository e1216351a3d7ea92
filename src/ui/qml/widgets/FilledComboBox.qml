import QtQuick
import QtQuick.Controls
import Parlo

// A drop-down in the same filled style as the form's text fields.
ChoiceBox {
    id: control

    required property ThemeController theme

    // The text shown in a box that is not editable is read as the box's value, not as a field.
    Component.onCompleted: contentItem.Accessible.ignored = Qt.binding(() => !control.editable)

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: 8
        color: control.theme.colors.inputFill
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            height: control.visualFocus || control.popup.visible ? 2 : 1
            color: control.visualFocus || control.popup.visible ? control.theme.colors.primary
                                                                : control.theme.colors.inputBorder
        }
    }
}
