/*
 * Checks login by password and by certificate, the move to TLS, standard replies and multiline
 * messages against an ergo server started for the run. Each test opens its own session with
 * _connect(), which returns before the connection is up, so the test first waits for the state it
 * expects. The session's messages and errors pile up in its lists, and _waitMessage() polls them
 * while the event loop runs. Qt Test calls cleanup() after each test and data row; the login tests
 * also call it themselves, between registering an account and logging in to it.
 */
#include "ergo_server.h"
#include "irc/client_certificate.h"
#include "irc/irc_client.h"
#include "irc/irc_connection.h"
#include "platform/debug_log.h"
#include "raw_irc_client.h"
#include "test_certificates.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace {
constexpr int waitMs = 5000;

// Gives one to six hex digits after the prefix, not padded. Accounts and channels live on in the
// shared server, so each data row needs names of its own.
QString unique(const char *prefix)
{
    return QLatin1String(prefix) +
        QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}
} // namespace

// IRCv3 capabilities against the second test server (ergo), which offers what the first
// one lacks.
class TestIrcv3Network : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void standardRepliesShowWhereTheyBelong();
    void scramLogin_data();
    void scramLogin();
    void certificateLogin_data();
    void certificateLogin();
    void stsMovesToTlsAndGivesItsPolicy();
    void multilineSentAsOneBatch_data();
    void multilineSentAsOneBatch();
    void multilineReceivedAsOneMessage();

private:
    // Kept behind a unique_ptr and not moved itself, because the signal handlers hold its address.
    // The connection comes before the client, which points to it and so must be destroyed first.
    struct Session
    {
        std::unique_ptr<IrcConnection> connection;
        std::unique_ptr<IrcClient> client;
        // Everything from messageReceived, which includes our own lines as they are shown while
        // pending.
        QList<ChatMessage> messages;
        // Own lines as messageSent gave them.
        QList<ChatMessage> sent;
        // Texts from the connection's errors signal. Tests compare the whole list or its size, so
        // an unexpected error fails them too.
        QStringList errors;
    };
    std::unique_ptr<Session> _connect(IrcConnectionConfig config);
    static std::optional<ChatMessage>
    _waitMessage(Session &session, const std::function<bool(const ChatMessage &)> &match);
    bool _join(Session &session, const QString &channel);

    ErgoServer _ergo;
    std::unique_ptr<Session> _session;
};

void TestIrcv3Network::initTestCase()
{
    // Skipping here skips the tests of the whole class, so a machine without ergo reports a skip
    // and not a failure.
    if (ErgoServer::binary().isEmpty())
        QSKIP(qPrintable(ErgoServer::missingReason()));
    QString error;
    QVERIFY2(_ergo.start(&error), qPrintable(error));
}

void TestIrcv3Network::cleanup()
{
    // Null when a test made no session, or when a login test has already closed its first and
    // failed to open a second.
    if (_session) {
        _session->client->dispose();
        // Runs the event loop until the disconnect has finished, so that the connection is not
        // destroyed in the middle of it.
        QCoro::waitFor(_session->connection->disconnect());
    }
    _session.reset();
}

