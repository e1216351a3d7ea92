/*
 * Keeps the conversation rows for a Qt view and changes them in place, so the view sees single
 * inserts, moves and removals instead of a reset. sync makes the rows match a whole list in its
 * given order; update handles one conversation and finds its place by activity. Both build a fresh
 * row, look up the old one by key and let _assign work out which roles changed. _rows owns the
 * rows and sets their order, while _byKey points at the same objects, so the two must change
 * together.
 */
#include "ui/conversation_list_model.h"

#include <QSet>
#include <algorithm>

ConversationListModel::ConversationListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

ConversationListModel::~ConversationListModel() = default;

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes and ones from another model before the row number is used.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = *_rows[size_t(index.row())];
    switch (role) {
    case ServerIdRole:
        return row.serverId;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IsChannelRole:
        return row.isChannel;
    case UnreadCountRole:
        return row.unreadCount;
    case HasMentionRole:
        return row.hasMention;
    case TimeLabelRole:
        // A negative activity means there has been none, as set in _rowOf, and shows no time.
        if (row.activity < 0)
            return QString();
        // A time given through setNow stands in for the clock for as long as it is valid.
        return _timeLabel.format(QDateTime::fromMSecsSinceEpoch(row.activity),
                                 _now.isValid() ? _now : QDateTime::currentDateTime());
    case PreviewRole:
        return row.preview;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{ServerIdRole, "serverId"},     {NameRole, "name"},
            {IsChannelRole, "isChannel"},   {UnreadCountRole, "unreadCount"},
            {HasMentionRole, "hasMention"}, {TimeLabelRole, "timeLabel"},
            {PreviewRole, "preview"}};
}

ConversationListModel::Row ConversationListModel::_rowOf(const Conversation &conversation)
{
    Row row;
    row.id = conversation.id();
    row.serverId = conversation.serverId();
    row.name = conversation.name();
    row.isChannel = conversation.isChannel();
    row.unreadCount = conversation.unreadCount();
    row.hasMention = conversation.hasMention();
    row.activity =
        conversation.lastActivity() ? conversation.lastActivity()->toMSecsSinceEpoch() : -1;
    row.preview = conversation.lastMessagePreview();
    return row;
}

// Overwrites the row in place, so the pointer in _byKey stays good, and returns the roles the view
// must read again. An empty result means that the row was left untouched.
QList<int> ConversationListModel::_assign(Row &row, Row &&fresh)
{
    QList<int> roles;
    // The name is served under two roles, so both are reported.
    if (row.name != fresh.name)
        roles << NameRole << Qt::DisplayRole;
    if (row.unreadCount != fresh.unreadCount)
        roles << UnreadCountRole;
    if (row.hasMention != fresh.hasMention)
        roles << HasMentionRole;
    if (row.activity != fresh.activity)
        roles << TimeLabelRole;
    if (row.preview != fresh.preview)
        roles << PreviewRole;
    if (!roles.isEmpty()) {
        // The id (and so the key) stays; only what is shown changes.
        fresh.id = std::move(row.id);
        row = std::move(fresh);
    }
    return roles;
}

// Searches by address, not by content. Callers that know the row is not among the first ones pass
// from to skip them.
qsizetype ConversationListModel::_indexOf(const Row *row, qsizetype from) const
{
    const auto it = std::find_if(_rows.begin() + from, _rows.end(),
                                 [row](const std::unique_ptr<Row> &r) { return r.get() == row; });
    return it == _rows.end() ? -1 : it - _rows.begin();
}

void ConversationListModel::_insert(qsizetype at, Row &&row)
{
    beginInsertRows({}, int(at), int(at));
    auto owned = std::make_unique<Row>(std::move(row));
    // The map takes the raw pointer before ownership moves into _rows. The heap object stays put
    // when the vector grows or is rotated.
    _byKey.insert(_keyOf(owned->id), owned.get());
    _rows.insert(_rows.begin() + at, std::move(owned));
    endInsertRows();
}

void ConversationListModel::_removeAt(qsizetype at)
{
    beginRemoveRows({}, int(at), int(at));
    // The key is read from the row, so this has to come before the erase that destroys it.
    _byKey.remove(_keyOf(_rows[size_t(at)]->id));
    _rows.erase(_rows.begin() + at);
    endRemoveRows();
}

