#include "irc/irc_connection.h"

#include "irc/client_certificate.h"
#include "irc/irc_commands.h"
#include "irc/sts_policy.h"
#include "platform/debug_log.h"

#include <QSslSocket>
#include <algorithm>
#include <coroutine>
#include <memory>

namespace {

// Waits for a socket to open or to close. The awaiting coroutine is always resumed
// later from the event loop, never from inside a socket's signal or destructor.
class SocketWait
{
public:
    enum class Until { connected, encrypted, closed };

    SocketWait(QSslSocket *socket, Until until, int timeoutMs)
        : _socket(socket)
        , _until(until)
        , _timeoutMs(timeoutMs)
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // Lives as long as the socket; its destruction before an outcome is an abort.
        auto *scope = new QObject(_socket);
        auto state = std::make_shared<Shared>();
        state->handle = handle;
        _state = state;
        const auto resume = [state](const QString &outcome) {
            if (state->done)
                return;
            state->done = true;
            state->outcome = outcome;
            QTimer::singleShot(0, [state] { state->handle.resume(); });
        };
        auto finish = [resume, scope](const QString &outcome) {
            QObject::disconnect(scope, &QObject::destroyed, nullptr, nullptr);
            scope->deleteLater();
            resume(outcome);
        };
        QObject::connect(scope, &QObject::destroyed,
                         [resume] { resume(QStringLiteral("Connection aborted")); });
        auto *timer = new QTimer(scope);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, scope, [finish, timeoutMs = _timeoutMs] {
            finish(QStringLiteral("No answer from the server within %1 seconds")
                       .arg(timeoutMs / 1000.0));
        });
        timer->start(_timeoutMs);
        QSslSocket *socket = _socket;
        if (_until == Until::closed) {
            QObject::connect(socket, &QAbstractSocket::disconnected, scope,
                             [finish] { finish({}); });
            return;
        }
        if (_until == Until::encrypted) {
            QObject::connect(socket, &QSslSocket::encrypted, scope, [finish] { finish({}); });
            QObject::connect(socket, &QSslSocket::sslErrors, scope,
                             [state](const QList<QSslError> &errors) {
                                 QStringList texts;
                                 for (const QSslError &e : errors)
                                     texts << e.errorString();
                                 state->sslErrors = texts.join(QStringLiteral("; "));
                             });
        } else {
            QObject::connect(socket, &QAbstractSocket::connected, scope, [finish] { finish({}); });
        }
        QObject::connect(socket, &QAbstractSocket::errorOccurred, scope, [finish, socket, state] {
            finish(state->sslErrors.isEmpty() ? socket->errorString() : state->sslErrors);
        });
        QObject::connect(socket, &QAbstractSocket::disconnected, scope, [finish, state] {
            finish(state->sslErrors.isEmpty() ? QStringLiteral("The server closed the connection")
                                              : state->sslErrors);
        });
    }

    // Empty once the socket is open (or closed, when waiting for that); else why not.
    QString await_resume() const { return _state->outcome; }

private:
    struct Shared
    {
        std::coroutine_handle<> handle;
        bool done = false;
        QString outcome;
        QString sslErrors;
    };
    QSslSocket *_socket;
    Until _until;
    int _timeoutMs;
    std::shared_ptr<Shared> _state;
};

bool startsWithWord(const QString &text, QLatin1StringView word)
{
    return text.size() > word.size() && text.at(word.size()) == u' ' &&
        text.startsWith(word, Qt::CaseInsensitive);
}

} // namespace

QString ircConnectionStateName(IrcConnectionState state)
{
    switch (state) {
    case IrcConnectionState::disconnected:
        return QStringLiteral("disconnected");
    case IrcConnectionState::connecting:
        return QStringLiteral("connecting");
    case IrcConnectionState::registering:
        return QStringLiteral("registering");
    case IrcConnectionState::authenticating:
        return QStringLiteral("authenticating");
    case IrcConnectionState::connected:
        return QStringLiteral("connected");
    case IrcConnectionState::reconnecting:
        return QStringLiteral("reconnecting");
    }
    return {};
}