std::unique_ptr<TestIrcv3Network::Session> TestIrcv3Network::_connect(IrcConnectionConfig config)
{
    auto session = std::make_unique<Session>();
    // Set whatever the caller gave, like autoReconnect below; host, port and nickname are filled
    // in only where the caller left them open.
    config.id = QStringLiteral("ergo");
    if (config.host.isEmpty())
        config.host = _ergo.host();
    // The value 6667 is taken to mean that no port was chosen, so a test cannot ask for that port
    // itself.
    if (config.port == 6667)
        config.port = _ergo.plainPort();
    if (config.nickname.isEmpty())
        config.nickname = unique("pv");
    config.autoReconnect = false;
    session->connection = std::make_unique<IrcConnection>(config);
    // No pause between lines sent, so that a batch of several lines does not use up the time a
    // test waits.
    session->connection->setSendInterval(0);
    session->client = std::make_unique<IrcClient>(session->connection.get());
    // The lambdas take the plain pointer because the unique_ptr is handed to the caller; the
    // object it points to stays where it is.
    Session *raw = session.get();
    QObject::connect(raw->client.get(), &IrcClient::messageReceived,
                     [raw](const ChatMessage &m) { raw->messages << m; });
    QObject::connect(raw->client.get(), &IrcClient::messageSent,
                     [raw](const ChatMessage &m) { raw->sent << m; });
    QObject::connect(raw->connection.get(), &IrcConnection::errors,
                     [raw](const QString &text) { raw->errors << text; });
    // Comes last, once the handlers are in place, so that nothing from the start of the connection
    // is missed.
    session->connection->connect();
    return session;
}

std::optional<ChatMessage>
TestIrcv3Network::_waitMessage(Session &session,
                               const std::function<bool(const ChatMessage &)> &match)
{
    std::optional<ChatMessage> found;
    QTest::qWaitFor(
        [&] {
            // Starts from the first message on each poll and keeps no cursor: asking twice with
            // the same match returns the same message. The match must therefore be narrow enough
            // to leave out older ones.
            for (const ChatMessage &m : std::as_const(session.messages)) {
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

// Looks at the channel's state and not at a signal, so it returns at once for a channel already
// joined. Channels are keyed by their name in lower case.
bool TestIrcv3Network::_join(Session &session, const QString &channel)
{
    session.client->joinChannel(channel);
    return QTest::qWaitFor(
        [&] {
            const ChannelPtr c = session.client->channels().value(channel.toLower());
            return c && c->userCount() > 0;
        },
        waitMs);
}

void TestIrcv3Network::standardRepliesShowWhereTheyBelong()
{
    _session = _connect({});
    QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected, waitMs);
    const QString channel = '#' + unique("pvc");
    const QString taken = '#' + unique("pvt");
    QVERIFY(_join(*_session, channel));
    QVERIFY(_join(*_session, taken));

    // ergo refuses to rename a channel to a name in use with a FAIL naming both channels.
    _session->connection->send("RENAME " + channel + ' ' + taken);
    // The reply names two channels, and the message must go to the first, the one that was to be
    // renamed.
    const std::optional<ChatMessage> inChannel = _waitMessage(*_session, [&](const ChatMessage &m) {
        return m.type() == MessageType::error && m.target() == channel.toLower();
    });
    QVERIFY(inChannel);
    QCOMPARE(inChannel->content(), "Channel name in use");
    // Publishing the message is not enough: it must also be kept in the channel's own history.
    QVERIFY(_session->client->channels().value(channel.toLower())->messages().contains(*inChannel));

    // About a channel we are not in: the server's conversation.
    _session->connection->send("CHATHISTORY LATEST #" + unique("gone") + " * 10");
    // The earlier error is still in the list, so this match asks for the server's conversation and
    // the exact text.
    const std::optional<ChatMessage> atServer = _waitMessage(*_session, [](const ChatMessage &m) {
        return m.type() == MessageType::error && IrcClient::isServerTarget(m.target()) &&
            m.content() == u"Messages could not be retrieved";
    });
    QVERIFY(atServer);
}

void TestIrcv3Network::scramLogin_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("right password") << true;
    QTest::newRow("wrong password") << false;
}

void TestIrcv3Network::scramLogin()
{
    QFETCH(bool, rightPassword);
    // An account registered over IRC has SCRAM credentials at ergo.
    const QString account = unique("acct");
    const QString password = unique("pw-");
    {
        // The first session only creates the account. The star in REGISTER stands for no e-mail
        // address.
        IrcConnectionConfig config;
        config.nickname = account;
        _session = _connect(config);
        QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected,
                                  waitMs);
        _session->connection->send("REGISTER " + account + " * :" + password);
        QTRY_VERIFY_WITH_TIMEOUT(_session->connection->isLoggedIn(), waitMs);
        // Closes the registering session, so that the login checked below can come only from SASL.
        // The second session also gets a random nick, not the account's name.
        cleanup();
    }

    // Logging starts only now: the password went out in clear text in the REGISTER line above, and
    // that line must not count in the search for it below.
    QStringList log;
    const DebugLog::Handler previous =
        DebugLog::setHandler([&log](const QString &line) { log << line; });
    IrcConnectionConfig config;
    config.saslUsername = account;
    config.saslPassword = rightPassword ? password : QStringLiteral("not-the-password");
    _session = _connect(config);
    // Expected in both rows: a refused login leaves the session connected, just not logged in.
    QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected, waitMs);
    // Put back before the checks, so that one that fails and returns early does not leave a
    // handler writing to a list that is gone.
    DebugLog::setHandler(previous);
    QVERIFY2(log.contains(">>> AUTHENTICATE SCRAM-SHA-256"), qPrintable(log.join('\n')));
    // A refused SCRAM login must not be tried again as PLAIN, which would send the password
    // itself.
    QVERIFY(!log.filter(">>> AUTHENTICATE PLAIN").size());
    QVERIFY(!log.join('\n').contains(*config.saslPassword));
    QCOMPARE(_session->connection->isLoggedIn(), rightPassword);
    // The wrong password must give this one error and no other.
    QCOMPARE(_session->errors,
             rightPassword ? QStringList() : QStringList{"SASL authentication failed"});
}

