// Message store: insert throughput, and reads from a table of a million rows.

#include "services/message_database.h"
#include "services/sqlite_connection.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#include <qcoro/qcorotask.h>

namespace {
// Measures how fast MessageDatabase takes in new lines and how fast it answers two kinds of read.
// The insert benchmark opens a new file for every iteration, while both read benchmarks share one
// large table that is built on first use and kept for the rest of the process. Rows come from a
// generator that depends only on the row number, so the content is the same in every run. The
// reads also check their result sizes, so a query that finds the wrong rows is reported as an
// error instead of as a good time.
constexpr int tableRows = 1000000;
constexpr int tableTargets = 200;
const qint64 baseTime = 1700000000000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The row number fixes everything but the target: row 120 has id "120", sender "nick20" and a time
// 12 seconds after the base. The time offset is int arithmetic, which holds up to about 21 million
// rows.
ChatMessage message(int n, const QString &target)
{
    return ChatMessage(QString::number(n), QStringLiteral("s1"), target,
                       QStringLiteral("nick") + QString::number(n % 50),
                       QStringLiteral("a line of chat of a usual length, with a few words in it ") +
                           QString::number(n),
                       QDateTime::fromMSecsSinceEpoch(baseTime + n * 100, Qt::UTC),
                       MessageType::privmsg);
}

// QCoro tasks start running when they are created, so the inserts are already under way and this
// only waits for them in turn. Taking the vector by value keeps the tasks alive in the coroutine
// frame while it is suspended.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks)
{
    for (auto &task : tasks)
        co_await task;
}

// The million-row table, written straight into SQLite in one transaction (the store's own
// insert path is measured separately), then opened through the store.
MessageDatabase &bigTable()
{
    // A static initialiser runs once, so the first caller builds the table. Both readers call this
    // before their timed loop, which keeps the build out of the results.
    static MessageDatabase *db = [] {
        const QString path = scratch().filePath(QStringLiteral("big/parlo_messages.db"));
        auto *database = new MessageDatabase(path);
        // The store must have finished opening, with its messages table in place, before the
        // second connection can insert into it.
        QCoro::waitFor(database->database());
        SqliteConnection connection(path);
        // Enough cache for the whole build, so that the transaction is written out once.
        connection.exec("PRAGMA cache_size=-524288");
        connection.exec("BEGIN");
        QStringList targets;
        for (int t = 0; t < tableTargets; ++t)
            targets.append(QStringLiteral("#chan") + QString::number(t));
        for (int n = 0; n < tableRows; ++n) {
            // Targets take turns, so each of the 200 gets 5,000 rows spread over the whole table.
            const ChatMessage m = message(n, targets[n % tableTargets]);
            SqliteConnection::Statement insert =
                connection.statement("INSERT INTO messages (id, serverId, target, sender, "
                                     "content, timestamp, type, seq) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, m.id());
            insert.bind(2, m.serverId());
            insert.bind(3, m.target());
            insert.bind(4, m.sender());
            insert.bind(5, m.content());
            insert.bind(6, m.timestamp().toMSecsSinceEpoch());
            insert.bind(7, QStringLiteral("privmsg"));
            // Sequence numbers follow insertion order and start at 1, so row 0 gets 1.
            insert.bind(8, qint64(n) + 1);
            insert.step();
        }
        connection.exec("COMMIT");
        return database;
    }();
    return *db;
}

void insertMessages(benchmark::State &state)
{
    const int count = int(state.range(0));
    QList<ChatMessage> messages;
    for (int n = 0; n < count; ++n)
        messages.append(message(n, QStringLiteral("#chan") + QString::number(n % 20)));
    // Every run in a fresh file, across repetitions too.
    static int run = 0;
    double cpu = 0;
    for (auto _ : state) {
        // Opening the store and creating its tables is set-up, so the clock stands still until the
        // first insert is queued.
        state.PauseTiming();
        const QString path =
            scratch().filePath(QStringLiteral("insert%1/parlo_messages.db").arg(run++));
        MessageDatabase db(path);
        QCoro::waitFor(db.database());
        std::vector<QCoro::Task<>> inserts;
        inserts.reserve(count);
        // std::clock counts the processor time of the whole process, so the store's worker thread
        // is included.
        const std::clock_t cpuStart = std::clock();
        state.ResumeTiming();
        // All inserts are queued before any is awaited, so the store sees a burst rather than one
        // line per round trip.
        for (const ChatMessage &m : messages)
            inserts.push_back(db.insertMessage(m));
        QCoro::waitFor(awaitAll(std::move(inserts)));
        // The lines' share of the search index, which the store writes once they stop coming.
        if (state.range(1))
            QCoro::waitFor(db.buildSearchIndex());
        state.PauseTiming();
        cpu += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Both threads' processor time: a rate that other work on a busy machine leaves alone.
    state.counters["per CPU-second"] = double(state.iterations()) * count / cpu;
}
BENCHMARK(insertMessages)
    ->ArgNames({"lines", "indexed"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void getRecentMessages(benchmark::State &state)
{
    MessageDatabase &db = bigTable();
    int call = 0;
    for (auto _ : state) {
        // The rows were stored as "#chan", so the upper-case name finds them only if the lookup
        // ignores case; the size check below would show otherwise.
        const QString target = QStringLiteral("#CHAN") + QString::number(call++ % tableTargets);
        const QList<ChatMessage> recent = QCoro::waitFor(db.getRecentMessages("s1", target));
        if (recent.size() != MessageDatabase::recentLimit)
            state.SkipWithError("wrong number of rows");
    }
}
// Real time, because the main thread mostly waits for the store here and its own processor time
// would leave that work out.
BENCHMARK(getRecentMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

void getTargetsForServer(benchmark::State &state)
{
    MessageDatabase &db = bigTable();
    for (auto _ : state) {
        const QStringList targets = QCoro::waitFor(db.getTargetsForServer("s1"));
        if (targets.size() != tableTargets)
            state.SkipWithError("wrong number of targets");
    }
}
BENCHMARK(getTargetsForServer)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Points Qt's standard paths at test locations, away from the user's own data, before anything
    // asks for them.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
