// Reading a conversation's history back page by page, and searching it.
#include "services/database_error.h"
#include "services/message_database.h"
#include "services/sqlite_connection.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {
// Every message made by line() carries this one instant, so where a test expects such lines in
// some order, it is the order of storing and not of time.
const qint64 baseTime = 1700000000000;

// Only id, target and content usually matter to a test. The defaults put a line on server "s1"
// from "bob", so tests about nicks pass a sender of their own.
ChatMessage line(const QString &id, const QString &target, const QString &content,
                 const QString &sender = "bob", const QString &server = "s1")
{
    return ChatMessage(id, server, target, sender, content,
                       QDateTime::fromMSecsSinceEpoch(baseTime, Qt::UTC), MessageType::privmsg);
}

// Keeps the order of the messages, so a comparison with the result checks their order as well as
// which ones came back.
QStringList ids(const QList<ChatMessage> &messages)
{
    QStringList result;
    for (const ChatMessage &m : messages)
        result.append(m.id());
    return result;
}

// Half-open: range(0, 3) gives c0, c1, c2, and range(0, 0) gives the empty list that the "nothing
// stored" row needs.
QStringList range(int from, int to, const QString &prefix = "c")
{
    QStringList result;
    for (int i = from; i < to; ++i)
        result.append(prefix + QString::number(i));
    return result;
}

// Turns a failure into text that QCOMPARE can take: a DatabaseError gives its message, success
// gives an empty string. The task's own value is dropped, so a test that also wants the result has
// to run the operation again. Other exceptions pass through to the caller.
template<typename T> QCoro::Task<QString> errorOf(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const DatabaseError &e) {
        co_return e.message();
    }
    co_return QString();
}

// Run one by one by olderStoreGetsItsIndex, table first because the indexes refer to it. It has no
// messages_fts and no messages_fts_state, the two tables that other tests here query.
const char *const versionTwoSchema[] = {
    "CREATE TABLE messages (id TEXT PRIMARY KEY, serverId TEXT NOT NULL, target TEXT NOT NULL, "
    "sender TEXT NOT NULL, content TEXT NOT NULL, timestamp INTEGER NOT NULL, type TEXT NOT NULL, "
    "isOwnMessage INTEGER NOT NULL DEFAULT 0, isHighlight INTEGER NOT NULL DEFAULT 0, tags TEXT, "
    "seq INTEGER)",
    "CREATE INDEX idx_messages_server_target ON messages (serverId, target)",
    "CREATE INDEX idx_messages_timestamp ON messages (timestamp DESC)",
    "CREATE INDEX idx_messages_server_lower_target ON messages (serverId, LOWER(target), "
    "timestamp DESC)",
    "CREATE INDEX idx_messages_seq ON messages (seq)",
    "CREATE INDEX idx_messages_server_lower_target_seq ON messages (serverId, LOWER(target), "
    "seq DESC)",
};
} // namespace

// Qt Test calls init() and cleanup() around each data row too, so every row starts with an empty
// store in a directory of its own. Most checks go through MessageDatabase; _count() and
// _checkIndex() open the same file on a second connection to see what the public calls don't show.
class TestMessageHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();
    void olderPages_data();
    void olderPages();
    void newerPagesReadEverythingInOrder();
    void unknownKey();
    void search_data();
    void search();
    void hostileQueries_data();
    void hostileQueries();
    void indexFollowsChanges_data();
    void indexFollowsChanges();
    void olderStoreGetsItsIndex();
    void newLinesAreIndexedOnceQuiet();
    void rowidBelowTheMarkIsIndexedAtOnce();

private:
    QString _path() const { return _dir->filePath("parlo_messages.db"); }
    void _store(const QList<ChatMessage> &messages);
    qint64 _count(const char *sql);
    void _checkIndex();

    // Declared before _db so that the database is destroyed first even without cleanup(); its file
    // lives in this directory.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<MessageDatabase> _db;
};

void TestMessageHistory::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _db = std::make_unique<MessageDatabase>(_path());
}

void TestMessageHistory::cleanup()
{
    // The database has to let go of its file before the directory around it is removed.
    _db.reset();
    _dir.reset();
}

void TestMessageHistory::_store(const QList<ChatMessage> &messages)
{
    // QCoro tasks start when they are called, so every insert is under way before the first is
    // waited for, and lines go in as a burst. The tests count on the stored order being the order
    // of this list. Waiting for each one also rethrows an insert's failure here.
    std::vector<QCoro::Task<>> inserts;
    for (const ChatMessage &m : messages)
        inserts.push_back(_db->insertMessage(m));
    for (auto &insert : inserts)
        QCoro::waitFor(std::move(insert));
}

