import QtQuick
import QtQuick.Controls
import Parlo

// A settings section's heading: small, in the primary colour.
Label {
    required property ThemeController theme

    leftPadding: 16
    topPadding: 20
    bottomPadding: 6
    textFormat: Text.PlainText
    font.pixelSize: 13
    font.weight: Font.DemiBold
    color: theme.colors.primary
    SpokenAs {}
}
