/*
 * Tests how a StsPolicyStore remembers, expires, withdraws and reloads policies, and what it does
 * with stored text it can't read. The policies pass through a PreferencesStore on a temporary
 * file, and a restart is played by reopening that file and building a new policy store on it. The
 * timing tests replace the clock with a counter that they advance themselves, so no test has to
 * wait for an expiry.
 */
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/sts_policy_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// STS policies kept in a real preferences file in a temporary directory.
class TestStsPolicyStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void policiesOverTime_data();
    void policiesOverTime();
    void keptAcrossARestart();
    void unreadableEntriesKeptAndLogged_data();
    void unreadableEntriesKeptAndLogged();

private:
    // Returns the new store instead of assigning it, so the caller must put it in _prefs.
    std::unique_ptr<PreferencesStore> _reopen();

    std::unique_ptr<QTemporaryDir> _dir;
    // Declared after _dir, so it is also destroyed first, while its directory still exists.
    std::unique_ptr<PreferencesStore> _prefs;
    // The fake clock in milliseconds. It isn't reset between rows, which does no harm because the
    // rows depend only on time passed since a policy was remembered.
    qint64 _nowMs = 1'700'000'000'000;
    QStringList _log;
    DebugLog::Handler _previousLog;
};

// The directory has to be made before _reopen(), which builds the file path from it.
void TestStsPolicyStore::init()
{
    _log.clear();
    _previousLog = DebugLog::setHandler([this](const QString &line) { _log << line; });
    _dir = std::make_unique<QTemporaryDir>();
    _prefs = _reopen();
}

// Closes the store before removing the directory under it. Putting the former handler back matters
// because the one from init() holds a pointer to this object.
void TestStsPolicyStore::cleanup()
{
    _prefs.reset();
    _dir.reset();
    DebugLog::setHandler(_previousLog);
}

// Drops the old store first, so two stores never have the same file open, and returns only when
// the new one has loaded.
std::unique_ptr<PreferencesStore> TestStsPolicyStore::_reopen()
{
    _prefs.reset();
    auto prefs = std::make_unique<PreferencesStore>(_dir->filePath("prefs.json"));
    QCoro::waitFor(prefs->load());
    return prefs;
}

void TestStsPolicyStore::policiesOverTime_data()
{
    // Steps: "host port seconds [preload]" remembers a policy, "+N" lets N seconds pass.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("port"); // of irc.example.org afterwards; 0: none
    // This row and the next fix the boundary: a policy of 100 seconds still holds after 99 and is
    // gone at exactly 100.
    QTest::newRow("in force") << QStringList{"irc.example.org 6697 100", "+99"} << 6697;
    QTest::newRow("expired") << QStringList{"irc.example.org 6697 100", "+100"} << 0;
    QTest::newRow("duration 0 withdraws it")
        << QStringList{"irc.example.org 6697 100", "irc.example.org 6697 0"} << 0;
    // Remembering again restarts the duration. The renewal at 60 seconds lasts until 160, so the
    // policy holds at 159, where the first one alone would have ended at 100.
    QTest::newRow("seen again, kept longer")
        << QStringList{"irc.example.org 6697 100", "+60", "irc.example.org 6697 100", "+99"}
        << 6697;
    QTest::newRow("the newest port counts")
        << QStringList{"irc.example.org 6697 100", "irc.example.org 7000 100"} << 7000;
    QTest::newRow("hosts match whatever their case")
        << QStringList{"IRC.Example.ORG 6697 100"} << 6697;
    QTest::newRow("another host's policy") << QStringList{"irc.example.net 6697 100"} << 0;
    QTest::newRow("withdrawing what is not there") << QStringList{"irc.example.org 6697 0"} << 0;
    // The duration is the largest qint64, so turning it into milliseconds or adding it to the
    // current time would overflow without a limit. The policy must still hold 50 years of 365 days
    // later, also after being stored and reloaded.
    QTest::newRow("a duration of centuries")
        << QStringList{"irc.example.org 6697 9223372036854775807", "+1576800000"} << 6697;
}

