// Message store at scale: full-text search, reading a page of older lines, and building the
// search index for a store of the version before it. The table holds a million lines of
// 100 conversations by default; --rows=N (before the benchmark flags) changes that.

#include "services/message_database.h"
#include "services/sqlite_connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {
// Measures indexing, searching and paging on one large generated message store. The store is
// written once in an older table layout, opened through MessageDatabase and given its search
// index; the search and paging benchmarks then reuse that same open database through a shared
// pointer. If a filter leaves the index benchmark out, the first benchmark that needs the store
// prepares it instead. The row count is a variable because main may change it, which must happen
// before the first use writes the file.
int tableRows = 1000000;
constexpr int tableTargets = 100;
constexpr int senders = 400;
const qint64 baseTime = 1700000000000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Chat-like text: words drawn with Zipf's law (the n-th word about 1/n as often as the
// first) from common English words followed by made-up ones, 3 to 20 words a line.
class TextMaker
{
public:
    // The fixed seed gives the same text in every run with the same number of rows. The word list
    // must be complete before the cumulative weights are added up from its length.
    TextMaker()
        : _random(42)
    {
        const char *common[] = {
            "the",   "i",      "to",     "a",      "and",    "is",    "it",     "you",   "of",
            "that",  "in",     "for",    "on",     "this",   "but",   "with",   "not",   "be",
            "have",  "just",   "so",     "if",     "what",   "do",    "can",    "was",   "are",
            "my",    "like",   "get",    "there",  "it's",   "think", "yeah",   "one",   "at",
            "no",    "or",     "know",   "use",    "would",  "all",   "then",   "now",   "don't",
            "an",    "build",  "code",   "file",   "work",   "need",  "they",   "we",    "from",
            "make",  "how",    "about",  "should", "time",   "also",  "only",   "some",  "release",
            "bug",   "fix",    "server", "thanks", "kernel", "patch", "test",   "error", "version",
            "issue", "commit", "branch", "config", "crash",  "merge", "review", "café",  "naïve"};
        for (const char *word : common)
            _words.append(QString::fromUtf8(word));
        const char *syllables[] = {"ka", "lo", "mi", "ne", "ru",  "sa",  "te",  "vo",
                                   "zi", "pa", "do", "gu", "bre", "sto", "fle", "qua"};
        // Writes the number in base 16 with a syllable for each digit, lowest digit first, and
        // goes on with "ka" until the word has four letters. So 0 gives "kaka", 1 gives "loka" and
        // 18 gives "milo".
        for (int i = 0; _words.size() < 20000; ++i) {
            QString word;
            for (int n = i; word.size() < 4 || n > 0; n /= 16)
                word += QString::fromLatin1(syllables[n % 16]);
            _words.append(word);
        }
        // Running totals of 1/rank: 1, 1.5, 1.83 and so on. They only grow, which the binary
        // search in word() relies on.
        double sum = 0;
        for (qsizetype rank = 1; rank <= _words.size(); ++rank) {
            sum += 1.0 / double(rank);
            _cumulative.append(sum);
        }
    }

    QString line()
    {
        // bounded(18) yields 0 to 17, hence 3 to 20 words.
        const int count = 3 + int(_random.bounded(18));
        QString text;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += u' ';
            text += word();
        }
        return text;
    }

    // Ranks count from 1: rank 1 is "the", and rank 82 is the first made-up word, "kaka". Rank 0
    // would be out of range.
    const QString &wordOfRank(int rank) const { return _words.at(rank - 1); }

private:
    const QString &word()
    {
        // Picks a point on the running totals and takes the first word whose total reaches it. A
        // point of 1.2 lies between 1 and 1.5 and gives the second word, "i", whose share is the
        // width of that step. The upper bound keeps the index inside the list even if the search
        // ends past the last total.
        const double at = _random.generateDouble() * _cumulative.last();
        const auto it = std::lower_bound(_cumulative.cbegin(), _cumulative.cend(), at);
        return _words.at(std::min<qsizetype>(it - _cumulative.cbegin(), _words.size() - 1));
    }

    QRandomGenerator _random;
    QStringList _words;
    QList<double> _cumulative;
};

