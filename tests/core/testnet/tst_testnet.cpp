// The loopback IRC test network is up and works as tests/support/testnet.h says:
// plain and TLS listeners, the mismatch host, services with accounts, an operator.

#include "raw_irc_client.h"
#include "testnet.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QtTest>
#include <memory>

namespace {

// Random suffix of at most six hex digits, so that nicks and channels of separate runs hardly ever
// clash on the network.
QString uniqueName(const char *prefix)
{
    return QLatin1String(prefix) +
        QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

struct Handshake
{
    bool encrypted = false;
    QList<QSslError> errors;
};

// Makes one TLS attempt and reports how it went. Without a config the socket takes the default TLS
// configuration. Nothing ignores the errors, so any verification error leaves encrypted false, and
// the slot keeps the errors for the caller.
Handshake tlsHandshake(const QString &host, quint16 port,
                       const std::optional<QSslConfiguration> &config = std::nullopt)
{
    QSslSocket socket;
    if (config)
        socket.setSslConfiguration(*config);
    Handshake result;
    QObject::connect(&socket, &QSslSocket::sslErrors,
                     [&result](const QList<QSslError> &errors) { result.errors = errors; });
    socket.connectToHostEncrypted(host, port);
    result.encrypted = socket.waitForEncrypted(5000);
    socket.abort();
    return result;
}

bool hasError(const QList<QSslError> &errors, QSslError::SslError kind)
{
    for (const QSslError &e : errors) {
        if (e.error() == kind)
            return true;
    }
    return false;
}

} // namespace

class TestTestNet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void describesTheNetwork();
    void secondUserSeesJoinAndMessages();
    void tlsVerifiesWithTheTestCa_data();
    void tlsVerifiesWithTheTestCa();
    void tlsFailsWithSystemRootsOnly();
    void mismatchHostFailsOnlyTheHostNameCheck();
    void nickServIdentify();
    void saslPlain_data();
    void saslPlain();
    void operCanKill();
    void waitsAreBoundedAndOrdered();

private:
    TestNet _net;
    // Registered in parallel once (a registration takes about a second).
    RawIrcClient _alice, _bob, _identify, _oper, _victim;
};

void TestTestNet::initTestCase()
{
    QString error;
    const std::optional<TestNet> net = TestNet::load(&error);
    QVERIFY2(net, qPrintable(error));
    _net = *net;
    // The handshakes that pass no configuration count on this, so it has to come before the TLS
    // tests.
    TestNet::trustTestCa(_net);

    const QList<RawIrcClient *> clients = {&_alice, &_bob, &_identify, &_oper, &_victim};
    // Two loops, not one: each registration is under way before the first wait, so the waits
    // overlap.
    for (RawIrcClient *c : clients)
        c->beginRegister(_net, uniqueName("tn"));
    for (RawIrcClient *c : clients)
        QVERIFY2(c->waitForRegistered(5000), qPrintable(c->lines().join(QLatin1Char('\n'))));
}