IrcConnection::IrcConnection(IrcConnectionConfig config, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
    , _currentNick(_config.nickname)
    , _publisher(this)
{
    if (_config.clientCertificatePath && !_config.clientCertificatePath->isEmpty())
        _saslHandler.emplace(SaslHandler::forCertificate());
    else if (_config.saslUsername && _config.saslPassword)
        _saslHandler.emplace(*_config.saslUsername, *_config.saslPassword);
    _clock.start();
    _sendTimer.setSingleShot(true);
    QObject::connect(&_sendTimer, &QTimer::timeout, this, &IrcConnection::_drainQueue);
}

IrcConnection::~IrcConnection()
{
    // Sockets go while the members they may still reach are alive.
    for (QSslSocket *socket : findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
}

const QStringList &IrcConnection::requestedCaps()
{
    static const QStringList caps = {
        QStringLiteral("server-time"),
        QStringLiteral("message-tags"),
        QStringLiteral("account-notify"),
        QStringLiteral("away-notify"),
        QStringLiteral("cap-notify"),
        QStringLiteral("multi-prefix"),
        QStringLiteral("sasl"),
        QStringLiteral("batch"),
        QStringLiteral("standard-replies"),
        QStringLiteral("echo-message"),
        QStringLiteral("labeled-response"),
        // What members are: their account, real name, user and host, kept current.
        QStringLiteral("account-tag"),
        QStringLiteral("extended-join"),
        QStringLiteral("chghost"),
        QStringLiteral("setname"),
        QStringLiteral("userhost-in-names"),
        QStringLiteral("invite-notify"),
        // The same news of the nicks MONITOR watches, not only of those in our channels.
        QStringLiteral("extended-monitor"),
        // Read state shared with the user's other clients.
        QStringLiteral("draft/read-marker"),
        // Multi-line text as one message, both ways.
        QStringLiteral("draft/multiline"),
        // The server's history of a conversation, under either name.
        QStringLiteral("draft/chathistory"),
        QStringLiteral("chathistory"),
        // Joins and parts in that history as what they are, which we skip, rather than as
        // text lines from the server's history service.
        QStringLiteral("draft/event-playback"),
    };
    return caps;
}

QCoro::Task<> IrcConnection::connect()
{
    if (_state != IrcConnectionState::disconnected && _state != IrcConnectionState::reconnecting)
        co_return;
    std::optional<ClientCertificate> certificate;
    if (_saslHandler && _saslHandler->usesCertificate() && _config.useSsl) {
        // Without its key the login would go out as someone else: no connection at all.
        QString why;
        certificate = ClientCertificate::load(*_config.clientCertificatePath, &why);
        if (!certificate) {
            _handleError(u"Not connecting: the client certificate cannot be used: " + why);
            _stopTimer(_reconnectTimer);
            _setState(IrcConnectionState::disconnected);
            co_return;
        }
    }
    _setState(IrcConnectionState::connecting);
    _framer.clear();
    _capRequestsOpen = 0;
    _pingOutstanding = false;
    // A reconnect registers afresh: the nick of the last connection (taken after a
    // collision, say) and its login no longer hold.
    _currentNick = _config.nickname;
    _serverClock.reset();
    _loggedIn = false;
    // The server's flood account starts afresh with each connection.
    _dropQueue();
    _sendQueue.reset();

    auto *socket = new QSslSocket(this);
    _socket = socket;
    if (certificate) {
        socket->setLocalCertificate(certificate->certificate);
        socket->setPrivateKey(certificate->privateKey);
        certificate.reset();
    }
    if (_config.useSsl)
        socket->connectToHostEncrypted(_config.host, quint16(_config.port));
    else
        socket->connectToHost(_config.host, quint16(_config.port));

    QPointer<IrcConnection> self(this);
    // Awaiters and tasks are named: g++ 12 may destroy temporaries of a co_await twice.
    SocketWait opening(socket,
                       _config.useSsl ? SocketWait::Until::encrypted : SocketWait::Until::connected,
                       _connectTimeoutMs);
    const QString failure = co_await opening;
    if (!self)
        co_return;
    if (_socket != socket) {
        // A disconnect took this attempt over while it was opening.
        socket->deleteLater();
        co_return;
    }
    if (!failure.isEmpty()) {
        _connectionFailed(failure);
        co_return;
    }

    QObject::connect(socket, &QIODevice::readyRead, this, [this, socket] {
        if (_socket == socket)
            _onReadyRead();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this,
                     [this, socket](QAbstractSocket::SocketError error) {
                         if (_socket == socket && error != QAbstractSocket::RemoteHostClosedError)
                             _onSocketError();
                     });
    QObject::connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (_socket == socket)
            _onSocketClosed();
    });

    _setState(IrcConnectionState::registering);
    _startRegistration();
    _startPingTimer();
    // Data that arrived together with the handshake's end is waiting already.
    if (socket->bytesAvailable() > 0)
        _onReadyRead();
}

void IrcConnection::_onReadyRead()
{
    // One slice per turn of the event loop: a flood then moves through the session and into
    // the store in small steps, instead of each stage taking the whole backlog in one pass.
    constexpr qint64 readSlice = 64 * 1024;
    _readScheduled = false;
    QSslSocket *socket = _socket.data();
    if (!socket)
        return;
    _handleData(socket->read(readSlice));
    if (_socket == socket && socket->bytesAvailable() > 0 && !_readScheduled) {
        _readScheduled = true;
        QMetaObject::invokeMethod(this, &IrcConnection::_onReadyRead, Qt::QueuedConnection);
    }
}

QCoro::Task<> IrcConnection::disconnect(bool reconnect)
{
    _stopTimer(_reconnectTimer);
    _stopTimer(_pingTimer);
    const bool quitSent = _state != IrcConnectionState::disconnected &&
        send(QStringLiteral("QUIT :Parlo")) == SendOutcome::written;
    _dropQueue();

    QPointer<IrcConnection> self(this);
    if (QSslSocket *socket = _socket.data()) {
        if (quitSent && socket->state() == QAbstractSocket::ConnectedState) {
            // The server answers QUIT by closing; lines it sent before that are still on their
            // way, and are handled like any other, so none is lost.
            _quitting = true;
            SocketWait closed(socket, SocketWait::Until::closed, 2000);
            co_await closed;
            if (!self)
                co_return;
            _quitting = false;
            while (_socket == socket && socket->bytesAvailable() > 0)
                _handleData(socket->read(64 * 1024));
        }
        _socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        QCoro::Task<> closing = _closeSocket(socket);
        co_await closing;
        if (!self)
            co_return;
    }
    _enabledCaps.clear();
    _availableCaps.clear();
    if (!reconnect)
        _setState(IrcConnectionState::disconnected);
}

QCoro::Task<> IrcConnection::_closeSocket(QSslSocket *socket)
{
    QPointer<QSslSocket> guard(socket);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            SocketWait closed(socket, SocketWait::Until::closed, 2000);
            co_await closed;
        }
    }
    if (guard) {
        guard->abort();
        guard->deleteLater();
    }
}

