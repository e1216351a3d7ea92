// Switching conversation with Alt+Down / Alt+Up in the wide window between two channels of
// 1,000 lines each: time from the key to the first frame that shows the other channel, in the
// real application's window (ctest runs it under Xvfb with OpenGL). A measurement: nothing here
// passes or fails on time.
#include "fast_server.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "scripted_server.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>

// Registers the QML module when its plugin is linked in statically. The macro has to stay at
// global scope, outside the anonymous namespace below.
Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

constexpr int linesPerChannel = 1000;
const QString serverId = QStringLiteral("local");
const QString ownNick = QStringLiteral("me");
const QStringList channels{QStringLiteral("#alpha"), QStringLiteral("#beta")};

// The whole session is built as one block: welcome, then a JOIN with its names list per channel,
// then the talk. The JOINs come first so that both channels exist before their lines arrive.
QByteArray channelBytes()
{
    QByteArray bytes = ":bnc 001 me :Welcome\r\n";
    for (const QString &channel : channels) {
        bytes += ":me!u@h JOIN " + channel.toUtf8() + "\r\n";
        bytes += ":bnc 353 me = " + channel.toUtf8() + " :@me alice bob carol\r\n";
        bytes += ":bnc 366 me " + channel.toUtf8() + " :End\r\n";
    }
    for (int i = 0; i < linesPerChannel; ++i) {
        for (const QString &channel : channels) {
            bytes += "@time=" + FastServer::isoNow(-3'600'000 + i * 1000).toUtf8() + " :" +
                (i % 3 == 0       ? "alice"
                     : i % 3 == 1 ? "bob"
                                  : "carol") +
                "!x@example.org PRIVMSG " + channel.toUtf8() + " :line " + QByteArray::number(i) +
                " of the day's talk about the build, the release and lunch\r\n";
        }
    }
    return bytes;
}

// Members are destroyed in reverse order, so the application goes before the server it is
// connected to and the directory holding its profile. Keep root declared after both.
struct Scene
{
    QTemporaryDir dir;
    ScriptedServer server;
    std::unique_ptr<ParloApp> root;
    QQuickWindow *window = nullptr;
    // Null until start() has found it in the window; the benchmarks take null as a failed start
    // and skip with the error text.
    QQuickItem *stack = nullptr;
    QString error;

