import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

// The page that searches every stored line: grouped results with the words marked, hostile
// queries, and the way back to a line.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: pageComponent
        MessageSearchPage {
            anchors.fill: parent
            app: testApp
        }
    }

    SignalSpy {
        id: openSpy
        signalName: "openRequested"
    }

    TestCase {
        name: "MessageSearchPage"
        when: windowShown

        function initTestCase() {
            verify(testIrc.storeLine("#qt", "q1", "alice", "Café opens at nine"))
            verify(testIrc.storeLine("#rust", "r1", "bob", "the cafe <b>is</b> closed"))
            verify(testIrc.storeLine("#qt", "q2", "carol", "no coffee here"))
            verify(testIrc.storeLine("dave", "d1", "dave", "cafe?"))
        }

        function open(query) {
            const page = createTemporaryObject(pageComponent, root, { query: query })
            verify(page)
            openSpy.target = page
            openSpy.clear()
            return page
        }

        function test_resultsGroupedNewestFirst() {
            const page = open("cafe")
            const results = page.results
            tryCompare(results, "count", 3, 5000)
            // The newest line's conversation first; each group newest first.
            compare(results.data(results.index(0, 0), 257 /* messageId */), "d1")
            compare(results.data(results.index(1, 0), 257), "r1")
            compare(results.data(results.index(2, 0), 257), "q1")
            compare(results.data(results.index(0, 0), 261 /* conversation */), "dave \u00b7 Local")
            const list = findChild(page, "messageSearchResults")
            tryVerify(() => list.itemAtIndex(1) !== null)
            const text = findChild(list.itemAtIndex(1), "resultText")
            compare(text.textFormat, Text.RichText)
            // The stored markup stays text; only the mark is markup.
            verify(text.text.indexOf("&lt;b&gt;is&lt;/b&gt;") >= 0, text.text)
            verify(text.text.indexOf("background-color") >= 0, text.text)
            compare(findChild(list.itemAtIndex(1), "resultSender").text, "bob")

            mouseClick(list.itemAtIndex(2))
            compare(openSpy.count, 1)
            compare(openSpy.signalArguments[0][0], "Local")
            compare(openSpy.signalArguments[0][1], "#qt")
            compare(openSpy.signalArguments[0][2], true)
            compare(openSpy.signalArguments[0][3], "q1")
        }

        function test_filters_data() {
            return [
                { tag: "from", query: "from:ALICE cafe", ids: ["q1"] },
                { tag: "in", query: "in:#RUST cafe", ids: ["r1"] },
                { tag: "phrase", query: "\"opens at\"", ids: ["q1"] },
                { tag: "hostile", query: "* - : cafe \"", ids: ["d1", "r1", "q1"] },
                { tag: "NEAR", query: "NEAR(cafe", ids: [] },
                { tag: "markup", query: "<b>", ids: ["r1"] }
            ]
        }

        function test_filters(data) {
            const page = open(data.query)
            const results = page.results
            tryVerify(() => !results.searching && results.count === data.ids.length, 5000)
            for (let i = 0; i < data.ids.length; ++i)
                compare(results.data(results.index(i, 0), 257), data.ids[i])
        }

        function test_positionOfALimitedSearch() {
            const page = open("cafe")
            const results = page.results
            tryCompare(results, "count", 3, 5000)
            compare(results.positionText, "1 of 3")
            results.older()
            compare(results.positionText, "2 of 3")
            results.newer()
            results.newer()
            compare(results.positionText, "3 of 3")
            // As many as asked for: there may be more.
            results.limit = 2
            tryCompare(results, "count", 2, 5000)
            compare(results.positionText, "1 of 2+")
        }

        function test_nothingFound() {
            const page = open("zebra")
            tryVerify(() => findChild(page, "messageSearchEmpty").visible, 5000)
            compare(page.results.count, 0)
            compare(findChild(page, "indexProgress").visible, false)
        }
    }
}
