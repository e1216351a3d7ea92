/*
 * Turns a channel's message list into rows for the view, keeping them in step by small inserts and
 * removals where it can and by a full reset where it can't. sync compares the new list with the
 * ids held from the last one, drops what was trimmed in front and appends what is new. Older lines
 * read back on demand sit before these live rows, the first _historyCount of _rows, until they are
 * released. Values that are costly to work out are stored in each row by _rowOf, while grouping,
 * date separators and replies are read from neighbouring rows in data, so a change to one row must
 * also announce its neighbours.
 */
#include "chat_message_model.h"

#include "irc/irc_client.h"
#include "ui/chat_rules.h"
#include "ui/search_highlight.h"

#include <QDateTime>
#include <algorithm>

// Remembers the last local day asked for, with its bounds in milliseconds. Messages mostly come in
// time order, so a run of lines from one day costs a single date conversion.
qint64 LocalDayCache::dayOf(qint64 msecs)
{
    // The start belongs to the day and the end doesn't: a time exactly at the next midnight is
    // worked out anew.
    if (msecs >= _start && msecs < _end)
        return _day;
    const QDate date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).date();
    _day = date.toJulianDay();
    _start = date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    // Taken from the next day's own start rather than by adding 24 hours, as a day with a clock
    // change is 23 or 25 hours long.
    _end = date.addDays(1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    return _day;
}

ChatMessageModel::ChatMessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
    _midnight.setSingleShot(true);
    connect(&_midnight, &QTimer::timeout, this, [this] {
        // Set before the rows are announced, because a view may read the labels again at once and
        // they are made relative to _today.
        _today = QDate::currentDate();
        _rowsChanged({DateLabelRole});
        _scheduleMidnight();
    });
    _scheduleMidnight();
}

// Arms the single-shot timer for the next local midnight; its handler calls this again, which
// keeps the chain going from day to day.
void ChatMessageModel::_scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    _today = now.date();
    const QDateTime next = now.date().addDays(1).startOfDay();
    // One second past midnight, so an early timer doesn't find the old date. At 23:59:50 the wait
    // is 10000 + 1000 ms. It is never under a second, which rules out a busy loop.
    _midnight.start(std::chrono::milliseconds(std::max<qint64>(1000, now.msecsTo(next) + 1000)));
}

// Nick changes and quits go with joins and parts; mode, topic and error lines stay visible.
bool ChatMessageModel::isShownWithJoinPartOff(MessageType type)
{
    switch (type) {
    case MessageType::join:
    case MessageType::part:
    case MessageType::quit:
    case MessageType::nick:
        return false;
    default:
        return true;
    }
}

// The look also decides grouping: isBubbleRow compares with "bubble", and only such rows can share
// a group. A type not listed here becomes a bubble.
QString ChatMessageModel::lookOf(MessageType type)
{
    switch (type) {
    case MessageType::join:
    case MessageType::part:
    case MessageType::quit:
    case MessageType::nick:
    case MessageType::mode:
    case MessageType::topic:
    case MessageType::system:
        return QStringLiteral("system");
    case MessageType::error:
        return QStringLiteral("error");
    case MessageType::action:
        return QStringLiteral("action");
    default:
        return QStringLiteral("bubble");
    }
}

QString ChatMessageModel::systemText(const ChatMessage &message)
{
    const QString &sender = message.sender();
    const QString &content = message.content();
    // Adds the reason in brackets only when there is one: "ann quit (bye)", or just "ann quit".
    const auto reason = [&content] {
        return content.isEmpty() ? QString() : u" (" + content + u')';
    };
    switch (message.type()) {
    case MessageType::join:
        return sender + u" joined the channel";
    case MessageType::part:
        return sender + u" left the channel" + reason();
    case MessageType::quit:
        return sender + u" quit" + reason();
    case MessageType::nick:
        return sender + u" is now known as " + content;
    case MessageType::mode:
        return sender + u' ' + content;
    case MessageType::topic:
        // Both branches are made QString so that the conditional has one type even where + gives a
        // QStringBuilder expression.
        return content.isEmpty() ? QString(sender + u" cleared the topic")
                                 : QString(sender + u" changed the topic to " + content);
    default:
        return content;
    }
}