IrcConnection::SendOutcome IrcConnection::send(const QString &line, const QString &key)
{
    if (_state == IrcConnectionState::disconnected)
        return SendOutcome::dropped;
    if (line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(u'\0'))) {
        _handleError(QStringLiteral(
            "Failed to send: the line contains a line break or NUL character and was not sent"));
        return SendOutcome::dropped;
    }
    QByteArray bytes = line.toUtf8();
    bytes.append("\r\n", 2);
    if (_skipsQueue(line))
        return _write(line, bytes) ? SendOutcome::written : SendOutcome::dropped;
    return _queue(line, key, std::move(bytes));
}

IrcConnection::SendOutcome IrcConnection::sendBatch(const QStringList &lines, const QString &key)
{
    if (_state == IrcConnectionState::disconnected || lines.isEmpty())
        return SendOutcome::dropped;
    QByteArray bytes;
    for (const QString &line : lines) {
        if (line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(u'\0'))) {
            _handleError(QStringLiteral("Failed to send: a line of the batch contains a line "
                                        "break or NUL character; none was sent"));
            return SendOutcome::dropped;
        }
        bytes += line.toUtf8();
        bytes.append("\r\n", 2);
    }
    return _queue(lines.join(u'\n'), key, std::move(bytes));
}

IrcConnection::SendOutcome IrcConnection::_queue(const QString &lines, const QString &key,
                                                 QByteArray bytes)
{
    if (!_canWrite()) {
        DebugLog::write(u"Not sent, no open connection: " +
                        _maskSecrets(lines.section(u'\n', 0, 0)));
        return SendOutcome::dropped;
    }
    if (_sendQueue.admit(bytes.size(), _clock.elapsed()))
        return _write(lines, bytes) ? SendOutcome::written : SendOutcome::dropped;
    _sendQueue.push({lines, key, std::move(bytes)});
    if (!_sendTimer.isActive())
        _sendTimer.start(int(_sendQueue.msUntilNext(_clock.elapsed())));
    return SendOutcome::queued;
}

