import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlo

// One message row in one of four looks: chat bubble, action line, system line, error line;
// in the line style every look but the error line is one log line (time, nick, text).
// Everything shown follows from the inputs; all message text is plain text.
Item {
    id: row

    required property ThemeController theme
    // "bubble", "action", "system" or "error".
    property string look: "bubble"
    // The message type's name ("privmsg", "notice", …): what a screen reader says it is.
    property string type: look === "action" ? "action" : look === "bubble" ? "privmsg" : look
    property string sender
    property string content
    // Set only when the content holds emoji: the escaped text with emoji runs in the
    // colour font.
    property string emojiHtml
    property string timeText
    // The full date and time, asked for while the pointer rests on the row.
    property string fullTimeText
    // An own line still waiting in the send queue: muted, "Sending…" for its time.
    property bool sending: false
    // The line this one answers, when it is held: shown quoted above the text.
    property string replySender
    property string replyText
    readonly property bool hovered: hover.hovered
    // The reactions to the line: {emoji, count, mine, nicks} each, shown as chips under it.
    property var reactions: []
    property string systemText
    property string systemIcon: "info_outline"
    // An invitation's channel: the system line offers to join it.
    property string inviteChannel
    property bool isJoin: false
    property bool isOwn: false
    property bool isFirstInGroup: true
    property bool isLastInGroup: true
    property bool isHighlighted: false
    property color nickColor: "#6366F1"
    property bool showTimestamps: true
    property bool showAvatars: true
    property real fontSize: 14
    property bool compactMode: false
    // One log line per message: the time, the nick right-aligned in a column, the text.
    property bool lineStyle: false
    property real timeColumnWidth: 40
    readonly property real nickColumnWidth: Math.round(fontSize * 8)
    // Link previews under the text, for the first two URLs; none in compact mode or
    // without a service.
    property LinkPreviewService previewService: null
    property var imageViewer: null
    readonly property var previewUrls: previewService && look === "bubble"
                                       ? previewService.previewUrls(content, compactMode) : []

    signal longPressed
    signal joinRequested(string channel)
    // A chip was clicked: the user's own reaction with that emoji is to be added or taken back.
    signal reactionToggled(string emoji)

    readonly property bool dark: theme.dark
    readonly property color textColor: theme.colors.onBackground
    readonly property color highlightColor: dark ? "#422006" : "#FEF3C7"
    readonly property color bubbleColor: isOwn ? "#6366F1" : (dark ? "#334155" : "#E2E8F0")
    // A highlighted bubble is pale in either theme: the theme's text stays readable on it.
    readonly property color bubbleTextColor: isOwn && !isHighlighted ? "white" : textColor

    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    opacity: sending ? 0.55 : 1
    implicitWidth: 320

    readonly property bool _hasActions: look === "bubble" || look === "action"
    Accessible.role: _hasActions ? Accessible.ListItem : Accessible.StaticText
    Accessible.name: ScreenReaderText.messageRow(type, sender, sending ? "sending" : timeText,
                                                 content, systemText, isHighlighted)
                     + (reactions.length > 0
                        ? ". Reactions: " + reactions.map(r => r.emoji + " " + r.count).join(", ")
                        : "")
    // The default action is the one of a long press: the message's actions.
    Accessible.onPressAction: {
        if (row._hasActions)
            row.longPressed()
    }

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered && fullTimeText.length > 0
    ToolTip.delay: 600
    ToolTip.text: fullTimeText

    Loader {
        id: loader
        width: parent.width
        sourceComponent: row.look === "error" ? errorLine
                         : row.lineStyle ? logLine
                         : row.look === "system" ? systemLine
                         : row.look === "action" ? actionLine : chatBubble
    }

    // The Join action of an invitation, small enough for a system line.
    component JoinButton: Button {
        objectName: "inviteJoinButton"
        visible: row.inviteChannel.length > 0
        text: "Join"
        flat: true
        highlighted: true
        topInset: 0
        bottomInset: 0
        topPadding: 2
        bottomPadding: 2
        leftPadding: 10
        rightPadding: 10
        implicitHeight: 26
        font.pixelSize: 12
        Accessible.name: "Join " + row.inviteChannel
        Accessible.onPressAction: clicked()
        onClicked: row.joinRequested(row.inviteChannel)
    }

    // One chip per emoji with its count; the user's own reactions in the primary colour.
    component ReactionChips: Flow {
        objectName: "reactionChips"
        visible: row.reactions.length > 0
        spacing: 4

        Repeater {
            model: row.reactions

            AbstractButton {
                id: chip
                required property var modelData
                readonly property bool mine: modelData.mine
                readonly property color primary: row.theme.colors.primary
                objectName: "reactionChip"
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                leftPadding: 8
                rightPadding: 8
                implicitWidth: chipRow.implicitWidth + leftPadding + rightPadding
                implicitHeight: Math.max(24, chipRow.implicitHeight + 4)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.emoji + " " + modelData.count
                                 + (mine ? ", yours" : "") + ": " + modelData.nicks.join(", ")
                Accessible.onPressAction: clicked()
                ToolTip.visible: hovered || visualFocus
                ToolTip.delay: 400
                ToolTip.text: modelData.nicks.join(", ")
                onClicked: row.reactionToggled(modelData.emoji)

                background: Rectangle {
                    radius: height / 2
                    color: chip.mine ? Qt.rgba(chip.primary.r, chip.primary.g, chip.primary.b, 0.18)
                                     : (row.dark ? "#1E293B" : "#F1F5F9")
                    border.width: chip.visualFocus ? 2 : 1
                    border.color: chip.mine || chip.visualFocus ? chip.primary
                                                                : row.theme.colors.border
                }
                contentItem: Row {
                    id: chipRow
                    spacing: 4
                    Text {
                        Accessible.ignored: true
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.emoji
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: row.fontSize
                    }
                    Text {
                        objectName: "reactionCount"
                        Accessible.ignored: true
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.count
                        textFormat: Text.PlainText
                        font.pixelSize: row.fontSize - 2
                        font.weight: chip.mine ? Font.DemiBold : Font.Normal
                        color: chip.mine ? chip.primary : row.textColor
                    }
                }
            }
        }
    }

    // A plain-text body that stays selectable with the mouse.
    component MessageText: TextEdit {
        property string plain
        property string html
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        persistentSelection: false
        wrapMode: TextEdit.Wrap
        textFormat: html.length > 0 ? TextEdit.RichText : TextEdit.PlainText
        text: html.length > 0 ? html : plain
        font.pixelSize: row.fontSize
        Accessible.ignored: true
    }

    Component {
        id: chatBubble

        Item {
            readonly property real margin: row.compactMode ? 24 : 48
            readonly property real avatarSize: row.compactMode ? 24 : 32
            readonly property bool withAvatar: !row.isOwn && row.showAvatars
            readonly property real gap: row.compactMode ? 4 : 8
            readonly property real padH: row.compactMode ? 8 : 12
            readonly property real padV: row.compactMode ? 4 : 8
            readonly property real above: row.isFirstInGroup ? (row.compactMode ? 4 : 8) : 1
            readonly property real below: row.isLastInGroup ? (row.compactMode ? 4 : 8) : 1
            readonly property real maxBubble: width - margin - (withAvatar ? avatarSize + gap : 0) - 16

            implicitHeight: above + bubble.height + (chips.visible ? chips.height + 4 : 0) + below

            // Avatar for the first of a group; an empty slot of its width for the rest.
            Rectangle {
                id: avatar
                visible: parent.withAvatar && row.isFirstInGroup
                x: 8
                y: parent.above + bubble.height - height
                width: parent.avatarSize
                height: width
                radius: width / 2
                color: Qt.rgba(row.nickColor.r, row.nickColor.g, row.nickColor.b, 0.2)

                Label {
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    text: row.sender.length > 0 ? row.sender.charAt(0).toUpperCase() : ""
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: row.compactMode ? 10 : 12
                    color: row.nickColor
                }
            }

            Rectangle {
                id: bubble
                objectName: "bubble"
                readonly property real contentWidth: Math.max(nick.visible ? nick.implicitWidth : 0,
                                                              measure.implicitWidth + 2,
                                                              row.previewUrls.length > 0 ? 280 : 0,
                                                              row.replySender.length > 0
                                                                  ? Math.min(360, replyMeasure.implicitWidth + 24) : 0,
                                                              time.visible ? time.implicitWidth : 0)
                x: row.isOwn ? parent.width - width - 8
                             : 8 + (parent.withAvatar ? parent.avatarSize + parent.gap : 0)
                y: parent.above
                width: Math.min(parent.maxBubble, contentWidth + 2 * parent.padH)
                height: column.implicitHeight + 2 * parent.padV
                radius: 16
                color: row.isHighlighted ? row.highlightColor : row.bubbleColor
                border.width: row.isHighlighted ? 2 : 0
                border.color: "orange"

                // The sender's side has tighter corners at the ends of a group.
                Corner { visible: row.isFirstInGroup; atLeft: !row.isOwn; atTop: true }
                Corner { visible: row.isLastInGroup; atLeft: !row.isOwn; atTop: false }

                component Corner: Item {
                    property bool atLeft
                    property bool atTop
                    x: atLeft ? 0 : bubble.width - width
                    y: atTop ? 0 : bubble.height - height
                    width: 16
                    height: 16
                    clip: true
                    Rectangle {
                        x: parent.atLeft ? 0 : -16
                        y: parent.atTop ? 0 : -16
                        width: 32
                        height: 32
                        radius: 4
                        color: bubble.color
                        border.width: bubble.border.width
                        border.color: bubble.border.color
                    }
                }

                Text {
                    id: replyMeasure
                    Accessible.ignored: true
                    visible: false
                    text: row.replyText
                    textFormat: Text.PlainText
                    font.pixelSize: row.fontSize - 2
                }

                // The text's unwrapped width, which the bubble takes up to its maximum.
                Text {
                    id: measure
                    Accessible.ignored: true
                    visible: false
                    text: row.emojiHtml.length > 0 ? row.emojiHtml : row.content
                    textFormat: row.emojiHtml.length > 0 ? Text.RichText : Text.PlainText
                    font.pixelSize: row.fontSize
                }

                ColumnLayout {
                    id: column
                    x: parent.parent.padH
                    y: parent.parent.padV
                    width: bubble.width - 2 * parent.parent.padH
                    spacing: 2

                    Label {
                        id: nick
                        Accessible.ignored: true
                        visible: !row.isOwn && row.isFirstInGroup
                        text: row.sender
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.maximumWidth: column.width
                        font.pixelSize: row.fontSize - 2
                        font.weight: Font.DemiBold
                        color: row.nickColor
                    }
                    Rectangle {
                        objectName: "replyQuote"
                        visible: row.replySender.length > 0
                        Layout.fillWidth: true
                        implicitHeight: quoteColumn.implicitHeight + 8
                        radius: 6
                        color: Qt.rgba(0, 0, 0, row.dark || row.isOwn ? 0.18 : 0.06)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "In reply to " + row.replySender + ": " + row.replyText
                        Rectangle {
                            width: 3
                            height: parent.height
                            radius: 1.5
                            color: row.isOwn ? "white" : row.theme.colors.primary
                        }
                        Column {
                            id: quoteColumn
                            x: 10
                            y: 4
                            width: parent.width - 16
                            Label {
                                Accessible.ignored: true
                                width: parent.width
                                text: row.replySender
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: row.fontSize - 3
                                font.weight: Font.DemiBold
                                color: row.bubbleTextColor
                            }
                            Label {
                                Accessible.ignored: true
                                width: parent.width
                                text: row.replyText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: row.fontSize - 2
                                color: Qt.rgba(row.bubbleTextColor.r, row.bubbleTextColor.g,
                                               row.bubbleTextColor.b, 0.8)
                            }
                        }
                    }
                    MessageText {
                        id: body
                        objectName: "messageText"
                        plain: row.content
                        html: row.emojiHtml
                        Layout.fillWidth: true
                        color: row.bubbleTextColor
                        selectionColor: row.isOwn ? "#818CF8" : row.theme.colors.primary
                        selectedTextColor: "white"
                    }
                    Repeater {
                        model: row.previewUrls
                        LinkPreview {
                            required property string modelData
                            theme: row.theme
                            service: row.previewService
                            url: modelData
                            backdrop: bubble.color
                            imageViewer: row.imageViewer
                            Layout.fillWidth: true
                            Layout.preferredHeight: implicitHeight
                            Layout.topMargin: visible ? 6 : 0
                        }
                    }
                    Label {
                        id: time
                        Accessible.ignored: true
                        visible: row.showTimestamps && row.isLastInGroup
                        text: row.sending ? "Sending…" : row.timeText
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Qt.rgba(row.bubbleTextColor.r, row.bubbleTextColor.g,
                                       row.bubbleTextColor.b, row.isOwn && !row.isHighlighted ? 0.7 : 0.5)
                        Layout.alignment: Qt.AlignRight
                    }
                }
            }

            // Under the bubble, on the sender's side.
            ReactionChips {
                id: chips
                x: row.isOwn ? parent.width - width - 8 : bubble.x
                y: parent.above + bubble.height + 4
                width: parent.maxBubble
                layoutDirection: row.isOwn ? Qt.RightToLeft : Qt.LeftToRight
            }

            // A long press, or a right click on the desktop, anywhere on the row.
            TapHandler {
                acceptedButtons: Qt.LeftButton
                onLongPressed: row.longPressed()
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: row.longPressed()
            }
        }
    }

    Component {
        id: logLine

        Item {
            readonly property bool isSystem: row.look === "system"
            readonly property bool isAction: row.look === "action"
            readonly property color muted: row.isJoin
                                           ? Qt.rgba(0x22 / 255, 0xC5 / 255, 0x5E / 255, 0.8)
                                           : Qt.rgba(row.textColor.r, row.textColor.g,
                                                     row.textColor.b, 0.55)
            readonly property real pad: row.compactMode ? 1 : 3
            implicitHeight: lineRow.implicitHeight + 2 * pad

            Rectangle {
                anchors.fill: parent
                color: row.isHighlighted && !parent.isSystem ? row.highlightColor : "transparent"
            }
            RowLayout {
                id: lineRow
                x: 12
                y: parent.pad
                width: parent.width - 24
                spacing: row.compactMode ? 6 : 10

                Label {
                    objectName: "lineTime"
                    Accessible.ignored: true
                    visible: row.showTimestamps
                    text: row.sending ? "Sending…" : row.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: row.fontSize - 2
                    color: Qt.rgba(row.textColor.r, row.textColor.g, row.textColor.b, 0.5)
                    Layout.preferredWidth: row.timeColumnWidth
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                }
                Item {
                    Layout.preferredWidth: row.nickColumnWidth
                    Layout.preferredHeight: nickLabel.implicitHeight
                    Layout.alignment: Qt.AlignTop
                    Icon {
                        visible: lineRow.parent.isSystem
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.systemIcon
                        size: 14
                        color: lineRow.parent.muted
                    }
                    Label {
                        id: nickLabel
                        objectName: "lineNick"
                        Accessible.ignored: true
                        visible: !lineRow.parent.isSystem
                        width: parent.width
                        text: lineRow.parent.isAction ? "* " + row.sender : row.sender
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideRight
                        font.pixelSize: row.fontSize
                        font.weight: Font.DemiBold
                        color: row.nickColor
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    MessageText {
                        objectName: "messageText"
                        plain: lineRow.parent.isSystem ? row.systemText : row.content
                        html: lineRow.parent.isSystem ? "" : row.emojiHtml
                        font.italic: lineRow.parent.isSystem || lineRow.parent.isAction
                        font.pixelSize: lineRow.parent.isSystem ? row.fontSize - 1 : row.fontSize
                        color: lineRow.parent.isSystem ? lineRow.parent.muted : row.textColor
                        selectionColor: row.theme.colors.primary
                        selectedTextColor: "white"
                        Layout.fillWidth: true
                    }
                    JoinButton {
                        visible: lineRow.parent.isSystem && row.inviteChannel.length > 0
                        Layout.alignment: Qt.AlignLeft
                    }
                    ReactionChips {
                        Layout.fillWidth: true
                    }
                    Repeater {
                        model: row.previewUrls
                        LinkPreview {
                            required property string modelData
                            theme: row.theme
                            service: row.previewService
                            url: modelData
                            backdrop: row.theme.colors.background
                            imageViewer: row.imageViewer
                            Layout.maximumWidth: 420
                            Layout.fillWidth: true
                            Layout.preferredHeight: implicitHeight
                        }
                    }
                }
            }
            TapHandler {
                enabled: !parent.isSystem
                acceptedButtons: Qt.LeftButton
                onLongPressed: row.longPressed()
            }
            TapHandler {
                enabled: !parent.isSystem
                acceptedButtons: Qt.RightButton
                onTapped: row.longPressed()
            }
        }
    }

    Component {
        id: actionLine

        Item {
            implicitHeight: actionRow.implicitHeight + 8
                            + (actionChips.visible ? actionChips.height + 4 : 0)

            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 2
                anchors.bottomMargin: 2
                radius: 8
                color: row.isHighlighted ? row.highlightColor : "transparent"
            }
            RowLayout {
                id: actionRow
                x: 16
                y: 4
                width: parent.width - 32
                spacing: 4

                Label {
                    Accessible.ignored: true
                    text: "* " + row.sender
                    textFormat: Text.PlainText
                    font.pixelSize: row.fontSize
                    font.weight: Font.Medium
                    color: row.nickColor
                    Layout.alignment: Qt.AlignTop
                }
                MessageText {
                    id: actionText
                    objectName: "messageText"
                    plain: row.content
                    html: row.emojiHtml
                    font.italic: true
                    color: row.textColor
                    Layout.fillWidth: true
                    Layout.maximumWidth: actionMeasure.implicitWidth + 4
                }
                Text {
                    id: actionMeasure
                    Accessible.ignored: true
                    visible: false
                    text: row.emojiHtml.length > 0 ? row.emojiHtml : row.content
                    textFormat: row.emojiHtml.length > 0 ? Text.RichText : Text.PlainText
                    font.pixelSize: row.fontSize
                    font.italic: true
                }
                Label {
                    Accessible.ignored: true
                    visible: row.showTimestamps
                    text: row.sending ? "Sending…" : row.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Qt.rgba(row.textColor.r, row.textColor.g, row.textColor.b, 0.5)
                    Layout.alignment: Qt.AlignVCenter
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            ReactionChips {
                id: actionChips
                x: actionRow.x
                y: actionRow.y + actionRow.implicitHeight + 4
                width: actionRow.width
            }
        }
    }

    Component {
        id: systemLine

        Item {
            readonly property color tone: row.isJoin ? Qt.rgba(0x22 / 255, 0xC5 / 255, 0x5E / 255, 0.7)
                                                     : Qt.rgba(row.textColor.r, row.textColor.g,
                                                               row.textColor.b, 0.5)
            implicitHeight: systemRow.implicitHeight + 8

            RowLayout {
                id: systemRow
                anchors.horizontalCenter: parent.horizontalCenter
                y: 4
                width: Math.min(implicitWidth, parent.width - 32)
                spacing: 6

                Icon {
                    name: row.systemIcon
                    size: 14
                    color: parent.parent.tone
                }
                Label {
                    Accessible.ignored: true
                    text: row.systemText
                    textFormat: Text.PlainText
                    font.italic: true
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    color: parent.parent.tone
                    Layout.fillWidth: true
                }
                JoinButton {}
                Label {
                    Accessible.ignored: true
                    visible: row.showTimestamps
                    text: row.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: parent.parent.tone
                    Layout.leftMargin: 2
                }
            }
        }
    }

    Component {
        id: errorLine

        Item {
            implicitHeight: box.height + 8

            Rectangle {
                id: box
                x: 16
                y: 4
                width: parent.width - 32
                height: errorRow.implicitHeight + 16
                radius: 8
                color: Qt.rgba(row.theme.colors.error.r, row.theme.colors.error.g,
                               row.theme.colors.error.b, 0.1)
                border.width: 1
                border.color: Qt.rgba(row.theme.colors.error.r, row.theme.colors.error.g,
                                      row.theme.colors.error.b, 0.3)

                RowLayout {
                    id: errorRow
                    x: 12
                    y: 8
                    width: parent.width - 24
                    spacing: 8

                    Icon {
                        name: "error_outline"
                        size: 18
                        color: row.theme.colors.error
                    }
                    Label {
                        Accessible.ignored: true
                        text: row.content
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: row.theme.colors.error
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
