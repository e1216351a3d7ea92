#pragma once
// The Servers tab's cards: one row per configured server with its address, chips and
// connection state; a state change is one row's dataChanged.

#include "irc/irc_connection.h"
#include "models/server_config.h"
#include "ui/coalesced_call.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class AppState;
class IrcProvider;

class ServerListModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY appChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)

public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1,
        NameRole,
        AddressRole,
        UseSslRole,
        HasSaslRole,
        StatusLabelRole,
        StatusColorRole,
        ConnectedRole,
        // "connect", "disconnect" or "busy".
        ButtonRole,
        // The server's STS policy keeps it on TLS whatever its configuration says.
        TlsRequiredRole,
    };
    enum class Button { connect, disconnect, busy };

    explicit ServerListModel(QObject *parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_rows.size()); }
    bool initialized() const { return _initialized; }

    static QString statusLabel(IrcConnectionState state);
    static QColor statusColor(IrcConnectionState state);
    static Button buttonOf(IrcConnectionState state);
    static QString addressOf(const ServerConfig &config);

    Q_INVOKABLE void connectServer(const QString &serverId);
    Q_INVOKABLE void disconnectServer(const QString &serverId);
    // Double-click: connects a disconnected server, disconnects a connected one.
    Q_INVOKABLE void toggleConnection(const QString &serverId);
    Q_INVOKABLE void remove(const QString &serverId);
    // The server is connecting or connected (as the rows last showed it).
    Q_INVOKABLE bool isStarted(const QString &serverId) const;

    // Makes the rows these servers and states, with the fewest row changes.
    void sync(const QList<ServerConfig> &servers, const QList<IrcConnectionState> &states,
              const QSet<QString> &tlsRequired = {});
    void refresh();

Q_SIGNALS:
    void appChanged();
    void countChanged();
    void initializedChanged();

private:
    struct Row
    {
        ServerConfig config;
        IrcConnectionState state = IrcConnectionState::disconnected;
        bool tlsRequired = false;
    };
    static QList<int> _changedRoles(const Row &before, const Row &after);
    IrcProvider *_irc() const;
    void _scheduleRefresh() { _refreshSoon.schedule(); }

    QPointer<AppState> _app;
    QList<Row> _rows;
    bool _complete = false;
    CoalescedCall _refreshSoon{this, [this] { refresh(); }};
    bool _initialized = false;
};
