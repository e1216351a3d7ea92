/*
 * Runs an IrcProvider against servers inside the test process, which answer a registration with
 * prepared lines, and checks what is shown, stored, sent and notified. Before each test, init()
 * builds fresh stores in a temporary directory; _makeProvider() lends them to the provider by raw
 * pointer, so the provider has to be gone before cleanup() frees them. Most tests listen first,
 * wait until the provider is initialized, add the server and connect, then wait for a visible
 * effect of the script. Where something must not happen, they wait a little longer and check
 * again.
 */
#include "fast_server.h"
#include "platform/credential_store.h"
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/irc_provider.h"
#include "recording_notification_server.h"
#include "services/message_database.h"
#include "services/notification_service.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

// The connection manager against scripted servers, for sequences a real network will not
// produce on demand: an instant registration, a bouncer's replay, server notices.
class TestIrcProviderScripted : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();
    void savedChannelsJoinedOnInstantRegistration();
    void serverNoticesNotifyNobody();
    void failedNotificationStillAnnouncesTheLine();
    void conversationOnScreenStaysReadAfterConnect();
    void servicesPasswordNeverStored();
    void bouncerReplayKeptOnce();
    void partConfirmedAfterLeaveNotifies();
    void lineBeforePartConfirmedKeepsTheChannelLeft();
    void oddServerClocks_data();
    void oddServerClocks();
    void queuedLinesStoredOnceWhenWritten_data();
    void queuedLinesStoredOnceWhenWritten();
    void queryCaughtUpOnceEachConnect();

private:
    std::unique_ptr<IrcProvider> _makeProvider();
    ServerConfig::Fields _server(const QString &id, const ScriptedServer &server);
    QStringList _stored(const QString &serverId, const QString &target);

    // Holds the preferences and database files, so it has to outlive the stores that use them.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    std::unique_ptr<CredentialStore> _credentials;
    std::unique_ptr<MessageDatabase> _db;
    std::unique_ptr<NotificationService> _notifications;
    std::unique_ptr<RecordingNotificationServer> _notificationServer;
    // The debug log lines since init(), for tests that look for a message or for the absence of a
    // secret.
    QStringList _log;
    DebugLog::Handler _previousLog;
};

void TestIrcProviderScripted::init()
{
    _log.clear();
    // The handler captures this object, so cleanup() has to put the previous one back.
    _previousLog = DebugLog::setHandler([this](const QString &line) { _log << line; });
    _notificationServer = std::make_unique<RecordingNotificationServer>();
    QVERIFY(_notificationServer->start());
    _dir = std::make_unique<QTemporaryDir>();
    _prefs = std::make_unique<PreferencesStore>(_dir->filePath("prefs.json"));
    // The random part gives each test a name of its own, so entries left by one run are not met by
    // another.
    _credentials =
        std::make_unique<CredentialStore>(u"ParloTest-" + QUuid::createUuid().toString());
    _db = std::make_unique<MessageDatabase>(_dir->filePath("messages.db"));
    _notifications = std::make_unique<NotificationService>();
}

void TestIrcProviderScripted::cleanup()
{
    // A provider that went while connected leaves its sockets' close to the event loop.
    QTest::qWait(1);
    // The stores go before the directory with their files, and the log handler last, so that lines
    // logged during the teardown still have somewhere to go.
    _notifications.reset();
    _db.reset();
    _credentials.reset();
    _prefs.reset();
    _dir.reset();
    _notificationServer.reset();
    DebugLog::setHandler(_previousLog);
}

// The provider may still be initializing when this returns. A caller that adds a server first
// waits for isInitialized().
std::unique_ptr<IrcProvider> TestIrcProviderScripted::_makeProvider()
{
    auto provider = std::make_unique<IrcProvider>(_prefs.get(), _credentials.get(), _db.get(),
                                                  _notifications.get());
    provider->updateSettings(AppSettings());
    return provider;
}

// Fields for a plain connection to the given server, which has to be listening already because its
// port is read here. With reconnecting off, a lost connection stays lost until the test connects
// again. The nickname is the "me" that the scripts address.
ServerConfig::Fields TestIrcProviderScripted::_server(const QString &id,
                                                      const ScriptedServer &server)
{
    ServerConfig::Fields f;
    f.id = id;
    f.name = u"Server " + id;
    f.host = QStringLiteral("127.0.0.1");
    f.port = server.port();
    f.useSsl = false;
    f.nickname = QStringLiteral("me");
    f.autoReconnect = false;
    return f;
}

