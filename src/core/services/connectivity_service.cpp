/*
 * Turns the feed's list of connection kinds into one flag and signals when it flips. _init reads
 * the current kinds and then subscribes; its reading, the feed's changes and checkConnectivity all
 * go through _updateConnectionStatus, which drops repeats. The flag starts true, so the first
 * answer is signalled only when offline.
 */
#include "services/connectivity_service.h"

#include "services/system_reachability_feed.h"

#include <algorithm>

ConnectivityService::ConnectivityService(QObject *parent)
    : ConnectivityService(std::make_unique<SystemReachabilityFeed>(), parent)
{
}

ConnectivityService::ConnectivityService(std::unique_ptr<ReachabilityFeed> feed, QObject *parent)
    : QObject(parent)
    , _feed(std::move(feed))
{
    // Queued, so that listeners connected right after construction hear the first answer.
    QMetaObject::invokeMethod(this, &ConnectivityService::_init, Qt::QueuedConnection);
}

QCoro::Task<bool> ConnectivityService::checkConnectivity()
{
    _updateConnectionStatus(_feed->currentKinds());
    co_return _isConnected;
}

void ConnectivityService::dispose()
{
    // Stops an _init still queued from subscribing after dispose.
    _disposed = true;
    disconnect(_subscription);
    disconnect(this, &ConnectivityService::isConnectedChanged, nullptr, nullptr);
}

void ConnectivityService::_init()
{
    if (_disposed)
        return;
    _updateConnectionStatus(_feed->currentKinds());
    _subscription = connect(_feed.get(), &ReachabilityFeed::kindsChanged, this,
                            &ConnectivityService::_updateConnectionStatus);
}

void ConnectivityService::_updateConnectionStatus(const QList<ConnectionKind> &kinds)
{
    // An empty list counts as offline, as does one holding only none.
    const bool connected = std::any_of(kinds.cbegin(), kinds.cend(), [](ConnectionKind kind) {
        return kind != ConnectionKind::none;
    });
    if (connected == _isConnected)
        return;
    _isConnected = connected;
    Q_EMIT isConnectedChanged(_isConnected);
}
