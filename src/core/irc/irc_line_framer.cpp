#include "irc/irc_line_framer.h"

#include "platform/debug_log.h"

void IrcLineFramer::clear()
{
    _buffer.clear();
    _discarding = false;
}

namespace {

// Eight bytes at a time: most lines are all ASCII.
bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    quint64 seen = 0;
    for (; left >= 8; p += 8, left -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        seen |= word;
    }
    for (; left > 0; ++p, --left)
        seen |= uchar(*p);
    return (seen & 0x8080808080808080ULL) == 0;
}

} // namespace

QString IrcLineFramer::decode(QByteArrayView line)
{
    // ASCII decodes the same as Latin-1, the fallback for a line that is not valid UTF-8, and
    // that decoder is faster: no validation pass, no over-allocation.
    if (isAscii(line) || !line.isValidUtf8())
        return QString::fromLatin1(line);
    return QString::fromUtf8(line);
}

void IrcLineFramer::_dropLine(qsizetype size)
{
    DebugLog::write(QStringLiteral("Dropping a received line of %1 bytes (more than %2)")
                        .arg(size)
                        .arg(maxLineBytes));
}

void IrcLineFramer::_keepTail(QByteArrayView tail)
{
    // A final CR may be the start of the line end, its LF still to come.
    const qsizetype length = tail.size() - (tail.endsWith('\r') ? 1 : 0);
    if (length <= maxLineBytes) {
        _buffer = tail.toByteArray();
        return;
    }
    if (!_discarding) {
        DebugLog::write(
            QStringLiteral("Dropping received text of more than %1 bytes without a line end")
                .arg(maxLineBytes));
        _discarding = true;
    }
    _buffer = tail.endsWith('\r') ? QByteArray(1, '\r') : QByteArray();
}
