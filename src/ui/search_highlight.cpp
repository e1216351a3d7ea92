/*
 * Finds the words of a text that equal a search term and wraps them in HTML spans. Terms and text
 * go through the same word splitting and the same folding, so case and accents do not matter.
 * richText takes its spans from matches and depends on their being in ascending order without
 * overlap.
 */
#include "ui/search_highlight.h"

#include <QSet>

namespace {
bool isWordChar(QChar c)
{
    // A QChar is one UTF-16 unit, so surrogate halves must count, or a letter outside the basic
    // plane would split its word; so must an accent stored apart from its letter.
    return c.isLetterOrNumber() || c.isSurrogate() || c.category() == QChar::Mark_NonSpacing;
}

// Calls f(start, length) for each word of the text.
template<typename F> void forEachWord(QStringView text, F f)
{
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && !isWordChar(text.at(at)))
            ++at;
        const qsizetype start = at;
        while (at < text.size() && isWordChar(text.at(at)))
            ++at;
        if (at > start)
            f(start, at - start);
    }
}
} // namespace

QString SearchHighlight::fold(QStringView word)
{
    // Decomposing parts a letter from its accent, so "Café" ends as "cafe". The length can change:
    // results are for comparing, not for positions in the text.
    const QString decomposed = word.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            folded.append(c);
    }
    return folded.toCaseFolded();
}

QList<SearchHighlight::Span> SearchHighlight::matches(QStringView text, const QStringList &terms)
{
    QSet<QString> wanted;
    for (const QString &term : terms)
        forEachWord(term, [&](qsizetype start, qsizetype length) {
            wanted.insert(fold(QStringView(term).mid(start, length)));
        });
    QList<Span> spans;
    if (wanted.isEmpty())
        return spans;
    forEachWord(text, [&](qsizetype start, qsizetype length) {
        // Whole words only: "cat" does not mark "cats".
        if (wanted.contains(fold(text.mid(start, length))))
            spans.append({start, length});
    });
    return spans;
}

QString SearchHighlight::richText(const QString &text, const QStringList &terms,
                                  const QString &markColor, qsizetype maxLength)
{
    const QList<Span> spans = matches(text, terms);
    qsizetype from = 0;
    qsizetype to = text.size();
    if (maxLength >= 0 && text.size() > maxLength) {
        // Some words before the first match, so it reads in its place.
        const qsizetype first = spans.isEmpty() ? 0 : spans.first().start;
        // With 1000 characters, a limit of 240 and a match at 500, the window is 440 to 680; a
        // match at 900 gives 760 to 1000.
        from = std::max<qsizetype>(0, std::min(first - maxLength / 4, text.size() - maxLength));
        to = from + maxLength;
        // Never cut a surrogate pair.
        if (from > 0 && text.at(from).isLowSurrogate())
            ++from;
        if (to < text.size() && text.at(to).isLowSurrogate())
            --to;
    }
    const QString open = u"<span style=\"background-color:" + markColor.toHtmlEscaped() + u"\">";
    QString html;
    if (from > 0)
        html += QStringLiteral("\u2026");
    qsizetype at = from;
    for (const Span &span : spans) {
        if (span.start < at)
            continue;
        // A match running past the window stays unmarked; its visible part is written as plain
        // text below.
        if (span.start + span.length > to)
            break;
        // Escaped piece by piece, since escaping lengthens text (& becomes five characters) and
        // would shift the spans.
        html += text.mid(at, span.start - at).toHtmlEscaped();
        html += open + text.mid(span.start, span.length).toHtmlEscaped() + u"</span>";
        at = span.start + span.length;
    }
    html += text.mid(at, to - at).toHtmlEscaped();
    if (to < text.size())
        html += QStringLiteral("\u2026");
    return html;
}
