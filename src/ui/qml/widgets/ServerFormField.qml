import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// A labelled text field of the server forms with its icon and the message under it.
ColumnLayout {
    id: field

    required property ThemeController theme
    property string label
    property string iconName
    property string hint
    property string error
    property bool secret: false
    property alias text: input.text
    property alias input: input

    signal accepted

    Layout.fillWidth: true
    spacing: 2

    Label {
        text: field.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: field.error !== "" ? field.theme.colors.error : field.theme.colors.onBackgroundMuted
    }
    FilledTextField {
        id: input
        theme: field.theme
        objectName: field.objectName + "Input"
        Layout.fillWidth: true
        placeholderText: field.hint
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.secret ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone
        Accessible.name: field.label
        leftPadding: field.iconName !== "" ? 40 : 12
        Icon {
            visible: field.iconName !== ""
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            name: field.iconName
            size: 20
            color: field.theme.colors.onBackgroundMuted
        }
        onAccepted: field.accepted()
    }
    Label {
        objectName: field.objectName + "Error"
        visible: field.error !== ""
        // A long message (a file's path, say) wraps instead of widening the form.
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: field.error
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: field.theme.colors.error
        SpokenAs { role: Accessible.AlertMessage; name: field.label + ": " + field.error }
    }
}
