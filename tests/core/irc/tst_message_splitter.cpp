/*
 * Checks how a long chat text is cut into pieces that fit a byte budget, and how that budget
 * follows from the length of a line. Each test reads its rows from the _data slot of the same
 * name. split() rebuilds the text from the returned pieces with a running cursor, so lost, doubled
 * or reordered characters show up as well as pieces that are too long. textBudget() puts a whole
 * line together around a text of the returned size and measures it. Sizes in the tables are UTF-8
 * bytes, while positions in a QString are UTF-16 units, and the two must not be mixed.
 */
#include "irc/message_splitter.h"

#include <QTest>
#include <QTextBoundaryFinder>
#include <algorithm>

using namespace MessageSplitter;

namespace {
QString repeated(const QString &unit, int times)
{
    return unit.repeated(times);
}

QString words(int count)
{
    // The pool is walked round and round, so the same count gives the same text on each run. The
    // words are joined by single blanks with none at the end, which gives the splitter places to
    // cut without a stray blank after the last word.
    static const QStringList pool = {"lorem", "ipsum",       "dolor",      "sit",
                                     "amet",  "consectetur", "adipiscing", "elit",
                                     "sed",   "do",          "eiusmod",    "tempor"};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pool.at(i % pool.size());
    return out.join(u' ');
}

// Tells whether the text may be cut before the UTF-16 index without tearing apart what a reader
// sees as one character. Between "e" and U+0301 the answer is false; before the next letter it is
// true.
bool isGraphemeBoundary(const QString &text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}
} // namespace

class TestMessageSplitter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test does not run a slot ending in _data as a test. It calls it to fill the table and
    // then runs the slot without the suffix once per row, so the two names must stay in step.
    void split_data();
    void split();
    void textBudget_data();
    void textBudget();
};

// Most piece counts follow from how many whole clusters fit the budget. With 3 bytes per character
// and a budget of 400, 133 characters (399 bytes) fit, so 300 of them need 133 + 133 + 34, three
// pieces.
void TestMessageSplitter::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("pieces");
    // A single cluster larger than the budget may only be cut between code points.
    QTest::addColumn<bool>("oversizedCluster");
    // When given, every piece is made of these whole sequences (and blanks).
    QTest::addColumn<QStringList>("units");

    const QString a = "a", b = "b";
    QTest::newRow("empty text sends nothing") << QString() << 400 << 0 << false << QStringList();
    QTest::newRow("short text stays whole") << "hello world" << 400 << 1 << false << QStringList();
    QTest::newRow("exactly the budget") << repeated(a, 400) << 400 << 1 << false << QStringList();
    QTest::newRow("one byte over") << repeated(a, 401) << 400 << 2 << false << QStringList();
    QTest::newRow("ASCII words cut at blanks") << words(200) << 400 << 4 << false << QStringList();
    QTest::newRow("blank inside the window")
        << repeated(a, 350) + ' ' + repeated(b, 200) << 400 << 2 << false << QStringList();
    QTest::newRow("blank before the window is not used")
        << repeated(a, 300) + ' ' + repeated(b, 200) << 400 << 2 << false << QStringList();
    QTest::newRow("2,000-character word")
        << repeated("x", 2000) << 400 << 5 << false << QStringList();
    QTest::newRow("CJK, three bytes each")
        << repeated("漢", 300) << 400 << 3 << false << QStringList{"漢"};
    QTest::newRow("two-byte letters") << repeated("é", 300) << 401 << 2 << false << QStringList();
    // The emoji takes 4 bytes and only 1 is left after 399 letters, so it has to move whole into a
    // second piece.
    QTest::newRow("emoji at the budget's edge")
        << repeated(a, 399) + "😀" << 400 << 2 << false << QStringList();
    // One family is four emoji of 4 bytes and three joiners of 3 bytes, 25 bytes in all. Four fit
    // into 110 bytes, so 40 families make 10 pieces.
    QTest::newRow("ZWJ family sequences") << repeated("👨‍👩‍👧‍👦", 40) << 110 << 10
                                          << false << QStringList{"👨‍👩‍👧‍👦"};
    QTest::newRow("skin tones") << repeated("👍🏽", 100) << 100 << 9 << false
                                << QStringList{"👍🏽"};
    // A flag is a pair of 4-byte regional indicators, 8 bytes. Twelve flags fill 96 of the 101
    // bytes, and the 5 left over would hold one more indicator, which would tear a flag in two.
    QTest::newRow("flags, odd budget")
        << repeated("🇯🇵🇫🇷🇩🇪", 20) << 101 << 5 << false << QStringList{"🇯🇵", "🇫🇷", "🇩🇪"};
    QTest::newRow("combining accents")
        << repeated("e\u0301", 200) << 100 << 7 << false << QStringList{"e\u0301"};
    // The keycap has 7 bytes and the heart 6. A piece starting with a keycap holds 15 clusters in
    // 98 bytes, one starting with a heart holds 15 in 97, so 120 clusters make 8 pieces.
    QTest::newRow("keycaps and variation selectors")
        << repeated("1\uFE0F\u20E3❤\uFE0F", 60) << 100 << 8 << false
        << QStringList{"1\uFE0F\u20E3", "❤\uFE0F"};
    QTest::newRow("blank carrying a combining mark is no cut point")
        << repeated(a, 350) + " \u0301" + repeated(b, 200) << 400 << 2 << false << QStringList();
    QTest::newRow("words of CJK and emoji")
        << repeated("漢字 👍🏽 ", 80) << 200 << 7 << false << QStringList{"漢字", "👍🏽"};
    // The cluster has 1 + 100 * 2 = 201 bytes. Cut between code points at 50 bytes, it gives
    // pieces of 49, 50, 50, 50 and 2 bytes.
    QTest::newRow("a cluster larger than the budget")
        << a + repeated("\u0301", 100) << 50 << 5 << true << QStringList();
}

