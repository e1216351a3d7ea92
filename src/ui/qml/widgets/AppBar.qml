import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Parlo

// A screen's title bar: not centred, no elevation, the page colour.
ToolBar {
    id: appBar

    required property ThemeController theme
    property string title

    Material.elevation: 0
    Material.background: theme.colors.background
    height: 64

    Label {
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        text: appBar.title
        textFormat: Text.PlainText
        font.pixelSize: 22
        color: appBar.theme.colors.onBackground
        SpokenAs {}
    }
}
