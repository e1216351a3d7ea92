// Feeds a byte stream to the line framer in reads of input-chosen sizes and checks each line
// that comes out: never empty, never holding a CR LF, never longer than the framer's bound.

#include "irc/irc_line_framer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The longest line the framer may hand over: its bytes, without the CR LF.
constexpr qsizetype lineBound = IrcLineFramer::maxLineBytes;
constexpr qsizetype maxStream = 256 * 1024;
// Each read copies the pending tail, so thousands of tiny reads of a long line are slow.
constexpr int maxReads = 1024;

[[noreturn]] void fail(const char *what, qsizetype value)
{
    std::fprintf(stderr, "%s (%lld)\n", what, static_cast<long long>(value));
    std::abort();
}

// The size the line had on the wire: decode() took UTF-8 when the bytes were valid UTF-8,
// else Latin-1 (one byte per character).
qsizetype wireSize(const QString &line)
{
    bool latin1 = true;
    for (QChar c : line) {
        if (c.unicode() > 0xFF) {
            latin1 = false;
            break;
        }
    }
    if (latin1 && !QByteArrayView(line.toLatin1()).isValidUtf8())
        return line.size();
    return line.toUtf8().size();
}

// xorshift32: read sizes come from a seed taken from the input.
quint32 next(quint32 &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int readShift = in.ConsumeIntegralInRange(0, 17);
    quint32 state = in.ConsumeIntegral<quint32>() | 1;

    // Pieces of the input, some repeated many times so that short inputs reach the bound.
    QByteArray stream;
    while (in.remaining_bytes() > 0 && stream.size() < maxStream) {
        const int repeat = 1 << in.ConsumeIntegralInRange(0, 17);
        const std::string piece = in.ConsumeRandomLengthString(256);
        if (piece.empty())
            continue;
        const qsizetype times =
            std::min<qsizetype>(repeat, (maxStream - stream.size()) / qsizetype(piece.size()) + 1);
        stream += QByteArray::fromStdString(piece).repeated(times);
    }

    IrcLineFramer framer;
    auto onLine = [](const QString &line) {
        if (line.isEmpty())
            fail("empty line", 0);
        if (line.contains(u"\r\n"))
            fail("line holds a CR LF", line.size());
        if (const qsizetype bytes = wireSize(line); bytes > lineBound)
            fail("line longer than the bound", bytes);
    };
    const qsizetype maxRead = qsizetype(1) << readShift;
    qsizetype at = 0;
    for (int read = 0; at < stream.size(); ++read) {
        const qsizetype left = stream.size() - at;
        const qsizetype length =
            read + 1 < maxReads ? std::min<qsizetype>(1 + next(state) % maxRead, left) : left;
        framer.feed(QByteArrayView(stream).sliced(at, length), onLine);
        if (framer.pendingBytes() > IrcLineFramer::maxPendingBytes)
            fail("pending text beyond the bound", framer.pendingBytes());
        at += length;
    }
    return 0;
}
