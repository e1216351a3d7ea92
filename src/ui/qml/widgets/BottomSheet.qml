import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// A modal sheet rising from the bottom edge, as high as its entries; Escape or a press
// outside closes it.
Popup {
    id: sheet

    required property ThemeController theme
    default property alias entries: column.data
    // What a screen reader calls the sheet.
    property string accessibleName

    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name
                           = Qt.binding(() => sheet.accessibleName)

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: column.implicitHeight + 24
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: theme.colors.surface
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    // A fade, not a slide: animating y would replace the binding that keeps the sheet on
    // the bottom edge as its entries change.
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    background: Rectangle {
        color: sheet.theme.colors.surface
        radius: 16
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: parent.color
        }
    }

    // The arrows move between the entries, as in a menu; a text field keeps them.
    function _step(forward) {
        const focused = column.Window.activeFocusItem
        if (!focused || focused.hasOwnProperty("cursorPosition"))
            return false
        const next = focused.nextItemInFocusChain(forward)
        if (!next)
            return false
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        return true
    }

    ColumnLayout {
        id: column
        y: 12
        width: parent.width
        spacing: 0
        Keys.onUpPressed: event => event.accepted = sheet._step(false)
        Keys.onDownPressed: event => event.accepted = sheet._step(true)

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            width: 32
            height: 4
            radius: 2
            color: sheet.theme.colors.onBackgroundMuted
            opacity: 0.4
        }
    }
}