// The stored rows as "sender: content", in the order the database returns them. It blocks on the
// query but keeps the event loop running, so other work of the provider may go on meanwhile.
QStringList TestIrcProviderScripted::_stored(const QString &serverId, const QString &target)
{
    QStringList out;
    for (const ChatMessage &m : QCoro::waitFor(_db->getRecentMessages(serverId, target)))
        out << m.sender() + u": " + m.content();
    return out;
}

// Qt Test runs the function of the same name without "_data" once for each row, with init() and
// cleanup() around each. The rows cross the two kinds of target with the two ways a session can
// end.
void TestIrcProviderScripted::queuedLinesStoredOnceWhenWritten_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("userDisconnects");
    QTest::newRow("query, connection lost") << "bob" << false;
    QTest::newRow("channel, connection lost") << "#chan" << false;
    QTest::newRow("query, Disconnect") << "bob" << true;
    QTest::newRow("channel, Disconnect") << "#chan" << true;
}

// Slows the sending down so that lines stay queued, and follows them to one of two ends: written,
// or given up with the connection. A line is shown at once but stored only when it has been
// written, so the database never claims that an unsent line went out.
void TestIrcProviderScripted::queuedLinesStoredOnceWhenWritten()
{
    QFETCH(QString, target);
    QFETCH(bool, userDisconnects);
    FastServer server([](int) {
        return QStringList{":me!u@h JOIN #chan", ":srv 353 me = #chan :me bob",
                           ":srv 366 me #chan :End"};
    });
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->connect("A"));
    // The channel appears once the scripted JOIN has been handled; only then is the connection
    // settled enough to change its pacing.
    QTRY_COMPARE(provider->getChannels("A").size(), 1);
    IrcConnection *connection = provider->connection("A");
    // With a burst of one, the first line leaves at once and the next has to wait for the
    // interval, which is far longer than the test.
    connection->setSendBurst(1);
    connection->setSendInterval(600'000);
    // Asks the provider anew on each call, so the QTRY checks see lines change from pending to
    // sent.
    const auto shown = [&] {
        QStringList out;
        for (const ChatMessage &m : provider->getMessages("A", target))
            out << m.content() + (m.isPending() ? " (sending)" : "");
        return out;
    };

    provider->sendMessage("A", target, "one\ntwo\nthree");
    QTRY_COMPARE(shown(), (QStringList{"one", "two (sending)", "three (sending)"}));
    // Counting sends nothing: none of these four lines turns up in the lists compared below.
    QCOMPARE(provider->outgoingLineCount("A", target, "a\nb\nc\nd"), 4);
    QTRY_COMPARE(_stored("A", target), QStringList{"me: one"});

    // The short interval drains the queue. The two waiting lines lose their mark and are stored
    // after "one", in the order typed.
    connection->setSendInterval(1);
    QVERIFY(server.waitForLine("PRIVMSG " + target + " :three"));
    QTRY_COMPARE(shown(), (QStringList{"one", "two", "three"}));
    QTRY_COMPARE(_stored("A", target), (QStringList{"me: one", "me: two", "me: three"}));

    // The order of these calls matters: "four" has to leave before the long interval returns, and
    // "five" and "six" have to be queued after it, so that exactly two lines are unsent when the
    // connection ends.
    connection->setSendInterval(0);
    provider->sendMessage("A", target, "four");
    connection->setSendInterval(600'000);
    provider->sendMessage("A", target, "five\nsix");
    QTRY_COMPARE(shown(),
                 (QStringList{"one", "two", "three", "four", "five (sending)", "six (sending)"}));
    if (userDisconnects) {
        QCoro::waitFor(provider->disconnect("A"));
        // The session is gone with its conversations; the store keeps what was sent.
        QCOMPARE(shown(), QStringList());
    } else {
        // After a lost connection the conversation stays, and a single line with the count takes
        // the place of the two pending ones.
        server.closeClient();
        QTRY_COMPARE(shown(), (QStringList{"one", "two", "three", "four", "2 lines not sent"}));
    }
    // Both endings leave the same five rows. The line about the unsent ones has "*" as its sender,
    // and the text of "five" and "six" is not stored.
    QTRY_COMPARE(
        _stored("A", target),
        (QStringList{"me: one", "me: two", "me: three", "me: four", "*: 2 lines not sent"}));
    // Time for a late second write, which would show up as a sixth row.
    QTest::qWait(50);
    QCOMPARE(_stored("A", target).size(), 5);
    // The line about them is no message from anyone: it raises no notification.
    QCOMPARE(_notificationServer->calls.size(), 0);
}

// Starts from saved settings alone: the test never calls connect(), so each JOIN has to come from
// autoConnect and the saved channel lists.
void TestIrcProviderScripted::savedChannelsJoinedOnInstantRegistration()
{
    // The first server registers while the second one's secrets are still being read.
    FastServer a;
    FastServer b;
    QVERIFY(a.listen());
    QVERIFY(b.listen());
    ServerConfig::Fields fa = _server("A", a);
    fa.autoConnect = true;
    ServerConfig::Fields fb = _server("B", b);
    fb.autoConnect = true;
    const QString servers = u"[" + QString::fromUtf8(ServerConfig(fa).toJson().toJsonText()) +
        u"," + QString::fromUtf8(ServerConfig(fb).toJson().toJsonText()) + u"]";
    // The settings are in place before the provider exists, because it takes its servers and
    // channels from them as it starts.
    QCoro::waitFor(_prefs->load());
    QVERIFY(QCoro::waitFor(_prefs->setString("servers", servers)));
    QVERIFY(
        QCoro::waitFor(_prefs->setString("joinedChannels", R"({"A":["#a1","#a2"],"B":["#b1"]})")));

    auto provider = _makeProvider();
    // Each server has to get its own channels. If A registered before its list was known, these
    // waits would time out.
    QVERIFY(a.waitForLine("JOIN #a1"));
    QVERIFY(a.waitForLine("JOIN #a2"));
    QVERIFY(b.waitForLine("JOIN #b1"));
}

void TestIrcProviderScripted::serverNoticesNotifyNobody()
{
    // Four origins: a server with a prefix, a line with no prefix, a numeric reply and a user.
    // Only the last may raise a notification.
    FastServer server([](int) {
        return QStringList{":irc.example.net NOTICE me :*** Looking up your hostname",
                           "NOTICE me :*** No prefix at all",
                           ":irc.example.net 372 me :- the message of the day",
                           ":bob!b@h NOTICE me :a notice from bob"};
    });
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->connect("A"));
    // A notice from a user is filed under its target, here "me", whereas private messages from bob
    // go under "bob" in the other tests.
    QTRY_COMPARE(provider->getMessages("A", "me").size(), 1);
    // The server's lines are its own conversation's, stored and shown all the same.
    QTRY_VERIFY(_stored("A", "*").contains("irc.example.net: - the message of the day"));
    const QStringList stored = _stored("A", "*");
    QVERIFY2(stored.contains("irc.example.net: *** Looking up your hostname"),
             qPrintable(stored.join(u'\n')));
    // Without a prefix there is no sender to take from the line, so "Server" stands in.
    QVERIFY(stored.contains("Server: *** No prefix at all"));
    QCOMPARE(_stored("A", "me"), QStringList{"bob: a notice from bob"});
    // Only what is addressed to the user counts as unread there: the notices, not the MOTD.
    QCOMPARE(provider->unreadCount("A", "*"), 2);
    QTRY_COMPARE(_notificationServer->calls.size(), 1);
    // The first notification may be followed by others; the pause gives a wrong one time to arrive
    // before the second count.
    QTest::qWait(50);
    QCOMPARE(_notificationServer->calls.size(), 1);
    QCOMPARE(_notificationServer->calls[0].body, "a notice from bob");

    // Text typed there has nobody to go to: an error line, nothing on the wire.
    server.clearReceived();
    provider->sendMessage("A", "*", "hello?");
    // The emptiness check comes first because last() must not be called on an empty list.
    QTRY_VERIFY(!provider->getMessages("A", "*").isEmpty() &&
                provider->getMessages("A", "*").last().type() == MessageType::error);
    // Sent after "hello?" on the same connection, so once MOTD has arrived, a "hello?" on the wire
    // would have been received before it.
    provider->sendMessage("A", "*", "/motd");
    QVERIFY(server.waitForReceived(
        [](const QStringList &lines) { return lines.contains("MOTD", Qt::CaseInsensitive); }));
    QVERIFY(!server.received().join(u'\n').contains("hello?"));
}

void TestIrcProviderScripted::failedNotificationStillAnnouncesTheLine()
{
    // No notification server on the bus: every notification fails.
    _notificationServer.reset();
    FastServer server;
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->connect("A"));
    // Stays true once any change signal came while the line was there to read. Checking the
    // messages alone would not show that anyone was told of them.
    bool announcedWithLine = false;
    QObject::connect(provider.get(), &IrcProvider::changed, this, [&] {
        announcedWithLine = announcedWithLine || !provider->getMessages("A", "bob").isEmpty();
    });
    // Sent only after the signal is connected, since an earlier announcement would be missed.
    server.sendLine(":bob!b@h PRIVMSG me :are you there?");
    QTRY_VERIFY(_log.join(u'\n').contains("Failed to show a notification"));
    QTRY_VERIFY(announcedWithLine);
}

// The scripted line names the user, so it would count as unread, as a mention and as worth a
// notification if the conversation were not on screen. The conversation is made active once,
// before the first connect, and has to stay so through the second.
void TestIrcProviderScripted::conversationOnScreenStaysReadAfterConnect()
{
    // The round number in the text tells the second session's line from the first one's, which may
    // still be among the messages.
    FastServer server([](int registration) {
        return QStringList{
            ":me!u@h JOIN #chan", ":bnc 353 me = #chan :me bob", ":bnc 366 me #chan :End",
            ":bob!b@h PRIVMSG #chan :hey me, round " + QString::number(registration)};
    });
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->setActiveConversation("A", "#chan"));
    for (int round = 1; round <= 2; ++round) {
        // A second Connect replaces the session.
        QCoro::waitFor(provider->connect("A"));
        const auto arrived = [&] {
            const QList<ChatMessage> messages = provider->getMessages("A", "#chan");
            return !messages.isEmpty() &&
                messages.last().content().endsWith(QString::number(round));
        };
        QTRY_VERIFY(arrived());
        // Fetched in each round, because a channel kept from the first round would belong to the
        // replaced session.
        const ChannelPtr channel = provider->getChannels("A").value(0);
        QVERIFY(channel);
        QCOMPARE(channel->unreadCount(), 0);
        QVERIFY(!channel->hasMention());
    }
    QTest::qWait(50);
    QCOMPARE(_notificationServer->calls.size(), 0);
}

// Sends passwords to services in three forms and checks that they reach the server unchanged while
// the copies shown, stored and logged are masked. The masked copy keeps the command in capitals
// and replaces all that follows: "identify hunter4-secret" becomes "IDENTIFY ****", and the
// address after REGISTER goes as well.
void TestIrcProviderScripted::servicesPasswordNeverStored()
{
    FastServer server;
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->connect("A"));
    QTRY_VERIFY(provider->isConnected("A"));

    provider->sendMessage("A", "#chan", "/msg NickServ IDENTIFY hunter2-secret");
    provider->sendMessage("A", "#chan", "/msg NickServ REGISTER hunter3-secret me@example.org");
    // Typed as plain text in the service's own conversation and in small letters, so masking has
    // to work without /msg and whatever the case.
    provider->sendMessage("A", "ChanServ", "identify hunter4-secret");
    // The wire has them as typed.
    QVERIFY(server.waitForLine("PRIVMSG NickServ :IDENTIFY hunter2-secret"));
    QVERIFY(server.waitForLine("PRIVMSG NickServ :REGISTER hunter3-secret me@example.org"));
    QVERIFY(server.waitForLine("PRIVMSG ChanServ :identify hunter4-secret"));
    QTRY_COMPARE(provider->getMessages("A", "NickServ").size(), 2);
    QCOMPARE(provider->getMessages("A", "NickServ").first().content(), "IDENTIFY ****");
    QCOMPARE(_stored("A", "NickServ"), (QStringList{"me: IDENTIFY ****", "me: REGISTER ****"}));
    QCOMPARE(_stored("A", "ChanServ"), QStringList{"me: IDENTIFY ****"});

    // The raw bytes are searched as well, since a query shows only the current rows. SQLite may
    // hold recent writes in the "-wal" file alone, so both are read; one that does not open is
    // passed over.
    QByteArray files;
    for (const QString &suffix : {QString(), QString("-wal")}) {
        QFile file(_db->filePath() + suffix);
        if (file.open(QIODevice::ReadOnly))
            files += file.readAll();
    }
    // With nothing read, the searches below would pass without proving anything.
    QVERIFY(!files.isEmpty());
    for (const char *secret : {"hunter2-secret", "hunter3-secret", "hunter4-secret"}) {
        QVERIFY2(!files.contains(secret), secret);
        QVERIFY2(!_log.join('\n').contains(QLatin1String(secret)), secret);
    }
}