TextMaker &texts()
{
    static TextMaker maker;
    return maker;
}

QString targetOf(int n)
{
    return QStringLiteral("#chan") + QString::number(n % tableTargets);
}

// The big table as the previous version of the store left it: no search index.
QString writeOlderStore()
{
    // Runs on the first call only; later calls return the path of the same file, with whatever the
    // store has changed in it since.
    static const QString path = [] {
        const QString file = scratch().filePath(QStringLiteral("big/parlo_messages.db"));
        // SQLite creates a missing database file but not a missing directory.
        QDir().mkpath(scratch().filePath(QStringLiteral("big")));
        SqliteConnection connection(file);
        connection.exec("PRAGMA journal_mode=WAL");
        connection.exec("PRAGMA cache_size=-524288");
        connection.exec(
            "CREATE TABLE messages (id TEXT PRIMARY KEY, serverId TEXT NOT NULL, "
            "target TEXT NOT NULL, sender TEXT NOT NULL, content TEXT NOT NULL, "
            "timestamp INTEGER NOT NULL, type TEXT NOT NULL, "
            "isOwnMessage INTEGER NOT NULL DEFAULT 0, isHighlight INTEGER NOT NULL DEFAULT 0, "
            "tags TEXT, seq INTEGER)");
        connection.exec("BEGIN");
        for (int n = 0; n < tableRows; ++n) {
            SqliteConnection::Statement insert =
                connection.statement("INSERT INTO messages (id, serverId, target, sender, "
                                     "content, timestamp, type, seq) "
                                     "VALUES (?, 's1', ?, ?, ?, ?, 'privmsg', ?)");
            insert.bind(1, QString::number(n));
            insert.bind(2, targetOf(n));
            insert.bind(3, QStringLiteral("nick") + QString::number(n * 7 % senders));
            insert.bind(4, texts().line());
            insert.bind(5, baseTime + qint64(n) * 1000);
            insert.bind(6, qint64(n) + 1);
            insert.step();
        }
        connection.exec("COMMIT");
        // Building the indexes over the finished table is cheaper than updating five of them for
        // every inserted row.
        connection.exec("CREATE INDEX idx_messages_server_target ON messages (serverId, target); "
                        "CREATE INDEX idx_messages_timestamp ON messages (timestamp DESC); "
                        "CREATE INDEX idx_messages_server_lower_target ON messages (serverId, "
                        "LOWER(target), timestamp DESC); "
                        "CREATE INDEX idx_messages_seq ON messages (seq); "
                        "CREATE INDEX idx_messages_server_lower_target_seq ON messages (serverId, "
                        "LOWER(target), seq DESC); "
                        "PRAGMA user_version = 2");
        return file;
    }();
    return path;
}

// The longest the main thread waited for a turn of its event loop while the work ran.
struct StallMeter
{
    QTimer ticker;
    QElapsedTimer clock;
    qint64 longest = 0;
    qint64 last = 0;

    // A tick can only come when the event loop gets a turn, so a blocked main thread shows up as a
    // long gap between two ticks. The gap includes the 1 ms interval itself, and one still open
    // when the value is read is not counted. The lambda holds this object's address, so the meter
    // must stay where it was made.
    StallMeter()
    {
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        ticker.start();
    }
};

// Owned here, shared by all benchmarks and deleted at the end of main. Once a benchmark has
// finished with it, a non-null pointer means that its index has been built.
MessageDatabase *indexed = nullptr;

