#pragma once
// MessageDatabase: every chat message in one SQLite table, for history after a restart.

#include "models/message.h"
#include "services/sqlite_connection.h"
#include "services/sqlite_worker.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <qcoro/qcorotask.h>

// Operations complete in the order they were issued, on the thread that owns the object.
// Failures (of the database, or a stored row that cannot be read) are thrown as DatabaseError
// through the awaited task. Arguments are taken by value: the tasks outlive the caller's
// temporaries.
class MessageDatabase : public QObject
{
    Q_OBJECT

public:
    static constexpr int schemaVersion = 2;
    static constexpr int recentLimit = 500;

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
    // The newest recentLimit lines of a conversation, in the order they were stored.
    QCoro::Task<QList<ChatMessage>> getRecentMessages(QString serverId, QString target);
    QCoro::Task<QStringList> getTargetsForServer(QString serverId);
    QCoro::Task<> clearMessages(QString serverId, QString target);
    QCoro::Task<> clearAllMessages();

private:
    static void _createOrUpgrade(SqliteConnection &db);
    // Binds the row of a message to the insert statement.
    static void _messageToMap(const ChatMessage &message, SqliteConnection::Statement &insert);
    // With names, equal server, target and sender texts come from one copy kept there.
    static ChatMessage _mapToMessage(const SqliteConnection::Statement &row, const QTimeZone &zone,
                                     QSet<QString> *names = nullptr);

    const QString _filePath;
    SqliteWorker _worker;
};
