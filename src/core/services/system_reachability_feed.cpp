/*
 * Works out which kinds of network the machine is on. currentKinds() scans the interfaces on each
 * call, then lets the QNetworkInformation backend, if there is one, overrule or refine the result
 * in kindsFor(). The first call also tries to load the backend and connects its two change
 * signals; from then on either signal works the list out again and emits it, so nothing is emitted
 * before somebody has asked once.
 */
#include "services/system_reachability_feed.h"

#include <QHostAddress>

using Kind = ReachabilityFeed::ConnectionKind;

namespace {
Kind kindOfInterface(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return Kind::ethernet;
    case QNetworkInterface::Wifi:
    case QNetworkInterface::Ieee80216:
        return Kind::wifi;
    case QNetworkInterface::Virtual:
        return Kind::vpn;
    default:
        return Kind::other;
    }
}

bool isUsable(const QNetworkInterface &interface)
{
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack))
        return false;
    const auto entries = interface.addressEntries();
    return std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry &entry) {
        const QHostAddress ip = entry.ip();
        return !ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal();
    });
}
} // namespace

QList<Kind> SystemReachabilityFeed::currentKinds()
{
    const QNetworkInformation *backend = _backend();
    const QList<Kind> interfaceKinds = kindsOfInterfaces(QNetworkInterface::allInterfaces());
    if (!backend)
        return interfaceKinds;
    return kindsFor(backend->reachability(), backend->transportMedium(), interfaceKinds);
}

// A medium the backend names stands alone: Online over WiFi gives {wifi} even when the interfaces
// show {wifi, vpn}. With the medium unknown that list is returned whole.
QList<Kind> SystemReachabilityFeed::kindsFor(QNetworkInformation::Reachability reachability,
                                             QNetworkInformation::TransportMedium medium,
                                             const QList<Kind> &interfaceKinds)
{
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
    switch (reachability) {
    case Reachability::Disconnected:
        return {Kind::none};
    case Reachability::Unknown:
        return interfaceKinds;
    case Reachability::Local:
    case Reachability::Site:
    case Reachability::Online:
        break;
    }
    switch (medium) {
    case Medium::Ethernet:
        return {Kind::ethernet};
    case Medium::WiFi:
        return {Kind::wifi};
    case Medium::Cellular:
        return {Kind::mobile};
    case Medium::Bluetooth:
        return {Kind::bluetooth};
    case Medium::Unknown:
        break;
    }
    // The backend knows the network is there but not through what.
    if (interfaceKinds.contains(Kind::none) || interfaceKinds.isEmpty())
        return {Kind::other};
    return interfaceKinds;
}

// Kinds come in the order of their first interface, without repeats: two Ethernet cards and one
// Wifi give {ethernet, wifi}.
QList<Kind> SystemReachabilityFeed::kindsOfInterfaces(const QList<QNetworkInterface> &interfaces)
{
    QList<Kind> kinds;
    for (const QNetworkInterface &interface : interfaces) {
        if (!isUsable(interface))
            continue;
        const Kind kind = kindOfInterface(interface.type());
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    // Added to an empty list alone, so `none` never stands beside a real kind.
    if (kinds.isEmpty())
        kinds.append(Kind::none);
    return kinds;
}

QNetworkInformation *SystemReachabilityFeed::_backend()
{
    if (!_triedBackend) {
        // Set before the attempt, so a failed load is not repeated and the signals are connected
        // once, not on every call.
        _triedBackend = true;
        // The medium is not demanded, so a backend that reports it as Unknown may load; kindsFor()
        // then turns to the interfaces.
        if (QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability)) {
            QNetworkInformation *backend = QNetworkInformation::instance();
            connect(backend, &QNetworkInformation::reachabilityChanged, this,
                    &SystemReachabilityFeed::_emitCurrent);
            connect(backend, &QNetworkInformation::transportMediumChanged, this,
                    &SystemReachabilityFeed::_emitCurrent);
        }
    }
    return QNetworkInformation::instance();
}

void SystemReachabilityFeed::_emitCurrent()
{
    Q_EMIT kindsChanged(currentKinds());
}
