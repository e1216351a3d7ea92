/*
 * Drives an IrcProvider against the loopback test network with real preference, credential,
 * message and notification stores, and judges it by three things: its own getters, what the stores
 * hold, and the lines the debug log says went out. init() gives a test fresh stores, a fresh log
 * and a recording notification server, and cleanup() takes them down. The tests then create a
 * provider, wait until it is initialized, and often put a RawIrcClient on the other side to talk
 * to it. The slash-command tests differ: their data rows share one session kept in the _slash
 * members, and slashCommandsReachOtherClient() finishes and tears down what those rows began, so
 * it has to run after them.
 */
#include "platform/credential_store.h"
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "recording_notification_server.h"
#include "services/message_database.h"
#include "services/notification_service.h"
#include "testnet.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

namespace {
// Milliseconds allowed for one sign-on. Steps that may go through more than one, such as
// overlapping connects or a reconnect after a kill, wait a multiple of it.
constexpr int registrationTimeout = 8000;
// The control character that frames a CTCP message. It is a separate string because in a literal
// the escape \x01 directly before ACTION would also take in A and C as hex digits.
const QString ctcp(QChar(1));
} // namespace

// The connection manager against the real loopback network, with the real stores.
class TestIrcProvider : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startUpFromStoredPreferences();
    void twoServersConnectDisconnectReconnect();
    void certificateFileMissingAtConnect();
    void joinsAndIdentifyAfterRegistrationAndAfterKill();
    void messagesQueriesAndNotifications();
    void slashCommands_data();
    void slashCommands();
    // Qt Test runs the slots in the order declared here, so this one must stay behind
    // slashCommands(), whose session and sent lines it examines.
    void slashCommandsReachOtherClient();
    void conversationsAcrossServers();

private:
    // One set of stores for one provider. IrcProvider receives plain pointers to them, so a set
    // has to outlive the provider built on it. Every member is an owning pointer, which lets a
    // whole set be moved aside, as slashCommands() does.
    struct Stores
    {
        std::unique_ptr<QTemporaryDir> dir;
        std::unique_ptr<PreferencesStore> prefs;
        std::unique_ptr<CredentialStore> credentials;
        std::unique_ptr<MessageDatabase> db;
        std::unique_ptr<NotificationService> notifications;
    };

    void _makeStores();
    std::unique_ptr<IrcProvider> _makeProvider();
    ServerConfig _server(const QString &id, const QString &nick, bool tls = false,
                         QStringList autoJoin = {});
    // Unique within the run because the counter is not reset between tests: with _serial at 7,
    // _nick("nt") gives nt7 and leaves _serial at 8. This keeps a nick still held by an earlier
    // session from colliding with a new one.
    QString _nick(const QString &base) { return base + QString::number(_serial++); }
    // The from argument is an index into _log, not into the filtered result. Tests take
    // _log.size() as a mark before an action and pass it here to see what that action sent.
    QStringList _sent(qsizetype from = 0) const;
    static bool _await(QCoro::Task<> task);

    TestNet _net;
    Stores _stores;
    // Filled by the handler that init() installs and emptied there too, so a mark taken in one
    // test or data row means nothing in the next.
    QStringList _log;
    // The handler that was in place before init(). It has to be put back, since the one installed
    // for the test captures this object.
    DebugLog::Handler _previousLog;
    std::unique_ptr<RecordingNotificationServer> _notificationServer;
    int _serial = 0;

    // One provider and one other user shared by the slash-command rows.
    std::unique_ptr<IrcProvider> _slashProvider;
    std::unique_ptr<RawIrcClient> _slashOther;
    // Kept apart from _stores because cleanup() empties that one after each data row, while the
    // shared provider goes on using its own set.
    Stores _slashStores;
};

// Without the network description nothing here can run: a failure in this slot makes Qt Test skip
// the test functions. The test CA is what the sessions on the TLS port depend on.
void TestIrcProvider::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    auto net = TestNet::load(&error);
    QVERIFY2(net, qPrintable(error));
    _net = *net;
    TestNet::trustTestCa(_net);
}

// Qt Test calls this before each test function and also before each data row, so the slash-command
// rows get new stores and an empty log as well, even though their provider lives on.
void TestIrcProvider::init()
{
    _log.clear();
    _previousLog = DebugLog::setHandler([this](const QString &line) { _log << line; });
    _notificationServer = std::make_unique<RecordingNotificationServer>();
    // The recording server is running before _makeStores() creates the NotificationService, so the
    // service finds it from the start.
    QVERIFY(_notificationServer->start());
    _makeStores();
}

void TestIrcProvider::cleanup()
{
    _notificationServer.reset();
    _stores = {};
    // Restored last, so lines logged while the stores are being destroyed still reach _log rather
    // than the earlier handler.
    DebugLog::setHandler(_previousLog);
}

