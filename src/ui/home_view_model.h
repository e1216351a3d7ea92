#pragma once
// The home screen's badge and offline banner.

#include "models/conversation.h"
#include "ui/coalesced_call.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class ConnectivityService;
class IrcProvider;

class HomeViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application root")
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadChanged)
    Q_PROPERTY(bool hasUnreadMessages READ hasUnreadMessages NOTIFY unreadChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY unreadChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)
    Q_PROPERTY(QString conversationsText READ conversationsText NOTIFY unreadChanged)

public:
    struct Unread
    {
        int count = 0;
        bool any = false;
        bool operator==(const Unread &) const = default;
    };

    HomeViewModel(IrcProvider *irc, ConnectivityService *connectivity, QObject *parent = nullptr);

    int unreadCount() const { return _unread.count; }
    bool hasUnreadMessages() const { return _unread.any; }
    // Shown only while there is something unread; no cap on the number.
    QString badgeText() const { return _unread.any ? QString::number(_unread.count) : QString(); }
    bool offline() const;
    bool initialized() const;
    QString conversationsText() const { return conversationsTextOf(_conversationCount); }

    // The sum over every conversation; mentions play no part.
    static Unread unreadOf(const QList<Conversation> &conversations);
    // What the conversations tab says until it lists them.
    static QString conversationsTextOf(qsizetype count);

    // Asks the connectivity service to look again.
    Q_INVOKABLE void retry();
    // Re-reads the conversations now (the provider's changes are otherwise taken once per
    // event-loop turn).
    void refresh();

Q_SIGNALS:
    void unreadChanged();
    void offlineChanged();
    void initializedChanged();

private:
    void _scheduleRefresh() { _refreshSoon.schedule(); }

    IrcProvider *const _irc;
    ConnectivityService *const _connectivity;
    Unread _unread;
    qsizetype _conversationCount = 0;
    bool _initialized = false;
    CoalescedCall _refreshSoon{this, [this] { refresh(); }};
};
