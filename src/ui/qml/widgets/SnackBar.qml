import QtQuick
import QtQuick.Controls
import Parlo

// A short message floating above the content for 4 seconds.
Popup {
    id: bar

    required property ThemeController theme
    property string text
    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => bar.text)

    function show(message) {
        text = message
        open()
        timer.restart()
    }

    x: (parent.width - width) / 2
    y: parent.height - height - 24
    width: Math.min(560, parent.width - 32)
    padding: 14
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        radius: 12
        color: bar.theme.dark ? "#E2E8F0" : "#1E293B"
    }
    contentItem: Label {
        text: bar.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: bar.theme.dark ? "#0F172A" : "white"
        SpokenAs { role: Accessible.AlertMessage }
    }

    Timer {
        id: timer
        interval: 4000
        onTriggered: bar.close()
    }
}