void TestIrcv3Network::certificateLogin_data()
{
    QTest::addColumn<bool>("registered"); // the certificate's fingerprint added to the account
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("file"); // "login.pem", or one that is not there
    QTest::addColumn<QString>("error"); // the connection's only error, or empty

    const QString login = QStringLiteral("login.pem");
    // Only this row ends logged in. The second offers its certificate and is refused, the third
    // connects without offering it, and the fourth does not connect.
    QTest::newRow("registered certificate") << true << true << login << "";
    QTest::newRow("unknown certificate") << false << true << login << "SASL authentication failed";
    QTest::newRow("in the clear") << true << false << login << "presented only over TLS";
    QTest::newRow("missing file") << true << true << "gone.pem"
                                  << "Not connecting: the client certificate cannot be used";
}

void TestIrcv3Network::certificateLogin()
{
    QFETCH(bool, registered);
    QFETCH(bool, tls);
    QFETCH(QString, file);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QString why;
    QVERIFY2(TestCertificates::makeClient(dir.path(), QStringLiteral("me"), &why), qPrintable(why));
    QByteArray pem;
    // The client takes a single path, so certificate and key are joined into one file, the
    // certificate first.
    for (const char *name : {"me.pem", "me.key"}) {
        QFile part(dir.filePath(QLatin1StringView(name)));
        QVERIFY(part.open(QIODevice::ReadOnly));
        pem += part.readAll();
    }
    QFile combined(dir.filePath(QStringLiteral("login.pem")));
    QVERIFY(combined.open(QIODevice::WriteOnly) && combined.write(pem) == pem.size());
    // Closing writes out what is still buffered, which load() is about to read from the same path.
    combined.close();
    // Loaded here for its fingerprint, which is what gets added to the account.
    const std::optional<ClientCertificate> certificate =
        ClientCertificate::load(combined.fileName(), &why);
    QVERIFY2(certificate, qPrintable(why));

    const QString account = unique("cert");
    {
        IrcConnectionConfig config;
        config.nickname = account;
        _session = _connect(config);
        // Made after _connect() and still in time, since lines from the server arrive only once
        // the event loop runs.
        QSignalSpy lines(_session->connection.get(), &IrcConnection::messages);
        QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected,
                                  waitMs);
        _session->connection->send("REGISTER " + account + " * :" + unique("pw-"));
        QTRY_VERIFY_WITH_TIMEOUT(_session->connection->isLoggedIn(), waitMs);
        if (registered) {
            // Registering may have brought notices from NickServ already; without this, one of
            // them could be taken for the answer to CERT ADD.
            lines.clear();
            _session->connection->send("NS CERT ADD " + certificate->fingerprint());
            // Gives the first notice from NickServ, or an empty string while there is none, which
            // is what the wait below polls for.
            const auto fromNickServ = [&lines] {
                for (const QList<QVariant> &line : std::as_const(lines)) {
                    const auto message = line.first().value<IrcMessage>();
                    if (message.command() == u"NOTICE" && message.nick() == u"NickServ")
                        return message.trailing().value_or(QString());
                }
                return QString();
            };
            QTRY_VERIFY_WITH_TIMEOUT(!fromNickServ().isEmpty(), waitMs);
            QVERIFY2(fromNickServ().contains(u"added"), qPrintable(fromNickServ()));
        }
        // Ends the session that was logged in by registering, so that the next one has only the
        // certificate to log in with.
        cleanup();
    }

    // The server's certificate comes from the test CA, so the TLS connection would be refused
    // without that root.
    if (tls)
        TestNet::trustTestCa(_ergo.net());
    QStringList log;
    const DebugLog::Handler previous =
        DebugLog::setHandler([&log](const QString &line) { log << line; });
    IrcConnectionConfig config;
    config.useSsl = tls;
    config.port = tls ? _ergo.tlsPort() : _ergo.plainPort();
    // For "gone.pem" this is a path in the same directory where no file was written.
    config.clientCertificatePath = dir.filePath(file);
    _session = _connect(config);
    QSignalSpy lines(_session->connection.get(), &IrcConnection::messages);
    if (file == u"login.pem") {
        QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected,
                                  waitMs);
    } else {
        // This can hold from the start, before anything was tried, so it is the wait for the error
        // below that shows the attempt was given up.
        QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::disconnected,
                                  waitMs);
    }
    // Errors are published from the event loop.
    if (!error.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!_session->errors.isEmpty(), waitMs);
    DebugLog::setHandler(previous);
    const QString logText = log.join('\n');
    QCOMPARE(_session->errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(_session->errors.first().contains(error), qPrintable(_session->errors.first()));
    // Needs all three: the fingerprint on the account, TLS to present the certificate over, and a
    // file that can be read.
    const bool loggedIn = registered && tls && file == u"login.pem";
    QCOMPARE(_session->connection->isLoggedIn(), loggedIn);
    // Wider than loggedIn: the unknown certificate is offered as well, and it is the server that
    // refuses it. In the clear EXTERNAL must not even be tried.
    QCOMPARE(logText.contains(">>> AUTHENTICATE EXTERNAL"), tls && file == u"login.pem");
    if (loggedIn) {
        // The plus sign is an empty response: no name is sent, and the server finds the account by
        // the certificate.
        QVERIFY2(log.contains(">>> AUTHENTICATE +"), qPrintable(logText));
        bool asAccount = false;
        // Numeric 900 carries the nick, the full mask and then the account, so the account is
        // parameter 2. The nick of this session is random, so the name can come only from the
        // login.
        for (const QList<QVariant> &line : std::as_const(lines)) {
            const auto message = line.first().value<IrcMessage>();
            asAccount = asAccount || (message.command() == u"900" && message.param(2) == account);
        }
        QVERIFY2(asAccount, qPrintable(logText));
    }
    // Nothing of the key reaches the log.
    for (const QByteArray &keyLine : pem.split('\n')) {
        // Leaves out the BEGIN and END lines, which are not secret, and lines of up to 20
        // characters. The empty piece after the last line break must be left out, because any text
        // contains an empty string.
        if (keyLine.size() > 20 && !keyLine.startsWith("-----"))
            QVERIFY(!logText.contains(QString::fromLatin1(keyLine)));
    }
}

