/*
 * Drives one IrcClient against a running test network and checks what it learns of other users:
 * their details as channel members, their presence as query partners, and invitations. Two raw
 * clients, _other and _third, play those users, and initTestCase registers all three, so the tests
 * start from a live session. Messages the client emits gather in _messages, which is not emptied
 * between tests, so the waits on it match names made unique for each test. A test sends raw lines
 * from another user, then polls the client's state until it matches or waitMs runs out.
 */
#include "irc/irc_client.h"
#include "irc/irc_connection.h"
#include "raw_irc_client.h"
#include "testnet.h"

#include <QRandomGenerator>
#include <QTest>
#include <functional>
#include <memory>

namespace {
// Upper bound of one wait in milliseconds. The waits return as soon as their condition holds, so a
// larger value only makes failures slower.
constexpr int waitMs = 5000;

// The mask keeps 24 random bits, at most six hex digits without padding: 0x2a after "pm" gives
// "pm2a". Names then hardly ever collide with those of another run on the same server.
QString unique(const char *prefix)
{
    return QLatin1String(prefix) +
        QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}
} // namespace

// Who the members are (account, real name, user, host, away) and invitations, as the real
// network tells them, with other users driven by the test.
class TestMemberDetailsNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void capabilitiesTaken();
    void membersFollowTheirDetails();
    void namesTellUserAndHost();
    void invitations();
    void queryPartnerWatched();

private:
    bool _join(const QString &channel);
    std::optional<IrcUser> _member(const QString &channel, const QString &nick) const;
    // Waits until the member of that channel matches.
    bool _waitMember(const QString &channel, const QString &nick,
                     const std::function<bool(const IrcUser &)> &match);
    std::optional<ChatMessage> _waitMessage(const std::function<bool(const ChatMessage &)> &match);

    TestNet _net;
    std::unique_ptr<IrcConnection> _connection;
    // Built on a raw pointer to _connection. Members are destroyed in reverse order, so it must
    // stay declared after the connection to go first.
    std::unique_ptr<IrcClient> _client;
    RawIrcClient _other;
    RawIrcClient _third;
    // Filled by the lambda connected in initTestCase, in order of arrival.
    QList<ChatMessage> _messages;
};

void TestMemberDetailsNetwork::initTestCase()
{
    QString error;
    const std::optional<TestNet> net = TestNet::load(&error);
    QVERIFY2(net, qPrintable(error));
    _net = *net;

    IrcConnectionConfig config;
    config.id = "net";
    config.host = _net.host;
    config.port = _net.plainPort;
    config.nickname = unique("pm");
    config.autoReconnect = false;
    _connection = std::make_unique<IrcConnection>(config);
    _client = std::make_unique<IrcClient>(_connection.get());
    QObject::connect(_client.get(), &IrcClient::messageReceived,
                     [this](const ChatMessage &m) { _messages << m; });

    // Both raw registrations and our own connection are started before the first wait, so they
    // proceed side by side instead of adding up.
    _other.beginRegister(_net, unique("pmo"));
    _third.beginRegister(_net, unique("pmt"));
    _connection->connect();
    QVERIFY(_other.waitForRegistered(waitMs));
    QVERIFY(_third.waitForRegistered(waitMs));
    QTRY_COMPARE_WITH_TIMEOUT(_connection->state(), IrcConnectionState::connected, waitMs);
}

void TestMemberDetailsNetwork::cleanupTestCase()
{
    // Qt Test runs this even when initTestCase failed. If the network could not be loaded, neither
    // object was made, hence the two checks.
    if (_client)
        _client->dispose();
    if (_connection)
        QCoro::waitFor(_connection->disconnect());
    _other.quit();
    _third.quit();
}

bool TestMemberDetailsNetwork::_join(const QString &channel)
{
    // Sending the JOIN proves nothing yet. The wait ends when our own nick is among the channel's
    // members, so callers can rely on the channel being there.
    _client->joinChannel(channel);
    return QTest::qWaitFor(
        [&] {
            const ChannelPtr c = _client->channels().value(channel.toLower());
            return c && c->getUser(_client->currentNick());
        },
        waitMs);
}

