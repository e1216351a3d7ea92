// Link previews against a loopback HTTP server: page cards, the fetch limits and refusals,
// images through the QML image provider, and the caches across a restart.
#include "browser_recorder.h"
#include "http_test_server.h"
#include "ui/fetch_policy.h"
#include "ui/link_fetcher.h"
#include "ui/link_preview_service.h"
#include "ui/page_metadata.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Used both for the parser and as a served page. It mixes entities, doubled blanks and a competing
// title element. The image is relative: read against /a/page.html or /og/index.html,
// "../img/cover.png" climbs one directory and gives /img/cover.png in both cases.
const QByteArray ogPage = R"(<!doctype html><html><head>
<meta property="og:title" content="Caf&eacute; &amp; Bar">
<meta property="og:description" content="  The best   coffee &#39;in&#39; town ">
<meta property="og:image" content="../img/cover.png">
<title>Fallback title</title></head><body><p>Hello</p></body></html>)";

} // namespace

// Qt Test runs init() before each row of each test and cleanup() after it, so a row starts with an
// empty cache directory, a new server and a request count of zero. Tests that need a restart build
// a second service within one row instead.
class TestLinkPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void parse_data();
    void parse();
    void headEnded_data();
    void headEnded();

    void pageCards_data();
    void pageCards();
    void requestShape();
    void httpsIsCheckedAgainstTheName();
    void refusals_data();
    void refusals();
    void longPageIsCutAtTheLimit();
    void readingStopsAfterTheHead();
    void slowServerTimesOut();
    void atMostFourInFlight();
    void leavingTheScreenDropsTheFetch();

    void images_data();
    void images();
    void qmlCannotFetchAroundTheChecks();
    void pictureLeavingTheScreenDropsItsFetch();

    void cacheServesRepeatsAndRestarts();
    void staleOrDamagedCacheIsFetchedAgain();

    void launchUrl_data();
    void launchUrl();

private:
    // May be called more than once in a test: the services share the row's directory and clock, so
    // a later one finds what an earlier one stored.
    std::unique_ptr<LinkPreviewService>
    makeService(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the card and returns its status.
    QString cardFor(LinkPreviewService *service, const QUrl &url, LinkMetadata *card = nullptr);
    // Returns "ready", "error" or "none" after the image item's status, "still loading" after 15
    // s, or the component's error text if no item could be made.
    QString loadImage(LinkPreviewService *service, const QUrl &url, QSize *size = nullptr);

    // Removed with its contents when reset, so nothing cached reaches the next row.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<HttpTestServer> _http;
    // The services read this through a lambda that captures the test object, so moving it forward
    // ages their cached entries without waiting.
    QDateTime _now;
};

// A failed check here makes Qt Test skip the row's body, so the tests may use the directory and
// the port without checking them again.
void TestLinkPreview::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _http = std::make_unique<HttpTestServer>();
    QVERIFY(_http->port() > 0);
    _now = QDateTime::currentDateTimeUtc();
}

// The services and cards are locals of the test functions, so they are gone by now; neither the
// server nor the directory is taken away from under a live fetch.
void TestLinkPreview::cleanup()
{
    _http.reset();
    _dir.reset();
}

// Builds a service whose fetches may reach the test server. Without allowLoopback they would be
// refused before connecting, as the loopback rows in refusals_data() show.
std::unique_ptr<LinkPreviewService> TestLinkPreview::makeService(std::chrono::milliseconds timeout)
{
    LinkPreviewService::Options options;
    options.cacheDirectory = _dir->path();
    options.fetch.allowLoopback = true;
    options.fetch.timeout = timeout;
    // Called when the service wants the time, so it sees the value _now has then, not the one it
    // had at construction.
    options.now = [this] { return _now; };
    return std::make_unique<LinkPreviewService>(std::move(options));
}

// With no card passed in, a local one is used and destroyed on return, so only the status outlives
// the call. Pass a card to read its title or image afterwards, and declare it after the service so
// that it goes first.
QString TestLinkPreview::cardFor(LinkPreviewService *service, const QUrl &url, LinkMetadata *card)
{
    LinkMetadata own;
    LinkMetadata *target = card ? card : &own;
    target->setService(service);
    target->setUrl(url.toString());
    // The wait runs the event loop that the fetch needs. Its 15 s exceed the default 10 s fetch
    // deadline, so a stuck fetch ends as "none" by its own timeout before this gives up. A card
    // answered from the cache passes at once.
    if (!QTest::qWaitFor([&] { return target->status() != u"loading"; }, 15000))
        return u"still loading"_s;
    return target->status();
}

