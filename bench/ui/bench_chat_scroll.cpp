// Scrolling a 5,000-message query from its first line to its last in the real application's
// window at a steady speed, with the frame intervals taken from the window's buffer swaps. It
// needs a display with OpenGL (ctest runs it under Xvfb). A measurement: nothing here passes or
// fails on time.
#include "fast_server.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "scripted_server.h"
#include "ui/parlo_app.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <ctime>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

constexpr int messageCount = 5000;
const QString serverId = QStringLiteral("local");
const QString ownNick = QStringLiteral("me");
const QString partner = QStringLiteral("bob");

// The partner's side of several days of talk: lines a few seconds to a minute apart, now and
// then a pause long enough to start a new group, texts from one word to several wrapped lines, a
// few actions and emoji. Every line is stamped after the registration, so none is a replay.
QByteArray conversationBytes()
{
    static const char *const words[] = {
        "the",   "build", "is",       "green", "again", "after", "that",   "fix",   "anyone",
        "seen",  "this",  "crash",    "on",    "start", "I",     "think",  "we",    "should",
        "merge", "it",    "tomorrow", "logs",  "check", "the",   "deploy", "went",  "fine",
        "what",  "about", "release",  "notes", "sure",  "ok",    "lol",    "later", "coffee"};
    quint32 seed = 7;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QList<qint64> offsets;
    QList<QByteArray> texts;
    qint64 offset = 0;
    for (int i = 0; i < messageCount; ++i) {
        offset += 2000 + random() % 50'000;
        if (random() % 40 == 0)
            offset += (6 + random() % 60) * 60'000;
        offsets.append(offset);
        QByteArray text;
        const quint32 length = random() % 10;
        const int wordCount = 1 + int(random() % (length < 6 ? 8 : length < 9 ? 30 : 120));
        for (int w = 0; w < wordCount; ++w) {
            if (w > 0)
                text += ' ';
            text += words[random() % std::size(words)];
        }
        if (random() % 40 == 0)
            text += " \xF0\x9F\x8E\x89";
        if (random() % 30 == 0)
            text = "\001ACTION " + text + '\001';
        texts.append(text);
    }
    // The last line a minute ago; the registration a day before the first.
    const qint64 shift = -offset - 60'000;
    QByteArray bytes = "@time=" + FastServer::isoNow(shift - 24 * 3'600'000).toUtf8() +
        " :bnc 001 " + ownNick.toUtf8() + " :Welcome\r\n";
    for (int i = 0; i < messageCount; ++i)
        bytes += "@time=" + FastServer::isoNow(shift + offsets[i]).toUtf8() + " :" +
            partner.toUtf8() + "!b@example.org PRIVMSG " + ownNick.toUtf8() + " :" + texts[i] +
            "\r\n";
    return bytes;
}

// The root in its window with the query open at its first line.
struct Scene
{
    QTemporaryDir dir;
    ScriptedServer server;
    std::unique_ptr<ParloApp> root;
    QQuickWindow *window = nullptr;
    QQuickItem *list = nullptr;
    QString error;

