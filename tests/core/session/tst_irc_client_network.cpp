/*
 * Drives one live client session through joins, parts, renames, kicks, modes, topics, queries,
 * CTCP and the channel list. initTestCase() connects it together with two raw clients, whose
 * hand-written lines the session has to turn into messages and channel state. Signals of the
 * session are collected into lists, which the tests search or compare while the event loop runs.
 * State carries over between tests: Qt Test runs the slots in declaration order, and later ones
 * rely on the channel joined, the nick changed and the members left by earlier ones.
 */
#include "irc/irc_client.h"
#include "irc/irc_connection.h"
#include "raw_irc_client.h"
#include "testnet.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>

namespace {
constexpr int waitMs = 5000;

// The mask keeps 24 bits, so the suffix has one to six hex digits and is not padded: 0xab12 gives
// "ab12". Random names keep runs against the same server from colliding, and the prefix makes a
// nick start with a letter.
QString unique(const char *prefix)
{
    return QLatin1String(prefix) +
        QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

// Op comes before voice whatever order the modes were set in, so a user with both gives "@+" and
// one with neither gives an empty string.
QString modeChars(const IrcUser &user)
{
    return QString(user.isOp() ? "@" : "") + (user.hasVoice() ? "+" : "");
}
} // namespace

// The session against the real loopback network, with a second user driven by the test.
class TestIrcClientNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void otherUserInAChannel();
    void quitWhileSharingTwoChannels();
    void modes();
    void limitKeyAndRankInOneLine();
    void topicAndNamesOnJoin();
    void privateMessageOpensAQuery();
    void ctcpRequestsAnswered_data();
    void ctcpRequestsAnswered();
    void messageToAMissingNick();
    void channelList();

private:
    // Joins and waits until the names reply has been published.
    bool _join(const QString &channel);
    // Waits for a received message that matches, searching from the cursor on.
    std::optional<ChatMessage> _waitMessage(const std::function<bool(const ChatMessage &)> &match);
    bool _otherJoins(const QString &channel);
    ChannelPtr _channel(const QString &name) const
    {
        return _client->channels().value(name.toLower());
    }
    // Empty both when the session is not in the channel and when the nick is not among its users.
    std::optional<IrcUser> _member(const QString &channel, const QString &nick) const;

    TestNet _net;
    // Declared before the client, which is given a plain pointer to it, so that the client is
    // destroyed first.
    std::unique_ptr<IrcConnection> _connection;
    std::unique_ptr<IrcClient> _client;
    RawIrcClient _other;
    // Used up by quitWhileSharingTwoChannels(), so that _other can stay connected for the tests
    // after it.
    RawIrcClient _quitter;
    // Has to follow each rename of _other, because membership checks and expected senders are
    // built from it.
    QString _otherNick;
    // Only appended to: _cursor is an index into it, and clearing one without the other would
    // break _waitMessage().
    QList<ChatMessage> _messages;
    // Index of the first message that no search has looked at yet.
    qsizetype _cursor = 0;
    QList<IrcUser> _queryUpdates;
    QList<ChannelListSnapshot> _lists;
    // Joined by the session in otherUserInAChannel() and kept to the end; modes(),
    // topicAndNamesOnJoin() and channelList() need it.
    QString _channelA;
};

void TestIrcClientNetwork::initTestCase()
{
    QString error;
    const std::optional<TestNet> net = TestNet::load(&error);
    QVERIFY2(net, qPrintable(error));
    _net = *net;

    IrcConnectionConfig config;
    config.id = "net";
    config.host = _net.host;
    config.port = _net.plainPort;
    config.nickname = unique("pc");
    // A lost connection stays lost and fails the tests, instead of coming back without the state
    // they built up.
    config.autoReconnect = false;
    _connection = std::make_unique<IrcConnection>(config);
    _client = std::make_unique<IrcClient>(_connection.get());
    QObject::connect(_client.get(), &IrcClient::messageReceived,
                     [this](const ChatMessage &m) { _messages << m; });
    QObject::connect(_client.get(), &IrcClient::queryUpdates,
                     [this](const IrcUser &u) { _queryUpdates << u; });
    QObject::connect(_client.get(), &IrcClient::channelListUpdates,
                     [this](const ChannelListSnapshot &rows) { _lists << rows; });

    // Registration takes about a second each: all three at once.
    _otherNick = unique("po");
    _other.beginRegister(_net, _otherNick);
    _quitter.beginRegister(_net, unique("pq"));
    _connection->connect();
    QVERIFY(_other.waitForRegistered(waitMs));
    QVERIFY(_quitter.waitForRegistered(waitMs));
    QTRY_COMPARE_WITH_TIMEOUT(_connection->state(), IrcConnectionState::connected, waitMs);
    // The capability has to be on before the first join, or the names reply would give only the
    // highest prefix of a user and "@+" could not be seen.
    QTRY_VERIFY_WITH_TIMEOUT(_connection->enabledCaps().contains("multi-prefix"), waitMs);
    _channelA = '#' + unique("pca");
}

