import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// A channel's members beside the messages in the wide window: grouped by rank, read again
// when the channel changes. A click (or a right click) on a member reports it.
Pane {
    id: pane

    required property ThemeController theme
    // A snapshot the owner replaces when the channel's members change.
    property MemberListModel model
    readonly property alias list: list
    signal memberTapped(var member)

    function _alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    padding: 0
    Accessible.role: Accessible.Pane
    Accessible.name: "Members"
    background: Rectangle {
        color: pane.theme.colors.surface
        Rectangle {
            width: 1
            height: parent.height
            color: pane.theme.colors.border
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 1
        spacing: 0

        Label {
            objectName: "memberPaneTitle"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            leftPadding: 14
            verticalAlignment: Text.AlignVCenter
            readonly property int total: pane.model ? pane.model.totalCount : 0
            text: total === 1 ? "1 member" : total + " members"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: pane.theme.colors.onBackgroundMuted
            SpokenAs {}
        }

        ListView {
            id: list
            objectName: "memberPaneList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: pane.model
            property bool ownFocusRing: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: "Members"
            ScrollBar.vertical: ScrollBar { }
            Keys.onReturnPressed: if (currentIndex >= 0) pane.memberTapped(pane.model.member(currentIndex))
            Keys.onMenuPressed: if (currentIndex >= 0) pane.memberTapped(pane.model.member(currentIndex))

            section.property: "section"
            section.criteria: ViewSection.FullString
            section.delegate: Label {
                required property string section
                width: list.width
                leftPadding: 14
                topPadding: 10
                bottomPadding: 2
                text: section
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
                color: pane.theme.colors.onBackgroundMuted
                SpokenAs {}
            }

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string nick
                required property string prefix
                required property color prefixColor
                required property bool isAway
                required property bool isOwn
                required property color nickColor
                required property string detail
                required property string account

                objectName: "paneMember_" + nick
                width: list.width
                height: 28
                leftPadding: 14
                rightPadding: 8
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.ListItem
                Accessible.name: ScreenReaderText.memberRow(nick, prefix, isAway, account)
                // No room for a second line here: the account shows while the pointer rests.
                ToolTip.visible: hovered && detail !== ""
                ToolTip.delay: 600
                ToolTip.text: detail
                Accessible.onPressAction: clicked()
                // A row given the focus from elsewhere (a screen reader) scrolls into view.
                onActiveFocusChanged: {
                    if (activeFocus)
                        ListView.view.positionViewAtIndex(index, ListView.Contain)
                }
                onClicked: {
                    list.currentIndex = index
                    pane.memberTapped(pane.model.member(index))
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: pane.memberTapped(pane.model.member(row.index))
                }
                background: Rectangle {
                    color: row.hovered ? pane._alpha(pane.theme.colors.onBackground, 0.06) : "transparent"
                    border.width: list.activeFocus && row.ListView.isCurrentItem ? 2 : 0
                    border.color: pane.theme.colors.primary
                    radius: 4
                }
                contentItem: RowLayout {
                    spacing: 0
                    Label {
                        Layout.preferredWidth: 12
                        text: row.prefix
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.bold: true
                        color: row.prefixColor
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.nick
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: row.isOwn ? Font.DemiBold : Font.Normal
                        color: row.isAway ? pane._alpha(row.nickColor, 0.5) : row.nickColor
                    }
                }
            }
        }
    }
}
