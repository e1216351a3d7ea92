/*
 * Shows a channel list that may still be streaming in as a sorted and filtered list model. An
 * update from the client arms a frame timer, whose _sync() hands the latest snapshot to setRows();
 * that either resets the model or appends the new rows, merges them into the current order and
 * announces them as inserts. A row's id is its index in _rows and _pass and stays the same until a
 * reset. _orders holds all ids in ascending order for each sort key, and _shown holds the ids that
 * pass the filter, in the direction shown.
 */
#include "ui/channel_browser_model.h"

#include "irc/irc_client.h"

#include <algorithm>
#include <cstring>
#include <numeric>

ChannelBrowserModel::ChannelBrowserModel(QObject *parent)
    : QAbstractListModel(parent)
{
    _frameTimer.setSingleShot(true);
    connect(&_frameTimer, &QTimer::timeout, this, &ChannelBrowserModel::_sync);
}

int ChannelBrowserModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Views ask for the count from inside the insert signals of _publishInserts(). Until that is
    // done, the model consists of the first _splitPrevious old rows followed by the new rows from
    // _splitNextFrom on.
    if (_splitting)
        return _splitPrevious + int(_shown.size()) - _splitNextFrom;
    return int(_shown.size());
}

// Turns a view row into an id, the index into _rows. In the split state, rows from _splitPrevious
// on are shifted to where the new part begins.
int ChannelBrowserModel::_rowAt(int row) const
{
    if (!_splitting)
        return _shown[size_t(row)];
    return row < _splitPrevious ? _previous[size_t(row)]
                                : _shown[size_t(row - _splitPrevious + _splitNextFrom)];
}

QVariant ChannelBrowserModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows[size_t(_rowAt(index.row()))];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.entry->name();
    case UserCountRole:
        return row.entry->userCount();
    case TopicRole:
        return row.entry->topic();
    case JoinedRole:
        return _joined.contains(row.lowerName);
    // Both HTML roles give an empty string when their own text has no match, as for the name of a
    // row that passed by its topic.
    case NameHtmlRole:
        return highlightedHtml(row.entry->name(), row.lowerName, _search, _tint);
    case TopicHtmlRole:
        return highlightedHtml(row.entry->topic(), row.lowerTopic, _search, _tint);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelBrowserModel::roleNames() const
{
    return {
        {NameRole, "name"},     {UserCountRole, "userCount"}, {TopicRole, "topic"},
        {JoinedRole, "joined"}, {NameHtmlRole, "nameHtml"},   {TopicHtmlRole, "topicHtml"},
    };
}

void ChannelBrowserModel::setClient(IrcClient *client)
{
    // A null client passes this test when no subscription is live, even if _client is null
    // already, so that rows left over are still cleared.
    if (client == _client && (client || _subscription))
        return;
    disconnect(_subscription);
    _client = client;
    if (client)
        _subscription = connect(client, &IrcClient::channelListUpdates, this,
                                &ChannelBrowserModel::_scheduleSync);
    // The sync below is done at once, so a frame still pending from the former client is not
    // needed.
    _frameTimer.stop();
    _sync();
}

// Updates that arrive while the timer runs can be dropped, because _sync() reads the whole list as
// it is by then.
void ChannelBrowserModel::_scheduleSync()
{
    // Every 322 publishes a snapshot; the view takes at most one per frame.
    if (_frameTimer.isActive())
        return;
    // Before the first sync a full frame counts as elapsed, which gives a wait of 0. Later updates
    // wait for the rest of the frame, and the max() keeps a long pause from giving a negative
    // interval.
    const qint64 since = _sinceSync.isValid() ? _sinceSync.elapsed() : _frameMs;
    _frameTimer.start(int(std::max<qint64>(0, _frameMs - since)));
}

void ChannelBrowserModel::_sync()
{
    _sinceSync.restart();
    if (_client)
        setRows(_client->channelList(), _client->listInProgress());
    else
        setRows({}, false);
}

