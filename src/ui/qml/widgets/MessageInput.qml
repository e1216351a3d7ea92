import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// The compose bar: suggestion strip, emoji button, text field, send button, emoji panel.
// Enter inserts a line break; Ctrl+Enter sends; Tab takes the first suggestion, or moves the
// focus on when none shows.
ColumnLayout {
    id: input

    required property ThemeController theme
    required property ChatViewModel chat
    property EmojiPickerModel emojiModel
    // The trimmed text to send.
    // Enter sends and Shift+Enter breaks the line; otherwise Enter breaks it and Ctrl+Enter
    // sends.
    property bool enterSends: true

    // The row the next line answers ({messageId, sender, content}); empty for none.
    property var replyTo: ({})
    readonly property bool replying: (replyTo.messageId || "").length > 0

    signal sent(string text)
    // The message list should scroll: "pageUp", "pageDown", "start" or "end".
    signal scrollRequested(string what)
    // Ctrl+K, which a text field would otherwise take for "delete to the end of the line".
    signal switcherRequested

    property bool _showEmoji: false
    property bool _showSuggestions: false
    property var _suggestions: []
    property int _suggestionStart: 0
    // Edits made here (a suggestion, an emoji, the clear after a send) are not the user's.
    property bool _selfEdit: false
    // The field has had a cursor since the bar was made.
    property bool _hadCursor: false

    readonly property alias field: field
    readonly property bool showEmoji: _showEmoji
    readonly property bool showSuggestions: _showSuggestions && _suggestions.length > 0

    spacing: 0

    function _send() {
        const text = field.text.trim()
        if (text.length === 0)
            return
        input.sent(text)
        _setText("", 0)
        _hideSuggestions()
        if (_showEmoji)
            _showEmoji = false
    }

    // A text that was not sent after all comes back, unless something new was typed.
    function restoreText(text) {
        if (field.text.length === 0)
            _setText(text, text.length)
        field.forceActiveFocus()
    }

    function _setText(text, cursor) {
        _selfEdit = true
        field.text = text
        field.cursorPosition = cursor
        _selfEdit = false
        _hadCursor = true
    }

    function _onTextChanged() {
        chat.noteComposing(field.text)
        const found = chat.suggestionsFor(field.text, field.cursorPosition)
        if (found.show) {
            _suggestions = found.suggestions
            _suggestionStart = found.start
            _showSuggestions = true
        } else {
            _hideSuggestions()
        }
    }

    function _hideSuggestions() {
        if (_showSuggestions) {
            _showSuggestions = false
            _suggestions = []
        }
    }

    function _applySuggestion(suggestion) {
        const edit = chat.applySuggestion(field.text, field.cursorPosition, suggestion,
                                                   _suggestionStart)
        _setText(edit.text, edit.cursor)
        _hideSuggestions()
        field.forceActiveFocus()
    }

    function _toggleEmoji() {
        _showEmoji = !_showEmoji
        if (_showEmoji)
            emojiPanel.forceActiveFocus()
        else
            field.forceActiveFocus()
    }

    function _onEmojiSelected(emoji) {
        const cursor = _hadCursor ? field.cursorPosition : -1
        const edit = chat.insertEmoji(field.text, cursor, emoji)
        _setText(edit.text, edit.cursor)
    }

    // Escape closes the strip, then the panel, then drops the reply; false when there was
    // nothing to close.
    function handleEscape() {
        if (showSuggestions) {
            _hideSuggestions()
            return true
        }
        if (replying) {
            replyTo = ({})
            return true
        }
        if (_showEmoji) {
            _toggleEmoji()
            return true
        }
        return false
    }

    // What the next line answers, with the way to answer nothing after all.
    RowLayout {
        objectName: "replyBar"
        visible: input.replying
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8
        spacing: 8
        Icon {
            name: "reply"
            size: 18
            color: input.theme.colors.primary
        }
        Label {
            Layout.fillWidth: true
            text: "Replying to " + (input.replyTo.sender || "") + ": "
                  + (input.replyTo.content || "").split("\n")[0]
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            color: input.theme.colors.onBackgroundMuted
        }
        ToolButton {
            objectName: "cancelReply"
            Accessible.name: "Cancel reply"
            Accessible.onPressAction: clicked()
            ToolTip.visible: hovered
            ToolTip.text: "Cancel reply (Escape)"
            contentItem: Icon {
                name: "close"
                size: 18
                color: input.theme.colors.onBackgroundMuted
            }
            onClicked: {
                input.replyTo = ({})
                field.forceActiveFocus()
            }
        }
    }

    ListView {
        id: strip
        objectName: "suggestionStrip"
        visible: input.showSuggestions
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        orientation: ListView.Horizontal
        spacing: 8
        leftMargin: 8
        rightMargin: 8
        clip: true
        model: input.showSuggestions ? input._suggestions : []

        delegate: ItemDelegate {
            required property string modelData
            required property int index
            objectName: "suggestion" + index
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            height: 34
            text: modelData
            Accessible.name: modelData
            Accessible.onPressAction: clicked()
            background: Rectangle {
                radius: 17
                color: Qt.rgba(input.theme.colors.primary.r, input.theme.colors.primary.g,
                               input.theme.colors.primary.b, 0.1)
            }
            contentItem: Label {
                text: modelData
                textFormat: Text.PlainText
                color: input.theme.colors.onBackground
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: input._applySuggestion(modelData)
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: input.theme.colors.border
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 8
        spacing: 4

        ToolButton {
            objectName: "emojiButton"
            Accessible.name: input._showEmoji ? "Keyboard" : "Emoji"
            Accessible.onPressAction: clicked()
            contentItem: Icon {
                name: input._showEmoji ? "keyboard" : "sentiment_satisfied_alt"
                color: input.theme.colors.onBackgroundMuted
            }
            onClicked: input._toggleEmoji()
        }

        ScrollView {
            id: fieldScroll
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(120, Math.max(44, field.implicitHeight))
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextArea {
                id: field
                objectName: "composeField"
                placeholderText: "Type a message..."
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                leftPadding: 18
                rightPadding: 18
                topPadding: 12
                bottomPadding: 12
                color: input.theme.colors.onBackground
                Accessible.name: "Message"
                background: Rectangle {
                    radius: 22
                    color: input.theme.colors.inputFill
                }
                onActiveFocusChanged: {
                    if (activeFocus)
                        input._hadCursor = true
                }
                onTextChanged: {
                    if (!input._selfEdit)
                        input._onTextChanged()
                }
                Keys.onPressed: event => {
                    const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    if (enter && ((event.modifiers & Qt.ControlModifier)
                                  || (input.enterSends && !(event.modifiers & Qt.ShiftModifier)))) {
                        input._send()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Tab && input.showSuggestions) {
                        input._applySuggestion(input._suggestions[0])
                        event.accepted = true
                    } else if (event.key === Qt.Key_Tab && !(event.modifiers & Qt.ControlModifier)) {
                        // A tab character in a chat line helps nobody: Tab moves on.
                        const next = nextItemInFocusChain(true)
                        if (next)
                            next.forceActiveFocus(Qt.TabFocusReason)
                        event.accepted = true
                    } else if (event.key === Qt.Key_K && (event.modifiers & Qt.ControlModifier)) {
                        input.switcherRequested()
                        event.accepted = true
                    } else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                        input.scrollRequested(event.key === Qt.Key_PageUp ? "pageUp" : "pageDown")
                        event.accepted = true
                    } else if ((event.key === Qt.Key_Home || event.key === Qt.Key_End)
                               && (event.modifiers & Qt.ControlModifier)) {
                        input.scrollRequested(event.key === Qt.Key_Home ? "start" : "end")
                        event.accepted = true
                    }
                }
            }
        }

        RoundButton {
            objectName: "sendButton"
            Accessible.name: "Send"
            Accessible.onPressAction: clicked()
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: input.enterSends ? "Send (Enter)" : "Send (Ctrl+Enter)"
            Material.background: input.theme.colors.primary
            implicitWidth: 48
            implicitHeight: 48
            contentItem: Icon {
                name: "send"
                size: 20
                color: "white"
            }
            onClicked: input._send()
        }
    }

    EmojiPanel {
        id: emojiPanel
        objectName: "emojiPanel"
        visible: input._showEmoji
        Layout.fillWidth: true
        Layout.preferredHeight: 250
        model: input.emojiModel
        theme: input.theme
        onEmojiSelected: emoji => input._onEmojiSelected(emoji)
    }
}
