import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

// The channel browser's wiring against a loopback server: the server chosen, the list
// fetched and streamed, search, filter dialog, the information dialog, joining and opening.
Item {
    id: root
    width: 800
    height: 900

    Component {
        id: screenComponent
        ChannelBrowserScreen {
            anchors.fill: parent
            app: testApp
        }
    }

    SignalSpy {
        id: openSpy
        signalName: "openChat"
    }
    SignalSpy {
        id: backSpy
        signalName: "back"
    }

    TestCase {
        id: test
        name: "ChannelBrowserScreen"
        when: windowShown

        readonly property var channels: [
            ":srv 322 me #devel 40 :Core work",
            ":srv 322 me #chat 120 :General DevOps <b>talk</b>",
            ":srv 322 me #books 7 :Reading",
            ":srv 322 me #zoo 15 :"
        ]

        function open() {
            const made = createTemporaryObject(screenComponent, root)
            verify(made)
            openSpy.target = made
            openSpy.clear()
            backSpy.target = made
            backSpy.clear()
            tryVerify(() => made.width > 0)
            return made
        }

        function clickItem(item) {
            tryVerify(() => item.visible && item.width > 0, 3000)
            mouseClick(item)
        }

        // A fresh list from the server, as the refresh button asks for it.
        function load(screen, lines) {
            testIrc.clearReceived()
            clickItem(findChild(screen, "refreshButton"))
            tryVerify(() => testIrc.hasReceived("LIST"), 3000)
            // The previous test's list may have as many rows: wait until the screen has let it go.
            tryVerify(() => screen.browser.channels.totalCount === 0 &&
                            screen.browser.listInProgress, 3000)
            testIrc.send(":srv 321 me Channel :Users Name")
            for (const line of lines)
                testIrc.send(line)
            testIrc.send(":srv 323 me :End of /LIST")
            tryCompare(screen.browser.channels, "totalCount", lines.length, 3000)
            tryVerify(() => !screen.browser.listInProgress, 3000)
        }

        function findTile(screen, name) {
            const list = screen.channelList
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item && item.name === name)
                    return item
            }
            return null
        }

        // The tile the view shows at a row, looked up afresh: a tile moves down when rows are
        // inserted above it, and the view places inserted rows only when it next lays out.
        function nameAt(screen, row) {
            const item = screen.channelList.itemAtIndex(row)
            return item ? item.name : ""
        }

        // The view makes its tiles when it next lays out.
        function tile(screen, name) {
            tryVerify(() => findTile(screen, name) !== null, 3000)
            return findTile(screen, name)
        }

        function filterItem(dialog, name) {
            return findChild(findChild(dialog, "filterContent"), name)
        }

        function initTestCase() {
            const screen = open()
            compare(findChild(screen, "emptyTitle").text, "No Connected Servers")
            compare(findChild(screen, "emptyText").text,
                    "Connect to a server first to browse channels.")
            verify(!findChild(screen, "refreshButton").enabled)
            verify(!findChild(screen, "serverChoice").visible)
            verify(testIrc.start("me", [":me!m@h JOIN #joined",
                                        ":srv 366 me #joined :End of /NAMES list."]))
            tryVerify(() => testIrc.isConnected(), 5000)
            // Unpaced, so that each LIST reaches the wire within the waits below whatever
            // this file sent before it: paced, one would wait up to 2 s for its turn.
            testIrc.setSendInterval(0)
            // The first connected server is taken, and nothing is asked for on its own.
            tryCompare(screen.browser, "serverId", "Local", 3000)
            verify(findChild(screen, "refreshButton").enabled)
            verify(!findChild(screen, "serverChoice").visible)
            tryCompare(findChild(screen, "emptyTitle"), "text", "No Channels Loaded")
            verify(!testIrc.hasReceived("LIST"))
            clickItem(findChild(screen, "loadChannels"))
            tryVerify(() => testIrc.hasReceived("LIST"), 3000)
            tryCompare(screen.browser, "listCase", "loading", 3000)
            testIrc.send(":srv 323 me :End of /LIST")
            tryCompare(screen.browser, "listCase", "noChannels", 3000)
        }

        function test_loadStreamsWithProgressRow() {
            const screen = open()
            testIrc.clearReceived()
            clickItem(findChild(screen, "refreshButton"))
            tryVerify(() => testIrc.hasReceived("LIST"), 3000)
            testIrc.send(":srv 321 me Channel :Users Name")
            tryCompare(screen.browser, "listCase", "loading", 3000)
            verify(findChild(screen, "loadingState").visible)
            testIrc.send(channels[0])
            tryCompare(screen.browser, "listCase", "list", 3000)
            const progress = screen.channelList.footerItem
            verify(progress.visible)
            testIrc.send(channels[1])
            testIrc.send(":srv 323 me :End of /LIST")
            tryVerify(() => !progress.visible, 3000)
            compare(findChild(screen, "countsText").text, "2 channels")
            // Users, descending, first.
            compare(screen.browser.channelAt(0).name, "#chat")
            tryVerify(() => nameAt(screen, 0) === "#chat", 3000)
        }

        function test_searchHighlightsAndCounts() {
            const screen = open()
            load(screen, channels)
            const field = findChild(screen, "searchField")
            field.forceActiveFocus()
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_V)
            compare(screen.browser.searchText, "dev")
            compare(findChild(screen, "countsText").text, "2 channels of 4")
            const chat = tile(screen, "#chat")
            verify(chat)
            // The topic is shown as text, its markup escaped, the match marked.
            verify(chat.topicHtml.indexOf("&lt;b&gt;talk&lt;/b&gt;") >= 0)
            verify(chat.topicHtml.indexOf(">DevOps") < 0)
            verify(chat.topicHtml.indexOf(">Dev</span></b>Ops") >= 0)
            compare(chat.nameHtml, "")
            keyClick(Qt.Key_X)
            compare(findChild(screen, "emptyTitle").text, "No Matches Found")
            compare(findChild(screen, "emptyText").text,
                    "Try a different search term or adjust filters.")
            clickItem(findChild(screen, "clearSearch"))
            compare(field.text, "")
            compare(findChild(screen, "countsText").text, "4 channels")
        }

        function test_filterDialog() {
            const screen = open()
            load(screen, channels)
            const dialog = findChild(screen, "filterDialog")
            clickItem(findChild(screen, "filterButton"))
            tryVerify(() => dialog.opened, 3000)
            clickItem(filterItem(dialog, "sort_name"))
            clickItem(filterItem(dialog, "ascendingSwitch"))
            const slider = filterItem(dialog, "minimumSlider")
            slider.forceActiveFocus()
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Right)
            compare(filterItem(dialog, "minimumLabel").text, "Minimum users: 10")
            // Cancel keeps the screen's values.
            clickItem(findChild(dialog, "filterCancel"))
            tryVerify(() => !dialog.visible, 3000)
            compare(screen.browser.sortOption, "userCount")
            compare(screen.browser.minUsers, 0)

            clickItem(findChild(screen, "filterButton"))
            tryVerify(() => dialog.opened, 3000)
            compare(dialog._sortOption, "userCount")
            clickItem(filterItem(dialog, "sort_name"))
            clickItem(filterItem(dialog, "sort_name"))
            compare(dialog._sortOption, "name")
            verify(filterItem(dialog, "sort_name").checked)
            clickItem(filterItem(dialog, "ascendingSwitch"))
            slider.forceActiveFocus()
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Right)
            clickItem(findChild(dialog, "filterApply"))
            tryVerify(() => !dialog.visible, 3000)
            compare(screen.browser.sortOption, "name")
            verify(screen.browser.ascending)
            compare(screen.browser.minUsers, 10)
            compare(findChild(screen, "countsText").text, "3 channels of 4")
            const chip = findChild(screen, "minimumChip")
            verify(chip.visible)
            compare(screen.browser.minimumText, "10+ users")
            tryVerify(() => nameAt(screen, 0) === "#chat", 3000)

            // Reset brings back users, descending, no minimum, and the dialog stays open.
            clickItem(findChild(screen, "filterButton"))
            tryVerify(() => dialog.opened, 3000)
            clickItem(findChild(dialog, "filterReset"))
            verify(dialog.visible)
            compare(dialog._sortOption, "userCount")
            compare(dialog._sortAscending, false)
            compare(dialog._minUsers, 0)
            clickItem(findChild(dialog, "filterCancel"))
            tryVerify(() => !dialog.visible, 3000)

            clickItem(findChild(screen, "clearMinimum"))
            compare(screen.browser.minUsers, 0)
            verify(!chip.visible)
            compare(findChild(screen, "countsText").text, "4 channels")
        }

        function test_minimumOnlyShowsNoChannels() {
            const screen = open()
            load(screen, channels)
            screen.browser.applyFilter("userCount", false, 500)
            compare(screen.browser.listCase, "noChannels")
            compare(findChild(screen, "countsText").text, "0 channels of 4")
        }

        function test_infoDialogJoinAndOpen() {
            const screen = open()
            load(screen, channels.concat([":srv 322 me #joined 3 :Mine"]))
            const joined = tile(screen, "#joined")
            verify(joined.joined)
            verify(findChild(joined, "joinedChip").visible)
            verify(!findChild(joined, "joinButton").visible)

            const books = tile(screen, "#books")
            verify(!books.joined)
            clickItem(books)
            const dialog = findChild(screen, "infoDialog")
            tryVerify(() => dialog.opened, 3000)
            compare(findChild(dialog, "infoTitle").text, "#books")
            compare(findChild(dialog, "infoUsers").text, "7 users")
            compare(findChild(dialog, "infoTopic").text, "Reading")
            testIrc.clearReceived()
            clickItem(findChild(dialog, "infoJoin"))
            tryVerify(() => !dialog.visible, 3000)
            tryVerify(() => testIrc.hasReceived("JOIN #books"), 3000)
            const snack = findChild(screen, "snackBar")
            compare(snack.text, "Joining #books...")
            verify(snack.visible)
            compare(openSpy.count, 0)

            testIrc.send(":me!m@h JOIN #books")
            tryVerify(() => findTile(screen, "#books").joined, 3000)
            // The notice goes after 2 seconds.
            tryVerify(() => !snack.visible, 3000)
            clickItem(tile(screen, "#books"))
            compare(openSpy.count, 1)
            compare(openSpy.signalArguments[0][0], "Local")
            compare(openSpy.signalArguments[0][1], "#books")
            compare(openSpy.signalArguments[0][2], true)
        }

        function test_joinButtonAndClose() {
            const screen = open()
            load(screen, channels)
            testIrc.clearReceived()
            clickItem(findChild(tile(screen, "#zoo"), "joinButton"))
            tryVerify(() => testIrc.hasReceived("JOIN #zoo"), 3000)
            compare(findChild(screen, "snackBar").text, "Joining #zoo...")

            clickItem(tile(screen, "#devel"))
            const dialog = findChild(screen, "infoDialog")
            tryVerify(() => dialog.opened, 3000)
            clickItem(findChild(dialog, "infoClose"))
            tryVerify(() => !dialog.visible, 3000)
            verify(!testIrc.hasReceived("JOIN #devel"))

            keyClick(Qt.Key_Escape)
            compare(backSpy.count, 1)
        }
    }
}
