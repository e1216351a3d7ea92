import QtQuick

// A row's menu for a screen reader. Qt 6.4 gives a row no show-menu action, so the row holds
// this button, which the reader can press; it opens the menu a right click opens.
Item {
    id: action

    property string name
    signal triggered

    width: 1
    height: 1
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.onPressAction: action.triggered()
}
