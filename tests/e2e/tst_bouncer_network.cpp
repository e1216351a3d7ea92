// A real bouncer (ZNC) between the connection manager and the loopback test network: its
// buffer, kept between connects, is replayed on every connect while other users talk.
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "recording_notification_server.h"
#include "services/message_database.h"
#include "services/notification_service.h"
#include "znc_bouncer.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

namespace {
// Upper limit in milliseconds for a single wait; the polling macros go on as soon as their
// condition holds.
constexpr int netTimeout = 10000;
constexpr int connects = 4;
constexpr int linesBetween = 5;
} // namespace

// One provider connects through the bouncer again and again while a raw client talks in the
// channel, and after each step the lines shown, the unread count, the notifications and the stored
// history are compared with what was really said. The bouncer, the raw client, the credentials and
// the directory live for the whole run, while the provider and its stores are taken down and
// rebuilt once in the middle to act as a restart.
class TestBouncerNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void replayKeptOnceOverConnectsAndRestart();

private:
    void _startProvider();
    void _stopProvider();
    // Lines the other user says in the channel, and once the server has taken them.
    void _say(const QStringList &texts);
    // Connects and waits until the channel shows the last line said so far.
    void _connectAndCatchUp();
    // The other user's lines as held: shown live or read from the store.
    QStringList _said(const QList<ChatMessage> &messages) const;
    ChannelPtr _channelHeld() const;

    std::optional<TestNet> _net;
    ZncBouncer _bouncer;
    RawIrcClient _other;
    QString _me;
    QString _otherNick;
    QString _channel;
    const QString _serverId = QStringLiteral("bnc");
    // The single reference for the comparisons: _say appends to it in the order sent, giving 6
    // lines a round, 24 after four rounds and 25 after the restart.
    QStringList _expected;

    // Outlives the provider, so the one built after the restart opens the same preferences and
    // message files.
    QTemporaryDir _dir;
    std::unique_ptr<RecordingNotificationServer> _notificationServer;
    std::unique_ptr<PreferencesStore> _prefs;
    std::unique_ptr<CredentialStore> _credentials;
    std::unique_ptr<MessageDatabase> _db;
    std::unique_ptr<NotificationService> _notifications;
    // Holds raw pointers to the stores above, so it has to be destroyed before them.
    std::unique_ptr<IrcProvider> _provider;
};

void TestBouncerNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // A skip here still runs cleanupTestCase, which must therefore cope with a provider that was
    // never built.
    if (ZncBouncer::binary().isEmpty())
        QSKIP("znc is not installed (scripts/setup installs it): no real bouncer to test with");
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));

    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"bme" + suffix;
    _otherNick = u"bother" + suffix;
    _channel = u"#bouncer" + suffix;
    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
    QVERIFY(_other.join(_channel));
    // Set before the bouncer starts, so that its JOIN cannot slip by ahead of the wait below.
    _other.mark();
    QVERIFY2(_bouncer.start(*_net, _me, {_channel}, &error), qPrintable(error));
    // The bouncer is in the channel: from now on it keeps what is said there.
    QVERIFY(_other.waitForLine(
        [&](const QString &line) {
            // The "!" closes the nick in the line's prefix: without it bme12 would also match a
            // user called bme123.
            return RawIrcClient::commandOf(line) == u"JOIN" && line.startsWith(u':' + _me + u'!');
        },
        netTimeout));

    _notificationServer = std::make_unique<RecordingNotificationServer>();
    QVERIFY(_notificationServer->start());
    QVERIFY(_dir.isValid());
    // Made outside _startProvider under a random name: runs do not share it, and it survives the
    // restart.
    _credentials =
        std::make_unique<CredentialStore>(u"ParloTest-" + QUuid::createUuid().toString());
    _startProvider();
    ServerConfig::Fields server;
    server.id = _serverId;
    server.name = QStringLiteral("Bouncer");
    server.host = _bouncer.host();
    server.port = _bouncer.port();
    server.useSsl = false;
    server.nickname = _me;
    server.password = _bouncer.password();
    // Connects must come from the test alone, or the replay could arrive while lines are meant to
    // pile up in the bouncer.
    server.autoReconnect = false;
    // Done once for the whole run; after the restart the provider has to know this server from the
    // files in _dir.
    QCoro::waitFor(_provider->addServer(ServerConfig(server)));
}

void TestBouncerNetwork::cleanupTestCase()
{
    _stopProvider();
    _credentials.reset();
    if (_other.isConnected())
        _other.quit();
    _bouncer.stop();
    _notificationServer.reset();
}

void TestBouncerNetwork::_startProvider()
{
    _prefs = std::make_unique<PreferencesStore>(_dir.filePath("prefs.json"));
    _db = std::make_unique<MessageDatabase>(_dir.filePath("messages.db"));
    _notifications = std::make_unique<NotificationService>();
    _provider = std::make_unique<IrcProvider>(_prefs.get(), _credentials.get(), _db.get(),
                                              _notifications.get());
    _provider->updateSettings(AppSettings());
    QTRY_VERIFY_WITH_TIMEOUT(_provider->isInitialized(), netTimeout);
}

void TestBouncerNetwork::_stopProvider()
{
    // Leaves the network properly first, then the provider goes, and after it the stores it points
    // to.
    if (_provider && _provider->isConnected(_serverId))
        QCoro::waitFor(_provider->disconnect(_serverId));
    _provider.reset();
    // A provider that went while connected leaves its sockets' close to the event loop.
    QTest::qWait(1);
    _notifications.reset();
    _db.reset();
    _prefs.reset();
}