qint64 TestMessageHistory::_count(const char *sql)
{
    // Waits for the database's own task before a second connection opens the file, so the query
    // doesn't run ahead of it.
    QCoro::waitFor(_db->database());
    SqliteConnection connection(_path());
    SqliteConnection::Statement query = connection.statement(sql);
    // -1 stands for a query without a row, which keeps it apart from a real count of 0.
    return query.step() ? query.integer(0) : -1;
}

void TestMessageHistory::_checkIndex()
{
    QCoro::waitFor(_db->database());
    // The insert below is an FTS5 command and adds no row. With rank 1 it compares the index with
    // the content table as well as checking the index's own structure, so it finds stale or
    // missing entries that a search might not touch.
    SqliteConnection connection(_path());
    // Throws when the index disagrees with the rows it was made from.
    connection.exec("INSERT INTO messages_fts (messages_fts, rank) VALUES ('integrity-check', 1)");
}

// pageSizes lists the expected pages from the newest back to the oldest. The end must be reported
// together with the last page, even a full one: with 400 lines and a limit of 200 the second page
// already says so, and no third, empty read is needed. An empty store still gives one page, of
// size 0.
void TestMessageHistory::olderPages_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("pageSizes");
    QTest::newRow("pages of 200, then the rest") << 450 << 200 << QList<int>{200, 200, 50};
    QTest::newRow("exactly two pages") << 400 << 200 << QList<int>{200, 200};
    QTest::newRow("fewer than a page") << 7 << 200 << QList<int>{7};
    QTest::newRow("nothing stored") << 0 << 200 << QList<int>{0};
    QTest::newRow("pages of one") << 3 << 1 << QList<int>{1, 1, 1};
}

void TestMessageHistory::olderPages()
{
    QFETCH(int, stored);
    QFETCH(int, limit);
    QFETCH(QList<int>, pageSizes);
    QList<ChatMessage> messages;
    // Even lines go to "#C" and odd ones to "#c", yet all are read back as "#c", so targets have
    // to match without regard to case.
    for (int i = 0; i < stored; ++i) {
        // Another conversation's lines between, and a clock that runs backwards: the order is
        // the stored one.
        messages.append(ChatMessage("c" + QString::number(i), "s1", i % 2 ? "#c" : "#C", "bob", "x",
                                    QDateTime::fromMSecsSinceEpoch(baseTime - i, Qt::UTC),
                                    MessageType::privmsg));
        messages.append(line("d" + QString::number(i), "#d", "y"));
    }
    _store(messages);

    // A null key starts at the newest line.
    QString before;
    QStringList read;
    for (qsizetype i = 0; i < pageSizes.size(); ++i) {
        const MessageDatabase::Page page =
            QCoro::waitFor(_db->olderMessages("s1", "#c", before, limit));
        QCOMPARE(page.messages.size(), pageSizes.at(i));
        QCOMPARE(page.reachedEnd, i == pageSizes.size() - 1);
        // Pages come newest first, but the lines within a page are oldest first, so each page goes
        // in front of what was read. With 450 lines the pages are c250 to c449, c50 to c249, then
        // c0 to c49.
        read = ids(page.messages) + read;
        // The next page ends just before this oldest line. The key itself is not returned again,
        // or the final comparison would find it twice. An empty page has no first line to take.
        if (!page.messages.isEmpty())
            before = page.messages.first().id();
    }
    QCOMPARE(read, range(0, stored));
}

void TestMessageHistory::newerPagesReadEverythingInOrder()
{
    QList<ChatMessage> messages;
    for (int i = 0; i < 25; ++i)
        messages.append(line("c" + QString::number(i), "#c", "x"));
    _store(messages);
    QStringList read;
    QString after;
    // 25 lines in tens take three pages; the bound of 10 ends the loop if reachedEnd never comes.
    for (int pages = 0; pages < 10; ++pages) {
        const MessageDatabase::Page page =
            QCoro::waitFor(_db->newerMessages("s1", "#C", after, 10));
        read += ids(page.messages);
        if (page.reachedEnd)
            break;
        // Moves the key forward to the newest line read. last() needs a page with lines, so a page
        // that isn't the end must not be empty.
        after = page.messages.last().id();
    }
    QCOMPARE(read, range(0, 25));
}

