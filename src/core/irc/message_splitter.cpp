#include "irc/message_splitter.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {
// The UTF-8 bytes one UTF-16 unit stands for: the two halves of a pair 2 each, a lone half
// 3 (it travels as U+FFFD).
qsizetype unitBytes(QStringView text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 3;
    if (QChar::isLowSurrogate(c))
        return i > 0 && text.at(i - 1).isHighSurrogate() ? 2 : 3;
    return 3;
}

// The end of the longest run of whole code points from start within maxBytes; at least one.
qsizetype codePointCut(QStringView text, qsizetype start, qsizetype maxBytes)
{
    qsizetype end = start;
    qsizetype bytes = 0;
    while (end < text.size()) {
        const qsizetype width = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                text.at(end + 1).isLowSurrogate()
            ? 2
            : 1;
        const qsizetype more = width == 2 ? 4 : unitBytes(text, end);
        if (end > start && bytes + more > maxBytes)
            break;
        bytes += more;
        end += width;
    }
    return end;
}
} // namespace

namespace MessageSplitter {

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes += unitBytes(text, i);
    return bytes;
}

qsizetype textBudget(qsizetype lineLength, QStringView source, QStringView command,
                     QStringView target, bool action)
{
    // ":" source " " command " " target " :" ... CR LF
    const qsizetype overhead = utf8Length(source) + utf8Length(command) + utf8Length(target) + 7;
    return std::max<qsizetype>(1, lineLength - overhead - (action ? actionWrapBytes : 0));
}

QStringList split(const QString &text, qsizetype maxBytes)
{
    maxBytes = std::max<qsizetype>(1, maxBytes);
    if (text.isEmpty())
        return {};
    if (utf8Length(text) <= maxBytes)
        return {text};
    QStringList pieces;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const QStringView view(text);
    const auto isBoundary = [&graphemes](qsizetype position) {
        graphemes.setPosition(position);
        return graphemes.isAtBoundary();
    };
    qsizetype start = 0;
    while (start < text.size()) {
        // The farthest cluster boundary that fits.
        graphemes.setPosition(start);
        qsizetype end = start;
        qsizetype bytes = 0;
        for (qsizetype next = graphemes.toNextBoundary(); next != -1;
             next = graphemes.toNextBoundary()) {
            qsizetype more = 0;
            for (qsizetype i = end; i < next; ++i)
                more += unitBytes(view, i);
            if (bytes + more > maxBytes)
                break;
            bytes += more;
            end = next;
        }
        if (end == text.size()) {
            pieces << text.sliced(start);
            break;
        }
        if (end == start) {
            // One cluster alone outgrows the budget (a pile of combining marks).
            end = codePointCut(view, start, maxBytes);
            pieces << text.sliced(start, end - start);
            start = end;
            continue;
        }
        qsizetype cut = end;
        qsizetype resume = end;
        qsizetype before = bytes; // bytes from start up to position i
        for (qsizetype i = end - 1; i > start; --i) {
            before -= unitBytes(view, i);
            if (before < maxBytes - blankWindowBytes)
                break;
            // A blank that a combining mark leans on belongs to that mark's cluster.
            if (text.at(i) == u' ' && isBoundary(i) && isBoundary(i + 1)) {
                cut = i;
                resume = i + 1;
                break;
            }
        }
        pieces << text.sliced(start, cut - start);
        start = resume;
    }
    return pieces;
}

} // namespace MessageSplitter
