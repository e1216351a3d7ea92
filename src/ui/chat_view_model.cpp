/*
 * Feeds one conversation to its screen and carries the user's actions back to the IRC provider or
 * the server's client. Once the component is complete, change signals lead to a refresh that syncs
 * the message rows and announces other state only when it differs. Older lines arrive through
 * coroutines that page the local store first and ask the server once the store's start is reached.
 * These share one loading flag, and each checks after an await that the object still exists, and
 * before adding a page that the rows it was read for are still the same.
 */
#include "ui/chat_view_model.h"

#include "platform/debug_log.h"
#include "providers/irc_provider.h"
#include "providers/settings_provider.h"
#include "services/database_error.h"
#include "services/message_database.h"
#include "ui/app_state.h"
#include "ui/chat_rules.h"
#include "ui/compose_rules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

ChatViewModel::ChatViewModel(QObject *parent)
    : QObject(parent)
    , _messages(new ChatMessageModel(this))
{
}

ChatViewModel::~ChatViewModel()
{
    // A screen that is not active has nothing to clear here, because setActive(false) clears on
    // the way out.
    if (_active && _app)
        _app->irc()->clearActiveConversation(_serverId, _target);
}

void ChatViewModel::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    // Before completion only the flag is stored; componentComplete() then activates if it is still
    // set.
    if (_complete && _app) {
        if (active)
            _activate();
        else
            _app->irc()->clearActiveConversation(_serverId, _target);
    }
    Q_EMIT activeChanged();
}

int ChatViewModel::_unreadCount() const
{
    // A channel keeps its own count, and one that is not in the client's list counts as having
    // nothing unread.
    if (_isChannel) {
        const std::shared_ptr<Channel> channel = _channel();
        return channel ? channel->unreadCount() : 0;
    }
    return _app->irc()->unreadCount(_serverId, _target);
}

// Walks back from the newest line, spending the unread count only on messages, notices and actions
// from others. With two unread and the lines A, B, own, join, C, it counts C and then B, and
// returns B. When the list holds fewer such lines than the count, the oldest of them is returned;
// a count of zero gives an empty id.
QString ChatViewModel::firstUnreadIdOf(const QList<ChatMessage> &messages, int unread)
{
    QString first;
    for (qsizetype i = messages.size() - 1; i >= 0 && unread > 0; --i) {
        const ChatMessage &message = messages.at(i);
        const MessageType type = message.type();
        if (message.isOwnMessage() ||
            (type != MessageType::privmsg && type != MessageType::notice &&
             type != MessageType::action))
            continue;
        first = message.id();
        --unread;
    }
    return first;
}

void ChatViewModel::_activate()
{
    // The divider marks what was unread when the conversation first came on screen; coming
    // back to it from a conversation opened on top keeps it where it was.
    if (!_activatedOnce) {
        _activatedOnce = true;
        // The unread count is read before the conversation is made active below, so the divider
        // rests on the count as it stood on arrival.
        const QString first =
            firstUnreadIdOf(_app->irc()->getMessages(_serverId, _target), _unreadCount());
        if (first != _messages->firstUnreadId()) {
            _messages->setFirstUnreadId(first);
            Q_EMIT firstUnreadIdChanged();
        }
    }
    _app->irc()->setActiveConversation(_serverId, _target);
}