void TestIrcClientNetwork::cleanupTestCase()
{
    // The pointers are still null if the network could not be loaded, since this also runs after a
    // failed initTestCase().
    if (_client)
        _client->dispose();
    if (_connection)
        QCoro::waitFor(_connection->disconnect());
    _other.quit();
    _quitter.quit();
}

bool TestIrcClientNetwork::_join(const QString &channel)
{
    bool named = false;
    // Connected before the join is sent, so that no update can slip past. An update with no users
    // yet does not count, as the names are still to come.
    const auto watch =
        QObject::connect(_client.get(), &IrcClient::channelUpdates, [&](const ChannelPtr &c) {
            if (c->name() == channel && c->userCount() > 0)
                named = true;
        });
    _client->joinChannel(channel);
    QTest::qWaitFor([&] { return named; }, waitMs);
    // The lambda refers to a local variable, so it must be gone before the return, after a timeout
    // too.
    QObject::disconnect(watch);
    return named;
}

// Judged by what the session sees, not by what _other is told, so the session must already be in
// the channel. Where _other goes in first, the tests use _other.join() instead.
bool TestIrcClientNetwork::_otherJoins(const QString &channel)
{
    _other.send("JOIN " + channel);
    return QTest::qWaitFor([&] { return bool(_member(channel, _otherNick)); }, waitMs);
}

std::optional<ChatMessage>
TestIrcClientNetwork::_waitMessage(const std::function<bool(const ChatMessage &)> &match)
{
    std::optional<ChatMessage> found;
    QTest::qWaitFor(
        [&] {
            // Messages that do not match are used up as well. With join, privmsg, part and the
            // cursor at 0, a search for privmsg returns the second and leaves the cursor at 2; a
            // later search for join will not find the first. A search that times out leaves the
            // cursor at the end.
            for (; _cursor < _messages.size(); ++_cursor) {
                if (match(_messages.at(_cursor))) {
                    found = _messages.at(_cursor++);
                    return true;
                }
            }
            return false;
        },
        waitMs);
    return found;
}

std::optional<IrcUser> TestIrcClientNetwork::_member(const QString &channel,
                                                     const QString &nick) const
{
    const ChannelPtr c = _channel(channel);
    return c ? c->getUser(nick) : std::nullopt;
}

void TestIrcClientNetwork::otherUserInAChannel()
{
    const QString a = _channelA;
    QVERIFY(_join(a));
    QVERIFY(_member(a, _client->currentNick())->isOp()); // the creator

    QVERIFY(_otherJoins(a));
    // Takes the first join of any user, so the sender check below also shows that the session's
    // own join was not published as one.
    auto m = _waitMessage([&](const ChatMessage &m) { return m.type() == MessageType::join; });
    QVERIFY(m);
    QCOMPARE(m->sender(), _otherNick);
    QCOMPARE(m->target(), a);
    QCOMPARE(m->serverId(), "net");
    QVERIFY(_member(a, _otherNick)->host().has_value());

    _other.send("PRIVMSG " + a + " :hello " + _client->currentNick());
    m = _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::privmsg; });
    QVERIFY(m);
    QCOMPARE(m->content(), "hello " + _client->currentNick());
    // The join published before it did not count as unread.
    QCOMPARE(_channel(a)->unreadCount(), 1);
    QVERIFY(_channel(a)->hasMention());

    // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
    // and the A and C of ACTION are hex digits.
    _other.send("PRIVMSG " + a +
                " :\x01"
                "ACTION dances\x01");
    m = _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::action; });
    QVERIFY(m);
    QCOMPARE(m->content(), "dances");
    QCOMPARE(m->sender(), _otherNick);

    _other.send("PART " + a);
    m = _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::part; });
    QVERIFY(m);
    // With no reason given, the channel name stands as the content.
    QCOMPARE(m->content(), a);
    QVERIFY(!_member(a, _otherNick));

    QVERIFY(_otherJoins(a));
    _other.send("PART " + a + " :see you later");
    m = _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::part; });
    QVERIFY(m);
    QCOMPARE(m->content(), "see you later");

    QVERIFY(_otherJoins(a));
    const QString renamed = unique("pn");
    _other.send("NICK " + renamed);
    m = _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::nick; });
    QVERIFY(m);
    // A rename is reported under the old nick, with the new one as content.
    QCOMPARE(m->sender(), _otherNick);
    QCOMPARE(m->content(), renamed);
    QVERIFY(!m->isOwnMessage());
    QVERIFY(!_member(a, _otherNick));
    _otherNick = renamed;
    QCOMPARE(_member(a, _otherNick)->nick(), renamed);

    // Works because the session created the channel and is its operator. It leaves _other outside,
    // which is why modes() begins with a join.
    _client->kickUser(a, _otherNick, QString("out"));
    QTRY_VERIFY_WITH_TIMEOUT(!_member(a, _otherNick), waitMs);
    QVERIFY(_other.waitForCommand("KICK"));
    QVERIFY(_channel(a));
}

