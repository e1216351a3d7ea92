/*
 * Sorts chat URLs into image, video or page by plain substring tests on the lower-cased text, and
 * derives video thumbnails and host names. The rules keep no state and make no requests, so a
 * match says what a URL looks like, not what the server will send.
 */
#include "ui/link_preview_rules.h"

#include <QUrl>
#include <QUrlQuery>

namespace LinkPreviewRules {

namespace {

// Found at any position, not just at the end, so "photo.jpg?width=200" counts as an image. Entries
// in these tables must be lower case, because they are compared with lower-cased URLs.
constexpr QLatin1StringView imageExtensions[] = {
    QLatin1StringView(".jpg"), QLatin1StringView(".jpeg"), QLatin1StringView(".png"),
    QLatin1StringView(".gif"), QLatin1StringView(".webp"), QLatin1StringView(".bmp"),
};

constexpr QLatin1StringView imageHosts[] = {
    QLatin1StringView("i.imgur.com"),
    QLatin1StringView("i.redd.it"),
    QLatin1StringView("pbs.twimg.com"),
    QLatin1StringView("media.giphy.com"),
};

constexpr QLatin1StringView videoExtensions[] = {
    QLatin1StringView(".mp4"),
    QLatin1StringView(".webm"),
    QLatin1StringView(".mov"),
};

constexpr QLatin1StringView youtubeWatchForm("youtube.com/watch");
constexpr QLatin1StringView youtubeShortForm("youtu.be/");

constexpr QLatin1StringView videoForms[] = {
    youtubeWatchForm,
    youtubeShortForm,
    QLatin1StringView("vimeo.com/"),
    QLatin1StringView("twitch.tv/"),
};

template<std::size_t N> bool containsAny(const QString &text, const QLatin1StringView (&needles)[N])
{
    for (QLatin1StringView needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

// The id is pasted into a URL path, so anything beyond YouTube's id alphabet could steer the
// request elsewhere ("../", "?", "#"); such an id gives no thumbnail.
bool isPlausibleVideoId(const QString &id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (QChar c : id) {
        // Compared as ASCII ranges, because QChar's own letter and digit tests also accept
        // characters from other scripts.
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
            (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool _isImageUrl(const QString &url)
{
    const QString lower = url.toLower();
    return containsAny(lower, imageExtensions) || containsAny(lower, imageHosts);
}

bool _isVideoUrl(const QString &url)
{
    const QString lower = url.toLower();
    return containsAny(lower, videoExtensions) || containsAny(lower, videoForms);
}

PreviewKind previewKind(const QString &url)
{
    if (_isImageUrl(url))
        return PreviewKind::Image;
    if (_isVideoUrl(url))
        return PreviewKind::Video;
    return PreviewKind::Page;
}

// The link form is looked for in the lower-cased copy, but the id is taken from the original URL,
// because upper and lower case are distinct in YouTube ids.
std::optional<QString> _getVideoThumbnail(const QString &url)
{
    const QString lower = url.toLower();
    const QUrl parsed(url);
    QString id;
    if (lower.contains(youtubeWatchForm)) {
        id = QUrlQuery(parsed).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    } else if (lower.contains(youtubeShortForm)) {
        const QString path = parsed.path(QUrl::FullyDecoded);
        // The last path segment is the id: "/abc123" gives "abc123". A path that ends in a slash
        // gives an empty id and so no thumbnail.
        id = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    } else {
        return std::nullopt;
    }
    if (!isPlausibleVideoId(id))
        return std::nullopt;
    return QStringLiteral("https://img.youtube.com/vi/%1/hqdefault.jpg").arg(id);
}

QString _getVideoHost(const QString &url)
{
    QString host = QUrl(url).host();
    // Only a leading "www." is the web prefix; one inside a name is part of that name.
    if (host.startsWith(QLatin1StringView("www.")))
        host.remove(0, 4);
    return host;
}

QStringList previewUrls(const QStringList &urls, bool compactMode)
{
    if (compactMode)
        return {};
    // A list shorter than the maximum comes back whole.
    return urls.mid(0, maxPreviewsPerMessage);
}

} // namespace LinkPreviewRules
