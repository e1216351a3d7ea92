#pragma once
// What a link preview may fetch: schemes, destination addresses and size and time limits.

#include <QHostAddress>
#include <QList>
#include <QUrl>
#include <chrono>

namespace FetchPolicy {

inline constexpr int maxRedirects = 5;
inline constexpr qint64 maxHtmlBytes = 1024 * 1024;
inline constexpr qint64 maxImageBytes = 10 * 1024 * 1024;
inline constexpr std::chrono::seconds timeout{10};
inline constexpr int maxInFlight = 4;
// For QImageReader::setAllocationLimit: a small file that decodes to a huge bitmap fails.
inline constexpr int imageAllocationLimitMb = 64;
inline constexpr std::chrono::hours metadataMaxAge{24 * 7};
inline constexpr char userAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.3";

// A valid URL with the scheme http or https.
bool isAllowedScheme(const QUrl &url);

// 301, 302, 303, 307 and 308 are followed; any other status ends the fetch.
bool isRedirectStatus(int status);

// Globally routed unicast only: never loopback, private, shared, link-local, unique-local,
// multicast, broadcast, reserved or documentation ranges, also not inside IPv6 forms that
// carry an IPv4 address.
bool isPublicAddress(const QHostAddress &address);

// At least one address, and every one of them public: a name with one private answer is refused.
bool allAddressesPublic(const QList<QHostAddress> &addresses);

} // namespace FetchPolicy
