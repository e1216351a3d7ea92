#pragma once
// SearchQuery: what a person typed into a search field, read into words, phrases and filters,
// and the full-text expression the store matches with.

#include <QString>
#include <QStringList>

class SearchQuery
{
public:
    // Longer input is cut here: nobody types more, and it bounds the work of one search.
    static constexpr qsizetype maxLength = 1000;

    // Words must all match; "quoted phrases" match as a run of words; a leading from:nick
    // limits the sender and in:#channel the conversation (both in any order, before the
    // words). Nothing the user types is read as full-text syntax.
    static SearchQuery parse(QString text);

    // The words and phrases as typed, for highlighting.
    const QStringList &terms() const { return _terms; }
    const QString &from() const { return _from; }
    const QString &in() const { return _in; }
    // The FTS5 expression: each term one quoted string in the content column, all joined by
    // AND, and the from: nick's words in the sender column (the store still compares the whole
    // nick). Empty when there is nothing the index can narrow.
    const QString &matchExpression() const { return _match; }
    // Nothing to look for: no terms and no filter.
    bool isEmpty() const { return _terms.isEmpty() && _from.isEmpty() && _in.isEmpty(); }

    // A term as an FTS5 string literal: in double quotes, each inner quote doubled.
    static QString quoted(const QString &term);
    // Whether the tokenizer finds any word in the text: letters or digits.
    static bool hasWordCharacter(QStringView text);

private:
    QStringList _terms;
    QString _from;
    QString _in;
    QString _match;
};