std::optional<QString> IrcConnection::capValue(const QString &cap) const
{
    for (const QString &offered : _availableCaps) {
        if (offered == cap)
            return QString();
        if (offered.size() > cap.size() && offered.startsWith(cap) &&
            offered.at(cap.size()) == u'=')
            return offered.sliced(cap.size() + 1);
    }
    return std::nullopt;
}

bool IrcConnection::_skipsQueue(QStringView line) const
{
    // A raw line typed by the user may carry tags and a source before its command.
    qsizetype at = 0;
    while (at < line.size() && (line.at(at) == u'@' || line.at(at) == u':')) {
        const qsizetype space = line.indexOf(u' ', at);
        if (space < 0)
            return false;
        at = space + 1;
    }
    const qsizetype space = line.indexOf(u' ', at);
    const QStringView command = line.sliced(at, (space < 0 ? line.size() : space) - at);
    const auto isOneOf = [command](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [command](const char *word) {
            return command.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
        });
    };
    // The keep-alive PING goes around the queue too: behind a long paste it would time out.
    if (isOneOf({"PONG", "PING", "QUIT", "CAP", "AUTHENTICATE"}))
        return true;
    return !_isRegistered() && isOneOf({"PASS", "NICK", "USER"});
}

bool IrcConnection::_canWrite() const
{
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

bool IrcConnection::_write(const QString &lines, const QByteArray &bytes)
{
    QString failure;
    if (_canWrite()) {
        if (_socket->write(bytes) != bytes.size())
            failure = _socket->errorString();
    }
    for (const QStringView line : QStringView(lines).tokenize(u'\n'))
        DebugLog::write(u">>> " + _maskSecrets(line.toString()));
    if (!failure.isEmpty())
        _handleError(u"Failed to send: " + failure);
    return failure.isEmpty();
}

void IrcConnection::setSendInterval(int ms)
{
    _sendQueue.setInterval(ms);
    _sendTimer.stop();
    _drainQueue();
}

void IrcConnection::_drainQueue()
{
    // One at a time: a listener of lineWritten may close the connection, which empties it.
    while (_canWrite()) {
        std::optional<SendQueue::Entry> entry = _sendQueue.takeNext(_clock.elapsed());
        if (!entry)
            break;
        const bool written = _write(entry->line, entry->bytes);
        if (entry->key.isEmpty())
            continue;
        if (written)
            Q_EMIT lineWritten(entry->key);
        else
            Q_EMIT linesDropped({entry->key});
    }
    // Without an open socket the queue waits for the close that drops it.
    if (_canWrite() && !_sendQueue.isEmpty() && !_sendTimer.isActive())
        _sendTimer.start(int(_sendQueue.msUntilNext(_clock.elapsed())));
}

void IrcConnection::_dropQueue()
{
    _sendTimer.stop();
    if (_sendQueue.isEmpty())
        return;
    const std::deque<SendQueue::Entry> dropped = _sendQueue.takeAll();
    DebugLog::write(QStringLiteral("Not sent, the connection closed: %1 queued lines")
                        .arg(qsizetype(dropped.size())));
    QStringList keys;
    for (const SendQueue::Entry &entry : dropped) {
        if (!entry.key.isEmpty())
            keys << entry.key;
    }
    if (!keys.isEmpty())
        Q_EMIT linesDropped(keys);
}

QString IrcConnection::_maskSecrets(const QString &line)
{
    static const QString mask = QStringLiteral("****");
    // A label or other tags come before the command: look past them.
    qsizetype start = 0;
    if (line.startsWith(u'@')) {
        start = line.indexOf(u' ') + 1;
        if (start <= 0)
            return line;
    }
    const QString tags = line.first(start);
    const QString rest = line.sliced(start);
    if (startsWithWord(rest, QLatin1StringView("PASS")))
        return tags + QStringLiteral("PASS ") + mask;
    if (startsWithWord(rest, QLatin1StringView("AUTHENTICATE"))) {
        const QString argument = rest.sliced(13);
        if (argument == u"PLAIN" || argument == u"SCRAM-SHA-256" || argument == u"EXTERNAL" ||
            argument == u"+" || argument == u"*")
            return line;
        return tags + QStringLiteral("AUTHENTICATE ") + mask;
    }
    // Account registration and its code, and an operator's password.
    for (const QLatin1StringView command :
         {QLatin1StringView("REGISTER"), QLatin1StringView("VERIFY")}) {
        if (startsWithWord(rest, command))
            return tags + command + u' ' + mask;
    }
    if (startsWithWord(rest, QLatin1StringView("OPER"))) {
        const IrcMessage parsed = IrcMessage::parse(rest);
        return tags + u"OPER " + parsed.param(0) + u' ' + mask;
    }
    // Only a message naming IDENTIFY or REGISTER is worth parsing.
    if (!rest.contains(QLatin1StringView("IDENTIFY"), Qt::CaseInsensitive) &&
        !rest.contains(QLatin1StringView("REGISTER"), Qt::CaseInsensitive))
        return line;
    const IrcMessage parsed = IrcMessage::parse(rest);
    const QString command = parsed.command().toUpper();
    if (command == u"PRIVMSG" && parsed.params().size() >= 2) {
        if (const auto masked =
                IrcCommands::maskedServicesText(parsed.params().first(), parsed.params().at(1)))
            return tags + u"PRIVMSG " + parsed.params().first() + u" :" + *masked;
    }
    // The services' own commands some servers offer: NS IDENTIFY, NICKSERV REGISTER.
    if ((command == u"NS" || command == u"NICKSERV") && !parsed.params().isEmpty()) {
        if (const auto masked = IrcCommands::maskedServicesText(QStringLiteral("NickServ"),
                                                                parsed.params().join(u' ')))
            return tags + command + u' ' + *masked;
    }
    return line;
}

void IrcConnection::_handleData(QByteArrayView bytes)
{
    // The lines of one read arrived together: one clock reading serves them all.
    const qint64 receivedMs = QDateTime::currentMSecsSinceEpoch();
    const quint64 generation = _readGeneration;
    _framer.feed(bytes, [this, receivedMs, generation](const QString &line) {
        // The rest of a read that made us leave for TLS belongs to the plain connection.
        if (_readGeneration != generation)
            return;
        IrcMessage message = IrcMessage::parse(line, receivedMs);
        // A tag block or prefix that never ends leaves nothing to handle.
        if (message.command().isEmpty() && (!message.tags().isEmpty() || message.prefix())) {
            DebugLog::write(u"Ignoring a line without a command: " + line);
            return;
        }
        _readTime(message, receivedMs);
        _handleMessage(message);
    });
}

void IrcConnection::_readTime(IrcMessage &message, qint64 receivedMs)
{
    const ServerClock::Reading reading = _serverClock.read(message, receivedMs);
    if (reading.restamped)
        DebugLog::write(QStringLiteral("A line stamped %1 s away from the server's clock is "
                                       "taken as said when it arrived: %2")
                            .arg((message.timeMs() - reading.timeMs) / 1000)
                            .arg(message.toRaw()));
    if (!message.isStamped() && message.tag(u"time"))
        DebugLog::write(u"A line with an unreadable time stamp is taken as said when it "
                        u"arrived: " +
                        message.toRaw());
    const QString &command = message.command();
    const std::optional<qint64> stamp =
        message.isStamped() ? std::optional(message.timeMs()) : std::nullopt;
    if (command == u"001")
        _serverClock.registered(stamp, receivedMs);
    else if (command == u"PONG" && !message.params().isEmpty())
        _serverClock.pongReceived(message.params().last(), stamp, receivedMs);
    else if (command == u"BATCH")
        _serverClock.batch(message);
    message.setTiming(reading.timeMs, reading.replay);
}

void IrcConnection::_handleMessage(const IrcMessage &message)
{
    const QString &command = message.command();
    if (command == u"PING") {
        send(IrcCommands::pong(message.trailing().value_or(QString())));
    } else if (command == u"PONG") {
        _pingOutstanding = false;
    } else if (command == u"CAP") {
        _handleCap(message);
    } else if (command == u"AUTHENTICATE") {
        if (_saslHandler)
            _handleAuthenticate(message.param(0));
    } else if (command == u"NICK") {
        if (message.nick() && message.nick()->toLower() == _currentNick.toLower() &&
            !message.params().isEmpty())
            _currentNick = message.params().first();
    } else if (command == u"001") {
        // The server names the nick it registered, whatever we asked for.
        if (!message.param(0).isEmpty())
            _currentNick = message.param(0);
        _setState(IrcConnectionState::connected);
        // Its answer ends any replay, and its stamp tells the server's clock.
        if (_enabledCaps.contains(QStringLiteral("server-time"))) {
            const QString token = u"clock-" + QString::number(++_clockPings);
            _serverClock.pingSent(token, QDateTime::currentMSecsSinceEpoch());
            send(u"PING :" + token);
        }
    } else if (command == u"433") {
        _currentNick += u'_';
        send(IrcCommands::nick(_currentNick));
    } else if (command == u"900") {
        _loggedIn = true;
    } else if (command == u"901") {
        _loggedIn = false;
    } else if (command == u"903") {
        if (!_isRegistered())
            send(QStringLiteral("CAP END"));
    } else if (command == u"904" || command == u"906") {
        // After our own abort the reason was published already.
        if (!std::exchange(_saslAborted, false))
            _handleError(QStringLiteral("SASL authentication failed"));
        if (!_isRegistered())
            send(QStringLiteral("CAP END"));
    }
    _publisher.post([this, message] { Q_EMIT messages(message); });
}

void IrcConnection::_handleCap(const IrcMessage &message)
{
    const QStringList &params = message.params();
    if (params.size() < 2)
        return;
    const QString &sub = params.at(1);
    QStringList listed;
    if (params.size() >= 3)
        listed = params.last().split(u' ', Qt::SkipEmptyParts);

    if ((sub == u"LS" || sub == u"NEW") && _handleSts(listed))
        return;
    if (sub == u"LS") {
        for (const QString &cap : std::as_const(listed))
            _availableCaps.insert(cap);
        if (params.size() > 2 && params.at(2) == u"*")
            return;
        _requestCaps(_availableCaps.values());
    } else if (sub == u"ACK") {
        _capRequestsOpen = std::max(0, _capRequestsOpen - 1);
        // A leading "-" acknowledges that a capability was turned off.
        bool saslAcked = false;
        for (const QString &cap : std::as_const(listed)) {
            if (cap.startsWith(u'-')) {
                _enabledCaps.remove(cap.sliced(1));
            } else {
                _enabledCaps.insert(cap);
                saslAcked = saslAcked || cap == u"sasl";
            }
        }
        if (_isRegistered()) {
            // Offered late (the services came back after us): log in now if still out.
            if (saslAcked && _saslHandler && !_loggedIn)
                _startSasl();
        } else {
            _capsSettled();
        }
    } else if (sub == u"NAK") {
        _capRequestsOpen = std::max(0, _capRequestsOpen - 1);
        // One name the server will not grant refuses the whole request: ask for each alone,
        // so that the others are not lost with it.
        if (listed.size() > 1) {
            for (const QString &cap : std::as_const(listed)) {
                if (!cap.startsWith(u'-')) {
                    send(u"CAP REQ :" + cap);
                    ++_capRequestsOpen;
                }
            }
        }
        if (!_isRegistered())
            _capsSettled();
    } else if (sub == u"NEW") {
        for (const QString &cap : std::as_const(listed))
            _availableCaps.insert(cap);
        QStringList fresh;
        for (const QString &cap : std::as_const(listed)) {
            if (!_enabledCaps.contains(cap.section(u'=', 0, 0)))
                fresh << cap;
        }
        _requestCaps(fresh);
    } else if (sub == u"DEL") {
        for (const QString &cap : std::as_const(listed)) {
            _enabledCaps.remove(cap);
            // Its old value must not outlive it: a NEW may offer it again with another.
            _availableCaps.removeIf(
                [&cap](const QString &offered) { return offered.section(u'=', 0, 0) == cap; });
        }
    }
}

bool IrcConnection::_handleSts(const QStringList &listed)
{
    for (const QString &cap : listed) {
        if (cap != u"sts" && !cap.startsWith(u"sts="))
            continue;
        QString why;
        const QStringView value = QStringView(cap).sliced(std::min<qsizetype>(cap.size(), 4));
        const std::optional<StsPolicy> policy = StsPolicy::parse(value, &why);
        if (!policy) {
            DebugLog::write(u"Ignoring the STS policy of " + _config.host + u": " + why);
            return false;
        }
        if (!_config.useSsl) {
            // Only a policy seen over TLS is kept; in the clear it just points there.
            if (!policy->port) {
                DebugLog::write(u"Ignoring the STS policy of " + _config.host +
                                u": offered in the clear without a port");
                return false;
            }
            _upgradeToTls(*policy->port);
            return true;
        }
        if (!policy->durationSeconds) {
            DebugLog::write(u"Ignoring the STS policy of " + _config.host +
                            u": offered over TLS without a duration");
            return false;
        }
        const QString host = _config.host;
        const int port = _config.port;
        const qint64 duration = *policy->durationSeconds;
        const bool preload = policy->preload;
        _publisher.post([this, host, port, duration, preload] {
            Q_EMIT stsPolicyReceived(host, port, duration, preload);
        });
        return false;
    }
    return false;
}

void IrcConnection::_upgradeToTls(int port)
{
    DebugLog::write(
        QStringLiteral("%1 requires TLS: connecting again on port %2").arg(_config.host).arg(port));
    _config.useSsl = true;
    _config.port = port;
    ++_readGeneration;
    _stopTimer(_reconnectTimer);
    _releaseSocket();
    _availableCaps.clear();
    _enabledCaps.clear();
    _setState(IrcConnectionState::reconnecting);
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Unless a disconnect came first.
            if (_state == IrcConnectionState::reconnecting && !_reconnectTimer)
                connect();
        },
        Qt::QueuedConnection);
}

