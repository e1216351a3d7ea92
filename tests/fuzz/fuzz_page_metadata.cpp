// Reads arbitrary bytes as a web page's head, as a link card does with what a stranger's link
// serves: it must end, quickly, and any image it names must be an absolute web URL.

#include "ui/page_metadata.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView page(reinterpret_cast<const char *>(data), qsizetype(size));
    const PageMetadata metadata =
        PageMetadataParser::parse(page, QUrl(QStringLiteral("https://example.org/a/page.html")));
    if (!metadata.image.isEmpty() && metadata.image.scheme() != u"http" &&
        metadata.image.scheme() != u"https") {
        std::fprintf(stderr, "image with scheme %s\n", qPrintable(metadata.image.scheme()));
        std::abort();
    }
    for (qsizetype from = 0; from <= page.size(); from += 7)
        (void)PageMetadataParser::headEnded(page, from - 6);
    return 0;
}