void TestBouncerNetwork::_say(const QStringList &texts)
{
    for (const QString &text : texts)
        _other.send(u"PRIVMSG " + _channel + u" :" + text);
    _expected += texts;
    // The server handles one connection's lines in order, so the PONG to this token proves that
    // the messages before it were taken. The running total makes the token differ per call: said5
    // after the first batch, said6 after the first live line.
    const QString token = u"said" + QString::number(_expected.size());
    _other.send(u"PING :" + token);
    QVERIFY(_other.waitForLine(
        [&](const QString &line) {
            return RawIrcClient::commandOf(line) == u"PONG" && line.endsWith(token);
        },
        netTimeout));
}

ChannelPtr TestBouncerNetwork::_channelHeld() const
{
    for (const ChannelPtr &channel : _provider->getChannels(_serverId)) {
        if (channel->name().compare(_channel, Qt::CaseInsensitive) == 0)
            return channel;
    }
    // Null until the provider lists the channel, which is why the wait in _connectAndCatchUp tests
    // for it first.
    return nullptr;
}

void TestBouncerNetwork::_connectAndCatchUp()
{
    QCoro::waitFor(_provider->connect(_serverId));
    // Replay comes in order, so seeing the last line means the earlier ones have had their turn;
    // lost or doubled lines are left to the exact comparison by the caller.
    QTRY_VERIFY_WITH_TIMEOUT(_channelHeld() && _channelHeld()->messagesLoaded() &&
                                 _said(_channelHeld()->messages()).endsWith(_expected.last()),
                             netTimeout);
}

QStringList TestBouncerNetwork::_said(const QList<ChatMessage> &messages) const
{
    QStringList out;
    for (const ChatMessage &m : messages) {
        // Joins and lines from anyone else drop out here, which lets the callers compare whole
        // lists.
        if (m.sender() == _otherNick && m.type() == MessageType::privmsg)
            out << m.content();
    }
    return out;
}

void TestBouncerNetwork::replayKeptOnceOverConnectsAndRestart()
{
    // Notifications expected so far. Live mentions raise it, replayed ones must not, so it is 1
    // from the first round to the end.
    int liveMentions = 0;
    for (int round = 1; round <= connects; ++round) {
        // Said while we are away, the first two rounds naming us: the bouncer keeps them.
        QStringList away;
        for (int i = 1; i <= linesBetween; ++i)
            away << QStringLiteral("round %1 line %2%3")
                        .arg(round)
                        .arg(i)
                        .arg(round <= 2 && i == 3 ? u", " + _me : QString());
        _say(away);
        _connectAndCatchUp();
        ChannelPtr channel = _channelHeld();
        // Whole lists are compared, so a lost, doubled or misplaced line fails. In round 2 that is
        // 11 lines: 5 and 1 from round 1, then the 5 just replayed.
        QCOMPARE(_said(channel->messages()), _expected);
        QCOMPARE(channel->unreadCount(), 0);
        QVERIFY(!channel->hasMention());
        // Rounds 1 and 2 have just replayed a line with our nick in it, and it must not have
        // notified.
        QCOMPARE(_notificationServer->calls.size(), liveMentions);

        // Said while we are here: counted, and the first one notifies.
        const QString live =
            QStringLiteral("live %1%2").arg(round).arg(round == 1 ? u", " + _me : QString());
        liveMentions += round == 1 ? 1 : 0;
        _say({live});
        QTRY_VERIFY_WITH_TIMEOUT(_said(channel->messages()).endsWith(live), netTimeout);
        QCOMPARE(_said(channel->messages()), _expected);
        // Exactly 1 in later rounds too, because the end of the round before marked the channel as
        // read.
        QCOMPARE(channel->unreadCount(), 1);
        QCOMPARE(channel->hasMention(), round == 1);
        QTRY_COMPARE_WITH_TIMEOUT(_notificationServer->calls.size(), liveMentions, netTimeout);
        // The store may lag behind the screen, so it is asked again until it holds the same list.
        QTRY_COMPARE_WITH_TIMEOUT(
            _said(QCoro::waitFor(_db->getRecentMessages(_serverId, _channel))), _expected,
            netTimeout);

        // Read, then gone: the next connect starts with nothing unread.
        QCoro::waitFor(_provider->setActiveConversation(_serverId, _channel));
        // Reading is over: with the channel still active, the next live line might not count as
        // unread.
        _provider->clearActiveConversation(_serverId, _channel);
        QCoro::waitFor(_provider->disconnect(_serverId));
    }

    // A restart reads the history back in the order it was shown, then the replay once more.
    _stopProvider();
    {
        // Opened while no provider runs, and closed by the end of this block before _startProvider
        // opens the file again.
        MessageDatabase stored(_dir.filePath("messages.db"));
        QCOMPARE(_said(QCoro::waitFor(stored.getRecentMessages(_serverId, _channel))), _expected);
    }
    _startProvider();
    // The provider is up but not yet connected, so this line can reach it through the bouncer's
    // replay alone.
    _say({QStringLiteral("after the restart")});
    _connectAndCatchUp();
    // 24 lines from the store and 1 from the replay, with nothing shown twice where the two meet.
    QCOMPARE(_said(_channelHeld()->messages()), _expected);
    QCOMPARE(_channelHeld()->unreadCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(_said(QCoro::waitFor(_db->getRecentMessages(_serverId, _channel))),
                              _expected, netTimeout);
    QCOMPARE(_notificationServer->calls.size(), liveMentions);
}

QTEST_GUILESS_MAIN(TestBouncerNetwork)
#include "tst_bouncer_network.moc"
