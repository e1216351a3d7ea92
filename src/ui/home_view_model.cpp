/*
 * Keeps a summary of the conversations (unread total, conversation count, initialized flag) and
 * signals only when a part of it differs. Provider changes are gathered into one queued `refresh`,
 * which re-reads everything; the offline state is not cached but asked of the connectivity service
 * each time.
 */
#include "ui/home_view_model.h"

#include "providers/irc_provider.h"
#include "services/connectivity_service.h"

#include <QPointer>

HomeViewModel::HomeViewModel(IrcProvider *irc, ConnectivityService *connectivity, QObject *parent)
    : QObject(parent)
    , _irc(irc)
    , _connectivity(connectivity)
{
    QObject::connect(_irc, &IrcProvider::changed, this, &HomeViewModel::_scheduleRefresh);
    QObject::connect(_connectivity, &ConnectivityService::isConnectedChanged, this,
                     &HomeViewModel::offlineChanged);
    // Fills the summary at once, so the first reader need not wait for a provider change.
    refresh();
}

bool HomeViewModel::offline() const
{
    return !_connectivity->isConnected();
}

bool HomeViewModel::initialized() const
{
    return _initialized;
}

HomeViewModel::Unread HomeViewModel::unreadOf(const QList<Conversation> &conversations)
{
    Unread unread;
    for (const Conversation &conversation : conversations) {
        unread.count += conversation.unreadCount();
        unread.any = unread.any || conversation.unreadCount() > 0;
    }
    return unread;
}

QString HomeViewModel::conversationsTextOf(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("No conversations yet");
    return count == 1 ? QStringLiteral("1 conversation")
                      : QString::number(count) + QStringLiteral(" conversations");
}

void HomeViewModel::retry()
{
    // The pointer is passed as a parameter, not captured: a coroutine keeps its parameters in its
    // frame, while captures would die with this temporary lambda at the first suspension.
    [](QPointer<ConnectivityService> connectivity) -> QCoro::Task<> {
        if (connectivity)
            co_await connectivity->checkConnectivity();
    }(_connectivity);
}

void HomeViewModel::refresh()
{
    // A run still queued would only repeat this read.
    _refreshSoon.cancel();
    const QList<Conversation> conversations = _irc->allConversations();
    const Unread unread = unreadOf(conversations);
    if (unread != _unread || conversations.size() != _conversationCount) {
        _unread = unread;
        _conversationCount = conversations.size();
        Q_EMIT unreadChanged();
    }
    if (_irc->isInitialized() != _initialized) {
        _initialized = _irc->isInitialized();
        Q_EMIT initializedChanged();
    }
}
