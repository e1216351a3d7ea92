import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

// The chat screen's wiring against a loopback server: rows, title, compose bar, menus,
// dialogs and the member actions, down to the lines on the wire.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: screenComponent
        ChatScreen {
            anchors.fill: parent
            app: testApp
            serverId: "Local"
            target: "#qml"
            isChannel: true
        }
    }

    Component {
        id: signalSpy
        SignalSpy { }
    }

    SignalSpy {
        id: openSpy
        signalName: "openChat"
    }

    TestCase {
        id: test
        name: "ChatScreen"
        when: windowShown

        property var screen: null

        function initTestCase() {
            verify(testIrc.start("me", [
                ":me!m@h JOIN #qml",
                ":srv 332 me #qml :The topic",
                ":srv 353 me = #qml :@me +bob carol",
                ":srv 366 me #qml :End of /NAMES list.",
                ":me!m@h JOIN #half",
                ":srv 353 me = #half :%me bob",
                ":srv 366 me #half :End of /NAMES list.",
                ":me!m@h JOIN ##ops",
                ":srv 366 me ##ops :End of /NAMES list."
            ]))
            tryVerify(() => testIrc.isConnected(), 5000)
            // Unpaced, so that a line reaches the wire within the waits below whatever this
            // file sent before it: paced, one would wait up to 2 s for its turn.
            testIrc.setSendInterval(0)
        }

        function open(target, isChannel) {
            const made = createTemporaryObject(screenComponent, root,
                                               { target: target, isChannel: isChannel })
            verify(made)
            openSpy.target = made
            openSpy.clear()
            tryVerify(() => made.width > 0)
            return made
        }

        function rowCount(screen) {
            return findChild(screen, "messageList").count
        }

        // The text of the screen's last row. The session holds a line a turn or two before
        // the screen's rows do, and the rows of earlier tests are still there.
        function lastContent(screen) {
            const model = screen.chat.messages
            const rows = model.rowCount()
            return rows > 0 ? model.data(model.index(rows - 1, 0), 259 /* content */) : undefined
        }

        function say(line, target) {
            const before = testIrc.messageCount(target)
            testIrc.send(line)
            tryVerify(() => testIrc.messageCount(target) > before, 3000)
        }

        function clickItem(item) {
            tryVerify(() => item.visible && item.width > 0)
            // What just appeared may move the bar when the window next lays out: ask for a
            // frame and click once it is drawn, where the item ends up.
            item.Window.window.update()
            verify(waitForRendering(item, 5000), "no frame drawn")
            mouseClick(item)
        }

        function waitClosed(popup) {
            tryVerify(() => !popup.visible, 3000)
        }

        function test_titleSubtitleAndMembers() {
            const screen = open("#qml", true)
            tryCompare(findChild(screen, "title"), "text", "qml")
            tryCompare(findChild(screen, "subtitle"), "text", "The topic")
            tryCompare(findChild(screen, "memberCount"), "text", "3")
            const ops = open("##ops", true)
            tryCompare(findChild(ops, "title"), "text", "#ops")
            compare(findChild(ops, "subtitle").visible, false)
            compare(findChild(ops, "emptyText").text, "Welcome to ##ops")
            const query = open("nobody", false)
            compare(findChild(query, "title").text, "nobody")
            compare(findChild(query, "membersButton").visible, false)
            compare(findChild(query, "emptyText").text, "Start a conversation")
            verify(findChild(query, "emptyState").visible)
        }

        function test_queryPartnerPresence() {
            testIrc.send(":srv 005 me MONITOR=10 :are supported by this server")
            say(":pbob!b@h PRIVMSG me :hi", "pbob")
            tryVerify(() => testIrc.hasReceived("MONITOR + pbob"), 3000)
            const screen = open("pbob", false)
            const presence = findChild(screen, "presence")
            compare(presence.visible, false)
            testIrc.send(":srv 730 me :pbob!b@h")
            tryCompare(findChild(screen, "presenceLabel"), "text", "Online")
            verify(presence.visible)
            testIrc.send(":srv 731 me :pbob")
            tryCompare(findChild(screen, "presenceLabel"), "text", "Offline")
            say(":srv 730 me :pbob!b@h", "pbob")
            tryCompare(findChild(screen, "presenceLabel"), "text", "Online")
            tryVerify(() => lastContent(screen) === "pbob is online", 3000)
            testIrc.send(":pbob!b@h AWAY :lunch")
            tryCompare(findChild(screen, "presenceLabel"), "text", "Away")
        }

        function test_invitationJoins() {
            const screen = open("*", false)
            say(":alice!a@h INVITE me #invitedqml", "*")
            tryVerify(() => lastContent(screen) === "alice invited you to #invitedqml", 3000)
            const list = findChild(screen, "messageList")
            list.positionViewAtEnd()
            const last = list.count - 1
            tryVerify(() => list.itemAtIndex(last) !== null)
            const join = findChild(list.itemAtIndex(last), "inviteJoinButton")
            verify(join)
            testIrc.clearReceived()
            clickItem(join)
            tryVerify(() => testIrc.hasReceived("JOIN #invitedqml"), 3000)
        }

        function test_incomingLinesAreRowsAndStayPlainText() {
            const screen = open("#qml", true)
            const html = "<img src=\"http://example.invalid/x.png\"> <b>hi</b>"
            say(":bob!b@h PRIVMSG #qml :first", "#qml")
            say(":bob!b@h PRIVMSG #qml :" + html, "#qml")
            const list = findChild(screen, "messageList")
            const model = screen.chat.messages
            tryVerify(() => lastContent(screen) === html, 3000)
            verify(!findChild(screen, "emptyState").visible)
            const last = list.count - 1
            list.positionViewAtEnd()
            tryVerify(() => list.itemAtIndex(last) !== null)
            const text = findChild(list.itemAtIndex(last), "messageText")
            compare(text.text, html)
            compare(text.textFormat, TextEdit.PlainText)
            // Two lines of one sender a moment apart: one group.
            compare(model.data(model.index(last, 0), 263 /* isFirstInGroup */), false)
        }

        function test_composeKeys_data() {
            return [
                { tag: "Enter sends", enterSends: true, lineBreak: Qt.ShiftModifier,
                  send: Qt.NoModifier },
                { tag: "Enter breaks the line", enterSends: false, lineBreak: Qt.NoModifier,
                  send: Qt.ControlModifier }
            ]
        }

        function test_composeKeys(data) {
            testApp.settings.setEnterSends(data.enterSends)
            tryCompare(testApp.settings, "enterSends", data.enterSends)
            const screen = open("#qml", true)
            const field = findChild(screen, "composeField")
            field.forceActiveFocus()
            testIrc.clearReceived()
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            keyClick(Qt.Key_Return, data.lineBreak)
            compare(field.text, "hi\n")
            keyClick(Qt.Key_Y)
            keyClick(Qt.Key_Return, data.send)
            tryVerify(() => testIrc.hasReceived("PRIVMSG #qml :hi"), 3000)
            tryVerify(() => testIrc.hasReceived("PRIVMSG #qml :y"), 3000)
            compare(field.text, "")
            verify(field.activeFocus)
            // Blanks and line breaks alone are not sent and stay in the field.
            field.text = "  \n "
            mouseClick(findChild(screen, "sendButton"))
            compare(field.text, "  \n ")
            field.text = ""
            testApp.settings.setEnterSends(true)
            tryCompare(testApp.settings, "enterSends", true)
        }

        // Tab takes a suggestion when the strip shows, and otherwise moves the focus on
        // instead of typing a tab character.
        function test_tabInTheComposeField() {
            const screen = open("#qml", true)
            const field = findChild(screen, "composeField")
            field.forceActiveFocus()
            field.text = "hello"
            field.cursorPosition = 5
            keyClick(Qt.Key_Tab)
            compare(field.text, "hello")
            verify(!field.activeFocus)
            field.text = ""
        }

        function test_pasteAsksFirst() {
            const screen = open("#qml", true)
            const field = findChild(screen, "composeField")
            const dialog = findChild(screen, "pasteDialog")
            // Pacing as the server would see it, only quicker: the lines still queue.
            testIrc.setSendInterval(200)
            field.forceActiveFocus()
            testIrc.clearReceived()
            const paste = "p1\np2\np3\np4\np5\np6\np7"
            field.text = paste
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Send 7 lines to #qml?")
            // Cancel: nothing leaves, the text is back in the field.
            mouseClick(findChild(screen, "pasteCancel"))
            tryCompare(dialog, "visible", false)
            compare(field.text, paste)
            verify(!testIrc.hasReceived("PRIVMSG #qml :p1"))
            // Enter confirms; the lines go out in order, the first ones at once.
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            compare(field.text, "")
            // Every line shows at once, the queued ones as sending, and all go out in order.
            tryVerify(() => lastContent(screen) === "p7", 5000)
            tryVerify(() => testIrc.hasReceived("PRIVMSG #qml :p7"), 5000)
            const sent = testIrc.received().filter(line => line.startsWith("PRIVMSG #qml :p"))
            compare(sent, ["p1", "p2", "p3", "p4", "p5", "p6", "p7"].map(p => "PRIVMSG #qml :" + p))
            // Four lines or five go without asking.
            verify(field.activeFocus)
            field.text = "a\nb\nc"
            keyClick(Qt.Key_Return)
            compare(dialog.visible, false)
            tryVerify(() => testIrc.hasReceived("PRIVMSG #qml :c"), 5000)
            tryVerify(() => testIrc.queuedLines() === 0, 5000)
            testIrc.setSendInterval(0)
        }

        function test_suggestions() {
            const screen = open("#qml", true)
            const field = findChild(screen, "composeField")
            const input = findChild(screen, "messageInput")
            field.forceActiveFocus()
            keyClick(Qt.Key_Slash)
            keyClick(Qt.Key_D)
            tryVerify(() => input.showSuggestions)
            compare(input._suggestions, ["/deop", "/devoice"])
            keyClick(Qt.Key_Tab)
            compare(field.text, "/deop ")
            compare(field.cursorPosition, 6)
            verify(!input.showSuggestions)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_O)
            tryVerify(() => input.showSuggestions)
            compare(input._suggestions, ["bob"])
            clickItem(findChild(screen, "suggestion0"))
            compare(field.text, "/deop bob ")
            keyClick(Qt.Key_X)
            verify(!input.showSuggestions)
            field.text = ""
            // Escape closes the strip first, the screen only after.
            keyClick(Qt.Key_Slash)
            tryVerify(() => input.showSuggestions)
            const back = signalSpyFor(screen, "back")
            keyClick(Qt.Key_Escape)
            verify(!input.showSuggestions)
            compare(back.count, 0)
            keyClick(Qt.Key_Escape)
            compare(back.count, 1)
            field.text = ""
        }

        function signalSpyFor(target, name) {
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", root)
            spy.target = target
            spy.signalName = name
            return spy
        }

        function test_emojiPanel() {
            const screen = open("#qml", true)
            const input = findChild(screen, "messageInput")
            const field = findChild(screen, "composeField")
            const panel = findChild(screen, "emojiPanel")
            field.text = "ab"
            compare(panel.visible, false)
            clickItem(findChild(screen, "emojiButton"))
            verify(panel.visible)
            verify(!field.activeFocus)
            input._onEmojiSelected("\u{1F600}")
            compare(field.text, "ab\u{1F600}")
            verify(panel.visible)
            testIrc.clearReceived()
            mouseClick(findChild(screen, "sendButton"))
            tryVerify(() => testIrc.hasReceived("PRIVMSG #qml :ab\u{1F600}"), 3000)
            compare(panel.visible, false)
            compare(field.text, "")
        }

        function test_clearFromMenuAndCommand() {
            const screen = open("#qml", true)
            say(":bob!b@h PRIVMSG #qml :to be cleared", "#qml")
            const list = findChild(screen, "messageList")
            tryVerify(() => list.count > 0)
            screen._handleMenuAction("clear")
            const dialog = findChild(screen, "clearDialog")
            tryVerify(() => dialog.opened)
            clickItem(findChild(dialog, "clearConfirm"))
            waitClosed(dialog)
            tryCompare(findChild(screen, "snackBar"), "text", "Messages cleared")
            tryCompare(list, "count", 0)
            verify(findChild(screen, "emptyState").visible)
            // "/clear" clears here too and sends nothing.
            say(":bob!b@h PRIVMSG #qml :again", "#qml")
            tryVerify(() => list.count > 0)
            testIrc.clearReceived()
            screen.chat.send("/clear")
            tryCompare(list, "count", 0)
            // A line sent after it goes out behind anything "/clear" could have sent.
            screen.chat.send("/away")
            tryVerify(() => testIrc.hasReceived("AWAY"), 3000)
            compare(testIrc.received().filter(l => l.toLowerCase().startsWith("clear")).length, 0)
        }

        function test_topicDialogSendsTheTextAsTyped() {
            const screen = open("#qml", true)
            screen._handleMenuAction("topic")
            const dialog = findChild(screen, "topicDialog")
            tryVerify(() => dialog.opened)
            const field = findChild(screen, "topicField")
            compare(field.text, "The topic")
            field.text = " new topic "
            testIrc.clearReceived()
            clickItem(findChild(dialog, "topicSet"))
            tryVerify(() => testIrc.hasReceived("TOPIC #qml : new topic "), 3000)
            waitClosed(dialog)
        }

        function test_memberActionsForAnOperator() {
            const screen = open("#qml", true)
            tryCompare(findChild(screen, "memberCount"), "text", "3")
            const actions = findChild(screen, "userActions")
            const bob = { nick: "bob", hostmask: "bob", isOp: false, hasVoice: true }
            screen._showUserActions(bob)
            tryVerify(() => actions.opened)
            verify(findChild(screen, "member_op").visible)
            compare(findChild(screen, "member_op").text, "Give Op")
            compare(findChild(screen, "member_voice").text, "Remove Voice")
            // A hostmask that is the bare nick is not shown.
            compare(findChild(screen, "memberHostmask").visible, false)
            testIrc.clearReceived()
            clickItem(findChild(screen, "member_op"))
            tryVerify(() => testIrc.hasReceived("MODE #qml +o bob"), 3000)
            waitClosed(actions)

            screen._showUserActions(bob)
            tryVerify(() => actions.opened)
            clickItem(findChild(screen, "member_ban"))
            tryVerify(() => testIrc.hasReceived("MODE #qml +b *!*@bob"), 3000)
            waitClosed(actions)

            const kick = findChild(screen, "kickDialog")
            const reasons = [["", "KICK #qml bob"], ["   ", "KICK #qml bob :   "]]
            for (const [reason, line] of reasons) {
                screen._showUserActions(bob)
                tryVerify(() => actions.opened)
                clickItem(findChild(screen, "member_kick"))
                tryVerify(() => kick.opened)
                compare(kick.title, "Kick bob")
                findChild(screen, "kickReason").text = reason
                testIrc.clearReceived()
                clickItem(findChild(kick, "kickConfirm"))
                tryVerify(() => testIrc.hasReceived(line), 3000)
                waitClosed(kick)
            }
        }

        function test_halfOpGetsNoOperatorEntries() {
            const screen = open("#half", true)
            tryCompare(findChild(screen, "memberCount"), "text", "2")
            const actions = findChild(screen, "userActions")
            screen._showUserActions({ nick: "bob", hostmask: "bob!b@host", host: "host",
                                      isOp: false, hasVoice: false })
            tryVerify(() => actions.opened)
            compare(findChild(screen, "member_op").visible, false)
            compare(findChild(screen, "member_ban").visible, false)
            verify(findChild(screen, "memberHostmask").visible)
            keyClick(Qt.Key_Escape)
            waitClosed(actions)
        }

        function test_messageActions() {
            const screen = open("#qml", true)
            const sheet = findChild(screen, "messageActions")
            screen._showMessageActions({ sender: "me", content: "mine", isOwn: true })
            tryVerify(() => sheet.opened)
            compare(findChild(screen, "action_reply").visible, false)
            compare(findChild(screen, "action_message").text, "Message me")
            clickItem(findChild(screen, "action_message"))
            compare(openSpy.count, 1)
            compare(openSpy.signalArguments[0][1], "me")
            compare(openSpy.signalArguments[0][2], false)
            waitClosed(sheet)
            screen._showMessageActions({ sender: "bob", content: "copy me", isOwn: false })
            tryVerify(() => sheet.opened)
            // A second opening rests on screen as the first did.
            compare(sheet.y + sheet.height, sheet.parent.height)
            // Without the server's id for it, a line cannot be answered.
            compare(findChild(screen, "action_reply").visible, false)
            compare(findChild(screen, "action_react").visible, false)
            clickItem(findChild(screen, "action_copy"))
            waitClosed(sheet)
            compare(findChild(screen, "snackBar").text, "Copied to clipboard")
        }

        // The chip of the emoji in a row, if it shows.
        function chipOf(row, emoji) {
            const chips = findChild(row, "reactionChips")
            if (!chips)
                return null
            for (let i = 0; i < chips.children.length; ++i) {
                const chip = chips.children[i]
                if (chip.objectName === "reactionChip" && chip.modelData.emoji === emoji)
                    return chip
            }
            return null
        }

        // Reactions: theirs as chips with counts, ours from the actions' picker, taken back
        // with a click on our chip.
        function test_reactToALine() {
            const screen = open("#qml", true)
            testIrc.send(":srv CAP me ACK :message-tags")
            testIrc.send("@msgid=r1 :bob!b@h PRIVMSG #qml :react to me")
            const list = findChild(screen, "messageList")
            const last = () => list.count > 0 ? list.itemAtIndex(list.count - 1) : null
            tryVerify(() => last() && last().content === "react to me", 3000)
            testIrc.send("@+draft/reply=r1;+draft/react=\u{1F44D} :bob!b@h TAGMSG #qml")
            testIrc.send("@+draft/reply=r1;+draft/react=\u{1F44D} :carol!c@h TAGMSG #qml")
            tryVerify(() => chipOf(last(), "\u{1F44D}") && last().reactions[0].count === 2, 3000)
            const theirs = chipOf(last(), "\u{1F44D}")
            compare(findChild(theirs, "reactionCount").text, "2")
            compare(theirs.ToolTip.text, "bob, carol")
            verify(findChild(last(), "reactionChips").visible)

            const sheet = findChild(screen, "messageActions")
            screen._showMessageActions({ messageId: last().messageId, sender: "bob",
                                         content: "react to me", isOwn: false })
            tryVerify(() => sheet.opened)
            verify(findChild(screen, "action_react").visible)
            clickItem(findChild(screen, "action_react"))
            waitClosed(sheet)
            const picker = findChild(screen, "reactionPicker")
            tryVerify(() => picker.opened)
            testIrc.clearReceived()
            findChild(screen, "reactionEmojiPanel").choose("\u{1F389}")
            waitClosed(picker)
            tryVerify(() => testIrc.hasReceived(
                          "@+draft/reply=r1;+draft/react=\u{1F389} TAGMSG #qml"), 3000)
            tryVerify(() => chipOf(last(), "\u{1F389}") !== null, 3000)
            compare(last().reactions[1].mine, true)
            compare(last().reactions[0].mine, false)

            // Earlier tests left lines unread here: the view may rest on the first of them.
            screen._scrollToBottom()
            tryVerify(() => list.atYEnd, 3000)
            clickItem(chipOf(last(), "\u{1F389}"))
            tryVerify(() => testIrc.hasReceived(
                          "@+draft/reply=r1;+draft/unreact=\u{1F389} TAGMSG #qml"), 3000)
            tryVerify(() => last().reactions.length === 1, 3000)
        }

        // Reply from a line's actions: the bar above the field, Escape to drop it, and the
        // sent line naming the one it answers.
        function test_replyToALine() {
            const screen = open("#qml", true)
            testIrc.send(":srv CAP me ACK :message-tags")
            testIrc.send("@msgid=q1 :bob!b@h PRIVMSG #qml :answer me")
            const list = findChild(screen, "messageList")
            const last = () => list.count > 0 ? list.itemAtIndex(list.count - 1) : null
            tryVerify(() => last() && last().content === "answer me", 3000)
            const message = { messageId: last().messageId, sender: "bob", content: "answer me",
                              isOwn: false }
            const sheet = findChild(screen, "messageActions")
            screen._showMessageActions(message)
            tryVerify(() => sheet.opened)
            verify(findChild(screen, "action_reply").visible)
            clickItem(findChild(screen, "action_reply"))
            waitClosed(sheet)
            const bar = findChild(screen, "replyBar")
            const field = findChild(screen, "composeField")
            verify(bar.visible)
            tryVerify(() => field.activeFocus)
            keyClick(Qt.Key_Escape)
            verify(!bar.visible)

            screen._showMessageActions(message)
            tryVerify(() => sheet.opened)
            clickItem(findChild(screen, "action_reply"))
            waitClosed(sheet)
            field.text = "sure"
            keyClick(Qt.Key_Return)
            tryVerify(() => testIrc.hasReceived("@+draft/reply=q1 PRIVMSG #qml :sure"), 3000)
            verify(!bar.visible)
            // The answer quotes the line it answers.
            tryVerify(() => last() && last().content === "sure" && last().replySender === "bob",
                      3000)
            compare(last().replyText, "answer me")
        }

        // Keyboard only: the arrows walk the rows, Return or Shift+F10 opens a row's actions,
        // Escape lets go of the row before it leaves anything.
        function test_keyboardWalksTheRows() {
            const screen = open("#qml", true)
            for (const word of ["alpha", "beta", "gamma"])
                testIrc.send(":bob!b@h PRIVMSG #qml :row " + word)
            const list = findChild(screen, "messageList")
            const content = row => list.itemAtIndex(row) ? list.itemAtIndex(row).content : ""
            tryVerify(() => list.count > 0 && content(list.count - 1) === "row gamma", 3000)
            const backSpy = createTemporaryObject(signalSpy, root,
                                                  { target: screen, signalName: "back" })
            list.forceActiveFocus()
            compare(screen.cursorRow, -1)
            keyClick(Qt.Key_Up)
            compare(screen.cursorRow, list.count - 1)
            const ring = () => findChild(list.itemAtIndex(screen.cursorRow), "rowCursor")
            verify(ring().visible)
            verify(findChild(screen, "cursorRegion").text.indexOf("row gamma") >= 0)
            keyClick(Qt.Key_Up)
            compare(content(screen.cursorRow), "row beta")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(content(screen.cursorRow), "row gamma")

            // The window hands the focus back after a sheet; this screen alone does not.
            const sheet = findChild(screen, "messageActions")
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Return)
            tryVerify(() => sheet.opened)
            compare(sheet.message.content, "row beta")
            compare(sheet.message.sender, "bob")
            // The arrows go from entry to entry, past those hidden (these lines have no id
            // to answer or react to).
            findChild(screen, "action_copy").forceActiveFocus()
            keyClick(Qt.Key_Down)
            verify(findChild(screen, "action_message").activeFocus)
            keyClick(Qt.Key_Up)
            verify(findChild(screen, "action_copy").activeFocus)
            keyClick(Qt.Key_Escape)
            waitClosed(sheet)
            list.forceActiveFocus()
            keyClick(Qt.Key_F10, Qt.ShiftModifier)
            tryVerify(() => sheet.opened)
            compare(sheet.message.content, "row beta")
            keyClick(Qt.Key_Escape)
            waitClosed(sheet)

            // A line arriving below keeps the cursor on its row.
            list.forceActiveFocus()
            say(":bob!b@h PRIVMSG #qml :row delta", "#qml")
            tryVerify(() => content(list.count - 1) === "row delta", 3000)
            compare(content(screen.cursorRow), "row beta")
            keyClick(Qt.Key_Escape)
            compare(screen.cursorRow, -1)
            compare(backSpy.count, 0)
            verify(list.activeFocus)
        }

        function test_followsArrivalsAndTheHundredPixelRule() {
            const screen = open("#qml", true)
            for (let i = 0; i < 40; ++i)
                testIrc.send(":carol!c@h PRIVMSG #qml :filler line " + i)
            const list = findChild(screen, "messageList")
            // Earlier tests left rows here: a count can be reached before the last filler
            // arrives, and a filler arriving after the scroll below would count as unseen.
            tryVerify(() => lastContent(screen) === "filler line 39", 5000)
            tryVerify(() => list.contentHeight > list.height + 400, 5000)
            const button = findChild(screen, "scrollToBottom")
            // Open at the end, the view follows what arrives; layout alone sets the flag.
            tryVerify(() => list.atYEnd && list.count >= 40, 5000)
            verify(screen._isAtBottom)
            compare(button.visible, false)
            // The user scrolls up: within 100 px of the end still counts as the end.
            const end = list.originY + list.contentHeight - list.height
            list.contentY = end - 100
            screen._userScrolled()
            compare(button.visible, false)
            list.contentY = end - 101
            screen._userScrolled()
            compare(button.visible, true)
            // Arrivals leave a view that was scrolled up where it is, and are counted.
            const reading = list.contentY
            say(":carol!c@h PRIVMSG #qml :while away 1", "#qml")
            say(":carol!c@h PRIVMSG #qml :while away 2", "#qml")
            tryCompare(findChild(screen, "unseenCount"), "text", "2")
            compare(list.contentY, reading)
            mouseClick(button)
            tryVerify(() => list.atYEnd && !button.visible, 3000)
            compare(screen._unseen, 0)
        }

        // The id of the row at the top of the view (below the header when that shows), and how
        // far its top is above the view's.
        function topRow(list) {
            const top = Math.max(list.contentY, list.originY + list.headerItem.height)
            const row = list.indexAt(list.width / 2, top + 1)
            const item = list.itemAtIndex(row)
            return { id: item.messageId, offset: item.y - list.contentY }
        }

        function test_scrollBackReadsOlderPagesFromTheStore() {
            // 700 lines from an earlier run: the channel holds the newest 500 when it is joined.
            verify(testIrc.storeLines("#old", 700, "old-"))
            testIrc.send(":me!m@h JOIN #old")
            testIrc.send(":srv 366 me #old :End of /NAMES list.")
            tryVerify(() => testIrc.messageCount("#old") === 500, 5000)
            const screen = open("#old", true)
            const list = findChild(screen, "messageList")
            tryCompare(list, "count", 500, 5000)
            tryVerify(() => list.atYEnd, 3000)
            compare(findChild(screen, "historyStart").visible, false)

            // The user scrolls up to the oldest line held: the page before it goes in front,
            // and the line at the top stays where it was.
            list.contentY = list.originY + 30
            list.forceLayout()
            const before = topRow(list)
            screen._userScrolled()
            compare(before.id, "old-200")
            tryCompare(list, "count", 700, 5000)
            tryVerify(() => !screen.chat.loadingOlder)
            waitForRendering(list)
            const after = topRow(list)
            compare(after.id, before.id)
            fuzzyCompare(after.offset, before.offset, 1)
            compare(screen.chat.messages.historyCount, 200)
            verify(screen.chat.messages.atHistoryStart)

            // Up to the very first stored line, under its marker.
            list.positionViewAtBeginning()
            screen._userScrolled()
            waitForRendering(list)
            compare(topRow(list).id, "old-0")
            verify(findChild(screen, "historyStart").visible)
            compare(list.count, 700)

            // Back at the end, the pages read back are let go.
            mouseClick(findChild(screen, "scrollToBottom"))
            tryCompare(list, "count", 500, 3000)
            compare(screen.chat.messages.historyCount, 0)
            tryVerify(() => list.atYEnd, 3000)
            compare(findChild(screen, "historyStart").visible, false)
        }

        function test_scrollingWhileALineIsSoughtReadsEachPageOnce() {
            verify(testIrc.storeLines("#race", 900, "race-"))
            testIrc.send(":me!m@h JOIN #race")
            testIrc.send(":srv 366 me #race :End of /NAMES list.")
            tryVerify(() => testIrc.messageCount("#race") === 500, 5000)
            const screen = open("#race", true)
            const list = findChild(screen, "messageList")
            tryCompare(list, "count", 500, 5000)
            screen.chat.loadOlder()
            screen.showMessage("race-3")
            tryVerify(() => screen.chat.messages.atHistoryStart && !screen.chat.loadingOlder, 5000)
            wait(100)
            compare(list.count, 900)
            const model = screen.chat.messages
            for (let row = 0; row < 900; row += 50)
                compare(model.data(model.index(row, 0), 257 /* messageId */), "race-" + row)
        }

        function test_findBarReachesStoredMatches() {
            verify(testIrc.storeLines("#find", 650, "find-"))
            testIrc.send(":me!m@h JOIN #find")
            testIrc.send(":srv 366 me #find :End of /NAMES list.")
            tryVerify(() => testIrc.messageCount("#find") === 500, 5000)
            const screen = open("#find", true)
            const list = findChild(screen, "messageList")
            tryCompare(list, "count", 500, 5000)
            const bar = findChild(screen, "findBar")
            compare(bar.visible, false)
            keyClick(Qt.Key_F, Qt.ControlModifier)
            tryCompare(bar, "visible", true)
            // Line 17 lies before the lines held: the view reads back to it.
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_7)
            const position = findChild(screen, "findPosition")
            tryCompare(position, "text", "1 of 1", 5000)
            tryVerify(() => screen.chat.messages.rowOf("find-17") >= 0, 5000)
            const row = screen.chat.messages.rowOf("find-17")
            // Lines above it for context, and the match marked in its row.
            verify(row >= 10)
            const html = screen.chat.messages.data(screen.chat.messages.index(row, 0),
                                                   272 /* emojiHtml */)
            verify(html.indexOf("background-color") > 0, html)
            tryVerify(() => list.itemAtIndex(row) !== null, 3000)
            tryVerify(() => findChild(screen, "lineFlash").visible, 3000)

            // Words with several matches: the newest first, Return goes further back.
            const field = findChild(screen, "findField")
            field.text = "stored line"
            tryCompare(position, "text", "1 of 650", 5000)
            keyClick(Qt.Key_Return)
            tryCompare(position, "text", "2 of 650")
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            tryCompare(position, "text", "1 of 650")
            field.text = "nothing-like-this"
            tryCompare(position, "text", "No matches", 5000)

            keyClick(Qt.Key_Escape)
            tryCompare(bar, "visible", false)
            compare(screen.chat.messages.data(screen.chat.messages.index(row, 0), 272), "")
        }

        function test_exportIsInTheMenu() {
            const screen = open("#qml", true)
            clickItem(findChild(screen, "menuButton"))
            const menu = findChild(screen, "overflowMenu")
            tryVerify(() => menu.opened)
            let names = []
            for (let i = 0; i < menu.count; ++i)
                names.push(menu.itemAt(i).objectName + "=" + menu.itemAt(i).text)
            compare(names[names.length - 1], "menu_export=Export\u2026")
            menu.close()
            waitClosed(menu)
        }
    }
}
