#pragma once
// The state of one IRC session (channels, members, topics, queries, the channel list)
// built from a connection's lines, and the operations a user performs on it.

#include "irc/channel_mode_rules.h"
#include "irc/irc_connection.h"
#include "irc/irc_message.h"
#include "irc/labeled_requests.h"
#include "irc/message_id_generator.h"
#include "irc/own_line_echoes.h"
#include "irc/whois_reply.h"
#include "models/channel.h"
#include "models/channel_list_snapshot.h"
#include "models/message.h"
#include "models/ordered_map.h"
#include "models/user.h"
#include "platform/async_publisher.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>
#include <optional>

class IrcClient : public QObject
{
    Q_OBJECT
public:
    // Joined channels by lower-cased name, in order of joining.
    using ChannelMap = OrderedMap<ChannelPtr>;
    // Private conversations by the other side's lower-cased nick.
    using QueryMap = OrderedMap<IrcUser>;

    explicit IrcClient(IrcConnection *connection, QObject *parent = nullptr);

    // The server's own conversation: its notices, MOTD, replies no conversation asked for and
    // its errors. No nick or channel can be named so.
    static inline const QString serverTarget = QStringLiteral("*");
    static bool isServerTarget(const QString &target) { return target == serverTarget; }
    // The tag of an invitation to us that names the channel its Join action joins.
    static inline const QString inviteChannelTag = QStringLiteral("inviteChannel");
    // A name a JOIN can carry as it is: a channel, nothing that would end or split the line.
    static bool isJoinableChannelName(const QString &name);

    QString currentNick() const;
    // Copies: later changes of the session do not reach them (the channels are live).
    ChannelMap channels() const { return _channels; }
    QueryMap queries() const { return _queries; }
    ChannelListSnapshot channelList() const;
    bool listInProgress() const { return _listInProgress; }
    // How this server's channel modes read (its 005 PREFIX and CHANMODES, else defaults).
    const ChannelModeRules &modeRules() const { return _modeRules; }
    const std::optional<QString> &activeChannel() const { return _activeChannel; }
    void setActiveChannel(const QString &name);
    // Stops handling lines and publishing; the connection is left as it is.
    void dispose();

    // Text goes out as one PRIVMSG per non-empty line, each cut into pieces that fit a line
    // as the server relays it (outgoingLines); one own message per line sent. Where the server
    // takes draft/multiline, text of more than one such line goes instead as one batch (one
    // own message with its line breaks) when it fits the server's limits. A line that
    // waits in the send queue is published pending; messageSent or messagesDropped follows.
    // replyTo: the msgid of the line this one answers; it goes with the first line where
    // the server carries +draft/reply (canReply).
    void sendMessage(const QString &target, const QString &text, const QString &replyTo = {});
    bool canReply() const;
    void sendAction(const QString &target, const QString &text);
    // The texts of the lines sendMessage (or sendAction) would send now.
    QStringList outgoingLines(const QString &target, const QString &text,
                              bool action = false) const;
    // The longest line the server takes (LINELEN, else 512), and our source as the server
    // last showed it (nick!user@host), with room for the longest user and host until then.
    qsizetype lineLength() const { return _lineLength; }
    QString ownSource() const;
    void joinChannel(const QString &channel, const std::optional<QString> &key = std::nullopt);
    void partChannel(const QString &channel, const std::optional<QString> &reason = std::nullopt);
    // Takes a private conversation off the list; the server is not told (there is nothing
    // to leave). A partner's QUIT never does this.
    void closeQuery(const QString &nick);
    // Sent again once if it was refused for want of the services and they come back before
    // a login is confirmed.
    void identify(const QString &password, const std::optional<QString> &account = std::nullopt);
    void setTopic(const QString &channel, const QString &topic);
    void kickUser(const QString &channel, const QString &nick,
                  const std::optional<QString> &reason = std::nullopt);
    void opUser(const QString &channel, const QString &nick);
    void deopUser(const QString &channel, const QString &nick);
    void voiceUser(const QString &channel, const QString &nick);
    void devoiceUser(const QString &channel, const QString &nick);
    void banUser(const QString &channel, const QString &mask);
    void unbanUser(const QString &channel, const QString &mask);
    // whoisStarted, then whoisReplied once the answer ended, failed or timed out.
    void whois(const QString &nick);
    void setWhoisTimeoutMs(int ms) { _whois.setTimeoutMs(ms); }
    void setAway(const std::optional<QString> &message = std::nullopt);
    void requestChannelList();

