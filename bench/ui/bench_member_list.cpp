// The member sheet on a 20,000-member channel: taking the snapshot, and one search
// keystroke. Goals: snapshot + first filter < 100 ms, a keystroke < 20 ms.
#include "models/channel.h"
#include "ui/member_list_model.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int memberCount = 20000;

// Nicks from syllables, a fixed mix of ranks and one in ten away, in display order.
const QList<IrcUser> &members()
{
    static const QList<IrcUser> users = [] {
        static const char *const syllables[] = {"al", "be", "cor", "da", "ex",  "fi", "gu",
                                                "ha", "io", "ju",  "ka", "li",  "mo", "nat",
                                                "or", "pi", "qu",  "ro", "sky", "ty", "zed"};
        constexpr int syllableCount = int(std::size(syllables));
        quint32 seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        Channel channel(QStringLiteral("#big"), QStringLiteral("s1"));
        for (int i = 0; i < memberCount; ++i) {
            QString nick;
            const int parts = 2 + int(next() % 3);
            for (int part = 0; part < parts; ++part)
                nick += QLatin1StringView(syllables[next() % syllableCount]);
            if (next() % 4 == 0)
                nick[0] = nick[0].toUpper();
            nick += QString::number(i);
            UserModes modes;
            if (i == 0)
                modes = {UserMode::owner};
            else if (i < 6)
                modes = {UserMode::admin, UserMode::op};
            else if (i < 200)
                modes = {UserMode::op};
            else if (i < 300)
                modes = {UserMode::halfOp};
            else if (i < 1300)
                modes = {UserMode::voice};
            channel.addUser(IrcUser(nick, QStringLiteral("u%1").arg(i),
                                    QStringLiteral("host%1.example.net").arg(i), modes,
                                    next() % 10 == 0));
        }
        return channel.users();
    }();
    return users;
}

void BM_SnapshotAndFirstFilter(benchmark::State &state)
{
    const QList<IrcUser> &users = members();
    for (auto _ : state) {
        MemberListModel model;
        model.setMembers(users, QStringLiteral("Skyal42"));
        model.setSearchQuery(QStringLiteral("s"));
        benchmark::DoNotOptimize(model.filteredCount());
    }
}
BENCHMARK(BM_SnapshotAndFirstFilter)->Unit(benchmark::kMillisecond);

// Typing a nick and erasing it again, one query change per iteration.
void BM_SearchKeystroke(benchmark::State &state)
{
    static const QString queries[] = {"s",    "sk",  "sky", "skya", "skyal",
                                      "skya", "sky", "sk",  "s",    ""};
    MemberListModel model;
    model.setMembers(members(), {});
    size_t next = 0;
    for (auto _ : state) {
        model.setSearchQuery(queries[next]);
        next = (next + 1) % std::size(queries);
        benchmark::DoNotOptimize(model.filteredCount());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

// The costliest change: every member back in the list, then all but a few out again.
void BM_SearchClearAndRetype(benchmark::State &state)
{
    MemberListModel model;
    model.setMembers(members(), {});
    bool empty = false;
    for (auto _ : state) {
        model.setSearchQuery(empty ? QStringLiteral("a") : QString());
        empty = !empty;
        benchmark::DoNotOptimize(model.filteredCount());
    }
}
BENCHMARK(BM_SearchClearAndRetype)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
