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

    Component {
        id: freshHome
        HomeScreen {
            anchors.fill: parent
            app: testApp
        }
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

        // The hidden tabs are made when first needed, or once the window is warm, and then kept.
        function test_hiddenTabsAreMadeWhenNeeded() {
            const fresh = createTemporaryObject(freshHome, root)
            const servers = findChild(fresh, "serversTab")
            const settings = findChild(fresh, "settingsTab")
            compare(servers.item, null)
            compare(settings.item, null)

            // Asked for before its tab was ever shown: made at once, and the sheet opens.
            fresh.addServer()
            compare(fresh.currentIndex, 1)
            verify(servers.item)
            const sheet = findChild(servers.item, "serverFormSheet")
            tryVerify(() => sheet.opened)
            sheet.close()
            tryVerify(() => !sheet.visible)
            compare(settings.item, null)

            fresh.currentIndex = 0
            compare(servers.status, Loader.Ready)
            fresh.warm = true
            tryVerify(() => settings.status === Loader.Ready)
            verify(findChild(settings.item, "settingsList"))
            // Still the same screens once shown.
            const made = settings.item
            fresh.currentIndex = 2
            compare(settings.item, made)
        }

        // Warmed but not finished when shown: finished at once.
        function test_tabShownWhileBeingMade() {
            const fresh = createTemporaryObject(freshHome, root)
            const settings = findChild(fresh, "settingsTab")
            fresh.warm = true
            fresh.currentIndex = 2
            compare(settings.status, Loader.Ready)
            verify(findChild(settings.item, "settingsList"))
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
