#pragma once
// Which kind of preview a URL in a chat message gets, and which URLs get one.

#include <QString>
#include <QStringList>
#include <optional>

namespace LinkPreviewRules {

enum class PreviewKind { Image, Video, Page };

inline constexpr int maxPreviewsPerMessage = 2;

// The URL, lower-cased, holds an image extension or an image host anywhere.
bool _isImageUrl(const QString &url);

// The URL, lower-cased, holds a video extension or a video link form anywhere.
bool _isVideoUrl(const QString &url);

// Images first, so a URL that looks like both is shown as an image.
PreviewKind previewKind(const QString &url);

// The YouTube thumbnail of a watch or short link, or none.
std::optional<QString> _getVideoThumbnail(const QString &url);

// The URL's host without a leading "www."; empty when the URL has no host.
QString _getVideoHost(const QString &url);

// The first two URLs of a message in order of appearance; none in compact mode.
QStringList previewUrls(const QStringList &urls, bool compactMode);

} // namespace LinkPreviewRules
