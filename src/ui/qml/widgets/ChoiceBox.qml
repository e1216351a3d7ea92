import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A drop-down that a screen reader can use too: Press opens the list, and Press on an entry
// chooses it, as a click does. Qt's own entries take no Press from a reader.
ComboBox {
    id: control

    Accessible.onPressAction: popup.open()

    delegate: MenuItem {
        required property var model
        required property int index

        width: ListView.view.width
        text: control.textAt(index)
        Material.foreground: control.currentIndex === index
                             ? ListView.view.contentItem.Material.accent
                             : ListView.view.contentItem.Material.foreground
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        Accessible.name: text
        Accessible.onPressAction: clicked()
    }
}
