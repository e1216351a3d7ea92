import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// A message at the bottom with an optional action; with an action it stays until used or
// dismissed, without one it goes after 4 seconds.
Popup {
    id: bar

    required property ThemeController theme
    property string text
    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => bar.text)
    property string actionText
    property var _action: null

    function show(message, actionLabel, action) {
        text = message
        actionText = actionLabel || ""
        _action = action || null
        open()
        if (actionText === "")
            timer.restart()
        else
            timer.stop()
    }

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 24 : 0
    width: parent ? Math.min(560, parent.width - 32) : 560
    padding: 8
    leftPadding: 16
    modal: false
    focus: false
    // Not on Escape: a popup that closes on Escape holds every window shortcut (F6, Escape
    // on a page) for as long as it shows, and this one can stay until its action is used.
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        radius: 12
        color: bar.theme.dark ? "#E2E8F0" : "#1E293B"
    }
    contentItem: RowLayout {
        spacing: 8
        Label {
            objectName: "snackText"
            Layout.fillWidth: true
            text: bar.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: bar.theme.dark ? "#0F172A" : "white"
            SpokenAs { role: Accessible.AlertMessage }
        }
        Button {
            objectName: "snackAction"
            visible: bar.actionText !== ""
            flat: true
            text: bar.actionText
            Accessible.name: text
            Accessible.onPressAction: clicked()
            contentItem: Label {
                text: bar.actionText
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: bar.theme.dark ? "#4F46E5" : "#A5B4FC"
            }
            onClicked: {
                const action = bar._action
                bar.close()
                if (action)
                    action()
            }
        }
        ToolButton {
            objectName: "snackDismiss"
            visible: bar.actionText !== ""
            Accessible.name: "Dismiss"
            Accessible.onPressAction: clicked()
            contentItem: Icon { name: "close"; size: 18; color: bar.theme.dark ? "#0F172A" : "white" }
            onClicked: bar.close()
        }
    }

    Timer {
        id: timer
        interval: 4000
        onTriggered: bar.close()
    }
}
