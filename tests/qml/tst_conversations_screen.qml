import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

// The Chats tab against a loopback server: empty states, the join sheet down to the JOIN on
// the wire, rows moving with activity, badges, search and opening a conversation.
Item {
    id: root
    width: 800
    height: 600

    ConversationsScreen {
        id: screen
        anchors.fill: parent
        app: testApp
    }

    // What the window pushes for openChat: the conversation is active while it is shown.
    Component {
        id: chatComponent
        ChatScreen {
            anchors.fill: parent
            app: testApp
        }
    }

    SignalSpy {
        id: openSpy
        target: screen
        signalName: "openChat"
    }

    TestCase {
        name: "ConversationsScreen"
        when: windowShown

        function rowTitles() {
            const list = findChild(screen, "conversationList")
            const titles = []
            for (let i = 0; i < list.count; ++i) {
                list.currentIndex = i
                titles.push(list.currentItem.name)
            }
            return titles
        }

        function test_1_noServer() {
            tryCompare(screen.model, "initialized", true)
            compare(findChild(screen, "emptyState").visible, true)
            compare(findChild(screen, "emptyText").text,
                    "Add a server from the Servers tab to get started!")
            compare(findChild(screen, "emptyBrowse").visible, false)
            // The join sheet without a connected server says so and nothing else.
            mouseClick(findChild(screen, "joinFab"))
            const sheet = findChild(screen, "joinSheet")
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet, "noConnectedServers").visible, true)
            compare(findChild(sheet, "joinButton").visible, false)
            sheet.close()
            tryCompare(sheet, "visible", false)
        }

        function test_2_joinFromSheet() {
            verify(testIrc.start("zoe", []))
            tryVerify(() => testIrc.isConnected(), 5000)
            tryCompare(findChild(screen, "emptyText"), "text",
                       "Join a channel or start a conversation to begin chatting!")
            compare(findChild(screen, "emptyBrowse").visible, true)

            const sheet = findChild(screen, "joinSheet")
            sheet.open()
            tryCompare(sheet, "opened", true)
            const join = findChild(sheet, "joinButton")
            const channel = findChild(sheet, "channelField")
            // The connected server is chosen already: the channel alone enables Join.
            compare(sheet.selectedServerId, "Local")
            compare(findChild(sheet, "serverField").currentText, "Local")
            compare(join.enabled, false)
            channel.text = "linux"
            compare(join.enabled, true)
            findChild(sheet, "keyField").text = "   "
            mouseClick(join)
            tryCompare(sheet, "visible", false)
            tryVerify(() => testIrc.hasReceived("JOIN #linux"), 3000)
            // A new sheet starts empty but for the server; Enter in the channel field joins.
            sheet.open()
            tryCompare(sheet, "opened", true)
            compare(channel.text, "")
            compare(sheet.selectedServerId, "Local")
            channel.forceActiveFocus()
            channel.text = "#rust"
            keyClick(Qt.Key_Return)
            tryCompare(sheet, "visible", false)
            tryVerify(() => testIrc.hasReceived("JOIN #rust"), 3000)
        }

        function test_3_rowsFollowActivity() {
            testIrc.send(":zoe!z@h JOIN #linux")
            testIrc.send(":zoe!z@h JOIN #rust")
            tryVerify(() => screen.model.conversations.count === 2, 3000)
            testIrc.send(":bob!b@h PRIVMSG #rust :hello")
            tryVerify(() => rowTitles()[0] === "#rust", 3000)
            testIrc.send(":bob!b@h PRIVMSG #linux :hey zoe")
            tryVerify(() => rowTitles()[0] === "#linux", 3000)
            const list = findChild(screen, "conversationList")
            list.currentIndex = 0
            const tile = list.currentItem
            tryCompare(tile, "unreadCount", 1)
            verify(tile.hasMention)
            const badge = findChild(tile, "badge")
            compare(badge.visible, true)
            compare(Qt.colorEqual(badge.color, testApp.theme.colors.alert), true)
            compare(findChild(tile, "title").font.weight, 700)
            compare(findChild(tile, "preview").text, "bob: hey zoe")
            list.currentIndex = 1
            verify(Qt.colorEqual(findChild(list.currentItem, "badge").color,
                                 testApp.theme.colors.primary))
        }

        function test_4_search() {
            mouseClick(findChild(screen, "searchAction"))
            const page = findChild(screen, "searchPage")
            compare(page.visible, true)
            const field = findChild(page, "searchField")
            compare(findChild(page, "searchClear").visible, false)
            field.text = "RUST"
            compare(screen.model.search.count, 1)
            compare(findChild(page, "searchClear").visible, true)
            field.text = " rust"
            compare(screen.model.search.count, 0)
            mouseClick(findChild(page, "searchClear"))
            compare(field.text, "")
            compare(screen.model.search.count, 2)
            mouseClick(findChild(page, "searchBack"))
            compare(page.visible, false)
        }

        function test_5_openClearsUnread() {
            const list = findChild(screen, "conversationList")
            list.currentIndex = 0
            const tile = list.currentItem
            openSpy.clear()
            mouseClick(tile)
            compare(openSpy.count, 1)
            compare(openSpy.signalArguments[0][0], "Local")
            compare(openSpy.signalArguments[0][1], "#linux")
            compare(openSpy.signalArguments[0][2], true)
            compare(tile.unreadCount, 1)
            const chat = createTemporaryObject(chatComponent, root, {
                serverId: openSpy.signalArguments[0][0],
                target: openSpy.signalArguments[0][1],
                isChannel: openSpy.signalArguments[0][2]
            })
            verify(chat)
            tryCompare(tile, "unreadCount", 0, 3000)
            compare(findChild(tile, "badge").visible, false)
            compare(findChild(tile, "title").font.weight, 400)
        }

        function test_6_leaveFromMenu() {
            testIrc.clearReceived()
            screen.model.leave("Local", "#rust")
            tryVerify(() => testIrc.received().some(line => line.startsWith("PART #rust")), 3000)
            testIrc.send(":zoe!z@h PART #rust")
            tryVerify(() => screen.model.conversations.count === 1, 3000)
            compare(rowTitles(), ["#linux"])
        }
    }
}
