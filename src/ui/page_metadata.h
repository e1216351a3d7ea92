#pragma once
// What a link card shows of a web page, read from the page's head.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

struct PageMetadata
{
    QString title;
    QString description;
    QUrl image;

    // A card needs a title or a description; an image alone is not enough.
    bool hasCard() const { return !title.isEmpty() || !description.isEmpty(); }
    bool operator==(const PageMetadata &) const = default;
};

namespace PageMetadataParser {

// Open Graph first, then Twitter cards, then <title> and <meta name="description">.
// Entities are decoded and blanks folded; the image is resolved against pageUrl (the URL
// after redirects) and kept only when it is http or https.
PageMetadata parse(QByteArrayView html, const QUrl &pageUrl);

// The head is over once "</head" or "<body" has been seen: nothing after it is needed.
// Both are searched without regard to case, from `from` onwards.
bool headEnded(QByteArrayView html, qsizetype from = 0);

} // namespace PageMetadataParser