void buildIndex(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = writeOlderStore();
        // The old store is closed before the same file is opened again; on the first pass the
        // pointer is null and the delete does nothing.
        delete indexed;
        indexed = new MessageDatabase(path);
        QCoro::waitFor(indexed->database());
        // The same meter with nothing to do: what the machine's load alone costs.
        qint64 idleLongest = 0;
        {
            // The inner block ends this meter before the real one starts, so that its timer adds
            // no wake-ups to the measured work.
            StallMeter idle;
            QDeadlineTimer quiet(3000);
            while (!quiet.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            idleLongest = idle.longest;
        }
        StallMeter stalls;
        state.ResumeTiming();
        // Waiting runs an event loop on this thread, which lets the meter tick while the index is
        // built.
        QCoro::waitFor(indexed->buildSearchIndex());
        state.counters["longest main-thread wait ms"] = double(stalls.longest) / 1e6;
        state.counters["idle longest wait ms"] = double(idleLongest) / 1e6;
    }
    state.counters["rows"] = tableRows;
}
// One iteration, because the older file is written only once and this run changes it.
BENCHMARK(buildIndex)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

MessageDatabase &db()
{
    if (!indexed) {
        indexed = new MessageDatabase(writeOlderStore());
        QCoro::waitFor(indexed->buildSearchIndex());
    }
    return *indexed;
}

// The query is parsed once, outside the timed loop. With one conversation, each call moves on to
// the next target, so the time is an average over conversations and not that of a single one read
// again and again; otherwise server and target are both passed empty.
void search(benchmark::State &state, const QString &query, bool oneConversation)
{
    MessageDatabase &store = db();
    const SearchQuery parsed = SearchQuery::parse(query);
    int call = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        const QString target = oneConversation ? targetOf(call++) : QString();
        found +=
            QCoro::waitFor(store.search(parsed, oneConversation ? QStringLiteral("s1") : QString(),
                                        target, 50))
                .size();
    }
    state.counters["results"] = double(found) / double(state.iterations());
}

// Two words of the middle of the frequency table, and two rarer ones.
void searchEverything(benchmark::State &state)
{
    search(state,
           texts().wordOfRank(int(state.range(0))) + u' ' + texts().wordOfRank(int(state.range(1))),
           false);
}
// Ranks 40 and 60 are "use" and "also"; 300 and 700 are the made-up "dosto" and "dotemi".
BENCHMARK(searchEverything)->Args({40, 60})->Args({300, 700})->Unit(benchmark::kMillisecond);

void searchConversation(benchmark::State &state)
{
    search(state,
           texts().wordOfRank(int(state.range(0))) + u' ' + texts().wordOfRank(int(state.range(1))),
           true);
}
BENCHMARK(searchConversation)->Args({40, 60})->Args({300, 700})->Unit(benchmark::kMillisecond);

void searchFromSender(benchmark::State &state)
{
    search(state, QStringLiteral("from:nick17 ") + texts().wordOfRank(int(state.range(0))), false);
}
// The sender and the word are independent, and "nick17" wrote only 2,500 of a million lines, so
// few lines match both.
BENCHMARK(searchFromSender)->Arg(40)->Arg(300)->Unit(benchmark::kMillisecond);

void olderPage(benchmark::State &state)
{
    MessageDatabase &store = db();
    QRandomGenerator random(7);
    // The lowest possible line number leaves a full page of earlier lines in its conversation,
    // since only every hundredth line belongs to it. The upper bound is exclusive, so the highest
    // is the last row.
    for (auto _ : state) {
        // A line somewhere in the table, and the page before it in its conversation.
        const int n = tableTargets * MessageDatabase::pageSize +
            int(random.bounded(tableRows - tableTargets * MessageDatabase::pageSize));
        // Ids are the row numbers as text, so the number alone names the line that the page must
        // end before.
        const MessageDatabase::Page page =
            QCoro::waitFor(store.olderMessages("s1", targetOf(n), QString::number(n)));
        if (page.messages.size() != MessageDatabase::pageSize)
            state.SkipWithError("short page");
    }
}
BENCHMARK(olderPage)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // Our own flag, taken out before the benchmark library reads the rest.
    std::vector<char *> args;
    // The number starts after the seven characters of "--rows=". Text that is not a number
    // converts to 0, so "--rows=abc" and "--rows=5" both give the minimum of 30,000, which keeps
    // room for the full pages that the paging benchmark asks for.
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--rows="))
            tableRows = std::max(30000, arg.mid(7).toInt());
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The store is closed while the application object still exists, and before the temporary
    // directory is removed at exit.
    delete indexed;
    return 0;
}
