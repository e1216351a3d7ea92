import QtQuick

// A Material Icons glyph by its ligature name.
Text {
    property string name
    property int size: 24

    text: name
    font.family: "Material Icons"
    font.pixelSize: size
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
