import QtQuick

// A name or topic with the search match marked. Untrusted text: plain unless the model built
// escaped markup for a match; that markup cannot elide, so a cut gets its ellipsis laid on top.
Item {
    id: root

    property string text
    property string html
    property int maxLines: 1
    property color color
    property color background
    property int pixelSize: 14
    property int weight: Font.Normal

    readonly property bool _rich: html !== ""
    readonly property real _maxHeight: Math.ceil(metrics.lineSpacing * maxLines)

    // The natural width, whatever width a reused delegate last laid the text out at.
    implicitWidth: _rich ? rich.implicitWidth : Math.ceil(natural.advanceWidth) + 1
    implicitHeight: _rich ? Math.min(rich.implicitHeight, _maxHeight) : plain.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: plain.font
    }
    TextMetrics {
        id: natural
        font: plain.font
        text: root.maxLines === 1 ? root.text : ""
    }

    Text {
        id: plain
        visible: !root._rich
        width: parent.width
        text: root.text
        textFormat: Text.PlainText
        color: root.color
        font.pixelSize: root.pixelSize
        font.weight: root.weight
        elide: Text.ElideRight
        maximumLineCount: root.maxLines
        wrapMode: root.maxLines > 1 ? Text.Wrap : Text.NoWrap
    }

    Text {
        id: rich
        visible: root._rich
        width: parent.width
        height: Math.min(implicitHeight, root._maxHeight)
        clip: true
        text: root._rich ? root.html : ""
        textFormat: Text.RichText
        color: root.color
        font: plain.font
        wrapMode: root.maxLines > 1 ? Text.Wrap : Text.NoWrap
    }

    Text {
        objectName: "ellipsis"
        visible: root._rich && (rich.implicitHeight > rich.height + 1
                                || (root.maxLines === 1 && rich.implicitWidth > rich.width + 1))
        anchors.right: rich.right
        anchors.bottom: rich.bottom
        text: "\u2026"
        textFormat: Text.PlainText
        color: root.color
        font: plain.font
        leftPadding: 2
        Rectangle {
            z: -1
            anchors.fill: parent
            color: root.background
        }
    }
}
