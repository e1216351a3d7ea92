import QtQuick
import QtQuick.Layouts
import Parlo

// A thin rule between groups of sheet entries.
Rectangle {
    required property ThemeController theme
    Layout.fillWidth: true
    Layout.topMargin: 4
    Layout.bottomMargin: 4
    implicitHeight: 1
    color: theme.colors.border
}