// Only a system line can carry an invitation, so the same tag on a chat line is ignored. The
// result is empty unless the name is one that can be joined.
QString ChatMessageModel::inviteChannel(const ChatMessage &message)
{
    if (message.type() != MessageType::system)
        return QString();
    const QString channel = message.tag(IrcClient::inviteChannelTag).value_or(QString());
    return IrcClient::isJoinableChannelName(channel) ? channel : QString();
}

static QString systemIcon(MessageType type)
{
    switch (type) {
    case MessageType::join:
        return QStringLiteral("login");
    case MessageType::part:
        return QStringLiteral("logout");
    case MessageType::quit:
        return QStringLiteral("close");
    case MessageType::nick:
        return QStringLiteral("edit");
    case MessageType::mode:
        return QStringLiteral("tune");
    case MessageType::topic:
        return QStringLiteral("title");
    default:
        return QStringLiteral("info_outline");
    }
}

bool ChatMessageModel::_passes(const ChatMessage &message) const
{
    return _showJoinPart || isShownWithJoinPartOff(message.type());
}

// Works out the time, day and highlight once, so that data can just return them while scrolling.
// The highlight depends on the nick and the words, so _rehighlight must renew it when either
// changes.
ChatMessageModel::Row ChatMessageModel::_rowOf(const ChatMessage &message, qint64 sequence)
{
    const qint64 msecs = message.timestamp().toMSecsSinceEpoch();
    return Row{message, msecs, _days.dayOf(msecs), sequence,
               ChatRules::isHighlighted(message.content(), _currentNick, _highlightWords)};
}

// Starts again from the whole list, which also throws away read-back history. A row's sequence is
// its place in the source list, hidden lines included: for chat, join, chat with joins hidden, the
// two rows get 0 and 2.
void ChatMessageModel::_rebuild(const QList<ChatMessage> &messages)
{
    beginResetModel();
    // Read before the fields are cleared, so that historyChanged is sent only if there was history
    // to lose.
    const bool hadHistory = _historyCount > 0 || _atHistoryStart;
    _historyCount = 0;
    _historyOldestId.clear();
    _atHistoryStart = false;
    ++_historyGeneration;
    _rows.clear();
    _sourceIds.clear();
    _sendingIds.clear();
    _sourceIds.reserve(messages.size());
    _firstSequence = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage &message = messages.at(i);
        _sourceIds.append(message.id());
        if (message.isPending())
            _sendingIds.insert(message.id());
        if (_passes(message))
            _rows.append(_rowOf(message, i));
    }
    endResetModel();
    Q_EMIT sourceCountChanged();
    if (hadHistory)
        Q_EMIT historyChanged();
}

// Expects the same list as last time, trimmed at the front and grown at the end. Held a b c d e
// and given c d e f: e is found at 2, so dropped = 5 - 1 - 2 = 2 and added = 4 - 1 - 2 = 1. Only
// the two ends are compared; anything that doesn't fit leads to a rebuild.
void ChatMessageModel::sync(const QList<ChatMessage> &messages)
{
    // Must come before the ids are compared. A message that was never sent has left the list, and
    // if it were still our newest id, the search below would fail and reset the view.
    if (!_sendingIds.isEmpty())
        _followSending(messages);
    const qsizetype count = messages.size();
    const qsizetype held = _sourceIds.size();
    if (held == 0 || count == 0) {
        if (held != count)
            _rebuild(messages);
        return;
    }
    // Our newest line, found from the end: new lines only ever come after it.
    const QString &newestId = _sourceIds.last();
    qsizetype newest = count - 1;
    while (newest >= 0 && messages.at(newest).id() != newestId)
        --newest;
    const qsizetype dropped = held - 1 - newest;
    // Rebuilds when our newest line is gone, when more lines stand before it than we hold (a
    // negative dropped), or when the first line isn't the one the trimming should have left.
    if (newest < 0 || dropped < 0 || messages.first().id() != _sourceIds.at(dropped)) {
        _rebuild(messages);
        return;
    }
    if (dropped > 0) {
        _sourceIds.remove(0, dropped);
        // Keeps _sourceIds[n] at sequence _firstSequence + n, which _removeRow relies on.
        _firstSequence += dropped;
        // Starts after the read-back rows, whose sequences are also below the limit. Hidden lines
        // have no row, so fewer rows than dropped may go.
        qsizetype gone = _historyCount;
        while (gone < _rows.size() && _rows.at(gone).sequence < _firstSequence)
            ++gone;
        gone -= _historyCount;
        if (gone > 0 && (_historyCount > 0 || _atHistoryStart)) {
            // The user reads further up: the lines stay, as read-back rows.
            _historyCount += gone;
            Q_EMIT historyChanged();
        } else if (gone > 0) {
            beginRemoveRows({}, 0, static_cast<int>(gone - 1));
            _rows.remove(0, gone);
            endRemoveRows();
            if (!_rows.isEmpty()) {
                const QModelIndex first = index(0);
                // The new first row has lost the one above it, so it now starts a group and shows
                // a date.
                Q_EMIT dataChanged(first, first,
                                   {IsFirstInGroupRole, ShowDateSeparatorRole, DateLabelRole});
            }
        }
    }
    const qsizetype added = count - 1 - newest;
    if (added > 0) {
        // Taken before the ids are appended. In the example above, 2 + 3 gives f the sequence 5,
        // the one after e.
        const qint64 nextSequence = _firstSequence + _sourceIds.size();
        QList<Row> rows;
        for (qsizetype i = newest + 1; i < count; ++i) {
            const ChatMessage &message = messages.at(i);
            _sourceIds.append(message.id());
            if (message.isPending())
                _sendingIds.insert(message.id());
            if (_passes(message))
                rows.append(_rowOf(message, nextSequence + (i - newest - 1)));
        }
        if (!rows.isEmpty()) {
            const int previousLast = static_cast<int>(_rows.size()) - 1;
            beginInsertRows({}, previousLast + 1, static_cast<int>(previousLast + rows.size()));
            _rows.append(std::move(rows));
            endInsertRows();
            if (previousLast >= 0) {
                const QModelIndex last = index(previousLast);
                // The former last row may now continue into the new one, so the end of its group
                // is read again.
                Q_EMIT dataChanged(last, last, {IsLastInGroupRole});
            }
        }
    }
    if (dropped != 0 || added != 0)
        Q_EMIT sourceCountChanged();
}

