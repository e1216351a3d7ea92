/*
 * Stores chat lines in SQLite, pages through them and searches them by full text. The operations
 * are coroutines that hand a lambda to _worker and await it, so the lambda may refer to parameters
 * and locals of the suspended coroutine. seq gives the reading order, while rowid ties a row to
 * its search entry and indexedBelow parts the indexed rows from the rest. After an insert _stored
 * starts _indexTimer, which has _index work batch by batch until nothing is left; search catches
 * up on a small backlog itself.
 */
#include "services/message_database.h"

#include "platform/debug_log.h"
#include "services/database_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <limits>
#include <optional>

namespace {
// The search index refers to rows by the implicit rowid. VACUUM may renumber the rowids of a table
// without an INTEGER PRIMARY KEY, which would tie search entries to the wrong rows.
const char *const createTable = "CREATE TABLE messages ("
                                "id TEXT PRIMARY KEY, "
                                "serverId TEXT NOT NULL, "
                                "target TEXT NOT NULL, "
                                "sender TEXT NOT NULL, "
                                "content TEXT NOT NULL, "
                                "timestamp INTEGER NOT NULL, "
                                "type TEXT NOT NULL, "
                                "isOwnMessage INTEGER NOT NULL DEFAULT 0, "
                                "isHighlight INTEGER NOT NULL DEFAULT 0, "
                                "tags TEXT)";
const char *const createServerTargetIndex =
    "CREATE INDEX idx_messages_server_target ON messages (serverId, target)";
const char *const createTimestampIndex =
    "CREATE INDEX idx_messages_timestamp ON messages (timestamp DESC)";
// Serves the case-insensitive target match in time order: with only the two indexes above,
// reading one conversation's newest rows scans the rows of every conversation of the server.
const char *const createLowerTargetIndex = "CREATE INDEX idx_messages_server_lower_target "
                                           "ON messages (serverId, LOWER(target), timestamp DESC)";

// Version 2: the order lines were stored in, which is the order they were shown. A server's
// stamps may run backwards or jump ahead; a conversation read back must not reorder.
const char *const addSeqColumn = "ALTER TABLE messages ADD COLUMN seq INTEGER";
// Rows of version 1 keep the order they were read back in: by time, then as stored.
const char *const createSeqMap = "CREATE TEMP TABLE seq_map (r INTEGER PRIMARY KEY, n INTEGER)";
// Rows 1, 2 and 3 stamped 100, 100 and 90 get n = 2, 3 and 1: by time first, equal times by rowid.
const char *const fillSeqMap = "INSERT INTO seq_map SELECT rowid, "
                               "ROW_NUMBER() OVER (ORDER BY timestamp, rowid) FROM messages";
const char *const applySeqMap =
    "UPDATE messages SET seq = (SELECT n FROM seq_map WHERE r = messages.rowid)";
const char *const dropSeqMap = "DROP TABLE seq_map";
// Lets the MAX(seq) and MIN(seq) taken on inserts be read off an end of the index instead of
// scanning the table.
const char *const createSeqIndex = "CREATE INDEX idx_messages_seq ON messages (seq)";
// An expression index serves only queries that spell the expression alike, so those matching a
// target must keep writing LOWER(target). SQLite's built-in LOWER folds ASCII letters only.
const char *const createLowerTargetSeqIndex = "CREATE INDEX idx_messages_server_lower_target_seq "
                                              "ON messages (serverId, LOWER(target), seq DESC)";

// Version 3: the search index, over the content and sender columns. Rows from indexedBelow up
// are not indexed yet: new lines land there and are indexed in batches when the store is quiet
// (or before a search), so a flood's transactions carry no index work; an older store's rows
// start there too. The triggers keep the indexed rows in step and leave the others alone, so
// no row is indexed twice or removed from the index unindexed.
const char *const createFts =
    "CREATE VIRTUAL TABLE messages_fts USING fts5(content, sender, content='messages', "
    "content_rowid='rowid', tokenize='unicode61 remove_diacritics 2')";
const char *const createFtsState =
    "CREATE TABLE messages_fts_state (indexedBelow INTEGER NOT NULL)";
// An aggregate yields a row even over no messages, so the state row is made in any case: 1 for an
// empty store, else the lowest rowid, say 5, which leaves all the old rows to be indexed.
const char *const fillFtsState =
    "INSERT INTO messages_fts_state SELECT IFNULL(MIN(rowid), 1) FROM messages";
// A new row below the mark (its rowid freed by a delete at the top) is indexed at once.
const char *const createFtsInsertTrigger =
    "CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages "
    "WHEN new.rowid < (SELECT indexedBelow FROM messages_fts_state) BEGIN "
    "INSERT INTO messages_fts (rowid, content, sender) "
    "VALUES (new.rowid, new.content, new.sender); END";
// An fts5 table with outside content keeps no text of its own, so its 'delete' command must be
// given the very text that was indexed; other text would leave the index out of step.
const char *const createFtsDeleteTrigger =
    "CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages "
    "WHEN old.rowid < (SELECT indexedBelow FROM messages_fts_state) BEGIN "
    "INSERT INTO messages_fts (messages_fts, rowid, content, sender) "
    "VALUES ('delete', old.rowid, old.content, old.sender); END";
// Fires for content and sender only, as no other column is indexed; the old text must leave before
// the new one enters under the same rowid.
const char *const createFtsUpdateTrigger =
    "CREATE TRIGGER messages_fts_update AFTER UPDATE OF content, sender ON messages "
    "WHEN old.rowid < (SELECT indexedBelow FROM messages_fts_state) BEGIN "
    "INSERT INTO messages_fts (messages_fts, rowid, content, sender) "
    "VALUES ('delete', old.rowid, old.content, old.sender); "
    "INSERT INTO messages_fts (rowid, content, sender) "
    "VALUES (new.rowid, new.content, new.sender); END";
const char *const unindexedSql =
    "SELECT indexedBelow, (SELECT MAX(rowid) FROM messages) FROM messages_fts_state";
const char *const indexBatchSql =
    "INSERT INTO messages_fts (rowid, content, sender) "
    "SELECT rowid, content, sender FROM messages WHERE rowid >= ? AND rowid < ?";
const char *const advanceIndexedSql = "UPDATE messages_fts_state SET indexedBelow = ?";

// A line stored again under its id keeps its place.
const char *const insertSql =
    "INSERT OR REPLACE INTO messages (id, serverId, target, sender, content, timestamp, type, "
    "isOwnMessage, isHighlight, tags, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "COALESCE((SELECT seq FROM messages WHERE id = ?1), "
    "(SELECT IFNULL(MAX(seq), 0) + 1 FROM messages)))";
// A line older than every stored one reads before them all.
const char *const insertOlderSql =
    "INSERT OR REPLACE INTO messages (id, serverId, target, sender, content, timestamp, type, "
    "isOwnMessage, isHighlight, tags, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "(SELECT IFNULL(MIN(seq), 0) - 1 FROM messages))";
const char *const recentSql =
    "SELECT id, serverId, target, sender, content, timestamp, type, isOwnMessage, isHighlight, "
    "tags FROM messages WHERE serverId = ? AND LOWER(target) = LOWER(?) "
    "ORDER BY seq DESC LIMIT ?";
// A replayed line's stored twin was stamped within a few seconds of it.
const char *const nearSql =
    "SELECT id, serverId, target, sender, content, timestamp, type, isOwnMessage, isHighlight, "
    "tags FROM messages WHERE serverId = ? AND LOWER(target) = LOWER(?) "
    "AND timestamp BETWEEN ? AND ?";
const char *const targetsSql = "SELECT DISTINCT target FROM messages WHERE serverId = ?";
const char *const clearSql = "DELETE FROM messages WHERE serverId = ? AND LOWER(target) = LOWER(?)";
// With a delete trigger on the table SQLite removes row by row instead of emptying it in one go,
// so indexed rows leave messages_fts too.
const char *const clearAllSql = "DELETE FROM messages";

// _mapToMessage reads these by position, 0 to 9, and recentSql and nearSql list the same ones in
// the same order: change them all together.
#define PARLO_MESSAGE_COLUMNS                                                                      \
    "m.id, m.serverId, m.target, m.sender, m.content, m.timestamp, m.type, m.isOwnMessage, "       \
    "m.isHighlight, m.tags"
const char *const countSql =
    "SELECT COUNT(*) FROM messages WHERE serverId = ? AND LOWER(target) = LOWER(?)";
const char *const seqOfSql = "SELECT seq FROM messages WHERE id = ?";
const char *const olderSql = "SELECT " PARLO_MESSAGE_COLUMNS " FROM messages m WHERE serverId = ? "
                             "AND LOWER(target) = LOWER(?) AND seq < ? ORDER BY seq DESC LIMIT ?";
const char *const newerSql = "SELECT " PARLO_MESSAGE_COLUMNS " FROM messages m WHERE serverId = ? "
                             "AND LOWER(target) = LOWER(?) AND seq > ? ORDER BY seq LIMIT ?";
// The index drives the loop (CROSS JOIN), newest row first, so LIMIT stops it early; an empty
// filter text matches every row.
const char *const searchSql =
    "SELECT " PARLO_MESSAGE_COLUMNS " FROM messages_fts CROSS JOIN messages m "
    "ON m.rowid = messages_fts.rowid WHERE messages_fts MATCH ?1 "
    "AND (?2 = '' OR m.serverId = ?2) AND (?3 = '' OR LOWER(m.target) = LOWER(?3)) "
    "AND (?4 = '' OR LOWER(m.sender) = LOWER(?4)) ORDER BY messages_fts.rowid DESC LIMIT ?5";
// Numbered from ?2 so that search can bind the same positions for either statement; ?1 is the
// match text, which this one lacks.
const char *const filterSql =
    "SELECT " PARLO_MESSAGE_COLUMNS " FROM messages m WHERE (?2 = '' OR m.serverId = ?2) "
    "AND (?3 = '' OR LOWER(m.target) = LOWER(?3)) AND (?4 = '' OR LOWER(m.sender) = LOWER(?4)) "
    "ORDER BY seq DESC LIMIT ?5";
#undef PARLO_MESSAGE_COLUMNS
} // namespace

