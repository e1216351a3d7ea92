#include "ergo_server.h"
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/irc_provider.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
constexpr int waitMs = 8000;
}

// A server's STS policy through the connection manager, against the second test server: kept
// per host in the preferences, applied whatever the server's configuration says, dropped when
// it expires.
class TestIrcProviderSts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void policyKeptAndApplied_data();
    void policyKeptAndApplied();

private:
    std::unique_ptr<IrcProvider> _start();
    bool _connect(IrcProvider &provider);

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    QStringList _log;
    DebugLog::Handler _previousLog;
};

void TestIrcProviderSts::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (ErgoServer::binary().isEmpty())
        QSKIP(qPrintable(ErgoServer::missingReason()));
}

void TestIrcProviderSts::init()
{
    _log.clear();
    _previousLog = DebugLog::setHandler([this](const QString &line) { _log << line; });
    _dir = std::make_unique<QTemporaryDir>();
    _prefs = std::make_unique<PreferencesStore>(_dir->filePath("prefs.json"));
}

void TestIrcProviderSts::cleanup()
{
    QTest::qWait(1);
    _prefs.reset();
    _dir.reset();
    DebugLog::setHandler(_previousLog);
}

std::unique_ptr<IrcProvider> TestIrcProviderSts::_start()
{
    auto provider = std::make_unique<IrcProvider>(_prefs.get(), nullptr, nullptr, nullptr);
    provider->updateSettings(AppSettings());
    if (!QTest::qWaitFor([&] { return provider->isInitialized(); }, waitMs))
        return nullptr;
    return provider;
}

bool TestIrcProviderSts::_connect(IrcProvider &provider)
{
    provider.connect("ergo");
    return QTest::qWaitFor([&] { return provider.isConnected("ergo"); }, waitMs);
}

void TestIrcProviderSts::policyKeptAndApplied_data()
{
    QTest::addColumn<int>("stsDuration"); // 0: the server offers no policy
    QTest::addColumn<int>("laterSeconds"); // time passed before the second connect
    QTest::addColumn<bool>("tlsAtOnce"); // the second connect goes to TLS without a detour
    QTest::newRow("policy in force") << 300 << 0 << true;
    QTest::newRow("policy expired") << 300 << 301 << false;
    QTest::newRow("no policy offered") << 0 << 0 << false;
}

void TestIrcProviderSts::policyKeptAndApplied()
{
    QFETCH(int, stsDuration);
    QFETCH(int, laterSeconds);
    QFETCH(bool, tlsAtOnce);
    ErgoServer ergo;
    QString error;
    QVERIFY2(ergo.start({.stsDuration = stsDuration}, &error), qPrintable(error));
    // Test code only: the test CA joins the trusted roots of this process.
    TestNet::trustTestCa(ergo.net());
    ServerConfig::Fields fields;
    fields.id = "ergo";
    fields.name = "Ergo";
    fields.host = ergo.host();
    fields.port = ergo.plainPort();
    fields.useSsl = false;
    fields.nickname = "stsuser";
    fields.autoReconnect = false;

    {
        auto provider = _start();
        QVERIFY(provider);
        QCoro::waitFor(provider->addServer(ServerConfig(fields)));
        QVERIFY(_connect(*provider));
        const bool offered = stsDuration > 0;
        QCOMPARE(provider->connection("ergo")->config().useSsl, offered);
        QTRY_COMPARE_WITH_TIMEOUT(provider->isTlsRequiredByServer("ergo"), offered, waitMs);
        QCoro::waitFor(provider->disconnect("ergo"));
        // The server's configuration itself stays as the user made it.
        QCOMPARE(provider->servers().first().useSsl(), false);
        QCOMPARE(provider->servers().first().port(), ergo.plainPort());
    }

    _log.clear();
    _prefs = std::make_unique<PreferencesStore>(_dir->filePath("prefs.json"));
    auto restarted = _start();
    QVERIFY(restarted);
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + laterSeconds * 1000LL;
    restarted->stsPolicies().setClock([later] { return later; });
    QCOMPARE(restarted->isTlsRequiredByServer("ergo"), tlsAtOnce);
    QVERIFY(_connect(*restarted));
    QCOMPARE(_log.filter("asked for TLS: connecting on port").size(), tlsAtOnce ? 1 : 0);
    // Without a policy in force the plain listener is tried first; an STS server sends us on.
    QCOMPARE(_log.filter("requires TLS: connecting again").size(),
             !tlsAtOnce && stsDuration > 0 ? 1 : 0);
    QCOMPARE(_log.filter("has expired").size(), laterSeconds > 0 ? 1 : 0);
    QCOMPARE(restarted->connection("ergo")->config().port,
             stsDuration > 0 ? ergo.tlsPort() : ergo.plainPort());
    QCoro::waitFor(restarted->disconnect("ergo"));
}

QTEST_GUILESS_MAIN(TestIrcProviderSts)
#include "tst_irc_provider_sts.moc"