void TestIrcClientNetwork::quitWhileSharingTwoChannels()
{
    const QString b = '#' + unique("pcb");
    const QString c = '#' + unique("pcc");
    QVERIFY(_join(b));
    QVERIFY(_join(c));
    const QString quitter = _quitter.nick();
    _quitter.send("JOIN " + b + "," + c);
    // Both joins must be known before the QUIT, as the session can report it only for channels
    // where it knows the user.
    QTRY_VERIFY_WITH_TIMEOUT(_member(b, quitter) && _member(c, quitter), waitMs);
    _quitter.send("QUIT :off to bed");
    auto first = _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::quit; });
    // One QUIT line gives a message for each shared channel. The cursor has moved past the first,
    // so the same search now finds the second.
    auto second = _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::quit; });
    QVERIFY(first && second);
    QCOMPARE(first->target(), b);
    QCOMPARE(second->target(), c);
    QVERIFY(first->content().contains("off to bed"));
    QVERIFY(first->id().endsWith('_' + b));
    // Each id ends in its channel's name, and what comes before is the same for both. The names
    // can differ in length, so each id is cut by its own: "x_#pcb1f" less 6 characters leaves
    // "x_".
    QCOMPARE(first->id().chopped(b.size()), second->id().chopped(c.size()));
    QVERIFY(!_member(b, quitter));
    QVERIFY(!_member(c, quitter));
}

void TestIrcClientNetwork::modes()
{
    const QString a = _channelA;
    QVERIFY(_otherJoins(a));
    // The parameters are taken in the order of the letters: the first nick goes with o, the second
    // with v.
    _connection->send("MODE " + a + " +ov " + _otherNick + ' ' + _otherNick);
    QTRY_COMPARE_WITH_TIMEOUT(modeChars(*_member(a, _otherNick)), "@+", waitMs);
    // Both are operators here, so rank does not decide and the order falls to the nick, ignoring
    // case.
    QCOMPARE(_channel(a)->users().first().nick(),
             _otherNick.toLower() < _client->currentNick().toLower() ? _otherNick
                                                                     : _client->currentNick());
    _client->deopUser(a, _otherNick);
    QTRY_COMPARE_WITH_TIMEOUT(modeChars(*_member(a, _otherNick)), "+", waitMs);
    // With voice only, _other now sorts below the operator, whatever the nicks are.
    QCOMPARE(_channel(a)->users().last().nick(), _otherNick);
}

void TestIrcClientNetwork::limitKeyAndRankInOneLine()
{
    const QString e = '#' + unique("pce");
    // The one who creates the channel becomes its operator, so _other goes in first and the
    // session starts without rank.
    QVERIFY(_other.join(e));
    QVERIFY(_join(e));
    const QString me = _client->currentNick();
    // Each of the three letters takes a parameter: l gets 10, k gets the key and o gets the nick.
    // A parameter given to the wrong letter would spoil the ones after it.
    _other.send("MODE " + e + " +lko 10 secret " + me);
    QTRY_VERIFY_WITH_TIMEOUT(_member(e, me)->isOp(), waitMs);
    QCOMPARE(_channel(e)->userLimit(), 10);
    QCOMPARE(_channel(e)->channelKey(), "secret");
    // Removing the key takes a parameter too, while m takes none.
    _other.send("MODE " + e + " -k+m secret");
    QTRY_COMPARE_WITH_TIMEOUT(_channel(e)->channelKey(), std::nullopt, waitMs);
    QVERIFY(_channel(e)->modes().contains(u'm'));
    QVERIFY(_member(e, me)->isOp());
}

