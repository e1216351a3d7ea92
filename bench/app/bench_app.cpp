// The application as a user starts it: time to the first frame and to "initialised" with a
// large profile, and resident memory at idle and with 100 channels of 1,000 messages held.
// Each run is a fresh process (this program again, with --child); it needs a display with
// OpenGL (ctest runs it under Xvfb).
#include "fast_server.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "ui/parlo_app.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

constexpr int heldChannels = 100;
constexpr int heldPerChannel = 1000;

// Comparable across processes, unlike a timer started in one of them.
qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A field of /proc/self/status in kB: VmRSS (all resident pages), RssAnon (the process's own
// heap and stacks), RssFile (mapped files: libraries, fonts, shared by every process).
qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ":")))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Processor time of every thread of this process so far, in microseconds.
qint64 cpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval &t) { return qint64(t.tv_sec) * 1'000'000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

qint64 residentKb()
{
    return statusKb("VmRSS");
}

// A loopback port that nothing listens on: connecting is refused at once.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

ProfileSeed largeProfile()
{
    ProfileSeed profile;
    const quint16 port = closedPort();
    for (int s = 0; s < 10; ++s) {
        ServerConfig::Fields fields = ProfileSeed::plainServer(
            u"s" + QString::number(s), QStringLiteral("127.0.0.1"), port, QStringLiteral("me"));
        fields.autoConnect = true;
        profile.servers.append(ServerConfig(fields));
        QStringList channels;
        for (int c = 0; c < 10; ++c)
            channels << u"#channel" + QString::number(s * 10 + c);
        profile.joinedChannels.insert(fields.id, channels);
    }
    return profile;
}

void report(const char *what, qint64 value)
{
    std::printf("%s %lld\n", what, value);
    std::fflush(stdout);
}

// The root on the profile in dir, its frame loaded (null when it could not be).
std::unique_ptr<ParloApp> startRoot(const QString &dir)
{
    ParloApp::prepareToolkit();
    AppState::Options options;
    options.preferencesFile = dir + u"/preferences.json";
    options.databaseFile = dir + u"/messages.db";
    auto root = std::make_unique<ParloApp>(std::move(options));
    return root->load() ? std::move(root) : nullptr;
}

// Starts the root on the profile in dir; reports "frame" and "init" (monotonic ms), then
// "rss" (kB) after a second at idle, and "idlecpu" (µs of processor time in the second after).
int runStartChild(const QString &dir)
{
    const std::unique_ptr<ParloApp> started = startRoot(dir);
    if (!started)
        return 2;
    ParloApp &root = *started;
    QQuickWindow *window = root.window();
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool first = true;
        if (first)
            report("frame", monotonicMs());
        first = false;
    });
    IrcProvider *irc = root.state()->irc();
    QObject::connect(irc, &IrcProvider::changed, irc, [irc] {
        static bool first = true;
        if (first && irc->isInitialized()) {
            first = false;
            report("init", monotonicMs());
            QTimer::singleShot(1000, qApp, [] {
                report("rss", residentKb());
                report("anon", statusKb("RssAnon"));
                report("file", statusKb("RssFile"));
                const qint64 cpuBefore = cpuUs();
                QTimer::singleShot(1000, qApp, [cpuBefore] {
                    report("idlecpu", cpuUs() - cpuBefore);
                    QCoreApplication::quit();
                });
            });
        }
    });
    window->resize(1000, 700);
    window->show();
    QTimer::singleShot(20'000, qApp, [] { QCoreApplication::exit(3); });
    const int code = QGuiApplication::exec();
    QCoro::waitFor(root.shutdown());
    return code;
}

