/*
 * Decides which URLs, redirect statuses and destination addresses a fetch may use. IPv4 addresses
 * are checked against a table of refused blocks; IPv6 addresses must lie in the global unicast
 * range, and forms carrying an IPv4 address are judged by the IPv4 table instead. Whatever is not
 * recognised, including an empty address list, is refused.
 */
#include "ui/fetch_policy.h"

#include <QPair>

namespace FetchPolicy {

namespace {

constexpr quint32 ipv4(quint32 a, quint32 b, quint32 c, quint32 d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

struct Ipv4Block
{
    quint32 network;
    int prefix;
};

constexpr Ipv4Block nonPublicIpv4[] = {
    {ipv4(0, 0, 0, 0), 8}, // "this network"; 0.0.0.0 reaches the local host on Linux
    {ipv4(10, 0, 0, 0), 8},     {ipv4(100, 64, 0, 0), 10}, // carrier-grade NAT
    {ipv4(127, 0, 0, 0), 8},    {ipv4(169, 254, 0, 0), 16}, {ipv4(172, 16, 0, 0), 12},
    {ipv4(192, 0, 0, 0), 24},   {ipv4(192, 0, 2, 0), 24},   {ipv4(192, 88, 99, 0), 24},
    {ipv4(192, 168, 0, 0), 16}, {ipv4(198, 18, 0, 0), 15},  {ipv4(198, 51, 100, 0), 24},
    {ipv4(203, 0, 113, 0), 24}, {ipv4(224, 0, 0, 0), 4}, // multicast
    {ipv4(240, 0, 0, 0), 4}, // reserved, with the broadcast address
};

bool isPublicIpv4(quint32 address)
{
    for (const Ipv4Block &block : nonPublicIpv4) {
        const quint32 mask = ~quint32(0) << (32 - block.prefix);
        if ((address & mask) == block.network)
            return false;
    }
    return true;
}

quint32 ipv4At(const Q_IPV6ADDR &bytes, int offset)
{
    return (quint32(bytes[offset]) << 24) | (quint32(bytes[offset + 1]) << 16) |
        (quint32(bytes[offset + 2]) << 8) | quint32(bytes[offset + 3]);
}

bool inSubnet(const QHostAddress &address, const char *subnet)
{
    const QPair<QHostAddress, int> parsed = QHostAddress::parseSubnet(QLatin1StringView(subnet));
    return address.isInSubnet(parsed.first, parsed.second);
}

bool isPublicIpv6(const QHostAddress &address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // Forms that carry an IPv4 address are judged by that address.
    if (inSubnet(address, "::ffff:0:0/96") || inSubnet(address, "64:ff9b::/96"))
        return isPublicIpv4(ipv4At(bytes, 12));
    if (inSubnet(address, "2002::/16")) // 6to4
        return isPublicIpv4(ipv4At(bytes, 2));
    // Only 2000::/3 is allocated as global unicast; everything else (::, ::1, fc00::/7,
    // fe80::/10, ff00::/8, ...) is local or special.
    if (!inSubnet(address, "2000::/3"))
        return false;
    return !inSubnet(address, "2001::/23") // special-purpose: Teredo, benchmarking, ORCHID
        && !inSubnet(address, "2001:db8::/32"); // documentation
}

} // namespace

bool isAllowedScheme(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1StringView("http"), Qt::CaseInsensitive) == 0 ||
        scheme.compare(QLatin1StringView("https"), Qt::CaseInsensitive) == 0;
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isPublicAddress(const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return isPublicIpv4(address.toIPv4Address());
    case QAbstractSocket::IPv6Protocol:
        return isPublicIpv6(address);
    default:
        // Null and the dual-stack "any" address.
        return false;
    }
}

bool allAddressesPublic(const QList<QHostAddress> &addresses)
{
    // The loop would accept an empty list, so a name without addresses is refused here.
    if (addresses.isEmpty())
        return false;
    for (const QHostAddress &address : addresses) {
        if (!isPublicAddress(address))
            return false;
    }
    return true;
}

} // namespace FetchPolicy
