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
