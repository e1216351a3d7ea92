/*
 * Drives a real IrcConnection over loopback against a ScriptedServer and compares the exact lines
 * they exchange. init gives each test a fresh server and catches the debug log, _make builds a
 * connection with short delays and no pacing, and _connectAndRegister brings it to where the
 * server holds the registration lines. Many tests end their script with a PING and wait for its
 * PONG, which shows that the lines before it were handled. Signals can reach the spies later than
 * the getters change, so spies are read after a wait.
 */
#include "irc/irc_connection.h"
#include "irc/sasl_handler.h"
#include "irc/scram_sha256.h"
#include "platform/debug_log.h"
#include "scripted_server.h"
#include "test_certificates.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Chunks = QList<QByteArray>;

// Exact protocol sequences against a scripted loopback server.
class TestIrcConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void registrationLines_data();
    void registrationLines();
    void framing_data();
    void framing();
    void overlongLineIsDropped();
    void oddStampsTakenAtArrival_data();
    void oddStampsTakenAtArrival();
    void capabilityNegotiation_data();
    void capabilityNegotiation();
    void certificateInTheClearWithoutSasl();
    void nickInUseTwice();
    void stsOfferedInTheClear_data();
    void stsOfferedInTheClear();
    void stsOfferedOverTls_data();
    void stsOfferedOverTls();
    void ownNickFollowsEachRegistration();
    void listenersSeeStateAfterWholeRead();
    void keepAliveTimeoutReconnects();
    void answeredKeepAliveStaysUp();
    void serverCloseReconnectsAndDisconnectCancels();
    void serverCloseWithoutReconnect();
    void refusedConnection_data();
    void refusedConnection();
    void handshakeTimeout();
    void sendRefusesLineBreaks_data();
    void sendRefusesLineBreaks();
    void sendWhileDisconnectedDoesNothing();
    void connectWhileConnectedDoesNothing();
    void secretsMaskedInLog();
    void linesThatSkipTheQueue_data();
    void linesThatSkipTheQueue();
    void queuedLinesGoInOrderAtTheirPace();
    void queueDroppedWhenTheConnectionGoes_data();
    void queueDroppedWhenTheConnectionGoes();
    void capValues_data();
    void capValues();
    void batchGoesAsOneQueuedEntry();

private:
    std::unique_ptr<IrcConnection> _make(IrcConnectionConfig config = {});
    bool _connectAndRegister(IrcConnection &c);
    static QStringList _raw(const QSignalSpy &spy);

    // Made anew by init for each test; stsOfferedOverTls swaps in one that speaks TLS.
    std::unique_ptr<ScriptedServer> _server;
    // Made by the first TLS row and kept for the later ones, as the trust in its CA also lasts for
    // the whole process.
    std::unique_ptr<QTemporaryDir> _certificates;
    // The debug log since init, which tests search for what was written, masked or dropped.
    QStringList _log;
    DebugLog::Handler _previousLog;
};

void TestIrcConnection::init()
{
    _server = std::make_unique<ScriptedServer>();
    QVERIFY(_server->listen());
    _log.clear();
    _previousLog = DebugLog::setHandler([this](const QString &line) { _log << line; });
}

void TestIrcConnection::cleanup()
{
    // The handler set by init writes into this object, so the old one has to come back before the
    // object goes.
    DebugLog::setHandler(_previousLog);
    _server.reset();
}

std::unique_ptr<IrcConnection> TestIrcConnection::_make(IrcConnectionConfig config)
{
    // id, host and port are set over whatever the caller passed, so a test fills in just the
    // settings it is about. The port is the server's, so the server must be listening by now.
    config.id = QStringLiteral("srv1");
    config.host = QStringLiteral("127.0.0.1");
    config.port = _server->port();
    // Many expected lines, such as "USER n 0 * :n", rest on this nick.
    if (config.nickname.isEmpty())
        config.nickname = QStringLiteral("n");
    auto c = std::make_unique<IrcConnection>(config);
    // Tests that expect no reconnect wait 400 to 600 ms, at least twice this delay, so changing it
    // means changing those waits as well.
    c->setReconnectDelay(200);
    c->setConnectTimeout(2000);
    // No pacing, unless a test of the send queue turns it on.
    c->setSendInterval(0);
    return c;
}

// Connects and waits until the server has the registration lines.
bool TestIrcConnection::_connectAndRegister(IrcConnection &c)
{
    c.connect();
    if (!_server->waitForClient())
        return false;
    // The shortest registration has three lines: CAP, NICK and USER. A password adds PASS, but
    // USER still comes last, so once it is there the list is complete.
    return _server->waitForReceived([](const QStringList &lines) {
        return lines.size() >= 3 && lines.last().startsWith("USER");
    });
}

QStringList TestIrcConnection::_raw(const QSignalSpy &spy)
{
    QStringList out;
    // toRaw puts a colon before the last parameter just where it is needed: "PING :abc" comes back
    // as "PING abc", while "PING :y z" keeps its colon.
    for (const auto &args : spy)
        out << args.at(0).value<IrcMessage>().toRaw();
    return out;
}

void TestIrcConnection::registrationLines_data()
{
    QTest::addColumn<IrcConnectionConfig>("config");
    QTest::addColumn<QStringList>("expected");

    // Without a user name or real name, the nick stands in for both in the USER line.
    IrcConnectionConfig plain;
    plain.nickname = "n";
    QTest::newRow("nickname only") << plain << QStringList{"CAP LS 302", "NICK n", "USER n 0 * :n"};

    IrcConnectionConfig empty = plain;
    // This password is set but empty, which must count the same as none; a PASS line without a
    // value would be malformed.
    empty.password = QString("");
    QTest::newRow("empty password sends no PASS")
        << empty << QStringList{"CAP LS 302", "NICK n", "USER n 0 * :n"};

    // PASS comes before NICK and USER, since the server checks it when registration completes.
    IrcConnectionConfig full;
    full.nickname = "nick";
    full.username = "user";
    full.realname = "Real Name";
    full.password = "serverpw";
    QTest::newRow("password, user and real name")
        << full
        << QStringList{"CAP LS 302", "PASS serverpw", "NICK nick", "USER user 0 * :Real Name"};
}

void TestIrcConnection::registrationLines()
{
    QFETCH(IrcConnectionConfig, config);
    auto c = _make(config);
    // The spy has to exist before the connection starts, or it would miss the connecting state.
    QSignalSpy states(c.get(), &IrcConnection::states);
    QVERIFY(_connectAndRegister(*c));
    QTEST(_server->received(), "expected");
    QCOMPARE(c->state(), IrcConnectionState::registering);
    // The getter can be ahead of the signal, so wait until both states have been published and
    // then check their order.
    QTRY_COMPARE(states.size(), 2);
    QCOMPARE(states.at(0).at(0).value<IrcConnectionState>(), IrcConnectionState::connecting);
    QCOMPARE(states.at(1).at(0).value<IrcConnectionState>(), IrcConnectionState::registering);
}