void TestIrcv3Network::stsMovesToTlsAndGivesItsPolicy()
{
    // A server of its own, because the offer would move plain connections to TLS, and the other
    // tests want theirs to stay plain.
    ErgoServer strict;
    QString error;
    QVERIFY2(strict.start({.stsDuration = 300, .stsPreload = true}, &error), qPrintable(error));
    // Test code only: the test CA joins the trusted roots of this process.
    TestNet::trustTestCa(strict.net());
    IrcConnectionConfig config;
    // The plain port with TLS not asked for, so that TLS in the config afterwards is the client's
    // own doing.
    config.port = strict.plainPort();
    _session = _connect(config);
    QSignalSpy policies(_session->connection.get(), &IrcConnection::stsPolicyReceived);
    QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected, waitMs);
    QVERIFY(_session->connection->config().useSsl);
    QCOMPARE(_session->connection->config().port, strict.tlsPort());
    // The move to TLS closes one connection and opens another, but must not be reported as an
    // error.
    QCOMPARE(_session->errors, QStringList());
    // Over TLS the same offer is a policy to keep.
    QTRY_COMPARE_WITH_TIMEOUT(policies.size(), 1, waitMs);
    // Host, TLS port, duration in seconds and the preload flag, as the server was started with.
    QCOMPARE(policies.first(),
             (QVariantList{strict.host(), int(strict.tlsPort()), qint64(300), true}));
}

