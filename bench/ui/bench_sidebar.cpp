// The wide window's sidebar as lines arrive: 10 servers with 500 conversations. A line in a
// known conversation is one row's update; a conversation that comes or goes re-reads the
// whole list and changes only the rows that differ. Goal: under 20 µs of model work per line.
#include "ui/sidebar_model.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

using Row = SidebarModel::Row;

std::vector<Row> sidebarRows(int servers, int conversations)
{
    std::vector<Row> rows;
    for (int s = 0; s < servers; ++s) {
        Row head;
        head.kind = SidebarModel::Kind::server;
        head.serverId = u"server" + QString::number(s);
        head.name = u"Network " + QString::number(s);
        rows.push_back(head);
        for (int c = s; c < conversations; c += servers) {
            Row row;
            row.kind = c % 10 == 0 ? SidebarModel::Kind::query : SidebarModel::Kind::channel;
            row.serverId = head.serverId;
            row.name =
                (row.kind == SidebarModel::Kind::channel ? u"#chan" : u"nick") + QString::number(c);
            rows.push_back(row);
        }
    }
    return rows;
}

void BM_SidebarLine(benchmark::State &state)
{
    constexpr int lines = 1000;
    SidebarModel model;
    model.sync(sidebarRows(10, 500));
    std::vector<int> unread(std::size_t(model.count()));
    quint64 seed = 42;
    for (auto _ : state) {
        for (int m = 0; m < lines; ++m) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const int row = 1 + int((seed >> 33) % quint64(model.count() - 1));
            model.updateConversation(row, ++unread[std::size_t(row)], m % 50 == 0);
        }
    }
    state.counters["per_line"] =
        benchmark::Counter(double(state.iterations() * lines),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A join or a new private conversation: the whole list read again, one row inserted.
void BM_SidebarResync(benchmark::State &state)
{
    SidebarModel model;
    const std::vector<Row> before = sidebarRows(10, 500);
    const std::vector<Row> after = sidebarRows(10, 501);
    bool flip = false;
    for (auto _ : state) {
        model.sync(flip ? before : after);
        flip = !flip;
    }
}

} // namespace

BENCHMARK(BM_SidebarLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SidebarResync)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