    bool start()
    {
        if (!server.listen())
            return fail("no loopback server");
        QObject::connect(&server, &ScriptedServer::lineReceived, &server,
                         [this](const QString &line) {
                             if (line.startsWith(u"USER "))
                                 server.write(conversationBytes());
                         });
        AppSettings::Fields settings;
        // A desktop notification per line is not what this measures.
        settings.notificationsEnabled = false;
        ProfileSeed profile;
        profile.settings = AppSettings(settings);
        ServerConfig::Fields fields =
            ProfileSeed::plainServer(serverId, QStringLiteral("127.0.0.1"), server.port(), ownNick);
        fields.autoConnect = true;
        profile.servers = {ServerConfig(fields)};
        if (!profile.write(dir.filePath("preferences.json")))
            return fail("could not write the profile");

        ParloApp::prepareToolkit();
        AppState::Options options;
        options.preferencesFile = dir.filePath("preferences.json");
        options.databaseFile = dir.filePath("messages.db");
        root = std::make_unique<ParloApp>(std::move(options));
        window = root->load();
        if (!window)
            return fail("the frame did not load");
        window->resize(1000, 700);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return fail("the window was not shown");
        IrcProvider *irc = root->state()->irc();
        if (!QTest::qWaitFor(
                [&] { return irc->getMessages(serverId, partner).size() >= messageCount; }, 60'000))
            return fail("the query holds " +
                        std::to_string(irc->getMessages(serverId, partner).size()) + " lines");

        QVariant opened;
        QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                                  Q_ARG(QVariant, serverId), Q_ARG(QVariant, partner),
                                  Q_ARG(QVariant, false));
        auto *screen = opened.value<QQuickItem *>();
        list = screen ? screen->findChild<QQuickItem *>(QStringLiteral("messageList")) : nullptr;
        if (!list)
            return fail("no message list");
        if (!QTest::qWaitFor([&] { return list->property("count").toInt() >= messageCount; },
                             10'000))
            return fail("the list shows " + std::to_string(list->property("count").toInt()) +
                        " rows");
        // Past the stack's push transition.
        QTest::qWait(1000);
        return true;
    }

    bool fail(const std::string &why)
    {
        error = QString::fromStdString(why);
        return false;
    }
};

Scene *scene = nullptr;

// CPU time of this thread or of the whole process (the render thread and the rasteriser's).
double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(const QList<double> &sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    const qsizetype at =
        std::min<qsizetype>(sorted.size() - 1, qsizetype(std::ceil(p * sorted.size())) - 1);
    return sorted.at(std::max<qsizetype>(0, at));
}

// Moves the list down at the first argument's pixels per second, from its first line to its
// last (or for the second argument's milliseconds when it is not 0). An animation moves it, as
// a flick does: Qt Quick's animation driver advances it once per frame, by one refresh period
// while frames keep up and by the time lost when they fall behind.
void BM_ScrollQuery(benchmark::State &state)
{
    const qreal speed = qreal(state.range(0));
    const qint64 limitMs = state.range(1);
    if (!scene->list) {
        state.SkipWithError(scene->error.toStdString().c_str());
        return;
    }
    QQuickItem *list = scene->list;
    QQuickWindow *window = scene->window;
    const auto end = [list] {
        return list->property("originY").toReal() + list->property("contentHeight").toReal() -
            list->height();
    };
    const auto contentY = [list] { return list->property("contentY").toReal(); };
    for (auto _ : state) {
        list->setProperty("contentY", list->property("originY"));
        QTest::qWait(500);
        const qreal top = contentY();

        QList<qint64> swapsNs;
        QMutex mutex;
        QElapsedTimer clock;
        clock.start();
        const double guiCpuAtStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double cpuAtStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        // The swap is on the render thread when the threaded render loop is in use.
        const auto recording = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                const QMutexLocker lock(&mutex);
                swapsNs.append(clock.nsecsElapsed());
            },
            Qt::DirectConnection);
        QPropertyAnimation animation(list, "contentY");
        animation.setEasingCurve(QEasingCurve::Linear);
        bool finished = true;
        // The list learns its true height on the way down: one leg per estimate of the end.
        while (finished) {
            const qint64 elapsedMs = clock.elapsed();
            qreal target = end();
            if (limitMs > 0)
                target = std::min(target, top + speed * (limitMs - elapsedMs) / 1000.0);
            const qreal from = contentY();
            if (target - from < 1)
                break;
            animation.setStartValue(from);
            animation.setEndValue(target);
            animation.setDuration(int(std::ceil((target - from) / speed * 1000)));
            animation.start();
            finished = QTest::qWaitFor(
                [&] { return animation.state() == QAbstractAnimation::Stopped; }, 600'000);
        }
        // The last leg's frame.
        QTest::qWait(100);
        QObject::disconnect(recording);
        const double guiCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - guiCpuAtStart;
        const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart;
        if (!finished) {
            state.SkipWithError("the scroll did not reach its end in ten minutes");
            return;
        }

        QList<double> intervals;
        {
            const QMutexLocker lock(&mutex);
            for (qsizetype i = 1; i < swapsNs.size(); ++i)
                intervals.append((swapsNs[i] - swapsNs[i - 1]) / 1e6);
            state.SetIterationTime(swapsNs.isEmpty() ? 0 : swapsNs.last() / 1e9);
        }
        std::sort(intervals.begin(), intervals.end());
        double total = 0;
        for (double ms : intervals)
            total += ms;
        state.counters["frames"] = double(intervals.size());
        state.counters["median_ms"] = percentile(intervals, 0.5);
        state.counters["p95_ms"] = percentile(intervals, 0.95);
        state.counters["worst_ms"] = intervals.isEmpty() ? 0 : intervals.last();
        state.counters["mean_ms"] = intervals.isEmpty() ? 0 : total / double(intervals.size());
        state.counters["over_17ms"] = double(std::count_if(intervals.cbegin(), intervals.cend(),
                                                           [](double ms) { return ms > 17.0; }));
        state.counters["over_33ms"] = double(std::count_if(intervals.cbegin(), intervals.cend(),
                                                           [](double ms) { return ms > 34.0; }));
        const double frames = std::max<double>(1, double(intervals.size()));
        state.counters["gui_cpu_ms_per_frame"] = guiCpu / frames;
        state.counters["cpu_ms_per_frame"] = cpu / frames;
        state.counters["scrolled_px"] = contentY() - top;
        state.counters["content_px"] = list->property("contentHeight").toReal();
        state.counters["rows"] = list->property("count").toInt();
        state.counters["screen_hz"] = window->screen() ? window->screen()->refreshRate() : 0;
    }
}
BENCHMARK(BM_ScrollQuery)
    ->ArgNames({"px_per_s", "ms"})
    ->Args({6000, 0})
    ->Args({6000, 1500})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlo-bench"));
    benchmark::Initialize(&argc, argv);
    Scene started;
    if (!started.start())
        std::fprintf(stderr, "%s\n", qPrintable(started.error));
    scene = &started;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (started.root)
        QCoro::waitFor(started.root->shutdown());
    return 0;
}
