import QtQuick

// Tells a screen reader a short text without moving the focus. Qt 6.4 has no announcement
// event, so this stands in for a live region: a notification (an alert when assertive) whose
// name changes while it is hidden and shown again. The name-changed and showing events reach
// AT-SPI, and Orca reads a notification or an alert that shows.
Item {
    id: region

    property bool assertive: false
    property string text

    function say(message) {
        visible = false
        text = message
        visible = true
    }

    width: 1
    height: 1
    Accessible.role: assertive ? Accessible.AlertMessage : Accessible.Notification
    Accessible.name: text
}