// Loads the picture the way a row on screen does: a real Image item, in an engine the service was
// installed into, with its source rewritten by imageSourceFor().
QString TestLinkPreview::loadImage(LinkPreviewService *service, const QUrl &url, QSize *size)
{
    QQmlEngine engine;
    service->installInto(&engine);
    QQmlComponent component(&engine);
    // The source is left out here and set later from C++, so no URL has to be quoted into QML
    // text. The 560 by 400 sourceSize is the box that the scaled row in images_data() is worked
    // out from.
    component.setData("import QtQuick\nImage { asynchronous: true; sourceSize: Qt.size(560, 400) }",
                      QUrl());
    std::unique_ptr<QObject> image(component.create());
    if (!image)
        return u"no image item: "_s + component.errorString();
    image->setProperty("source", LinkPreviewService::imageSourceFor(url));
    // The numbers are those of QML's Image.status: 0 null, 1 ready, 2 loading, 3 error.
    const auto status = [&] { return image->property("status").toInt(); };
    if (!QTest::qWaitFor([&] { return status() != 2 /* Loading */; }, 15000))
        return u"still loading"_s;
    // Written for failed images too, so the size has a meaning only when the result is "ready".
    if (size)
        *size = QSize(image->property("implicitWidth").toInt(),
                      image->property("implicitHeight").toInt());
    return status() == 1 ? u"ready"_s : status() == 3 ? u"error"_s : u"none"_s;
}

// The expected values are what a card would show: decoded text with blanks trimmed and joined, and
// an absolute image URL. An empty string means the field was not found or was dropped.
void TestLinkPreview::parse_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("image");

    // The og:title beats the title element that follows it. In the description the outer blanks
    // go, the run of three becomes one, and &#39; turns into an apostrophe.
    QTest::newRow("open graph first, entities, blanks, relative image")
        << ogPage << u"Café & Bar"_s << u"The best coffee 'in' town"_s
        << u"https://example.org/img/cover.png"_s;
    // With no og: tags present, the twitter: values win over both the title element and the plain
    // description. "/t.jpg" starts at the root, so the page's /a/ directory is not part of the
    // result.
    QTest::newRow("twitter cards after open graph")
        << QByteArray(R"(<head><meta name="twitter:title" content="Tweet">
            <meta name="twitter:description" content="Said"><meta name="twitter:image" content="/t.jpg">
            <title>Plain</title><meta name="description" content="Meta"></head>)")
        << u"Tweet"_s << u"Said"_s << u"https://example.org/t.jpg"_s;
    // The entities decode to the visible text "<b>", which must stay text and not be taken as a
    // tag. The name "Description" is matched in spite of its capital.
    QTest::newRow("title and meta description")
        << QByteArray(
               "<title>A &lt;b&gt; page</title><meta name=\"Description\" content=\"About it\">")
        << u"A <b> page"_s << u"About it"_s << QString();
    QTest::newRow("neither") << QByteArray("<html><body><p>Only text</p></body></html>")
                             << QString() << QString() << QString();
    // Taking the first title element found would name the page "Icon". The head has none, so the
    // title stays empty.
    QTest::newRow("a title inside the body's drawing is not the page's")
        << QByteArray("<html><head></head><body><svg><title>Icon</title></svg></body></html>")
        << QString() << QString() << QString();
    // A bad image costs only the image: the title is kept and the card can still be made.
    QTest::newRow("script image dropped")
        << QByteArray(
               R"x(<meta property="og:title" content="T"><meta property="og:image" content="javascript:alert(1)">)x")
        << u"T"_s << QString() << QString();
    // The byte E9 is é in Latin-1 but broken as UTF-8 before "<", so this row passes only if the
    // charset declared in the page is used.
    QTest::newRow("latin-1 page") << QByteArray(
                                         "<meta charset=\"iso-8859-1\"><title>Caf\xe9</title>")
                                  << u"Café"_s << QString() << QString();
    // A parser pass over thousands of nested tags takes minutes: nesting ends the read.
    QTest::newRow("nested tags before the title")
        << QByteArray("<meta name=description content=Kept>") + QByteArray("<b>").repeated(300) +
            "<title>Lost</title>"
        << QString() << u"Kept"_s << QString();
    // Were the script's text read as markup, its "<body>" would end the head and the title behind
    // it would be lost.
    QTest::newRow("a script holding tags is read past")
        << QByteArray("<script>var s = '<body><div><div>';</script><title>After</title>")
        << u"After"_s << QString() << QString();
    // The title stands before the 50000 open tags, so stopping at the nesting must keep what was
    // already gathered.
    QTest::newRow("deeply nested")
        << QByteArray("<title>Deep</title>") + QByteArray("<div>").repeated(50000) << u"Deep"_s
        << QString() << QString();
}