void TestIrcConnection::framing_data()
{
    // Each chunk is written to the socket on its own. published is what the messages signal
    // carries, and replies is what the client sends back.
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("replies");

    QTest::newRow("line split across reads")
        << Chunks{"PING :a", "bc\r\n"} << QStringList{"PING abc"} << QStringList{"PONG :abc"};
    QTest::newRow("two lines in one read")
        << Chunks{"PING :x\r\nPING :y\r\n"} << QStringList{"PING x", "PING y"}
        << QStringList{"PONG :x", "PONG :y"};
    QTest::newRow("partial tail waits for its CR LF")
        << Chunks{"PING :x\r\nPING :y", " z\r\n"} << QStringList{"PING x", "PING :y z"}
        << QStringList{"PONG :x", "PONG :y z"};
    // The CR must stay in the buffer until the next read shows whether an LF follows it.
    QTest::newRow("CR LF split across reads")
        << Chunks{"PING :a\r", "\nPING :b\r\n"} << QStringList{"PING a", "PING b"}
        << QStringList{"PONG :a", "PONG :b"};
    QTest::newRow("empty line skipped")
        << Chunks{"PING :a\r\n\r\nPING :b\r\n"} << QStringList{"PING a", "PING b"}
        << QStringList{"PONG :a", "PONG :b"};
    // Just the pair CR LF ends a line, so a lone LF stays in the text, as does the lone CR of the
    // next row.
    QTest::newRow("bare LF does not end a line")
        << Chunks{":s NOTICE * :a\nb\r\n"} << QStringList{":s NOTICE * a\nb"} << QStringList{};
    QTest::newRow("bare CR does not end a line")
        << Chunks{":s NOTICE * :a\rb\r\n"} << QStringList{":s NOTICE * a\rb"} << QStringList{};
    // The cuts fall after the first byte of ü and after the second byte of the emoji. Decoding
    // each read by itself would spoil both, so bytes must be gathered into lines before they are
    // decoded.
    QTest::newRow("UTF-8 character split across reads")
        << Chunks{":s NOTICE * :gr\xc3", "\xbc\xc3\x9f \xf0\x9f", "\x99\x82\r\n"}
        << QStringList{":s NOTICE * :grüß 🙂"} << QStringList{};
    // \xe9 followed by CR is not valid UTF-8, so that line is read as Latin-1. The choice is made
    // line by line: the next line's \xc3\xa9 is still read as one é.
    QTest::newRow("Latin-1 line among UTF-8 lines")
        << Chunks{":s NOTICE * :caf\xe9\r\n:s NOTICE * :caf\xc3\xa9\r\n"}
        << QStringList{":s NOTICE * café", ":s NOTICE * café"} << QStringList{};
    // Tags or a source without a command make no message. Such lines are skipped without an error,
    // and the PING after them is still answered.
    QTest::newRow("line without a command, then a good line")
        << Chunks{"@only-tags\r\n:only-prefix\r\n  :spaced-prefix\r\nPING :z\r\n"}
        << QStringList{"PING z"} << QStringList{"PONG :z"};
}

void TestIrcConnection::framing()
{
    QFETCH(Chunks, chunks);
    QFETCH(QStringList, published);
    QFETCH(QStringList, replies);

    auto c = _make();
    QSignalSpy messages(c.get(), &IrcConnection::messages);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QVERIFY(_connectAndRegister(*c));
    // The registration lines must go, or they would stand before the replies in the comparison.
    _server->clearReceived();
    for (const QByteArray &chunk : chunks) {
        _server->write(chunk);
        QTest::qWait(20); // separate reads
    }
    // A marker: its PONG shows that the chunks were handled. It is a message and a reply too, so
    // both expected lists get one more entry.
    _server->sendLine("PING :end");
    QVERIFY(_server->waitForLine("PONG :end"));
    published << "PING end";
    replies << "PONG :end";
    QTRY_COMPARE(_raw(messages), published);
    QCOMPARE(_server->received(), replies);
    // Odd framing is not reported to the user as an error and does not end the connection.
    QCOMPARE(errors.size(), 0);
    QCOMPARE(c->state(), IrcConnectionState::registering);
}

void TestIrcConnection::oddStampsTakenAtArrival_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("logged");
    // Made while the table is filled, so it is a little older than the moment the message arrives.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QTest::newRow("now") << now << QString();
    QTest::newRow("unreadable") << "yesterday"
                                << "an unreadable time stamp";
    QTest::newRow("a day ahead") << QDateTime::currentDateTimeUtc().addDays(1).toString(
                                        Qt::ISODateWithMs)
                                 << "s away from the server's clock";
}

void TestIrcConnection::oddStampsTakenAtArrival()
{
    QFETCH(QString, stamp);
    QFETCH(QString, logged);
    auto c = _make();
    QSignalSpy messages(c.get(), &IrcConnection::messages);
    QVERIFY(_connectAndRegister(*c));
    // Taken before the line is sent, as the lower edge of the time span in which it can arrive.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    _server->sendLine("@time=" + stamp + " :bob!b@h PRIVMSG n :hi");
    QTRY_COMPARE(messages.size(), 1);
    const IrcMessage message = messages.at(0).at(0).value<IrcMessage>();
    // A good stamp must come through exactly. For an odd one the arrival time cannot be known in
    // advance, so this comparison is trivially true and the two bounds below do the checking.
    const qint64 expected = logged.isEmpty() ? *IrcMessage::parseIsoTime(stamp) : message.timeMs();
    QCOMPARE(message.timeMs(), expected);
    // The second of slack covers the good stamp, which was made before the connection was set up.
    QVERIFY(message.timeMs() >= before - 1000);
    QVERIFY(message.timeMs() <= QDateTime::currentMSecsSinceEpoch() + 1000);
    // A time close to arrival must not make a live message look like history.
    QVERIFY(!message.isReplay());
    // An odd stamp is logged once; for a good one no log line may mention a stamp.
    QCOMPARE(_log.filter(logged.isEmpty() ? QStringLiteral("stamp") : logged).size(),
             logged.isEmpty() ? 0 : 1);
}

void TestIrcConnection::overlongLineIsDropped()
{
    auto c = _make();
    QSignalSpy messages(c.get(), &IrcConnection::messages);
    QVERIFY(_connectAndRegister(*c));
    // Longer than the framer will hold without a line end. It is written in pieces of 8192 bytes
    // with short pauses, so that it arrives over many reads as a flood would.
    const QByteArray junk(IrcLineFramer::maxPendingBytes + 4096, 'x');
    for (qsizetype i = 0; i < junk.size(); i += 8192) {
        _server->write(junk.mid(i, 8192));
        QTest::qWait(2);
    }
    // The junk up to this CR LF still belongs to the overlong line and goes with it. Framing must
    // pick up again right after it, at the PING.
    _server->write("still junk\r\nPING :after\r\n");
    QVERIFY(_server->waitForLine("PONG :after"));
    QTRY_COMPARE(_raw(messages), QStringList{"PING after"});
    // One log line for the whole overlong line, however many reads it took.
    QCOMPARE(_log.filter("without a line end").size(), 1);
    QCOMPARE(c->state(), IrcConnectionState::registering);
}

