import QtQuick

// Controls of Qt 6.4 put their own accessible role back over the one given to them, so a
// label that is a heading or an alert says so through this item laid over it; the label
// itself is left out of the accessibility tree.
Item {
    property int role: Accessible.Heading
    property string name: parent ? parent.text : ""

    anchors.fill: parent
    Accessible.role: role
    Accessible.name: name
    Component.onCompleted: parent.Accessible.ignored = true
}
