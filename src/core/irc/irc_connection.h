#pragma once
// One connection to one IRC server: registration, capabilities, SASL, keep-alive,
// nick tracking and reconnection; publishes lines, states and errors.

#include "irc/irc_line_framer.h"
#include "irc/irc_message.h"
#include "irc/sasl_handler.h"
#include "irc/send_queue.h"
#include "irc/server_clock.h"
#include "platform/async_publisher.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <optional>

class QSslSocket;

enum class IrcConnectionState {
    disconnected,
    connecting,
    registering,
    authenticating,
    connected,
    reconnecting
};

QString ircConnectionStateName(IrcConnectionState state);

Q_DECLARE_METATYPE(IrcConnectionState)

struct IrcConnectionConfig
{
    QString id;
    QString host;
    int port = 6667;
    bool useSsl = false;
    QString nickname;
    std::optional<QString> username;
    std::optional<QString> realname;
    std::optional<QString> password;
    std::optional<QString> saslUsername;
    std::optional<QString> saslPassword;
    // A PEM file with a client certificate and its key: presented over TLS, and the login
    // (SASL EXTERNAL) instead of the password. Read at each connect.
    std::optional<QString> clientCertificatePath;
    bool autoReconnect = true;
};

class IrcConnection : public QObject
{
    Q_OBJECT
public:
    // What became of a line handed to send().
    enum class SendOutcome {
        written, // on the wire now
        queued, // waits in the send queue: lineWritten or linesDropped follows for a key
        dropped // not sent: no open connection, or a line break or NUL in it
    };

    explicit IrcConnection(IrcConnectionConfig config, QObject *parent = nullptr);
    ~IrcConnection() override;

    // Opens the socket and sends the registration lines; does nothing unless
    // disconnected or reconnecting.
    QCoro::Task<> connect();
    // Sends QUIT, handles what the server sent before it (until it closes, at most 2 s) and
    // closes; with reconnect the state is left for a pending attempt.
    QCoro::Task<> disconnect(bool reconnect = false);
    // Writes one line (without CR LF), through the send queue unless it is a line the
    // connection itself lives on (PONG, PING, QUIT, CAP, AUTHENTICATE, and PASS, NICK and
    // USER while registering), which go at once, ahead of the queue. Lines holding CR, LF or
    // NUL are refused. key names a queued line in lineWritten and linesDropped.
    SendOutcome send(const QString &line, const QString &key = {});
    // Writes the lines together as one entry of the send queue (a client batch): none goes
    // without the others. Refused whole when any line holds CR, LF or NUL.
    SendOutcome sendBatch(const QStringList &lines, const QString &key = {});

    const QString &id() const { return _config.id; }
    const IrcConnectionConfig &config() const { return _config; }
    IrcConnectionState state() const { return _state; }
    const QString &currentNick() const { return _currentNick; }
    const QSet<QString> &availableCaps() const { return _availableCaps; }
    const QSet<QString> &enabledCaps() const { return _enabledCaps; }
    // The value the server offered a capability with ("draft/multiline=max-bytes=4096" gives
    // "max-bytes=4096"): empty when offered without one, nothing when not offered.
    std::optional<QString> capValue(const QString &cap) const;
    // Logged in to an account (900), by SASL or by the services.
    bool isLoggedIn() const { return _loggedIn; }

    static const QStringList &requestedCaps();

    // Intervals in milliseconds; tests shorten them.
    void setKeepAliveInterval(int ms) { _keepAliveIntervalMs = ms; }
    void setPingTimeout(int ms) { _pingTimeoutMs = ms; }
    void setReconnectDelay(int ms) { _reconnectDelayMs = ms; }
    void setConnectTimeout(int ms) { _connectTimeoutMs = ms; }
    // Send queue: lines that may go at once, and the time that earns one more (0: no pacing).
    void setSendBurst(int lines) { _sendQueue.setBurst(lines); }
    void setSendInterval(int ms);
    qsizetype queuedLines() const { return _sendQueue.size(); }
    // The SCRAM client nonce of the next logins, instead of a random one.
    void setScramNonce(const QByteArray &nonce) { _scramNonce = nonce; }