// Three cases: another or shorter list resets the model, a longer one is merged in, and the same
// size leaves the rows alone, though the end of the listing may still change inProgress. The first
// rows put into an empty model count as growth and arrive as one insert.
void ChannelBrowserModel::setRows(const ChannelListSnapshot &rows, bool inProgress)
{
    // Rows of one list never move, so the same first row means the same, grown list.
    const bool grown =
        rows.size() >= _snapshot.size() && (_snapshot.isEmpty() || &rows.at(0) == &_snapshot.at(0));
    // Compared before _inProgress and _snapshot are overwritten below.
    const bool countsChange = inProgress != _inProgress || rows.size() != _snapshot.size();
    _inProgress = inProgress;
    if (!grown) {
        beginResetModel();
        _rows.clear();
        _pass.clear();
        for (std::vector<int> &order : _orders)
            order.clear();
        _ordered.fill(false);
        // _snapshot is replaced before _appendRows(), which reads from it and keeps pointers to
        // its entries in the rows.
        _snapshot = rows;
        _appendRows(0);
        _sortOrder(_sort);
        _shown = _filteredOrder();
        endResetModel();
    } else if (rows.size() > _snapshot.size()) {
        const qsizetype from = _snapshot.size();
        _snapshot = rows;
        _appendRows(from);
        // Only the order shown follows a streaming list; the others are made again when asked
        // for, and kept while the list stands still.
        for (const SortOption key : {SortOption::name, SortOption::userCount, SortOption::topic}) {
            if (key != _sort)
                _ordered[size_t(key)] = false;
        }
        // The order of the current key holds every id below `from` here: it was merged on each
        // growth, or sorted in full by setSort() or a reset.
        _mergeNew(_orders[size_t(_sort)], int(from), _sort);
        _publishInserts(_filteredOrder());
    }
    if (countsChange)
        Q_EMIT countsChanged();
}

void ChannelBrowserModel::_appendRows(qsizetype from)
{
    // Growing by the vector's own steps: reserving the exact size would copy every row on
    // every frame of a streaming list.
    if (from == 0) {
        _rows.reserve(size_t(_snapshot.size()));
        _pass.reserve(size_t(_snapshot.size()));
    }
    for (qsizetype i = from; i < _snapshot.size(); ++i) {
        const ChannelListEntry &entry = _snapshot.at(i);
        Row row{&entry, entry.name().toLower(), entry.topic().toLower(), {}, {}};
        row.nameKey = {_prefix(row.lowerName, 0), _prefix(row.lowerName, 4)};
        row.topicKey = {_prefix(row.lowerTopic, 0), _prefix(row.lowerTopic, 4)};
        // Tested before the row is moved away; _pass and _rows must stay the same length, as both
        // are indexed by id.
        _pass.push_back(_passes(row));
        _rows.push_back(std::move(row));
    }
}

// For "#qt" from 0 the key is 0x0023007100740000, so it sorts before "#qtc"; from 4 it is 0, as no
// units are left.
quint64 ChannelBrowserModel::_prefix(const QString &text, qsizetype from)
{
    // Four UTF-16 units as one number that orders as they do, missing ones lowest.
    quint64 key = 0;
    for (qsizetype i = from; i < from + 4; ++i)
        key = (key << 16) | (i < text.size() ? text.at(i).unicode() : 0);
    return key;
}

// The needle must not be empty, since its front() is read; _passes() checks that first. Case is
// not folded here, so both texts must be lower-cased already.
bool ChannelBrowserModel::_contains(QStringView text, QStringView needle)
{
    // The first letter found by Qt's vectorised search, then the rest compared in place:
    // much faster than a general substring search on short texts.
    const qsizetype n = needle.size();
    const QChar first = needle.front();
    qsizetype from = 0;
    while (from + n <= text.size()) {
        const qsizetype at = text.indexOf(first, from);
        // A first letter too near the end rules out all later ones too, so the search can stop.
        if (at < 0 || at + n > text.size())
            return false;
        if (std::memcmp(text.data() + at + 1, needle.data() + 1, size_t(n - 1) * sizeof(QChar)) ==
            0)
            return true;
        // Moves on by one, not by the needle's length, because matches may overlap: "#linux" in
        // "##linux" fails at 0 and is found at 1.
        from = at + 1;
    }
    return false;
}