void TestIrcClientNetwork::topicAndNamesOnJoin()
{
    const QString d = '#' + unique("pcd");
    QVERIFY(_other.join(d));
    _other.mark();
    _other.send("TOPIC " + d + " :first topic");
    _other.send("MODE " + d + " +v " + _otherNick);
    // The voice must be set at the server before the session joins, or it could arrive as a later
    // MODE and not in the names reply.
    QVERIFY(_other.waitForLine(
        [](const QString &l) { return l.contains("MODE") && l.contains("+v"); }));
    QVERIFY(_join(d));
    // Needs no wait of its own: on a join the server sends the topic before the names, and _join()
    // has waited for the names.
    QCOMPARE(_channel(d)->topic(), "first topic");
    QCOMPARE(modeChars(*_member(d, _otherNick)), "@+"); // multi-prefix names
    QCOMPARE(modeChars(*_member(d, _client->currentNick())), "");

    // The server refuses a second topic change right after the first in one channel.
    _client->setTopic(_channelA, "live topic");
    QTRY_COMPARE_WITH_TIMEOUT(_channel(_channelA)->topic(), "live topic", waitMs);
}

void TestIrcClientNetwork::privateMessageOpensAQuery()
{
    _queryUpdates.clear();
    _other.send("PRIVMSG " + _client->currentNick() + " :psst");
    const auto m = _waitMessage([](const ChatMessage &m) {
        return m.type() == MessageType::privmsg && m.content() == "psst";
    });
    QVERIFY(m);
    // The target is the other user, not our own nick: it names the conversation.
    QCOMPARE(m->target(), _otherNick);
    QCOMPARE(_queryUpdates.size(), 1);
    QCOMPARE(_queryUpdates.first().nick(), _otherNick);
    QVERIFY(_client->queries().contains(_otherNick.toLower()));
}

void TestIrcClientNetwork::ctcpRequestsAnswered_data()
{
    // The reply is a pattern for the whole text of the notice, with the \x01 at both ends.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::newRow("VERSION") << "VERSION"
                             << "^\x01VERSION Parlo 1\\.0\x01$";
    QTest::newRow("PING") << "PING 1712345678 42"
                          << "^\x01PING 1712345678 42\x01$";
    // The fraction may have three or six digits: 05.123 and 05.123456 match, 05.1234 does not.
    QTest::newRow("TIME")
        << "TIME"
        << "^\x01TIME \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\x01$";
}

void TestIrcClientNetwork::ctcpRequestsAnswered()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    _other.mark();
    _other.send("PRIVMSG " + _client->currentNick() + " :\x01" + request + "\x01");
    QString line;
    // CTCP answers go out as NOTICE, so that two clients cannot keep answering each other.
    QVERIFY(_other.waitForCommand("NOTICE", waitMs, &line));
    QVERIFY(line.startsWith(':' + _client->currentNick() + '!'));
    const QStringList params = RawIrcClient::paramsOf(line);
    QCOMPARE(params.value(0), _otherNick);
    QVERIFY2(QRegularExpression(reply).match(params.value(1)).hasMatch(),
             qPrintable(params.value(1)));
}

void TestIrcClientNetwork::messageToAMissingNick()
{
    const QString ghost = unique("Ghost");
    _client->sendMessage(ghost, "anyone?");
    const auto m =
        _waitMessage([](const ChatMessage &m) { return m.type() == MessageType::error; });
    QVERIFY(m);
    // Refused by the label it went with: the line is named, in the query it was typed in.
    QCOMPARE(m->target(), ghost);
    QCOMPARE(m->sender(), "*");
    QCOMPARE(m->content(), "Not sent (No such nick): anyone?");
}

void TestIrcClientNetwork::channelList()
{
    _lists.clear();
    _client->requestChannelList();
    // Checked with no wait: the flag must be set by the request itself, before the server has
    // answered.
    QVERIFY(_client->listInProgress());
    QTRY_VERIFY_WITH_TIMEOUT(!_client->listInProgress(), waitMs);
    QVERIFY(_lists.size() >= 3); // the request, a 321, rows, the 323
    QCOMPARE(_lists.first().size(), 0);
    const QList<ChannelListEntry> rows = _client->channelList().toList();
    QCOMPARE(_lists.last().toList(), rows);
    // A snapshot may grow, stay as it is or start again from empty: sizes 0, 0, 40, 80 pass, while
    // 0, 40, 20 fails.
    for (qsizetype i = 1; i < _lists.size(); ++i)
        QVERIFY(_lists.at(i).size() >= _lists.at(i - 1).size() || _lists.at(i).isEmpty());
    // The entry searched for has a count of 0 and the one found has 2, so entries compare equal
    // without regard to the count.
    const auto a = std::find(rows.begin(), rows.end(), ChannelListEntry(_channelA, 0, {}));
    QVERIFY(a != rows.end());
    // The session and _other, which has stayed since it joined in modes().
    QCOMPARE(a->userCount(), 2);
}

QTEST_GUILESS_MAIN(TestIrcClientNetwork)
#include "tst_irc_client_network.moc"