// Takes the older lines with the oldest first. historyChanged is sent even when nothing was added,
// since reachedStart may have changed.
void ChatMessageModel::prependHistory(const QList<ChatMessage> &older, bool reachedStart)
{
    // Set from the full list before filtering: a page made up of hidden joins adds no row, yet the
    // next request must still go further back.
    if (!older.isEmpty())
        _historyOldestId = older.first().id();
    QList<Row> rows;
    for (const ChatMessage &message : older) {
        // One below the first live line marks the row as outside the source list. These rows share
        // that number, so it doesn't order them.
        if (_passes(message))
            rows.append(_rowOf(message, _firstSequence - 1));
    }
    if (!rows.isEmpty()) {
        const int added = static_cast<int>(rows.size());
        beginInsertRows({}, 0, added - 1);
        // The live rows go behind the older ones in the new list, which then takes the place of
        // _rows, so the front is filled in one step rather than row by row.
        rows.append(std::move(_rows));
        _rows = std::move(rows);
        _historyCount += added;
        endInsertRows();
        if (added < _rows.size()) {
            const QModelIndex next = index(added);
            Q_EMIT dataChanged(next, next,
                               {IsFirstInGroupRole, ShowDateSeparatorRole, DateLabelRole});
        }
    }
    _atHistoryStart = reachedStart;
    Q_EMIT historyChanged();
}

void ChatMessageModel::reopenHistoryStart()
{
    if (!_atHistoryStart)
        return;
    _atHistoryStart = false;
    Q_EMIT historyChanged();
}

// Removes the read-back rows, and with them the live lines that sync kept as history after the
// source had dropped them. Does nothing when there is no trace of history.
void ChatMessageModel::releaseHistory()
{
    if (_historyCount == 0 && !_atHistoryStart && _historyOldestId.isEmpty())
        return;
    // Also raised by _rebuild, so the number changes whenever history is discarded.
    ++_historyGeneration;
    if (_historyCount > 0) {
        beginRemoveRows({}, 0, static_cast<int>(_historyCount - 1));
        _rows.remove(0, _historyCount);
        _historyCount = 0;
        endRemoveRows();
        if (!_rows.isEmpty()) {
            const QModelIndex first = index(0);
            Q_EMIT dataChanged(first, first,
                               {IsFirstInGroupRole, ShowDateSeparatorRole, DateLabelRole});
        }
    }
    _historyOldestId.clear();
    _atHistoryStart = false;
    Q_EMIT historyChanged();
}

