#include "irc/irc_client.h"
#include "irc/irc_connection.h"
#include "raw_irc_client.h"
#include "testnet.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
constexpr int waitMs = 5000;

QString unique(const char *prefix)
{
    return QLatin1String(prefix) +
        QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

// One session of ours on one listener of the test network.
struct Session
{
    std::unique_ptr<IrcConnection> connection;
    std::unique_ptr<IrcClient> client;
    QList<ChatMessage> own;
    QList<ChatMessage> sent;
    QList<ChatMessage> dropped;
    QList<ChatMessage> errorLines;
    QStringList errors;

    Session(const TestNet &net, quint16 port, const QString &nick)
    {
        IrcConnectionConfig config;
        config.id = "net";
        config.host = net.host;
        config.port = port;
        config.nickname = nick;
        config.autoReconnect = false;
        connection = std::make_unique<IrcConnection>(config);
        client = std::make_unique<IrcClient>(connection.get());
        QObject::connect(client.get(), &IrcClient::messageReceived, [this](const ChatMessage &m) {
            if (m.isOwnMessage())
                own << m;
            if (m.type() == MessageType::error)
                errorLines << m;
        });
        QObject::connect(client.get(), &IrcClient::messagesDropped,
                         [this](const QList<ChatMessage> &m) { dropped << m; });
        QObject::connect(client.get(), &IrcClient::messageSent,
                         [this](const ChatMessage &m) { sent << m; });
        QObject::connect(connection.get(), &IrcConnection::errors,
                         [this](const QString &e) { errors << e; });
        connection->connect();
    }

    ~Session()
    {
        client->dispose();
        QCoro::waitFor(connection->disconnect());
    }

    bool join(const QString &channel)
    {
        client->joinChannel(channel);
        return QTest::qWaitFor([&] { return client->channels().contains(channel.toLower()); },
                               waitMs);
    }
};

// The text of each PRIVMSG to channel that the other user got from nick, from its cursor on.
QStringList receivedTexts(RawIrcClient &other, const QString &nick, const QString &channel,
                          int count, int timeoutMs, QStringList *rawLines = nullptr)
{
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QString line;
        const bool got = other.waitForLine(
            [&](const QString &l) {
                return RawIrcClient::commandOf(l) == "PRIVMSG" && l.startsWith(':' + nick + '!') &&
                    RawIrcClient::paramsOf(l).value(0) == channel;
            },
            timeoutMs, &line);
        if (!got)
            break;
        texts << RawIrcClient::paramsOf(line).value(1);
        if (rawLines)
            *rawLines << line;
    }
    return texts;
}
} // namespace

// What the user sends reaches the others whole: long text cut into lines that fit, and a paste
// paced so that a server with stock flood limits keeps the connection.
class TestOutgoingNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void longTextArrivesWhole_data();
    void longTextArrivesWhole();
    void pasteKeepsTheConnectionOnStockLimits();
    void pasteWithoutTheQueueIsKilled();
    void ownLinesComeBackFromTheServer();
    void typingGoesBothWays();

private:
    static QStringList paste(int lines);

    TestNet _net;
    RawIrcClient _other;
    std::unique_ptr<Session> _session;
    QString _channel;
};

void TestOutgoingNetwork::initTestCase()
{
    QString error;
    const std::optional<TestNet> net = TestNet::load(&error);
    QVERIFY2(net, qPrintable(error));
    _net = *net;
    _other.beginRegister(_net, unique("oo"));
    _session = std::make_unique<Session>(_net, _net.plainPort, unique("ol"));
    // Long text is the subject here, not pacing; the listener's class has no flood limits.
    _session->connection->setSendInterval(0);
    QVERIFY(_other.waitForRegistered(waitMs));
    QTRY_COMPARE_WITH_TIMEOUT(_session->connection->state(), IrcConnectionState::connected, waitMs);
    _channel = '#' + unique("ol");
    QVERIFY(_session->join(_channel));
    QVERIFY(_other.join(_channel));
}

void TestOutgoingNetwork::cleanupTestCase()
{
    _session.reset();
    _other.quit();
}

void TestOutgoingNetwork::longTextArrivesWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("action");

    QStringList words;
    for (int i = 0; words.join(' ').size() < 2000; ++i)
        words << QString("word%1").arg(i);
    QTest::newRow("2,000 characters of words") << words.join(' ') << false;
    QTest::newRow("a 2,000-character word") << QString(2000, 'w') << false;
    QTest::newRow("CJK") << QString("漢字かなカナ한국어").repeated(70) << false;
    QTest::newRow("emoji sequences")
        << QString("👨‍👩‍👧‍👦👍🏽🇯🇵e\u0301 ").repeated(60) << false;
    QTest::newRow("an action") << words.join(' ') << true;
}