void TestMessageHistory::unknownKey()
{
    _store({line("a", "#c", "x")});
    // The key is looked up and reported when missing; it is not taken as "start at the newest",
    // which would show the wrong page without a word.
    QCOMPARE(QCoro::waitFor(errorOf(_db->olderMessages("s1", "#c", "gone"))),
             "Message gone is not stored");
    // The store goes on.
    QCOMPARE(ids(QCoro::waitFor(_db->olderMessages("s1", "#c", {})).messages), QStringList{"a"});
}

// The ids refer to the seven lines that search() stores. An empty serverId or target sets no
// limit. Since those lines share one timestamp, "newest first" means the reverse of storing:
// coffee gives 5, 2, 1.
void TestMessageHistory::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one word, newest first") << "coffee"
                                            << ""
                                            << "" << QStringList{"5", "2", "1"};
    QTest::newRow("without accents finds accents") << "cafe"
                                                   << ""
                                                   << "" << QStringList{"3"};
    QTest::newRow("accents find plain") << "CAFÉ"
                                        << ""
                                        << "" << QStringList{"3"};
    QTest::newRow("case never matters") << "COFFEE good"
                                        << ""
                                        << "" << QStringList{"2"};
    QTest::newRow("all words must match") << "coffee tea"
                                          << ""
                                          << "" << QStringList{"5"};
    QTest::newRow("phrase") << "\"good coffee\""
                            << ""
                            << "" << QStringList{"2"};
    QTest::newRow("phrase in another order") << "\"coffee good\""
                                             << ""
                                             << "" << QStringList{};
    QTest::newRow("from") << "from:ALICE coffee"
                          << ""
                          << "" << QStringList{"5", "1"};
    QTest::newRow("from alone") << "from:carol"
                                << ""
                                << "" << QStringList{"4"};
    QTest::newRow("in") << "in:#Other coffee"
                        << ""
                        << "" << QStringList{"5"};
    QTest::newRow("in and from") << "in:#c from:bob coffee"
                                 << ""
                                 << "" << QStringList{"2"};
    QTest::newRow("one conversation") << "coffee"
                                      << "s1"
                                      << "#C" << QStringList{"2", "1"};
    QTest::newRow("one server") << "coffee"
                                << "s2"
                                << "" << QStringList{};
    // The two nicks differ by the underscore alone, and each must find just its own line: 6 for
    // bob_, 7 for bob. Matching a nick by its words would not be enough to tell them apart.
    QTest::newRow("from the whole nick") << "from:bob_ espresso"
                                         << ""
                                         << "" << QStringList{"6"};
    QTest::newRow("from not a part of a nick") << "from:bob espresso"
                                               << ""
                                               << "" << QStringList{"7"};
    QTest::newRow("a word nobody wrote") << "zebra"
                                         << ""
                                         << "" << QStringList{};
    // An empty query finds nothing; it does not fall back to listing all seven lines.
    QTest::newRow("filters only match nothing else") << ""
                                                     << ""
                                                     << "" << QStringList{};
}

void TestMessageHistory::search()
{
    QFETCH(QString, query);
    QFETCH(QString, serverId);
    QFETCH(QString, target);
    _store({line("1", "#c", "Coffee time", "alice"), line("2", "#c", "good coffee", "bob"),
            line("3", "#c", "Le Café est ouvert", "bob"), line("4", "#d", "hello", "carol"),
            line("5", "#other", "coffee or tea?", "Alice"), line("6", "#c", "espresso", "bob_"),
            line("7", "#c", "espresso", "bob")});
    QTEST(ids(QCoro::waitFor(_db->search(SearchQuery::parse(query), serverId, target, 50))),
          "expected");
}

