// The channel browser on a 100,000-channel network, with a list view showing it: the list
// streaming in as 322 lines (all UI-thread time, and the longest single event-loop step), one
// keystroke of search, and a change of sort. Goals: under 0.5 s and 50 ms; 30 ms; 60 ms.
#include "irc/irc_client.h"
#include "irc/irc_connection.h"
#include "ui/channel_browser_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int channelCount = 100'000;

QByteArray listLines(int rows)
{
    static const char *const words[] = {"linux", "dev",  "chat", "help",   "games", "music",
                                        "art",   "rust", "qt",   "debian", "ops",   "books",
                                        "food",  "talk", "news", "anime",  "math",  "python"};
    QRandomGenerator random(42);
    QByteArray bytes = ":irc.example.net 321 me Channel :Users  Name\r\n";
    bytes.reserve(rows * 90);
    for (int i = 0; i < rows; ++i) {
        bytes += ":irc.example.net 322 me #";
        bytes += words[random.bounded(int(std::size(words)))];
        bytes += '-';
        bytes += words[random.bounded(int(std::size(words)))];
        bytes += QByteArray::number(i);
        bytes += ' ';
        // Most channels are small, a few are large.
        const double u = random.generateDouble();
        bytes += QByteArray::number(int(1 + 2000 * u * u * u * u));
        bytes += " :";
        if (random.bounded(4) != 0) {
            const int wordCount = 3 + random.bounded(8);
            for (int w = 0; w < wordCount; ++w) {
                if (w > 0)
                    bytes += ' ';
                bytes += words[random.bounded(int(std::size(words)))];
            }
        }
        bytes += "\r\n";
    }
    bytes += ":irc.example.net 323 me :End of /LIST\r\n";
    return bytes;
}

const QByteArray &lines()
{
    static const QByteArray bytes = listLines(channelCount);
    return bytes;
}

// A session, the browser's model and a window with a list of tiles over it.
struct Browser
{
    Browser()
    {
        IrcConnectionConfig config;
        config.id = QStringLiteral("bench");
        config.host = QStringLiteral("127.0.0.1");
        config.nickname = QStringLiteral("me");
        connection = std::make_unique<IrcConnection>(config);
        client = std::make_unique<IrcClient>(connection.get());
        model.setClient(client.get());
        engine.rootContext()->setContextProperty(QStringLiteral("channels"), &model);
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
ListView {
    width: 480; height: 800
    model: channels
    delegate: Column {
        required property string name
        required property int userCount
        required property string topic
        required property bool joined
        required property string nameHtml
        required property string topicHtml
        width: 480
        Text { text: nameHtml !== "" ? nameHtml : name + " " + userCount + (joined ? " joined" : "")
               textFormat: nameHtml !== "" ? Text.RichText : Text.PlainText }
        Text { width: 480; text: topicHtml !== "" ? topicHtml : topic; maximumLineCount: 2
               textFormat: topicHtml !== "" ? Text.RichText : Text.PlainText
               wrapMode: Text.Wrap; elide: Text.ElideRight }
    }
})",
                          QUrl());
        view.reset(qobject_cast<QQuickItem *>(component.create()));
        window.resize(480, 800);
        view->setParentItem(window.contentItem());
        window.show();
        settle();
    }

    // Lets the posted deliveries, the frame timer and the view's polish and render run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    void load()
    {
        connection->_handleData(lines());
        QElapsedTimer wait;
        wait.start();
        while (model.listInProgress() || model.totalCount() < channelCount) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
            if (wait.elapsed() > 30'000)
                break;
        }
        settle();
    }

    std::unique_ptr<IrcConnection> connection;
    std::unique_ptr<IrcClient> client;
    ChannelBrowserModel model;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

// The reply read the way a socket delivers it, 32 KiB at a time, the event loop running
// between reads; only the busy time counts, not waits for the next frame.
void BM_StreamList(benchmark::State &state)
{
    const QByteArray &bytes = lines();
    for (auto _ : state) {
        Browser browser;
        QElapsedTimer clock;
        qint64 busy = 0;
        qint64 longest = 0;
        qsizetype offset = 0;
        constexpr qsizetype chunk = 32 * 1024;
        while (offset < bytes.size() || browser.model.listInProgress() ||
               browser.model.totalCount() < channelCount) {
            clock.start();
            if (offset < bytes.size()) {
                const qsizetype length = std::min(chunk, bytes.size() - offset);
                browser.connection->_handleData(QByteArrayView(bytes.constData() + offset, length));
                offset += length;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const qint64 step = clock.nsecsElapsed();
            busy += step;
            longest = std::max(longest, step);
            if (offset >= bytes.size())
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        state.SetIterationTime(double(busy) / 1e9);
        state.counters["busy_ms"] = double(busy) / 1e6;
        state.counters["longest_step_ms"] = double(longest) / 1e6;
        state.counters["rows_shown"] = browser.model.shownCount();
    }
}
BENCHMARK(BM_StreamList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One loaded browser for the search and sort steps; released in main while the
// application still exists.
std::unique_ptr<Browser> &sharedBrowser()
{
    static std::unique_ptr<Browser> browser;
    return browser;
}

Browser *loadedBrowser()
{
    std::unique_ptr<Browser> &browser = sharedBrowser();
    if (!browser) {
        browser = std::make_unique<Browser>();
        browser->load();
    }
    return browser.get();
}

// One key typed or erased; the view draws the new first rows before the step ends.
void BM_SearchKeystroke(benchmark::State &state)
{
    Browser *browser = loadedBrowser();
    // A first letter and an erased one scan every row; a further letter only the matches.
    const QStringList steps = state.range(0) == 0 ? QStringList{"d", ""} : QStringList{"dev", "de"};
    qsizetype i = 0;
    QElapsedTimer clock;
    qint64 modelTime = 0;
    for (auto _ : state) {
        clock.start();
        browser->model.setSearchText(steps[i++ % steps.size()]);
        modelTime += clock.nsecsElapsed();
        Browser::settle();
    }
    state.counters["model_ms"] =
        benchmark::Counter(double(modelTime) / 1e6, benchmark::Counter::kAvgIterations);
    browser->model.setSearchText({});
    Browser::settle();
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SortChange(benchmark::State &state)
{
    Browser *browser = loadedBrowser();
    using Sort = ChannelBrowserModel::SortOption;
    const Sort options[] = {Sort::name, Sort::topic, Sort::userCount};
    qsizetype i = 0;
    QElapsedTimer clock;
    qint64 modelTime = 0;
    for (auto _ : state) {
        clock.start();
        browser->model.setSort(options[i++ % 3], false);
        modelTime += clock.nsecsElapsed();
        Browser::settle();
    }
    state.counters["model_ms"] =
        benchmark::Counter(double(modelTime) / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SortChange)->Unit(benchmark::kMillisecond);

// The first change to an order after the list has streamed in: a full sort of every row.
void BM_FirstSortChange(benchmark::State &state)
{
    using Sort = ChannelBrowserModel::SortOption;
    const Sort options[] = {Sort::name, Sort::topic};
    qsizetype i = 0;
    QElapsedTimer clock;
    qint64 modelTime = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Browser browser;
        browser.load();
        state.ResumeTiming();
        clock.start();
        browser.model.setSort(options[i++ % 2], true);
        modelTime += clock.nsecsElapsed();
        Browser::settle();
    }
    state.counters["model_ms"] =
        benchmark::Counter(double(modelTime) / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstSortChange)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedBrowser().reset();
    return 0;
}