void TestOutgoingNetwork::longTextArrivesWhole()
{
    QFETCH(QString, text);
    QFETCH(bool, action);
    Session &s = *_session;
    s.own.clear();
    _other.mark();
    const QString nick = s.client->currentNick();
    const int expected = int(s.client->outgoingLines(_channel, text, action).size());
    QVERIFY(expected > 3);
    action ? s.client->sendAction(_channel, text) : s.client->sendMessage(_channel, text);

    QStringList raw;
    QStringList received = receivedTexts(_other, nick, _channel, expected, waitMs, &raw);
    QCOMPARE(received.size(), expected);
    if (action) {
        for (QString &r : received) {
            QVERIFY(r.startsWith("\x01"
                                 "ACTION ") &&
                    r.endsWith('\x01'));
            r = r.sliced(8, r.size() - 9);
        }
    }
    // The own copy is exactly what was sent, line by line.
    QTRY_COMPARE_WITH_TIMEOUT(s.own.size(), expected, waitMs);
    QStringList own;
    for (const ChatMessage &m : std::as_const(s.own))
        own << m.content();
    QCOMPARE(own, received);
    // The pieces give back the text: joined directly, or at the blank each was cut at.
    QString rebuilt;
    for (const QString &piece : std::as_const(received)) {
        if (!rebuilt.isEmpty() && !text.sliced(rebuilt.size()).startsWith(piece))
            rebuilt += ' ';
        rebuilt += piece;
    }
    QCOMPARE(rebuilt, text);
    // Each line fits as relayed; the first, cut inside a long run, fills it to the byte (the
    // server showed our host when we joined).
    for (const QString &line : std::as_const(raw))
        QVERIFY2(line.toUtf8().size() + 2 <= 512, qPrintable(line));
    if (QTest::currentDataTag() == QLatin1String("a 2,000-character word"))
        QCOMPARE(raw.first().toUtf8().size() + 2, 512);
}

QStringList TestOutgoingNetwork::paste(int lines)
{
    QStringList out;
    for (int i = 1; i <= lines; ++i)
        out << QString("paste line %1 of %2").arg(i).arg(lines);
    return out;
}

void TestOutgoingNetwork::pasteKeepsTheConnectionOnStockLimits()
{
    // Burst and pace as shipped. 15 lines take about 20 s at one line per 2 s after the
    // burst; the server kills a client at 10 lines unpaced (the test below).
    Session s(_net, _net.stockLimitsPort, unique("oq"));
    QTRY_COMPARE_WITH_TIMEOUT(s.connection->state(), IrcConnectionState::connected, waitMs);
    QVERIFY(s.join(_channel));
    _other.mark();
    const QStringList lines = paste(15);
    s.client->sendMessage(_channel, lines.join('\n'));
    // The JOIN took a token of the burst too.
    const qsizetype queued = s.connection->queuedLines();
    QVERIFY(queued >= lines.size() - SendQueue::defaultBurst);

    const QString nick = s.client->currentNick();
    QCOMPARE(receivedTexts(_other, nick, _channel, int(lines.size()), 2 * waitMs), lines);
    QCOMPARE(s.connection->state(), IrcConnectionState::connected);
    // Each line is confirmed by its echo, the queued ones and the burst alike.
    QVERIFY(s.connection->enabledCaps().contains("echo-message"));
    QTRY_COMPARE_WITH_TIMEOUT(s.sent.size(), lines.size(), waitMs);
    QCOMPARE(s.errors, QStringList());
    // Still on the network: a line after the paste arrives too.
    s.client->sendMessage(_channel, "after the paste");
    QCOMPARE(receivedTexts(_other, nick, _channel, 1, 2 * waitMs), QStringList{"after the paste"});
}

