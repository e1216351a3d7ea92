/*
 * Holds the user's sent lines in the order they were added and gives each back once, removing it
 * as it is taken. Lookups by id or label also find a line still waiting in the send queue; those
 * by echo, target, batch or age skip it until markWritten() has stamped it.
 */
#include "irc/own_line_echoes.h"

#include <limits>

// Scans from the front, so when the same text was sent twice, the first echo takes the earlier
// line and the second echo the later one.
template<typename Match> std::optional<OwnLineEchoes::Line> OwnLineEchoes::_take(Match match)
{
    for (qsizetype i = 0; i < _lines.size(); ++i) {
        if (match(_lines.at(i)))
            return _lines.takeAt(i);
    }
    return std::nullopt;
}

bool OwnLineEchoes::markWritten(const QString &id, qint64 nowMs)
{
    for (Line &line : _lines) {
        // Matches unstamped lines only: a second call for the same id returns false and the first
        // time stands.
        if (line.writtenAtMs < 0 && line.chat.id() == id) {
            line.writtenAtMs = nowMs;
            return true;
        }
    }
    return false;
}

std::optional<OwnLineEchoes::Line> OwnLineEchoes::takeId(const QString &id)
{
    return _take([&id](const Line &line) { return line.chat.id() == id; });
}

std::optional<OwnLineEchoes::Line> OwnLineEchoes::takeLabel(const QString &label)
{
    // A line sent without a label holds an empty one, so an empty label would match the first such
    // line.
    if (label.isEmpty())
        return std::nullopt;
    return _take([&label](const Line &line) { return line.label == label; });
}

std::optional<OwnLineEchoes::Line>
OwnLineEchoes::takeEcho(const QString &target, const QString &wireText, MessageType type)
{
    return _take([&](const Line &line) {
        return line.writtenAtMs >= 0 && line.chat.type() == type && line.wireText == wireText &&
            line.chat.target().compare(target, Qt::CaseInsensitive) == 0;
    });
}

std::optional<OwnLineEchoes::Line> OwnLineEchoes::takeFirstTo(const QString &target)
{
    return _take([&target](const Line &line) {
        return line.writtenAtMs >= 0 &&
            line.chat.target().compare(target, Qt::CaseInsensitive) == 0;
    });
}

std::optional<OwnLineEchoes::Line> OwnLineEchoes::takeFirstBatch()
{
    return _take([](const Line &line) { return line.writtenAtMs >= 0 && line.batch; });
}

QList<OwnLineEchoes::Line> OwnLineEchoes::takeWrittenBefore(qint64 deadlineMs)
{
    QList<Line> taken;
    // The deadline is inclusive: with 1000, a line written at 1000 is taken and one at 1001 stays.
    // Lines are copied out front to back, which keeps their order.
    _lines.removeIf([&](const Line &line) {
        if (line.writtenAtMs < 0 || line.writtenAtMs > deadlineMs)
            return false;
        taken.append(line);
        return true;
    });
    return taken;
}

std::optional<qint64> OwnLineEchoes::firstWrittenAtMs() const
{
    // The largest value doubles as "nothing written yet" and becomes nullopt below.
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Line &line : _lines) {
        if (line.writtenAtMs >= 0)
            first = std::min(first, line.writtenAtMs);
    }
    if (first == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return first;
}
