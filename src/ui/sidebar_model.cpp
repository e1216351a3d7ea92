/*
 * Presents servers and their conversations as one flat list: a head row per server, then the
 * server's own entry, its channels and its queries. Client signals mark channels as dirty and
 * schedule _refreshSoon; refresh() then either patches single rows or builds the wanted list with
 * rowsOf() and lets sync() turn the current rows into it. Patching is tried only while _shape() is
 * unchanged, and it relies on the row order that rowsOf() makes. Head rows carry the sums of what
 * lies under them. The list stays empty until componentComplete() has run with an app state set.
 */
#include "ui/sidebar_model.h"

#include "irc/irc_client.h"
#include "providers/irc_provider.h"
#include "ui/app_state.h"
#include "ui/server_list_model.h"

#include <algorithm>

namespace {

// Lowercased as a whole, so "#Chat" and "#chat" on one server are the same conversation.
QString keyOf(const QString &serverId, const QString &target)
{
    return (serverId + u':' + target).toLower();
}

bool isChannelName(const QString &target)
{
    return target.startsWith(u'#');
}

} // namespace

QString SidebarModel::Row::key() const
{
    // The control character keeps a head's key apart from the keys of its conversations. sync()
    // finds rows by key, so two rows of the list must not share one.
    return kind == Kind::server ? QStringLiteral("\x01") + serverId : keyOf(serverId, name);
}

SidebarModel::SidebarModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SidebarModel::componentComplete()
{
    // QML has set the initial properties by now. Until this flag is set, refresh() and
    // setCollapsed() leave the rows alone.
    _complete = true;
    if (!_app)
        return;
    connect(_irc(), &IrcProvider::changed, this, [this] { _refreshSoon.schedule(); });
    refresh();
}

IrcProvider *SidebarModel::_irc() const
{
    return _app ? _app->irc() : nullptr;
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : count();
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row &row = _rows[std::size_t(index.row())];
    switch (role) {
    case KindRole:
        switch (row.kind) {
        case Kind::server:
            return QStringLiteral("server");
        case Kind::serverEntry:
            return QStringLiteral("serverEntry");
        case Kind::channel:
            return QStringLiteral("channel");
        case Kind::query:
            return QStringLiteral("query");
        }
        return {};
    case ServerIdRole:
        return row.serverId;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IsChannelRole:
        return row.kind == Kind::channel;
    case UnreadCountRole:
        return row.unreadCount;
    case HasMentionRole:
        return row.hasMention;
    // rowsOf() fills the state only for head rows; on other rows the status and connected roles
    // tell nothing about the server.
    case StatusColorRole:
        return ServerListModel::statusColor(row.state);
    case StatusLabelRole:
        return ServerListModel::statusLabel(row.state);
    case ConnectedRole:
        return row.state == IrcConnectionState::connected;
    case CollapsedRole:
        return row.collapsed;
    }
    return {};
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    return {{KindRole, "kind"},
            {ServerIdRole, "serverId"},
            {NameRole, "name"},
            {IsChannelRole, "isChannel"},
            {UnreadCountRole, "unreadCount"},
            {HasMentionRole, "hasMention"},
            {StatusColorRole, "statusColor"},
            {StatusLabelRole, "statusLabel"},
            {ConnectedRole, "connected"},
            {CollapsedRole, "collapsed"}};
}

