// End to end: another client floods a shared channel and our queries on the real
// loopback network; every message must be stored, and the event loop stay responsive.
#include "message_rows.h"
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "services/message_database.h"
#include "testnet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// Times a flood of chat lines on its way from a second client, over the network, through
// IrcProvider and into the message database. Each iteration starts a new provider on an empty
// temporary directory, waits until both clients are in the channel, and only then sends. While
// spinUntil runs the event loop, the connected lambdas write arrival times, the last change and
// the longest tick gap into locals that the results are worked out from. The row count at the end
// decides whether the run succeeds, but the rate spans only the first received message to the last
// change signal.
void BM_IngestFlood(benchmark::State &state)
{
    const int channelMessages = int(state.range(0));
    const int privateMessages = int(state.range(1));
    const auto net = TestNet::load();
    if (!net) {
        state.SkipWithError("the test network is not running");
        return;
    }
    static int run = 0;
    // Process id and run number keep names from clashing with those of other runs on the same
    // server: process 4321 gives "#flood4321x1" first, then "#flood4321x2".
    const QString suffix =
        QString::number(QCoreApplication::applicationPid()) + u'x' + QString::number(++run);
    const QString channel = u"#flood" + suffix;
    const QString me = u"ingest" + suffix;
    // Holds the handler that was in place before the silent one, so that it can be put back after
    // the loop.
    const DebugLog::Handler quiet = DebugLog::setHandler([](const QString &) {});

    for (auto _ : state) {
        QTemporaryDir dir;
        PreferencesStore prefs(dir.filePath("prefs.json"));
        MessageDatabase db(dir.filePath("messages.db"));
        IrcProvider provider(&prefs, nullptr, &db, nullptr);
        ServerConfig::Fields fields;
        fields.id = "flood";
        fields.name = "Flood";
        fields.host = net->host;
        fields.port = net->plainPort;
        fields.useSsl = false;
        fields.nickname = me;
        fields.autoJoinChannels = {channel};
        RawIrcClient sender;
        sender.beginRegister(*net, u"flooder" + suffix);
        if (!spinUntil([&] { return provider.isInitialized(); }, 5000)) {
            state.SkipWithError("start-up did not finish");
            return;
        }
        QCoro::waitFor(provider.addServer(ServerConfig(fields)));
        provider.connect("flood");
        // Two users means both sides have joined. A line sent before our own join would not reach
        // us, and the row count could then never come up to the expected one.
        if (!sender.waitForRegistered() || !sender.join(channel) ||
            !spinUntil([&] { return provider.getChannelUsers("flood", channel).size() == 2; },
                       8000)) {
            state.SkipWithError("registration failed");
            return;
        }
        // Connecting may already have stored rows, so they are the baseline; a negative count is
        // taken as 0. With 3 such rows, the smaller run expects 3 + 5,000 + 500 = 5,503.
        const qint64 expected = std::max<qint64>(countMessageRows(db.filePath()), 0) +
            channelMessages + privateMessages;

        QElapsedTimer clock;
        clock.start();
        // Minus one means nothing has arrived yet, because 0 ms is a valid arrival time.
        qint64 firstReceived = -1;
        qint64 lastReceived = 0;
        qint64 received = 0;
        qint64 lastChange = 0;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QObject::connect(provider.client("flood"), &IrcClient::messageReceived, &provider, [&] {
            lastReceived = clock.elapsed();
            ++received;
            if (firstReceived < 0)
                firstReceived = lastReceived;
        });
        QObject::connect(&provider, &IrcProvider::changed, [&] { lastChange = clock.elapsed(); });
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        // Set again just before the ticker starts, so that the set-up above does not count as a
        // gap.
        lastTick = clock.elapsed();
        ticker.start(5);

        // The flood goes out in slices below the server's read size (64 KB), each as soon as
        // the previous one arrived: the server reads one buffer per readiness event, and a
        // larger backlog waits for its next one-second tick.
        const qint64 total = channelMessages + privateMessages;
        // A channel line is about 75 bytes, so 500 of them make roughly 37 KB.
        constexpr int slice = 500;
        // The inner loop advances the counter. The smaller run makes 11 bursts: ten to the
        // channel, then one of private messages.
        for (qint64 sent = 0; sent < total;) {
            QByteArray burst;
            const qint64 end = std::min<qint64>(sent + slice, total);
            for (; sent < end; ++sent) {
                if (sent < channelMessages)
                    burst += "PRIVMSG " + channel.toUtf8() + " :flood line " +
                        QByteArray::number(sent) + " with some ordinary chat text in it\r\n";
                else
                    burst += "PRIVMSG " + me.toUtf8() + " :private line " +
                        QByteArray::number(sent) + "\r\n";
            }
            sender.sendRaw(burst);
            spinUntil([&] { return received >= sent; }, 10'000);
        }

        // Count rows only now and then: a count reads the whole table.
        qint64 stored = 0;
        QDeadlineTimer deadline(60'000);
        // The assignment inside the condition keeps the last count when the deadline ends the
        // loop. Spinning on a false condition runs the event loop for 50 ms between counts.
        while ((stored = countMessageRows(db.filePath())) < expected && !deadline.hasExpired())
            spinUntil([] { return false; }, 50);
        ticker.stop();
        const double seconds = (lastChange - firstReceived) / 1000.0;
        state.SetIterationTime(seconds);
        state.counters["messages_per_s"] = (channelMessages + privateMessages) / seconds;
        state.counters["stored"] = double(stored);
        state.counters["expected"] = double(expected);
        state.counters["longest_gap_ms"] = double(longestGap);
        state.counters["receive_s"] = (lastReceived - firstReceived) / 1000.0;
        sender.quit();
        QCoro::waitFor(provider.disconnect("flood"));
        if (stored < expected)
            state.SkipWithError("not every message was stored");
    }
    DebugLog::setHandler(quiet);
}

} // namespace

BENCHMARK(BM_IngestFlood)
    ->Args({5'000, 500})
    ->Args({50'000, 5'000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