void TestIrcConnection::capabilityNegotiation_data()
{
    QTest::addColumn<bool>("withSasl");
    QTest::addColumn<QStringList>("serverLines");
    QTest::addColumn<QStringList>("clientLines");
    QTest::addColumn<IrcConnectionState>("finalState");
    QTest::addColumn<QStringList>("errors");

    // Made from the same user and password that capabilityNegotiation puts into the config.
    const QString response = SaslHandler("user", "pencil").getPlainResponse();
    const auto registering = IrcConnectionState::registering;
    const auto authenticating = IrcConnectionState::authenticating;
    // The "*" before the first list says that more follows, so the request waits for the second
    // line. It names multi-prefix before sasl although the server listed them the other way round,
    // and leaves out the value of sasl.
    QTest::newRow("LS continuation requests in our order")
        << false << QStringList{"CAP * LS * :a b", "CAP * LS :sasl=PLAIN multi-prefix"}
        << QStringList{"CAP REQ :multi-prefix sasl"} << registering << QStringList{};
    QTest::newRow("standard replies asked for when offered")
        << false << QStringList{"CAP * LS :standard-replies foo"}
        << QStringList{"CAP REQ :standard-replies"} << registering << QStringList{};
    QTest::newRow("member details asked for when offered, in our order")
        << false
        << QStringList{"CAP * LS :invite-notify foo userhost-in-names setname chghost "
                       "extended-join account-tag away-notify account-notify"}
        << QStringList{"CAP REQ :account-notify away-notify account-tag extended-join chghost "
                       "setname userhost-in-names invite-notify"}
        << registering << QStringList{};
    // The server holds registration back until CAP END, so it must be sent even when there is
    // nothing to ask for.
    QTest::newRow("nothing wanted ends at once")
        << false << QStringList{"CAP * LS :foo"} << QStringList{"CAP END"} << registering
        << QStringList{};
    // sasl is requested even without credentials, but its ACK then starts no login and negotiation
    // simply ends.
    QTest::newRow("ACK without credentials")
        << false << QStringList{"CAP * LS :sasl multi-prefix", "CAP * ACK :multi-prefix sasl"}
        << QStringList{"CAP REQ :multi-prefix sasl", "CAP END"} << registering << QStringList{};
    // The final state is still authenticating because the script stops before 001, which is what
    // makes the connection connected.
    QTest::newRow("ACK with credentials, SASL succeeds")
        << true
        << QStringList{"CAP * LS :sasl", "CAP * ACK :sasl", "AUTHENTICATE +",
                       ":srv 903 n :SASL authentication successful"}
        << QStringList{"CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE " + response, "CAP END"}
        << IrcConnectionState::authenticating << QStringList{};
    // A failed login is reported but does not hold up registration: CAP END follows just as after
    // a success.
    QTest::newRow("SASL refused") << true
                                  << QStringList{"CAP * LS :sasl", "CAP * ACK :sasl",
                                                 "AUTHENTICATE +",
                                                 ":srv 904 n :SASL authentication failed"}
                                  << QStringList{"CAP REQ :sasl", "AUTHENTICATE PLAIN",
                                                 "AUTHENTICATE " + response, "CAP END"}
                                  << IrcConnectionState::authenticating
                                  << QStringList{"SASL authentication failed"};
    // The ACK comes without an LS before it, so no list of mechanisms is known and PLAIN is used.
    QTest::newRow("SASL aborted") << true << QStringList{"CAP * ACK :sasl", ":srv 906 n :Aborted"}
                                  << QStringList{"AUTHENTICATE PLAIN", "CAP END"}
                                  << IrcConnectionState::authenticating
                                  << QStringList{"SASL authentication failed"};
    QTest::newRow("NAK") << true << QStringList{"CAP * LS :sasl", "CAP * NAK :sasl"}
                         << QStringList{"CAP REQ :sasl", "CAP END"} << registering << QStringList{};
    // A NAK refuses the request as a whole and does not say which name was at fault. Each
    // capability is therefore asked for again alone, and CAP END waits until both are answered.
    QTest::newRow("NAK of several asks for each alone")
        << false
        << QStringList{"CAP * LS :sasl multi-prefix", "CAP * NAK :multi-prefix sasl",
                       "CAP * ACK :multi-prefix", "CAP * NAK :sasl"}
        << QStringList{"CAP REQ :multi-prefix sasl", "CAP REQ :multi-prefix", "CAP REQ :sasl",
                       "CAP END"}
        << registering << QStringList{};
    // sasl is accepted while multi-prefix is still open; the login begins once that is answered
    // too.
    QTest::newRow("NAK of several, SASL once all are answered")
        << true
        << QStringList{"CAP * LS :sasl multi-prefix", "CAP * NAK :multi-prefix sasl",
                       "CAP * ACK :sasl", "CAP * NAK :multi-prefix"}
        << QStringList{"CAP REQ :multi-prefix sasl", "CAP REQ :multi-prefix", "CAP REQ :sasl",
                       "AUTHENTICATE PLAIN"}
        << authenticating << QStringList{};
    QTest::newRow("AUTHENTICATE + without credentials is ignored")
        << false << QStringList{"AUTHENTICATE +"} << QStringList{} << registering << QStringList{};
    // With sasl withdrawn, the login under way is no longer waited for: CAP END goes out without a
    // 903 or 904.
    QTest::newRow("DEL then ACK of other cap")
        << true << QStringList{"CAP * ACK :sasl", "CAP * DEL :sasl", "CAP * ACK :-multi-prefix"}
        << QStringList{"AUTHENTICATE PLAIN", "CAP END"} << IrcConnectionState::authenticating
        << QStringList{};
    // The minus sign in an ACK means the capability is now off, which also ends the wait for the
    // login.
    QTest::newRow("ACK turning SASL off ends negotiation")
        << true << QStringList{"CAP * ACK :sasl", "CAP * ACK :-sasl"}
        << QStringList{"AUTHENTICATE PLAIN", "CAP END"} << IrcConnectionState::authenticating
        << QStringList{};
    const auto connected = IrcConnectionState::connected;
    // The opening shared by the rows about late offers: it leads through negotiation to a
    // registered connection.
    const QStringList registered = {"CAP * LS :multi-prefix", "CAP * ACK :multi-prefix",
                                    ":srv 001 n :Welcome"};
    // Negotiation was closed before 001, so a login afterwards sends no second CAP END. From the
    // new offer just the known names are requested, and vendor/x is passed over.
    QTest::newRow("SASL offered after registration logs in then")
        << true
        << registered +
            QStringList{"CAP * NEW :sasl=PLAIN away-notify vendor/x", "CAP * ACK :away-notify sasl",
                        "AUTHENTICATE +", ":srv 900 n n!u@h acct :You are now logged in",
                        ":srv 903 n :SASL authentication successful"}
        << QStringList{"CAP REQ :multi-prefix", "CAP END", "CAP REQ :away-notify sasl",
                       "AUTHENTICATE PLAIN", "AUTHENTICATE " + response}
        << connected << QStringList{};
    // The 900 line marked the user as logged in, so when sasl is offered again it is requested but
    // no new AUTHENTICATE follows its ACK.
    QTest::newRow("SASL offered again while logged in")
        << true
        << QStringList{"CAP * LS :sasl",
                       "CAP * ACK :sasl",
                       "AUTHENTICATE +",
                       ":srv 900 n n!u@h acct :You are now logged in",
                       ":srv 903 n :SASL authentication successful",
                       ":srv 001 n :Welcome",
                       "CAP * DEL :sasl",
                       "CAP * NEW :sasl",
                       "CAP * ACK :sasl"}
        << QStringList{"CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE " + response, "CAP END",
                       "CAP REQ :sasl"}
        << connected << QStringList{};
    // Two cases in one script: the offer of vendor/x brings no request at all, and sasl is
    // requested but leads to no login for lack of credentials.
    QTest::newRow("late offer without credentials or of nothing wanted")
        << false
        << registered + QStringList{"CAP * NEW :vendor/x", "CAP * NEW :sasl", "CAP * ACK :sasl"}
        << QStringList{"CAP REQ :multi-prefix", "CAP END", "CAP REQ :sasl"} << connected
        << QStringList{};
    QTest::newRow("late SASL refused sends no CAP END")
        << true
        << registered +
            QStringList{"CAP * NEW :sasl", "CAP * ACK :sasl", "AUTHENTICATE +",
                        ":srv 904 n :SASL authentication failed"}
        << QStringList{"CAP REQ :multi-prefix", "CAP END", "CAP REQ :sasl", "AUTHENTICATE PLAIN",
                       "AUTHENTICATE " + response}
        << connected << QStringList{"SASL authentication failed"};
    // SCRAM with the example of RFC 7677 (the connection's nonce is fixed to the RFC's).
    const auto auth = [](const QByteArray &message) -> QString {
        // Wraps a SCRAM message as an AUTHENTICATE line. Both directions have the same form, so it
        // serves for the server's lines and the client's.
        return "AUTHENTICATE " + QString::fromLatin1(message.toBase64());
    };
    // Must equal the nonce that capabilityNegotiation sets on the connection, or the first message
    // and each value computed from it would differ.
    const QByteArray nonce = "rOprNGfwEbeRWgbNEkqO";
    const QString clientFirst = auth("n,,n=user,r=" + nonce);
    const QByteArray serverFirst =
        "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
    const QString clientFinal = auth("c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
    const QString serverFinal = auth("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
    // The server lists PLAIN first, yet SCRAM-SHA-256 must be chosen, since it does not send the
    // password itself. This list and the next open the SCRAM rows that follow.
    const QStringList scramOffered = {"CAP * LS :sasl=PLAIN,EXTERNAL,SCRAM-SHA-256",
                                      "CAP * ACK :sasl", "AUTHENTICATE +"};
    const QStringList scramStarted = {"CAP REQ :sasl", "AUTHENTICATE SCRAM-SHA-256", clientFirst};
    // The server's last message needs an answer as well: "AUTHENTICATE +" goes out once its
    // signature has been checked, and the 903 then ends the login.
    QTest::newRow("SCRAM chosen when offered, the server's signature checked")
        << true
        << scramOffered +
            QStringList{auth(serverFirst), serverFinal,
                        ":srv 903 n :SASL authentication successful"}
        << scramStarted + QStringList{clientFinal, "AUTHENTICATE +", "CAP END"} << authenticating
        << QStringList{};
    // The client aborts with "*" and sends CAP END when the 906 confirms it. The error list has
    // one entry: the 906 must not add a second, vaguer error to the one that gives the reason.
    QTest::newRow("SCRAM with a wrong server signature is aborted")
        << true
        << scramOffered +
            QStringList{auth(serverFirst), auth("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="),
                        ":srv 906 n :SASL authentication aborted"}
        << scramStarted + QStringList{clientFinal, "AUTHENTICATE *", "CAP END"} << authenticating
        << QStringList{"SASL authentication failed: the server's signature is wrong: it does not "
                       "know the password, or someone is in between"};
    // The client must turn the challenge down before it computes a proof, so its final message
    // does not appear among the expected lines. The 4096 rounds of the good rows are the lowest
    // count accepted.
    QTest::newRow("SCRAM with too few rounds is aborted")
        << true
        << scramOffered +
            QStringList{auth("r=" + nonce + "x,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1"),
                        ":srv 906 n :SASL authentication aborted"}
        << scramStarted + QStringList{"AUTHENTICATE *", "CAP END"} << authenticating
        << QStringList{"SASL authentication failed: the server asks for 1 rounds, outside 4096 "
                       "to 100000"};
    // The nonce here is a proper continuation of the client's and the round count is allowed, so
    // the absent salt alone causes the abort.
    QTest::newRow("SCRAM challenge without a salt is aborted")
        << true
        << scramOffered +
            QStringList{auth("r=" + nonce + "x,i=4096"), ":srv 906 n :SASL authentication aborted"}
        << scramStarted + QStringList{"AUTHENTICATE *", "CAP END"} << authenticating
        << QStringList{"SASL authentication failed: the server's challenge lacks its nonce, salt "
                       "or rounds"};
    QTest::newRow("challenge that is not Base64 is aborted")
        << true
        << scramOffered +
            QStringList{"AUTHENTICATE !!!!", ":srv 906 n :SASL authentication aborted"}
        << scramStarted + QStringList{"AUTHENTICATE *", "CAP END"} << authenticating
        << QStringList{"SASL authentication failed: the server's challenge is not Base64"};
    // A challenge of more than 400 bytes comes in pieces; the answer to it is computed here.
    const QByteArray longFirst = serverFirst + ",x=" + QByteArray(400, 'a');
    const QString longEncoded = QString::fromLatin1(longFirst.toBase64());
    QString longFinal;
    {
        // The answer comes from the same class the connection uses, so this row checks how the
        // pieces are joined. The computation is pinned by the rows with fixed messages. Should it
        // fail, the "?" gives a line that cannot match.
        ScramSha256 scram("user", "pencil", nonce);
        QString error;
        longFinal = auth(scram.clientFinalMessage(longFirst, &error).value_or("?"));
    }
    // A piece of exactly 400 characters means that more follows, and the shorter second piece ends
    // the challenge. Answering after the first piece would fail on half a message.
    QTest::newRow("SCRAM challenge in pieces of 400")
        << true
        << scramOffered +
            QStringList{"AUTHENTICATE " + longEncoded.left(400),
                        "AUTHENTICATE " + longEncoded.mid(400)}
        << scramStarted + QStringList{longFinal} << authenticating << QStringList{};
    // No AUTHENTICATE is sent at all, so the state stays registering. Registration goes on without
    // a login, and the error tells the user why.
    QTest::newRow("EXTERNAL only: no password is sent")
        << true << QStringList{"CAP * LS :sasl=EXTERNAL", "CAP * ACK :sasl"}
        << QStringList{"CAP REQ :sasl", "CAP END"} << registering
        << QStringList{"SASL authentication failed: the server offers only EXTERNAL, none of "
                       "which logs in with a password"};
    QTest::newRow("PLAIN when the list has no SCRAM")
        << true << QStringList{"CAP * LS :sasl=PLAIN,EXTERNAL", "CAP * ACK :sasl", "AUTHENTICATE +"}
        << QStringList{"CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE " + response}
        << authenticating << QStringList{};
    // 001 alone makes the connection connected, whatever came of the negotiation before it.
    QTest::newRow("001 completes registration")
        << false << QStringList{"CAP * LS :foo", ":srv 001 n :Welcome"} << QStringList{"CAP END"}
        << IrcConnectionState::connected << QStringList{};
}

void TestIrcConnection::capabilityNegotiation()
{
    QFETCH(bool, withSasl);
    QFETCH(QStringList, serverLines);
    QFETCH(QStringList, clientLines);

    IrcConnectionConfig config;
    // Without these two the config holds no login, which is what the rows with withSasl false
    // need.
    if (withSasl) {
        config.saslUsername = "user";
        config.saslPassword = "pencil";
    }
    auto c = _make(config);
    // A nonce is normally random; a fixed one makes the SCRAM messages predictable.
    c->setScramNonce("rOprNGfwEbeRWgbNEkqO");
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    // The lines go out without waiting for the client's answers, so the client has to take them
    // strictly in order to give the expected sequence.
    for (const QString &line : serverLines)
        _server->sendLine(line);
    _server->sendLine("PING :end");
    QVERIFY(_server->waitForLine("PONG :end"));
    clientLines << "PONG :end";
    // The whole list is compared, so a line too many fails just as a missing one does.
    QCOMPARE(_server->received(), clientLines);
    QTEST(c->state(), "finalState");
    // Lets errors that are still to be published arrive, including ones that are not expected.
    QTest::qWait(10);
    QStringList errorTexts;
    for (const auto &args : errors)
        errorTexts << args.at(0).toString();
    QTEST(errorTexts, "errors");
}

// A server that offers no SASL at all still hears no login, and the user learns why.
void TestIrcConnection::certificateInTheClearWithoutSasl()
{
    IrcConnectionConfig config;
    // There is no such file, yet the error has to be about TLS: in the clear, that is the reason
    // the certificate cannot be used.
    config.clientCertificatePath = QStringLiteral("/nonexistent/login.pem");
    auto c = _make(config);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    _server->sendLine("CAP * LS :multi-prefix");
    _server->sendLine("CAP * ACK :multi-prefix");
    _server->sendLine("PING :end");
    QVERIFY(_server->waitForLine("PONG :end"));
    // Giving up the login must not stop the rest: multi-prefix is still requested and negotiation
    // still ends.
    QCOMPARE(_server->received(), (QStringList{"CAP REQ :multi-prefix", "CAP END", "PONG :end"}));
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY2(errors.first().first().toString().contains(u"only over TLS"),
             qPrintable(errors.first().first().toString()));
}

void TestIrcConnection::stsOfferedInTheClear_data()
{
    QTest::addColumn<QStringList>("serverLines"); // %1: the port of the TLS listener
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QString>("logged");

    // The policy stands in a list line that announces another. The client must move on seeing it
    // and not wait for the end of the list, so no request goes out in the clear.
    QTest::newRow("a port moves the connection to TLS at once")
        << QStringList{"CAP * LS * :multi-prefix sts=duration=300,port=%1,preload",
                       "CAP * LS :sasl"}
        << true << "requires TLS";
    // The policy also counts on a connection that is already registered. The script has no ACK, so
    // no CAP END was due and the check for its absence holds in this row too.
    QTest::newRow("offered late") << QStringList{"CAP * LS :multi-prefix", ":srv 001 n :Welcome",
                                                 "CAP * NEW :sts=port=%1"}
                                  << true << "requires TLS";
    // In the clear, a policy without a port names no place to move to, so it is logged and the
    // connection carries on.
    QTest::newRow("without a port it is only a duration")
        << QStringList{"CAP * LS :sts=duration=300 multi-prefix"} << false << "without a port";
    QTest::newRow("a port out of range") << QStringList{"CAP * LS :sts=port=99999 multi-prefix"}
                                         << false << "\"99999\" is not one from 1 to 65535";
    QTest::newRow("a port that is no number")
        << QStringList{"CAP * LS :sts=port=tls multi-prefix"} << false << "\"tls\" is not one";
    // The port is good here, but one bad value makes the whole policy void and the connection
    // stays where it is.
    QTest::newRow("a bad duration spoils the policy")
        << QStringList{"CAP * LS :sts=port=%1,duration=soon multi-prefix"} << false
        << "\"soon\" is not a number of seconds";
    QTest::newRow("no value at all")
        << QStringList{"CAP * LS :sts multi-prefix"} << false << "without a port";
}

void TestIrcConnection::stsOfferedInTheClear()
{
    QFETCH(QStringList, serverLines);
    QFETCH(bool, moves);
    QFETCH(QString, logged);
    // Stands in for the TLS listener: the client's handshake arriving there is the move.
    ScriptedServer tls;
    QVERIFY(tls.listen());
    IrcConnectionConfig config;
    config.autoReconnect = false;
    auto c = _make(config);
    QSignalSpy policies(c.get(), &IrcConnection::stsPolicyReceived);
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    // The port is known once the second listener is up, so the rows carry %1 and the number is put
    // in here.
    for (const QString &line : serverLines)
        _server->sendLine(QString(line).replace("%1", QString::number(tls.port())));
    if (moves) {
        QVERIFY(tls.waitForClient());
        // The move changes the connection's own config, so that later attempts would use TLS and
        // the new port too.
        QVERIFY(c->config().useSsl);
        QCOMPARE(c->config().port, tls.port());
        // Nothing more was said in the clear: no request, no end of negotiation.
        QVERIFY2(_server->received().filter("CAP REQ :multi-prefix sasl").isEmpty(),
                 qPrintable(_server->received().join('\n')));
        QVERIFY(_server->received().filter("CAP END").isEmpty());
    } else {
        _server->sendLine("PING :end");
        QVERIFY(_server->waitForLine("PONG :end"));
        // A policy that is not followed must leave the rest of the offer intact: multi-prefix is
        // still requested.
        QCOMPARE(_server->received().first(), "CAP REQ :multi-prefix");
        QVERIFY(!c->config().useSsl);
        QCOMPARE(c->config().port, _server->port());
        QCOMPARE(tls.connectionCount(), 0);
    }
    QVERIFY2(!_log.filter(logged).isEmpty(), qPrintable(_log.join('\n')));
    // Seen in the clear, a policy is never one to keep.
    QTest::qWait(10);
    QCOMPARE(policies.size(), 0);
}

void TestIrcConnection::stsOfferedOverTls_data()
{
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QVariantList>("policy"); // duration, preload; empty: none published
    QTest::addColumn<QString>("logged");
    // Over TLS the port in the offer is ignored. The published policy names the port in use, so
    // port=1 must not show up in it.
    QTest::newRow("kept for its duration, on the port we are on")
        << "sts=duration=300,port=1,preload" << QVariantList{qint64(300), true} << "";
    // A duration of 0 is published like any other, since whoever keeps the policy has to learn
    // that it ends.
    QTest::newRow("duration 0 withdraws it")
        << "sts=duration=0" << QVariantList{qint64(0), false} << "";
    QTest::newRow("unknown keys are skipped")
        << "sts=duration=60,x-future=1" << QVariantList{qint64(60), false} << "";
    QTest::newRow("without a duration there is nothing to keep")
        << "sts=port=6697" << QVariantList{} << "over TLS without a duration";
    QTest::newRow("a duration that is no number")
        << "sts=duration=1y" << QVariantList{} << "\"1y\" is not a number of seconds";
    QTest::newRow("a negative duration")
        << "sts=duration=-5" << QVariantList{} << "\"-5\" is not a number of seconds";
    // An empty offer leaves plain multi-prefix in the list, which shows that TLS alone publishes
    // no policy.
    QTest::newRow("no policy offered") << "" << QVariantList{} << "";
}

void TestIrcConnection::stsOfferedOverTls()
{
    QFETCH(QString, offer);
    QFETCH(QVariantList, policy);
    QFETCH(QString, logged);
    // Making certificates is needed once; later rows reuse the directory and the trust set up
    // here. Trust must be in place before the connection starts its handshake.
    if (!_certificates) {
        _certificates = std::make_unique<QTemporaryDir>();
        QString error;
        QVERIFY2(TestCertificates::make(_certificates->path(), &error), qPrintable(error));
        // Test code only: the test CA joins the trusted roots of this process.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(QSslCertificate::fromPath(_certificates->filePath("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    // Takes the place of the plain server from init. This has to come before _make, which reads
    // the port.
    _server = std::make_unique<ScriptedServer>();
    QVERIFY(_server->listenTls(TestCertificates::serverConfiguration(_certificates->path())));
    IrcConnectionConfig config;
    config.useSsl = true;
    config.autoReconnect = false;
    auto c = _make(config);
    QSignalSpy policies(c.get(), &IrcConnection::stsPolicyReceived);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    _server->sendLine("CAP * LS :multi-prefix " + offer);
    _server->sendLine("PING :end");
    QVERIFY(_server->waitForLine("PONG :end"));
    // Over TLS the negotiation goes on as ever.
    QCOMPARE(_server->received().first(), "CAP REQ :multi-prefix");
    QCOMPARE(c->config().port, _server->port());
    QTest::qWait(10);
    QCOMPARE(errors.size(), 0);
    if (policy.isEmpty()) {
        QCOMPARE(policies.size(), 0);
    } else {
        QCOMPARE(policies.size(), 1);
        // The signal carries host, port, duration and preload; the row holds the last two.
        QCOMPARE(policies.first(), QVariantList({"127.0.0.1", int(_server->port())}) + policy);
    }
    if (!logged.isEmpty())
        QVERIFY2(!_log.filter(logged).isEmpty(), qPrintable(_log.join('\n')));
}

void TestIrcConnection::nickInUseTwice()
{
    auto c = _make();
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    // Each refusal adds an underscore to the nick tried last: n, then n_, then n__. The count must
    // go on from the last attempt, or the second refusal would ask for n_ again.
    _server->sendLine(":srv 433 * n :Nickname is already in use");
    _server->sendLine(":srv 433 * n_ :Nickname is already in use");
    _server->sendLine("PING :end");
    QVERIFY(_server->waitForLine("PONG :end"));
    QCOMPARE(_server->received(), (QStringList{"NICK n_", "NICK n__", "PONG :end"}));
    // currentNick already gives the nick being tried, before the server has confirmed it.
    QCOMPARE(c->currentNick(), "n__");
}

void TestIrcConnection::ownNickFollowsEachRegistration()
{
    IrcConnectionConfig config;
    config.autoReconnect = true;
    auto c = _make(config);
    QVERIFY(_connectAndRegister(*c));
    _server->sendLine(":srv 433 * n :in use");
    QVERIFY(_server->waitForLine("NICK n_"));
    _server->sendLine(":srv 001 n_ :Welcome");
    QTRY_COMPARE(c->state(), IrcConnectionState::connected);
    QCOMPARE(c->currentNick(), "n_");

    // The configured nick is free again after the drop: the server registers it.
    _server->clearReceived();
    // The received lines were cleared first, so the USER line waited for below can only come from
    // the new registration.
    _server->closeClient();
    QVERIFY(_server->waitForClient(3000));
    QVERIFY(_server->waitForLine("USER n 0 * :n"));
    _server->sendLine(":srv 001 n :Welcome");
    QTRY_COMPARE(c->state(), IrcConnectionState::connected);
    // The n_ of the first session must not stick; each registration starts from the configured
    // nick.
    QCOMPARE(c->currentNick(), "n");

    // A server may register another nick than the one asked for (cut to its length, say).
    _server->closeClient();
    QVERIFY(_server->waitForClient(3000));
    _server->sendLine(":srv 001 shortn :Welcome");
    // The first parameter of 001 is the nick the server has given, and it wins over the configured
    // one.
    QTRY_COMPARE(c->currentNick(), "shortn");
}

void TestIrcConnection::listenersSeeStateAfterWholeRead()
{
    auto c = _make();
    QVERIFY(_connectAndRegister(*c));
    QStringList seen;
    // The getters are read while the message is delivered, since what they say at that moment is
    // what counts.
    connect(c.get(), &IrcConnection::messages, this, [&](const IrcMessage &m) {
        seen << m.command() + u' ' + c->currentNick() + u' ' + ircConnectionStateName(c->state());
    });
    // One read: the listener must see the state left by the whole read.
    _server->write(":srv 001 n :Welcome\r\n:N!u@h NICK other\r\n");
    QTRY_COMPARE(seen.size(), 2);
    // Both entries say "other": when 001 is delivered, the NICK from the same read has already
    // been applied. Delivering each message as it is parsed would give "001 n connected" first.
    QCOMPARE(seen, (QStringList{"001 other connected", "NICK other connected"}));
}

void TestIrcConnection::keepAliveTimeoutReconnects()
{
    auto c = _make();
    // The interval is short so that the PING comes soon; the test never answers it.
    c->setKeepAliveInterval(150);
    c->setPingTimeout(0); // declared dead once a whole second has passed unanswered
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QSignalSpy states(c.get(), &IrcConnection::states);
    QVERIFY(_connectAndRegister(*c));
    // The keep-alive PING carries the host as its text.
    QVERIFY(_server->waitForLine("PING :127.0.0.1", 2000));
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 5000);
    QCOMPARE(errors.first().at(0).toString(), "Ping timeout");
    // The stream still looks open, so the client says goodbye before it closes.
    QVERIFY(_server->waitForLine("QUIT :Parlo"));
    // The disconnect ends in disconnected while the reconnect timer is still pending.
    QVERIFY(_server->waitForClient(3000));
    QVERIFY(_server->waitForLine("CAP LS 302"));
    QList<IrcConnectionState> seen;
    for (const auto &args : states)
        seen << args.at(0).value<IrcConnectionState>();
    // The old connection's close runs while the retry is being planned and must not wipe out the
    // reconnecting state.
    QVERIFY(seen.contains(IrcConnectionState::reconnecting));
    QCOMPARE(c->currentNick(), "n");
    c->disconnect();
}

void TestIrcConnection::answeredKeepAliveStaysUp()
{
    auto c = _make();
    c->setKeepAliveInterval(100);
    c->setPingTimeout(0);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    // Answers each PING with its own text; "PING :" is 6 characters, so mid(6) is what follows the
    // colon.
    connect(_server.get(), &ScriptedServer::lineReceived, this, [this](const QString &line) {
        if (line.startsWith("PING :"))
            _server->sendLine(":srv PONG srv :" + line.mid(6));
    });
    QVERIFY(_connectAndRegister(*c));
    // Longer than the whole second after which an unanswered PING counts as a lost connection.
    // There is room for about fifteen PINGs at 100 ms, and asking for five leaves slack for a slow
    // machine.
    QTest::qWait(1600);
    QVERIFY(_server->received().filter("PING :").size() >= 5);
    QCOMPARE(errors.size(), 0);
    // A drop followed by a quick reconnect would show up here as a second connection.
    QCOMPARE(_server->connectionCount(), 1);
}

void TestIrcConnection::serverCloseReconnectsAndDisconnectCancels()
{
    IrcConnectionConfig config;
    config.autoReconnect = true;
    auto c = _make(config);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QVERIFY(_connectAndRegister(*c));
    // Moves the client to n_ first, so that its return to n after the reconnect can be seen.
    _server->sendLine(":srv 433 * n :in use");
    QVERIFY(_server->waitForLine("NICK n_"));

    _server->clearReceived();
    _server->closeClient();
    QTRY_COMPARE(c->state(), IrcConnectionState::reconnecting);
    QVERIFY(_server->waitForClient(3000));
    QVERIFY(_server->waitForLine("USER n 0 * :n"));
    QCOMPARE(_server->received().first(), "CAP LS 302");
    QVERIFY(_server->received().contains("NICK n")); // the configured nick, at every registration
    QCOMPARE(c->currentNick(), "n");
    QCOMPARE(errors.first().at(0).toString(), "Connection closed");

    // Close again, then cancel the pending attempt.
    _server->closeClient();
    QTRY_COMPARE(c->state(), IrcConnectionState::reconnecting);
    c->disconnect();
    // Checked without a wait: with just a timer pending, disconnect must set the state before it
    // returns.
    QCOMPARE(c->state(), IrcConnectionState::disconnected);
    // Three times the reconnect delay, so an attempt that was not cancelled would have arrived.
    QTest::qWait(600);
    // The first connection and the one reconnect; nothing came after the cancel.
    QCOMPARE(_server->connectionCount(), 2);
    QCOMPARE(c->state(), IrcConnectionState::disconnected);
}

void TestIrcConnection::serverCloseWithoutReconnect()
{
    IrcConnectionConfig config;
    config.autoReconnect = false;
    auto c = _make(config);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    _server->closeClient();
    QTRY_COMPARE(c->state(), IrcConnectionState::disconnected);
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(), "Connection closed");
    // Twice the reconnect delay, enough for an unwanted attempt to show.
    QTest::qWait(400);
    QCOMPARE(_server->connectionCount(), 1);
    QVERIFY(_server->received().isEmpty()); // no QUIT on a closed stream
}

void TestIrcConnection::refusedConnection_data()
{
    QTest::addColumn<bool>("autoReconnect");
    QTest::newRow("without auto-reconnect") << false;
    QTest::newRow("with auto-reconnect") << true;
}

void TestIrcConnection::refusedConnection()
{
    QFETCH(bool, autoReconnect);
    IrcConnectionConfig config;
    config.autoReconnect = autoReconnect;
    auto c = _make(config);
    // _make has read the port by now; with the listener gone, the system refuses connections to
    // it.
    _server->stopListening();
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    c->connect();
    QTRY_VERIFY(!errors.isEmpty());
    QVERIFY(errors.first().at(0).toString().startsWith("Connection failed: "));
    // Some reason from the system must follow the fixed words.
    QVERIFY(errors.first().at(0).toString().size() > QString("Connection failed: ").size());

    if (!autoReconnect) {
        QTRY_COMPARE(c->state(), IrcConnectionState::disconnected);
        QTest::qWait(500);
        QCOMPARE(errors.size(), 1); // no further attempt
        // The connection keeps the port it was made with, so the server has to come back on that
        // same one. This shows that a refused attempt leaves the object usable.
        QVERIFY(_server->listen());
        c->connect();
        QVERIFY(_server->waitForClient());
        QVERIFY(_server->waitForLine("CAP LS 302"));
    } else {
        // No wait is needed here: when the error is published, the state already tells of the
        // retry.
        QCOMPARE(c->state(), IrcConnectionState::reconnecting);
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 3, 5000); // retried every delay
        QVERIFY(_server->listen());
        QVERIFY(_server->waitForClient(3000));
        QVERIFY(_server->waitForLine("CAP LS 302"));
        QCOMPARE(c->state(), IrcConnectionState::registering);
    }
    // Ends the session and its timers before the server goes away.
    c->disconnect();
}