// The line before which older ones are to be read: the oldest read back so far, or else the first
// of the source list, even if hidden. Empty when nothing is known.
QString ChatMessageModel::oldestKnownId() const
{
    if (!_historyOldestId.isEmpty())
        return _historyOldestId;
    return _sourceIds.isEmpty() ? QString() : _sourceIds.first();
}

// Follows messages that were shown before they went out. Each is still pending, now written, or
// gone from the list; the last two leave _sendingIds, and sync skips this work once the set is
// empty.
void ChatMessageModel::_followSending(const QList<ChatMessage> &messages)
{
    // Where each sending row's message is now, searched from the end.
    QHash<QString, qsizetype> found;
    // Stops as soon as all are found, usually near the end; one that has gone makes it search the
    // whole list.
    for (qsizetype i = messages.size() - 1; i >= 0 && found.size() < _sendingIds.size(); --i) {
        if (_sendingIds.contains(messages.at(i).id()))
            found.insert(messages.at(i).id(), i);
    }
    // Copied before the loop, which removes ids from the set as it goes.
    qsizetype left = _sendingIds.size();
    // Goes from the end upwards, so removing a row doesn't shift the ones still to be visited.
    for (int row = static_cast<int>(_rows.size()) - 1; row >= 0 && left > 0; --row) {
        const QString id = _rows.at(row).message.id();
        if (!_sendingIds.contains(id))
            continue;
        --left;
        const auto at = found.constFind(id);
        if (at == found.cend()) {
            // Not sent: the connection went before its turn.
            _sendingIds.remove(id);
            _removeRow(row);
            continue;
        }
        const ChatMessage &now = messages.at(*at);
        if (now.isPending())
            continue;
        // Written: its normal look, and the time it went out.
        _sendingIds.remove(id);
        // Keeps the sequence, because the message hasn't moved in the source list; time, day and
        // highlight are worked out again.
        _rows[row] = _rowOf(now, _rows.at(row).sequence);
        const int last = static_cast<int>(_rows.size()) - 1;
        // Names no roles, which means all of them. The neighbours are included because a new time
        // can join or split groups and move a date separator.
        Q_EMIT dataChanged(index(std::max(0, row - 1)), index(std::min(last, row + 1)));
    }
}

// For a live row only: its sequence less _firstSequence is its place in _sourceIds. With
// _firstSequence 10, a row of sequence 12 is the id at 2.
void ChatMessageModel::_removeRow(int row)
{
    const qint64 sequence = _rows.at(row).sequence;
    beginRemoveRows({}, row, row);
    _rows.remove(row);
    endRemoveRows();
    _sourceIds.remove(sequence - _firstSequence);
    // The ids behind have moved up by one, so the later rows follow; otherwise the next removal
    // would take the wrong id.
    for (qsizetype later = row; later < _rows.size(); ++later)
        --_rows[later].sequence;
    const int last = static_cast<int>(_rows.size()) - 1;
    if (last >= 0)
        Q_EMIT dataChanged(
            index(std::max(0, row - 1)), index(std::min(last, row)),
            {IsFirstInGroupRole, IsLastInGroupRole, ShowDateSeparatorRole, DateLabelRole});
    Q_EMIT sourceCountChanged();
}

// Needs the full message list, because hidden lines are not kept here as rows.
void ChatMessageModel::setShowJoinPart(bool show, const QList<ChatMessage> &messages)
{
    if (_showJoinPart == show)
        return;
    _showJoinPart = show;
    _rebuild(messages);
}

void ChatMessageModel::setCurrentNick(const QString &nick)
{
    if (_currentNick == nick)
        return;
    _currentNick = nick;
    _rehighlight();
    // Whether a reaction is the user's own is judged by the nick.
    if (!_reactions.isEmpty())
        _rowsChanged({ReactionsRole});
}

void ChatMessageModel::setHighlightWords(const QStringList &words)
{
    if (_highlightWords == words)
        return;
    _highlightWords = words;
    _rehighlight();
}

void ChatMessageModel::setTimestampFormat(const QString &pattern)
{
    if (_timestampFormat == pattern)
        return;
    _timestampFormat = pattern;
    _rowsChanged({TimeTextRole});
}

// Reads the stored messages again, so new words also apply to lines already shown, read-back ones
// included.
void ChatMessageModel::_rehighlight()
{
    for (Row &row : _rows)
        row.highlighted =
            ChatRules::isHighlighted(row.message.content(), _currentNick, _highlightWords);
    _rowsChanged({IsHighlightedRole});
}

