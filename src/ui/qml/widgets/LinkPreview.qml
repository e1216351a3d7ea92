import QtQuick
import QtQuick.Controls
import Parlo

// The preview of one URL from a message: an image, a video card or a page card.
// It keeps nothing itself; the service's caches keep what was fetched.
Item {
    id: preview

    required property ThemeController theme
    required property LinkPreviewService service
    required property string url
    // The colour around the preview, painted over the picture's square corners.
    property color backdrop: theme.colors.background
    // Where a tapped image opens full-screen; none leaves it closed.
    property var imageViewer: null

    readonly property string kind: service ? service.kind(url) : "page"
    readonly property color surfaceContainer: theme.dark ? "#1E293B" : "#F1F5F9"
    readonly property color textColor: theme.colors.onBackground
    readonly property real boxWidth: Math.min(280, width)

    implicitWidth: 280
    implicitHeight: content.item ? content.item.height : 0
    visible: implicitHeight > 0

    Accessible.role: Accessible.Link
    Accessible.name: url

    Loader {
        id: content
        width: preview.boxWidth
        sourceComponent: preview.kind === "image" ? imagePreview
                         : preview.kind === "video" ? videoPreview : pageCard
    }

    function _launchUrl() {
        if (service)
            service.launchUrl(url)
    }

    function _showFullImage() {
        if (imageViewer)
            imageViewer.show(url)
    }

    // Square corners under a frame in the backdrop colour whose inner edge is round.
    component RoundCorners: Rectangle {
        readonly property real frame: 6
        anchors.fill: parent
        anchors.margins: -frame
        radius: 12 + frame
        color: "transparent"
        border.width: frame
        border.color: preview.backdrop
    }

    Component {
        id: imagePreview

        Item {
            objectName: "imagePreview"
            readonly property string phase: picture.status === Image.Ready ? "ready"
                                             : picture.status === Image.Error ? "failed" : "loading"
            readonly property real naturalWidth: picture.implicitWidth > 0 ? picture.implicitWidth : 1
            readonly property real naturalHeight: picture.implicitHeight > 0 ? picture.implicitHeight : 1
            readonly property real fitWidth: Math.min(width, naturalWidth,
                                                      200 * naturalWidth / naturalHeight)
            width: preview.boxWidth
            height: phase === "ready" ? Math.min(200, fitWidth * naturalHeight / naturalWidth)
                    : phase === "failed" ? 60 : 100

            Rectangle {
                visible: parent.phase !== "ready"
                anchors.fill: parent
                radius: 12
                color: preview.theme.colors.surface
            }
            BusyIndicator {
                objectName: "imageLoading"
                visible: parent.phase === "loading"
                running: visible
                anchors.centerIn: parent
                width: 32
                height: 32
            }
            Row {
                objectName: "imageFailed"
                visible: parent.phase === "failed"
                anchors.centerIn: parent
                spacing: 8
                Icon {
                    name: "broken_image"
                    size: 24
                    color: preview.theme.colors.onBackgroundMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    text: "Failed to load image"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: preview.theme.colors.onBackgroundMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Image {
                id: picture
                objectName: "previewImage"
                visible: parent.phase === "ready"
                width: parent.fitWidth
                height: parent.height
                source: preview.service ? preview.service.imageSource(preview.url) : ""
                sourceSize: Qt.size(560, 400)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
                RoundCorners {}
            }
            TapHandler {
                enabled: parent.phase === "ready"
                onTapped: preview._showFullImage()
            }
            HoverHandler {
                enabled: parent.phase === "ready"
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    Component {
        id: videoPreview

        Rectangle {
            objectName: "videoCard"
            readonly property string thumbnail: preview.service ? preview.service.videoThumbnail(preview.url) : ""
            width: preview.boxWidth
            height: Math.min(180, Math.round(width * 9 / 16))
            radius: 12
            color: preview.surfaceContainer
            clip: true

            Image {
                id: thumbnailImage
                objectName: "videoThumbnail"
                anchors.fill: parent
                visible: parent.thumbnail.length > 0 && status === Image.Ready
                source: parent.thumbnail
                sourceSize: Qt.size(560, 360)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                RoundCorners {}
            }
            Rectangle {
                objectName: "playBadge"
                visible: parent.thumbnail.length > 0
                anchors.centerIn: parent
                width: 60
                height: 60
                radius: 30
                color: Qt.rgba(0, 0, 0, 0.54)
                Icon {
                    anchors.centerIn: parent
                    name: "play_arrow"
                    size: 36
                    color: "white"
                }
            }
            Column {
                objectName: "videoHost"
                visible: parent.thumbnail.length === 0
                anchors.centerIn: parent
                spacing: 8
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "play_circle_outline"
                    size: 48
                    color: preview.theme.colors.primary
                }
                Label {
                    objectName: "videoHostText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, preview.boxWidth - 24)
                    text: preview.service ? preview.service.videoHost(preview.url) : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: preview.textColor
                }
            }
            TapHandler {
                onTapped: preview._launchUrl()
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    Component {
        id: pageCard

        Item {
            objectName: "pageCard"
            readonly property alias status: metadata.status
            width: preview.boxWidth
            height: metadata.status === "loading" ? 60
                    : metadata.status === "ready" ? card.height : 0

            LinkMetadata {
                id: metadata
                service: preview.service
                url: preview.url
            }

            Rectangle {
                objectName: "pageLoading"
                visible: metadata.status === "loading"
                anchors.fill: parent
                radius: 12
                color: preview.surfaceContainer
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                    width: 32
                    height: 32
                }
            }

            Rectangle {
                id: card
                objectName: "pageContent"
                visible: metadata.status === "ready"
                width: parent.width
                // Not from `visible`, which is false while the preview itself is hidden.
                height: metadata.status === "ready" ? column.height : 0
                radius: 12
                color: preview.surfaceContainer

                Column {
                    id: column
                    width: parent.width

                    // Inset, so its rounded frame stays inside the card.
                    Item {
                        readonly property bool shown: metadata.image.length > 0 && cardImage.status !== Image.Error
                        visible: shown
                        width: parent.width
                        height: shown ? 148 : 0
                        Image {
                            id: cardImage
                            objectName: "pageImage"
                            x: 8
                            y: 8
                            width: parent.width - 16
                            height: 140
                            source: metadata.image
                            sourceSize: Qt.size(560, 280)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            RoundCorners { border.color: preview.surfaceContainer }
                        }
                    }
                    Item {
                        width: parent.width
                        height: texts.height + 24
                        Column {
                            id: texts
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 4
                            Label {
                                objectName: "pageTitle"
                                visible: text.length > 0
                                width: parent.width
                                text: metadata.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: preview.textColor
                            }
                            Label {
                                objectName: "pageDescription"
                                visible: text.length > 0
                                width: parent.width
                                text: metadata.description
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Qt.rgba(preview.textColor.r, preview.textColor.g,
                                               preview.textColor.b, 0.7)
                            }
                        }
                    }
                }
                TapHandler {
                    onTapped: preview._launchUrl()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