void TestIrcConnection::handshakeTimeout()
{
    IrcConnectionConfig config;
    config.useSsl = true; // the scripted server never answers the TLS hello
    config.autoReconnect = false;
    auto c = _make(config);
    // Overrides the 2000 ms from _make, so the attempt ends soon. The limit has to cover the TLS
    // handshake as well, since the TCP connection itself succeeds.
    c->setConnectTimeout(300);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QSignalSpy states(c.get(), &IrcConnection::states);
    c->connect();
    // The published state follows the error that ended the attempt; the getter changes
    // before either is published.
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() &&
                                 states.last().at(0).value<IrcConnectionState>() ==
                                     IrcConnectionState::disconnected,
                             3000);
    QCOMPARE(c->state(), IrcConnectionState::disconnected);
    // The timeout and the closing of the socket belong to one failure and must give one error.
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().at(0).toString().startsWith("Connection failed: "));
}

void TestIrcConnection::sendRefusesLineBreaks_data()
{
    QTest::addColumn<QString>("line");
    // Sent as the middle line of a batch: none of the batch goes.
    QTest::addColumn<bool>("inBatch");
    // Sent as it is, this text would reach the server as two commands, the second one a QUIT.
    QTest::newRow("CR LF") << "PRIVMSG #a :hi\r\nQUIT :injected" << false;
    QTest::newRow("LF") << "PRIVMSG #a :hi\nQUIT" << false;
    QTest::newRow("CR") << "PRIVMSG #a :hi\rQUIT" << false;
    // Built from parts because a NUL inside a plain literal would end the string there.
    QTest::newRow("NUL") << QString("PRIVMSG #a :hi") + QChar(0) + "x" << false;
    QTest::newRow("LF in a batch") << "@batch=b PRIVMSG #a :hi\nQUIT" << true;
}