void TestOutgoingNetwork::pasteWithoutTheQueueIsKilled()
{
    Session s(_net, _net.stockLimitsPort, unique("ok"));
    s.connection->setSendInterval(0);
    QTRY_COMPARE_WITH_TIMEOUT(s.connection->state(), IrcConnectionState::connected, waitMs);
    QVERIFY(s.join(_channel));
    _other.mark();
    const QStringList lines = paste(15);
    s.client->sendMessage(_channel, lines.join('\n'));
    QCOMPARE(s.connection->queuedLines(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(s.connection->state(), IrcConnectionState::disconnected, waitMs);
    // The error is published a turn after the state has changed.
    QTRY_VERIFY_WITH_TIMEOUT(s.errors.contains("Connection closed"), waitMs);
    const QStringList received =
        receivedTexts(_other, s.client->currentNick(), _channel, int(lines.size()), 500);
    QVERIFY2(received.size() < lines.size(), qPrintable(received.join(", ")));
    QVERIFY(_other.waitForLine(
        [&](const QString &l) { return l.contains("QUIT") && l.contains("Excess Flood"); },
        waitMs));
}

void TestOutgoingNetwork::ownLinesComeBackFromTheServer()
{
    Session &s = *_session;
    QVERIFY(s.connection->enabledCaps().contains("echo-message"));
    QVERIFY(s.connection->enabledCaps().contains("labeled-response"));
    s.own.clear();
    s.sent.clear();
    _other.mark();
    s.client->sendMessage(_channel, "echo me");
    // Shown at once as being sent; then as the server stamped it, with its id, once.
    QTRY_COMPARE_WITH_TIMEOUT(s.own.size(), 1, waitMs);
    QVERIFY(s.own.first().isPending());
    QTRY_COMPARE_WITH_TIMEOUT(s.sent.size(), 1, waitMs);
    const ChatMessage echoed = s.sent.first();
    QCOMPARE(echoed.id(), s.own.first().id());
    QVERIFY(!echoed.isPending());
    QVERIFY(echoed.tag(u"msgid").value_or("").size() > 0);
    QCOMPARE(receivedTexts(_other, s.client->currentNick(), _channel, 1, waitMs),
             QStringList{"echo me"});
    QList<ChatMessage> held;
    for (const ChatMessage &m : s.client->channels().value(_channel.toLower())->messages()) {
        if (m.content() == "echo me")
            held << m;
    }
    QCOMPARE(held.size(), 1);
    QCOMPARE(held.first().tag(u"msgid"), echoed.tag(u"msgid"));
    QCOMPARE(s.own.size(), 1);

    // Refused lines, each tied to its refusal by label: gone, an error line in their place.
    const QString moderated = '#' + unique("om");
    QVERIFY(_other.join(moderated));
    _other.send("MODE " + moderated + " +m");
    QVERIFY(_other.waitForLine(
        [](const QString &l) { return l.contains(" MODE ") && l.contains("+m"); }, waitMs));
    QVERIFY(s.join(moderated));
    const QString absent = unique("gone");
    s.dropped.clear();
    s.errorLines.clear();
    s.client->sendMessage(moderated, "muted");
    s.client->sendMessage(absent, "nobody");
    QTRY_COMPARE_WITH_TIMEOUT(s.dropped.size(), 2, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(s.errorLines.size(), 2, waitMs);
    QCOMPARE(s.errorLines.at(0).target(), moderated);
    QVERIFY2(s.errorLines.at(0).content().startsWith("Not sent (") &&
                 s.errorLines.at(0).content().endsWith("): muted"),
             qPrintable(s.errorLines.at(0).content()));
    QCOMPARE(s.errorLines.at(1).target(), absent);
    QVERIFY2(s.errorLines.at(1).content().endsWith("): nobody"),
             qPrintable(s.errorLines.at(1).content()));
    for (const ChatMessage &m : s.client->channels().value(moderated.toLower())->messages())
        QVERIFY(m.content() != "muted");
}

void TestOutgoingNetwork::typingGoesBothWays()
{
    Session &s = *_session;
    QVERIFY(s.client->canSendTyping());
    _other.send("CAP REQ :message-tags");
    QVERIFY(_other.waitForLine([](const QString &l) { return l.contains("ACK"); }, waitMs));
    const auto typingLine = [this](const QString &state) {
        return _other.waitForLine(
            [&](const QString &l) {
                return l.contains("+typing=" + state) && RawIrcClient::commandOf(l) == "TAGMSG" &&
                    RawIrcClient::paramsOf(l).value(0) == _channel;
            },
            waitMs);
    };

    // Ours: "active" once however often the text changes, "done" when it is cleared.
    s.client->setTyping(_channel, true);
    s.client->setTyping(_channel, true);
    QVERIFY(typingLine("active"));
    s.client->setTyping(_channel, false);
    QVERIFY(typingLine("done"));
    const qsizetype actives =
        std::count_if(_other.lines().cbegin(), _other.lines().cend(),
                      [](const QString &l) { return l.contains("+typing=active"); });
    QCOMPARE(actives, 1);
    // Sending what was typed ends it too.
    s.client->setTyping(_channel, true);
    s.client->sendMessage(_channel, "typed");
    QVERIFY(typingLine("done"));

    // Theirs.
    QSignalSpy typing(s.client.get(), &IrcClient::typingChanged);
    _other.send("@+typing=active TAGMSG " + _channel);
    QTRY_COMPARE_WITH_TIMEOUT(typing.size(), 1, waitMs);
    QCOMPARE(typing.last(), (QVariantList{_channel, _other.nick(), true}));
    _other.send("@+typing=paused TAGMSG " + s.client->currentNick());
    QTRY_COMPARE_WITH_TIMEOUT(typing.size(), 2, waitMs);
    QCOMPARE(typing.last(), (QVariantList{_other.nick(), _other.nick(), false}));
}

QTEST_GUILESS_MAIN(TestOutgoingNetwork)
#include "tst_outgoing_network.moc"
