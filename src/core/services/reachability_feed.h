#pragma once
// The source of network reachability: the connection kinds available now, and their changes.

#include <QList>
#include <QObject>

class ReachabilityFeed : public QObject
{
    Q_OBJECT
public:
    enum class ConnectionKind { wifi, ethernet, mobile, vpn, bluetooth, other, none };
    Q_ENUM(ConnectionKind)

    using QObject::QObject;

    // The kinds available now; only `none` when there is no network.
    virtual QList<ConnectionKind> currentKinds() = 0;

Q_SIGNALS:
    void kindsChanged(const QList<ReachabilityFeed::ConnectionKind> &kinds);
};