void TestIrcConnection::sendRefusesLineBreaks()
{
    QFETCH(QString, line);
    QFETCH(bool, inBatch);
    auto c = _make();
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    _log.clear();
    // The bad line sits between a good opening and a good end. The batch must be checked as a
    // whole before its first line goes, or the server would be left with an open batch.
    const IrcConnection::SendOutcome outcome = inBatch
        ? c->sendBatch({"BATCH +b draft/multiline #a", line, "BATCH -b"}, "k")
        : c->send(line);
    QCOMPARE(outcome, IrcConnection::SendOutcome::dropped);
    // Shows that the connection is still usable, and its arrival marks the point up to which the
    // received list is complete.
    c->send("PRIVMSG #a :fine");
    QVERIFY(_server->waitForLine("PRIVMSG #a :fine"));
    QCOMPARE(_server->received(), QStringList{"PRIVMSG #a :fine"});
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY(errors.first().at(0).toString().startsWith("Failed to send: "));
    // The log was cleared after registration, so the good line is the one entry; a refused line is
    // not logged as sent.
    QCOMPARE(_log.filter(">>> ").size(), 1);
}

void TestIrcConnection::sendWhileDisconnectedDoesNothing()
{
    auto c = _make();
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    c->send("PRIVMSG #a :x");
    // Even a line that would be refused gives no error here, because there is no connection to
    // send it on.
    c->send("PRIVMSG #a :x\r\n");
    QTest::qWait(20);
    QCOMPARE(errors.size(), 0);
    QVERIFY(_log.isEmpty());
}

