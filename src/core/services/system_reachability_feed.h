#pragma once
// Reachability from QNetworkInformation, or from the network interfaces when no backend loads.

#include "services/reachability_feed.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

class SystemReachabilityFeed : public ReachabilityFeed
{
    Q_OBJECT
public:
    using ReachabilityFeed::ReachabilityFeed;

    QList<ConnectionKind> currentKinds() override;

    // The kinds for a backend's state; `interfaceKinds` names the kinds when the backend
    // cannot tell the medium, or the reachability at all.
    static QList<ConnectionKind> kindsFor(QNetworkInformation::Reachability reachability,
                                          QNetworkInformation::TransportMedium medium,
                                          const QList<ConnectionKind> &interfaceKinds);
    // The kinds of the usable interfaces: up, running, not loopback, with an address that is
    // not link-local; only `none` when there is no such interface.
    static QList<ConnectionKind> kindsOfInterfaces(const QList<QNetworkInterface> &interfaces);

private:
    QNetworkInformation *_backend();
    void _emitCurrent();

    bool _triedBackend = false;
};
