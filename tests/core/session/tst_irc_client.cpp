/*
 * Feeds raw protocol lines to the IRC session client and compares four things: the signals it
 * emits, the channels and queries it then holds, the lines it sends, and the debug log. Setup
 * connects a real IrcConnection to a scripted loopback server and completes registration; after
 * that most lines go straight into the connection, while the client's own lines are read back at
 * the server. Timeouts and send pacing are set very short or very long, so that a test decides
 * whether they expire. Helpers flatten the session into text, which lets a data row state a whole
 * outcome as strings.
 */
#include "irc/irc_client.h"
#include "irc/irc_commands.h"
#include "irc/irc_connection.h"
#include "irc/message_id_generator.h"
#include "platform/debug_log.h"
#include "scripted_server.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <memory>

namespace {
// The clock value that init() gives the client. Message ids begin with it, so tests can predict
// that part of an id.
constexpr qint64 fixedMs = 1'700'000'000'000;

// Gives all the ranks a member holds, not just the highest, in falling order: op and voice
// together come out as "@+".
QString modeChars(const IrcUser &user)
{
    QString out;
    const std::pair<UserMode, QChar> marks[] = {{UserMode::owner, u'~'},
                                                {UserMode::admin, u'&'},
                                                {UserMode::op, u'@'},
                                                {UserMode::halfOp, u'%'},
                                                {UserMode::voice, u'+'}};
    for (const auto &[mode, mark] : marks) {
        if (user.modes().contains(mode))
            out += mark;
    }
    return out;
}

// Produces text such as "privmsg #chan me 'hi' own pending". The flags are appended only when they
// are set, so an expected string without "replay" or "pending" also asserts that the flag is off.
QString describe(const ChatMessage &m)
{
    return messageTypeName(m.type()) + u' ' + m.target() + u' ' + m.sender() + u" '" + m.content() +
        u'\'' + (m.isOwnMessage() ? u" own" : u"") + (m.isFromServer() ? u" server" : u"") +
        (m.isReplay() ? u" replay" : u"") + (m.isPending() ? u" pending" : u"");
}

// The session as text: one line per channel, then the queries and the channel list.
QStringList describe(const IrcClient &client)
{
    QStringList out;
    const IrcClient::ChannelMap channels = client.channels();
    // The keys are taken in the order the map gives them. The expected rows show that this is the
    // order of joining: "#chan" comes before "#b" when it was joined first.
    for (const QString &key : channels.keys()) {
        const ChannelPtr c = channels.value(key);
        QStringList users;
        // hostmask() gives the bare nick while user and host are unknown, hence "alice" from a
        // plain names reply but "carol!c@host" after a JOIN.
        for (const IrcUser &u : c->users())
            users << modeChars(u) + u.hostmask() + (u.isAway() ? u"(away)" : u"");
        QStringList messages;
        for (const ChatMessage &m : c->messages())
            messages << messageTypeName(m.type());
        QString line = key + u'=' + c->name() + u" topic='" + c->topic() + u"' users=[" +
            users.join(u' ') + u"] messages=[" + messages.join(u' ') + u']';
        // Printed only when it is not zero, so each expected line without "unread=" asserts a
        // count of zero.
        if (c->unreadCount())
            line += u" unread=" + QString::number(c->unreadCount());
        if (c->hasMention())
            line += u" mention";
        out << line;
    }
    const IrcClient::QueryMap queries = client.queries();
    if (!queries.isEmpty()) {
        QStringList nicks;
        for (const QString &key : queries.keys())
            nicks << key + u'=' + queries.value(key).nick();
        out << u"queries " + nicks.join(u' ');
    }
    // The list line appears once a list was asked for or rows exist. An empty list that is still
    // loading reads "list [] loading", while a finished empty one leaves no line at all.
    if (client.listInProgress() || !client.channelList().isEmpty()) {
        QStringList rows;
        for (const ChannelListEntry &e : client.channelList())
            rows << e.name() + u'/' + QString::number(e.userCount()) + u"/'" + e.topic() + u'\'';
        out << u"list [" + rows.join(u' ') + u']' + (client.listInProgress() ? u" loading" : u"");
    }
    return out;
}

// The usual starting point: #chan with me as op and alice and bob without rank. The names reply
// carries only nicks, so the members have no user or host until a later line tells them.
const QStringList joined = {
    ":me!u@h JOIN #chan",
    ":irc.test 353 me = #chan :@me alice bob",
    ":irc.test 366 me #chan :End of /NAMES list.",
};

// Members as "nick(ranks)", highest rank first, and the channel's own modes with arguments.
QString describeMembers(const Channel &channel)
{
    // Unlike the session text, this puts the ranks behind the nick, as in "bob(%+)". A nick that
    // itself begins with a symbol, such as "%carol", can then be told from a rank.
    QStringList users;
    for (const IrcUser &u : channel.users()) {
        const QString marks = modeChars(u);
        users << (marks.isEmpty() ? u.nick() : u.nick() + u'(' + marks + u')');
    }
    return users.join(u' ');
}

QString describeModes(const Channel &channel)
{
    QString out = channel.modes();
    // modeArgument() is asked for each letter that is set, and only those with an argument add
    // text. A limit of 10 gives "l l=10"; simple modes give just their letters.
    for (const QChar letter : channel.modes()) {
        if (const std::optional<QString> argument = channel.modeArgument(letter))
            out += u' ' + QString(letter) + u'=' + *argument;
    }
    return out;
}

// PREFIX pairs rank letters and symbols by position, so q is ~ and v is +. The four CHANMODES
// groups are list modes, modes that take an argument both ways, modes that take one only when set,
// and modes without one.
const QString fullRules = "PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpst";

// Query partners with their presence: "bob=online away".
QString describePresence(const IrcClient &client)
{
    QStringList out;
    const IrcClient::QueryMap queries = client.queries();
    for (const QString &key : queries.keys()) {
        const IrcUser u = queries.value(key);
        // Indexed by the numeric value of the presence, so the order of the names has to follow
        // the order of the enum.
        static const char *names[] = {"unknown", "online", "offline"};
        out << u.nick() + u'=' + names[int(u.presence())] + (u.isAway() ? " away" : "");
    }
    return out.join(u", ");
}

// Members with what is known of them: "nick!user@host account=a real='…' away".
QString describeDetails(const Channel &channel)
{
    // Account, real name and away are printed only when known or set. A bare "alice" in an
    // expected string therefore asserts that none of them was learned.
    QStringList users;
    for (const IrcUser &u : channel.users()) {
        QString text = modeChars(u) + u.hostmask();
        if (const std::optional<QString> account = u.account())
            text += u" account=" + *account;
        if (!u.realName().isEmpty())
            text += u" real='" + u.realName() + u'\'';
        if (u.isAway())
            text += u" away";
        users << text;
    }
    return users.join(u", ");
}

// Lets a row extend a shared setup with one more line. It works on a copy, so constants such as
// joined stay as they are; fromUtf8 keeps non-ASCII text intact.
QStringList operator+(const QStringList &a, const char *line)
{
    return a + QStringList{QString::fromUtf8(line)};
}
} // namespace

// Handlers and operations of the session, fed with lines through a connection that is
// registered with a scripted loopback server (which records what the client sends).
class TestIrcClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function and each of its data
    // rows, so no row inherits channels, capabilities or server rules from another.
    void init();
    void cleanup();
    void handlers_data();
    void handlers();
    void modeLines_data();
    void modeLines();
    void modeLineWords_data();
    void modeLineWords();
    void operations_data();
    void operations();
    void ctcpTimeReply();
    void listReplyWithout321();
    void quitAndNickIdsShareOneClockValue();
    void idsStayUnique();
    void channelsIsACopyOfLiveChannels();
    void leavingLastsUntilTheServerConfirmsOrWeJoinAgain();
    void malformedLinesAreLogged();
    void identifyRetriedOnceWhenServicesReturn_data();
    void identifyRetriedOnceWhenServicesReturn();
    void servicesPasswordMaskedInOwnCopy();
    void disposeStopsEverything();
    void longTextCutToFitTheRelayedLine_data();
    void longTextCutToFitTheRelayedLine();
    void queuedOwnLinesArePendingUntilWritten();
    void queuedOwnLinesDroppedWithTheConnection();
    void errorRepliesShowInTheirConversation_data();
    void errorRepliesShowInTheirConversation();
    void ctcpRequestsUnansweredWhileLinesWait();
    void standardReplies_data();
    void standardReplies();
    void netsplitBatches_data();
    void netsplitBatches();
    void batchCutOffByTheConnectionIsShown_data();
    void batchCutOffByTheConnectionIsShown();
    void multilineReceived_data();
    void multilineReceived();
    void multilineSent_data();
    void multilineSent();
    void multilineEchoes_data();
    void multilineEchoes();
    void whoisAnswers_data();
    void whoisAnswers();
    void ownLineEchoes_data();
    void ownLineEchoes();
    void ownLineWithoutItsEcho();
    void typing_data();
    void typing();
    void historyRequests_data();
    void historyRequests();
    void historyAnswers_data();
    void historyAnswers();
    void olderHistory_data();
    void olderHistory();
    void ownJoinsAnnounced_data();
    void ownJoinsAnnounced();
    void readMarkers_data();
    void readMarkers();
    void readMarkersSent();
    void replies_data();
    void replies();
    void reactions_data();
    void reactions();
    void memberDetails_data();
    void memberDetails();
    void invitations_data();
    void invitations();
    void monitor_data();
    void monitor();
    void monitorFollowsOpenAndClose();

private:
    // Hands lines to the connection as if they had arrived from the server, and returns when the
    // client has published their results.
    void _feed(const QStringList &lines);
    // The server offers draft/multiline with this entry of CAP NEW and grants it, with caps.
    void _grantMultiline(const QString &offer, const QString &caps = {});
    // Delivers the events that are already posted.
    void _settle();
    // What the client sent since the last call, up to a marker sent through the connection.
    QStringList _sent();

    // The client keeps a pointer to the connection, so it is declared after it: members are
    // destroyed in reverse order, and the user goes before what it uses.
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<IrcConnection> _connection;
    std::unique_ptr<IrcClient> _client;
    // Signals as text, in the order they were emitted. Only the signals connected in init() land
    // here; tests that need others connect to them on their own.
    QStringList _events;
    // Debug log lines, without those that begin with ">>> ".
    QStringList _log;
    // The handler that was in place before the test, put back by cleanup().
    DebugLog::Handler _previousLog;
};

void TestIrcClient::init()
{
    // The handler refers to this object, so cleanup() has to remove it again. Lines that begin
    // with ">>> " are skipped, which lets tests demand an empty log although the connection writes
    // such lines.
    _previousLog = DebugLog::setHandler([this](const QString &line) {
        if (!line.startsWith(">>> "))
            _log << line;
    });
    // The server must be listening before the configuration is filled in, because its port is
    // known only then.
    _server = std::make_unique<ScriptedServer>();
    QVERIFY(_server->listen());
    IrcConnectionConfig config;
    config.id = "srv1";
    config.host = "127.0.0.1";
    config.port = _server->port();
    config.nickname = "me";
    // Tests that close the connection expect it to stay disconnected; a reconnect on its own would
    // race with their checks.
    config.autoReconnect = false;
    _connection = std::make_unique<IrcConnection>(config);
    // No pacing, unless a test of the send queue turns it on.
    _connection->setSendInterval(0);
    // Created before the connection is opened, so that the client sees the registration from its
    // first line. The clock is fixed before any message id can be made.
    _client = std::make_unique<IrcClient>(_connection.get());
    _client->setClock([] { return fixedMs; });

    // Qt Test uses one object for all the rows, so what the previous row collected has to go.
    _events.clear();
    _log.clear();
    // From here on each handler appends a short text. Because they all write to the same list,
    // rows can also check the order between different signals, such as a channel update before or
    // after its message.
    QObject::connect(_client.get(), &IrcClient::channelUpdates,
                     [this](const ChannelPtr &c) { _events << "channel " + c->name(); });
    QObject::connect(_client.get(), &IrcClient::messageReceived,
                     [this](const ChatMessage &m) { _events << describe(m); });
    QObject::connect(_client.get(), &IrcClient::queryUpdates,
                     [this](const IrcUser &u) { _events << "query " + u.nick(); });
    QObject::connect(_client.get(), &IrcClient::channelRemoved,
                     [this](const QString &name) { _events << "removed " + name; });
    QObject::connect(_client.get(), &IrcClient::channelListUpdates,
                     [this](const ChannelListSnapshot &rows) {
                         _events << "list " + QString::number(rows.size());
                     });

    // Opened only after the handlers are connected; the welcome event is expected in _events
    // below.
    _connection->connect();
    QVERIFY(_server->waitForClient());
    // The USER line shows that the client has sent its registration. Answering earlier could hand
    // the connection a welcome it is not yet waiting for.
    QVERIFY(_server->waitForLine("USER me 0 * :me"));
    _server->sendLine(":irc.test 001 me :Welcome");
    // This welcome travels over the real socket, so the test has to wait for the state instead of
    // settling posted events.
    QTRY_COMPARE_WITH_TIMEOUT(_connection->state(), IrcConnectionState::connected, 5000);
    _settle();
    _server->clearReceived();
    // The welcome's own line in the server's conversation.
    QCOMPARE(_events, QStringList{"system * irc.test 'Welcome' server"});
    // Each test starts with an empty list, after the welcome has been checked once here.
    _events.clear();
}

void TestIrcClient::cleanup()
{
    // Torn down in the order of use: the client refers to the connection, and the connection talks
    // to the server. The log handler goes last, so that whatever the teardown logs still finds
    // this object.
    _client.reset();
    _connection.reset();
    _server.reset();
    DebugLog::setHandler(_previousLog);
}

void TestIrcClient::_feed(const QStringList &lines)
{
    // Without this an empty list would become a lone line break, which is an empty line to the
    // parser. Rows without a setup rely on being able to pass nothing.
    if (lines.isEmpty())
        return;
    // The lines go in as one block, past the socket, so their processing needs no waiting. They
    // carry CRLF between and after them, since the last line would otherwise be held as
    // incomplete.
    _connection->_handleData((lines.join("\r\n") + "\r\n").toUtf8());
    _settle();
}

void TestIrcClient::_grantMultiline(const QString &offer, const QString &caps)
{
    // The limits come with the NEW line and the grant with the ACK, in that order; the client
    // needs the offer to know max-bytes and max-lines. batch is granted too, as a multi-line
    // message is a batch.
    _feed({"CAP me NEW :" + offer});
    _feed({"CAP me ACK :batch draft/multiline " + caps});
}

