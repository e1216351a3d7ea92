import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Parlo

// The compose bar's emoji picker: category tabs over a grid, the recent emoji first. An emoji
// with skin tones offers them on a right click or a long press.
Rectangle {
    id: panel

    property EmojiPickerModel model
    property ThemeController theme
    signal emojiSelected(string emoji)

    readonly property int columns: 8
    readonly property int emojiSize: 28

    color: theme ? theme.colors.background : "transparent"
    Behavior on color { ColorAnimation { duration: panel.theme ? panel.theme.transitionMs : 0 } }
    Accessible.role: Accessible.Pane
    Accessible.name: "Emoji"

    // Each opening starts on the recent emoji, in their latest order.
    onVisibleChanged: {
        if (!visible)
            tones.close()
        else if (model)
            model.showRecents()
    }
    onModelChanged: if (model) model.showRecents()
    Component.onCompleted: if (model) model.showRecents()

    function _showCategory(index) {
        const count = tabs.count
        if (!model || count === 0)
            return
        tones.close()
        model.category = (index + count) % count
        grid.currentIndex = 0
        grid.positionViewAtBeginning()
    }

    // The page's text colour, faint: hover and press shades that suit either theme.
    function shade(alpha) {
        const c = theme ? theme.colors.onBackground : Qt.rgba(0.5, 0.5, 0.5, 1)
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    function choose(emoji) {
        tones.close()
        panel.model.recordUse(emoji)
        panel.emojiSelected(emoji)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: tabBar
            objectName: "emojiTabs"

            // One stop for the keyboard: the arrows move from category to category.
            activeFocusOnTab: true
            Keys.onLeftPressed: panel._showCategory(panel.model.category - 1)
            Keys.onRightPressed: panel._showCategory(panel.model.category + 1)

            readonly property int count: tabs.count
            readonly property real tabWidth: count > 0 ? width / count : 0

            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Emoji categories"

            Row {
                anchors.fill: parent

                Repeater {
                    id: tabs
                    model: panel.model ? panel.model.categories : []

                    // A tab button as such: other buttons are reported as push buttons
                    // whatever role they are given.
                    delegate: T.TabButton {
                        id: tab

                        required property var modelData
                        required property int index
                        readonly property bool current: panel.model
                                                        && index === panel.model.category

                        objectName: "emojiTab" + index
                        width: tabBar.tabWidth
                        height: tabBar.height
                        // The bar is the keyboard's stop, not each tab.
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.name
                        Accessible.selected: current
                        Accessible.onPressAction: clicked()
                        checkable: false
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: modelData.name
                        onClicked: panel._showCategory(index)

                        background: Rectangle {
                            color: panel.shade(tab.pressed ? 0.12 : tab.hovered ? 0.06 : 0)
                            border.width: tab.current && tabBar.activeFocus ? 2 : 0
                            border.color: panel.theme ? panel.theme.colors.primary : "transparent"
                        }
                        contentItem: Icon {
                            name: tab.modelData.icon
                            size: 22
                            color: !panel.theme ? "grey"
                                   : tab.current ? panel.theme.colors.primary
                                   : panel.theme.colors.onBackground
                            opacity: tab.current ? 1 : 0.5
                        }
                    }
                }
            }

            Rectangle {
                objectName: "emojiTabIndicator"
                anchors.bottom: parent.bottom
                x: panel.model ? panel.model.category * tabBar.tabWidth : 0
                width: tabBar.tabWidth
                height: 2
                color: panel.theme ? panel.theme.colors.primary : "transparent"
                Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: panel.theme ? panel.theme.colors.border : "transparent"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            GridView {
                id: grid
                objectName: "emojiGrid"

                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                clip: true
                model: panel.model
                cellWidth: Math.floor(width / panel.columns)
                cellHeight: Math.min(cellWidth, 44)
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                // One stop for the keyboard: the arrows move among the emoji, Return or
                // Space picks one, the menu key offers its skin tones.
                activeFocusOnTab: true
                keyNavigationEnabled: true
                currentIndex: 0
                Keys.onReturnPressed: grid._chooseCurrent()
                Keys.onEnterPressed: grid._chooseCurrent()
                Keys.onSpacePressed: grid._chooseCurrent()
                Keys.onMenuPressed: {
                    if (currentItem && currentItem.hasTones)
                        tones.openFor(currentItem)
                }
                function _chooseCurrent() {
                    if (currentItem)
                        panel.choose(currentItem.emoji)
                }
                Accessible.role: Accessible.List
                Accessible.name: tabs.count > 0 && panel.model
                                 ? panel.model.categories[panel.model.category].name : ""
                ScrollBar.vertical: ScrollBar {
                    Accessible.name: "Scroll emoji"
                }

                delegate: AbstractButton {
                    id: cell

                    required property string emoji
                    required property string name
                    required property var variants
                    required property var variantNames
                    readonly property bool hasTones: variants.length > 0

                    objectName: "emoji_" + emoji
                    width: grid.cellWidth
                    height: grid.cellHeight
                    focusPolicy: Qt.NoFocus
                    readonly property bool keyboardCurrent: GridView.isCurrentItem && grid.activeFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: name || emoji
                    Accessible.onPressAction: clicked()
                    Accessible.description: hasTones ? "Skin tones: right click or hold"
                                                     : ""
                    onClicked: panel.choose(emoji)
                    // A hold stands for the click it replaces when there is nothing to offer.
                    onPressAndHold: hasTones ? tones.openFor(cell) : panel.choose(emoji)
                    Keys.onMenuPressed: if (hasTones) tones.openFor(cell)

                    // Right button only: the left one goes on to the button below.
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: if (cell.hasTones) tones.openFor(cell)
                    }

                    background: Rectangle {
                        radius: 6
                        color: panel.shade(cell.pressed ? 0.12 : cell.hovered ? 0.06 : 0)
                        border.width: cell.keyboardCurrent ? 2 : 0
                        border.color: panel.theme ? panel.theme.colors.primary : "transparent"
                    }
                    contentItem: Text {
                        text: cell.emoji
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: Math.min(panel.emojiSize, Math.floor(cell.height * 0.7))
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        Accessible.ignored: true
                    }

                    // A corner mark: this one has skin tones.
                    Rectangle {
                        visible: cell.hasTones
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 4
                        width: 4
                        height: 4
                        radius: 2
                        color: panel.theme ? panel.theme.colors.onBackground : "grey"
                        opacity: 0.35
                    }
                }
            }

            Text {
                objectName: "noRecents"
                anchors.centerIn: parent
                visible: !!panel.model && panel.model.category === 0 && panel.model.isEmpty
                text: "No Recents"
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: "#BDBDBD" // light grey, legible on either theme's page
            }
        }
    }

    // The base emoji and its skin tones, above the one pressed.
    Popup {
        id: tones
        objectName: "emojiTones"

        readonly property int toneSize: 40
        property var variants: []
        property var names: []

        function openFor(cell) {
            const texts = [cell.emoji]
            const labels = [cell.name || cell.emoji]
            for (let i = 0; i < cell.variants.length; ++i) {
                texts.push(cell.variants[i])
                labels.push(cell.variantNames[i] || cell.variants[i])
            }
            names = labels
            variants = texts
            // Sized here: the row lays itself out only later.
            width = variants.length * (toneSize + 2) - 2 + 2 * padding
            height = toneSize + 2 * padding
            const place = cell.mapToItem(panel, cell.width / 2, 0)
            x = Math.max(0, Math.min(panel.width - width, place.x - width / 2))
            // Above the emoji, over the messages; the window keeps it in view.
            y = place.y - height - 4
            open()
        }

        parent: panel
        padding: 4
        margins: 0
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // No transitions: an exit cut short by the panel hiding left the popup showing on the
        // next opening.
        enter: null
        exit: null

        background: Rectangle {
            radius: 8
            color: panel.theme ? panel.theme.colors.surface : "white"
            border.width: 1
            border.color: panel.theme ? panel.theme.colors.border : "grey"
        }

        contentItem: Row {
            spacing: 2
            Accessible.role: Accessible.Grouping
            Accessible.name: "Skin tones"

            Repeater {
                model: tones.variants

                delegate: AbstractButton {
                    id: tone

                    required property string modelData
                    required property int index

                    objectName: "tone" + index
                    width: tones.toneSize
                    height: tones.toneSize
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: tones.names[index] || modelData
                    Accessible.onPressAction: clicked()
                    onClicked: panel.choose(modelData)

                    background: Rectangle {
                        radius: 6
                        color: panel.shade(tone.pressed ? 0.12 : tone.hovered ? 0.06 : 0)
                        border.width: tone.visualFocus ? 2 : 0
                        border.color: panel.theme ? panel.theme.colors.primary : "transparent"
                    }
                    contentItem: Text {
                        text: tone.modelData
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: panel.emojiSize
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