// Runs when QML has set the initial properties, so the server id and target can be relied on. The
// flag is raised first because _refresh() returns early without it. Settings are applied before
// the first refresh so that its rows already follow the filter and time format, and activation
// comes last.
void ChatViewModel::componentComplete()
{
    _complete = true;
    if (!_app)
        return;
    connect(_app->irc(), &IrcProvider::changed, this, &ChatViewModel::_scheduleRefresh);
    connect(_app->irc(), &IrcProvider::olderHistoryStored, this,
            &ChatViewModel::_onOlderHistoryStored);
    connect(&_app->irc()->typing(), &TypingIndicators::changed, this,
            [this](const QString &serverId, const QString &conversation) {
                // The signal covers every conversation. Server ids must match exactly, while the
                // target is compared without case, as IRC names are.
                if (serverId == _serverId &&
                    conversation.compare(_target, Qt::CaseInsensitive) == 0)
                    _refreshTyping();
            });
    connect(
        &_app->irc()->reactions(), &ReactionBook::changed, this,
        [this](const QString &serverId, const QString &conversation, const QString &msgid) {
            // Only the one line's reactions are replaced; the full set is loaded once below.
            if (serverId == _serverId && conversation.compare(_target, Qt::CaseInsensitive) == 0)
                _messages->setReactions(msgid,
                                        _app->irc()->reactions().of(serverId, conversation, msgid));
        });
    _messages->setAllReactions(_app->irc()->reactions().inConversation(_serverId, _target));
    connect(_app->settingsProvider(), &SettingsProvider::changed, this, [this] {
        _applySettings();
        _scheduleRefresh();
    });
    _applySettings();
    _refresh();
    if (_active)
        _activate();
}

QString ChatViewModel::title() const
{
    // A server's own conversation takes the configured name, or the server id when no
    // configuration matches.
    if (IrcClient::isServerTarget(_target) && _app) {
        for (const ServerConfig &server : _app->irc()->servers()) {
            if (server.id() == _serverId)
                return server.name();
        }
        return _serverId;
    }
    return titleOf(_target, _isChannel);
}

QString ChatViewModel::emptyText() const
{
    if (IrcClient::isServerTarget(_target))
        return QStringLiteral("What the server says shows here. Commands typed here, such as "
                              "/motd or /list, go to the server.");
    return _isChannel ? u"Welcome to " + _target : QStringLiteral("Start a conversation");
}

// The order decides: offline wins over away, and away wins over online, so a connected partner who
// is away reads "Away". An unknown presence gives an empty text.
QString ChatViewModel::presenceOf(const IrcUser &partner)
{
    if (partner.presence() == Presence::offline)
        return QStringLiteral("Offline");
    if (partner.isAway())
        return QStringLiteral("Away");
    if (partner.presence() == Presence::online)
        return QStringLiteral("Online");
    return QString();
}

// Takes the texts made by presenceOf(); anything else, including "Offline" and the empty text,
// gets the grey.
QColor ChatViewModel::presenceColorOf(const QString &presence)
{
    if (presence == u"Online")
        return QColor::fromRgba(0xFF22C55E);
    if (presence == u"Away")
        return QColor::fromRgba(0xFFF59E0B);
    return QColor::fromRgba(0xFF94A3B8);
}

QString ChatViewModel::titleOf(const QString &target, bool isChannel)
{
    if (!isChannel)
        return target;
    QString title = target;
    // Only the first hash goes, so "#qt" becomes "qt" and "##c" becomes "#c".
    const qsizetype hash = title.indexOf(u'#');
    if (hash >= 0)
        title.remove(hash, 1);
    return title;
}

IrcClient *ChatViewModel::_client() const
{
    return _app ? _app->irc()->client(_serverId) : nullptr;
}

// Null for a private conversation, without a client, or when the channel is not in the client's
// list. A non-null result therefore also means that _client() is not null. The lookup lower-cases
// the target to match the map's keys.
std::shared_ptr<Channel> ChatViewModel::_channel() const
{
    IrcClient *client = _client();
    if (!client || !_isChannel)
        return nullptr;
    return client->channels().value(_target.toLower());
}

void ChatViewModel::_applySettings()
{
    const AppSettings &settings = _app->settingsProvider()->settings();
    _messages->setHighlightWords(settings.highlightWords());
    _messages->setTimestampFormat(settings.timestampFormat());
    // Changing the filter rebuilds the rows and drops pages being read, so it is done only when
    // the setting really differs.
    if (settings.showJoinPart() != _messages->showJoinPart())
        _messages->setShowJoinPart(settings.showJoinPart(),
                                   _app->irc()->getMessages(_serverId, _target));
}