    // Feeds received bytes as if read from the socket.
    void _handleData(QByteArrayView bytes);

Q_SIGNALS:
    void messages(const IrcMessage &message);
    void states(IrcConnectionState state);
    void errors(const QString &text);
    // These two are emitted at once, not through the event loop, so that an owner that is
    // tearing the connection down still hears of every line.
    // A queued line that carries a key was written.
    void lineWritten(const QString &key);
    // Queued lines that will never be written (the connection closed or was lost), in order;
    // only those with a key are named.
    void linesDropped(const QStringList &keys);
    // The server's STS policy, seen over TLS: reach host only over TLS on port for this long
    // (0: forget the policy).
    void stsPolicyReceived(const QString &host, int port, qint64 durationSeconds, bool preload);

private:
    void _setState(IrcConnectionState state);
    void _handleError(const QString &text);
    void _handleMessage(const IrcMessage &message);
    // Reads the line's stamp and notes what tells the server's clock.
    void _readTime(IrcMessage &message, qint64 receivedMs);
    void _handleCap(const IrcMessage &message);
    void _requestCaps(const QStringList &offered);
    // Before registration, once no CAP REQ waits: log in, or end the negotiation.
    void _capsSettled();
    // Acts on an "sts" entry among offered capabilities: true when the connection is
    // leaving for TLS.
    bool _handleSts(const QStringList &listed);
    void _upgradeToTls(int port);
    void _startSasl();
    void _handleAuthenticate(const QString &chunk);
    // Sends "AUTHENTICATE *" after publishing why; the server's 906 then ends the login.
    void _abortSasl(const QString &why);
    bool _isRegistered() const;
    void _onReadyRead();
    void _startRegistration();
    void _startPingTimer();
    void _onPingTick();
    bool _scheduleReconnect();
    void _connectionFailed(const QString &description);
    void _onSocketError();
    void _onSocketClosed();
    void _releaseSocket();
    static void _stopTimer(QPointer<QTimer> &timer);
    QCoro::Task<> _closeSocket(QSslSocket *socket);
    static QString _maskSecrets(const QString &line);
    bool _skipsQueue(QStringView line) const;
    bool _canWrite() const;
    // lines: one line, or the lines of a batch joined by LF.
    bool _write(const QString &lines, const QByteArray &bytes);
    SendOutcome _queue(const QString &lines, const QString &key, QByteArray bytes);
    void _drainQueue();
    void _dropQueue();

    IrcConnectionConfig _config;
    IrcConnectionState _state = IrcConnectionState::disconnected;
    QString _currentNick;
    // Reads every received line's stamp before it is published.
    ServerClock _serverClock;
    int _clockPings = 0;
    bool _loggedIn = false;
    bool _readScheduled = false;
    quint64 _readGeneration = 0;
    // After our QUIT: the server's close is the expected end, not a fault.
    bool _quitting = false;
    QSet<QString> _availableCaps;
    QSet<QString> _enabledCaps;
    // CAP REQs sent and not yet answered by ACK or NAK.
    int _capRequestsOpen = 0;
    std::optional<SaslHandler> _saslHandler;
    QByteArray _saslChallenge; // pieces of a long challenge so far
    bool _saslAborted = false;
    QByteArray _scramNonce;
    IrcLineFramer _framer;
    bool _pingOutstanding = false;
    QElapsedTimer _lastPingSent;
    QPointer<QTimer> _pingTimer;
    QPointer<QTimer> _reconnectTimer;
    QPointer<QSslSocket> _socket;
    SendQueue _sendQueue;
    QTimer _sendTimer;
    QElapsedTimer _clock;
    AsyncPublisher _publisher;

    int _keepAliveIntervalMs = 30'000;
    int _pingTimeoutMs = 60'000;
    int _reconnectDelayMs = 5'000;
    int _connectTimeoutMs = 30'000;
};

Q_DECLARE_METATYPE(IrcConnectionConfig)