// Connects three times to a server that repeats the same lines each time, and expects one copy of
// each in the store and on screen. The lines differ in what they can be recognised by: two carry a
// msgid, carol's has only its time, sender and text, and the user's own line comes back with a
// msgid that it was not sent with.
void TestIrcProviderScripted::bouncerReplayKeptOnce()
{
    // The bouncer replays its buffer, stamped with the original times, on every connect;
    // a notice from itself marks the end of each replay.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const auto at = [start](qint64 offsetMs) {
        return QDateTime::fromMSecsSinceEpoch(start + offsetMs, Qt::UTC)
            .toString(Qt::ISODateWithMs);
    };
    // Empty during the first registration, so the user's line is replayed only from the second on.
    // The script reads it by reference each time it runs.
    QString ownLineTime;
    FastServer bouncer([&](int registration) {
        QStringList lines{
            ":me!u@h JOIN #r",
            ":bnc 353 me = #r :me bob carol",
            ":bnc 366 me #r :End",
            "@time=" + at(-60000) + ";msgid=a1 :bob!b@h PRIVMSG #r :hello me",
            "@time=" + at(-59000) + " :carol!c@h PRIVMSG #r :no msgid here",
            "@time=" + at(-58000) + ";msgid=a3 :bob!b@h PRIVMSG me :private hi",
        };
        if (!ownLineTime.isEmpty())
            lines << "@time=" + ownLineTime + ";msgid=o1 :me!u@h PRIVMSG #r :my own words";
        lines << ":bnc NOTICE me :replay " + QString::number(registration) + " done";
        return lines;
    });
    QVERIFY(bouncer.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", bouncer))));

    // The notice is the last line of each script and carries the registration's number, so once it
    // is shown, the replay before it has been handled.
    const auto connectAndReplay = [&](int registration) {
        QCoro::waitFor(provider->connect("A"));
        const QString done = "replay " + QString::number(registration) + " done";
        QTRY_VERIFY(!provider->getMessages("A", "*").isEmpty() &&
                    provider->getMessages("A", "*").last().content() == done);
    };
    connectAndReplay(1);
    provider->sendMessage("A", "#r", "my own words");
    // The bouncer stamps it a little after we stored it.
    ownLineTime = FastServer::isoNow();
    // The line has to be on the wire before the next connect replaces the session, or it might be
    // lost with it.
    QVERIFY(bouncer.waitForLine("PRIVMSG #r :my own words"));
    connectAndReplay(2);
    connectAndReplay(3);

    const QStringList channelLines = {"bob: hello me", "carol: no msgid here", "me: my own words"};
    QCOMPARE(_stored("A", "#r"), channelLines);
    QCOMPARE(_stored("A", "bob"), QStringList{"bob: private hi"});
    QStringList shown;
    for (const ChatMessage &m : provider->getMessages("A", "#r"))
        shown << m.sender() + u": " + m.content();
    QCOMPARE(shown, channelLines);
    QCOMPARE(provider->getMessages("A", "bob").size(), 1);
    // "hello me" names the user and "private hi" is addressed to the user, yet their times lie
    // about a minute before the registration, so neither counts as unread or notifies.
    const ChannelPtr channel = provider->getChannels("A").value(0);
    QCOMPARE(channel->unreadCount(), 0);
    QVERIFY(!channel->hasMention());
    QCOMPARE(provider->unreadCount("A", "bob"), 0);
    QCOMPARE(_notificationServer->calls.size(), 0);

    // A line stamped after the registration is live: counted and notified.
    bouncer.sendLine("@time=" + FastServer::isoNow() + " :bob!b@h PRIVMSG #r :live, me");
    QTRY_COMPARE(channel->unreadCount(), 1);
    QVERIFY(channel->hasMention());
    QTRY_COMPARE(_notificationServer->calls.size(), 1);
    // The three replayed lines and the live one.
    QTRY_COMPARE(_stored("A", "#r").size(), 4);
}

