/*
 * Hands each line to the installed handler, or writes it to stderr as UTF-8 with a line break when
 * the handler is empty.
 */
#include "platform/debug_log.h"

#include <cstdio>

namespace {
DebugLog::Handler &handler()
{
    static DebugLog::Handler h;
    return h;
}
} // namespace

void DebugLog::write(const QString &line)
{
    if (auto &h = handler()) {
        h(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

DebugLog::Handler DebugLog::setHandler(Handler h)
{
    return std::exchange(handler(), std::move(h));
}
