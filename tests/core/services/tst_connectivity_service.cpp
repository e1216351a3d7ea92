/*
 * Tests how reachability and network interfaces become connection kinds, and how a connectivity
 * service turns those kinds into one connected flag, a change signal and an awaitable check. Table
 * rows cover the mapping, and two tests run against the machine's real network, so they check only
 * that the answers agree with each other. The others drive the service through a fake feed, either
 * by emitting a new list or by changing what the next query returns. The service's first query
 * waits for the event loop, so it matters when a test lets events run.
 */
#include "services/connectivity_service.h"
#include "services/system_reachability_feed.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Kind = ReachabilityFeed::ConnectionKind;
using Reachability = QNetworkInformation::Reachability;
using Medium = QNetworkInformation::TransportMedium;

// Stands in for the system's reachability so tests choose what it reports.
class FakeFeed : public ReachabilityFeed
{
    Q_OBJECT
public:
    QList<Kind> kinds{Kind::wifi};
    // Counts calls, so a test can tell that the service's first query has run, or never ran,
    // without looking inside the service.
    int queries = 0;

    QList<Kind> currentKinds() override
    {
        ++queries;
        return kinds;
    }
    void change(const QList<Kind> &next)
    {
        // Set before the signal, so a slot that queries the feed again gets the same list it was
        // sent.
        kinds = next;
        Q_EMIT kindsChanged(next);
    }
};