// Gathers the present state from the client, which may be missing: then the topic, nick and
// presence are empty and the member count is zero. The messages are synced on every call, while
// the remaining values are compared first.
void ChatViewModel::_refresh()
{
    if (!_app || !_complete)
        return;
    IrcClient *client = _client();
    const std::shared_ptr<Channel> channel = _channel();
    const QString subtitle = channel ? channel->topic() : QString();
    const int members = channel ? static_cast<int>(channel->userCount()) : 0;
    const QString nick = client ? client->currentNick() : QString();
    const QString presence = client && !_isChannel && !IrcClient::isServerTarget(_target)
        ? presenceOf(client->queries().value(_target.toLower()))
        : QString();
    _messages->setCurrentNick(nick);
    _messages->sync(_app->irc()->getMessages(_serverId, _target));
    const bool typingSupported =
        client && client->canSendTyping() && !IrcClient::isServerTarget(_target);
    // One signal serves all these values, and they are stored before it is emitted so that
    // handlers read the new ones.
    if (subtitle != _subtitle || members != _memberCount || nick != _ownNick ||
        (client != nullptr) != _hasClient || typingSupported != _typingSupported ||
        presence != _presence) {
        _subtitle = subtitle;
        _presence = presence;
        _memberCount = members;
        _ownNick = nick;
        _hasClient = client != nullptr;
        _typingSupported = typingSupported;
        Q_EMIT stateChanged();
    }
    // Comes after the state is stored, since it may switch typing support on when someone is seen
    // typing.
    _refreshTyping();
}

void ChatViewModel::_refreshTyping()
{
    if (!_app)
        return;
    const QStringList nicks = _app->irc()->typing().nicks(_serverId, _target);
    // Someone typing here proves the server carries it, whatever was known before.
    if (!nicks.isEmpty() && !_typingSupported) {
        _typingSupported = true;
        Q_EMIT stateChanged();
    }
    const QString text = TypingIndicators::text(nicks);
    // Typing changes that leave the wording the same cause no signal.
    if (text == _typingText)
        return;
    _typingText = text;
    Q_EMIT typingChanged();
}

void ChatViewModel::noteComposing(const QString &text)
{
    if (!_app || !_complete || IrcClient::isServerTarget(_target))
        return;
    // A command is not a message being written.
    const bool typing = !text.trimmed().isEmpty() && !text.startsWith(u'/');
    // Blank text and commands report false rather than returning early, so emptying the box also
    // ends a typing state reported before.
    _app->irc()->setTyping(_serverId, _target, typing);
}

void ChatViewModel::loadOlder()
{
    // The loading flag doubles as a lock: scrolling again while a page or a server request is
    // under way starts nothing new.
    if (_loadingOlder || !_app || !_complete)
        return;
    if (_messages->atHistoryStart()) {
        // Asked only where it can be: the header shows loading while it is.
        if (_app->irc()->canFetchOlderHistory(_serverId, _target))
            _loadFromServer();
        return;
    }
    _loadOlder();
}

QCoro::Task<> ChatViewModel::_loadFromServer()
{
    // The screen can be closed while the coroutine is suspended, so no member may be touched after
    // an await until this pointer is checked.
    QPointer<ChatViewModel> self(this);
    _setLoadingOlder(true);
    QCoro::Task<bool> fetching = _app->irc()->fetchOlderHistory(_serverId, _target);
    const bool sent = co_await fetching;
    if (!self)
        co_return;
    // A request that was sent keeps the loading flag up until _onOlderHistoryStored() hears of the
    // result; one that was not sent ends here.
    if (sent)
        _awaitingServer = true;
    else
        _setLoadingOlder(false);
}

