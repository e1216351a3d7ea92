/*
 * Runs the decision functions of LinkPreviewRules and FetchPolicy over tables of input, with no
 * server, service or window. The first group takes link text and checks its kind, thumbnail, host
 * and which links of a message get a preview. The second takes schemes, status codes and addresses
 * and checks what a fetch may follow or connect to. Qt Test calls each slot ending in _data first
 * and then runs the slot of the same base name once per row. The slots share no state, so rows can
 * be added or moved freely.
 */
#include "ui/fetch_policy.h"
#include "ui/link_preview_rules.h"

#include <QHostInfo>
#include <QTest>

using LinkPreviewRules::PreviewKind;
// Lets a PreviewKind be stored in a table column and read back with QFETCH, which go through Qt's
// meta-type system. It has to stand at global scope.
Q_DECLARE_METATYPE(PreviewKind)

// Link previews: how a URL is classified and what a preview fetch may reach, all offline.
class TestLinkPreviewRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classification_data();
    void classification();
    void thumbnail_data();
    void thumbnail();
    void videoHost_data();
    void videoHost();
    void previewUrls_data();
    void previewUrls();
    void scheme_data();
    void scheme();
    void redirectStatus_data();
    void redirectStatus();
    void address_data();
    void address();
    void allAddresses_data();
    void allAddresses();
    void nameResolvingToLoopbackIsRefused();
    void limits();
};

// The two flags are tested apart from the kind because a link can satisfy both; the kind then says
// which one wins.
void TestLinkPreviewRules::classification_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("video");
    QTest::addColumn<PreviewKind>("kind");

    const auto img = PreviewKind::Image;
    const auto vid = PreviewKind::Video;
    const auto page = PreviewKind::Page;
    QTest::newRow("png") << "https://example.com/a.png" << true << false << img;
    QTest::newRow("PNG capitals") << "https://example.com/A.PNG" << true << false << img;
    QTest::newRow("jpeg") << "http://example.com/x.jpeg" << true << false << img;
    QTest::newRow("gif") << "https://example.com/x.gif" << true << false << img;
    QTest::newRow("webp") << "https://example.com/x.webp" << true << false << img;
    QTest::newRow("bmp") << "https://example.com/x.bmp" << true << false << img;
    // The ending counts wherever it occurs, here in the query and in the next row in the middle of
    // the path.
    QTest::newRow("jpg in query") << "https://example.com/page?file=cat.jpg" << true << false
                                  << img;
    QTest::newRow("jpg mid-path") << "https://example.com/x.jpg/view" << true << false << img;
    // No file ending at all: the host is enough. The rows down to giphy cover the other hosts
    // treated this way.
    QTest::newRow("imgur") << "https://i.imgur.com/abc" << true << false << img;
    QTest::newRow("reddit") << "https://i.redd.it/abc" << true << false << img;
    QTest::newRow("twitter media")
        << "https://pbs.twimg.com/media/abc?format=x" << true << false << img;
    QTest::newRow("giphy") << "https://media.giphy.com/media/abc/giphy" << true << false << img;
    // Only the "i." host serves bare pictures, so a match on "imgur.com" alone would be too wide.
    QTest::newRow("imgur page is not an image host")
        << "https://imgur.com/gallery/abc" << false << false << page;
    QTest::newRow("mp4") << "https://example.com/v.mp4" << false << true << vid;
    QTest::newRow("webm") << "https://example.com/v.webm" << false << true << vid;
    QTest::newRow("mov") << "https://example.com/v.mov" << false << true << vid;
    QTest::newRow("MOV capitals") << "https://example.com/V.MOV" << false << true << vid;
    QTest::newRow("youtube watch")
        << "https://www.youtube.com/watch?v=dQw4w9WgXcQ" << false << true << vid;
    // Host and path are both matched without regard to case, so "/Watch" counts as "/watch".
    QTest::newRow("YouTube capitals")
        << "https://www.YouTube.com/Watch?v=x" << false << true << vid;
    // On this host only watch links are videos; a channel gets a page card.
    QTest::newRow("youtube channel")
        << "https://www.youtube.com/@someone" << false << false << page;
    QTest::newRow("youtu.be") << "https://youtu.be/dQw4w9WgXcQ" << false << true << vid;
    QTest::newRow("vimeo") << "https://vimeo.com/123456" << false << true << vid;
    QTest::newRow("twitch") << "https://www.twitch.tv/somechannel" << false << true << vid;
    // The host alone is the site's front page. A path has to follow, as in the vimeo row above.
    QTest::newRow("vimeo bare host") << "https://vimeo.com" << false << false << page;
    // The short link is a video and ".png" in its query makes it an image as well. Image is
    // checked first, so the kind is Image.
    QTest::newRow("image and video form")
        << "https://youtu.be/x?thumb=a.png" << true << true << img;
    QTest::newRow("page") << "https://example.com/article" << false << false << page;
    QTest::newRow("empty") << "" << false << false << page;
}

