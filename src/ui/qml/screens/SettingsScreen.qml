import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Parlo

// Every preference in five sections; each change is stored at once.
Page {
    id: screen

    required property AppState app
    readonly property SettingsViewModel settings: app.settings
    readonly property ThemeController theme: app.theme
    // A page of the wide window, closed back to the conversations.
    property bool closable: false
    // The desktop shows a tray icon for us.
    property bool trayAvailable: false

    signal closeRequested

    Accessible.name: "Settings"
    background: Rectangle {
        color: screen.theme.colors.background
        Behavior on color { ColorAnimation { duration: screen.theme.transitionMs } }
    }
    header: AppBar {
        theme: screen.theme
        title: "Settings"

        ToolButton {
            objectName: "settingsClose"
            visible: screen.closable
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Close Settings"
            Accessible.onPressAction: clicked()
            ToolTip.visible: hovered
            ToolTip.text: "Close"
            contentItem: Icon { name: "close"; color: screen.theme.colors.onBackground }
            onClicked: screen.closeRequested()
        }
    }

    Flickable {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(list.width, 760)
            x: (list.width - width) / 2
            spacing: 0

            SectionHeader { theme: screen.theme; text: "Appearance" }
            SettingsRow {
                objectName: "themeRow"
                theme: screen.theme
                iconName: "palette"
                title: "Theme"
                subtitle: screen.settings.themeModeLabel
                onClicked: themeDialog.open()
            }
            SettingsRow {
                objectName: "fontSizeRow"
                theme: screen.theme
                iconName: "format_size"
                title: "Font Size"
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
                bottomPadding: 0
            }
            Slider {
                id: fontSlider
                objectName: "fontSizeSlider"
                Layout.fillWidth: true
                Layout.leftMargin: 48
                Layout.rightMargin: 8
                from: screen.settings.minFontSize
                to: screen.settings.maxFontSize
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: screen.settings.fontSize
                Accessible.name: "Font Size"
                // The range as the accessibility interface reads it.
                readonly property real minimumValue: from
                readonly property real maximumValue: to
                // Every step is stored, not only where the drag ends; also a value set
                // through the accessibility interface.
                onValueChanged: {
                    if (value !== screen.settings.fontSize)
                        screen.settings.setFontSize(value)
                }

                ToolTip {
                    parent: fontSlider.handle
                    visible: fontSlider.pressed
                    text: screen.settings.fontSizeLabel(fontSlider.value)
                }
            }
            SettingsSwitchRow {
                theme: screen.theme
                iconName: "access_time"
                title: "Show Timestamps"
                isOn: screen.settings.showTimestamps
                onSwitched: value => screen.settings.setShowTimestamps(value)
            }
            SettingsRow {
                objectName: "timestampFormatRow"
                visible: screen.settings.showTimestamps
                theme: screen.theme
                iconName: "schedule"
                title: "Timestamp Format"
                subtitle: screen.settings.timestampFormat
                onClicked: timestampDialog.open()
            }
            SettingsSwitchRow {
                theme: screen.theme
                iconName: "login"
                title: "Show Join/Part Messages"
                isOn: screen.settings.showJoinPart
                onSwitched: value => screen.settings.setShowJoinPart(value)
            }
            SettingsSwitchRow {
                theme: screen.theme
                iconName: "account_circle"
                title: "Show Avatars"
                isOn: screen.settings.showAvatars
                onSwitched: value => screen.settings.setShowAvatars(value)
            }
            SettingsRow {
                objectName: "messageStyleRow"
                theme: screen.theme
                iconName: "view_agenda"
                title: "Message Style"
                subtitle: screen.settings.messageStyle === "lines" ? "Lines" : "Bubbles"
                onClicked: messageStyleDialog.open()
            }
            SettingsSwitchRow {
                objectName: "compactModeRow"
                theme: screen.theme
                iconName: "density_small"
                title: "Compact Mode"
                isOn: screen.settings.compactMode
                onSwitched: value => screen.settings.setCompactMode(value)
            }

            SectionHeader { theme: screen.theme; text: "Chat" }
            SettingsSwitchRow {
                objectName: "enterSendsRow"
                theme: screen.theme
                iconName: "keyboard_return"
                title: "Enter sends message"
                isOn: screen.settings.enterSends
                onSwitched: value => screen.settings.setEnterSends(value)
            }
            SettingsSwitchRow {
                objectName: "sendTypingRow"
                theme: screen.theme
                iconName: "keyboard"
                title: "Let others see when I am typing"
                isOn: screen.settings.sendTypingNotifications
                onSwitched: value => screen.settings.setSendTypingNotifications(value)
            }
            SettingsSwitchRow {
                objectName: "keepRunningRow"
                // Only where closing can leave the app in a tray.
                visible: screen.trayAvailable
                theme: screen.theme
                iconName: "input"
                title: "Keep running in the background when closed"
                isOn: screen.settings.keepRunningInBackground
                onSwitched: value => screen.settings.setKeepRunningInBackground(value)
            }

            SectionHeader { theme: screen.theme; text: "Notifications" }
            SettingsSwitchRow {
                objectName: "notificationsRow"
                theme: screen.theme
                iconName: "notifications"
                title: "Enable Notifications"
                isOn: screen.settings.notificationsEnabled
                onSwitched: value => screen.settings.setNotificationsEnabled(value)
            }
            SettingsSwitchRow {
                objectName: "notifyOnMentionRow"
                enabled: screen.settings.notificationsEnabled
                theme: screen.theme
                iconName: "alternate_email"
                title: "Notify on Mention"
                isOn: screen.settings.notifyOnMention
                onSwitched: value => screen.settings.setNotifyOnMention(value)
            }
            SettingsSwitchRow {
                enabled: screen.settings.notificationsEnabled
                theme: screen.theme
                iconName: "message"
                title: "Notify on Private Message"
                isOn: screen.settings.notifyOnPrivateMessage
                onSwitched: value => screen.settings.setNotifyOnPrivateMessage(value)
            }
            SettingsSwitchRow {
                enabled: screen.settings.notificationsEnabled
                theme: screen.theme
                iconName: "volume_up"
                title: "Sound"
                isOn: screen.settings.soundEnabled
                onSwitched: value => screen.settings.setSoundEnabled(value)
            }
            SettingsSwitchRow {
                enabled: screen.settings.notificationsEnabled
                theme: screen.theme
                iconName: "vibration"
                title: "Vibrate"
                isOn: screen.settings.vibrateEnabled
                onSwitched: value => screen.settings.setVibrateEnabled(value)
            }
            SettingsRow {
                objectName: "highlightWordsRow"
                theme: screen.theme
                iconName: "highlight"
                title: "Highlight Words"
                subtitle: screen.settings.highlightWordsText
                onClicked: highlightDialog.open()
            }

            SectionHeader { theme: screen.theme; text: "Default Identity" }
            SettingsRow {
                objectName: "defaultNicknameRow"
                theme: screen.theme
                iconName: "person"
                title: "Default Nickname"
                subtitle: screen.settings.valueOrNotSet(screen.settings.defaultNickname)
                onClicked: textDialog.edit(title, screen.settings.defaultNickname,
                                           text => screen.settings.setDefaultNickname(text))
            }
            SettingsRow {
                theme: screen.theme
                iconName: "alternate_email"
                title: "Default Username"
                subtitle: screen.settings.valueOrNotSet(screen.settings.defaultUsername)
                onClicked: textDialog.edit(title, screen.settings.defaultUsername,
                                           text => screen.settings.setDefaultUsername(text))
            }
            SettingsRow {
                theme: screen.theme
                iconName: "badge"
                title: "Default Real Name"
                subtitle: screen.settings.valueOrNotSet(screen.settings.defaultRealname)
                onClicked: textDialog.edit(title, screen.settings.defaultRealname,
                                           text => screen.settings.setDefaultRealname(text))
            }

            SectionHeader { theme: screen.theme; text: "Data" }
            SettingsRow {
                objectName: "clearAllRow"
                theme: screen.theme
                iconName: "delete_sweep"
                title: "Clear All Messages"
                subtitle: "Delete all stored chat history"
                onClicked: clearDialog.open()
            }

            SectionHeader { theme: screen.theme; text: "About" }
            SettingsRow {
                theme: screen.theme
                iconName: "info"
                title: "Parlo"
                subtitle: screen.settings.versionText
                hoverEnabled: false
                down: false
            }
            SettingsRow {
                theme: screen.theme
                iconName: "code"
                title: "Source Code"
                subtitle: "View on GitHub"
                onClicked: screen.settings.openSourceCode()
            }
        }
    }

    ChoiceDialog {
        id: themeDialog
        objectName: "themeDialog"
        theme: screen.theme
        title: "Theme"
        options: screen.settings.themeModeLabels.map(label => ({ title: label }))
        selectedIndex: screen.settings.themeMode
        onChosen: index => screen.settings.setThemeMode(index)
    }

    ChoiceDialog {
        id: timestampDialog
        objectName: "timestampDialog"
        theme: screen.theme
        title: "Timestamp Format"
        options: screen.settings.timestampOptions.map(
                     option => ({ title: option.label, subtitle: option.pattern }))
        selectedIndex: screen.settings.timestampOptionIndex
        onChosen: index => screen.settings.setTimestampFormat(
                      screen.settings.timestampOptions[index].pattern)
    }

    ChoiceDialog {
        id: messageStyleDialog
        objectName: "messageStyleDialog"
        theme: screen.theme
        title: "Message Style"
        options: [{ title: "Bubbles", subtitle: "Chat bubbles, grouped by sender" },
                  { title: "Lines", subtitle: "One line per message: time, nick, text" }]
        selectedIndex: screen.settings.messageStyle === "lines" ? 1 : 0
        onChosen: index => screen.settings.setMessageStyle(index === 1 ? "lines" : "bubbles")
    }

    HighlightWordsDialog {
        id: highlightDialog
        objectName: "highlightDialog"
        theme: screen.theme
        settings: screen.settings
    }

    TextEditDialog {
        id: textDialog
        objectName: "textDialog"

        // The setter of the row being edited.
        property var store: null

        function edit(title, value, save) {
            textDialog.title = title
            textDialog.value = value
            textDialog.store = save
            open()
        }

        theme: screen.theme
        onSaved: text => store(text)
    }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        title: "Clear All Messages"
        modal: true
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        Material.background: screen.theme.colors.surface
        anchors.centerIn: Overlay.overlay
        // Both widths come from the screen alone: a wrapped text's height must not feed back
        // into the dialog's size.
        readonly property real fittedWidth: Math.max(280, Math.min(440, screen.width - 32))
        width: fittedWidth
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        Text {
            width: clearDialog.fittedWidth - clearDialog.leftPadding - clearDialog.rightPadding
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: screen.theme.colors.onBackground
            text: "Are you sure you want to delete all stored chat messages? This will clear the entire message history and cannot be undone."
        }

        footer: DialogButtonBox {
            Button {
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Accessible.name: "Cancel"
                Accessible.onPressAction: clicked()
            }
            Button {
                objectName: "clearAllButton"
                text: "Clear All"
                flat: true
                Material.foreground: screen.theme.colors.error
                Accessible.name: "Clear All"
                Accessible.onPressAction: clicked()
                onClicked: screen.settings.clearAllMessages()
            }
        }
    }

    Connections {
        target: screen.settings
        function onAllMessagesCleared() {
            clearDialog.close()
            snackBar.show("All messages cleared")
        }
    }

    SnackBar {
        id: snackBar
        objectName: "snackBar"
        theme: screen.theme
    }
}