// Follows the list of channels through a leave and a kick by recording it at each change signal,
// so that both the number of signals and the state seen at each are checked.
void TestIrcProviderScripted::partConfirmedAfterLeaveNotifies()
{
    FastServer server([](int) {
        return QStringList{":me!u@h JOIN #a", ":srv 366 me #a :End", ":me!u@h JOIN #b",
                           ":srv 366 me #b :End"};
    });
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->connect("A"));
    // Settled: each channel's history is read and announced.
    QTRY_VERIFY(provider->getChannels("A").size() == 2 &&
                provider->getChannels("A").value(0)->messagesLoaded() &&
                provider->getChannels("A").value(1)->messagesLoaded());
    QStringList seen;
    // At each signal the names are read back as a listener would read them: "#a,#b" while both
    // channels are there, an empty string when none is left.
    QObject::connect(provider.get(), &IrcProvider::changed, this, [&] {
        QStringList names;
        for (const ChannelPtr &channel : provider->getChannels("A"))
            names << channel->name();
        seen << names.join(u',');
    });

    // The leave has saved and notified before the server confirms it.
    QCoro::waitFor(provider->leaveChannel("A", "#a"));
    QVERIFY(server.waitForLine("PART #a"));
    // Exactly one signal so far, with #a still listed: leaving alone does not remove the channel,
    // the server's PART does.
    QCOMPARE(seen, QStringList{"#a,#b"});
    server.sendLine(":me!u@h PART #a");
    QTRY_COMPARE(seen.value(seen.size() - 1), "#b");

    // Being kicked is heard of as well.
    server.sendLine(":op!o@h KICK #b me :out");
    // The last entry was "#b", so an empty string here can only come from a new signal and not
    // from value() finding no entry.
    QTRY_COMPARE(seen.value(seen.size() - 1), "");
    QVERIFY(provider->getChannels("A").isEmpty());
}

