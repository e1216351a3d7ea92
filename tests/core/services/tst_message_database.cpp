/*
 * Tests a message store that keeps chat lines in an SQLite file and answers through coroutines:
 * what is read back and in which order, how an older file is upgraded, and what happens on bad
 * rows, failed opens and shutdown. Each test gets a fresh temporary directory and store. A second,
 * direct connection to the same file checks or alters rows behind the store's back. QCoro tasks
 * start when called, so tasks gathered in a list are already issued, in call order, before the
 * first is awaited. The last test drives an SqliteWorker directly on a file of its own.
 */
#include "services/database_error.h"
#include "services/message_database.h"
#include "services/sqlite_connection.h"
#include "services/sqlite_worker.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <thread>

namespace {
// Milliseconds since the epoch, so an offset of 5 is five milliseconds later. Too large for a
// 32-bit int.
const qint64 baseTime = 1700000000000;

// The text follows from the id, and sender and type are fixed, so two messages made here differ
// only in what the test passes in.
ChatMessage message(const QString &id, const QString &target, qint64 offset = 0,
                    const QString &server = "s1")
{
    return ChatMessage(id, server, target, "nick", "text " + id,
                       QDateTime::fromMSecsSinceEpoch(baseTime + offset, Qt::UTC),
                       MessageType::privmsg);
}

// QCoro::waitFor never returns when the task throws; this turns the error into a value.
template<typename T> QCoro::Task<QString> errorOf(QCoro::Task<T> task)
{
    try {
        // The result is dropped, and an empty string means success. Only DatabaseError becomes
        // text; another exception would still escape into the task.
        co_await task;
    } catch (const DatabaseError &e) {
        co_return e.message();
    }
    co_return QString();
}

// Takes the task by value, so it lives in this coroutine's frame until it is done. The list
// belongs to the test and must outlive the task, because the index is appended when the wait ends,
// not when the call is made.
QCoro::Task<> recordCompletion(QCoro::Task<> task, int index, QList<int> *completed)
{
    co_await task;
    completed->append(index);
}

// Also notes how many rows the read saw, which shows which writes it came after.
QCoro::Task<> recordCount(QCoro::Task<QList<ChatMessage>> task, int index, QList<int> *completed,
                          QList<qsizetype> *counts)
{
    const QList<ChatMessage> messages = co_await task;
    completed->append(index);
    counts->append(messages.size());
}

template<typename T> QCoro::Task<> recordValue(QCoro::Task<T> task, QList<T> *values)
{
    values->append(co_await task);
}

// Keeps order and repeats, so one comparison checks both which messages came back and in what
// sequence.
QStringList ids(const QList<ChatMessage> &messages)
{
    QStringList result;
    for (const ChatMessage &m : messages)
        result.append(m.id());
    return result;
}
} // namespace

class TestMessageDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();
    void schema();
    void sharedInstance();
    void roundTrip_data();
    void roundTrip();
    void newestFiveHundred();
    void targetCase_data();
    void targetCase();
    void replaceOnRepeatedId();
    void storedFlags_data();
    void storedFlags();
    void targetsForServer();
    void clearAll();
    void completionOrder();
    void unreadableRow_data();
    void unreadableRow();
    void openFailure();
    void storedOrderKept_data();
    void storedOrderKept();
    void versionOneStoreKeepsItsOrder();
    void replayStoredOnce_data();
    void replayStoredOnce();
    void shutdownResumesEveryWaiter();
    void commitsWhileBusy();

private:
    // The db directory is not made by init: the store makes it on opening, and a test that opens
    // the file directly first must make it itself.
    QString _path() const { return _dir->filePath("db/parlo_messages.db"); }
    void _exec(const char *sql);
    qint64 _count(const char *sql);

    // Declared before _db so that it is destroyed after it; the store's file lies in this
    // directory.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<MessageDatabase> _db;
};

void TestMessageDatabase::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // This does not yet make the db directory. openFailure relies on that, as it puts a regular
    // file in its place.
    _db = std::make_unique<MessageDatabase>(_path());
}

void TestMessageDatabase::cleanup()
{
    // The store goes first, as its file is deleted together with the directory.
    _db.reset();
    _dir.reset();
}