// sendPostedEvents() delivers posted events but does not wait for sockets or timers. A timeout set
// by a test therefore cannot expire in here, only in the waiting macros.
void TestIrcClient::_settle()
{
    // Two hops: the connection publishes the lines, then the client its events.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

QStringList TestIrcClient::_sent()
{
    // Lines reach the server in the order they were sent, so once the marker has arrived,
    // everything before it has arrived too. This lets a test prove that nothing was sent without
    // waiting for a fixed time.
    _connection->send("SYNC");
    // On a timeout the result is a text that no row expects, so the comparison in the caller fails
    // and shows the cause.
    if (!_server->waitForLine("SYNC"))
        return {"(no SYNC)"};
    QStringList lines = _server->received();
    // The marker is the last line received and does not belong to the answer. The server's record
    // is then cleared, so the next call starts from here.
    lines.removeLast();
    _server->clearReceived();
    return lines;
}

void TestIrcClient::handlers_data()
{
    // setup is fed first and its events are thrown away. active is the conversation on screen,
    // empty for none. events and sent cover only what lines caused, while state is the whole
    // session afterwards.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<QStringList>("sent");

    // The session as joined leaves it; rows that expect no change use it as their state.
    const QString chan = "#chan=#chan topic='' users=[@me alice bob] messages=[]";
    const QStringList none;

    // Membership.
    QTest::newRow("own JOIN creates the channel")
        << none << "" << QStringList{":me!u@h JOIN #Chan"} << QStringList{"channel #Chan"}
        << QStringList{"#chan=#Chan topic='' users=[] messages=[]"} << none;
    // Our nick and the channel both come in another case. The channel is found all the same and
    // keeps the spelling of the first JOIN.
    QTest::newRow("second own JOIN publishes the channel unchanged")
        << QStringList{":me!u@h JOIN #Chan"} << "" << QStringList{":ME!u@h JOIN #chan"}
        << QStringList{"channel #Chan"} << QStringList{"#chan=#Chan topic='' users=[] messages=[]"}
        << none;
    // The JOIN line carries user and host, so carol is held as carol!c@host while the members from
    // the names reply stay bare nicks. Joins raise no unread count.
    QTest::newRow("another user's JOIN")
        << joined << "" << QStringList{":carol!c@host JOIN #chan"}
        << QStringList{"join #chan carol ''", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob carol!c@host] messages=[join]"}
        << none;
    // A JOIN by someone else must not create a channel; only our own does that.
    QTest::newRow("JOIN of a channel not joined")
        << joined << "" << QStringList{":carol!c@h JOIN #other"} << none << QStringList{chan}
        << none;
    // Without a reason the message holds the channel name as its text.
    QTest::newRow("PART without a reason")
        << joined << "" << QStringList{":alice!a@h PART #chan"}
        << QStringList{"part #chan alice '#chan'", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me bob] messages=[part]"} << none;
    // The message keeps the target as the line spelled it, "#CHAN", but it is filed in the channel
    // held as "#chan".
    QTest::newRow("PART with a reason")
        << joined << "" << QStringList{":alice!a@h PART #CHAN :gone home"}
        << QStringList{"part #CHAN alice 'gone home'", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me bob] messages=[part]"} << none;
    // The channel is matched without regard to case, and the removal is announced under the name
    // it was held by. The whole channel goes, so no part message is published.
    QTest::newRow("own PART removes the channel")
        << joined << "" << QStringList{":me!u@h PART #CHAN"} << QStringList{"removed #chan"} << none
        << none;
    QTest::newRow("own PART of a channel not joined")
        << joined << "" << QStringList{":me!u@h PART #other"} << none << QStringList{chan} << none;
    // bob is in both channels and has a query as well, while alice is only in #chan. This makes a
    // single line from bob show up in several places.
    const QStringList twoChannels = joined + ":me!u@h JOIN #b" + ":irc.test 353 me = #b :me bob" +
        ":irc.test 366 me #b :End" + ":bob!b@h PRIVMSG me :psst";
    // QUIT names no channel, so the client has to look for bob in each one. The query gets its own
    // copy of the line and stays open.
    QTest::newRow("QUIT while sharing two channels")
        << twoChannels << "" << QStringList{":bob!b@h QUIT :bye"}
        << QStringList{"quit #chan bob 'bye'", "channel #chan", "quit #b bob 'bye'", "channel #b",
                       "quit bob bob 'bye'"}
        << QStringList{"#chan=#chan topic='' users=[@me alice] messages=[quit]",
                       "#b=#b topic='' users=[me] messages=[quit]", "queries bob=bob"}
        << none;
    // Any line from a partner who has quit first yields a system line in the query. It comes once:
    // the second message finds the partner present again.
    QTest::newRow("a query partner who quit is back with any line from them")
        << QStringList{":Bob!b@h PRIVMSG me :ping me later", ":Bob!b@h QUIT :gone"} << ""
        << QStringList{":Bob!b@h PRIVMSG me :back", ":Bob!b@h PRIVMSG me :again"}
        << QStringList{"system Bob Bob 'Bob is back'", "query Bob", "privmsg Bob Bob 'back'",
                       "query Bob", "privmsg Bob Bob 'again'"}
        << QStringList{"queries bob=Bob"} << none;
    // The return is told in the query before the join is filed in the channel.
    QTest::newRow("a query partner who quit is back by a JOIN")
        << joined + ":bob!b@h PRIVMSG me :hi" + ":bob!b@h QUIT :gone"
        << "" << QStringList{":bob!b@h JOIN #chan"}
        << QStringList{"system bob bob 'bob is back'", "join #chan bob ''", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob!b@h] messages=[quit join]",
                       "queries bob=bob"}
        << none;
    // Queries are held by nick, so alice taking the nick bob counts as bob being back. Here the
    // nick change is filed first and the notice follows it.
    QTest::newRow("a query partner who quit is back by a NICK to that nick")
        << joined + ":bob!b@h PRIVMSG me :hi" + ":bob!b@h QUIT :gone"
        << "" << QStringList{":alice!a@h NICK bob"}
        << QStringList{"nick #chan alice 'bob'", "channel #chan", "system bob bob 'bob is back'"}
        << QStringList{"#chan=#chan topic='' users=[@me bob] messages=[quit nick]",
                       "queries bob=bob"}
        << none;
    // The voice given in the setup moves along with the member, and the query is held under the
    // new nick, here "robert=Robert". A query that kept the old key would miss the next message
    // from Robert.
    QTest::newRow("NICK moves the member with its modes, and the query")
        << twoChannels + ":me!u@h MODE #chan +v bob"
        << "" << QStringList{":bob!b@h NICK Robert"}
        << QStringList{"nick #chan bob 'Robert'", "channel #chan", "nick #b bob 'Robert'",
                       "channel #b"}
        << QStringList{"#chan=#chan topic='' users=[@me +Robert alice] messages=[mode nick]",
                       "#b=#b topic='' users=[me Robert] messages=[nick]", "queries robert=Robert"}
        << none;
    // The line is marked own because its sender was our nick before the change. Later lines have
    // to be compared with me2.
    QTest::newRow("own NICK")
        << joined << "" << QStringList{":me!u@h NICK me2"}
        << QStringList{"nick #chan me 'me2' own", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me2 alice bob] messages=[nick]"} << none;
    // Kicking someone else updates the member list but adds no message to the channel.
    QTest::newRow("KICK of another user")
        << joined << "" << QStringList{":me!u@h KICK #chan alice :out"}
        << QStringList{"channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me bob] messages=[]"} << none;
    // Being kicked ends the channel like our own PART does, whoever sent the line.
    QTest::newRow("KICK of the user")
        << joined << "" << QStringList{":alice!a@h KICK #Chan me :bye"}
        << QStringList{"removed #chan"} << none << none;

    // A new own JOIN means the server will send the names again, so the old members are dropped:
    // alice and carol are not in the new reply and must not linger. The messages stay.
    QTest::newRow("own JOIN again starts the member list afresh")
        << joined + ":carol!c@h JOIN #chan"
        << ""
        << QStringList{":me!u@h JOIN #chan", ":irc.test 353 me = #chan :@me bob",
                       ":irc.test 366 me #chan :End"}
        << QStringList{"channel #chan", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me bob] messages=[join]"} << none;

    // Modes, topic, names.
    QTest::newRow("MODE +ov")
        << joined << "" << QStringList{":me!u@h MODE #chan +ov alice bob"}
        << QStringList{"mode #chan me 'gives op to alice, gives voice to bob' own", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@alice @me +bob] messages=[mode]"} << none;
    // b takes the first argument and o the second. If the ban mask were not consumed, the op would
    // be taken from a nick called "*!*@x" and alice would keep it.
    QTest::newRow("MODE +b-o: a ban takes its argument")
        << joined + ":me!u@h MODE #chan +o alice"
        << "" << QStringList{":me!u@h MODE #chan +b-o *!*@x alice"}
        << QStringList{"mode #chan me 'sets ban on *!*@x, removes op from alice' own",
                       "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[mode mode]"} << none;
    // The sender is a server name without user and host. It is shown as it came and is not looked
    // up as a member.
    QTest::newRow("MODE from the server's own name")
        << joined << "" << QStringList{":irc.test MODE #chan +nt"}
        << QStringList{"mode #chan irc.test 'sets mode +nt'", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[mode]"} << none;
    // The target is a nick, not a channel, so neither the members nor the channel modes are
    // touched.
    QTest::newRow("user MODE is ignored")
        << joined << "" << QStringList{":me MODE me :+i"} << none << QStringList{chan} << none;
    // What the server says to the user: its own conversation.
    QTest::newRow("a server NOTICE without a source")
        << none << "" << QStringList{"NOTICE * :*** Looking up your hostname..."}
        << QStringList{"notice * Server '*** Looking up your hostname...' server"} << none << none;
    // Numerics without a special meaning to the client become system lines in the server's
    // conversation, whose target is "*".
    QTest::newRow("MOTD lines")
        << none << ""
        << QStringList{":irc.test 375 me :- irc.test Message of the Day -",
                       ":irc.test 372 me :- Be kind", ":irc.test 376 me :End of /MOTD command."}
        << QStringList{"system * irc.test '- irc.test Message of the Day -' server",
                       "system * irc.test '- Be kind' server",
                       "system * irc.test 'End of /MOTD command.' server"}
        << none << none;
    // Parameters between our nick and the text are kept in front of it, or the count in "3
    // operator(s) online" would be lost.
    QTest::newRow("a count keeps its number")
        << none << "" << QStringList{":irc.test 252 me 3 :operator(s) online"}
        << QStringList{"system * irc.test '3 operator(s) online' server"} << none << none;
    // An error puts its subject and a colon before the text. #chan is not joined here, so the
    // server's conversation is the place for it.
    QTest::newRow("an error reply names its subject")
        << none << "" << QStringList{":irc.test 482 me #chan :You're not a channel operator"}
        << QStringList{"error * irc.test '#chan: You're not a channel operator' server"} << none
        << none;
    // ERROR comes without a source, and "Server" takes its place as the sender.
    QTest::newRow("ERROR from the server")
        << none << "" << QStringList{"ERROR :Closing link: (me@127.0.0.1) [Quit: bye]"}
        << QStringList{"error * Server 'Closing link: (me@127.0.0.1) [Quit: bye]' server"} << none
        << none;
    // 315, 005 and 329 answer requests of the client or inform it, and would only be noise in the
    // conversation.
    QTest::newRow("replies to the client's own asking stay out")
        << joined << ""
        << QStringList{":irc.test 315 me #chan :End of /WHO list.",
                       ":irc.test 005 me AWAYLEN=200 :are supported by this server",
                       ":irc.test 329 me #chan 1700000000"}
        << none << QStringList{chan} << none;

    QTest::newRow("TOPIC")
        << joined << "" << QStringList{":alice!a@h TOPIC #chan :new topic"}
        << QStringList{"topic #chan alice 'new topic'", "channel #chan"}
        << QStringList{"#chan=#chan topic='new topic' users=[@me alice bob] messages=[topic]"}
        << none;
    // An empty topic is a valid value and clears the old one. It is filed as a topic line like any
    // other.
    QTest::newRow("TOPIC cleared")
        << joined + ":alice!a@h TOPIC #chan :old"
        << "" << QStringList{":alice!a@h TOPIC #chan :"}
        << QStringList{"topic #chan alice ''", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[topic topic]"} << none;
    QTest::newRow("TOPIC without a topic parameter clears it")
        << joined + ":alice!a@h TOPIC #chan :old"
        << "" << QStringList{":alice!a@h TOPIC #chan"}
        << QStringList{"topic #chan alice ''", "channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[topic topic]"} << none;
    // The line is held back after 332 until 333 brings the setter and the time, so both fit in
    // one. Only the nick of "alice!a@h" is shown. The expected date is formatted in local time, so
    // the row does not depend on the time zone.
    QTest::newRow("332 then 333: one line with setter and date")
        << QStringList{":me!u@h JOIN #chan"} << ""
        << QStringList{":irc.test 332 me #chan :Welcome here",
                       ":irc.test 333 me #chan alice!a@h 1700000000"}
        << QStringList{"channel #chan",
                       "system #chan * 'Topic: Welcome here (set by alice, " +
                           QDateTime::fromSecsSinceEpoch(1700000000).toString("MMM d, yyyy") + ")'",
                       "channel #chan"}
        << QStringList{"#chan=#chan topic='Welcome here' users=[] messages=[system]"} << none;
    // When 333 does not follow, the held topic line is published before the next line is handled,
    // so it cannot end up behind later messages.
    QTest::newRow("332 without 333: the topic alone, before the next line")
        << QStringList{":me!u@h JOIN #chan"} << ""
        << QStringList{":irc.test 332 me #chan :Welcome here", ":irc.test 353 me = #chan :me",
                       ":irc.test 366 me #chan :End"}
        << QStringList{"channel #chan", "system #chan * 'Topic: Welcome here'", "channel #chan",
                       "channel #chan"}
        << QStringList{"#chan=#chan topic='Welcome here' users=[me] messages=[system]"} << none;
    // Both replies arrive again after a rejoin. Since the topic is the same, only channel updates
    // follow, and the one system line comes from the setup.
    QTest::newRow("332 with the topic already known is not shown again")
        << QStringList{":me!u@h JOIN #chan", ":irc.test 332 me #chan :Same",
                       ":irc.test 333 me #chan alice 1700000000"}
        << ""
        << QStringList{":me!u@h JOIN #chan", ":irc.test 332 me #chan :Same",
                       ":irc.test 333 me #chan alice 1700000000"}
        << QStringList{"channel #chan", "channel #chan"}
        << QStringList{"#chan=#chan topic='Same' users=[] messages=[system]"} << none;
    // The ~ is read as a rank only because 005 announced it. A lone "@" has no nick behind it and
    // is skipped. me is missing from the reply but stays a member, and nothing is published until
    // 366 ends the list.
    QTest::newRow("353 multi-prefix, then 366 publishes")
        << joined + ":irc.test 005 me PREFIX=(qaohv)~&@%+ :are supported"
        << ""
        << QStringList{":irc.test 353 me = #chan :@+alice ~bob dave @",
                       ":irc.test 366 me #chan :End"}
        << QStringList{"channel #chan"}
        << QStringList{"#chan=#chan topic='' users=[~bob @+alice @me dave] messages=[]"} << none;
    // The away reply names a nick and no channel, so it applies to bob wherever he is held: two
    // channels and the query, with one update for each.
    QTest::newRow("301 marks the member away everywhere, and the query partner")
        << twoChannels << "" << QStringList{":irc.test 301 me bob :gone"}
        << QStringList{"channel #chan", "channel #b", "query bob"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob(away)] messages=[]",
                       "#b=#b topic='' users=[bob(away) me] messages=[]", "queries bob=bob"}
        << none;

    // Conversation text.
    QTest::newRow("channel PRIVMSG off screen counts and mentions")
        << joined << "#other" << QStringList{":bob!b@h PRIVMSG #chan :hi ME"}
        << QStringList{"channel #chan", "privmsg #chan bob 'hi ME'"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[privmsg] unread=1 "
                       "mention"}
        << none;
    // The active conversation is compared without regard to case. A line on screen is read at
    // once, so it raises neither the count nor the mention.
    QTest::newRow("channel PRIVMSG on screen")
        << joined << "#CHAN" << QStringList{":bob!b@h PRIVMSG #chan :hi me"}
        << QStringList{"channel #chan", "privmsg #chan bob 'hi me'"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[privmsg]"} << none;
    // The stamp lies years before the registration of this session, which marks the line as a
    // replay.
    const char *stamped = "@time=2020-01-02T03:04:05.006Z;msgid=m1 :bob!b@h PRIVMSG #chan :hi me";
    // The same line twice: the second is recognised by its msgid and publishes nothing. A replay
    // is not counted as unread although it names me.
    QTest::newRow("replayed channel line: read, and kept once")
        << joined << "" << QStringList{stamped, stamped}
        << QStringList{"channel #chan", "privmsg #chan bob 'hi me' replay"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[privmsg]"} << none;
    // Without a msgid the sender, text and time identify a line. Of the four, the second repeats
    // the first; the third differs by one millisecond and the fourth by its sender, so three
    // remain.
    QTest::newRow("replayed lines without msgid: same sender, text and time")
        << joined << ""
        << QStringList{"@time=2020-01-02T03:04:05.006Z :bob!b@h PRIVMSG #chan :x",
                       "@time=2020-01-02T03:04:05.006Z :bob!b@h PRIVMSG #chan :x",
                       "@time=2020-01-02T03:04:05.007Z :bob!b@h PRIVMSG #chan :x",
                       "@time=2020-01-02T03:04:05.006Z :alice!a@h PRIVMSG #chan :x"}
        << QStringList{"channel #chan", "privmsg #chan bob 'x' replay",
                       "channel #chan", "privmsg #chan bob 'x' replay",
                       "channel #chan", "privmsg #chan alice 'x' replay"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[privmsg privmsg "
                       "privmsg]"}
        << none;
    // The stamp is computed 60 seconds ahead of now, which puts it after the registration however
    // slowly the test runs.
    QTest::newRow("a line stamped after registration is live")
        << joined << ""
        << QStringList{"@time=" +
                       QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs) +
                       " :bob!b@h PRIVMSG #chan :me?"}
        << QStringList{"channel #chan", "privmsg #chan bob 'me?'"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[privmsg] unread=1 "
                       "mention"}
        << none;
    // The message is still published, but no channel is created to hold it.
    QTest::newRow("PRIVMSG to a channel not joined")
        << none << "" << QStringList{":bob!b@h PRIVMSG #nope :hi"}
        << QStringList{"privmsg #nope bob 'hi'"} << none << none;
    QTest::newRow("private PRIVMSG opens a query")
        << none << "" << QStringList{":Bob!b@h PRIVMSG me :hello"}
        << QStringList{"query Bob", "privmsg Bob Bob 'hello'"} << QStringList{"queries bob=Bob"}
        << none;
    // The query keeps the spelling it was opened with, while the message carries the nick as the
    // line gave it.
    QTest::newRow("private PRIVMSG reuses the query")
        << QStringList{":Bob!b@h PRIVMSG me :hello"} << ""
        << QStringList{":BOB!b@h PRIVMSG me :again"}
        << QStringList{"query Bob", "privmsg BOB BOB 'again'"} << QStringList{"queries bob=Bob"}
        << none;
    QTest::newRow("lower-case command") << none << "" << QStringList{":bob!b@h privmsg me :hi"}
                                        << QStringList{"query bob", "privmsg bob bob 'hi'"}
                                        << QStringList{"queries bob=bob"} << none;
    // A single U+0001 has no closing partner and so is no CTCP frame.
    QTest::newRow("lone U+0001 is an ordinary message")
        << none << "" << QStringList{":bob!b@h PRIVMSG me :\x01"}
        << QStringList{"query bob", "privmsg bob bob '\x01'"} << QStringList{"queries bob=bob"}
        << none;
    // The literal is split after \x01 because a hex escape takes all the hex digits that follow,
    // and the A and C of ACTION are hex digits. VERSION, PING and TIME do not begin with one and
    // need no split.
    QTest::newRow("channel ACTION")
        << joined << ""
        << QStringList{":bob!b@h PRIVMSG #chan :\x01"
                       "ACTION waves\x01"}
        << QStringList{"channel #chan", "action #chan bob 'waves'"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[action] unread=1"}
        << none;
    // The command word is accepted in lower case and the two blanks in the text survive. Unlike a
    // private message, the action is published without opening a query.
    QTest::newRow("private ACTION opens no query")
        << none << ""
        << QStringList{":bob!b@h PRIVMSG me :\x01"
                       "action waves  twice\x01"}
        << QStringList{"action bob bob 'waves  twice'"} << none << none;
    // The answer is a NOTICE to the sender, not to the channel the request came through. The
    // request itself leaves no message.
    QTest::newRow("CTCP VERSION") << joined << ""
                                  << QStringList{":bob!b@h PRIVMSG #chan :\x01VERSION\x01"} << none
                                  << QStringList{chan}
                                  << QStringList{"NOTICE bob :\x01VERSION Parlo 1.0\x01"};
    // The argument is returned unchanged, blanks included, so that the asker can compare it.
    QTest::newRow("CTCP PING") << none << ""
                               << QStringList{":bob!b@h PRIVMSG me :\x01PING 123 456\x01"} << none
                               << none << QStringList{"NOTICE bob :\x01PING 123 456\x01"};
    // Equal requests are not taken for repeats of one line: each gets its answer.
    QTest::newRow("CTCP answered as often as asked")
        << none << ""
        << QStringList{":bob!b@h PRIVMSG me :\x01VERSION\x01",
                       ":bob!b@h PRIVMSG me :\x01VERSION\x01"}
        << none << none
        << QStringList{"NOTICE bob :\x01VERSION Parlo 1.0\x01",
                       "NOTICE bob :\x01VERSION Parlo 1.0\x01"};
    QTest::newRow("unknown CTCP gets no answer") << none << ""
                                                 << QStringList{":bob!b@h PRIVMSG me :\x01"
                                                                "CLIENTINFO\x01"}
                                                 << none << none << none;
    // A line without a source comes from the server before it has named itself, so "Server" is
    // used as the sender.
    QTest::newRow("NOTICE without a prefix")
        << none << "" << QStringList{"NOTICE * :Looking up your hostname"}
        << QStringList{"notice * Server 'Looking up your hostname' server"} << none << none;
    QTest::newRow("NOTICE from a server name")
        << none << "" << QStringList{":irc.test NOTICE me :*** Welcome"}
        << QStringList{"notice * irc.test '*** Welcome' server"} << none << none;
    // A notice is held in the channel but raises no unread count, so no channel update is
    // published either.
    QTest::newRow("channel NOTICE is kept but not counted")
        << joined << "" << QStringList{":bob!b@h NOTICE #chan :note"}
        << QStringList{"notice #chan bob 'note'"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[notice]"} << none;
    // A CTCP frame in a NOTICE is an answer, and answering it could start a loop. It is shown as
    // it is and opens no query.
    QTest::newRow("CTCP reply arrives as a notice")
        << none << "" << QStringList{":bob!b@h NOTICE me :\x01VERSION x\x01"}
        << QStringList{"notice me bob '\x01VERSION x\x01'"} << none << none;
    // With neither a channel nor a query of that name, the error is published under the folded
    // nick, "ghost" for "Ghost".
    QTest::newRow("401") << none << ""
                         << QStringList{":irc.test 401 me Ghost :No such nick/channel"}
                         << QStringList{"error ghost * 'No such nick/channel'"} << none << none;
    QTest::newRow("401 about a joined channel shows in it")
        << joined << "" << QStringList{":irc.test 401 me #Chan :No such nick/channel"}
        << QStringList{"channel #chan", "error #chan * 'No such nick/channel'"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[error]"} << none;
    QTest::newRow("477 about a channel is dropped")
        << none << "" << QStringList{":irc.test 477 me #chan :Cannot join channel"} << none << none
        << none;
    // bob has a query and gets the error. carol has none, so the second line is dropped and does
    // not open one.
    QTest::newRow("477 about a query partner")
        << QStringList{":bob!b@h PRIVMSG me :hi"} << ""
        << QStringList{":irc.test 477 me Bob :You must identify",
                       ":irc.test 477 me carol :You must identify"}
        << QStringList{"error bob * 'You must identify'"} << QStringList{"queries bob=bob"} << none;

    // Channel list.
    QTest::newRow("LIST reply")
        << none << ""
        << QStringList{":irc.test 321 me Channel :Users Name",
                       ":irc.test 322 me #a 12 :Topic text",
                       ":irc.test 322 me #b x :t",
                       ":irc.test 322 me #c 3 :",
                       ":irc.test 322 me #d 7",
                       ":irc.test 323 me :End of channel list."}
        << QStringList{"list 0", "list 1", "list 2", "list 3", "list 4", "list 4"}
        << QStringList{"list [#a/12/'Topic text' #b/0/'t' #c/3/'' #d/7/'7']"} << none;
    // 321 drops the rows already gathered, "#old" among them. The list stays marked as loading
    // because no 323 has come.
    QTest::newRow("321 starts a new list")
        << QStringList{":irc.test 322 me #old 1 :x"} << ""
        << QStringList{":irc.test 321 me Channel :Users Name", ":irc.test 322 me #new 2 :y"}
        << QStringList{"list 0", "list 1"} << QStringList{"list [#new/2/'y'] loading"} << none;
    // The end of a list alone still publishes an empty one, so that a waiting view learns that
    // there is nothing.
    QTest::newRow("323 without rows") << none << "" << QStringList{":irc.test 323 me :End"}
                                      << QStringList{"list 0"} << none << none;
    // 005 changes the rules of the session without showing a line, while 372 and 305 are passed on
    // as text.
    QTest::newRow("numerics: 005 is read, the others are the server's lines")
        << joined << ""
        << QStringList{":irc.test 005 me NICKLEN=30 :are supported", ":irc.test 372 me :- motd",
                       ":irc.test 305 me :back"}
        << QStringList{"system * irc.test '- motd' server", "system * irc.test 'back' server"}
        << QStringList{chan} << none;
}

void TestIrcClient::handlers()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, active);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, sent);

    _feed(setup);
    // Set after the setup, since the channel has to be joined first and lines of the setup count
    // as off screen.
    if (!active.isEmpty())
        _client->setActiveChannel(active);
    // Answers and other lines sent during the setup are discarded here, so the later _sent() holds
    // only what the lines under test caused.
    _sent();
    _events.clear();
    _feed(lines);
    QTEST(_events, "events");
    QTEST(describe(*_client), "state");
    QCOMPARE(_sent(), sent);
    // No row of this table may log anything, so a handler that begins to reject one of these lines
    // is noticed even if the state looks right.
    QCOMPARE(_log, QStringList());
}

void TestIrcClient::modeLines_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("modes");
    // One part of each debug log line expected, in order.
    QTest::addColumn<QStringList>("log");

    // Y is a rank with the symbol "!" for which the client has no name of its own. The client
    // still has to know that it takes a nick, or the arguments after it would shift.
    const QString inspircd = "PREFIX=(Yqaohv)!~&@%+ CHANMODES=IXbeg,k,FHJLfjl,ACKMOPRTcimnprstz";
    const QStringList none;
    // These rows must come out alike under the rules the client assumes without a 005 and under
    // announced ones. An empty string means that no 005 is sent.
    for (const QString &rules : {QString(), fullRules}) {
        // Becomes part of the row name, so that the two runs can be told apart in a failure.
        const QString set = rules.isEmpty() ? " (default)" : " (qaohv)";
        // Arguments are handed out from left to right to the letters that take one: 10 to l, alice
        // to o.
        QTest::newRow(qPrintable("+lo: limit, then op" + set))
            << rules << QStringList{"+lo 10 alice"} << "alice(@) me(@) bob"
            << "l l=10" << none;
        QTest::newRow(qPrintable("+kv: key, then voice" + set))
            << rules << QStringList{"+kv key bob"} << "me(@) bob(+) alice"
            << "k k=key" << none;
        // The key is removed whatever the argument says, since servers accept or send "*" in its
        // place. The argument still has to be consumed.
        QTest::newRow(qPrintable("-k takes an argument and drops the key" + set))
            << rules << QStringList{"+k secret", "-k *"} << "me(@) alice bob"
            << "" << none;
        // l takes an argument when it is set and none when it is removed. In "-lo alice" the nick
        // therefore belongs to o; reading it as the limit would leave alice an op.
        QTest::newRow(qPrintable("-l takes none" + set))
            << rules << QStringList{"+o alice", "+l 5", "-lo alice"} << "me(@) alice bob"
            << "" << none;
        // The sign holds until the next one: -s removes s and +i adds i. The letters left are i,
        // m, n and t.
        QTest::newRow(qPrintable("simple modes" + set))
            << rules << QStringList{"+mnts", "-s+i"} << "me(@) alice bob"
            << "imnt" << none;
        // Lists such as bans are not part of the channel's own modes, so the modes stay empty.
        QTest::newRow(qPrintable("+b-o: a ban takes its argument, none is kept" + set))
            << rules << QStringList{"+o alice", "+b-o *!*@x alice"} << "me(@) alice bob"
            << "" << none;
        // The letters before the faulty one keep their effect: m is set, and o is skipped and
        // logged because no nick is left for it.
        QTest::newRow(qPrintable("+o without its nick" + set))
            << rules << QStringList{"+mo"} << "me(@) alice bob"
            << "m" << QStringList{"lacks the arguments of +o"};
        // The only argument goes to l, which comes first. k then has none and is not set, so no
        // key is made up.
        QTest::newRow(qPrintable("+lk with one argument: the limit only" + set))
            << rules << QStringList{"+lk 5"} << "me(@) alice bob"
            << "l l=5" << QStringList{"lacks the arguments of +k"};
        // A letter the server never announced is taken to have no argument, so alice remains for
        // o. It is logged once although it appears in two lines.
        QTest::newRow(qPrintable("unknown letter: no argument, logged once" + set))
            << rules << QStringList{"+Zo alice", "-Z"} << "alice(@) me(@) bob"
            << "" << QStringList{"Channel mode Z: not announced"};
    }

    // The default rules do not know h as a rank. In "+h-o alice bob" the h takes nothing, so alice
    // goes to o and loses her op, while bob is left over and logged.
    QTest::newRow("+h under the default rules takes no argument")
        << QString() << QStringList{"+oo alice bob", "+h-o alice bob"} << "bob(@) me(@) alice"
        << "h" << QStringList{"Channel mode h: not announced", "arguments no mode took"};
    QTest::newRow("+h bob") << fullRules << QStringList{"+h bob"} << "me(@) bob(%) alice"
                            << "" << none;
    QTest::newRow("+q and +a") << fullRules << QStringList{"+qa alice bob"}
                               << "alice(~) bob(&) me(@)"
                               << "" << none;
    // A member keeps each rank it was given. When the op is taken away, half-op and voice are
    // still there and half-op decides the place in the list.
    QTest::newRow("several ranks at once, the highest first")
        << fullRules << QStringList{"+vho bob bob bob", "-o bob"} << "me(@) bob(%+) alice"
        << "" << none;
    QTest::newRow("+q without its nick") << fullRules << QStringList{"+q"} << "me(@) alice bob"
                                         << "" << QStringList{"lacks the arguments of +q"};
    // n takes no argument, so the nick is reported as left over while the mode itself is still
    // applied.
    QTest::newRow("an argument left over")
        << fullRules << QStringList{"+n alice"} << "me(@) alice bob"
        << "n" << QStringList{"arguments no mode took"};
    // Y consumes alice though nothing is stored for her, f consumes "5:10" and o consumes bob. The
    // log says once that Y has no name here.
    QTest::newRow("a rank without a name here, and a mode with a set-only argument")
        << inspircd << QStringList{"+Yfo alice 5:10 bob"} << "bob(@) me(@) alice"
        << "f f=5:10" << QStringList{"Channel mode Y: a rank"};
    // 001 begins a new registration, possibly at a server with other rules, so the announced ones
    // are dropped. h is then a plain mode again and bob is left over.
    QTest::newRow("a new welcome brings back the default rules")
        << fullRules << QStringList{":irc.test 001 me :Welcome", "+h bob"} << "me(@) alice bob"
        << "h" << QStringList{"Channel mode h: not announced", "arguments no mode took"};
    // A PREFIX value without its parentheses is refused as a whole, and v keeps working as before.
    QTest::newRow("a PREFIX that cannot be read leaves the rules")
        << "PREFIX=ov@+" << QStringList{"+v bob"} << "me(@) bob(+) alice"
        << "" << QStringList{"PREFIX the server gave that cannot be read"};

    // Names replies, read with the same rules.
    const QString names = ":irc.test 353 me = #chan :";
    // With multi-prefix one entry can carry several symbols; all those at its front are ranks and
    // the rest is the nick.
    QTest::newRow("names with every rank")
        << fullRules << QStringList{names + "~&@%+alice &bob %carol +dave eve"}
        << "alice(~&@%+) bob(&) me(@) carol(%) dave(+) eve"
        << "" << none;
    // The default rules know no "%", so it is part of the nick "%carol". Stripping it would make
    // up a member called carol.
    QTest::newRow("names: symbols the server does not use belong to the nick")
        << QString() << QStringList{names + "@+alice %carol"} << "alice(@+) me(@) %carol bob"
        << "" << none;
    // "!" was announced as a rank, so it is cut from the nick even though no rank is stored. In
    // "!@alice" the op behind it is still read.
    QTest::newRow("names: a rank without a name here is taken off")
        << inspircd << QStringList{names + "!@alice !dave"} << "alice(@) me(@) bob dave"
        << "" << none;
}

void TestIrcClient::modeLines()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, lines);

    // Sent before the join, so that the names reply in joined is already read with these rules.
    if (!rules.isEmpty())
        _feed({":irc.test 005 me " + rules + " :are supported"});
    _feed(joined);
    // Rows write mode changes in short form. Whatever does not begin with a colon becomes a MODE
    // line from alice; full lines such as 353 or 001 pass as they are.
    for (QString &line : lines) {
        if (!line.startsWith(u':'))
            line = ":alice!a@h MODE #chan " + line;
    }
    _feed(lines);
    const ChannelPtr channel = _client->channels().value("#chan");
    QVERIFY(channel);
    QTEST(describeMembers(*channel), "members");
    QTEST(describeModes(*channel), "modes");
    QFETCH(QStringList, log);
    // The number of log lines is compared as well as their text, so an extra complaint fails the
    // row, too.
    QCOMPARE(_log.size(), log.size());
    for (qsizetype i = 0; i < log.size(); ++i)
        QVERIFY2(_log.at(i).contains(log.at(i)), qPrintable(_log.at(i)));
}

