// The session on large replies: a channel list, the names of a big channel, and
// reading its sorted member list.
#include "irc/irc_client.h"
#include "irc/irc_connection.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// A connection and the client listening to it, with no socket opened here: bytes are handed
// straight to the connection, so only the handling of replies is measured.
struct Session
{
    Session()
    {
        IrcConnectionConfig config;
        config.id = QStringLiteral("bench");
        config.host = QStringLiteral("127.0.0.1");
        config.nickname = QStringLiteral("me");
        connection = std::make_unique<IrcConnection>(config);
        client = std::make_unique<IrcClient>(connection.get());
    }

    // Received bytes go through framing, parsing, the connection and the client; the
    // client's events reach their listeners once the posted deliveries have run.
    void feed(const QByteArray &bytes)
    {
        connection->_handleData(bytes);
        // No event loop runs in these benchmarks, so posted events have to be sent by hand before
        // results are checked.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }

    // The client holds a raw pointer to the connection. Declared second, it is destroyed first,
    // while the connection still exists.
    std::unique_ptr<IrcConnection> connection;
    std::unique_ptr<IrcClient> client;
};

// One 321 header, a 322 line per row and the closing 323. User counts cycle through 0 to 499, so
// many channels tie on size.
QByteArray listReply(int rows)
{
    QByteArray bytes = ":irc.example.net 321 me Channel :Users  Name\r\n";
    bytes.reserve(rows * 80);
    for (int i = 0; i < rows; ++i) {
        bytes += ":irc.example.net 322 me #channel" + QByteArray::number(i) + ' ' +
            QByteArray::number(i % 500) + " :[+nt] A topic for channel number " +
            QByteArray::number(i) + "\r\n";
    }
    bytes += ":irc.example.net 323 me :End of channel list.\r\n";
    return bytes;
}

QByteArray namesReply(int members)
{
    // The step of 7 shares no factor with 10, so ten members in a row use each entry once: six
    // with a prefix, four without.
    static const char *prefixes[] = {"", "", "", "+", "@", "@+", "%", "~", "&", ""};
    QByteArray bytes;
    QByteArray line;
    for (int i = 0; i < members; ++i) {
        if (line.isEmpty())
            line = ":irc.example.net 353 me = #big :";
        else
            line += ' ';
        // 100003 is prime, so names stay distinct for fewer than 100,003 members, yet arrive
        // unsorted: member 1 is Member_7919, member 13 is Member_2944. A duplicate would upset the
        // count checked in BM_NamesReply20k.
        line +=
            QByteArray(prefixes[(i * 7) % 10]) + "Member_" + QByteArray::number(i * 7919 % 100003);
        // Checked after appending: a line of 400 can still gain a space and 15 characters, giving
        // at most 418 bytes with CRLF, within IRC's 512. The last member flushes a shorter line.
        if (line.size() > 400 || i == members - 1) {
            bytes += line + "\r\n";
            line.clear();
        }
    }
    bytes += ":irc.example.net 366 me #big :End of /NAMES list.\r\n";
    return bytes;
}

void BM_ListReply(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QByteArray bytes = listReply(rows);
    for (auto _ : state) {
        state.PauseTiming();
        Session session;
        qsizetype published = 0;
        qsizetype lastSize = 0;
        QObject::connect(session.client.get(), &IrcClient::channelListUpdates,
                         [&](const ChannelListSnapshot &snapshot) {
                             ++published;
                             lastSize = snapshot.size();
                         });
        state.ResumeTiming();
        session.feed(bytes);
        state.PauseTiming();
        // One update is expected per reply line: 10,000 rows give 10,002 with the header and the
        // end.
        if (published != rows + 2 || lastSize != rows || session.client->listInProgress())
            state.SkipWithError("the list did not arrive whole");
        // The session is destroyed at the end of the loop body, after timing resumes, so freeing
        // the list counts too.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ListReply)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The names reply and the first sorted member list after it (what the member list shows).
void BM_NamesReply20k(benchmark::State &state)
{
    const QByteArray bytes = namesReply(20'000);
    for (auto _ : state) {
        state.PauseTiming();
        Session session;
        session.feed(":me!u@h JOIN #big\r\n");
        const ChannelPtr channel = session.client->channels().value(QStringLiteral("#big"));
        state.ResumeTiming();
        session.feed(bytes);
        benchmark::DoNotOptimize(channel->users());
        state.PauseTiming();
        // The reply doesn't name "me", so exactly 20,000 means it replaced the member list that
        // the JOIN began.
        if (channel->userCount() != 20'000)
            state.SkipWithError("members missing");
        state.ResumeTiming();
    }
    state.counters["lines"] = double(bytes.count('\n'));
}
BENCHMARK(BM_NamesReply20k)->Unit(benchmark::kMillisecond);

// Repeated reads of an unchanged member list; the first read happens before the loop. With 1,000
// calls per iteration, a result of 5 µs means 5 ns per call.
void BM_Users1000Calls(benchmark::State &state)
{
    Session session;
    session.feed(":me!u@h JOIN #big\r\n" + namesReply(20'000));
    const ChannelPtr channel = session.client->channels().value(QStringLiteral("#big"));
    benchmark::DoNotOptimize(channel->users());
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            QList<IrcUser> users = channel->users();
            benchmark::DoNotOptimize(users);
        }
    }
}
BENCHMARK(BM_Users1000Calls)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
