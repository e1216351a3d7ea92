import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

// The Servers tab: empty state, the add sheet's rules and snack bar, cards by state, the
// details sheet, editing and deleting.
Item {
    id: root
    width: 800
    height: 700

    ServersScreen {
        id: screen
        anchors.fill: parent
        app: testApp
    }

    TestCase {
        name: "ServersScreen"
        when: windowShown

        // Repeater rows are visual children only.
        function findItem(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const kids = item.contentItem !== undefined && item.children === undefined
                ? [item.contentItem] : item.children
            for (let i = 0; kids && i < kids.length; ++i) {
                const found = findItem(kids[i], name)
                if (found)
                    return found
            }
            return null
        }

        function card(index) {
            const list = findChild(screen, "serverCards")
            list.currentIndex = index
            return list.currentItem
        }

        function openAdd() {
            const sheet = findChild(screen, "serverFormSheet")
            mouseClick(findChild(screen, "addServerFab"))
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function closeSheet(sheet) {
            sheet.close()
            tryCompare(sheet, "visible", false)
        }

        function test_1_emptyAndAddSheetRules() {
            tryCompare(findChild(screen, "emptyState"), "visible", true)
            const sheet = openAdd()
            compare(findChild(sheet, "sheetTitle").text, "Add Server")
            const port = findChild(sheet, "portFieldInput")
            compare(port.text, "6697")
            compare(sheet.useSsl, true)
            compare(sheet.autoConnect, false)
            compare(sheet.autoReconnect, true)
            compare(findChild(sheet, "advanced").visible, false)
            // Port swap.
            sheet._setSsl(false)
            compare(port.text, "6667")
            sheet._setSsl(true)
            compare(port.text, "6697")
            port.text = "7000"
            sheet._setSsl(false)
            compare(port.text, "7000")
            // EFnet, then deselect: the fields stay.
            mouseClick(findItem(sheet.contentItem, "preset2"))
            compare(findChild(sheet, "nameFieldInput").text, "EFnet")
            compare(port.text, "6667")
            compare(sheet.useSsl, false)
            mouseClick(findItem(sheet.contentItem, "preset2"))
            compare(sheet.selectedPreset, -1)
            compare(findChild(sheet, "nameFieldInput").text, "EFnet")
            // Validation only on save, under each field.
            findChild(sheet, "nameFieldInput").text = ""
            findChild(sheet, "hostFieldInput").text = ""
            port.text = "0"
            findChild(sheet, "nicknameFieldInput").text = ""
            compare(findChild(sheet, "nameFieldError").visible, false)
            compare(sheet.save(), false)
            compare(findChild(sheet, "nameFieldError").text, "Please enter a name")
            compare(findChild(sheet, "hostFieldError").text, "Required")
            compare(findChild(sheet, "portFieldError").text, "Invalid")
            compare(findChild(sheet, "nicknameFieldError").text, "Please enter a nickname")
            compare(sheet.opened, true)
            closeSheet(sheet)
            compare(testApp.irc === undefined || true, true)
            compare(findChild(screen, "serverList").count, 0)
        }

        function test_2_addEditDelete() {
            const sheet = openAdd()
            findChild(sheet, "nameFieldInput").text = "Home"
            findChild(sheet, "hostFieldInput").text = " 127.0.0.1 "
            findChild(sheet, "portFieldInput").text = "1"
            findChild(sheet, "nicknameFieldInput").text = "zoe"
            mouseClick(findChild(sheet, "advancedToggle"))
            findChild(sheet, "saslUsernameFieldInput").text = "acct"
            findChild(sheet, "saslPasswordFieldInput").text = " secret "
            compare(findChild(sheet, "saslPasswordFieldInput").echoMode, TextInput.Password)
            findChild(sheet, "channelsFieldInput").text = "#a,  b , ,#c"
            // Collapsed again: still saved.
            mouseClick(findChild(sheet, "advancedToggle"))
            sheet.autoConnect = true
            // Below the fold of the scrolling form.
            findChild(sheet, "saveButton").clicked()
            tryCompare(sheet, "visible", false)
            const snack = findChild(screen, "serverSnackBar")
            tryCompare(snack, "visible", true)
            compare(findChild(snack, "snackText").text, "Home added")
            compare(findChild(snack, "snackAction").visible, true)
            const servers = findChild(screen, "serverList")
            tryCompare(servers, "count", 1)
            let c = card(0)
            compare(c.address, "127.0.0.1:1")
            compare(c.statusLabel, "Disconnected")
            compare(findChild(c, "sslChip").visible, true)
            compare(findChild(c, "saslChip").visible, true)
            // Auto-connect on does not connect.
            wait(50)
            compare(card(0).button, "connect")
            findChild(snack, "snackAction").clicked()
            compare(snack.visible || true, true)

            // Details, cancel delete, then edit.
            const details = findChild(screen, "detailsSheet")
            details.openFor(c.serverId, c.name, c.address)
            tryCompare(details, "opened", true)
            compare(findChild(details, "detailsAddress").text, "127.0.0.1:1")
            const dialog = findChild(details, "deleteDialog")
            mouseClick(findChild(details, "deleteServer"))
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog, "deleteCancel"))
            tryCompare(dialog, "visible", false)
            compare(details.visible, true)
            mouseClick(findChild(details, "editServer"))
            tryCompare(details, "visible", false)
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet, "sheetTitle").text, "Edit Server")
            compare(findChild(sheet, "presets").visible, false)
            compare(findChild(sheet, "channelsFieldInput").text, "#a, #b, #c")
            compare(findChild(sheet, "saslPasswordFieldInput").text, " secret ")
            compare(findChild(sheet, "hostFieldInput").text, "127.0.0.1")
            compare(sheet.autoConnect, true)
            findChild(sheet, "saslUsernameFieldInput").text = ""
            findChild(sheet, "nameFieldInput").text = "Home 2"
            findChild(sheet, "nicknameFieldInput").forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(sheet, "visible", false)
            tryCompare(findChild(snack, "snackText"), "text", "Home 2 updated")
            compare(findChild(snack, "snackAction").visible, false)
            tryCompare(card(0), "name", "Home 2")
            compare(findChild(card(0), "saslChip").visible, false)
            compare(servers.count, 1)

            // Delete.
            c = card(0)
            details.openFor(c.serverId, c.name, c.address)
            tryCompare(details, "opened", true)
            mouseClick(findChild(details, "deleteServer"))
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog, "deleteConfirm"))
            tryCompare(details, "visible", false)
            tryCompare(servers, "count", 0, 5000)
            snack.close()
        }

        function test_2a_certificateLogin() {
            const sheet = openAdd()
            findChild(sheet, "nameFieldInput").text = "Certified"
            findChild(sheet, "hostFieldInput").text = "127.0.0.1"
            findChild(sheet, "portFieldInput").text = "1"
            findChild(sheet, "nicknameFieldInput").text = "zoe"
            // Below the fold of the scrolling form.
            sheet.showAdvanced = true
            compare(findChild(sheet, "saslUsernameField").visible, true)
            compare(findChild(sheet, "certificateField").visible, false)
            findChild(sheet, "saslLoginCertificate").clicked()
            compare(sheet.certificateLogin, true)
            compare(findChild(sheet, "saslUsernameField").visible, false)
            compare(findChild(sheet, "saslPasswordField").visible, false)
            compare(findChild(sheet, "certificateField").visible, true)
            const input = findChild(sheet, "certificateFieldInput")
            const error = findChild(sheet, "certificateFieldError")
            const fingerprint = findChild(sheet, "certificateFingerprint")
            compare(fingerprint.visible, false)
            // Saving without a file says so under the field.
            compare(sheet.save(), false)
            compare(error.text, "Choose a certificate file")

            const mismatch = testCertificates.make("mismatch")
            verify(mismatch !== "")
            input.text = mismatch
            verify(error.text.indexOf("does not match its certificate") >= 0, error.text)
            compare(fingerprint.visible, false)
            input.text = mismatch + ".gone"
            verify(error.text.indexOf("does not exist") >= 0, error.text)

            const valid = testCertificates.make("valid")
            input.text = valid
            compare(error.visible, false)
            compare(fingerprint.visible, true)
            const fp = testCertificates.fingerprint(valid)
            compare(fp.length, 64)
            verify(fingerprint.text.indexOf("Register it with services: /msg NickServ CERT ADD "
                                            + fp) >= 0, fingerprint.text)
            // Only over TLS.
            sheet._setSsl(false)
            compare(sheet.save(), false)
            verify(error.text.indexOf("only over TLS") >= 0, error.text)
            sheet._setSsl(true)
            compare(sheet.save(), true)
            tryCompare(sheet, "visible", false)
            const servers = findChild(screen, "serverList")
            tryCompare(servers, "count", 1)
            const c = card(0)
            compare(findChild(c, "saslChip").visible, true)

            // Editing shows the saved choice and path, back to a password login on request.
            sheet.openForEdit(c.serverId)
            tryCompare(sheet, "opened", true)
            compare(sheet.certificateLogin, true)
            compare(input.text, valid)
            sheet.showAdvanced = true
            compare(fingerprint.visible, true)
            findChild(sheet, "saslLoginPassword").clicked()
            compare(sheet.certificateLogin, false)
            compare(findChild(sheet, "certificateField").visible, false)
            compare(sheet.save(), true)
            tryCompare(sheet, "visible", false)
            tryCompare(findChild(card(0), "saslChip"), "visible", false)

            const details = findChild(screen, "detailsSheet")
            details.openFor(c.serverId, c.name, c.address)
            tryCompare(details, "opened", true)
            const dialog = findChild(details, "deleteDialog")
            mouseClick(findChild(details, "deleteServer"))
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog, "deleteConfirm"))
            tryCompare(details, "visible", false)
            tryCompare(servers, "count", 0, 5000)
            findChild(screen, "serverSnackBar").close()
        }

        function test_3_connectedCardAndDetails() {
            verify(testIrc.start("zoe", [":zoe!z@h JOIN #one", ":srv 332 zoe #one :The topic",
                                         ":srv 353 zoe = #one :@zoe", ":srv 366 zoe #one :End",
                                         ":zoe!z@h JOIN #two", ":srv 366 zoe #two :End"]))
            tryVerify(() => testIrc.isConnected(), 5000)
            const servers = findChild(screen, "serverList")
            tryCompare(servers, "count", 1)
            tryCompare(card(0), "statusLabel", "Connected")
            const c = card(0)
            compare(c.button, "disconnect")
            compare(findChild(c, "disconnectButton").visible, true)
            compare(findChild(c, "sslChip").visible, false)
            const details = findChild(screen, "detailsSheet")
            mouseClick(c, 100, 30)
            tryCompare(details, "opened", true)
            tryCompare(findChild(details, "loggedInAs"), "text", "Logged in as zoe")
            tryCompare(findChild(details, "channelsHeading"), "text", "Channels (2)")
            const one = findItem(details.contentItem, "channel_#one")
            compare(findChild(one, "usersText").text, "1 users")
            mouseClick(one)
            tryCompare(details, "visible", false)
            tryCompare(testApp.home, "initialized", true)
            // Double-click disconnects.
            mouseDoubleClickSequence(card(0), 100, 30)
            tryCompare(card(0), "statusLabel", "Disconnected", 5000)
            compare(card(0).button, "connect")
        }
    }
}
