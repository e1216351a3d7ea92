/*
 * Judges the stamp of each received line: believed, taken as history, or replaced by the arrival
 * time. registered() opens a replay window, which the PONG to a later PING closes while it also
 * measures the clock offset; batch() records which open batches carry history. read() combines
 * that state without changing it, so those calls must be made in the order the lines arrive.
 */
#include "irc/server_clock.h"

#include "platform/debug_log.h"

#include <cstdlib>

void ServerClock::reset()
{
    *this = ServerClock();
}

void ServerClock::registered(std::optional<qint64> stampMs, qint64 receivedMs)
{
    _registeredMs = receivedMs;
    _replayEnded = false;
    // Ahead of its arrival, a 001 stamp tells the server's clock until a PONG measures it.
    if (stampMs && *stampMs >= receivedMs && *stampMs - receivedMs <= maxOffsetMs)
        _offsetMs = *stampMs - receivedMs;
}

void ServerClock::pingSent(const QString &token, qint64 sentMs)
{
    // A ninth unanswered token drops the eight before it; their PONGs, if they still come, are
    // ignored.
    if (_pings.size() >= maxPings && !_pings.contains(token))
        _pings.clear();
    _pings.insert(token, sentMs);
}

void ServerClock::pongReceived(const QString &token, std::optional<qint64> stampMs,
                               qint64 receivedMs)
{
    const auto ping = _pings.constFind(token);
    if (ping == _pings.cend())
        return;
    const qint64 sentMs = *ping;
    _pings.erase(ping);
    // A PING sent before the 001 proves nothing about the replay, though its PONG may still
    // measure the clock below.
    if (_registeredMs > 0 && sentMs >= _registeredMs)
        _replayEnded = true;
    const qint64 roundTrip = receivedMs - sentMs;
    if (!stampMs || roundTrip < 0 || roundTrip > maxRoundTripMs)
        return;
    // The stamp is taken to be made halfway through the round trip. Sent at 1000, answered at 1200
    // and stamped 6100, the offset is 6100 - 1100 = 5000 ms.
    const qint64 offset = *stampMs - (sentMs + roundTrip / 2);
    if (std::llabs(offset) > maxOffsetMs) {
        DebugLog::write(
            QStringLiteral("Ignoring the server's clock, %1 s from ours: its PONG "
                           "was stamped %2")
                .arg(offset / 1000)
                .arg(
                    QDateTime::fromMSecsSinceEpoch(*stampMs, Qt::UTC).toString(Qt::ISODateWithMs)));
        return;
    }
    _offsetMs = offset;
}

void ServerClock::batch(const IrcMessage &message)
{
    const QString &ref = message.param(0);
    if (ref.size() < 2)
        return;
    if (ref.front() == u'-') {
        _batches.remove(ref.sliced(1));
        return;
    }
    if (ref.front() != u'+')
        return;
    if (_batches.size() >= maxBatches) {
        DebugLog::write(QStringLiteral("Forgetting %1 batches the server opened and never closed")
                            .arg(_batches.size()));
        _batches.clear();
    }
    // A batch inside a replay is part of it.
    const std::optional<QString> outer = message.tag(u"batch");
    // An outer reference that is not known counts as no replay, since value() gives false for it.
    _batches.insert(ref.sliced(1),
                    _isReplayBatch(message.param(1)) || (outer && _batches.value(*outer)));
}

bool ServerClock::_isReplayBatch(const QString &type)
{
    return type == u"chathistory" || type == u"znc.in/playback";
}

bool ServerClock::_replayWindowOpen(qint64 nowMs) const
{
    return _registeredMs > 0 && !_replayEnded && nowMs - _registeredMs < replayWindowMs;
}

ServerClock::Reading ServerClock::read(const IrcMessage &message, qint64 receivedMs) const
{
    Reading reading{message.timeMs(), false, false};
    if (!message.isStamped())
        return reading;
    const qint64 arrival = receivedMs + _offsetMs;
    const std::optional<QString> ref = message.tag(u"batch");
    // Tested first, so even a line in a replay batch cannot keep a time more than five minutes
    // ahead.
    if (reading.timeMs > arrival + toleranceMs) {
        reading.timeMs = arrival;
        reading.restamped = true;
    } else if (ref && _batches.value(*ref)) {
        reading.replay = true;
    } else if (_replayWindowOpen(receivedMs) && reading.timeMs < _registeredMs + _offsetMs) {
        // History sent without a batch: both sides of the comparison are on the server's clock,
        // and the stamp lies before the 001.
        reading.replay = true;
    } else if (reading.timeMs < arrival - toleranceMs) {
        // Too old, yet no sign of a replay: the stamp gives way to the arrival.
        reading.timeMs = arrival;
        reading.restamped = true;
    }
    return reading;
}