void TestLinkPreview::parse()
{
    QFETCH(QByteArray, html);
    // The second argument is the address relative images are resolved against; the parser itself
    // fetches nothing.
    const PageMetadata metadata =
        PageMetadataParser::parse(html, QUrl(u"https://example.org/a/page.html"_s));
    QTEST(metadata.title, "title");
    QTEST(metadata.description, "description");
    QTEST(metadata.image.toString(), "image");
}

// headEnded() lets a download stop early. It takes the bytes so far and an offset to search from,
// so a caller need not scan the whole buffer again for each piece.
void TestLinkPreview::headEnded_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("ended");
    QTest::newRow("in the head") << QByteArray("<html><head><title>x</title>") << 0 << false;
    // Tag names are matched without regard to case; the next row also has attributes after the
    // name.
    QTest::newRow("head closed") << QByteArray("<head><title>x</title></HEAD>") << 0 << true;
    QTest::newRow("body began") << QByteArray("<title>x</title><Body class=a>") << 0 << true;
    // Half a closing tag does not count yet. The rest may come with the next piece, which is why a
    // search has to begin a little before the old end.
    QTest::newRow("cut inside the tag") << QByteArray("<title>x</title></he") << 0 << false;
    // "</head>" begins at offset 16, after 7 + 1 + 8 bytes, and the search begins at 14, two bytes
    // earlier, so the tag is seen whole.
    QTest::newRow("searched from before a piece's end")
        << QByteArray("<title>x</title></head>") << 14 << true;
    // The text is 7 bytes long, so offset 40 lies outside it; the answer is false, not a read past
    // the end.
    QTest::newRow("from past the end") << QByteArray("</head>") << 40 << false;
}

void TestLinkPreview::headEnded()
{
    QFETCH(QByteArray, html);
    QFETCH(int, from);
    QTEST(PageMetadataParser::headEnded(html, from), "ended");
}

// The requests column counts what reached the server, redirect hops included. It stays at 1 for
// the open graph row although that page names an image, so making a card does not download its
// picture.
void TestLinkPreview::pageCards_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<int>("requests");

    QTest::newRow("open graph") << u"/og/index.html"_s << u"ready"_s << u"Café & Bar"_s
                                << u"/img/cover.png"_s << 1;
    QTest::newRow("title only") << u"/title"_s << u"ready"_s << u"Just a title"_s << QString() << 1;
    QTest::newRow("neither title nor description: no card")
        << u"/bare"_s << u"none"_s << QString() << QString() << 1;
    // Five redirect answers and then the landing page make six requests.
    QTest::newRow("five redirects followed")
        << u"/redirect/5"_s << u"ready"_s << u"Landing"_s << u"/landing.png"_s << 6;
    // Also six requests, but all are redirect answers: the first one plus five followed. The sixth
    // answer exceeds the limit, so the landing page is not asked for.
    QTest::newRow("six redirects fail")
        << u"/redirect/6"_s << u"none"_s << QString() << QString() << 6;
    QTest::newRow("not found") << u"/missing"_s << u"none"_s << QString() << QString() << 1;
    // The reply is a 200 and even holds a "title", but its content type is JSON, so there is no
    // card.
    QTest::newRow("not a web page") << u"/data.json"_s << u"none"_s << QString() << QString() << 1;
}

void TestLinkPreview::pageCards()
{
    QFETCH(QString, path);
    _http->html("/og/index.html", ogPage);
    _http->html("/title", "<html><head><title>Just a title</title></head></html>");
    _http->html("/bare", "<html><head></head><body>Nothing here</body></html>");
    // The redirect rows end here. "landing.png" read against /page gives /landing.png; read
    // against the starting /redirect/5 it would wrongly give /redirect/landing.png. The head is
    // left open, so the end of the reply has to do as its end.
    _http->html("/page",
                R"(<head><title>Landing</title><meta property="og:image" content="landing.png">)");
    _http->route("/data.json", {200, {{"Content-Type", "application/json"}}, "{\"title\":1}"});
    auto service = makeService();

    LinkMetadata card;
    QTEST(cardFor(service.get(), _http->url(path), &card), "status");
    QTEST(card.title(), "title");
    QFETCH(QString, imagePath);
    // Relative images are read against the page where the redirects ended.
    QCOMPARE(card.image(),
             imagePath.isEmpty() ? QString()
                                 : LinkPreviewService::imageSourceFor(_http->url(imagePath)));
    QTEST(_http->totalRequests(), "requests");
}