// The server goes on sending the channel's lines until it has seen the PART: a line in that
// window must not bring the channel back into the set rejoined on the next connect.
void TestIrcProviderScripted::lineBeforePartConfirmedKeepsTheChannelLeft()
{
    // Only the first registration is answered with joins. After the restart the script stays
    // silent, so a JOIN can come only from what the provider saved.
    FastServer server([](int registration) {
        if (registration > 1)
            return QStringList();
        return QStringList{":me!u@h JOIN #a", ":srv 366 me #a :End", ":me!u@h JOIN #b",
                           ":srv 366 me #b :End"};
    });
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->connect("A"));
    QTRY_VERIFY(provider->getChannels("A").size() == 2 &&
                provider->getChannels("A").value(0)->messagesLoaded() &&
                provider->getChannels("A").value(1)->messagesLoaded());
    QCOMPARE(provider->joinedChannels("A"), (QStringList{"#a", "#b"}));

    QCoro::waitFor(provider->leaveChannel("A", "#a"));
    QVERIFY(server.waitForLine("PART #a"));
    // The set to rejoin loses #a as soon as the leave is done, although the channel stays listed
    // until the server confirms it.
    QCOMPARE(provider->joinedChannels("A"), QStringList{"#b"});
    // The line falls between the leave and its confirmation. It is still stored under #a but must
    // not put #a back into the set.
    server.sendLine(":bob!b@h PRIVMSG #a :still here");
    server.sendLine(":me!u@h PART #a");
    QTRY_COMPARE(provider->getChannels("A").size(), 1);
    QTRY_COMPARE(_stored("A", "#a"), QStringList{"bob: still here"});
    QTRY_COMPARE(provider->joinedChannels("A"), QStringList{"#b"});
    // And so after a restart: only #b is joined again.
    QCOMPARE(server.registrations, 1);
    // The old provider goes first and its sockets get a turn of the event loop to close. Clearing
    // the received lines after that leaves only those of the new connection to check.
    provider.reset();
    QTest::qWait(1);
    server.clearReceived();
    // It shares the preferences object with the first provider, so both the server and its
    // channels come from what was saved; addServer() is not called again.
    auto restarted = _makeProvider();
    QTRY_VERIFY(restarted->isInitialized());
    QCoro::waitFor(restarted->connect("A"));
    QVERIFY(server.waitForLine("JOIN #b"));
    QVERIFY(!server.received().contains("JOIN #a"));
}

