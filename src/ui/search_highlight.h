#pragma once
// Marks the words a search matched in a line of untrusted text, as escaped rich text.

#include <QList>
#include <QString>
#include <QStringList>

namespace SearchHighlight {
struct Span
{
    qsizetype start;
    qsizetype length;
    bool operator==(const Span &) const = default;
};

// A word as the search index compares it: case and accents folded away.
QString fold(QStringView word);
// The words of the text (runs of letters and digits) that equal a word of a term, folded.
QList<Span> matches(QStringView text, const QStringList &terms);
// The text HTML-escaped, each match in a span with the given background; a text longer than
// maxLength is cut to a window around its first match, with an ellipsis at each cut.
QString richText(const QString &text, const QStringList &terms, const QString &markColor,
                 qsizetype maxLength = -1);
} // namespace SearchHighlight