void TestIrcClient::modeLineWords_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("mode");
    // The system line the channel gets, or nothing.
    QTest::addColumn<QString>("said");

    QTest::newRow("op") << QString() << "+o bob"
                        << "alice gives op to bob";
    QTest::newRow("devoice") << QString() << "-v bob"
                             << "alice removes voice from bob";
    // Arguments are spread over letters of both signs: q, a and h take bob, carol and dave, and -o
    // takes me. The parts are worded in that same order.
    QTest::newRow("every rank of the server")
        << fullRules << "+qah-o bob carol dave me"
        << "alice gives owner to bob, gives admin to carol, gives half-op to dave, "
           "removes op from me";
    // Under the default rules h is no rank, so it is told as a plain mode and not as half-op.
    QTest::newRow("+h where the server has no half-ops") << QString() << "+h"
                                                         << "alice sets mode +h";
    // Plain letters are gathered into one part that keeps their signs, instead of one part for
    // each letter.
    QTest::newRow("simple modes gathered") << fullRules << "+mn-t"
                                           << "alice sets mode +mn-t";
    QTest::newRow("lists") << fullRules << "+b-e+I *!*@bad *!*@ok *!*@friend"
                           << "alice sets ban on *!*@bad, removes ban exception on *!*@ok, "
                              "sets invite exception on *!*@friend";
    // The limit is told with its value, but the key is left out: the line stays in the channel's
    // history, where the key should not be readable.
    QTest::newRow("key and limit; the key itself is not shown")
        << fullRules << "+kl s3cret 20"
        << "alice sets the channel key, sets the user limit to 20";
    // l needs no argument when removed, so "*" belongs to k.
    QTest::newRow("key and limit removed")
        << fullRules << "-lk *"
        << "alice removes the user limit, removes the channel key";
    // Ranks are worded first and the gathered letters come last, though Z stood first in the line.
    QTest::newRow("a letter the server did not announce")
        << fullRules << "+Zv bob"
        << "alice gives voice to bob, sets mode +Z";
    // Servers use a mask-less list mode to ask for the list. Nothing changes, so the channel gets
    // no message.
    QTest::newRow("a list mode without its mask") << QString() << "+b"
                                                  << "";
    // Y has no word, but its nick is kept next to it in the gathered part, "+Y bob". me then
    // correctly belongs to o.
    QTest::newRow("the rank letters of another server") << "PREFIX=(Yqaohv)!~&@%+"
                                                        << "+Yo bob me"
                                                        << "alice gives op to me, sets mode +Y bob";
}

void TestIrcClient::modeLineWords()
{
    QFETCH(QString, rules);
    QFETCH(QString, mode);
    if (!rules.isEmpty())
        _feed({":irc.test 005 me " + rules + " :are supported"});
    _feed(joined);
    _feed({":alice!a@h MODE #chan " + mode});
    const ChannelPtr channel = _client->channels().value("#chan");
    QVERIFY(channel);
    QStringList said;
    for (const ChatMessage &m : channel->messages()) {
        // Any other kind of message in the channel would mean that the change was reported by
        // another path.
        QCOMPARE(m.type(), MessageType::mode);
        // Shown with the sender in front.
        said << m.sender() + u' ' + m.content();
    }
    // Joined with a separator, so two messages would not pass for one. A channel without messages
    // gives the empty text.
    QTEST(said.join(" | "), "said");
}