std::optional<IrcUser> TestMemberDetailsNetwork::_member(const QString &channel,
                                                         const QString &nick) const
{
    // Channels are keyed by lower-case name, and value() gives a null pointer for an unknown one.
    // An unknown channel and an absent nick thus both come back as an empty optional.
    const ChannelPtr c = _client->channels().value(channel.toLower());
    return c ? c->getUser(nick) : std::nullopt;
}

bool TestMemberDetailsNetwork::_waitMember(const QString &channel, const QString &nick,
                                           const std::function<bool(const IrcUser &)> &match)
{
    return QTest::qWaitFor(
        [&] {
            // Looked up anew on each poll: the optional holds a copy, which would not change while
            // qWaitFor processes events.
            const std::optional<IrcUser> member = _member(channel, nick);
            return member && match(*member);
        },
        waitMs);
}

std::optional<ChatMessage>
TestMemberDetailsNetwork::_waitMessage(const std::function<bool(const ChatMessage &)> &match)
{
    std::optional<ChatMessage> found;
    // The result of the wait is not needed: on a timeout found is still empty. Each poll scans
    // from the start, so a line that came before the call counts too, and the oldest match wins.
    QTest::qWaitFor(
        [&] {
            for (const ChatMessage &m : std::as_const(_messages)) {
                if (match(m)) {
                    found = m;
                    return true;
                }
            }
            return false;
        },
        waitMs);
    return found;
}

void TestMemberDetailsNetwork::capabilitiesTaken()
{
    const QStringList wanted = {"account-tag",       "account-notify", "away-notify",
                                "extended-join",     "chghost",        "setname",
                                "userhost-in-names", "invite-notify"};
    // Only this capability is polled for. The loop below checks each one once, so it counts on the
    // others being enabled by the time this one is.
    QTRY_VERIFY_WITH_TIMEOUT(_connection->enabledCaps().contains("invite-notify"), waitMs);
    for (const QString &cap : wanted)
        QVERIFY2(_connection->enabledCaps().contains(cap), qPrintable(cap));
}

// The steps build on each other: each changes one detail and waits for it, and later checks make
// sure the earlier ones survived. The account must outlast the change of host, and the new real
// name must outlast the logout.
void TestMemberDetailsNetwork::membersFollowTheirDetails()
{
    const QString channel = '#' + unique("pmc");
    const QString nick = _other.nick();
    QVERIFY(_join(channel));

    // The JOIN tells the real name, and that nobody is logged in yet.
    QVERIFY(_other.join(channel));
    // Once this holds the member exists, which the two direct dereferences below need.
    QVERIFY(_waitMember(channel, nick, [](const IrcUser &u) { return u.host().has_value(); }));
    QCOMPARE(_member(channel, nick)->realName(), "Parlo test user");
    QVERIFY(!_member(channel, nick)->account());

    const TestNet::Account carol = _net.account("carol");
    _other.send("PRIVMSG NickServ :IDENTIFY " + carol.name + ' ' + carol.password);
    // An empty optional never equals a string, so this stays false until the login is known.
    QVERIFY(
        _waitMember(channel, nick, [&](const IrcUser &u) { return u.account() == carol.name; }));

    _other.send("AWAY :lunch");
    QVERIFY(_waitMember(channel, nick, [](const IrcUser &u) { return u.isAway(); }));
    // AWAY without a text marks the user as back.
    _other.send("AWAY");
    QVERIFY(_waitMember(channel, nick, [](const IrcUser &u) { return !u.isAway(); }));

    _other.send("SETNAME :Carol the Tester");
    QVERIFY(_waitMember(channel, nick,
                        [](const IrcUser &u) { return u.realName() == "Carol the Tester"; }));

    // An operator moves them to a host of the test's choosing.
    const QString host = unique("h") + ".example";
    QVERIFY(_third.oper());
    _third.send("CHGHOST " + nick + ' ' + host);
    QVERIFY(_waitMember(channel, nick, [&](const IrcUser &u) { return u.host() == host; }));
    QCOMPARE(_member(channel, nick)->account(), std::optional<QString>(carol.name));

    _other.send("PRIVMSG NickServ :LOGOUT");
    QVERIFY(_waitMember(channel, nick, [](const IrcUser &u) { return !u.account(); }));
    QCOMPARE(_member(channel, nick)->realName(), "Carol the Tester");
}

