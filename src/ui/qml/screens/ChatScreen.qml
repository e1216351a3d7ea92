import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// One conversation: its messages with date separators, the compose bar, the member list and
// the conversation's actions. It reads the connection manager and calls its operations.
Page {
    id: screen

    required property AppState app
    required property string serverId
    required property string target
    required property bool isChannel

    // Open another conversation (a query) on top of this one.
    signal openChat(string serverId, string target, bool isChannel)
    signal back
    signal switcherRequested
    signal memberPaneToggled
    signal memberPaneResized(real width)

    // The wide window: no back button, the topic in a bar of its own, members in a pane.
    property bool wide: false
    property bool memberPaneOpen: false
    property real memberPaneWidth: 240
    readonly property bool _paneShown: wide && isChannel && memberPaneOpen
    // The server's own conversation: no one to leave or ask about.
    readonly property bool isServerEntry: target === "*"

    readonly property ThemeController theme: app.theme
    readonly property SettingsViewModel settings: app.settings
    readonly property alias chat: chat
    readonly property alias messageList: list
    readonly property alias composeField: composer.field
    readonly property Item memberPaneList: _paneShown ? memberPane.list : null
    // The view is within 100 px of its end, from its geometry alone.
    readonly property bool _isAtBottom: list.contentY - list.originY
                                        >= Math.max(0, list.contentHeight - list.height) - 100
    // Arrivals keep the view at its end; false once the user scrolls away from it.
    property bool _follow: true
    // Lines that arrived while the user was reading further up.
    property int _unseen: 0
    // Until the user moves the view, it stays on the first unread line, or at the end when
    // all that is unread fits on screen.
    property bool _atUnread: true
    property bool _placing: false

    Accessible.name: chat.title
    background: Rectangle { color: screen.theme.colors.background }

    ChatViewModel {
        id: chat
        app: screen.app
        serverId: screen.serverId
        target: screen.target
        isChannel: screen.isChannel
        active: screen.visible
    }

    // Lines arriving here, told to a screen reader without taking the focus.
    LineAnnouncer {
        messages: chat.messages
        active: screen.visible
        onAnnounced: text => arrivals.say(text)
    }
    LiveRegion {
        id: arrivals
        objectName: "arrivals"
    }
    // The row the keyboard moved to, read out.
    LiveRegion {
        id: cursorRegion
        objectName: "cursorRegion"
    }

    // The widest time the user's format gives, for the time column of the line style.
    TextMetrics {
        id: timeColumn
        font.pixelSize: screen.settings.fontSize - 2
        text: screen.settings.timestampFormat.replace(/[A-Za-z]/g, c => c === "a" ? "PM" : "0")
    }

    WhoisViewModel {
        id: whoisModel
        objectName: "whoisModel"
        app: screen.app
        serverId: screen.serverId
        active: screen.visible
    }

    on_IsAtBottomChanged: {
        if (_isAtBottom)
            _unseen = 0
    }

    // Puts the view where it belongs after a change of rows or sizes.
    function _place() {
        if (list.width <= 0 || list.height <= 0 || list.count === 0)
            return
        _placing = true
        const unreadRow = _atUnread ? chat.messages.rowOf(chat.firstUnreadId) : -1
        if (unreadRow > 0) {
            list.positionViewAtIndex(unreadRow, ListView.Beginning)
            // A short tail of unread lines leaves the view at its end: follow from there.
            _follow = _isAtBottom
            if (_follow) {
                _atUnread = false
                list.positionViewAtEnd()
            }
        } else if (_follow) {
            list.positionViewAtEnd()
        }
        _placing = false
    }

    function _placeSoon() {
        if (_follow || _atUnread)
            Qt.callLater(_place)
    }

    // After the user moved the view: follow only at the end.
    function _userScrolled() {
        if (_placing)
            return
        _atUnread = false
        const wasFollowing = _follow
        _follow = _isAtBottom
        if (_follow && !wasFollowing)
            chat.releaseHistory()
        else if (!_follow && list.contentY - list.originY < list.height)
            chat.loadOlder()
    }

    // Opens the view at a stored line (of a search), reading back as far as it lies.
    function showMessage(messageId) {
        chat.showMessage(messageId)
    }

    function _closeFind() {
        findBar.visible = false
        composer.forceActiveFocus()
    }

    function _markFound() {
        chat.setFindTerms(findBar.visible ? findBar.results.terms : [],
                          screen.theme.dark ? "#8a6d00" : "#fff176")
    }

    Connections {
        target: chat
        function onMessageShown(messageId, found) {
            const row = chat.messages.rowOf(messageId)
            if (!found || row < 0) {
                snackBar.show("That line is too far back to show here")
                return
            }
            screen._atUnread = false
            screen._follow = false
            screen._placing = true
            list.positionViewAtIndex(row, ListView.Center)
            screen._placing = false
            lineFlash.show(list.itemAtIndex(row))
        }
    }

    // Older rows put in front keep the row at the top of the view where it was.
    property int _anchorRow: -1
    property real _anchorOffset: 0
    Connections {
        target: chat.messages
        function onRowsAboutToBeInserted(parent, first, last) {
            screen._anchorRow = first === 0 && !screen._follow && list.count > 0
                                ? list.indexAt(list.width / 2, list.contentY + 1) : -1
            const item = screen._anchorRow >= 0 ? list.itemAtIndex(screen._anchorRow) : null
            screen._anchorOffset = item ? item.y - list.contentY : 0
        }
        function onRowsInserted(parent, first, last) {
            if (screen._anchorRow < 0)
                return
            const row = screen._anchorRow + last - first + 1
            screen._anchorRow = -1
            screen._placing = true
            list.forceLayout()
            list.positionViewAtIndex(row, ListView.Beginning)
            const item = list.itemAtIndex(row)
            if (item)
                list.contentY = item.y - screen._anchorOffset
            screen._placing = false
        }
    }

    function _scrollToBottom() {
        chat.releaseHistory()
        _atUnread = false
        _follow = true
        _unseen = 0
        _placing = true
        list.positionViewAtEnd()
        _placing = false
        Qt.callLater(_place)
    }

    // The message row the keyboard is on in the list, -1 while it is on none.
    property int cursorRow: -1

    function _visibleRow(atBottom) {
        const y = atBottom ? list.contentY + list.height - 2 : list.contentY + 2
        return list.indexAt(list.width / 2, y)
    }

    // Up from nowhere (or from a row scrolled away) starts at the last row in view, Down at
    // the first.
    function _moveCursor(step) {
        if (list.count === 0)
            return
        const first = _visibleRow(false)
        const last = _visibleRow(true)
        const inView = cursorRow >= 0 && (first < 0 || cursorRow >= first)
                       && (last < 0 || cursorRow <= last)
        let row = cursorRow + step
        if (!inView)
            row = step < 0 ? (last >= 0 ? last : list.count - 1) : Math.max(0, first)
        _setCursor(Math.max(0, Math.min(list.count - 1, row)))
    }

    function _setCursor(row) {
        cursorRow = row
        _placing = true
        list.positionViewAtIndex(row, ListView.Contain)
        _placing = false
        _userScrolled()
        const item = list.itemAtIndex(row)
        if (item)
            cursorRegion.say(item.spokenText)
    }

    function _cursorActions() {
        const item = list.itemAtIndex(cursorRow)
        if (!item || (item.look !== "bubble" && item.look !== "action"))
            return
        _showMessageActions({
            messageId: item.messageId,
            sender: item.sender,
            content: item.content,
            isOwn: item.isOwn
        })
    }

    // The cursor stays on its line while rows come and go around it.
    Connections {
        target: chat.messages
        function onRowsInserted(parent, first, last) {
            if (screen.cursorRow >= first)
                screen.cursorRow += last - first + 1
        }
        function onRowsRemoved(parent, first, last) {
            if (screen.cursorRow > last)
                screen.cursorRow -= last - first + 1
            else if (screen.cursorRow >= first)
                screen.cursorRow = -1
        }
        function onModelReset() { screen.cursorRow = -1 }
    }

    function _scrollBy(pixels) {
        const top = list.originY
        const end = list.originY + Math.max(0, list.contentHeight - list.height)
        list.contentY = Math.max(top, Math.min(end, list.contentY + pixels))
        _userScrolled()
    }

    function _scrollKey(what) {
        if (what === "pageUp")
            _scrollBy(-list.height * 0.9)
        else if (what === "pageDown")
            _scrollBy(list.height * 0.9)
        else if (what === "start") {
            _placing = true
            list.positionViewAtBeginning()
            _placing = false
            _userScrolled()
        } else if (what === "end")
            _scrollToBottom()
    }

    Connections {
        target: chat.messages
        function onRowsInserted(parent, first, last) {
            if (!screen._follow && last === chat.messages.rowCount() - 1)
                screen._unseen += last - first + 1
            if (screen._paneShown && !paneRefresh.running)
                paneRefresh.start()
            screen._placeSoon()
        }
        function onModelReset() { screen._placeSoon() }
    }

    // More than a few lines (a paste, or a long text cut to fit) are sent only when confirmed.
    function _send(text) {
        const lines = chat.outgoingLineCount(text)
        if (lines > 5) {
            pasteDialog.text = text
            pasteDialog.lines = lines
            pasteDialog.open()
            return
        }
        _sendNow(text)
    }

    // What one sends is shown: back to the end, and follow the lines it makes.
    function _sendNow(text) {
        _scrollToBottom()
        chat.send(text, composer.replyTo.messageId || "")
        composer.replyTo = ({})
    }

    // The next line sent answers this one (a row's messageId, sender and content).
    function replyTo(message) {
        composer.replyTo = message
        composer.field.forceActiveFocus()
    }

    function _handleMenuAction(value) {
        // The stored history is there with or without a connection.
        if (value === "export") {
            exportDialog.start()
            return
        }
        if (!chat.hasClient)
            return
        if (value === "topic") {
            topicDialog.open()
        } else if (value === "part") {
            chat.leave()
            screen.back()
        } else if (value === "whois") {
            whoisModel.request(screen.target)
        } else if (value === "clear") {
            clearDialog.open()
        }
    }

    function _showMessageActions(message) {
        messageActions.message = message
        messageActions.open()
    }

    function _showMembers() {
        if (wide) {
            screen.memberPaneToggled()
            return
        }
        memberSheet.model = chat.membersSnapshot()
        memberSheet.open()
    }

    // The pane reads the members again once per turn of changes.
    function _refreshPane() {
        if (_paneShown)
            memberPane.model = chat.membersSnapshot()
    }
    on_PaneShownChanged: _refreshPane()
    Connections {
        target: chat
        function onStateChanged() { Qt.callLater(screen._refreshPane) }
    }
    // Ranks and nicks change with lines (modes, nick changes) that leave the count alone: the
    // pane is read again at most twice a second while lines arrive.
    Timer {
        id: paneRefresh
        interval: 500
        onTriggered: screen._refreshPane()
    }

    function _showUserActions(member) {
        userActions.member = member
        userActions.canOperate = chat.canOperate()
        userActions.open()
    }

    function _copy(text) {
        chat.copyToClipboard(text)
        snackBar.show("Copied to clipboard")
    }

    function _escape() {
        if (findBar.visible)
            _closeFind()
        else if (!composer.handleEscape() && !wide)
            screen.back()
    }

    header: ToolBar {
        Material.elevation: 0
        Material.background: screen.theme.colors.background
        height: 64

        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 4
            spacing: 0

            Item {
                visible: screen.wide
                Layout.preferredWidth: 12
            }
            ToolButton {
                objectName: "backButton"
                visible: !screen.wide
                Accessible.name: "Back"
                Accessible.onPressAction: clicked()
                contentItem: Icon {
                    name: "arrow_back"
                    color: screen.theme.colors.onBackground
                }
                onClicked: screen.back()
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                RowLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Icon {
                        visible: screen.isChannel || screen.isServerEntry
                        name: screen.isServerEntry ? "dns" : "tag"
                        size: 20
                        color: screen.theme.colors.onBackground
                    }
                    Label {
                        objectName: "title"
                        text: chat.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 19
                        font.weight: Font.DemiBold
                        color: screen.theme.colors.onBackground
                        Layout.fillWidth: true
                        SpokenAs {}
                    }
                }
                Label {
                    objectName: "subtitle"
                    visible: screen.isChannel && chat.subtitle.length > 0 && !screen.wide
                    text: chat.subtitle
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: screen.theme.colors.onBackgroundMuted
                    Layout.fillWidth: true
                }
                // A query partner's presence, as the server's watch list tells it.
                RowLayout {
                    objectName: "presence"
                    visible: !screen.isChannel && chat.presence.length > 0
                    spacing: 5
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: chat.presence

                    Rectangle {
                        width: 8
                        height: 8
                        radius: 4
                        color: chat.presenceColor
                    }
                    Label {
                        objectName: "presenceLabel"
                        text: chat.presence
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: screen.theme.colors.onBackgroundMuted
                        Layout.fillWidth: true
                    }
                }
            }

            ToolButton {
                objectName: "membersButton"
                visible: screen.isChannel
                Accessible.name: "Members (" + chat.memberCount + ")"
                Accessible.onPressAction: clicked()
                // Checkable in the wide window: a toggle would only flip the button.
                Accessible.onToggleAction: clicked()
                checkable: screen.wide
                checked: screen._paneShown
                ToolTip.visible: hovered
                ToolTip.text: screen.wide ? "Members (Ctrl+M)" : "Members"
                contentItem: Item {
                    implicitWidth: 32
                    implicitHeight: 32
                    Icon {
                        anchors.centerIn: parent
                        name: "people"
                        color: screen.theme.colors.onBackground
                    }
                    Rectangle {
                        x: parent.width - width / 2 - 2
                        y: -4
                        height: 16
                        width: Math.max(16, countLabel.implicitWidth + 8)
                        radius: 8
                        color: screen.theme.colors.primary
                        Label {
                            id: countLabel
                            objectName: "memberCount"
                            anchors.centerIn: parent
                            text: chat.memberCount
                            font.pixelSize: 10
                            font.bold: true
                            color: "white"
                        }
                    }
                }
                onClicked: screen._showMembers()
            }

            ToolButton {
                objectName: "menuButton"
                Accessible.name: "More options"
                Accessible.onPressAction: clicked()
                contentItem: Icon {
                    name: "more_vert"
                    color: screen.theme.colors.onBackground
                }
                // Under the button, also when opened from the keyboard.
                onClicked: menu.open()

                Menu {
                    id: menu
                    x: parent.width - width
                    y: parent.height
                    objectName: "overflowMenu"
                    Repeater {
                        model: screen.isServerEntry
                               ? [{ label: "Clear Messages", value: "clear" }]
                               : screen.isChannel
                               ? [{ label: "Set Topic", value: "topic" },
                                  { label: "Leave Channel", value: "part" },
                                  { label: "Clear Messages", value: "clear" },
                                  { label: "Export\u2026", value: "export" }]
                               : [{ label: "User Info", value: "whois" },
                                  { label: "Close Conversation", value: "part" },
                                  { label: "Clear Messages", value: "clear" },
                                  { label: "Export\u2026", value: "export" }]
                        MenuItem {
                            required property var modelData
                            objectName: "menu_" + modelData.value
                            text: modelData.label
                            Accessible.name: modelData.label
                            Accessible.onPressAction: clicked()
                            onTriggered: screen._handleMenuAction(modelData.value)
                        }
                    }
                }
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        // The topic on one line; all of it on hover and on click.
        ItemDelegate {
            id: topicBar
            objectName: "topicBar"
            visible: screen.wide && screen.isChannel
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 34 : 0
            leftPadding: 16
            rightPadding: 16
            focusPolicy: Qt.TabFocus
            Accessible.name: chat.subtitle.length > 0 ? "Topic: " + chat.subtitle : "No topic"
            Accessible.onPressAction: clicked()
            ToolTip.visible: hovered && chat.subtitle.length > 0
            ToolTip.text: chat.subtitle
            ToolTip.delay: 500
            onClicked: topicView.open()
            Keys.onReturnPressed: topicView.open()
            background: Rectangle {
                color: screen.theme.colors.surface
                border.width: topicBar.visualFocus ? 2 : 0
                border.color: screen.theme.colors.primary
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: screen.theme.colors.border
                }
            }
            contentItem: Label {
                objectName: "topicText"
                text: chat.subtitle.length > 0 ? chat.subtitle : "No topic"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13
                font.italic: chat.subtitle.length === 0
                color: screen.theme.colors.onBackgroundMuted
            }
        }

        FindBar {
            id: findBar
            objectName: "findBar"
            Layout.fillWidth: true
            visible: false
            app: screen.app
            theme: screen.theme
            serverId: screen.serverId
            target: screen.target
            onMatchChosen: messageId => screen.showMessage(messageId)
            onCloseRequested: screen._closeFind()
            onVisibleChanged: screen._markFound()
            Connections {
                target: findBar.results
                function onResultsChanged() { screen._markFound() }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "emptyState"
                visible: chat.messages.sourceCount === 0 && chat.messages.historyCount === 0
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 12
                Icon {
                    name: screen.isChannel ? "tag" : "chat_bubble_outline"
                    size: 64
                    color: screen.theme.colors.onBackgroundMuted
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "emptyText"
                    text: chat.emptyText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 16
                    color: screen.theme.colors.onBackgroundMuted
                    Layout.fillWidth: true
                }
            }

            ListView {
                id: list
                objectName: "messageList"
                // Draws its own ring.
                property bool ownFocusRing: true
                anchors.fill: parent
                visible: chat.messages.sourceCount > 0 || chat.messages.historyCount > 0
                clip: true
                model: chat.messages
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: "Messages"
                // Only the rows on screen exist: a reader reaches the others by scrolling, the
                // older ones loading as they do for everyone.
                Accessible.onScrollUpAction: screen._scrollKey("pageUp")
                Accessible.onPreviousPageAction: screen._scrollKey("pageUp")
                Accessible.onScrollDownAction: screen._scrollKey("pageDown")
                Accessible.onNextPageAction: screen._scrollKey("pageDown")
                ScrollBar.vertical: ScrollBar { }
                // Escape first lets go of the row the keyboard is on.
                Keys.onShortcutOverride: event => {
                    event.accepted = event.key === Qt.Key_Escape && screen.cursorRow >= 0
                }
                // The arrows move the keyboard from row to row, the view following; a typed
                // character goes to the compose field.
                Keys.onPressed: event => {
                    const plain = !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                    if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && plain) {
                        screen._moveCursor(event.key === Qt.Key_Up ? -1 : 1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                        screen._scrollKey(event.key === Qt.Key_Home ? "start" : "end")
                        if (screen.cursorRow >= 0)
                            screen._setCursor(event.key === Qt.Key_Home ? 0 : list.count - 1)
                        event.accepted = true
                    } else if (screen.cursorRow >= 0 && (event.key === Qt.Key_Return
                               || event.key === Qt.Key_Enter || event.key === Qt.Key_Menu
                               || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier))) {
                        screen._cursorActions()
                        event.accepted = true
                    } else if (screen.cursorRow >= 0 && event.matches(StandardKey.Copy)) {
                        const item = list.itemAtIndex(screen.cursorRow)
                        if (item)
                            screen._copy(item.content)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape && screen.cursorRow >= 0) {
                        screen.cursorRow = -1
                        event.accepted = true
                    } else if (event.text.length > 0 && event.text.charCodeAt(0) >= 32
                               && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))) {
                        composer.field.forceActiveFocus()
                        composer.field.insert(composer.field.cursorPosition, event.text)
                        event.accepted = true
                    }
                }
                // Only the user moves the view, other than _place (drag, wheel, scroll bar).
                onContentYChanged: screen._userScrolled()
                onContentHeightChanged: screen._placeSoon()
                onHeightChanged: screen._placeSoon()
                LineFlash {
                    id: lineFlash
                    parent: list
                    z: 5
                    theme: screen.theme
                }
                header: HistoryHeader {
                    theme: screen.theme
                    loading: chat.loadingOlder
                    atStart: chat.messages.atHistoryStart
                }

                delegate: Column {
                    id: rowItem

                    required property int index
                    required property string messageId
                    required property string sender
                    required property string content
                    required property string emojiHtml
                    required property string look
                    required property string type
                    required property bool isOwn
                    required property bool isFirstInGroup
                    required property bool isLastInGroup
                    required property bool showDateSeparator
                    required property string dateLabel
                    required property color nickColor
                    required property bool isHighlighted
                    required property string timeText
                    required property string systemText
                    required property string systemIcon
                    required property bool isFirstUnread
                    required property double timestamp
                    required property bool sending
                    required property string replySender
                    required property string replyText
                    required property string inviteChannel
                    required property var reactions

                    width: ListView.view.width
                    // What a screen reader says of the row when the keyboard moves to it.
                    readonly property string spokenText: bubble.Accessible.name

                    // The date between two rules, above the first message of each day.
                    Item {
                        visible: rowItem.showDateSeparator
                        width: parent.width
                        height: visible ? 36 : 0
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 16
                            width: parent.width / 2 - dateText.implicitWidth / 2 - 28
                            height: 1
                            color: screen.theme.colors.border
                        }
                        Label {
                            id: dateText
                            objectName: "dateSeparator"
                            anchors.centerIn: parent
                            text: rowItem.dateLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: screen.theme.colors.onBackgroundMuted
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            x: parent.width / 2 + dateText.implicitWidth / 2 + 12
                            width: parent.width / 2 - dateText.implicitWidth / 2 - 28
                            height: 1
                            color: screen.theme.colors.border
                        }
                    }

                    // "New messages" between what was read and the first unread line.
                    Item {
                        objectName: "unreadDivider"
                        visible: rowItem.isFirstUnread
                        width: parent.width
                        height: visible ? 32 : 0
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 16
                            width: parent.width - 32
                            height: 1
                            color: screen.theme.colors.error
                        }
                        Label {
                            anchors.centerIn: parent
                            leftPadding: 8
                            rightPadding: 8
                            text: "New messages"
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: screen.theme.colors.error
                            background: Rectangle { color: screen.theme.colors.background }
                        }
                    }

                    MessageBubble {
                        id: bubble
                        width: parent.width
                        theme: screen.theme
                        fullTimeText: hovered ? chat.fullTimeText(rowItem.timestamp) : ""
                        sending: rowItem.sending
                        replySender: rowItem.replySender
                        replyText: rowItem.replyText
                        reactions: rowItem.reactions
                        onReactionToggled: emoji => chat.toggleReaction(rowItem.messageId, emoji)
                        look: rowItem.look
                        type: rowItem.type
                        sender: rowItem.sender
                        content: rowItem.content
                        emojiHtml: rowItem.emojiHtml
                        timeText: rowItem.timeText
                        systemText: rowItem.systemText
                        systemIcon: rowItem.systemIcon
                        inviteChannel: rowItem.inviteChannel
                        onJoinRequested: channel => chat.joinInvited(channel)
                        isJoin: rowItem.type === "join"
                        isOwn: rowItem.isOwn
                        isFirstInGroup: rowItem.isFirstInGroup
                        isLastInGroup: rowItem.isLastInGroup
                        isHighlighted: rowItem.isHighlighted
                        nickColor: rowItem.nickColor
                        showTimestamps: screen.settings.showTimestamps
                        showAvatars: screen.settings.showAvatars
                        fontSize: screen.settings.fontSize
                        compactMode: screen.settings.compactMode
                        lineStyle: screen.settings.messageStyle === "lines"
                        timeColumnWidth: timeColumn.advanceWidth + 2
                        previewService: screen.app.previews
                        imageViewer: fullImage
                        onLongPressed: screen._showMessageActions({
                            messageId: rowItem.messageId,
                            sender: rowItem.sender,
                            content: rowItem.content,
                            isOwn: rowItem.isOwn
                        })

                        // The row the keyboard is on.
                        Rectangle {
                            objectName: "rowCursor"
                            anchors.fill: parent
                            visible: rowItem.index === screen.cursorRow && list.activeFocus
                            color: "transparent"
                            radius: 4
                            border.width: 2
                            border.color: screen.theme.colors.primary
                        }
                    }
                }
            }

            // The keyboard's place: the message list has the focus.
            Rectangle {
                anchors.fill: list
                visible: list.activeFocus
                color: "transparent"
                border.width: 2
                border.color: screen.theme.colors.primary
            }

            RoundButton {
                objectName: "scrollToBottom"
                visible: !screen._isAtBottom && !screen._follow
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                implicitWidth: 40
                implicitHeight: 40
                Material.background: screen.theme.colors.primary
                Accessible.name: screen._unseen > 0 ? "Scroll to bottom, " + screen._unseen + " new"
                                                    : "Scroll to bottom"
                Accessible.onPressAction: clicked()
                contentItem: Icon {
                    name: "keyboard_arrow_down"
                    color: "white"
                }
                onClicked: screen._scrollToBottom()

                // How many lines arrived below since the user scrolled up.
                Rectangle {
                    visible: screen._unseen > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -height / 2
                    height: 18
                    width: Math.max(18, unseenLabel.implicitWidth + 10)
                    radius: 9
                    color: screen.theme.colors.background
                    border.width: 1
                    border.color: screen.theme.colors.primary
                    Label {
                        id: unseenLabel
                        objectName: "unseenCount"
                        anchors.centerIn: parent
                        text: screen._unseen > 999 ? "999+" : screen._unseen
                        font.pixelSize: 11
                        font.bold: true
                        color: screen.theme.colors.primary
                    }
                }
            }
        }

        // Who is typing here. The line is kept where the server carries typing, so that the
        // messages do not jump as people start and stop.
        Label {
            objectName: "typingIndicator"
            visible: chat.typingSupported
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 18
            text: chat.typingText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            font.italic: true
            color: screen.theme.colors.onBackgroundMuted
            Accessible.ignored: text.length === 0
        }

        MessageInput {
            id: composer
            objectName: "messageInput"
            Layout.fillWidth: true
            theme: screen.theme
            chat: chat
            emojiModel: screen.app.emoji
            enterSends: screen.settings.enterSends
            onSent: text => screen._send(text)
            onScrollRequested: what => screen._scrollKey(what)
            onSwitcherRequested: screen.switcherRequested()
        }
    }

        MemberPane {
            id: memberPane
            objectName: "memberPane"
            visible: screen._paneShown
            Layout.fillHeight: true
            Layout.preferredWidth: screen.memberPaneWidth
            theme: screen.theme
            onMemberTapped: member => screen._showUserActions(member)

            // Drags the pane's edge; the width is kept between runs.
            MouseArea {
                objectName: "memberPaneHandle"
                anchors.left: parent.left
                anchors.leftMargin: -3
                width: 6
                height: parent.height
                cursorShape: Qt.SplitHCursor
                preventStealing: true
                onPositionChanged: mouse => {
                    if (pressed)
                        screen.memberPaneResized(Math.max(160, Math.min(400,
                            screen.width - mapToItem(screen, mouse.x, 0).x)))
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+M"
        enabled: screen.visible && screen.wide && screen.isChannel && !screen._anyPopupOpen
        onActivated: screen.memberPaneToggled()
    }

    Shortcut {
        sequences: [StandardKey.Find]
        enabled: screen.visible && !screen._anyPopupOpen
        onActivated: findBar.open()
    }
    ExportDialog {
        id: exportDialog
        objectName: "exportDialog"
        app: screen.app
        serverId: screen.serverId
        target: screen.target
        onDone: message => snackBar.show(message)
    }

    // Ctrl+W: a channel is left, a private conversation closed.
    Shortcut {
        sequence: "Ctrl+W"
        enabled: screen.visible && !screen._anyPopupOpen && chat.hasClient && !screen.isServerEntry
        onActivated: screen._handleMenuAction("part")
    }
    // Not while a page slides over or off this one: two Escapes enabled at once cancel out.
    Shortcut {
        sequences: ["Escape"]
        enabled: screen.visible && !screen._anyPopupOpen
                 && (!screen.StackView.view || screen.StackView.status === StackView.Active)
        onActivated: screen._escape()
    }
    Shortcut {
        sequences: [StandardKey.MoveToPreviousPage]
        enabled: screen.visible && !screen._anyPopupOpen
        onActivated: screen._scrollKey("pageUp")
    }
    Shortcut {
        sequences: [StandardKey.MoveToNextPage]
        enabled: screen.visible && !screen._anyPopupOpen
        onActivated: screen._scrollKey("pageDown")
    }
    Shortcut {
        sequences: ["Ctrl+Home"]
        enabled: screen.visible && !screen._anyPopupOpen
        onActivated: screen._scrollKey("start")
    }
    Shortcut {
        sequences: ["Ctrl+End"]
        enabled: screen.visible && !screen._anyPopupOpen
        onActivated: screen._scrollKey("end")
    }
    Shortcut {
        sequences: ["Alt+Left"]
        enabled: screen.visible && !fullImage.visible && !screen.wide
        onActivated: screen.back()
    }

    readonly property bool _anyPopupOpen: pasteDialog.visible || messageActions.visible
                                          || reactionPicker.visible
                                          || userActions.visible
                                          || memberSheet.visible || topicDialog.visible
                                          || whoisSheet.visible || topicView.visible
                                          || clearDialog.visible || kickDialog.visible
                                          || menu.visible || fullImage.visible
                                          || exportDialog.progressDialog.visible

    ImageViewer {
        id: fullImage
        objectName: "imageViewer"
        service: screen.app.previews
    }

    // The actions on one message, with the message as it was when the sheet opened.

    BottomSheet {
        id: messageActions
        objectName: "messageActions"
        theme: screen.theme
        accessibleName: "Message from " + (message.sender || "")
        property var message: ({})
        property bool canReply: false
        property bool canReact: false
        onAboutToShow: {
            canReply = chat.canReplyTo(message.messageId || "")
            canReact = chat.canReactTo(message.messageId || "")
        }

        SheetItem {
            objectName: "action_copy"
            iconName: "content_copy"
            text: "Copy"
            onClicked: {
                messageActions.close()
                screen._copy(messageActions.message.content)
            }
        }
        SheetItem {
            objectName: "action_reply"
            visible: messageActions.canReply
            iconName: "reply"
            text: "Reply"
            onClicked: {
                messageActions.close()
                screen.replyTo(messageActions.message)
            }
        }
        SheetItem {
            objectName: "action_react"
            visible: messageActions.canReact
            iconName: "mood"
            text: "React"
            onClicked: {
                messageActions.close()
                reactionPicker.messageId = messageActions.message.messageId
                reactionPicker.open()
            }
        }
        SheetItem {
            objectName: "action_message"
            iconName: "chat_bubble_outline"
            text: "Message " + (messageActions.message.sender || "")
            onClicked: {
                messageActions.close()
                screen.openChat(screen.serverId, messageActions.message.sender, false)
            }
        }
    }

    // The emoji picker for a reaction to one message.
    BottomSheet {
        id: reactionPicker
        objectName: "reactionPicker"
        theme: screen.theme
        accessibleName: "React with an emoji"
        property string messageId

        EmojiPanel {
            objectName: "reactionEmojiPanel"
            Layout.fillWidth: true
            Layout.preferredHeight: 300
            model: screen.app.emoji
            theme: screen.theme
            onEmojiSelected: emoji => {
                reactionPicker.close()
                chat.react(reactionPicker.messageId, emoji)
            }
        }
    }

    // The whole topic, and the way to change it.
    Dialog {
        id: topicView
        objectName: "topicView"
        title: "Topic of " + screen.target
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        anchors.centerIn: Overlay.overlay
        readonly property real fittedWidth: Math.max(280, Math.min(520, screen.width - 32))
        width: fittedWidth
        Material.background: screen.theme.colors.surface
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        TextEdit {
            width: topicView.fittedWidth - topicView.leftPadding - topicView.rightPadding
            readOnly: true
            selectByMouse: true
            text: chat.subtitle.length > 0 ? chat.subtitle : "No topic is set."
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 15
            color: screen.theme.colors.onBackground
            selectionColor: screen.theme.colors.primary
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: "Close"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "topicEdit"
                Accessible.onPressAction: clicked()
                text: "Set Topic"
                flat: true
                enabled: chat.hasClient
                onClicked: {
                    topicView.close()
                    topicDialog.open()
                }
            }
        }
    }

    WhoisSheet {
        id: whoisSheet
        objectName: "whoisSheet"
        theme: screen.theme
        whois: whoisModel
        nickColor: chat.nickColor(whoisModel.nick)
    }

    UserListSheet {
        id: memberSheet
        objectName: "memberSheet"
        theme: screen.theme
        onUserTapped: member => screen._showUserActions(member)
    }

    // The actions on one member, with the member as it was when the list opened.
    BottomSheet {
        id: userActions
        objectName: "userActions"
        theme: screen.theme
        accessibleName: nick
        property var member: ({})
        property bool canOperate: false
        readonly property string nick: member.nick || ""

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Rectangle {
                width: 40
                height: 40
                radius: 20
                readonly property color tone: chat.nickColor(userActions.nick)
                color: Qt.rgba(tone.r, tone.g, tone.b, 0.2)
                Label {
                    anchors.centerIn: parent
                    text: userActions.nick.length > 0 ? userActions.nick.charAt(0).toUpperCase() : ""
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 16
                    color: parent.tone
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: userActions.nick
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: screen.theme.colors.onBackground
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "memberHostmask"
                    visible: (userActions.member.hostmask || "") !== userActions.nick
                    text: userActions.member.hostmask || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 12
                    color: screen.theme.colors.onBackgroundMuted
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "memberAccount"
                    visible: text.length > 0
                    text: userActions.member.detail || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: screen.theme.colors.onBackgroundMuted
                    Layout.fillWidth: true
                }
            }
        }
        SheetDivider { theme: screen.theme }
        SheetItem {
            objectName: "member_message"
            iconName: "chat_bubble_outline"
            text: "Send Message"
            onClicked: {
                userActions.close()
                screen.openChat(screen.serverId, userActions.nick, false)
            }
        }
        SheetItem {
            objectName: "member_whois"
            iconName: "info_outline"
            text: "Whois"
            onClicked: {
                userActions.close()
                whoisModel.request(userActions.nick)
            }
        }
        SheetDivider { theme: screen.theme; visible: userActions.canOperate }
        SheetItem {
            objectName: "member_op"
            visible: userActions.canOperate
            readonly property bool isOp: userActions.member.isOp === true
            iconName: isOp ? "remove_moderator" : "add_moderator"
            iconColor: isOp ? "#EF4444" : "#F59E0B"
            text: isOp ? "Remove Op" : "Give Op"
            onClicked: {
                chat.setOp(userActions.nick, !isOp)
                userActions.close()
            }
        }
        SheetItem {
            objectName: "member_voice"
            visible: userActions.canOperate
            readonly property bool hasVoice: userActions.member.hasVoice === true
            iconName: hasVoice ? "voice_over_off" : "record_voice_over"
            iconColor: hasVoice ? "#EF4444" : "#22C55E"
            text: hasVoice ? "Remove Voice" : "Give Voice"
            onClicked: {
                chat.setVoice(userActions.nick, !hasVoice)
                userActions.close()
            }
        }
        SheetItem {
            objectName: "member_kick"
            visible: userActions.canOperate
            iconName: "logout"
            iconColor: "#F97316"
            text: "Kick"
            onClicked: {
                userActions.close()
                kickDialog.nick = userActions.nick
                kickDialog.open()
            }
        }
        SheetItem {
            objectName: "member_ban"
            visible: userActions.canOperate
            iconName: "block"
            iconColor: "#EF4444"
            text: "Ban"
            onClicked: {
                chat.ban(userActions.member)
                userActions.close()
            }
        }
    }

    Dialog {
        id: topicDialog
        objectName: "topicDialog"
        title: "Set Topic"
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        anchors.centerIn: Overlay.overlay
        width: Math.max(280, Math.min(420, screen.width - 32))
        Material.background: screen.theme.colors.surface
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: topicField.text = chat.currentTopic()
        onOpened: topicField.forceActiveFocus()

        ScrollView {
            width: parent.width
            height: Math.min(topicField.implicitHeight, 96)
            TextArea {
                id: topicField
                objectName: "topicField"
                placeholderText: "Enter channel topic"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                Accessible.name: "Topic"
            }
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "topicSet"
                Accessible.onPressAction: clicked()
                text: "Set"
                flat: true
                onClicked: {
                    chat.setTopic(topicField.text)
                    topicDialog.close()
                }
            }
        }
    }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        title: "Clear Messages"
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        anchors.centerIn: Overlay.overlay
        readonly property real fittedWidth: Math.max(280, Math.min(420, screen.width - 32))
        width: fittedWidth
        Material.background: screen.theme.colors.surface
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        // From the screen's width alone: the wrapped text's height must not feed back.
        Text {
            width: clearDialog.fittedWidth - clearDialog.leftPadding - clearDialog.rightPadding
            font.pixelSize: 15
            text: "Are you sure you want to clear all messages in " + screen.target
                  + "? This cannot be undone."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: screen.theme.colors.onBackground
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "clearConfirm"
                Accessible.onPressAction: clicked()
                text: "Clear"
                flat: true
                Material.foreground: "#EF4444"
                onClicked: {
                    chat.clearMessages()
                    clearDialog.close()
                    snackBar.show("Messages cleared")
                }
            }
        }
    }

    Dialog {
        id: pasteDialog
        objectName: "pasteDialog"
        property string text
        property int lines: 0
        property bool _sent: false
        title: "Send " + lines + " lines to " + screen.target + "?"
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        anchors.centerIn: Overlay.overlay
        width: fittedWidth
        Material.background: screen.theme.colors.surface
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: _sent = false
        onOpened: pasteSend.forceActiveFocus()
        // Not sent: the text goes back into the compose field.
        onClosed: {
            if (!_sent)
                composer.restoreText(text)
            text = ""
        }

        function send() {
            _sent = true
            const sending = text
            close()
            screen._sendNow(sending)
            composer.field.forceActiveFocus()
        }

        readonly property real fittedWidth: Math.max(280, Math.min(420, screen.width - 32))
        // From the screen's width alone: the wrapped text's height must not feed back.
        Label {
            width: pasteDialog.fittedWidth - pasteDialog.leftPadding - pasteDialog.rightPadding
            text: "The lines are sent a few at a time, so that the server does not take them for a flood."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: screen.theme.colors.onBackgroundMuted
        }
        footer: DialogButtonBox {
            Button {
                objectName: "pasteCancel"
                Accessible.onPressAction: clicked()
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                id: pasteSend
                objectName: "pasteSend"
                Accessible.onPressAction: clicked()
                text: "Send"
                flat: true
                Keys.onReturnPressed: pasteDialog.send()
                Keys.onEnterPressed: pasteDialog.send()
                onClicked: pasteDialog.send()
            }
        }
    }

    Dialog {
        id: kickDialog
        objectName: "kickDialog"
        property string nick
        title: "Kick " + nick
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        anchors.centerIn: Overlay.overlay
        width: Math.max(280, Math.min(420, screen.width - 32))
        Material.background: screen.theme.colors.surface
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: reasonField.text = ""
        onOpened: reasonField.forceActiveFocus()

        FilledTextField {
            id: reasonField
            theme: screen.theme
            objectName: "kickReason"
            width: parent.width
            placeholderText: "Reason (optional)"
            Accessible.name: "Reason (optional)"
            onAccepted: kickButton.clicked()
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: clicked()
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                id: kickButton
                objectName: "kickConfirm"
                Accessible.onPressAction: clicked()
                text: "Kick"
                flat: true
                Material.foreground: "#EF4444"
                onClicked: {
                    chat.kick(kickDialog.nick, reasonField.text)
                    kickDialog.close()
                }
            }
        }
    }

    SnackBar {
        id: snackBar
        objectName: "snackBar"
        theme: screen.theme
    }
}