void TestMessageSplitter::split()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(bool, oversizedCluster);
    QFETCH(QStringList, units);

    const QStringList pieces = MessageSplitter::split(text, maxBytes);
    // QTEST compares with the column "pieces" and needs the column's own type, hence the cast from
    // qsizetype to int.
    QTEST(int(pieces.size()), "pieces");

    // Index in the text, in UTF-16 units, up to which the pieces seen so far account for it.
    qsizetype cursor = 0;
    for (qsizetype n = 0; n < pieces.size(); ++n) {
        const QString &piece = pieces.at(n);
        const QByteArray bytes = piece.toUtf8();
        QVERIFY2(!piece.isEmpty(), qPrintable(QString("piece %1 is empty").arg(n)));
        // Holds the splitter's own byte count against Qt's real encoding, since the search for a
        // missed blank further down relies on utf8Length().
        QCOMPARE(utf8Length(piece), bytes.size());
        QVERIFY2(bytes.size() <= maxBytes,
                 qPrintable(QString("piece %1 has %2 bytes").arg(n).arg(bytes.size())));

        // Each piece goes on where the last ended, or after the one blank it was cut at.
        bool atBlank = false;
        // The direct continuation is tried first, so a blank kept at the start of a piece is not
        // taken for a dropped one. At most one blank may vanish per cut.
        if (QStringView(text).sliced(cursor).startsWith(piece)) {
        } else if (cursor < text.size() && text.at(cursor) == u' ' &&
                   QStringView(text).sliced(cursor + 1).startsWith(piece)) {
            atBlank = true;
            // Past the dropped blank, cursor is where this piece starts and cursor - 1 is where
            // the previous one ended.
            ++cursor;
        } else {
            QFAIL(qPrintable(QString("piece %1 does not continue the text").arg(n)));
        }
        // Both sides of a dropped blank must be boundaries. If a combining mark follows the blank,
        // the position after it is none, and dropping the blank would leave the mark without its
        // base. Without a dropped blank the two positions are the same.
        if (n > 0 && !oversizedCluster)
            QVERIFY2(isGraphemeBoundary(text, cursor - (atBlank ? 1 : 0)) &&
                         isGraphemeBoundary(text, cursor),
                     qPrintable(QString("cut before piece %1 splits a cluster").arg(n)));
        if (n > 0 && !atBlank) {
            // A cut between letters only when the previous piece held no usable blank.
            const QString &previous = pieces.at(n - 1);
            qsizetype offset = 0;
            for (qsizetype i = 0; i < previous.size(); ++i) {
                // A blank at index 0 does not count, because cutting there would leave an empty
                // piece. The offset is the number of bytes before the blank, and it must lie
                // within the last blankWindowBytes of the budget for the blank to be a better
                // place to cut.
                if (previous.at(i) == u' ' && i > 0 && offset >= maxBytes - blankWindowBytes &&
                    isGraphemeBoundary(previous, i + 1))
                    QFAIL(qPrintable(QString("piece %1 was cut although it had a blank at %2")
                                         .arg(n - 1)
                                         .arg(i)));
                offset += utf8Length(QStringView(previous).sliced(i, 1));
            }
        }
        // Steps through the piece one whole sequence at a time. If a cut had torn a sequence, its
        // rest would match none of the units at the start of the piece. With no units given the
        // loop does not run.
        for (qsizetype i = 0; !units.isEmpty() && i < piece.size();) {
            if (piece.at(i) == u' ') {
                ++i;
                continue;
            }
            const auto unit = std::find_if(units.cbegin(), units.cend(), [&](const QString &u) {
                return QStringView(piece).sliced(i).startsWith(u);
            });
            // QVERIFY2 leaves the test on failure, so the iterator is not read below when no unit
            // matched.
            QVERIFY2(unit != units.cend(),
                     qPrintable(QString("piece %1 breaks a sequence at %2").arg(n).arg(i)));
            i += unit->size();
        }
        cursor += piece.size();
    }
    // Without this a text whose tail was dropped would pass, since each piece before it fits. For
    // the empty text both sides are 0.
    QCOMPARE(cursor, text.size());
}