MessageDatabase &MessageDatabase::instance()
{
    // Built by the first call, on whose thread the object and its timer then live. The path is
    // worked out then too, from the application's names, so those must be set before.
    static MessageDatabase shared(defaultFilePath());
    return shared;
}

QString MessageDatabase::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
        QStringLiteral("/parlo_messages.db");
}

// filePath has been moved from by the time _worker is made, hence the member is passed, which must
// be declared ahead of _worker.
MessageDatabase::MessageDatabase(QString filePath, QObject *parent)
    : QObject(parent)
    , _filePath(std::move(filePath))
    , _worker(_filePath, &MessageDatabase::_createOrUpgrade, this)
{
    _indexTimer.setSingleShot(true);
    _indexTimer.setInterval(indexDelay);
    connect(&_indexTimer, &QTimer::timeout, this, [this] { _indexStored(); });
}

MessageDatabase::~MessageDatabase()
{
    // Set before the shutdown, so that a store completing meanwhile starts no timer and an
    // indexing failure is not logged.
    _closing = true;
    _indexTimer.stop();
    _worker.shutdown();
}

void MessageDatabase::_createOrUpgrade(SqliteConnection &db)
{
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    // Checkpoints sync the disk; with the default of 1000 pages they halve insert throughput.
    db.exec("PRAGMA wal_autocheckpoint=10000");
    // A line stored again under its id replaces its row: the delete trigger must see that.
    db.exec("PRAGMA recursive_triggers=ON");
    // With triggers on the table every insert keeps a statement journal: in memory, not in a
    // temporary file per statement.
    db.exec("PRAGMA temp_store=MEMORY");
    const qint64 version = db.userVersion();
    if (version >= schemaVersion)
        return;
    // SQLite rolls back schema changes and user_version with the transaction, so a failed upgrade
    // leaves the store at its former version, with no half-made tables.
    db.exec("BEGIN");
    try {
        if (version < 1) {
            db.exec(createTable);
            db.exec(createServerTargetIndex);
            db.exec(createTimestampIndex);
            db.exec(createLowerTargetIndex);
        }
        if (version < 2) {
            db.exec(addSeqColumn);
            db.exec(createSeqMap);
            db.exec(fillSeqMap);
            db.exec(applySeqMap);
            db.exec(dropSeqMap);
            db.exec(createSeqIndex);
            db.exec(createLowerTargetSeqIndex);
        }
        if (version < 3) {
            db.exec(createFts);
            db.exec(createFtsState);
            db.exec(fillFtsState);
            db.exec(createFtsInsertTrigger);
            db.exec(createFtsDeleteTrigger);
            db.exec(createFtsUpdateTrigger);
        }
        db.exec("PRAGMA user_version = 3");
        db.exec("COMMIT");
    } catch (...) {
        db.exec("ROLLBACK");
        throw;
    }
}

