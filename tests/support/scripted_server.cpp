/*
 * Plays the server side of a connection under the test's control. An accepted socket becomes the
 * current client, whose bytes are cut into lines, stored and announced by lineReceived; what the
 * test writes goes to that client and is dropped without one. The waits poll while keeping the
 * event loop turning, since the sockets are served from it.
 */
#include "scripted_server.h"

#include <QDeadlineTimer>
#include <QSslServer>
#include <QTest>

ScriptedServer::ScriptedServer(QObject *parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &ScriptedServer::_onNewConnection);
}

bool ScriptedServer::listen()
{
    // _port is 0 the first time, so the system picks a free one; a later listen() asks for the
    // same port again, so clients can reconnect to it.
    if (!_server->listen(QHostAddress::LocalHost, _port))
        return false;
    _port = _server->serverPort();
    return true;
}

bool ScriptedServer::listenTls(const QSslConfiguration &config)
{
    delete _server;
    auto *server = new QSslServer(this);
    server->setSslConfiguration(config);
    // A connection is pending once its handshake is done.
    connect(server, &QTcpServer::pendingConnectionAvailable, this,
            &ScriptedServer::_onNewConnection);
    _server = server;
    return listen();
}

void ScriptedServer::stopListening()
{
    _server->close();
}

bool ScriptedServer::hasClient() const
{
    return _client && _client->state() == QAbstractSocket::ConnectedState;
}

bool ScriptedServer::waitForClient(int timeoutMs)
{
    // Only connections accepted from here on count; a client already there does not end the wait.
    const int before = _connections;
    QDeadlineTimer deadline(timeoutMs);
    while (_connections == before && !deadline.hasExpired())
        QTest::qWait(5);
    return _connections > before;
}

void ScriptedServer::write(const QByteArray &bytes)
{
    if (_client) {
        _client->write(bytes);
        _client->flush();
    }
}

void ScriptedServer::sendLine(const QString &line)
{
    write(line.toUtf8() + "\r\n");
}

void ScriptedServer::closeClient()
{
    if (_client) {
        _client->flush();
        _client->disconnectFromHost();
    }
}

bool ScriptedServer::waitForReceived(const std::function<bool(const QStringList &)> &done,
                                     int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done(_received)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool ScriptedServer::waitForLine(const QString &line, int timeoutMs)
{
    return waitForReceived([&](const QStringList &lines) { return lines.contains(line); },
                           timeoutMs);
}

void ScriptedServer::_onNewConnection()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        if (_client)
            _client->deleteLater();
        _client = socket;
        // A half line from the previous client must not be joined to this one's first bytes.
        _pending.clear();
        ++_connections;
        connect(socket, &QTcpSocket::readyRead, this, &ScriptedServer::_onReadyRead);
    }
}

void ScriptedServer::_onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    // A replaced socket can still deliver data until it is deleted.
    if (socket != _client)
        return;
    _pending += socket->readAll();
    qsizetype end;
    // In "NICK a\r\nUS" the end is at 6; 8 bytes are removed and "US" waits for more.
    while ((end = _pending.indexOf("\r\n")) >= 0) {
        const QString line = QString::fromUtf8(_pending.first(end));
        _pending.remove(0, end + 2);
        _received << line;
        Q_EMIT lineReceived(line);
    }
}
