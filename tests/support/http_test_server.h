#pragma once
// A small HTTP/1.1 server on loopback for the link preview tests: fixed answers per path,
// redirect chains, endless bodies, servers that never answer, and a record of what came in.

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <memory>

class QTcpSocket;

class HttpTestServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrlText CONSTANT)

public:
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Sent after the body in 64 KiB pieces, up to this many bytes in all: a body without
        // a Content-Length that keeps coming.
        qint64 streamBytes = 0;
        // Headers and body are never sent.
        bool silent = false;
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names lower-cased
    };

    explicit HttpTestServer(QObject *parent = nullptr);
    // HTTPS with this certificate and key.
    explicit HttpTestServer(const QSslConfiguration &tls, QObject *parent = nullptr);

    // Answers for a path, whatever its query; any "/redirect/N" is N hops to "/page".
    void route(const QByteArray &path, Response response);
    void html(const QByteArray &path, const QByteArray &body);
    // Takes the request and never answers.
    void silent(const QByteArray &path);

    // Pages and pictures for link previews: "/photo.png" (400x300), "/cover.png",
    // "/article" (a full card), "/title-only", "/bare" (no card), "/not-an-image" (a page),
    // and "/slow", which never answers.
    void serveSamplePreviews();
    // Name lookups for previews in tests: localhost only, nothing leaves the machine.
    static QList<QHostAddress> lookupLocalhostOnly(const QString &name);

    QUrl url(const QString &path) const;
    QString baseUrlText() const { return url(QStringLiteral("/")).toString(); }
    quint16 port() const { return _server->serverPort(); }

    Q_INVOKABLE int requestCount(const QString &path) const;
    int totalRequests() const { return _requests.size(); }
    const QList<Request> &requests() const { return _requests; }
    // Body bytes written for streamed answers before the peer went away.
    qint64 streamedBytes() const { return _streamed; }

    // A PNG of one colour, and a small PNG that decodes to a huge picture.
    static QByteArray pngImage(int width, int height, QColor color);
    static QByteArray decompressionBomb();

private:
    void _onConnection();
    void _onReadable(QTcpSocket *socket);
    void _answer(QTcpSocket *socket, const Request &request);

    std::unique_ptr<QTcpServer> _server;
    QHash<QByteArray, Response> _routes;
    QList<Request> _requests;
    qint64 _streamed = 0;
};