QCoro::Task<> MessageDatabase::database()
{
    SqliteWorker::Awaiter opened = _worker.run([](SqliteConnection &) {});
    co_await opened;
}

QCoro::Task<> MessageDatabase::insertMessage(ChatMessage message)
{
    SqliteWorker::Awaiter inserted = _worker.run(
        [&message](SqliteConnection &db) {
            SqliteConnection::Statement insert = db.statement(insertSql);
            _messageToMap(message, insert);
            insert.step();
        },
        true);
    co_await inserted;
    _stored();
}

// Looks for a twin and inserts within one job, so no separate trip to the worker lies between the
// two. Returns false, and leaves the index timer alone, when a twin was found.
QCoro::Task<bool> MessageDatabase::insertMessageUnlessStored(ChatMessage message)
{
    bool stored = false;
    SqliteWorker::Awaiter inserted = _worker.run(
        [&message, &stored](SqliteConnection &db) {
            const qint64 time = message.timestamp().toMSecsSinceEpoch();
            {
                SqliteConnection::Statement near = db.statement(nearSql);
                near.bind(1, message.serverId());
                near.bind(2, message.target());
                // BETWEEN takes in both ends, so a row exactly ownReplayWindowMs away is still
                // looked at. The time only narrows the candidates; isSameLineAs decides.
                near.bind(3, time - ChatMessage::ownReplayWindowMs);
                near.bind(4, time + ChatMessage::ownReplayWindowMs);
                const QTimeZone zone = QTimeZone::utc();
                while (near.step()) {
                    try {
                        if (message.isSameLineAs(_mapToMessage(near, zone)))
                            return;
                    } catch (const DatabaseError &) {
                        // An unreadable row is no twin; its own reader reports it.
                    }
                }
            }
            SqliteConnection::Statement insert = db.statement(insertSql);
            _messageToMap(message, insert);
            insert.step();
            stored = true;
        },
        true);
    co_await inserted;
    if (stored)
        _stored();
    co_return stored;
}

