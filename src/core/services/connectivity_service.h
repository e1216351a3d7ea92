#pragma once
// Whether the device has any network connection at all, for the home screen's banner.

#include "services/reachability_feed.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

class ConnectivityService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    using ConnectionKind = ReachabilityFeed::ConnectionKind;

    // Follows the system's reachability.
    explicit ConnectivityService(QObject *parent = nullptr);
    // Follows the given feed.
    explicit ConnectivityService(std::unique_ptr<ReachabilityFeed> feed, QObject *parent = nullptr);

    bool isConnected() const { return _isConnected; }
    QCoro::Task<bool> checkConnectivity();
    void dispose();

Q_SIGNALS:
    void isConnectedChanged(bool isConnected);

private:
    void _init();
    void _updateConnectionStatus(const QList<ConnectionKind> &kinds);

    std::unique_ptr<ReachabilityFeed> _feed;
    QMetaObject::Connection _subscription;
    bool _isConnected = true;
    bool _disposed = false;
};