// The root with its window up, connected to a scripted server that puts us in 100 channels
// and sends 1,000 messages to each; reports "rss" (kB) before and "held" (kB) after.
int runHeldChild(const QString &dir)
{
    FastServer server;
    if (!server.listen())
        return 2;
    ProfileSeed profile;
    ServerConfig::Fields fields = ProfileSeed::plainServer(
        QStringLiteral("held"), QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("me"));
    fields.autoConnect = true;
    profile.servers = {ServerConfig(fields)};
    if (!profile.write(dir + u"/preferences.json"))
        return 2;

    const std::unique_ptr<ParloApp> started = startRoot(dir);
    if (!started)
        return 2;
    ParloApp &root = *started;
    QQuickWindow *window = root.window();
    window->resize(1000, 700);
    window->show();
    IrcProvider *irc = root.state()->irc();
    if (!QTest::qWaitFor([&] { return irc->isConnected(QStringLiteral("held")); }, 10'000))
        return 3;
    QTest::qWait(1000);
    report("rss", residentKb());
    report("anon", statusKb("RssAnon"));

    const auto held = [irc] {
        qsizetype total = 0;
        for (const ChannelPtr &channel : irc->getChannels(QStringLiteral("held")))
            total += channel->messages().size();
        return total;
    };
    for (int c = 0; c < heldChannels; ++c) {
        QByteArray bytes = ":me!u@h JOIN #held" + QByteArray::number(c) + "\r\n";
        for (int m = 0; m < heldPerChannel; ++m)
            bytes += ":speaker" + QByteArray::number(m % 40) + "!user@host.example PRIVMSG #held" +
                QByteArray::number(c) + " :an ordinary line of chat, number " +
                QByteArray::number(m) + ", of a usual length\r\n";
        server.write(bytes);
        if (!QTest::qWaitFor([&] { return held() >= qsizetype(c + 1) * heldPerChannel; }, 20'000))
            return 4;
    }
    // Let the store catch up and the heap settle.
    QTest::qWait(2000);
    report("held", residentKb());
    report("heldAnon", statusKb("RssAnon"));
    QCoro::waitFor(root.shutdown());
    return 0;
}

struct ChildResult
{
    QMap<QByteArray, qint64> values;
    bool ok = false;
};

ChildResult runChild(const QStringList &args, qint64 *startedMs = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (startedMs)
        *startedMs = monotonicMs();
    child.start(QCoreApplication::applicationFilePath(), args);
    ChildResult result;
    if (!child.waitForFinished(60'000)) {
        child.kill();
        child.waitForFinished();
        return result;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2)
            result.values.insert(words[0], words[1].toLongLong());
    }
    result.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return result;
}

double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void BM_StartLargeProfile(benchmark::State &state)
{
    const int runs = int(state.range(0));
    QTemporaryDir dir;
    if (!largeProfile().write(dir.filePath("preferences.json"))) {
        state.SkipWithError("could not write the profile");
        return;
    }
    for (auto _ : state) {
        QList<qint64> frame, init, rss, anon, idleCpu;
        for (int i = 0; i < runs; ++i) {
            qint64 started = 0;
            const ChildResult r = runChild({"--child-start", dir.path()}, &started);
            if (!r.ok || !r.values.contains("frame") || !r.values.contains("init")) {
                state.SkipWithError("the application did not start");
                return;
            }
            frame << r.values["frame"] - started;
            init << r.values["init"] - started;
            rss << r.values["rss"];
            anon << r.values["anon"];
            idleCpu << r.values["idlecpu"];
        }
        state.SetIterationTime(median(frame) / 1000.0);
        state.counters["first_frame_ms"] = median(frame);
        state.counters["initialised_ms"] = median(init);
        state.counters["idle_rss_MB"] = median(rss) / 1024.0;
        state.counters["idle_anon_MB"] = median(anon) / 1024.0;
        state.counters["idle_cpu_ms_per_s"] = median(idleCpu) / 1000.0;
    }
}

void BM_HoldManyMessages(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const ChildResult r = runChild({"--child-held", dir.path()});
        if (!r.ok || !r.values.contains("held")) {
            state.SkipWithError("the application did not take the messages");
            return;
        }
        state.SetIterationTime(1);
        const double messages = heldChannels * heldPerChannel;
        state.counters["rss_before_MB"] = r.values["rss"] / 1024.0;
        state.counters["rss_held_MB"] = r.values["held"] / 1024.0;
        state.counters["anon_before_MB"] = r.values["anon"] / 1024.0;
        state.counters["anon_held_MB"] = r.values["heldAnon"] / 1024.0;
        state.counters["bytes_per_message"] =
            (r.values["held"] - r.values["rss"]) * 1024.0 / messages;
    }
}

} // namespace

BENCHMARK(BM_StartLargeProfile)
    ->Arg(10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldManyMessages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlo-bench"));
    if (argc > 2 && qstrcmp(argv[1], "--child-start") == 0)
        return runStartChild(QString::fromLocal8Bit(argv[2]));
    if (argc > 2 && qstrcmp(argv[1], "--child-held") == 0)
        return runHeldChild(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