void TestLinkPreviewRules::classification()
{
    QFETCH(QString, url);
    QFETCH(bool, image);
    QFETCH(bool, video);
    QFETCH(PreviewKind, kind);
    QCOMPARE(LinkPreviewRules::_isImageUrl(url), image);
    QCOMPARE(LinkPreviewRules::_isVideoUrl(url), video);
    QCOMPARE(LinkPreviewRules::previewKind(url), kind);
}

// A thumbnail address is built from the video id alone, without a request. Links with no usable
// id, and hosts other than YouTube's, give none.
void TestLinkPreviewRules::thumbnail_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("thumbnail"); // empty: none

    QTest::newRow("watch with v") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ"
                                  << "https://img.youtube.com/vi/dQw4w9WgXcQ/hqdefault.jpg";
    // The id sits between two other parameters and must be cut out exactly. Its capitals matter,
    // so the lower-casing that suits classification must not reach it.
    QTest::newRow("v among others, case kept")
        << "https://youtube.com/watch?list=L1&v=AbC_d-9&t=10"
        << "https://img.youtube.com/vi/AbC_d-9/hqdefault.jpg";
    QTest::newRow("mobile watch") << "https://m.youtube.com/watch?v=abc"
                                  << "https://img.youtube.com/vi/abc/hqdefault.jpg";
    QTest::newRow("watch without v") << "https://www.youtube.com/watch?list=L1"
                                     << "";
    // A "v" with nothing behind it counts as missing; otherwise the address would contain "/vi//".
    QTest::newRow("watch with empty v") << "https://www.youtube.com/watch?v="
                                        << "";
    QTest::newRow("short link") << "https://youtu.be/dQw4w9WgXcQ"
                                << "https://img.youtube.com/vi/dQw4w9WgXcQ/hqdefault.jpg";
    // The id is the path only: "XyZ?t=42" gives "XyZ".
    QTest::newRow("short link with query") << "https://youtu.be/XyZ?t=42"
                                           << "https://img.youtube.com/vi/XyZ/hqdefault.jpg";
    QTest::newRow("short link, empty path") << "https://youtu.be/"
                                            << "";
    QTest::newRow("vimeo") << "https://vimeo.com/123456"
                           << "";
    QTest::newRow("twitch") << "https://www.twitch.tv/somechannel"
                            << "";
    QTest::newRow("video file") << "https://example.com/v.mov"
                                << "";
    QTest::newRow("page") << "https://example.com/"
                          << "";
    // Ids that would steer the thumbnail request elsewhere give none.
    QTest::newRow("id with path") << "https://youtube.com/watch?v=..%2F..%2Fx"
                                  << "";
    // %3F decodes to "?", so the id would be "a?b" and the rest of the thumbnail address would
    // become a query. The row above decodes to "../../x" and would climb out of /vi/. Ids are
    // therefore judged after decoding.
    QTest::newRow("id with query") << "https://youtube.com/watch?v=a%3Fb"
                                   << "";
    QTest::newRow("id with trailing full stop") << "https://youtu.be/abc."
                                                << "";
}