class TestConnectivityService : public QObject
{
    Q_OBJECT
private:
    struct Made
    {
        // Borrowed: ownership goes to the service, so this pointer must not be used once the
        // service is gone.
        FakeFeed *feed;
        std::unique_ptr<ConnectivityService> service;
    };
    static Made make(const QList<Kind> &initial)
    {
        auto feed = std::make_unique<FakeFeed>();
        feed->kinds = initial;
        // Taken before the move, which leaves the unique_ptr empty.
        FakeFeed *raw = feed.get();
        return {raw, std::make_unique<ConnectivityService>(std::move(feed))};
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void kindsFor_data()
    {
        QTest::addColumn<Reachability>("reachability");
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<QList<Kind>>("interfaces");
        QTest::addColumn<QList<Kind>>("expected");
        const QList<Kind> eth{Kind::ethernet};
        const QList<Kind> none{Kind::none};
        // Disconnected wins over a known medium and a live interface.
        QTest::newRow("disconnected") << Reachability::Disconnected << Medium::WiFi << eth << none;
        // A known medium wins over the interfaces: WiFi with an ethernet interface gives wifi
        // alone.
        QTest::newRow("online wifi")
            << Reachability::Online << Medium::WiFi << eth << QList<Kind>{Kind::wifi};
        QTest::newRow("online ethernet")
            << Reachability::Online << Medium::Ethernet << none << QList<Kind>{Kind::ethernet};
        QTest::newRow("site cellular")
            << Reachability::Site << Medium::Cellular << eth << QList<Kind>{Kind::mobile};
        QTest::newRow("local bluetooth")
            << Reachability::Local << Medium::Bluetooth << eth << QList<Kind>{Kind::bluetooth};
        QTest::newRow("online, medium from interfaces")
            << Reachability::Online << Medium::Unknown << QList<Kind>{Kind::wifi, Kind::vpn}
            << QList<Kind>{Kind::wifi, Kind::vpn};
        // Online with nothing to name the medium must still count as a connection, so none becomes
        // other.
        QTest::newRow("online, no usable interface")
            << Reachability::Online << Medium::Unknown << none << QList<Kind>{Kind::other};
        QTest::newRow("unknown, interfaces answer")
            << Reachability::Unknown << Medium::Unknown << eth << eth;
        // Without a claim of being online, the interfaces' none stands.
        QTest::newRow("unknown, no interface")
            << Reachability::Unknown << Medium::Unknown << none << none;
    }
    void kindsFor()
    {
        QFETCH(Reachability, reachability);
        QFETCH(Medium, medium);
        QFETCH(QList<Kind>, interfaces);
        QFETCH(QList<Kind>, expected);
        QCOMPARE(SystemReachabilityFeed::kindsFor(reachability, medium, interfaces), expected);
    }

    void systemFeedAnswers()
    {
        // Whether or not a backend loads, the answer is one usable list.
        SystemReachabilityFeed feed;
        const QList<Kind> kinds = feed.currentKinds();
        QVERIFY(!kinds.isEmpty());
        // None stands alone or not at all; a mix such as wifi and none must not come from the
        // system feed.
        QVERIFY(kinds == QList<Kind>{Kind::none} || !kinds.contains(Kind::none));
        const QList<Kind> interfaces =
            SystemReachabilityFeed::kindsOfInterfaces(QNetworkInterface::allInterfaces());
        QVERIFY(interfaces == QList<Kind>{Kind::none} || !interfaces.contains(Kind::none));
        QVERIFY(QNetworkInformation::instance() ||
                kinds == interfaces); // no backend: the interfaces answer
        qInfo() << "backend:"
                << (QNetworkInformation::instance() ? QNetworkInformation::instance()->backendName()
                                                    : QStringLiteral("none"))
                << "kinds:" << kinds;
    }

    void systemServiceStarts()
    {
        ConnectivityService service;
        QVERIFY(service.isConnected());
        // The real answer depends on the machine, so the test asks only that the flag matches what
        // the check returned.
        const bool answer = QCoro::waitFor(service.checkConnectivity());
        QCOMPARE(service.isConnected(), answer);
    }

    void update_data()
    {
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<bool>("connected");
        // One usable kind is enough, even with none beside it.
        QTest::newRow("wifi and none") << QList<Kind>{Kind::wifi, Kind::none} << true;
        QTest::newRow("empty") << QList<Kind>{} << false;
        QTest::newRow("none") << QList<Kind>{Kind::none} << false;
        QTest::newRow("none twice") << QList<Kind>{Kind::none, Kind::none} << false;
        QTest::newRow("ethernet") << QList<Kind>{Kind::ethernet} << true;
        QTest::newRow("vpn and mobile") << QList<Kind>{Kind::vpn, Kind::mobile} << true;
    }
    void update()
    {
        QFETCH(QList<Kind>, kinds);
        QFETCH(bool, connected);
        auto [feed, service] = make({Kind::wifi});
        QSignalSpy spy(service.get(), &ConnectivityService::isConnectedChanged);
        // Waits for the deferred first query. Its wifi answer confirms the starting state and
        // emits nothing, so what the spy counts comes from change().
        QTRY_COMPARE(feed->queries, 1);
        feed->change(kinds);
        QCOMPARE(service->isConnected(), connected);
        // The service was connected already, so wifi to ethernet gives 0 signals and wifi to an
        // empty list gives 1.
        QCOMPARE(spy.count(), connected ? 0 : 1);
    }

    void startsConnectedThenTakesFirstAnswer()
    {
        auto [feed, service] = make({Kind::none});
        QSignalSpy spy(service.get(), &ConnectivityService::isConnectedChanged);
        QVERIFY(service->isConnected());
        // No events have run since construction, so nothing was asked yet and the spy is attached
        // in time for the first answer.
        QCOMPARE(feed->queries, 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QVERIFY(!service->isConnected());
    }

    void sameAnswerNotifiesOnce()
    {
        auto [feed, service] = make({Kind::wifi});
        QTRY_COMPARE(feed->queries, 1);
        QSignalSpy spy(service.get(), &ConnectivityService::isConnectedChanged);
        feed->change({Kind::none});
        // An empty list means the same as none, so these three changes are one transition; the two
        // further down are the second.
        feed->change({});
        feed->change({Kind::none});
        QCOMPARE(spy.count(), 1);
        feed->change({Kind::ethernet});
        feed->change({Kind::wifi, Kind::ethernet});
        QCOMPARE(spy.count(), 2);
        QVERIFY(service->isConnected());
    }

    void checkConnectivityWhenNetworkIsBack()
    {
        auto [feed, service] = make({Kind::none});
        QSignalSpy spy(service.get(), &ConnectivityService::isConnectedChanged);
        QTRY_VERIFY(!service->isConnected());
        // Set without the signal, so the service can find it only by asking again.
        feed->kinds = {Kind::wifi};
        QVERIFY(QCoro::waitFor(service->checkConnectivity()));
        QVERIFY(service->isConnected());
        // The first signal was the false from the initial none, the second is the true from the
        // check.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
    }

    void disposeStopsListening()
    {
        auto [feed, service] = make({Kind::wifi});
        QTRY_COMPARE(feed->queries, 1);
        int heard = 0;
        connect(service.get(), &ConnectivityService::isConnectedChanged, this, [&] { ++heard; });
        service->dispose();
        feed->change({Kind::none});
        QVERIFY(service->isConnected());
        // After dispose the check answers false, while the flag keeps its last value, true.
        QVERIFY(!QCoro::waitFor(service->checkConnectivity()));
        QCOMPARE(heard, 0);
    }

    void disposeBeforeInit()
    {
        auto [feed, service] = make({Kind::none});
        service->dispose();
        // Gives the first query, still pending at dispose, its chance to run; it must not.
        QCoreApplication::processEvents();
        QCOMPARE(feed->queries, 0);
        feed->change({Kind::none});
        QVERIFY(service->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestConnectivityService)
#include "tst_connectivity_service.moc"
