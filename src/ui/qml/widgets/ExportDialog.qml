import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Parlo

// "Export…": the desktop's file dialog for where to write, then the progress of writing
// the conversation's stored history there.
Item {
    id: root

    required property AppState app
    required property string serverId
    required property string target
    readonly property alias exporter: exporter
    readonly property alias progressDialog: progress

    // The export ended; its message is for a snack bar.
    signal done(string message)

    function start() {
        files.open()
    }

    ConversationExporter {
        id: exporter
        app: root.app
        serverId: root.serverId
        target: root.target
        onFinished: (ok, message) => {
            progress.close()
            root.done(message)
        }
    }

    FileDialog {
        id: files
        objectName: "exportFileDialog"
        title: "Export " + root.target
        fileMode: FileDialog.SaveFile
        defaultSuffix: "txt"
        nameFilters: ["Text files (*.txt)", "All files (*)"]
        currentFile: "file:///" + root.target.replace(/[^A-Za-z0-9._-]/g, "_") + ".txt"
        onAccepted: {
            progress.open()
            exporter.start(selectedFile)
        }
    }

    Dialog {
        id: progress
        objectName: "exportProgress"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        title: "Exporting " + root.target
        width: Math.min(400, parent ? parent.width - 48 : 400)

        ColumnLayout {
            anchors.fill: parent
            ProgressBar {
                objectName: "exportBar"
                Layout.fillWidth: true
                indeterminate: exporter.total === 0
                value: exporter.total > 0 ? exporter.written / exporter.total : 0
            }
            Label {
                objectName: "exportCount"
                text: exporter.written + " of " + exporter.total + " messages"
                textFormat: Text.PlainText
            }
        }
    }
}
