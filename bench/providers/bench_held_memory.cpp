// Memory per held line: another client on the real loopback network fills 100 channels we
// share with 1,000 PRIVMSGs each, or sends us 100,000 private messages; the connection
// manager runs with a real preferences file and a real SQLite store. The growth of the heap
// and of the resident set over the lines held at the end gives bytes per held line.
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
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <malloc.h>

namespace {

constexpr int channelCount = 100;
constexpr int linesPerChannel = 1000;
constexpr int queryLines = 100'000;

// Bytes in use on the heap, every arena (the store's thread has its own).
qint64 heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// VmRSS in kB, once the heap's free pages are given back: what stays is what is held, not
// what the arrival of the lines left free.
qint64 residentKb()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Sends count lines made by line(i) in slices below the server's read size, each once the
// previous one has arrived (see bench_ingest); made slice by slice, so that the sender's own
// buffers stay small beside what is measured.
bool sendInSlices(RawIrcClient &sender, qint64 count, const std::function<QByteArray(qint64)> &line,
                  const qint64 &received)
{
    constexpr qint64 slice = 500;
    const qint64 start = received;
    for (qint64 sent = 0; sent < count;) {
        QByteArray burst;
        const qint64 end = std::min(sent + slice, count);
        for (; sent < end; ++sent)
            burst += line(sent);
        sender.sendRaw(burst);
        if (!spinUntil([&] { return received - start >= sent; }, 20'000))
            return false;
    }
    return true;
}

void BM_HeldLines(benchmark::State &state)
{
    const bool channels = state.range(0) == 0;
    const auto net = TestNet::load();
    if (!net) {
        state.SkipWithError("the test network is not running");
        return;
    }
    static int run = 0;
    const QString suffix =
        QString::number(QCoreApplication::applicationPid()) + u'x' + QString::number(++run);
    const QString me = u"held" + suffix;
    const QString senderNick = u"chatty" + suffix;
    QStringList names;
    for (int c = 0; channels && c < channelCount; ++c)
        names << u"#held" + suffix + u'_' + QString::number(c);
    const DebugLog::Handler quiet = DebugLog::setHandler([](const QString &) {});

    for (auto _ : state) {
        QTemporaryDir dir;
        PreferencesStore prefs(dir.filePath("prefs.json"));
        MessageDatabase db(dir.filePath("messages.db"));
        IrcProvider provider(&prefs, nullptr, &db, nullptr);
        ServerConfig::Fields fields;
        fields.id = "held";
        fields.name = "Held";
        fields.host = net->host;
        fields.port = net->plainPort;
        fields.useSsl = false;
        fields.nickname = me;
        fields.autoJoinChannels = names;
        QElapsedTimer clock;
        clock.start();
        RawIrcClient sender;
        sender.beginRegister(*net, senderNick);
        if (!spinUntil([&] { return provider.isInitialized(); }, 5000)) {
            state.SkipWithError("start-up did not finish");
            return;
        }
        QCoro::waitFor(provider.addServer(ServerConfig(fields)));
        provider.connect("held");
        // The send queue would pace our 100 JOINs over minutes; the lines held are the point.
        if (!spinUntil([&] { return provider.connection("held") != nullptr; }, 5000)) {
            state.SkipWithError("no connection");
            return;
        }
        provider.connection("held")->setSendInterval(0);
        if (!sender.waitForRegistered()) {
            state.SkipWithError("registration failed");
            return;
        }
        const auto allJoined = [&] {
            for (const QString &name : std::as_const(names)) {
                if (provider.getChannelUsers("held", name).size() != 2)
                    return false;
            }
            return provider.isConnected("held");
        };
        for (const QString &name : std::as_const(names)) {
            if (!spinUntil([&] { return provider.getChannelUsers("held", name).size() == 1; },
                           8000) ||
                !sender.join(name)) {
                state.SkipWithError("joining failed");
                return;
            }
        }
        if (!spinUntil(allJoined, 8000)) {
            state.SkipWithError("joining failed");
            return;
        }

        const qint64 setupMs = clock.elapsed();
        qint64 received = 0;
        QObject::connect(provider.client("held"), &IrcClient::messageReceived, &provider,
                         [&] { ++received; });
        // The joins stored and settled before the first figure.
        spinUntil([] { return false; }, 1000);
        const qint64 heapBefore = heapBytes();
        const qint64 rssBefore = residentKb();
        const qint64 rowsBefore = std::max<qint64>(countMessageRows(db.filePath()), 0);

        const qint64 total = channels ? qint64(channelCount) * linesPerChannel : queryLines;
        const auto line = [&](qint64 i) -> QByteArray {
            const QString &to = channels ? names.at(i % channelCount) : me;
            const qint64 number = channels ? i / channelCount : i;
            return "PRIVMSG " + to.toUtf8() + " :an ordinary line of chat, number " +
                QByteArray::number(number) + ", of a usual length\r\n";
        };
        clock.restart();
        const bool delivered = sendInSlices(sender, total, line, received);
        const qint64 receiveMs = clock.elapsed();
        QDeadlineTimer deadline(60'000);
        while (countMessageRows(db.filePath()) < rowsBefore + total && !deadline.hasExpired())
            spinUntil([] { return false; }, 50);
        const qint64 storeMs = clock.elapsed() - receiveMs;
        // The store's last commit and the last redraw requests settle.
        spinUntil([] { return false; }, 1000);

        qsizetype held = 0;
        if (channels) {
            for (const ChannelPtr &channel : provider.getChannels("held"))
                held += channel->messages().size();
        } else {
            held = provider.getMessages("held", senderNick).size();
        }
        const qint64 heapAfter = heapBytes();
        const qint64 rssAfter = residentKb();
        state.SetIterationTime(receiveMs / 1000.0);
        state.counters["held"] = double(held);
        state.counters["heap_bytes_per_line"] = double(heapAfter - heapBefore) / double(held);
        state.counters["rss_bytes_per_line"] = double(rssAfter - rssBefore) * 1024.0 / double(held);
        state.counters["setup_s"] = setupMs / 1000.0;
        state.counters["store_wait_s"] = storeMs / 1000.0;
        state.counters["heap_held_MB"] = heapAfter / 1048576.0;
        sender.quit();
        QCoro::waitFor(provider.disconnect("held"));
        if (!delivered || received < total)
            state.SkipWithError("not every line arrived");
    }
    DebugLog::setHandler(quiet);
}

} // namespace

// 0: 100 channels of 1,000 lines; 1: 100,000 lines of one query.
BENCHMARK(BM_HeldLines)
    ->ArgName("query")
    ->Arg(0)
    ->Arg(1)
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