// Takes the lines oldest first. With 1 as the lowest seq, A, B, C are stored from the back: C gets
// 0, B -1 and A -2, so they read A, B, C ahead of the rest. The lowest seq is taken over the whole
// store, not just this conversation. Returns how many were added.
QCoro::Task<int> MessageDatabase::insertOlderMessagesUnlessStored(QList<ChatMessage> older)
{
    int stored = 0;
    SqliteWorker::Awaiter inserted = _worker.run(
        [&older, &stored](SqliteConnection &db) {
            const QTimeZone zone = QTimeZone::utc();
            // Newest first: each goes before the one stored just before it.
            for (auto it = older.crbegin(); it != older.crend(); ++it) {
                const ChatMessage &message = *it;
                const qint64 time = message.timestamp().toMSecsSinceEpoch();
                bool held = false;
                SqliteConnection::Statement near = db.statement(nearSql);
                near.bind(1, message.serverId());
                near.bind(2, message.target());
                near.bind(3, time - ChatMessage::ownReplayWindowMs);
                near.bind(4, time + ChatMessage::ownReplayWindowMs);
                while (!held && near.step()) {
                    try {
                        held = message.isSameLineAs(_mapToMessage(near, zone));
                    } catch (const DatabaseError &) {
                        // An unreadable row is no twin; its own reader reports it.
                    }
                }
                if (held)
                    continue;
                SqliteConnection::Statement insert = db.statement(insertOlderSql);
                _messageToMap(message, insert);
                insert.step();
                ++stored;
            }
        },
        true);
    co_await inserted;
    if (stored > 0)
        _stored();
    co_return stored;
}

// recentSql must sort newest first for LIMIT to keep the latest rows; the reversal then makes them
// read oldest first. Of seq 1 to 10 a limit of 3 picks 10, 9, 8, returned as 8, 9, 10. One row
// that cannot be decoded ends the whole read with a DatabaseError.
QCoro::Task<QList<ChatMessage>> MessageDatabase::getRecentMessages(QString serverId, QString target)
{
    QList<ChatMessage> messages;
    SqliteWorker::Awaiter selected = _worker.run([&](SqliteConnection &db) {
        SqliteConnection::Statement select = db.statement(recentSql);
        select.bind(1, serverId);
        select.bind(2, target);
        select.bind(3, qint64(recentLimit));
        const QTimeZone zone = QTimeZone::systemTimeZone();
        // The rows name one server and target and a few senders: held for as long as the
        // conversation, they keep one copy of each.
        QSet<QString> names;
        while (select.step())
            messages.append(_mapToMessage(select, zone, &names));
        std::reverse(messages.begin(), messages.end());
    });
    co_await selected;
    co_return messages;
}

