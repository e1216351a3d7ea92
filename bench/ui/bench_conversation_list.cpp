// The Chats tab as messages arrive: the cost of one incoming channel message to the
// conversation rows (its channel row re-read, moved to the top, its badge and preview
// redrawn). Goal: under 20 µs per message, the same for 50 and 500 conversations.
#include "models/channel.h"
#include "ui/conversation_list_model.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Drives channels and a conversation list model together, the way incoming messages would. A fixed
// set of channels is built once and lives through the whole run, while each iteration fills a
// fresh model from their current state with the clock paused. The timed part then adds each
// message to a pseudo-randomly picked channel and hands the model a new snapshot of that channel
// alone.
const QString ownNick = QStringLiteral("zoe");

void BM_ConversationListMessage(benchmark::State &state)
{
    const int conversations = int(state.range(0));
    constexpr int servers = 5;
    constexpr int messages = 1000;
    std::vector<std::shared_ptr<Channel>> channels;
    for (int i = 0; i < conversations; ++i)
        channels.push_back(std::make_shared<Channel>(u"#chan" + QString::number(i),
                                                     u"server" + QString::number(i % servers)));
    const auto conversationOf = [](const Channel &channel) {
        return Conversation(channel.serverId() + u':' + channel.name(), channel.serverId(),
                            channel.name(), true, channel.messages(), channel.unreadCount(),
                            channel.hasMention(), channel.lastActivity());
    };
    // Clock, seed and id carry over between iterations, so ids stay unique and later iterations
    // start from channels that already hold messages.
    qint64 msecs = 1'800'000'000'000;
    quint64 seed = 42;
    qint64 id = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ConversationListModel model;
        {
            // Gone before timing resumes: no copy of a channel's messages outlives its row.
            QList<Conversation> list;
            for (const auto &channel : channels)
                list.append(conversationOf(*channel));
            model.sync(list);
        }
        state.ResumeTiming();
        for (int m = 0; m < messages; ++m) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The high bits pick the channel because the low bits of a power-of-two generator
            // repeat after short cycles.
            Channel &channel = *channels[size_t((seed >> 33) % quint64(conversations))];
            // Time advances by 1 to 5000 ms, so each message is newer than all before it,
            // whichever channel gets it.
            msecs += 1 + qint64(seed % 5000);
            channel.addMessage(ChatMessage(QString::number(++id), channel.serverId(),
                                           channel.name(), QStringLiteral("alice"),
                                           QStringLiteral("the build is green again, zoe"),
                                           QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC),
                                           MessageType::privmsg),
                               ownNick, true);
            model.update(conversationOf(channel));
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * messages);
    // The inverted rate is seconds per message: 1000 messages in 15 ms give 0.000015, or 15 µs.
    state.counters["per_message"] =
        benchmark::Counter(double(state.iterations() * messages),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ConversationListMessage)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