void ConversationListModel::sync(const QList<Conversation> &conversations)
{
    const int before = count();
    QSet<QString> wanted;
    wanted.reserve(conversations.size());
    for (const Conversation &conversation : conversations)
        wanted.insert(_keyOf(conversation.id()));
    // Goes from the end, so a removal does not shift the rows still to be checked.
    for (qsizetype i = qsizetype(_rows.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(_keyOf(_rows[size_t(i)]->id)))
            _removeAt(i);
    }
    // After step i the rows up to i match the list. That is why the search below starts at i and a
    // move only ever goes towards the front.
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        Row fresh = _rowOf(conversations[i]);
        Row *existing = _byKey.value(_keyOf(fresh.id));
        if (!existing) {
            _insert(i, std::move(fresh));
            continue;
        }
        const qsizetype at = _indexOf(existing, i);
        if (at != i) {
            beginMoveRows({}, int(at), int(at), {}, int(i));
            // Brings the row at at to i and shifts those between back by one: with i = 0 and at =
            // 2, A B C becomes C A B.
            std::rotate(_rows.begin() + i, _rows.begin() + at, _rows.begin() + at + 1);
            endMoveRows();
        }
        const QList<int> roles = _assign(*existing, std::move(fresh));
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
    }
    // Compares totals only, so one removal and one insertion in the same call emit no
    // countChanged.
    if (count() != before)
        Q_EMIT countChanged();
}

// Binary search for the new position of the one row whose activity changed; it relies on all the
// others being in the order _ahead defines. Positions are counted as if the moved row had been
// taken out.
void ConversationListModel::_place(qsizetype from)
{
    // The other rows are in order: find where this one belongs among them.
    const qint64 activity = _rows[size_t(from)]->activity;
    qsizetype low = 0;
    qsizetype high = qsizetype(_rows.size()) - 1;
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        // Skips the moved row itself: with from = 0, mid = 1 reads _rows[2].
        const Row &other = *_rows[size_t(mid < from ? mid : mid + 1)];
        if (_ahead(activity, other.activity))
            high = mid;
        else
            low = mid + 1;
    }
    const qsizetype to = low;
    if (to == from)
        return;
    // Qt counts the destination before the row is taken out, so a move down needs one more: from 0
    // to final position 2 is announced as 3. Announcing a row's own position is not allowed, hence
    // the early return above.
    beginMoveRows({}, int(from), int(from), {}, int(to < from ? to : to + 1));
    if (to < from)
        std::rotate(_rows.begin() + to, _rows.begin() + from, _rows.begin() + from + 1);
    else
        std::rotate(_rows.begin() + from, _rows.begin() + from + 1, _rows.begin() + to + 1);
    endMoveRows();
}

void ConversationListModel::update(const Conversation &conversation)
{
    Row fresh = _rowOf(conversation);
    Row *existing = _byKey.value(_keyOf(fresh.id));
    if (!existing) {
        qsizetype at = 0;
        // A new row goes in front of the first one it is ahead of, or at the end if there is none.
        while (at < qsizetype(_rows.size()) && !_ahead(fresh.activity, _rows[size_t(at)]->activity))
            ++at;
        _insert(at, std::move(fresh));
        Q_EMIT countChanged();
        return;
    }
    // Must be read before _assign overwrites the old activity.
    const bool moved = existing->activity != fresh.activity;
    const QList<int> roles = _assign(*existing, std::move(fresh));
    if (roles.isEmpty())
        return;
    if (moved)
        _place(_indexOf(existing));
    // Looked up again because _place may have moved the row; the change has to be announced at its
    // final index.
    const int at = int(_indexOf(existing));
    Q_EMIT dataChanged(index(at), index(at), roles);
}

bool ConversationListModel::contains(const QString &conversationId) const
{
    return _byKey.contains(_keyOf(conversationId));
}

QString ConversationListModel::nameAt(int row) const
{
    return row >= 0 && row < count() ? _rows[size_t(row)]->name : QString();
}

void ConversationListModel::setNow(const QDateTime &now)
{
    _now = now;
    refreshTimeLabels();
}

void ConversationListModel::refreshTimeLabels()
{
    // The labels depend on the current time, so they can go stale with no row changed. Without
    // rows there is no valid index range to announce.
    if (!_rows.empty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {TimeLabelRole});
}
