/*
 * Turns typed text into filters, terms and an FTS5 expression. parse walks the text once through
 * nextTerm, accepts from: and in: filters until the first other term, then puts each searchable
 * term in quotes so that operators within it are plain text. The quoted pieces are joined with
 * AND, and pieces without a letter or digit are left out of the expression.
 */
#include "services/search_query.h"

namespace {
bool isSpace(QChar c)
{
    return c.isSpace();
}

// The next term from position at: a quoted phrase (to the closing quote, or the end of the
// text when it is not closed) or a run of non-space characters.
QString nextTerm(const QString &text, qsizetype &at, bool &wasQuoted)
{
    while (at < text.size() && isSpace(text.at(at)))
        ++at;
    const qsizetype start = at;
    wasQuoted = at < text.size() && text.at(at) == u'"';
    if (wasQuoted) {
        // For "a b" in quotes at position 0, the closing quote is at 4: the term is a b and
        // reading goes on at 5.
        const qsizetype close = text.indexOf(u'"', at + 1);
        const qsizetype end = close < 0 ? text.size() : close;
        at = close < 0 ? text.size() : close + 1;
        return text.mid(start + 1, end - start - 1).simplified();
    }
    while (at < text.size() && !isSpace(text.at(at)))
        ++at;
    return text.mid(start, at - start);
}
} // namespace

bool SearchQuery::hasWordCharacter(QStringView text)
{
    for (const QChar c : text) {
        // A character beyond 16 bits arrives as two surrogates, neither of which is a letter by
        // itself, so either one counts as a word.
        if (c.isLetterOrNumber() || c.isSurrogate())
            return true;
    }
    return false;
}

QString SearchQuery::quoted(const QString &term)
{
    QString literal = term;
    literal.replace(u'"', QStringLiteral("\"\""));
    return u'"' + literal + u'"';
}

SearchQuery SearchQuery::parse(QString text)
{
    text.remove(QChar(0));
    text.truncate(maxLength);
    SearchQuery query;
    qsizetype at = 0;
    bool filters = true;
    QStringList literals;
    while (at < text.size()) {
        bool wasQuoted = false;
        const QString term = nextTerm(text, at, wasQuoted);
        // An empty pair of quotes gives this; the position has already moved past it, and filters
        // may still follow.
        if (term.isEmpty())
            continue;
        if (filters && !wasQuoted) {
            // A bare "from:" or a second one fails this test and is treated as an ordinary term,
            // which ends the filters.
            if (term.startsWith(u"from:", Qt::CaseInsensitive) && term.size() > 5 &&
                query._from.isEmpty()) {
                query._from = term.mid(5);
                continue;
            }
            if (term.startsWith(u"in:", Qt::CaseInsensitive) && term.size() > 3 &&
                query._in.isEmpty()) {
                query._in = term.mid(3);
                continue;
            }
        }
        filters = false;
        // A term of punctuation alone gives the tokenizer nothing to match.
        if (!hasWordCharacter(term))
            continue;
        query._terms.append(term);
        literals.append(quoted(term));
    }
    QStringList parts;
    if (!literals.isEmpty())
        parts.append(u"content : (" + literals.join(QStringLiteral(" AND ")) + u')');
    // from:ann hi gives content : ("hi") AND sender : "ann". A nick of punctuation alone stays in
    // _from but not in the expression.
    if (hasWordCharacter(query._from))
        parts.append(u"sender : " + quoted(query._from));
    query._match = parts.join(QStringLiteral(" AND "));
    return query;
}
