#include "irc/irc_line_framer.h"

#include "platform/debug_log.h"

void IrcLineFramer::clear()
{
    _buffer.clear();
    _discarding = false;
}

QString IrcLineFramer::decode(QByteArrayView line)
{
    if (line.isValidUtf8())
        return QString::fromUtf8(line);
    return QString::fromLatin1(line);
}

void IrcLineFramer::_keepTail(QByteArrayView tail)
{
    if (tail.size() <= maxPendingBytes) {
        _buffer = tail.toByteArray();
        return;
    }
    if (!_discarding) {
        DebugLog::write(
            QStringLiteral("Dropping received text of more than %1 bytes without a line end")
                .arg(maxPendingBytes));
        _discarding = true;
    }
    // Keep a final CR: its LF may come with the next read.
    _buffer = tail.endsWith('\r') ? QByteArray(1, '\r') : QByteArray();
}