QCoro::Task<QStringList> MessageDatabase::getTargetsForServer(QString serverId)
{
    QStringList targets;
    SqliteWorker::Awaiter selected = _worker.run([&](SqliteConnection &db) {
        SqliteConnection::Statement select = db.statement(targetsSql);
        select.bind(1, serverId);
        while (select.step())
            targets.append(select.text(0));
    });
    co_await selected;
    co_return targets;
}

QCoro::Task<> MessageDatabase::clearMessages(QString serverId, QString target)
{
    SqliteWorker::Awaiter deleted = _worker.run([&](SqliteConnection &db) {
        SqliteConnection::Statement remove = db.statement(clearSql);
        remove.bind(1, serverId);
        remove.bind(2, target);
        remove.step();
    });
    co_await deleted;
}

QCoro::Task<> MessageDatabase::clearAllMessages()
{
    SqliteWorker::Awaiter deleted =
        _worker.run([](SqliteConnection &db) { db.statement(clearAllSql).step(); });
    co_await deleted;
    // A reported build still has a remainder showing; with the rows gone it is told as finished
    // here. The build's own next batch finds an empty table and ends, unless new lines have come
    // in.
    if (_indexRemaining > 0) {
        _indexRemaining = 0;
        Q_EMIT indexProgress(_indexRemaining, _indexTotal);
    }
}

QList<ChatMessage> MessageDatabase::_readAll(SqliteConnection::Statement &select)
{
    QList<ChatMessage> messages;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QSet<QString> names;
    while (select.step())
        messages.append(_mapToMessage(select, zone, &names));
    return messages;
}

namespace {
// Indexes up to limit rowids of the unindexed rows in one transaction; returns how many rowids
// are left unindexed (rowids, not rows: deleted rows leave gaps).
qint64 indexSome(SqliteConnection &db, qint64 limit)
{
    qint64 below = 0;
    qint64 end = 0;
    {
        SqliteConnection::Statement state = db.statement(unindexedSql);
        // MAX over no rows is NULL: nothing is stored, so nothing is left to index.
        if (!state.step() || state.isNull(1))
            return 0;
        below = state.integer(0);
        end = state.integer(1) + 1;
    }
    // A limit of 0 only asks for the count. Deleting the newest rows can leave the mark beyond the
    // end: mark 11 with 8 as the highest rowid gives 9 - 11 = -2, hence the floor of 0.
    if (below >= end || limit <= 0)
        return std::max<qint64>(0, end - below);
    // From mark 101, with 1000 the highest rowid and a limit of 500, rowids 101 to 600 are
    // indexed, the mark becomes 601 and 1001 - 601 = 400 are left.
    const qint64 next = std::min(end, below + limit);
    // Entries and mark must change together. A mark left behind would index rows twice; one run
    // ahead would have the delete trigger take out entries that were never put in.
    db.exec("BEGIN");
    try {
        SqliteConnection::Statement index = db.statement(indexBatchSql);
        index.bind(1, below);
        index.bind(2, next);
        index.step();
        SqliteConnection::Statement advance = db.statement(advanceIndexedSql);
        advance.bind(1, next);
        advance.step();
        db.exec("COMMIT");
    } catch (...) {
        db.exec("ROLLBACK");
        throw;
    }
    return end - next;
}

// Finds the place of a page's anchor line. Throws if the line is gone, for instance cleared since
// the caller got its id, rather than paging from some other spot.
qint64 seqOf(SqliteConnection &db, const QString &id)
{
    SqliteConnection::Statement select = db.statement(seqOfSql);
    select.bind(1, id);
    if (!select.step())
        throw DatabaseError(QStringLiteral("Message ") + id + QStringLiteral(" is not stored"));
    return select.integer(0);
}
} // namespace