void TestIrcClient::operations_data()
{
    // One string can hold several calls: they are separated by ";", the name ends at the first
    // blank and the arguments are separated by "|". Texts in these rows therefore cannot contain
    // those two signs.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("state");

    const QString chan = "#chan=#chan topic='' users=[@me alice bob] messages=[]";
    QTest::newRow("sendMessage to a joined channel")
        << "sendMessage #chan|hello" << QStringList{"PRIVMSG #chan :hello"}
        << QStringList{"privmsg #chan me 'hello' own"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[privmsg]"};
    // Whether the channel accepts lines from outside is for the server to decide, so the line goes
    // out and is published, but no channel is created.
    QTest::newRow("sendMessage to a channel not joined")
        << "sendMessage #nope|hi" << QStringList{"PRIVMSG #nope :hi"}
        << QStringList{"privmsg #nope me 'hi' own"} << QStringList{chan};
    // The second call spells the nick differently. The wire and the message keep that spelling,
    // while the query is the one opened as Alice.
    QTest::newRow("sendMessage opens and reuses a query")
        << "sendMessage Alice|one;sendMessage ALICE|two"
        << QStringList{"PRIVMSG Alice :one", "PRIVMSG ALICE :two"}
        << QStringList{"query Alice", "privmsg Alice me 'one' own", "query Alice",
                       "privmsg ALICE me 'two' own"}
        << QStringList{chan, "queries alice=Alice"};
    // CRLF, CR and LF each end a line, and blank lines between or after are not sent. A break
    // inside a PRIVMSG would end the command, so each piece needs its own.
    QTest::newRow("line breaks send one line each")
        << "sendMessage #chan|a\r\nb\rc\n\nd\r\n"
        << QStringList{"PRIVMSG #chan :a", "PRIVMSG #chan :b", "PRIVMSG #chan :c",
                       "PRIVMSG #chan :d"}
        << QStringList{"privmsg #chan me 'a' own", "privmsg #chan me 'b' own",
                       "privmsg #chan me 'c' own", "privmsg #chan me 'd' own"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[privmsg privmsg "
                       "privmsg privmsg]"};
    // The second piece gets its own PRIVMSG in front, so "QUIT" reaches bob as text and is not
    // read as a command.
    QTest::newRow("a break cannot smuggle a command")
        << "sendMessage bob|hi\nQUIT :pwned"
        << QStringList{"PRIVMSG bob :hi", "PRIVMSG bob :QUIT :pwned"}
        << QStringList{"query bob", "privmsg bob me 'hi' own", "query bob",
                       "privmsg bob me 'QUIT :pwned' own"}
        << QStringList{chan, "queries bob=bob"};
    // The character is appended as a QChar because a literal would end at it. The rest of the text
    // is still sent, and the own copy matches the wire.
    QTest::newRow("NUL is dropped, not refused")
        << QString("sendMessage bob|a") + QChar(0) + "b" << QStringList{"PRIVMSG bob :ab"}
        << QStringList{"query bob", "privmsg bob me 'ab' own"}
        << QStringList{chan, "queries bob=bob"};
    QTest::newRow("sendAction to a channel")
        << "sendAction #chan|waves"
        << QStringList{"PRIVMSG #chan :\x01"
                       "ACTION waves\x01"}
        << QStringList{"action #chan me 'waves' own"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[action]"};
    // Each line of an action gets its own CTCP frame.
    QTest::newRow("sendAction to a nick") << "sendAction bob|waves\nsmiles"
                                          << QStringList{"PRIVMSG bob :\x01"
                                                         "ACTION waves\x01",
                                                         "PRIVMSG bob :\x01"
                                                         "ACTION smiles\x01"}
                                          << QStringList{"query bob", "action bob me 'waves' own",
                                                         "query bob", "action bob me 'smiles' own"}
                                          << QStringList{chan, "queries bob=bob"};
    // The request itself starts a new, empty list and marks it as loading, before the server has
    // answered.
    QTest::newRow("requestChannelList")
        << "requestChannelList" << QStringList{"LIST"} << QStringList{"list 0"}
        << QStringList{chan, "list [] loading"};
    // These calls only send. Members, topic and the channel itself change when the server
    // confirms, so the state stays the same and no event is published. identify() takes the
    // password first but sends the account first.
    QTest::newRow("commands that change nothing")
        << "joinChannel #x|k;joinChannel #y;partChannel #x|bye;partChannel #y;setTopic #chan|t;"
           "kickUser #chan|bob|out;kickUser #chan|bob;opUser #chan|bob;deopUser #chan|bob;"
           "voiceUser #chan|bob;devoiceUser #chan|bob;banUser #chan|*!*@x;unbanUser #chan|*!*@x;"
           "whois bob;setAway;setAway lunch;identify pw|acct"
        << QStringList{"JOIN #x k",
                       "JOIN #y",
                       "PART #x :bye",
                       "PART #y",
                       "TOPIC #chan :t",
                       "KICK #chan bob :out",
                       "KICK #chan bob",
                       "MODE #chan +o bob",
                       "MODE #chan -o bob",
                       "MODE #chan +v bob",
                       "MODE #chan -v bob",
                       "MODE #chan +b *!*@x",
                       "MODE #chan -b *!*@x",
                       "WHOIS bob",
                       "AWAY",
                       "AWAY :lunch",
                       "PRIVMSG NickServ :IDENTIFY acct pw"}
        << QStringList{} << QStringList{chan};
}

void TestIrcClient::operations()
{
    QFETCH(QString, operation);
    _feed(joined);
    _sent();
    _events.clear();
    for (const QString &call : operation.split(';')) {
        const qsizetype space = call.indexOf(' ');
        const QString name = call.first(space < 0 ? call.size() : space);
        // A name without a blank has no arguments, as in "setAway". Calls with optional arguments
        // look at the size of the list to choose the overload.
        const QStringList a = space < 0 ? QStringList() : call.sliced(space + 1).split('|');
        IrcClient &c = *_client;
        if (name == "sendMessage")
            c.sendMessage(a.at(0), a.at(1));
        else if (name == "sendAction")
            c.sendAction(a.at(0), a.at(1));
        else if (name == "joinChannel")
            a.size() > 1 ? c.joinChannel(a.at(0), a.at(1)) : c.joinChannel(a.at(0));
        else if (name == "partChannel")
            a.size() > 1 ? c.partChannel(a.at(0), a.at(1)) : c.partChannel(a.at(0));
        else if (name == "setTopic")
            c.setTopic(a.at(0), a.at(1));
        else if (name == "kickUser")
            a.size() > 2 ? c.kickUser(a.at(0), a.at(1), a.at(2)) : c.kickUser(a.at(0), a.at(1));
        else if (name == "opUser")
            c.opUser(a.at(0), a.at(1));
        else if (name == "deopUser")
            c.deopUser(a.at(0), a.at(1));
        else if (name == "voiceUser")
            c.voiceUser(a.at(0), a.at(1));
        else if (name == "devoiceUser")
            c.devoiceUser(a.at(0), a.at(1));
        else if (name == "banUser")
            c.banUser(a.at(0), a.at(1));
        else if (name == "unbanUser")
            c.unbanUser(a.at(0), a.at(1));
        else if (name == "whois")
            c.whois(a.at(0));
        else if (name == "setAway")
            a.isEmpty() ? c.setAway() : c.setAway(a.at(0));
        else if (name == "identify")
            c.identify(a.at(0), a.at(1));
        else if (name == "requestChannelList")
            c.requestChannelList();
        else
            QFAIL(qPrintable("unknown operation " + name));
    }
    // Own messages are published through posted events, so these have to be delivered before the
    // events are compared.
    _settle();
    QTEST(_sent(), "sent");
    QTEST(_events, "events");
    QTEST(describe(*_client), "state");
}

void TestIrcClient::identifyRetriedOnceWhenServicesReturn_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("resent");

    const char *refused = ":irc.test 401 me NickServ :No such nick/channel";
    const char *notice = ":NickServ!s@services. NOTICE me :This nickname is registered";
    // After a refusal the services' first notice shows that they are back. The second notice must
    // not send the password again.
    QTest::newRow("refused, then the services speak") << QStringList{refused, notice, notice} << 1;
    // SASL being offered anew is the other sign that the services have returned. It also triggers
    // just one repeat.
    QTest::newRow("refused, then SASL offered")
        << QStringList{refused, "CAP me NEW :sasl=PLAIN", "CAP me NEW :sasl"} << 1;
    // Without a refusal the notice is simply the reply to the first attempt, and answering it with
    // the password would loop.
    QTest::newRow("received: a notice is only the answer") << QStringList{notice} << 0;
    // 900 says that we are logged in, so the waiting retry is dropped.
    QTest::newRow("refused, then logged in otherwise")
        << QStringList{refused, ":irc.test 900 me me!u@h me :You are now logged in", notice} << 0;
    // The source has no user and host, which makes it a server by that name. The password must not
    // be sent on its word.
    QTest::newRow("a server notice is not the services")
        << QStringList{refused, ":NickServ NOTICE me :hi"} << 0;
}

void TestIrcClient::identifyRetriedOnceWhenServicesReturn()
{
    QFETCH(QStringList, lines);
    _client->identify("pw");
    // Also takes the first attempt out of the record, so the count at the end covers repeats only.
    QCOMPARE(_sent(), QStringList{"PRIVMSG NickServ :IDENTIFY pw"});
    _feed(lines);
    QTEST(int(_sent().count("PRIVMSG NickServ :IDENTIFY pw")), "resent");
}

void TestIrcClient::servicesPasswordMaskedInOwnCopy()
{
    _client->sendMessage("NickServ", "IDENTIFY acct hunter2");
    // The services' nick and the command word are both matched without regard to case. The line to
    // bob begins with the same word but goes to an ordinary user, so it must stay readable.
    _client->sendMessage("nickserv", "register hunter3 me@example.org");
    _client->sendMessage("bob", "IDENTIFY yourself");
    _settle();
    QCOMPARE(_sent(),
             (QStringList{"PRIVMSG NickServ :IDENTIFY acct hunter2",
                          "PRIVMSG nickserv :register hunter3 me@example.org",
                          "PRIVMSG bob :IDENTIFY yourself"}));
    // The wire has to carry the real text, but the copy that is shown and kept has only the
    // command and stars. The filter leaves out the query updates in between.
    QCOMPARE(_events.filter("privmsg"),
             (QStringList{"privmsg NickServ me 'IDENTIFY ****' own",
                          "privmsg nickserv me 'REGISTER ****' own",
                          "privmsg bob me 'IDENTIFY yourself' own"}));
}

void TestIrcClient::ctcpTimeReply()
{
    // One second of slack on each side absorbs rounding between the two clock readings.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    _feed({":bob!b@h PRIVMSG me :\x01TIME\x01"});
    const QStringList sent = _sent();
    QCOMPARE(sent.size(), 1);
    // Milliseconds may be followed by three more digits for microseconds. Either the group is
    // there with a value or it is missing.
    static const QRegularExpression form(
        "^NOTICE bob :\x01TIME (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})(\\d{3})?\x01$");
    const QRegularExpressionMatch match = form.match(sent.first());
    QVERIFY2(match.hasMatch(), qPrintable(sent.first()));
    // Microseconds of zero are left out of the answer, so the optional group never reads "000".
    QVERIFY(match.captured(2) != "000");
    const QDateTime local = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
    QVERIFY(local >= before);
    QVERIFY(local <= QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(_events, QStringList());
}

void TestIrcClient::listReplyWithout321()
{
    QList<ChannelListSnapshot> snapshots;
    // Keeps each snapshot as it was handed out, so that an early one can be examined after the
    // list has grown.
    QObject::connect(_client.get(), &IrcClient::channelListUpdates,
                     [&snapshots](const ChannelListSnapshot &rows) { snapshots << rows; });
    _client->requestChannelList();
    // The answer goes through the real socket, after the request has reached the server.
    QVERIFY(_server->waitForLine("LIST"));
    _server->sendLine(":irc.test 322 me #a 5 :first");
    _server->sendLine(":irc.test 322 me #b 7 :second");
    _server->sendLine(":irc.test 323 me :End of channel list.");
    QTRY_VERIFY_WITH_TIMEOUT(!_client->listInProgress(), 5000);
    // "list 0" comes from the request, which clears the list itself, so the missing 321 does no
    // harm. Each row then publishes, and 323 publishes the finished list once more.
    QCOMPARE(_events, QStringList({"list 0", "list 1", "list 2", "list 2"}));
    QCOMPARE(snapshots.at(1).toList(),
             QList<ChannelListEntry>({ChannelListEntry("#a", 5, "first")}));
    QCOMPARE(snapshots.at(1).size(), 1); // an earlier snapshot does not grow
    QCOMPARE(describe(*_client), QStringList({"list [#a/5/'first' #b/7/'second']"}));
}

void TestIrcClient::quitAndNickIdsShareOneClockValue()
{
    // alice and bob share both channels with us, so each QUIT or NICK below becomes two messages.
    _feed(joined + ":me!u@h JOIN #b" + ":irc.test 353 me = #b :me alice bob" +
          ":irc.test 366 me #b :End");
    QList<ChatMessage> received;
    QObject::connect(_client.get(), &IrcClient::messageReceived,
                     [&received](const ChatMessage &m) { received << m; });
    // Two users leave in the same millisecond: every message must survive.
    _feed({":alice!a@h QUIT :bye", ":bob!b@h NICK robert", ":robert!b@h QUIT :later"});
    // Three lines in two channels each. No query is open, so there are no further copies.
    QCOMPARE(received.size(), 6);
    // The messages from one line share an id and differ by the channel name behind it. Cutting
    // "_#chan" off the first gives that shared part.
    const QString base = received.at(0).id().chopped(QStringLiteral("_#chan").size());
    QVERIFY2(base.startsWith(QString::number(fixedMs) + '-'), qPrintable(base));
    QCOMPARE(received.at(0).id(), base + "_#chan");
    QCOMPARE(received.at(1).id(), base + "_#b");
    QSet<QString> ids;
    for (const ChatMessage &m : received)
        ids.insert(m.id());
    // The clock stands still, so ids built from the time alone would be equal, and the channel
    // would refuse the later messages as repeats.
    QCOMPARE(ids.size(), 6);
    const ChannelPtr chan = _client->channels().value("#chan");
    QCOMPARE(chan->messages().size(), 3);
    // Only me is left after both have quit.
    QCOMPARE(chan->userCount(), 1);
}

void TestIrcClient::idsStayUnique()
{
    // The clock steps back and repeats itself; another run uses the same clock values.
    qint64 now = fixedMs;
    // Two generators on one clock stand for two runs of the program.
    MessageIdGenerator run1([&now] { return now; });
    MessageIdGenerator run2([&now] { return now; });
    QSet<QString> ids;
    for (int i = 0; i < 1000; ++i) {
        // The value climbs by 9 and falls back every ten steps. From i = 500 on, (i / 500) * 5
        // takes off another 5, so the second half runs from fixedMs - 5 to fixedMs + 4 and repeats
        // values of the first.
        now = fixedMs + (i % 10) - (i / 500) * 5;
        ids.insert(run1.next());
        ids.insert(run2.next());
    }
    // 1000 ids from each generator, all different in one set.
    QCOMPARE(ids.size(), 2000);
    now = fixedMs;
    // An id is the clock value, twelve hex digits and a number. The other test that reads ids
    // relies on the clock value and the dash at the front.
    static const QRegularExpression form("^1700000000000-[0-9a-f]{12}-[0-9]+$");
    const QString id = run1.next();
    QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
}

void TestIrcClient::channelsIsACopyOfLiveChannels()
{
    _feed(joined);
    // A copy of the map: channels that are joined or left later do not change it.
    const IrcClient::ChannelMap before = _client->channels();
    _feed({":me!u@h JOIN #b", ":me!u@h PART #chan", ":bob!b@h PRIVMSG #chan :late"});
    QCOMPARE(before.keys(), QStringList({"#chan"}));
    QCOMPARE(_client->channels().keys(), QStringList({"#b"}));
    const ChannelPtr live = _client->channels().value("#b");
    const IrcClient::ChannelMap copy = _client->channels();
    _feed({":me!u@h TOPIC #b :shared"});
    // The copy still points to the same Channel objects, so a topic set afterwards is visible
    // through it. Callers get a stable list of live channels.
    QCOMPARE(copy.value("#b")->topic(), "shared");
    QCOMPARE(live.get(), copy.value("#b").get());
}

void TestIrcClient::leavingLastsUntilTheServerConfirmsOrWeJoinAgain()
{
    _feed(joined);
    // Held as a shared pointer, so the checks can tell whether the client keeps the same object.
    const ChannelPtr channel = _client->channels().value("#chan");
    QVERIFY(!channel->isLeaving());
    _client->partChannel("#chan", std::nullopt);
    QCOMPARE(_sent(), QStringList{"PART #chan"});
    // The flag is set by the request alone. The channel must not go yet, because the server has
    // not confirmed and may still send lines for it.
    QVERIFY(channel->isLeaving());
    // Lines the server sent before it saw the PART still reach the channel.
    _feed({":bob!b@h PRIVMSG #chan :late"});
    QVERIFY(channel->isLeaving());
    QCOMPARE(_client->channels().value("#chan"), channel);
    // Our own JOIN of it again ends the leave.
    _feed({":me!u@h JOIN #chan"});
    // Joining again keeps the existing channel and its messages and only takes the flag back.
    QCOMPARE(_client->channels().value("#chan"), channel);
    QVERIFY(!channel->isLeaving());
    _client->partChannel("#chan", std::nullopt);
    _feed({":me!u@h PART #chan"});
    QVERIFY(!_client->channels().contains("#chan"));
    // A channel never joined is only asked for.
    _client->partChannel("#other", std::nullopt);
    // Both requests are on the wire, but the second concerns a channel that is not held, so there
    // was nothing to mark.
    QCOMPARE(_sent(), (QStringList{"PART #chan", "PART #other"}));
}

void TestIrcClient::malformedLinesAreLogged()
{
    _feed(joined);
    _events.clear();
    // In order: a JOIN without a source, a 332 without channel and topic, a 322 without a count
    // and a KICK without a nick. The valid line at the end shows that none of them stops the
    // session.
    _feed({"JOIN #chan", ":irc.test 332 me", ":irc.test 322 me #a", ":bob!b@h KICK #chan",
           ":bob!b@h PRIVMSG #chan :still here"});
    QCOMPARE(_events, QStringList({"channel #chan", "privmsg #chan bob 'still here'"}));
    // One log line for each rejected line and none for the valid one.
    QCOMPARE(_log.size(), 4);
    QVERIFY2(_log.first().contains("JOIN"), qPrintable(_log.first()));
}

void TestIrcClient::disposeStopsEverything()
{
    _feed(joined);
    _events.clear();
    // From here on the client must neither change state nor publish or answer, even though the
    // connection stays open and keeps delivering lines.
    _client->dispose();
    _feed({":bob!b@h PRIVMSG #chan :hi", ":carol!c@h JOIN #chan",
           ":bob!b@h PRIVMSG me :\x01PING 1\x01"});
    QCOMPARE(_events, QStringList());
    QCOMPARE(_client->channels().value("#chan")->messages().size(), 0);
    // The PING request fed above got no answer. The marker still reaches the server, which shows
    // that the connection itself works.
    QCOMPARE(_sent(), QStringList());
}

void TestIrcClient::longTextCutToFitTheRelayedLine_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<bool>("action");
    QTest::addColumn<QString>("text");
    // Our source as the server relays it, when the setup shows it.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<int>>("pieceBytes");
    QTest::addColumn<QString>("logged");

    const QString a600 = QString(600, 'a');
    // The line as relayed must fit in 512 bytes. With the longest assumed source, 2 + 1 + 10 + 1 +
    // 63 = 77 bytes, the frame is 1 + 77 + 1 + 15 for "PRIVMSG #chan :" + 2 for CRLF = 96, which
    // leaves 416.
    QTest::newRow("before the server shows us: 10-byte user, 63-byte host")
        << QStringList() << false << a600 << "" << QList<int>{416, 184} << "";
    // "me!u@h" has 6 bytes, so the frame is 1 + 6 + 1 + 15 + 2 = 25 and 512 - 25 = 487 remain. The
    // second piece has the other 113 of the 600.
    QTest::newRow("own JOIN shows our user and host")
        << joined << false << a600 << "me!u@h" << QList<int>{487, 113} << "";
    // Some servers end the welcome text with our full source. It has 20 bytes here, 14 more than
    // "me!u@h", so the piece shrinks from 487 to 473.
    QTest::newRow("the welcome names us")
        << QStringList{":irc.test 001 me :Welcome to TestNet me!user@host.example"} << false << a600
        << "me!user@host.example" << QList<int>{473, 127} << "";
    // The new host replaces the one from the JOIN, while nick and user stay. 22 bytes of source
    // leave 471.
    QTest::newRow("a displayed host (396)")
        << joined + ":irc.test 396 me cloak.example.org :is now your displayed host" << false
        << a600 << "me!u@cloak.example.org" << QList<int>{471, 129} << "";
    QTest::newRow("a WHO reply about us")
        << joined + ":irc.test 352 me #chan ~me 10.0.0.1 irc.test me H :0 Me" << false << a600
        << "me!~me@10.0.0.1" << QList<int>{478, 122} << "";
    // The reply has the same form but names alice, so our own length must stay at 487.
    QTest::newRow("a WHO reply about another user changes nothing")
        << joined + ":irc.test 352 me #chan ~al 10.0.0.1 irc.test alice H :0 Al" << false << a600
        << "me!u@h" << QList<int>{487, 113} << "";
    // The server allows 1024 bytes, so the 600 fit in one line.
    QTest::newRow("a longer LINELEN") << joined + ":irc.test 005 me LINELEN=1024 :are supported"
                                      << false << a600 << "me!u@h" << QList<int>{600} << "";
    // A limit below the ordinary one would leave hardly any room for text, so 512 stays in force
    // and the value is logged.
    QTest::newRow("an impossible LINELEN is ignored and logged")
        << joined + ":irc.test 005 me LINELEN=100 :are supported" << false << a600 << "me!u@h"
        << QList<int>{487, 113} << "LINELEN=100";
    // The longer limit and the known source both belong to the old registration. The first
    // estimate of 416 applies again.
    QTest::newRow("a new welcome forgets what the last one learned")
        << joined + ":irc.test 005 me LINELEN=1024 :are supported" + ":irc.test 001 me :Welcome"
        << false << a600 << "" << QList<int>{416, 184} << "";
    // The frame of an action, U+0001, "ACTION ", U+0001, costs 9 bytes more: 487 - 9 = 478.
    QTest::newRow("an action") << joined << true << a600 << "me!u@h" << QList<int>{478, 122} << "";
    // Each character takes 3 bytes in UTF-8. 162 of them make 486, and the one byte left over is
    // not filled, since a character must not be split.
    QTest::newRow("CJK") << joined << false << QString(300, QChar(0x6F22)) << "me!u@h"
                         << QList<int>{486, 414} << "";
    // The last blank within the 487 bytes is at offset 484, so the first piece ends before it.
    // That blank is dropped, and 600 - 485 = 115 bytes follow.
    QTest::newRow("words cut at a blank") << joined << false << QString("word ").repeated(120)
                                          << "me!u@h" << QList<int>{484, 115} << "";
    const QString longNick(30, 'n');
    // The welcome is addressed to another nick than the configured one, and the client takes it
    // over. Its 34-byte source leaves 459.
    QTest::newRow("a nick at its limit")
        << QStringList{":irc.test 001 " + longNick + " :Welcome to TestNet " + longNick + "!u@h"}
        << false << a600 << longNick + "!u@h" << QList<int>{459, 141} << "";
}

void TestIrcClient::longTextCutToFitTheRelayedLine()
{
    QFETCH(QStringList, setup);
    QFETCH(bool, action);
    QFETCH(QString, text);
    QFETCH(QString, source);
    QFETCH(QList<int>, pieceBytes);
    QFETCH(QString, logged);

    _feed(setup);
    _sent();
    _events.clear();
    // Asked before sending, so that the pieces a preview would show are compared with those that
    // really go out.
    const QStringList expected = _client->outgoingLines("#chan", text, action);
    action ? _client->sendAction("#chan", text) : _client->sendMessage("#chan", text);
    _settle();

    QList<int> sizes;
    for (const QString &piece : expected)
        sizes << int(piece.toUtf8().size());
    QCOMPARE(sizes, pieceBytes);
    // Joined again, the pieces are the text (a blank cut at is the one character between).
    const QString joinedText = expected.join(QString());
    // A cut inside a word loses nothing and a cut at a blank drops that blank, so one of the two
    // ways of joining has to restore the text.
    QVERIFY(joinedText == text || expected.join(u' ') == text);

    QStringList lines, events;
    for (const QString &piece : expected) {
        lines << (action ? IrcCommands::action("#chan", piece)
                         : IrcCommands::privmsg("#chan", piece));
        // currentNick() is used because one row registers under a longer nick than "me".
        events << QString(action ? "action" : "privmsg") + " #chan " + _client->currentNick() +
                " '" + piece + "' own";
    }
    const QStringList sent = _sent();
    QCOMPARE(sent, lines);
    QCOMPARE(_events, events);
    // Rebuilds each line as the server relays it, with source and CRLF, and measures it in bytes.
    // Rows whose source the client had to estimate are left out.
    for (const QString &line : sent) {
        if (!source.isEmpty())
            QVERIFY(QString(':' + source + ' ' + line + "\r\n").toUtf8().size() <=
                    _client->lineLength());
    }
    if (logged.isEmpty())
        QCOMPARE(_log, QStringList());
    else
        QCOMPARE(_log.filter(logged).size(), 1);
}

void TestIrcClient::queuedOwnLinesArePendingUntilWritten()
{
    _feed(joined);
    _sent();
    _events.clear();
    // One line may go at once and the next only after ten minutes, so the second and third are
    // certain to be waiting during the checks.
    _connection->setSendBurst(1);
    _connection->setSendInterval(600'000);
    QList<ChatMessage> sentMessages;
    // messageSent is the signal for a line that was published as pending and has now been written.
    QObject::connect(_client.get(), &IrcClient::messageSent,
                     [&](const ChatMessage &m) { sentMessages << m; });
    const QDateTime before = QDateTime::currentDateTime();
    _client->sendMessage("#chan", "one\ntwo\nthree");
    _settle();
    // All three are shown at once; only the flag tells which have not left yet.
    QCOMPARE(_events,
             (QStringList{"privmsg #chan me 'one' own", "privmsg #chan me 'two' own pending",
                          "privmsg #chan me 'three' own pending"}));
    // A copy of the list, so the ids from before can be compared with the list after sending.
    const QList<ChatMessage> held = _client->channels().value("#chan")->messages();
    QCOMPARE(held.size(), 3);
    QVERIFY(!held.at(0).isPending() && held.at(1).isPending() && held.at(2).isPending());
    QCOMPARE(_connection->queuedLines(), 2);

    // The shorter interval has to apply to lines that already wait, or "three" would not arrive
    // within the time allowed.
    _connection->setSendInterval(1);
    QVERIFY(_server->waitForLine("PRIVMSG #chan :three"));
    // "one" was written straight away and never pending, so only two signals come.
    QTRY_COMPARE(sentMessages.size(), 2);
    // The sent copy has the id of the pending one; that is how a view or a store finds the line to
    // update.
    QCOMPARE(sentMessages.at(0).id(), held.at(1).id());
    QCOMPARE(sentMessages.at(1).id(), held.at(2).id());
    QCOMPARE(sentMessages.at(1).content(), "three");
    QVERIFY(!sentMessages.at(0).isPending() && !sentMessages.at(1).isPending());
    // The time is set anew when the line is written, and so cannot lie before the call.
    QVERIFY(sentMessages.at(0).timestamp() >= before);
    // The channel holds the sent copies in the same places.
    const QList<ChatMessage> after = _client->channels().value("#chan")->messages();
    QCOMPARE(after.size(), 3);
    QCOMPARE(after.at(1).id(), held.at(1).id());
    QVERIFY(!after.at(1).isPending() && !after.at(2).isPending());
    QCOMPARE(_events.size(), 3); // nothing published twice on messageReceived
}

void TestIrcClient::queuedOwnLinesDroppedWithTheConnection()
{
    _feed(joined);
    _sent();
    _events.clear();
    _connection->setSendBurst(1);
    _connection->setSendInterval(600'000);
    QList<ChatMessage> dropped;
    QObject::connect(_client.get(), &IrcClient::messagesDropped,
                     [&](const QList<ChatMessage> &m) { dropped << m; });
    // "a" uses up the burst. b, c, x and y wait, which makes four, and the two spellings of bob
    // belong to one query.
    _client->sendMessage("#chan", "a\nb\nc");
    _client->sendMessage("bob", "x");
    _client->sendAction("Bob", "y");
    QCOMPARE(_connection->queuedLines(), 4);
    _settle();
    _events.clear();

    _server->closeClient();
    QTRY_COMPARE(_connection->state(), IrcConnectionState::disconnected);
    _settle();
    QStringList droppedTexts;
    for (const ChatMessage &m : dropped)
        droppedTexts << m.target() + ' ' + m.content();
    // The dropped messages come in the order they were sent and keep the target as it was typed.
    QCOMPARE(droppedTexts, (QStringList{"#chan b", "#chan c", "bob x", "Bob y"}));
    // One error for each conversation instead of one for each line. "bob" and "Bob" are counted
    // together.
    QCOMPARE(_events,
             (QStringList{"error #chan * '2 lines not sent' server",
                          "error bob * '2 lines not sent' server"}));
    // The queued b and c are gone from the channel, while "a" stays because it was written.
    QCOMPARE(describe(*_client).first(),
             "#chan=#chan topic='' users=[@me alice bob] messages=[privmsg error]");

    // With the connection gone, a line is not sent at all, and the conversation says so.
    _events.clear();
    // Nothing is queued for a closed connection, so no own line appears and the count of the lines
    // is reported at once.
    _client->sendMessage("bob", "late\nlater");
    _settle();
    QCOMPARE(_events, QStringList{"error bob * '2 lines not sent' server"});
}

void TestIrcClient::errorRepliesShowInTheirConversation_data()
{
    QTest::addColumn<QStringList>("sends"); // target|text
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("channelMessages");
    QTest::addColumn<QString>("logged");

    const QString plain = "messages=[]";
    // 417 does not say which line it refuses, so the last one written is taken: the one to bob.
    // The channel keeps only its own message.
    QTest::newRow("417 belongs to the last line written, to a nick")
        << QStringList{"#chan|hi", "bob|hello"}
        << QStringList{":irc.test 417 me :Input line was too long"}
        << QStringList{"error bob * 'Input line was too long' server"} << "messages=[privmsg]"
        << "";
    QTest::newRow("417 after a channel line")
        << QStringList{"#chan|hi"} << QStringList{":irc.test 417 me :Input line was too long"}
        << QStringList{"error #chan * 'Input line was too long' server"}
        << "messages=[privmsg error]"
        << "";
    // With no line to blame, the error is not put in a conversation at random.
    QTest::newRow("417 before anything was sent is only logged")
        << QStringList{} << QStringList{":irc.test 417 me :Input line was too long"}
        << QStringList{} << plain << "refused a line as too long";
    // The reply names the channel, so it is filed there and needs no guess about the last line.
    QTest::newRow("404 cannot send to channel")
        << QStringList{"#chan|hi"}
        << QStringList{":irc.test 404 me #chan :Cannot send to channel (+m)"}
        << QStringList{"error #chan * 'Cannot send to channel (+m)' server"}
        << "messages=[privmsg error]"
        << "";
    // The error is published for the query with bob and leaves the channel untouched.
    QTest::newRow("531 cannot send to user")
        << QStringList{"bob|hi"}
        << QStringList{":irc.test 531 me bob :You are not permitted to send private messages"}
        << QStringList{"error bob * 'You are not permitted to send private messages' server"}
        << plain << "";
    QTest::newRow("486 needs an account")
        << QStringList{"bob|hi"}
        << QStringList{":irc.test 486 me bob :You must log in to message this user"}
        << QStringList{"error bob * 'You must log in to message this user' server"} << plain << "";
    QTest::newRow("a 404 without a target is logged")
        << QStringList{} << QStringList{":irc.test 404 me"} << QStringList{} << plain
        << "Ignoring a 404 line";
}

void TestIrcClient::errorRepliesShowInTheirConversation()
{
    QFETCH(QStringList, sends);
    QFETCH(QStringList, lines);
    QFETCH(QString, channelMessages);
    QFETCH(QString, logged);
    _feed(joined);
    // The second section runs to the end of the string, so a text with further "|" would stay
    // whole.
    for (const QString &send : sends)
        _client->sendMessage(send.section('|', 0, 0), send.section('|', 1));
    _settle();
    _events.clear();
    _feed(lines);
    QTEST(_events, "events");
    // #chan is the only channel, so the first line of the session text is the channel and its end
    // lists the kinds of messages held.
    QVERIFY2(describe(*_client).first().endsWith(channelMessages),
             qPrintable(describe(*_client).first()));
    if (logged.isEmpty())
        QCOMPARE(_log, QStringList());
    else
        QCOMPARE(_log.filter(logged).size(), 1);
}

void TestIrcClient::standardReplies_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("channelMessages");
    QTest::addColumn<QString>("logged");

    const QString plain = "messages=[]";
    QTest::newRow("FAIL about a joined channel")
        << QStringList{":irc.test FAIL JOIN CHANNEL_FULL #chan :Too many users"}
        << QStringList{"error #chan * 'Too many users' server", "channel #chan"}
        << "messages=[error]"
        << "Server said";
    // "LATEST" is a parameter of the refused command and no conversation we hold, so the search
    // goes on to #chan.
    QTest::newRow("the first known context decides")
        << QStringList{":irc.test FAIL CHATHISTORY INVALID_TARGET LATEST #chan :No history"}
        << QStringList{"error #chan * 'No history' server", "channel #chan"} << "messages=[error]"
        << "Server said";
    // WARN and NOTE become system lines, and only FAIL becomes an error.
    QTest::newRow("WARN about a query partner")
        << QStringList{":irc.test WARN PRIVMSG SLOW_DOWN bob :Not so fast"}
        << QStringList{"system bob * 'Not so fast' server"} << plain << "Server said";
    // "*" stands for no particular command and there is no context, so the server's conversation
    // is used with the server's name as sender.
    QTest::newRow("NOTE without context goes to the server's conversation")
        << QStringList{":irc.test NOTE * SERVER_RESTART :Back in a minute"}
        << QStringList{"system * irc.test 'Back in a minute' server"} << plain << "Server said";
    QTest::newRow("FAIL about a channel we are not in")
        << QStringList{":irc.test FAIL JOIN INVITE_ONLY #other :Invite only"}
        << QStringList{"error * irc.test 'Invite only' server"} << plain << "Server said";
    // carol is neither a channel nor an open query. A failure about her must not open one.
    QTest::newRow("FAIL about a nick without a query")
        << QStringList{":irc.test FAIL NICK NICKNAME_RESERVED carol :Reserved"}
        << QStringList{"error * irc.test 'Reserved' server"} << plain << "Server said";
    // One parameter after the command is the code. The text for the user is missing, so there is
    // nothing to show.
    QTest::newRow("without a description it is only logged")
        << QStringList{":irc.test FAIL JOIN :CHANNEL_FULL"} << QStringList{} << plain
        << "Ignoring a FAIL line";
    QTest::newRow("no parameters at all")
        << QStringList{"WARN"} << QStringList{} << plain << "Ignoring a WARN line";
}

void TestIrcClient::standardReplies()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, channelMessages);
    QFETCH(QString, logged);
    // bob's message opens the query that makes "bob" a known context in the rows.
    _feed(joined + ":bob!u@h PRIVMSG me :hi");
    _events.clear();
    _log.clear();
    _feed(lines);
    QTEST(_events, "events");
    QVERIFY2(describe(*_client).first().endsWith(channelMessages),
             qPrintable(describe(*_client).first()));
    // Each row expects exactly one matching log line, also when the reply is shown.
    QCOMPARE(_log.filter(logged).size(), 1);
}

void TestIrcClient::netsplitBatches_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages"); // published messages, in order
    QTest::addColumn<QStringList>("session");

    // The opening line and its members, without the end, so that rows can choose how the batch
    // goes on. alice is in both channels, bob only in #chan and carol only in #two.
    const QStringList split = {
        ":irc.test BATCH +s netsplit hub.test leaf.test",
        "@batch=s :alice!u@h QUIT :hub.test leaf.test",
        "@batch=s :bob!u@h QUIT :hub.test leaf.test",
        "@batch=s :carol!u@h QUIT :hub.test leaf.test",
    };
    const QString chanAlone = "#chan=#chan topic='' users=[@me] messages=[system]";
    const QString twoAlone = "#two=#two topic='' users=[me] messages=[system]";
    // Three people quit, but each channel counts the members it lost: alice and bob in #chan,
    // alice and carol in #two.
    QTest::newRow("a netsplit is one line per channel")
        << split + ":irc.test BATCH -s"
        << QStringList{"system #chan * '2 users quit (netsplit)' server",
                       "system #two * '2 users quit (netsplit)' server"}
        << QStringList{chanAlone, twoAlone};
    // The members stay in the lists until the end arrives, so the change and its summary appear
    // together.
    QTest::newRow("held until the batch closes")
        << split << QStringList{}
        << QStringList{"#chan=#chan topic='' users=[@me "
                       "alice bob] messages=[]",
                       "#two=#two topic='' users=[alice carol me] "
                       "messages=[]"};
    // bob was not in #two, so that channel gets no line. The wording changes to the singular for
    // one.
    QTest::newRow("one user") << QStringList{":irc.test BATCH +s netsplit hub.test leaf.test",
                                             "@batch=s :bob!u@h QUIT :hub.test leaf.test",
                                             ":irc.test BATCH -s"}
                              << QStringList{"system #chan * '1 user quit (netsplit)' server"}
                              << QStringList{
                                     "#chan=#chan topic='' users=[@me alice] messages=[system]",
                                     "#two=#two topic='' users=[alice carol me] messages=[]"};
    // The same counting for the way back, where each JOIN names its channel. The members return
    // with user and host, because the JOIN carries them.
    QTest::newRow("split, then the netjoin")
        << split +
            QStringList{":irc.test BATCH -s",
                        ":irc.test BATCH +j netjoin hub.test leaf.test",
                        "@batch=j :alice!u@h JOIN #chan",
                        "@batch=j :bob!u@h JOIN #chan",
                        "@batch=j :alice!u@h JOIN #two",
                        ":irc.test BATCH -j"}
        << QStringList{"system #chan * '2 users quit (netsplit)' server",
                       "system #two * '2 users quit (netsplit)' server",
                       "system #chan * '2 users rejoined (netjoin)' server",
                       "system #two * '1 user rejoined (netjoin)' server"}
        << QStringList{"#chan=#chan topic='' users=[@me alice!u@h bob!u@h] messages=[system "
                       "system]",
                       "#two=#two topic='' users=[alice!u@h me] messages=[system system]"};
    // The batch type is matched in capitals, too. The chat line is published before the summary,
    // as the summary waits for the quits to be counted at the end.
    QTest::newRow("other lines in the batch show as they are")
        << QStringList{":irc.test BATCH +s NETSPLIT hub.test leaf.test",
                       "@batch=s :alice!u@h QUIT :hub.test leaf.test",
                       "@batch=s :bob!u@h PRIVMSG #chan :still here", ":irc.test BATCH -s"}
        << QStringList{"privmsg #chan bob 'still here'",
                       "system #chan * '1 user quit (netsplit)' server",
                       "system #two * '1 user quit (netsplit)' server"}
        << QStringList{"#chan=#chan topic='' users=[@me bob] messages=[privmsg system] "
                       "unread=1",
                       "#two=#two topic='' users=[carol me] messages=[system]"};
    // The batch is never closed here and its line still shows at once: only known types are held
    // back.
    QTest::newRow("an unknown batch type passes its lines through")
        << QStringList{":irc.test BATCH +x example.test/thing", "@batch=x :alice!u@h QUIT :bye"}
        << QStringList{"quit #chan alice 'bye'", "quit #two alice 'bye'"}
        << QStringList{"#chan=#chan topic='' users=[@me bob] messages=[quit]",
                       "#two=#two topic='' users=[carol me] messages=[quit]"};
    // The inner opening line carries the outer reference. The inner batch is summarised as usual,
    // and the outer one, of an unknown type, changes nothing.
    QTest::newRow("a netsplit inside another batch")
        << QStringList{":irc.test BATCH +o example.test/outer",
                       "@batch=o :irc.test BATCH +s netsplit a b", "@batch=s :carol!u@h QUIT :a b",
                       ":irc.test BATCH -s", ":irc.test BATCH -o"}
        << QStringList{"system #two * '1 user quit (netsplit)' server"}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[]",
                       "#two=#two topic='' users=[alice me] messages=[system]"};
    // Ignored without effect on the session; the end of a batch may arrive after its start was
    // lost.
    QTest::newRow("the end of a batch never opened")
        << QStringList{":irc.test BATCH -nothing"} << QStringList{}
        << QStringList{"#chan=#chan topic='' users=[@me alice bob] messages=[]",
                       "#two=#two topic='' users=[alice carol me] messages=[]"};
}

void TestIrcClient::netsplitBatches()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    _feed(joined +
          QStringList{":me!u@h JOIN #two", ":irc.test 353 me = #two :me alice carol",
                      ":irc.test 366 me #two :End of /NAMES list."});
    _events.clear();
    _feed(lines);
    QStringList published;
    // Updates are filtered out because these rows are about messages; the state comparison covers
    // the channels.
    for (const QString &event : std::as_const(_events)) {
        if (!event.startsWith("channel "))
            published << event;
    }
    QVERIFY2(published == messages, qPrintable(published.join('\n')));
    QTEST(describe(*_client), "session");
}