void ChatViewModel::_onOlderHistoryStored(const QString &serverId, const QString &target,
                                          int stored)
{
    // Answers for other conversations, and lines stored without a request from this screen, are
    // passed over.
    if (!_awaitingServer || serverId != _serverId ||
        target.compare(_target, Qt::CaseInsensitive) != 0)
        return;
    _awaitingServer = false;
    // Lowered even when nothing was stored, so the header stops showing loading; _loadOlder()
    // raises it again for its own reading.
    _setLoadingOlder(false);
    // They were stored ahead of every line: the store has more to page in after all.
    if (stored > 0 && _messages->atHistoryStart()) {
        _messages->reopenHistoryStart();
        _loadOlder();
    }
}

void ChatViewModel::_setLoadingOlder(bool loading)
{
    if (_loadingOlder == loading)
        return;
    _loadingOlder = loading;
    Q_EMIT loadingOlderChanged();
}

// Reads the page before the oldest known line and puts it in front of the rows. Returns whether
// further reading may find more, so a failed read or an outdated page gives false and ends the
// caller's loop.
QCoro::Task<bool> ChatViewModel::_readOlderPage()
{
    QPointer<ChatViewModel> self(this);
    // Both values are taken before the await and compared after it: the generation tells whether
    // the rows were rebuilt or released, the id whether another read has moved the front.
    const int generation = _messages->historyGeneration();
    const QString before = _messages->oldestKnownId();
    MessageDatabase::Page page;
    try {
        QCoro::Task<MessageDatabase::Page> reading =
            _app->database()->olderMessages(_serverId, _target, before);
        page = co_await reading;
    } catch (const DatabaseError &e) {
        // The log text uses a member, hence the check even on the failure path.
        if (self)
            DebugLog::write(u"Failed to load older messages of " + _target + u": " + e.message());
        co_return false;
    }
    // The rows were rebuilt or released meanwhile: the page no longer fits in front.
    if (!self || generation != _messages->historyGeneration())
        co_return false;
    // Another read (scrolling while a search result is sought) put this page in front already.
    if (before != _messages->oldestKnownId())
        co_return !_messages->atHistoryStart();
    _messages->prependHistory(page.messages, page.reachedEnd);
    co_return !page.reachedEnd;
}

QCoro::Task<> ChatViewModel::_loadOlder()
{
    _setLoadingOlder(true);
    QPointer<ChatViewModel> self(this);
    // A page of lines the join/part filter hides adds no row: read on, a few pages at most.
    constexpr int maxPages = 10;
    for (int pages = 0; pages < maxPages; ++pages) {
        const int rowsBefore = _messages->rowCount();
        QCoro::Task<bool> reading = _readOlderPage();
        const bool more = co_await reading;
        if (!self)
            co_return;
        // Stops as soon as the row count changes. If two pages hold only hidden joins and the
        // third holds a message, three pages are read.
        if (!more || _messages->rowCount() != rowsBefore)
            break;
    }
    _setLoadingOlder(false);
}

void ChatViewModel::showMessage(const QString &messageId)
{
    if (!_app || !_complete)
        return;
    _showMessage(messageId);
}

// The id is taken by value because the coroutine goes on after its caller has returned, when a
// reference could dangle.
QCoro::Task<> ChatViewModel::_showMessage(QString messageId)
{
    QPointer<ChatViewModel> self(this);
    // If another read had already raised the flag, lowering it is left to that read.
    const bool wasLoading = _loadingOlder;
    _setLoadingOlder(true);
    // Bounds how far back a search goes, in whole pages; the division rounds down.
    constexpr int maxPages = maxReach / MessageDatabase::pageSize;
    // Some lines above the one shown, when there are any.
    constexpr int context = 20;
    bool more = !_messages->atHistoryStart();
    // Reads nothing when the line is already a row. Otherwise it goes page by page until the line
    // appears, the store's start is reached or the limit is met.
    for (int pages = 0; pages < maxPages && more && _messages->rowOf(messageId) < 0; ++pages) {
        QCoro::Task<bool> reading = _readOlderPage();
        more = co_await reading;
        if (!self)
            co_return;
    }
    const bool found = _messages->rowOf(messageId) >= 0;
    // A line found at row 5 has only five rows above it, so one more page is read; at row 20 or
    // later none is. The result is ignored, since the line itself is already there.
    if (found && more && _messages->rowOf(messageId) < context) {
        QCoro::Task<bool> reading = _readOlderPage();
        co_await reading;
        if (!self)
            co_return;
    }
    if (!wasLoading)
        _setLoadingOlder(false);
    if (!found)
        DebugLog::write(u"Cannot show message " + messageId + u" of " + _target +
                        u": not within reach of the conversation's end");
    // Sent for a failed search as well, with false, so the view always learns the outcome while
    // this object lives.
    Q_EMIT messageShown(messageId, found);
}