void TestIrcv3Network::multilineSentAsOneBatch_data()
{
    QTest::addColumn<bool>("otherHasCap");
    QTest::newRow("the other client takes batches") << true;
    QTest::newRow("the other client does not") << false;
}

void TestIrcv3Network::multilineSentAsOneBatch()
{
    QFETCH(bool, otherHasCap);
    _session = _connect({});
    QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected, waitMs);
    // Without the capability there would be no batch to check, so the test stops here with a clear
    // cause.
    QVERIFY(_session->connection->enabledCaps().contains("draft/multiline"));
    const QString channel = '#' + unique("pvm");
    QVERIFY(_join(*_session, channel));
    RawIrcClient other;
    // With no capabilities asked for, the server has to give this client the message as separate
    // plain lines.
    QVERIFY(other.connectAndRegister(
        _ergo.net(), unique("raw"), waitMs,
        otherHasCap ? QStringList{"batch", "draft/multiline", "message-tags"} : QStringList{}));
    QVERIFY(other.join(channel));
    other.mark();

    // What it answers goes with the whole message.
    _session->client->sendMessage(channel, "one\ntwo\nthree", "parent1");
    // Builds a matcher for one line of the message. The text is captured by value, since the
    // returned lambda is used after this one has ended; the channel outlives both.
    const auto isPrivmsg = [&](const QString &text) {
        return [&channel, text](const QString &line) {
            const QStringList params = RawIrcClient::paramsOf(line);
            return RawIrcClient::commandOf(line) == u"PRIVMSG" &&
                params.value(0).compare(channel, Qt::CaseInsensitive) == 0 &&
                params.value(1) == text;
        };
    };
    QString line;
    QString tag;
    if (otherHasCap) {
        QVERIFY(other.waitForLine(
            [](const QString &l) {
                return RawIrcClient::commandOf(l) == u"BATCH" && l.contains(" draft/multiline ");
            },
            waitMs, &line));
        // The opening line names the batch with a plus sign: "+abc" gives "batch=abc", the tag its
        // lines must carry.
        tag = "batch=" + RawIrcClient::paramsOf(line).value(0).mid(1);
        // The reply tag is looked for on the line that opens the batch, as it belongs to the
        // message as a whole.
        QVERIFY2(line.contains("+draft/reply=parent1"), qPrintable(line));
    }
    for (const char *text : {"one", "two", "three"}) {
        QVERIFY2(other.waitForLine(isPrivmsg(text), waitMs, &line), qPrintable(text));
        // For the client without batches the tag is empty and this holds for any line; the check
        // below is then the one that counts.
        QCOMPARE(line.contains(tag), true);
        QCOMPARE(line.contains("batch="), otherHasCap);
    }
    if (otherHasCap)
        QVERIFY(other.waitForLine(
            [&tag](const QString &l) {
                // Cutting the six characters of "batch=" leaves the name, and a minus sign in
                // front closes the batch: "batch=abc" is ended by "-abc".
                return RawIrcClient::commandOf(l) == u"BATCH" &&
                    RawIrcClient::paramsOf(l).value(0) == '-' + tag.mid(6);
            },
            waitMs));

    // Ours: one message, confirmed by the echo of the whole batch.
    QTRY_COMPARE_WITH_TIMEOUT(_session->sent.size(), 1, waitMs);
    const ChatMessage own = _session->sent.first();
    QCOMPARE(own.content(), "one\ntwo\nthree");
    QVERIFY(!own.isPending());
    // The server assigns the msgid, so having one shows that the echo was taken over into our own
    // message.
    QVERIFY(own.tag(u"msgid"));
    QCOMPARE(own.tag(u"+draft/reply"), "parent1");
    const QList<ChatMessage> held =
        _session->client->channels().value(channel.toLower())->messages();
    // The echo must replace the pending message in the history and not be added beside it.
    QCOMPARE(std::count_if(held.cbegin(), held.cend(),
                           [](const ChatMessage &m) { return m.isOwnMessage(); }),
             1);
    // Published once (pending), never again for its echo.
    QCOMPARE(std::count_if(_session->messages.cbegin(), _session->messages.cend(),
                           [](const ChatMessage &m) { return m.isOwnMessage(); }),
             1);
    other.quit();
}

