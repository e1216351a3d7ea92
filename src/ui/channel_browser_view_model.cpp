/*
 * Holds the browser's choices (server, search text, sort, minimum of users, tint) and hands each
 * to the list model it owns, which does the filtering and sorting. _refresh is the one place that
 * rebuilds the list of connected servers, picks a server when none is chosen and gives the model
 * its session; it does nothing until QML has completed the object and an app is set. The setters
 * store the value and pass it to the model before they signal, so a handler that reads back sees
 * the new state. The static functions at the end turn plain values into the texts and case names
 * the screen shows.
 */
#include "ui/channel_browser_view_model.h"

#include "irc/irc_client.h"
#include "providers/irc_provider.h"
#include "ui/app_state.h"

// The model's counts feed countsText, listCase and hasRows here, so its countsChanged is passed on
// as stateChanged; without that, bindings to them would go stale while a list streams in.
ChannelBrowserViewModel::ChannelBrowserViewModel(QObject *parent)
    : QObject(parent)
    , _channels(new ChannelBrowserModel(this))
{
    connect(_channels, &ChannelBrowserModel::countsChanged, this,
            &ChannelBrowserViewModel::stateChanged);
}

void ChannelBrowserViewModel::componentComplete()
{
    // Must be set before _refresh is called below, which returns at once while it is false.
    _complete = true;
    if (!_app)
        return;
    connect(_app->irc(), &IrcProvider::changed, this, &ChannelBrowserViewModel::_scheduleRefresh);
    _refresh();
}

// A server id assigned while QML is still creating the object is just stored, since _refresh waits
// for completion. Setting an empty id lets _refresh choose the first connected server again, which
// signals serverIdChanged a second time.
void ChannelBrowserViewModel::setServerId(const QString &serverId)
{
    if (serverId == _serverId)
        return;
    _serverId = serverId;
    Q_EMIT serverIdChanged();
    _refresh();
}

void ChannelBrowserViewModel::setSearchText(const QString &text)
{
    if (text == _searchText)
        return;
    _searchText = text;
    _channels->setSearchText(text);
    Q_EMIT filterChanged();
    // listCase depends on whether the search is empty, so it can change even when the counts
    // don't.
    Q_EMIT stateChanged();
}

void ChannelBrowserViewModel::setHighlightColor(const QColor &color)
{
    if (color == _highlightColor)
        return;
    _highlightColor = color;
    _channels->setHighlightColor(color);
    Q_EMIT highlightColorChanged();
}

// Gives -1 when the chosen server isn't among the connected ones: its id is kept when the
// connection goes.
int ChannelBrowserViewModel::serverIndex() const
{
    for (qsizetype i = 0; i < _servers.size(); ++i)
        if (_servers.at(i).toMap().value(QStringLiteral("id")).toString() == _serverId)
            return int(i);
    return -1;
}

void ChannelBrowserViewModel::_refresh()
{
    if (!_app || !_complete)
        return;
    IrcProvider *irc = _app->irc();
    QVariantList servers;
    for (const ServerConfig &server : irc->servers())
        if (irc->isConnected(server.id()))
            servers.append(QVariantMap{{QStringLiteral("id"), server.id()},
                                       {QStringLiteral("name"), server.name()}});
    // Compared before the move below, so stateChanged is sent only when a server came, went, moved
    // or was renamed.
    const bool serversChanged = servers != _servers;
    _servers = std::move(servers);
    // A server connected later is taken as well, so the screen never waits with nothing chosen.
    if (_serverId.isEmpty() && !_servers.isEmpty()) {
        _serverId = _servers.first().toMap().value(QStringLiteral("id")).toString();
        Q_EMIT serverIdChanged();
    }
    IrcClient *client = _serverId.isEmpty() ? nullptr : irc->client(_serverId);
    QSet<QString> joined;
    if (client) {
        const IrcClient::ChannelMap channels = client->channels();
        joined = QSet<QString>(channels.keys().begin(), channels.keys().end());
    }
    _channels->setJoined(std::move(joined));
    _channels->setClient(client);
    if (serversChanged)
        Q_EMIT stateChanged();
}