void ChatViewModel::send(const QString &text, const QString &replyToId)
{
    if (!_app)
        return;
    QString msgid;
    // The view's message id is exchanged for the server's msgid tag. If the row is gone or carries
    // no tag, the text still goes out, with an empty msgid.
    if (const int row = replyToId.isEmpty() ? -1 : _messages->rowOf(replyToId); row >= 0)
        msgid = _messages->messageAt(row).tag(u"msgid").value_or(QString());
    _app->irc()->sendMessage(_serverId, _target, text, msgid);
}

bool ChatViewModel::canReplyTo(const QString &messageId) const
{
    IrcClient *client = _client();
    if (!client || !client->canReply())
        return false;
    // The line must be among the rows and carry a msgid, because that is what the server knows it
    // by.
    const int row = _messages->rowOf(messageId);
    return row >= 0 && _messages->messageAt(row).tag(u"msgid").has_value();
}

bool ChatViewModel::canReactTo(const QString &messageId) const
{
    IrcClient *client = _client();
    if (!client || !client->canReact() || IrcClient::isServerTarget(_target))
        return false;
    const int row = _messages->rowOf(messageId);
    return row >= 0 && _messages->messageAt(row).tag(u"msgid").has_value();
}

void ChatViewModel::react(const QString &messageId, const QString &emoji)
{
    _sendReaction(messageId, emoji, false);
}

void ChatViewModel::toggleReaction(const QString &messageId, const QString &emoji)
{
    _sendReaction(messageId, emoji, true);
}

// Shared by react() and toggleReaction(), which differ only when the user has already reacted with
// this emoji: the first then does nothing, the second takes the reaction back.
void ChatViewModel::_sendReaction(const QString &messageId, const QString &emoji, bool toggle)
{
    if (!_app || !canReactTo(messageId))
        return;
    // canReactTo() has just established that there is a client, a row and a msgid, so these are
    // used without further checks.
    const int row = _messages->rowOf(messageId);
    const QString msgid = _messages->messageAt(row).tag(u"msgid").value_or(QString());
    const bool mine = _messages->reactionsOf(row).hasReacted(_client()->currentNick(), emoji);
    if (mine && !toggle)
        return;
    _app->irc()->react(_serverId, _target, msgid, emoji, !mine);
}

int ChatViewModel::outgoingLineCount(const QString &text) const
{
    return _app ? _app->irc()->outgoingLineCount(_serverId, _target, text) : 0;
}

void ChatViewModel::leave()
{
    if (_client())
        _app->irc()->leaveChannel(_serverId, _target);
}

void ChatViewModel::joinInvited(const QString &channel)
{
    // The name is sent on unchanged, so one that a JOIN cannot carry is logged and dropped.
    if (!IrcClient::isJoinableChannelName(channel)) {
        DebugLog::write(u"Not joining an invitation's channel that cannot be joined as is: " +
                        channel);
        return;
    }
    if (IrcClient *client = _client())
        client->joinChannel(channel);
}

QString ChatViewModel::currentTopic() const
{
    const std::shared_ptr<Channel> channel = _channel();
    return channel ? channel->topic() : QString();
}

void ChatViewModel::setTopic(const QString &topic)
{
    if (IrcClient *client = _client())
        client->setTopic(_target, topic);
}

