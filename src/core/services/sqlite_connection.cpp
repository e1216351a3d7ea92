/*
 * Wraps one SQLite handle, compiling each SQL text once and turning failures into DatabaseError
 * through fail. A Statement only borrows the cached handle: it binds, steps, reads columns and
 * resets it when destroyed. The same SQL text must therefore not be in use twice at once, and a
 * Statement must not outlive its connection. The file is opened without SQLite's own locking, so
 * only one thread may use the connection at a time.
 */
#include "services/sqlite_connection.h"

#include "services/database_error.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

SqliteConnection::SqliteConnection(const QString &filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    const int rc =
        sqlite3_open_v2(filePath.toUtf8().constData(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and must be closed
        // here, since the destructor does not run after a throwing constructor.
        const QString error =
            _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(_db);
        _db = nullptr;
        throw DatabaseError(QStringLiteral("Cannot open ") + filePath + QStringLiteral(": ") +
                            error);
    }
    sqlite3_extended_result_codes(_db, 1);
}

SqliteConnection::~SqliteConnection()
{
    // Statements go first, as sqlite3_close refuses to close a connection that still has some.
    for (const auto &[sql, statement] : _statements)
        sqlite3_finalize(statement);
    sqlite3_close(_db);
}

void SqliteConnection::exec(const char *sql)
{
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QString::fromUtf8(sql));
}

SqliteConnection::Statement SqliteConnection::statement(const char *sql)
{
    // Looks up the pointer, not the characters: a reused buffer holding different SQL would get
    // the old statement.
    auto it = _statements.find(sql);
    if (it == _statements.end()) {
        sqlite3_stmt *prepared = nullptr;
        if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) !=
            SQLITE_OK)
            fail(QString::fromUtf8(sql));
        it = _statements.emplace(sql, prepared).first;
    }
    // Bindings survive a reset. Without this, a parameter left unbound would keep its value from
    // the last use instead of being NULL.
    sqlite3_clear_bindings(it->second);
    return Statement(*this, it->second);
}

qint64 SqliteConnection::userVersion()
{
    Statement query = statement("PRAGMA user_version");
    return query.step() ? query.integer(0) : 0;
}

bool SqliteConnection::inTransaction() const
{
    // Autocommit is off between BEGIN and the end of the transaction, and comes back on when
    // SQLite rolls back by itself, which is how SqliteWorker notices that.
    return !sqlite3_get_autocommit(_db);
}

void SqliteConnection::fail(const QString &what) const
{
    throw DatabaseError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(_db)));
}

SqliteConnection::Statement::~Statement()
{
    // The result is ignored because it only repeats an error that step has already thrown.
    sqlite3_reset(_statement);
}

void SqliteConnection::Statement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone when this returns. Parameters
    // count from 1, columns from 0.
    if (sqlite3_bind_text(_statement, index, utf8.constData(), int(utf8.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        _connection.fail(QStringLiteral("bind"));
}

void SqliteConnection::Statement::bind(int index, qint64 number)
{
    if (sqlite3_bind_int64(_statement, index, number) != SQLITE_OK)
        _connection.fail(QStringLiteral("bind"));
}

void SqliteConnection::Statement::bindNull(int index)
{
    if (sqlite3_bind_null(_statement, index) != SQLITE_OK)
        _connection.fail(QStringLiteral("bind"));
}

bool SqliteConnection::Statement::step()
{
    const int rc = sqlite3_step(_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    _connection.fail(QString::fromUtf8(sqlite3_sql(_statement)));
}

QString SqliteConnection::Statement::text(int column) const
{
    // The text is fetched before its size, because fetching may convert the value to UTF-8 and
    // change the byte count. NULL reads as a null string.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(_statement, column));
}

qint64 SqliteConnection::Statement::integer(int column) const
{
    return sqlite3_column_int64(_statement, column);
}

bool SqliteConnection::Statement::isNull(int column) const
{
    return sqlite3_column_type(_statement, column) == SQLITE_NULL;
}