void TestTestNet::describesTheNetwork()
{
    QCOMPARE(_net.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(_net.mismatchHost, QStringLiteral("127.0.0.2"));
    QVERIFY(_net.plainPort != 0);
    QVERIFY(_net.tlsPort != 0);
    QVERIFY(_net.plainPort != _net.tlsPort);
    QVERIFY(_net.stockLimitsPort != 0);
    QVERIFY(_net.stockLimitsPort != _net.plainPort && _net.stockLimitsPort != _net.tlsPort);
    QVERIFY(QFileInfo(_net.caFile).isAbsolute());
    QCOMPARE(_net.caCertificates().size(), 1);
    QCOMPARE(_net.operName, QStringLiteral("admin"));
    QCOMPARE(_net.operPassword, QStringLiteral("adminpass"));
    QCOMPARE(_net.account(QStringLiteral("alice")).password, QStringLiteral("alice-pass-1"));
    QCOMPARE(_net.account(QStringLiteral("bob")).password, QStringLiteral("bob-pass-2"));
    QCOMPARE(_net.account(QStringLiteral("carol")).password, QStringLiteral("carol-pass-3"));
    // An unknown account gives an entry with an empty name.
    QVERIFY(_net.account(QStringLiteral("nobody")).name.isEmpty());
}

void TestTestNet::secondUserSeesJoinAndMessages()
{
    const QString channel = QLatin1Char('#') + uniqueName("tn-");
    QVERIFY(_alice.join(channel));
    // Moves the point from which waits read, so that lines from before the second user's join are
    // not taken for it.
    _alice.mark();
    QVERIFY(_bob.join(channel));
    // The colon before the nick and the "!" after it make the whole nick match: ":tn1!" does not
    // fit a line from "tn1a".
    QVERIFY(_alice.waitForLine([&](const QString &line) {
        return RawIrcClient::commandOf(line) == QLatin1String("JOIN") &&
            line.startsWith(QLatin1Char(':') + _bob.nick() + QLatin1Char('!')) &&
            RawIrcClient::paramsOf(line).value(0) == channel;
    }));

    _bob.send(QStringLiteral("PRIVMSG ") + channel + QStringLiteral(" :hello channel ✓"));
    QString line;
    QVERIFY(_alice.waitForCommand(QStringLiteral("PRIVMSG"), 5000, &line));
    // The text after the colon is one parameter, blanks included, and the colon is not part of it.
    // The check mark also shows that UTF-8 gets through unchanged.
    QCOMPARE(RawIrcClient::paramsOf(line),
             QStringList({channel, QStringLiteral("hello channel ✓")}));

    _alice.send(QStringLiteral("PRIVMSG ") + _bob.nick() + QStringLiteral(" :hello bob"));
    QVERIFY(_bob.waitForCommand(QStringLiteral("PRIVMSG"), 5000, &line));
    QVERIFY(line.startsWith(QLatin1Char(':') + _alice.nick() + QLatin1Char('!')));
    QCOMPARE(RawIrcClient::paramsOf(line), QStringList({_bob.nick(), QStringLiteral("hello bob")}));
}

void TestTestNet::tlsVerifiesWithTheTestCa_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("127.0.0.1") << _net.host;
    QTest::newRow("localhost") << _net.tlsHostName;
    // The row exists only where the network has an IPv6 address. Data functions run after
    // initTestCase, so _net is filled by now.
    if (!_net.ipv6Host.isEmpty())
        QTest::newRow("::1") << _net.ipv6Host;
}

void TestTestNet::tlsVerifiesWithTheTestCa()
{
    QFETCH(QString, host);
    const Handshake h = tlsHandshake(host, _net.tlsPort);
    // The handshake can fail without a TLS error, on a timeout for example, and first() must not
    // be called on an empty list.
    QVERIFY2(h.encrypted,
             qPrintable(h.errors.isEmpty() ? QStringLiteral("no TLS errors")
                                           : h.errors.first().errorString()));
    QVERIFY(h.errors.isEmpty());
}

void TestTestNet::tlsFailsWithSystemRootsOnly()
{
    QSslConfiguration systemOnly = QSslConfiguration::defaultConfiguration();
    // Replaces the whole CA list, which drops the test CA. The host still fits the certificate, so
    // the failure has to come from the issuer and not from the name, as the last check makes sure.
    systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
    const Handshake h = tlsHandshake(_net.host, _net.tlsPort, systemOnly);
    QVERIFY(!h.encrypted);
    QVERIFY(!h.errors.isEmpty());
    QVERIFY(!hasError(h.errors, QSslError::HostNameMismatch));
}

// The test CA is accepted here, so exactly one error may remain, the one about the name. That
// shows the mismatch host differs from the normal one in nothing else.
void TestTestNet::mismatchHostFailsOnlyTheHostNameCheck()
{
    const Handshake h = tlsHandshake(_net.mismatchHost, _net.tlsPort);
    QVERIFY(!h.encrypted);
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.errors.first().error(), QSslError::HostNameMismatch);

    RawIrcClient plain; // the plain listener is there too
    // A copy, so that the other tests keep the matching host in _net.
    TestNet viaMismatch = _net;
    viaMismatch.host = _net.mismatchHost;
    QVERIFY(plain.connectToNetwork(viaMismatch));
}

void TestTestNet::nickServIdentify()
{
    const TestNet::Account carol = _net.account(QStringLiteral("carol"));
    _identify.send(QStringLiteral("PRIVMSG NickServ :IDENTIFY ") + carol.name + QLatin1Char(' ') +
                   carol.password);
    QString line;
    QVERIFY(_identify.waitForCommand(QStringLiteral("900"), 5000, &line)); // RPL_LOGGEDIN
    // Parameters of 900 are the nick, the full nick!user@host, the account and a text, so index 2
    // is the account.
    QCOMPARE(RawIrcClient::paramsOf(line).value(2), carol.name);
}

void TestTestNet::saslPlain_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reply");
    // 903 reports a successful SASL login, 904 a failed one.
    QTest::newRow("right password")
        << "alice" << _net.account(QStringLiteral("alice")).password << "903";
    QTest::newRow("wrong password") << "bob"
                                    << "not-bobs-password"
                                    << "904";
}

