import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Parlo

// The add and the edit server form in one sheet; editing hides Quick Setup. The rules live
// in ServerFormController.
Popup {
    id: sheet

    required property AppState app
    readonly property ThemeController theme: app.theme
    // Empty: adding a new server.
    property string serverId: ""
    readonly property bool editing: serverId !== ""
    property int selectedPreset: -1
    property bool useSsl: true
    property bool autoConnect: false
    property bool autoReconnect: true
    property bool showAdvanced: false
    // SASL by a client certificate instead of the password.
    property bool certificateLogin: false
    property var errors: ({})
    // {fingerprint, error} of the chosen certificate file, read again as its path changes.
    readonly property var certificate: certificateLogin && certificateField.text.trim() !== ""
                                       ? controller.certificateInfo(certificateField.text)
                                       : ({})

    // {id, name} of a new server, or {name} of an edited one.
    signal added(string serverId, string name)
    signal updated(string name)

    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name
                           = Qt.binding(() => sheet.editing ? "Edit Server" : "Add Server")

    function openForAdd() {
        serverId = ""
        _fill(controller.addDefaults())
        open()
    }

    function openForEdit(id) {
        serverId = id
        _fill(controller.editValues(id))
        controller.fillSecrets(id, passwordField.input, saslPasswordField.input, nickservField.input)
        open()
    }

    function _fill(values) {
        selectedPreset = -1
        showAdvanced = false
        errors = ({})
        nameField.text = values.name || ""
        hostField.text = values.host || ""
        portField.text = values.port || ""
        nicknameField.text = values.nickname || ""
        usernameField.text = values.username || ""
        realnameField.text = values.realname || ""
        saslUsernameField.text = values.saslUsername || ""
        certificateLogin = values.certificateLogin === true
        certificateField.text = values.certificatePath || ""
        channelsField.text = values.channels || ""
        useSsl = values.useSsl !== false
        autoConnect = values.autoConnect === true
        autoReconnect = values.autoReconnect !== false
        flick.contentY = 0
    }

    function _form() {
        return {
            name: nameField.text, host: hostField.text, port: portField.text,
            nickname: nicknameField.text, username: usernameField.text,
            realname: realnameField.text, password: passwordField.text,
            saslUsername: saslUsernameField.text, saslPassword: saslPasswordField.text,
            certificateLogin: certificateLogin, certificatePath: certificateField.text,
            nickservPassword: nickservField.text, channels: channelsField.text,
            useSsl: useSsl, autoConnect: autoConnect, autoReconnect: autoReconnect
        }
    }

    function _setSsl(on) {
        useSsl = on
        portField.text = controller.swapPort(portField.text, on)
    }

    function _choosePreset(index) {
        if (selectedPreset === index) {
            selectedPreset = -1
            return
        }
        selectedPreset = index
        const preset = controller.preset(index)
        nameField.text = preset.name
        hostField.text = preset.host
        portField.text = preset.port
        useSsl = preset.useSsl
    }

    function save() {
        const form = _form()
        errors = controller.validate(form)
        if (!errors.ok) {
            _focusFirstError()
            return false
        }
        if (editing) {
            const result = controller.update(serverId, form)
            close()
            if (result.id)
                updated(result.name)
        } else {
            const result = controller.add(form)
            close()
            if (result.id)
                added(result.id, result.name)
        }
        return true
    }

    // The first field in error, in the form's order, takes the focus and scrolls into view.
    function _focusFirstError() {
        const fields = [nameField, hostField, portField, nicknameField, certificateField]
        const first = fields.find(field => field.error !== "")
        if (first === certificateField)
            showAdvanced = true
        if (first)
            first.input.forceActiveFocus(Qt.OtherFocusReason)
    }

    onAboutToShow: nameField.input.forceActiveFocus(Qt.OtherFocusReason)

    ServerFormController {
        id: controller
        app: sheet.app
    }

    FileDialog {
        id: certificateDialog
        objectName: "certificateDialog"
        title: "Choose a Client Certificate"
        fileMode: FileDialog.OpenFile
        nameFilters: ["PEM files (*.pem *.crt *.key)", "All files (*)"]
        onAccepted: certificateField.text = controller.localPath(selectedFile)
    }

    // The secrets leave with the sheet.
    onClosed: {
        passwordField.text = ""
        saslPasswordField.text = ""
        nickservField.text = ""
    }

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 640) : 640
    height: parent ? parent.height * 0.9 : 600
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: theme.colors.surface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    background: Rectangle {
        color: sheet.theme.colors.surface
        radius: 16
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            width: 32
            height: 4
            radius: 2
            color: sheet.theme.colors.onBackgroundMuted
            opacity: 0.4
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 8
            Label {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                text: sheet.editing ? "Edit Server" : "Add Server"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: sheet.theme.colors.onBackground
                SpokenAs {}
            }
            ToolButton {
                objectName: "sheetClose"
                Accessible.name: "Close"
                Accessible.onPressAction: clicked()
                contentItem: Icon { name: "close"; color: sheet.theme.colors.onBackground }
                onClicked: sheet.close()
            }
        }

        Flickable {
            id: flick
            objectName: "formFlick"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            ColumnLayout {
                id: form
                x: 24
                width: flick.width - 48
                spacing: 12

                SectionHeader {
                    theme: sheet.theme
                    visible: !sheet.editing
                    leftPadding: 0
                    text: "Quick Setup"
                }
                Flow {
                    objectName: "presets"
                    visible: !sheet.editing
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: controller.presets
                        delegate: Button {
                            required property var modelData
                            required property int index
                            objectName: "preset" + index
                            readonly property bool selected: sheet.selectedPreset === index
                            checkable: false
                            flat: !selected
                            highlighted: selected
                            text: modelData.name
                            Accessible.name: modelData.name
                            Accessible.onPressAction: clicked()
                            Accessible.checked: selected
                            background: Rectangle {
                                implicitHeight: 32
                                radius: 8
                                color: parent.selected ? Qt.rgba(sheet.theme.colors.primary.r,
                                                                 sheet.theme.colors.primary.g,
                                                                 sheet.theme.colors.primary.b, 0.18)
                                                       : "transparent"
                                border.color: parent.selected ? sheet.theme.colors.primary
                                                              : sheet.theme.colors.inputBorder
                            }
                            contentItem: Label {
                                text: parent.text
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                color: sheet.theme.colors.onBackground
                            }
                            onClicked: sheet._choosePreset(index)
                        }
                    }
                }

                ServerFormField {
                    id: nameField
                    objectName: "nameField"
                    theme: sheet.theme
                    label: "Server Name"
                    iconName: "label"
                    hint: "e.g., Libera.Chat"
                    error: sheet.errors.name || ""
                    onAccepted: sheet.save()
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ServerFormField {
                        id: hostField
                        objectName: "hostField"
                        Layout.fillWidth: false
                        Layout.preferredWidth: (form.width - 12) * 2 / 3
                        theme: sheet.theme
                        label: "Host"
                        iconName: "dns"
                        hint: "irc.example.org"
                        error: sheet.errors.host || ""
                        onAccepted: sheet.save()
                    }
                    ServerFormField {
                        id: portField
                        objectName: "portField"
                        Layout.fillWidth: false
                        Layout.preferredWidth: (form.width - 12) / 3
                        Layout.alignment: Qt.AlignTop
                        theme: sheet.theme
                        label: "Port"
                        error: sheet.errors.port || ""
                        input.inputMethodHints: Qt.ImhDigitsOnly
                        onAccepted: sheet.save()
                    }
                }
                SettingsSwitchRow {
                    objectName: "sslSwitch"
                    Layout.fillWidth: true
                    theme: sheet.theme
                    title: "Use SSL/TLS"
                    subtitle: "Secure connection (recommended)"
                    isOn: sheet.useSsl
                    onSwitched: value => sheet._setSsl(value)
                }
                SheetDivider { theme: sheet.theme }
                SectionHeader { theme: sheet.theme; leftPadding: 0; topPadding: 4; text: "Identity" }
                ServerFormField {
                    id: nicknameField
                    objectName: "nicknameField"
                    theme: sheet.theme
                    label: "Nickname"
                    iconName: "person"
                    error: sheet.errors.nickname || ""
                    onAccepted: sheet.save()
                }
                ServerFormField {
                    id: usernameField
                    objectName: "usernameField"
                    theme: sheet.theme
                    label: "Username (optional)"
                    iconName: "alternate_email"
                    onAccepted: sheet.save()
                }
                ServerFormField {
                    id: realnameField
                    objectName: "realnameField"
                    theme: sheet.theme
                    label: "Real Name (optional)"
                    iconName: "badge"
                    onAccepted: sheet.save()
                }
                SheetDivider { theme: sheet.theme }
                ItemDelegate {
                    objectName: "advancedToggle"
                    focusPolicy: Qt.StrongFocus
                    Layout.fillWidth: true
                    Accessible.name: "Advanced Options"
                    Accessible.onPressAction: clicked()
                    Accessible.role: Accessible.Button
                    onClicked: sheet.showAdvanced = !sheet.showAdvanced
                    contentItem: RowLayout {
                        Label {
                            Layout.fillWidth: true
                            text: "Advanced Options"
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: sheet.theme.colors.onBackground
                        }
                        Icon {
                            name: sheet.showAdvanced ? "expand_less" : "expand_more"
                            color: sheet.theme.colors.onBackground
                        }
                    }
                }
                // Collapsed fields keep their values and are saved all the same.
                ColumnLayout {
                    objectName: "advanced"
                    visible: sheet.showAdvanced
                    Layout.fillWidth: true
                    spacing: 12
                    ServerFormField {
                        id: passwordField
                        objectName: "passwordField"
                        theme: sheet.theme
                        label: "Server Password"
                        secret: true
                        onAccepted: sheet.save()
                    }
                    SectionHeader { theme: sheet.theme; leftPadding: 0; topPadding: 4; text: "SASL Authentication" }
                    RowLayout {
                        objectName: "saslLogin"
                        Layout.fillWidth: true
                        spacing: 16
                        RadioButton {
                            objectName: "saslLoginPassword"
                            text: "Password"
                            checked: !sheet.certificateLogin
                            Accessible.name: "Log in with a password"
                            onClicked: sheet.certificateLogin = false
                        }
                        RadioButton {
                            objectName: "saslLoginCertificate"
                            text: "Certificate"
                            checked: sheet.certificateLogin
                            Accessible.name: "Log in with a client certificate"
                            onClicked: sheet.certificateLogin = true
                        }
                    }
                    ServerFormField {
                        id: saslUsernameField
                        objectName: "saslUsernameField"
                        visible: !sheet.certificateLogin
                        theme: sheet.theme
                        label: "SASL Username"
                        iconName: "account_circle"
                        onAccepted: sheet.save()
                    }
                    ServerFormField {
                        id: saslPasswordField
                        objectName: "saslPasswordField"
                        visible: !sheet.certificateLogin
                        theme: sheet.theme
                        label: "SASL Password"
                        iconName: "lock"
                        secret: true
                        onAccepted: sheet.save()
                    }
                    RowLayout {
                        visible: sheet.certificateLogin
                        Layout.fillWidth: true
                        spacing: 8
                        ServerFormField {
                            id: certificateField
                            objectName: "certificateField"
                            theme: sheet.theme
                            label: "Certificate File (PEM with its private key)"
                            iconName: "vpn_key"
                            hint: "/home/me/irc.pem"
                            error: sheet.errors.certificate || sheet.certificate.error || ""
                            onAccepted: sheet.save()
                            // The last save's verdict is stale once another file is named.
                            onTextChanged: {
                                if (sheet.errors.certificate)
                                    sheet.errors = Object.assign({}, sheet.errors, { certificate: "" })
                            }
                        }
                        Button {
                            objectName: "chooseCertificate"
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 16
                            flat: true
                            text: "Choose…"
                            Accessible.name: "Choose a certificate file"
                            Accessible.onPressAction: clicked()
                            onClicked: certificateDialog.open()
                        }
                    }
                    TextEdit {
                        objectName: "certificateFingerprint"
                        visible: sheet.certificateLogin && (sheet.certificate.fingerprint || "") !== ""
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 12
                        color: sheet.theme.colors.onBackgroundMuted
                        text: "SHA-256 fingerprint: " + (sheet.certificate.fingerprint || "")
                              + "\nRegister it with services: /msg NickServ CERT ADD "
                              + (sheet.certificate.fingerprint || "")
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    ServerFormField {
                        id: nickservField
                        objectName: "nickservField"
                        theme: sheet.theme
                        label: "NickServ Password"
                        iconName: "verified_user"
                        secret: true
                        onAccepted: sheet.save()
                    }
                    ServerFormField {
                        id: channelsField
                        objectName: "channelsField"
                        theme: sheet.theme
                        label: "Auto-join Channels"
                        iconName: "tag"
                        hint: "#channel1, #channel2"
                        onAccepted: sheet.save()
                    }
                }
                SettingsSwitchRow {
                    objectName: "autoConnectSwitch"
                    Layout.fillWidth: true
                    theme: sheet.theme
                    title: "Auto-connect"
                    subtitle: "Connect automatically on app start"
                    isOn: sheet.autoConnect
                    onSwitched: value => sheet.autoConnect = value
                }
                SettingsSwitchRow {
                    objectName: "autoReconnectSwitch"
                    Layout.fillWidth: true
                    theme: sheet.theme
                    title: "Auto-reconnect"
                    subtitle: "Reconnect automatically on connection loss"
                    isOn: sheet.autoReconnect
                    onSwitched: value => sheet.autoReconnect = value
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 12
                    Button {
                        objectName: "cancelButton"
                        Layout.fillWidth: true
                        flat: true
                        text: "Cancel"
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        background: Rectangle {
                            implicitHeight: 40
                            radius: 20
                            color: "transparent"
                            border.color: sheet.theme.colors.inputBorder
                        }
                        onClicked: sheet.close()
                    }
                    Button {
                        objectName: "saveButton"
                        Layout.fillWidth: true
                        highlighted: true
                        text: sheet.editing ? "Save Changes" : "Add Server"
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: sheet.save()
                    }
                }
            }
        }
    }
}
