import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

// One row in each look: what shows and what does not.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: bubbleComponent
        MessageBubble {
            width: root.width
            theme: testApp.theme
            sender: "bob"
            content: "hello"
            timeText: "14:30"
            systemText: "bob joined the channel"
        }
    }

    TestCase {
        name: "MessageBubble"
        when: windowShown

        function make(props) {
            const row = createTemporaryObject(bubbleComponent, root, props)
            verify(row)
            tryVerify(() => row.implicitHeight > 0)
            return row
        }

        function visibleTexts(item, out) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.visible === false)
                    continue
                if (child.text !== undefined && typeof child.text === "string" && child.text.length > 0)
                    out.push(child.text)
                visibleTexts(child, out)
            }
            return out
        }

        function test_looks_data() {
            return [
                { tag: "bubble, last of its group", props: { look: "bubble" },
                  shown: ["bob", "hello", "14:30"], hidden: [] },
                { tag: "bubble inside a group", props: { look: "bubble", isFirstInGroup: false,
                                                         isLastInGroup: false },
                  shown: ["hello"], hidden: ["bob", "14:30"] },
                { tag: "own bubble has no nick", props: { look: "bubble", isOwn: true },
                  shown: ["hello", "14:30"], hidden: ["bob"] },
                { tag: "timestamps off", props: { look: "bubble", showTimestamps: false },
                  shown: ["hello"], hidden: ["14:30"] },
                { tag: "action", props: { look: "action", isFirstInGroup: false, isLastInGroup: false },
                  shown: ["* bob", "hello", "14:30"], hidden: [] },
                { tag: "system", props: { look: "system" },
                  shown: ["bob joined the channel", "14:30"], hidden: ["hello"] },
                { tag: "error has no time", props: { look: "error" },
                  shown: ["hello"], hidden: ["14:30", "bob"] },
                // The line style: time and nick on every line, whatever the group.
                { tag: "line inside a group", props: { look: "bubble", lineStyle: true,
                                                       isFirstInGroup: false,
                                                       isLastInGroup: false },
                  shown: ["bob", "hello", "14:30"], hidden: [] },
                { tag: "own line keeps its nick", props: { look: "bubble", lineStyle: true,
                                                           isOwn: true },
                  shown: ["bob", "hello", "14:30"], hidden: [] },
                { tag: "line, timestamps off", props: { look: "bubble", lineStyle: true,
                                                        showTimestamps: false },
                  shown: ["bob", "hello"], hidden: ["14:30"] },
                { tag: "action line", props: { look: "action", lineStyle: true },
                  shown: ["* bob", "hello", "14:30"], hidden: [] },
                { tag: "system line", props: { look: "system", lineStyle: true },
                  shown: ["bob joined the channel", "14:30"], hidden: ["hello", "bob"] },
                { tag: "error line stays a box", props: { look: "error", lineStyle: true },
                  shown: ["hello"], hidden: ["14:30", "bob"] }
            ]
        }

        function test_looks(data) {
            const row = make(data.props)
            const texts = visibleTexts(row, [])
            for (const text of data.shown)
                verify(texts.indexOf(text) >= 0, text + " shows in " + JSON.stringify(texts))
            for (const text of data.hidden)
                verify(texts.indexOf(text) < 0, text + " hidden in " + JSON.stringify(texts))
        }

        // Nicks of any length end at the same place, and the texts start at the same place.
        function test_linesAlignTheirColumns() {
            const brief = make({ look: "bubble", lineStyle: true, sender: "al" })
            const lengthy = make({ look: "bubble", lineStyle: true, sender: "bartholomew" })
            const nickA = findChild(brief, "lineNick")
            const nickB = findChild(lengthy, "lineNick")
            const textA = findChild(brief, "messageText")
            const textB = findChild(lengthy, "messageText")
            compare(nickA.mapToItem(root, nickA.width, 0).x, nickB.mapToItem(root, nickB.width, 0).x)
            compare(textA.mapToItem(root, 0, 0).x, textB.mapToItem(root, 0, 0).x)
            verify(nickA.horizontalAlignment === Text.AlignRight)
        }

        function test_ownBubbleStandsRight() {
            const own = make({ isOwn: true })
            const other = make({ isOwn: false })
            const ownBubble = findChild(own, "bubble")
            const otherBubble = findChild(other, "bubble")
            verify(ownBubble.x + ownBubble.width > root.width - 16)
            verify(otherBubble.x < 60)
            verify(ownBubble.color === Qt.color("#6366F1"))
        }

        function test_highlightKeepsTheTextColour() {
            const row = make({ isHighlighted: true })
            const bubble = findChild(row, "bubble")
            compare(bubble.border.width, 2)
            compare(bubble.color, testApp.theme.dark ? Qt.color("#422006") : Qt.color("#FEF3C7"))
            compare(findChild(row, "messageText").color, testApp.theme.colors.onBackground)
        }

        function test_rightClickIsALongPress() {
            const row = make({})
            let pressed = 0
            row.longPressed.connect(() => ++pressed)
            const bubble = findChild(row, "bubble")
            mouseClick(bubble, bubble.width / 2, bubble.height / 2, Qt.RightButton)
            compare(pressed, 1)
        }

        function test_reactionChips_data() {
            return [
                { tag: "bubble", props: { look: "bubble" } },
                { tag: "own bubble", props: { look: "bubble", isOwn: true } },
                { tag: "action", props: { look: "action" } },
                { tag: "line", props: { look: "bubble", lineStyle: true } },
                { tag: "action line", props: { look: "action", lineStyle: true } }
            ]
        }

        // Under the text in every look that has reactions: the count, the user's own in the
        // primary colour, a click or Space on a chip asking to toggle it.
        function test_reactionChips(data) {
            const plain = make(data.props)
            compare(findChild(plain, "reactionChips").visible, false)

            const props = Object.assign({ reactions: [
                { emoji: "\u{1F44D}", count: 2, mine: false, nicks: ["alice", "carol"] },
                { emoji: "\u{1F389}", count: 1, mine: true, nicks: ["me"] }
            ] }, data.props)
            const row = make(props)
            const chips = findChild(row, "reactionChips")
            tryVerify(() => chips.visible && chips.height > 0)
            verify(row.implicitHeight > plain.implicitHeight)
            verify(row.Accessible.name.endsWith(". Reactions: \u{1F44D} 2, \u{1F389} 1"),
                   row.Accessible.name)
            verify(plain.Accessible.name.indexOf("Reactions") < 0)
            const theirs = chips.children[0]
            const mine = chips.children[1]
            compare(theirs.objectName, "reactionChip")
            compare(findChild(theirs, "reactionCount").text, "2")
            compare(theirs.ToolTip.text, "alice, carol")
            compare(mine.background.border.color, testApp.theme.colors.primary)
            verify(theirs.background.border.color !== testApp.theme.colors.primary)
            // Within the row, below its text.
            const text = findChild(row, "messageText")
            const bottom = theirs.mapToItem(row, 0, theirs.height).y
            verify(bottom <= row.implicitHeight, bottom + " within " + row.implicitHeight)
            verify(theirs.mapToItem(row, 0, 0).y >= text.mapToItem(row, 0, text.height).y - 1)

            const toggled = []
            row.reactionToggled.connect(emoji => toggled.push(emoji))
            mouseClick(mine)
            theirs.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(toggled, ["\u{1F389}", "\u{1F44D}"])
        }

        function test_invitationOffersToJoin_data() {
            return [
                { tag: "system row", lineStyle: false },
                { tag: "system line", lineStyle: true }
            ]
        }

        function test_invitationOffersToJoin(data) {
            const row = make({ look: "system", lineStyle: data.lineStyle,
                               systemText: "alice invited you to #rust", inviteChannel: "#rust" })
            const requested = []
            row.joinRequested.connect(channel => requested.push(channel))
            const join = findChild(row, "inviteJoinButton")
            verify(join)
            tryVerify(() => join.visible && join.width > 0)
            compare(join.text, "Join")
            compare(join.Accessible.name, "Join #rust")
            mouseClick(join)
            compare(requested, ["#rust"])

            const plain = make({ look: "system", lineStyle: data.lineStyle })
            compare(findChild(plain, "inviteJoinButton").visible, false)
        }
    }
}
