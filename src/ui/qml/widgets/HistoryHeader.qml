import QtQuick
import QtQuick.Controls
import Parlo

// Above the oldest row: a spinner while an older page is read, and the start of the stored
// history once the rows reach it.
Item {
    id: root

    required property ThemeController theme
    property bool loading: false
    property bool atStart: false

    width: ListView.view ? ListView.view.width : implicitWidth
    height: loading || atStart ? 40 : 0
    visible: height > 0

    BusyIndicator {
        objectName: "historyLoading"
        anchors.centerIn: parent
        width: 28
        height: 28
        running: root.loading
        visible: root.loading
    }

    Label {
        objectName: "historyStart"
        anchors.centerIn: parent
        visible: root.atStart && !root.loading
        text: "Beginning of history"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: root.theme.colors.onBackgroundMuted
    }
}