// Looks at the requests as the server saw them: method, host, user agent, and that a cookie set by
// one page is not sent with the next.
void TestLinkPreview::requestShape()
{
    _http->route("/cookie",
                 {200,
                  {{"Content-Type", "text/html"}, {"Set-Cookie", "session=secret; Path=/"}},
                  "<title>One</title>"});
    _http->html("/after", "<title>Two</title>");
    auto service = makeService();

    // By name, so the request goes to the address checked and still names the host.
    QUrl byName = _http->url(u"/cookie"_s);
    byName.setHost(u"localhost"_s);
    QCOMPARE(cardFor(service.get(), byName), u"ready"_s);
    QCOMPARE(cardFor(service.get(), _http->url(u"/after"_s)), u"ready"_s);

    QCOMPARE(_http->requests().size(), 2);
    const HttpTestServer::Request &first = _http->requests().at(0);
    QCOMPARE(first.method, "GET");
    // The host header must carry the name from the link, with the port, even though the connection
    // is made to an address.
    QCOMPARE(first.headers.value("host"), "localhost:" + QByteArray::number(_http->port()));
    QCOMPARE(first.headers.value("user-agent"), QByteArray(FetchPolicy::userAgent));
    QVERIFY(!_http->requests().at(1).headers.contains("cookie"));
}

// The connection goes to the checked address, yet the certificate is still checked
// against the name in the link.
void TestLinkPreview::httpsIsCheckedAgainstTheName()
{
    // Makes a self-signed certificate for one day in the row's directory. Its only subject
    // alternative name is the DNS name localhost, with no IP entry, and the last check below
    // depends on that.
    QProcess openssl;
    openssl.setWorkingDirectory(_dir->path());
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                   u"key.pem"_s, u"-out"_s, u"cert.pem"_s, u"-days"_s, u"1"_s, u"-subj"_s,
                   u"/CN=localhost"_s, u"-addext"_s, u"subjectAltName=DNS:localhost"_s});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    QFile certFile(_dir->filePath(u"cert.pem"_s));
    QFile keyFile(_dir->filePath(u"key.pem"_s));
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    QVERIFY(!certificate.isNull() && !key.isNull());

    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificate(certificate);
    serverTls.setPrivateKey(key);
    HttpTestServer https(serverTls);
    https.html("/page", "<title>Secure</title>");
    // The client trusts the test certificate the way it trusts the system's.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The default TLS configuration belongs to the whole process, and a failed QCOMPARE returns
    // from the function at once. The guard puts the old one back on every way out, so later tests
    // do not inherit the extra trusted certificate.
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    auto service = makeService();

    LinkMetadata card;
    QCOMPARE(cardFor(service.get(), QUrl(u"https://localhost:%1/page"_s.arg(https.port())), &card),
             u"ready"_s);
    QCOMPARE(card.title(), u"Secure"_s);
    QCOMPARE(https.requests().first().headers.value("host"),
             "localhost:" + QByteArray::number(https.port()));
    // By address, the name in the certificate does not match: no card.
    QCOMPARE(cardFor(service.get(), QUrl(u"https://127.0.0.1:%1/page"_s.arg(https.port()))),
             u"none"_s);
    // Still one: the refused certificate ended the second connection during the handshake, before
    // an HTTP request was sent.
    QCOMPARE(https.totalRequests(), 1);
}

// Qt Test calls this before init(), when no server exists for the row, so the URLs carry "{port}"
// and refusals() fills in the number.
void TestLinkPreview::refusals_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowLoopback");
    QTest::addColumn<QString>("error");

    // Loopback is allowed in this row and the next, so the scheme alone is what gets them refused.
    QTest::newRow("file") << u"file:///etc/passwd"_s << true << u"not an http or https URL"_s;
    QTest::newRow("ftp") << u"ftp://127.0.0.1/x"_s << true << u"not an http or https URL"_s;
    QTest::newRow("private address")
        << u"http://10.0.0.1/"_s << true << u"refused a non-public address"_s;
    QTest::newRow("link-local v6")
        << u"http://[fe80::1]/"_s << true << u"refused a non-public address"_s;
    // Same server as the redirect rows, but without the allowance. A literal address and a name
    // get different error texts, because a name is judged only after it has been resolved.
    QTest::newRow("loopback when not allowed")
        << u"http://127.0.0.1:{port}/page"_s << false << u"refused a non-public address"_s;
    QTest::newRow("a name that resolves to loopback")
        << u"http://localhost:{port}/page"_s << false
        << u"the name resolves to a non-public address"_s;
    // The first hop is allowed and answers. The target of its redirect must pass the same checks
    // again before it is contacted.
    QTest::newRow("redirect to a private address")
        << u"http://127.0.0.1:{port}/to-private"_s << true << u"refused a non-public address"_s;
    QTest::newRow("redirect to a file")
        << u"http://127.0.0.1:{port}/to-file"_s << true << u"not an http or https URL"_s;
}

