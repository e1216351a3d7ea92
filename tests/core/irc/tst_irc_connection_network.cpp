/*
 * Drives IrcConnection through registration, TLS verification, SASL and message timestamps against
 * live servers whose addresses, ports and accounts come from TestNet. Qt Test runs the slots in
 * declaration order, and that order matters: the untrusted-chain test ends by trusting the test
 * CA, which the later TLS cases rely on. Around each data row, init and cleanup swap in a log
 * handler that fills _log, which tests search for protocol steps. Spies and slots are attached
 * before connecting, and the waits spin the event loop until a state or message arrives.
 */
#include "irc/irc_connection.h"
#include "platform/debug_log.h"
#include "raw_irc_client.h"
#include "testnet.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

// The connection against the real loopback network (InspIRCd with Atheme services).
class TestIrcConnectionNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    // Runs before the test CA is trusted: the chain must be verified.
    void tlsWithUntrustedChainFails();
    void registersToConnected_data();
    void registersToConnected();
    void tlsHostNameMismatchFails();
    void saslPlain_data();
    void saslPlain();
    void serverTimeOfPrivmsg();

private:
    std::unique_ptr<IrcConnection> _make(const QString &nick, const QString &host, bool tls);
    static QStringList _texts(const QSignalSpy &spy);

    // Loaded once in initTestCase, before the _data functions read host names from it.
    TestNet _net;
    // Debug lines of the current data row only, since init clears it before each one.
    QStringList _log;
    DebugLog::Handler _previousLog;
    // Never reset, so each connection in a run gets its own nickname and cannot collide with an
    // earlier session.
    int _serial = 0;
};

void TestIrcConnectionNetwork::initTestCase()
{
    QString error;
    auto net = TestNet::load(&error);
    // A failure here makes Qt Test skip all test functions, with the loader's error text as the
    // message.
    QVERIFY2(net, qPrintable(error));
    _net = *net;
}

void TestIrcConnectionNetwork::init()
{
    _log.clear();
    // The handler captures this, so it must not outlive the test object; cleanup puts the previous
    // one back even after a failed test.
    _previousLog = DebugLog::setHandler([this](const QString &line) { _log << line; });
}

void TestIrcConnectionNetwork::cleanup()
{
    DebugLog::setHandler(_previousLog);
}

// Builds the connection but does not start it, so that callers can attach spies first. The serial
// number is raised before use: in a full run the untrusted test gets "untrusted1" and the first
// registration row "reg2".
std::unique_ptr<IrcConnection> TestIrcConnectionNetwork::_make(const QString &nick,
                                                               const QString &host, bool tls)
{
    IrcConnectionConfig config;
    config.id = QStringLiteral("net");
    config.host = host;
    config.port = tls ? _net.tlsPort : _net.plainPort;
    config.useSsl = tls;
    config.nickname = nick + QString::number(++_serial);
    // Without this a failed attempt could be followed by another, and the tests that expect
    // exactly one error would not hold.
    config.autoReconnect = false;
    auto c = std::make_unique<IrcConnection>(config);
    c->setConnectTimeout(5000);
    return c;
}

// Takes the first argument of each recorded emission, so comparing with an empty list prints the
// actual error texts on failure.
QStringList TestIrcConnectionNetwork::_texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args.at(0).toString();
    return out;
}

void TestIrcConnectionNetwork::tlsWithUntrustedChainFails()
{
    auto c = _make("untrusted", _net.host, true);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QSignalSpy states(c.get(), &IrcConnection::states);
    c->connect();
    // The published state follows the error that ended the attempt; the getter changes
    // before either is published.
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() &&
                                 states.last().at(0).value<IrcConnectionState>() ==
                                     IrcConnectionState::disconnected,
                             5000);
    QCOMPARE(c->state(), IrcConnectionState::disconnected);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().at(0).toString().startsWith("Connection failed: "),
             qPrintable(errors.first().at(0).toString()));
    // Reached only when the checks above pass, because a failing check macro returns from the
    // function.
    TestNet::trustTestCa(_net);
}

// Both TLS rows use the same port, so the server certificate has to verify for the numeric address
// as well as for the name.
void TestIrcConnectionNetwork::registersToConnected_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::newRow("plain") << false << _net.host;
    QTest::newRow("TLS by address") << true << _net.host;
    QTest::newRow("TLS by host name") << true << _net.tlsHostName;
}

void TestIrcConnectionNetwork::registersToConnected()
{
    QFETCH(bool, tls);
    QFETCH(QString, host);
    auto c = _make("reg", host, tls);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QSignalSpy messages(c.get(), &IrcConnection::messages);
    c->connect();
    // The 8000 ms wait is longer than the 5000 ms connect timeout, which leaves time for
    // registration after a slow connect.
    QTRY_COMPARE_WITH_TIMEOUT(c->state(), IrcConnectionState::connected, 8000);
    QCOMPARE(_texts(errors), QStringList());
    // Capabilities were negotiated: the server offers all we ask for but SASL needs credentials.
    QVERIFY2(c->enabledCaps().contains("server-time"), qPrintable(_log.join("\n")));
    QVERIFY(c->enabledCaps().contains("multi-prefix"));
    QVERIFY(_log.contains(">>> CAP END"));
    // Waited for separately from the state, and searched for among all messages because others may
    // come before the welcome.
    QTRY_VERIFY(std::any_of(messages.begin(), messages.end(), [](const QList<QVariant> &args) {
        return args.at(0).value<IrcMessage>().command() == u"001";
    }));
    // disconnect is asynchronous; waitFor runs the event loop until it finishes, so the state
    // below is final.
    QCoro::waitFor(c->disconnect());
    QCOMPARE(c->state(), IrcConnectionState::disconnected);
}