MessageDatabase::Page MessageDatabase::_readPage(SqliteConnection &db, const char *sql,
                                                 const QString &serverId, const QString &target,
                                                 qint64 seq, int limit)
{
    SqliteConnection::Statement select = db.statement(sql);
    select.bind(1, serverId);
    select.bind(2, target);
    select.bind(3, seq);
    // One more than asked tells whether anything lies beyond.
    select.bind(4, qint64(limit) + 1);
    Page page;
    page.messages = _readAll(select);
    page.reachedEnd = page.messages.size() <= limit;
    // With a limit of 50, 51 rows mean that more lie beyond, and the last, farthest from seq, is
    // dropped; 50 or fewer mean the end was reached.
    if (!page.reachedEnd)
        page.messages.removeLast();
    return page;
}

// An empty beforeId asks for the newest page. olderSql gives the lines nearest the anchor first,
// so they are turned round here; pages in both directions thus read oldest first.
QCoro::Task<MessageDatabase::Page> MessageDatabase::olderMessages(QString serverId, QString target,
                                                                  QString beforeId, int limit)
{
    Page page;
    SqliteWorker::Awaiter selected = _worker.run([&](SqliteConnection &db) {
        const qint64 before =
            beforeId.isEmpty() ? std::numeric_limits<qint64>::max() : seqOf(db, beforeId);
        page = _readPage(db, olderSql, serverId, target, before, limit);
        std::reverse(page.messages.begin(), page.messages.end());
    });
    co_await selected;
    co_return page;
}

QCoro::Task<MessageDatabase::Page> MessageDatabase::newerMessages(QString serverId, QString target,
                                                                  QString afterId, int limit)
{
    Page page;
    SqliteWorker::Awaiter selected = _worker.run([&](SqliteConnection &db) {
        // The start is not 0, because insertOlderMessagesUnlessStored gives out seq values below
        // zero.
        const qint64 after =
            afterId.isEmpty() ? std::numeric_limits<qint64>::min() : seqOf(db, afterId);
        page = _readPage(db, newerSql, serverId, target, after, limit);
    });
    co_await selected;
    co_return page;
}

QCoro::Task<qint64> MessageDatabase::countMessages(QString serverId, QString target)
{
    qint64 count = 0;
    SqliteWorker::Awaiter counted = _worker.run([&](SqliteConnection &db) {
        SqliteConnection::Statement select = db.statement(countSql);
        select.bind(1, serverId);
        select.bind(2, target);
        if (select.step())
            count = select.integer(0);
    });
    co_await counted;
    co_return count;
}

// Runs the match query when there are words to match, else the filters alone. An empty query
// returns no lines rather than all of them, without asking the worker.
QCoro::Task<QList<ChatMessage>> MessageDatabase::search(SearchQuery query, QString serverId,
                                                        QString target, int limit)
{
    QList<ChatMessage> messages;
    if (query.isEmpty())
        co_return messages;
    SqliteWorker::Awaiter selected = _worker.run([&](SqliteConnection &db) {
        // Lines stored since the last quiet moment: indexed first, unless the backlog is an
        // older store's whole history (its build reports progress meanwhile).
        if (indexSome(db, 0) <= searchCatchUp)
            indexSome(db, searchCatchUp);
        const bool words = !query.matchExpression().isEmpty();
        SqliteConnection::Statement select = db.statement(words ? searchSql : filterSql);
        if (words)
            select.bind(1, query.matchExpression());
        select.bind(2, serverId);
        select.bind(3, target.isEmpty() ? query.in() : target);
        select.bind(4, query.from());
        select.bind(5, qint64(limit));
        messages = _readAll(select);
    });
    co_await selected;
    co_return messages;
}

// Does the same work as the timer's run, but announces it through indexProgress and leaves errors
// to the caller.
QCoro::Task<> MessageDatabase::buildSearchIndex()
{
    QCoro::Task<> indexing = _index(true);
    co_await indexing;
}

// Each batch is a job and a transaction of its own, so the index is not built in one long job. The
// first pass uses limit 0 and only measures: with 2500 left and, say, 1000 a batch, the remainders
// are 2500, 1500, 500 and 0. Lines added meanwhile are picked up too, as indexSome reads the
// highest rowid anew.
QCoro::Task<> MessageDatabase::_index(bool report)
{
    // One run at a time: the one going continues until nothing is left, so a second call returns
    // at once without waiting for it.
    if (_indexing)
        co_return;
    _indexing = true;
    bool first = true;
    for (;;) {
        qint64 remaining = 0;
        SqliteWorker::Awaiter batch = _worker.run(
            [&](SqliteConnection &db) { remaining = indexSome(db, first ? 0 : indexBatch); });
        try {
            co_await batch;
        } catch (...) {
            // Left set, the flag would make every later call return at once, and neither the timer
            // nor a build would index again.
            _indexing = false;
            throw;
        }
        if (report) {
            if (first)
                _indexTotal = remaining;
            _indexRemaining = remaining;
            Q_EMIT indexProgress(_indexRemaining, _indexTotal);
        }
        first = false;
        if (remaining == 0)
            break;
    }
    _indexing = false;
}