// Uses the fetcher without a service, because a card's status would show only "none" and not the
// reason for the refusal.
void TestLinkPreview::refusals()
{
    QFETCH(QString, url);
    QFETCH(bool, allowLoopback);
    _http->html("/page", "<title>Never</title>");
    _http->route("/to-private", {302, {{"Location", "http://192.168.1.1/admin"}}, {}});
    _http->route("/to-file", {301, {{"Location", "file:///etc/passwd"}}, {}});
    // Declared before the fetcher, and the fetcher before the fetch, so that they are destroyed in
    // the reverse order and none outlives what it uses.
    QNetworkAccessManager network;
    LinkFetcher fetcher(&network, {std::chrono::seconds(10), allowLoopback});

    std::unique_ptr<LinkFetch> fetch(fetcher.fetch(
        QUrl(url.replace(u"{port}"_s, QString::number(_http->port()))), LinkFetch::Kind::Page));
    // The spy is attached after fetch() has returned. A refusal decided at once must therefore
    // still be signalled later, from the event loop, or this wait would miss it.
    QSignalSpy finished(fetch.get(), &LinkFetch::finished);
    QVERIFY(finished.wait(10000));
    const auto result = finished.at(0).at(0).value<LinkFetch::Result>();
    QVERIFY(!result.ok);
    QTEST(result.error, "error");
    // Only the redirecting hop itself reached the server; nothing behind it did.
    QCOMPARE(_http->requestCount(u"/page"_s), 0);
    // A refused fetch must give its slot back; four that kept theirs would block the queue.
    QCOMPARE(fetcher.inFlight(), 0);
}

void TestLinkPreview::longPageIsCutAtTheLimit()
{
    // 50 MB of a head that never ends: the first 1 MB is read, the card made from it.
    HttpTestServer::Response huge{
        200, {{"Content-Type", "text/html"}}, "<html><head><title>Big</title>"};
    // That is 52,428,800 bytes after the title, fifty times the page limit.
    huge.streamBytes = 50 * 1024 * 1024;
    _http->route("/huge", huge);
    auto service = makeService();
    LinkMetadata card;
    QCOMPARE(cardFor(service.get(), _http->url(u"/huge"_s), &card), u"ready"_s);
    QCOMPARE(card.title(), u"Big"_s);
    QTRY_VERIFY_WITH_TIMEOUT(_http->streamedBytes() > 0, 5000);
    // What the kernel buffers took before the connection was dropped, far from 50 MB.
    QTest::qWait(200);
    // The bound is generous, 12 MB against a 1 MB limit, since the server also counts bytes that
    // buffers accepted but the client did not read.
    QVERIFY2(_http->streamedBytes() < 12 * 1024 * 1024,
             QByteArray::number(_http->streamedBytes()).constData());
}

// The counterpart of the test above: here the head does end, so the fetch should stop for that
// reason and not because it hit the limit. It asks the fetcher directly, as a card does not tell
// the two apart.
void TestLinkPreview::readingStopsAfterTheHead()
{
    HttpTestServer::Response page{
        200, {{"Content-Type", "text/html"}}, "<html><head><title>Short</title></head><body>"};
    page.streamBytes = 50 * 1024 * 1024;
    _http->route("/long-body", page);
    auto service = makeService();
    LinkFetcher *fetcher = service->fetcher();
    std::unique_ptr<LinkFetch> fetch(
        fetcher->fetch(_http->url(u"/long-body"_s), LinkFetch::Kind::Page));
    QSignalSpy finished(fetch.get(), &LinkFetch::finished);
    QVERIFY(finished.wait(10000));
    const auto result = finished.at(0).at(0).value<LinkFetch::Result>();
    QVERIFY(result.ok);
    // Not cut at the limit: the head ended within it, however much came in one piece (on a
    // busy machine the first read can hold a whole megabyte).
    QVERIFY(!result.cut);
    QVERIFY(result.body.size() <= FetchPolicy::maxHtmlBytes);
    // Only the beginning is compared, because the piece that held "</head>" may have brought part
    // of the body with it.
    QVERIFY(result.body.startsWith("<html><head><title>Short</title></head>"));
    // The connection was dropped: what the kernel buffers took, far from 50 MB.
    QTest::qWait(200);
    QVERIFY2(_http->streamedBytes() < 12 * 1024 * 1024,
             QByteArray::number(_http->streamedBytes()).constData());
}

