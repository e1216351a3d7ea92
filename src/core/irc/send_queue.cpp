/*
 * Spends tokens to let lines out: the bucket gains one token per interval, up to the burst, and
 * each line pays its price before it leaves. admit() refuses whenever something is queued, so a
 * new line cannot overtake older ones; a refused line is meant for push(), and takeNext() later
 * releases the front. Every call that refills moves the same stored time, so the times passed in
 * must come from one clock.
 */
#include "irc/send_queue.h"

#include <algorithm>
#include <cmath>

void SendQueue::setBurst(int lines)
{
    _burst = std::max(1, lines);
    // Lowering the burst takes surplus tokens away at once; raising it grants none, they have to
    // accrue.
    _tokens = std::min(_tokens, double(_burst));
}

void SendQueue::setInterval(int ms)
{
    _intervalMs = std::max(0, ms);
}

double SendQueue::costOf(qsizetype bytes)
{
    // For example, 320 bytes cost 1 + 192 / 384 = 1.5 tokens.
    return 1.0 + double(std::max<qsizetype>(0, bytes - 128)) / 384.0;
}

double SendQueue::_priceOf(qsizetype bytes) const
{
    // A line dearer than the whole bucket must still go some time.
    return std::min(costOf(bytes), double(_burst));
}

void SendQueue::_refill(qint64 nowMs)
{
    // The first call after a reset only records the time. Later ones add fractions: 500 ms at an
    // interval of 2000 give 0.25 token.
    if (_lastRefillMs && _intervalMs > 0)
        _tokens = std::min(double(_burst),
                           _tokens + double(nowMs - *_lastRefillMs) / double(_intervalMs));
    _lastRefillMs = nowMs;
}

bool SendQueue::admit(qsizetype bytes, qint64 nowMs)
{
    if (!_entries.empty())
        return false;
    if (_intervalMs == 0)
        return true;
    _refill(nowMs);
    const double price = _priceOf(bytes);
    if (_tokens < price)
        return false;
    _tokens -= price;
    return true;
}

void SendQueue::push(Entry entry)
{
    _entries.push_back(std::move(entry));
}

std::optional<SendQueue::Entry> SendQueue::takeNext(qint64 nowMs)
{
    if (_entries.empty())
        return std::nullopt;
    if (_intervalMs > 0) {
        _refill(nowMs);
        const double price = _priceOf(_entries.front().bytes.size());
        if (_tokens < price)
            return std::nullopt;
        _tokens -= price;
    }
    Entry entry = std::move(_entries.front());
    _entries.pop_front();
    return entry;
}

qint64 SendQueue::msUntilNext(qint64 nowMs)
{
    if (_entries.empty())
        return -1;
    if (_intervalMs == 0)
        return 0;
    _refill(nowMs);
    const double missing = _priceOf(_entries.front().bytes.size()) - _tokens;
    // Rounded up, so that the line is affordable when the wait ends: 0.25 token missing at 2000 ms
    // gives 500.
    return missing <= 0 ? 0 : qint64(std::ceil(missing * _intervalMs));
}

std::deque<SendQueue::Entry> SendQueue::takeAll()
{
    return std::exchange(_entries, {});
}

void SendQueue::reset()
{
    _entries.clear();
    _tokens = _burst;
    _lastRefillMs.reset();
}
