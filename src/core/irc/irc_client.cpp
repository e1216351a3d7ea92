/*
 * Turns the parsed lines of one IRC connection into channels, queries, messages and signals, and
 * the user's actions into lines to send. Incoming lines pass _handleMessage, which matches labels,
 * then _dispatch, which sets aside whois answers, held batches and history before it picks a
 * handler; handlers change the state and announce it through _publisher. An own line is shown at
 * once under an id that later ties it to its write, echo, refusal or drop. Channels and queries
 * are keyed by lower-cased name. A welcome resets most of what the last registration taught.
 */
#include "irc/irc_client.h"

#include "irc/channel_event_text.h"
#include "irc/irc_commands.h"
#include "irc/message_splitter.h"
#include "platform/debug_log.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <limits>

namespace {
constexpr QChar ctcpDelimiter(u'\x01');

// The lines of a text: a CR LF, a lone CR or a lone LF ends a line; empty lines go.
// A text without any break is one line, as given. NUL cannot travel in a line at all.
QStringList textLines(QString text)
{
    text.remove(QChar(u'\0'));
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return {text};
    QStringList lines;
    qsizetype start = 0;
    // The position one past the end counts as a break, so a last line without one is taken too.
    // "a\r\n\nb" gives "a" and "b": the CR LF is passed as one break and the empty line is left
    // out. A text made of breaks alone gives an empty list, so nothing is sent for it.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != u'\r' && text.at(i) != u'\n')
            continue;
        if (i > start)
            lines.append(text.sliced(start, i - start));
        if (i + 1 < text.size() && text.at(i) == u'\r' && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

// The lines of a text as a multi-line message keeps them: blank lines between others stay,
// those before the first and after the last go.
QStringList textLinesWithBlanks(QString text)
{
    text.remove(QChar(u'\0'));
    // CR LF is replaced first; a lone-CR pass before it would turn each pair into two breaks and
    // add blank lines. "\na\r\n\r\nb\n" ends as "a", "" and "b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

IrcClient::IrcClient(IrcConnection *connection, QObject *parent)
    : QObject(parent)
    , _connection(connection)
    , _listRows(std::make_shared<ChannelListSnapshot::Rows>())
    , _publisher(this)
{
    _subscription =
        QObject::connect(connection, &IrcConnection::messages, this, &IrcClient::_handleMessage);
    QObject::connect(connection, &IrcConnection::lineWritten, this, &IrcClient::_onLineWritten);
    QObject::connect(connection, &IrcConnection::linesDropped, this, &IrcClient::_onLinesDropped);
    // The order counts when a connection ends. Held batches are shown first, since one of them may
    // be the echo of an own line and still needs its label to be matched. History requests then
    // end as failed, written lines without an echo are taken as sent, and the labels are cleared
    // last.
    QObject::connect(connection, &IrcConnection::states, this, [this](IrcConnectionState state) {
        if (state != IrcConnectionState::connected)
            _whois.abandon();
        // A batch cut off by the connection's end shows what it held.
        if (state == IrcConnectionState::disconnected ||
            state == IrcConnectionState::reconnecting) {
            _flushBatches();
            // Their answers went with the connection.
            for (const QString &key : _historyRequests.keys())
                _endHistoryRequest(key, true);
            // Lines written before the end may have reached the server: kept, as without
            // echoes. Those still queued are dropped by the connection.
            for (const OwnLineEchoes::Line &line :
                 _echoes.takeWrittenBefore(std::numeric_limits<qint64>::max()))
                _confirmOwn(line, nullptr);
            _labels.clear();
        }
    });
    // Write times, echo timeouts and typing intervals are milliseconds on this clock. It only runs
    // forward, so a change of the system time neither expires an echo early nor holds one back.
    _steadyClock.start();
    _echoTimer.setSingleShot(true);
    QObject::connect(&_echoTimer, &QTimer::timeout, this, &IrcClient::_onEchoOverdue);
    _markReadTimer.setSingleShot(true);
    QObject::connect(&_markReadTimer, &QTimer::timeout, this, &IrcClient::_sendReadMarkers);
    QObject::connect(&_whois, &WhoisCollector::finished, this, [this](const WhoisReply &reply) {
        if (!_disposed)
            _publisher.post([this, reply] { Q_EMIT whoisReplied(reply); });
    });
}

QString IrcClient::currentNick() const
{
    return _connection ? _connection->currentNick() : QString();
}

// The snapshot takes the shared rows together with their number at this moment, so a row added by
// a later 322 lies beyond its count. _resetChannelList starts a new row list instead of clearing
// this one, and snapshots handed out earlier keep theirs.
ChannelListSnapshot IrcClient::channelList() const
{
    return ChannelListSnapshot(_listRows, qsizetype(_listRows->size()));
}

void IrcClient::setActiveChannel(const QString &name)
{
    // Lower-cased because _fileChannelText compares it with the lower-cased target to decide
    // whether a line is unread.
    _activeChannel = name.toLower();
}

// The signals are cut before the pending state is cleared, so no line from the connection meets a
// half-emptied client. The flag then keeps code that can still run, such as a timer's handler,
// from publishing.
void IrcClient::dispose()
{
    QObject::disconnect(_subscription);
    if (_connection)
        QObject::disconnect(_connection, nullptr, this, nullptr);
    _pendingOwn.clear();
    _heldBatches.clear();
    _disposed = true;
}

void IrcClient::sendMessage(const QString &target, const QString &text, const QString &replyTo)
{
    // Where the server does not carry the reply tag, the text still goes, as an ordinary message.
    _sendOwnText(target, text, MessageType::privmsg, canReply() ? replyTo : QString());
}

bool IrcClient::canReply() const
{
    return _clientTagAllowed(u"draft/reply");
}

void IrcClient::sendAction(const QString &target, const QString &text)
{
    _sendOwnText(target, text, MessageType::action);
}

QStringList IrcClient::outgoingLines(const QString &target, const QString &text, bool action) const
{
    // The budget is what the line length leaves beside our source, the command and the target. The
    // source counts although we do not send it: the server puts it in front when it passes the
    // line on, and a longer text would be cut there. An action has less room because of its frame.
    const qsizetype budget =
        MessageSplitter::textBudget(_lineLength, ownSource(), u"PRIVMSG", target, action);
    QStringList lines;
    for (const QString &line : textLines(text)) {
        const QStringList pieces = MessageSplitter::split(line, budget);
        // An empty text still goes as it always did (the server answers it).
        lines << (pieces.isEmpty() ? QStringList{line} : pieces);
    }
    return lines;
}

QString IrcClient::ownSource() const
{
    // Until the server shows them: servers cut user names near 10 bytes (and may put a "~"
    // before them), and a host name or cloak rarely exceeds 63.
    const qsizetype userBytes = _connection
        ? MessageSplitter::utf8Length(
              _connection->config().username.value_or(_connection->config().nickname)) +
            1
        : 0;
    // While the source is unknown, a user name of 5 bytes gives 5 + 1 = 6, fewer than 10, so ten
    // placeholders stand for it; one of 14 bytes gives 15. The host counts as 63. A guess that is
    // too long only makes the pieces shorter, while one that is too short could get a line cut on
    // its way.
    const QString user = _ownUser.value_or(QString(std::max<qsizetype>(10, userBytes), u'u'));
    const QString host = _ownHost.value_or(QString(63, u'h'));
    return currentNick() + u'!' + user + u'@' + host;
}

// Sends a text as one multi-line batch when both the server and the text allow it, otherwise as
// single lines. A batch the connection drops is reported and not tried again line by line. With
// single lines the reply tag goes on the first one, and failures are counted, so three lost lines
// give one error that says so.
void IrcClient::_sendOwnText(const QString &target, const QString &text, MessageType type,
                             const QString &replyTo)
{
    if (type == MessageType::privmsg) {
        const std::optional<MultilineLimits> limits = _multilineLimits();
        if (const std::optional<QList<BatchLine>> batch =
                limits ? _multilineBatch(target, text, *limits) : std::nullopt) {
            if (!_sendOwnBatch(target, *batch, replyTo))
                _publishConversationError(target, QStringLiteral("Message not sent"));
            setTyping(target, false);
            return;
        }
    }
    int notSent = 0;
    bool first = true;
    for (const QString &line : outgoingLines(target, text, type == MessageType::action)) {
        if (!_sendOwn(target, line, type, first ? replyTo : QString()))
            ++notSent;
        first = false;
    }
    setTyping(target, false);
    if (notSent > 0)
        _publishConversationError(target,
                                  notSent == 1 ? QStringLiteral("1 line not sent")
                                               : QStringLiteral("%1 lines not sent").arg(notSent));
}

void IrcClient::joinChannel(const QString &channel, const std::optional<QString> &key)
{
    _send(IrcCommands::join(channel, key));
}

void IrcClient::partChannel(const QString &channel, const std::optional<QString> &reason)
{
    // The mark stands until the server confirms. The channel stays in _channels until our own PART
    // comes back to _handlePart, and joining again clears the mark.
    if (const ChannelPtr joined = _channel(channel))
        joined->setLeaving(true);
    _sendAbout(channel, IrcCommands::part(channel, reason));
}

void IrcClient::closeQuery(const QString &nick)
{
    // The query leaves the map before it is published, because _publishQuery looks there to decide
    // between watching the nick and no longer watching it. The gone mark goes too, or a later line
    // from the nick could announce "is back" for a conversation that was closed.
    const QString key = nick.toLower();
    _goneQueryPartners.remove(key);
    if (!_queries.contains(key))
        return;
    const IrcUser user = _queries.value(key);
    _queries.remove(key);
    _publishQuery(user);
}

void IrcClient::identify(const QString &password, const std::optional<QString> &account)
{
    // Kept until a 900 reports the login, because a 401 for NickServ means that the services were
    // not there to receive it. A second call replaces what the first one kept.
    _pendingIdentify = PendingIdentify{password, account};
    _send(IrcCommands::identify(password, account));
}

// Sends the kept identification once more, and only after a 401 has marked it as refused. resent
// limits this to a single retry, however many notices from the services or offers of SASL follow.
void IrcClient::_retryIdentify()
{
    if (!_pendingIdentify || !_pendingIdentify->refused || _pendingIdentify->resent)
        return;
    _pendingIdentify->resent = true;
    _send(IrcCommands::identify(_pendingIdentify->password, _pendingIdentify->account));
}

// Compares whole capability names in the last parameter: "sasl" and "sasl=PLAIN" match, "sasl-x"
// does not. last() needs a parameter to exist, which the caller ensures by checking param(1)
// first.
bool IrcClient::_offersSasl(const IrcMessage &message)
{
    const QString &offered = message.params().last();
    for (const QStringView cap : QStringView(offered).tokenize(u' ', Qt::SkipEmptyParts)) {
        if (cap == u"sasl" || cap.startsWith(u"sasl="))
            return true;
    }
    return false;
}

void IrcClient::setTopic(const QString &channel, const QString &topic)
{
    _sendAbout(channel, IrcCommands::topic(channel, topic));
}

void IrcClient::kickUser(const QString &channel, const QString &nick,
                         const std::optional<QString> &reason)
{
    _sendAbout(channel, IrcCommands::kick(channel, nick, reason));
}

void IrcClient::opUser(const QString &channel, const QString &nick)
{
    _sendAbout(channel, IrcCommands::op(channel, nick));
}

void IrcClient::deopUser(const QString &channel, const QString &nick)
{
    _sendAbout(channel, IrcCommands::deop(channel, nick));
}

void IrcClient::voiceUser(const QString &channel, const QString &nick)
{
    _sendAbout(channel, IrcCommands::voice(channel, nick));
}

void IrcClient::devoiceUser(const QString &channel, const QString &nick)
{
    _sendAbout(channel, IrcCommands::devoice(channel, nick));
}

void IrcClient::banUser(const QString &channel, const QString &mask)
{
    _sendAbout(channel, IrcCommands::ban(channel, mask));
}

void IrcClient::unbanUser(const QString &channel, const QString &mask)
{
    _sendAbout(channel, IrcCommands::unban(channel, mask));
}

void IrcClient::whois(const QString &nick)
{
    const QString asked = nick.trimmed();
    if (asked.isEmpty())
        return;
    // The collector starts before the request is sent, so it is ready when _dispatch offers it the
    // first line of the answer.
    _whois.start(asked);
    _publisher.post([this, asked] { Q_EMIT whoisStarted(asked); });
    _send(IrcCommands::whois(asked));
}

void IrcClient::setAway(const std::optional<QString> &message)
{
    _send(IrcCommands::away(message));
}

void IrcClient::requestChannelList()
{
    // The old rows go at once instead of standing until the server's 321, which then resets the
    // list a second time.
    _resetChannelList();
    _send(QStringLiteral("LIST"));
}

// Sends one line and shows it through _showOwn; false means that the connection dropped it. The id
// given along with the line is the key that lineWritten and linesDropped bring back. With labels
// in use, the label is registered for the same id, so that an answer from the server leads to this
// very message.
bool IrcClient::_sendOwn(const QString &target, const QString &text, MessageType type,
                         const QString &replyTo)
{
    const QString id = _ids.next();
    const bool echoed = _echoesOwnLines();
    const QString label = echoed && _labelsReplies() ? _labels.add(target, id) : QString();
    QString line = type == MessageType::action ? IrcCommands::action(target, text)
                                               : IrcCommands::privmsg(target, text);
    QStringList lineTags;
    MessageTags tags;
    if (!label.isEmpty())
        lineTags << u"label=" + label;
    // The reply is written twice: escaped in the tag on the wire, and unescaped among the tags of
    // the local copy, so that our own view can show what was answered without waiting for an echo.
    if (!replyTo.isEmpty()) {
        lineTags << u"+draft/reply=" + IrcMessage::escapeTagValue(replyTo);
        tags.insert(QStringLiteral("+draft/reply"), replyTo);
    }
    if (!lineTags.isEmpty())
        line = u'@' + lineTags.join(u';') + u' ' + line;
    const IrcConnection::SendOutcome outcome =
        _connection ? _connection->send(line, id) : IrcConnection::SendOutcome::dropped;
    return _showOwn(id, target, text, type, tags, label, outcome, false);
}

// Reads the limits from the capability's value, such as "max-bytes=4096,max-lines=24". max-bytes
// is required; max-lines may be absent, which leaves the number of lines open. Unknown keys are
// passed over. A number that is missing, unreadable or not above zero makes the whole value
// unusable, and texts then go line by line.
std::optional<IrcClient::MultilineLimits> IrcClient::_multilineLimits() const
{
    if (!_connection || !_hasCap(QStringLiteral("draft/multiline")) ||
        !_hasCap(QStringLiteral("batch")))
        return std::nullopt;
    const QString value =
        _connection->capValue(QStringLiteral("draft/multiline")).value_or(QString());
    MultilineLimits limits;
    QString odd;
    for (const QStringView entry : QStringView(value).tokenize(u',', Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(u'=');
        const QStringView key = equals < 0 ? entry : entry.first(equals);
        if (key != u"max-bytes" && key != u"max-lines")
            continue;
        bool ok = false;
        const qlonglong number = equals < 0 ? 0 : entry.sliced(equals + 1).toLongLong(&ok);
        if (!ok || number <= 0) {
            odd = entry.toString();
            break;
        }
        if (key == u"max-bytes")
            limits.maxBytes = qsizetype(std::min<qlonglong>(number, maxMultilineBytes));
        else
            limits.maxLines = qsizetype(std::min<qlonglong>(number, maxMultilineBytes));
    }
    if (odd.isEmpty() && limits.maxBytes > 0)
        return limits;
    // Logged once for a value, since this method runs for each text sent to a server that has the
    // capability.
    if (_reportedMultilineValue != value) {
        _reportedMultilineValue = value;
        DebugLog::write(u"The server's draft/multiline limits are unusable (" +
                        (odd.isEmpty() ? QStringLiteral("no max-bytes") : odd) +
                        u"): text goes line by line");
    }
    return std::nullopt;
}

// Cuts a text into the lines of one batch, or gives nothing when it should go as plain lines:
// fewer than two pieces, limits exceeded, or a cut that cannot be undone. A piece that continues
// its line is marked concat, so that the receiver joins it without a break.
std::optional<QList<IrcClient::BatchLine>>
IrcClient::_multilineBatch(const QString &target, const QString &text,
                           const MultilineLimits &limits) const
{
    // A blank at a cut stays at the end of the piece before it, so that the pieces join to
    // the line again: one byte of each piece is kept for it.
    const qsizetype budget = std::max<qsizetype>(
        1, MessageSplitter::textBudget(_lineLength, ownSource(), u"PRIVMSG", target) - 1);
    QList<BatchLine> lines;
    qsizetype bytes = 0;
    for (const QString &line : textLinesWithBlanks(text)) {
        // Bytes are counted as in the joined text: "ab" and "cde" make 2 + 1 + 3 = 6.
        if (!lines.isEmpty())
            ++bytes; // the line break
        const QStringList pieces = MessageSplitter::split(line, budget);
        if (pieces.isEmpty()) {
            lines.append(BatchLine{});
            continue;
        }
        // at follows the source line beside the pieces. If "aa bb" is split into "aa" and "bb", at
        // is 2 after the first piece and finds the blank that the split left out. The blank goes
        // back to that piece, which becomes "aa " with at 3, and the second piece ends at 5, the
        // length of the line.
        qsizetype at = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QString piece = pieces.at(i);
            at += piece.size();
            if (i + 1 < pieces.size() && at < line.size() && line.at(at) == u' ' &&
                !QStringView(line).sliced(at).startsWith(pieces.at(i + 1))) {
                piece += u' ';
                ++at;
            }
            bytes += MessageSplitter::utf8Length(piece);
            lines.append(BatchLine{piece, i > 0});
        }
        // Ending anywhere else means that a cut lost or added characters, which the receiver could
        // not put right.
        if (at != line.size()) {
            DebugLog::write(u"A line to " + target +
                            u" did not cut into pieces that join again: text goes line by line");
            return std::nullopt;
        }
    }
    if (lines.size() < 2)
        return std::nullopt;
    if (bytes > limits.maxBytes || (limits.maxLines && lines.size() > *limits.maxLines)) {
        DebugLog::write(
            QStringLiteral("A text of %1 lines and %2 bytes exceeds the server's "
                           "multi-line limits (%3 lines, %4 bytes): sent line by line")
                .arg(lines.size())
                .arg(bytes)
                .arg(limits.maxLines ? QString::number(*limits.maxLines) : QStringLiteral("any"))
                .arg(limits.maxBytes));
        return std::nullopt;
    }
    return lines;
}

// Undoes the cutting of _multilineBatch: a concat piece is appended directly, another one after a
// newline. The result is shown, and it is also kept as the wire text of the batch, so it must come
// out as _flushMultiline joins the echo.
QString IrcClient::_joinBatchLines(const QList<BatchLine> &lines)
{
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0 && !lines.at(i).concat)
            text += u'\n';
        text += lines.at(i).text;
    }
    return text;
}

// Sends the opening line, one PRIVMSG for each piece and the closing line under a single id. The
// batch is thus queued, written, dropped, echoed or refused as one message. As in _sendOwn, false
// means that the connection dropped it.
bool IrcClient::_sendOwnBatch(const QString &target, const QList<BatchLine> &lines,
                              const QString &replyTo)
{
    const QString id = _ids.next();
    const bool echoed = _echoesOwnLines();
    // The label goes on the opening line: the server answers the batch as one command.
    const QString label = echoed && _labelsReplies() ? _labels.add(target, id) : QString();
    // The counter in base 36 gives short references that do not repeat in this client: the first
    // is "ml1", the 36th "ml10".
    const QString ref = u"ml" + QString::number(++_sentBatches, 36);
    QStringList startTags;
    MessageTags tags;
    if (!label.isEmpty())
        startTags << u"label=" + label;
    if (!replyTo.isEmpty()) {
        startTags << u"+draft/reply=" + IrcMessage::escapeTagValue(replyTo);
        tags.insert(QStringLiteral("+draft/reply"), replyTo);
    }
    QStringList wire;
    wire << (startTags.isEmpty() ? QString() : u'@' + startTags.join(u';') + u' ') + u"BATCH +" +
            ref + u" draft/multiline " + target;
    for (const BatchLine &line : lines)
        wire << u"@batch=" + ref + (line.concat ? u";draft/multiline-concat" : u"") + u' ' +
                IrcCommands::privmsg(target, line.text);
    wire << u"BATCH -" + ref;
    const IrcConnection::SendOutcome outcome =
        _connection ? _connection->sendBatch(wire, id) : IrcConnection::SendOutcome::dropped;
    return _showOwn(id, target, _joinBatchLines(lines), MessageType::privmsg, tags, label, outcome,
                    true);
}

// The common end of both ways of sending: it makes the local copy and files it by what the
// connection did. A dropped line is not shown, and the caller reports it. A queued one is also
// kept in _pendingOwn until lineWritten or linesDropped names its id. One written at once becomes
// the last sent target, to which a 417 is attributed.
bool IrcClient::_showOwn(const QString &id, const QString &target, const QString &text,
                         MessageType type, const MessageTags &tags, const QString &label,
                         IrcConnection::SendOutcome outcome, bool batch)
{
    const bool echoed = _echoesOwnLines();
    if (outcome == IrcConnection::SendOutcome::dropped)
        return false;
    const bool queued = outcome == IrcConnection::SendOutcome::queued;
    // A password typed to the services is kept and shown masked; the wire has it as typed.
    // A line the server echoes is being sent until its echo comes.
    const ChatMessage chat =
        ChatMessage(id, _serverId(), target, currentNick(),
                    IrcCommands::maskedServicesText(target, text).value_or(text),
                    QDateTime::currentDateTime(), type, true, false, tags)
            .withPending(queued || echoed);
    if (queued)
        _pendingOwn.insert(id, chat);
    else
        _lastSentTarget = target;
    if (echoed) {
        // The unmasked text is stored, because the echo brings what went over the wire. A queued
        // line gets -1 as its write time until _onLineWritten reports the real one, so its wait
        // for an echo does not begin while it is still in the queue.
        _echoes.add({chat, text, label, queued ? -1 : _steadyClock.elapsed(), batch});
        _scheduleEchoCheck();
    }
    if (_isChannel(target)) {
        if (const ChannelPtr channel = _channel(target))
            channel->addMessage(chat);
    } else {
        // Writing to a new nick opens its query. The query is published before the message, so
        // that listeners learn of the conversation first.
        const QString key = target.toLower();
        if (!_queries.contains(key))
            _queries.insert(key, IrcUser(target));
        _publishQuery(_queries.value(key));
    }
    _publishMessage(chat);
    return true;
}

// Runs when a queued line has left. With an echo expected, the message stays pending and only its
// waiting time starts; otherwise this is the confirmation, and the time moves from when the line
// was typed to now. A key that is not in _pendingOwn belongs to no waiting message and is ignored.
void IrcClient::_onLineWritten(const QString &key)
{
    const auto pending = _pendingOwn.constFind(key);
    if (pending == _pendingOwn.cend())
        return;
    if (_echoes.markWritten(key, _steadyClock.elapsed())) {
        // Still being sent: the echo decides.
        _lastSentTarget = pending->target();
        // The target is read above this line, because erasing makes the iterator invalid.
        _pendingOwn.erase(pending);
        _scheduleEchoCheck();
        return;
    }
    // Stamped when it went out, as the server and the other users saw it.
    const ChatMessage sent =
        pending->withPending(false).withTimestamp(QDateTime::currentDateTime());
    _pendingOwn.erase(pending);
    _lastSentTarget = sent.target();
    if (_isChannel(sent.target())) {
        if (const ChannelPtr channel = _channel(sent.target()))
            channel->replaceMessage(sent);
    }
    if (!_disposed)
        _publisher.post([this, sent] { Q_EMIT messageSent(sent); });
}

// Takes back own lines that the connection gave up. They leave the pending map, the echo list and
// their channel, are reported together in one signal, and then each conversation gets one error:
// two lines to #a and one to bob give "2 lines not sent" and "1 line not sent".
void IrcClient::_onLinesDropped(const QStringList &keys)
{
    QList<ChatMessage> dropped;
    // Per conversation (lower-cased target), in the order of their first line.
    QStringList targets;
    QHash<QString, int> counts;
    QHash<QString, QSet<QString>> channelIds;
    for (const QString &key : keys) {
        const std::optional<ChatMessage> message =
            _pendingOwn.contains(key) ? std::optional(_pendingOwn.take(key)) : std::nullopt;
        if (!message)
            continue;
        _echoes.takeId(key);
        dropped << *message;
        const QString conversation = message->target().toLower();
        // targets keeps the spelling of the first line, while the count goes by the lower-cased
        // name, so lines to "#A" and "#a" share one total.
        if (!counts.contains(conversation))
            targets << message->target();
        ++counts[conversation];
        if (_isChannel(message->target()))
            channelIds[conversation].insert(message->id());
    }
    if (dropped.isEmpty())
        return;
    for (auto it = channelIds.cbegin(); it != channelIds.cend(); ++it) {
        if (const ChannelPtr channel = _channel(it.key()))
            channel->removeMessages(it.value());
    }
    if (!_disposed)
        _publisher.post([this, dropped] { Q_EMIT messagesDropped(dropped); });
    for (const QString &target : std::as_const(targets)) {
        const int count = counts.value(target.toLower());
        _publishConversationError(target,
                                  count == 1 ? QStringLiteral("1 line not sent")
                                             : QStringLiteral("%1 lines not sent").arg(count));
    }
}

// Files an error in the conversation it concerns. The channel's own list gets it only if we are in
// that channel, but it is published in either case, so an error about a channel we never joined is
// announced too.
void IrcClient::_publishConversationError(const QString &target, const QString &text)
{
    // Said by the server or by the client itself, not by a user: nothing to notify.
    const ChatMessage chat = ChatMessage(_ids.next(), _serverId(), target, QStringLiteral("*"),
                                         text, QDateTime::currentDateTime(), MessageType::error)
                                 .withDelivery(true, false);
    if (_isChannel(target)) {
        if (const ChannelPtr channel = _channel(target))
            channel->addMessage(chat);
    }
    _publishMessage(chat);
}

void IrcClient::_send(const QString &line)
{
    if (_connection)
        _connection->send(line);
}

// The label remembers the target, which lets _answerLabeled put a refusal into the channel or
// query the command was about. Without labels the line goes as it is, and a refusal is placed by
// its own parameters alone.
void IrcClient::_sendAbout(const QString &target, const QString &line)
{
    _send(_labelsReplies() ? u"@label=" + _labels.add(target) + u' ' + line : line);
}

bool IrcClient::_echoesOwnLines() const
{
    return _hasCap(QStringLiteral("echo-message"));
}

bool IrcClient::_labelsReplies() const
{
    // Replies that take more than one line come in a batch: without it labels cannot work.
    return _hasCap(QStringLiteral("labeled-response")) && _hasCap(QStringLiteral("batch"));
}

// Applies the server's CLIENTTAGDENY list; without message-tags nothing is allowed. A name on the
// list is denied. With "*" the others are denied as well, except those listed with a minus:
// "*,-typing" lets typing through and stops draft/react.
bool IrcClient::_clientTagAllowed(QStringView name) const
{
    if (!_hasCap(QStringLiteral("message-tags")) || _clientTagDeny.contains(name))
        return false;
    return !_clientTagDeny.contains(u"*") || _clientTagDeny.contains(u'-' + name.toString());
}

bool IrcClient::canSendTyping() const
{
    return _clientTagAllowed(u"typing");
}

// Tells the other side that we are typing or have stopped. "active" is repeated no sooner than
// typingResendMs after the last one, and "done" goes only if an "active" was recorded. The method
// can therefore be called for each key press, and after each message sent, without a line each
// time.
void IrcClient::setTyping(const QString &target, bool typing)
{
    if (target.isEmpty() || isServerTarget(target) || !canSendTyping() || !_connection ||
        _connection->state() != IrcConnectionState::connected)
        return;
    const QString key = target.toLower();
    const qint64 now = _steadyClock.elapsed();
    const auto sent = _typingSent.constFind(key);
    if (typing && sent != _typingSent.cend() && now - *sent < typingResendMs)
        return;
    if (!typing && sent == _typingSent.cend())
        return;
    // Recorded even when the queue check below holds the line back. A busy connection is then
    // asked again after the usual interval, not at the next key press.
    if (typing)
        _typingSent.insert(key, now);
    else
        _typingSent.remove(key);
    // A paste on its way matters more; the others' clients expire the state anyway.
    if (_connection->queuedLines() > 0)
        return;
    _send(QStringLiteral("@+typing=%1 TAGMSG %2").arg(typing ? u"active" : u"done", target));
}

// One TAGMSG can carry a typing state, a reaction or both, so both readers get it; each returns at
// once when its tags are absent.
void IrcClient::_handleTagMessage(const IrcMessage &message)
{
    const std::optional<QString> sender = message.nick();
    if (message.params().isEmpty() || !sender) {
        _logMalformed(message);
        return;
    }
    _handleTyping(message, *sender);
    _handleReaction(message, *sender);
}

// Our own states and replayed ones say nothing about who is typing now and are dropped. In a
// channel the conversation is the target; in private the target is our nick, so the sender names
// it. "paused" is reported as not active, just like "done".
void IrcClient::_handleTyping(const IrcMessage &message, const QString &sender)
{
    const std::optional<QString> typing = message.tag(u"+typing");
    if (!typing || _isOwnNick(sender) || message.isReplay())
        return;
    if (*typing != u"active" && *typing != u"paused" && *typing != u"done") {
        DebugLog::write(u"Ignoring a typing state that is not one: " + message.toRaw());
        return;
    }
    const QString &target = message.params().first();
    const QString conversation = _isChannel(target) ? target : sender;
    const bool active = *typing == u"active";
    const QString nick = sender;
    if (!_disposed)
        _publisher.post([this, conversation, nick, active] {
            Q_EMIT typingChanged(conversation, nick, active);
        });
}

bool IrcClient::canMarkRead() const
{
    return _hasCap(u"draft/read-marker"_qs);
}

// Notes how far a conversation has been read. A marker only moves forward: a time no later than
// the known or the waiting one is ignored. A later time replaces the waiting one without
// restarting the timer, so steady reading leads to one line per conversation and delay and cannot
// put it off for good.
void IrcClient::markRead(const QString &target, const QDateTime &upTo)
{
    if (!canMarkRead() || !upTo.isValid() || target.isEmpty() || isServerTarget(target))
        return;
    const QString key = target.toLower();
    const auto known = _readMarkers.constFind(key);
    if (known != _readMarkers.cend() && *known >= upTo)
        return;
    const auto unsent = _unsentMarkers.constFind(key);
    if (unsent != _unsentMarkers.cend() && unsent->second >= upTo)
        return;
    _unsentMarkers.insert(key, {target, upTo});
    if (_markReadDelayMs <= 0)
        _sendReadMarkers();
    else if (!_markReadTimer.isActive())
        _markReadTimer.start(_markReadDelayMs);
}

// The value is what the server last told or, until it answers, what we sent.
std::optional<QDateTime> IrcClient::readMarker(const QString &target) const
{
    const auto found = _readMarkers.constFind(target.toLower());
    return found == _readMarkers.cend() ? std::nullopt : std::optional(*found);
}

void IrcClient::_sendReadMarkers()
{
    // The waiting markers are taken out first, so none is sent twice. If the connection or the
    // capability has gone meanwhile, they are dropped.
    const auto unsent = std::exchange(_unsentMarkers, {});
    if (!_connection || !canMarkRead())
        return;
    for (auto it = unsent.cbegin(); it != unsent.cend(); ++it) {
        const auto &[target, upTo] = it.value();
        if (_readMarkers.value(it.key()) >= upTo)
            continue;
        // What the server answers is the marker; ours counts until then.
        _readMarkers.insert(it.key(), upTo);
        _connection->send(u"MARKREAD " + target + u" timestamp=" +
                          upTo.toUTC().toString(Qt::ISODateWithMs));
    }
}

void IrcClient::_handleReadMarker(const IrcMessage &message)
{
    // MARKREAD <target> timestamp=<time>, or "*" while nothing was read.
    if (message.params().size() < 2 || message.params().first().isEmpty()) {
        _logMalformed(message);
        return;
    }
    const QString &target = message.params().first();
    const QString &value = message.params().at(1);
    if (value == u"*")
        return;
    const QDateTime upTo = value.startsWith(u"timestamp=")
        ? QDateTime::fromString(value.mid(10), Qt::ISODateWithMs)
        : QDateTime();
    if (!upTo.isValid()) {
        DebugLog::write(u"Ignoring a read marker without a time: " + message.toRaw());
        return;
    }
    const QString key = target.toLower();
    _unsentMarkers.remove(key);
    // An equal time must pass. _sendReadMarkers stored our own marker when it was sent, and only
    // the server's answer, with the same time, updates the channel's read state and tells the
    // listeners. An older time is ignored.
    const auto known = _readMarkers.constFind(key);
    if (known != _readMarkers.cend() && *known > upTo)
        return;
    _readMarkers.insert(key, upTo);
    if (const ChannelPtr channel = _channel(target)) {
        channel->markReadUntil(upTo, currentNick());
        _publishChannel(channel);
    }
    if (!_disposed)
        _publisher.post([this, target, upTo] { Q_EMIT readMarkerChanged(target, upTo); });
}

// The number of UTF-16 units is a cheap first test. UTF-8 never needs fewer bytes than that, so it
// refuses nothing the exact count would accept, and a very long value is refused without being
// measured.
bool IrcClient::_isReactionValue(const QString &emoji)
{
    return !emoji.isEmpty() && emoji.size() <= maxReactionBytes &&
        MessageSplitter::utf8Length(emoji) <= maxReactionBytes;
}

// A line can carry both tags, which are then reported as added first and removed second. Each
// value is checked by itself, so an unusable one does not stop the other. The message reacted to
// is named by the reply tag, without which the reaction has no place.
void IrcClient::_handleReaction(const IrcMessage &message, const QString &sender)
{
    const std::optional<QString> react = message.tag(u"+draft/react");
    const std::optional<QString> unreact = message.tag(u"+draft/unreact");
    if (!react && !unreact)
        return;
    // Tags the server says it drops are not taken from it either.
    if (!_clientTagAllowed(u"draft/react")) {
        DebugLog::write(u"Ignoring a reaction the server does not carry: " + message.toRaw());
        return;
    }
    const std::optional<QString> parent = message.tag(u"+draft/reply");
    if (!parent || parent->isEmpty()) {
        DebugLog::write(u"Ignoring a reaction that names no message: " + message.toRaw());
        return;
    }
    const QString &target = message.params().first();
    // Our own reaction, echoed, belongs where it was sent.
    const QString conversation = _isChannel(target) || _isOwnNick(sender) ? target : sender;
    const std::pair<const std::optional<QString> &, bool> changes[] = {{react, true},
                                                                       {unreact, false}};
    for (const auto &[emoji, added] : changes) {
        if (!emoji)
            continue;
        if (!_isReactionValue(*emoji)) {
            DebugLog::write(u"Ignoring a reaction that is empty or too long: " + message.toRaw());
            continue;
        }
        _publishReaction(conversation, *parent, sender, *emoji, added);
    }
}

void IrcClient::_publishReaction(const QString &conversation, const QString &parentMsgid,
                                 const QString &nick, const QString &emoji, bool added)
{
    if (_disposed)
        return;
    _publisher.post([this, conversation, parentMsgid, nick, emoji, added] {
        Q_EMIT reactionChanged(conversation, parentMsgid, nick, emoji, added);
    });
}

bool IrcClient::canReact() const
{
    return _clientTagAllowed(u"draft/react") && _clientTagAllowed(u"draft/reply");
}

void IrcClient::react(const QString &target, const QString &parentMsgid, const QString &emoji)
{
    _sendReaction(target, parentMsgid, emoji, true);
}

void IrcClient::unreact(const QString &target, const QString &parentMsgid, const QString &emoji)
{
    _sendReaction(target, parentMsgid, emoji, false);
}

// Sends the tags and shows the reaction at once, without waiting for the server. Taking one back
// needs its own tag to be allowed, beyond the two canReact asks for. The message id and the emoji
// are escaped, but the target ends the line as it is, so one with a space or a line break is
// refused.
void IrcClient::_sendReaction(const QString &target, const QString &parentMsgid,
                              const QString &emoji, bool added)
{
    if (target.isEmpty() || isServerTarget(target) || parentMsgid.isEmpty() || !canReact() ||
        (!added && !_clientTagAllowed(u"draft/unreact")) || !_connection ||
        _connection->state() != IrcConnectionState::connected)
        return;
    if (!_isReactionValue(emoji) || target.contains(u' ') || target.contains(u'\r') ||
        target.contains(u'\n')) {
        DebugLog::write(u"Not sending a reaction that is empty or too long, or to " + target);
        return;
    }
    const QString tags = u"+draft/reply=" + IrcMessage::escapeTagValue(parentMsgid) +
        (added ? u";+draft/react=" : u";+draft/unreact=") + IrcMessage::escapeTagValue(emoji);
    _send(u'@' + tags + u" TAGMSG " + target);
    _publishReaction(target, parentMsgid, currentNick(), emoji, added);
}

// FAIL, or three digits of which the first is 4 or 5: "404" and "531" are failures, "001" and
// "4x4" are not.
bool IrcClient::_isFailure(const IrcMessage &message)
{
    const QString &command = message.command();
    if (command == u"FAIL")
        return true;
    return command.size() == 3 && (command.front() == u'4' || command.front() == u'5') &&
        command.at(1).isDigit() && command.at(2).isDigit();
}

// Places a failure by the label of the command it answers; true means it is dealt with and
// _dispatch does not see it. If the command was an own message, that message is taken back with
// the reason. Otherwise the error goes to the request's target, provided we still have that
// channel or query.
bool IrcClient::_answerLabeled(const LabeledRequests::Request &request, const IrcMessage &message)
{
    if (!_isFailure(message) || message.params().size() < 2)
        return false;
    const QString &reason = message.params().last();
    if (!request.ownId.isEmpty()) {
        const std::optional<OwnLineEchoes::Line> line = _echoes.takeId(request.ownId);
        // The message was settled before, by an echo or by the timeout, so the failure takes the
        // ordinary way.
        if (!line)
            return false;
        _refuseOwn(*line, reason);
        return true;
    }
    // Failures with a place of their own keep it; the rest would go to the server's
    // conversation, far from the channel the user acted on.
    if (request.target.isEmpty() || message.command() == u"FAIL" ||
        _handledReplies().contains(message.command()))
        return false;
    const QString key = request.target.toLower();
    if (!(_isChannel(key) ? bool(_channel(key)) : _queries.contains(key)))
        return false;
    _publishConversationError(request.target, _replyText(message, true));
    return true;
}

// Decides whether a line under our nick is the echo of one sent from here, and settles it if so.
// The label is tried first, then target, text and type. What matches neither may be the late echo
// of a line already taken as sent; it is swallowed once. False lets the caller show the line as a
// new one.
bool IrcClient::_takeOwnEcho(const IrcMessage &message, const QString &target,
                             const QString &wireText, MessageType type)
{
    if (!_echoesOwnLines())
        return false;
    std::optional<OwnLineEchoes::Line> line;
    if (const std::optional<QString> label = message.tag(u"label"))
        line = _echoes.takeLabel(*label);
    if (!line)
        line = _echoes.takeEcho(target, wireText, type);
    if (line) {
        _confirmOwn(*line, &message);
        return true;
    }
    const auto late =
        std::find(_unechoed.cbegin(), _unechoed.cend(), std::pair(target.toLower(), wireText));
    if (late == _unechoed.cend())
        return false;
    DebugLog::write(u"A late echo of a line shown already: " + target);
    _unechoed.erase(late);
    return true;
}

// For refusals that name a target but carry no label: they are taken to answer the first own line
// to that target that still waits for its echo. False means that none waits, and the caller shows
// a plain error.
bool IrcClient::_refuseFirstOwnTo(const QString &target, const QString &reason)
{
    const std::optional<OwnLineEchoes::Line> line = _echoes.takeFirstTo(target);
    if (!line)
        return false;
    _refuseOwn(*line, reason);
    return true;
}

// Settles an own line as sent. It keeps its id, by which the channel replaces the pending copy,
// and its content, so a masked password stays masked. An echo adds the server's msgid and time. A
// null echo means that none came: the line is remembered in _unechoed, whose oldest entry goes
// beyond maxUnechoed, so that a late echo is not shown as a second message.
void IrcClient::_confirmOwn(const OwnLineEchoes::Line &line, const IrcMessage *echo)
{
    const ChatMessage &own = line.chat;
    MessageTags tags = own.tags();
    if (echo) {
        if (const std::optional<QString> msgid = echo->tag(u"msgid"))
            tags.insert(QStringLiteral("msgid"), *msgid);
    } else {
        _unechoed.append({own.target().toLower(), line.wireText});
        if (_unechoed.size() > maxUnechoed)
            _unechoed.removeFirst();
    }
    _pendingOwn.remove(own.id());
    // Stamped as the server saw it when it says, else when it went out.
    const ChatMessage sent(own.id(), own.serverId(), own.target(), own.sender(), own.content(),
                           echo ? echo->time() : QDateTime::currentDateTime(), own.type(), true,
                           false, tags);
    if (_isChannel(sent.target())) {
        if (const ChannelPtr channel = _channel(sent.target()))
            channel->replaceMessage(sent);
    }
    if (!_disposed)
        _publisher.post([this, sent] { Q_EMIT messageSent(sent); });
}

// Takes the message back from the pending map, the channel and the listeners, then files an error
// with the reason and the text in its conversation. Line breaks of a multi-line text become blanks
// there.
void IrcClient::_refuseOwn(const OwnLineEchoes::Line &line, const QString &reason)
{
    const ChatMessage &own = line.chat;
    _pendingOwn.remove(own.id());
    if (_isChannel(own.target())) {
        if (const ChannelPtr channel = _channel(own.target()))
            channel->removeMessages({own.id()});
    }
    if (!_disposed)
        _publisher.post([this, own] { Q_EMIT messagesDropped({own}); });
    // The text stays in view: the user may want to send it again.
    constexpr qsizetype shownChars = 120;
    QString text = own.content();
    text.replace(u'\n', u' ');
    // A text of 121 characters becomes 119 and the ellipsis, 120 in all; one of 120 stays whole.
    if (text.size() > shownChars)
        text = text.first(shownChars - 1) + u'…';
    _publishConversationError(own.target(), u"Not sent (" + reason + u"): " + text);
}

// Takes the lines written longer ago than the timeout as sent, since a missing echo does not prove
// that they were lost. They are then known to _unechoed, and the timer is set for those still
// waiting.
void IrcClient::_onEchoOverdue()
{
    const QList<OwnLineEchoes::Line> overdue =
        _echoes.takeWrittenBefore(_steadyClock.elapsed() - _echoTimeoutMs);
    if (!overdue.isEmpty())
        DebugLog::write(QStringLiteral("No echo came for %1 own lines within %2 ms: taken as sent")
                            .arg(overdue.size())
                            .arg(_echoTimeoutMs));
    for (const OwnLineEchoes::Line &line : overdue)
        _confirmOwn(line, nullptr);
    _scheduleEchoCheck();
}

// One timer serves the waiting lines and is set for the one written first. With a timeout of
// 10,000 ms, a line written at 2,000 and looked at now, at 5,000, leaves 7,000. A running timer is
// left alone, as later lines are due later. If its line is settled in the meantime, _onEchoOverdue
// finds nothing overdue and sets the next time.
void IrcClient::_scheduleEchoCheck()
{
    const std::optional<qint64> first = _echoes.firstWrittenAtMs();
    if (!first) {
        _echoTimer.stop();
        return;
    }
    if (_echoTimer.isActive())
        return;
    const qint64 due = *first + _echoTimeoutMs - _steadyClock.elapsed();
    _echoTimer.start(int(std::clamp<qint64>(due, 0, _echoTimeoutMs)));
}

QString IrcClient::_serverId() const
{
    return _connection ? _connection->id() : QString();
}

bool IrcClient::_isChannel(const QString &name)
{
    if (name.isEmpty())
        return false;
    // These four signs start a channel name; a target with another first character is treated as a
    // nick.
    const QChar first = name.front();
    return first == u'#' || first == u'&' || first == u'+' || first == u'!';
}

bool IrcClient::_isOwnNick(const QString &nick) const
{
    return nick.toLower() == currentNick().toLower();
}

ChannelPtr IrcClient::_channel(const QString &name) const
{
    return _channels.value(name.toLower());
}

// Makes a message from a server's line, with the time and replay mark of that line. Of its tags
// only msgid and a non-empty reply are copied. The message counts as a user's here; callers that
// pass on the server's own words set that with a further withDelivery.
ChatMessage IrcClient::_makeMessage(QString id, QString target, QString sender, QString content,
                                    const IrcMessage &message, MessageType type,
                                    bool isOwnMessage) const
{
    MessageTags tags;
    if (std::optional<QString> msgid = message.tag(u"msgid"))
        tags.insert(QStringLiteral("msgid"), *msgid);
    // What the line answers, shown above it when that line is held.
    if (std::optional<QString> parent = message.tag(u"+draft/reply"); parent && !parent->isEmpty())
        tags.insert(QStringLiteral("+draft/reply"), *parent);
    return ChatMessage(std::move(id), _serverId(), _shared(target), _shared(sender),
                       std::move(content), message.time(), type, isOwnMessage, false,
                       std::move(tags))
        .withDelivery(false, message.isReplay());
}

// Returns the stored copy of an equal text, so that the many messages of one nick or channel refer
// to one string buffer. Messages already made keep their strings when the full set is cleared,
// because QString counts its references.
QString IrcClient::_shared(const QString &text) const
{
    const auto known = _sharedTexts.constFind(text);
    if (known != _sharedTexts.cend())
        return *known;
    // A flood of distinct nicks must not grow this without end.
    if (_sharedTexts.size() >= maxSharedTexts)
        _sharedTexts.clear();
    _sharedTexts.insert(text);
    return text;
}

// Applies change to a user in each channel that holds them and in their query. change gets the
// present record and returns the new one; it can run several times with different records, so it
// should depend on nothing it alters itself. A record that comes back with the same details is
// neither stored nor published, which keeps repeated news quiet.
template<typename Change> void IrcClient::_updateUser(const QString &nick, Change change)
{
    for (const ChannelPtr &channel : _channels.values()) {
        const std::optional<IrcUser> member = channel->getUser(nick);
        if (!member)
            continue;
        const IrcUser changed = change(*member);
        if (changed.sameDetails(*member))
            continue;
        channel->updateUser(changed);
        _publishChannel(channel);
    }
    const QString key = nick.toLower();
    if (_queries.contains(key)) {
        const IrcUser partner = _queries.value(key);
        const IrcUser changed = change(partner);
        if (!changed.sameDetails(partner)) {
            _queries.insert(key, changed);
            _publishQuery(changed);
        }
    }
}

// Takes the connection's lines, and once more those of a netsplit or netjoin batch when it is
// shown. The label is looked up before the dispatch and closed after it, because _handleBatch and
// _flushMultiline still ask for it in between.
void IrcClient::_handleMessage(const IrcMessage &message)
{
    if (_disposed)
        return;
    const std::optional<LabeledRequests::Request> request =
        _labels.size() > 0 ? _labels.requestOf(message) : std::nullopt;
    if (!request || !_answerLabeled(*request, message))
        _dispatch(message);
    // A labeled command whose answer ended without an echo or a refusal (an ACK, say).
    if (const std::optional<LabeledRequests::Request> done = _labels.noteResponse(message);
        done && !done->ownId.isEmpty()) {
        if (const std::optional<OwnLineEchoes::Line> line = _echoes.takeId(done->ownId))
            _confirmOwn(*line, nullptr);
    }
}

// The order of the filters matters. A topic that waits for its 333 is shown before whatever else
// comes next, whois answers are taken out, lines of an open batch are stored, and history lines
// are sorted last. A line that passes them reaches one handler at most, by its command.
void IrcClient::_dispatch(const IrcMessage &message)
{
    const QString &command = message.command();
    // A 333 names who set the topic a 332 just gave; without one the topic shows alone.
    if (_topicOnJoin && command != u"333")
        _flushTopicOnJoin(std::nullopt, std::nullopt);
    // An answer to our WHOIS is for its sheet; an away reply still marks the member away.
    if (_whois.take(message) && command != u"301")
        return;
    // The lines of a held batch wait for its end, in a history answer too.
    if (_holdInBatch(message))
        return;
    // A line belongs to a history answer when its batch tag names the answer itself or a batch
    // noted inside it. An answer with older lines is collected apart by _takeOlderLine. One with
    // the latest lines goes on to the ordinary handlers, where the replay mark keeps it from
    // counting as unread.
    if (!_historyRequests.isEmpty()) {
        if (const std::optional<QString> ref = message.tag(u"batch")) {
            for (const QString &key : _historyRequests.keys()) {
                // In place: a copy would copy the page gathered so far with every line.
                HistoryRequest &request = *_historyRequests.find(key);
                if (request.batch != *ref && !request.innerBatches.contains(*ref))
                    continue;
                // A batch inside (a multi-line message) counts once, when it is whole.
                if (request.batch == *ref && command != u"BATCH")
                    ++request.lines;
                if (request.direction == HistoryDirection::before) {
                    _takeOlderLine(request, message);
                    return;
                }
                // Who joined, left or changed what back then must not change who is here
                // now: only what was said (and reacted) is filed.
                if (command != u"PRIVMSG" && command != u"NOTICE" && command != u"TAGMSG" &&
                    command != u"BATCH")
                    return;
                break;
            }
        }
    }
    if (command == u"PRIVMSG")
        _handlePrivmsg(message);
    else if (command == u"NOTICE")
        _handleNotice(message);
    else if (command == u"JOIN")
        _handleJoin(message);
    else if (command == u"PART")
        _handlePart(message);
    else if (command == u"QUIT")
        _handleQuit(message);
    else if (command == u"NICK")
        _handleNickChange(message);
    else if (command == u"KICK")
        _handleKick(message);
    else if (command == u"MODE")
        _handleMode(message);
    else if (command == u"TOPIC")
        _handleTopicChange(message);
    else if (command == u"332")
        _handleTopic(message);
    else if (command == u"333")
        _handleTopicSetBy(message);
    else if (command == u"353")
        _handleNames(message);
    else if (command == u"366")
        _handleEndOfNames(message);
    else if (command == u"301")
        _handleAway(message);
    else if (command == u"321")
        _handleListStart(message);
    else if (command == u"322")
        _handleListEntry(message);
    else if (command == u"323")
        _handleListEnd(message);
    else if (command == u"477")
        _handleNeedReggedNick(message);
    else if (command == u"401")
        _handleNoSuchNick(message);
    else if (command == u"404" || command == u"486" || command == u"531")
        _handleCannotSend(message);
    else if (command == u"417")
        _handleInputTooLong(message);
    else if (command == u"001")
        _handleWelcome(message);
    else if (command == u"005")
        _handleISupport(message);
    else if (command == u"396")
        _handleVisibleHost(message);
    else if (command == u"352")
        _handleWhoReply(message);
    else if (command == u"CHGHOST")
        _handleChangedHost(message);
    else if (command == u"ACCOUNT")
        _handleAccount(message);
    else if (command == u"AWAY")
        _handleAwayNotify(message);
    else if (command == u"305" || command == u"306")
        _handleOwnAway(command == u"306");
    else if (command == u"SETNAME")
        _handleSetName(message);
    else if (command == u"INVITE")
        _handleInvite(message);
    else if (command == u"900" || command == u"901")
        _handleLoggedIn(message);
    else if (command == u"730" || command == u"731")
        _handleMonitorStatus(message);
    else if (command == u"734")
        _handleMonitorFull(message);
    else if (command == u"CAP" && message.param(1) == u"NEW" && _offersSasl(message))
        _retryIdentify();
    else if (command == u"ERROR")
        _handleServerError(message);
    else if (command == u"BATCH")
        _handleBatch(message);
    else if (command == u"TAGMSG")
        _handleTagMessage(message);
    else if (command == u"MARKREAD")
        _handleReadMarker(message);
    else if (command == u"FAIL" || command == u"WARN" || command == u"NOTE")
        _handleStandardReply(message);
    // Comes after the handlers, so that someone whose JOIN was just handled is already a member
    // when the account is applied.
    _noteAccountTag(message);
    // The welcome and a login are news for the server's conversation too.
    if (command == u"001" || command == u"900" ||
        (command.size() == 3 && command.front().isDigit() && !_handledReplies().contains(command)))
        _handleServerReply(message);
}

const QSet<QString> &IrcClient::_handledReplies()
{
    // Replies that have a place of their own, or that answer what the client asked for
    // itself (its WHO on join, the names, the list) and would only be noise.
    static const QSet<QString> handled{
        u"301"_qs, u"315"_qs, u"321"_qs, u"322"_qs, u"323"_qs, u"324"_qs, u"329"_qs,
        u"332"_qs, u"333"_qs, u"352"_qs, u"353"_qs, u"366"_qs, u"396"_qs, u"401"_qs,
        u"404"_qs, u"417"_qs, u"477"_qs, u"486"_qs, u"531"_qs, u"005"_qs, u"001"_qs,
        u"900"_qs, u"903"_qs, u"730"_qs, u"731"_qs, u"732"_qs, u"733"_qs, u"734"_qs};
    return handled;
}

QString IrcClient::_replyText(const IrcMessage &message, bool failure)
{
    // The first parameter is our nick (or "*" before it is known): not worth showing.
    const QStringList params = message.params().mid(1);
    // With one parameter left the text stands alone; with none the result is empty.
    if (params.size() < 2)
        return params.value(0);
    // "nick: Nickname is already in use"; "3 operator(s) online".
    return params.first(params.size() - 1).join(u' ') +
        (failure ? QStringLiteral(": ") : QStringLiteral(" ")) + params.last();
}

void IrcClient::_handleServerReply(const IrcMessage &message)
{
    // The first parameter is our nick (or "*" before it is known): not worth showing.
    if (message.params().size() < 2)
        return;
    // Replies from 400 to 599 become errors, with a colon before their text; the others are system
    // lines.
    const QChar kind = message.command().front();
    const bool failure = kind == u'4' || kind == u'5';
    const QString text = _replyText(message, failure);
    _publishMessage(_makeMessage(_ids.next(), serverTarget,
                                 message.prefix().value_or(QStringLiteral("Server")), text, message,
                                 failure ? MessageType::error : MessageType::system)
                        .withDelivery(true, message.isReplay()));
}

void IrcClient::_handleServerError(const IrcMessage &message)
{
    if (message.params().isEmpty()) {
        _logMalformed(message);
        return;
    }
    _publishMessage(_makeMessage(_ids.next(), serverTarget, QStringLiteral("Server"),
                                 message.params().last(), message, MessageType::error)
                        .withDelivery(true, message.isReplay()));
}

// A FAIL is first offered to what may be waiting for it: a history request, then our first
// multi-line batch without an echo. Otherwise the description goes to the conversation named in
// the context, or to the server's when none of the parameters is a channel or query we have.
void IrcClient::_handleStandardReply(const IrcMessage &message)
{
    // <type> <command> <code> [<context>...] <description>
    const QStringList &params = message.params();
    if (params.size() < 3) {
        _logMalformed(message);
        return;
    }
    DebugLog::write(u"Server said: " + message.toRaw());
    if (message.command() == u"FAIL" && _refuseHistory(message))
        return;
    // A refused batch without a label answers our first batch still unechoed.
    if (message.command() == u"FAIL" && params.at(0).compare(u"BATCH", Qt::CaseInsensitive) == 0 &&
        params.at(1).startsWith(u"MULTILINE_")) {
        if (const std::optional<OwnLineEchoes::Line> line = _echoes.takeFirstBatch()) {
            _refuseOwn(*line, params.last());
            return;
        }
    }
    const MessageType type =
        message.command() == u"FAIL" ? MessageType::error : MessageType::system;
    const QString &description = params.last();
    // The first context parameter that names a conversation we have decides where it shows.
    for (qsizetype i = 2; i + 1 < params.size(); ++i) {
        // Indexes 0 and 1 are the command and the code, and the last parameter is the description:
        // of "JOIN CODE #a :text" only "#a" is tried.
        const QString key = params.at(i).toLower();
        if (_isChannel(key)) {
            if (const ChannelPtr channel = _channel(key)) {
                _addChannelEvent(
                    channel,
                    _makeMessage(_ids.next(), key, QStringLiteral("*"), description, message, type)
                        .withDelivery(true, message.isReplay()));
                return;
            }
        } else if (_queries.contains(key)) {
            _publishMessage(
                _makeMessage(_ids.next(), key, QStringLiteral("*"), description, message, type)
                    .withDelivery(true, message.isReplay()));
            return;
        }
    }
    _publishMessage(_makeMessage(_ids.next(), serverTarget,
                                 message.prefix().value_or(QStringLiteral("Server")), description,
                                 message, type)
                        .withDelivery(true, message.isReplay()));
}

// Opens a batch on "+ref" and closes it on "-ref". A chathistory batch is tied to our request for
// its target. Multi-line, netsplit and netjoin batches are held until they close, time out or grow
// too long. Other types are not recorded, so their lines pass one by one.
void IrcClient::_handleBatch(const IrcMessage &message)
{
    const QString ref = message.param(0);
    if (ref.size() < 2 || (ref.front() != u'+' && ref.front() != u'-')) {
        _logMalformed(message);
        return;
    }
    const QString id = ref.sliced(1);
    if (ref.front() == u'-') {
        // The closing line gives only the reference, so the request is found by the batch it was
        // tied to when that opened.
        for (const QString &key : _historyRequests.keys()) {
            if (_historyRequests.value(key).batch == id) {
                _endHistoryRequest(key, false);
                break;
            }
        }
        if (_heldBatches.contains(id))
            _flushBatch(id);
        return;
    }
    const QString type = message.param(1).toLower();
    if (type == u"chathistory") {
        // The answer to our request for that target; its lines pass as replays.
        const QString key = message.param(2).toLower();
        if (_historyRequests.contains(key)) {
            HistoryRequest request = _historyRequests.value(key);
            // A request that already has its batch keeps it; another one for the same target does
            // not take its place.
            if (request.batch.isEmpty()) {
                request.batch = id;
                _historyRequests.insert(key, request);
            }
        }
        return;
    }
    if (type == u"draft/multiline") {
        // Inside another batch its lines show as they are, except inside the answer to a
        // labeled command (the echo of our own) and inside a replay (a history answer): there
        // it is one message, held and put together as live.
        if (message.tag(u"batch") && !_labels.requestOf(message) && !message.isReplay())
            return;
        if (message.param(2).isEmpty()) {
            _logMalformed(message);
            return;
        }
    } else if (type != u"netsplit" && type != u"netjoin") {
        return;
    }
    // Deleted later: a batch may be shown from its own timer's signal.
    std::shared_ptr<QTimer> timeout(new QTimer, [](QTimer *timer) { timer->deleteLater(); });
    timeout->setSingleShot(true);
    QObject::connect(timeout.get(), &QTimer::timeout, this, [this, id] {
        // The type is read before the flush, which takes the batch out of the map.
        DebugLog::write(u"A " + _heldBatches.value(id).type + u" batch never closed: shown now");
        _flushBatch(id);
    });
    timeout->start(_batchTimeoutMs);
    _heldBatches.insert(id, HeldBatch{type, message, {}, timeout});
}

// Stores a line whose batch tag names a held batch; true keeps it from being dispatched now. At
// the limit the batch is shown early. Its reference is then no longer known, so the lines that
// still follow are not held.
bool IrcClient::_holdInBatch(const IrcMessage &message)
{
    if (_heldBatches.isEmpty())
        return false;
    const std::optional<QString> ref = message.tag(u"batch");
    if (!ref)
        return false;
    const auto held = _heldBatches.find(*ref);
    if (held == _heldBatches.end())
        return false;
    held->lines.append(message);
    // One message of a server's multi-line batch has far fewer lines than a netsplit.
    const qsizetype limit =
        held->type == u"draft/multiline" ? maxHeldMultilineLines : maxHeldBatchLines;
    if (held->lines.size() >= limit) {
        DebugLog::write(QStringLiteral("A %1 batch reached %2 lines: shown now, its later lines "
                                       "one by one")
                            .arg(held->type)
                            .arg(limit));
        // held points into the map and must not be used after this call, which removes the entry.
        _flushBatch(*ref);
    }
    return true;
}

// Shows a held batch when it closes, times out, reaches its limit or loses its connection. It is
// taken from the map first: its lines still carry the batch tag and would be stored again instead
// of handled. The timer is stopped too, because it would otherwise flush a batch that is gone.
void IrcClient::_flushBatch(const QString &ref)
{
    const HeldBatch batch = _heldBatches.take(ref);
    batch.timeout->stop();
    if (batch.type == u"draft/multiline") {
        _flushMultiline(batch.start, batch.lines);
        return;
    }
    const bool split = batch.type == u"netsplit";
    const QString &wanted = split ? QStringLiteral("QUIT") : QStringLiteral("JOIN");
    // While this is set, _handleJoin and _handleQuit still change the member lists, but count for
    // each channel instead of writing a line there. Twelve quits from one channel end as "12 users
    // quit (netsplit)".
    _collapsed.emplace();
    for (const IrcMessage &line : batch.lines) {
        // What else a batch carries is shown as it would be without one.
        if (line.command() != wanted) {
            std::optional<QHash<QString, int>> counted = std::exchange(_collapsed, std::nullopt);
            _handleMessage(line);
            _collapsed = std::move(counted);
            continue;
        }
        _handleMessage(line);
    }
    const QHash<QString, int> counts = *std::exchange(_collapsed, std::nullopt);
    // The counts use the same lower-cased names as _channels. A channel without a count gets no
    // line.
    for (const QString &key : _channels.keys()) {
        const int count = counts.value(key);
        if (count == 0)
            continue;
        const ChannelPtr channel = _channels.value(key);
        const QString text = split
            ? (count == 1 ? QStringLiteral("1 user quit (netsplit)")
                          : QStringLiteral("%1 users quit (netsplit)").arg(count))
            : (count == 1 ? QStringLiteral("1 user rejoined (netjoin)")
                          : QStringLiteral("%1 users rejoined (netjoin)").arg(count));
        _addChannelEvent(channel,
                         _makeMessage(_ids.next(), channel->name(), QStringLiteral("*"), text,
                                      batch.start, MessageType::system)
                             .withDelivery(true, batch.start.isReplay()));
    }
}

// Joins the lines of a batch and dispatches the result as if it had come as one line. They must be
// PRIVMSG or NOTICE, share command and sender and go to the batch's target; if one of them does
// not, they are shown one by one. Lines are separated by a newline unless the later one has the
// concat tag.
void IrcClient::_flushMultiline(const IrcMessage &start, const QList<IrcMessage> &lines)
{
    const QString &target = start.param(2);
    if (lines.isEmpty()) {
        DebugLog::write(u"An empty multiline batch to " + target + u": nothing to show");
        return;
    }
    const IrcMessage &first = lines.first();
    QString text;
    bool whole = true;
    for (qsizetype i = 0; i < lines.size() && whole; ++i) {
        const IrcMessage &line = lines.at(i);
        whole = (line.command() == u"PRIVMSG" || line.command() == u"NOTICE") &&
            line.command() == first.command() && line.prefix() == first.prefix() &&
            !line.params().isEmpty() && line.param(0).compare(target, Qt::CaseInsensitive) == 0;
        if (!whole)
            break;
        if (i > 0 && !line.tag(u"draft/multiline-concat"))
            text += u'\n';
        if (line.params().size() > 1)
            text += line.params().last();
    }
    if (!whole) {
        DebugLog::write(u"A multiline batch to " + target +
                        u" is not one message (other commands, senders or targets): its lines "
                        u"are shown one by one");
        for (const IrcMessage &line : lines)
            _dispatch(line);
        return;
    }
    // The batch's own tags (its msgid) first, then those of its first line.
    IrcMessage::Tags tags;
    const auto has = [&tags](const QString &key) {
        return std::any_of(tags.cbegin(), tags.cend(),
                           [&key](const auto &tag) { return tag.first == key; });
    };
    // The first line to name a key wins, so a msgid on the opening line hides one on the first
    // text line. batch, label and the concat tag belong to the single lines and are left out; the
    // outer batch and the label are added below where they are needed.
    for (const IrcMessage *line : {&start, &first}) {
        for (const auto &[key, value] : line->tags()) {
            if (key != u"batch" && key != u"label" && key != u"draft/multiline-concat" && !has(key))
                tags.append({key, value});
        }
    }
    // Put together inside a history answer, it is one line of that answer.
    if (const std::optional<QString> outer = start.tag(u"batch"); outer && start.isReplay())
        tags.append({QStringLiteral("batch"), *outer});
    // The echo of our own batch names it by the label of the batch.
    if (const std::optional<LabeledRequests::Request> request = _labels.requestOf(start))
        tags.append({QStringLiteral("label"), request->label});
    IrcMessage joined(tags, first.prefix(), first.command(), {first.param(0), text});
    // Time and replay mark come from the same line: the opening one if it has a time, else the
    // first text line.
    const IrcMessage &stamp = start.tag(u"time") ? start : first;
    joined.setTiming(stamp.timeMs(), stamp.isReplay());
    // Goes to _dispatch, because _handleMessage would count this joined line as one more response
    // to the label.
    _dispatch(joined);
}

void IrcClient::_flushBatches()
{
    // keys() returns a list of its own, so the flushes can remove entries while the loop runs.
    for (const QString &ref : _heldBatches.keys())
        _flushBatch(ref);
}

void IrcClient::_logMalformed(const IrcMessage &message)
{
    DebugLog::write(u"Ignoring a " + message.command() +
                    u" line without the parameters it needs: " + message.toRaw());
}

// Sorts a PRIVMSG into three kinds: a framed text goes to _handleCtcp, an echo settles the own
// line it repeats, and the rest is filed in its channel or query. A private message opens the
// query if there is none and publishes it before the message.
void IrcClient::_handlePrivmsg(const IrcMessage &message)
{
    const std::optional<QString> sender = message.nick();
    if (message.params().isEmpty() || !sender) {
        _logMalformed(message);
        return;
    }
    const QString target = message.params().first();
    const QString text = message.params().last();
    // A lone U+0001 both starts and ends the text but frames nothing: an ordinary message.
    if (text.size() >= 2 && text.front() == ctcpDelimiter && text.back() == ctcpDelimiter) {
        _handleCtcp(target, *sender, text, message);
        return;
    }
    const bool own = _isOwnNick(*sender);
    if (own && _takeOwnEcho(message, target, text, MessageType::privmsg))
        return;
    _noteSeen(*sender, message);
    const bool toChannel = _isChannel(target);
    // Our own line from another client of the same account belongs to whom it went to.
    const QString partner = own ? target : *sender;
    const ChatMessage chat = _makeMessage(_ids.next(), toChannel ? target : partner, *sender, text,
                                          message, MessageType::privmsg, own);
    if (toChannel) {
        _fileChannelText(target, chat);
        return;
    }
    const QString key = partner.toLower();
    if (!_queries.contains(key))
        _queries.insert(key, IrcUser(partner));
    _publishQuery(_queries.value(key));
    _publishMessage(chat);
}

// Files a line in its channel. It counts as unread unless it is a replay, the channel is the
// active one, or the line is no newer than the read marker. A replayed line that the channel
// already holds ends here and is not published. If we do not have the channel, the message is
// published alone.
void IrcClient::_fileChannelText(const QString &target, const ChatMessage &chat)
{
    if (const ChannelPtr channel = _channel(target)) {
        if (_holdsReplayed(*channel, chat))
            return;
        const std::optional<QDateTime> marker = readMarker(target);
        const bool unread = !chat.isReplay() && target.toLower() != _activeChannel &&
            !(marker && chat.timestamp() <= *marker);
        channel->addMessage(chat, currentNick(), unread);
        _publishChannel(channel);
    }
    _publishMessage(chat);
}

// Handles a text framed by U+0001. "ACTION waves" in the frame gives the request ACTION with the
// argument "waves"; a body without a blank is a request without argument. An action is filed like
// a message, VERSION, PING and TIME are answered, and other requests are ignored.
void IrcClient::_handleCtcp(const QString &target, const QString &sender, const QString &text,
                            const IrcMessage &message)
{
    _noteSeen(sender, message);
    const QString body = text.sliced(1, text.size() - 2);
    const qsizetype space = body.indexOf(u' ');
    const QString request = (space < 0 ? body : body.first(space)).toUpper();
    const QString argument = space < 0 ? QString() : body.sliced(space + 1);

    if (request == u"ACTION") {
        const bool own = _isOwnNick(sender);
        // The argument alone is compared with the waiting lines, because _sendOwn keeps an
        // action's text without its frame.
        if (own && _takeOwnEcho(message, target, argument, MessageType::action))
            return;
        const bool toChannel = _isChannel(target);
        const ChatMessage chat =
            _makeMessage(_ids.next(), toChannel ? target : (own ? target : sender), sender,
                         argument, message, MessageType::action, own);
        if (toChannel)
            _fileChannelText(target, chat);
        else
            _publishMessage(chat);
        return;
    }
    if (request != u"VERSION" && request != u"PING" && request != u"TIME")
        return;
    // Replies wait in the send queue like everything else: a flood of requests must not
    // keep the user's own lines waiting behind their answers.
    const qsizetype waiting = _connection ? _connection->queuedLines() : 0;
    if (waiting >= maxQueuedForCtcpReply) {
        DebugLog::write(QStringLiteral("Not answering a CTCP %1 from %2: %3 lines wait to be sent")
                            .arg(request, sender)
                            .arg(waiting));
        return;
    }
    if (request == u"VERSION")
        _send(
            IrcCommands::ctcpReply(sender, QStringLiteral("VERSION"), QStringLiteral("Parlo 1.0")));
    else if (request == u"PING")
        _send(IrcCommands::ctcpReply(sender, QStringLiteral("PING"), argument));
    else
        _send(IrcCommands::ctcpReply(sender, QStringLiteral("TIME"), _ctcpTime()));
}

// Gives local time, with microseconds when the clock has them. A rest of 45 is padded to "045",
// which turns ".123" into ".123045"; on a whole millisecond the three digits stay alone.
QString IrcClient::_ctcpTime()
{
    using namespace std::chrono;
    const qint64 micros =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (const qint64 rest = micros % 1000)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text;
}

// A notice opens no query, unlike a private message. In a channel it is added to the channel's
// list without counting as unread. One from a server that goes elsewhere is shown in the server's
// conversation, and one from a user is published with the target it was sent to.
void IrcClient::_handleNotice(const IrcMessage &message)
{
    if (message.params().isEmpty()) {
        _logMalformed(message);
        return;
    }
    const QString target = message.params().first();
    // A server writes under its own name (no "!user@host") or under none.
    const bool fromServer = !message.prefix() || !message.prefix()->contains(u'!');
    if (!fromServer)
        _noteSeen(*message.nick(), message);
    const ChatMessage made =
        _makeMessage(_ids.next(), target, message.nick().value_or(QStringLiteral("Server")),
                     message.params().last(), message, MessageType::notice);
    const ChatMessage chat = made.withDelivery(fromServer, made.isReplay());
    // The services answer again: an identification they never received can go now.
    if (!fromServer && message.nick()->compare(u"NickServ", Qt::CaseInsensitive) == 0)
        _retryIdentify();
    if (_isChannel(target)) {
        if (const ChannelPtr channel = _channel(target))
            channel->addMessage(chat);
    } else if (fromServer) {
        // To "*" before registration or to us after it: the server speaking.
        _publishMessage(_makeMessage(chat.id(), serverTarget, chat.sender(), chat.content(),
                                     message, MessageType::notice)
                            .withDelivery(true, chat.isReplay()));
        return;
    }
    _publishMessage(chat);
}

// Our own JOIN opens the channel, or empties one we already have, and teaches us the user and host
// others see. Someone else's adds a member to a channel we are in and is otherwise ignored. Inside
// a netjoin batch the member is added and counted, but gets no line.
void IrcClient::_handleJoin(const IrcMessage &message)
{
    const std::optional<QString> nick = message.nick();
    if (message.params().isEmpty() || !nick) {
        _logMalformed(message);
        return;
    }
    const QString name = message.params().first();
    const QString key = name.toLower();
    // Extended, the line names the account ("*" when logged out) and the real name.
    const bool extended = message.params().size() >= 3 && _hasCap(QStringLiteral("extended-join"));
    const std::optional<QString> account =
        extended ? _accountName(message.params().at(1)) : std::nullopt;
    if (_isOwnNick(*nick)) {
        // What the channel sees of us: the source of every line we send.
        if (message.user() && message.host()) {
            _ownUser = message.user();
            _ownHost = message.host();
        }
        if (extended)
            _ownAccount = account;
        if (!_channels.contains(key))
            _channels.insert(key, std::make_shared<Channel>(name, _serverId()));
        else {
            // Back after a reconnect: the names reply that follows tells who is here now.
            // Joined again, so no longer being left.
            _channels.value(key)->clearUsers();
            _channels.value(key)->clearModes();
            _channels.value(key)->setLeaving(false);
        }
        _publishChannel(_channels.value(key));
        // A replayed JOIN of ours is history, not a join now.
        if (!_disposed && !message.isReplay())
            _publisher.post([this, name, at = message.time()] { Q_EMIT channelJoined(name, at); });
        return;
    }
    const ChannelPtr channel = _channels.value(key);
    if (!channel)
        return;
    _noteSeen(*nick, message);
    IrcUser member(*nick, message.user(), message.host());
    if (extended)
        member = member.withAccount(account).withRealName(message.params().at(2));
    channel->addUser(member);
    if (_collapsed) {
        ++(*_collapsed)[key];
        _publishChannel(channel);
        return;
    }
    const ChatMessage chat =
        _makeMessage(_ids.next(), name, *nick, QString(), message, MessageType::join);
    channel->addMessage(chat);
    _publishMessage(chat);
    _publishChannel(channel);
}

// Our own PART removes the channel, whether or not it was asked for here. For others the line is
// filed and published before the member is removed, so listeners get the departure first and the
// shorter member list after it.
void IrcClient::_handlePart(const IrcMessage &message)
{
    const std::optional<QString> nick = message.nick();
    if (message.params().isEmpty() || !nick) {
        _logMalformed(message);
        return;
    }
    const QString name = message.params().first();
    if (_isOwnNick(*nick)) {
        _removeChannel(name);
        return;
    }
    const ChannelPtr channel = _channel(name);
    if (!channel)
        return;
    // Without a reason the last parameter is the channel name itself.
    const ChatMessage chat =
        _makeMessage(_ids.next(), name, *nick, message.params().last(), message, MessageType::part);
    channel->addMessage(chat);
    _publishMessage(chat);
    channel->removeUser(*nick);
    _publishChannel(channel);
}

// A QUIT names no channel, so each channel is asked whether it holds the nick and gets its own
// copy of the line. Inside a netsplit batch it is counted there instead. A query with the user
// gets its line in both cases, and the nick is marked as gone for _noteSeen.
void IrcClient::_handleQuit(const IrcMessage &message)
{
    const std::optional<QString> nick = message.nick();
    if (!nick) {
        _logMalformed(message);
        return;
    }
    const QString reason = message.trailing().value_or(QString());
    // One base for all the messages of this line; the channel name tells them apart.
    std::optional<QString> base;
    for (const ChannelPtr &channel : _channels.values()) {
        if (!channel->getUser(*nick))
            continue;
        if (_collapsed) {
            ++(*_collapsed)[channel->name().toLower()];
        } else {
            if (!base)
                base = _ids.next();
            // With the base "x" the copies in two channels have the ids "x_#a" and "x_#b".
            const ChatMessage chat = _makeMessage(*base + u'_' + channel->name(), channel->name(),
                                                  *nick, reason, message, MessageType::quit);
            channel->addMessage(chat);
            _publishMessage(chat);
        }
        channel->removeUser(*nick);
        _publishChannel(channel);
    }
    // The conversation stays: what they said is still there, and they may come back.
    const QString key = nick->toLower();
    if (_queries.contains(key)) {
        _publishMessage(_makeMessage(base ? *base + u'_' + *nick : _ids.next(), *nick, *nick,
                                     reason, message, MessageType::quit));
        _goneQueryPartners.insert(key);
    }
}

// Says once that a query partner who quit is here again, at the first line that shows it. Removing
// the nick from the set both tests and clears the mark, so further lines say nothing. The query's
// spelling of the nick is used as the target, which files the line with the rest of the
// conversation.
void IrcClient::_noteSeen(const QString &nick, const IrcMessage &message)
{
    if (_goneQueryPartners.isEmpty() || !_goneQueryPartners.remove(nick.toLower()))
        return;
    const QString shown = _queries.value(nick.toLower()).nick();
    _publishMessage(_makeMessage(_ids.next(), shown.isEmpty() ? nick : shown, nick,
                                 nick + u" is back", message, MessageType::system));
}

// Renames a user in the channels that hold them and in their query. In a channel a copy of the
// member under the new nick replaces the old entry. Channel copies of the line share one base id,
// as for a QUIT, but the query gets no line of its own.
void IrcClient::_handleNickChange(const IrcMessage &message)
{
    const std::optional<QString> oldNick = message.nick();
    if (message.params().isEmpty() || !oldNick) {
        _logMalformed(message);
        return;
    }
    const QString newNick = message.params().first();
    // The connection has already taken the new nick when it was the user's own.
    const bool own = currentNick().toLower() == newNick.toLower();
    std::optional<QString> base;
    for (const ChannelPtr &channel : _channels.values()) {
        const std::optional<IrcUser> member = channel->getUser(*oldNick);
        if (!member)
            continue;
        if (!base)
            base = _ids.next();
        const ChatMessage chat = _makeMessage(*base + u'_' + channel->name(), channel->name(),
                                              *oldNick, newNick, message, MessageType::nick, own);
        channel->addMessage(chat);
        _publishMessage(chat);
        channel->removeUser(*oldNick);
        channel->addUser(member->copyWith(newNick));
        _publishChannel(channel);
    }
    _noteSeen(newNick, message);
    const QString oldKey = oldNick->toLower();
    if (_queries.contains(oldKey)) {
        const IrcUser partner = _queries.value(oldKey);
        _queries.remove(oldKey);
        _queries.insert(newNick.toLower(), partner.copyWith(newNick));
        // The order matters for a change of case alone: both nicks then have the same key, and
        // _monitor would skip it as already watched before _unmonitor took it off. _publishQuery
        // is not called here, so the watch list has to be moved by hand.
        _unmonitor(*oldNick);
        _monitor({newNick});
    }
}

// When we are the one kicked, the channel goes as it does on our own PART; otherwise only the
// member is removed.
void IrcClient::_handleKick(const IrcMessage &message)
{
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    const QString key = message.params().at(0).toLower();
    const QString kicked = message.params().at(1);
    if (_isOwnNick(kicked)) {
        _removeChannel(message.params().at(0));
        return;
    }
    if (const ChannelPtr channel = _channels.value(key)) {
        channel->removeUser(kicked);
        _publishChannel(channel);
    }
}

// Applies a channel's mode line and then tells it in words. Ranks change a member, other modes are
// stored in the channel, and list modes are only described. Unknown letters and arguments that do
// not add up are logged without stopping the rest. Modes set on a nick, our own included, are
// ignored.
void IrcClient::_handleMode(const IrcMessage &message)
{
    const QStringList &params = message.params();
    if (params.isEmpty() || !_isChannel(params.first()))
        return;
    const ChannelPtr channel = _channel(params.first());
    if (!channel)
        return;
    if (params.size() < 2) {
        _logMalformed(message);
        return;
    }
    const ChannelModeRules::Walk walk = _modeRules.walk(params.at(1), params.sliced(2));
    for (const ChannelModeChange &change : walk.changes) {
        if (change.isRank) {
            // The argument below is read without a check, because walk adds a rank change only
            // when it had an argument for it.
            if (const std::optional<UserMode> rank = _modeRules.rankOfLetter(change.letter))
                channel->updateUserMode(*change.argument, *rank, change.adding);
            else
                _reportUnknownMode(change.letter, u"a rank this client does not show");
        } else if (!change.isList) {
            channel->setMode(change.letter, change.adding, change.argument);
        }
    }
    for (const QChar letter : walk.unknownLetters)
        _reportUnknownMode(letter, u"not announced by the server, read as taking no argument");
    if (!walk.missingArguments.isEmpty())
        DebugLog::write(u"A MODE line lacks the arguments of " + walk.missingArguments.join(u' ') +
                        u", applied the rest: " + message.toRaw());
    else if (walk.unusedArguments > 0)
        DebugLog::write(u"A MODE line has arguments no mode took: " + message.toRaw());
    const QString said = ChannelEventText::describeModes(walk.changes, _modeRules);
    if (said.isEmpty()) {
        _publishChannel(channel);
        return;
    }
    // A server sets modes under its own name, with no nick.
    const QString by = message.nick().value_or(message.prefix().value_or(QString()));
    _addChannelEvent(channel,
                     _makeMessage(_ids.next(), channel->name(), by, said, message,
                                  MessageType::mode, _isOwnNick(by)));
}

void IrcClient::_reportUnknownMode(QChar letter, QStringView why)
{
    // A server that keeps inventing letters must not grow this without end.
    if (_reportedUnknownModes.size() >= maxReportedUnknownModes ||
        _reportedUnknownModes.contains(letter))
        return;
    _reportedUnknownModes += letter;
    DebugLog::write(u"Channel mode " + QString(letter) + u": " + why);
}

void IrcClient::_handleTopicChange(const IrcMessage &message)
{
    if (message.params().isEmpty()) {
        _logMalformed(message);
        return;
    }
    const ChannelPtr channel = _channel(message.params().first());
    if (!channel)
        return;
    // With no topic parameter at all the last one is the channel name: a cleared topic.
    const QString topic = message.params().size() > 1 ? message.params().last() : QString();
    channel->setTopic(topic);
    const QString by = message.nick().value_or(message.prefix().value_or(QString()));
    _addChannelEvent(channel,
                     _makeMessage(_ids.next(), channel->name(), by, topic, message,
                                  MessageType::topic, _isOwnNick(by)));
}

// The topic is stored at once, but its line waits in _topicOnJoin for a 333 that may name the
// setter and the time. An empty topic, or one we had already, leaves nothing waiting.
void IrcClient::_handleTopic(const IrcMessage &message)
{
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    const ChannelPtr channel = _channel(message.params().at(1));
    if (!channel)
        return;
    const QString topic = message.params().size() > 2 ? message.params().last() : QString();
    // The same topic again (a rejoin after a reconnect, a TOPIC query) is not news.
    const bool changed = topic != channel->topic();
    channel->setTopic(topic);
    _publishChannel(channel);
    if (changed && !topic.isEmpty())
        _topicOnJoin = PendingTopic{channel->name(), topic, message};
}

// The parameters are our nick, the channel, the setter and the time in seconds since the epoch;
// "bob!b@host" is cut to "bob". A 333 for another channel does not fit the waiting topic, which is
// then shown without a setter. A time that is missing, unreadable or not above zero is left out.
void IrcClient::_handleTopicSetBy(const IrcMessage &message)
{
    const QStringList &params = message.params();
    if (!_topicOnJoin)
        return;
    if (params.size() < 3 ||
        params.at(1).compare(_topicOnJoin->channel, Qt::CaseInsensitive) != 0) {
        _flushTopicOnJoin(std::nullopt, std::nullopt);
        return;
    }
    // The setter may come as a full nick!user@host.
    const QString setter = params.at(2).section(u'!', 0, 0);
    bool ok = false;
    const qint64 seconds = params.size() > 3 ? params.at(3).toLongLong(&ok) : 0;
    std::optional<QDateTime> setAt;
    if (ok && seconds > 0)
        setAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    _flushTopicOnJoin(setter.isEmpty() ? std::nullopt : std::optional<QString>(setter), setAt);
}

// Must be called only while a topic waits, which both callers check. It is taken out first, so it
// cannot be shown twice, and a channel we have left in the meantime gets nothing. Time and replay
// mark are those of the 332 kept with it.
void IrcClient::_flushTopicOnJoin(const std::optional<QString> &setBy,
                                  const std::optional<QDateTime> &setAt)
{
    const PendingTopic pending = *std::exchange(_topicOnJoin, std::nullopt);
    const ChannelPtr channel = _channel(pending.channel);
    if (!channel)
        return;
    _addChannelEvent(channel,
                     _makeMessage(_ids.next(), channel->name(), QStringLiteral("*"),
                                  ChannelEventText::topicOnJoin(pending.topic, setBy, setAt),
                                  pending.line, MessageType::system));
}

// Keeps history from doubling what the channel holds. Live lines pass without a search. Replayed
// ones are compared with the held messages from the newest back, until one is the same line.
bool IrcClient::_holdsReplayed(const Channel &channel, const ChatMessage &chat)
{
    if (!chat.isReplay())
        return false;
    const QList<ChatMessage> &held = channel.messages();
    return std::any_of(held.crbegin(), held.crend(),
                       [&](const ChatMessage &m) { return chat.isSameLineAs(m); });
}

// Even for a duplicate the channel is published, because a caller such as _handleMode has already
// changed it by then.
void IrcClient::_addChannelEvent(const ChannelPtr &channel, const ChatMessage &chat)
{
    if (_holdsReplayed(*channel, chat)) {
        _publishChannel(channel);
        return;
    }
    channel->addMessage(chat);
    _publishMessage(chat);
    _publishChannel(channel);
}

// Adds the members of one 353 line. A large channel takes several of them, so the channel is
// published at the closing 366 and not here. With the usual symbols "@+bob!b@host" gives the ranks
// op and voice, the nick "bob", the user "b" and the host "host".
void IrcClient::_handleNames(const IrcMessage &message)
{
    if (message.params().size() < 3) {
        _logMalformed(message);
        return;
    }
    const ChannelPtr channel = _channel(message.params().at(2));
    if (!channel)
        return;
    const QString &names = message.params().last();
    for (const QStringView piece : QStringView(names).tokenize(u' ', Qt::SkipEmptyParts)) {
        UserModes modes;
        qsizetype start = 0;
        // With multi-prefix every rank shows, highest first.
        while (start < piece.size() && _modeRules.isRankSymbol(piece.at(start))) {
            if (const std::optional<UserMode> mode = _modeRules.rankOfSymbol(piece.at(start)))
                modes = modes.with(*mode);
            // Passed even when the symbol stands for a rank we do not know, or it would become
            // part of the nick.
            ++start;
        }
        if (start >= piece.size())
            continue;
        // With userhost-in-names an entry is nick!user@host.
        const QStringView entry = piece.sliced(start);
        const qsizetype bang = entry.indexOf(u'!');
        // Searching after the "!" leaves at below or equal to bang when either sign is missing, so
        // the test at > bang further down takes no user or host then.
        const qsizetype at = bang < 0 ? -1 : entry.indexOf(u'@', bang + 1);
        const QString nick = (bang < 0 ? entry : entry.first(bang)).toString();
        if (nick.isEmpty()) {
            DebugLog::write(u"Ignoring a names entry without a nick: " + entry.toString());
            continue;
        }
        std::optional<QString> user;
        std::optional<QString> host;
        if (at > bang) {
            user = entry.sliced(bang + 1, at - bang - 1).toString();
            host = entry.sliced(at + 1).toString();
        }
        // What the reply does not tell stays as it was known.
        const std::optional<IrcUser> known = channel->getUser(nick);
        IrcUser member(nick, user ? user : (known ? known->user() : std::nullopt),
                       host ? host : (known ? known->host() : std::nullopt), modes,
                       known && known->isAway());
        // The reply carries neither account nor real name, so those of a known member are kept.
        // Our own new entry gets the account learned earlier, as long as the connection is logged
        // in.
        if (known)
            member = member.withAccount(known->account()).withRealName(known->realName());
        else if (_isOwnNick(nick) && _ownAccount && _connection && _connection->isLoggedIn())
            member = member.withAccount(_ownAccount);
        channel->addUser(member);
    }
}

void IrcClient::_handleEndOfNames(const IrcMessage &message)
{
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    if (const ChannelPtr channel = _channel(message.params().at(1)))
        _publishChannel(channel);
}

void IrcClient::_handleAway(const IrcMessage &message)
{
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    // A 301 comes only for someone who is away, so the flag is set without a look at the text.
    _updateUser(message.params().at(1), [](const IrcUser &user) {
        return user.copyWith(std::nullopt, std::nullopt, true);
    });
}

void IrcClient::_handleListStart(const IrcMessage &)
{
    _resetChannelList();
}

// The channel, its user count and its topic become one row; a count that cannot be read becomes 0,
// and the row still appears. The list is published after each row, as a snapshot of those received
// so far.
void IrcClient::_handleListEntry(const IrcMessage &message)
{
    const QStringList &params = message.params();
    if (params.size() < 3) {
        _logMalformed(message);
        return;
    }
    bool ok = false;
    const int userCount = params.at(2).toInt(&ok);
    _listRows->emplace_back(params.at(1), ok ? userCount : 0, params.last());
    _publishChannelList();
}

void IrcClient::_handleListEnd(const IrcMessage &)
{
    _listInProgress = false;
    _publishChannelList();
}

void IrcClient::_resetChannelList()
{
    _listRows = std::make_shared<ChannelListSnapshot::Rows>();
    _listInProgress = true;
    _publishChannelList();
}

// Tries several readings of a 401. If it is about NickServ, a pending identification is marked for
// a retry. If an own line to that target waits for its echo, that line is refused and the method
// ends. Otherwise the error is published under the target and added to its channel if we are in
// it.
void IrcClient::_handleNoSuchNick(const IrcMessage &message)
{
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    if (_pendingIdentify && message.params().at(1).compare(u"NickServ", Qt::CaseInsensitive) == 0)
        _pendingIdentify->refused = true;
    if (_refuseFirstOwnTo(message.params().at(1), message.params().last()))
        return;
    const QString target = message.params().at(1).toLower();
    const ChatMessage chat = _makeMessage(_ids.next(), target, QStringLiteral("*"),
                                          message.params().last(), message, MessageType::error);
    // About a channel we are in (a message it refused): the error belongs in its view.
    if (const ChannelPtr channel = _isChannel(target) ? _channel(target) : nullptr) {
        channel->addMessage(chat);
        _publishChannel(channel);
    }
    _publishMessage(chat);
}

void IrcClient::_handleNeedReggedNick(const IrcMessage &message)
{
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    const QString key = message.params().at(1).toLower();
    if (!_queries.contains(key))
        return;
    _publishMessage(_makeMessage(_ids.next(), key, QStringLiteral("*"), message.params().last(),
                                 message, MessageType::error));
}

// The reply names the target but not the message. If an own line to it waits for an echo, the
// first one is taken back with the reason; otherwise the conversation just gets the error.
void IrcClient::_handleCannotSend(const IrcMessage &message)
{
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    if (_refuseFirstOwnTo(message.params().at(1), message.params().last()))
        return;
    _publishConversationError(message.params().at(1), message.params().last());
}

void IrcClient::_handleInputTooLong(const IrcMessage &message)
{
    // The reply names no target: it answers the last line we wrote.
    if (message.params().isEmpty()) {
        _logMalformed(message);
        return;
    }
    // Empty until a first message has gone out, so there is no conversation to show the error in.
    if (_lastSentTarget.isEmpty()) {
        DebugLog::write(u"The server refused a line as too long: " + message.params().last());
        return;
    }
    _publishConversationError(_lastSentTarget, message.params().last());
}

// Puts what 005, the read markers and MONITOR had told back to the defaults, before the tokens of
// the new registration arrive. Open queries stay, but the presence of their partners becomes
// unknown. Our user and host are forgotten too, unless the welcome text itself gives them again.
void IrcClient::_handleWelcome(const IrcMessage &message)
{
    // A new registration: what the last one learned may not hold.
    _lineLength = defaultLineLength;
    _ownUser.reset();
    _ownHost.reset();
    _modeRules.reset();
    _reportedUnknownModes.clear();
    _clientTagDeny.clear();
    _typingSent.clear();
    // The server tells the markers again as channels are joined.
    _readMarkers.clear();
    _unsentMarkers.clear();
    // A new connection: the server watches nothing, and what it said of the queries is old.
    _monitorLimit.reset();
    _monitored.clear();
    _monitorFull = false;
    _historyMax.reset();
    for (const QString &key : _queries.keys())
        _queries.insert(key, _queries.value(key).withPresence(Presence::unknown));
    // Many servers end the welcome with nick!user@host.
    if (message.params().size() < 2)
        return;
    const QString &text = message.params().last();
    // In "Welcome to the net bob!b@host" the last word gives the user "b" and the host "host". It
    // is taken only when both are non-empty and the nick is ours, since the text may just as well
    // end in an ordinary word.
    const QString last = text.sliced(text.lastIndexOf(u' ') + 1);
    const qsizetype bang = last.indexOf(u'!');
    const qsizetype at = last.indexOf(u'@', bang + 1);
    if (bang > 0 && at > bang + 1 && at + 1 < last.size() && _isOwnNick(last.first(bang))) {
        _ownUser = last.sliced(bang + 1, at - bang - 1);
        _ownHost = last.sliced(at + 1);
    }
}

// Reads the tokens between our nick at index 0 and the closing words, which the loop leaves out. A
// token with a leading minus takes a setting back. Each one is also offered to the monitor reader
// and the mode rules, which pass over what is not theirs.
void IrcClient::_handleISupport(const IrcMessage &message)
{
    const QStringList &params = message.params();
    for (qsizetype i = 1; i + 1 < params.size(); ++i) {
        const QString &token = params.at(i);
        if (token == u"-CLIENTTAGDENY")
            _clientTagDeny.clear();
        else if (token.startsWith(u"CLIENTTAGDENY="))
            _clientTagDeny = token.sliced(14).split(u',', Qt::SkipEmptyParts);
        _readMonitorToken(token);
        if (token == u"-CHATHISTORY") {
            _historyMax.reset();
        } else if (token == u"CHATHISTORY" || token.startsWith(u"CHATHISTORY=")) {
            bool ok = false;
            // "CHATHISTORY=" has 12 characters, so "CHATHISTORY=100" gives 100. A missing value,
            // an unreadable one and 0 are all stored as 0, for which historyLimit uses our own
            // maximum.
            const int value = token.size() > 12 ? token.sliced(12).toInt(&ok) : 0;
            if (token.size() > 12 && (!ok || value < 0))
                DebugLog::write(u"Ignoring a CHATHISTORY limit the server gave that cannot be "
                                u"read: " +
                                token);
            _historyMax = ok && value > 0 ? value : 0;
        }
        if (!_modeRules.readToken(token))
            DebugLog::write(u"Ignoring a PREFIX the server gave that cannot be read: " + token);
        if (token == u"-LINELEN") {
            _lineLength = defaultLineLength;
        } else if (token.startsWith(u"LINELEN=")) {
            bool ok = false;
            const qsizetype value = token.sliced(8).toLongLong(&ok);
            // Below 512 no server may go; far beyond, a line would outgrow what we receive.
            if (ok && value >= defaultLineLength && value <= IrcLineFramer::maxLineBytes)
                _lineLength = value;
            else
                DebugLog::write(u"Ignoring a LINELEN the server gave that cannot be right: " +
                                token);
        }
    }
}

void IrcClient::_handleVisibleHost(const IrcMessage &message)
{
    if (message.params().size() < 3) {
        _logMalformed(message);
        return;
    }
    // Either a host or user@host.
    const QString &shown = message.params().at(1);
    // Without an "@" the index is -1, so the host is taken from position 0, the whole text, and
    // the user we knew stays.
    const qsizetype at = shown.indexOf(u'@');
    if (at > 0)
        _ownUser = shown.first(at);
    _ownHost = shown.sliced(at + 1);
}

// Fills in what a WHO reply tells of a member in our channels and queries: user, host, away and
// real name. Flags such as "G@" mean away and "H@" here. From "0 Bob of Build" the part after the
// first blank is the real name; an empty one does not replace what is known.
void IrcClient::_handleWhoReply(const IrcMessage &message)
{
    const QStringList &params = message.params();
    if (params.size() < 7) {
        _logMalformed(message);
        return;
    }
    if (_isOwnNick(params.at(5))) {
        _ownUser = params.at(2);
        _ownHost = params.at(3);
    }
    // <channel> <user> <host> <server> <nick> <H|G>[*][ranks] :<hops> <real name>
    const bool away = params.at(6).startsWith(u'G');
    const QString realName = params.size() > 7 ? params.at(7).section(u' ', 1) : QString();
    _updateUser(params.at(5), [&](const IrcUser &user) {
        const IrcUser seen = user.withUserAndHost(params.at(2), params.at(3))
                                 .copyWith(std::nullopt, std::nullopt, away);
        return realName.isEmpty() ? seen : seen.withRealName(realName);
    });
}

// A changed source arrives here without a new JOIN. Our own is stored as well, because ownSource
// feeds it into the length budget of the lines we send.
void IrcClient::_handleChangedHost(const IrcMessage &message)
{
    if (message.params().size() < 2 || !message.nick()) {
        _logMalformed(message);
        return;
    }
    const QString &user = message.params().at(0);
    const QString &host = message.params().at(1);
    if (user.isEmpty() || host.isEmpty()) {
        _logMalformed(message);
        return;
    }
    if (_isOwnNick(*message.nick())) {
        _ownUser = user;
        _ownHost = host;
    }
    _updateUser(*message.nick(),
                [&](const IrcUser &member) { return member.withUserAndHost(user, host); });
}

// "*" or an empty name means logged out. Our own account is kept apart from the member records
// too, so that _handleNames can give it to our entry in a channel joined later.
void IrcClient::_handleAccount(const IrcMessage &message)
{
    const std::optional<QString> nick = message.nick();
    if (message.params().isEmpty() || !nick) {
        _logMalformed(message);
        return;
    }
    const std::optional<QString> account = _accountName(message.params().first());
    if (_isOwnNick(*nick))
        _ownAccount = account;
    _updateUser(*nick, [&](const IrcUser &user) { return user.withAccount(account); });
}

void IrcClient::_handleAwayNotify(const IrcMessage &message)
{
    const std::optional<QString> nick = message.nick();
    if (!nick) {
        _logMalformed(message);
        return;
    }
    // Without a message: back.
    const bool away = !message.params().isEmpty() && !message.params().last().isEmpty();
    _updateUser(*nick, [away](const IrcUser &user) {
        return user.copyWith(std::nullopt, std::nullopt, away);
    });
}

void IrcClient::_handleOwnAway(bool away)
{
    _updateUser(currentNick(), [away](const IrcUser &user) {
        return user.copyWith(std::nullopt, std::nullopt, away);
    });
}

void IrcClient::_handleSetName(const IrcMessage &message)
{
    const std::optional<QString> nick = message.nick();
    if (message.params().isEmpty() || !nick) {
        _logMalformed(message);
        return;
    }
    const QString &realName = message.params().last();
    _updateUser(*nick, [&](const IrcUser &user) { return user.withRealName(realName); });
}

// A 900 ends the pending identification before its parameters are checked, so even a short one
// stops the retry. A 901 forgets the account. The result then goes to our own entries in the
// channels.
void IrcClient::_handleLoggedIn(const IrcMessage &message)
{
    if (message.command() == u"901") {
        _ownAccount.reset();
    } else {
        _pendingIdentify.reset();
        // <nick> <nick!user@host> <account> :You are now logged in as <account>
        if (message.params().size() < 4) {
            _logMalformed(message);
            return;
        }
        _ownAccount = _accountName(message.params().at(2));
    }
    _updateUser(currentNick(),
                [this](const IrcUser &user) { return user.withAccount(_ownAccount); });
}

// An invitation for us is shown in the server's conversation. It gets the channel tag only when we
// are not in that channel and the name can be joined as it stands. One for somebody else is an
// event of the channel, and is dropped when we are not there.
void IrcClient::_handleInvite(const IrcMessage &message)
{
    // <invited nick> <channel>
    const std::optional<QString> inviter = message.nick();
    const QStringList &params = message.params();
    if (params.size() < 2 || !inviter || params.at(0).isEmpty() || !_isChannel(params.at(1))) {
        _logMalformed(message);
        return;
    }
    const QString &invited = params.at(0);
    const QString &name = params.at(1);
    if (_isOwnNick(invited)) {
        MessageTags tags;
        if (const std::optional<QString> msgid = message.tag(u"msgid"))
            tags.insert(QStringLiteral("msgid"), *msgid);
        // Only a name that JOIN takes as one channel gets the action.
        if (!_channel(name) && isJoinableChannelName(name))
            tags.insert(inviteChannelTag, name);
        else if (!isJoinableChannelName(name))
            DebugLog::write(u"An invitation to a channel name that cannot be joined as is: " +
                            message.toRaw());
        _publishMessage(ChatMessage(_ids.next(), _serverId(), serverTarget, _shared(*inviter),
                                    *inviter + u" invited you to " + name, message.time(),
                                    MessageType::system, false, false, std::move(tags))
                            .withDelivery(false, message.isReplay()));
        return;
    }
    // invite-notify: someone invited someone else to a channel we are in.
    const ChannelPtr channel = _channel(name);
    if (!channel)
        return;
    _addChannelEvent(channel,
                     _makeMessage(_ids.next(), channel->name(), *inviter,
                                  *inviter + u" invited " + invited, message, MessageType::system));
}

// Keeps accounts up to date from tags on ordinary lines, beside the ACCOUNT command. A line
// without the tag changes nothing, while "*" clears the account.
void IrcClient::_noteAccountTag(const IrcMessage &message)
{
    // A replayed line tells what was, not what is.
    if (message.isReplay())
        return;
    const std::optional<QString> tagged = message.tag(u"account");
    if (!tagged)
        return;
    const std::optional<QString> nick = message.nick();
    // A server has no account.
    if (!nick || !message.prefix()->contains(u'!'))
        return;
    const std::optional<QString> account = _accountName(*tagged);
    _updateUser(*nick, [&](const IrcUser &user) { return user.withAccount(account); });
}

// "MONITOR=" has 8 characters, so "MONITOR=100" gives 100; a bare MONITOR gives 0, which _monitor
// reads as no limit. The first announcement starts watching the partners of the queries already
// open. A repeated one only changes the limit.
void IrcClient::_readMonitorToken(const QString &token)
{
    if (token == u"-MONITOR") {
        _monitorLimit.reset();
        _monitored.clear();
        _monitorFull = false;
        return;
    }
    if (token != u"MONITOR" && !token.startsWith(u"MONITOR="))
        return;
    bool ok = true;
    const int limit = token.size() > 8 ? token.sliced(8).toInt(&ok) : 0;
    if (!ok || limit < 0) {
        DebugLog::write(u"Ignoring a MONITOR the server gave that cannot be read: " + token);
        return;
    }
    const bool fresh = !_monitorLimit;
    _monitorLimit = limit;
    if (!fresh)
        return;
    QStringList nicks;
    for (const IrcUser &partner : _queries.values())
        nicks << partner.nick();
    _monitor(nicks);
}

// Asks the server to watch the nicks it does not watch yet, up to its limit. Before MONITOR is
// announced nothing happens, and _readMonitorToken catches up later. A nick beyond the limit is
// skipped; _publishQuery offers it again at the next change of its query.
void IrcClient::_monitor(const QStringList &nicks)
{
    if (!_monitorLimit)
        return;
    QStringList added;
    for (const QString &nick : nicks) {
        const QString key = nick.toLower();
        // A comma or a space would name other nicks than this one.
        if (_monitored.contains(key) || nick.isEmpty() || nick.contains(u',') ||
            nick.contains(u' '))
            continue;
        if (_monitorFull || (*_monitorLimit > 0 && _monitored.size() >= *_monitorLimit)) {
            // Said once until a place frees: every line of the query would say it again.
            if (!_monitorFull)
                DebugLog::write(
                    QStringLiteral("Not watching %1 and further nicks: the server watches at "
                                   "most %2")
                        .arg(nick)
                        .arg(*_monitorLimit));
            _monitorFull = true;
            continue;
        }
        _monitored.insert(key);
        added << nick;
    }
    // Several nicks a line, well within what a line holds.
    QStringList batch;
    qsizetype length = 0;
    for (const QString &nick : std::as_const(added)) {
        // length counts the nicks taken so far with a comma each. A nick that would go beyond
        // maxMonitorLineNicks starts a new line, and the first one on a line is taken whatever its
        // length.
        if (!batch.isEmpty() && length + nick.size() > maxMonitorLineNicks) {
            _send(u"MONITOR + " + batch.join(u','));
            batch.clear();
            length = 0;
        }
        batch << nick;
        length += nick.size() + 1;
    }
    if (!batch.isEmpty())
        _send(u"MONITOR + " + batch.join(u','));
}

// A nick that is not watched sends nothing. Taking one off frees a place, so the full mark is
// lowered and _monitor may add again.
void IrcClient::_unmonitor(const QString &nick)
{
    if (!_monitored.remove(nick.toLower()))
        return;
    _monitorFull = false;
    _send(u"MONITOR - " + nick);
}

// A 730 reports nicks as online and a 731 as offline. Both list several in one parameter:
// "bob!b@host,al" gives "bob" and "al".
void IrcClient::_handleMonitorStatus(const IrcMessage &message)
{
    // <nick> :<target>[,<target>…], nick!user@host when online, the nick alone when not.
    if (message.params().size() < 2) {
        _logMalformed(message);
        return;
    }
    const Presence presence = message.command() == u"730" ? Presence::online : Presence::offline;
    const QString &targets = message.params().last();
    for (const QStringView target : QStringView(targets).tokenize(u',', Qt::SkipEmptyParts)) {
        const QStringView nick =
            target.first(target.indexOf(u'!') < 0 ? target.size() : target.indexOf(u'!'));
        if (!nick.isEmpty())
            _setPresence(nick.toString(), presence, message);
    }
}

void IrcClient::_handleMonitorFull(const IrcMessage &message)
{
    // <nick> <limit> <targets> :Monitor list is full.
    if (message.params().size() < 3) {
        _logMalformed(message);
        return;
    }
    const QString &targets = message.params().at(2);
    // _monitor noted these nicks as watched when it asked. The server did not take them, so they
    // are removed and can be asked for again. The full mark stops new attempts until a place is
    // freed or the rules are reset.
    for (const QStringView nick : QStringView(targets).tokenize(u',', Qt::SkipEmptyParts))
        _monitored.remove(nick.toString().toLower());
    _monitorFull = true;
    DebugLog::write(u"The server watches no more nicks; not watched: " + targets);
}

// Changes the partner of a query; other nicks and a presence already known are ignored. Only the
// step from offline to online is written as a line. The first report after connecting comes from
// unknown, so it updates the query in silence.
void IrcClient::_setPresence(const QString &nick, Presence presence, const IrcMessage &message)
{
    const QString key = nick.toLower();
    if (!_queries.contains(key))
        return;
    const IrcUser partner = _queries.value(key);
    if (partner.presence() == presence)
        return;
    IrcUser changed = partner.withPresence(presence);
    // Gone from the network, so no longer away; back, the server tells again.
    if (presence == Presence::offline)
        changed = changed.copyWith(std::nullopt, std::nullopt, false);
    _queries.insert(key, changed);
    if (partner.presence() == Presence::offline && presence == Presence::online) {
        // This says it already: their first line need not say "is back".
        _goneQueryPartners.remove(key);
        _publishMessage(_makeMessage(_ids.next(), partner.nick(), partner.nick(),
                                     partner.nick() + u" is online", message, MessageType::system));
    }
    _publishQuery(changed);
}

std::optional<QString> IrcClient::_accountName(const QString &text)
{
    if (text.isEmpty() || text == u"*")
        return std::nullopt;
    return text;
}

// Stricter than _isChannel, because JOIN would read some names differently: "#a,#b" is two
// channels and "#a key" a channel with its key, so both are refused. The name's length is limited
// too.
bool IrcClient::isJoinableChannelName(const QString &name)
{
    if (!_isChannel(name) || name.size() > maxJoinableNameLength)
        return false;
    // A space would start a key, a comma a second channel; controls have no place in a name.
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == u' ' || c == u',' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}

// batch shows where an answer begins and ends, and server-time when each of its lines was said; a
// history answer could not be filed without both.
bool IrcClient::canFetchHistory() const
{
    return (_hasCap(u"draft/chathistory"_qs) || _hasCap(u"chathistory"_qs)) &&
        _hasCap(u"batch"_qs) && _hasCap(u"server-time"_qs);
}

// No announcement and an announced 0 both give our own maximum. Otherwise the smaller of the
// server's number and ours counts.
int IrcClient::historyLimit() const
{
    return _historyMax && *_historyMax > 0 ? std::min(*_historyMax, maxHistoryLimit)
                                           : maxHistoryLimit;
}

bool IrcClient::_isHistoryRefValue(const QString &value)
{
    // It goes into a command line: one word, nothing that ends or splits the line.
    return !value.isEmpty() && value.size() <= 200 &&
        std::none_of(value.cbegin(), value.cend(), [](QChar c) {
            return c == u' ' || c.unicode() < 0x20 || c.unicode() == 0x7f;
        });
}

// Asks for the latest lines of a target or for those before ref; false means that nothing was
// sent. A target has one request at a time and is not asked again after a refusal. The starting
// point is the message id if it can be used, else the time. Without either, the latest lines are
// asked for from "*", and older ones not at all.
bool IrcClient::fetchHistory(const QString &target, HistoryDirection direction,
                             const HistoryRef &ref)
{
    const QString key = target.toLower();
    // A leading colon would make the target the last parameter of the line and take in the words
    // after it.
    if (_disposed || !canFetchHistory() || isServerTarget(target) || !_isHistoryRefValue(target) ||
        target.startsWith(u':') || _historyRequests.contains(key) || _historyRefused.contains(key))
        return false;
    QString from = QStringLiteral("*");
    if (_isHistoryRefValue(ref.msgid))
        from = u"msgid=" + ref.msgid;
    else if (ref.time && ref.time->isValid())
        from = u"timestamp=" + ref.time->toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzzZ"_qs);
    else if (direction == HistoryDirection::before)
        return false; // nothing held to go back from
    std::shared_ptr<QTimer> timeout(new QTimer, [](QTimer *timer) { timer->deleteLater(); });
    timeout->setSingleShot(true);
    QObject::connect(timeout.get(), &QTimer::timeout, this, [this, key] {
        DebugLog::write(u"The server never answered the history request for " +
                        _historyRequests.value(key).target);
        _endHistoryRequest(key, true);
    });
    timeout->start(_historyTimeoutMs);
    HistoryRequest request;
    request.target = target;
    request.direction = direction;
    request.timeout = timeout;
    // Stored before the line is sent, so that _handleBatch finds the request when the answer
    // opens.
    _historyRequests.insert(key, request);
    _send(
        QStringLiteral("CHATHISTORY %1 %2 %3 %4")
            .arg(direction == HistoryDirection::latest ? u"LATEST"_qs : u"BEFORE"_qs, target, from)
            .arg(historyLimit()));
    return true;
}

// The one end of a request, whether its batch closed, it timed out, was refused or lost its
// connection. It leaves the map first, so a second end for the same key does nothing and the
// target can be asked for again. Older lines are handed over before the summary with the count.
void IrcClient::_endHistoryRequest(const QString &key, bool failed)
{
    if (!_historyRequests.contains(key))
        return;
    const HistoryRequest request = _historyRequests.value(key);
    _historyRequests.remove(key);
    request.timeout->stop();
    if (!_disposed && request.direction == HistoryDirection::before)
        _publisher.post([this, target = request.target, older = request.older] {
            Q_EMIT olderHistory(target, older);
        });
    if (!_disposed)
        _publisher.post([this, target = request.target, lines = request.lines, failed] {
            Q_EMIT historyFetched(target, lines, failed);
        });
}

// Gathers one line of an answer with older history in request.older. The channel is left out of
// it, so its list and its unread count stay as they are. Texts, notices and actions of the
// requested conversation are kept; other commands and other framed requests are skipped.
void IrcClient::_takeOlderLine(HistoryRequest &request, const IrcMessage &message)
{
    const QString &command = message.command();
    if (command == u"BATCH") {
        const QString ref = message.param(0);
        // A multi-line message inside is held, and comes back here whole as one line.
        if (ref.startsWith(u'+')
                ? message.param(1).compare(u"draft/multiline", Qt::CaseInsensitive) == 0
                : _heldBatches.contains(ref.mid(1)))
            _handleBatch(message);
        // Noted so that _dispatch recognises lines that carry only the inner reference. The bound
        // stops the list from growing without end.
        if (ref.size() > 1 && ref.front() == u'+' && request.innerBatches.size() < 1000)
            request.innerBatches.append(ref.sliced(1));
        return;
    }
    // Only what was said: a history without events has nothing else worth keeping.
    const std::optional<QString> sender = message.nick();
    if ((command != u"PRIVMSG" && command != u"NOTICE") || message.params().size() < 2 || !sender)
        return;
    const QString &to = message.params().first();
    QString text = message.params().last();
    MessageType type = command == u"NOTICE" ? MessageType::notice : MessageType::privmsg;
    if (type == MessageType::privmsg && text.size() >= 2 && text.front() == ctcpDelimiter &&
        text.back() == ctcpDelimiter) {
        const QString body = text.sliced(1, text.size() - 2);
        if (!body.startsWith(u"ACTION ") && body != u"ACTION")
            return;
        // "ACTION " has 7 characters, so "ACTION waves" leaves "waves". A bare "ACTION" has 6, and
        // min keeps the cut within it, which leaves an empty text.
        text = body.sliced(std::min<qsizetype>(7, body.size()));
        type = MessageType::action;
    }
    const bool own = _isOwnNick(*sender);
    // Whoever wrote in a private conversation, it is the other side's.
    const QString conversation = _isChannel(to) || own ? to : *sender;
    if (conversation.compare(request.target, Qt::CaseInsensitive) != 0)
        return;
    // Twice the most that one request asks for; a server that sends still more has the rest
    // dropped.
    if (request.older.size() >= maxHistoryLimit * 2)
        return;
    request.older.append(
        _makeMessage(_ids.next(), request.target, *sender, text, message, type, own)
            .withDelivery(false, true));
}

// Ends the history request that a FAIL answers and bars its target from further ones, so
// fetchHistory returns false for it from then on. True tells _handleStandardReply that nothing is
// left to show. A context parameter that equals a requested target picks the request.
bool IrcClient::_refuseHistory(const IrcMessage &message)
{
    // FAIL CHATHISTORY <code> [<context>...] <description>
    const QStringList &params = message.params();
    if (params.at(0).compare(u"CHATHISTORY", Qt::CaseInsensitive) != 0 ||
        _historyRequests.isEmpty())
        return false;
    // The request it names, else the oldest (the server answers in turn).
    QString key = _historyRequests.keys().constFirst();
    for (qsizetype i = 2; i + 1 < params.size(); ++i) {
        if (_historyRequests.contains(params.at(i).toLower())) {
            key = params.at(i).toLower();
            break;
        }
    }
    DebugLog::write(u"The server refused history for " + _historyRequests.value(key).target +
                    u" (" + params.at(1) + u"): not asked again");
    _historyRefused.insert(key);
    _endHistoryRequest(key, true);
    return true;
}

bool IrcClient::_hasCap(const QString &cap) const
{
    // False without a connection, so the questions built on this need no check of their own.
    return _connection && _connection->enabledCaps().contains(cap);
}

void IrcClient::_publishChannelList()
{
    if (!_disposed)
        _publisher.post([this, rows = channelList()] { Q_EMIT channelListUpdates(rows); });
}

void IrcClient::_publishChannel(const ChannelPtr &channel)
{
    if (!_disposed)
        _publisher.post([this, channel] { Q_EMIT channelUpdates(channel); });
}

void IrcClient::_publishMessage(const ChatMessage &message)
{
    if (!_disposed)
        _publisher.post([this, message] { Q_EMIT messageReceived(message); });
}

void IrcClient::_publishQuery(const IrcUser &user)
{
    // Every change of the queries comes by here: the server's watch list follows them.
    if (_queries.contains(user.nick().toLower()))
        _monitor({user.nick()});
    else
        _unmonitor(user.nick());
    if (!_disposed)
        _publisher.post([this, user] { Q_EMIT queryUpdates(user); });
}

void IrcClient::_removeChannel(const QString &name)
{
    // Listeners that read the map must hear of this: a leave may have notified them before
    // the server confirmed it.
    const ChannelPtr channel = _channels.value(name.toLower());
    // A PART or KICK for a channel that is already gone ends here, without a second signal.
    // Otherwise the name is reported in the spelling the channel was stored with, not that of the
    // line.
    if (!channel)
        return;
    _channels.remove(name.toLower());
    if (!_disposed)
        _publisher.post([this, stored = channel->name()] { Q_EMIT channelRemoved(stored); });
}