// The server takes the request and does not answer, so only the client's deadline can end the
// fetch.
void TestLinkPreview::slowServerTimesOut()
{
    _http->silent("/slow");
    // A short deadline in place of the 10 s one; the fetch ends by it, not by the server.
    auto service = makeService(std::chrono::milliseconds(300));
    std::unique_ptr<LinkFetch> fetch(
        service->fetcher()->fetch(_http->url(u"/slow"_s), LinkFetch::Kind::Page));
    QSignalSpy finished(fetch.get(), &LinkFetch::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).value<LinkFetch::Result>().error, u"timed out"_s);
    // The slot is free as soon as the timeout is reported, though the LinkFetch object still
    // exists.
    QCOMPARE(service->fetcher()->inFlight(), 0);
    // The card starts its own fetch of the same page, waits out the 300 ms again and ends without
    // a preview.
    QCOMPARE(cardFor(service.get(), _http->url(u"/slow"_s)), u"none"_s);
}

// The default deadline of 10 s is kept on purpose: with a short one, timeouts would free slots and
// let queued fetches start during the checks.
void TestLinkPreview::atMostFourInFlight()
{
    auto service = makeService();
    std::vector<std::unique_ptr<LinkMetadata>> cards;
    // The six paths differ because cards for one URL share a fetch. Four start and two have to
    // wait.
    for (int i = 0; i < 6; ++i) {
        const QByteArray path = "/slow/" + QByteArray::number(i);
        _http->silent(path);
        cards.push_back(std::make_unique<LinkMetadata>());
        cards.back()->setService(service.get());
        cards.back()->setUrl(_http->url(QString::fromLatin1(path)).toString());
    }
    // First waits until four have arrived, then holds for 100 ms and compares again, so that a
    // fifth starting late would be noticed.
    QTRY_COMPARE(_http->totalRequests(), FetchPolicy::maxInFlight);
    QTest::qWait(100);
    QCOMPARE(_http->totalRequests(), FetchPolicy::maxInFlight);
    QCOMPARE(service->fetcher()->inFlight(), FetchPolicy::maxInFlight);
    // One card leaving lets a queued one start.
    cards.front().reset();
    QTRY_COMPARE(_http->totalRequests(), FetchPolicy::maxInFlight + 1);
    // Drops the queued card along with the running ones; if its fetch were left in the queue, it
    // would start in a freed slot and the count would not stay at zero.
    cards.clear();
    QTRY_COMPARE(service->fetcher()->inFlight(), 0);
}

// One fetch serves the cards that show the same link, and it lives as long as at least one of them
// does.
void TestLinkPreview::leavingTheScreenDropsTheFetch()
{
    _http->silent("/slow");
    auto service = makeService();
    const QString url = _http->url(u"/slow"_s).toString();
    auto first = std::make_unique<LinkMetadata>();
    auto second = std::make_unique<LinkMetadata>();
    for (LinkMetadata *card : {first.get(), second.get()}) {
        card->setService(service.get());
        card->setUrl(url);
    }
    QTRY_COMPARE(_http->totalRequests(), 1);
    QCOMPARE(service->fetcher()->inFlight(), 1);
    // Another row still shows the same link: the fetch goes on.
    first.reset();
    // Gives a mistaken cancellation time to take effect before the count is read.
    QTest::qWait(50);
    QCOMPARE(service->fetcher()->inFlight(), 1);
    second.reset();
    // Compared without waiting: destroying the last card must cancel the fetch before the
    // destructor returns.
    QCOMPARE(service->fetcher()->inFlight(), 0);
}

