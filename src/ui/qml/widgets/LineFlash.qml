import QtQuick
import Parlo

// A tint laid briefly over one row, to show the user the line they asked for.
Rectangle {
    id: flash

    required property ThemeController theme

    // Over the item, in this item's parent's coordinates, then fading twice.
    function show(item) {
        if (!item)
            return
        const at = item.mapToItem(parent, 0, 0)
        x = at.x
        y = at.y
        width = item.width
        height = item.height
        pulse.restart()
    }

    objectName: "lineFlash"
    color: theme.colors.primary
    opacity: 0
    visible: opacity > 0
    radius: 4

    SequentialAnimation {
        id: pulse
        loops: 2
        NumberAnimation { target: flash; property: "opacity"; to: 0.3; duration: 180 }
        NumberAnimation { target: flash; property: "opacity"; to: 0; duration: 420 }
    }
}
