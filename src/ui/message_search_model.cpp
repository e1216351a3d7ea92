/*
 * Searches the app's message database and offers the hits as list rows, with one current hit to
 * step through. A change of query or scope starts the debounce timer, whose timeout runs the
 * _search coroutine; searchNow skips the wait. Each run takes a new generation number, and a run
 * that finds a newer one after its wait gives up without touching the rows. The timer is not
 * started before componentComplete, so properties set while QML builds the item do not each cause
 * a search.
 */
#include "ui/message_search_model.h"

#include "platform/debug_log.h"
#include "providers/irc_provider.h"
#include "services/database_error.h"
#include "services/message_database.h"
#include "ui/app_state.h"
#include "ui/chat_rules.h"
#include "ui/search_highlight.h"

MessageSearchModel::MessageSearchModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Starting a running timer begins its interval again, so each keystroke pushes the search back
    // until typing pauses.
    _debounce.setSingleShot(true);
    _debounce.setInterval(debounceMs);
    connect(&_debounce, &QTimer::timeout, this, [this] { _search(); });
    connect(this, &MessageSearchModel::scopeChanged, this, [this] {
        if (_complete)
            _debounce.start();
    });
}

void MessageSearchModel::componentComplete()
{
    _complete = true;
    // A query set during creation was stored without starting the timer, so it is searched here,
    // with no delay.
    if (!_query.isEmpty())
        searchNow();
}

void MessageSearchModel::setApp(AppState *app)
{
    if (_app == app)
        return;
    // Must come before _app is replaced, as the old database is reached through it; otherwise its
    // progress would still be reported here.
    if (_app)
        disconnect(_app->database(), nullptr, this, nullptr);
    _app = app;
    if (_app)
        connect(_app->database(), &MessageDatabase::indexProgress, this,
                &MessageSearchModel::indexProgressChanged);
    Q_EMIT appChanged();
    Q_EMIT indexProgressChanged();
}

bool MessageSearchModel::indexing() const
{
    return _app && _app->database()->indexRemaining() > 0;
}

double MessageSearchModel::indexProgress() const
{
    // indexing() is true only with an app set, so the calls below may use it. The check on the
    // total avoids a division by zero. With 50 of 200 remaining the result is 0.75.
    if (!indexing() || _app->database()->indexTotal() <= 0)
        return 1.0;
    const MessageDatabase *db = _app->database();
    return 1.0 - double(db->indexRemaining()) / double(db->indexTotal());
}

void MessageSearchModel::setQuery(const QString &query)
{
    if (_query == query)
        return;
    _query = query;
    Q_EMIT queryChanged();
    if (_complete)
        _debounce.start();
}

void MessageSearchModel::searchNow()
{
    // Without this, a pending timeout would run the same search a second time.
    _debounce.stop();
    _search();
}

void MessageSearchModel::_setSearching(bool searching)
{
    if (_searching == searching)
        return;
    _searching = searching;
    Q_EMIT searchingChanged();
}

// Gathers the hits by conversation, with the conversations ordered by their newest hit and each
// keeping its own order: hits A1, B1, A2 become A1, A2, B1.
QList<ChatMessage> MessageSearchModel::grouped(const QList<ChatMessage> &newestFirst)
{
    QList<QString> order;
    QHash<QString, QList<ChatMessage>> groups;
    for (const ChatMessage &message : newestFirst) {
        // The target is folded so that "#Qt" and "#qt" form one group, and the line break keeps
        // the server and target parts apart in the key.
        const QString key = message.serverId() + u'\n' + message.target().toLower();
        auto it = groups.find(key);
        if (it == groups.end()) {
            order.append(key);
            it = groups.insert(key, {});
        }
        it->append(message);
    }
    QList<ChatMessage> rows;
    rows.reserve(newestFirst.size());
    for (const QString &key : order)
        rows.append(groups.value(key));
    return rows;
}