void TestMemberDetailsNetwork::namesTellUserAndHost()
{
    // Already there when we come: only the names reply tells who they are.
    const QString channel = '#' + unique("pmn");
    QVERIFY(_other.join(channel));
    QVERIFY(_join(channel));
    QVERIFY(
        _waitMember(channel, _other.nick(), [](const IrcUser &u) { return u.user() && u.host(); }));
    // The first to join a new channel becomes its operator, so _other had to join before us. The
    // names reply has to give this status along with user and host.
    QVERIFY(_member(channel, _other.nick())->isOp());
}

void TestMemberDetailsNetwork::invitations()
{
    // To us: a line of the server's conversation whose Join action joins the channel.
    const QString elsewhere = '#' + unique("pmi");
    QVERIFY(_other.join(elsewhere));
    _other.send("INVITE " + _client->currentNick() + ' ' + elsewhere);
    const std::optional<ChatMessage> invited = _waitMessage([&](const ChatMessage &m) {
        return IrcClient::isServerTarget(m.target()) && m.type() == MessageType::system &&
            m.content() == _other.nick() + " invited you to " + elsewhere;
    });
    QVERIFY(invited);
    // The channel is read from the tag, not cut out of the text, and the join below uses exactly
    // that value.
    const std::optional<QString> joins = invited->tag(IrcClient::inviteChannelTag);
    QCOMPARE(joins, std::optional<QString>(elsewhere));
    QVERIFY(_join(*joins));

    // Someone else invited to a channel we are in: the network tells its (half-)operators.
    _other.send("MODE " + elsewhere + " +o " + _client->currentNick());
    QVERIFY(
        _waitMember(elsewhere, _client->currentNick(), [](const IrcUser &u) { return u.isOp(); }));
    _other.send("INVITE " + _third.nick() + ' ' + elsewhere);
    // The match is loose on purpose of the comparison below: a wrong wording then shows as a
    // difference in text, not as a timeout. The first invitation cannot match, as its target was
    // the server's conversation.
    const std::optional<ChatMessage> told = _waitMessage([&](const ChatMessage &m) {
        return m.target() == elsewhere && m.type() == MessageType::system &&
            m.content().contains("invited");
    });
    QVERIFY(told);
    QCOMPARE(told->content(), _other.nick() + " invited " + _third.nick());
    QCOMPARE(told->sender(), _other.nick());
    // The line must be kept in the channel's history too, not only announced by the signal.
    QVERIFY(_client->channels().value(elsewhere.toLower())->messages().contains(*told));
}

void TestMemberDetailsNetwork::queryPartnerWatched()
{
    // A client of its own, since this user has to leave and come back under the same nick, while
    // _other and _third stay connected.
    RawIrcClient partner;
    const QString nick = unique("pmw");
    QVERIFY(partner.connectAndRegister(_net, nick));
    // Fetches the query afresh on each call; until there is one, value() yields a
    // default-constructed query.
    const auto presence = [&] { return _client->queries().value(nick.toLower()).presence(); };

    // Opening the query puts the nick on the server's watch list, which answers at once.
    _client->sendMessage(nick, "hello");
    QTRY_COMPARE_WITH_TIMEOUT(presence(), Presence::online, waitMs);

    partner.send("AWAY :lunch");
    QTRY_VERIFY_WITH_TIMEOUT(_client->queries().value(nick.toLower()).isAway(), waitMs);

    // The nick has to be free again before a second client can register it below.
    QVERIFY(partner.quit());
    QTRY_COMPARE_WITH_TIMEOUT(presence(), Presence::offline, waitMs);
    // Being away must not outlive the partner's connection.
    QVERIFY(!_client->queries().value(nick.toLower()).isAway());

    RawIrcClient again;
    QVERIFY(again.connectAndRegister(_net, nick));
    QTRY_COMPARE_WITH_TIMEOUT(presence(), Presence::online, waitMs);
    // The oldest system line of this query is returned, so the comparison below also fails if a
    // differently worded one came earlier, for instance when the partner went offline.
    const std::optional<ChatMessage> online = _waitMessage([&](const ChatMessage &m) {
        return m.target() == nick && m.type() == MessageType::system;
    });
    QVERIFY(online);
    QCOMPARE(online->content(), nick + " is online");

    again.quit();
}

QTEST_GUILESS_MAIN(TestMemberDetailsNetwork)
#include "tst_member_details_network.moc"