void TestIrcConnection::connectWhileConnectedDoesNothing()
{
    auto c = _make();
    QVERIFY(_connectAndRegister(*c));
    _server->sendLine(":srv 001 n :Welcome");
    QTRY_COMPARE(c->state(), IrcConnectionState::connected);
    c->connect();
    // Time for a second connection to reach the server, if connect had opened one.
    QTest::qWait(200);
    QCOMPARE(_server->connectionCount(), 1);
    QCOMPARE(c->state(), IrcConnectionState::connected);
}

void TestIrcConnection::secretsMaskedInLog()
{
    IrcConnectionConfig config;
    config.password = "server-secret";
    config.saslUsername = "acct";
    config.saslPassword = "sasl-secret";
    auto c = _make(config);
    QVERIFY(_connectAndRegister(*c));
    // These two lines make the client send its SASL response, so the log has a chance to show it.
    _server->sendLine("CAP * ACK :sasl");
    _server->sendLine("AUTHENTICATE +");
    // The lines from here on vary the service, the case of the letters, message tags and the
    // command itself, as a password can travel in each of these forms.
    c->send("PRIVMSG NickServ :IDENTIFY acct nick-secret");
    c->send("privmsg nickserv :identify nick-secret2");
    c->send("PRIVMSG NickServ :REGISTER nick-secret3 me@example.org");
    c->send("PRIVMSG OperServ :identify nick-secret4");
    c->send("@label=p1 PRIVMSG NickServ :IDENTIFY nick-secret5");
    c->send("REGISTER acct * :nick-secret6");
    c->send("VERIFY acct nick-secret7");
    c->send("OPER admin nick-secret8");
    c->send("NS IDENTIFY acct nick-secret9");
    // Lines arrive in the order they were sent, so once the last is there the others have been
    // written and logged as well.
    QVERIFY(_server->waitForLine("NS IDENTIFY acct nick-secret9"));
    const QString response = SaslHandler("acct", "sasl-secret").getPlainResponse();
    // Masking concerns the log alone: the server must get the real response.
    QVERIFY(_server->received().contains("AUTHENTICATE " + response));
    const QString all = _log.join('\n');
    // "nick-secret" is the start of each numbered secret, so one search covers them all.
    for (const QString &secret :
         {QString("server-secret"), QString("sasl-secret"), QString("nick-secret"), response})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
    QVERIFY(_log.contains(">>> PASS ****"));
    QVERIFY(_log.contains(">>> AUTHENTICATE PLAIN"));
    QVERIFY(_log.contains(">>> AUTHENTICATE ****"));
    QVERIFY(_log.contains(">>> PRIVMSG NickServ :IDENTIFY ****"));
    QVERIFY(_log.contains(">>> PRIVMSG NickServ :REGISTER ****"));
    // The line was sent with "identify" in small letters; the mask writes the command in capitals.
    QVERIFY(_log.contains(">>> PRIVMSG OperServ :IDENTIFY ****"));
    QVERIFY(_log.contains(">>> @label=p1 PRIVMSG NickServ :IDENTIFY ****"));
    QVERIFY(_log.contains(">>> REGISTER ****"));
    QVERIFY(_log.contains(">>> VERIFY ****"));
    // The name after OPER stays readable, while REGISTER and VERIFY are masked right after the
    // command.
    QVERIFY(_log.contains(">>> OPER admin ****"));
    QVERIFY(_log.contains(">>> NS IDENTIFY ****"));
    QVERIFY(_log.contains(">>> NICK n"));
}

