/*
 * Feeds a list of conversations to a view, filtered and ordered by a typed query. refresh copies
 * the conversations and the connected servers out of AppState; setQuery only ranks those copies
 * again, so a conversation opened since the last refresh is absent until the next one. Both end in
 * _rebuild, which replaces the rows inside a model reset. activate turns a row number from the
 * view back into a server and a target, joining the channel first when the row asks for it.
 */
#include "ui/quick_switcher_model.h"

#include "irc/irc_client.h"
#include "providers/irc_provider.h"
#include "ui/app_state.h"

#include <algorithm>

namespace {
// Every leading # goes, so "##linux" and "linux" compare equal; a name made only of # becomes
// empty.
QString bare(const QString &name)
{
    qsizetype start = 0;
    while (start < name.size() && name.at(start) == u'#')
        ++start;
    return name.sliced(start).toCaseFolded();
}

constexpr qsizetype maxRows = 50;
} // namespace

QuickSwitcherModel::QuickSwitcherModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // app is a MEMBER property with no setter to hook into, so its signal starts the read.
    connect(this, &QuickSwitcherModel::appChanged, this, &QuickSwitcherModel::refresh);
}

int QuickSwitcherModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant QuickSwitcherModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const Candidate &row = _rows.at(index.row());
    switch (role) {
    case ServerIdRole:
        return row.serverId;
    case NameRole:
        return row.name;
    case IsChannelRole:
        return row.isChannel;
    case ServerNameRole:
        return row.serverName;
    case UnreadCountRole:
        return row.unreadCount;
    case HasMentionRole:
        return row.hasMention;
    case IsJoinRole:
        return row.isJoin;
    case TitleRole:
        return row.isJoin ? u"Join " + row.name + u" on " + row.serverName : row.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> QuickSwitcherModel::roleNames() const
{
    return {{ServerIdRole, "serverId"},       {NameRole, "name"},
            {IsChannelRole, "isChannel"},     {ServerNameRole, "serverName"},
            {UnreadCountRole, "unreadCount"}, {HasMentionRole, "hasMention"},
            {IsJoinRole, "isJoin"},           {TitleRole, "title"}};
}

void QuickSwitcherModel::setQuery(const QString &query)
{
    if (query == _query)
        return;
    _query = query;
    Q_EMIT queryChanged();
    _rebuild();
}

void QuickSwitcherModel::refresh()
{
    _all.clear();
    _connected.clear();
    if (_app) {
        IrcProvider *irc = _app->irc();
        QHash<QString, QString> serverNames;
        for (const ServerConfig &server : irc->servers()) {
            // Names are gathered before the conversations need them; a conversation whose server
            // is not in this list gets an empty server name.
            serverNames.insert(server.id(), server.name());
            if (irc->isConnected(server.id()))
                _connected.append({server.id(), server.name()});
        }
        for (const Conversation &c : irc->allConversations())
            _all.append(Candidate{c.serverId(), serverNames.value(c.serverId()), c.name(),
                                  c.isChannel(), c.unreadCount(), c.hasMention(), false});
    }
    _rebuild();
}

void QuickSwitcherModel::_rebuild()
{
    const qsizetype before = _rows.size();
    beginResetModel();
    // Only the ranking sees the trimmed query; the property keeps the blanks as typed.
    _rows = rank(_all, _query.trimmed(), _connected);
    endResetModel();
    if (_rows.size() != before)
        Q_EMIT countChanged();
}

QVariantMap QuickSwitcherModel::activate(int row)
{
    if (row < 0 || row >= _rows.size() || !_app)
        return {};
    // A copy, so the result below stays valid even if joining were to rebuild _rows.
    const Candidate chosen = _rows.at(row);
    if (chosen.isJoin) {
        IrcClient *client = _app->irc()->client(chosen.serverId);
        if (!client)
            return {};
        client->joinChannel(chosen.name);
    }
    return {{QStringLiteral("serverId"), chosen.serverId},
            {QStringLiteral("target"), chosen.name},
            {QStringLiteral("isChannel"), chosen.isChannel}};
}

// The caps on what is subtracted keep the score bands from overlapping. For the query "qt", "#qt"
// gives 1000, "#qtcreator" 800 - 7 = 793, "#pyqt" 600 - 2 = 598 and "#quiet" 300 - 3 = 297. An
// empty query gives 0, which still counts as a match, so every name is listed.
int QuickSwitcherModel::matchScore(const QString &name, const QString &query)
{
    const QString text = bare(name);
    const QString wanted = bare(query);
    if (wanted.isEmpty())
        return 0;
    if (text == wanted)
        return 1000;
    if (text.startsWith(wanted))
        return 800 - int(std::min<qsizetype>(text.size() - wanted.size(), 100));
    if (const qsizetype at = text.indexOf(wanted); at >= 0)
        return 600 - int(std::min<qsizetype>(at, 100));
    // Its letters in order; fewer skipped letters match better.
    qsizetype from = 0;
    qsizetype skipped = 0;
    for (const QChar c : wanted) {
        const qsizetype found = text.indexOf(c, from);
        if (found < 0)
            return -1;
        skipped += found - from;
        from = found + 1;
    }
    return 300 - int(std::min<qsizetype>(skipped, 200));
}

QList<QuickSwitcherModel::Candidate>
QuickSwitcherModel::rank(const QList<Candidate> &conversations, const QString &query,
                         const QList<std::pair<QString, QString>> &connectedServers)
{
    struct Scored
    {
        int score;
        const Candidate *candidate;
    };
    // Holds pointers into conversations, which must stay unchanged until the rows are copied out
    // below.
    std::vector<Scored> matches;
    for (const Candidate &c : conversations) {
        const int score = matchScore(c.name, query);
        if (score >= 0)
            matches.push_back({score, &c});
    }
    // Mention and unread outrank the score: a "#qtcreator" with a mention comes before an exact
    // "#qt" without one. Equal entries keep the order they came in, which is what an empty query
    // shows within each group.
    std::stable_sort(matches.begin(), matches.end(), [](const Scored &a, const Scored &b) {
        if (a.candidate->hasMention != b.candidate->hasMention)
            return a.candidate->hasMention;
        if ((a.candidate->unreadCount > 0) != (b.candidate->unreadCount > 0))
            return a.candidate->unreadCount > 0;
        return a.score > b.score;
    });
    QList<Candidate> rows;
    for (const Scored &m : matches) {
        // The cap is for conversations alone; join rows come on top of it.
        if (rows.size() >= maxRows)
            break;
        rows.append(*m.candidate);
    }
    // A whole channel name: offer to join it where it is not open.
    const bool channelName = query.size() > 1 && query.startsWith(u'#') && !query.contains(u' ') &&
        !query.contains(u',');
    if (channelName) {
        for (const auto &[serverId, serverName] : connectedServers) {
            // Checked against all conversations, not the rows, so one dropped by the cap is not
            // offered as a channel to join.
            const bool open =
                std::any_of(conversations.cbegin(), conversations.cend(), [&](const Candidate &c) {
                    return c.serverId == serverId &&
                        c.name.compare(query, Qt::CaseInsensitive) == 0;
                });
            if (!open)
                rows.append(Candidate{serverId, serverName, query, true, 0, false, true});
        }
    }
    return rows;
}