void TestIrcv3Network::multilineReceivedAsOneMessage()
{
    _session = _connect({});
    QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected, waitMs);
    const QString channel = '#' + unique("pvm");
    QVERIFY(_join(*_session, channel));
    RawIrcClient other;
    const QString nick = unique("raw");
    // The raw client needs these itself, as it writes the batch and its tags by hand.
    QVERIFY(other.connectAndRegister(_ergo.net(), nick, waitMs,
                                     {"batch", "draft/multiline", "message-tags"}));
    QVERIFY(other.join(channel));

    // The name r1 is the sender's choice and ties the lines to the batch. The reply tag stands on
    // the opening line only, yet must end up on the finished message.
    other.send("@+draft/reply=parent2 BATCH +r1 draft/multiline " + channel);
    other.send("@batch=r1 PRIVMSG " + channel + " :first");
    other.send("@batch=r1 PRIVMSG " + channel + " :sec");
    // The concat tag joins this line to the one before with no line break: "first", "sec" and
    // "ond" become "first\nsecond".
    other.send("@batch=r1;draft/multiline-concat PRIVMSG " + channel + " :ond");
    other.send("BATCH -r1");
    // The match does not ask for the content, so a line shown on its own would be found first and
    // fail the comparison below.
    const std::optional<ChatMessage> shown = _waitMessage(*_session, [&](const ChatMessage &m) {
        return m.sender() == nick && m.type() == MessageType::privmsg;
    });
    QVERIFY(shown);
    QCOMPARE(shown->content(), "first\nsecond");
    // The channel is named in lower case here, the form used as the key of channels().
    QCOMPARE(shown->target(), channel.toLower());
    QVERIFY(shown->tag(u"msgid"));
    QCOMPARE(shown->tag(u"+draft/reply"), "parent2");
    // All of it came in that one message.
    const QList<ChatMessage> held =
        _session->client->channels().value(channel.toLower())->messages();
    QCOMPARE(std::count_if(held.cbegin(), held.cend(),
                           [&nick](const ChatMessage &m) {
                               return m.sender() == nick && m.type() == MessageType::privmsg;
                           }),
             1);
    other.quit();
}

QTEST_GUILESS_MAIN(TestIrcv3Network)
#include "tst_ircv3_network.moc"