bool ChannelBrowserModel::_passes(const Row &row) const
{
    if (row.entry->userCount() < _minUsers)
        return false;
    return _search.isEmpty() || _contains(row.lowerName, _search) ||
        _contains(row.lowerTopic, _search);
}

// Must order rows exactly as the comparison in _sortOrder() does, because _mergeNew() searches by
// this one in orders made by that one.
bool ChannelBrowserModel::_less(int a, int b, SortOption key) const
{
    const Row &x = _rows[size_t(a)];
    const Row &y = _rows[size_t(b)];
    switch (key) {
    case SortOption::userCount:
        if (x.entry->userCount() != y.entry->userCount())
            return x.entry->userCount() < y.entry->userCount();
        break;
    case SortOption::name:
        if (x.nameKey[0] != y.nameKey[0])
            return x.nameKey[0] < y.nameKey[0];
        if (x.nameKey[1] != y.nameKey[1])
            return x.nameKey[1] < y.nameKey[1];
        if (const int c = x.lowerName.compare(y.lowerName))
            return c < 0;
        break;
    case SortOption::topic:
        if (x.topicKey[0] != y.topicKey[0])
            return x.topicKey[0] < y.topicKey[0];
        if (x.topicKey[1] != y.topicKey[1])
            return x.topicKey[1] < y.topicKey[1];
        if (const int c = x.lowerTopic.compare(y.lowerTopic))
            return c < 0;
        break;
    }
    // Equal rows keep the order of arrival; no two ids compare equal, so the result is always
    // definite.
    return a < b;
}

void ChannelBrowserModel::_sortOrder(SortOption key)
{
    // Sorting compact keys touches far less memory than comparing rows through pointers;
    // only rows whose first eight letters agree compare their texts, read in place.
    struct Key
    {
        quint64 high;
        quint64 low;
        QStringView text;
        int id;
    };
    std::vector<Key> keys(_rows.size());
    for (size_t i = 0; i < _rows.size(); ++i) {
        const Row &row = _rows[i];
        switch (key) {
        case SortOption::userCount:
            // Adding 2^32 keeps negative counts in order once unsigned: -1 becomes 4294967295,
            // just below 0 at 4294967296.
            keys[i] = {quint64(qint64(row.entry->userCount()) + (qint64(1) << 32)), 0, {}, int(i)};
            break;
        case SortOption::name:
            keys[i] = {row.nameKey[0], row.nameKey[1], row.lowerName, int(i)};
            break;
        case SortOption::topic:
            keys[i] = {row.topicKey[0], row.topicKey[1], row.lowerTopic, int(i)};
            break;
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        // The first eight units agree here, so two longer texts differ in their tails, if at all.
        // If one has eight units or fewer, it is the beginning of the other and the shorter goes
        // first. For user counts both texts are empty and the id decides.
        if (a.text.size() > 8 && b.text.size() > 8) {
            if (const int c = a.text.mid(8).compare(b.text.mid(8)))
                return c < 0;
        } else if (a.text.size() != b.text.size()) {
            return a.text.size() < b.text.size();
        }
        return a.id < b.id;
    });
    std::vector<int> &order = _orders[size_t(key)];
    order.resize(_rows.size());
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].id;
    _ordered[size_t(key)] = true;
}

