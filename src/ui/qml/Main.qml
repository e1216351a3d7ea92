import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Parlo

// The application frame: title, the two themes, the home screen and the screens above it.
ApplicationWindow {
    id: window

    required property AppState app
    readonly property ThemeController theme: app.theme

    title: "Parlo"
    minimumWidth: 360
    minimumHeight: 480
    color: theme.colors.background
    Behavior on color { ColorAnimation { duration: window.theme.transitionMs } }

    Material.theme: theme.dark ? Material.Dark : Material.Light
    Material.primary: theme.colors.primary
    Material.accent: theme.colors.primary
    Material.background: theme.colors.background
    Material.foreground: theme.colors.onBackground
    // Button texts as written, not in capitals.
    font.capitalization: Font.MixedCase

    // Set by the application once the first frame is on screen.
    property bool firstFrameShown: false

    // From this width the window shows the sidebar beside the conversation.
    readonly property bool wide: width >= 900
    // Kept in window.ini by the application.
    property int sidebarWidth: 260
    property int memberPaneWidth: 240
    // The member pane shows by default on a window this wide; Ctrl+M decides after that.
    property var memberPaneChoice: undefined
    readonly property bool memberPaneOpen: memberPaneChoice !== undefined ? memberPaneChoice
                                                                          : width >= 1200
    readonly property Item currentChat: stack.currentItem && stack.currentItem.objectName === "chatScreen"
                                        ? stack.currentItem : null

    // F6 / Shift+F6: the sidebar, the messages, the compose field and the member pane in turn.
    function cycleFocus(step) {
        const c = window.currentChat
        const stops = [wide ? sidebar.list : null, c ? c.messageList : null,
                       c ? c.composeField : null, c ? c.memberPaneList : null]
            .filter(item => item !== null && item.visible)
        if (stops.length === 0)
            return
        let at = stops.findIndex(item => item.activeFocus)
        at = at < 0 ? (step > 0 ? 0 : stops.length - 1) : (at + step + stops.length) % stops.length
        stops[at].forceActiveFocus(Qt.TabFocusReason)
    }

    function _toggleMemberPane() {
        memberPaneChoice = !memberPaneOpen
    }

    // The conversation step places away in the sidebar's order (only unread ones when asked).
    function stepConversation(step, unreadOnly) {
        const c = window.currentChat
        const next = sidebar.model.neighbour(c ? c.serverId : "", c ? c.target : "", step, unreadOnly)
        if (next.serverId !== undefined)
            window.switchTo(next.serverId, next.target, next.isChannel)
    }

    // Opens a conversation full-size over the current screen.
    function openChat(serverId, target, isChannel) {
        if (wide)
            return switchTo(serverId, target, isChannel)
        return stack.push(chatScreen, { serverId: serverId, target: target, isChannel: isChannel })
    }

    // Opens a conversation in place of the one on screen, or over the home screen.
    function switchTo(serverId, target, isChannel) {
        const open = window.currentChat
        if (open && open.serverId === serverId && open.target.toLowerCase() === target.toLowerCase())
            return open
        const screen = _keptChat(serverId, target, isChannel)
        if (open)
            return stack.replace(open, screen, {}, StackView.Immediate)
        // In the wide window a conversation takes the middle pane from whatever page held it.
        if (wide && stack.depth > 1)
            stack.pop(null, StackView.Immediate)
        return stack.push(screen, {}, wide ? StackView.Immediate : StackView.PushTransition)
    }

    // The last few conversations switched to stay made: going back to one is immediate and
    // finds its scroll position and draft as they were.
    readonly property int _keptChats: 4
    // Entries { key, screen, ahead }: ahead marks a screen made before it was asked for.
    property var _chatCache: []

    function _chatKey(serverId, target) {
        return serverId + "\n" + target.toLowerCase()
    }

    function _keptChat(serverId, target, isChannel) {
        const key = _chatKey(serverId, target)
        let at = _chatCache.findIndex(entry => entry.key === key)
        let screen = at >= 0 ? _chatCache[at].screen : null
        if (at >= 0)
            _chatCache.splice(at, 1)
        if (!screen)
            screen = _makeChat(serverId, target, isChannel)
        _chatCache.unshift({ key: key, screen: screen, ahead: false })
        // The oldest go, unless the stack still shows them.
        let kept = 0
        for (let i = 0; i < _chatCache.length; ++i) {
            const entry = _chatCache[i]
            if (entry.ahead || ++kept <= _keptChats || entry.screen.StackView.index >= 0)
                continue
            _chatCache.splice(i--, 1)
            entry.screen.destroy()
        }
        return screen
    }

    function _makeChat(serverId, target, isChannel) {
        return chatScreen.createObject(stack, { serverId: serverId, target: target,
                                                isChannel: isChannel, visible: false })
    }

    // Making a chat screen takes most of a frame, so once a switch has settled the
    // conversations either side of the open one in the sidebar are made ahead, one per idle
    // moment, for Alt+Up/Down to find made. Nothing about them counts as seen until shown.
    function _makeNeighbourAhead() {
        const c = window.currentChat
        if (!wide || !c)
            return
        const wanted = [1, -1].map(step => sidebar.model.neighbour(c.serverId, c.target, step, false))
            .filter(n => n.serverId !== undefined)
        const keys = wanted.map(n => _chatKey(n.serverId, n.target))
        for (let i = _chatCache.length - 1; i >= 0; --i) {
            const entry = _chatCache[i]
            if (entry.ahead && !keys.includes(entry.key)) {
                _chatCache.splice(i, 1)
                entry.screen.destroy()
            }
        }
        const missing = wanted.filter(n => !_chatCache.some(entry => entry.key === _chatKey(n.serverId, n.target)))
        if (missing.length === 0)
            return
        const n = missing[0]
        _chatCache.push({ key: _chatKey(n.serverId, n.target),
                          screen: _makeChat(n.serverId, n.target, n.isChannel), ahead: true })
        if (missing.length > 1)
            makeAheadSoon.start()
    }

    Timer {
        id: makeAheadSoon
        interval: 300
        onTriggered: window._makeNeighbourAhead()
    }
    onCurrentChatChanged: makeAheadSoon.restart()
    // The sidebar's order changed: other neighbours, perhaps.
    Connections {
        target: sidebar.model
        function onRowsInserted() { makeAheadSoon.restart() }
        function onRowsRemoved() { makeAheadSoon.restart() }
        function onRowsMoved() { makeAheadSoon.restart() }
        function onModelReset() { makeAheadSoon.restart() }
    }

    // Opens a conversation at one stored line, read back as far as it lies.
    function openChatAt(serverId, target, isChannel, messageId) {
        const screen = openChat(serverId, target, isChannel)
        if (screen)
            screen.showMessage(messageId)
        return screen
    }

    // Search through every stored line, with what was typed so far.
    function openMessageSearch(query) {
        return stack.push(messageSearch, { query: query || "" })
    }

    // The Settings tab, from wherever the user is, on its first control: the focus would
    // otherwise stay on the home screen as a whole.
    function openSettings() {
        stack.pop(null)
        stack.get(0).currentIndex = 2
        window._focusHome()
    }

    function _home() {
        stack.pop(null, wide ? StackView.Immediate : StackView.PopTransition)
        return stack.get(0)
    }

    // Opens the channel list, of the given server when one is given.
    function openChannelBrowser(serverId) {
        return stack.push(channelBrowser, { serverId: serverId || "" })
    }

    // Ctrl+Q: closing the window is what ends the run, so both take the same orderly shutdown.
    Shortcut {
        sequence: "Ctrl+Q"
        // Also over an open dialog.
        context: Qt.ApplicationShortcut
        onActivated: window.quit()
    }

    property bool _quitting: false

    // Ends the run, also when closing the window would only hide it.
    function quit() {
        _quitting = true
        window.close()
    }

    // With a tray and servers connected, closing the window leaves Parlo running there.
    onClosing: close => {
        if (!_quitting && tray.available && app.settings.keepRunningInBackground
                && sidebar.model.anyConnected()) {
            close.accepted = false
            window.hide()
        }
    }

    KeyboardFocus {
        id: keyboardFocus
        objectName: "keyboardFocus"
        window: window
        onStranded: window._focusHome()
    }

    // The control a page was opened from gets the focus back when the page closes.
    property var _focusAtDepth: []
    property int _lastDepth: 1
    onActiveFocusItemChanged: {
        // The focus falling back to the window or to a page as a whole (a popup closed) is
        // nothing to come back to.
        const item = activeFocusItem
        if (item && item !== contentItem && item !== contentItem.parent && item !== stack.currentItem)
            _focusAtDepth[stack.depth] = item
    }
    Connections {
        target: stack
        function onDepthChanged() {
            const closed = stack.depth < window._lastDepth
            window._lastDepth = stack.depth
            const back = window._focusAtDepth[stack.depth]
            window._focusAtDepth.length = stack.depth + 1
            if (back && back.visible && back.enabled)
                back.forceActiveFocus(Qt.OtherFocusReason)
            else if (closed)
                window._focusHomeOnSettle()
        }
        function onBusyChanged() {
            if (!stack.busy && window._focusOnSettle) {
                window._focusOnSettle = false
                window._focusHome()
            }
        }
    }
    // While a page slides away, the one beneath has no control to take the focus yet.
    property bool _focusOnSettle: false
    function _focusHomeOnSettle() {
        if (stack.busy)
            _focusOnSettle = true
        else
            Qt.callLater(_focusHome)
    }

    // The focused control has left the screen: the current page's main field or first control.
    function _focusHome() {
        const c = window.currentChat
        if (c && c.composeField.visible && c.composeField.enabled)
            return c.composeField.forceActiveFocus(Qt.OtherFocusReason)
        const page = stack.currentItem
        const first = page ? page.nextItemInFocusChain(true) : null
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    // One ring for every control the keyboard reaches, above sheets and menus too.
    Rectangle {
        objectName: "focusRing"
        parent: Overlay.overlay
        z: 1000000
        visible: keyboardFocus.ring.width > 0
        x: keyboardFocus.ring.x
        y: keyboardFocus.ring.y
        width: keyboardFocus.ring.width
        height: keyboardFocus.ring.height
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: window.theme.colors.primary
    }

    StatusNotifier {
        id: tray
        objectName: "tray"
        attention: !window.visible && window.app.home.hasUnreadMessages
        onActivated: {
            window.show()
            window.raise()
            window.requestActivate()
        }
        onQuitRequested: window.quit()
    }

    // The only window: an application shortcut also works while focus is nowhere in it.
    Shortcut {
        sequence: "Ctrl+K"
        context: Qt.ApplicationShortcut
        onActivated: switcher.open()
    }
    Shortcut {
        sequence: "Ctrl+Shift+F"
        context: Qt.ApplicationShortcut
        onActivated: window.openMessageSearch("")
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: window.openSettings()
    }

    Shortcut {
        sequence: "F6"
        context: Qt.ApplicationShortcut
        onActivated: window.cycleFocus(1)
    }
    Shortcut {
        sequence: "Shift+F6"
        context: Qt.ApplicationShortcut
        onActivated: window.cycleFocus(-1)
    }
    Shortcut {
        sequences: ["Alt+Down", "Ctrl+PgDown"]
        context: Qt.ApplicationShortcut
        onActivated: window.stepConversation(1, false)
    }
    Shortcut {
        sequences: ["Alt+Up", "Ctrl+PgUp"]
        context: Qt.ApplicationShortcut
        onActivated: window.stepConversation(-1, false)
    }
    Shortcut {
        sequence: "Alt+Shift+Down"
        context: Qt.ApplicationShortcut
        onActivated: window.stepConversation(1, true)
    }
    Shortcut {
        sequence: "Alt+Shift+Up"
        context: Qt.ApplicationShortcut
        onActivated: window.stepConversation(-1, true)
    }

    Sidebar {
        id: sidebar
        objectName: "sidebar"
        app: window.app
        visible: window.wide
        width: Math.max(200, Math.min(400, window.sidebarWidth))
        height: parent.height
        activeServerId: window.currentChat ? window.currentChat.serverId : ""
        activeTarget: window.currentChat ? window.currentChat.target : ""
        // Chosen from the list: the next thing to do is to write.
        onOpenRequested: (serverId, target, isChannel) => {
            const screen = window.switchTo(serverId, target, isChannel)
            if (screen && screen.composeField)
                screen.composeField.forceActiveFocus(Qt.OtherFocusReason)
        }
        onLeaving: (serverId, target) => {
            const open = window.currentChat
            if (open && open.serverId === serverId && open.target.toLowerCase() === target.toLowerCase())
                stack.pop(null, StackView.Immediate)
        }
        onAddServerRequested: window._home().addServer()
        onEditServerRequested: serverId => window._home().editServer(serverId)
        onJoinRequested: serverId => window._home().joinChannel(serverId)
        onBrowseRequested: serverId => window.openChannelBrowser(serverId)
        onSettingsRequested: window.openSettings()
        onConnectionNews: text => connectionRegion.say(text)

        // Drags the sidebar's edge; the width is kept between runs.
        MouseArea {
            objectName: "sidebarHandle"
            anchors.right: parent.right
            anchors.rightMargin: -3
            width: 6
            height: parent.height
            cursorShape: Qt.SplitHCursor
            preventStealing: true
            onPositionChanged: mouse => {
                if (pressed)
                    window.sidebarWidth = Math.max(200, Math.min(400, mapToItem(null, mouse.x, 0).x))
            }
        }
    }

    LiveRegion {
        id: connectionRegion
        objectName: "connectionRegion"
    }

    QuickSwitcher {
        id: switcher
        objectName: "quickSwitcher"
        theme: window.theme
        app: window.app
        // As from the sidebar: the next thing to do is to write.
        onChosen: c => {
            const screen = window.switchTo(c.serverId, c.target, c.isChannel)
            if (screen && screen.composeField)
                screen.composeField.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        anchors.leftMargin: window.wide ? sidebar.width : 0
        initialItem: HomeScreen {
            objectName: "homeScreen"
            app: window.app
            wide: window.wide
            warm: window.firstFrameShown
            trayAvailable: tray.available
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onOpenChannelBrowser: serverId => window.openChannelBrowser(serverId)
            onSearchMessages: query => window.openMessageSearch(query)
        }
    }

    Component {
        id: chatScreen
        ChatScreen {
            objectName: "chatScreen"
            app: window.app
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onBack: stack.pop()
            onSwitcherRequested: switcher.open()
            wide: window.wide
            memberPaneOpen: window.memberPaneOpen
            memberPaneWidth: window.memberPaneWidth
            onMemberPaneToggled: window._toggleMemberPane()
            onMemberPaneResized: width => window.memberPaneWidth = width
        }
    }

    Component {
        id: messageSearch
        MessageSearchPage {
            objectName: "messageSearchPage"
            app: window.app
            onBack: stack.pop()
            onOpenRequested: (serverId, target, isChannel, messageId) =>
                                 window.openChatAt(serverId, target, isChannel, messageId)
        }
    }

    Component {
        id: channelBrowser
        ChannelBrowserScreen {
            objectName: "channelBrowserScreen"
            app: window.app
            onOpenChat: (serverId, target, isChannel) => window.openChat(serverId, target, isChannel)
            onBack: stack.pop()
        }
    }
}
