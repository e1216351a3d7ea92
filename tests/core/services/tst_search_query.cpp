/*
 * Checks how text typed into the search field becomes a SearchQuery, without any database. Each
 * data row gives the raw text and what the four accessors must return: the words and phrases, the
 * from: and in: filters, and the FTS5 expression built from them. Whatever the text holds, it must
 * end up as quoted strings in that expression, never as FTS5 operators.
 */
#include "services/search_query.h"

#include <QTest>

class TestSearchQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

// A row with no usable word and no usable nick expects an empty match expression, which tells the
// caller there is nothing to give to FTS5.
void TestSearchQuery::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("match");

    // Words go to the content column, the from: nick's words to the sender column.
    const auto words = [](const char *literals) -> QString {
        return QString("content : (") + literals + ")";
    };
    QTest::newRow("empty") << "" << QStringList() << ""
                           << ""
                           << "";
    QTest::newRow("spaces") << "  \t " << QStringList() << ""
                            << ""
                            << "";
    QTest::newRow("words") << "hello  world" << QStringList{"hello", "world"} << ""
                           << "" << words(R"("hello" AND "world")");
    // A run of spaces inside a phrase shrinks to one, so the term is "good morning".
    QTest::newRow("phrase") << "say \"good  morning\" now"
                            << QStringList{"say", "good morning", "now"} << ""
                            << "" << words(R"("say" AND "good morning" AND "now")");
    QTest::newRow("unclosed phrase") << "\"good morning" << QStringList{"good morning"} << ""
                                     << "" << words(R"("good morning")");
    // The in: filter appears in in() alone and not in the expression, which covers just content
    // and sender.
    QTest::newRow("filters") << "from:bob in:#qt release" << QStringList{"release"} << "bob"
                             << "#qt" << words(R"("release")") + R"( AND sender : "bob")";
    QTest::newRow("filters either order") << "in:#qt FROM:bob" << QStringList() << "bob"
                                          << "#qt"
                                          << R"(sender : "bob")";
    // The nick is kept in from(), but having no letters it adds nothing to the expression. A
    // caller looking at the expression alone would miss this filter.
    QTest::newRow("nick without letters") << "from:[]" << QStringList() << "[]"
                                          << ""
                                          << "";
    // FTS5 writes a quote within a string as two, so the nick a"b can't end its string early.
    QTest::newRow("nick quoted") << "from:a\"b" << QStringList() << "a\"b"
                                 << ""
                                 << R"(sender : "a""b")";
    // Filters count only before the first word; after it the same text is searched for as written.
    QTest::newRow("filter after a word is a word")
        << "release from:bob" << QStringList{"release", "from:bob"} << ""
        << "" << words(R"("release" AND "from:bob")");
    // The first from: wins and a repeated one becomes a word, so text is neither lost nor
    // overrides the filter.
    QTest::newRow("second from is a word") << "from:a from:b" << QStringList{"from:b"} << "a"
                                           << "" << words(R"("from:b")") + R"( AND sender : "a")";
    QTest::newRow("empty filter is a word") << "from: x" << QStringList{"from:", "x"} << ""
                                            << "" << words(R"("from:" AND "x")");
    QTest::newRow("quoted filter is a phrase") << "\"from:bob\"" << QStringList{"from:bob"} << ""
                                               << "" << words(R"("from:bob")");
    QTest::newRow("inner quotes doubled") << "it\"s" << QStringList{"it\"s"} << ""
                                          << "" << words(R"("it""s")");
    // The star of foo* stays inside the quotes, where it asks for no prefix search; the star alone
    // has nothing to search for and is dropped.
    QTest::newRow("star") << "foo* *" << QStringList{"foo*"} << ""
                          << "" << words(R"("foo*")");
    // The raw string needs the x delimiter because its text holds a closing bracket followed by a
    // quote, which would end it early.
    QTest::newRow("NEAR") << "NEAR(a b, 2)" << QStringList{"NEAR(a", "b,", "2)"} << ""
                          << "" << words(R"x("NEAR(a" AND "b," AND "2)")x");
    QTest::newRow("operators are words")
        << "a OR b NOT c" << QStringList{"a", "OR", "b", "NOT", "c"} << ""
        << "" << words(R"("a" AND "OR" AND "b" AND "NOT" AND "c")");
    // A sign alone is dropped, while one joined to letters stays part of its word.
    QTest::newRow("minus and colon") << "-x y:z : -" << QStringList{"-x", "y:z"} << ""
                                     << "" << words(R"("-x" AND "y:z")");
    QTest::newRow("NUL removed") << QString("a") + QChar(0) + "b" << QStringList{"ab"} << ""
                                 << "" << words(R"("ab")");
    QTest::newRow("punctuation only") << "\"\" ... !!" << QStringList() << ""
                                      << ""
                                      << "";
    QTest::newRow("accents kept") << "Café" << QStringList{"Café"} << ""
                                  << "" << words(R"("Café")");
    // Kept although it is neither letter nor digit, unlike the punctuation above.
    QTest::newRow("emoji word") << "😀" << QStringList{"😀"} << ""
                                << "" << words(R"("😀")");
    // Taken from maxLength so that the row follows a change of the limit, as long as that stays
    // below the 10240 characters given.
    const QString cut = QString("a").repeated(SearchQuery::maxLength);
    QTest::newRow("10 KB cut") << QString("a").repeated(10240) << QStringList{cut} << ""
                               << ""
                               << "content : (\"" + cut + "\")";
}

void TestSearchQuery::parse()
{
    QFETCH(QString, text);
    const SearchQuery query = SearchQuery::parse(text);
    QTEST(query.terms(), "terms");
    QTEST(query.from(), "from");
    QTEST(query.in(), "in");
    QTEST(query.matchExpression(), "match");
}

// parse() needs no event loop, so no application object is made.
QTEST_APPLESS_MAIN(TestSearchQuery)
#include "tst_search_query.moc"