// The size column counts only for "ready" rows; for errors it is left invalid and not compared.
void TestLinkPreview::images_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QSize>("size");
    QTest::newRow("image") << QByteArray("/photo.png") << u"ready"_s << QSize(40, 30);
    // The picture is 1400 by 200 and the box 560 by 400. The smaller of 560/1400 = 0.4 and 400/200
    // = 2 applies, giving 560 by 80. The 40 by 30 picture above already fits and is not enlarged.
    QTest::newRow("large image scaled for the box")
        << QByteArray("/wide.png") << u"ready"_s << QSize(560, 80);
    QTest::newRow("broken image") << QByteArray("/broken.png") << u"error"_s << QSize();
    QTest::newRow("decompression bomb") << QByteArray("/bomb.png") << u"error"_s << QSize();
    QTest::newRow("over 10 MB") << QByteArray("/huge.png") << u"error"_s << QSize();
    // The address contains ".jpg", but the reply is HTML, so what the server sends decides.
    QTest::newRow("a page that is not an image")
        << QByteArray("/page.html?x=.jpg") << u"error"_s << QSize();
}

void TestLinkPreview::images()
{
    QFETCH(QByteArray, path);
    _http->route("/photo.png",
                 {200, {{"Content-Type", "image/png"}}, HttpTestServer::pngImage(40, 30, Qt::red)});
    _http->route(
        "/wide.png",
        {200, {{"Content-Type", "image/png"}}, HttpTestServer::pngImage(1400, 200, Qt::blue)});
    // A correct PNG signature followed by junk, so the data looks like a PNG until it is decoded.
    _http->route("/broken.png",
                 {200, {{"Content-Type", "image/png"}}, "\x89PNG\r\n\x1a\nnot really"});
    _http->route("/bomb.png",
                 {200, {{"Content-Type", "image/png"}}, HttpTestServer::decompressionBomb()});
    HttpTestServer::Response huge{200, {{"Content-Type", "image/png"}}, {}};
    // 11 MB is 11,534,336 bytes, just over the limit of 10,485,760.
    huge.streamBytes = 11 * 1024 * 1024;
    _http->route("/huge.png", huge);
    _http->html("/page.html", "<title>A page</title>");
    auto service = makeService();

    QSize size;
    const QString status = loadImage(service.get(), _http->url(QString::fromLatin1(path)), &size);
    QTEST(status, "status");
    if (status == u"ready") {
        QTEST(size, "size");
    }
    if (path == "/bomb.png") {
        // Qt's own default limit would let it through: only the preview's limit stops it.
        QCOMPARE(QImageReader::allocationLimit(), FetchPolicy::imageAllocationLimitMb);
        // The allocation limit is shared by the whole process. The guard restores the preview's
        // value even if a check below fails and returns early.
        const auto restore = qScopeGuard(
            [] { QImageReader::setAllocationLimit(FetchPolicy::imageAllocationLimitMb); });
        // At four bytes a pixel, 4500 by 4500 takes 81,000,000 bytes, about 77 MB, which fits in
        // 128 MB. Decoding here shows that the file is a valid image and that its size alone made
        // the row fail.
        QImageReader::setAllocationLimit(128);
        QByteArray bytes = HttpTestServer::decompressionBomb();
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer);
        const QImage decoded = reader.read();
        QCOMPARE(decoded.size(), QSize(4500, 4500));
    }
}

// The picture exists and could be loaded, so an error with no request shows that the engine itself
// refuses a plain http source. Pictures have to go through imageSourceFor().
void TestLinkPreview::qmlCannotFetchAroundTheChecks()
{
    _http->route("/photo.png",
                 {200, {{"Content-Type", "image/png"}}, HttpTestServer::pngImage(4, 4, Qt::red)});
    auto service = makeService();
    QQmlEngine engine;
    service->installInto(&engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { asynchronous: true }", QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY(image);
    image->setProperty("source", _http->url(u"/photo.png"_s));
    QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 3 /* Error */, 10000);
    QCOMPARE(_http->totalRequests(), 0);
}