void TestIrcClient::batchCutOffByTheConnectionIsShown_data()
{
    // {r} stands for a new batch reference each time, {n} for another user in #chan.
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("shown");
    QTest::newRow("netsplit") << QStringList{":irc.test BATCH +{r} netsplit a b",
                                             "@batch={r} :{n}!u@h QUIT :a b"}
                              << "system #chan * '1 user quit (netsplit)' server";
    QTest::newRow("multiline")
        << QStringList{"@msgid=b1 :alice!u@h BATCH +{r} draft/multiline #chan",
                       "@batch={r} :alice!u@h PRIVMSG #chan :one",
                       "@batch={r} :alice!u@h PRIVMSG #chan :two"}
        << "privmsg #chan alice 'one\ntwo'";
}

void TestIrcClient::batchCutOffByTheConnectionIsShown()
{
    QFETCH(QStringList, open);
    QFETCH(QString, shown);
    _feed(joined);
    _feed({"CAP me ACK :batch draft/multiline"});
    // Short, so that the first batch expires while the test waits.
    _client->setBatchTimeoutMs(50);
    _events.clear();
    // Never closed: shown once its time is up.
    _feed(QStringList(open).replaceInStrings("{r}", "s").replaceInStrings("{n}", "alice"));
    // The time is not up yet: feeding runs only posted events, so the timer cannot have fired.
    QVERIFY(!_events.contains(shown));
    QTRY_COMPARE(_events.filter(shown), QStringList{shown});
    // A batch that times out is logged, since the server left it open.
    QCOMPARE(_log.filter("never closed").size(), 1);
    // Cut off by the connection's end: shown then.
    _client->setBatchTimeoutMs(60'000);
    // A new reference, because "s" was used before, and bob, because alice has already quit in the
    // netsplit row. The minute allowed now makes sure that the closing connection shows the batch
    // and not the timer.
    _feed(QStringList(open).replaceInStrings("{r}", "t").replaceInStrings("{n}", "bob"));
    _server->closeClient();
    // filter() counts both showings: the one from the timeout and this one.
    QTRY_COMPARE(_events.filter(shown).size(), 2);
}

void TestIrcClient::multilineReceived_data()
{
    QTest::addColumn<QStringList>("lines");
    // Published messages (with their msgid), in order.
    QTest::addColumn<QStringList>("messages");
    // What #chan holds.
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("logged");

    // The msgid and time of the opening line stand for the whole message. The stamp lies before
    // the registration, so it counts as a replay.
    const QString open = "@msgid=B1;time=2026-01-02T03:04:05.000Z :alice!u@h BATCH +m "
                         "draft/multiline #chan";
    // "wor" and "ld" are joined directly because the second carries the concat tag; other lines
    // get a break between them. The batch's B1 wins over the L1 of its first line.
    QTest::newRow("lines joined with breaks, concat lines without")
        << QStringList{open, "@batch=m;msgid=L1 :alice!u@h PRIVMSG #chan :hello",
                       "@batch=m :alice!u@h PRIVMSG #chan :wor",
                       "@batch=m;draft/multiline-concat :alice!u@h PRIVMSG #chan :ld", "BATCH -m"}
        << QStringList{"privmsg #chan alice 'hello\nworld' replay msgid=B1 at 2026-01-02T03:04:05"}
        << QStringList{"hello\nworld"} << "";
    // An empty line adds just its break, which gives "a", a blank line and "b". Without an id on
    // the batch, that of the first line identifies the message.
    QTest::newRow("empty lines stay; the first line's msgid without the batch's")
        << QStringList{":alice!u@h BATCH +m draft/multiline #chan",
                       "@batch=m;msgid=L1 :alice!u@h PRIVMSG #chan :a",
                       "@batch=m :alice!u@h PRIVMSG #chan :", "@batch=m :alice!u@h PRIVMSG #chan b",
                       "BATCH -m"}
        << QStringList{"privmsg #chan alice 'a\n\nb' msgid=L1"} << QStringList{"a\n\nb"} << "";
    QTest::newRow("held until the batch closes")
        << QStringList{open, "@batch=m :alice!u@h PRIVMSG #chan :hello"} << QStringList{}
        << QStringList{} << "";
    // The batch is addressed to us, so the conversation is the sender's, as for a single private
    // message.
    QTest::newRow("a private batch opens the query")
        << QStringList{":bob!u@h BATCH +m draft/multiline me", "@batch=m :bob!u@h PRIVMSG me :one",
                       "@batch=m :bob!u@h PRIVMSG me :two", "BATCH -m"}
        << QStringList{"privmsg bob bob 'one\ntwo'"} << QStringList{} << "";
    // Published like a single line to such a channel, but held nowhere.
    QTest::newRow("a channel we are not in")
        << QStringList{":alice!u@h BATCH +m draft/multiline #elsewhere",
                       "@batch=m :alice!u@h PRIVMSG #elsewhere :one",
                       "@batch=m :alice!u@h PRIVMSG #elsewhere :two", "BATCH -m"}
        << QStringList{"privmsg #elsewhere alice 'one\ntwo'"} << QStringList{} << "";
    // The second line goes to another target than the batch, so joining them would put words in
    // the wrong channel. Each is handled on its own and the reason is logged.
    QTest::newRow("lines to another target show one by one")
        << QStringList{":alice!u@h BATCH +m draft/multiline #chan",
                       "@batch=m :alice!u@h PRIVMSG #chan :one",
                       "@batch=m :alice!u@h PRIVMSG #elsewhere :two", "BATCH -m"}
        << QStringList{"privmsg #chan alice 'one'", "privmsg #elsewhere alice 'two'"}
        << QStringList{"one"} << "is not one message";
    // Without a target there is no conversation for the message, so the batch is treated as
    // unknown and its lines are shown as they come.
    QTest::newRow("a batch without a target passes its lines through")
        << QStringList{":alice!u@h BATCH +m draft/multiline",
                       "@batch=m :alice!u@h PRIVMSG #chan :one",
                       "@batch=m :alice!u@h PRIVMSG #chan :two", "BATCH -m"}
        << QStringList{"privmsg #chan alice 'one'", "privmsg #chan alice 'two'"}
        << QStringList{"one", "two"} << "without the parameters";
    // 1000 lines are the most that are gathered for one message.
    QStringList full = {":alice!u@h BATCH +m draft/multiline #chan"};
    for (int i = 0; i < 1000; ++i)
        full << "@batch=m :alice!u@h PRIVMSG #chan :x";
    const QString fullText = QStringList(1000, "x").join('\n');
    // The message is shown when the limit is reached, without waiting for the end, which bounds
    // what a batch can hold. Later lines of the same batch are single messages.
    QTest::newRow("a batch too long is shown when full, the rest one by one")
        << full + QStringList{"@batch=m :alice!u@h PRIVMSG #chan :y", "BATCH -m"}
        << QStringList{"privmsg #chan alice '" + fullText + "'", "privmsg #chan alice 'y'"}
        << QStringList{fullText, "y"} << "reached 1000 lines";
    // No message is made up from nothing; the log keeps a trace of it.
    QTest::newRow("an empty batch shows nothing")
        << QStringList{":alice!u@h BATCH +m draft/multiline #chan", "BATCH -m"} << QStringList{}
        << QStringList{} << "empty multiline batch";
    // History always comes stamped.
    QTest::newRow("inside a history batch, one message too")
        << QStringList{":irc.test BATCH +h chathistory #chan",
                       "@batch=h;time=2020-01-01T00:00:01.000Z :alice!u@h BATCH +m "
                       "draft/multiline #chan",
                       "@batch=m :alice!u@h PRIVMSG #chan :one",
                       "@batch=m;draft/multiline-concat :alice!u@h PRIVMSG #chan :two",
                       "@batch=h BATCH -m",
                       "BATCH -h"}
        << QStringList{"privmsg #chan alice 'onetwo' replay"} << QStringList{"onetwo"} << "";
    // Joining is done at the top level and in history batches. Inside another type the nested
    // batch is passed through line by line.
    QTest::newRow("inside another kind of batch its lines are plain")
        << QStringList{":irc.test BATCH +o example.org/other",
                       "@batch=o :alice!u@h BATCH +m draft/multiline #chan",
                       "@batch=m :alice!u@h PRIVMSG #chan :one",
                       "@batch=m :alice!u@h PRIVMSG #chan :two",
                       "@batch=o BATCH -m",
                       "BATCH -o"}
        << QStringList{"privmsg #chan alice 'one'", "privmsg #chan alice 'two'"}
        << QStringList{"one", "two"} << "";
}

void TestIrcClient::multilineReceived()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(QString, logged);
    _feed(joined);
    // Without the capability the batch type would not be expected from this server.
    _feed({"CAP me ACK :batch draft/multiline"});
    _events.clear();
    _log.clear();
    QStringList published;
    QObject::connect(_client.get(), &IrcClient::messageReceived, [&](const ChatMessage &m) {
        QString line = describe(m);
        if (const std::optional<QString> msgid = m.tag(u"msgid"))
            line += " msgid=" + *msgid;
        // Only the fixed January 2026 stamp of the rows is printed. Lines without a stamp carry
        // the current time, which no expected string could name. chopped(1) takes off the closing
        // "Z".
        if (m.timestamp().date().year() == 2026 && m.timestamp().date().month() == 1)
            line += " at " + m.timestamp().toUTC().toString(Qt::ISODate).chopped(1);
        published << line;
    });
    _feed(lines);
    QVERIFY2(published == messages, qPrintable(published.join('\n')));
    // Read from the channel and not from the signals, so a message that was published but not
    // filed would show.
    QStringList held;
    for (const ChatMessage &m : _client->channels().value("#chan")->messages())
        held << m.content();
    QTEST(held, "held");
    if (logged.isEmpty())
        QCOMPARE(_log, QStringList());
    else
        QVERIFY2(_log.filter(logged).size() == 1, qPrintable(_log.join('\n')));
}

void TestIrcClient::multilineSent_data()
{
    // The CAP NEW entry of draft/multiline; empty: not granted.
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("replyTo");
    // The lines sent; empty: checked by the rules of a batch only.
    QTest::addColumn<QStringList>("wire");
    // The own messages shown.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("logged");

    const QString offer = "draft/multiline=max-bytes=4096,max-lines=100";
    // "ml1" is the reference of the first batch a client sends. Each row has a fresh client, so
    // the number is the same in all of them.
    const QStringList three = {"BATCH +ml1 draft/multiline #chan", "@batch=ml1 PRIVMSG #chan :one",
                               "@batch=ml1 PRIVMSG #chan :two", "@batch=ml1 PRIVMSG #chan :three",
                               "BATCH -ml1"};
    const QStringList byLine = {"PRIVMSG #chan :one", "PRIVMSG #chan :two", "PRIVMSG #chan :three"};
    const QStringList threeShown = {"privmsg #chan me 'one' own", "privmsg #chan me 'two' own",
                                    "privmsg #chan me 'three' own"};
    // The wire has five lines, but only one own message is shown, with its breaks.
    QTest::newRow("lines in one batch")
        << offer << "one\ntwo\r\nthree"
        << "" << three << QStringList{"privmsg #chan me 'one\ntwo\nthree' own"} << "";
    // Blank lines at the start and end are dropped. The one in the middle is content and goes out
    // as an empty line of the batch.
    QTest::newRow("blank lines between stay, those around go")
        << offer << "\n\none\n\ntwo\n"
        << ""
        << QStringList{"BATCH +ml1 draft/multiline #chan", "@batch=ml1 PRIVMSG #chan :one",
                       "@batch=ml1 PRIVMSG #chan :", "@batch=ml1 PRIVMSG #chan :two", "BATCH -ml1"}
        << QStringList{"privmsg #chan me 'one\n\ntwo' own"} << "";
    // The tag belongs to the message as a whole, so the lines inside stay untagged. mid(1) keeps
    // them and leaves out the plain opening line.
    QTest::newRow("a reply tag goes on the opening line")
        << offer << "one\ntwo\nthree"
        << "m1" << QStringList{"@+draft/reply=m1 BATCH +ml1 draft/multiline #chan"} + three.mid(1)
        << QStringList{"privmsg #chan me 'one\ntwo\nthree' own"} << "";
    // The wire is left empty because the cuts depend on the room in a line; the test then checks
    // the rules of a batch instead of fixed lines.
    QTest::newRow("a long line is cut into joined pieces")
        << offer << "start\n" + QString("word ").repeated(150) + "end"
        << "" << QStringList{}
        << QStringList{"privmsg #chan me 'start\n" + QString("word ").repeated(150) + "end' own"}
        << "";
    // The text has 150 * 5 + 3 = 753 bytes and no break. It needs more than one line, and in a
    // batch the receiver can put it together again.
    QTest::newRow("one long line goes as a batch")
        << offer << QString("word ").repeated(150) + "end"
        << "" << QStringList{}
        << QStringList{"privmsg #chan me '" + QString("word ").repeated(150) + "end' own"} << "";
    // A batch around a single line would only cost two more lines.
    QTest::newRow("one short line goes alone")
        << offer << "hi"
        << "" << QStringList{"PRIVMSG #chan :hi"} << QStringList{"privmsg #chan me 'hi' own"} << "";
    // The bytes are those of the lines plus one for each break: 3 + 3 + 5 + 2 = 13. A text exactly
    // at the limit still goes as a batch.
    QTest::newRow("exactly max-bytes")
        << "draft/multiline=max-bytes=13"
        << "one\ntwo\nthree"
        << "" << three << QStringList{"privmsg #chan me 'one\ntwo\nthree' own"} << "";
    // One byte less and the whole text falls back to single lines, each with its own message. The
    // log says why, with "any lines" as no max-lines was given.
    QTest::newRow("over max-bytes: line by line")
        << "draft/multiline=max-bytes=12"
        << "one\ntwo\nthree"
        << "" << byLine << threeShown
        << "exceeds the server's multi-line limits (any lines, 12 bytes)";
    // Three lines against a limit of two. The text is not split into several batches.
    QTest::newRow("over max-lines: line by line")
        << "draft/multiline=max-bytes=4096,max-lines=2"
        << "one\ntwo\nthree"
        << "" << byLine << threeShown
        << "exceeds the server's multi-line limits (2 lines, 4096 bytes)";
    // max-bytes has to be given. Without it the client cannot know what the server accepts and
    // sends line by line.
    QTest::newRow("no max-bytes: line by line")
        << "draft/multiline"
        << "one\ntwo\nthree"
        << "" << byLine << threeShown << "limits are unusable (no max-bytes)";
    // A limit of zero lines would allow nothing, so the offer counts as unusable instead of as
    // unlimited.
    QTest::newRow("an odd max-lines: line by line")
        << "draft/multiline=max-bytes=4096,max-lines=0"
        << "one\ntwo\nthree"
        << "" << byLine << threeShown << "limits are unusable (max-lines=0)";
    QTest::newRow("not granted: line by line") << ""
                                               << "one\ntwo\nthree"
                                               << "" << byLine << threeShown << "";
}

void TestIrcClient::multilineSent()
{
    QFETCH(QString, offer);
    QFETCH(QString, text);
    QFETCH(QString, replyTo);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, shown);
    QFETCH(QString, logged);
    _feed(joined);
    if (!offer.isEmpty())
        _grantMultiline(offer, "message-tags");
    _sent();
    _events.clear();
    _log.clear();
    _client->sendMessage("#chan", text, replyTo);
    const QStringList sent = _sent();
    if (!wire.isEmpty()) {
        // Rows that state their lines are compared word for word; the others go through the checks
        // below.
        QCOMPARE(sent, wire);
    } else {
        // One batch whose lines fit the relayed line and join again to the text.
        QVERIFY(sent.size() > 3);
        QCOMPARE(sent.first(), "BATCH +ml1 draft/multiline #chan");
        QCOMPARE(sent.last(), "BATCH -ml1");
        QString joinedText;
        for (const QString &line : sent.mid(1, sent.size() - 2)) {
            // The first group is the concat tag, the second the command as it is relayed and the
            // third the text.
            const QRegularExpressionMatch match =
                QRegularExpression("^@batch=ml1(;draft/multiline-concat)? (PRIVMSG #chan :(.*))$")
                    .match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // A break belongs before each line without the concat tag, except the first, where
            // nothing has been gathered yet.
            if (!joinedText.isEmpty() && match.captured(1).isEmpty())
                joinedText += '\n';
            joinedText += match.captured(3);
            // Measured without the tags in front, since these do not count towards the length of
            // the line itself.
            QVERIFY(QString(":me!u@h " + match.captured(2) + "\r\n").toUtf8().size() <=
                    _client->lineLength());
        }
        QCOMPARE(joinedText, text);
    }
    // Leaves out query and channel updates, as the rows list only the messages.
    QStringList events = _events.filter(QRegularExpression("^privmsg "));
    QCOMPARE(events, shown);
    if (logged.isEmpty())
        QCOMPARE(_log, QStringList());
    else
        QVERIFY2(_log.filter(logged).size() == 1, qPrintable(_log.join('\n')));
}

void TestIrcClient::multilineEchoes_data()
{
    QTest::addColumn<bool>("labeled");
    // {label} stands for the label the client sent its batch with.
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("held");

    const QString pending = "privmsg #chan me 'one\ntwo' own pending";
    // The body of the echo, shared by rows that open the batch in different ways. The server picks
    // its own reference, which need not be the client's.
    const QStringList echo = {"@batch=e :me!u@h PRIVMSG #chan :one",
                              "@batch=e :me!u@h PRIVMSG #chan :two", "BATCH -e"};
    // The id is the proof that the echo was used: only the server can have given the message "e1".
    const QStringList confirmed = {"#chan 'one\ntwo' msgid=e1"};
    const QStringList one = {"privmsg 'one\ntwo' own"};
    // The refused text is quoted on one line, with a blank in place of the break.
    const QString refused = "error #chan * 'Not sent (Multiline batch max-bytes exceeded): one "
                            "two' server";
    const QStringList none;

    QTest::newRow("labeled echo confirms the message")
        << true
        << QStringList{"@label={label};msgid=e1 :me!u@h BATCH +e draft/multiline #chan"} + echo
        << QStringList{pending} << confirmed << none << one;
    // When an answer has several lines, the server puts the label on a batch around them. The
    // label must then be found through the outer batch.
    QTest::newRow("echo in a labeled-response batch")
        << true
        << QStringList{"@label={label} BATCH +r labeled-response",
                       "@batch=r;msgid=e1 :me!u@h BATCH +e draft/multiline #chan"} +
            echo + "BATCH -r"
        << QStringList{pending} << confirmed << none << one;
    // Without labels our nick, the target and the whole joined text have to match the pending
    // message.
    QTest::newRow("echo without labels matched by its text")
        << false << QStringList{"@msgid=e1 :me!u@h BATCH +e draft/multiline #chan"} + echo
        << QStringList{pending} << confirmed << none << one;
    // The refusal removes the pending message and reports it as dropped, so only the error is left
    // in the channel.
    QTest::newRow("labeled refusal")
        << true
        << QStringList{"@label={label} FAIL BATCH MULTILINE_MAX_BYTES 4096 :Multiline batch "
                       "max-bytes exceeded"}
        << QStringList{pending, refused} << none << QStringList{"one\ntwo"} << QStringList{"error"};
    // The reply names neither a label nor a target. It refuses a batch, so it is taken for the one
    // that waits.
    QTest::newRow("refusal without a label")
        << false
        << QStringList{"FAIL BATCH MULTILINE_MAX_BYTES 4096 :Multiline batch max-bytes exceeded"}
        << QStringList{pending, refused} << none << QStringList{"one\ntwo"} << QStringList{"error"};
    // The parameters name two channels, but the error belongs to the conversation in which the
    // message was sent.
    QTest::newRow("an invalid target")
        << false << QStringList{"FAIL BATCH MULTILINE_INVALID_TARGET #chan #other :Invalid target"}
        << QStringList{pending, "error #chan * 'Not sent (Invalid target): one two' server"} << none
        << QStringList{"one\ntwo"} << QStringList{"error"};
}

void TestIrcClient::multilineEchoes()
{
    QFETCH(bool, labeled);
    QFETCH(QStringList, replies);
    QFETCH(QStringList, events);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, held);

    _feed(joined);
    // Labels are granted only for some rows; without them the same answers must be matched in
    // other ways.
    _grantMultiline("draft/multiline=max-bytes=4096",
                    labeled ? "echo-message labeled-response" : "echo-message");
    _sent();
    _events.clear();
    QStringList sentOut;
    QObject::connect(_client.get(), &IrcClient::messageSent, [&](const ChatMessage &m) {
        QString line = m.target() + " '" + m.content() + '\'';
        if (const std::optional<QString> msgid = m.tag(u"msgid"))
            line += " msgid=" + *msgid;
        if (m.isPending())
            line += " pending";
        sentOut << line;
    });
    QStringList droppedOut;
    QObject::connect(_client.get(), &IrcClient::messagesDropped, [&](const QList<ChatMessage> &ms) {
        for (const ChatMessage &m : ms)
            droppedOut << m.content();
    });

    _client->sendMessage("#chan", "one\ntwo");
    const QStringList wire = _sent();
    // The opening line, two lines of text and the end. The label is expected on the opening line
    // only.
    QCOMPARE(wire.size(), 4);
    const QRegularExpressionMatch match =
        QRegularExpression("^@label=([^ ;]+) BATCH ").match(wire.first());
    QCOMPARE(match.hasMatch(), labeled);
    // Labels are made up by the client at run time, so the replies are completed with the one read
    // from the wire. Without labels the placeholder does not occur.
    _feed(replies.replaceInStrings("{label}", match.captured(1)));

    QVERIFY2(_events == events, qPrintable(_events.join('\n')));
    QCOMPARE(sentOut, sent);
    QCOMPARE(droppedOut, dropped);
    QStringList heldOut;
    for (const ChatMessage &m : _client->channels().value("#chan")->messages())
        heldOut << messageTypeName(m.type()) +
                (m.type() == MessageType::error ? QString() : " '" + m.content() + '\'') +
                (m.isOwnMessage() ? " own" : "") + (m.isPending() ? " pending" : "");
    QCOMPARE(heldOut, held);
}