void TestIrcProviderScripted::oddServerClocks_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<bool>("believed");
    // The empty stamp is replaced by the current time when the line is sent, because the table is
    // built earlier and a time taken here would already be old.
    QTest::newRow("now") << QString() << true;
    QTest::newRow("an hour ahead") << FastServer::isoNow(3'600'000) << false;
    QTest::newRow("1970") << "1970-01-01T00:00:00.000Z" << false;
}

// Sends one line with a right, a future or a very old stamp among correctly stamped ones. A stamp
// that is not believed gives way to the time of arrival, so the line keeps its place on screen, in
// the store and in the order of conversations.
void TestIrcProviderScripted::oddServerClocks()
{
    QFETCH(QString, stamp);
    QFETCH(bool, believed);
    // A server with server-time that answers our PING: after its PONG nothing is a replay.
    ScriptedServer server;
    // Plays the server's side of the handshake line by line, offering server-time alone. The time
    // is taken anew for each line received, so the welcome and the PONG tell the provider the
    // server's present clock.
    QObject::connect(&server, &ScriptedServer::lineReceived, &server, [&](const QString &line) {
        const QString now = u"@time=" + FastServer::isoNow() + u' ';
        if (line == u"CAP LS 302")
            server.sendLine("CAP * LS :server-time");
        else if (line == u"CAP REQ :server-time")
            server.sendLine("CAP * ACK :server-time");
        else if (line == u"CAP END")
            server.write(
                (QStringList{now + ":srv 001 me :Welcome", ":me!u@h JOIN #c", ":srv 366 me #c :End",
                             ":me!u@h JOIN #quiet", ":srv 366 me #quiet :End", ""}
                     .join(u"\r\n"))
                    .toUtf8());
        else if (line.startsWith(u"PING :"))
            server.sendLine(now + ":srv PONG srv :" + line.mid(6));
    });
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    QCoro::waitFor(provider->connect("A"));
    // The provider's question about the server's clock has to be out before the test lines, since
    // their stamps are judged with the help of its answer.
    QVERIFY(server.waitForLine("PING :clock-1"));
    QTRY_VERIFY(provider->getChannels("A").size() == 2 &&
                provider->getChannels("A").value(0)->messagesLoaded() &&
                provider->getChannels("A").value(1)->messagesLoaded());
    const ChannelPtr channel = provider->getChannels("A").value(0);
    const auto sayNow = [&](const QString &target, const QString &text) {
        server.sendLine("@time=" + FastServer::isoNow() + " :bob!b@h PRIVMSG " + target + " :" +
                        text);
    };
    // Spoken before anything in #c, so that #c has to rank above #quiet later on. Placed by a
    // stamp from 1970, its newest line would rank below.
    sayNow("#quiet", "earlier");
    sayNow("#c", "first");
    QTRY_COMPARE(channel->unreadCount(), 1);

    // The times before sending and after arrival bracket the moment at which the line may be
    // shown, whatever its stamp says.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    server.sendLine("@time=" + (believed ? FastServer::isoNow() : stamp) +
                    " :bob!b@h PRIVMSG #c :odd, me");
    // Live however it is stamped: counted, a mention, notified.
    QTRY_COMPARE(channel->unreadCount(), 2);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(channel->hasMention());
    QTRY_COMPARE(_notificationServer->calls.size(), 1);
    const qint64 shownAt = channel->messages().last().timestamp().toMSecsSinceEpoch();
    // Within a second of its arrival: the clocks of test and server are one.
    QVERIFY2(shownAt >= before - 1000 && shownAt <= after + 1000,
             qPrintable(QDateTime::fromMSecsSinceEpoch(shownAt).toString(Qt::ISODateWithMs)));
    // The replaced stamp is logged once, and a believed one not at all.
    QCOMPARE(_log.filter("taken as said when it arrived").size(), believed ? 0 : 1);
    // The channel that spoke last comes first.
    QCOMPARE(provider->allConversations().constFirst().name(), "#c");

    // A third line, stamped correctly, shows whether the odd one kept its place: stored as sent, a
    // stamp an hour ahead would sort after "last", and one from 1970 before "first".
    sayNow("#c", "last");
    QTRY_COMPARE(channel->unreadCount(), 3);
    const QStringList shown = {"bob: first", "bob: odd, me", "bob: last"};
    QTRY_COMPARE(_stored("A", "#c"), shown);
    // After a restart, the order shown live.
    provider.reset();
    _db = std::make_unique<MessageDatabase>(_dir->filePath("messages.db"));
    QCOMPARE(_stored("A", "#c"), shown);
}