void ChatMessageModel::_rowsChanged(const QList<int> &roles)
{
    if (!_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(_rows.size()) - 1), roles);
}

bool ChatMessageModel::isBubbleRow(MessageType type)
{
    return lookOf(type) == u"bubble";
}

// Two neighbouring rows are one group only when both are chat lines of one sender close in
// time: any other row between them ends the group, so the next line shows its sender again.
static bool sameGroup(const ChatMessageModel::Row &earlier, const ChatMessageModel::Row &later)
{
    return ChatMessageModel::isBubbleRow(earlier.message.type()) &&
        ChatMessageModel::isBubbleRow(later.message.type()) &&
        earlier.message.sender() == later.message.sender() &&
        !ChatRules::isGroupBreak(earlier.msecs, later.msecs);
}

bool ChatMessageModel::_isFirstInGroup(int row) const
{
    return row == 0 || !sameGroup(_rows.at(row - 1), _rows.at(row));
}

bool ChatMessageModel::_isLastInGroup(int row) const
{
    return row + 1 >= _rows.size() || !sameGroup(_rows.at(row), _rows.at(row + 1));
}

// Looks up the old row before the id is replaced, then announces both, so that the marker leaves
// one row and appears at the other. An id without a row gives -1 and is skipped.
void ChatMessageModel::setFirstUnreadId(const QString &id)
{
    if (_firstUnreadId == id)
        return;
    const int before = rowOf(_firstUnreadId);
    _firstUnreadId = id;
    for (const int row : {before, rowOf(id)}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {IsFirstUnreadRole});
    }
}

void ChatMessageModel::setFindTerms(const QStringList &terms, const QString &markColor)
{
    if (_findTerms == terms && _findColor == markColor)
        return;
    _findTerms = terms;
    _findColor = markColor;
    _rowsChanged({EmojiHtmlRole});
}

void ChatMessageModel::setAllReactions(const QHash<QString, MessageReactions> &reactions)
{
    if (_reactions.isEmpty() && reactions.isEmpty())
        return;
    // Replaces the whole set, so reactions missing from the new one disappear.
    _reactions = reactions;
    _rowsChanged({ReactionsRole});
}

void ChatMessageModel::setReactions(const QString &msgid, const MessageReactions &reactions)
{
    if (msgid.isEmpty())
        return;
    // An empty set is removed rather than stored, which keeps _reactions.isEmpty() useful as a
    // quick test.
    if (reactions.isEmpty())
        _reactions.remove(msgid);
    else
        _reactions.insert(msgid, reactions);
    // Doesn't stop at the first match, so that all rows with this msgid are announced.
    for (qsizetype row = _rows.size() - 1; row >= 0; --row) {
        if (_rows.at(row).message.tag(u"msgid") == msgid) {
            const QModelIndex at = index(static_cast<int>(row));
            Q_EMIT dataChanged(at, at, {ReactionsRole});
        }
    }
}

MessageReactions ChatMessageModel::reactionsOf(int row) const
{
    if (row < 0 || row >= _rows.size() || _reactions.isEmpty())
        return {};
    const std::optional<QString> msgid = _rows.at(row).message.tag(u"msgid");
    return msgid ? _reactions.value(*msgid) : MessageReactions();
}

// Matches the message's own id, not its msgid tag, and looks from the end, where the wanted line
// usually is.
int ChatMessageModel::rowOf(const QString &messageId) const
{
    if (messageId.isEmpty())
        return -1;
    for (qsizetype row = _rows.size() - 1; row >= 0; --row) {
        if (_rows.at(row).message.id() == messageId)
            return static_cast<int>(row);
    }
    return -1;
}