// Changes rows behind the store's back, to put values there that its own calls would not write.
// Waiting for database() first makes sure the file and its tables exist. The temporary connection
// is gone at the end of the statement.
void TestMessageDatabase::_exec(const char *sql)
{
    QCoro::waitFor(_db->database());
    SqliteConnection(_path()).exec(sql);
}

qint64 TestMessageDatabase::_count(const char *sql)
{
    QCoro::waitFor(_db->database());
    SqliteConnection connection(_path());
    SqliteConnection::Statement query = connection.statement(sql);
    return query.step() ? query.integer(0) : -1;
}

// Compares the SQL text kept in the file, so even different spacing in a CREATE statement fails
// here. Sorting by name puts the five indexes before the messages table. Adding an object means
// extending this list and the count in clearAll.
void TestMessageDatabase::schema()
{
    QCoro::waitFor(_db->database());
    SqliteConnection connection(_path());
    QCOMPARE(connection.userVersion(), 3);
    QStringList schema;
    {
        // The search index has tests of its own.
        SqliteConnection::Statement query =
            connection.statement("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL "
                                 "AND name NOT LIKE 'messages_fts%' ORDER BY name");
        // SQLite's automatic index for the text primary key has no SQL of its own, so IS NOT NULL
        // leaves it out.
        while (query.step())
            schema.append(query.text(0));
    }
    QCOMPARE(schema,
             QStringList({"CREATE INDEX idx_messages_seq ON messages (seq)",
                          "CREATE INDEX idx_messages_server_lower_target ON messages (serverId, "
                          "LOWER(target), timestamp DESC)",
                          "CREATE INDEX idx_messages_server_lower_target_seq ON messages "
                          "(serverId, LOWER(target), seq DESC)",
                          "CREATE INDEX idx_messages_server_target ON messages (serverId, target)",
                          "CREATE INDEX idx_messages_timestamp ON messages (timestamp DESC)",
                          "CREATE TABLE messages (id TEXT PRIMARY KEY, serverId TEXT NOT NULL, "
                          "target TEXT NOT NULL, sender TEXT NOT NULL, content TEXT NOT NULL, "
                          "timestamp INTEGER NOT NULL, type TEXT NOT NULL, "
                          "isOwnMessage INTEGER NOT NULL DEFAULT 0, "
                          "isHighlight INTEGER NOT NULL DEFAULT 0, tags TEXT, seq INTEGER)"}));
    // WAL mode is kept in the file, so this separate connection sees what the store set.
    SqliteConnection::Statement mode = connection.statement("PRAGMA journal_mode");
    QVERIFY(mode.step());
    QCOMPARE(mode.text(0), "wal");
}

void TestMessageDatabase::sharedInstance()
{
    MessageDatabase &shared = MessageDatabase::instance();
    QCOMPARE(&shared, &MessageDatabase::instance());
    QCOMPARE(shared.filePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                 "/parlo_messages.db");
    // Checked before the wait on database(): without test mode, the path would be that of the
    // user's own store.
    QVERIFY2(shared.filePath().contains("/.qttest/"), qPrintable(shared.filePath()));
    QCoro::waitFor(shared.database());
    QVERIFY(QFile::exists(shared.filePath()));
}

void TestMessageDatabase::roundTrip_data()
{
    QTest::addColumn<ChatMessage>("stored");
    // What the tags column must hold in the file. A null QVariant stands for SQL NULL, not for an
    // empty text.
    QTest::addColumn<QVariant>("tagsColumn");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(baseTime + 123, Qt::UTC);
    QTest::newRow("plain") << ChatMessage("1", "s1", "#c", "bob", "hello", time,
                                          MessageType::privmsg)
                           << QVariant();
    // The one row with the flags set, and so the only one where they must be stored as 1.
    QTest::newRow("own highlight action")
        << ChatMessage("2", "s1", "#c", "me", "waves", time, MessageType::action, true, true)
        << QVariant();
    // The quote inside the msgid must be escaped in the JSON and come back unescaped.
    QTest::newRow("tags") << ChatMessage("3", "s1", "#c", "bob", "x", time, MessageType::notice,
                                         false, false, {{"msgid", "a\"b"}, {"time", "t"}})
                          << QVariant(R"({"msgid":"a\"b","time":"t"})");
    QTest::newRow("empty texts and unicode")
        << ChatMessage("4_#é", "s1", "#c", "*", "", time, MessageType::error) << QVariant();
    // Quotes and SQL words must survive as plain data, which they would not if the values were
    // pasted into the statement.
    QTest::newRow("sql in texts") << ChatMessage("5'; DROP TABLE messages;--", "s1", "#c",
                                                 "Robert'); --", "' OR 1=1 --", time,
                                                 MessageType::nick)
                                  << QVariant();
    for (const MessageType type :
         {MessageType::join, MessageType::part, MessageType::quit, MessageType::kick,
          MessageType::mode, MessageType::topic, MessageType::system}) {
        // The type name doubles as message id and row name. Types already used in the rows above
        // are not repeated in this loop.
        const QString name = messageTypeName(type);
        QTest::newRow(qPrintable(name))
            << ChatMessage(name, "s1", "#c", "bob", "", time, type) << QVariant();
    }
}

