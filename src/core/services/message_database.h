#pragma once
// MessageDatabase: every chat message in one SQLite table, for history after a restart.

#include "models/message.h"
#include "services/search_query.h"
#include "services/sqlite_connection.h"
#include "services/sqlite_worker.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <chrono>
#include <qcoro/qcorotask.h>

// Operations complete in the order they were issued, on the thread that owns the object.
// Failures (of the database, or a stored row that cannot be read) are thrown as DatabaseError
// through the awaited task. Arguments are taken by value: the tasks outlive the caller's
// temporaries.
class MessageDatabase : public QObject
{
    Q_OBJECT

public:
    static constexpr int schemaVersion = 3;
    static constexpr int recentLimit = 500;
    static constexpr qint64 searchCatchUpLines = 50000;
    static constexpr int pageSize = 200;
    // Rows added to the search index per job while an older store's index is built: about
    // 10 ms of work, the longest another operation waits behind a batch.
    static constexpr int indexBatch = 1000;
    // New lines are indexed this long after the last one was stored, or after this many: as
    // many as a search indexes itself first, so that a flood's own lines, often cut short by a
    // crash, never wait behind index work.
    static constexpr std::chrono::milliseconds indexDelay{1000};
    static constexpr int indexAfterLines = int(searchCatchUpLines);
    // A search first indexes a backlog up to this size; a larger one is an older store's, which
    // buildSearchIndex works through.
    static constexpr qint64 searchCatchUp = searchCatchUpLines;

    // Stored lines of one conversation, oldest first.
    struct Page
    {
        QList<ChatMessage> messages;
        // No stored line lies beyond the page in the direction read.
        bool reachedEnd = false;
    };

    // The shared instance, on defaultFilePath(), made on first use.
    static MessageDatabase &instance();
    // "parlo_messages.db" in the application data directory.
    static QString defaultFilePath();

    explicit MessageDatabase(QString filePath, QObject *parent = nullptr);
    // Runs what is queued; every operation still awaited completes before the store goes.
    ~MessageDatabase() override;

    const QString &filePath() const { return _filePath; }

    // Completes once the file is open with its schema; the operations need not wait for it.
    QCoro::Task<> database();
    QCoro::Task<> insertMessage(ChatMessage message);
    // For a replayed line: stores it unless its conversation holds the same line already
    // (ChatMessage::isSameLineAs); true when it was stored.
    QCoro::Task<bool> insertMessageUnlessStored(ChatMessage message);
    // Lines (oldest first) from before everything a conversation holds, the server's history
    // of it: each it does not hold already is stored ahead of all its lines. How many were.
    QCoro::Task<int> insertOlderMessagesUnlessStored(QList<ChatMessage> older);
    // The newest recentLimit lines of a conversation, in the order they were stored.
    QCoro::Task<QList<ChatMessage>> getRecentMessages(QString serverId, QString target);
    QCoro::Task<QStringList> getTargetsForServer(QString serverId);
    QCoro::Task<> clearMessages(QString serverId, QString target);
    QCoro::Task<> clearAllMessages();

    // Up to limit lines stored before the line beforeId, by stored order. An empty beforeId
    // reads from the newest line.
    QCoro::Task<Page> olderMessages(QString serverId, QString target, QString beforeId,
                                    int limit = pageSize);
    // Up to limit lines stored after the line afterId; an empty afterId reads from the first.
    QCoro::Task<Page> newerMessages(QString serverId, QString target, QString afterId,
                                    int limit = pageSize);
    // How many lines a conversation has stored.
    QCoro::Task<qint64> countMessages(QString serverId, QString target);
    // Lines matching the query, newest stored first. An empty serverId searches every server;
    // an empty target every conversation (the query's in: narrows it further).
    QCoro::Task<QList<ChatMessage>> search(SearchQuery query, QString serverId, QString target,
                                           int limit);

    // Indexes, batch by batch, the lines not indexed yet (all of them in a store made before the
    // index), reporting indexProgress; each batch is one job, so other operations run between
    // them. Returns at once when nothing is left.
    QCoro::Task<> buildSearchIndex();
    // Lines still to index, and all there were to index when the build began.
    qint64 indexRemaining() const { return _indexRemaining; }
    qint64 indexTotal() const { return _indexTotal; }

Q_SIGNALS:
    void indexProgress(qint64 remaining, qint64 total);

private:
    static void _createOrUpgrade(SqliteConnection &db);
    // Binds the row of a message to the insert statement.
    static void _messageToMap(const ChatMessage &message, SqliteConnection::Statement &insert);
    // With names, equal server, target and sender texts come from one copy kept there.
    static ChatMessage _mapToMessage(const SqliteConnection::Statement &row, const QTimeZone &zone,
                                     QSet<QString> *names = nullptr);

    static QList<ChatMessage> _readAll(SqliteConnection::Statement &select);
    // The page of an older or newer read: at most limit rows past seq, in the query's order.
    static Page _readPage(SqliteConnection &db, const char *sql, const QString &serverId,
                          const QString &target, qint64 seq, int limit);
    QCoro::Task<> _index(bool report);
    // After a line is stored: schedules indexing.
    void _stored();
    QCoro::Task<> _indexStored();

    const QString _filePath;
    qint64 _indexRemaining = 0;
    qint64 _indexTotal = 0;
    bool _indexing = false;
    bool _closing = false;
    int _unindexed = 0;
    QTimer _indexTimer;
    SqliteWorker _worker;
};