void IrcConnection::_startSasl()
{
    QString why;
    // The certificate goes only over TLS, so in the clear there is nothing to log in with.
    const bool certificate = _saslHandler->usesCertificate();
    const std::optional<SaslHandler::Mechanism> mechanism = certificate && !_config.useSsl
        ? std::nullopt
        : SaslHandler::chooseMechanism(_availableCaps, &why, certificate);
    if (certificate && !_config.useSsl)
        why = QStringLiteral("the client certificate is presented only over TLS: turn on TLS "
                             "for this server to log in with it");
    if (!mechanism) {
        _handleError(u"SASL authentication failed: " + why);
        if (!_isRegistered())
            send(QStringLiteral("CAP END"));
        return;
    }
    if (!_isRegistered())
        _setState(IrcConnectionState::authenticating);
    _saslChallenge.clear();
    _saslAborted = false;
    _saslHandler->begin(*mechanism, _scramNonce);
    send(u"AUTHENTICATE " + SaslHandler::mechanismName(*mechanism));
}

void IrcConnection::_handleAuthenticate(const QString &chunk)
{
    // A challenge of 400 bytes or more comes in pieces of 400, the last one shorter or "+".
    constexpr qsizetype pieceLength = 400;
    constexpr qsizetype maxChallenge = 8192;
    if (chunk != u"+")
        _saslChallenge += chunk.toLatin1();
    if (_saslChallenge.size() > maxChallenge) {
        _saslChallenge.clear();
        _abortSasl(QStringLiteral("the server's challenge is too long"));
        return;
    }
    if (chunk.size() == pieceLength)
        return;
    const QByteArray encoded = std::exchange(_saslChallenge, {});
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        _abortSasl(QStringLiteral("the server's challenge is not Base64"));
        return;
    }
    const SaslHandler::Step step = _saslHandler->respond(*decoded);
    if (!step.error.isEmpty()) {
        _abortSasl(step.error);
        return;
    }
    const QString response = QString::fromLatin1(step.response.toBase64());
    // PLAIN goes whole, as it always did; SCRAM's longer messages in pieces.
    if (response.isEmpty()) {
        send(QStringLiteral("AUTHENTICATE +"));
    } else if (_saslHandler->mechanism() == SaslHandler::Mechanism::plain) {
        send(u"AUTHENTICATE " + response);
    } else {
        for (qsizetype at = 0; at < response.size(); at += pieceLength)
            send(u"AUTHENTICATE " + response.mid(at, pieceLength));
        if (response.size() % pieceLength == 0)
            send(QStringLiteral("AUTHENTICATE +"));
    }
}