// Checks a message twice: field by field as the store reads it back, then as raw columns through a
// second connection, so a mistake made alike in writing and reading would still show.
void TestMessageDatabase::roundTrip()
{
    QFETCH(ChatMessage, stored);
    QFETCH(QVariant, tagsColumn);
    QCoro::waitFor(_db->insertMessage(stored));
    const QList<ChatMessage> loaded = QCoro::waitFor(_db->getRecentMessages("s1", "#c"));
    QCOMPARE(loaded.size(), 1);
    const ChatMessage &m = loaded[0];
    QCOMPARE(m.id(), stored.id());
    QCOMPARE(m.serverId(), stored.serverId());
    QCOMPARE(m.target(), stored.target());
    QCOMPARE(m.sender(), stored.sender());
    QCOMPARE(m.content(), stored.content());
    // Compared as milliseconds, because the stored time is in UTC and the loaded one must not be.
    QCOMPARE(m.timestamp().toMSecsSinceEpoch(), stored.timestamp().toMSecsSinceEpoch());
    QVERIFY(m.timestamp().timeSpec() != Qt::UTC);
    QCOMPARE(m.type(), stored.type());
    QCOMPARE(m.isOwnMessage(), stored.isOwnMessage());
    QCOMPARE(m.isHighlight(), stored.isHighlight());
    QCOMPARE(m.tags(), stored.tags());

    SqliteConnection connection(_path());
    SqliteConnection::Statement row =
        connection.statement("SELECT tags, isOwnMessage, isHighlight, timestamp FROM messages");
    QVERIFY(row.step());
    QCOMPARE(row.isNull(0), tagsColumn.isNull());
    if (!tagsColumn.isNull())
        QCOMPARE(row.text(0), tagsColumn.toString());
    QCOMPARE(row.integer(1), stored.isOwnMessage() ? 1 : 0);
    QCOMPARE(row.integer(2), stored.isHighlight() ? 1 : 0);
    QCOMPARE(row.integer(3), baseTime + 123);
}

void TestMessageDatabase::newestFiveHundred()
{
    std::vector<QCoro::Task<>> inserts;
    for (int i = 0; i < 600; ++i) {
        // Stamped out of order: the order is the one they were stored in.
        const int n = (i * 7) % 600;
        // 7 and 600 share no factor, so each offset from 0 to 599 occurs once: i = 85 gets 595 and
        // i = 86 gets 2. Sorting by time would pick and order quite different rows.
        inserts.push_back(_db->insertMessage(message(QString::number(i), "#c", n)));
    }
    // The newest by time and by storing, so it would show up if the read did not keep to one
    // target.
    inserts.push_back(_db->insertMessage(message("other", "#d", 1000)));
    for (auto &insert : inserts)
        QCoro::waitFor(std::move(insert));
    const QList<ChatMessage> recent = QCoro::waitFor(_db->getRecentMessages("s1", "#c"));
    QCOMPARE(recent.size(), 500);
    // The first 100 stored fall outside the limit. The rest come oldest first, so index 0 holds id
    // 100 and index 499 holds id 599.
    for (int i = 0; i < 500; ++i)
        QCOMPARE(recent[i].id(), QString::number(100 + i));
    // The limit applies to reading only; all 600 rows are still in the file.
    QCOMPARE(_count("SELECT COUNT(*) FROM messages WHERE target = '#c'"), 600);
    // Held with the conversation: one copy of each name serves every row.
    QVERIFY(recent[0].serverId().isSharedWith(recent[499].serverId()));
    QVERIFY(recent[0].target().isSharedWith(recent[499].target()));
    QVERIFY(recent[0].sender().isSharedWith(recent[499].sender()));
}

