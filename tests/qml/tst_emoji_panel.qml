import QtQuick
import QtTest
import Parlo

Item {
    id: root
    width: 400
    height: 450

    // At the bottom, as over the compose bar: the skin tones open above an emoji.
    EmojiPanel {
        id: panel
        anchors.bottom: parent.bottom
        width: parent.width
        height: 250
        model: testApp.emoji
        theme: testApp.theme
    }

    SignalSpy {
        id: selected
        target: panel
        signalName: "emojiSelected"
    }

    TestCase {
        name: "EmojiPanel"
        when: windowShown

        readonly property EmojiPickerModel model: testApp.emoji

        function item(name) {
            const found = findChild(panel, name)
            verify(found, name)
            return found
        }

        function grid() {
            return item("emojiGrid")
        }

        function selectTab(index) {
            mouseClick(item("emojiTab" + index))
            compare(model.category, index)
            tryVerify(() => grid().count > 0 && grid().itemAtIndex(0))
        }

        // Scrolls row by row until the emoji's cell is on screen.
        function reveal(emoji) {
            const view = grid()
            for (let i = 0; i < view.count && i < 2000; ++i) {
                if (i % panel.columns === 0) {
                    view.positionViewAtIndex(i, GridView.Beginning)
                    wait(0)
                }
                const cell = view.itemAtIndex(i)
                if (cell && cell.emoji === emoji)
                    return cell
            }
            fail("no cell for " + emoji)
        }

        function reopen() {
            panel.visible = false
            panel.visible = true
            compare(model.category, 0)
        }

        // Before any test picks an emoji.
        function initTestCase() {
            const empty = item("noRecents")
            compare(model.category, 0)
            tryVerify(() => empty.visible)
            compare(empty.text, "No Recents")
            compare(empty.font.pixelSize, 20)
            compare(grid().count, 0)
        }

        function init() {
            selected.clear()
            reopen()
        }

        function test_tabsShowTheirEmoji() {
            selectTab(1)
            compare(item("noRecents").visible, false)
            verify(grid().count > 300)
            const first = grid().itemAtIndex(0)
            compare(first.emoji, "😀")
            compare(first.Accessible.name, "grinning face")
            compare(first.contentItem.font.family, "Noto Color Emoji")
            verify(first.contentItem.font.pixelSize <= 28)
            compare(item("emojiTab1").Accessible.name, "Smileys & People")
            const indicator = item("emojiTabIndicator")
            tryCompare(indicator, "x", item("emojiTab1").x)
            compare(indicator.color, testApp.theme.colors.primary)
            tryCompare(panel, "color", testApp.theme.colors.background)

            selectTab(8)
            verify(reveal("🇫🇷"))
            tryCompare(indicator, "x", item("emojiTab8").x)
        }

        function test_clickPicksAndRecordsTheEmoji() {
            selectTab(3)
            const first = grid().itemAtIndex(0)
            const picked = first.emoji
            mouseClick(first)
            compare(selected.count, 1)
            compare(selected.signalArguments[0][0], picked)

            selectTab(0)
            compare(item("noRecents").visible, false)
            compare(grid().itemAtIndex(0).emoji, picked)

            selectTab(4)
            const second = grid().itemAtIndex(1).emoji
            mouseClick(grid().itemAtIndex(1))
            compare(selected.signalArguments[1][0], second)
            reopen()
            tryVerify(() => grid().itemAtIndex(1))
            compare(grid().itemAtIndex(0).emoji, second)
            compare(grid().itemAtIndex(1).emoji, picked)
        }

        function test_skinTonesOnRightClickAndHold() {
            selectTab(1)
            const tones = item("emojiTones")
            let wave = reveal("👋")
            verify(wave.hasTones)
            mouseClick(wave, wave.width / 2, wave.height / 2, Qt.RightButton)
            tryVerify(() => tones.opened)
            compare(selected.count, 0)
            compare(tones.variants.length, 6)
            const medium = findChild(tones.contentItem, "tone3")
            verify(medium)
            // The row places its buttons on the next frame.
            tryVerify(() => medium.x > 0)
            compare(medium.Accessible.name, "waving hand: medium skin tone")
            mouseClick(medium)
            compare(selected.count, 1)
            compare(selected.signalArguments[0][0], "👋🏽")
            tryVerify(() => !tones.visible)

            // Hiding the panel takes the choice with it, for good.
            mouseClick(wave, wave.width / 2, wave.height / 2, Qt.RightButton)
            tryVerify(() => tones.opened)
            panel.visible = false
            tryVerify(() => !tones.visible)
            panel.visible = true
            // Still closed once a frame has been drawn with the panel back.
            panel.Window.window.update()
            verify(waitForRendering(panel, 5000), "no frame drawn")
            verify(!tones.visible)
            selectTab(1)

            // A long press, as on a touch screen.
            wave = reveal("👋")
            mousePress(wave)
            tryVerify(() => tones.opened, 3000)
            mouseRelease(wave)
            compare(selected.count, 1)
            mouseClick(findChild(tones.contentItem, "tone0"))
            compare(selected.signalArguments[1][0], "👋")

            reopen()
            tryVerify(() => grid().itemAtIndex(1))
            compare(grid().itemAtIndex(0).emoji, "👋")
            compare(grid().itemAtIndex(1).emoji, "👋🏽")
            // In the recent tab a base keeps its tones; a chosen tone has none.
            verify(grid().itemAtIndex(0).hasTones)
            verify(!grid().itemAtIndex(1).hasTones)
        }

        // Keyboard only: the tabs are one stop moved with the arrows, the grid another; the
        // arrows walk the emoji and Return picks one.
        function test_keyboardPicksAnEmoji() {
            const bar = item("emojiTabs")
            bar.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Right)
            compare(model.category, 1)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(model.category, 8)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Right)
            compare(model.category, 1)
            verify(bar.activeFocus)
            // One Tab from the bar reaches the grid, not the next tab.
            keyClick(Qt.Key_Tab)
            const view = grid()
            verify(view.activeFocus)
            tryVerify(() => view.currentItem)
            verify(view.currentItem.keyboardCurrent)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Down)
            compare(view.currentIndex, panel.columns + 1)
            const chosen = view.currentItem.emoji
            keyClick(Qt.Key_Return)
            compare(selected.count, 1)
            compare(selected.signalArguments[0][0], chosen)
        }
    }
}