// `order` must be sorted by `key` and hold the ids below `from`, and the new rows must be in _rows
// already. With 0 "#z" and 1 "#b" ordered as {1, 0}, a new 2 "#c" gives {1, 2, 0}.
void ChannelBrowserModel::_mergeNew(std::vector<int> &order, int from, SortOption key) const
{
    // A frame brings few rows against many: each finds its place by binary search, and the
    // order is copied once, without comparing every row.
    const auto less = [this, key](int a, int b) { return _less(a, b, key); };
    std::vector<int> added(_rows.size() - size_t(from));
    std::iota(added.begin(), added.end(), from);
    std::sort(added.begin(), added.end(), less);
    std::vector<int> merged;
    merged.reserve(order.size() + added.size());
    auto next = order.begin();
    for (const int id : added) {
        // The new ids are sorted too, so none can belong before the place of the last one and the
        // search starts there.
        const auto at = std::upper_bound(next, order.end(), id, less);
        merged.insert(merged.end(), next, at);
        merged.push_back(id);
        next = at;
    }
    merged.insert(merged.end(), next, order.end());
    order = std::move(merged);
}

std::vector<int> ChannelBrowserModel::_filteredOrder() const
{
    const std::vector<int> &order = _orders[size_t(_sort)];
    std::vector<int> shown;
    shown.reserve(order.size());
    // Orders are stored ascending; reading one backwards gives the descending view without a sort,
    // with ties reversed as well.
    if (_ascending) {
        for (const int id : order)
            if (_pass[size_t(id)])
                shown.push_back(id);
    } else {
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (_pass[size_t(*it)])
                shown.push_back(*it);
    }
    return shown;
}

void ChannelBrowserModel::_publishInserts(std::vector<int> next)
{
    // The rows shown before are a subsequence of next: find the runs of new rows.
    struct Run
    {
        int at;
        int length;
    };
    std::vector<Run> runs;
    size_t old = 0;
    for (size_t i = 0; i < next.size(); ++i) {
        // Walks both lists in step: an id equal to the next old one is an old row, and any other
        // is new and extends the last run or starts one.
        if (old < _shown.size() && _shown[old] == next[i]) {
            ++old;
        } else if (!runs.empty() && size_t(runs.back().at + runs.back().length) == i) {
            ++runs.back().length;
        } else {
            runs.push_back({int(i), 1});
        }
    }
    Q_ASSERT(old == _shown.size());
    if (runs.empty())
        return;
    if (runs.size() > size_t(_maxInsertRuns)) {
        // A burst scattered all over the view: one reset costs the view less than many inserts.
        beginResetModel();
        _shown = std::move(next);
        endResetModel();
        return;
    }
    // Last run first: the rows before a run are still the old ones, those after it final.
    _previous = std::move(_shown);
    _shown = std::move(next);
    _splitting = true;
    // Counts the new rows of the runs still to be announced, which is how far a run's final
    // position lies beyond its place among the old rows. With {A, B} becoming {X, A, Y, Z, B} it
    // starts at 3; the run Y, Z at 2 leaves 1, so it is inserted at row 1, and X then at row 0.
    int insertedBefore = int(_shown.size() - _previous.size());
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        insertedBefore -= run->length;
        const int at = run->at - insertedBefore;
        _splitPrevious = at;
        // Before the insert the new part starts behind the run, so the count still lacks it: for
        // Y, Z that is 1 + 5 - 4 = 2 rows.
        _splitNextFrom = run->at + run->length;
        beginInsertRows({}, at, at + run->length - 1);
        // Lets the run in between the two signals: the count becomes 1 + 5 - 2 = 4, as announced.
        _splitNextFrom = run->at;
        endInsertRows();
    }
    _splitting = false;
    _previous.clear();
}