// Text that means something to FTS5 or SQL must be taken as plain words. So "-star" finds star and
// excludes nothing, "sta*" looks for the word sta, and AND, OR, NOT and NEAR are words that no
// stored line has. The "sql" row does find a line, since its words drop, table and messages are
// all in it.
void TestMessageHistory::hostileQueries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("lone quote") << "\"" << QStringList{};
    QTest::newRow("quote inside a word") << "it\"s" << QStringList{};
    QTest::newRow("unclosed phrase") << "\"wild star" << QStringList{"star"};
    QTest::newRow("star") << "*" << QStringList{};
    QTest::newRow("no prefix search") << "sta*" << QStringList{};
    QTest::newRow("NEAR(") << "NEAR(star wild" << QStringList{};
    QTest::newRow("NEAR group") << "NEAR(star wild, 5)" << QStringList{};
    QTest::newRow("minus") << "-star" << QStringList{"star"};
    QTest::newRow("operators") << "star AND OR NOT wild" << QStringList{};
    QTest::newRow("column filter") << "content:star" << QStringList{};
    QTest::newRow("colon alone") << ":" << QStringList{};
    QTest::newRow("caret and braces") << "^star {content}" << QStringList{};
    QTest::newRow("NUL") << QString("st") + QChar(0) + "ar" << QStringList{"star"};
    QTest::newRow("10 KB") << QString("star ").repeated(2048) << QStringList{"star"};
    QTest::newRow("sql") << "'; DROP TABLE messages; --" << QStringList{"sql"};
}

void TestMessageHistory::hostileQueries()
{
    QFETCH(QString, query);
    _store({line("star", "#c", "a wild star appears: the star"),
            line("sql", "#c", "drop table messages"), line("other", "#c", "nothing here")});
    // The same search runs twice because errorOf() drops the result: first for the absence of an
    // error, then for the ids.
    QCOMPARE(QCoro::waitFor(errorOf(_db->search(SearchQuery::parse(query), {}, {}, 50))),
             QString());
    QTEST(ids(QCoro::waitFor(_db->search(SearchQuery::parse(query), {}, {}, 50))), "expected");
    // All three rows are still there, so no part of the query ran as a statement.
    QCOMPARE(_count("SELECT COUNT(*) FROM messages"), 3);
}

void TestMessageHistory::indexFollowsChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing") << "" << QStringList{"d1", "c2", "c1"};
    QTest::newRow("line stored again") << "replace" << QStringList{"d1", "c1"};
    QTest::newRow("conversation cleared") << "clear" << QStringList{"d1"};
    QTest::newRow("all cleared") << "clearAll" << QStringList{};
}

void TestMessageHistory::indexFollowsChanges()
{
    QFETCH(QString, change);
    _store({line("c1", "#c", "apple"), line("c2", "#c", "apple pie"), line("d1", "#d", "apple")});
    // Storing an id that exists replaces its row, so c2 must be found no longer by its old word
    // apple. The "nothing" row has an empty change and skips all three branches.
    if (change == "replace")
        _store({line("c2", "#c", "banana pie")});
    else if (change == "clear")
        QCoro::waitFor(_db->clearMessages("s1", "#C"));
    else if (change == "clearAll")
        QCoro::waitFor(_db->clearAllMessages());
    // The search shows what a user would see; _checkIndex() then catches entries left behind that
    // this one word doesn't reveal.
    QTEST(ids(QCoro::waitFor(_db->search(SearchQuery::parse("apple"), {}, {}, 50))), "expected");
    _checkIndex();
}