void TestIrcProvider::_makeStores()
{
    _stores.dir = std::make_unique<QTemporaryDir>();
    _stores.prefs = std::make_unique<PreferencesStore>(_stores.dir->filePath("prefs.json"));
    // The random part keeps secrets written by this run under a name that no other run or real
    // profile uses.
    _stores.credentials =
        std::make_unique<CredentialStore>(u"ParloTest-" + QUuid::createUuid().toString());
    _stores.db = std::make_unique<MessageDatabase>(_stores.dir->filePath("messages.db"));
    _stores.notifications = std::make_unique<NotificationService>();
}

// Returns before start-up has finished, so callers wait for isInitialized() before they use it.
// What the provider is to load must already be in _stores when this is called.
std::unique_ptr<IrcProvider> TestIrcProvider::_makeProvider()
{
    auto provider = std::make_unique<IrcProvider>(_stores.prefs.get(), _stores.credentials.get(),
                                                  _stores.db.get(), _stores.notifications.get());
    provider->updateSettings(AppSettings());
    return provider;
}

// Only builds the record; the caller still has to add it to a provider. The tls flag chooses host
// name, port and useSsl together, as the two listeners differ in all three.
ServerConfig TestIrcProvider::_server(const QString &id, const QString &nick, bool tls,
                                      QStringList autoJoin)
{
    ServerConfig::Fields f;
    f.id = id;
    f.name = u"Server " + id;
    f.host = tls ? _net.tlsHostName : _net.host;
    f.port = tls ? _net.tlsPort : _net.plainPort;
    f.useSsl = tls;
    f.nickname = nick;
    f.autoJoinChannels = std::move(autoJoin);
    // The kill test relies on this: it drops the connection from the server's side and expects the
    // session to return without another connect().
    f.autoReconnect = true;
    return ServerConfig(f);
}

// Lines written to the wire, from the debug log, without the labels that tie replies to them.
QStringList TestIrcProvider::_sent(qsizetype from) const
{
    // Matches a label that is the sole tag: "@label=7 JOIN #a" becomes "JOIN #a". With a second
    // tag a semicolon follows the value, the pattern does not match, and the line stays whole.
    static const QRegularExpression label("^@label=[^ ;]+ ");
    QStringList out;
    for (qsizetype i = from; i < _log.size(); ++i) {
        if (_log[i].startsWith(">>> "))
            out << _log[i].mid(4).remove(label);
    }
    return out;
}

// Runs the event loop until the task is done. The fixed true lets the wait stand inside QVERIFY;
// it says that the task finished, not that it achieved anything.
bool TestIrcProvider::_await(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
    return true;
}

