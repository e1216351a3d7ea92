#pragma once
// The lines waiting to go out on one connection, paced by a token bucket so that a paste
// cannot flood the user off the network.

#include <QByteArray>
#include <QString>
#include <deque>
#include <optional>

class SendQueue
{
public:
    struct Entry
    {
        QString line; // without CR LF
        QString key; // names the line to its sender; may be empty
        QByteArray bytes; // UTF-8 with CR LF
    };

    // Servers that follow the classic flood rule charge each line 2 s and let a client run
    // 10 s ahead: a burst of 5 lines, then one every 2 s, stays within it.
    static constexpr int defaultBurst = 5;
    static constexpr int defaultIntervalMs = 2000;

    void setBurst(int lines);
    // 0 turns the pacing off: every line may go at once.
    void setInterval(int ms);
    int burst() const { return _burst; }
    int interval() const { return _intervalMs; }

    // Tokens a line of this many bytes (CR LF included) costs. Some servers also charge by
    // size and cap what a client may have unread (8 KiB by default on some), so a line up to
    // 128 bytes costs one token and a full 512-byte line two, growing linearly between and
    // beyond: a long paste then goes at about 128 bytes a second by default.
    static double costOf(qsizetype bytes);

    // Whether a line may skip waiting: nothing waits and the bucket holds its cost, which
    // it then spends.
    bool admit(qsizetype bytes, qint64 nowMs);
    void push(Entry entry);
    // The oldest line when the bucket holds its cost (which it then spends), else nothing.
    std::optional<Entry> takeNext(qint64 nowMs);
    // Milliseconds from nowMs until the oldest line may go; -1 when none waits.
    qint64 msUntilNext(qint64 nowMs);
    // Empties the queue; the lines are returned in order.
    std::deque<Entry> takeAll();
    // A new connection starts with a full bucket.
    void reset();

    bool isEmpty() const { return _entries.empty(); }
    qsizetype size() const { return qsizetype(_entries.size()); }

private:
    void _refill(qint64 nowMs);
    double _priceOf(qsizetype bytes) const;

    std::deque<Entry> _entries;
    int _burst = defaultBurst;
    int _intervalMs = defaultIntervalMs;
    double _tokens = defaultBurst;
    std::optional<qint64> _lastRefillMs;
};