void TestMessageDatabase::targetCase_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("matches");
    QTest::newRow("lower") << "#Chan"
                           << "#chan" << true;
    QTest::newRow("upper") << "#Chan"
                           << "#CHAN" << true;
    QTest::newRow("same") << "#Chan"
                          << "#Chan" << true;
    QTest::newRow("query nick") << "Bob"
                                << "bob" << true;
    QTest::newRow("different") << "#Chan"
                               << "#Chan2" << false;
    // SQLite's LOWER folds only ASCII letters.
    QTest::newRow("non-ascii") << QStringLiteral("#Über") << QStringLiteral("#über") << false;
}

void TestMessageDatabase::targetCase()
{
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    QFETCH(bool, matches);
    QCoro::waitFor(_db->insertMessage(message("1", stored)));
    // The same target on another server, which must survive the clear below.
    QCoro::waitFor(_db->insertMessage(message("2", stored, 0, "s2")));
    QCoro::waitFor(_db->insertMessage(message("3", "#elsewhere")));
    QCOMPARE(QCoro::waitFor(_db->getRecentMessages("s1", asked)).size(), matches ? 1 : 0);
    // The clear must match names just as the read does. For #Chan asked as #chan it removes
    // message 1; for #Chan2 it removes nothing and 1 is still there.
    QCoro::waitFor(_db->clearMessages("s1", asked));
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("s1", stored))),
             matches ? QStringList() : QStringList{"1"});
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("s2", stored))), QStringList{"2"});
    // Server ids are compared with case, unlike targets.
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("S1", stored))), QStringList());
    QCOMPARE(QCoro::waitFor(_db->getRecentMessages("s1", "#elsewhere")).size(), 1);
}

void TestMessageDatabase::replaceOnRepeatedId()
{
    QCoro::waitFor(_db->insertMessage(message("same", "#a", 1)));
    const ChatMessage second("same", "s1", "#b", "other", "second",
                             QDateTime::fromMSecsSinceEpoch(baseTime + 2, Qt::UTC),
                             MessageType::notice);
    // An id is unique over the whole store, not per target, so this replaces the first message in
    // full and the line leaves #a for #b.
    QCoro::waitFor(_db->insertMessage(second));
    QCOMPARE(_count("SELECT COUNT(*) FROM messages"), 1);
    QVERIFY(QCoro::waitFor(_db->getRecentMessages("s1", "#a")).isEmpty());
    const QList<ChatMessage> loaded = QCoro::waitFor(_db->getRecentMessages("s1", "#b"));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0].content(), "second");
    QCOMPARE(loaded[0].type(), MessageType::notice);
}

void TestMessageDatabase::storedFlags_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("read");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << true;
    // Only exactly 1 reads as set; other nonzero values do not.
    QTest::newRow("2") << 2 << false;
    QTest::newRow("-1") << -1 << false;
}

void TestMessageDatabase::storedFlags()
{
    QFETCH(int, stored);
    QFETCH(bool, read);
    QCoro::waitFor(_db->insertMessage(message("1", "#c")));
    const QByteArray sql = "UPDATE messages SET isOwnMessage = " + QByteArray::number(stored) +
        ", isHighlight = " + QByteArray::number(stored);
    _exec(sql.constData());
    const QList<ChatMessage> loaded = QCoro::waitFor(_db->getRecentMessages("s1", "#c"));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0].isOwnMessage(), read);
    QCOMPARE(loaded[0].isHighlight(), read);
}