void TestIrcProvider::startUpFromStoredPreferences()
{
    const QString nickA = _nick("su");
    const TestNet::Account alice = _net.account("alice");
    ServerConfig::Fields a = _server("A", nickA).fields();
    a.autoConnect = true;
    // The record carries the account name without its password. That goes into the credential
    // store below under A and saslPassword, so finding it in the loaded config shows the two were
    // joined at start-up.
    a.saslUsername = alice.name;
    ServerConfig::Fields b = _server("B", _nick("su")).fields();
    b.autoConnect = false;
    // Four array entries of which two can be read: A, an object whose id is a number, a plain
    // string, and B. That gives the two logged failures and the two loaded servers checked below.
    const QString servers = u"[" + QString::fromUtf8(ServerConfig(a).toJson().toJsonText()) +
        u",{\"id\":5},\"not an object\"," +
        QString::fromUtf8(ServerConfig(b).toJson().toJsonText()) + u"]";
    QCoro::waitFor(_stores.prefs->load());
    QVERIFY(QCoro::waitFor(_stores.prefs->setString("servers", servers)));
    // B's value is a number where a list belongs. It should cost one log line, leave A's channel
    // usable and still be 7 after the next save.
    QVERIFY(
        QCoro::waitFor(_stores.prefs->setString("joinedChannels", R"({"A":["#su-one"],"B":7})")));
    QVERIFY(QCoro::waitFor(_stores.credentials->write("A", "saslPassword", alice.password)));
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    // The same partner is stored as bob and then as Bob, one second apart. Asking for BOB later
    // must return both as one conversation, in time order.
    for (int i = 0; i < 2; ++i) {
        QCoro::waitFor(_stores.db->insertMessage(
            ChatMessage(u"su-q" + QString::number(i), "A", i ? "Bob" : "bob", "Bob",
                        u"stored " + QString::number(i), t0.addSecs(i), MessageType::privmsg)));
    }

    auto provider = _makeProvider();
    QTRY_VERIFY_WITH_TIMEOUT(provider->isInitialized(), 5000);
    QCOMPARE(_log.filter("Failed to load servers: ").size(), 2);
    QCOMPARE(_log.filter("Failed to load joined channels: ").size(), 1);
    const QList<ServerConfig> loaded = provider->servers();
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(loaded[0].id(), "A");
    QCOMPARE(loaded[1].id(), "B");
    QCOMPARE(loaded[0].saslPassword(), alice.password);

    // A connects by itself, logs in with the secret from the keyring, joins its saved channel.
    QTRY_VERIFY_WITH_TIMEOUT(provider->isConnected("A"), registrationTimeout);
    // With autoConnect off there is no connection object at all, not merely one that is idle.
    QVERIFY(!provider->connection("B"));
    QTRY_VERIFY(_sent().contains("JOIN #su-one"));
    // The debug log masks secrets, so the stars are what the test can look for; the line shows
    // that a SASL answer went out.
    QVERIFY(_sent().contains("AUTHENTICATE ****"));
    // The server's answer to the join is in before the leave below, or it would join again.
    QTRY_VERIFY_WITH_TIMEOUT(!provider->getChannels("A").isEmpty(), registrationTimeout);

    // Query history came back from the database, whatever the case of the stored target.
    const QList<ChatMessage> history = provider->getMessages("A", "BOB");
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.last().content(), "stored 1");

    // Saving keeps the unreadable entries and keeps secrets out of the file.
    ServerConfig::Fields c = _server("C", _nick("su")).fields();
    c.password = QStringLiteral("c-server-secret");
    // Adding C and then leaving the channel make the provider write both preference entries again,
    // and the file read below must show the result of the two.
    QVERIFY(_await(provider->addServer(ServerConfig(c))));
    QVERIFY(_await(provider->leaveChannel("A", "#su-one")));
    QFile file(_stores.prefs->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // Decoded twice: the preferences file is a JSON object whose values here are strings that hold
    // JSON text of their own.
    const QJsonObject top = QJsonDocument::fromJson(stored).object();
    const QJsonArray savedServers =
        QJsonDocument::fromJson(top.value("servers").toString().toUtf8()).array();
    // A, B and C plus the two entries that could not be read. C is expected at index 2 rather than
    // at the end, so a new server does not land behind the entries kept as they were.
    QCOMPARE(savedServers.size(), 5);
    QCOMPARE(savedServers[2].toObject().value("id").toString(), "C");
    QVERIFY(savedServers.contains(QJsonObject{{"id", 5}}));
    QVERIFY(savedServers.contains(QJsonValue("not an object")));
    // Searched in the raw bytes of the whole file, so a secret would be found under whatever key
    // it was written.
    QVERIFY(!stored.contains("c-server-secret"));
    QVERIFY(!stored.contains(alice.password.toUtf8()));
    QCOMPARE(QCoro::waitFor(_stores.credentials->read("C", "password")),
             std::optional<QString>("c-server-secret"));
    const QJsonObject joined =
        QJsonDocument::fromJson(top.value("joinedChannels").toString().toUtf8()).object();
    // The last channel is gone but the key stays with an empty list, next to B's untouched 7.
    QCOMPARE(joined.value("A").toArray(), QJsonArray());
    QCOMPARE(joined.value("B"), QJsonValue(7));

    // Removing a server drops its record and secrets, not its joins or its history.
    QVERIFY(_await(provider->removeServer("A")));
    QVERIFY(!provider->connection("A"));
    QCOMPARE(provider->servers().size(), 2);
    QCOMPARE(QCoro::waitFor(_stores.credentials->read("A", "saslPassword")), std::nullopt);
    QVERIFY(QJsonDocument::fromJson(_stores.prefs->getString("joinedChannels")->toUtf8())
                .object()
                .contains("A"));
    // The quotes belong to the search: the id appears as "A" in the text, whereas a display name
    // such as "Server A" has no quote directly before the letter.
    QVERIFY(!_stores.prefs->getString("servers")->contains("\"A\""));
    QCOMPARE(QCoro::waitFor(_stores.db->getRecentMessages("A", "bob")).size(), 2);
}

// The path is what is saved; a file gone by the time of connecting stops the connection
// before anything goes out, and says why.
void TestIrcProvider::certificateFileMissingAtConnect()
{
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    ServerConfig::Fields f = _server("K", _nick("ck"), true).fields();
    // Just a name; no such file is created. The serial number in it keeps it distinct within the
    // run.
    const QString path = QDir::temp().filePath(u"parlo-gone-" + _nick("cert") + u".pem");
    f.clientCertificate = path;
    QVERIFY(_await(provider->addServer(ServerConfig(f))));
    QVERIFY(_stores.prefs->getString("servers")->contains(u"\"clientCertificate\":\"" + path));

    const qsizetype logged = _log.size();
    QVERIFY(_await(provider->connect("K")));
    // The connection object exists although nothing was opened. Its config shows which path was
    // used, and its state is what the interface would report.
    QVERIFY(provider->connection("K"));
    QCOMPARE(provider->connection("K")->config().clientCertificatePath, path);
    QCOMPARE(provider->getConnectionState("K"), IrcConnectionState::disconnected);
    QTRY_VERIFY(
        !_log.filter("Connection error for K: Not connecting: the client certificate").isEmpty());
    // Compared after the error has turned up in the log, so a line sent on the way to that error
    // would be seen as well.
    QCOMPARE(_sent(logged), QStringList());
}

void TestIrcProvider::twoServersConnectDisconnectReconnect()
{
    const QString nickP = _nick("ts");
    const QString nickT = _nick("ts");
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QVERIFY(_await(provider->addServer(_server("P", nickP))));
    QVERIFY(_await(provider->addServer(_server("T", nickT, true))));
    QSignalSpy changed(provider.get(), &IrcProvider::changed);

    // Neither task is awaited, so the two sign-ons overlap instead of following one another.
    provider->connect("P");
    provider->connect("T");
    QTRY_VERIFY_WITH_TIMEOUT(provider->isConnected("P") && provider->isConnected("T"),
                             registrationTimeout);
    QVERIFY(!changed.isEmpty());

    QVERIFY(_await(provider->disconnect("P")));
    QVERIFY(!provider->connection("P"));
    QVERIFY(!provider->client("P"));
    // With the connection object gone, the state of this id still reads as disconnected, so
    // callers need no check for a missing connection first.
    QCOMPARE(provider->getConnectionState("P"), IrcConnectionState::disconnected);
    QVERIFY(provider->isConnected("T"));

    // A second connect replaces the first connection and client.
    QPointer<IrcConnection> first = provider->connection("T");
    QPointer<IrcClient> firstClient = provider->client("T");
    QVERIFY(_await(provider->connect("T")));
    QVERIFY(provider->connection("T") != first.data());
    // The new connection is in place as soon as connect() is done, but the old objects may be
    // deleted in a later turn of the event loop, hence the wait.
    QTRY_VERIFY(!first && !firstClient);
    QCOMPARE(provider->clients().size(), 1);

    // Overlapping connects leave one connection, holding the configured nick.
    provider->connect("P");
    provider->connect("P");
    QTRY_VERIFY_WITH_TIMEOUT(provider->isConnected("P") && provider->isConnected("T"),
                             2 * registrationTimeout);
    // The next checks are about something that must not appear, which has no event to wait for.
    // The pause gives a surplus connection time to show itself.
    QTest::qWait(1500);
    QCOMPARE(provider->clients().size(), 2);
    // A nick can be held by one session at a time, so a leftover connection under nickP would have
    // forced the surviving one onto another nick.
    QCOMPARE(provider->client("P")->currentNick(), nickP);
    QCOMPARE(provider->client("T")->currentNick(), nickT);
    RawIrcClient observer;
    QVERIFY(observer.connectAndRegister(_net, _nick("tsobs")));
    observer.send("WHOIS " + nickP);
    // 318 ends a WHOIS answer and 311 names the user, so once 318 is in, the number of 311 lines
    // is final.
    QVERIFY(observer.waitForCommand("318"));
    QCOMPARE(observer.lines().filter(" 311 ").size(), 1);
    observer.quit();

    QVERIFY(_await(provider->disconnect("P")));
    QVERIFY(_await(provider->disconnect("T")));
    QVERIFY(provider->clients().isEmpty());
}

void TestIrcProvider::joinsAndIdentifyAfterRegistrationAndAfterKill()
{
    const TestNet::Account dave = _net.account("dave");
    QCoro::waitFor(_stores.prefs->load());
    QVERIFY(
        QCoro::waitFor(_stores.prefs->setString("joinedChannels", R"({"J":["#ja","#JA","#jb"]})")));
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    ServerConfig::Fields j = _server("J", dave.name, false, {"#ja"}).fields();
    j.nickservPassword = dave.password;
    QVERIFY(_await(provider->addServer(ServerConfig(j))));

    int loggedIn = 0;
    // Can be called once the connection object exists, and once is enough: the reconnect reuses
    // that object, so the same hook counts the second login. 900 is the server's notice of a
    // successful login.
    const auto watch = [&] {
        QObject::connect(provider->connection("J"), &IrcConnection::messages, this,
                         [&](const IrcMessage &m) {
                             if (m.command() == u"900")
                                 ++loggedIn;
                         });
    };
    // Saved #ja, #JA and #jb meet the configured #ja. The exact repeat is dropped, while the
    // spelling that differs in case is sent; the server takes it for the same channel, so two
    // channels result from three joins.
    const QStringList afterRegistration = {"JOIN #ja", "JOIN #JA", "JOIN #jb",
                                           "PRIVMSG NickServ :IDENTIFY ****"};
    // Takes the four lines after capability negotiation, as many as afterRegistration holds, so
    // the two must change together. If CAP END is not found, indexOf gives -1 and the search
    // starts at the first line.
    const auto linesAfterCapEnd = [&](qsizetype from) {
        QStringList sent = _sent(from);
        sent = sent.mid(sent.indexOf("CAP END") + 1);
        // The PING that reads the server's clock goes out at the welcome.
        sent.removeIf([](const QString &line) { return line.startsWith(u"PING :"); });
        return sent.mid(0, 4);
    };

    provider->connect("J");
    QTRY_VERIFY(provider->connection("J"));
    watch();
    // The login answers IDENTIFY, the last of the four expected lines. Once it is counted, all
    // four are in the log and can be compared without a further wait.
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn, 1, registrationTimeout);
    QCOMPARE(linesAfterCapEnd(0), afterRegistration);
    QTRY_COMPARE(provider->getChannels("J").size(), 2);

    // The server drops us: the same joins and identification follow the reconnect.
    provider->connection("J")->setReconnectDelay(300);
    // Taken before the KILL so that the second sign-on is read by itself; otherwise the first CAP
    // END in the log would be found again.
    const qsizetype mark = _log.size();
    RawIrcClient oper;
    QVERIFY(oper.connectAndRegister(_net, _nick("jop")));
    QVERIFY(oper.oper());
    oper.send("KILL " + dave.name + " :testing the reconnect");
    QTRY_VERIFY_WITH_TIMEOUT(_log.mid(mark).contains("IRC Error: Connection closed"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn, 2, 3 * registrationTimeout);
    QCOMPARE(linesAfterCapEnd(mark), afterRegistration);
    oper.quit();
    QVERIFY(_await(provider->disconnect("J")));
}

void TestIrcProvider::messagesQueriesAndNotifications()
{
    const QString me = _nick("nt");
    // Uses the counter after _nick() has raised it: nick nt7 goes with channel #nt8.
    const QString channel = u"#nt" + QString::number(_serial);
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    // Kept as editable fields because the same settings are sent again further down with
    // notifications switched off.
    AppSettings::Fields settings;
    settings.highlightWords = {"Pineapple"};
    provider->updateSettings(AppSettings(settings));
    QVERIFY(_await(provider->addServer(_server("N", me, false, {channel}))));

    RawIrcClient other;
    // Starting here and waiting after connect() lets both users sign on at the same time.
    other.beginRegister(_net, "NtOther" + QString::number(_serial));
    provider->connect("N");
    QVERIFY(other.waitForRegistered());
    QVERIFY(other.join(channel));
    // Both users must be in the channel before anything is said, or the first lines could miss one
    // of them.
    QTRY_VERIFY_WITH_TIMEOUT(provider->getChannelUsers("N", channel).size() == 2,
                             registrationTimeout);
    const QString otherNick = other.nick();
    // A reference to a list that keeps growing, so sizes and indexes below count from the start of
    // the test: one call after the private message, three after the channel lines.
    auto &calls = _notificationServer->calls;

    // A private message opens a query, is stored, counted and notified.
    other.send("PRIVMSG " + me + " :hello there");
    QTRY_COMPARE(provider->unreadCount("N", otherNick), 1);
    QCOMPARE(provider->unreadCount("N", otherNick.toLower()), 1);
    QTRY_COMPARE(calls.size(), 1);
    QVERIFY(calls[0].summary.contains(otherNick));
    QCOMPARE(calls[0].body, "hello there");
    const QList<ChatMessage> stored = QCoro::waitFor(_stores.db->getRecentMessages("N", otherNick));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].content(), "hello there");

    // Channel: a mention and a highlight word notify; other text and joins do not.
    other.send("PRIVMSG " + channel + " :nothing to see");
    other.send("PRIVMSG " + channel + " :hey " + me.toUpper() + ", look");
    other.send("NOTICE " + channel + " :I like PINEAPPLE");
    // The lines arrive in the order sent. With three calls in all and the mention as the second,
    // the plain first line cannot have raised one. The mention and the highlight word are both
    // typed in capitals, so matching has to ignore case.
    QTRY_COMPARE(calls.size(), 3);
    QVERIFY(calls[1].summary.contains(channel));
    QVERIFY(calls[1].body.contains("look"));
    QCOMPARE(calls[2].body, "I like PINEAPPLE");
    const auto contents = [&](const QString &target) {
        QStringList out;
        // Whether the other user's join shows depends on which of us joined first.
        for (const ChatMessage &m : provider->getMessages("N", target)) {
            if (m.type() != MessageType::join)
                out << messageTypeName(m.type()) + u' ' + m.sender() + u' ' + m.content();
        }
        return out;
    };
    QTRY_COMPARE(contents(channel).size(), 3);

    // Looking at the query: no count and no notification.
    QVERIFY(_await(provider->setActiveConversation("N", otherNick.toLower())));
    QCOMPARE(provider->unreadCount("N", otherNick), 0);
    other.send("PRIVMSG " + me + " :are you there");
    QTRY_COMPARE(provider->getMessages("N", otherNick).size(), 2);
    QCOMPARE(provider->unreadCount("N", otherNick), 0);

    // Looking elsewhere: own messages are stored and listed, never counted.
    QVERIFY(_await(provider->setActiveConversation("N", channel)));
    provider->sendMessage("N", otherNick, "yes, here");
    QTRY_COMPARE(provider->getMessages("N", otherNick).size(), 3);
    QVERIFY(provider->getMessages("N", otherNick).last().isOwnMessage());
    QCOMPARE(provider->unreadCount("N", otherNick), 0);
    QVERIFY(other.waitForLine([&](const QString &l) { return l.endsWith(":yes, here"); }));
    QTRY_COMPARE(QCoro::waitFor(_stores.db->getRecentMessages("N", otherNick)).size(), 3);

    // Switched off: nothing is notified whatever the other switches say.
    settings.notificationsEnabled = false;
    provider->updateSettings(AppSettings(settings));
    // A conversation that does not exist is made active, so that the channel and the query both
    // count as out of view.
    QVERIFY(_await(provider->setActiveConversation("N", "#elsewhere")));
    other.send("PRIVMSG " + channel + " :" + me + " pineapple");
    other.send("PRIVMSG " + me + " :ping");
    QTRY_COMPARE(provider->unreadCount("N", otherNick), 1);
    QTRY_COMPARE(contents(channel).size(), 4);
    // Checked after both new lines have arrived. The total of three also covers "are you there",
    // which came while its query was being read.
    QCOMPARE(calls.size(), 3);

    // The partner quits: the query stays, with a line saying so that counts as nothing new.
    const auto listed = [&] {
        const QList<Conversation> all = provider->allConversations();
        return std::any_of(all.cbegin(), all.cend(),
                           [&](const Conversation &c) { return c.name() == otherNick; });
    };
    other.quit();
    QTRY_VERIFY_WITH_TIMEOUT(provider->getMessages("N", otherNick).last().type() ==
                                 MessageType::quit,
                             registrationTimeout);
    // Still the one from "ping": switching notifications off did not stop the counting, and the
    // quit line added nothing.
    QCOMPARE(provider->unreadCount("N", otherNick), 1);
    QVERIFY(listed());
    // Leaving it from its menu is what takes it off the list.
    QVERIFY(_await(provider->leaveChannel("N", otherNick)));
    QVERIFY(!listed());
    QCOMPARE(provider->unreadCount("N", otherNick), 0);
    QVERIFY(_await(provider->disconnect("N")));
}

// A row holds the text typed into #sc-x and the exact lines it must put on the wire; an empty list
// means that nothing is sent. The rows run in order on one session, so the state a row leaves
// behind is there for the rows after it.
void TestIrcProvider::slashCommands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // Must be the channel that slashCommands() joins and types in.
    const QString t = "#sc-x";
    QTest::newRow("join with key") << "/JOIN #sc-k secret" << QStringList{"JOIN #sc-k secret"};
    QTest::newRow("join alone") << "/join" << QStringList{};
    QTest::newRow("msg without text") << "/msg bob" << QStringList{};
    // The query it opens goes on the network's watch list.
    QTest::newRow("msg") << "/msg scbob hi there"
                         << QStringList{"PRIVMSG scbob :hi there", "MONITOR + scbob"};
    QTest::newRow("privmsg") << "/privmsg #sc-x a  b" << QStringList{"PRIVMSG #sc-x :a  b"};
    // One space ends the command word and the second belongs to the text, so the text is " waves"
    // and two spaces follow ACTION. The check on the stored message expects that leading space.
    QTest::newRow("me keeps spacing")
        << "/me  waves" << QStringList{"PRIVMSG " + t + " :" + ctcp + "ACTION  waves" + ctcp};
    QTest::newRow("me alone") << "/me" << QStringList{};
    QTest::newRow("nick alone") << "/nick" << QStringList{};
    QTest::newRow("topic") << "/topic a new topic" << QStringList{"TOPIC " + t + " :a new topic"};
    QTest::newRow("kick") << "/kick bob" << QStringList{"KICK " + t + " bob"};
    QTest::newRow("kick with reason")
        << "/kick bob go away" << QStringList{"KICK " + t + " bob :go away"};
    QTest::newRow("op") << "/op bob" << QStringList{"MODE " + t + " +o bob"};
    QTest::newRow("deop") << "/deop bob" << QStringList{"MODE " + t + " -o bob"};
    QTest::newRow("voice") << "/voice bob" << QStringList{"MODE " + t + " +v bob"};
    QTest::newRow("devoice") << "/devoice bob" << QStringList{"MODE " + t + " -v bob"};
    QTest::newRow("ban") << "/ban bob" << QStringList{"MODE " + t + " +b bob"};
    QTest::newRow("unban") << "/unban bob" << QStringList{"MODE " + t + " -b bob"};
    QTest::newRow("op alone") << "/op" << QStringList{};
    QTest::newRow("whois") << "/whois bob" << QStringList{"WHOIS bob"};
    // AWAY without a message is how the protocol marks a user as back.
    QTest::newRow("away back") << "/away" << QStringList{"AWAY"};
    QTest::newRow("away with message")
        << "/away gone to lunch" << QStringList{"AWAY :gone to lunch"};
    QTest::newRow("identify") << "/identify pw" << QStringList{"PRIVMSG NickServ :IDENTIFY ****"};
    QTest::newRow("quote alone") << "/quote" << QStringList{};
    QTest::newRow("quote") << "/quote PRIVMSG scbob :raw text"
                           << QStringList{"PRIVMSG scbob :raw text"};
    QTest::newRow("raw") << "/raw VERSION" << QStringList{"VERSION"};
    QTest::newRow("unknown word goes raw") << "/mode #sc-x +m" << QStringList{"mode #sc-x +m"};
    // One slash is taken off and the rest goes out as a raw line, like the unknown word above; it
    // does not become channel text.
    QTest::newRow("double slash") << "//not a command" << QStringList{"/not a command"};
    QTest::newRow("plain text unchanged")
        << " hello  there " << QStringList{"PRIVMSG " + t + " : hello  there "};
    // Last: these leave the channel the rows above type in.
    QTest::newRow("part other with reason")
        << "/part #sc-y see you" << QStringList{"PART #sc-y :see you"};
    QTest::newRow("part here") << "/part" << QStringList{"PART " + t};
}

void TestIrcProvider::slashCommands()
{
    QFETCH(QString, text);
    // The first row to run sets up the shared session and later rows find it ready, so a single
    // row can also be run by itself.
    if (!_slashProvider) {
        // Moves this row's stores out of reach of cleanup(), which would otherwise destroy them
        // under the shared provider. _makeStores() then fills _stores again for the rest of the
        // row.
        _slashStores = std::move(_stores);
        _makeStores();
        _slashProvider =
            std::make_unique<IrcProvider>(_slashStores.prefs.get(), _slashStores.credentials.get(),
                                          _slashStores.db.get(), _slashStores.notifications.get());
        QTRY_VERIFY(_slashProvider->isInitialized());
        _slashOther = std::make_unique<RawIrcClient>();
        // A fixed nick because the /msg and /quote rows name it as their target.
        _slashOther->beginRegister(_net, "scbob");
        QVERIFY(_await(_slashProvider->addServer(_server("S", _nick("sc"), false, {"#sc-x"}))));
        _slashProvider->connect("S");
        QVERIFY(_slashOther->waitForRegistered());
        QVERIFY(_slashOther->join("#sc-x"));
        QTRY_VERIFY_WITH_TIMEOUT(_slashProvider->getChannels("S").size() == 1, registrationTimeout);
        // The rows follow each other faster than the send queue lets lines go: the texts of
        // the commands are the subject here, not their pace.
        _slashProvider->connection("S")->setSendInterval(0);
    }
    const qsizetype mark = _log.size();
    _slashProvider->sendMessage("S", "#sc-x", text);
    // Compared without waiting, so the lines must be in the log by the time sendMessage() returns;
    // the send interval of 0 set above is what makes that hold.
    QTEST(_sent(mark), "lines");
}

// Needs the slash-command rows to have run in the same process; started alone, it stops at the
// first check.
void TestIrcProvider::slashCommandsReachOtherClient()
{
    QVERIFY(_slashProvider && _slashOther);
    const QString me = _slashProvider->client("S")->currentNick();
    // Looks at the sender and the ending of a line, as what lies between depends on the user's
    // host name. The exclamation mark ends the nick, so a longer nick that begins the same does
    // not match.
    const auto received = [&](const QString &ending) {
        const QStringList lines = _slashOther->lines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
            return l.startsWith(":" + me + "!") && l.endsWith(ending);
        });
    };
    QTRY_VERIFY(received("PRIVMSG #sc-x :" + ctcp + "ACTION  waves" + ctcp));
    QTRY_VERIFY(received("PRIVMSG scbob :hi there"));
    // Only /msg and /me leave messages of our own. The provider holds a line once the store's
    // thread has taken its turn, which on a busy machine can come after the other client saw it.
    const auto heldInQuery = [this] {
        const QList<ChatMessage> query = _slashProvider->getMessages("S", "scbob");
        return std::any_of(query.begin(), query.end(), [](const ChatMessage &m) {
            return m.isOwnMessage() && m.content() == "hi there";
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(heldInQuery(), 5000);
    // The channel was left by the last rows; its messages are in the store. An own line is
    // stored once the server's echo confirms it, which may come after the other client saw it.
    const auto storedAction = [this] {
        const QList<ChatMessage> channel =
            QCoro::waitFor(_slashStores.db->getRecentMessages("S", "#sc-x"));
        return std::any_of(channel.begin(), channel.end(), [](const ChatMessage &m) {
            return m.isOwnMessage() && m.type() == MessageType::action && m.content() == " waves";
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(storedAction(), 5000);
    _slashOther->quit();
    QVERIFY(_await(_slashProvider->disconnect("S")));
    // The provider goes before the stores it points to.
    _slashProvider.reset();
    _slashStores = {};
}

void TestIrcProvider::conversationsAcrossServers()
{
    const QString suffix = QString::number(_serial);
    const QString cx = "#cv-x" + suffix;
    const QString cy = "#cv-y" + suffix;
    auto provider = _makeProvider();
    QTRY_VERIFY(provider->isInitialized());
    QVERIFY(_await(provider->addServer(_server("X", _nick("cvx"), false, {cx}))));
    // X and Y are two sessions on the same test network, one plain and one over TLS. That is why a
    // single other client can join both channels and speak to each session.
    QVERIFY(_await(provider->addServer(_server("Y", _nick("cvy"), true, {cy}))));
    RawIrcClient other;
    other.beginRegister(_net, "CvOther" + suffix);
    provider->connect("X");
    provider->connect("Y");
    QVERIFY(other.waitForRegistered());
    QVERIFY(other.join(cx));
    QVERIFY(other.join(cy));
    QTRY_VERIFY_WITH_TIMEOUT(provider->getChannelUsers("X", cx).size() == 2 &&
                                 provider->getChannelUsers("Y", cy).size() == 2,
                             registrationTimeout);

    const auto lastContent = [&](const QString &serverId, const QString &target) {
        const QList<ChatMessage> messages = provider->getMessages(serverId, target);
        return messages.isEmpty() ? QString() : messages.last().content();
    };
    other.send("PRIVMSG " + provider->client("X")->currentNick() + " :psst");
    QTRY_COMPARE(lastContent("X", other.nick()), "psst");
    // Together with the wait for each line to arrive, the pause keeps the times apart: psst, then
    // older, then newer. The list is expected with the latest first, and equal times would leave
    // its order open.
    QTest::qWait(20);
    other.send("PRIVMSG " + cx + " :older");
    QTRY_COMPARE(lastContent("X", cx), "older");
    QTest::qWait(20);
    other.send("PRIVMSG " + cy + " :newer");
    QTRY_COMPARE(lastContent("Y", cy), "newer");

    const auto ids = [&] {
        QStringList out;
        for (const Conversation &c : provider->allConversations())
            out << c.id();
        return out;
    };
    // An id is the server id, a colon and the target in lower case, while the name checked below
    // keeps the spelling of the nick.
    const QString queryId = "X:" + other.nick().toLower();
    QCOMPARE(ids(), (QStringList{"Y:" + cy, "X:" + cx, queryId}));
    const Conversation query = provider->allConversations().last();
    QCOMPARE(query.name(), other.nick());
    QVERIFY(!query.isChannel());
    QCOMPARE(query.lastMessagePreview(), other.nick() + ": psst");
    QCOMPARE(provider->allConversations().first().lastMessagePreview(), other.nick() + ": newer");

    // Reading a channel clears its unread state.
    QVERIFY(provider->allConversations().first().unreadCount() > 0);
    QVERIFY(_await(provider->setActiveConversation("Y", cy.toUpper())));
    QCOMPARE(provider->allConversations().first().unreadCount(), 0);

    // Clearing a query keeps it listed, without messages, last.
    QVERIFY(_await(provider->clearConversationMessages("X", other.nick())));
    // Without messages the query has nothing recent to rank it by, so it stays behind the two
    // channels.
    QCOMPARE(ids().last(), queryId);
    QVERIFY(provider->allConversations().last().messages().isEmpty());
    QCOMPARE(provider->allConversations().last().unreadCount(), 0);
    QVERIFY(QCoro::waitFor(_stores.db->getRecentMessages("X", other.nick())).isEmpty());

    // Leaving a channel parts it and forgets it for rejoining.
    QVERIFY(_await(provider->leaveChannel("X", cx)));
    QVERIFY(!provider->joinedChannels("X").contains(cx));
    // The channel is forgotten for rejoining at once, but it may leave the list a little later,
    // when the server has answered the PART.
    QTRY_VERIFY(!ids().contains("X:" + cx));

    QVERIFY(_await(provider->clearAllMessages()));
    for (const Conversation &c : provider->allConversations())
        QVERIFY(c.messages().isEmpty());
    QVERIFY(QCoro::waitFor(_stores.db->getTargetsForServer("Y")).isEmpty());
    other.quit();
    QVERIFY(_await(provider->disconnect("X")));
    QVERIFY(_await(provider->disconnect("Y")));
}

// Builds a QCoreApplication, so the test has an event loop but needs no display.
QTEST_GUILESS_MAIN(TestIrcProvider)
#include "tst_irc_provider.moc"
