/*
 * Answers HTTP requests on a loopback port chosen by the system. Bytes gather in a property of
 * each socket until the blank line that ends a request's head; the request is then recorded and
 * answered from the route table, by a built-in redirect chain or with a 404. The plain and TLS
 * constructors differ only in the server object they create. Everything is driven by signals, so
 * the event loop must run while a client waits for its answer.
 */
#include "http_test_server.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSslServer>
#include <QTcpSocket>

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
    , _server(std::make_unique<QTcpServer>())
{
    _server->listen(QHostAddress::LocalHost);
    connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &HttpTestServer::_onConnection);
}

HttpTestServer::HttpTestServer(const QSslConfiguration &tls, QObject *parent)
    : QObject(parent)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    _server = std::move(server);
    _server->listen(QHostAddress::LocalHost);
    // Offered once the handshake is done.
    connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &HttpTestServer::_onConnection);
}

void HttpTestServer::route(const QByteArray &path, Response response)
{
    // A second route for the same path replaces the first, so a test can change an answer midway.
    _routes.insert(path, std::move(response));
}

void HttpTestServer::html(const QByteArray &path, const QByteArray &body)
{
    route(path, {200, {{"Content-Type", "text/html; charset=utf-8"}}, body});
}

void HttpTestServer::silent(const QByteArray &path)
{
    Response response;
    // The request is still recorded, but nothing is written and the connection stays open, so the
    // client has to give up by itself.
    response.silent = true;
    route(path, response);
}

void HttpTestServer::serveSamplePreviews()
{
    route("/photo.png",
          {200, {{"Content-Type", "image/png"}}, pngImage(400, 300, QColor(0x22, 0x88, 0xcc))});
    route("/cover.png",
          {200, {{"Content-Type", "image/png"}}, pngImage(600, 300, QColor(0xee, 0x77, 0x22))});
    html("/article", R"(<html><head><meta property="og:title" content="Parlo 1.0 released">
<meta property="og:description" content="A desktop client for IRC, with link previews.">
<meta property="og:image" content="/cover.png"></head></html>)");
    html("/title-only", "<title>Only a title</title>");
    html("/bare", "<html><body>Nothing to show</body></html>");
    html("/not-an-image", "<title>A page with .jpg in its query</title>");
    silent("/slow");
}

QList<QHostAddress> HttpTestServer::lookupLocalhostOnly(const QString &name)
{
    // Other names resolve to no address, which keeps a test from reaching hosts outside the
    // machine.
    if (name == u"localhost")
        return {QHostAddress::LocalHost};
    return {};
}

QUrl HttpTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

int HttpTestServer::requestCount(const QString &path) const
{
    return int(std::count_if(_requests.begin(), _requests.end(), [&](const Request &request) {
        // Compares the whole request target, query included, while routes ignore the query:
        // "/a?x=1" is answered by the route "/a" but is not counted for "/a".
        return request.path == path.toUtf8();
    }));
}

void HttpTestServer::_onConnection()
{
    // Takes all waiting connections, as more than one may be queued by the time the signal is
    // handled.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
    }
}

void HttpTestServer::_onReadable(QTcpSocket *socket)
{
    // A head may arrive in several pieces, so earlier bytes are put in front of the new ones.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Skips the four bytes of the blank line and keeps what follows for the next read on this
    // connection.
    socket->setProperty("buffer", buffer.mid(end + 4));
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Splitting at the line feed leaves a carriage return, which trimmed() removes. value() yields
    // an empty string for a missing word, so a malformed request line gives an empty path instead
    // of an index out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped. Names are stored in lowercase, so
        // lookups must use lowercase too.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    _requests.append(request);
    _answer(socket, request);
}

void HttpTestServer::_answer(QTcpSocket *socket, const Request &request)
{
    Response response;
    const QByteArray path = request.path.split('?').first();
    if (request.path.startsWith("/redirect/")) {
        // The number counts the redirects still to come: "/redirect/3" leads to "/redirect/2",
        // "/redirect/1" and then "/page", three in all. Text that is no number reads as 0 and goes
        // straight to "/page", which needs a route of its own.
        const int left = request.path.mid(10).toInt();
        const QByteArray next = left > 1 ? QByteArray("/redirect/") + QByteArray::number(left - 1)
                                         : QByteArray("/page");
        response = {302, {{"Location", next}}, {}};
    } else if (auto it = _routes.constFind(path); it != _routes.constEnd()) {
        response = *it;
    } else {
        response = {404, {{"Content-Type", "text/plain"}}, "not found"};
    }
    if (response.silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // A streamed answer announces no length, so the client knows its end by the closed connection.
    if (response.streamBytes > 0)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    socket->write(head + "\r\n" + response.body);
    if (response.streamBytes <= 0)
        return;
    // Keeps about 256 KiB queued; the rest follows as the peer reads.
    auto left = std::make_shared<qint64>(response.streamBytes);
    // Runs once directly and then after each write to the network. Both copies of the lambda share
    // one counter through the pointer. With 100,000 bytes to stream it queues 65,536, then 34,464,
    // and then closes.
    auto topUp = [this, socket, left] {
        static const QByteArray piece(64 * 1024, 'x');
        while (*left > 0 && socket->bytesToWrite() < 256 * 1024 &&
               socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 size = qMin<qint64>(*left, piece.size());
            socket->write(piece.constData(), size);
            *left -= size;
            // Counts bytes queued on the socket, which can be more than the peer has read.
            _streamed += size;
        }
        if (*left == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

QByteArray HttpTestServer::pngImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray HttpTestServer::decompressionBomb()
{
    // 4500x4500 pixels of zero: 20 KB as a file that asks for 81 MB (as Qt counts, 4 bytes a
    // pixel). Above a preview's allocation limit, below Qt's default, so only the preview's
    // limit stops it.
    static const QByteArray bomb = [] {
        // One byte a pixel keeps the image built here at about 20 MB, and the static makes it only
        // once.
        QImage image(4500, 4500, QImage::Format_Grayscale8);
        image.fill(0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 9);
        return bytes;
    }();
    return bomb;
}
