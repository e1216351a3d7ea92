#pragma once
// One open SQLite connection with cached prepared statements; every failure throws DatabaseError.

#include <QString>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class SqliteConnection
{
public:
    // A prepared statement, cleared when handed out and reset when it goes out of scope,
    // so that no read stays open between jobs.
    class Statement
    {
    public:
        Statement(SqliteConnection &connection, sqlite3_stmt *statement)
            : _connection(connection)
            , _statement(statement)
        {
        }
        ~Statement();
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;

        void bind(int index, const QString &text);
        void bind(int index, qint64 number);
        void bindNull(int index);
        // True while a row is available; throws on an error.
        bool step();
        QString text(int column) const;
        qint64 integer(int column) const;
        bool isNull(int column) const;

    private:
        SqliteConnection &_connection;
        sqlite3_stmt *_statement;
    };

    explicit SqliteConnection(const QString &filePath);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    void exec(const char *sql);
    // The statement for a fixed SQL text; the text's address is the cache key.
    Statement statement(const char *sql);
    qint64 userVersion();
    bool inTransaction() const;

    [[noreturn]] void fail(const QString &what) const;

private:
    sqlite3 *_db = nullptr;
    std::unordered_map<const char *, sqlite3_stmt *> _statements;
};