// Builds the complete wanted list from the provider alone and does not touch the model, so
// refresh() can also use it just to add up numbers.
std::vector<SidebarModel::Row> SidebarModel::rowsOf(const IrcProvider &irc,
                                                    const QSet<QString> &collapsed)
{
    std::vector<Row> rows;
    const auto clients = irc.clients();
    for (const ServerConfig &server : irc.servers()) {
        Row head;
        head.kind = Kind::server;
        head.serverId = server.id();
        head.name = server.name();
        head.state = irc.getConnectionState(server.id());
        head.collapsed = collapsed.contains(server.id());
        const IrcClient *client = clients.value(server.id());
        const std::size_t headAt = rows.size();
        // This stores a copy, so the sums below must go to rows[headAt]; changing head would have
        // no effect on the list.
        rows.push_back(head);
        // A server without a client is shown as a head only, with nothing unread.
        if (!client)
            continue;
        Row entry;
        entry.kind = Kind::serverEntry;
        entry.serverId = server.id();
        entry.name = IrcClient::serverTarget;
        entry.unreadCount = irc.unreadCount(server.id(), IrcClient::serverTarget);
        rows[headAt].unreadCount += entry.unreadCount;
        std::vector<Row> channels;
        for (const ChannelPtr &channel : client->channels().values()) {
            Row row;
            row.kind = Kind::channel;
            row.serverId = server.id();
            row.name = channel->name();
            row.unreadCount = channel->unreadCount();
            row.hasMention = channel->hasMention();
            channels.push_back(std::move(row));
        }
        std::sort(channels.begin(), channels.end(), [](const Row &a, const Row &b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        std::vector<Row> queries;
        for (const IrcUser &user : client->queries().values()) {
            Row row;
            row.kind = Kind::query;
            row.serverId = server.id();
            row.name = user.nick();
            row.unreadCount = irc.unreadCount(server.id(), user.nick());
            const auto activity = irc.queryLastActivity(server.id(), user.nick());
            // A query without known activity gets -1 and so sorts below those with a time: 2000,
            // -1, 1000 become 2000, 1000, -1.
            row.activity = activity ? activity->toMSecsSinceEpoch() : -1;
            queries.push_back(std::move(row));
        }
        // Latest activity first; equal times, including several -1, are ordered by name.
        std::stable_sort(queries.begin(), queries.end(), [](const Row &a, const Row &b) {
            if (a.activity != b.activity)
                return a.activity > b.activity;
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        // A collapsed server still tells of what is waiting under it.
        for (const auto *group : {&channels, &queries}) {
            for (const Row &row : *group) {
                // With 2 unread in the server's entry, 3 in a channel and 1 in a query, the head
                // shows 6. The unread query alone sets the mention mark, whereas a channel needs a
                // mention of its own.
                rows[headAt].unreadCount += row.unreadCount;
                rows[headAt].hasMention = rows[headAt].hasMention || row.hasMention ||
                    (row.kind == Kind::query && row.unreadCount > 0);
            }
        }
        // Must come after the sums, or a collapsed head would lose the counts of its hidden rows.
        if (head.collapsed)
            continue;
        rows.push_back(std::move(entry));
        std::move(channels.begin(), channels.end(), std::back_inserter(rows));
        std::move(queries.begin(), queries.end(), std::back_inserter(rows));
    }
    return rows;
}

void SidebarModel::_assign(int at, Row &&fresh)
{
    Row &row = _rows[std::size_t(at)];
    // Equal rows send no signal, so a refresh that finds nothing new does not make views redraw.
    if (row == fresh)
        return;
    row = std::move(fresh);
    Q_EMIT dataChanged(index(at), index(at));
}

void SidebarModel::updateConversation(int row, int unreadCount, bool hasMention)
{
    // Works on a copy because _assign() needs the old row intact to see whether anything changed.
    // The row number is not checked; the caller passes a valid one.
    Row fresh = _rows[std::size_t(row)];
    fresh.unreadCount = unreadCount;
    fresh.hasMention = hasMention;
    _assign(row, std::move(fresh));
}

// Turns the current rows into the wanted ones with single removes, inserts and moves, so a view
// can keep its position and delegates. From A, B, C to C, A, D: B is removed, C moves to 0, A is
// already at 1, and D is inserted at 2.
void SidebarModel::sync(std::vector<Row> rows)
{
    const int before = count();
    QSet<QString> wanted;
    for (const Row &row : rows)
        wanted.insert(row.key());
    // Runs backwards, so that removing a row does not shift those still to be checked.
    for (int i = count() - 1; i >= 0; --i) {
        if (!wanted.contains(_rows[std::size_t(i)].key())) {
            beginRemoveRows({}, i, i);
            _rows.erase(_rows.begin() + i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const QString key = rows[std::size_t(i)].key();
        int at = i;
        // Rows before i are already in their final place, so the search starts at i.
        while (at < count() && _rows[std::size_t(at)].key() != key)
            ++at;
        if (at == count()) {
            beginInsertRows({}, i, i);
            _rows.insert(_rows.begin() + i, std::move(rows[std::size_t(i)]));
            endInsertRows();
            continue;
        }
        if (at != i) {
            // The row only ever moves up, so the destination needs none of the adjustment that Qt
            // asks for when moving down within the same parent.
            beginMoveRows({}, at, at, {}, i);
            Row moving = std::move(_rows[std::size_t(at)]);
            _rows.erase(_rows.begin() + at);
            _rows.insert(_rows.begin() + i, std::move(moving));
            endMoveRows();
        }
        // A row that stayed or moved still has its old content; it is updated only now, at its
        // final index.
        _assign(i, std::move(rows[std::size_t(i)]));
    }
    // One signal at the end, and none when as many rows came as went.
    if (count() != before)
        Q_EMIT countChanged();
}

void SidebarModel::_watch(IrcClient *client)
{
    // refresh() calls this for each client on every pass; without the check, the connections would
    // pile up.
    if (_watched.contains(client))
        return;
    _watched.insert(client);
    // The pointer serves only as a key and is not dereferenced. Forgetting it lets a later client
    // at the same address be watched as well.
    connect(client, &QObject::destroyed, this, [this, client] { _watched.remove(client); });
    connect(client, &IrcClient::messageReceived, this, [this](const ChatMessage &message) {
        // Messages to other targets need no mark, because refresh() compares queries on its own.
        if (isChannelName(message.target()))
            _markDirty(message.serverId(), message.target());
    });
    connect(client, &IrcClient::channelUpdates, this, [this](const ChannelPtr &channel) {
        _markDirty(channel->serverId(), channel->name());
    });
}

void SidebarModel::_markDirty(const QString &serverId, const QString &target)
{
    // Keyed by conversation, so a burst of messages in one channel leaves one entry. The value
    // keeps the names as given, since the key is lowercased and joined.
    _dirty.insert(keyOf(serverId, target), {serverId, target});
    _refreshSoon.schedule();
}

QList<qint64> SidebarModel::_shape() const
{
    // Which servers and sessions exist, their states and how many conversations each has: a
    // change is a row come or gone or a server's look changed.
    QList<qint64> shape;
    // Not checked for null here; refresh() has done so before calling.
    const IrcProvider *irc = _irc();
    const auto clients = irc->clients();
    for (const ServerConfig &server : irc->servers()) {
        const IrcClient *client = clients.value(server.id());
        // Six numbers per server, in server order, so reordering servers counts as a change too.
        // The client's address reveals a replaced session even when its counts are the same, and
        // -1 tells no client from one with 0 conversations.
        shape << qint64(qHash(server.id())) << qint64(qHash(server.name()))
              << qint64(irc->getConnectionState(server.id()))
              << qint64(reinterpret_cast<quintptr>(client))
              << (client ? client->channels().size() : -1)
              << (client ? client->queries().size() : -1);
    }
    return shape;
}

// Brings one channel's row up to date. False means that the rows no longer fit the client's data
// and the list must be rebuilt; this also catches a channel swapped for another, which leaves the
// counts in _shape() equal.
bool SidebarModel::_refreshOne(const QString &serverId, const QString &target)
{
    const int at = rowOf(serverId, target);
    const IrcClient *client = _irc()->client(serverId);
    // Without a client, having no row is correct. A target that is no channel on a live client
    // gives false and so leads to a rebuild.
    if (!client || !isChannelName(target))
        return at < 0 && !client;
    const ChannelPtr channel = client->channels().value(target.toLower());
    if (!channel)
        return at < 0;
    // A channel without a row is expected only while its server is collapsed; otherwise it is new
    // and needs one.
    if (at < 0)
        return _collapsed.contains(serverId);
    updateConversation(at, channel->unreadCount(), channel->hasMention());
    return true;
}

void SidebarModel::refresh()
{
    // This pass covers whatever was pending, so a second one would be wasted.
    _refreshSoon.cancel();
    IrcProvider *irc = _irc();
    if (!irc || !_complete)
        return;
    for (IrcClient *client : irc->clients().values())
        _watch(client);
    const QList<qint64> shape = _shape();
    bool whole = shape != _lastShape;
    // Stops at the first channel that does not fit: a rebuild reads everything, so the remaining
    // marks no longer matter.
    for (auto it = _dirty.cbegin(); !whole && it != _dirty.cend(); ++it)
        whole = !_refreshOne(it->first, it->second);
    _dirty.clear();
    _lastShape = shape;
    if (whole) {
        sync(rowsOf(*irc, _collapsed));
        return;
    }
    // The active channel is compared on every pass, marked or not, so a change to it that came
    // without a client signal is still picked up.
    if (irc->activeServerId() && irc->activeChannel() && isChannelName(*irc->activeChannel()) &&
        !_refreshOne(*irc->activeServerId(), *irc->activeChannel())) {
        sync(rowsOf(*irc, _collapsed));
        return;
    }
    // Queries change without a line of their own and are few: each is compared again.
    const auto clients = irc->clients();
    for (int head = 0; head < count(); ++head) {
        const Row &server = _rows[std::size_t(head)];
        if (server.kind != Kind::server)
            continue;
        const IrcClient *client = clients.value(server.serverId);
        int unread = 0;
        bool mention = false;
        if (server.collapsed) {
            // A collapsed server has no rows to add up, so the list is built with nothing
            // collapsed and only this server's part is counted.
            for (const Row &row : rowsOf(*irc, {})) {
                if (row.kind != Kind::server && row.serverId == server.serverId) {
                    unread += row.unreadCount;
                    mention = mention || row.hasMention ||
                        (row.kind == Kind::query && row.unreadCount > 0);
                }
            }
        } else {
            // From here on the walk depends on the order of rowsOf(): the entry, then channels,
            // then queries.
            int at = head + 1;
            if (at < count() && _rows[std::size_t(at)].kind == Kind::serverEntry) {
                Row fresh = _rows[std::size_t(at)];
                fresh.unreadCount = irc->unreadCount(fresh.serverId, fresh.name);
                unread += fresh.unreadCount;
                _assign(at++, std::move(fresh));
            }
            for (; at < count() && _rows[std::size_t(at)].kind == Kind::channel; ++at) {
                // Channels are only added up; their rows were updated above through the dirty
                // marks.
                unread += _rows[std::size_t(at)].unreadCount;
                mention = mention || _rows[std::size_t(at)].hasMention;
            }
            const qsizetype queries = client ? client->queries().size() : 0;
            for (qsizetype q = 0; q < queries; ++q, ++at) {
                // The client has more queries than there are rows. sync() can shift rows, which
                // would make the indexes of this walk wrong, so the pass ends after it.
                if (at >= count() || _rows[std::size_t(at)].kind != Kind::query) {
                    sync(rowsOf(*irc, _collapsed));
                    return;
                }
                Row fresh = _rows[std::size_t(at)];
                fresh.unreadCount = irc->unreadCount(fresh.serverId, fresh.name);
                const auto activity = irc->queryLastActivity(fresh.serverId, fresh.name);
                fresh.activity = activity ? activity->toMSecsSinceEpoch() : -1;
                // A query that moved up: the order is read again.
                if (fresh.activity != _rows[std::size_t(at)].activity) {
                    sync(rowsOf(*irc, _collapsed));
                    return;
                }
                unread += fresh.unreadCount;
                // The same rule as in rowsOf(): something unread in a query counts as a mention.
                mention = mention || fresh.unreadCount > 0;
                _assign(at, std::move(fresh));
            }
        }
        // Written last, once the rows below have been added up; _assign() drops it when the totals
        // are the same.
        Row total = server;
        total.unreadCount = unread;
        total.hasMention = mention;
        _assign(head, std::move(total));
    }
}

void SidebarModel::setCollapsed(const QString &serverId, bool collapsed)
{
    if (collapsed == _collapsed.contains(serverId))
        return;
    if (collapsed)
        _collapsed.insert(serverId);
    else
        _collapsed.remove(serverId);
    // Before the list is set up, the choice is only remembered; the first refresh() then applies
    // it.
    if (IrcProvider *irc = _irc(); irc && _complete)
        sync(rowsOf(*irc, _collapsed));
}

void SidebarModel::connectServer(const QString &serverId)
{
    if (IrcProvider *irc = _irc())
        irc->connect(serverId);
}

void SidebarModel::disconnectServer(const QString &serverId)
{
    if (IrcProvider *irc = _irc())
        irc->disconnect(serverId);
}

void SidebarModel::leave(const QString &serverId, const QString &target)
{
    // Does nothing when the server has no client, as there is no session to leave from.
    if (IrcProvider *irc = _irc(); irc && irc->client(serverId))
        irc->leaveChannel(serverId, target);
}

void SidebarModel::clearMessages(const QString &serverId, const QString &target)
{
    if (IrcProvider *irc = _irc())
        irc->clearConversationMessages(serverId, target);
}

int SidebarModel::rowOf(const QString &serverId, const QString &target) const
{
    for (int i = 0; i < count(); ++i) {
        const Row &row = _rows[std::size_t(i)];
        if (row.serverId != serverId)
            continue;
        // An empty target asks for the server's head row. A conversation hidden under a collapsed
        // server has no row and gives -1.
        if (target.isEmpty()
                ? row.kind == Kind::server
                : row.kind != Kind::server && row.name.compare(target, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool SidebarModel::anyConnected() const
{
    // Only head rows carry a state, and they stay in the list when collapsed, so folding a server
    // does not change the answer.
    return std::any_of(_rows.cbegin(), _rows.cend(), [](const Row &row) {
        return row.kind == Kind::server && row.state == IrcConnectionState::connected;
    });
}

QVariantMap SidebarModel::conversationAt(int row) const
{
    // Empty for a head row or a row out of range; the server's own entry does count as a
    // conversation.
    if (row < 0 || row >= count() || _rows[std::size_t(row)].kind == Kind::server)
        return {};
    const Row &r = _rows[std::size_t(row)];
    return {{QStringLiteral("serverId"), r.serverId},
            {QStringLiteral("target"), r.name},
            {QStringLiteral("isChannel"), r.kind == Kind::channel}};
}

// Finds the conversation step places away and does not wrap around. With a head at 0, an entry at
// 1, #a at 2 and #b at 3, step 1 from #a gives #b, while step 2 runs off the end and gives an
// empty map.
QVariantMap SidebarModel::neighbour(const QString &serverId, const QString &target, int step,
                                    bool unreadOnly) const
{
    if (step == 0 || count() == 0)
        return {};
    const int from = target.isEmpty() ? -1 : rowOf(serverId, target);
    const int direction = step > 0 ? 1 : -1;
    // With no starting row, the search begins just outside the list, so going down first looks at
    // row 0 and going up at the last row.
    int at = from >= 0 ? from : (direction > 0 ? -1 : count());
    // Only rows that qualify use up a step; heads, and read conversations when unreadOnly is set,
    // are passed over for free.
    for (int left = std::abs(step); left > 0;) {
        at += direction;
        if (at < 0 || at >= count())
            return {};
        const Row &row = _rows[std::size_t(at)];
        if (row.kind == Kind::server || (unreadOnly && row.unreadCount == 0))
            continue;
        --left;
    }
    return conversationAt(at);
}