    // How long a netsplit or netjoin batch that never closes is held before it is shown.
    void setBatchTimeoutMs(int ms) { _batchTimeoutMs = ms; }

    // Whether the server carries the +typing client tag (message-tags, not denied).
    bool canSendTyping() const;
    // The user is typing to target (or stopped): "active" at most every typingResendMs,
    // "done" once when the text is cleared. Nothing goes while lines wait in the send queue.
    void setTyping(const QString &target, bool typing);
    static constexpr qint64 typingResendMs = 3000;

    // Whether the server carries reactions (+draft/react with +draft/reply). A reaction
    // names its line by the server's msgid, so only lines that have one take them.
    bool canReact() const;
    // Reacts to (or takes back the reaction to) the line parentMsgid in target with one
    // emoji. Shown at once through reactionChanged; an echo of it changes nothing.
    void react(const QString &target, const QString &parentMsgid, const QString &emoji);
    void unreact(const QString &target, const QString &parentMsgid, const QString &emoji);
    // The longest reaction taken, in UTF-8 bytes: an emoji with its modifiers fits.
    static constexpr qsizetype maxReactionBytes = 64;

    // How long an own line waits for its echo (echo-message) before it is taken as sent.
    void setEchoTimeoutMs(int ms) { _echoTimeoutMs = ms; }

    // Read markers shared with the user's other clients (draft/read-marker).
    bool canMarkRead() const;
    // The user has read target up to this time: told to the server after a short pause that
    // gathers a flood of lines into one marker, and only when it moves the marker forward.
    void markRead(const QString &target, const QDateTime &upTo);
    std::optional<QDateTime> readMarker(const QString &target) const;
    void setMarkReadDelayMs(int ms) { _markReadDelayMs = ms; }

    // The server's own history of a conversation (chathistory): the newest lines after a
    // known one (catching up), or those before the oldest held (scrolling back).
    enum class HistoryDirection { latest, before };
    // Where a request starts: the line with this msgid, else the line at this time, else
    // (neither) the newest line.
    struct HistoryRef
    {
        QString msgid;
        std::optional<QDateTime> time;
    };
    bool canFetchHistory() const;
    // How many lines one request asks for: the server's CHATHISTORY limit, at most 100.
    int historyLimit() const;
    // False when nothing went: no chathistory, a request for target still in flight, or
    // the server refused one for target before. historyFetched follows a request sent.
    bool fetchHistory(const QString &target, HistoryDirection direction, const HistoryRef &ref);
    static constexpr int maxHistoryLimit = 100;
    // How long a history request may go unanswered before it counts as failed.
    void setHistoryTimeoutMs(int ms) { _historyTimeoutMs = ms; }

