/*
 * Checks how search terms are marked inside a text that is turned into HTML, and how a long text
 * is cut down around its match. The data functions fill tables with inputs and expected HTML, and
 * the test functions pass each row to SearchHighlight::richText(). The first table runs without a
 * length limit, the second with a limit of 12.
 */
#include "ui/search_highlight.h"

#include <QTest>

class TestSearchHighlight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void richText_data();
    void richText();
    void window_data();
    void window();
};

void TestSearchHighlight::richText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("html");
    // The inner text goes in unescaped, so a row has to pass it in its final HTML form. The
    // explicit return type makes the lambda yield a finished QString even where QStringBuilder is
    // switched on.
    const auto mark = [](const QString &inner) -> QString {
        return "<span style=\"background-color:#ff0\">" + inner + "</span>";
    };
    QTest::newRow("one word") << "good coffee here" << QStringList{"coffee"}
                              << "good " + mark("coffee") + " here";
    QTest::newRow("case folded") << "COFFEE and Coffee" << QStringList{"coffee"}
                                 << mark("COFFEE") + " and " + mark("Coffee");
    QTest::newRow("accents folded both ways") << "Le Café, la cafe" << QStringList{"CAFE"}
                                              << "Le " + mark("Café") + ", la " + mark("cafe");
    QTest::newRow("whole words only")
        << "coffees coffee" << QStringList{"coffee"} << "coffees " + mark("coffee");
    // A phrase is marked word by word, so the space between its words stays outside the spans.
    QTest::newRow("phrase words") << "a good cup" << QStringList{"good cup"}
                                  << "a " + mark("good") + " " + mark("cup");
    QTest::newRow("markup in the text is escaped")
        << "<b>tea</b> & <img src=x>" << QStringList{"tea", "img"}
        << "&lt;b&gt;" + mark("tea") + "&lt;/b&gt; &amp; &lt;" + mark("img") + " src=x&gt;";
    // The term's angle brackets fall away and leave the word b, which matches twice: between the
    // escaped brackets and at the end.
    QTest::newRow("markup in the query is not markup")
        << "a <b> b" << QStringList{"<b>"} << "a &lt;" + mark("b") + "&gt; " + mark("b");
    QTest::newRow("no match") << "<i>x</i>" << QStringList{"y"} << "&lt;i&gt;x&lt;/i&gt;";
    QTest::newRow("no terms") << "plain" << QStringList() << "plain";
    QTest::newRow("punctuation term") << "a - b" << QStringList{"-"} << "a - b";
    QTest::newRow("emoji and digits") << "v2 😀 ok" << QStringList{"V2"} << mark("v2") + " 😀 ok";
    QTest::newRow("quotes") << "say \"hi\"" << QStringList{"hi"}
                            << "say &quot;" + mark("hi") + "&quot;";
}

void TestSearchHighlight::richText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, terms);
    QTEST(SearchHighlight::richText(text, terms, "#ff0"), "html");
}

void TestSearchHighlight::window_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    const QString mark = "<span style=\"background-color:#ff0\">needle</span>";
    QTest::newRow("short enough") << "a needle"
                                  << "a " + mark;
    // The ellipsis comes on top of the limit: 5 x, one space and the 6 letters of the match make
    // 12.
    QTest::newRow("match near the end") << QString(30, u'x') + " needle"
                                        << "\u2026" + QString(5, u'x') + " " + mark;
    QTest::newRow("match at the start")
        << "needle " + QString(30, u'y') << mark + " " + QString(5, u'y') + "\u2026";
    // With text on both sides the remaining room is split evenly: 12 - 6 = 6, which is a space and
    // two letters on either side.
    QTest::newRow("match in the middle")
        << QString(30, u'x') + " needle " + QString(30, u'y')
        << "\u2026" + QString(2, u'x') + " " + mark + " " + QString(2, u'y') + "\u2026";
}

void TestSearchHighlight::window()
{
    QFETCH(QString, text);
    QTEST(SearchHighlight::richText(text, {"needle"}, "#ff0", 12), "html");
}

QTEST_APPLESS_MAIN(TestSearchHighlight)
#include "tst_search_highlight.moc"
