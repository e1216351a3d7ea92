#pragma once
// The debug log: plain text lines, to stderr unless a handler is installed.

#include <QString>
#include <functional>

namespace DebugLog {
using Handler = std::function<void(const QString &line)>;

void write(const QString &line);
// Replaces the handler (an empty one restores stderr) and returns the previous one.
Handler setHandler(Handler handler);
} // namespace DebugLog