    // The clock that message ids are made from; tests fix it.
    void setClock(MessageIdGenerator::Clock clock) { _ids.setClock(std::move(clock)); }

Q_SIGNALS:
    void channelUpdates(const ChannelPtr &channel);
    void messageReceived(const ChatMessage &message);
    void queryUpdates(const IrcUser &user);
    void channelListUpdates(const ChannelListSnapshot &rows);
    // The user's own PART or KICK took a channel out of the map; channelUpdates stays silent.
    void channelRemoved(const QString &name);
    // The user's own line, published pending, has been written: the same id, no longer
    // pending, stamped with the time it went out.
    void messageSent(const ChatMessage &message);
    // The user's own pending lines that will never be sent (the connection went); they are
    // gone from their channels. A "N lines not sent" error line follows per conversation.
    void messagesDropped(const QList<ChatMessage> &messages);
    // A +typing state from nick in a conversation (the channel, or nick's query).
    void typingChanged(const QString &conversation, const QString &nick, bool typing);
    // The server moved target's read marker (the user read it elsewhere, or on joining).
    void readMarkerChanged(const QString &target, const QDateTime &upTo);
    // nick reacted to the line parentMsgid in a conversation with emoji (added), or took
    // that reaction back. Own reactions come too, as sent and as echoed.
    void reactionChanged(const QString &conversation, const QString &parentMsgid,
                         const QString &nick, const QString &emoji, bool added);
    // Our own JOIN of a channel was confirmed (first joined, or back after a reconnect), at
    // the server's time of it.
    void channelJoined(const QString &name, const QDateTime &at);
    // A history request for target ended with lines lines (their messages came before);
    // failed when the server refused it or never answered.
    void historyFetched(const QString &target, int lines, bool failed);
    // The lines (oldest first) a request for history before what is held brought: they are
    // for the store only, never part of a conversation held here. Comes before historyFetched.
    void olderHistory(const QString &target, const QList<ChatMessage> &messages);
    void whoisStarted(const QString &nick);
    void whoisReplied(const WhoisReply &reply);

private:
    void _handleMessage(const IrcMessage &message);
    void _handlePrivmsg(const IrcMessage &message);
    void _handleCtcp(const QString &target, const QString &sender, const QString &text,
                     const IrcMessage &message);
    void _handleNotice(const IrcMessage &message);
    void _handleJoin(const IrcMessage &message);
    void _handlePart(const IrcMessage &message);
    void _handleQuit(const IrcMessage &message);
    void _handleNickChange(const IrcMessage &message);
    void _handleKick(const IrcMessage &message);
    void _handleMode(const IrcMessage &message);
    void _reportUnknownMode(QChar letter, QStringView why);
    void _handleTopicChange(const IrcMessage &message);
    void _handleTopic(const IrcMessage &message);
    void _handleTopicSetBy(const IrcMessage &message);
    void _flushTopicOnJoin(const std::optional<QString> &setBy,
                           const std::optional<QDateTime> &setAt);
    // A mode or topic line: added to the channel (never unread; a replayed copy it holds
    // already is dropped) and published.
    void _addChannelEvent(const ChannelPtr &channel, const ChatMessage &chat);
    // A replayed line the channel holds already.
    static bool _holdsReplayed(const Channel &channel, const ChatMessage &chat);
    // "alice is back" in her query when she quit before and shows up again.
    void _noteSeen(const QString &nick, const IrcMessage &message);
    void _handleNames(const IrcMessage &message);
    void _handleEndOfNames(const IrcMessage &message);
    void _handleAway(const IrcMessage &message);
    void _handleListStart(const IrcMessage &message);
    void _handleListEntry(const IrcMessage &message);
    void _handleListEnd(const IrcMessage &message);
    void _handleNoSuchNick(const IrcMessage &message);
    void _handleNeedReggedNick(const IrcMessage &message);
    void _handleCannotSend(const IrcMessage &message);
    void _handleInputTooLong(const IrcMessage &message);
    void _handleWelcome(const IrcMessage &message);
    // A reply of the server that no screen handles: a line of the server's conversation.
    void _handleServerReply(const IrcMessage &message);
    // A numeric reply's words after our nick: "subject: text" for a failure, else joined.
    static QString _replyText(const IrcMessage &message, bool failure);
    void _handleServerError(const IrcMessage &message);
    // FAIL (an error line), WARN and NOTE (system lines) in the conversation they name, else
    // in the server's.
    void _handleStandardReply(const IrcMessage &message);
    // Netsplit and netjoin batches are held until they close, then shown as one line per
    // channel; other batch types pass their lines through.
    void _handleBatch(const IrcMessage &message);
    bool _holdInBatch(const IrcMessage &message);
    void _flushBatch(const QString &ref);
    // A draft/multiline batch: one message with its line breaks, else its lines as they are.
    void _flushMultiline(const IrcMessage &start, const QList<IrcMessage> &lines);
    void _flushBatches();
    static const QSet<QString> &_handledReplies();
    void _handleISupport(const IrcMessage &message);
    struct HistoryRequest;
    // A FAIL CHATHISTORY answering a request of ours: that target is not fetched again.
    bool _refuseHistory(const IrcMessage &message);
    void _endHistoryRequest(const QString &key, bool failed);
    // A line of the answer to a request for older history: kept for olderHistory.
    void _takeOlderLine(HistoryRequest &request, const IrcMessage &message);
    static bool _isHistoryRefValue(const QString &value);
    void _handleTagMessage(const IrcMessage &message);
    void _handleReadMarker(const IrcMessage &message);
    void _sendReadMarkers();
    void _handleTyping(const IrcMessage &message, const QString &sender);
    void _handleReaction(const IrcMessage &message, const QString &sender);
    static bool _isReactionValue(const QString &emoji);
    void _sendReaction(const QString &target, const QString &parentMsgid, const QString &emoji,
                       bool added);
    void _publishReaction(const QString &conversation, const QString &parentMsgid,
                          const QString &nick, const QString &emoji, bool added);
    bool _clientTagAllowed(QStringView name) const;
    void _handleVisibleHost(const IrcMessage &message);
    void _handleWhoReply(const IrcMessage &message);
    void _handleChangedHost(const IrcMessage &message);
    void _handleAccount(const IrcMessage &message);
    void _handleAwayNotify(const IrcMessage &message);
    void _handleOwnAway(bool away);
    void _handleSetName(const IrcMessage &message);
    void _handleInvite(const IrcMessage &message);
    void _handleLoggedIn(const IrcMessage &message);
    // The account tag of a user's live line says which account they are logged in to.
    void _noteAccountTag(const IrcMessage &message);
    // Changes the member of that nick in every channel, and the query partner; each channel
    // whose member changed is published.
    template<typename Change> void _updateUser(const QString &nick, Change change);
    // "*" and the empty text mean logged out.
    static std::optional<QString> _accountName(const QString &text);
    bool _hasCap(const QString &cap) const;
    // MONITOR: the server watches the nicks of the open queries and says when they come
    // (730) and go (731).
    void _readMonitorToken(const QString &token);
    void _monitor(const QStringList &nicks);
    void _unmonitor(const QString &nick);
    void _handleMonitorStatus(const IrcMessage &message);
    void _handleMonitorFull(const IrcMessage &message);
    void _setPresence(const QString &nick, Presence presence, const IrcMessage &message);
    void _onLineWritten(const QString &key);
    void _onLinesDropped(const QStringList &keys);
    void _retryIdentify();
    static bool _offersSasl(const IrcMessage &message);

