import QtQuick
import QtTest
import Parlo

Item {
    id: root
    width: 800
    height: 600

    HomeScreen {
        id: home
        anchors.fill: parent
        app: testApp
    }

    TestCase {
        name: "HomeScreen"
        when: windowShown

        function init() {
            home.currentIndex = 0
        }

        function test_navigationSelectsTabs() {
            const bar = findChild(home, "navigationBar")
            const tabs = findChild(home, "tabs")
            mouseClick(bar, bar.width * 5 / 6, bar.height / 2)
            compare(home.currentIndex, 2)
            compare(tabs.currentIndex, 2)
            mouseClick(bar, bar.width / 2, bar.height / 2)
            compare(home.currentIndex, 1)
        }

        function test_shortcutsSelectTabs() {
            keyClick(Qt.Key_3, Qt.ControlModifier)
            compare(home.currentIndex, 2)
            keyClick(Qt.Key_2, Qt.ControlModifier)
            compare(home.currentIndex, 1)
            keyClick(Qt.Key_1, Qt.ControlModifier)
            compare(home.currentIndex, 0)
        }

        function test_tabsKeepTheirScrollPosition() {
            home.currentIndex = 2
            const list = findChild(home, "settingsList")
            tryVerify(() => list.contentHeight > list.height)
            list.contentY = 200
            home.currentIndex = 1
            home.currentIndex = 0
            home.currentIndex = 2
            compare(list.contentY, 200)
            list.contentY = 0
        }

        function test_noBadgeWithoutUnread() {
            compare(testApp.home.hasUnreadMessages, false)
            const badge = findChild(home, "badge")
            verify(badge)
            compare(badge.visible, false)
        }

        function test_offlineBannerAndRetry() {
            const banner = findChild(home, "offlineBanner")
            compare(banner.visible, false)
            testNetwork.online = false
            testNetwork.announce()
            tryCompare(banner, "visible", true)
            // The network is back, but nothing said so: "Retry" looks again.
            testNetwork.online = true
            compare(banner.visible, true)
            const retry = findChild(banner, "retryButton")
            // Once the banner's row has been laid out: "Retry" sits at its right end.
            tryVerify(() => banner.width === home.width && retry.x > banner.width / 2)
            mouseClick(retry)
            tryCompare(banner, "visible", false)
        }
    }
}
