#pragma once
// A server's details sheet: whether it has a session, the nick in use and the session's
#include "ui/coalesced_call.h"

// channels with their topics and member counts.

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class AppState;
class IrcProvider;

class ServerDetailsModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY inputsChanged)
    Q_PROPERTY(QString serverId READ serverId WRITE setServerId NOTIFY inputsChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY stateChanged)
    Q_PROPERTY(QString nick READ nick NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, TopicRole, UsersTextRole };

    struct ChannelRow
    {
        QString name;
        QString topic;
        qsizetype userCount = 0;
        bool operator==(const ChannelRow &) const = default;
    };

    explicit ServerDetailsModel(QObject *parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString &serverId() const { return _serverId; }
    void setServerId(const QString &serverId);
    bool hasSession() const { return _hasSession; }
    const QString &nick() const { return _nick; }
    int count() const { return int(_rows.size()); }

    // The same word for every count: 1 users.
    static QString usersText(qsizetype count) { return QString::number(count) + u" users"; }

    // Makes the channel rows these, in this order, with the fewest row changes.
    void sync(const QList<ChannelRow> &rows);
    // Makes the channel the active conversation, without waiting.
    Q_INVOKABLE void activate(const QString &channel);
    void refresh();

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    void _scheduleRefresh() { _refreshSoon.schedule(); }

    QPointer<AppState> _app;
    QString _serverId;
    QList<ChannelRow> _rows;
    bool _hasSession = false;
    QString _nick;
    bool _complete = false;
    CoalescedCall _refreshSoon{this, [this] { refresh(); }};
};
