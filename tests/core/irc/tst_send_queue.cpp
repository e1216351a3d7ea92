/*
 * Checks the pacing of outgoing lines, a bucket that holds a burst and refills by one short line
 * per interval. Time is a number of milliseconds passed into each call, so nothing really waits.
 * schedule() plays the part of the sender: it offers each line, queues the refused ones and jumps
 * from one wait to the next. The tests then compare the times at which the lines went.
 */
#include "irc/send_queue.h"

#include <QTest>

using Times = QList<qint64>;

namespace {
// Both strings hold n, so the key leads back to the line's place in the list. Of the payload just
// the size matters.
SendQueue::Entry entryOf(int bytes, int n)
{
    return {QString::number(n), QString::number(n), QByteArray(bytes, 'x')};
}

// Offers every line at startMs, then follows the queue's own waits; when each line went,
// counted from startMs.
Times schedule(SendQueue &queue, const QList<int> &lineBytes, qint64 startMs)
{
    QHash<QString, qint64> went;
    for (int n = 0; n < lineBytes.size(); ++n) {
        // An admitted line goes at once and has used its share of the bucket; a refused one has to
        // be pushed by the caller.
        if (queue.admit(lineBytes.at(n), startMs))
            went.insert(QString::number(n), startMs);
        else
            queue.push(entryOf(lineBytes.at(n), n));
    }
    qint64 now = startMs;
    // The limit of 1000 steps ends the test if the queue never empties, for instance because it
    // keeps asking for a wait of 0.
    for (int step = 0; step < 1000 && !queue.isEmpty(); ++step) {
        while (const std::optional<SendQueue::Entry> entry = queue.takeNext(now))
            went.insert(entry->key, now);
        // The wait of an empty queue is -1, which would set the clock back.
        if (!queue.isEmpty())
            now += queue.msUntilNext(now);
    }
    Times times;
    // A line that never went shows as -1, a time no row expects.
    for (int n = 0; n < lineBytes.size(); ++n)
        times << went.value(QString::number(n), startMs - 1) - startMs;
    return times;
}
} // namespace

class TestSendQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pacing_data();
    void pacing();
    void bucketRefillsOnlyUpToTheBurst();
    void resetAndTakeAll();
};

void TestSendQueue::pacing_data()
{
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QList<int>>("lineBytes");
    QTest::addColumn<Times>("times");

    // With round brackets this is eight times 40; with braces it would be the two numbers 8 and
    // 40.
    const QList<int> eightShort(8, 40);
    QTest::newRow("burst, then one per interval")
        << 5 << 2000 << eightShort << Times{0, 0, 0, 0, 0, 2000, 4000, 6000};
    // The bucket goes 5, 3, 1. The third line lacks one unit and waits 2000 ms, and each later one
    // needs two units, 4000 ms.
    QTest::newRow("a 512-byte line costs two")
        << 5 << 2000 << QList<int>(5, 512) << Times{0, 0, 2000, 6000, 10000};
    // The bucket goes 5, 3.5, 2, 0.5. The fourth line waits 2000 ms for the missing unit, the
    // fifth 3000 ms for one and a half.
    QTest::newRow("a 320-byte line costs one and a half")
        << 5 << 2000 << QList<int>(5, 320) << Times{0, 0, 0, 2000, 5000};
    QTest::newRow("short lines behind a long one keep their order")
        << 2 << 1000 << QList<int>{512, 40, 40, 40} << Times{0, 1000, 2000, 3000};
    // A full bucket is enough for such a line, or it would wait for ever.
    QTest::newRow("a line dearer than the whole bucket still goes")
        << 1 << 1000 << QList<int>{2000, 2000} << Times{0, 1000};
    QTest::newRow("pacing off") << 5 << 0 << eightShort << Times(8, 0);
}

void TestSendQueue::pacing()
{
    QFETCH(int, burst);
    QFETCH(int, intervalMs);
    QFETCH(QList<int>, lineBytes);
    SendQueue queue;
    queue.setBurst(burst);
    queue.setInterval(intervalMs);
    QTEST(schedule(queue, lineBytes, 1'000'000), "times");
}

// Both schedules use one queue, so the second starts from what the first left behind.
void TestSendQueue::bucketRefillsOnlyUpToTheBurst()
{
    SendQueue queue;
    queue.setBurst(2);
    queue.setInterval(1000);
    QCOMPARE(schedule(queue, {40, 40}, 0), (Times{0, 0}));
    // A long quiet spell fills the bucket again, but to two lines, not to ten.
    QCOMPARE(schedule(queue, {40, 40, 40}, 10'000), (Times{0, 0, 1000}));
}

void TestSendQueue::resetAndTakeAll()
{
    SendQueue queue;
    queue.setBurst(1);
    queue.setInterval(1000);
    QVERIFY(queue.admit(40, 0));
    queue.push(entryOf(40, 1));
    queue.push(entryOf(40, 2));
    QCOMPARE(queue.msUntilNext(0), 1000);
    // Hands over the waiting lines in order and empties the queue, but gives nothing back to the
    // bucket: the next admit() at the same time is still refused until reset().
    const std::deque<SendQueue::Entry> dropped = queue.takeAll();
    QCOMPARE(dropped.size(), 2u);
    QCOMPARE(dropped.front().key, "1");
    QVERIFY(queue.isEmpty());
    QCOMPARE(queue.msUntilNext(0), -1);
    // A new connection may burst again at once.
    QVERIFY(!queue.admit(40, 0));
    queue.reset();
    QVERIFY(queue.admit(40, 0));
}

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_send_queue.moc"
