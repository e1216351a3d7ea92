#pragma once
// A loopback IRC server whose every line is written by the test; records what
// the client sends. One client at a time; a new client replaces the old one.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedServer(QObject *parent = nullptr);

    bool listen();
    // Listens for TLS with this configuration (its certificate and key) instead.
    bool listenTls(const QSslConfiguration &config);
    void stopListening();
    quint16 port() const { return _port; }

    bool waitForClient(int timeoutMs = 5000);
    int connectionCount() const { return _connections; }
    bool hasClient() const;

    // Raw bytes, exactly as given.
    void write(const QByteArray &bytes);
    // One line followed by CR LF.
    void sendLine(const QString &line);
    // Closes the client's socket from the server side.
    void closeClient();

    // Lines received from the current and earlier clients, without CR LF.
    const QStringList &received() const { return _received; }
    void clearReceived() { _received.clear(); }
    bool waitForReceived(const std::function<bool(const QStringList &)> &done,
                         int timeoutMs = 5000);
    // Waits until a line equal to the given one has been received.
    bool waitForLine(const QString &line, int timeoutMs = 5000);

Q_SIGNALS:
    void lineReceived(const QString &line);

private:
    void _onNewConnection();
    void _onReadyRead();

    QTcpServer *_server;
    QPointer<QTcpSocket> _client;
    QByteArray _pending;
    QStringList _received;
    quint16 _port = 0;
    int _connections = 0;
};