void TestIrcClient::ctcpRequestsUnansweredWhileLinesWait()
{
    // With one line allowed at once and a long interval, the first message leaves and the other
    // two stay in the queue.
    _connection->setSendBurst(1);
    _connection->setSendInterval(600'000);
    _client->sendMessage("bob", "1\n2\n3");
    QCOMPARE(_connection->queuedLines(), 2);
    // A few waiting lines: the answer waits behind them.
    _feed({":bob!b@h PRIVMSG me :\x01VERSION\x01"});
    // With two lines waiting the request is still answered, and the answer joins the queue as the
    // third.
    QCOMPARE(_connection->queuedLines(), 3);
    // Any more: a flood of requests is not answered at all.
    _feed({":bob!b@h PRIVMSG me :\x01VERSION\x01", ":eve!e@h PRIVMSG me :\x01PING 1\x01"});
    // At three waiting lines requests are refused, so the queue does not grow. A user's own lines
    // are then not delayed by answers to others.
    QCOMPARE(_connection->queuedLines(), 3);
    // Each refusal is logged with the asker and the number of lines that wait.
    QCOMPARE(_log,
             (QStringList{"Not answering a CTCP VERSION from bob: 3 lines wait to be sent",
                          "Not answering a CTCP PING from eve: 3 lines wait to be sent"}));
}

void TestIrcClient::whoisAnswers_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("log");
    const QStringList none;

    // The answer spells the nick as BOB and still belongs to the request for bob. The two 319
    // lines add up to one list of channels, and 307, which has no field of its own, becomes a
    // note.
    QTest::newRow("every field")
        << QStringList{":irc.test 311 me BOB bobu bob.host * :Bob Builder",
                       ":irc.test 312 me BOB irc.test :Test server",
                       ":irc.test 313 me BOB :is an IRC operator",
                       ":irc.test 330 me BOB bobacct :is logged in as",
                       ":irc.test 671 me BOB :is using a secure connection",
                       ":irc.test 317 me BOB 75 1700000000 :seconds idle, signon time",
                       ":irc.test 319 me BOB :@#ops +#chan",
                       ":irc.test 319 me BOB :#more",
                       ":irc.test 301 me BOB :at lunch",
                       ":irc.test 307 me BOB :is a registered nick",
                       ":irc.test 318 me BOB :End of /WHOIS list."}
        << "found BOB bobu@bob.host 'Bob Builder' irc.test 'Test server' account=bobacct oper "
           "secure idle=75 signon=1700000000 [@#ops +#chan #more] away='at lunch' "
           "notes=[is a registered nick]"
        << none;
    // An empty real name is still a found user. Fields that were not sent stay empty and print
    // nothing.
    QTest::newRow("only the basics")
        << QStringList{":irc.test 311 me bob u h * :", ":irc.test 318 me bob :End"}
        << "found bob u@h ''  '' [] away=''" << none;
    // While a WHOIS is running, 401 is its answer and must not appear as an error in a
    // conversation. The end line still has to come before the reply is given.
    QTest::newRow("no such nick") << QStringList{":irc.test 401 me bob :No such nick/channel",
                                                 ":irc.test 318 me bob :End of /WHOIS list."}
                                  << "noSuchNick bob @ ''  '' [] away=''" << none;
    // Nothing arrives, so the reply comes from the timeout. A waiting view is thus always told how
    // the request ended.
    QTest::newRow("no answer at all")
        << QStringList{} << "noAnswer bob @ ''  '' [] away=''" << none;
    // The nick does not match the one asked for, so the line is only logged, and the request for
    // bob runs into its timeout.
    QTest::newRow("an answer about someone else is logged, not taken")
        << QStringList{":irc.test 311 me carol u h * :Carol"} << "noAnswer bob @ ''  '' [] away=''"
        << QStringList{"A WHOIS answer with no WHOIS asked: :irc.test 311 me carol"};
}

void TestIrcClient::whoisAnswers()
{
    QFETCH(QStringList, lines);
    QList<WhoisReply> replies;
    QStringList started;
    QObject::connect(_client.get(), &IrcClient::whoisReplied,
                     [&replies](const WhoisReply &r) { replies << r; });
    QObject::connect(_client.get(), &IrcClient::whoisStarted,
                     [&started](const QString &nick) { started << nick; });
    // Short, so the rows without an answer finish soon; the others are complete as soon as their
    // lines are fed.
    _client->setWhoisTimeoutMs(200);
    _client->whois("bob");
    QCOMPARE(_sent(), QStringList{"WHOIS bob"});
    _feed(lines);
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 5000);
    // The start is announced once, with the nick as it was asked for.
    QCOMPARE(started, QStringList{"bob"});
    const WhoisReply &r = replies.first();
    // Indexed by the outcome, so the order must match the enum.
    const char *outcomes[] = {"found", "noSuchNick", "noAnswer"};
    QString text = QString::fromLatin1(outcomes[int(r.outcome)]) + u' ' + r.nick + u' ' + r.user +
        u'@' + r.host + u" '" + r.realName + u"' " + r.server;
    text += u" '" + r.serverInfo + u'\'';
    if (!r.account.isEmpty())
        text += u" account=" + r.account;
    if (r.isOperator)
        text += u" oper";
    if (r.isSecure)
        text += u" secure";
    // Idle time is optional: zero seconds would be printed, while an unknown value is not.
    if (r.idleSeconds)
        text += u" idle=" + QString::number(*r.idleSeconds);
    if (r.signedOnAt)
        text += u" signon=" + QString::number(r.signedOnAt->toSecsSinceEpoch());
    text += u" [" + r.channels.join(u' ') + u"] away='" + r.awayMessage + u'\'';
    if (!r.notes.isEmpty())
        text += u" notes=[" + r.notes.join(u'|') + u']';
    QTEST(text, "reply");
    QFETCH(QStringList, log);
    QCOMPARE(_log.size(), log.size());
    for (qsizetype i = 0; i < log.size(); ++i)
        QVERIFY2(_log.at(i).contains(log.at(i)), qPrintable(_log.at(i)));
    // Nothing of the answer became a chat line.
    QVERIFY2(!_events.join('\n').contains("error"), qPrintable(_events.join('\n')));
}

void TestIrcClient::ownLineEchoes_data()
{
    QTest::addColumn<QString>("caps");
    // "say": "hi" to #chan; "query": "hi" to bob; "kick": alice from #chan; "none".
    QTest::addColumn<QString>("act");
    QTest::addColumn<bool>("labeled");
    // {label} stands for the label the client sent its line with.
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("held");

    // Labels rest on batch, because a labeled answer may come as one. This set lets the client use
    // labels.
    const QString all = "echo-message labeled-response batch";
    const QString pending = "privmsg #chan me 'hi' own pending";
    const QString refused = "error #chan * 'Not sent (Cannot send to channel): hi' server";
    const QStringList none;

    // The echo brings the server's msgid and time, and the held copy takes both over. It appears
    // on messageSent, not a second time on messageReceived.
    QTest::newRow("labeled echo replaces the pending copy")
        << all << "say" << true
        << QStringList{"@label={label};msgid=m1;time=2026-01-02T03:04:05.000Z "
                       ":me!u@h PRIVMSG #chan :hi"}
        << QStringList{pending} << QStringList{"#chan 'hi' msgid=m1 2026-01-02T03:04:05"} << none
        << QStringList{"privmsg 'hi' own"};
    // bob says the same word first. The text alone does not make an echo; the sender has to be us,
    // so his line is shown as an ordinary message.
    QTest::newRow("echo without labels matched by its text")
        << "echo-message"
        << "say" << false
        << QStringList{":bob!u@h PRIVMSG #chan :hi", "@msgid=m2 :me!u@h PRIVMSG #chan :hi"}
        << QStringList{pending, "channel #chan", "privmsg #chan bob 'hi'"}
        << QStringList{"#chan 'hi' msgid=m2"} << none
        << QStringList{"privmsg 'hi' own", "privmsg 'hi'"};
    // labeled-response is granted without batch, so the client sends no labels and goes by the
    // text.
    QTest::newRow("labels need batch")
        << "echo-message labeled-response"
        << "say" << false << QStringList{"@msgid=m2 :me!u@h PRIVMSG #chan :hi"}
        << QStringList{pending} << QStringList{"#chan 'hi' msgid=m2"} << none
        << QStringList{"privmsg 'hi' own"};
    // The message is taken out of the channel and reported as dropped. The error quotes it, so the
    // user can send it again.
    QTest::newRow("labeled refusal")
        << all << "say" << true
        << QStringList{"@label={label} :irc.test 404 me #chan "
                       ":Cannot send to channel"}
        << QStringList{pending, refused} << none << QStringList{"hi"} << QStringList{"error"};
    // The label is on the batch and not on the 404 inside, so it has to be passed down to the
    // lines within.
    QTest::newRow("refusal in a labeled batch")
        << all << "say" << true
        << QStringList{"@label={label} BATCH +b1 labeled-response",
                       "@batch=b1 :irc.test 404 me #chan :Cannot send to channel", "BATCH -b1"}
        << QStringList{pending, refused} << none << QStringList{"hi"} << QStringList{"error"};
    // Without a label the error is tied to the waiting line through the channel it names.
    QTest::newRow("refusal without a label")
        << "echo-message"
        << "say" << false
        << QStringList{":irc.test 404 me #chan "
                       ":Cannot send to channel"}
        << QStringList{pending, refused} << none << QStringList{"hi"} << QStringList{"error"};
    // No such nick: the query stays open with the error, and the line itself counts as dropped.
    QTest::newRow("refused private line")
        << all << "query" << true
        << QStringList{"@label={label} :irc.test 401 me bob :No such nick"}
        << QStringList{"query bob", "privmsg bob me 'hi' own pending",
                       "error bob * 'Not sent (No such nick): hi' server"}
        << none << QStringList{"hi"} << none;
    // ACK means that the server took the line and has nothing to return. The message is confirmed
    // as it is, without a msgid.
    QTest::newRow("ACK without an echo: sent")
        << all << "say" << true << QStringList{"@label={label} :irc.test ACK"}
        << QStringList{pending} << QStringList{"#chan 'hi'"} << none
        << QStringList{"privmsg 'hi' own"};
    // If the server does not echo, there is nothing to wait for: the line is not pending, and no
    // messageSent follows.
    QTest::newRow("without echo-message: sent at once")
        << ""
        << "say" << false << none << QStringList{"privmsg #chan me 'hi' own"} << none << none
        << QStringList{"privmsg 'hi' own"};
    // A line from us that this client did not send comes from another client on the same account.
    // It is shown as own and filed under its target, bob, since the sender is ourselves.
    QTest::newRow("own line from another client of ours")
        << "echo-message"
        << "none" << false
        << QStringList{"@msgid=m3 :me!u@h PRIVMSG bob :from my phone",
                       ":me!u@h PRIVMSG #chan :\x01"
                       "ACTION waves\x01"}
        << QStringList{"query bob", "privmsg bob me 'from my phone' own", "channel #chan",
                       "action #chan me 'waves' own"}
        << none << none << QStringList{"action 'waves' own"};
    // The label leads back to the KICK and so to its channel, which is where the error is shown.
    QTest::newRow("a refused kick shows in its channel")
        << all << "kick" << true
        << QStringList{"@label={label} :irc.test 482 me #chan :You're not channel operator"}
        << QStringList{"error #chan * '#chan: You're not channel operator' server"} << none << none
        << QStringList{"error"};
    // Without a label the client cannot tell what 482 answers, so it goes to the server's
    // conversation.
    QTest::newRow("without labels a refused kick is the server's")
        << "echo-message"
        << "kick" << false << QStringList{":irc.test 482 me #chan :You're not channel operator"}
        << QStringList{"error * irc.test '#chan: You're not channel operator' server"} << none
        << none << none;
}

void TestIrcClient::ownLineEchoes()
{
    QFETCH(QString, caps);
    QFETCH(QString, act);
    QFETCH(bool, labeled);
    QFETCH(QStringList, replies);
    QFETCH(QStringList, events);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, held);

    _feed(joined);
    if (!caps.isEmpty())
        _feed({"CAP me ACK :" + caps});
    _sent();
    _events.clear();
    QStringList sentOut;
    // Writes down target, text and id, so that a row can show whether the server's copy or our own
    // was taken.
    QObject::connect(_client.get(), &IrcClient::messageSent, [&](const ChatMessage &m) {
        QString line = m.target() + " '" + m.content() + '\'';
        if (const std::optional<QString> msgid = m.tag(u"msgid"))
            line += " msgid=" + *msgid;
        // The server's stamp where it gave one, else ours (now).
        if (qAbs(m.timestamp().secsTo(QDateTime::currentDateTimeUtc())) > 60)
            line += ' ' + m.timestamp().toUTC().toString(Qt::ISODate).chopped(1);
        // No row expects this word, so a confirmed message that is still marked pending would
        // fail.
        if (m.isPending())
            line += " pending";
        sentOut << line;
    });
    QStringList droppedOut;
    QObject::connect(_client.get(), &IrcClient::messagesDropped, [&](const QList<ChatMessage> &ms) {
        for (const ChatMessage &m : ms)
            droppedOut << m.content();
    });

    if (act == "say")
        _client->sendMessage("#chan", "hi");
    else if (act == "query")
        _client->sendMessage("bob", "hi");
    else if (act == "kick")
        _client->kickUser("#chan", "alice");
    const QStringList wire = _sent();
    QString label;
    // One row sends nothing, and then there is no label to look for.
    if (!wire.isEmpty()) {
        const QRegularExpressionMatch match =
            QRegularExpression("^@label=([^ ;]+) ").match(wire.first());
        label = match.captured(1);
        // Checks both ways: a label must be there when the capabilities allow it, and must be
        // missing when they do not.
        QCOMPARE(!label.isEmpty(), labeled);
        QVERIFY2(wire.first().endsWith(act == "kick" ? "KICK #chan alice" : " :hi"),
                 qPrintable(wire.first()));
    }
    // The label is known only now, so the placeholder in the replies is filled in just before they
    // are fed.
    _feed(replies.replaceInStrings("{label}", label));

    QVERIFY2(_events == events, qPrintable(_events.join('\n')));
    QCOMPARE(sentOut, sent);
    QCOMPARE(droppedOut, dropped);
    QStringList heldOut;
    for (const ChatMessage &m : _client->channels().value("#chan")->messages())
        heldOut << messageTypeName(m.type()) +
                (m.type() == MessageType::error ? QString() : " '" + m.content() + '\'') +
                (m.isOwnMessage() ? " own" : "") + (m.isPending() ? " pending" : "");
    QCOMPARE(heldOut, held);
}

void TestIrcClient::ownLineWithoutItsEcho()
{
    _feed(joined);
    _feed({"CAP me ACK :echo-message"});
    _sent();
    _events.clear();
    QList<ChatMessage> sentMessages;
    QObject::connect(_client.get(), &IrcClient::messageSent,
                     [&](const ChatMessage &m) { sentMessages << m; });
    // Set before sending, as the wait for the echo begins with the line.
    _client->setEchoTimeoutMs(50);
    _client->sendMessage("#chan", "lost echo");
    // Waits for the server and not for _sent(), so that no further line is sent while the echo is
    // overdue.
    QVERIFY(_server->waitForLine("PRIVMSG #chan :lost echo"));
    // Overdue: taken as sent, as without echoes; its late echo is no second line.
    QTRY_COMPARE(sentMessages.size(), 1);
    // After the timeout the message is confirmed with our own copy, and the log notes the missing
    // echo.
    QVERIFY(!sentMessages.first().isPending());
    QVERIFY(_log.join('\n').contains("No echo came for 1 own lines"));
    _feed({":me!u@h PRIVMSG #chan :lost echo"});
    // The late echo is recognised, although nothing is pending any more, so there is still one
    // event and one message in the channel.
    QCOMPARE(_events, QStringList{"privmsg #chan me 'lost echo' own pending"});
    QCOMPARE(_client->channels().value("#chan")->messages().size(), 1);

    // Written before the connection went: kept, not dropped.
    _client->setEchoTimeoutMs(600'000);
    // The long timeout makes sure that the closing connection settles this line and not the timer.
    _client->sendMessage("#chan", "cut off");
    QVERIFY(_server->waitForLine("PRIVMSG #chan :cut off"));
    _settle();
    _server->closeClient();
    QTRY_COMPARE(_connection->state(), IrcConnectionState::disconnected);
    // A line that was written has probably reached the server. It is confirmed as sent; only lines
    // still in the queue are dropped.
    QTRY_COMPARE(sentMessages.size(), 2);
    QCOMPARE(sentMessages.last().content(), "cut off");
}

void TestIrcClient::typing_data()
{
    QTest::addColumn<QString>("caps");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("canSend");
    // Each typingChanged as "conversation nick active|stopped".
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("logged");

    // "paused" is reported like "done", as not active. The line addressed to me belongs to the
    // conversation with bob, its sender.
    const QStringList theirs = {"@+typing=active :alice!u@h TAGMSG #chan",
                                "@+typing=done :alice!u@h TAGMSG #chan",
                                "@+typing=paused :bob!u@h TAGMSG me"};
    const QStringList seen = {"#chan alice active", "#chan alice stopped", "bob bob stopped"};
    QTest::newRow("allowed") << "message-tags" << theirs << true << seen << "";
    // "*" denies all client tags, so typing may not be sent although message-tags is granted.
    QTest::newRow("every client tag denied")
        << "message-tags" << QStringList{":irc.test 005 me CLIENTTAGDENY=* :are supported"} << false
        << QStringList{} << "";
    // A name with a minus is an exception to "*", whatever else is denied.
    QTest::newRow("all denied but typing")
        << "message-tags" << QStringList{":irc.test 005 me CLIENTTAGDENY=*,-typing :are supported"}
        << true << QStringList{} << "";
    // The list names tags without the plus they carry on the wire.
    QTest::newRow("typing denied")
        << "message-tags" << QStringList{":irc.test 005 me CLIENTTAGDENY=react,typing :x"} << false
        << QStringList{} << "";
    // A minus before the token itself takes it back, and the earlier denial must not persist.
    QTest::newRow("denial withdrawn")
        << "message-tags"
        << QStringList{":irc.test 005 me CLIENTTAGDENY=* :x", ":irc.test 005 me -CLIENTTAGDENY :x"}
        << true << QStringList{} << "";
    QTest::newRow("without message-tags") << "" << QStringList{} << false << QStringList{} << "";
    // Five lines without effect: our own, an old one that is a replay, an unknown state, one
    // without a source, and another tag. Only the unknown state is logged by the text given here.
    QTest::newRow("ours, replayed, odd and malformed")
        << "message-tags"
        << QStringList{"@+typing=active :me!u@h TAGMSG #chan",
                       "@+typing=active;time=2020-01-01T00:00:00.000Z :alice!u@h TAGMSG #chan",
                       "@+typing=dancing :alice!u@h TAGMSG #chan", "@+typing=active TAGMSG #chan",
                       "@+draft/react=x :alice!u@h TAGMSG #chan"}
        << true << QStringList{} << "Ignoring a typing state that is not one";
}

void TestIrcClient::typing()
{
    QFETCH(QString, caps);
    QFETCH(QStringList, lines);
    QFETCH(bool, canSend);
    QFETCH(QStringList, changes);
    QFETCH(QString, logged);

    _feed(joined);
    if (!caps.isEmpty())
        _feed({"CAP me ACK :" + caps});
    QStringList seen;
    QObject::connect(_client.get(), &IrcClient::typingChanged,
                     [&](const QString &conversation, const QString &nick, bool active) {
                         seen << conversation + ' ' + nick + (active ? " active" : " stopped");
                     });
    _sent();
    _feed(lines);
    QCOMPARE(seen, changes);
    // Asked after the lines were fed, since these can change what the server allows.
    QCOMPARE(_client->canSendTyping(), canSend);
    if (!logged.isEmpty())
        QVERIFY2(_log.join('\n').contains(logged), qPrintable(_log.join('\n')));

    // Never on the wire where the server would drop it; never to the server's conversation.
    _client->setTyping("#chan", true);
    // The server's conversation has no one to tell, so this call sends nothing even where typing
    // is allowed.
    _client->setTyping(IrcClient::serverTarget, true);
    _client->setTyping("#chan", false);
    const QStringList wire = _sent();
    // One line for the start and one for the end, or none at all if the server would not pass them
    // on.
    QCOMPARE(wire,
             canSend ? QStringList({"@+typing=active TAGMSG #chan", "@+typing=done TAGMSG #chan"})
                     : QStringList());
}

void TestIrcClient::readMarkers_data()
{
    // "{N}" stands for N seconds from now: stamps far from now would be taken for a wrong
    // clock and replaced, older ones soon after connecting for a replay.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("logged");

    // The server sends the marker as a full time. The second in braces is filled in later, so
    // markers and messages share one base.
    const auto mark = [](int second) -> QString {
        return ":irc.test MARKREAD #chan timestamp={" + QString::number(second) + "}";
    };
    QTest::newRow("read past every line") << QStringList{} << QStringList{mark(3)} << 0 << 3 << "";
    // Of the lines at 1, 2 and 3 seconds only the third is after the marker, so one is unread.
    QTest::newRow("read up to the middle") << QStringList{} << QStringList{mark(2)} << 1 << 2 << "";
    // A marker before the first line leaves all three unread but is still kept as a marker.
    QTest::newRow("read before them all") << QStringList{} << QStringList{mark(0)} << 3 << 0 << "";
    // "*" means that nothing has been read yet. No marker is set, which the -1 stands for.
    QTest::newRow("never read") << QStringList{} << QStringList{":irc.test MARKREAD #chan *"} << 3
                                << -1 << "";
    // The second marker is older. Taking it would make lines unread again that were already read.
    QTest::newRow("an older marker keeps the newer")
        << QStringList{} << QStringList{mark(3), mark(1)} << 0 << 3 << "";
    // The marker comes before the lines. Each is then compared with it on arrival and is not
    // counted.
    QTest::newRow("lines already read elsewhere are not unread")
        << QStringList{mark(5)} << QStringList{} << 0 << 5 << "";
    QTest::newRow("a marker differing in case")
        << QStringList{} << QStringList{":irc.test MARKREAD #CHAN timestamp={3}"} << 0 << 3 << "";
    QTest::newRow("no time") << QStringList{} << QStringList{":irc.test MARKREAD #chan"} << 3 << -1
                             << "Ignoring a MARKREAD line without the parameters";
    // The value has the right form but no time in it, so the unread count stays and the line is
    // logged.
    QTest::newRow("a time that is none")
        << QStringList{} << QStringList{":irc.test MARKREAD #chan timestamp=yesterday"} << 3 << -1
        << "Ignoring a read marker without a time";
}

void TestIrcClient::readMarkers()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, unread);
    QFETCH(int, marker);
    QFETCH(QString, logged);

    // Cut to whole seconds, so the stamps print with ".000" and can be compared as text.
    const QDateTime base =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const auto stamp = [&](int second) { return base.addSecs(second).toString(Qt::ISODateWithMs); };
    const auto timed = [&](QStringList lines) {
        // One digit is enough for the rows. The braces keep it apart from other digits in the
        // line.
        static const QRegularExpression placeholder("\\{(\\d)\\}");
        for (QString &line : lines) {
            QRegularExpressionMatch m;
            // Replaces one placeholder at a time until none is left. A stamp contains no braces,
            // so the loop ends.
            while ((m = placeholder.match(line)).hasMatch())
                line.replace(m.capturedStart(), m.capturedLength(), stamp(m.captured(1).toInt()));
        }
        return lines;
    };
    _feed(joined);
    _feed({"CAP me ACK :draft/read-marker server-time"});
    QStringList changes;
    QObject::connect(_client.get(), &IrcClient::readMarkerChanged,
                     [&](const QString &target, const QDateTime &upTo) {
                         changes << target + ' ' + upTo.toString(Qt::ISODateWithMs);
                     });
    _feed(timed(before));
    // Three lines, one second apart and slightly in the future, so they are live and counted.
    for (int second = 1; second <= 3; ++second)
        _feed(timed({"@time={" + QString::number(second) + "} :bob!u@h PRIVMSG #chan :line " +
                     QString::number(second)}));
    _feed(timed(after));
    QCOMPARE(_client->channels().value("#chan")->unreadCount(), unread);
    // Asked with another spelling than the one joined: markers are found without regard to case.
    const std::optional<QDateTime> held = _client->readMarker("#Chan");
    const QString expected = marker >= 0 ? stamp(marker) : QString();
    QCOMPARE(held ? held->toString(Qt::ISODateWithMs) : QString(), expected);
    // The signal must have told the same time that is held, so a view which only listens is up to
    // date.
    if (!expected.isEmpty())
        QVERIFY(!changes.isEmpty() && changes.last().endsWith(expected));
    if (!logged.isEmpty())
        QVERIFY2(_log.join('\n').contains(logged), qPrintable(_log.join('\n')));
}