void TestLinkPreviewRules::thumbnail()
{
    QFETCH(QString, url);
    QFETCH(QString, thumbnail);
    const std::optional<QString> actual = LinkPreviewRules::_getVideoThumbnail(url);
    QCOMPARE(actual.value_or(QString()), thumbnail);
    // Needed besides the comparison above, where value_or() makes an optional holding an empty
    // string look the same as no value.
    QCOMPARE(actual.has_value(), !thumbnail.isEmpty());
}

void TestLinkPreviewRules::videoHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");

    QTest::newRow("www youtube") << "https://www.youtube.com/watch?list=L1"
                                 << "youtube.com";
    QTest::newRow("vimeo") << "https://vimeo.com/123456"
                           << "vimeo.com";
    QTest::newRow("www twitch") << "https://www.twitch.tv/somechannel"
                                << "twitch.tv";
    QTest::newRow("capitals") << "https://WWW.Example.COM/v.mov"
                              << "example.com";
    QTest::newRow("only the first www") << "https://www.www.example.com/v.mp4"
                                        << "www.example.com";
    QTest::newRow("www inside a name kept") << "https://awww.example.com/v.mp4"
                                            << "awww.example.com";
    QTest::newRow("port not shown") << "http://www.example.com:8080/v.mp4"
                                    << "example.com";
    // The bracket opens an IPv6 address that is not closed, so QUrl finds no host and the result
    // is empty.
    QTest::newRow("unparsable") << "http://[zz/v.mp4"
                                << "";
}

void TestLinkPreviewRules::videoHost()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QCOMPARE(LinkPreviewRules::_getVideoHost(url), host);
}

// At most two links of a message get a preview, taken from the front, and compact mode shows none.
void TestLinkPreviewRules::previewUrls_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QStringList>("expected");

    const QStringList three{"https://a/1", "https://b/2", "https://c/3"};
    QTest::newRow("three, first two") << three << false << three.mid(0, 2);
    QTest::newRow("three, compact") << three << true << QStringList();
    QTest::newRow("one") << QStringList{"https://a/1"} << false << QStringList{"https://a/1"};
    QTest::newRow("none") << QStringList() << false << QStringList();
    QTest::newRow("repeated urls kept in order")
        << QStringList{"https://a/1", "https://a/1", "https://b/2"} << false
        << QStringList{"https://a/1", "https://a/1"};
}

void TestLinkPreviewRules::previewUrls()
{
    QFETCH(QStringList, urls);
    QFETCH(bool, compact);
    QFETCH(QStringList, expected);
    QCOMPARE(LinkPreviewRules::previewUrls(urls, compact), expected);
}

void TestLinkPreviewRules::scheme_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("http") << "http://example.com/" << true;
    QTest::newRow("https") << "https://example.com/a?b=c" << true;
    // QUrl lower-cases the scheme while parsing, so the capitals make no difference.
    QTest::newRow("HTTPS capitals") << "HTTPS://example.com/" << true;
    QTest::newRow("ftp") << "ftp://example.com/file" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("no scheme") << "example.com/a.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLinkPreviewRules::scheme()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(FetchPolicy::isAllowedScheme(QUrl(url)), allowed);
}

// Being in the 300s is not enough. 300, 304, 305 and 306 are listed as not followed, so a range
// test in place of the explicit codes would fail here.
void TestLinkPreviewRules::redirectStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("followed");
    for (int status : {301, 302, 303, 307, 308})
        QTest::newRow(qPrintable(QString::number(status))) << status << true;
    for (int status : {200, 300, 304, 305, 306, 404})
        QTest::newRow(qPrintable(QString::number(status))) << status << false;
}

void TestLinkPreviewRules::redirectStatus()
{
    QFETCH(int, status);
    QFETCH(bool, followed);
    QCOMPARE(FetchPolicy::isRedirectStatus(status), followed);
}