void IrcConnection::_abortSasl(const QString &why)
{
    _handleError(u"SASL authentication failed: " + why);
    _saslAborted = true;
    send(QStringLiteral("AUTHENTICATE *"));
}

// Asks for those of the offered capabilities that the client wants. During registration an
// offer with nothing wanted ends the negotiation; later it is just ignored.
void IrcConnection::_requestCaps(const QStringList &offered)
{
    QStringList wanted;
    for (const QString &cap : requestedCaps()) {
        for (const QString &candidate : offered) {
            // "sasl=PLAIN" offers sasl; "batchx" does not offer batch.
            if (candidate == cap ||
                (candidate.startsWith(cap) && candidate.at(cap.size()) == u'=')) {
                wanted << cap;
                break;
            }
        }
    }
    if (!wanted.isEmpty()) {
        send(u"CAP REQ :" + wanted.join(u' '));
        ++_capRequestsOpen;
    } else if (!_isRegistered() && _capRequestsOpen == 0) {
        send(QStringLiteral("CAP END"));
    }
}

void IrcConnection::_capsSettled()
{
    // Registration goes on once every request has its answer.
    if (_capRequestsOpen > 0)
        return;
    // A certificate login in the clear fails the same whether the server offers SASL or not.
    const bool clearCertificate =
        _saslHandler && _saslHandler->usesCertificate() && !_config.useSsl;
    if ((_enabledCaps.contains(QStringLiteral("sasl")) || clearCertificate) && _saslHandler)
        _startSasl();
    else
        send(QStringLiteral("CAP END"));
}