// Counts one store operation, however many rows it held. Below indexAfterLines each call restarts
// the wait; from there on a running timer is left to go off. Call it after the await, not inside
// the job, since a QTimer can be started only from its own thread.
void MessageDatabase::_stored()
{
    if (_closing)
        return;
    // Indexed once the lines stop coming for a moment, or after many, so that a flood's own
    // work stays small and a long one still gets indexed as it goes.
    if (++_unindexed < indexAfterLines || !_indexTimer.isActive())
        _indexTimer.start();
}

// The timer starts this and nobody awaits it, so a DatabaseError has to end here; the rows not yet
// indexed stay at or above the mark, where the next run finds them.
QCoro::Task<> MessageDatabase::_indexStored()
{
    _unindexed = 0;
    try {
        QCoro::Task<> indexing = _index(false);
        co_await indexing;
    } catch (const DatabaseError &e) {
        if (!_closing)
            DebugLog::write(u"Failed to index stored messages: " + e.message());
    }
}

// Binds places 1 to 10, which are the same in insertSql and insertOlderSql; seq is worked out in
// the SQL, and the caller steps.
void MessageDatabase::_messageToMap(const ChatMessage &message, SqliteConnection::Statement &insert)
{
    insert.bind(1, message.id());
    insert.bind(2, message.serverId());
    insert.bind(3, message.target());
    insert.bind(4, message.sender());
    insert.bind(5, message.content());
    insert.bind(6, message.timestamp().toMSecsSinceEpoch());
    // Kept by name: should messageTypeFromName stop knowing a name, _mapToMessage throws for the
    // rows that hold it.
    insert.bind(7, messageTypeName(message.type()));
    insert.bind(8, qint64(message.isOwnMessage() ? 1 : 0));
    insert.bind(9, qint64(message.isHighlight() ? 1 : 0));
    const MessageTags messageTags = message.tags();
    if (messageTags.isEmpty()) {
        insert.bindNull(10);
        return;
    }
    QJsonObject tags;
    for (auto it = messageTags.cbegin(); it != messageTags.cend(); ++it)
        tags.insert(it.key(), it.value());
    insert.bind(10, QString::fromUtf8(QJsonDocument(tags).toJson(QJsonDocument::Compact)));
}

// The reverse of _messageToMap, with columns counted from 0 where binds count from 1. Throws a
// DatabaseError on tags or a type it cannot read, so a caller that means to go on must catch it
// for each row, as the twin checks do.
ChatMessage MessageDatabase::_mapToMessage(const SqliteConnection::Statement &row,
                                           const QTimeZone &zone, QSet<QString> *names)
{
    const auto name = [names](QString text) {
        if (!names)
            return text;
        // insert returns the entry already held when the text is known, so equal names share one
        // buffer and the fresh copy goes.
        return *names->insert(std::move(text));
    };
    const QString id = row.text(0);
    MessageTags tags;
    if (!row.isNull(9)) {
        const QJsonDocument document = QJsonDocument::fromJson(row.text(9).toUtf8());
        const auto fail = [&id] {
            throw DatabaseError(QStringLiteral("Tags of message ") + id +
                                QStringLiteral(" are not a JSON object of texts"));
        };
        if (!document.isObject())
            fail();
        const QJsonObject object = document.object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!it.value().isString())
                fail();
            tags.insert(it.key(), it.value().toString());
        }
    }
    const QString typeName = row.text(6);
    const std::optional<MessageType> type = messageTypeFromName(typeName);
    if (!type)
        throw DatabaseError(QStringLiteral("Message ") + id +
                            QStringLiteral(" has an unknown type: ") + typeName);
    return ChatMessage(id, name(row.text(1)), name(row.text(2)), name(row.text(3)), row.text(4),
                       QDateTime::fromMSecsSinceEpoch(row.integer(5), zone), *type,
                       row.integer(7) == 1, row.integer(8) == 1, std::move(tags));
}