// Ranges are tested at their edges, with a public neighbour where the border is easy to get wrong.
// Rows marked (public) are those just outside a range or public addresses carried inside another
// form.
void TestLinkPreviewRules::address_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("isPublic");

    // Loopback and unspecified.
    QTest::newRow("127.0.0.1") << "127.0.0.1" << false;
    QTest::newRow("127.255.255.254") << "127.255.255.254" << false;
    QTest::newRow("::1") << "::1" << false;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("0.1.2.3") << "0.1.2.3" << false;
    QTest::newRow("::") << "::" << false;
    // Private.
    QTest::newRow("10.0.0.1") << "10.0.0.1" << false;
    QTest::newRow("10.255.255.255") << "10.255.255.255" << false;
    QTest::newRow("172.16.0.1") << "172.16.0.1" << false;
    QTest::newRow("172.31.255.254") << "172.31.255.254" << false;
    QTest::newRow("172.15.255.255 (public)") << "172.15.255.255" << true;
    QTest::newRow("172.32.0.1 (public)") << "172.32.0.1" << true;
    QTest::newRow("192.168.1.1") << "192.168.1.1" << false;
    QTest::newRow("192.169.0.1 (public)") << "192.169.0.1" << true;
    // Carrier-grade NAT.
    QTest::newRow("100.64.0.1") << "100.64.0.1" << false;
    QTest::newRow("100.127.255.254") << "100.127.255.254" << false;
    QTest::newRow("100.128.0.1 (public)") << "100.128.0.1" << true;
    // Link-local.
    QTest::newRow("169.254.169.254") << "169.254.169.254" << false;
    QTest::newRow("fe80::1") << "fe80::1" << false;
    // fe80::/10 fixes only the first ten bits, so it reaches up to febf. A comparison with "fe80"
    // alone would miss this one.
    QTest::newRow("febf::1") << "febf:ffff::1" << false;
    // The "%lo" names an interface and must not keep the address from being recognised.
    QTest::newRow("fe80::1%lo") << "fe80::1%lo" << false;
    // Unique-local.
    QTest::newRow("fc00::1") << "fc00::1" << false;
    // fc00::/7 covers both fc and fd as first byte.
    QTest::newRow("fd12:3456::1") << "fd12:3456:789a::1" << false;
    // Multicast and broadcast.
    QTest::newRow("224.0.0.1") << "224.0.0.1" << false;
    QTest::newRow("239.255.255.250") << "239.255.255.250" << false;
    QTest::newRow("ff02::1") << "ff02::1" << false;
    QTest::newRow("ff0e::1") << "ff0e::1" << false;
    QTest::newRow("255.255.255.255") << "255.255.255.255" << false;
    QTest::newRow("240.0.0.1 reserved") << "240.0.0.1" << false;
    // Documentation and benchmarking.
    QTest::newRow("192.0.2.1") << "192.0.2.1" << false;
    QTest::newRow("198.18.0.1") << "198.18.0.1" << false;
    QTest::newRow("2001:db8::1") << "2001:db8::1" << false;
    // IPv6 forms carrying an IPv4 address.
    QTest::newRow("::ffff:192.168.1.1") << "::ffff:192.168.1.1" << false;
    QTest::newRow("::ffff:10.0.0.1") << "::ffff:10.0.0.1" << false;
    QTest::newRow("::ffff:127.0.0.1") << "::ffff:127.0.0.1" << false;
    QTest::newRow("::ffff:93.184.216.34 (public)") << "::ffff:93.184.216.34" << true;
    QTest::newRow("::127.0.0.1 compatible") << "::127.0.0.1" << false;
    QTest::newRow("64:ff9b::10.0.0.1 NAT64") << "64:ff9b::10.0.0.1" << false;
    QTest::newRow("64:ff9b::93.184.216.34 NAT64 (public)") << "64:ff9b::93.184.216.34" << true;
    // 6to4 puts the IPv4 address straight after 2002: c0 a8 is 192 168, and "101" stands for 01
    // 01, which is 1 1.
    QTest::newRow("2002:c0a8:101:: 6to4 of 192.168.1.1") << "2002:c0a8:101::1" << false;
    // Public unicast.
    QTest::newRow("93.184.216.34") << "93.184.216.34" << true;
    QTest::newRow("1.1.1.1") << "1.1.1.1" << true;
    QTest::newRow("2606:2800:220:1::") << "2606:2800:220:1::" << true;
    QTest::newRow("2a00:1450:4001::1") << "2a00:1450:4001::1" << true;
}

