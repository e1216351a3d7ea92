import QtQuick
import QtQuick.Controls
import Parlo

// A text field in the theme's filled style, the one style of every form: a tinted box whose
// bottom line marks the focus.
TextField {
    id: control

    required property ThemeController theme

    leftPadding: 12
    rightPadding: 12
    topPadding: 14
    bottomPadding: 14
    color: theme.colors.onBackground
    placeholderTextColor: theme.colors.onBackgroundMuted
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
            height: control.activeFocus ? 2 : 1
            color: control.activeFocus ? control.theme.colors.primary
                                       : control.theme.colors.inputBorder
        }
    }
}