// Targets are listed once per spelling, so Bob and bob stay apart here, although reads treat them
// as one conversation.
void TestMessageDatabase::targetsForServer()
{
    QCOMPARE(QCoro::waitFor(_db->getTargetsForServer("s1")), QStringList());
    // The second Bob repeats the id Bobx and so replaces the first row. It is message y below that
    // puts two rows under one target.
    for (const char *target : {"Bob", "bob", "#c", "Bob"})
        QCoro::waitFor(_db->insertMessage(message(QString(target) + "x", target)));
    QCoro::waitFor(_db->insertMessage(message("y", "Bob", 5)));
    QCoro::waitFor(_db->insertMessage(message("z", "carol", 0, "s2")));
    QStringList targets = QCoro::waitFor(_db->getTargetsForServer("s1"));
    // Sorted so that the test does not depend on the order returned; by character code # comes
    // before B, and B before b.
    targets.sort();
    QCOMPARE(targets, QStringList({"#c", "Bob", "bob"}));
    QCOMPARE(QCoro::waitFor(_db->getTargetsForServer("s2")), QStringList{"carol"});
    QCOMPARE(QCoro::waitFor(_db->getTargetsForServer("S2")), QStringList());
}

void TestMessageDatabase::clearAll()
{
    QCoro::waitFor(_db->insertMessage(message("1", "#a")));
    QCoro::waitFor(_db->insertMessage(message("2", "#b", 0, "s2")));
    QCoro::waitFor(_db->clearAllMessages());
    QCOMPARE(_count("SELECT COUNT(*) FROM messages"), 0);
    // Clearing removes rows but not the structure: version 3 stays, and so do the six objects,
    // five indexes and one table.
    QCOMPARE(_count("PRAGMA user_version"), 3);
    QCOMPARE(_count("SELECT COUNT(*) FROM sqlite_master WHERE sql IS NOT NULL "
                    "AND name NOT LIKE 'messages_fts%'"),
             6);
    QCoro::waitFor(_db->insertMessage(message("3", "#a")));
    QCOMPARE(QCoro::waitFor(_db->getRecentMessages("s1", "#a")).size(), 1);
}

// Operations must complete in the order they were issued, and a read must see exactly the writes
// issued before it. There are 40 rounds of 26 operations plus 4 pairs of clear and read, 1048 in
// all.
void TestMessageDatabase::completionOrder()
{
    // Many operations in flight at once, of every kind; each records when it completed.
    QList<int> completed;
    QList<qsizetype> counts;
    QList<qsizetype> expectedCounts;
    std::vector<QCoro::Task<>> tasks;
    int index = 0;
    // Follows how many rows the store should hold at this point, and also serves as the time
    // offset of the next message.
    qsizetype stored = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 25; ++i, ++stored) {
            tasks.push_back(recordCompletion(
                _db->insertMessage(message(QString("%1-%2").arg(round).arg(i), "#c", stored)),
                index++, &completed));
        }
        tasks.push_back(
            recordCount(_db->getRecentMessages("s1", "#C"), index++, &completed, &counts));
        // Grows by 25 a round, from 25 to 250, until the clear in every tenth round. The cap
        // mirrors the read limit and is not reached with these numbers.
        expectedCounts.append(std::min<qsizetype>(stored, 500));
        if (round % 10 == 9) {
            tasks.push_back(recordCompletion(_db->clearMessages("s1", "#c"), index++, &completed));
            stored = 0;
            // Must already see the clear issued just before it and count 0, though nothing has
            // been awaited yet.
            tasks.push_back(
                recordCount(_db->getRecentMessages("s1", "#c"), index++, &completed, &counts));
            expectedCounts.append(0);
        }
    }
    for (auto &task : tasks)
        QCoro::waitFor(std::move(task));
    // Checked first, since the loop below indexes up to this count.
    QCOMPARE(completed.size(), index);
    for (int i = 0; i < index; ++i)
        QCOMPARE(completed[i], i);
    QCOMPARE(counts, expectedCounts);
}

void TestMessageDatabase::unreadableRow_data()
{
    QTest::addColumn<QByteArray>("update");
    QTest::addColumn<QString>("error");
    // Type names are matched with case: privmsg is known, PRIVMSG is not.
    QTest::newRow("unknown type") << QByteArray("UPDATE messages SET type = 'PRIVMSG'")
                                  << "Message bad has an unknown type: PRIVMSG";
    QTest::newRow("tags not json") << QByteArray("UPDATE messages SET tags = '{'")
                                   << "Tags of message bad are not a JSON object of texts";
    QTest::newRow("tags an array") << QByteArray("UPDATE messages SET tags = '[\"a\"]'")
                                   << "Tags of message bad are not a JSON object of texts";
    // Valid JSON and an object, yet refused, because tag values must be texts.
    QTest::newRow("tag value a number") << QByteArray("UPDATE messages SET tags = '{\"a\":1}'")
                                        << "Tags of message bad are not a JSON object of texts";
}

