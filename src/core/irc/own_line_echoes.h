#pragma once
// The user's own lines a server with echo-message repeats back. Each waits, shown as being
// sent, until its echo names it: by label where the server labels replies, else by its
// conversation and text, in the order they were sent.

#include "models/message.h"

#include <QList>
#include <QString>
#include <optional>

class OwnLineEchoes
{
public:
    struct Line
    {
        ChatMessage chat;
        // The text as it went out (the shown one may be masked).
        QString wireText;
        QString label;
        // When it was written; -1 while it waits in the send queue.
        qint64 writtenAtMs = -1;
        // Sent as a multi-line batch: a refusal of a batch answers it.
        bool batch = false;
    };

    void add(Line line) { _lines.append(std::move(line)); }
    // The line went out: its echo is due from now on.
    bool markWritten(const QString &id, qint64 nowMs);
    std::optional<Line> takeId(const QString &id);
    std::optional<Line> takeLabel(const QString &label);
    // The first written line that this echo repeats.
    std::optional<Line> takeEcho(const QString &target, const QString &wireText, MessageType type);
    // The first written line to target: a refusal that carries no label answers it.
    std::optional<Line> takeFirstTo(const QString &target);
    // The first written batch: a batch refusal that carries no label answers it.
    std::optional<Line> takeFirstBatch();
    // Written lines whose echo is overdue (written at or before deadlineMs), or all of them.
    QList<Line> takeWrittenBefore(qint64 deadlineMs);
    std::optional<qint64> firstWrittenAtMs() const;
    bool isEmpty() const { return _lines.isEmpty(); }
    void clear() { _lines.clear(); }

private:
    template<typename Match> std::optional<Line> _take(Match match);

    QList<Line> _lines;
};