// By now the test CA is trusted, so the chain passes and the name is what remains to fail. The
// "host name" check tells this apart from other failures with the same "Connection failed: "
// start.
void TestIrcConnectionNetwork::tlsHostNameMismatchFails()
{
    auto c = _make("mismatch", _net.mismatchHost, true);
    QSignalSpy errors(c.get(), &IrcConnection::errors);
    QSignalSpy states(c.get(), &IrcConnection::states);
    c->connect();
    // The published state follows the error that ended the attempt; the getter changes
    // before either is published.
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() &&
                                 states.last().at(0).value<IrcConnectionState>() ==
                                     IrcConnectionState::disconnected,
                             5000);
    QCOMPARE(c->state(), IrcConnectionState::disconnected);
    QCOMPARE(errors.size(), 1);
    const QString text = errors.first().at(0).toString();
    QVERIFY2(text.startsWith("Connection failed: "), qPrintable(text));
    QVERIFY2(text.contains("host name", Qt::CaseInsensitive), qPrintable(text));
}

void TestIrcConnectionNetwork::saslPlain_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("right password") << true;
    QTest::newRow("wrong password") << false;
}

// Both rows expect to reach connected: a rejected password is reported as an error but does not
// stop registration.
void TestIrcConnectionNetwork::saslPlain()
{
    QFETCH(bool, rightPassword);
    const TestNet::Account account = _net.accounts.first();
    IrcConnectionConfig config;
    config.id = QStringLiteral("net");
    config.host = _net.host;
    config.port = _net.plainPort;
    config.nickname = "sasl" + QString::number(++_serial);
    config.saslUsername = account.name;
    config.saslPassword = rightPassword ? account.password : QStringLiteral("not-the-password");
    config.autoReconnect = false;
    IrcConnection c(config);
    QSignalSpy errors(&c, &IrcConnection::errors);
    QStringList numerics;
    QObject::connect(&c, &IrcConnection::messages, this, [&](const IrcMessage &m) {
        // Keeps numerics only: "001" and "903" pass, while "CAP" has three characters but starts
        // with a letter. The size test comes first so that at(0) is valid.
        if (m.command().size() == 3 && m.command().at(0).isDigit())
            numerics << m.command();
    });
    c.connect();
    QTRY_COMPARE_WITH_TIMEOUT(c.state(), IrcConnectionState::connected, 8000);
    QVERIFY(c.enabledCaps().contains("sasl"));
    // CAP END closes the negotiation, so it may be sent only after the SASL exchange. A missing
    // CAP END gives -1 and fails the comparison.
    const qsizetype capEnd = _log.indexOf(">>> CAP END");
    QVERIFY(capEnd > _log.indexOf(">>> AUTHENTICATE ****"));
    QVERIFY(!_log.join('\n').contains(*config.saslPassword));
    if (rightPassword) {
        QVERIFY(numerics.contains("900"));
        QVERIFY(numerics.contains("903"));
        QCOMPARE(_texts(errors), QStringList());
    } else {
        QVERIFY(numerics.contains("904"));
        QCOMPARE(_texts(errors), QStringList{"SASL authentication failed"});
    }
    // The branch above has proved that the SASL numeric is present, so a missing 001, with index
    // -1, fails here too.
    QVERIFY(numerics.indexOf("001") > numerics.indexOf(rightPassword ? "903" : "904"));
    QCoro::waitFor(c.disconnect());
}

void TestIrcConnectionNetwork::serverTimeOfPrivmsg()
{
    const QString channel = QStringLiteral("#servertime");
    RawIrcClient other;
    other.beginRegister(_net, "stother");
    auto c = _make("stme", _net.host, false);
    QList<IrcMessage> privmsgs;
    QObject::connect(c.get(), &IrcConnection::messages, this, [&](const IrcMessage &m) {
        if (m.command() == u"PRIVMSG")
            privmsgs << m;
    });
    c->connect();
    QVERIFY(other.waitForRegistered());
    // The helper joins first so that the server relays the JOIN of the tested connection to it.
    // Waiting for that line keeps the PRIVMSG from going out before the connection is a member of
    // the channel.
    QVERIFY(other.join(channel));
    QTRY_COMPARE_WITH_TIMEOUT(c->state(), IrcConnectionState::connected, 8000);
    c->send("JOIN " + channel);
    QVERIFY(other.waitForLine([](const QString &l) { return l.contains(" JOIN "); }));

    other.send("PRIVMSG " + channel + " :what time is it");
    QTRY_COMPARE(privmsgs.size(), 1);
    const IrcMessage &m = privmsgs.first();
    QCOMPARE(m.params(), (QStringList{channel, "what time is it"}));
    const auto tag = m.tag(u"time");
    QVERIFY(tag);
    // Qt parses the tag here, which gives a reference value independent of the message's own time
    // parsing.
    const QDateTime expected = QDateTime::fromString(*tag, Qt::ISODateWithMs);
    QVERIFY(expected.isValid());
    QCOMPARE(m.time(), expected.toUTC());
    // One minute allows for clock differences and delivery, yet a time zone mistake of one hour,
    // 3,600,000 ms, would still fail.
    QVERIFY(qAbs(m.timeMs() - QDateTime::currentMSecsSinceEpoch()) < 60'000);
    other.quit();
    QCoro::waitFor(c->disconnect());
}

QTEST_GUILESS_MAIN(TestIrcConnectionNetwork)
#include "tst_irc_connection_network.moc"
