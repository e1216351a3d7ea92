/*
 * Keeps the chats rows in step with the connection provider. Client signals note touched channels
 * in _dirty and query messages in _pendingQueries, and a coalesced refresh() works through both.
 * That pass re-reads just the touched rows, or the whole list when a conversation has come or
 * gone, then updates the empty-state text and the connected servers. Nothing is read until
 * componentComplete() has run with an app set.
 */
#include "ui/conversation_screen_model.h"

#include "providers/irc_provider.h"
#include "ui/app_state.h"
#include "ui/conversation_rules.h"

namespace {

// Lower-cased so that spellings differing only in case share one entry: server "s1" with "#Qt" or
// "#qt" gives "s1:#qt".
QString keyOf(const QString &serverId, const QString &target)
{
    return (serverId + u':' + target).toLower();
}

} // namespace

ConversationScreenModel::ConversationScreenModel(QObject *parent)
    : QObject(parent)
    , _list(new ConversationListModel(this))
    , _search(new ConversationSearchModel(this))
{
    _search->setSourceModel(_list);
    _dayTimer.setInterval(60'000);
    connect(&_dayTimer, &QTimer::timeout, this, [this] {
        // Polled once a minute, so a label such as "Yesterday" changes shortly after midnight even
        // when no message arrives.
        if (QDate::currentDate() != _day) {
            _day = QDate::currentDate();
            _list->refreshTimeLabels();
        }
    });
}

// QML calls this once the initial properties are set, so app is expected by now; without it no
// signal is connected and the day timer stays off.
void ConversationScreenModel::componentComplete()
{
    _complete = true;
    if (!_app)
        return;
    connect(_irc(), &IrcProvider::changed, this, &ConversationScreenModel::_scheduleRefresh);
    _day = QDate::currentDate();
    _dayTimer.start();
    refresh();
}

IrcProvider *ConversationScreenModel::_irc() const
{
    return _app ? _app->irc() : nullptr;
}

void ConversationScreenModel::_watch(IrcClient *client)
{
    // refresh() calls this for each client on every pass; the set keeps the signals from being
    // connected twice.
    if (_watched.contains(client))
        return;
    _watched.insert(client);
    // The pointer serves only as a set key here, as the client is already being destroyed.
    // Removing it lets a new client at the same address be watched.
    connect(client, &QObject::destroyed, this, [this, client] { _watched.remove(client); });
    connect(client, &IrcClient::messageReceived, this, &ConversationScreenModel::_onMessage);
    connect(client, &IrcClient::channelUpdates, this, [this](const ChannelPtr &channel) {
        _markDirty(channel->serverId(), channel->name());
    });
    connect(client, &IrcClient::queryUpdates, this, &ConversationScreenModel::_scheduleRefresh);
}

// A later query message replaces the earlier one under the same key, so only the newest id is
// waited for. No refresh is scheduled for it here; whichever refresh runs next checks the entry.
void ConversationScreenModel::_onMessage(const ChatMessage &message)
{
    if (message.target().startsWith(u'#')) {
        _markDirty(message.serverId(), message.target());
        return;
    }
    // The manager keeps a query's messages only after storing them.
    _pendingQueries.insert(keyOf(message.serverId(), message.target()),
                           {message.serverId(), message.target(), message.id()});
}

void ConversationScreenModel::_markDirty(const QString &serverId, const QString &target)
{
    _dirty.insert(keyOf(serverId, target), {serverId, target});
    _scheduleRefresh();
}

QList<qint64> ConversationScreenModel::_shape() const
{
    // Which sessions exist and how many conversations each has: a change is a conversation
    // come or gone.
    QList<qint64> shape;
    const IrcProvider *irc = _irc();
    shape << irc->isInitialized();
    QSet<QString> configured;
    for (const ServerConfig &server : irc->servers())
        configured.insert(server.id());
    const auto clients = irc->clients();
    for (const QString &serverId : clients.keys()) {
        IrcClient *client = clients.value(serverId);
        // The address is just a number to compare, so a session replaced under the same id also
        // counts as a change. With 3 channels and 1 query the counts are 3 and 1; one more channel
        // makes them 4 and 1 and forces a whole read.
        shape << qint64(reinterpret_cast<quintptr>(client)) << client->channels().size()
              << client->queries().size() << configured.contains(serverId);
    }
    return shape;
}

// Looks the conversation up again and rewrites its row, but leaves adding rows to sync(): update()
// would insert a missing one, so absence from the list is reported as unknown. The provider must
// exist, which refresh() checks first.
ConversationScreenModel::Outcome ConversationScreenModel::_refreshOne(const QString &serverId,
                                                                      const QString &target)
{
    IrcProvider *irc = _irc();
    IrcClient *client = irc->client(serverId);
    if (!client)
        return Outcome::unknown;
    if (target.startsWith(u'#')) {
        const ChannelPtr channel = client->channels().value(target.toLower());
        const QString id = serverId + u':' + (channel ? channel->name() : target);
        if (!channel || !_list->contains(id))
            return Outcome::unknown;
        _list->update(Conversation(id, serverId, channel->name(), true, channel->messages(),
                                   channel->unreadCount(), channel->hasMention(),
                                   channel->lastActivity()));
        return channel->messagesLoaded() ? Outcome::updated : Outcome::unsettled;
    }
    const IrcUser user = client->queries().value(target.toLower());
    const QString id = IrcProvider::_queryKey(serverId, target);
    // A missing query yields a default user, recognised by its empty nick.
    if (user.nick().isEmpty() || !_list->contains(id))
        return Outcome::unknown;
    _list->update(Conversation(id, serverId, user.nick(), false, irc->getMessages(serverId, target),
                               irc->unreadCount(serverId, target), false,
                               irc->queryLastActivity(serverId, target)));
    return Outcome::updated;
}

void ConversationScreenModel::refresh()
{
    _refreshSoon.cancel();
    IrcProvider *irc = _irc();
    if (!irc || !_complete)
        return;
    const auto clients = irc->clients();
    for (IrcClient *client : clients.values())
        _watch(client);

    const QList<qint64> shape = _shape();
    // _lastShape starts empty and a shape has at least one entry, so the first pass is a whole
    // read.
    bool whole = shape != _lastShape;
    QHash<QString, std::pair<QString, QString>> unsettled;
    // One unknown outcome ends the loop, since the whole read makes the remaining single updates
    // needless.
    for (auto it = _dirty.cbegin(); !whole && it != _dirty.cend(); ++it) {
        const Outcome outcome = _refreshOne(it->first, it->second);
        whole = outcome == Outcome::unknown;
        if (outcome == Outcome::unsettled)
            unsettled.insert(it.key(), it.value());
    }
    for (auto it = _pendingQueries.begin(); !whole && it != _pendingQueries.end();) {
        const QList<ChatMessage> kept = irc->getMessages(it->serverId, it->target);
        // Until the awaited message is the last one kept, the row would be rebuilt from the older
        // messages, so the entry stays.
        if (!kept.isEmpty() && kept.last().id() == it->messageId) {
            whole = _refreshOne(it->serverId, it->target) == Outcome::unknown;
            it = _pendingQueries.erase(it);
        } else {
            ++it;
        }
    }
    // Opening a conversation clears its unread state without a session event.
    if (!whole && irc->activeServerId() && irc->activeChannel())
        _refreshOne(*irc->activeServerId(), *irc->activeChannel());

    // Channels still loading stay marked. Before a whole read this set may be partial, as the loop
    // above can stop early; the scan below adds the rest.
    _dirty = std::move(unsettled);
    if (whole) {
        _list->sync(irc->allConversations());
        // A query line still being stored is not in that list yet: its row waits for it.
        for (auto it = _pendingQueries.begin(); it != _pendingQueries.end();) {
            const QList<ChatMessage> kept = irc->getMessages(it->serverId, it->target);
            if (!kept.isEmpty() && kept.last().id() == it->messageId)
                it = _pendingQueries.erase(it);
            else
                ++it;
        }
        // Loading history can still change these rows after this read, so the channels are read
        // again on the next refresh.
        for (const QString &serverId : clients.keys()) {
            for (const ChannelPtr &channel : clients.value(serverId)->channels().values()) {
                if (!channel->messagesLoaded())
                    _dirty.insert(keyOf(serverId, channel->name()), {serverId, channel->name()});
            }
        }
    }
    _lastShape = shape;
    _refreshState();
}

void ConversationScreenModel::_refreshState()
{
    IrcProvider *irc = _irc();
    const QList<ServerConfig> servers = irc->servers();
    QVariantList connected;
    for (const ServerConfig &server : servers) {
        if (irc->isConnected(server.id()))
            connected.append(QVariantMap{{QStringLiteral("id"), server.id()},
                                         {QStringLiteral("name"), server.name()}});
    }
    const QString emptyText = ConversationRules::emptyStateText(
        ConversationRules::emptyStateOf(servers.size(), !connected.isEmpty()));
    // One signal serves all the state properties. It is sent only when a value differs, and after
    // the fields are stored, so that handlers read the new values.
    if (connected != _connectedServers || emptyText != _emptyText ||
        irc->isInitialized() != _initialized) {
        _connectedServers = connected;
        _emptyText = emptyText;
        _initialized = irc->isInitialized();
        Q_EMIT stateChanged();
    }
}

bool ConversationScreenModel::canJoin(const QString &serverId, const QString &channelText)
{
    return ConversationRules::canJoin(serverId, channelText);
}

void ConversationScreenModel::join(const QString &serverId, const QString &channelText,
                                   const QString &keyText)
{
    IrcProvider *irc = _irc();
    if (!irc)
        return;
    if (IrcClient *client = irc->clients().value(serverId))
        client->joinChannel(ConversationRules::channelToJoin(channelText),
                            ConversationRules::keyToJoin(keyText));
}

void ConversationScreenModel::leave(const QString &serverId, const QString &channel)
{
    if (IrcProvider *irc = _irc(); irc && irc->client(serverId))
        irc->leaveChannel(serverId, channel);
}

void ConversationScreenModel::clearMessages(const QString &serverId, const QString &target)
{
    if (!_irc())
        return;
    // The pointer and strings are parameters, not captures: they are copied into the coroutine's
    // frame, while the lambda object is gone after the call. The model may be destroyed during the
    // wait, hence the check on self afterwards.
    [](QPointer<ConversationScreenModel> self, QString serverId, QString target) -> QCoro::Task<> {
        QCoro::Task<> clearing = self->_irc()->clearConversationMessages(serverId, target);
        co_await clearing;
        if (self)
            self->_markDirty(serverId, target);
    }(this, serverId, target);
}
