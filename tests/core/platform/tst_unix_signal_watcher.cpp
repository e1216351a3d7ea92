// The signal watcher: a caught signal arrives as a Qt signal on the main thread, and the
// earlier handlers come back when the watcher goes.
#include "platform/unix_signal_watcher.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {
volatile sig_atomic_t earlierHandlerRan = 0;
void earlierHandler(int)
{
    earlierHandlerRan = 1;
}
} // namespace

class TestUnixSignalWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversOnTheMainThread_data();
    void deliversOnTheMainThread();
    void restoresTheEarlierHandler();
};

void TestUnixSignalWatcher::deliversOnTheMainThread_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestUnixSignalWatcher::deliversOnTheMainThread()
{
    QFETCH(int, number);
    UnixSignalWatcher watcher({SIGTERM, SIGINT, SIGHUP});
    QVERIFY(watcher.isWatching());
    QSignalSpy spy(&watcher, &UnixSignalWatcher::received);
    QThread *received = nullptr;
    connect(&watcher, &UnixSignalWatcher::received, this,
            [&] { received = QThread::currentThread(); });

    QCOMPARE(::raise(number), 0);
    // Nothing runs inside the handler itself: the event loop delivers it.
    QCOMPARE(spy.size(), 0);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), number);
    QCOMPARE(received, QThread::currentThread());

    // Two at once are two deliveries, in order.
    QCOMPARE(::raise(SIGHUP), 0);
    QCOMPARE(::raise(SIGINT), 0);
    QTRY_COMPARE(spy.size(), 3);
    QCOMPARE(spy.at(1).at(0).toInt(), int(SIGHUP));
    QCOMPARE(spy.at(2).at(0).toInt(), int(SIGINT));
}

void TestUnixSignalWatcher::restoresTheEarlierHandler()
{
    struct sigaction action = {};
    action.sa_handler = &earlierHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction original = {};
    QCOMPARE(::sigaction(SIGHUP, &action, &original), 0);
    {
        UnixSignalWatcher watcher({SIGHUP});
        QSignalSpy spy(&watcher, &UnixSignalWatcher::received);
        QCOMPARE(::raise(SIGHUP), 0);
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(int(earlierHandlerRan), 0);
    }
    QCOMPARE(::raise(SIGHUP), 0);
    QCOMPARE(int(earlierHandlerRan), 1);
    ::sigaction(SIGHUP, &original, nullptr);
}

QTEST_GUILESS_MAIN(TestUnixSignalWatcher)
#include "tst_unix_signal_watcher.moc"