void TestMessageDatabase::unreadableRow()
{
    QFETCH(QByteArray, update);
    QFETCH(QString, error);
    QCoro::waitFor(_db->insertMessage(message("bad", "#c")));
    // The update has no WHERE clause, so the good message is stored only after it; otherwise it
    // would be damaged too.
    _exec(update.constData());
    QCoro::waitFor(_db->insertMessage(message("good", "#d")));
    // The failure reaches the caller, and the operations issued behind it go on.
    auto failing = errorOf(_db->getRecentMessages("s1", "#c"));
    // Issued before the failing read is awaited, so it really stands behind it in the queue.
    auto following = _db->getRecentMessages("s1", "#d");
    QCOMPARE(QCoro::waitFor(std::move(failing)), error);
    QCOMPARE(ids(QCoro::waitFor(std::move(following))), QStringList{"good"});
}

void TestMessageDatabase::openFailure()
{
    // A regular file where the directory should be.
    QFile blocker(_dir->filePath("db"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString openError = QCoro::waitFor(errorOf(_db->database()));
    // Only the start is compared, as the reason after the colon comes from the failure itself.
    QVERIFY2(openError.startsWith("Cannot open " + _path() + ": "), qPrintable(openError));
    QCOMPARE(QCoro::waitFor(errorOf(_db->insertMessage(message("1", "#c")))), openError);
    QCOMPARE(QCoro::waitFor(errorOf(_db->getTargetsForServer("s1"))), openError);

    // The next operation opens again once the directory can be made.
    QVERIFY(QFile::remove(_dir->filePath("db")));
    // An empty string is errorOf's sign for success. The same store object recovers and need not
    // be made anew.
    QCOMPARE(QCoro::waitFor(errorOf(_db->insertMessage(message("1", "#c")))), QString());
    QCOMPARE(QCoro::waitFor(_db->getTargetsForServer("s1")), QStringList{"#c"});
}

// The tests defined further down run as well: slots are found through the class declaration, not
// by their place in the file. They need an event loop but no display.
QTEST_GUILESS_MAIN(TestMessageDatabase)
#include "tst_message_database.moc"

void TestMessageDatabase::storedOrderKept_data()
{
    QTest::addColumn<qint64>("lastStamp");
    // Lines handled in one pass carry one server time; ids say nothing of their order.
    QTest::newRow("the same millisecond") << qint64(0);
    // One hour, in milliseconds.
    QTest::newRow("stamped earlier") << qint64(-3'600'000);
    // Cancels baseTime in message(), which leaves a timestamp of 0.
    QTest::newRow("stamped in 1970") << -baseTime;
}

void TestMessageDatabase::storedOrderKept()
{
    QFETCH(qint64, lastStamp);
    // Neither ascending nor descending, so a sort by id would show. All five share one timestamp,
    // which therefore cannot settle their order.
    const QStringList order = {"e", "a", "d", "b", "c"};
    for (const QString &id : order)
        QCoro::waitFor(_db->insertMessage(message(id, "#c")));
    QCoro::waitFor(_db->insertMessage(message("z", "#c", lastStamp)));
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("s1", "#c"))), order + QStringList{"z"});
    // Reading through a fresh store shows that the order is kept in the file, not only in memory.
    _db.reset();
    _db = std::make_unique<MessageDatabase>(_path());
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("s1", "#c"))), order + QStringList{"z"});
}