// Opens a private conversation several times on each of two connections and checks that its missed
// lines are requested once per connection, starting from the newest stored line.
void TestIrcProviderScripted::queryCaughtUpOnceEachConnect()
{
    // The capabilities are offered only after registration, so the provider has to request them
    // then before it can fetch history.
    FastServer server([](int) {
        return QStringList{"CAP me NEW :batch server-time message-tags draft/chathistory"};
    });
    QVERIFY(server.listen());
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QCoro::waitFor(provider->addServer(ServerConfig(_server("A", server))));
    const QString stamp = "2020-01-01T00:00:01.000Z";
    // Gives the conversation one stored line before the first connect, from which the catch-up can
    // start.
    QCoro::waitFor(_db->insertMessage(ChatMessage("s1", "A", "bob", "bob", "stored before",
                                                  QDateTime::fromString(stamp, Qt::ISODateWithMs),
                                                  MessageType::privmsg)));
    // Connects, agrees on the capabilities and opens bob's conversation twice with another in
    // between. The received lines are cleared first, so later counts cover this connection alone.
    const auto connectAndOpen = [&] {
        server.clearReceived();
        QCoro::waitFor(provider->connect("A"));
        QVERIFY(server.waitForLine("CAP REQ :server-time message-tags batch draft/chathistory"));
        server.sendLine("CAP me ACK :server-time message-tags batch draft/chathistory");
        // The ACK takes effect only when it has been read. Opening the conversation before that
        // would find history not yet available.
        QTRY_VERIFY(provider->client("A") && provider->client("A")->canFetchHistory());
        QCoro::waitFor(provider->setActiveConversation("A", "bob"));
        QCoro::waitFor(provider->setActiveConversation("A", "*"));
        QCoro::waitFor(provider->setActiveConversation("A", "bob"));
        // Not on screen when the lines come: they would count unread if they could.
        QCoro::waitFor(provider->setActiveConversation("A", "*"));
    };
    connectAndOpen();
    // The stored line has no msgid: its time tells where the catch-up starts.
    QVERIFY(server.waitForLine("CHATHISTORY LATEST bob timestamp=" + stamp + " 100"));
    // The reply comes as a batch under the reference h, with one line a second newer than the
    // stored one. It is added after that line without counting as unread, although the
    // conversation is not on screen.
    server.sendLine(":srv BATCH +h chathistory bob");
    server.sendLine("@batch=h;time=2020-01-01T00:00:02.000Z;msgid=b2 :bob!b@h PRIVMSG me :missed");
    server.sendLine(":srv BATCH -h");
    QTRY_COMPARE(_stored("A", "bob"), (QStringList{"bob: stored before", "bob: missed"}));
    QCOMPARE(provider->unreadCount("A", "bob"), 0);
    QCOMPARE(_notificationServer->calls.size(), 0);
    // Opened again on the same connection: asked once. After a reconnect: again, from the
    // newest line, by its msgid.
    QCOMPARE(server.received().filter("CHATHISTORY").size(), 1);
    QCoro::waitFor(provider->disconnect("A"));
    // The newest stored line is now the fetched one, so its msgid b2 takes the place of the
    // timestamp in the request.
    connectAndOpen();
    QVERIFY(server.waitForLine("CHATHISTORY LATEST bob msgid=b2 100"));
    QCOMPARE(server.received().filter("CHATHISTORY").size(), 1);
}

// A main without a GUI still runs the event loop that the sockets and waits need. The moc output
// is included below because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestIrcProviderScripted)
#include "tst_irc_provider_scripted.moc"