void ChatViewModel::clearMessages()
{
    if (_app)
        _app->irc()->clearConversationMessages(_serverId, _target);
}

// Builds a fresh member list on each call, which does not follow later joins and parts. It has no
// parent and is owned by the JavaScript engine, which frees it when QML no longer refers to it.
// Outside a channel the list is empty.
MemberListModel *ChatViewModel::membersSnapshot()
{
    auto *model = new MemberListModel();
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    if (_app && _isChannel)
        model->setMembers(_app->irc()->getChannelUsers(_serverId, _target), _ownNick);
    return model;
}

bool ChatViewModel::canOperate() const
{
    const std::shared_ptr<Channel> channel = _channel();
    if (!channel)
        return false;
    // The client needs no check, since _channel() returns null without one. A user not found in
    // the channel is no operator.
    const std::optional<IrcUser> own = channel->getUser(_client()->currentNick());
    return own && own->isOp();
}

void ChatViewModel::kick(const QString &nick, const QString &reason)
{
    // An empty reason is passed as none.
    if (IrcClient *client = _client())
        client->kickUser(_target, nick,
                         reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
}

QString ChatViewModel::banMaskOf(const QVariantMap &member)
{
    // A missing host reads as an empty string, and the mask then falls back to the nick.
    const QString host = member.value(QStringLiteral("host")).toString();
    return ChatRules::banMask(host.isEmpty() ? std::nullopt : std::optional<QString>(host),
                              member.value(QStringLiteral("nick")).toString());
}

void ChatViewModel::ban(const QVariantMap &member)
{
    if (IrcClient *client = _client())
        client->banUser(_target, banMaskOf(member));
}

void ChatViewModel::setOp(const QString &nick, bool give)
{
    if (IrcClient *client = _client())
        give ? client->opUser(_target, nick) : client->deopUser(_target, nick);
}

void ChatViewModel::setVoice(const QString &nick, bool give)
{
    if (IrcClient *client = _client())
        give ? client->voiceUser(_target, nick) : client->devoiceUser(_target, nick);
}

QColor ChatViewModel::nickColor(const QString &nick)
{
    return ChatRules::nickColor(nick);
}

// Takes a double because that is QML's number type; it holds millisecond times exactly.
QString ChatViewModel::fullTimeText(double msecs) const
{
    const bool twelveHour =
        _app && _app->settingsProvider()->settings().timestampFormat().contains(u'h');
    return _fullTimeFormatter.format(static_cast<qint64>(msecs),
                                     twelveHour ? QStringLiteral("EEEE, MMMM d, y, h:mm:ss a")
                                                : QStringLiteral("EEEE, MMMM d, y, HH:mm:ss"));
}

void ChatViewModel::copyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

// Only channels offer members to complete; elsewhere the rules get an empty user list. The
// returned start is what applySuggestion() takes back to know where the replaced text begins.
QVariantMap ChatViewModel::suggestionsFor(const QString &text, int cursor) const
{
    const QList<IrcUser> users =
        _app && _isChannel ? _app->irc()->getChannelUsers(_serverId, _target) : QList<IrcUser>();
    const ComposeRules::Suggestions found = ComposeRules::suggestionsFor(text, cursor, users);
    return {{QStringLiteral("show"), found.show},
            {QStringLiteral("suggestions"), found.items},
            {QStringLiteral("start"), found.start}};
}

// Hands QML the new text together with its cursor position, so both can be set from one result.
static QVariantMap editMap(const ComposeRules::Edit &edit)
{
    return {{QStringLiteral("text"), edit.text}, {QStringLiteral("cursor"), edit.cursor}};
}

QVariantMap ChatViewModel::applySuggestion(const QString &text, int cursor,
                                           const QString &suggestion, int start)
{
    return editMap(ComposeRules::applySuggestion(text, cursor, suggestion, start));
}

QVariantMap ChatViewModel::insertEmoji(const QString &text, int cursor, const QString &emoji)
{
    return editMap(ComposeRules::insertEmoji(text, cursor, emoji));
}