QCoro::Task<> MessageSearchModel::_search()
{
    // Taken even for an empty query, so that clearing the field also outdates a search still under
    // way.
    const int generation = ++_generation;
    const SearchQuery query = SearchQuery::parse(_query);
    QList<ChatMessage> found;
    if (_app && !query.isEmpty()) {
        _setSearching(true);
        // The model can be destroyed while the coroutine waits, so self is checked after the wait
        // before any member is used.
        QPointer<MessageSearchModel> self(this);
        try {
            QCoro::Task<QList<ChatMessage>> searching =
                _app->database()->search(query, _serverId, _target, _limit);
            found = co_await searching;
        } catch (const DatabaseError &e) {
            if (!self)
                co_return;
            // After a failure the run goes on with no hits, so the rows of the previous search are
            // cleared.
            DebugLog::write(u"Failed to search messages: " + e.message());
        }
        // An outdated run leaves the searching flag alone, since it now belongs to the newer run.
        if (!self || generation != _generation)
            co_return;
    }
    _setSearching(false);
    if (_target.isEmpty())
        found = grouped(found);
    beginResetModel();
    _rows.clear();
    _rows.reserve(found.size());
    // The highlighted snippet is made once per hit here, so data() only hands it out while the
    // view scrolls.
    for (const ChatMessage &message : found)
        _rows.append(Row{message,
                         SearchHighlight::richText(message.content(), query.terms(), _markColor,
                                                   snippetLength)});
    _terms = query.terms();
    endResetModel();
    Q_EMIT resultsChanged();
    _current = _rows.isEmpty() ? -1 : 0;
    // Sent even if the row number stays 0, because a different message may now be behind it.
    Q_EMIT currentChanged();
}

void MessageSearchModel::setCurrent(int row)
{
    // -1 is accepted and means no current hit; other values outside the rows are ignored.
    if (row < -1 || row >= _rows.size() || row == _current)
        return;
    _current = row;
    Q_EMIT currentChanged();
}

QString MessageSearchModel::currentMessageId() const
{
    return _current >= 0 ? _rows.at(_current).message.id() : QString();
}

QString MessageSearchModel::positionText() const
{
    if (_rows.isEmpty())
        return _query.trimmed().isEmpty() ? QString() : QStringLiteral("No matches");
    // The store gave as many as asked: there may be more.
    const QString more = _rows.size() >= _limit ? QStringLiteral("+") : QString();
    // With a limit of 50 and 50 rows, the first hit reads "1 of 50+".
    return QString::number(_current + 1) + u" of " + QString::number(_rows.size()) + more;
}

void MessageSearchModel::older()
{
    // Steps down the list and wraps: with three rows, row 2 is followed by row 0.
    if (!_rows.isEmpty())
        setCurrent((_current + 1) % int(_rows.size()));
}

void MessageSearchModel::newer()
{
    // The size is added first because the remainder of a negative number is negative in C++: with
    // three rows, row 0 gives (0 - 1 + 3) % 3 = 2.
    if (!_rows.isEmpty())
        setCurrent((_current - 1 + int(_rows.size())) % int(_rows.size()));
}

QString MessageSearchModel::_serverName(const QString &serverId) const
{
    if (_app) {
        for (const ServerConfig &server : _app->irc()->servers()) {
            if (server.id() == serverId)
                return server.name();
        }
    }
    // Without an app or a matching server the id itself serves as the name, so the conversation
    // label is still complete.
    return serverId;
}

int MessageSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant MessageSearchModel::data(const QModelIndex &index, int role) const
{
    // Also rejects rows out of range and indexes of another model, so the lookup below stays
    // within _rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows.at(index.row());
    const ChatMessage &m = row.message;
    switch (role) {
    case MessageIdRole:
        return m.id();
    case ServerIdRole:
        return m.serverId();
    case TargetRole:
        return m.target();
    case IsChannelRole:
        return m.target().startsWith(u'#');
    case ConversationRole:
        // The explicit QString matters where + yields a string builder expression, which QVariant
        // cannot take directly.
        return QString(m.target() + u" \u00b7 " + _serverName(m.serverId()));
    case SenderRole:
        return m.sender();
    case NickColorRole:
        return ChatRules::nickColor(m.sender());
    case TimeTextRole:
        return _formatter.format(m.timestamp().toMSecsSinceEpoch(),
                                 QStringLiteral("MMM d, y, HH:mm"));
    case HtmlRole:
        return row.html;
    case Qt::DisplayRole:
    case ContentRole:
        return m.content();
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageSearchModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"}, {ServerIdRole, "serverId"},         {TargetRole, "target"},
        {IsChannelRole, "isChannel"}, {ConversationRole, "conversation"}, {SenderRole, "sender"},
        {NickColorRole, "nickColor"}, {TimeTextRole, "timeText"},         {HtmlRole, "html"},
        {ContentRole, "content"},
    };
}
