#pragma once
// The Chats tab's rows: one per conversation, most recent activity first. A message moves or
// updates its one row; conversations that come or go insert or remove theirs.

#include "models/conversation.h"
#include "ui/conversation_time_label.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

class ConversationListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversations screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1,
        NameRole,
        IsChannelRole,
        UnreadCountRole,
        HasMentionRole,
        TimeLabelRole,
        PreviewRole,
    };

    explicit ConversationListModel(QObject *parent = nullptr);
    ~ConversationListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_rows.size()); }

    // Makes the rows the given list, in its order, with the fewest row changes.
    void sync(const QList<Conversation> &conversations);
    // Brings one conversation's row up to date, moving it by its activity, or adds it.
    void update(const Conversation &conversation);
    bool contains(const QString &conversationId) const;
    QString nameAt(int row) const;

    // The clock the time labels read; the current time when unset.
    void setNow(const QDateTime &now);
    // Redraws the time labels (the day may have turned).
    void refreshTimeLabels();

Q_SIGNALS:
    void countChanged();

private:
    struct Row
    {
        QString id;
        QString serverId;
        QString name;
        bool isChannel = false;
        int unreadCount = 0;
        bool hasMention = false;
        qint64 activity = -1; // msecs since the epoch; -1 without activity
        QString preview;
    };

    static Row _rowOf(const Conversation &conversation);
    static QString _keyOf(const QString &id) { return id.toLower(); }
    // Whether a row with activity a sorts before one with activity b.
    static bool _ahead(qint64 a, qint64 b) { return a > b; }
    QList<int> _assign(Row &row, Row &&fresh);
    qsizetype _indexOf(const Row *row, qsizetype from = 0) const;
    void _insert(qsizetype at, Row &&row);
    void _removeAt(qsizetype at);
    void _place(qsizetype from);

    std::vector<std::unique_ptr<Row>> _rows;
    QHash<QString, Row *> _byKey; // by lower-cased conversation id
    QDateTime _now;
    mutable ConversationTimeLabel _timeLabel;
};
