#include "services/search_query.h"

#include <QTest>

class TestSearchQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestSearchQuery::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("match");

    QTest::newRow("empty") << "" << QStringList() << ""
                           << ""
                           << "";
    QTest::newRow("spaces") << "  \t " << QStringList() << ""
                            << ""
                            << "";
    QTest::newRow("words") << "hello  world" << QStringList{"hello", "world"} << ""
                           << ""
                           << "\"hello\" AND \"world\"";
    QTest::newRow("phrase") << "say \"good  morning\" now"
                            << QStringList{"say", "good morning", "now"} << ""
                            << ""
                            << "\"say\" AND \"good morning\" AND \"now\"";
    QTest::newRow("unclosed phrase") << "\"good morning" << QStringList{"good morning"} << ""
                                     << ""
                                     << "\"good morning\"";
    QTest::newRow("filters") << "from:bob in:#qt release" << QStringList{"release"} << "bob"
                             << "#qt"
                             << "\"release\"";
    QTest::newRow("filters either order") << "in:#qt FROM:bob" << QStringList() << "bob"
                                          << "#qt"
                                          << "";
    QTest::newRow("filter after a word is a word")
        << "release from:bob" << QStringList{"release", "from:bob"} << ""
        << ""
        << "\"release\" AND \"from:bob\"";
    QTest::newRow("second from is a word") << "from:a from:b" << QStringList{"from:b"} << "a"
                                           << ""
                                           << "\"from:b\"";
    QTest::newRow("empty filter is a word") << "from: x" << QStringList{"from:", "x"} << ""
                                            << ""
                                            << "\"from:\" AND \"x\"";
    QTest::newRow("quoted filter is a phrase") << "\"from:bob\"" << QStringList{"from:bob"} << ""
                                               << ""
                                               << "\"from:bob\"";
    QTest::newRow("inner quotes doubled") << "it\"s" << QStringList{"it\"s"} << ""
                                          << ""
                                          << "\"it\"\"s\"";
    QTest::newRow("star") << "foo* *" << QStringList{"foo*"} << ""
                          << ""
                          << "\"foo*\"";
    QTest::newRow("NEAR") << "NEAR(a b, 2)" << QStringList{"NEAR(a", "b,", "2)"} << ""
                          << ""
                          << "\"NEAR(a\" AND \"b,\" AND \"2)\"";
    QTest::newRow("operators are words")
        << "a OR b NOT c" << QStringList{"a", "OR", "b", "NOT", "c"} << ""
        << ""
        << "\"a\" AND \"OR\" AND \"b\" AND \"NOT\" AND \"c\"";
    QTest::newRow("minus and colon") << "-x y:z : -" << QStringList{"-x", "y:z"} << ""
                                     << ""
                                     << "\"-x\" AND \"y:z\"";
    QTest::newRow("NUL removed") << QString("a") + QChar(0) + "b" << QStringList{"ab"} << ""
                                 << ""
                                 << "\"ab\"";
    QTest::newRow("punctuation only") << "\"\" ... !!" << QStringList() << ""
                                      << ""
                                      << "";
    QTest::newRow("accents kept") << "Café" << QStringList{"Café"} << ""
                                  << ""
                                  << "\"Café\"";
    QTest::newRow("emoji word") << "😀" << QStringList{"😀"} << ""
                                << ""
                                << "\"😀\"";
    QTest::newRow("10 KB cut") << QString("a").repeated(10240)
                               << QStringList{QString("a").repeated(SearchQuery::maxLength)} << ""
                               << ""
                               << "\"" + QString("a").repeated(SearchQuery::maxLength) + "\"";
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

QTEST_APPLESS_MAIN(TestSearchQuery)
#include "tst_search_query.moc"
