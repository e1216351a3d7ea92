#pragma once
// The Ctrl+K switcher: every conversation of every server, matched loosely against what the
// user typed, those with unread lines first; and a channel typed in full that is not open
// yet, to join.

#include "models/conversation.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;

class QuickSwitcherModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY appChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1,
        NameRole,
        IsChannelRole,
        ServerNameRole,
        UnreadCountRole,
        HasMentionRole,
        // A channel to join rather than a conversation to open.
        IsJoinRole,
        TitleRole,
    };

    struct Candidate
    {
        QString serverId;
        QString serverName;
        QString name;
        bool isChannel = false;
        int unreadCount = 0;
        bool hasMention = false;
        bool isJoin = false;
    };

    explicit QuickSwitcherModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString &query() const { return _query; }
    void setQuery(const QString &query);

    // Re-reads the conversations (the switcher opens).
    Q_INVOKABLE void refresh();
    // Opens (or joins) the row: {serverId, target, isChannel}, empty for a bad row.
    Q_INVOKABLE QVariantMap activate(int row);

    // How well the query matches a name, ignoring case and leading "#": the whole name, its
    // start, a part of it, its letters in order; -1 when it does not.
    static int matchScore(const QString &name, const QString &query);
    // The rows for a query: matches, those with a mention, then unread, then the best
    // match first; then a channel to join on each connected server that lacks it.
    static QList<Candidate> rank(const QList<Candidate> &conversations, const QString &query,
                                 const QList<std::pair<QString, QString>> &connectedServers);

Q_SIGNALS:
    void appChanged();
    void queryChanged();
    void countChanged();

private:
    void _rebuild();

    QPointer<AppState> _app;
    QString _query;
    QList<Candidate> _all;
    QList<std::pair<QString, QString>> _connected; // id, name
    QList<Candidate> _rows;
};