// Finds the row a reply answers by comparing its reply tag with the msgid of earlier rows, no
// further up than maxParentDistance. Gives -1 when the parent is hidden, not loaded or too far
// away, and the line then shows no quote.
int ChatMessageModel::_parentRow(int row) const
{
    const std::optional<QString> parent = _rows.at(row).message.tag(u"+draft/reply");
    // Needed for more than speed: two missing tags compare equal, so without it a plain line would
    // take an earlier line without a msgid as its parent.
    if (!parent)
        return -1;
    const int stop = std::max(0, row - maxParentDistance);
    for (int at = row - 1; at >= stop; --at) {
        if (_rows.at(at).message.tag(u"msgid") == parent)
            return at;
    }
    return -1;
}

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const Row &r = _rows.at(row);
    const ChatMessage &m = r.message;
    switch (role) {
    case Qt::DisplayRole:
    case ContentRole:
        return m.content();
    case MessageIdRole:
        return m.id();
    case SenderRole:
        return m.sender();
    case LookRole:
        return lookOf(m.type());
    case TypeRole:
        return messageTypeName(m.type());
    case IsOwnRole:
        return m.isOwnMessage();
    case IsFirstInGroupRole:
        return _isFirstInGroup(row);
    case IsLastInGroupRole:
        return _isLastInGroup(row);
    case ShowDateSeparatorRole:
        // The first row has nothing above it, so it always shows its date.
        return row == 0 || _rows.at(row - 1).day != r.day;
    case DateLabelRole:
        return ChatRules::dateLabel(QDate::fromJulianDay(r.day), _today);
    case NickColorRole:
        return ChatRules::nickColor(m.sender());
    case IsHighlightedRole:
        return r.highlighted;
    case TimeTextRole:
        return _formatter.format(r.msecs, _timestampFormat);
    case SystemTextRole:
        return systemText(m);
    case SystemIconRole:
        return systemIcon(m.type());
    case EmojiHtmlRole:
        // Marks replace the usual emoji text only on rows where a term is found; the others look
        // the same during a search.
        if (!_findTerms.isEmpty()) {
            const QString content = m.content();
            if (!SearchHighlight::matches(content, _findTerms).isEmpty())
                return SearchHighlight::richText(content, _findTerms, _findColor);
        }
        return ChatRules::emojiHtml(m.content());
    case IsFirstUnreadRole:
        return !_firstUnreadId.isEmpty() && m.id() == _firstUnreadId;
    case TimestampRole:
        // A double is what QML's numbers are, and it holds present-day milliseconds exactly.
        return static_cast<double>(r.msecs);
    case SendingRole:
        return m.isPending();
    case ReplySenderRole:
    case ReplyTextRole: {
        const int parent = _parentRow(row);
        if (parent < 0)
            return QString();
        const ChatMessage &p = _rows.at(parent).message;
        if (role == ReplySenderRole)
            return p.sender();
        // One line of it.
        QString text = p.content();
        // For "one\ntwo" this returns "one"; text without a line break is returned whole.
        const qsizetype cut = text.indexOf(u'\n');
        return cut < 0 ? text : text.first(cut);
    }
    case InviteChannelRole:
        return inviteChannel(m);
    case ReactionsRole: {
        QVariantList out;
        // Held here: the loop would outlive a temporary's list.
        const MessageReactions held = reactionsOf(row);
        for (const Reaction &reaction : held.reactions()) {
            // Nicks are compared without regard to case, and with no nick known yet no reaction
            // counts as the user's own.
            const bool mine = !_currentNick.isEmpty() &&
                reaction.nicks.contains(_currentNick, Qt::CaseInsensitive);
            out << QVariantMap{{QStringLiteral("emoji"), reaction.emoji},
                               {QStringLiteral("count"), static_cast<int>(reaction.nicks.size())},
                               {QStringLiteral("mine"), mine},
                               {QStringLiteral("nicks"), reaction.nicks}};
        }
        return out;
    }
    default:
        return {};
    }
}

// QML delegates bind to these names, so renaming one breaks them without a compile error here. A
// new role needs an entry both here and in data.
QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {SenderRole, "sender"},
        {ContentRole, "content"},
        {LookRole, "look"},
        {TypeRole, "type"},
        {IsOwnRole, "isOwn"},
        {IsFirstInGroupRole, "isFirstInGroup"},
        {IsLastInGroupRole, "isLastInGroup"},
        {ShowDateSeparatorRole, "showDateSeparator"},
        {DateLabelRole, "dateLabel"},
        {NickColorRole, "nickColor"},
        {IsHighlightedRole, "isHighlighted"},
        {TimeTextRole, "timeText"},
        {SystemTextRole, "systemText"},
        {SystemIconRole, "systemIcon"},
        {EmojiHtmlRole, "emojiHtml"},
        {IsFirstUnreadRole, "isFirstUnread"},
        {TimestampRole, "timestamp"},
        {SendingRole, "sending"},
        {ReplySenderRole, "replySender"},
        {ReplyTextRole, "replyText"},
        {InviteChannelRole, "inviteChannel"},
        {ReactionsRole, "reactions"},
    };
}