    bool start()
    {
        if (!server.listen())
            return fail("no loopback server");
        // Connected before the application starts, so its USER line cannot be missed; that line
        // triggers the whole scripted reply.
        QObject::connect(&server, &ScriptedServer::lineReceived, &server,
                         [this](const QString &line) {
                             if (line.startsWith(u"USER "))
                                 server.write(channelBytes());
                         });
        // Connects at start, notifications off.
        ProfileSeed profile = ProfileSeed::connectingTo(serverId, QStringLiteral("127.0.0.1"),
                                                        server.port(), ownNick);
        ParloApp::prepareToolkit();
        root = startApp(dir.path(), profile, QSize(1280, 800));
        if (!root)
            return fail("the window did not start");
        window = root->window();
        IrcProvider *irc = root->state()->irc();
        // Switching is to be measured with full channels, so both must hold their 1,000 lines
        // first. Each wait runs the event loop for up to 60 seconds.
        for (const QString &channel : channels) {
            if (!QTest::qWaitFor(
                    [&] { return irc->getMessages(serverId, channel).size() >= linesPerChannel; },
                    60'000))
                return fail("a channel holds too few lines");
        }
        stack = window->findChild<QQuickItem *>(QStringLiteral("stack"));
        QVariant opened;
        // Opens #alpha, the starting point the key sequence in BM_SwitchConversation relies on.
        QMetaObject::invokeMethod(window, "switchTo", Q_RETURN_ARG(QVariant, opened),
                                  Q_ARG(QVariant, serverId), Q_ARG(QVariant, channels.first()),
                                  Q_ARG(QVariant, true));
        QTest::qWait(500);
        return opened.value<QQuickItem *>() != nullptr || fail("no chat screen");
    }

    // Gives an empty string when the stack has no current item, which matches neither channel
    // name.
    QString onScreen() const
    {
        auto *top = stack->property("currentItem").value<QQuickItem *>();
        return top ? top->property("target").toString() : QString();
    }

    bool fail(const std::string &why)
    {
        error = QString::fromStdString(why);
        return false;
    }
};

Scene *scene = nullptr;

void BM_SwitchConversation(benchmark::State &state)
{
    if (!scene->stack) {
        state.SkipWithError(scene->error.toStdString().c_str());
        return;
    }
    QQuickWindow *window = scene->window;
    QList<double> times;
    double first = 0;
    int step = 0;
    for (auto _ : state) {
        // Step 0 presses Down and expects #beta, step 1 presses Up and expects #alpha, and so on.
        // This holds only while each switch succeeds, so a timeout ends the run.
        const QString wanted = channels.at((step + 1) % 2);
        const Qt::Key key = step % 2 == 0 ? Qt::Key_Down : Qt::Key_Up;
        ++step;
        QElapsedTimer clock;
        // With a threaded render loop the two window signals come from the render thread while the
        // lambda in qWaitFor runs on the GUI thread, so shownNs and switched are shared under this
        // lock.
        QMutex mutex;
        qint64 shownNs = -1;
        bool switched = false;
        // The first frame after the stack holds the other channel.
        const auto recording = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                // Keeps only the first swap after a synchronization that saw the wanted channel;
                // frames still showing the old one, and later ones, are ignored.
                const QMutexLocker lock(&mutex);
                if (switched && shownNs < 0)
                    shownNs = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        // Emitted just before the items' state is copied to the scene graph, with the GUI thread
        // blocked under a threaded loop. The direct connection is needed to read the stack at that
        // moment; a queued call would see a later state.
        const auto watching = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [&] {
                const QMutexLocker lock(&mutex);
                switched = scene->onScreen() == wanted;
            },
            Qt::DirectConnection);
        clock.start();
        QTest::keyClick(window, key, Qt::AltModifier);
        const bool done = QTest::qWaitFor(
            [&] {
                const QMutexLocker lock(&mutex);
                return shownNs >= 0;
            },
            5000);
        // Both lambdas hold references to this iteration's locals, so they must be disconnected
        // before the scope ends, on the timeout path too.
        QObject::disconnect(recording);
        QObject::disconnect(watching);
        if (!done) {
            state.SkipWithError("the other channel never showed");
            return;
        }
        times.append(shownNs / 1e6);
        if (step == 1)
            first = times.last();
        state.SetIterationTime(shownNs / 1e9);
        // Lets the window settle before the next key; manual timing keeps this pause out of the
        // result.
        QTest::qWait(200);
    }
    std::sort(times.begin(), times.end());
    // With 20 samples this is index 10 of the sorted list, the upper of the two middle values.
    state.counters["median_ms"] = times.at(times.size() / 2);
    state.counters["worst_ms"] = times.last();
    // To a conversation not shown before: its screen was made ahead, while the window idled.
    state.counters["first_ms"] = first;
}
BENCHMARK(BM_SwitchConversation)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// What making a conversation's screen ahead holds the window for, while it idles.
void BM_MakeScreenAhead(benchmark::State &state)
{
    if (!scene->stack) {
        state.SkipWithError(scene->error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QVariant made;
        QMetaObject::invokeMethod(scene->window, "_makeChat", Q_RETURN_ARG(QVariant, made),
                                  Q_ARG(QVariant, serverId), Q_ARG(QVariant, channels.last()),
                                  Q_ARG(QVariant, true));
        // Taken before the result is checked and the screen deleted, so only the making is
        // counted.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        auto *screen = made.value<QQuickItem *>();
        if (!screen) {
            state.SkipWithError("no chat screen made");
            return;
        }
        delete screen;
        QTest::qWait(50);
    }
}
BENCHMARK(BM_MakeScreenAhead)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlo-bench"));
    benchmark::Initialize(&argc, argv);
    Scene started;
    // A failed start still runs the benchmarks, which report it as skipped when there is no stack;
    // the exit code stays 0.
    if (!started.start())
        std::fprintf(stderr, "%s\n", qPrintable(started.error));
    scene = &started;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Root is null if the start failed early. Otherwise the shutdown is awaited here, while the
    // scene's server and directory still exist.
    if (started.root)
        QCoro::waitFor(started.root->shutdown());
    return 0;
}
