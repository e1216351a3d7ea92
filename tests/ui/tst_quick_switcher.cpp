/*
 * Checks how the quick switcher scores a name against what was typed, and how it orders and
 * extends the list of conversations from that. matchScore gives one number per name, with -1 for
 * no match; rank filters by it but puts mentions and unread conversations ahead of better matches,
 * and adds rows for channels that could be joined. Both are static and take all they need as
 * arguments, so no model is built.
 */
#include "ui/quick_switcher_model.h"

#include <QTest>

using Candidate = QuickSwitcherModel::Candidate;

class TestQuickSwitcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchScore_data();
    void matchScore();
    void rank_data();
    void rank();
};

void TestQuickSwitcher::matchScore_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("score");
    QTest::newRow("empty query matches all") << "#rust"
                                             << "" << 0;
    QTest::newRow("whole name, any case, # optional") << "#Rust"
                                                      << "rUST" << 1000;
    QTest::newRow("whole name with its #") << "#rust"
                                           << "#rust" << 1000;
    // The longer the name, the lower the score: rust-beginners has 14 letters without its #, 10
    // more than the query. The # does not count.
    QTest::newRow("start") << "#rust-beginners"
                           << "rust" << 800 - 10;
    // 6 is both the offset of rust in learn-rust and the number of letters the query leaves over.
    QTest::newRow("part") << "#learn-rust"
                          << "rust" << 600 - 6;
    // From r to g the match spans rust-beg, where 5 characters (u, s, t, - and e) are skipped.
    QTest::newRow("letters in order") << "#rust-beginners"
                                      << "rbg" << 300 - 5;
    QTest::newRow("letters out of order") << "#rust"
                                          << "tsr" << -1;
    QTest::newRow("a letter it lacks") << "alice"
                                       << "alx" << -1;
    QTest::newRow("query longer than the name") << "al"
                                                << "alice" << -1;
}

void TestQuickSwitcher::matchScore()
{
    QFETCH(QString, name);
    QFETCH(QString, query);
    // QTEST compares with the named column of the current row, so the score needs no QFETCH.
    QTEST(QuickSwitcherModel::matchScore(name, query), "score");
}

void TestQuickSwitcher::rank_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");
    // The mention wins with 2 unread over a conversation with 3.
    QTest::newRow("all: mention, then unread, then the rest in list order")
        << "" << QStringList{"b:#ops", "a:#learn-rust", "a:bob", "a:#rust", "b:#rust"};
    // #rust scores 1000 and #learn-rust 594, but the latter has unread lines.
    QTest::newRow("unread first even when it matches worse")
        << "rust" << QStringList{"a:#learn-rust", "a:#rust", "b:#rust"};
    QTest::newRow("a channel open on one server, offered to join on the other")
        << "#ops" << QStringList{"b:#ops", "join a:#ops"};
    QTest::newRow("a channel open nowhere: join on every connected server")
        << "#new" << QStringList{"join a:#new", "join b:#new"};
    // IRC channel names cannot hold a space, so no join is offered.
    QTest::newRow("no join for a name with a space") << "#a b" << QStringList{};
    // With the # taken off nothing is left, so it lists the same rows as the empty query.
    QTest::newRow("no join for a bare #")
        << "#" << QStringList{"b:#ops", "a:#learn-rust", "a:bob", "a:#rust", "b:#rust"};
}

void TestQuickSwitcher::rank()
{
    QFETCH(QString, query);
    // The fields are filled by position, so a change in Candidate's field order has to be repeated
    // here. #rust is open on both servers to show that equal names stay separate rows.
    const QList<Candidate> conversations{
        {"a", "Alpha", "#rust", true, 0, false, false},
        {"a", "Alpha", "#learn-rust", true, 3, false, false},
        {"a", "Alpha", "bob", false, 1, false, false},
        {"b", "Beta", "#rust", true, 0, false, false},
        {"b", "Beta", "#ops", true, 2, true, false},
    };
    // Flattening each result to one string lets a single comparison check server, name, join mark
    // and order.
    QStringList rows;
    for (const Candidate &c :
         QuickSwitcherModel::rank(conversations, query, {{"a", "Alpha"}, {"b", "Beta"}}))
        rows << (c.isJoin ? u"join " : u"") + c.serverId + u':' + c.name;
    QTEST(rows, "rows");
}

QTEST_GUILESS_MAIN(TestQuickSwitcher)
#include "tst_quick_switcher.moc"