void TestLinkPreview::pictureLeavingTheScreenDropsItsFetch()
{
    _http->silent("/slow.png");
    auto service = makeService();
    QQmlEngine engine;
    service->installInto(&engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { asynchronous: true }", QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY(image);
    image->setProperty("source", LinkPreviewService::imageSourceFor(_http->url(u"/slow.png"_s)));
    // Waits until the request is really under way; destroying the item earlier could pass without
    // anything to cancel.
    QTRY_COMPARE(_http->totalRequests(), 1);
    QCOMPARE(service->fetcher()->inFlight(), 1);
    // The row scrolled away: its picture item goes, and the engine cancels the request.
    image.reset();
    // Unlike a card, a picture is cancelled through the QML engine, which may take a while, so
    // this one polls.
    QTRY_COMPARE(service->fetcher()->inFlight(), 0);
}

void TestLinkPreview::cacheServesRepeatsAndRestarts()
{
    _http->html("/og/index.html", ogPage);
    _http->route("/photo.png",
                 {200, {{"Content-Type", "image/png"}}, HttpTestServer::pngImage(40, 30, Qt::red)});
    const QUrl page = _http->url(u"/og/index.html"_s);
    const QUrl photo = _http->url(u"/photo.png"_s);
    {
        // The inner scope ends the first run: the service is destroyed at the brace and its memory
        // with it, leaving only what is on disk.
        auto service = makeService();
        QCOMPARE(cardFor(service.get(), page), u"ready"_s);
        QCOMPARE(loadImage(service.get(), photo), u"ready"_s);
        // A second view of each in the same run.
        QCOMPARE(cardFor(service.get(), page), u"ready"_s);
        QCOMPARE(loadImage(service.get(), photo), u"ready"_s);
        // A picture that failed is not asked for again in this run.
        QCOMPARE(loadImage(service.get(), _http->url(u"/gone.png"_s)), u"error"_s);
        QCOMPARE(loadImage(service.get(), _http->url(u"/gone.png"_s)), u"error"_s);
    }
    // One request each for the page, the photo and the missing picture; the repeats added none.
    QCOMPARE(_http->totalRequests(), 3);

    // After a restart, six days later: both from disk.
    _now = _now.addDays(6);
    auto service = makeService();
    // Does not use cardFor(), which would wait. A card found on disk has to be ready as soon as
    // setUrl() returns, without a turn of the event loop.
    LinkMetadata card;
    card.setService(service.get());
    card.setUrl(page.toString());
    QCOMPARE(card.status(), u"ready"_s); // at once, no loading box
    QCOMPARE(card.title(), u"Café & Bar"_s);
    QCOMPARE(loadImage(service.get(), photo), u"ready"_s);
    QCOMPARE(_http->totalRequests(), 3);
}

// Cards are kept for seven days, so the six days of the test above stay inside the limit and the
// eight here pass it.
void TestLinkPreview::staleOrDamagedCacheIsFetchedAgain()
{
    _http->html("/title", "<title>Just a title</title>");
    const QUrl page = _http->url(u"/title"_s);
    {
        auto service = makeService();
        QCOMPARE(cardFor(service.get(), page), u"ready"_s);
    }
    // Eight days on, the card is stale.
    _now = _now.addDays(8);
    {
        auto service = makeService();
        QCOMPARE(cardFor(service.get(), page), u"ready"_s);
    }
    QCOMPARE(_http->totalRequests(), 2);

    // A damaged file is set aside and the page fetched again.
    const QStringList files = QDir(_dir->path() + u"/pages"_s).entryList(QDir::Files);
    // One file after two fetches: the newer card replaced the stale one under the same name.
    QCOMPARE(files.size(), 1);
    QFile file(_dir->path() + u"/pages/"_s + files.first());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{not json");
    // Closing flushes the damaged text to disk before the next service reads the directory. The
    // clock is not moved this time, so age cannot be what causes the third request.
    file.close();
    auto service = makeService();
    LinkMetadata card;
    QCOMPARE(cardFor(service.get(), page, &card), u"ready"_s);
    QCOMPARE(card.title(), u"Just a title"_s);
    QCOMPARE(_http->totalRequests(), 3);
}

void TestLinkPreview::launchUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("web page") << u"https://vimeo.com/123"_s << true;
    QTest::newRow("plain http") << u"http://example.org/a?b=c"_s << true;
    QTest::newRow("script") << u"javascript:alert(1)"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    // The scheme is right but nothing follows it; an http or https scheme is not enough by itself.
    QTest::newRow("no host") << u"https://"_s << false;
    // The blank in the host makes QUrl reject the whole text.
    QTest::newRow("not a URL") << u"https://exa mple.org/"_s << false;
}

void TestLinkPreview::launchUrl()
{
    QFETCH(QString, url);
    BrowserRecorder browser;
    // Other schemes handed to the system would land here as well.
    for (const char *scheme : {"file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");
    auto service = makeService();
    // The recorder stands in for the desktop's browser, so no window opens while the tests run.
    service->launchUrl(url);
    // Taken off before the comparison, which may return early; otherwise the handlers would still
    // point at the local recorder after it is gone.
    for (const char *scheme : {"file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    QFETCH(bool, opened);
    QCOMPARE(browser.opened(), opened ? QStringList{QUrl(url).toString()} : QStringList());
}

// The Image items need a GUI application object, which this main creates.
QTEST_MAIN(TestLinkPreview)
#include "tst_link_preview.moc"
