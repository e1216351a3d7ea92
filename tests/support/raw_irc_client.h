#pragma once
// A second IRC user driven line by line by a test, over a plain socket to the test
// network; answers PING by itself, and every wait is bounded by a timeout.

#include "testnet.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>
#include <functional>

// Received lines are kept in order (without CR LF). Waits scan them from a cursor:
// a line that arrived before the wait started still counts, and a match moves the
// cursor past it, so consecutive waits expect lines in order. mark() moves the
// cursor to the end (only lines from now on count); clearLines() forgets all lines.
// A wait returns false at its timeout, or at once when the connection has closed
// and no received line matches.
class RawIrcClient : public QObject
{
    Q_OBJECT

public:
    using LinePredicate = std::function<bool(const QString &line)>;

    explicit RawIrcClient(QObject *parent = nullptr);
    ~RawIrcClient() override;

    // Opens the TCP connection only (for tests that negotiate CAP/SASL themselves).
    bool connectToNetwork(const TestNet &net, int timeoutMs = 5000);

    // Connects, sends NICK and USER (after CAP REQ for caps, if any) and waits for 001.
    // Registration takes about a second: to register several clients at once, call
    // beginRegister() on each, then waitForRegistered() on each.
    bool connectAndRegister(const TestNet &net, const QString &nick, int timeoutMs = 5000,
                            const QStringList &caps = {});
    void beginRegister(const TestNet &net, const QString &nick, const QStringList &caps = {});
    bool waitForRegistered(int timeoutMs = 5000);

    void send(const QString &line); // UTF-8, CR LF appended
    void sendRaw(const QByteArray &bytes); // exactly these bytes (e.g. invalid UTF-8)

    QStringList lines() const { return _lines; }
    void clearLines();
    void mark() { _cursor = _lines.size(); }

    bool waitForLine(const LinePredicate &predicate, int timeoutMs = 5000,
                     QString *matched = nullptr);
    // A line whose command (or numeric) is command, e.g. "PRIVMSG" or "366".
    bool waitForCommand(const QString &command, int timeoutMs = 5000, QString *matched = nullptr);

    // JOIN, then wait for the end of NAMES (366) of that channel; false on a join error.
    bool join(const QString &channel, int timeoutMs = 5000);
    // OPER with the network's operator block; waits for 381 (false on 464/491).
    bool oper(int timeoutMs = 5000);
    // QUIT, then wait for the server to close; the socket is aborted after the timeout.
    bool quit(const QString &message = QStringLiteral("bye"), int timeoutMs = 3000);

    bool isConnected() const;
    // The nick the server confirmed in 001 (empty before).
    QString nick() const { return _nick; }

    // The command of a raw line: the first word after the tags and the source.
    static QString commandOf(const QString &line);
    // The parameters of a raw line, the trailing one (after " :") last and whole.
    static QStringList paramsOf(const QString &line);

Q_SIGNALS:
    void lineReceived(const QString &line);
    void closed();

private:
    void _onReadyRead();
    bool _waitUntil(const std::function<bool()> &done, int timeoutMs);

    QTcpSocket _socket;
    QByteArray _buffer;
    QStringList _lines;
    qsizetype _cursor = 0;
    QString _nick;
    bool _capEndPending = false; // registering with caps: CAP END once they are answered
    QMetaObject::Connection _registerOnConnect;
    QString _operName;
    QString _operPassword;
};
