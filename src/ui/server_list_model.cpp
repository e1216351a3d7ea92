/*
 * Shows the configured servers with their connection state as list rows, and passes connect,
 * disconnect and remove requests on to the IRC provider. The requests do not touch the rows: the
 * provider's changed signal schedules refresh(), which takes a snapshot of servers, states and TLS
 * demands, and sync() turns it into row changes. Rows are matched by server id, so a renamed or
 * moved server keeps its row. The app has to be set before QML completes the object, since the
 * signal is connected only then.
 */
#include "ui/server_list_model.h"

#include "providers/irc_provider.h"
#include "ui/app_state.h"

#include <algorithm>

ServerListModel::ServerListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ServerListModel::componentComplete()
{
    // refresh() does nothing before this is set.
    _complete = true;
    if (!_app)
        return;
    connect(_irc(), &IrcProvider::changed, this, &ServerListModel::_scheduleRefresh);
    refresh();
}

// Null while no app is set and after it was destroyed, since _app is a QPointer; callers have to
// check.
IrcProvider *ServerListModel::_irc() const
{
    return _app ? _app->irc() : nullptr;
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QString ServerListModel::statusLabel(IrcConnectionState state)
{
    switch (state) {
    case IrcConnectionState::disconnected:
        return QStringLiteral("Disconnected");
    // The steps of setting up a connection share one label, so the text does not flicker between
    // them.
    case IrcConnectionState::connecting:
    case IrcConnectionState::registering:
    case IrcConnectionState::authenticating:
        return QStringLiteral("Connecting...");
    case IrcConnectionState::connected:
        return QStringLiteral("Connected");
    case IrcConnectionState::reconnecting:
        return QStringLiteral("Reconnecting...");
    }
    return QString();
}

QColor ServerListModel::statusColor(IrcConnectionState state)
{
    switch (state) {
    case IrcConnectionState::connected:
        return QColor::fromRgba(0xFF22C55E);
    case IrcConnectionState::disconnected:
        return QColor::fromRgba(0xFF94A3B8);
    // Covers connecting, registering, authenticating and reconnecting, the same states for which
    // buttonOf() gives busy.
    default:
        return QColor::fromRgba(0xFFF59E0B);
    }
}

ServerListModel::Button ServerListModel::buttonOf(IrcConnectionState state)
{
    switch (state) {
    case IrcConnectionState::connected:
        return Button::disconnect;
    case IrcConnectionState::disconnected:
        return Button::connect;
    default:
        return Button::busy;
    }
}

QString ServerListModel::addressOf(const ServerConfig &config)
{
    return config.host() + u':' + QString::number(config.port());
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    // Also refuses a row past the end, so the list access below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows[index.row()];
    switch (role) {
    case ServerIdRole:
        return row.config.id();
    case Qt::DisplayRole:
    case NameRole:
        return row.config.name();
    case AddressRole:
        return addressOf(row.config);
    case UseSslRole:
        return row.config.useSsl();
    case HasSaslRole:
        // Either way of logging in counts: a SASL user name or a client certificate.
        return row.config.saslUsername().has_value() || row.config.clientCertificate().has_value();
    case StatusLabelRole:
        return statusLabel(row.state);
    case StatusColorRole:
        return statusColor(row.state);
    case ConnectedRole:
        return row.state == IrcConnectionState::connected;
    case ButtonRole:
        switch (buttonOf(row.state)) {
        case Button::connect:
            return QStringLiteral("connect");
        case Button::disconnect:
            return QStringLiteral("disconnect");
        case Button::busy:
            return QStringLiteral("busy");
        }
        break;
    case TlsRequiredRole:
        return row.tlsRequired;
    }
    return {};
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    // Replaces the role names of the base class, so QML delegates see only these.
    return {{ServerIdRole, "serverId"},       {NameRole, "name"},
            {AddressRole, "address"},         {UseSslRole, "useSsl"},
            {HasSaslRole, "hasSasl"},         {StatusLabelRole, "statusLabel"},
            {StatusColorRole, "statusColor"}, {ConnectedRole, "connected"},
            {ButtonRole, "button"},           {TlsRequiredRole, "tlsRequired"}};
}

// Names the roles whose data() result differs between two states of one server. It has to follow
// data(): a role missing here would leave views with the old value. The id is not compared because
// sync() pairs rows by it.
QList<int> ServerListModel::_changedRoles(const Row &before, const Row &after)
{
    QList<int> roles;
    const ServerConfig &a = before.config;
    const ServerConfig &b = after.config;
    if (a.name() != b.name())
        roles << NameRole << Qt::DisplayRole;
    if (a.host() != b.host() || a.port() != b.port())
        roles << AddressRole;
    if (a.useSsl() != b.useSsl())
        roles << UseSslRole;
    // The role only tells whether a login is set, so changing one SASL user name to another is no
    // change here.
    if (a.saslUsername().has_value() != b.saslUsername().has_value() ||
        a.clientCertificate().has_value() != b.clientCertificate().has_value())
        roles << HasSaslRole;
    if (before.tlsRequired != after.tlsRequired)
        roles << TlsRequiredRole;
    if (before.state != after.state) {
        roles << StatusLabelRole << StatusColorRole << ConnectedRole << ButtonRole;
    }
    return roles;
}

// Makes the rows match servers, in that order, by removing, moving, inserting and updating instead
// of resetting, so views keep their delegates. From A, B, C to C, A, D: B is removed, C moves from
// 1 to 0, A already fits at 1, and D is inserted at 2.
void ServerListModel::sync(const QList<ServerConfig> &servers,
                           const QList<IrcConnectionState> &states,
                           const QSet<QString> &tlsRequired)
{
    const int before = count();
    QSet<QString> wanted;
    for (const ServerConfig &server : servers)
        wanted.insert(server.id());
    // Backwards, so that a removal does not shift rows still to be checked.
    for (int i = count() - 1; i >= 0; --i) {
        if (!wanted.contains(_rows[i].config.id())) {
            beginRemoveRows({}, i, i);
            _rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < servers.size(); ++i) {
        // states runs parallel to servers by index; a server beyond its end counts as
        // disconnected.
        Row fresh{servers[i], states.value(i, IrcConnectionState::disconnected),
                  tlsRequired.contains(servers[i].id())};
        // Rows before i are already in place, so a match can only be at i or later, and a move
        // always goes towards the front.
        int at = i;
        while (at < count() && _rows[at].config.id() != fresh.config.id())
            ++at;
        if (at == count()) {
            beginInsertRows({}, i, i);
            _rows.insert(i, fresh);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            _rows.move(at, i);
            endMoveRows();
        }
        const QList<int> roles = _changedRoles(_rows[i], fresh);
        // Stored even when no role changed, because the configuration also holds values that no
        // role shows, such as the nickname.
        _rows[i] = fresh;
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(i), index(i), roles);
    }
    // Compares the totals, so replacing one server by another does not emit.
    if (count() != before)
        Q_EMIT countChanged();
}

void ServerListModel::refresh()
{
    // This run reads the current state, which makes a refresh still waiting redundant.
    _refreshSoon.cancel();
    IrcProvider *irc = _irc();
    if (!irc || !_complete)
        return;
    const QList<ServerConfig> servers = irc->servers();
    QList<IrcConnectionState> states;
    states.reserve(servers.size());
    QSet<QString> tlsRequired;
    for (const ServerConfig &server : servers) {
        // One state for each server, in the same loop, keeps the two lists aligned for sync().
        states.append(irc->getConnectionState(server.id()));
        if (irc->isTlsRequiredByServer(server.id()))
            tlsRequired.insert(server.id());
    }
    sync(servers, states, tlsRequired);
    // Done after sync(), so whoever reacts to initializedChanged already finds the rows filled.
    if (irc->isInitialized() != _initialized) {
        _initialized = irc->isInitialized();
        Q_EMIT initializedChanged();
    }
}

// Answers from the rows, so as of the last sync(). Connecting and reconnecting count as started;
// an unknown id does not.
bool ServerListModel::isStarted(const QString &serverId) const
{
    return std::any_of(_rows.cbegin(), _rows.cend(), [&](const Row &row) {
        return row.config.id() == serverId && row.state != IrcConnectionState::disconnected;
    });
}

void ServerListModel::connectServer(const QString &serverId)
{
    if (IrcProvider *irc = _irc())
        irc->connect(serverId);
}

void ServerListModel::disconnectServer(const QString &serverId)
{
    if (IrcProvider *irc = _irc())
        irc->disconnect(serverId);
}

void ServerListModel::toggleConnection(const QString &serverId)
{
    IrcProvider *irc = _irc();
    if (!irc)
        return;
    // Asks the provider instead of the row, which may lag behind while a refresh is scheduled. In
    // a busy state the click has no effect.
    switch (buttonOf(irc->getConnectionState(serverId))) {
    case Button::connect:
        irc->connect(serverId);
        break;
    case Button::disconnect:
        irc->disconnect(serverId);
        break;
    case Button::busy:
        break;
    }
}

// The row stays for now; sync() drops it once the provider no longer lists the server.
void ServerListModel::remove(const QString &serverId)
{
    if (IrcProvider *irc = _irc())
        irc->removeServer(serverId);
}
