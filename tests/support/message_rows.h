#pragma once
// For end-to-end tests and benchmarks: bounded event-loop waits and row counts read
// straight from a message file.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <sqlite3.h>

inline bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The number of rows of the messages table, where given; -1 when the file cannot be read.
// Opened read-write: the first opener after a crash recovers the write-ahead log.
inline qint64 countMessageRows(const QString &file, const char *where = nullptr)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM messages") +
        (where ? QByteArray(" WHERE ") + where : QByteArray());
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}
