import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// A channel's members as a bottom sheet over the chat: grouped by rank and searchable. A tap
// (or a right click) on a member closes the sheet, then reports the member.
Popup {
    id: sheet

    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name = "Members"

    property ThemeController theme
    // A snapshot the owner fills before open(); the sheet only drives its search.
    property MemberListModel model
    // The model's member(row) map.
    signal userTapped(var member)

    // Of the window's height; the handle moves it between the two limits.
    property real heightFraction: 0.6
    readonly property real minHeightFraction: 0.3
    readonly property real maxHeightFraction: 0.9
    // 0 when hidden below the window, 1 when fully up.
    property real slide: 1

    readonly property color awayColor: "#F59E0B"
    readonly property color presentColor: "#22C55E"

    function withAlpha(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    function report(row) {
        // One report per showing, whatever else is clicked while the sheet slides away.
        if (internal.leaving)
            return
        // Read first: once down, the sheet empties the search, which renumbers the rows.
        const member = model.member(row)
        close()
        userTapped(member)
    }

    function resetSearch() {
        search.clear()
        if (model)
            model.searchQuery = ""
    }

    parent: Overlay.overlay
    x: 0
    y: parent ? parent.height - height * slide : 0
    width: parent ? parent.width : 0
    height: parent ? Math.round(parent.height * heightFraction) : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: theme.colors.surface
    // Modal, but the chat stays in full view behind it.
    Overlay.modal: Rectangle {
        color: "transparent"
    }

    onAboutToShow: {
        internal.leaving = false
        heightFraction = 0.6
        resetSearch()
        list.positionViewAtBeginning()
    }
    onAboutToHide: internal.leaving = true
    onOpened: search.forceActiveFocus()
    onClosed: resetSearch()

    QtObject {
        id: internal
        property bool leaving: false
    }

    enter: Transition {
        NumberAnimation {
            property: "slide"
            from: 0
            to: 1
            duration: sheet.theme.transitionMs
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "slide"
            from: 1
            to: 0
            duration: sheet.theme.transitionMs
            easing.type: Easing.InCubic
        }
    }

    // Rounded at the top only: the lower corners hang below the clip.
    background: Item {
        clip: true

        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -radius
            radius: 16
            color: sheet.theme.colors.surface
            border.color: sheet.theme.colors.border
            border.width: 1
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: "Members"

        Item {
            id: handle
            objectName: "dragHandle"
            Layout.fillWidth: true
            Layout.preferredHeight: 22
            Accessible.role: Accessible.Grip
            Accessible.name: "Resize members sheet"

            Rectangle {
                anchors.centerIn: parent
                width: 36
                height: 4
                radius: 2
                color: sheet.withAlpha(sheet.theme.colors.onBackgroundMuted, 0.4)
            }

            MouseArea {
                property real startY
                property real startHeight

                anchors.fill: parent
                cursorShape: Qt.SizeVerCursor
                preventStealing: true
                // In window coordinates: the handle itself moves with the sheet's top.
                onPressed: mouse => {
                    startY = mapToItem(null, mouse.x, mouse.y).y
                    startHeight = sheet.height
                }
                onPositionChanged: mouse => {
                    if (!sheet.parent || sheet.parent.height <= 0)
                        return
                    const dy = mapToItem(null, mouse.x, mouse.y).y - startY
                    const fraction = (startHeight - dy) / sheet.parent.height
                    sheet.heightFraction = Math.max(sheet.minHeightFraction,
                                                    Math.min(sheet.maxHeightFraction, fraction))
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            spacing: 8

            Icon {
                name: "group"
                size: 22
                color: sheet.theme.colors.onBackground
            }
            Label {
                text: "Members"
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: sheet.theme.colors.onBackground
                SpokenAs {}
            }
            Rectangle {
                objectName: "countBadge"
                readonly property int count: sheet.model ? sheet.model.totalCount : 0

                implicitWidth: Math.max(implicitHeight, countLabel.implicitWidth + 14)
                implicitHeight: 22
                radius: height / 2
                color: sheet.withAlpha(sheet.theme.colors.primary, 0.15)
                Accessible.role: Accessible.StaticText
                Accessible.name: count === 1 ? "1 member" : count + " members"

                Label {
                    id: countLabel
                    objectName: "countLabel"
                    anchors.centerIn: parent
                    text: parent.count
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: sheet.theme.colors.primary
                }
            }
            Item {
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "closeButton"
                Accessible.name: "Close"
                Accessible.onPressAction: clicked()
                onClicked: sheet.close()

                contentItem: Icon {
                    name: "close"
                    color: sheet.theme.colors.onBackground
                }
            }
        }

        TextField {
            id: search
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 12
            leftPadding: 44
            rightPadding: clear.visible ? 44 : 16
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            placeholderText: "Search members..."
            placeholderTextColor: sheet.theme.colors.onBackgroundMuted
            color: sheet.theme.colors.onBackground
            Accessible.name: "Search members"
            onTextChanged: {
                if (sheet.model)
                    sheet.model.searchQuery = text
            }

            background: Rectangle {
                implicitHeight: 44
                radius: 12
                color: sheet.theme.colors.inputFill
                border.width: search.activeFocus ? 2 : 1
                border.color: search.activeFocus ? sheet.theme.colors.primary
                                                 : sheet.theme.colors.inputBorder
            }

            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: sheet.theme.colors.onBackgroundMuted
            }
            ToolButton {
                id: clear
                objectName: "clearButton"
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                visible: search.text.length > 0
                focusPolicy: Qt.NoFocus
                Accessible.name: "Clear search"
                Accessible.onPressAction: clicked()
                onClicked: {
                    search.clear()
                    search.forceActiveFocus()
                }

                contentItem: Icon {
                    name: "close"
                    size: 18
                    color: sheet.theme.colors.onBackgroundMuted
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: sheet.theme.colors.border
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            readonly property bool empty: !sheet.model || sheet.model.filteredCount === 0

            ColumnLayout {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: parent.empty
                spacing: 8

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "search_off"
                    size: 48
                    color: sheet.theme.colors.onBackgroundMuted
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "No members found"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: sheet.theme.colors.onBackgroundMuted
                    Accessible.name: text
                }
            }

            NavigableList {
                id: list
                onMenuRequested: index => sheet.report(index)
                objectName: "memberList"
                anchors.fill: parent
                visible: !parent.empty
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.model
                Accessible.role: Accessible.List
                Accessible.name: "Members"
                ScrollBar.vertical: ScrollBar {}

                section.property: "section"
                section.criteria: ViewSection.FullString
                section.delegate: Label {
                    required property string section

                    width: list.width
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 14
                    bottomPadding: 4
                    text: section
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: sheet.theme.colors.onBackgroundMuted
                    SpokenAs {}
                }

                footer: Item {
                    width: list.width
                    height: 24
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
                    required property string initial
                    required property string detail
                    required property string account

                    objectName: "member" + index
                    width: list.width
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 8
                    bottomPadding: 8
                    Accessible.name: ScreenReaderText.memberRow(nick, prefix, isAway, account)
                    Accessible.onPressAction: clicked()
                    // A row given the focus from elsewhere (a screen reader) scrolls into view.
                    onActiveFocusChanged: {
                        if (activeFocus)
                            ListView.view.positionViewAtIndex(index, ListView.Contain)
                    }
                    onClicked: sheet.report(index)

                    // The desktop's context click opens the same member actions. A TapHandler
                    // here reports twice inside a popup (Qt 6.4).
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: sheet.report(row.index)
                    }

                    contentItem: RowLayout {
                        spacing: 12

                        Item {
                            implicitWidth: 36
                            implicitHeight: 36

                            Rectangle {
                                anchors.fill: parent
                                radius: 18
                                color: sheet.withAlpha(row.nickColor, 0.2)

                                Label {
                                    anchors.centerIn: parent
                                    text: row.initial
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    font.bold: true
                                    color: row.nickColor
                                }
                            }
                            Rectangle {
                                objectName: "presence"
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                width: 10
                                height: 10
                                radius: 5
                                color: row.isAway ? sheet.awayColor : sheet.presentColor
                                // Cut out of the avatar by the sheet's own colour.
                                border.width: 2
                                border.color: sheet.theme.colors.surface
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 0

                                Label {
                                    visible: row.prefix !== ""
                                    text: row.prefix
                                    textFormat: Text.PlainText
                                    font.pixelSize: 15
                                    font.bold: true
                                    color: row.prefixColor
                                }
                                Label {
                                    objectName: "nickLabel"
                                    Layout.fillWidth: true
                                    text: row.nick
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    wrapMode: Text.NoWrap
                                    font.pixelSize: 15
                                    font.weight: row.isOwn ? Font.DemiBold : Font.Normal
                                    color: row.isOwn ? sheet.theme.colors.primary
                                                     : row.isAway
                                                       ? sheet.withAlpha(sheet.theme.colors.onBackground, 0.5)
                                                       : sheet.theme.colors.onBackground
                                }
                            }
                            Label {
                                objectName: "detailLabel"
                                Layout.fillWidth: true
                                visible: row.detail !== ""
                                text: row.detail
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                wrapMode: Text.NoWrap
                                font.pixelSize: 12
                                color: sheet.theme.colors.onBackgroundMuted
                            }
                        }

                        Rectangle {
                            objectName: "awayChip"
                            visible: row.isAway
                            implicitWidth: awayLabel.implicitWidth + 14
                            implicitHeight: 20
                            radius: 10
                            color: sheet.withAlpha(sheet.theme.colors.onBackgroundMuted, 0.15)

                            Label {
                                id: awayLabel
                                anchors.centerIn: parent
                                text: "Away"
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: sheet.theme.colors.onBackgroundMuted
                            }
                        }
                    }
                }
            }
        }
    }
}
