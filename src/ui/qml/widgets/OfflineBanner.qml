import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Shown while the device has no network at all.
Rectangle {
    id: banner

    required property ThemeController theme
    signal retry

    implicitHeight: row.implicitHeight + 16
    color: theme.colors.banner
    Accessible.role: Accessible.AlertMessage
    Accessible.name: "No internet connection"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        Icon {
            name: "wifi_off"
            color: banner.theme.colors.onBanner
        }
        Label {
            Layout.fillWidth: true
            text: "No internet connection"
            color: banner.theme.colors.onBanner
            textFormat: Text.PlainText
        }
        Button {
            objectName: "retryButton"
            text: "Retry"
            flat: true
            Material.foreground: banner.theme.colors.onBanner
            Accessible.name: "Retry"
            Accessible.onPressAction: clicked()
            onClicked: banner.retry()
        }
    }
}