void TestTestNet::saslPlain()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, reply);

    // A new connection for each row, because the login takes place before registration and the
    // shared clients are past that.
    RawIrcClient c;
    QVERIFY(c.connectToNetwork(_net));
    c.send(QStringLiteral("CAP LS 302"));
    // In "CAP * LS * :..." parameter 2 is "*", which means more lines follow; in the last line it
    // is the list itself. Waiting for that one makes sure the search below sees all capabilities.
    QVERIFY(c.waitForLine([](const QString &line) {
        const QStringList p = RawIrcClient::paramsOf(line);
        return RawIrcClient::commandOf(line) == QLatin1String("CAP") &&
            p.value(1) == QLatin1String("LS") && p.value(2) != QLatin1String("*");
    }));
    QVERIFY(c.lines().join(QLatin1Char(' ')).contains(QStringLiteral("sasl=PLAIN")));

    c.send(QStringLiteral("CAP REQ :sasl"));
    QVERIFY(c.waitForLine(
        [](const QString &line) { return line.contains(QStringLiteral(" ACK :sasl")); }));
    // The exchange is strict: the capability must be acknowledged before this, and the server's
    // "+" must arrive before the credentials are sent.
    c.send(QStringLiteral("AUTHENTICATE PLAIN"));
    QVERIFY(c.waitForLine([](const QString &line) {
        return RawIrcClient::commandOf(line) == QLatin1String("AUTHENTICATE") &&
            RawIrcClient::paramsOf(line) == QStringList({QStringLiteral("+")});
    }));
    // PLAIN takes the identity to act as, the login name and the password, parted by NUL bytes.
    // Account "a" with password "p" gives the five bytes a, NUL, a, NUL, p, in Base64 "YQBhAHA=".
    // The NULs are added as single characters, since a string literal "\0" would add nothing.
    const QByteArray plain = account.toUtf8() + '\0' + account.toUtf8() + '\0' + password.toUtf8();
    c.send(QStringLiteral("AUTHENTICATE ") + QString::fromLatin1(plain.toBase64()));
    QString line;
    // Accepts either outcome, so a wrong one fails at once in the comparison below instead of
    // running into the timeout.
    QVERIFY(c.waitForLine(
        [](const QString &l) {
            return RawIrcClient::commandOf(l) == QLatin1String("903") ||
                RawIrcClient::commandOf(l) == QLatin1String("904");
        },
        5000, &line));
    QCOMPARE(RawIrcClient::commandOf(line), reply);
}

// The victim is a client of its own, as no other test can use it after the kill.
void TestTestNet::operCanKill()
{
    QVERIFY(_oper.oper());
    _oper.send(QStringLiteral("KILL ") + _victim.nick() + QStringLiteral(" :testnet kill test"));
    QVERIFY(_victim.waitForCommand(QStringLiteral("ERROR")));
    // The socket may close a little after the ERROR line is read, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(!_victim.isConnected(), 5000);
}

// Ends by disconnecting _bob, so tests that need him must be declared earlier: Qt Test runs the
// slots in order of declaration.
void TestTestNet::waitsAreBoundedAndOrdered()
{
    _bob.mark();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!_bob.waitForCommand(QStringLiteral("NOSUCHCOMMAND"), 200));
    // Ten times the requested 200 ms, which leaves room for a slow machine but still catches a
    // wait that ignores its limit.
    QVERIFY(timer.elapsed() < 2000);

    // Both are sent before the first wait. That wait must stop at the first PONG and leave the
    // second for the next call; if it skipped ahead, "two" would turn up where "one" is expected.
    _bob.send(QStringLiteral("PING :one"));
    _bob.send(QStringLiteral("PING :two"));
    QString line;
    QVERIFY(_bob.waitForCommand(QStringLiteral("PONG"), 5000, &line));
    QCOMPARE(RawIrcClient::paramsOf(line).last(), QStringLiteral("one"));
    QVERIFY(_bob.waitForCommand(QStringLiteral("PONG"), 5000, &line));
    QCOMPARE(RawIrcClient::paramsOf(line).last(), QStringLiteral("two"));

    QVERIFY(_bob.quit());
    QVERIFY(!_bob.isConnected());
    timer.restart();
    QVERIFY(!_bob.waitForCommand(QStringLiteral("PRIVMSG"), 5000)); // closed: returns at once
    QVERIFY(timer.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(TestTestNet)
#include "tst_testnet.moc"
