import QtQuick
import QtQuick.Controls
import QtTest
import Parlo

// Link previews in a message row, served by the loopback web server, and the full-screen
// image view.
Item {
    id: root
    width: 700
    height: 600

    Component {
        id: bubbleComponent
        MessageBubble {
            width: root.width
            theme: testApp.theme
            sender: "bob"
            timeText: "14:30"
            previewService: testApp.previews
            imageViewer: viewer
        }
    }

    ImageViewer {
        id: viewer
        service: testApp.previews
    }

    TestCase {
        name: "LinkPreview"
        when: windowShown

        readonly property string base: testHttp.baseUrl

        function cleanup() {
            viewer.close()
            // Closing runs its exit transition: the next test starts with the viewer gone.
            tryVerify(() => !viewer.visible, 3000)
            testBrowser.clear()
        }

        function findAll(item, name, out) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    out.push(child)
                findAll(child, name, out)
            }
            return out
        }

        function find(item, name) {
            const found = findAll(item, name, [])
            return found.length > 0 ? found[0] : null
        }

        function previews(row) {
            const out = []
            const walk = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.url !== undefined && child.kind !== undefined)
                        out.push(child)
                    walk(child)
                }
            }
            walk(row)
            return out
        }

        function make(content, props) {
            const row = createTemporaryObject(bubbleComponent, root,
                                              Object.assign({ content: content }, props || {}))
            verify(row)
            tryVerify(() => row.implicitHeight > 0)
            return row
        }

        function test_count_data() {
            return [
                { tag: "three links: the first two", content: "a https://a.example/x.png b https://vimeo.com/1 c https://c.example/",
                  props: {}, kinds: ["image", "video"] },
                { tag: "compact mode: none", content: "https://a.example/x.png https://vimeo.com/1",
                  props: { compactMode: true }, kinds: [] },
                { tag: "no links", content: "just words", props: {}, kinds: [] },
                { tag: "capital PNG is an image", content: "look https://a.example/SHOT.PNG", props: {},
                  kinds: ["image"] },
                { tag: "system line: none", content: "https://vimeo.com/1", props: { look: "system" },
                  kinds: [] },
            ]
        }

        function test_count(data) {
            const row = make(data.content, data.props)
            const shown = previews(row)
            compare(shown.map(p => p.kind), data.kinds)
        }

        function test_image() {
            const row = make("see " + base + "photo.png")
            const box = find(row, "imagePreview")
            verify(box)
            tryCompare(box, "phase", "ready", 10000)
            // 400x300 fitted into 280x200, its aspect kept.
            compare(box.height, 200)
            const picture = find(row, "previewImage")
            fuzzyCompare(picture.width, 266.67, 0.5)
            mouseClick(picture)
            tryCompare(viewer, "opened", true)
            compare(viewer.url, base + "photo.png")
        }

        function test_imageFailure() {
            // An image by its query text, but the server answers with a page.
            const row = make(base + "not-an-image?x=.jpg")
            const box = find(row, "imagePreview")
            tryCompare(box, "phase", "failed", 10000)
            compare(box.height, 60)
            verify(find(row, "imageFailed").visible)
            compare(find(row, "imageFailed").children[1].text, "Failed to load image")
            // A failed picture does not open the viewer: a tap would have shown it at once.
            mouseClick(box)
            verify(!viewer.visible)
            verify(!viewer.opened)
        }

        function test_imageLoading() {
            const row = make(base + "slow?picture=.png")
            const box = find(row, "imagePreview")
            compare(box.phase, "loading")
            compare(box.height, 100)
            verify(find(row, "imageLoading").visible)
        }

        function test_video_data() {
            return [
                { tag: "watch link with v", url: "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1",
                  thumbnail: true, host: "" },
                { tag: "short link", url: "https://youtu.be/dQw4w9WgXcQ", thumbnail: true, host: "" },
                { tag: "watch link without v", url: "https://www.youtube.com/watch?list=x",
                  thumbnail: false, host: "youtube.com" },
                { tag: "vimeo", url: "https://vimeo.com/123456", thumbnail: false, host: "vimeo.com" },
                { tag: "twitch", url: "https://www.twitch.tv/somebody", thumbnail: false, host: "twitch.tv" },
                { tag: "mov file", url: "http://127.0.0.1:9/clip.mov", thumbnail: false, host: "127.0.0.1" },
            ]
        }

        function test_video(data) {
            const row = make(data.url)
            const card = find(row, "videoCard")
            verify(card)
            compare(card.width, 280)
            verify(card.height <= 180)
            // The thumbnail cannot be fetched here; the badge stays on the card's background.
            compare(find(row, "playBadge").visible, data.thumbnail)
            compare(find(row, "videoHost").visible, !data.thumbnail)
            if (!data.thumbnail)
                compare(find(row, "videoHostText").text, data.host)
            else
                verify(card.thumbnail.startsWith("image://linkpreview/"))
            mouseClick(card)
            tryCompare(testBrowser.opened, "length", 1)
            compare(testBrowser.opened[0], data.url)
        }

        function test_pageCard_data() {
            return [
                { tag: "open graph", path: "article", title: "Parlo 1.0 released",
                  description: "A desktop client for IRC, with link previews.", image: true },
                { tag: "title only", path: "title-only", title: "Only a title", description: "",
                  image: false },
                { tag: "neither: no card", path: "bare", title: "", description: "", image: false },
            ]
        }

        function test_pageCard(data) {
            const url = base + data.path
            const row = make("read " + url + " now")
            const card = find(row, "pageCard")
            verify(card)
            tryVerify(() => card.status !== "loading", 10000)
            const preview = previews(row)[0]
            if (data.title.length === 0) {
                compare(card.status, "none")
                compare(preview.implicitHeight, 0)
                verify(!preview.visible)
                return
            }
            compare(card.status, "ready")
            compare(find(row, "pageTitle").text, data.title)
            compare(find(row, "pageDescription").visible, data.description.length > 0)
            compare(find(row, "pageDescription").text, data.description)
            if (data.image)
                tryCompare(find(row, "pageImage"), "status", Image.Ready, 10000)
            mouseClick(find(row, "pageContent"))
            tryCompare(testBrowser.opened, "length", 1)
            compare(testBrowser.opened[0], url)
        }

        function test_twoPreviewsInOneBubble() {
            const row = make("Both: " + base + "cover.png and " + base + "title-only", { isOwn: true })
            const shown = previews(row)
            compare(shown.length, 2)
            const card = find(row, "pageCard")
            tryCompare(card, "status", "ready", 10000)
            tryCompare(find(row, "imagePreview"), "phase", "ready", 10000)
            verify(shown[1].visible)
            // Both inside the bubble, one under the other.
            const bubble = find(row, "bubble")
            const bottom = shown[1].mapToItem(bubble, 0, shown[1].height).y
            verify(bottom <= bubble.height, bottom + " > " + bubble.height)
            verify(shown[1].mapToItem(bubble, 0, 0).y >= shown[0].mapToItem(bubble, 0, shown[0].height).y)
        }

        function test_pageLoading() {
            const row = make(base + "slow")
            const card = find(row, "pageCard")
            compare(card.status, "loading")
            compare(card.height, 60)
            verify(find(row, "pageLoading").visible)
        }

        function test_viewer() {
            const url = base + "photo.png"
            viewer.show(url)
            tryCompare(viewer, "opened", true)
            const picture = find(viewer.contentItem, "fullImage")
            tryCompare(picture, "status", Image.Ready, 10000)
            // Fitted whole into the window.
            compare(picture.paintedWidth, root.Window.width)
            verify(picture.paintedHeight <= root.Window.height)

            mouseWheel(picture, picture.width / 2, picture.height / 2, 0, 120)
            tryVerify(() => picture.scale > 1)
            // Never smaller than fitted.
            for (let i = 0; i < 10; ++i)
                mouseWheel(picture, picture.width / 2, picture.height / 2, 0, -120)
            tryCompare(picture, "scale", 1)

            mouseClick(find(viewer.contentItem, "closeViewer"))
            tryCompare(viewer, "opened", false)
            verify(testBrowser.opened.length === 0)

            // Escape closes it as well.
            viewer.show(url)
            tryCompare(viewer, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(viewer, "opened", false)
        }

        function test_viewerOpensBrowserAfterClosing() {
            const url = base + "photo.png"
            viewer.show(url)
            tryCompare(viewer, "opened", true)
            let openWhenLaunched = null
            const record = () => { openWhenLaunched = viewer.opened }
            testBrowser.openedChanged.connect(record)
            mouseClick(find(viewer.contentItem, "openInBrowser"))
            testBrowser.openedChanged.disconnect(record)
            compare(testBrowser.opened, [url])
            compare(openWhenLaunched, false)
        }
    }
}
