// A crash in a flood: another client floods a channel we share on the real loopback network
// while the connection manager stores every message in a real SQLite file; the receiving
// process kills itself with SIGKILL once it has received N messages. Afterwards the file is
// opened and its flood rows counted: how many of the received messages a crash lost, and how
// many milliseconds of arrivals that is.
//
// The receiver is this program started again with --victim: a crash has to take a whole
// process, file handles and store thread included.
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
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>

namespace {

constexpr int floodSize = 50'000;
constexpr int reportEvery = 500;

// The receiving process: connects, joins, reports "ready", then "r <count> <ms>" every
// reportEvery messages, and SIGKILLs itself at killAfter.
int runVictim(const QStringList &args)
{
    if (args.size() != 6)
        return 2;
    const QString dir = args[0];
    TestNet net;
    net.host = args[1];
    net.plainPort = quint16(args[2].toUInt());
    const QString nick = args[3];
    const QString channel = args[4];
    const qint64 killAfter = args[5].toLongLong();
    DebugLog::setHandler([](const QString &) {});

    PreferencesStore prefs(dir + u"/prefs.json");
    MessageDatabase db(dir + u"/messages.db");
    IrcProvider provider(&prefs, nullptr, &db, nullptr);
    QTimer::singleShot(120'000, qApp, [] { QCoreApplication::exit(3); });

    QElapsedTimer clock;
    qint64 received = 0;
    bool ready = false;
    const auto onChange = [&] {
        if (!ready && provider.getChannelUsers("victim", channel).size() == 2) {
            ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
            clock.start();
        }
    };
    QObject::connect(&provider, &IrcProvider::changed, qApp, onChange);
    if (!spinUntil([&] { return provider.isInitialized(); }, 10'000))
        return 3;
    ServerConfig::Fields fields;
    fields.id = "victim";
    fields.name = "Victim";
    fields.host = net.host;
    fields.port = net.plainPort;
    fields.useSsl = false;
    fields.nickname = nick;
    fields.autoJoinChannels = {channel};
    QCoro::waitFor(provider.addServer(ServerConfig(fields)));
    provider.connect("victim");
    QObject::connect(provider.client("victim"), &IrcClient::messageReceived, qApp,
                     [&](const ChatMessage &message) {
                         if (!message.content().startsWith(u"flood line "))
                             return;
                         ++received;
                         if (received % reportEvery == 0 || received == killAfter) {
                             std::printf("r %lld %lld\n", received, clock.elapsed());
                             std::fflush(stdout);
                         }
                         if (received == killAfter)
                             std::raise(SIGKILL);
                     });
    return QCoreApplication::exec();
}

void BM_KillInFlood(benchmark::State &state)
{
    const qint64 killAfter = state.range(0);
    const auto net = TestNet::load();
    if (!net) {
        state.SkipWithError("the test network is not running");
        return;
    }
    static int run = 0;
    const QString suffix =
        QString::number(QCoreApplication::applicationPid()) + u'k' + QString::number(++run);
    const QString channel = u"#crash" + suffix;

    for (auto _ : state) {
        QTemporaryDir dir;
        RawIrcClient sender;
        if (!sender.connectAndRegister(*net, u"crasher" + suffix) || !sender.join(channel)) {
            state.SkipWithError("the sender could not join");
            return;
        }
        QProcess victim;
        victim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qint64 received = 0;
        qint64 killMs = 0;
        QList<std::pair<qint64, qint64>> reports; // (received, ms)
        bool ready = false;
        QObject::connect(&victim, &QProcess::readyReadStandardOutput, [&] {
            while (victim.canReadLine()) {
                const QList<QByteArray> words = victim.readLine().trimmed().split(' ');
                if (words.value(0) == "ready") {
                    ready = true;
                } else if (words.value(0) == "r" && words.size() == 3) {
                    received = words[1].toLongLong();
                    killMs = words[2].toLongLong();
                    reports.append({received, killMs});
                }
            }
        });
        victim.start(QCoreApplication::applicationFilePath(),
                     {"--victim", dir.path(), net->host, QString::number(net->plainPort),
                      u"victim" + suffix, channel, QString::number(killAfter)});
        if (!spinUntil([&] { return ready || victim.state() == QProcess::NotRunning; }, 15'000) ||
            !ready) {
            victim.kill();
            victim.waitForFinished(5000);
            state.SkipWithError("the receiver did not join");
            return;
        }

        // Slices below the server's 64 KB read, each once the previous one has arrived.
        constexpr int slice = 500;
        for (qint64 sent = 0; sent < floodSize && victim.state() != QProcess::NotRunning;) {
            QByteArray burst;
            const qint64 end = std::min<qint64>(sent + slice, floodSize);
            for (; sent < end; ++sent)
                burst += "PRIVMSG " + channel.toUtf8() + " :flood line " +
                    QByteArray::number(sent) + " with some ordinary chat text in it\r\n";
            sender.sendRaw(burst);
            spinUntil([&] { return received >= sent || victim.state() == QProcess::NotRunning; },
                      10'000);
        }
        spinUntil([&] { return victim.state() == QProcess::NotRunning; }, 20'000);
        victim.waitForFinished(1000);
        sender.quit();
        if (victim.exitStatus() != QProcess::CrashExit || received != killAfter) {
            state.SkipWithError("the receiver did not die where it should");
            return;
        }
        const qint64 stored =
            countMessageRows(dir.filePath("messages.db"), "content LIKE 'flood line %'");
        const qint64 missing = received - stored;
        // The arrival rate over the last second before the kill.
        std::pair<qint64, qint64> from = reports.first();
        for (const auto &report : std::as_const(reports))
            if (report.second <= killMs - 1000)
                from = report;
        const double perMs =
            double(received - from.first) / double(std::max<qint64>(1, killMs - from.second));
        state.SetIterationTime(killMs / 1000.0);
        state.counters["received"] = double(received);
        state.counters["stored"] = double(stored);
        state.counters["missing"] = double(missing);
        state.counters["missing_ms"] = missing / perMs;
        state.counters["arrivals_per_s"] = perMs * 1000.0;
    }
}

} // namespace

BENCHMARK(BM_KillInFlood)
    ->Arg(10'000)
    ->Arg(25'000)
    ->Arg(40'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--victim") == 0)
        return runVictim(app.arguments().mid(2));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
