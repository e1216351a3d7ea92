import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

Item {
    id: root
    width: 800
    height: 900

    SettingsScreen {
        id: screen
        anchors.fill: parent
        app: testApp
    }

    SignalSpy {
        id: changes
        target: testApp.settings
        signalName: "changed"
    }

    TestCase {
        name: "SettingsScreen"
        when: windowShown

        readonly property SettingsViewModel settings: testApp.settings

        function initTestCase() {
            tryVerify(() => settings.loaded)
        }

        function row(name) {
            const item = findChild(screen, name)
            verify(item, name)
            return item
        }

        // Scrolls the list so that the item is on screen, where a click can reach it.
        function reveal(item) {
            const list = findChild(screen, "settingsList")
            list.contentY = Math.max(0, Math.min(item.y, list.contentHeight - list.height))
            wait(0)
            return item
        }

        function settle(count) {
            tryVerify(() => changes.count >= count, 5000)
        }

        function test_timestampFormatRowFollowsTheSwitch() {
            const formatRow = row("timestampFormatRow")
            compare(formatRow.visible, true)
            compare(formatRow.subtitle, "HH:mm")
            changes.clear()
            settings.setShowTimestamps(false)
            settle(1)
            compare(formatRow.visible, false)
            settings.setShowTimestamps(true)
            settle(2)
            compare(formatRow.visible, true)
            compare(formatRow.subtitle, "HH:mm")
        }

        function test_notificationsOffGreysOutItsSwitchesOnly() {
            const master = row("notificationsRow")
            changes.clear()
            mouseClick(reveal(master))
            settle(1)
            compare(settings.notificationsEnabled, false)
            compare(row("notifyOnMentionRow").enabled, false)
            // The stored value still shows.
            compare(row("notifyOnMentionRow").isOn, true)
            compare(row("highlightWordsRow").enabled, true)
            mouseClick(reveal(master))
            settle(2)
            compare(row("notifyOnMentionRow").enabled, true)
        }

        function test_themeDialogStoresTheChoice() {
            const dialog = findChild(screen, "themeDialog")
            mouseClick(reveal(row("themeRow")))
            tryCompare(dialog, "opened", true)
            compare(dialog.selectedIndex, 0)
            changes.clear()
            // "System", "Light", "Dark": the third.
            mouseClick(findChild(dialog.contentItem, "option2"))
            settle(1)
            tryCompare(dialog, "visible", false)
            compare(settings.themeMode, 2)
            compare(row("themeRow").subtitle, "Dark")
            compare(testApp.theme.dark, true)
            settings.setThemeMode(1)
            tryCompare(testApp.theme, "dark", false)
        }

        function test_unknownTimestampPatternSelectsNothing() {
            changes.clear()
            settings.setTimestampFormat("HH.mm")
            settle(1)
            const dialog = findChild(screen, "timestampDialog")
            compare(dialog.selectedIndex, -1)
            compare(row("timestampFormatRow").subtitle, "HH.mm")
            settings.setTimestampFormat("HH:mm")
            settle(2)
            compare(dialog.selectedIndex, 0)
        }

        function test_highlightWordsKeptAsTyped() {
            const dialog = findChild(screen, "highlightDialog")
            mouseClick(reveal(row("highlightWordsRow")))
            tryCompare(dialog, "opened", true)
            const field = findChild(dialog.contentItem, "addWordField")
            tryCompare(field, "activeFocus", true)
            changes.clear()
            keyClick(Qt.Key_Return)
            compare(changes.count, 0)
            field.text = " release "
            keyClick(Qt.Key_Return)
            settle(1)
            // Changes are stored in order: one the empty word made would have come first.
            compare(changes.count, 1)
            compare(field.text, "")
            compare(settings.highlightWords, [" release "])
            compare(dialog.visible, true)
            field.text = "deploy"
            keyClick(Qt.Key_Return)
            settle(2)
            compare(row("highlightWordsRow").subtitle, " release , deploy")
            settings.removeHighlightWord(" release ")
            settings.removeHighlightWord("deploy")
            settle(4)
            compare(row("highlightWordsRow").subtitle, "None")
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function test_emptiedNicknameShowsNotSet() {
            changes.clear()
            settings.setDefaultNickname("alice")
            settle(1)
            const nickRow = row("defaultNicknameRow")
            compare(nickRow.subtitle, "alice")
            const dialog = findChild(screen, "textDialog")
            mouseClick(reveal(nickRow))
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Default Nickname")
            keySequence(StandardKey.SelectAll)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Return)
            settle(2)
            tryCompare(dialog, "visible", false)
            compare(settings.defaultNickname, "")
            compare(nickRow.subtitle, "Not set")
        }

        function test_fontSliderStoresEachStep() {
            const slider = row("fontSizeSlider")
            compare(slider.value, 14)
            slider.forceActiveFocus()
            changes.clear()
            for (const expected of [15, 16, 17]) {
                keyClick(Qt.Key_Right)
                settle(expected - 14)
                compare(settings.fontSize, expected)
            }
        }

        function test_clearAllShowsTheSnackBar() {
            const dialog = findChild(screen, "clearDialog")
            mouseClick(reveal(row("clearAllRow")))
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.footer, "clearAllButton"))
            tryCompare(dialog, "visible", false)
            const snack = findChild(screen, "snackBar")
            tryCompare(snack, "visible", true)
            compare(snack.text, "All messages cleared")
        }
    }
}
