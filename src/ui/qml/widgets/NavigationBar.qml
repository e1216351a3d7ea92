import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Parlo

// The bottom navigation bar: three destinations, labels always shown.
Rectangle {
    id: bar

    required property ThemeController theme
    required property var destinations // [{label, icon, selectedIcon, badge}]
    property int currentIndex: 0
    signal selected(int index)

    implicitHeight: 65
    color: theme.colors.navigationBar
    Behavior on color { ColorAnimation { duration: bar.theme.transitionMs } }
    Accessible.role: Accessible.PageTabList

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: bar.theme.colors.border
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: bar.destinations

            // A tab button as such: other buttons are reported as push buttons whatever role
            // they are given.
            delegate: T.TabButton {
                id: destination

                required property var modelData
                required property int index
                readonly property bool current: index === bar.currentIndex

                Layout.fillWidth: true
                Layout.fillHeight: true
                focusPolicy: Qt.TabFocus
                checkable: false
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.description: modelData.badge ? modelData.badge + " unread" : ""
                Accessible.selected: current
                Accessible.onPressAction: destination.clicked()
                onClicked: bar.selected(index)

                contentItem: Item {
                    Rectangle {
                        id: indicator
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 8
                        width: 64
                        height: 32
                        radius: 16
                        color: destination.current ? bar.theme.colors.navigationIndicator
                                                   : "transparent"
                        border.width: destination.visualFocus ? 2 : 0
                        border.color: bar.theme.colors.primary

                        Icon {
                            anchors.centerIn: parent
                            name: destination.current ? destination.modelData.selectedIcon
                                                      : destination.modelData.icon
                            color: destination.current ? bar.theme.colors.primary
                                                       : bar.theme.colors.onBackgroundMuted
                        }
                        Rectangle {
                            objectName: "badge"
                            visible: !!destination.modelData.badge
                            x: parent.width / 2 + 4
                            y: 0
                            height: 16
                            width: Math.max(16, badgeText.implicitWidth + 8)
                            radius: 8
                            color: bar.theme.colors.alert

                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: destination.modelData.badge || ""
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 11
                                font.bold: true
                            }
                        }
                    }
                    Label {
                        anchors.top: indicator.bottom
                        anchors.topMargin: 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: destination.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: destination.current ? Font.DemiBold : Font.Normal
                        color: destination.current ? bar.theme.colors.onBackground
                                                   : bar.theme.colors.onBackgroundMuted
                    }
                }
            }
        }
    }
}