void TestStsPolicyStore::policiesOverTime()
{
    QFETCH(QStringList, steps);
    QFETCH(int, port);
    StsPolicyStore store(_prefs.get());
    // Set before load(), so that loading and later lookups go by the same fake time.
    store.setClock([this] { return _nowMs; });
    store.load();
    for (const QString &step : steps) {
        if (step.startsWith('+')) {
            _nowMs += step.mid(1).toLongLong() * 1000;
            continue;
        }
        const QStringList words = step.split(' ');
        QCoro::waitFor(
            store.remember(words.at(0), words.at(1).toInt(), words.at(2).toLongLong(), false));
    }
    const std::optional<StsPolicyStore::Policy> policy = store.policy("irc.example.org");
    // Port 0 stands for no policy, which lets one column express both outcomes.
    QCOMPARE(policy ? policy->port : 0, port);
    // What is stored says the same after a restart.
    _prefs = _reopen();
    // The earlier `store` must not be used from here on, because _reopen() has destroyed the
    // preferences it was given.
    StsPolicyStore restarted(_prefs.get());
    restarted.setClock([this] { return _nowMs; });
    restarted.load();
    const std::optional<StsPolicyStore::Policy> again = restarted.policy("irc.example.org");
    QCOMPARE(again ? again->port : 0, port);
}

// Uses the real clock, as an hour is far longer than the test takes. The inner scope ends the
// first policy store before its preferences are replaced.
void TestStsPolicyStore::keptAcrossARestart()
{
    {
        StsPolicyStore store(_prefs.get());
        store.load();
        QCoro::waitFor(store.remember("irc.example.org", 6697, 3600, true));
        QCoro::waitFor(store.remember("irc.example.net", 6699, 3600, false));
    }
    _prefs = _reopen();
    StsPolicyStore store(_prefs.get());
    store.load();
    QCOMPARE(store.policy("irc.example.org")->port, 6697);
    QVERIFY(store.policy("irc.example.org")->preload);
    QCOMPARE(store.policy("irc.example.net")->port, 6699);
    QVERIFY(!store.policy("irc.example.net")->preload);
    // Preferences, not secrets: the file holds the policies as they are.
    const QJsonObject stored =
        QJsonDocument::fromJson(_prefs->getString("stsPolicies").value_or("").toUtf8()).object();
    // QJsonObject returns its keys sorted, so .net comes before .org although it was remembered
    // second.
    QCOMPARE(stored.keys(), (QStringList{"irc.example.net", "irc.example.org"}));
}

// Text that can't be read as a whole must turn up under a separate key, while a single bad entry
// stays in "stsPolicies" beside the good ones.
void TestStsPolicyStore::unreadableEntriesKeptAndLogged_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("keptUnder"); // the key that still holds the unreadable part
    QTest::addColumn<QString>("kept");
    QTest::newRow("not JSON") << "{oops"
                              << "stsPolicies.unreadable"
                              << "{oops";
    QTest::newRow("not an object") << "[1]"
                                   << "stsPolicies.unreadable"
                                   << "[1]";
    QTest::newRow("a port that is text") << R"({"bad.example":{"port":"6697","expiresAt":1}})"
                                         << "stsPolicies"
                                         << "bad.example";
    QTest::newRow("a port out of range") << R"({"bad.example":{"port":0,"expiresAt":1}})"
                                         << "stsPolicies"
                                         << "bad.example";
    QTest::newRow("no expiry") << R"({"bad.example":{"port":6697}})"
                               << "stsPolicies"
                               << "bad.example";
    QTest::newRow("not an object entry") << R"({"bad.example":6697})"
                                         << "stsPolicies"
                                         << "bad.example";
}

void TestStsPolicyStore::unreadableEntriesKeptAndLogged()
{
    QFETCH(QString, stored);
    QFETCH(QString, keptUnder);
    QFETCH(QString, kept);
    QVERIFY(QCoro::waitFor(_prefs->setString("stsPolicies", stored)));
    StsPolicyStore store(_prefs.get());
    store.load();
    QCOMPARE(_log.filter("Failed to load STS policies").size(), 1);
    QVERIFY(!store.policy("bad.example"));
    // Saving a new policy rewrites the stored text, which is the moment when the unreadable part
    // could be lost.
    QCoro::waitFor(store.remember("irc.example.org", 6697, 3600, false));
    QVERIFY2(_prefs->getString(keptUnder).value_or("").contains(kept),
             qPrintable(_prefs->getString(keptUnder).value_or("(none)")));
    QCOMPARE(store.policy("irc.example.org")->port, 6697);
}

QTEST_GUILESS_MAIN(TestStsPolicyStore)
#include "tst_sts_policy_store.moc"
