#pragma once
// How one connection reads the server's time stamps: which lines replay history, the
// offset of the server's clock from ours, and stamps too far off to be believed.

#include "irc/irc_message.h"

#include <QHash>
#include <QString>
#include <optional>

class ServerClock
{
public:
    // What a received line's stamp means for this connection.
    struct Reading
    {
        qint64 timeMs = 0; // the stamp, or the arrival on the server's clock when unbelievable
        bool replay = false;
        bool restamped = false;
    };

    // A stamp further than this from the arrival (on the server's clock) is the server's
    // error: lag never reaches it, and a replay is never from the future.
    static constexpr qint64 toleranceMs = 5 * 60 * 1000;
    // A server that never answers our PING stops replaying after this long all the same.
    static constexpr qint64 replayWindowMs = 30 * 1000;
    // Measurements beyond these are no measurement: a slow PONG, a broken clock.
    static constexpr qint64 maxRoundTripMs = 10 * 1000;
    static constexpr qint64 maxOffsetMs = 24 * 60 * 60 * 1000;

    // A new connection: nothing is known of its clock.
    void reset();
    // The 001: the replay, if any, comes after it. A stamp older than the 001's arrival is
    // not this connection's time (a bouncer shows when it registered upstream).
    void registered(std::optional<qint64> stampMs, qint64 receivedMs);
    // A server answers a PING after everything it sent before reading it: the PONG to one
    // sent after the 001 ends the replay. Its stamp measures the server's clock.
    void pingSent(const QString &token, qint64 sentMs);
    void pongReceived(const QString &token, std::optional<qint64> stampMs, qint64 receivedMs);
    // BATCH +ref type / -ref: replay batches mark their lines.
    void batch(const IrcMessage &message);

    Reading read(const IrcMessage &message, qint64 receivedMs) const;

private:
    static bool _isReplayBatch(const QString &type);
    bool _replayWindowOpen(qint64 nowMs) const;

    // Server time minus ours, as last measured (0 until then).
    qint64 _offsetMs = 0;
    // Our clock at the 001; 0 before it.
    qint64 _registeredMs = 0;
    bool _replayEnded = false;
    QHash<QString, qint64> _pings;
    static constexpr qsizetype maxPings = 8;
    // Open batches by reference: whether each replays history.
    QHash<QString, bool> _batches;
    static constexpr qsizetype maxBatches = 64;
};
