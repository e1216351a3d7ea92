import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Sort option, direction and minimum of users for the channel browser; held here until Apply.
Dialog {
    id: dialog

    required property ThemeController theme
    property string _sortOption: "userCount"
    property bool _sortAscending: false
    property int _minUsers: 0

    signal applied(string sortOption, bool ascending, int minUsers)

    function openWith(sortOption, ascending, minUsers) {
        _sortOption = sortOption
        _sortAscending = ascending
        _minUsers = minUsers
        open()
    }

    title: "Filter & Sort"
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    anchors.centerIn: Overlay.overlay
    width: Math.max(300, Math.min(420, (parent ? parent.width : 420) - 32))
    Material.background: theme.colors.surface
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    ColumnLayout {
        objectName: "filterContent"
        width: parent.width
        spacing: 8

        Label {
            text: "Sort by"
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            Repeater {
                model: [{ label: "Users", value: "userCount" }, { label: "Name", value: "name" },
                    { label: "Topic", value: "topic" }]
                // One segmented control: the chosen segment filled, the others outlined.
                delegate: Button {
                    id: segment
                    required property var modelData
                    required property int index
                    objectName: "sort_" + modelData.value
                    Layout.fillWidth: true
                    text: modelData.label
                    checkable: true
                    checked: dialog._sortOption === modelData.value
                    flat: true
                    Accessible.name: "Sort by " + modelData.label
                    Accessible.onPressAction: clicked()
                    contentItem: Label {
                        text: segment.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.weight: Font.Medium
                        color: segment.checked ? "white" : dialog.theme.colors.primary
                    }
                    background: Rectangle {
                        implicitHeight: 36
                        radius: 0
                        color: segment.checked ? dialog.theme.colors.primary : "transparent"
                        border.width: 1
                        border.color: dialog.theme.colors.primary
                    }
                    // Exactly one stays selected: clicking the selected one keeps it.
                    onClicked: {
                        dialog._sortOption = modelData.value
                        checked = Qt.binding(() => dialog._sortOption === modelData.value)
                    }
                }
            }
        }
        Switch {
            objectName: "ascendingSwitch"
            text: "Ascending order"
            checked: dialog._sortAscending
            // Toggled through the accessibility interface, the switch would only flip itself.
            Accessible.onToggleAction: dialog._sortAscending = !dialog._sortAscending
            Accessible.onPressAction: dialog._sortAscending = !dialog._sortAscending
            onToggled: dialog._sortAscending = checked
        }
        MenuSeparator { Layout.fillWidth: true }
        Label {
            objectName: "minimumLabel"
            text: "Minimum users: " + dialog._minUsers
            textFormat: Text.PlainText
        }
        Slider {
            id: slider
            objectName: "minimumSlider"
            Layout.fillWidth: true
            from: 0
            to: 100
            stepSize: 5
            snapMode: Slider.SnapAlways
            value: dialog._minUsers
            Accessible.name: "Minimum users"
            // The range as the accessibility interface reads it.
            readonly property real minimumValue: from
            readonly property real maximumValue: to
            // Also a value set through the accessibility interface.
            onValueChanged: dialog._minUsers = Math.round(value)
            ToolTip {
                parent: slider.handle
                visible: slider.pressed
                text: dialog._minUsers
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "filterReset"
            Accessible.onPressAction: clicked()
            text: "Reset"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.ResetRole
            onClicked: {
                dialog._sortOption = "userCount"
                dialog._sortAscending = false
                dialog._minUsers = 0
            }
        }
        Button {
            objectName: "filterCancel"
            Accessible.onPressAction: clicked()
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "filterApply"
            Accessible.onPressAction: clicked()
            text: "Apply"
            flat: true
            onClicked: {
                dialog.applied(dialog._sortOption, dialog._sortAscending, dialog._minUsers)
                dialog.close()
            }
        }
    }
}