void TestIrcClient::readMarkersSent()
{
    const QDateTime at = QDateTime::fromString("2026-01-01T10:00:03.000Z", Qt::ISODateWithMs);
    _feed(joined);
    _sent();
    // Not offered: never on the wire.
    _client->setMarkReadDelayMs(0);
    // The capability has not been granted, so the call must not reach the wire.
    _client->markRead("#chan", at);
    QCOMPARE(_sent(), QStringList());

    _feed({"CAP me ACK :draft/read-marker"});
    _client->markRead("#chan", at);
    // The same time again and an older one add nothing, so one line goes out for the first three
    // calls; the server's conversation has no marker.
    _client->markRead("#chan", at);
    _client->markRead("#chan", at.addSecs(-1));
    _client->markRead(IrcClient::serverTarget, at);
    QCOMPARE(_sent(), QStringList{"MARKREAD #chan timestamp=2026-01-01T10:00:03.000Z"});
    // A marker the server already holds goes no further.
    _feed({":irc.test MARKREAD bob timestamp=2026-01-01T10:00:09.000Z"});
    // The server already holds 10:00:09 for bob, which is later than 10:00:03.
    _client->markRead("bob", at);
    QCOMPARE(_sent(), QStringList());

    // A flood of lines read on screen makes one marker, the newest.
    _client->setMarkReadDelayMs(50);
    // All twenty calls fall within the delay, so only the last and newest time should be sent.
    for (int i = 1; i <= 20; ++i)
        _client->markRead("#chan", at.addSecs(i));
    // Nothing may go out before the delay has passed.
    QCOMPARE(_sent(), QStringList());
    QStringList wire;
    // Each try takes the lines off the server's record, so they are gathered in one list; a line
    // that came between two tries would otherwise be lost.
    QTRY_VERIFY_WITH_TIMEOUT(!(wire << _sent()).isEmpty(), 3000);
    // 10:00:03 plus 20 seconds.
    QCOMPARE(wire, QStringList{"MARKREAD #chan timestamp=2026-01-01T10:00:23.000Z"});
}

void TestIrcClient::replies_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("heldReply");

    // In a tag value ";" is written as "\:" and a blank as "\s", since both would end the value.
    // Only the first of the two lines answers the message.
    QTest::newRow("first line carries the reply")
        << QStringList{"CAP me ACK :message-tags"}
        << QStringList{"@+draft/reply=a\\:b\\sc PRIVMSG #chan :one", "PRIVMSG #chan :two"}
        << "a;b c";
    // The text is still sent. The own copy has no reply tag either, as the others would not see
    // one.
    QTest::newRow("client tags denied")
        << QStringList{"CAP me ACK :message-tags", ":irc.test 005 me CLIENTTAGDENY=* :x"}
        << QStringList{"PRIVMSG #chan :one", "PRIVMSG #chan :two"} << "";
    QTest::newRow("without message-tags")
        << QStringList{} << QStringList{"PRIVMSG #chan :one", "PRIVMSG #chan :two"} << "";
}

void TestIrcClient::replies()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, wire);
    QFETCH(QString, heldReply);

    _feed(joined);
    _feed(setup);
    _sent();
    // The id holds a semicolon and a blank, to show that it is escaped on the wire and kept as it
    // is in the own copy.
    _client->sendMessage("#chan", "one\ntwo", "a;b c");
    QCOMPARE(_sent(), wire);
    const QList<ChatMessage> held = _client->channels().value("#chan")->messages();
    QCOMPARE(held.size(), 2);
    QCOMPARE(held.first().tag(u"+draft/reply").value_or(""), heldReply);
    // The second line must not look like another reply to the same message.
    QVERIFY(!held.last().tag(u"+draft/reply"));

    // Theirs keep what they answer, for the quote above them.
    _feed({"@msgid=m9;+draft/reply=m1 :bob!u@h PRIVMSG #chan :yes",
           "@+draft/reply= :bob!u@h PRIVMSG #chan :empty"});
    const QList<ChatMessage> after = _client->channels().value("#chan")->messages();
    QCOMPARE(after.at(2).tag(u"+draft/reply"), std::optional<QString>("m1"));
    // A tag without a value names no message and is treated as if it were not there.
    QVERIFY(!after.at(3).tag(u"+draft/reply"));
}

void TestIrcClient::reactions_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("lines");
    // Each reactionChanged as "conversation parent nick emoji +|-".
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("canReact");
    QTest::addColumn<QString>("logged");

    const QStringList tags = {"CAP me ACK :message-tags"};
    // Each of these characters takes 4 bytes in UTF-8, so 16 of them reach the longest value
    // allowed.
    const QString longest = QString("😀").repeated(16); // 64 bytes
    // Seven lines but six changes: the last is a PRIVMSG, and its reaction tag is not taken as a
    // reaction. "\:)" is unescaped to ";)" and "a\sb" to "a b".
    QTest::newRow("received")
        << tags
        << QStringList{"@+draft/reply=m1;+draft/react=👍 :alice!u@h TAGMSG #chan",
                       "@+draft/reply=m1;+draft/unreact=👍 :alice!u@h TAGMSG #chan",
                       "@+draft/reply=q1;+draft/react=🎉 :bob!u@h TAGMSG me",
                       "@+draft/reply=q2;+draft/react=x :me!u@h TAGMSG bob",
                       "@+draft/reply=a\\sb;+draft/react=\\:) :alice!u@h TAGMSG #chan",
                       "@+draft/reply=m1;+draft/react=" + longest + " :alice!u@h TAGMSG #chan",
                       "@+draft/reply=m1;+draft/react=x :alice!u@h PRIVMSG #chan :text"}
        << QStringList{"#chan m1 alice 👍 +",   "#chan m1 alice 👍 -",
                       "bob q1 bob 🎉 +",       "bob q2 me x +",
                       "#chan a b alice ;) +", "#chan m1 alice " + longest + " +"}
        << true << "";
    // An empty value, one of 65 bytes, and two lines that name no message. None reaches the
    // signal.
    QTest::newRow("bad values")
        << tags
        << QStringList{"@+draft/reply=m1;+draft/react= :alice!u@h TAGMSG #chan",
                       "@+draft/reply=m1;+draft/react=" + longest + "x :alice!u@h TAGMSG #chan",
                       "@+draft/react=👍 :alice!u@h TAGMSG #chan",
                       "@+draft/reply=;+draft/react=👍 :alice!u@h TAGMSG #chan"}
        << QStringList{} << true << "Ignoring a reaction that is empty or too long";
    QTest::newRow("no parent") << tags << QStringList{"@+draft/react=👍 :alice!u@h TAGMSG #chan"}
                               << QStringList{} << true
                               << "Ignoring a reaction that names no message";
    // The server said that it does not carry the tag, so a reaction that arrives all the same is
    // ignored, and ours are not offered.
    QTest::newRow("denied by CLIENTTAGDENY")
        << tags + ":irc.test 005 me CLIENTTAGDENY=typing,draft/react :x"
        << QStringList{"@+draft/reply=m1;+draft/react=👍 :alice!u@h TAGMSG #chan"} << QStringList{}
        << false << "Ignoring a reaction the server does not carry";
    // A reaction needs the reply tag as well, to say what it refers to. All three names have to be
    // exempted from "*".
    QTest::newRow("all denied but reactions and replies")
        << tags + ":irc.test 005 me CLIENTTAGDENY=*,-draft/react,-draft/reply,-draft/unreact :x"
        << QStringList{"@+draft/reply=m1;+draft/react=👍 :alice!u@h TAGMSG #chan"}
        << QStringList{"#chan m1 alice 👍 +"} << true << "";
    // Reactions themselves are allowed here, but without the reply tag they could not name their
    // message.
    QTest::newRow("replies denied") << tags + ":irc.test 005 me CLIENTTAGDENY=draft/reply :x"
                                    << QStringList{} << QStringList{} << false << "";
    QTest::newRow("without message-tags")
        << QStringList{} << QStringList{"@+draft/reply=m1;+draft/react=👍 :alice!u@h TAGMSG #chan"}
        << QStringList{} << false << "";
}

void TestIrcClient::reactions()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, changes);
    QFETCH(bool, canReact);
    QFETCH(QString, logged);

    _feed(joined);
    _feed(setup);
    QStringList seen;
    QObject::connect(_client.get(), &IrcClient::reactionChanged,
                     [&](const QString &conversation, const QString &parent, const QString &nick,
                         const QString &emoji, bool added) {
                         seen << conversation + ' ' + parent + ' ' + nick + ' ' + emoji +
                                 (added ? " +" : " -");
                     });
    _sent();
    _feed(lines);
    QCOMPARE(seen, changes);
    QCOMPARE(_client->canReact(), canReact);
    if (!logged.isEmpty())
        QVERIFY2(_log.join('\n').contains(logged), qPrintable(_log.join('\n')));

    // Ours go out with the values escaped, and show at once; never where the server drops
    // them, nor to the server's conversation, nor without an emoji.
    seen.clear();
    // The id is escaped on the wire, but the signal must give it as it was passed in.
    _client->react("#chan", "a;b c", "👍");
    _client->unreact("#chan", "m1", "👍");
    _client->react(IrcClient::serverTarget, "m1", "👍");
    _client->react("#chan", "m1", "");
    _client->react("#chan", "", "👍");
    const QStringList wire = _sent();
    // The signals for our own reactions are posted, so they have to be delivered before seen is
    // compared.
    _settle();
    // Of the five calls only the first two are complete: the others lack a real conversation, an
    // emoji or a message.
    QCOMPARE(wire,
             canReact ? QStringList({"@+draft/reply=a\\:b\\sc;+draft/react=👍 TAGMSG #chan",
                                     "@+draft/reply=m1;+draft/unreact=👍 TAGMSG #chan"})
                      : QStringList());
    // Shown without waiting for the server, and only if the line really went out.
    QCOMPARE(seen,
             canReact ? QStringList({"#chan a;b c me 👍 +", "#chan m1 me 👍 -"}) : QStringList());
}

// The macro needs just the class declaration above, so the definitions of the remaining tests may
// follow it.
QTEST_GUILESS_MAIN(TestIrcClient)
#include "tst_irc_client.moc"

void TestIrcClient::memberDetails_data()
{
    // Capabilities the server acknowledged before the setup.
    QTest::addColumn<QString>("caps");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("members");
    // Lines written to the debug log.
    QTest::addColumn<int>("logged");

    const QStringList none;
    const QString members = "@me, alice, bob";
    // The capabilities that make a server send details about members. Rows with an empty string
    // show what is learned without them.
    const QString ircv3 = "extended-join account-notify away-notify chghost setname "
                          "userhost-in-names account-tag";
    // alice is logged in with an account that equals her nick.
    const QStringList aliceIn = joined + ":alice!a@h ACCOUNT alice";

    // With extended-join the second parameter is the account and the third the real name.
    QTest::newRow("extended JOIN gives the account and the real name")
        << ircv3 << joined << QStringList{":carol!c@h JOIN #chan carol :Carol C"}
        << QStringList{"join #chan carol ''", "channel #chan"}
        << "@me, alice, bob, carol!c@h account=carol real='Carol C'" << 0;
    // "*" stands for no account and must not be stored as a name.
    QTest::newRow("extended JOIN logged out")
        << ircv3 << joined << QStringList{":carol!c@h JOIN #chan * :Carol C"}
        << QStringList{"join #chan carol ''", "channel #chan"}
        << "@me, alice, bob, carol!c@h real='Carol C'" << 0;
    QTest::newRow("JOIN with one parameter under extended-join")
        << ircv3 << joined << QStringList{":carol!c@h JOIN #chan"}
        << QStringList{"join #chan carol ''", "channel #chan"} << "@me, alice, bob, carol!c@h" << 0;
    // The same extra parameters are ignored here, since without the capability they have no agreed
    // meaning.
    QTest::newRow("JOIN parameters beyond the channel without extended-join")
        << "" << joined << QStringList{":carol!c@h JOIN #chan carol :Carol C"}
        << QStringList{"join #chan carol ''", "channel #chan"} << "@me, alice, bob, carol!c@h" << 0;
    QTest::newRow("ACCOUNT logs in")
        << ircv3 << joined << QStringList{":alice!a@h ACCOUNT alice-acct"}
        << QStringList{"channel #chan"} << "@me, alice account=alice-acct, bob" << 0;
    // Logging out clears the account again, which leaves the plain member list.
    QTest::newRow("ACCOUNT * logs out") << ircv3 << aliceIn << QStringList{":alice!a@h ACCOUNT *"}
                                        << QStringList{"channel #chan"} << members << 0;
    // A missing account is not the same as "*": the line is logged and the old account stays.
    QTest::newRow("ACCOUNT without an account")
        << ircv3 << aliceIn << QStringList{":alice!a@h ACCOUNT"} << none
        << "@me, alice account=alice, bob" << 1;
    // Not an error: the nick is simply not held anywhere, so nothing is published or logged.
    QTest::newRow("ACCOUNT of someone in no channel of ours")
        << ircv3 << joined << QStringList{":zed!z@h ACCOUNT zed"} << none << members << 0;
    // Nothing changed, so there is no update; views are not redrawn for it.
    QTest::newRow("ACCOUNT again with the same account publishes nothing")
        << ircv3 << aliceIn << QStringList{":alice!a@h ACCOUNT alice"} << none
        << "@me, alice account=alice, bob" << 0;
    // The first update belongs to the message and its unread count, the second to the account
    // learned from the tag.
    QTest::newRow("account tag on a message")
        << "" << joined << QStringList{"@account=alice :alice!a@h PRIVMSG #chan :hi"}
        << QStringList{"channel #chan", "privmsg #chan alice 'hi'", "channel #chan"}
        << "@me, alice account=alice, bob" << 0;
    // A server is no member and has no account, so the tag is not applied to anyone.
    QTest::newRow("account tag under a server's name")
        << "" << joined << QStringList{"@account=alice :irc.test NOTICE #chan :hi"}
        << QStringList{"notice #chan irc.test 'hi' server"} << members << 0;
    // User and host change while the nick stays, so the member keeps its place in the list.
    QTest::newRow("CHGHOST") << ircv3 << joined << QStringList{":alice!a@h CHGHOST newa new.host"}
                             << QStringList{"channel #chan"} << "@me, alice!newa@new.host, bob"
                             << 0;
    QTest::newRow("CHGHOST for an unknown nick")
        << ircv3 << joined << QStringList{":zed!z@h CHGHOST newz new.host"} << none << members << 0;
    // Half a change is not applied: user and host are replaced together or not at all.
    QTest::newRow("CHGHOST without the host")
        << ircv3 << joined << QStringList{":alice!a@h CHGHOST newa"} << none << members << 1;
    QTest::newRow("CHGHOST with an empty host")
        << ircv3 << joined << QStringList{":alice!a@h CHGHOST newa :"} << none << members << 1;
    QTest::newRow("SETNAME") << ircv3 << joined << QStringList{":alice!a@h SETNAME :Alice Liddell"}
                             << QStringList{"channel #chan"}
                             << "@me, alice real='Alice Liddell', bob" << 0;
    // The line must carry a name; without one it is logged and the name held before stays.
    QTest::newRow("SETNAME without a name")
        << ircv3 << joined << QStringList{":alice!a@h SETNAME"} << none << members << 1;
    QTest::newRow("AWAY with a message, then without")
        << ircv3 << joined << QStringList{":alice!a@h AWAY :lunch"} << QStringList{"channel #chan"}
        << "@me, alice away, bob" << 0;
    // An AWAY without a message means that the user is back, so here a missing parameter is valid.
    QTest::newRow("AWAY without a message is back")
        << ircv3 << joined + ":alice!a@h AWAY :lunch" << QStringList{":alice!a@h AWAY"}
        << QStringList{"channel #chan"} << members << 0;
    // Without a source it is unknown who is away. The line is logged and nobody is marked.
    QTest::newRow("AWAY without a source")
        << ircv3 << joined << QStringList{"AWAY :lunch"} << none << members << 1;
    // 306 and 305 concern ourselves. Each changes our row in the channel first and is then shown
    // as a server line, since it also answers the user.
    QTest::newRow("own away and back (306, 305)")
        << "" << joined
        << QStringList{":irc.test 306 me :You have been marked as being away",
                       ":irc.test 305 me :You are no longer marked as being away",
                       ":irc.test 306 me :You have been marked as being away"}
        << QStringList{"channel #chan",
                       "system * irc.test 'You have been marked as being away' server",
                       "channel #chan",
                       "system * irc.test 'You are no longer marked as being away' server",
                       "channel #chan",
                       "system * irc.test 'You have been marked as being away' server"}
        << "@me away, alice, bob" << 0;
    // The rank symbol stands before the whole mask, and user and host are stored with the member.
    QTest::newRow("names with userhost-in-names")
        << ircv3 << QStringList{":me!u@h JOIN #chan"}
        << QStringList{":irc.test 353 me = #chan :@me!u@h alice!a@host.example +bob!b@h2",
                       ":irc.test 366 me #chan :End"}
        << QStringList{"channel #chan"} << "@me!u@h, +bob!b@h2, alice!a@host.example" << 0;
    // "!a@h" has nothing before the "!", so it is skipped and logged. me from the same line is
    // still added, and with no 366 nothing is published.
    QTest::newRow("names entry without a nick")
        << ircv3 << QStringList{":me!u@h JOIN #chan"}
        << QStringList{":irc.test 353 me = #chan :@me !a@h"} << none << "@me" << 1;
    // A names reply tells only nick and rank. Account, real name and away were learned from other
    // lines and must survive, while the new voice is applied.
    QTest::newRow("names again keep what they do not tell")
        << ircv3 << aliceIn + ":alice!a@h AWAY :lunch" + ":alice!a@h SETNAME :Al"
        << QStringList{":irc.test 353 me = #chan :@me +alice", ":irc.test 366 me #chan :End"}
        << QStringList{"channel #chan"} << "@me, +alice account=alice real='Al' away, bob" << 0;
    // "G" means away. The last parameter begins with a hop count, which is not part of the real
    // name "Alice A".
    QTest::newRow("WHO reply")
        << "" << joined << QStringList{":irc.test 352 me #chan a2 h2 irc.test alice G :0 Alice A"}
        << QStringList{"channel #chan"} << "@me, alice!a2@h2 real='Alice A' away, bob" << 0;
    // 900 names our account. Our own row takes it, and the line is also shown with its parameters
    // in front.
    QTest::newRow("own login and logout (900, 901)")
        << "" << joined
        << QStringList{":irc.test 900 me me!u@h me-acct :You are now logged in as me-acct"}
        << QStringList{"channel #chan",
                       "system * irc.test 'me!u@h me-acct You are now logged in as me-acct' server"}
        << "@me account=me-acct, alice, bob" << 0;
    QTest::newRow("own logout (901)")
        << "" << joined + ":irc.test 900 me me!u@h me-acct :You are now logged in as me-acct"
        << QStringList{":irc.test 901 me me!u@h :You are now logged out"}
        << QStringList{"channel #chan", "system * irc.test 'me!u@h You are now logged out' server"}
        << members << 0;
    // The account is learned while no channel is held, so the client has to remember it and put it
    // on our row when we join.
    QTest::newRow("a login before joining shows on our own row")
        << "" << QStringList{":irc.test 900 me me!u@h me-acct :You are now logged in as me-acct"}
        << joined << QStringList{"channel #chan", "channel #chan"}
        << "@me account=me-acct, alice, bob" << 0;
}

void TestIrcClient::memberDetails()
{
    QFETCH(QString, caps);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, lines);
    QFETCH(int, logged);

    if (!caps.isEmpty())
        _feed({":irc.test CAP me ACK :" + caps});
    _feed(setup);
    _events.clear();
    _log.clear();
    // Only these lines count for the events and the log, as both were cleared after the setup.
    _feed(lines);
    QTEST(_events, "events");
    QTEST(describeDetails(*_client->channels().value("#chan")), "members");
    // The number is compared and not the text; a failure prints the whole log.
    QVERIFY2(_log.size() == logged, qPrintable(_log.join('\n')));
}

void TestIrcClient::invitations_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events");
    // The channel the line's Join action joins; empty when it has none.
    QTest::addColumn<QString>("joins");
    QTest::addColumn<int>("logged");

    const QStringList none;
    // The line is filed in the server's conversation and carries the channel in a tag, from which
    // a view can offer to join it.
    QTest::newRow("to us") << QStringList{":alice!a@h INVITE me #rust"}
                           << QStringList{"system * alice 'alice invited you to #rust'"} << "#rust"
                           << 0;
    QTest::newRow("to us, whatever the case of our nick")
        << QStringList{":alice!a@h INVITE ME :#Rust"}
        << QStringList{"system * alice 'alice invited you to #Rust'"} << "#Rust" << 0;
    // We are already there, so the invitation is shown without the action.
    QTest::newRow("to us, to a channel we are in")
        << QStringList{":alice!a@h INVITE me #chan"}
        << QStringList{"system * alice 'alice invited you to #chan'"} << "" << 0;
    // JOIN reads a comma as a separator, so this name would join two channels. The text is shown,
    // but no action is offered and the oddity is logged.
    QTest::newRow("to us, to a name that would join two channels")
        << QStringList{":alice!a@h INVITE me :#a,#b"}
        << QStringList{"system * alice 'alice invited you to #a,#b'"} << "" << 1;
    // In a JOIN the part behind the blank would be read as a key, so there is no action here
    // either.
    QTest::newRow("to us, to a name with a key after it")
        << QStringList{":alice!a@h INVITE me :#a key"}
        << QStringList{"system * alice 'alice invited you to #a key'"} << "" << 1;
    // Members may be told about invitations of others. The line goes to the channel, which is
    // found in spite of the capitals.
    QTest::newRow("someone else, to a channel we are in")
        << QStringList{":alice!a@h INVITE bob #CHAN"}
        << QStringList{"system #chan alice 'alice invited bob'", "channel #chan"} << "" << 0;
    // It concerns neither us nor a channel we hold, which is no fault of the line, so nothing is
    // logged.
    QTest::newRow("someone else, to a channel we are not in")
        << QStringList{":alice!a@h INVITE bob #other"} << none << "" << 0;
    QTest::newRow("without the channel") << QStringList{":alice!a@h INVITE me"} << none << "" << 1;
    QTest::newRow("without a source") << QStringList{"INVITE me #rust"} << none << "" << 1;
    QTest::newRow("to something that is not a channel")
        << QStringList{":alice!a@h INVITE me rust"} << none << "" << 1;
    // The empty nick is not ours and not anyone else's, so the line is logged as malformed.
    QTest::newRow("to an empty nick")
        << QStringList{":alice!a@h INVITE : #rust"} << none << "" << 1;
}

void TestIrcClient::invitations()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, joins);
    QFETCH(int, logged);

    _feed(joined);
    QList<ChatMessage> received;
    QObject::connect(_client.get(), &IrcClient::messageReceived,
                     [&received](const ChatMessage &m) { received << m; });
    _events.clear();
    _log.clear();
    _feed(lines);
    QTEST(_events, "events");
    QVERIFY2(_log.size() == logged, qPrintable(_log.join('\n')));
    // Rows without a message have nothing more to look at; their events and log were compared
    // above.
    if (received.isEmpty())
        return;
    // value_or() makes a missing tag and an empty expectation equal.
    QCOMPARE(received.last().tag(IrcClient::inviteChannelTag).value_or(QString()), joins);
    QCOMPARE(received.last().type(), MessageType::system);
}

