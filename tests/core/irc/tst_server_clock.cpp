/*
 * Checks how a line's server time is read: whether the line is live or replayed history, and
 * whether its stamp can be kept. The clock is fed in the order of a connection: the 001, perhaps a
 * PING with its PONG, perhaps the start of a playback batch, and then the line itself. Times in
 * the table are offsets from our clock at the 001, and read() adds the base before each call.
 */
#include "irc/server_clock.h"

#include <QTest>
#include <limits>

namespace {
// Our clock when the 001 arrives; every time below is relative to it.
constexpr qint64 registeredAt = 1'800'000'000'000;
// Marks an absent stamp or an absent PONG. Zero cannot do so, as it is a real offset; the smallest
// qint64 is far from any used here.
constexpr qint64 none = std::numeric_limits<qint64>::min();
constexpr qint64 arrival = 3'000;
constexpr qint64 minute = 60'000;
constexpr qint64 hour = 60 * minute;

// Turns an offset into the text of a time tag. It keeps the milliseconds, so that the stamp read
// back equals the one in the table.
QString iso(qint64 relativeMs)
{
    return QDateTime::fromMSecsSinceEpoch(registeredAt + relativeMs, Qt::UTC)
        .toString(Qt::ISODateWithMs);
}
} // namespace

class TestServerClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
};

// As long as no PONG has come, a stamp older than the login means replay. After it, a stamp far
// from the server's measured time is replaced by the arrival, while a plausible one is kept.
void TestServerClock::read_data()
{
    QTest::addColumn<qint64>("welcome"); // the 001's stamp
    QTest::addColumn<qint64>("serverAhead"); // measured by a PONG after the 001
    QTest::addColumn<bool>("inPlaybackBatch");
    QTest::addColumn<qint64>("stamp"); // the line's
    QTest::addColumn<bool>("replay");
    QTest::addColumn<qint64>("time"); // as read

    QTest::newRow("live line, one clock")
        << qint64(0) << none << false << arrival << false << arrival;
    QTest::newRow("bouncer's old welcome: its buffer still replays")
        << -24 * hour << none << false << -minute << true << -minute;
    QTest::newRow("bouncer's old welcome: a line after it is live")
        << -24 * hour << none << false << arrival << false << arrival;
    QTest::newRow("a playback batch replays after the PONG too")
        << qint64(0) << qint64(0) << true << qint64(2'000) << true << qint64(2'000);
    // The offset -registeredAt leads back to 0, the start of 1970.
    QTest::newRow("1970 while the replay may run is history")
        << qint64(0) << none << false << -registeredAt << true << -registeredAt;
    QTest::newRow("1970 after the PONG is live, at its arrival")
        << qint64(0) << qint64(0) << false << -registeredAt << false << arrival;
    QTest::newRow("an hour ahead is taken at its arrival")
        << qint64(0) << qint64(0) << false << hour << false << arrival;
    QTest::newRow("a few minutes of lag keep their stamp")
        << qint64(0) << qint64(0) << false << arrival - 2 * minute << false << arrival - 2 * minute;
    QTest::newRow("a server an hour ahead: its live stamps hold")
        << none << hour << false << arrival + hour << false << arrival + hour;
    // The stamp is 59 minutes ahead of our clock but a minute before the server's own welcome,
    // which makes it history.
    QTest::newRow("a server an hour ahead: its replay replays")
        << hour << none << false << hour - minute << true << hour - minute;
    QTest::newRow("a server ten minutes behind: its live stamps hold")
        << none << -10 * minute << false << arrival - 10 * minute << false << arrival - 10 * minute;
    QTest::newRow("a PONG from 1970 measures nothing")
        << qint64(0) << -registeredAt << false << arrival << false << arrival;
}

void TestServerClock::read()
{
    QFETCH(qint64, welcome);
    QFETCH(qint64, serverAhead);
    QFETCH(bool, inPlaybackBatch);
    QFETCH(qint64, stamp);
    QFETCH(bool, replay);
    QFETCH(qint64, time);

    ServerClock clock;
    // An absent welcome stamp is passed as nullopt; our own clock is given in either case.
    clock.registered(welcome == none ? std::nullopt : std::optional(registeredAt + welcome),
                     registeredAt);
    // The PING leaves at +10 and the PONG arrives at +20. Its stamp is set to the middle, +15,
    // plus serverAhead, so the travel time does not distort the measured difference.
    if (serverAhead != none) {
        clock.pingSent("t", registeredAt + 10);
        clock.pongReceived("t", registeredAt + 15 + serverAhead, registeredAt + 20);
    }
    // The batch must be open before the line is read, because the line refers to it by the name b1
    // in its tag.
    if (inPlaybackBatch)
        clock.batch(IrcMessage::parse(u":bnc BATCH +b1 znc.in/playback #c", registeredAt));
    const IrcMessage line =
        IrcMessage::parse(QString(u"@time=" + iso(stamp) + (inPlaybackBatch ? u";batch=b1" : u"") +
                                  u" :bob!b@h PRIVMSG #c :hi"),
                          registeredAt + arrival);
    const ServerClock::Reading reading = clock.read(line, registeredAt + arrival);
    QCOMPARE(reading.replay, replay);
    QCOMPARE(reading.timeMs - registeredAt, time);
    // The reading must own up to a changed time, and must not claim a change when the stamp was
    // kept.
    QCOMPARE(reading.restamped, time != stamp);
}

QTEST_GUILESS_MAIN(TestServerClock)
#include "tst_server_clock.moc"
