/*
 * Keeps a flat list of one server's channels in step with the IRC provider. Once QML has completed
 * the object, the provider's changed signal schedules refresh(), which reads the session and
 * channels, lets sync() adjust the rows, and then reports session, nick and count through
 * stateChanged. The app has to be set before completion, because the provider is connected only in
 * componentComplete().
 */
#include "ui/server_details_model.h"

#include "providers/irc_provider.h"
#include "ui/app_state.h"

ServerDetailsModel::ServerDetailsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ServerDetailsModel::componentComplete()
{
    // Until this is set refresh() returns early, so a server id assigned while QML is still
    // creating the object triggers no lookup.
    _complete = true;
    if (!_app)
        return;
    connect(_app->irc(), &IrcProvider::changed, this, &ServerDetailsModel::_scheduleRefresh);
    refresh();
}

void ServerDetailsModel::setServerId(const QString &serverId)
{
    if (serverId == _serverId)
        return;
    _serverId = serverId;
    Q_EMIT inputsChanged();
    refresh();
}

int ServerDetailsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ServerDetailsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChannelRow &row = _rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case TopicRole:
        return row.topic;
    case UsersTextRole:
        return usersText(row.userCount);
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerDetailsModel::roleNames() const
{
    return {{NameRole, "name"}, {TopicRole, "topic"}, {UsersTextRole, "usersText"}};
}

void ServerDetailsModel::sync(const QList<ChannelRow> &rows)
{
    QSet<QString> wanted;
    for (const ChannelRow &row : rows)
        wanted.insert(row.name);
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (int i = count() - 1; i >= 0; --i) {
        if (!wanted.contains(_rows[i].name)) {
            beginRemoveRows({}, i, i);
            _rows.removeAt(i);
            endRemoveRows();
        }
    }
    // Rows before i are final, so the search starts at i. Going from a, b, c to c, a: b is already
    // gone, c is found at 1 and moved to 0, and a then sits at 1.
    for (int i = 0; i < rows.size(); ++i) {
        int at = i;
        while (at < count() && _rows[at].name != rows[i].name)
            ++at;
        if (at == count()) {
            beginInsertRows({}, i, i);
            _rows.insert(i, rows[i]);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            _rows.move(at, i);
            endMoveRows();
        }
        // The names match here, so only the topic or the user count can differ, hence these two
        // roles.
        if (_rows[i] != rows[i]) {
            _rows[i] = rows[i];
            Q_EMIT dataChanged(index(i), index(i), {TopicRole, UsersTextRole});
        }
    }
}

void ServerDetailsModel::refresh()
{
    _refreshSoon.cancel();
    if (!_app || !_complete)
        return;
    IrcProvider *irc = _app->irc();
    IrcClient *client = irc->client(_serverId);
    QList<ChannelRow> rows;
    for (const ChannelPtr &channel : irc->getChannels(_serverId))
        rows.append({channel->name(), channel->topic(), channel->userCount()});
    // Taken before sync() changes the rows, for the comparison below.
    const int before = count();
    sync(rows);
    const QString nick = client ? client->currentNick() : QString();
    if ((client != nullptr) != _hasSession || nick != _nick || count() != before) {
        _hasSession = client != nullptr;
        _nick = nick;
        Q_EMIT stateChanged();
    }
}

void ServerDetailsModel::activate(const QString &channel)
{
    if (_app)
        _app->irc()->setActiveConversation(_serverId, channel);
}