void TestMessageDatabase::versionOneStoreKeepsItsOrder()
{
    // The store made by init goes first, before a file is built by hand at its path.
    _db.reset();
    QVERIFY(QDir().mkpath(_dir->filePath("db")));
    {
        // Builds a version 1 file, without the seq column or the indexes. The block ends the
        // connection before the store opens the file and upgrades it.
        SqliteConnection old(_path());
        old.exec("CREATE TABLE messages (id TEXT PRIMARY KEY, serverId TEXT NOT NULL, "
                 "target TEXT NOT NULL, sender TEXT NOT NULL, content TEXT NOT NULL, "
                 "timestamp INTEGER NOT NULL, type TEXT NOT NULL, "
                 "isOwnMessage INTEGER NOT NULL DEFAULT 0, "
                 "isHighlight INTEGER NOT NULL DEFAULT 0, tags TEXT)");
        // Stored out of time order: version 1 read them back by time.
        old.exec("INSERT INTO messages (id, serverId, target, sender, content, timestamp, type) "
                 "VALUES ('b', 's1', '#c', 'n', 'x', 1700000000002, 'privmsg'), "
                 "('a', 's1', '#c', 'n', 'x', 1700000000001, 'privmsg'), "
                 "('c', 's1', '#C', 'n', 'x', 1700000000003, 'privmsg'), "
                 "('q', 's1', 'bob', 'n', 'x', 1700000000000, 'privmsg')");
        old.exec("PRAGMA user_version = 1");
    }
    _db = std::make_unique<MessageDatabase>(_path());
    // Stored as b, a, c, but read by time as a, b, c. Line c was stored under #C, so both
    // spellings must share one sequence.
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("s1", "#c"))), (QStringList{"a", "b", "c"}));
    // One second before baseTime and so older than the upgraded lines, yet it must come last: from
    // now on the order of storing counts, not the time.
    QCoro::waitFor(_db->insertMessage(message("new", "#c", -1000)));
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("s1", "#c"))),
             (QStringList{"a", "b", "c", "new"}));
    QCOMPARE(ids(QCoro::waitFor(_db->getRecentMessages("s1", "bob"))), QStringList{"q"});
    QCOMPARE(_count("PRAGMA user_version"), 3);
}

void TestMessageDatabase::replayStoredOnce_data()
{
    QTest::addColumn<ChatMessage>("stored");
    QTest::addColumn<ChatMessage>("replayed");
    QTest::addColumn<bool>("inserted");

    const auto at = [](qint64 offset) {
        return QDateTime::fromMSecsSinceEpoch(baseTime + offset, Qt::UTC);
    };
    const MessageTags m1{{"msgid", "m1"}};
    const MessageTags m2{{"msgid", "m2"}};
    const ChatMessage plain("old", "s1", "#c", "bob", "hi", at(0), MessageType::privmsg);
    // Stored lines have the id old and replayed ones new, so a repeat cannot hide behind the
    // primary key. Here the target differs in case and still counts as the same conversation.
    QTest::newRow("same msgid") << ChatMessage("old", "s1", "#c", "bob", "hi", at(0),
                                               MessageType::privmsg, false, false, m1)
                                << ChatMessage("new", "s1", "#C", "bob", "hi", at(0),
                                               MessageType::privmsg, false, false, m1)
                                << false;
    // Different msgids decide the matter, though sender, text and time are all equal.
    QTest::newRow("other msgid") << ChatMessage("old", "s1", "#c", "bob", "hi", at(0),
                                                MessageType::privmsg, false, false, m1)
                                 << ChatMessage("new", "s1", "#c", "bob", "hi", at(0),
                                                MessageType::privmsg, false, false, m2)
                                 << true;
    QTest::newRow("no msgid, same sender, text and time")
        << plain << ChatMessage("new", "s1", "#c", "bob", "hi", at(0), MessageType::privmsg)
        << false;
    // For someone else's line, one millisecond is enough to make it another line.
    QTest::newRow("no msgid, another time")
        << plain << ChatMessage("new", "s1", "#c", "bob", "hi", at(1), MessageType::privmsg)
        << true;
    QTest::newRow("no msgid, another sender")
        << plain << ChatMessage("new", "s1", "#c", "carol", "hi", at(0), MessageType::privmsg)
        << true;
    QTest::newRow("another conversation")
        << plain << ChatMessage("new", "s1", "#d", "bob", "hi", at(0), MessageType::privmsg)
        << true;
    // For an own line, neither a time 3000 ms later, nor a changed nick, nor a msgid that only the
    // replay carries makes it new.
    QTest::newRow("own line, stamped by the server 3 s later")
        << ChatMessage("old", "s1", "#c", "me", "hi", at(0), MessageType::privmsg, true)
        << ChatMessage("new", "s1", "#c", "me_", "hi", at(3000), MessageType::privmsg, true, false,
                       m1)
        << false;
    // At 60000 ms the same text counts as said again. The limit lies between these two rows, and
    // the tests do not fix where.
    QTest::newRow("own line, the same text a minute later")
        << ChatMessage("old", "s1", "#c", "me", "hi", at(0), MessageType::privmsg, true)
        << ChatMessage("new", "s1", "#c", "me", "hi", at(60000), MessageType::privmsg, true)
        << true;
}

