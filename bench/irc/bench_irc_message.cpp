// Parse throughput per kind of line, decode + parse against a naive copying split, a line
// full of tags, and framing + decoding + parsing of bursts.
#include "irc/irc_line_framer.h"
#include "irc/irc_message.h"

#include <benchmark/benchmark.h>

namespace {

const QString taggedPrivmsg = QStringLiteral(
    "@time=2024-03-01T12:34:56.789Z;msgid=9f8e7d6c5b4a "
    ":somenick!~someuser@host-1-2-3-4.example.net "
    "PRIVMSG #parlo :Has anyone tried the new build on a channel with twenty thousand users?");

// Thirty members on one line, two in five without a prefix and one in five with both @ and +.
QString namesLine()
{
    QString line = QStringLiteral(":irc.example.net 353 me = #big :");
    const char *prefixes[] = {"@", "+", "", "@+", ""};
    for (int i = 0; i < 30; ++i) {
        if (i)
            line += u' ';
        line += QString::fromLatin1(prefixes[i % 5]) + u"member" + QString::number(i * 7919);
    }
    return line;
}

const QString joinLine = QStringLiteral(":newcomer!~nc@198.51.100.7 JOIN #parlo");
const QString pingLine = QStringLiteral("PING :irc.example.net");

// Starts from text that is already decoded, so framing and UTF-8 decoding stay out of the figure.
// The line is built once by the caller, before the loop.
void parseLine(benchmark::State &state, const QString &line)
{
    for (auto _ : state) {
        IrcMessage m = IrcMessage::parse(line);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseTaggedPrivmsg(benchmark::State &state)
{
    parseLine(state, taggedPrivmsg);
}
void BM_ParseNames353(benchmark::State &state)
{
    parseLine(state, namesLine());
}
void BM_ParseJoin(benchmark::State &state)
{
    parseLine(state, joinLine);
}
void BM_ParsePing(benchmark::State &state)
{
    parseLine(state, pingLine);
}

// Decoding and parsing one line, including freeing the result (not inlined, so callgrind
// can count instructions per call).
[[gnu::noinline]] void decodeAndParse(QByteArrayView bytes, qint64 receivedMs)
{
    IrcMessage m = IrcMessage::parse(IrcLineFramer::decode(bytes), receivedMs);
    benchmark::DoNotOptimize(m);
}

// The naive baseline: decode, then split on spaces into copies.
[[gnu::noinline]] void copyingSplit(QByteArrayView bytes)
{
    QStringList parts = QString::fromUtf8(bytes).split(u' ');
    benchmark::DoNotOptimize(parts);
}

// Meant to be read beside BM_CopyingSplitTaggedPrivmsg, which takes the same bytes. The clock is
// read once, outside the loop, so its cost isn't counted.
void BM_DecodeParseTaggedPrivmsg(benchmark::State &state)
{
    const QByteArray bytes = taggedPrivmsg.toUtf8();
    const qint64 receivedMs = QDateTime::currentMSecsSinceEpoch();
    for (auto _ : state)
        decodeAndParse(bytes, receivedMs);
    state.SetItemsProcessed(state.iterations());
}

void BM_CopyingSplitTaggedPrivmsg(benchmark::State &state)
{
    const QByteArray bytes = taggedPrivmsg.toUtf8();
    for (auto _ : state)
        copyingSplit(bytes);
    state.SetItemsProcessed(state.iterations());
}

// A line of the largest size the framer lets through, all tags without values.
QString tagFloodLine(bool distinctKeys)
{
    constexpr qsizetype bound = IrcLineFramer::maxLineBytes;
    const QString tail = QStringLiteral(" PING :x");
    QString line = QStringLiteral("@");
    line.reserve(bound);
    for (int i = 0;; ++i) {
        // Base 36 gives a new key every time (35 is "z", 36 is "10"); the other form returns to
        // "a" at i = 26. All keys are ASCII, so characters and bytes agree when compared with the
        // bound.
        const QString key = distinctKeys ? QString::number(i, 36) : QString(QChar(u'a' + i % 26));
        // Leaves room for the separator and the tail before adding a key, so the result never
        // exceeds the bound. If the bound were 20, the repeated keys would stop at "@a;b;c;d;e;f":
        // 12 characters plus the 8 of the tail.
        if (line.size() + key.size() + 1 + tail.size() > bound)
            break;
        if (i)
            line += u';';
        line += key;
    }
    return line + tail;
}

void BM_ParseTagFlood(benchmark::State &state)
{
    const QString line = tagFloodLine(state.range(0) != 0);
    for (auto _ : state) {
        IrcMessage m = IrcMessage::parse(line);
        benchmark::DoNotOptimize(m);
    }
    state.SetLabel(state.range(0) ? "distinct keys" : "26 keys repeated");
}

// A burst of the corpus lines, about `bytes` long.
QByteArray burst(qsizetype bytes)
{
    const QByteArray corpus = (taggedPrivmsg + u"\r\n" + taggedPrivmsg + u"\r\n" + namesLine() +
                               u"\r\n" + joinLine + u"\r\n" + pingLine + u"\r\n")
                                  .toUtf8();
    QByteArray out;
    out.reserve(bytes + corpus.size());
    // Appends whole copies, so the result may overshoot by less than one corpus but ends on a
    // complete line. The extra reserve covers that overshoot.
    while (out.size() < bytes)
        out += corpus;
    return out;
}

// The whole receive path up to the parsed message, fed in 64 KB pieces. These cut lines at
// arbitrary points, so the framer has to carry an unfinished line into the next feed.
void BM_FrameDecodeParse(benchmark::State &state)
{
    const QByteArray data = burst(state.range(0));
    constexpr qsizetype chunk = 64 * 1024;
    qint64 lines = 0;
    for (auto _ : state) {
        // A new framer per pass, so no pass starts with bytes left from the previous one.
        IrcLineFramer framer;
        for (qsizetype i = 0; i < data.size(); i += chunk) {
            // Read once per chunk: all lines completed by one feed share a receive time, and the
            // clock costs little per line.
            const qint64 receivedMs = QDateTime::currentMSecsSinceEpoch();
            // The last piece is usually short, and sliced() must not reach past the end: 1 MB of
            // data is 16 full chunks plus whatever burst() overshot.
            framer.feed(QByteArrayView(data).sliced(i, std::min(chunk, data.size() - i)),
                        [&](const QString &line) {
                            IrcMessage m = IrcMessage::parse(line, receivedMs);
                            benchmark::DoNotOptimize(m);
                            ++lines;
                        });
        }
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    // The count runs over all iterations; kIsRate divides it by the elapsed time, giving lines per
    // second.
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ParseTaggedPrivmsg);
BENCHMARK(BM_ParseNames353);
BENCHMARK(BM_ParseJoin);
BENCHMARK(BM_ParsePing);
BENCHMARK(BM_DecodeParseTaggedPrivmsg);
BENCHMARK(BM_CopyingSplitTaggedPrivmsg);
// 1 selects distinct keys, 0 the 26 repeated ones, which shows whether parsing cost depends on how
// many different keys a line has.
BENCHMARK(BM_ParseTagFlood)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDecodeParse)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