// Each budget is the line length less everything around the text. For "plain" that is ':' 1,
// source 9, blank 1, command 7, blank 1, target 5, " :" 2 and the line end 2, together 28, so 512
// - 28 = 484. An action takes 9 bytes more for its frame, which gives 475.
void TestMessageSplitter::textBudget_data()
{
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("action");
    QTest::addColumn<int>("budget");

    QTest::newRow("plain") << 512 << "me!u@host"
                           << "PRIVMSG"
                           << "#chan" << false << 484;
    QTest::newRow("action") << 512 << "me!u@host"
                            << "PRIVMSG"
                            << "#chan" << true << 475;
    QTest::newRow("notice") << 512 << "me!u@host"
                            << "NOTICE"
                            << "bob" << false << 487;
    QTest::newRow("nick, user and host at their limits")
        << 512 << QString(30, 'n') + '!' + QString(10, 'u') + '@' + QString(63, 'h') << "PRIVMSG"
        << '#' + QString(49, 'c') << false << 343;
    QTest::newRow("target in UTF-8") << 512 << "me!u@host"
                                     << "PRIVMSG"
                                     << "#café" << false << 483;
    QTest::newRow("LINELEN from the server") << 1024 << "me!u@host"
                                             << "PRIVMSG"
                                             << "#chan" << false << 996;
    // The frame alone needs 53 bytes here, more than the 40 of the line. The result is held at 1
    // instead of going negative.
    QTest::newRow("never below one byte") << 40 << QString(30, 'n') + "!u@h"
                                          << "PRIVMSG"
                                          << "#chan" << false << 1;
}

void TestMessageSplitter::textBudget()
{
    QFETCH(int, lineLength);
    QFETCH(QString, source);
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(bool, action);
    QFETCH(int, budget);

    const qsizetype got = MessageSplitter::textBudget(lineLength, source, command, target, action);
    QCOMPARE(got, budget);
    // A budget of 1 is the lower bound, where the frame may already be longer than the line, so
    // the sum below need not come out.
    if (budget > 1) {
        // Filled to the budget, the line as the receivers get it is exactly lineLength bytes.
        QString text = QString(got, 'x');
        // The literal is split after \x01 because a hex escape takes in all hex digits that
        // follow, and the A and C of ACTION would be read as part of it.
        if (action)
            text = "\x01"
                   "ACTION " +
                text + "\x01";
        const QString relayed = ':' + source + ' ' + command + ' ' + target + " :" + text + "\r\n";
        QCOMPARE(relayed.toUtf8().size(), lineLength);
    }
}

// Starts the tests with a QCoreApplication and no GUI. The class is declared in a .cpp, so its
// meta-object code comes from the .moc included below and has to follow the class.
QTEST_GUILESS_MAIN(TestMessageSplitter)
#include "tst_message_splitter.moc"
