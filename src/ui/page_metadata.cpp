/*
 * Pulls a title, a description and an image address out of raw page bytes. parse first cuts the
 * bytes to what parsablePart keeps, converts that to UTF-8 and lets Gumbo build a tree; collect
 * then walks the tree and fills one Found with the first usable value from each source. The choice
 * between sources falls only after the walk, so the order of tags in the page does not decide it.
 * headEnded works apart from this, on raw bytes, and nothing is kept between calls.
 */
#include "ui/page_metadata.h"

#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <gumbo.h>
#include <memory>

namespace PageMetadataParser {

namespace {

// One slot per source, since a Twitter title may come before the Open Graph one in the page and
// must still lose to it.
struct Found
{
    QString ogTitle, ogDescription, ogImage;
    QString twitterTitle, twitterDescription, twitterImage;
    QString title, description;
};

QString folded(const QString &text)
{
    return text.simplified();
}

QString attribute(const GumboElement &element, const char *name)
{
    const GumboAttribute *found = gumbo_get_attribute(&element.attributes, name);
    return found ? QString::fromUtf8(found->value) : QString();
}

QString textOf(const GumboNode *node)
{
    QString text;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        // v is a union: v.text may be read only for the three text kinds tested here. Elements
        // among the children are passed over, not searched.
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
            child->type == GUMBO_NODE_CDATA)
            text += QString::fromUtf8(child->v.text.text);
    }
    return text;
}

void takeFirst(QString &slot, const QString &value)
{
    // The first value that is not blank wins: one made of blanks folds to an empty string and
    // leaves the slot open for a later tag.
    if (slot.isEmpty())
        slot = folded(value);
}

void visitMeta(const GumboElement &element, Found &found)
{
    // Open Graph uses property=, Twitter name=; pages mix them up, so both are read.
    QString key = attribute(element, "property").toLower();
    // name= counts only when property= is missing or empty; attribute gives an empty string for
    // both.
    if (key.isEmpty())
        key = attribute(element, "name").toLower();
    const QString content = attribute(element, "content");
    if (key == u"og:title")
        takeFirst(found.ogTitle, content);
    else if (key == u"og:description")
        takeFirst(found.ogDescription, content);
    else if (key == u"og:image" || key == u"og:image:url" || key == u"og:image:secure_url")
        takeFirst(found.ogImage, content);
    else if (key == u"twitter:title")
        takeFirst(found.twitterTitle, content);
    else if (key == u"twitter:description")
        takeFirst(found.twitterDescription, content);
    else if (key == u"twitter:image" || key == u"twitter:image:src")
        takeFirst(found.twitterImage, content);
    else if (key == u"description")
        takeFirst(found.description, content);
}

// Iterative, so a page nested thousands of levels deep cannot exhaust the stack.
void collect(const GumboNode *root, Found &found)
{
    std::vector<const GumboNode *> pending{root};
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement &element = node->v.element;
        if (element.tag == GUMBO_TAG_META)
            visitMeta(element, found);
        else if (element.tag == GUMBO_TAG_TITLE)
            takeFirst(found.title, textOf(node));
        // The body's own images and titles (an <svg><title>) are not the page's.
        if (element.tag == GUMBO_TAG_BODY || element.tag == GUMBO_TAG_SVG)
            continue;
        // Pushed last to first, so the stack hands them back in page order, which takeFirst relies
        // on.
        for (unsigned i = element.children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode *>(element.children.data[i - 1]));
    }
}

QString firstOf(std::initializer_list<const QString *> candidates)
{
    for (const QString *candidate : candidates) {
        if (!candidate->isEmpty())
            return *candidate;
    }
    return {};
}

QByteArray asUtf8(QByteArrayView html)
{
    // Pages that declare a Latin-1 family charset are converted; the rest is read as UTF-8.
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForHtml(html);
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*encoding);
        return QString(decoder(html)).toUtf8();
    }
    return html.toByteArray();
}

// These have no end tag, so counting them would raise the depth with nothing to lower it again.
// The name must be in lower case.
bool isVoidElement(QByteArrayView name)
{
    static constexpr const char *voids[] = {"area",  "base",   "br",    "col",  "embed",
                                            "hr",    "img",    "input", "link", "meta",
                                            "param", "source", "track", "wbr"};
    return std::any_of(std::begin(voids), std::end(voids),
                       [&](const char *candidate) { return name == candidate; });
}