void TestIrcConnection::linesThatSkipTheQueue_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("skips");

    QTest::newRow("PONG") << true << "PONG :x" << true;
    QTest::newRow("pong in lower case") << true << "pong :x" << true;
    QTest::newRow("keep-alive PING") << true << "PING :irc.test" << true;
    QTest::newRow("QUIT") << true << "QUIT :bye" << true;
    QTest::newRow("CAP") << true << "CAP REQ :sasl" << true;
    QTest::newRow("AUTHENTICATE") << true << "AUTHENTICATE PLAIN" << true;
    // Tags and source are passed over to find the command, so a typed line is judged by the same
    // word as one the client builds.
    QTest::newRow("PONG typed with tags and a source") << true << "@a=b :me PONG :x" << true;
    // NICK, USER and PASS skip the queue while registering, as the connection cannot get on
    // without them. Once registered, NICK waits its turn like other lines.
    QTest::newRow("NICK while registering") << false << "NICK n_" << true;
    QTest::newRow("USER while registering") << false << "USER n 0 * :n" << true;
    QTest::newRow("PASS while registering") << false << "PASS pw" << true;
    QTest::newRow("NICK once registered") << true << "NICK other" << false;
    QTest::newRow("PRIVMSG") << true << "PRIVMSG #c :hi" << false;
    QTest::newRow("PRIVMSG while registering") << false << "PRIVMSG #c :hi" << false;
    QTest::newRow("NOTICE") << true << "NOTICE bob :\x01VERSION Parlo\x01" << false;
    QTest::newRow("JOIN") << true << "JOIN #c" << false;
    // The command is compared as a whole word, not by its beginning.
    QTest::newRow("a word that only starts like PONG") << true << "PONGS x" << false;
}

