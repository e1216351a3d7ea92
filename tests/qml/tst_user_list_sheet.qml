import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

Item {
    id: root
    width: 800
    height: 900

    UserListSheet {
        id: sheet
        theme: testApp.theme
    }

    SignalSpy {
        id: tapped
        target: sheet
        signalName: "userTapped"
    }

    // What the sheet looked like the moment it reported a member.
    Connections {
        target: sheet
        function onUserTapped(member) {
            testCase.openedWhenTapped = sheet.opened
        }
    }

    TestCase {
        id: testCase
        name: "UserListSheet"
        when: windowShown

        property var openedWhenTapped

        // Display order: carol, erin, alice, natalie, yan, dave, bob, Me, zed.
        readonly property var members: ["~carol", "&erin", "zed", "@yan", "@alice!al@example.org",
                                        "@+natalie", "%dave", "+bob away", "Me away"]

        function show(ownNick, list) {
            sheet.model = testMembers.make(list === undefined ? members : list,
                                           ownNick === undefined ? "me" : ownNick)
            sheet.open()
            tryCompare(sheet, "opened", true)
            tryCompare(field(), "activeFocus", true)
        }

        function type(text) {
            for (const c of text)
                keyClick(c)
        }

        function part(name) {
            const item = findChild(sheet.contentItem, name)
            verify(item, name)
            return item
        }

        function field() {
            return part("searchField")
        }

        function list() {
            return part("memberList")
        }

        // The delegate of a row, once the list has laid it out.
        function row(index) {
            let item = null
            tryVerify(() => {
                item = list().itemAtIndex(index)
                return item !== null && item.width > 0
            })
            return item
        }

        // The group headers the list shows now.
        function headers() {
            const texts = []
            const children = list().contentItem.children
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.section !== undefined && child.visible)
                    texts.push(child.text)
            }
            return texts
        }

        function init() {
            tapped.clear()
            openedWhenTapped = undefined
        }

        function cleanup() {
            sheet.close()
            tryCompare(sheet, "visible", false)
        }

        function test_opensAsABottomSheet() {
            show()
            compare(sheet.height, Math.round(root.height * 0.6))
            compare(sheet.y + sheet.height, root.height)
            compare(sheet.width, root.width)
            compare(part("countLabel").text, "9")
            compare(list().count, 9)
            compare(row(0).nick, "carol")
            compare(row(0).prefix, "~")
            compare(row(3).nick, "natalie")
            compare(row(3).prefix, "@")
            compare(row(6).nick, "bob")
            compare(row(6).prefix, "+")
            tryVerify(() => headers().includes("Operators (3)"))
            verify(headers().includes("Owners (1)"))
            compare(field().text, "")
            compare(field().placeholderText, "Search members...")
        }

        function test_ownRowMatchesWhateverTheCase() {
            show("ME")
            const own = row(7)
            compare(own.nick, "Me")
            compare(own.isOwn, true)
            const nick = findChild(own, "nickLabel")
            // Primary even though away.
            verify(Qt.colorEqual(nick.color, testApp.theme.colors.primary))
            compare(nick.font.weight, Font.DemiBold)
            compare(findChild(own, "awayChip").visible, true)
            const other = row(8)
            compare(other.isOwn, false)
            compare(findChild(other, "nickLabel").font.weight, Font.Normal)
            compare(findChild(other, "awayChip").visible, false)
            // Someone else away: the normal colour at half strength.
            const away = findChild(row(6), "nickLabel").color
            const normal = testApp.theme.colors.onBackground
            compare(String(away), String(Qt.rgba(normal.r, normal.g, normal.b, 0.5)))
        }

        function test_accountShowsUnderTheNick() {
            show("me", ["@alice!al@example.org account=alice-acct", "bob account=b away", "carol"])
            const alice = row(0)
            const detail = findChild(alice, "detailLabel")
            compare(detail.visible, true)
            compare(detail.text, "Logged in as alice-acct")
            compare(String(detail.color), String(testApp.theme.colors.onBackgroundMuted))
            compare(alice.Accessible.name, "alice, operator, logged in as alice-acct")
            // Away and logged in: both show, the row no taller for it.
            const bob = row(1)
            compare(findChild(bob, "detailLabel").text, "Logged in as b")
            compare(findChild(bob, "awayChip").visible, true)
            const carol = row(2)
            compare(findChild(carol, "detailLabel").visible, false)
            compare(bob.height, carol.height)

            mouseClick(alice)
            compare(tapped.signalArguments[0][0].account, "alice-acct")
            compare(tapped.signalArguments[0][0].detail, "Logged in as alice-acct")
        }

        function test_typingFilters() {
            show()
            type("ALI")
            compare(sheet.model.searchQuery, "ALI")
            compare(sheet.model.filteredCount, 2)
            tryCompare(list(), "count", 2)
            compare(row(0).nick, "alice")
            compare(row(1).nick, "natalie")
            tryVerify(() => headers().includes("Operators (2)"))
            verify(!headers().includes("Operators (3)"))
            compare(part("countLabel").text, "9")
        }

        function test_nothingFoundKeepsTheTotal() {
            show()
            type("qqq")
            tryCompare(part("emptyState"), "visible", true)
            compare(list().visible, false)
            compare(part("countLabel").text, "9")
        }

        function test_clearButtonOnlyWithText() {
            show()
            const clear = part("clearButton")
            compare(clear.visible, false)
            type("b")
            tryCompare(clear, "visible", true)
            compare(sheet.model.filteredCount, 1)
            mouseClick(clear)
            compare(field().text, "")
            compare(sheet.model.searchQuery, "")
            compare(sheet.model.filteredCount, 9)
            tryCompare(clear, "visible", false)
            compare(field().activeFocus, true)
        }

        function test_tapClosesThenReports() {
            show()
            type("ali")
            tryCompare(list(), "count", 2)
            mouseClick(row(0))
            compare(tapped.count, 1)
            compare(openedWhenTapped, false)
            const member = tapped.signalArguments[0][0]
            compare(member.nick, "alice")
            compare(member.hostmask, "alice!al@example.org")
            compare(member.host, "example.org")
            compare(member.isOp, true)
            compare(member.prefix, "@")
            tryCompare(sheet, "visible", false)
        }

        function test_rightClickActsAsATap() {
            show()
            list().positionViewAtIndex(6, ListView.Contain)
            const bob = row(6)
            tryVerify(() => bob.mapToItem(list(), 0, bob.height).y <= list().height)
            mouseClick(bob, 20, 20, Qt.RightButton)
            // Again while the sheet slides away: still one report.
            mouseClick(bob, 20, 20, Qt.RightButton)
            compare(tapped.count, 1)
            compare(openedWhenTapped, false)
            const member = tapped.signalArguments[0][0]
            compare(member.nick, "bob")
            compare(member.isAway, true)
            compare(member.hasVoice, true)
            compare(member.host, undefined)
        }

        function test_escapeCloses() {
            show()
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            compare(tapped.count, 0)
        }

        function test_closeButtonCloses() {
            show()
            mouseClick(part("closeButton"))
            tryCompare(sheet, "visible", false)
        }

        function test_reopeningStartsWithoutTheSearch() {
            show()
            type("zed")
            compare(sheet.model.filteredCount, 1)
            sheet.close()
            tryCompare(sheet, "visible", false)
            compare(sheet.model.searchQuery, "")
            sheet.open()
            tryCompare(sheet, "opened", true)
            compare(field().text, "")
            compare(list().count, 9)
        }

        function test_handleResizesWithinLimits() {
            show()
            const handle = part("dragHandle")
            const start = handle.mapToItem(root, handle.width / 2, handle.height / 2)
            mousePress(root, start.x, start.y)
            mouseMove(root, start.x, start.y - 100, -1, Qt.LeftButton)
            compare(sheet.height, Math.round(root.height * 0.6) + 100)
            mouseMove(root, start.x, 0, -1, Qt.LeftButton)
            compare(sheet.heightFraction, 0.9)
            mouseMove(root, start.x, root.height - 1, -1, Qt.LeftButton)
            compare(sheet.heightFraction, 0.3)
            mouseRelease(root, start.x, root.height - 1)
            sheet.close()
            tryCompare(sheet, "visible", false)
            sheet.open()
            tryCompare(sheet, "opened", true)
            compare(sheet.heightFraction, 0.6)
        }
    }
}