bool isRawText(QByteArrayView name)
{
    return name == "script" || name == "style" || name == "title" || name == "textarea" ||
        name == "noscript" || name == "template";
}

// The part of a page worth parsing: up to the end of its head, and no deeper than a few
// hundred open elements. The parser's work grows with the depth for every tag, so a page of
// thousands of nested tags would otherwise take minutes.
QByteArrayView parsablePart(QByteArrayView html)
{
    constexpr int maxDepth = 256;
    // Lowercasing keeps the length, so a position found in the copy is also valid in html.
    const QByteArray lower = html.toByteArray().toLower();
    const qsizetype size = lower.size();
    int depth = 0;
    qsizetype at = 0;
    while ((at = lower.indexOf('<', at)) >= 0 && at + 1 < size) {
        if (lower.sliced(at).startsWith("<!--")) {
            const qsizetype end = lower.indexOf("-->", at + 4);
            if (end < 0)
                break;
            at = end + 3;
            continue;
        }
        if (lower[at + 1] == '/') {
            if (lower.sliced(at + 2).startsWith("head"))
                return html.first(at);
            // End tags are not matched with their start tags; the floor of 0 keeps stray ones from
            // making room for extra depth later.
            depth = std::max(0, depth - 1);
            at += 2;
            continue;
        }
        qsizetype nameEnd = at + 1;
        while (nameEnd < size && std::isalnum(static_cast<unsigned char>(lower[nameEnd])))
            ++nameEnd;
        // No tag name follows, as in a doctype or a lone '<' in text: step past that one
        // character.
        if (nameEnd == at + 1) {
            ++at;
            continue;
        }
        const QByteArrayView name = QByteArrayView(lower).sliced(at + 1, nameEnd - at - 1);
        if (name == "body")
            return html.first(at);
        const qsizetype close = lower.indexOf('>', nameEnd);
        if (close < 0)
            break;
        if (isRawText(name)) {
            const QByteArray endTag = "</" + name.toByteArray();
            const qsizetype end = lower.indexOf(endTag, close + 1);
            if (end < 0)
                break;
            // Landing behind the "</" keeps this end tag from lowering the depth, which its start
            // tag never raised. A '<' inside the skipped content counts for nothing.
            at = end + 2;
            continue;
        }
        // The depth rises only when the first two tests pass, so void and self-closed tags cost
        // nothing. With 256 elements open, the next one ends the part just before its '<'.
        if (lower[close - 1] != '/' && !isVoidElement(name) && ++depth > maxDepth)
            return html.first(at);
        at = close + 1;
    }
    return html;
}

} // namespace

PageMetadata parse(QByteArrayView page, const QUrl &pageUrl)
{
    const QByteArray utf8 = asUtf8(parsablePart(page));
    // utf8 is declared before output and so outlives the tree, whose nodes can point into it.
    // Found holds copies, so the result depends on neither.
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size())),
        [](GumboOutput *parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
    Found found;
    if (output)
        collect(output->root, found);

    PageMetadata result;
    result.title = firstOf({&found.ogTitle, &found.twitterTitle, &found.title});
    result.description =
        firstOf({&found.ogDescription, &found.twitterDescription, &found.description});
    const QString image = firstOf({&found.ogImage, &found.twitterImage});
    if (!image.isEmpty()) {
        // A relative image takes the page's path: c.png on /a/b becomes /a/c.png. Another scheme,
        // such as data:, leaves the image empty.
        const QUrl resolved = pageUrl.resolved(QUrl(image));
        if (resolved.isValid() && (resolved.scheme() == u"http" || resolved.scheme() == u"https"))
            result.image = resolved;
    }
    return result;
}

bool headEnded(QByteArrayView html, qsizetype from)
{
    // A start outside the data is clamped, so one past the end finds nothing.
    const QByteArrayView rest = html.sliced(qBound(qsizetype(0), from, html.size()));
    for (qsizetype at = rest.indexOf('<'); at >= 0; at = rest.indexOf('<', at + 1)) {
        // At most five bytes are looked at, fewer near the end, so a tag cut short does not match.
        // When data comes in pieces, from must lie at or before the '<' of such a tag: after a
        // piece ending in "</he", resuming behind it would miss the end of the head.
        const QByteArrayView tag =
            rest.sliced(at + 1).first(qMin(qsizetype(5), rest.size() - at - 1));
        if (tag.compare("/head", Qt::CaseInsensitive) == 0 ||
            tag.first(qMin(qsizetype(4), tag.size())).compare("body", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace PageMetadataParser
