import QtQuick
import QtQuick.Controls
import Parlo

// An image full-screen over the window: fitted whole, panned by dragging, zoomed by the
// wheel or a pinch; a close button, and one that opens the image in the browser.
Popup {
    id: viewer

    required property LinkPreviewService service
    property string url
    // Popups take no Accessible properties in Qt 6.4: the name goes on the popup's own item.
    Component.onCompleted: contentItem.parent.Accessible.name = "Image"

    function show(imageUrl) {
        url = imageUrl
        picture.resetView()
        open()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    // Escape closes it only while it has the focus.
    focus: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Item {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.85) }
    onClosed: url = ""

    contentItem: Item {
        objectName: "imageViewerContent"
        clip: true

        Image {
            id: picture
            objectName: "fullImage"
            readonly property real minimumScale: 1
            readonly property real maximumScale: 8

            function resetView() {
                scale = 1
                x = 0
                y = 0
            }

            width: parent.width
            height: parent.height
            transformOrigin: Item.Center
            source: viewer.url.length > 0 && viewer.service ? viewer.service.imageSource(viewer.url) : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            onScaleChanged: {
                if (scale < minimumScale || scale > maximumScale)
                    scale = Math.max(minimumScale, Math.min(maximumScale, scale))
                else if (scale === minimumScale)
                    x = y = 0
            }

            DragHandler {
                objectName: "panHandler"
                enabled: picture.scale > 1
            }
            PinchHandler {
                minimumScale: picture.minimumScale
                maximumScale: picture.maximumScale
                minimumRotation: 0
                maximumRotation: 0
            }
            WheelHandler {
                objectName: "zoomHandler"
                property: "scale"
                targetScaleMultiplier: 1.2
                targetTransformAroundCursor: true
            }
            TapHandler {
                onDoubleTapped: picture.resetView()
            }
        }

        BusyIndicator {
            anchors.centerIn: parent
            running: picture.status === Image.Loading
            visible: running
        }
        Label {
            anchors.centerIn: parent
            visible: picture.status === Image.Error
            text: "Failed to load image"
            textFormat: Text.PlainText
            color: "white"
        }

        RoundButton {
            objectName: "closeViewer"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 16
            // A dark disc keeps the white cross readable over a white picture.
            background: Rectangle { radius: width / 2; color: Qt.rgba(0, 0, 0, 0.45) }
            Accessible.name: "Close"
            Accessible.onPressAction: clicked()
            contentItem: Icon { name: "close"; color: "white" }
            onClicked: viewer.close()
        }
        RoundButton {
            objectName: "openInBrowser"
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            anchors.margins: 16
            background: Rectangle { radius: width / 2; color: Qt.rgba(0, 0, 0, 0.45) }
            Accessible.name: "Open in browser"
            Accessible.onPressAction: clicked()
            contentItem: Icon { name: "open_in_browser"; color: "white" }
            onClicked: {
                // Closed first, so the browser comes up over the chat rather than the picture.
                const target = viewer.url
                viewer.close()
                if (viewer.service)
                    viewer.service.launchUrl(target)
            }
        }
    }
}