bool IrcConnection::_isRegistered() const
{
    return _state == IrcConnectionState::connected;
}

void IrcConnection::_startRegistration()
{
    send(QStringLiteral("CAP LS 302"));
    if (_config.password && !_config.password->isEmpty())
        send(IrcCommands::pass(*_config.password));
    send(IrcCommands::nick(_config.nickname));
    send(IrcCommands::user(_config.username.value_or(_config.nickname),
                           _config.realname.value_or(_config.nickname)));
}

void IrcConnection::_stopTimer(QPointer<QTimer> &timer)
{
    // A timer may be stopped from its own tick: delete it later.
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

void IrcConnection::_startPingTimer()
{
    _stopTimer(_pingTimer);
    _pingTimer = new QTimer(this);
    QObject::connect(_pingTimer, &QTimer::timeout, this, &IrcConnection::_onPingTick);
    _pingTimer->start(_keepAliveIntervalMs);
}

void IrcConnection::_onPingTick()
{
    // Whole seconds, so a 30 s tick does not time out a 60 s wait early.
    if (_pingOutstanding && _lastPingSent.elapsed() / 1000 * 1000 > _pingTimeoutMs) {
        _handleError(QStringLiteral("Ping timeout"));
        disconnect();
        _scheduleReconnect();
        return;
    }
    if (!_pingOutstanding) {
        _pingOutstanding = true;
        _lastPingSent.start();
    }
    _serverClock.pingSent(_config.host, QDateTime::currentMSecsSinceEpoch());
    send(u"PING :" + _config.host);
}

bool IrcConnection::_scheduleReconnect()
{
    if (!_config.autoReconnect || _reconnectTimer)
        return false;
    _setState(IrcConnectionState::reconnecting);
    disconnect(true);
    _reconnectTimer = new QTimer(this);
    _reconnectTimer->setSingleShot(true);
    QObject::connect(_reconnectTimer, &QTimer::timeout, this, [this] {
        _stopTimer(_reconnectTimer);
        connect();
    });
    _reconnectTimer->start(_reconnectDelayMs);
    return true;
}

void IrcConnection::_connectionFailed(const QString &description)
{
    _handleError(u"Connection failed: " + description);
    _scheduleReconnect();
    if (!_config.autoReconnect) {
        _releaseSocket();
        _setState(IrcConnectionState::disconnected);
    }
}

void IrcConnection::_onSocketError()
{
    _handleError(u"Socket error: " + _socket->errorString());
    _scheduleReconnect();
}

void IrcConnection::_onSocketClosed()
{
    if (_state == IrcConnectionState::disconnected || _quitting)
        return;
    _handleError(QStringLiteral("Connection closed"));
    if (!_scheduleReconnect()) {
        _releaseSocket();
        _setState(IrcConnectionState::disconnected);
    }
}

void IrcConnection::_releaseSocket()
{
    _stopTimer(_pingTimer);
    _dropQueue();
    if (QSslSocket *socket = _socket.data()) {
        _socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

void IrcConnection::_setState(IrcConnectionState state)
{
    if (_state == state)
        return;
    _state = state;
    _publisher.post([this, state] { Q_EMIT states(state); });
}

void IrcConnection::_handleError(const QString &text)
{
    DebugLog::write(u"IRC Error: " + text);
    _publisher.post([this, text] { Q_EMIT errors(text); });
}
