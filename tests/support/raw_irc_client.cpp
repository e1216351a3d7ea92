/*
 * Drives one IRC connection from a test while the Qt event loop keeps running. Incoming bytes
 * collect in a buffer and are cut into lines, which are stored in order; PING and capability
 * replies are answered on the way, then lineReceived wakes a wait in progress. The waits rest on
 * one bounded nested event loop and, for lines, on a cursor shared by consecutive calls. Opening a
 * connection also stores the credentials that oper() sends later.
 */
#include "raw_irc_client.h"

#include <QEventLoop>
#include <QTimer>
#include <QtDebug>

namespace {

// The rest of a raw line after its tags and source.
QStringView afterSource(QStringView line)
{
    // Tags precede the source in a line, so '@' must be tried before ':'. "@id=1 :anna PRIVMSG #a
    // :hi" becomes "PRIVMSG #a :hi"; a prefix with no space after it leaves nothing.
    for (QChar lead : {QLatin1Char('@'), QLatin1Char(':')}) {
        if (line.startsWith(lead)) {
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            line = space < 0 ? QStringView() : line.mid(space + 1);
            while (line.startsWith(QLatin1Char(' ')))
                line = line.mid(1);
        }
    }
    return line;
}

bool isOneOf(const QString &command, std::initializer_list<const char *> commands)
{
    for (const char *c : commands) {
        if (command == QLatin1String(c))
            return true;
    }
    return false;
}

} // namespace

RawIrcClient::RawIrcClient(QObject *parent)
    : QObject(parent)
{
    connect(&_socket, &QTcpSocket::readyRead, this, &RawIrcClient::_onReadyRead);
    connect(&_socket, &QTcpSocket::disconnected, this, [this] {
        // Drain what is still readable first, so the last lines are recorded and announced before
        // closed().
        _onReadyRead();
        Q_EMIT closed();
    });
}

RawIrcClient::~RawIrcClient()
{
    // Aborting here lets the disconnected handler run while the buffer and line list still exist;
    // they are destroyed before the socket, whose own destructor would emit the signal too late.
    _socket.abort();
}

bool RawIrcClient::connectToNetwork(const TestNet &net, int timeoutMs)
{
    _operName = net.operName;
    _operPassword = net.operPassword;
    _nick.clear();
    _capEndPending = false;
    _socket.abort();
    // An earlier beginRegister() that never connected leaves its handler armed, and it would send
    // NICK and USER on this connection.
    disconnect(_registerOnConnect);
    _socket.connectToHost(net.host, net.plainPort);
    return _waitUntil([this] { return _socket.state() == QAbstractSocket::ConnectedState; },
                      timeoutMs);
}

void RawIrcClient::beginRegister(const TestNet &net, const QString &nick, const QStringList &caps)
{
    _operName = net.operName;
    _operPassword = net.operPassword;
    _nick.clear();
    // A CAP REQ makes the server hold back registration until CAP END, which _onReadyRead() sends
    // once the request is answered.
    _capEndPending = !caps.isEmpty();
    _socket.abort();
    disconnect(_registerOnConnect);
    // Runs after this method has returned, hence nick and caps captured by value; it fires once
    // and then disconnects itself.
    _registerOnConnect = connect(
        &_socket, &QTcpSocket::connected, this,
        [this, nick, caps] {
            if (!caps.isEmpty())
                send(QStringLiteral("CAP REQ :") + caps.join(QLatin1Char(' ')));
            send(QStringLiteral("NICK ") + nick);
            send(QStringLiteral("USER ") + nick + QStringLiteral(" 0 * :Parlo test user"));
        },
        Qt::SingleShotConnection);
    _socket.connectToHost(net.host, net.plainPort);
}

bool RawIrcClient::waitForRegistered(int timeoutMs)
{
    QString matched;
    const bool answered = waitForLine(
        [](const QString &line) {
            return isOneOf(commandOf(line), {"001", "432", "433", "436", "465", "ERROR"});
        },
        timeoutMs, &matched);
    if (!answered || commandOf(matched) != QLatin1String("001"))
        return false;
    const QStringList params = paramsOf(matched);
    _nick = params.value(0);
    return true;
}

bool RawIrcClient::connectAndRegister(const TestNet &net, const QString &nick, int timeoutMs,
                                      const QStringList &caps)
{
    beginRegister(net, nick, caps);
    return waitForRegistered(timeoutMs);
}

void RawIrcClient::send(const QString &line)
{
    sendRaw(line.toUtf8() + "\r\n");
}

void RawIrcClient::sendRaw(const QByteArray &bytes)
{
    if (_socket.state() != QAbstractSocket::ConnectedState) {
        qWarning() << "RawIrcClient: not connected, dropped" << bytes.left(80);
        return;
    }
    _socket.write(bytes);
}

void RawIrcClient::clearLines()
{
    _lines.clear();
    _cursor = 0;
}

bool RawIrcClient::waitForLine(const LinePredicate &predicate, int timeoutMs, QString *matched)
{
    // Kept across rechecks, so no line is tested twice within one wait. _cursor itself moves only
    // on a match; after a timeout the next wait sees the same lines again.
    qsizetype scan = _cursor;
    qsizetype found = -1;
    auto check = [&] {
        for (; found < 0 && scan < _lines.size(); ++scan) {
            if (predicate(_lines.at(scan)))
                found = scan;
        }
        return found >= 0;
    };
    _waitUntil(check, timeoutMs);
    if (!check())
        return false;
    _cursor = found + 1;
    if (matched)
        *matched = _lines.at(found);
    return true;
}