void TestLinkPreviewRules::address()
{
    QFETCH(QString, address);
    QFETCH(bool, isPublic);
    const QHostAddress parsed(address);
    // A mistyped address would parse to null and count as not public, so a row expecting false
    // would pass without testing its address.
    QVERIFY2(!parsed.isNull(), qPrintable(address));
    QCOMPARE(FetchPolicy::isPublicAddress(parsed), isPublic);
}

void TestLinkPreviewRules::allAddresses_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("allPublic");

    // "All of none" would be true in plain logic. Here a name without addresses must be refused,
    // so the empty list is a case of its own.
    QTest::newRow("empty") << QStringList() << false;
    QTest::newRow("one public") << QStringList{"93.184.216.34"} << true;
    QTest::newRow("v4 and v6 public") << QStringList{"93.184.216.34", "2606:2800:220:1::"} << true;
    // One bad address spoils the list, in either order. Otherwise a name could pass on its public
    // address and then be reached at the private one.
    QTest::newRow("public then private") << QStringList{"93.184.216.34", "10.0.0.1"} << false;
    QTest::newRow("private then public") << QStringList{"fd00::1", "1.1.1.1"} << false;
}

void TestLinkPreviewRules::allAddresses()
{
    QFETCH(QStringList, addresses);
    QFETCH(bool, allPublic);
    QList<QHostAddress> parsed;
    for (const QString &text : addresses)
        parsed.append(QHostAddress(text));
    QCOMPARE(FetchPolicy::allAddressesPublic(parsed), allPublic);
    // These two do not depend on the row: a null address and the unspecified one are not public
    // even as the only entry.
    QVERIFY(!FetchPolicy::allAddressesPublic({QHostAddress()}));
    QVERIFY(!FetchPolicy::allAddressesPublic({QHostAddress(QHostAddress::Any)}));
}

void TestLinkPreviewRules::nameResolvingToLoopbackIsRefused()
{
    // "localhost" comes from the hosts file, so no query leaves the machine.
    const QHostInfo info = QHostInfo::fromName(QStringLiteral("localhost"));
    QVERIFY(!FetchPolicy::allAddressesPublic(info.addresses()));
    // Goes through the addresses singly as well, since the list check fails on a single bad one
    // and would hide another that was wrongly taken as public.
    for (const QHostAddress &address : info.addresses())
        QVERIFY2(!FetchPolicy::isPublicAddress(address), qPrintable(address.toString()));
}

// Pins the numbers, so that changing one is a deliberate step. The tests against the server rely
// on several of them: five redirects pass and six fail, and a card of six days is used while one
// of eight is fetched again.
void TestLinkPreviewRules::limits()
{
    QCOMPARE(FetchPolicy::maxRedirects, 5);
    QCOMPARE(FetchPolicy::maxHtmlBytes, 1024 * 1024);
    QCOMPARE(FetchPolicy::maxImageBytes, 10 * 1024 * 1024);
    // Converted to milliseconds, so the check holds whatever unit the constant is declared in. The
    // age below is compared in hours in the same way: 7 * 24 = 168.
    QCOMPARE(std::chrono::milliseconds(FetchPolicy::timeout).count(), 10000);
    QCOMPARE(FetchPolicy::maxInFlight, 4);
    QCOMPARE(std::chrono::hours(FetchPolicy::metadataMaxAge).count(), 7 * 24);
}

// No window or picture is involved, so an application object without a GUI is enough and the tests
// run without a display.
QTEST_GUILESS_MAIN(TestLinkPreviewRules)
#include "tst_link_preview_rules.moc"