void TestMessageDatabase::replayStoredOnce()
{
    QFETCH(ChatMessage, stored);
    QFETCH(ChatMessage, replayed);
    QCoro::waitFor(_db->insertMessage(stored));
    // QTEST compares the returned value with the column named inserted. The row count then
    // confirms it: 2 if stored, still 1 if refused.
    QTEST(QCoro::waitFor(_db->insertMessageUnlessStored(replayed)), "inserted");
    QFETCH(bool, inserted);
    QCOMPARE(_count("SELECT COUNT(*) FROM messages"), inserted ? 2 : 1);
}

void TestMessageDatabase::shutdownResumesEveryWaiter()
{
    // Operations still awaited when the store goes: each completes (nothing is left waiting
    // forever), and the queued writes reach the file.
    QList<int> completed;
    QList<QList<ChatMessage>> reads;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 50; ++i) {
        tasks.push_back(recordCompletion(_db->insertMessage(message(QString::number(i), "#c", i)),
                                         i, &completed));
    }
    // Issued behind the 50 inserts, so it must return all of them even though the store is about
    // to go.
    tasks.push_back(recordValue(_db->getRecentMessages("s1", "#c"), &reads));
    // Nothing has been awaited, and the comparisons below follow without an event loop, so
    // destroying the store must itself finish the queue and resume the tasks.
    _db.reset();
    QCOMPARE(completed.size(), 50);
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads.first().size(), 50);
    // _count goes through _db, so a new store is needed; it also shows that the rows outlived the
    // old one.
    _db = std::make_unique<MessageDatabase>(_path());
    QCOMPARE(_count("SELECT COUNT(*) FROM messages"), 50);
}

void TestMessageDatabase::commitsWhileBusy()
{
    // A queue that never runs dry (each insert here takes a millisecond) still commits, so a
    // crash in a flood loses only the last moments.
    const QString path = _dir->filePath("busy.db");
    SqliteWorker worker(
        path,
        [](SqliteConnection &db) {
            db.exec("PRAGMA journal_mode=WAL");
            db.exec("CREATE TABLE IF NOT EXISTS t (x INTEGER)");
        },
        this);
    // At a millisecond or more each, one after another, 1500 inserts need at least 1.5 s, so the
    // check after 500 ms falls while work is still queued.
    constexpr int total = 1500;
    int done = 0;
    std::vector<QCoro::Task<>> tasks;
    // Must stay a named variable: the captured references live in the lambda object, not in the
    // coroutine's frame, and done is touched after the wait.
    const auto insert = [&worker, &done](int i) -> QCoro::Task<> {
        SqliteWorker::Awaiter inserted = worker.run(
            [i](SqliteConnection &db) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                SqliteConnection::Statement statement = db.statement("INSERT INTO t VALUES (?)");
                statement.bind(1, qint64(i));
                statement.step();
            },
            true);
        co_await inserted;
        ++done;
    };
    for (int i = 0; i < total; ++i)
        tasks.push_back(insert(i));
    // Runs the event loop, so that finished inserts can resume their tasks and raise done.
    QTest::qWait(500);
    // Opens a new connection each time, which sees committed rows only; rows in a transaction
    // still open are not counted.
    const auto committed = [&path] {
        SqliteConnection reader(path);
        SqliteConnection::Statement count = reader.statement("SELECT COUNT(*) FROM t");
        return count.step() ? count.integer(0) : -1;
    };
    // Makes sure the queue is caught midway; with none or all of the inserts done, the next check
    // would say nothing about commits under load.
    QVERIFY2(done > 0 && done < total, qPrintable(QString::number(done)));
    // At least, not exactly: a row may be committed before its task has resumed, but an insert
    // reported as done must already be in the file.
    QVERIFY(committed() >= done);
    QTRY_COMPARE_WITH_TIMEOUT(done, total, 30000);
    QCOMPARE(committed(), total);
}