    static bool _isChannel(const QString &name);
    void _sendOwnText(const QString &target, const QString &text, MessageType type,
                      const QString &replyTo = {});
    // False when the line could not be sent at all.
    bool _sendOwn(const QString &target, const QString &text, MessageType type,
                  const QString &replyTo = {});
    // The server's draft/multiline limits; nothing when batches are not to be sent.
    struct MultilineLimits
    {
        qsizetype maxBytes = 0;
        std::optional<qsizetype> maxLines;
    };
    std::optional<MultilineLimits> _multilineLimits() const;
    struct BatchLine
    {
        QString text;
        // Joined to the line before without a line break.
        bool concat = false;
    };
    // The lines of the one batch that carries text, or nothing when the text is a single
    // line or the batch would exceed the limits.
    std::optional<QList<BatchLine>> _multilineBatch(const QString &target, const QString &text,
                                                    const MultilineLimits &limits) const;
    static QString _joinBatchLines(const QList<BatchLine> &lines);
    bool _sendOwnBatch(const QString &target, const QList<BatchLine> &lines,
                       const QString &replyTo);
    // Publishes an own line (or batch) handed to the connection; false when it was dropped.
    bool _showOwn(const QString &id, const QString &target, const QString &wireText,
                  MessageType type, const MessageTags &tags, const QString &label,
                  IrcConnection::SendOutcome outcome, bool batch);
    // An error line in the conversation of target (added to the channel when it is one).
    void _publishConversationError(const QString &target, const QString &text);
    void _send(const QString &line);
    // A command about a conversation: with labeled-response its failure shows there.
    void _sendAbout(const QString &target, const QString &line);
    bool _echoesOwnLines() const;
    bool _labelsReplies() const;
    // The line as sent: labeled when the server labels its replies.
    QString _labeled(const QString &line, const QString &target, const QString &ownId = {});
    void _dispatch(const IrcMessage &message);
    // A reply that a label ties to what we sent: a refused own line, or a failure shown in
    // the conversation of its command. True when nothing else is to handle it.
    bool _answerLabeled(const LabeledRequests::Request &request, const IrcMessage &message);
    // The echo of an own line waiting for it: the line is sent, as the server stamped it.
    bool _takeOwnEcho(const IrcMessage &message, const QString &target, const QString &wireText,
                      MessageType type);
    // A refusal without a label: it answers the first own line to target still unechoed.
    bool _refuseFirstOwnTo(const QString &target, const QString &reason);
    void _confirmOwn(const OwnLineEchoes::Line &line, const IrcMessage *echo);
    void _refuseOwn(const OwnLineEchoes::Line &line, const QString &reason);
    void _onEchoOverdue();
    void _scheduleEchoCheck();
    static bool _isFailure(const IrcMessage &message);
    QString _serverId() const;
    bool _isOwnNick(const QString &nick) const;
    ChannelPtr _channel(const QString &name) const;
    // Keeps the line's msgid, by which a replay of it is recognised.
    ChatMessage _makeMessage(QString id, QString target, QString sender, QString content,
                             const IrcMessage &message, MessageType type,
                             bool isOwnMessage = false) const;
    // Adds the message to a present channel (counted unread unless on screen or replayed),
    // then publishes the channel and the message. A replayed line the channel holds already
    // is dropped.
    void _fileChannelText(const QString &target, const ChatMessage &chat);
    void _resetChannelList();
    void _publishChannelList();
    void _publishChannel(const ChannelPtr &channel);
    void _publishMessage(const ChatMessage &message);
    void _publishQuery(const IrcUser &user);
    void _removeChannel(const QString &name);
    static void _logMalformed(const IrcMessage &message);
    static QString _ctcpTime();

