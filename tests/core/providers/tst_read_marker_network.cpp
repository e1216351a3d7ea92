#include "ergo_provider.h"
#include "irc/irc_client.h"
#include "raw_irc_client.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
using ErgoProvider::unique;
using ErgoProvider::waitMs;

QString timeTag(const QString &line)
{
    static const QRegularExpression time("(?:^@|;)time=([^; ]+)");
    return time.match(line).captured(1);
}
} // namespace

// Read state shared between the user's clients, against the second test server: a marker set
// on another client of the same account clears what it covers here, and reading here moves
// the marker there.
class TestReadMarkerNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readHereAndElsewhere();

private:
    ErgoServer _ergo;
};

void TestReadMarkerNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (ErgoServer::binary().isEmpty())
        QSKIP(qPrintable(ErgoServer::missingReason()));
    QString error;
    QVERIFY2(_ergo.start(&error), qPrintable(error));
}

void TestReadMarkerNetwork::readHereAndElsewhere()
{
    const TestNet net = _ergo.net();
    const QString account = unique("rm");
    const QString password = unique("pw-");
    const QString channel = '#' + unique("rmc");

    // The user's other client: it registers the account and stays logged in to it.
    RawIrcClient other;
    other.beginRegister(net, account, {"draft/read-marker", "server-time"});
    QVERIFY(other.waitForRegistered());
    other.send("REGISTER " + account + " * :" + password);
    QVERIFY(other.waitForCommand("900"));

    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath("prefs.json"));
    const std::unique_ptr<IrcProvider> started = ErgoProvider::start(&prefs);
    QVERIFY(started);
    IrcProvider &provider = *started;
    ServerConfig::Fields fields = ErgoProvider::serverFields(_ergo, account);
    fields.saslUsername = account;
    fields.saslPassword = password;
    QCoro::waitFor(provider.addServer(ServerConfig(fields)));
    provider.connect("ergo");
    QTRY_VERIFY_WITH_TIMEOUT(provider.isConnected("ergo"), waitMs);
    IrcClient *client = provider.client("ergo");
    QTRY_VERIFY_WITH_TIMEOUT(client->canMarkRead(), waitMs);
    client->joinChannel(channel);
    QTRY_VERIFY_WITH_TIMEOUT(client->channels().contains(channel.toLower()), waitMs);

    RawIrcClient talker;
    QVERIFY(talker.connectAndRegister(net, unique("rmt")));
    QVERIFY(talker.join(channel));
    QStringList times;
    for (int i = 1; i <= 3; ++i) {
        talker.send("PRIVMSG " + channel + " :line " + QString::number(i));
        talker.send("PRIVMSG " + account + " :private " + QString::number(i));
        QString seen;
        QVERIFY(other.waitForLine(
            [&](const QString &l) {
                return l.endsWith("PRIVMSG " + account + " :private " + QString::number(i));
            },
            waitMs, &seen));
        times << timeTag(seen);
        // Apart in time, so that a marker falls between two lines.
        QTest::qWait(20);
    }
    const QString query = talker.nick();
    const ChannelPtr held = client->channels().value(channel.toLower());
    QTRY_COMPARE_WITH_TIMEOUT(held->unreadCount(), 3, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(provider.unreadCount("ergo", query), 3, waitMs);

    // Read on the other client: here, what the markers cover is read too.
    other.send("MARKREAD " + channel + " timestamp=" + times.last());
    other.send("MARKREAD " + query + " timestamp=" + times.first());
    QTRY_COMPARE_WITH_TIMEOUT(client->channels().value(channel.toLower())->unreadCount(), 0,
                              waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(provider.unreadCount("ergo", query), 2, waitMs);

    // Read here: the other client hears of it.
    other.mark();
    QCoro::waitFor(provider.setActiveConversation("ergo", query));
    QCOMPARE(provider.unreadCount("ergo", query), 0);
    QString marker;
    QVERIFY(other.waitForLine(
        [&](const QString &l) { return l.contains("MARKREAD " + query + " timestamp="); }, waitMs,
        &marker));
    const QDateTime sent =
        QDateTime::fromString(marker.section("timestamp=", 1), Qt::ISODateWithMs);
    QVERIFY2(sent >= QDateTime::fromString(times.last(), Qt::ISODateWithMs), qPrintable(marker));

    talker.quit();
    other.quit();
    QCoro::waitFor(provider.disconnect("ergo"));
}

QTEST_GUILESS_MAIN(TestReadMarkerNetwork)
#include "tst_read_marker_network.moc"
