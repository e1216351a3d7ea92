import QtQuick
import QtQuick.Controls
import Parlo

// The channel list of a connected server.
Page {
    id: screen

    required property AppState app

    signal openChat(string serverId, string target, bool isChannel)
    signal back
}
