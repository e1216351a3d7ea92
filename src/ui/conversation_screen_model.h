#pragma once
// The Chats tab over the connection manager: its rows, search, empty state and join sheet.
// A message refreshes only its own row; anything else re-reads the whole list.

#include "ui/coalesced_call.h"
#include "ui/conversation_list_model.h"
#include "ui/conversation_search_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AppState;
class ChatMessage;
class IrcClient;
class IrcProvider;

class ConversationScreenModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY appChanged)
    Q_PROPERTY(ConversationListModel *conversations READ conversations CONSTANT)
    Q_PROPERTY(ConversationSearchModel *search READ search CONSTANT)
    Q_PROPERTY(bool initialized READ initialized NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(bool anyConnected READ anyConnected NOTIFY stateChanged)
    // [{id, name}] of the connected servers, in the configured order.
    Q_PROPERTY(QVariantList connectedServers READ connectedServers NOTIFY stateChanged)

public:
    explicit ConversationScreenModel(QObject *parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    ConversationListModel *conversations() const { return _list; }
    ConversationSearchModel *search() const { return _search; }
    bool initialized() const { return _initialized; }
    const QString &emptyText() const { return _emptyText; }
    bool anyConnected() const { return !_connectedServers.isEmpty(); }
    const QVariantList &connectedServers() const { return _connectedServers; }

    Q_INVOKABLE static bool canJoin(const QString &serverId, const QString &channelText);
    Q_INVOKABLE void join(const QString &serverId, const QString &channelText,
                          const QString &keyText);
    Q_INVOKABLE void leave(const QString &serverId, const QString &channel);
    Q_INVOKABLE void clearMessages(const QString &serverId, const QString &target);

    // Reads the manager now rather than at the next event-loop turn.
    void refresh();

Q_SIGNALS:
    void appChanged();
    void stateChanged();

private:
    IrcProvider *_irc() const;
    void _scheduleRefresh() { _refreshSoon.schedule(); }
    void _watch(IrcClient *client);
    void _onMessage(const ChatMessage &message);
    void _markDirty(const QString &serverId, const QString &target);
    QList<qint64> _shape() const;
    enum class Outcome { updated, unsettled, unknown };
    // unknown: the conversation is gone or new, so the whole list is read; unsettled: its
    // history is still loading, so it is read again next time.
    Outcome _refreshOne(const QString &serverId, const QString &target);
    void _refreshState();

    QPointer<AppState> _app;
    ConversationListModel *const _list;
    ConversationSearchModel *const _search;
    bool _complete = false;
    CoalescedCall _refreshSoon{this, [this] { refresh(); }};
    bool _initialized = false;
    QString _emptyText;
    QVariantList _connectedServers;
    QSet<IrcClient *> _watched;
    QList<qint64> _lastShape;
    // Conversations touched since the last refresh, by lower-cased "server:target".
    QHash<QString, std::pair<QString, QString>> _dirty;
    struct Pending
    {
        QString serverId;
        QString target;
        QString messageId;
    };
    // Query messages seen on the session but not yet kept by the manager, by key.
    QHash<QString, Pending> _pendingQueries;
    QTimer _dayTimer;
    QDate _day;
};
