#pragma once
// The desktop sidebar's rows: each server, then its channels by name and its private
// conversations by last activity. A line updates its own row; a conversation or server that
// comes or goes re-reads the list and changes only the rows that differ.

#include "irc/irc_connection.h"
#include "ui/coalesced_call.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <vector>

class AppState;
class ChatMessage;
class IrcClient;
class IrcProvider;

class SidebarModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY appChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "server", "serverEntry", "channel" or "query"
        ServerIdRole,
        NameRole,
        IsChannelRole,
        UnreadCountRole,
        HasMentionRole,
        StatusColorRole,
        StatusLabelRole,
        ConnectedRole,
        CollapsedRole,
    };

    // serverEntry: the server's own conversation, under its row while a session exists.
    enum class Kind { server, serverEntry, channel, query };
    struct Row
    {
        Kind kind = Kind::server;
        QString serverId;
        QString name;
        int unreadCount = 0;
        bool hasMention = false;
        IrcConnectionState state = IrcConnectionState::disconnected;
        bool collapsed = false;
        qint64 activity = -1; // queries: msecs since the epoch, -1 without activity

        QString key() const;
        bool operator==(const Row &other) const = default;
    };

    explicit SidebarModel(QObject *parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_rows.size()); }
    const Row &rowAt(int row) const { return _rows[std::size_t(row)]; }

    // The rows in sidebar order for these servers (in configured order) and their sessions.
    static std::vector<Row> rowsOf(const IrcProvider &irc, const QSet<QString> &collapsed);
    // Makes the rows the given ones, with the fewest row changes.
    void sync(std::vector<Row> rows);
    // A line's work: one conversation row's unread state, one dataChanged when it changed.
    void updateConversation(int row, int unreadCount, bool hasMention);

    Q_INVOKABLE void setCollapsed(const QString &serverId, bool collapsed);
    Q_INVOKABLE void connectServer(const QString &serverId);
    Q_INVOKABLE void disconnectServer(const QString &serverId);
    // A channel is left, a private conversation closed.
    Q_INVOKABLE void leave(const QString &serverId, const QString &target);
    Q_INVOKABLE void clearMessages(const QString &serverId, const QString &target);
    // The row of a conversation, or -1.
    Q_INVOKABLE int rowOf(const QString &serverId, const QString &target) const;
    // The conversation step rows away from the given one in sidebar order ({serverId, target,
    // isChannel}), only those with unread lines when asked; empty at either end. From no
    // conversation, the first (or last) one.
    Q_INVOKABLE QVariantMap neighbour(const QString &serverId, const QString &target, int step,
                                      bool unreadOnly) const;
    Q_INVOKABLE QVariantMap conversationAt(int row) const;
    Q_INVOKABLE bool anyConnected() const;

    // Reads the manager now rather than at the next event-loop turn.
    void refresh();

Q_SIGNALS:
    void appChanged();
    void countChanged();

private:
    IrcProvider *_irc() const;
    void _watch(IrcClient *client);
    void _markDirty(const QString &serverId, const QString &target);
    QList<qint64> _shape() const;
    // Brings one conversation's row up to date; false when it is not where the list says.
    bool _refreshOne(const QString &serverId, const QString &target);
    void _assign(int at, Row &&fresh);

    QPointer<AppState> _app;
    bool _complete = false;
    std::vector<Row> _rows;
    QSet<QString> _collapsed;
    QSet<IrcClient *> _watched;
    QList<qint64> _lastShape;
    QHash<QString, std::pair<QString, QString>> _dirty; // by lower-cased "server:target"
    CoalescedCall _refreshSoon{this, [this] { refresh(); }};
};