void ChannelBrowserModel::setSearchText(const QString &text)
{
    const QString lower = text.toLower();
    if (lower == _search)
        return;
    // Typing on narrows: a row that did not contain the old text cannot contain the new one.
    const bool narrowing = lower.contains(_search);
    _search = lower;
    beginResetModel();
    if (narrowing) {
        std::vector<int> shown;
        shown.reserve(_shown.size());
        for (const int id : _shown) {
            const bool ok = _passes(_rows[size_t(id)]);
            _pass[size_t(id)] = ok;
            if (ok)
                shown.push_back(id);
        }
        _shown = std::move(shown);
    } else {
        _refilter();
    }
    endResetModel();
    Q_EMIT countsChanged();
}

void ChannelBrowserModel::setMinUsers(int minimum)
{
    if (minimum == _minUsers)
        return;
    _minUsers = minimum;
    beginResetModel();
    _refilter();
    endResetModel();
    Q_EMIT countsChanged();
}

// Replaces _shown without telling the views, so callers wrap it in a model reset.
void ChannelBrowserModel::_refilter()
{
    for (size_t i = 0; i < _rows.size(); ++i)
        _pass[i] = _passes(_rows[i]);
    _shown = _filteredOrder();
}

void ChannelBrowserModel::setSort(SortOption option, bool ascending)
{
    if (option == _sort && ascending == _ascending)
        return;
    _sort = option;
    _ascending = ascending;
    // Sorts if the list has grown since this key was last in use; a change of direction alone can
    // reuse the order.
    if (!_ordered[size_t(option)])
        _sortOrder(option);
    // The same rows in another order: the view keeps its place.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are carried over by id: their rows are turned into ids while _shown is
    // still the old order, then looked up in the new one.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> ids;
    ids.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        ids.push_back(_shown[size_t(index.row())]);
    _shown = _filteredOrder();
    if (!before.isEmpty()) {
        // The inverse of _shown, with -1 for hidden rows. The filter has not changed, so each id
        // collected above is shown again and has a position.
        std::vector<int> position(_rows.size(), -1);
        for (size_t i = 0; i < _shown.size(); ++i)
            position[size_t(_shown[i])] = int(i);
        QModelIndexList after;
        after.reserve(before.size());
        for (size_t i = 0; i < ids.size(); ++i)
            after.append(index(position[size_t(ids[i])], before[qsizetype(i)].column()));
        changePersistentIndexList(before, after);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ChannelBrowserModel::setJoined(QSet<QString> lowerNames)
{
    if (lowerNames == _joined)
        return;
    _joined = std::move(lowerNames);
    // An empty model has no last row to name in the signal.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {JoinedRole});
}

void ChannelBrowserModel::setHighlightColor(const QColor &color)
{
    if (color == _tint)
        return;
    _tint = color;
    // Without a search nothing is highlighted, so a new colour changes no row.
    if (!_search.isEmpty() && rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {NameHtmlRole, TopicHtmlRole});
}

// Finds the first occurrence alone: "qt" in "#qt-quick" gives start 1 and length 2.
ChannelBrowserModel::Span ChannelBrowserModel::highlightSpan(const QString &lowerText,
                                                             const QString &lowerSearch)
{
    if (lowerSearch.isEmpty())
        return {};
    const qsizetype at = lowerText.indexOf(lowerSearch);
    if (at < 0)
        return {};
    return {at, lowerSearch.size()};
}

QString ChannelBrowserModel::highlightedHtml(const QString &text, const QString &lowerText,
                                             const QString &lowerSearch, const QColor &tint)
{
    const Span span = highlightSpan(lowerText, lowerSearch);
    // Lower-casing can change a text's length; then its offsets do not fit the text shown.
    if (span.start < 0 || lowerText.size() != text.size())
        return {};
    // The text is cut first and each piece escaped after, because the span counts unescaped
    // characters: an "&" before the match would become five and shift it.
    return u"<span style=\"white-space:pre-wrap\">" + text.left(span.start).toHtmlEscaped() +
        u"<b><span style=\"background-color:" + tint.name() + u"\">" +
        text.mid(span.start, span.length).toHtmlEscaped() + u"</span></b>" +
        text.mid(span.start + span.length).toHtmlEscaped() + u"</span>";
}