void TestMessageHistory::olderStoreGetsItsIndex()
{
    // A store of the version before the index, with more rows than one batch holds.
    constexpr int rows = MessageDatabase::indexBatch * 2 + 10;
    // Closes the database from init(), so that the old tables can be made by a separate
    // connection.
    _db.reset();
    {
        // The block ends this connection before MessageDatabase opens the file again.
        SqliteConnection old(_path());
        for (const char *sql : versionTwoSchema)
            old.exec(sql);
        // Counts i from 1 to rows inside SQLite, giving old1, old2 and so on with seq equal to i.
        // Row 17 alone gets the accented word that the search for "naive" must find. A single
        // step() runs the whole insert.
        SqliteConnection::Statement fill = old.statement(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO messages (id, serverId, target, sender, content, timestamp, type, seq) "
            "SELECT 'old' || i, 's1', '#c', 'bob', 'Ancient line ' || i || "
            "CASE WHEN i = 17 THEN ' naïve' ELSE '' END, 1700000000000 + i, 'privmsg', i "
            "FROM n");
        fill.bind(1, qint64(rows));
        fill.step();
        old.exec("PRAGMA user_version = 2");
    }
    _db = std::make_unique<MessageDatabase>(_path());
    // Set up before the build starts, so that its first report is counted too.
    QSignalSpy progress(_db.get(), &MessageDatabase::indexProgress);

    // Lines arriving and going while the index is built are indexed once, and only once.
    QCoro::Task<> building = _db->buildSearchIndex();
    // The build has started but is not yet waited for. Waiting for these changes runs the event
    // loop, which lets them fall between its batches.
    _store({line("new", "#c", "naive newcomer")});
    QCoro::waitFor(_db->clearMessages("s1", "#gone"));
    // Replaces a row that was there before the build. It must lose "ancient" in the index, gain
    // "naive", and count as the newest line afterwards.
    _store({line("old5", "#c", "naive replaced")});
    QCoro::waitFor(std::move(building));

    // A build with nothing to do reports once, as the second one below shows; 2 * indexBatch + 10
    // rows need three batches more. The first argument is what remains and ends at 0, the second
    // is the total.
    QCOMPARE(progress.size(), 4);
    QCOMPARE(progress.first().at(1).toLongLong(), rows);
    QCOMPARE(progress.last().at(0).toLongLong(), 0);
    QCOMPARE(_db->indexRemaining(), 0);
    QCOMPARE(ids(QCoro::waitFor(_db->search(SearchQuery::parse("naive"), {}, {}, 50))),
             (QStringList{"old5", "new", "old17"}));
    // One less than rows, since old5 no longer says "Ancient". The limit of 20000 has to stay
    // above rows, or it would cut the count.
    QCOMPARE(QCoro::waitFor(_db->search(SearchQuery::parse("ancient"), {}, {}, 20000)).size(),
             rows - 1);
    // indexedBelow is an exclusive mark: rowids under it are indexed. It must therefore lie above
    // the highest rowid; the comparison gives 1 when it does.
    QCOMPARE(_count("SELECT indexedBelow > (SELECT MAX(rowid) FROM messages) "
                    "FROM messages_fts_state"),
             1);
    _checkIndex();

    // Nothing is left to do on the next start.
    _db.reset();
    _db = std::make_unique<MessageDatabase>(_path());
    QSignalSpy again(_db.get(), &MessageDatabase::indexProgress);
    QCoro::waitFor(_db->buildSearchIndex());
    QCOMPARE(again.size(), 1);
    QCOMPARE(_db->indexTotal(), 0);
}

void TestMessageHistory::newLinesAreIndexedOnceQuiet()
{
    // Stored in a flood's transactions without index work; indexed a moment later.
    _store({line("a", "#c", "apple"), line("b", "#c", "banana")});
    // Number of rowids at or past the mark. With rows 1 and 2 and the mark at 1 it is 2 + 1 - 1 =
    // 2; once both are indexed the mark is 3 and it is 0.
    const char *unindexed = "SELECT (SELECT MAX(rowid) FROM messages) + 1 - indexedBelow "
                            "FROM messages_fts_state";
    QCOMPARE(_count(unindexed), 2);
    // _count() runs anew at each try while the event loop turns, so the delayed indexing gets its
    // chance. No search comes before this, as a search could bring the index up to date by itself.
    QTRY_COMPARE_WITH_TIMEOUT(_count(unindexed), 0, 5000);
    _checkIndex();
    QCOMPARE(ids(QCoro::waitFor(_db->search(SearchQuery::parse("banana"), {}, {}, 50))),
             QStringList{"b"});
}

void TestMessageHistory::rowidBelowTheMarkIsIndexedAtOnce()
{
    _store({line("a", "#c", "apple"), line("b", "#d", "banana")});
    // This search leaves both rows indexed, which puts the mark above rowid 2 before the top row
    // is cleared.
    QCOMPARE(ids(QCoro::waitFor(_db->search(SearchQuery::parse("apple"), {}, {}, 50))),
             QStringList{"a"});
    // The top row goes; the next line takes its rowid, below the mark of what is indexed.
    QCoro::waitFor(_db->clearMessages("s1", "#d"));
    _store({line("c", "#c", "cherry")});
    // Checked before the next search, so that the insert alone has to account for the index being
    // complete.
    _checkIndex();
    // Confirms the setup: SQLite gives a new row the highest rowid plus one, and with only row 1
    // left that is 2 again. Without the reuse this test would prove nothing.
    QCOMPARE(_count("SELECT rowid FROM messages WHERE id = 'c'"), 2);
    QCOMPARE(ids(QCoro::waitFor(_db->search(SearchQuery::parse("cherry"), {}, {}, 50))),
             QStringList{"c"});
    // Emptying the table must empty the index with it, whatever the mark was.
    QCoro::waitFor(_db->clearAllMessages());
    _checkIndex();
}

QTEST_GUILESS_MAIN(TestMessageHistory)
#include "tst_message_history.moc"