    QPointer<IrcConnection> _connection;
    QMetaObject::Connection _subscription;
    ChannelMap _channels;
    QueryMap _queries;
    // Append-only: a new list gets new storage, so published snapshots never change.
    std::shared_ptr<ChannelListSnapshot::Rows> _listRows;
    bool _listInProgress = false;
    std::optional<QString> _activeChannel;
    MessageIdGenerator _ids;
    // Nicks and channel names repeat in every held message: one copy of each serves all.
    QString _shared(const QString &text) const;
    static constexpr qsizetype maxSharedTexts = 20000;
    mutable QSet<QString> _sharedTexts;
    bool _disposed = false;
    // The topic a 332 gave, shown once the 333 that may follow has named its setter.
    struct PendingTopic
    {
        QString channel;
        QString topic;
        IrcMessage line;
    };
    std::optional<PendingTopic> _topicOnJoin;
    WhoisCollector _whois;
    // Lower-cased nicks of query partners who quit and have not been seen since.
    QSet<QString> _goneQueryPartners;
    struct PendingIdentify
    {
        QString password;
        std::optional<QString> account;
        bool refused = false;
        bool resent = false;
    };
    std::optional<PendingIdentify> _pendingIdentify;
    // The user's own lines waiting in the send queue, by message id.
    QHash<QString, ChatMessage> _pendingOwn;
    // Where the last own line written went: a 417 names no target.
    QString _lastSentTarget;
    static constexpr qsizetype defaultLineLength = 512;
    static constexpr qsizetype maxQueuedForCtcpReply = 3;
    static constexpr qsizetype maxJoinableNameLength = 200;
    qsizetype _lineLength = defaultLineLength;
    std::optional<QString> _ownUser;
    std::optional<QString> _ownHost;
    // The account of the last login (900), or of our own ACCOUNT or extended JOIN.
    std::optional<QString> _ownAccount;
    // The server's MONITOR limit (0: none); nothing when it has no MONITOR.
    std::optional<int> _monitorLimit;
    // Lower-cased nicks on the server's watch list.
    QSet<QString> _monitored;
    // The list holds all it may (the limit, or the server said so) until a nick leaves it.
    bool _monitorFull = false;
    static constexpr qsizetype maxMonitorLineNicks = 380; // characters of nicks a line
    ChannelModeRules _modeRules;
    // Mode letters the server never announced, reported once per registration.
    QString _reportedUnknownModes;
    static constexpr qsizetype maxReportedUnknownModes = 64;
    struct HeldBatch
    {
        QString type; // "netsplit", "netjoin" or "draft/multiline"
        IrcMessage start;
        QList<IrcMessage> lines;
        std::shared_ptr<QTimer> timeout;
    };
    QHash<QString, HeldBatch> _heldBatches;
    // While a held batch is shown: users who quit or joined, by lower-cased channel name.
    std::optional<QHash<QString, int>> _collapsed;
    int _batchTimeoutMs = 30'000;
    static constexpr qsizetype maxHeldBatchLines = 20'000;
    static constexpr qsizetype maxHeldMultilineLines = 1'000;
    // Batches we sent, for their references.
    quint64 _sentBatches = 0;
    // A draft/multiline value reported as unusable, so that it is reported once.
    mutable std::optional<QString> _reportedMultilineValue;
    // Beyond this a server's max-bytes (or max-lines) is not believed.
    static constexpr qsizetype maxMultilineBytes = 65'536;
    // The server's CLIENTTAGDENY: client tags it drops ("*" for all, "-name" excepted).
    QStringList _clientTagDeny;
    // When "active" last went out, by lower-cased target; gone once "done" went.
    QHash<QString, qint64> _typingSent;
    LabeledRequests _labels;
    OwnLineEchoes _echoes;
    QElapsedTimer _steadyClock;
    QTimer _echoTimer;
    int _echoTimeoutMs = 60'000;
    // By lower-cased target: the server's markers, and ours not yet sent.
    QHash<QString, QDateTime> _readMarkers;
    QHash<QString, std::pair<QString, QDateTime>> _unsentMarkers;
    QTimer _markReadTimer;
    int _markReadDelayMs = 2000;
    // Own lines taken as sent without their echo (overdue, or the connection went): a late
    // echo is the same line, not a new one. Lower-cased target and text.
    QList<std::pair<QString, QString>> _unechoed;
    static constexpr qsizetype maxUnechoed = 64;
    // The server's CHATHISTORY limit (0: its default); nothing before its 005 says.
    std::optional<int> _historyMax;
    struct HistoryRequest
    {
        QString target;
        QString batch; // the reference of its batch once opened
        HistoryDirection direction = HistoryDirection::latest;
        // Batches inside it (a multi-line message), and the older lines taken.
        QStringList innerBatches;
        QList<ChatMessage> older;
        int lines = 0;
        std::shared_ptr<QTimer> timeout;
    };
    // Requests in flight by lower-cased target, oldest first.
    OrderedMap<HistoryRequest> _historyRequests;
    // Lower-cased targets the server refused history for.
    QSet<QString> _historyRefused;
    int _historyTimeoutMs = 60'000;
    AsyncPublisher _publisher;
};
