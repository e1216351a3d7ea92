#pragma once
// The rows of one open conversation: its messages, oldest first, kept in step with the
// connection manager by small inserts and removals, with grouping and date separators.

#include "models/message.h"
#include "models/message_reactions.h"
#include "ui/timestamp_formatter.h"

#include <QAbstractListModel>
#include <QDate>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// Local calendar days of UTC times; remembers the last day's bounds so most lookups are two
// comparisons instead of a time-zone conversion.
class LocalDayCache
{
public:
    qint64 dayOf(qint64 msecsSinceEpoch);

private:
    qint64 _start = 1;
    qint64 _end = 0;
    qint64 _day = 0;
};

class ChatMessageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat screen's view-model")
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY sourceCountChanged)
    // Rows in front read back from the store for the view, and whether they reach the first
    // stored line.
    Q_PROPERTY(int historyCount READ historyCount NOTIFY historyChanged)
    Q_PROPERTY(bool atHistoryStart READ atHistoryStart NOTIFY historyChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        SenderRole,
        ContentRole,
        LookRole,
        TypeRole,
        IsOwnRole,
        IsFirstInGroupRole,
        IsLastInGroupRole,
        ShowDateSeparatorRole,
        DateLabelRole,
        NickColorRole,
        IsHighlightedRole,
        TimeTextRole,
        SystemTextRole,
        SystemIconRole,
        EmojiHtmlRole,
        IsFirstUnreadRole,
        TimestampRole,
        // The user's own line still waiting in the send queue (shown muted until written).
        SendingRole,
        // The line this one answers, when a row holds it: its sender and its text.
        ReplySenderRole,
        ReplyTextRole,
        // The channel an invitation to the user offers to join; empty for other lines.
        InviteChannelRole,
        // The reactions to the line, in the order they first came: a list of {emoji, count,
        // mine, nicks}.
        ReactionsRole,
    };

    explicit ChatMessageModel(QObject *parent = nullptr);

    // Brings the rows in line with the conversation's messages, oldest first. Lines added at
    // the end and lines dropped from the front become row inserts and removals, an own line
    // written since a change of its row, one not sent a removal; anything else (a clear,
    // history loaded in front) is one reset.
    void sync(const QList<ChatMessage> &messages);

    // Rebuilds from the messages, since hidden lines are not held.
    void setShowJoinPart(bool show, const QList<ChatMessage> &messages);
    bool showJoinPart() const { return _showJoinPart; }
    void setCurrentNick(const QString &nick);
    void setHighlightWords(const QStringList &words);
    void setTimestampFormat(const QString &pattern);
    // The line the "New messages" divider stands above; empty for none.
    void setFirstUnreadId(const QString &id);
    const QString &firstUnreadId() const { return _firstUnreadId; }
    // The reactions to the lines, by the lines' msgids; a line not held keeps its reactions
    // for when it is read back.
    void setAllReactions(const QHash<QString, MessageReactions> &reactions);
    void setReactions(const QString &msgid, const MessageReactions &reactions);
    MessageReactions reactionsOf(int row) const;
    // Words to mark in the rows (the find bar's), on the given background; empty for none.
    void setFindTerms(const QStringList &terms, const QString &markColor);
    // The row of a message, or -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QString &messageId) const;

    // Older lines read back from the store, put in front of the rows. Lines the conversation
    // drops from its front meanwhile stay, as read-back rows.
    void prependHistory(const QList<ChatMessage> &older, bool reachedStart);
    // Drops the read-back rows, as when the user returns to the end.
    void releaseHistory();
    int historyCount() const { return static_cast<int>(_historyCount); }
    bool atHistoryStart() const { return _atHistoryStart; }
    // Older lines were stored after the start was reached: reading on finds them.
    void reopenHistoryStart();
    // The oldest line the rows know of (also one the filter hides): the key of the next older
    // page. Empty when there is none.
    QString oldestKnownId() const;
    // Changes whenever the rows are rebuilt or the history dropped, so that a page read for
    // older rows is not put in front of newer ones.
    int historyGeneration() const { return _historyGeneration; }

    // The messages held before the join/part filter.
    int sourceCount() const { return static_cast<int>(_sourceIds.size()); }
    const ChatMessage &messageAt(int row) const { return _rows.at(row).message; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static bool isShownWithJoinPartOff(MessageType type);
    // "bubble", "action", "system" or "error".
    static QString lookOf(MessageType type);
    static QString systemText(const ChatMessage &message);
    // The channel the line's Join action joins: only a name a JOIN can carry as it is, since
    // the tag may come from a stored file.
    static QString inviteChannel(const ChatMessage &message);
    // Whether the row is drawn as a chat bubble; every other row stands between groups.
    static bool isBubbleRow(MessageType type);

Q_SIGNALS:
    void sourceCountChanged();
    void historyChanged();

public:
    struct Row
    {
        ChatMessage message;
        qint64 msecs = 0;
        qint64 day = 0;
        qint64 sequence = 0; // position in the conversation since the model began
        bool highlighted = false;
    };

private:
    void _rebuild(const QList<ChatMessage> &messages);
    // Follows the rows of own lines that were waiting to be sent.
    void _followSending(const QList<ChatMessage> &messages);
    void _removeRow(int row);
    Row _rowOf(const ChatMessage &message, qint64 sequence);
    bool _passes(const ChatMessage &message) const;
    bool _isFirstInGroup(int row) const;
    bool _isLastInGroup(int row) const;
    void _rowsChanged(const QList<int> &roles);
    void _scheduleMidnight();
    void _rehighlight();
    // The row of the line that row answers (by the server's msgid), or -1.
    int _parentRow(int row) const;
    static constexpr int maxParentDistance = 5000;

    QList<Row> _rows;
    QList<QString> _sourceIds;
    // Ids of the rows still sending: the newest few, if any.
    QSet<QString> _sendingIds;
    qint64 _firstSequence = 0;
    qsizetype _historyCount = 0;
    QString _historyOldestId;
    bool _atHistoryStart = false;
    int _historyGeneration = 0;
    bool _showJoinPart = true;
    QString _currentNick;
    QStringList _highlightWords;
    QDate _today;
    QString _timestampFormat = QStringLiteral("HH:mm");
    QString _firstUnreadId;
    QHash<QString, MessageReactions> _reactions;
    QStringList _findTerms;
    QString _findColor;
    LocalDayCache _days;
    QTimer _midnight;
    mutable TimestampFormatter _formatter;
};

Q_DECLARE_TYPEINFO(ChatMessageModel::Row, Q_RELOCATABLE_TYPE);