void ChannelBrowserViewModel::refresh()
{
    if (IrcClient *client = _app && !_serverId.isEmpty() ? _app->irc()->client(_serverId) : nullptr)
        client->requestChannelList();
}

QString ChannelBrowserViewModel::join(const QString &name)
{
    if (IrcClient *client = _app && !_serverId.isEmpty() ? _app->irc()->client(_serverId) : nullptr)
        client->joinChannel(name);
    return u"Joining " + name + u"...";
}

// The range check has to come first, since entryAt indexes the rows without one; a row outside the
// shown ones gives an empty map.
QVariantMap ChannelBrowserViewModel::channelAt(int row) const
{
    if (row < 0 || row >= _channels->shownCount())
        return {};
    const ChannelListEntry &entry = _channels->entryAt(row);
    return {{QStringLiteral("name"), entry.name()},
            {QStringLiteral("userCount"), entry.userCount()},
            {QStringLiteral("topic"), entry.topic()},
            {QStringLiteral("joined"), _channels->isJoined(entry.name())}};
}

// An unknown sort name leaves sort, direction and minimum all as they were. A negative minimum
// counts as none: -5 is stored as 0.
void ChannelBrowserViewModel::applyFilter(const QString &sortOption, bool ascending, int minUsers)
{
    const std::optional<ChannelBrowserModel::SortOption> sort = sortOptionFrom(sortOption);
    if (!sort)
        return;
    _sort = *sort;
    _ascending = ascending;
    _minUsers = std::max(0, minUsers);
    _channels->setSort(_sort, _ascending);
    _channels->setMinUsers(_minUsers);
    Q_EMIT filterChanged();
    Q_EMIT stateChanged();
}

// 12 shown of 40 gives "12 channels of 40"; 40 of 40 gives "40 channels".
QString ChannelBrowserViewModel::countsTextOf(int shown, int total)
{
    QString text = QString::number(shown) + u" channels";
    if (shown < total)
        text += u" of " + QString::number(total);
    return text;
}

QString ChannelBrowserViewModel::minimumTextOf(int minimum)
{
    return minimum > 0 ? QString::number(minimum) + u"+ users" : QString();
}

// The order of the tests matters: rows already shown win over a list still in progress, so 5 rows
// during loading give "list", and "loading" appears just while there is nothing to show.
QString ChannelBrowserViewModel::listCaseOf(bool anyConnected, bool inProgress, int shown,
                                            bool searchEmpty)
{
    if (!anyConnected)
        return QStringLiteral("noServer");
    if (shown > 0)
        return QStringLiteral("list");
    if (inProgress)
        return QStringLiteral("loading");
    return searchEmpty ? QStringLiteral("noChannels") : QStringLiteral("noMatches");
}

QString ChannelBrowserViewModel::sortOptionName(ChannelBrowserModel::SortOption option)
{
    switch (option) {
    case ChannelBrowserModel::SortOption::name:
        return QStringLiteral("name");
    case ChannelBrowserModel::SortOption::topic:
        return QStringLiteral("topic");
    case ChannelBrowserModel::SortOption::userCount:
        break;
    }
    return QStringLiteral("userCount");
}

// Compares against sortOptionName, so the names are spelled in one place. A new option has to be
// added to this list too, or its name is not recognised.
std::optional<ChannelBrowserModel::SortOption>
ChannelBrowserViewModel::sortOptionFrom(const QString &name)
{
    for (const auto option :
         {ChannelBrowserModel::SortOption::name, ChannelBrowserModel::SortOption::userCount,
          ChannelBrowserModel::SortOption::topic})
        if (sortOptionName(option) == name)
            return option;
    return std::nullopt;
}