void TestIrcConnection::linesThatSkipTheQueue()
{
    QFETCH(bool, registered);
    QFETCH(QString, line);
    QFETCH(bool, skips);
    auto c = _make();
    // One token, and ten minutes until the next, so nothing leaves the queue by itself during the
    // test.
    c->setSendBurst(1);
    c->setSendInterval(600'000);
    QVERIFY(_connectAndRegister(*c));
    if (registered) {
        _server->sendLine(":srv 001 n :Welcome");
        QTRY_COMPARE(c->state(), IrcConnectionState::connected);
    }
    // This is still written at once, which shows that the registration lines used up no token.
    QCOMPARE(c->send("PRIVMSG #c :takes the only token"), IrcConnection::SendOutcome::written);
    QCOMPARE(c->send(line),
             skips ? IrcConnection::SendOutcome::written : IrcConnection::SendOutcome::queued);
    QCOMPARE(c->queuedLines(), skips ? 0 : 1);
    // A queued line waits; one that skips the queue is on the wire, after the first.
    c->send("PONG :marker");
    QVERIFY(_server->waitForLine("PONG :marker"));
    // Leaves out the registration lines, which come before the first message.
    const QStringList after =
        _server->received().mid(_server->received().indexOf("PRIVMSG #c :takes the only token"));
    QCOMPARE(after,
             skips ? QStringList({"PRIVMSG #c :takes the only token", line, "PONG :marker"})
                   : QStringList({"PRIVMSG #c :takes the only token", "PONG :marker"}));
}

void TestIrcConnection::queuedLinesGoInOrderAtTheirPace()
{
    auto c = _make();
    // Two tokens for five lines: two go at once and three wait, as no new token comes at this
    // interval.
    c->setSendBurst(2);
    c->setSendInterval(600'000);
    QSignalSpy written(c.get(), &IrcConnection::lineWritten);
    QVERIFY(_connectAndRegister(*c));
    _server->sendLine(":srv 001 n :Welcome");
    QTRY_COMPARE(c->state(), IrcConnectionState::connected);
    _server->clearReceived();
    QList<IrcConnection::SendOutcome> outcomes;
    for (int i = 1; i <= 5; ++i)
        outcomes << c->send(QString("PRIVMSG #c :line %1").arg(i), QString("k%1").arg(i));
    using O = IrcConnection::SendOutcome;
    QCOMPARE(outcomes, (QList<O>{O::written, O::written, O::queued, O::queued, O::queued}));
    QCOMPARE(c->queuedLines(), 3);

    // The server's PING is answered at once, ahead of the waiting lines.
    _server->sendLine("PING :now");
    QVERIFY(_server->waitForLine("PONG :now"));
    QCOMPARE(_server->received(),
             (QStringList{"PRIVMSG #c :line 1", "PRIVMSG #c :line 2", "PONG :now"}));
    // send already reported the first two as written, so the signal is kept for lines that had to
    // wait.
    QCOMPARE(written.size(), 0);
    QVERIFY(_log.filter("line 3").isEmpty()); // logged when written, not when queued

    // The new pace must apply to lines already waiting and not just to later ones.
    c->setSendInterval(20);
    QVERIFY(_server->waitForLine("PRIVMSG #c :line 5"));
    // Skips the two lines sent at once and the PONG.
    QCOMPARE(_server->received().mid(3),
             (QStringList{"PRIVMSG #c :line 3", "PRIVMSG #c :line 4", "PRIVMSG #c :line 5"}));
    QStringList keys;
    for (const auto &args : written)
        keys << args.at(0).toString();
    QCOMPARE(keys, (QStringList{"k3", "k4", "k5"}));
    QCOMPARE(c->queuedLines(), 0);
    // Each of the five lines is logged once, whether it waited or not.
    QCOMPARE(_log.filter(">>> PRIVMSG").size(), 5);
}

void TestIrcConnection::queueDroppedWhenTheConnectionGoes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("autoReconnect");
    QTest::addColumn<IrcConnectionState>("endState");
    QTest::newRow("disconnect") << "disconnect" << false << IrcConnectionState::disconnected;
    QTest::newRow("closed by the server")
        << "server closes" << false << IrcConnectionState::disconnected;
    QTest::newRow("lost, reconnecting")
        << "server closes" << true << IrcConnectionState::reconnecting;
}

void TestIrcConnection::queueDroppedWhenTheConnectionGoes()
{
    QFETCH(QString, how);
    QFETCH(bool, autoReconnect);
    QFETCH(IrcConnectionState, endState);
    IrcConnectionConfig config;
    config.autoReconnect = autoReconnect;
    auto c = _make(config);
    // Ten minutes keep the connection in the reconnecting state for the checks below.
    c->setReconnectDelay(600'000);
    c->setSendBurst(1);
    c->setSendInterval(600'000);
    QSignalSpy dropped(c.get(), &IrcConnection::linesDropped);
    QVERIFY(_connectAndRegister(*c));
    _server->sendLine(":srv 001 n :Welcome");
    QTRY_COMPARE(c->state(), IrcConnectionState::connected);
    _server->clearReceived();
    // Takes the one token; the three lines after it have to wait.
    c->send("PRIVMSG #c :one", "k1");
    c->send("PRIVMSG #c :two", "k2");
    // Queued without a key, so it counts among the 3 lines in the log but does not appear in the
    // list of dropped keys.
    c->send("JOIN #d");
    c->send("PRIVMSG bob :three", "k3");
    QCOMPARE(c->queuedLines(), 3);

    if (how == "disconnect") {
        // disconnect is a coroutine, and waitFor runs the event loop until it has finished. QUIT
        // overtakes the waiting lines, which are then dropped and not sent ahead of it.
        QCoro::waitFor(c->disconnect());
        QVERIFY(_server->waitForLine("QUIT :Parlo"));
        QCOMPARE(_server->received(), (QStringList{"PRIVMSG #c :one", "QUIT :Parlo"}));
    } else {
        _server->closeClient();
    }
    QTRY_COMPARE(c->state(), endState);
    QCOMPARE(dropped.size(), 1);
    // k1 is absent because its line was written before the connection went.
    QCOMPARE(dropped.first().at(0).toStringList(), (QStringList{"k2", "k3"}));
    QCOMPARE(c->queuedLines(), 0);
    QCOMPARE(_log.filter("Not sent, the connection closed: 3 queued lines").size(), 1);
    // Nothing is written for a connection that is gone, and the caller is told so.
    QCOMPARE(c->send("PRIVMSG #c :late", "k4"), IrcConnection::SendOutcome::dropped);
    // Gives a line that was wrongly kept the time to reach the server.
    QTest::qWait(50);
    QVERIFY(!_server->received().contains("PRIVMSG #c :two"));
    QVERIFY(!_server->received().contains("PRIVMSG #c :late"));
}

void TestIrcConnection::capValues_data()
{
    QTest::addColumn<QStringList>("serverLines");
    // The value of draft/multiline; "none" when it is not offered.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("requested");
    QTest::newRow("asked for with batch, its value kept")
        << QStringList{"CAP * LS :draft/multiline=max-bytes=4096,max-lines=24 batch"}
        << "max-bytes=4096,max-lines=24" << QStringList{"CAP REQ :batch draft/multiline"};
    QTest::newRow("offered without a value") << QStringList{"CAP * LS :draft/multiline"} << ""
                                             << QStringList{"CAP REQ :draft/multiline"};
    // The name is compared in full up to the "=", so a capability that merely starts the same is
    // neither requested nor given a value.
    QTest::newRow("a longer name is not it")
        << QStringList{"CAP * LS :draft/multilinex=max-bytes=1"} << "none"
        << QStringList{"CAP END"};
    // The withdrawal clears the old value, and the new offer brings its own and is requested
    // again. As this comes after registration, no second CAP END follows.
    QTest::newRow("withdrawn, then offered with another value")
        << QStringList{"CAP * LS :draft/multiline=max-bytes=4096", "CAP * ACK :draft/multiline",
                       ":srv 001 n :Welcome", "CAP * DEL :draft/multiline",
                       "CAP * NEW :draft/multiline=max-bytes=512"}
        << "max-bytes=512"
        << QStringList{"CAP REQ :draft/multiline", "CAP END", "CAP REQ :draft/multiline"};
    QTest::newRow("withdrawn") << QStringList{"CAP * LS :draft/multiline=max-bytes=4096",
                                              "CAP * ACK :draft/multiline",
                                              "CAP * DEL :draft/multiline"}
                               << "none" << QStringList{"CAP REQ :draft/multiline", "CAP END"};
}

void TestIrcConnection::capValues()
{
    QFETCH(QStringList, serverLines);
    QFETCH(QString, value);
    auto c = _make();
    QVERIFY(_connectAndRegister(*c));
    _server->clearReceived();
    for (const QString &line : serverLines)
        _server->sendLine(line);
    _server->sendLine("PING :end");
    QVERIFY(_server->waitForLine("PONG :end"));
    QStringList requested = _server->received();
    // The last line is the PONG of the marker and not part of the negotiation.
    requested.removeLast();
    QTEST(requested, "requested");
    const std::optional<QString> offered = c->capValue("draft/multiline");
    // An offer without a value gives an empty string and no offer gives nullopt; "none" keeps the
    // two apart in the table.
    QCOMPARE(offered.value_or("none"), value);
}

void TestIrcConnection::batchGoesAsOneQueuedEntry()
{
    auto c = _make();
    c->setSendBurst(1);
    c->setSendInterval(600'000);
    QSignalSpy written(c.get(), &IrcConnection::lineWritten);
    QVERIFY(_connectAndRegister(*c));
    _server->sendLine(":srv 001 n :Welcome");
    QTRY_COMPARE(c->state(), IrcConnectionState::connected);
    _server->clearReceived();
    using O = IrcConnection::SendOutcome;
    // Uses up the one token, so the batch has to wait.
    QCOMPARE(c->send("PRIVMSG #c :first", "k1"), O::written);
    const QStringList batch = {"BATCH +b draft/multiline #c", "@batch=b PRIVMSG #c :one",
                               "@batch=b PRIVMSG #c :two", "BATCH -b"};
    QCOMPARE(c->sendBatch(batch, "k2"), O::queued);
    QCOMPARE(c->send("PRIVMSG #c :after", "k3"), O::queued);
    // The batch counts as one entry although it has four lines.
    QCOMPARE(c->queuedLines(), 2);

    c->setSendInterval(20);
    QVERIFY(_server->waitForLine("PRIVMSG #c :after"));
    // The batch lines arrive in one run, with nothing between them and the later message behind
    // them.
    QCOMPARE(_server->received(),
             QStringList{"PRIVMSG #c :first"} + batch + QStringList{"PRIVMSG #c :after"});
    QStringList keys;
    for (const auto &args : written)
        keys << args.at(0).toString();
    // The batch reports its key once, after which the single line reports its own.
    QCOMPARE(keys, (QStringList{"k2", "k3"}));
    // Each line of the batch is logged as it went.
    QCOMPARE(_log.filter(">>> @batch=b PRIVMSG").size(), 2);
}

// Runs without a GUI, but with an application object whose event loop the sockets and timers need.
QTEST_GUILESS_MAIN(TestIrcConnection)
#include "tst_irc_connection.moc"