bool RawIrcClient::waitForCommand(const QString &command, int timeoutMs, QString *matched)
{
    return waitForLine(
        [&command](const QString &line) {
            return commandOf(line).compare(command, Qt::CaseInsensitive) == 0;
        },
        timeoutMs, matched);
}

bool RawIrcClient::join(const QString &channel, int timeoutMs)
{
    send(QStringLiteral("JOIN ") + channel);
    QString matched;
    const bool answered = waitForLine(
        [&channel](const QString &line) {
            const QString command = commandOf(line);
            if (!isOneOf(command,
                         {"366", "403", "405", "471", "473", "474", "475", "476", "477", "489"}))
                return false;
            // Parameter 0 of these numerics is our own nick and 1 the channel, so a reply about
            // another channel is passed over.
            return paramsOf(line).value(1).compare(channel, Qt::CaseInsensitive) == 0;
        },
        timeoutMs, &matched);
    return answered && commandOf(matched) == QLatin1String("366");
}

bool RawIrcClient::oper(int timeoutMs)
{
    send(QStringLiteral("OPER ") + _operName + QLatin1Char(' ') + _operPassword);
    QString matched;
    const bool answered = waitForLine(
        [](const QString &line) {
            return isOneOf(commandOf(line), {"381", "464", "491"});
        },
        timeoutMs, &matched);
    return answered && commandOf(matched) == QLatin1String("381");
}

bool RawIrcClient::quit(const QString &message, int timeoutMs)
{
    if (!isConnected())
        return true;
    send(QStringLiteral("QUIT :") + message);
    const bool closedByServer = _waitUntil(
        [this] { return _socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    _socket.abort();
    return closedByServer;
}

bool RawIrcClient::isConnected() const
{
    return _socket.state() == QAbstractSocket::ConnectedState;
}

QString RawIrcClient::commandOf(const QString &line)
{
    const QStringView rest = afterSource(line);
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    return (space < 0 ? rest : rest.left(space)).toString();
}

QStringList RawIrcClient::paramsOf(const QString &line)
{
    QStringView rest = afterSource(line);
    const qsizetype afterCommand = rest.indexOf(QLatin1Char(' '));
    rest = afterCommand < 0 ? QStringView() : rest.mid(afterCommand + 1);
    QStringList params;
    while (!rest.isEmpty()) {
        // Only a ':' at the start of a word opens the trailing parameter. ":srv 353 anna = #a :x
        // y" gives "anna", "=", "#a" and "x y"; a lone ':' gives an empty last one.
        if (rest.startsWith(QLatin1Char(':'))) {
            params.append(rest.mid(1).toString());
            break;
        }
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        const QStringView word = space < 0 ? rest : rest.left(space);
        if (!word.isEmpty())
            params.append(word.toString());
        rest = space < 0 ? QStringView() : rest.mid(space + 1);
    }
    return params;
}

void RawIrcClient::_onReadyRead()
{
    if (!_socket.isOpen())
        return;
    _buffer.append(_socket.readAll());
    qsizetype start = 0;
    // From "PING :a\r\nPI" the '\n' at 8 gives length 8, then 7 without the '\r'; start becomes 9
    // and "PI" stays buffered for the next read.
    for (qsizetype end; (end = _buffer.indexOf('\n', start)) >= 0; start = end + 1) {
        qsizetype length = end - start;
        if (length > 0 && _buffer.at(end - 1) == '\r')
            --length;
        const QString line = QString::fromUtf8(_buffer.constData() + start, length);
        _lines.append(line);
        const QString command = commandOf(line);
        if (command == QLatin1String("PING")) {
            send(QStringLiteral("PONG :") + paramsOf(line).value(0));
        } else if (command == QLatin1String("CAP")) {
            const QString sub = paramsOf(line).value(1);
            // A NAK ends the negotiation too, so registration goes on without the capabilities;
            // the flag keeps CAP END to one per registration.
            if (_capEndPending && (sub == QLatin1String("ACK") || sub == QLatin1String("NAK"))) {
                _capEndPending = false;
                send(QStringLiteral("CAP END"));
            }
        }
        Q_EMIT lineReceived(line);
    }
    _buffer.remove(0, start);
}

bool RawIrcClient::_waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Tested before the socket state, so a line received before a close still satisfies a wait.
    if (done())
        return true;
    if (_socket.state() == QAbstractSocket::UnconnectedState)
        return false; // nothing more will arrive
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    auto recheck = [&] {
        if (done() || _socket.state() == QAbstractSocket::UnconnectedState)
            loop.quit();
    };
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so these connections end with it and the reference captures
    // never outlive this call.
    connect(this, &RawIrcClient::lineReceived, &loop, recheck);
    connect(&_socket, &QTcpSocket::stateChanged, &loop, recheck);
    connect(&_socket, &QTcpSocket::errorOccurred, &loop, recheck);
    timer.start(timeoutMs);
    loop.exec();
    // The loop may have been quit on the state change, before the disconnected handler drained the
    // last lines, so the condition is tested once more.
    return done();
}