void TestIrcClient::monitor_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("queries");
    QTest::addColumn<int>("logged");

    const QStringList none;
    const QStringList twoQueries = {":bob!b@h PRIVMSG me :hi", ":carol!c@h PRIVMSG me :hey"};
    const QString monitor = ":irc.test 005 me MONITOR=100 :are supported by this server";
    // Both queries are open and watched, so a row can start with changes in presence.
    const QStringList watched = twoQueries + QStringList{monitor};

    // Without the token in 005 the server may not know the command, so nothing is sent and the
    // presence stays unknown.
    QTest::newRow("without MONITOR nothing is watched")
        << twoQueries << QStringList{":dave!d@h PRIVMSG me :yo"} << none
        << QStringList{"query dave", "privmsg dave dave 'yo'"}
        << "bob=unknown, carol=unknown, dave=unknown" << 0;
    // The queries were opened before the server announced MONITOR, so they are watched together in
    // one line.
    QTest::newRow("MONITOR in 005 watches the open queries")
        << twoQueries << QStringList{monitor} << QStringList{"MONITOR + bob,carol"} << none
        << "bob=unknown, carol=unknown" << 0;
    // A token without a value sets no limit, which differs from the limit that is no number
    // further down.
    QTest::newRow("MONITOR without a limit")
        << twoQueries << QStringList{":irc.test 005 me MONITOR :are supported"}
        << QStringList{"MONITOR + bob,carol"} << none << "bob=unknown, carol=unknown" << 0;
    // The first message opens the query and adds dave; the second finds him watched already.
    QTest::newRow("a query opened later is watched")
        << watched << QStringList{":dave!d@h PRIVMSG me :yo", ":dave!d@h PRIVMSG me :again"}
        << QStringList{"MONITOR + dave"}
        << QStringList{"query dave", "privmsg dave dave 'yo'", "query dave",
                       "privmsg dave dave 'again'"}
        << "bob=unknown, carol=unknown, dave=unknown" << 0;
    // One place, and bob takes it. carol and dave stay unwatched without a further request, and
    // the log mentions the limit once for both.
    QTest::newRow("no more than the limit, said once")
        << twoQueries
        << QStringList{":irc.test 005 me MONITOR=1 :are supported", ":carol!c@h PRIVMSG me :re",
                       ":dave!d@h PRIVMSG me :yo"}
        << QStringList{"MONITOR + bob"}
        << QStringList{"query carol", "privmsg carol carol 're'", "query dave",
                       "privmsg dave dave 'yo'"}
        << "bob=unknown, carol=unknown, dave=unknown" << 1;
    // The nick change frees bob's place before robert is added. In the other order the server
    // would refuse robert, as its list is full.
    QTest::newRow("a place freed is taken again")
        << twoQueries + ":irc.test 005 me MONITOR=1 :are supported"
        << QStringList{":bob!b@h NICK robert"} << QStringList{"MONITOR - bob", "MONITOR + robert"}
        << none << "carol=unknown, robert=unknown" << 0;
    // The value cannot be used, so MONITOR is treated as not offered, and this is logged.
    QTest::newRow("a limit that is no number")
        << twoQueries << QStringList{":irc.test 005 me MONITOR=many :are supported"} << none << none
        << "bob=unknown, carol=unknown" << 1;
    // 730 may give nicks with user and host, and 731 bare ones. carol gets two updates, one for
    // each change. Coming from unknown, being online is not announced as a line.
    QTest::newRow("online and offline")
        << watched << QStringList{":irc.test 730 me :bob!b@h,carol!c@h", ":irc.test 731 me :carol"}
        << none << QStringList{"query bob", "query carol", "query carol"}
        << "bob=online, carol=offline" << 0;
    // The partner was known to be offline, so the return is worth a line. The second 730 changes
    // nothing and is silent.
    QTest::newRow("back online is a line in the query")
        << watched + ":irc.test 731 me :bob"
        << QStringList{":irc.test 730 me :bob!b@h", ":irc.test 730 me :bob!b@h"} << none
        << QStringList{"system bob bob 'bob is online'", "query bob"} << "bob=online, carol=unknown"
        << 0;
    // The server reports the return before bob speaks. His message then must not add "is back",
    // which would say the same twice.
    QTest::newRow("a partner who quit is online again once, not also back")
        << watched + ":bob!b@h QUIT :bye" + ":irc.test 731 me :bob"
        << QStringList{":irc.test 730 me :bob!b@h", ":bob!b@h PRIVMSG me :re"} << none
        << QStringList{"system bob bob 'bob is online'", "query bob", "query bob",
                       "privmsg bob bob 're'"}
        << "bob=online, carol=unknown" << 0;
    // Away is kept beside the presence: bob stays online all the time, and each change publishes
    // the query once.
    QTest::newRow("away and back while watched")
        << watched + ":irc.test 730 me :bob!b@h"
        << QStringList{":bob!b@h AWAY :lunch", ":bob!b@h AWAY"} << none
        << QStringList{"query bob", "query bob"} << "bob=online, carol=unknown" << 0;
    // Someone who is offline cannot be away, so the flag is cleared together with the change.
    QTest::newRow("gone is no longer away")
        << watched + ":irc.test 730 me :bob!b@h" + ":bob!b@h AWAY :lunch"
        << QStringList{":irc.test 731 me :bob"} << none << QStringList{"query bob"}
        << "bob=offline, carol=unknown" << 0;
    // The server may still report a nick after its query has been closed; that must not open a
    // query.
    QTest::newRow("a nick that is no query") << watched << QStringList{":irc.test 730 me :zed!z@h"}
                                             << none << none << "bob=unknown, carol=unknown" << 0;
    // The server watches nicks and not people, so the old one is taken off and the new one added.
    // What is known of robert starts as unknown.
    QTest::newRow("a partner's new nick is watched instead")
        << watched << QStringList{":bob!b@h NICK robert"}
        << QStringList{"MONITOR - bob", "MONITOR + robert"} << none
        << "carol=unknown, robert=unknown" << 0;
    // The server refused both nicks, so they are not watched. A later message from bob must not
    // try again, since the list is still full.
    QTest::newRow("a full list forgets what it refused, and asks no more")
        << watched
        << QStringList{":irc.test 734 me 100 bob,carol :Monitor list is full.",
                       ":bob!b@h PRIVMSG me :again"}
        << none << QStringList{"query bob", "privmsg bob bob 'again'"}
        << "bob=unknown, carol=unknown" << 1;
    QTest::newRow("a status without its nicks")
        << watched << QStringList{":irc.test 730 me"} << none << none
        << "bob=unknown, carol=unknown" << 1;
    // The server forgets its list with the old registration, so the same nicks are sent again when
    // MONITOR is announced. bob's presence goes back to unknown until then.
    QTest::newRow("a new registration watches again and forgets what it knew")
        << watched + ":irc.test 730 me :bob!b@h"
        << QStringList{":irc.test 001 me :Welcome", monitor} << QStringList{"MONITOR + bob,carol"}
        << QStringList{"system * irc.test 'Welcome' server"} << "bob=unknown, carol=unknown" << 0;
}

void TestIrcClient::monitor()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, lines);
    QFETCH(int, logged);

    // The request to watch the setup's queries is taken off the record by the next call, so "sent"
    // holds only what the lines caused.
    _feed(setup);
    _sent();
    _events.clear();
    _log.clear();
    _feed(lines);
    QTEST(_sent(), "sent");
    QTEST(_events, "events");
    QTEST(describePresence(*_client), "queries");
    QVERIFY2(_log.size() == logged, qPrintable(_log.join('\n')));
}

void TestIrcClient::monitorFollowsOpenAndClose()
{
    _feed({":bob!b@h PRIVMSG me :hi", ":irc.test 005 me MONITOR=100 :are supported"});
    _sent();
    // Sending opens the query, which then is watched with the spelling it was opened with. The
    // second message reuses both.
    _client->sendMessage("Erin", "hello");
    _client->sendMessage("erin", "again");
    // The nick is given in capitals, but the server is told the one that was watched. Closing it a
    // second time finds nothing and sends nothing.
    _client->closeQuery("BOB");
    _client->closeQuery("bob");
    QCOMPARE(_sent(),
             (QStringList{"PRIVMSG Erin :hello", "MONITOR + Erin", "PRIVMSG erin :again",
                          "MONITOR - bob"}));
}

void TestIrcClient::historyRequests_data()
{
    QTest::addColumn<QString>("caps");
    QTest::addColumn<QStringList>("isupport");
    QTest::addColumn<bool>("before");
    QTest::addColumn<QString>("msgid");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QStringList>("wire");

    const QString caps = "batch server-time draft/chathistory";
    const QString t = "2026-01-02T03:04:05.006Z";
    // Both an id and a time are known, and the id is preferred because it is exact. The server's
    // limit of 50 is below ours, so 50 are asked for.
    QTest::newRow("latest by msgid, the server's limit")
        << caps << QStringList{":irc.test 005 me CHATHISTORY=50 :are supported"} << false << "m1"
        << t << QStringList{"CHATHISTORY LATEST #chan msgid=m1 50"};
    // The name without "draft/" works as well. The server would give 1000 lines, but at most 100
    // are requested at a time.
    QTest::newRow("latest by time, a limit above ours")
        << "batch server-time chathistory"
        << QStringList{":irc.test 005 me CHATHISTORY=1000 :are supported"} << false << "" << t
        << QStringList{"CHATHISTORY LATEST #chan timestamp=" + t + " 100"};
    // 0 means that the server sets no limit of its own, so ours applies. Nothing is held yet,
    // hence "*" for the newest lines.
    QTest::newRow("latest from the newest, the server's default")
        << caps << QStringList{":irc.test 005 me CHATHISTORY=0 :are supported"} << false << ""
        << "" << QStringList{"CHATHISTORY LATEST #chan * 100"};
    QTest::newRow("before by time, no limit given")
        << caps << QStringList{} << true << "" << t
        << QStringList{"CHATHISTORY BEFORE #chan timestamp=" + t + " 100"};
    // A blank in the id would become another parameter of the command, so the time is used
    // instead.
    QTest::newRow("a msgid that would split the line")
        << caps << QStringList{} << true << "a b" << t
        << QStringList{"CHATHISTORY BEFORE #chan timestamp=" + t + " 100"};
    // "Before" needs a line to start from. With neither an id nor a time no request is sent.
    QTest::newRow("before nothing held") << caps << QStringList{} << true << ""
                                         << "" << QStringList{};
    QTest::newRow("without chathistory")
        << "batch server-time" << QStringList{} << false << "m1" << t << QStringList{};
    // Without batch the client could not tell where the answer begins and ends, so it does not
    // ask.
    QTest::newRow("without batch")
        << "server-time draft/chathistory" << QStringList{} << false << "m1" << t << QStringList{};
}

void TestIrcClient::historyRequests()
{
    QFETCH(QString, caps);
    QFETCH(QStringList, isupport);
    QFETCH(bool, before);
    QFETCH(QString, msgid);
    QFETCH(QString, time);
    QFETCH(QStringList, wire);

    _feed(joined);
    _feed({"CAP me ACK :" + caps});
    _feed(isupport);
    _sent();
    IrcClient::HistoryRef ref{msgid, std::nullopt};
    // Left empty when the row gives no time, which the client must tell from a valid one.
    if (!time.isEmpty())
        ref.time = QDateTime::fromString(time, Qt::ISODateWithMs);
    const auto direction =
        before ? IrcClient::HistoryDirection::before : IrcClient::HistoryDirection::latest;
    // The return value says whether a request went out, so it has to agree with the wire.
    QCOMPARE(_client->fetchHistory("#chan", direction, ref), !wire.isEmpty());
    // One request per conversation at a time.
    QVERIFY(!_client->fetchHistory("#chan", direction, ref));
    // Holds one line at most, although fetchHistory() was called twice.
    QCOMPARE(_sent(), wire);
}

void TestIrcClient::historyAnswers_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("session");
    // historyFetched as "target lines [failed]".
    QTest::addColumn<QString>("fetched");
    // Whether another request for #chan goes afterwards.
    QTest::addColumn<bool>("again");

    const QString one =
        "@batch=h;time=2020-01-01T00:00:01.000Z;msgid=m1 :alice!u@h PRIVMSG #chan :one";
    const QString two =
        "@batch=h;time=2020-01-01T00:00:02.000Z;msgid=m2 :bob!u@h PRIVMSG #chan :me: two";
    const QString users = "#chan=#chan topic='' users=[@me alice bob] ";
    // The second line names me and still raises neither the unread count nor the mention, since
    // history was said before we came.
    QTest::newRow("filed as replays, never unread")
        << QStringList{":irc.test BATCH +h chathistory #chan", one, two, ":irc.test BATCH -h"}
        << QStringList{"privmsg #chan alice 'one' replay", "privmsg #chan bob 'me: two' replay"}
        << users + "messages=[privmsg privmsg]"
        << "#chan 2" << true;
    // The line came live before and is recognised by its msgid. It is counted in the answer all
    // the same: the count is what the server sent, not what was new.
    QTest::newRow("a line held already")
        << QStringList{"@msgid=m1 :alice!u@h PRIVMSG #chan :one",
                       ":irc.test BATCH +h chathistory #chan", one, ":irc.test BATCH -h"}
        << QStringList{"privmsg #chan alice 'one'"} << users + "messages=[privmsg] unread=1"
        << "#chan 1" << true;
    // JOIN, PART and QUIT in the history describe the past. Applying them would change the present
    // members, so they are skipped but counted: 4 lines in all.
    QTest::newRow("events skipped")
        << QStringList{":irc.test BATCH +h chathistory #chan",
                       "@batch=h;time=2020-01-01T00:00:00.000Z;msgid=j1 :carol!u@h JOIN #chan",
                       one,
                       "@batch=h;time=2020-01-01T00:00:03.000Z;msgid=p1 :bob!u@h PART #chan",
                       "@batch=h;time=2020-01-01T00:00:04.000Z;msgid=q1 :alice!u@h QUIT :bye",
                       ":irc.test BATCH -h"}
        << QStringList{"privmsg #chan alice 'one' replay"} << users + "messages=[privmsg]"
        << "#chan 4" << true;
    // A multi-line message is one line of the answer, held once however it came.
    const QStringList multiline = {
        "@batch=h;time=2020-01-01T00:00:03.000Z;msgid=b1 :alice!u@h BATCH +m draft/multiline #chan",
        "@batch=m :alice!u@h PRIVMSG #chan :first", "@batch=m :alice!u@h PRIVMSG #chan :second",
        "@batch=h :irc.test BATCH -m"};
    // The inner batch becomes one message and counts as one line.
    QTest::newRow("a multi-line message")
        << QStringList{":irc.test BATCH +h chathistory #chan"} + multiline +
            QStringList{":irc.test BATCH -h"}
        << QStringList{"privmsg #chan alice 'first\nsecond' replay"} << users + "messages=[privmsg]"
        << "#chan 1" << true;
    // The live batch and the one in the history share the id b1, so the message is held once and
    // its live copy stays, with its unread count.
    QTest::newRow("a multi-line message held already")
        << QStringList{"@msgid=b1 :alice!u@h BATCH +live draft/multiline #chan",
                       "@batch=live :alice!u@h PRIVMSG #chan :first",
                       "@batch=live :alice!u@h PRIVMSG #chan :second", "BATCH -live",
                       ":irc.test BATCH +h chathistory #chan"} +
            multiline + QStringList{":irc.test BATCH -h"}
        << QStringList{"privmsg #chan alice 'first\nsecond'"}
        << users + "messages=[privmsg] unread=1"
        << "#chan 1" << true;
    // An empty answer is a success with 0 lines: it tells the caller that there is nothing more.
    QTest::newRow("empty") << QStringList{":irc.test BATCH +h chathistory #chan",
                                          ":irc.test BATCH -h"}
                           << QStringList{} << users + "messages=[]"
                           << "#chan 0" << true;
    // The timeout ends the request as failed but keeps the line that came. Another request may
    // follow.
    QTest::newRow("never closed") << QStringList{":irc.test BATCH +h chathistory #chan", one}
                                  << QStringList{"privmsg #chan alice 'one' replay"}
                                  << users + "messages=[privmsg]"
                                  << "#chan 1 failed" << true;
    // After a refusal the same request would be refused again, so no further one goes for this
    // conversation.
    QTest::newRow("refused")
        << QStringList{":irc.test FAIL CHATHISTORY INVALID_TARGET LATEST #chan :No such channel"}
        << QStringList{} << users + "messages=[]"
        << "#chan 0 failed" << false;
    // The reply names no target, so it is tied to the only request that is running.
    QTest::newRow("refused without naming the target")
        << QStringList{":irc.test FAIL CHATHISTORY INVALID_PARAMS :Bad parameters"} << QStringList{}
        << users + "messages=[]"
        << "#chan 0 failed" << false;
}

void TestIrcClient::historyAnswers()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(QString, fetched);
    QFETCH(bool, again);

    _feed(joined);
    _feed({"CAP me ACK :batch server-time message-tags draft/chathistory"});
    // Short, for the row whose batch is never closed; the other answers are complete long before.
    _client->setHistoryTimeoutMs(50);
    QStringList ended;
    QObject::connect(_client.get(), &IrcClient::historyFetched,
                     [&](const QString &target, int count, bool failed) {
                         ended << target + ' ' + QString::number(count) + (failed ? " failed" : "");
                     });
    // The rows need a running request, as an answer belongs to it.
    QVERIFY(_client->fetchHistory("#chan", IrcClient::HistoryDirection::latest, {}));
    QCOMPARE(_sent(), QStringList{"CHATHISTORY LATEST #chan * 100"});
    _events.clear();
    _feed(lines);
    QStringList published;
    for (const QString &event : std::as_const(_events)) {
        if (!event.startsWith("channel "))
            published << event;
    }
    QVERIFY2(published == messages, qPrintable(published.join('\n')));
    QTEST(describe(*_client).join('\n'), "session");
    // Waits, because in one row the signal comes only from the timeout.
    QTRY_COMPARE(ended, QStringList{fetched});
    // Tried after the end was announced, when the running request no longer stands in the way.
    QCOMPARE(_client->fetchHistory("#chan", IrcClient::HistoryDirection::latest, {}), again);
}

void TestIrcClient::olderHistory_data()
{
    QTest::addColumn<QStringList>("lines");
    // Each line olderHistory gave as "type target sender 'text' [own]".
    QTest::addColumn<QStringList>("older");
    QTest::addColumn<QString>("fetched");

    // Each line gets its own id behind this, so that none is taken for a repeat.
    const QString stamp = "time=2020-01-01T00:00:01.000Z;msgid=";
    // Seven lines are counted, with the multi-line message as one, but four are handed over. The
    // JOIN, the CTCP request and the line to another channel are no part of what was said in
    // #chan.
    QTest::newRow("what was said, nothing else")
        << QStringList{":irc.test BATCH +h chathistory #chan",
                       "@batch=h;" + stamp + "m1 :alice!u@h PRIVMSG #chan :one",
                       "@batch=h;" + stamp +
                           "m2 :me!u@h PRIVMSG #chan :\x01"
                           "ACTION waves\x01",
                       "@batch=h;" + stamp + "m3 :bob!u@h NOTICE #chan :note",
                       "@batch=h;" + stamp + "m4 :bob!u@h JOIN #chan",
                       "@batch=h;" + stamp + "m5 :bob!u@h PRIVMSG #chan :\x01VERSION\x01",
                       "@batch=h;" + stamp + "m6 :bob!u@h PRIVMSG #other :elsewhere",
                       "@batch=h;" + stamp + "m7 :alice!u@h BATCH +ml draft/multiline #chan",
                       "@batch=ml :alice!u@h PRIVMSG #chan :first",
                       "@batch=ml :alice!u@h PRIVMSG #chan :second",
                       ":irc.test BATCH -ml",
                       ":irc.test BATCH -h"}
        << QStringList{"privmsg #chan alice 'one'", "action #chan me 'waves' own",
                       "notice #chan bob 'note'", "privmsg #chan alice 'first\nsecond'"}
        << "#chan 7";
    // The end of the inner batch carries the outer reference here, while the row above has it
    // without. Both must close the message, and "after" has to follow it in order.
    QTest::newRow("a multi-line message ended inside the answer")
        << QStringList{":irc.test BATCH +h chathistory #chan",
                       "@batch=h;" + stamp + "m7 :alice!u@h BATCH +ml draft/multiline #chan",
                       "@batch=ml :alice!u@h PRIVMSG #chan :first",
                       "@batch=ml;draft/multiline-concat :alice!u@h PRIVMSG #chan :second",
                       "@batch=h :irc.test BATCH -ml",
                       "@batch=h;" + stamp + "m8 :bob!u@h PRIVMSG #chan :after",
                       ":irc.test BATCH -h"}
        << QStringList{"privmsg #chan alice 'firstsecond'", "privmsg #chan bob 'after'"}
        << "#chan 2";
    // The failed request still gives an empty list first, so a listener needs no special case.
    QTest::newRow("refused")
        << QStringList{":irc.test FAIL CHATHISTORY INVALID_TARGET BEFORE #chan :No such channel"}
        << QStringList{} << "#chan 0 failed";
}

void TestIrcClient::olderHistory()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, older);
    QFETCH(QString, fetched);

    _feed(joined);
    _feed({"CAP me ACK :batch server-time message-tags draft/chathistory"});
    // Both signals write to one list, because their order is part of what is promised.
    QStringList order;
    QStringList got;
    QObject::connect(_client.get(), &IrcClient::olderHistory,
                     [&](const QString &target, const QList<ChatMessage> &messages) {
                         order << "older " + target;
                         for (const ChatMessage &m : messages)
                             got << messageTypeName(m.type()) + ' ' + m.target() + ' ' +
                                     m.sender() + " '" + m.content() + '\'' +
                                     (m.isOwnMessage() ? " own" : "");
                     });
    QObject::connect(_client.get(), &IrcClient::historyFetched,
                     [&](const QString &target, int count, bool failed) {
                         order << target + ' ' + QString::number(count) + (failed ? " failed" : "");
                     });
    // Only requests for lines before a given one deliver through olderHistory; the latest lines
    // are filed in the channel.
    QVERIFY(
        _client->fetchHistory("#chan", IrcClient::HistoryDirection::before, {"m9", std::nullopt}));
    QCOMPARE(_sent(), QStringList{"CHATHISTORY BEFORE #chan msgid=m9 100"});
    _events.clear();
    _feed(lines);
    // Kept for the store only: the conversation here is as it was.
    QVERIFY2(_events.isEmpty(), qPrintable(_events.join('\n')));
    // Older lines would be out of place behind the newer ones the channel holds, so its messages
    // stay empty.
    QCOMPARE(describe(*_client).join('\n'),
             "#chan=#chan topic='' users=[@me alice bob] messages=[]");
    // The lines come before the end is announced, so that whoever reacts to the end finds them
    // already handed over.
    QTRY_COMPARE(order, (QStringList{"older #chan", fetched}));
    QCOMPARE(got, older);
}

void TestIrcClient::ownJoinsAnnounced_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("announced");
    QTest::newRow("joined") << QStringList{":me!u@h JOIN #chan"} << QStringList{"#chan"};
    // The second JOIN is announced although the channel is held already, with the name as the
    // server spelled it this time.
    QTest::newRow("back after a reconnect")
        << QStringList{":me!u@h JOIN #chan", ":me!u@h JOIN #Chan"} << QStringList{"#chan", "#Chan"};
    QTest::newRow("someone else") << QStringList{":me!u@h JOIN #chan", ":bob!u@h JOIN #chan"}
                                  << QStringList{"#chan"};
    // A JOIN from the history is not a new arrival, so it must not trigger what follows a join.
    QTest::newRow("ours, replayed")
        << QStringList{":irc.test BATCH +p chathistory #chan",
                       "@batch=p;time=2020-01-01T00:00:00.000Z :me!u@h JOIN #chan",
                       ":irc.test BATCH -p"}
        << QStringList{};
}

void TestIrcClient::ownJoinsAnnounced()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, announced);
    _feed({"CAP me ACK :batch server-time"});
    QStringList seen;
    QObject::connect(_client.get(), &IrcClient::channelJoined,
                     [&](const QString &name, const QDateTime &at) {
                         // The time of the join is given even when the line carries no stamp.
                         QVERIFY(at.isValid());
                         seen << name;
                     });
    _feed(lines);
    QCOMPARE(seen, announced);
}
