#include "ergo_provider.h"
#include "raw_irc_client.h"
#include "services/message_database.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using ErgoProvider::unique;
using ErgoProvider::waitMs;

// Catching up on a channel's lines from the second test server's history (chathistory),
// through the connection manager into a real message store.
class TestChathistoryNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void missedLinesStoredOnce();
    void olderLinesFetchedOnScrollBack();

private:
    // Connects (again) and waits until the session has answered one history request per
    // channel joined; false when it did not in time.
    bool _connectAndCatchUp(int channels);
    // The stored texts of the channel's chat lines, oldest first.
    QStringList _stored(const QString &channel);
    // Says the lines in the channel and waits until the server has taken them; a text with
    // line breaks goes as one multi-line message.
    bool _say(RawIrcClient &client, const QString &channel, const QStringList &texts);

    ErgoServer _ergo;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    std::unique_ptr<MessageDatabase> _db;
    std::unique_ptr<IrcProvider> _provider;
    QStringList _fetched;
};

void TestChathistoryNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (ErgoServer::binary().isEmpty())
        QSKIP(qPrintable(ErgoServer::missingReason()));
    QString error;
    QVERIFY2(_ergo.start(&error), qPrintable(error));
}

void TestChathistoryNetwork::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _prefs = std::make_unique<PreferencesStore>(_dir->filePath("prefs.json"));
    _db = std::make_unique<MessageDatabase>(_dir->filePath("messages.db"));
    _provider = ErgoProvider::start(_prefs.get(), _db.get());
    QVERIFY(_provider);
    QCoro::waitFor(
        _provider->addServer(ServerConfig(ErgoProvider::serverFields(_ergo, unique("ch")))));
    _fetched.clear();
}

void TestChathistoryNetwork::cleanup()
{
    if (_provider)
        QCoro::waitFor(_provider->disconnect("ergo"));
    _provider.reset();
    _db.reset();
    _prefs.reset();
    _dir.reset();
}

bool TestChathistoryNetwork::_connectAndCatchUp(int channels)
{
    _fetched.clear();
    _provider->connect("ergo");
    if (!QTest::qWaitFor([&] { return _provider->isConnected("ergo"); }, waitMs))
        return false;
    IrcClient *client = _provider->client("ergo");
    if (!client || !client->canFetchHistory())
        return false;
    // How many lines is not compared: the server adds lines of its own (who joined, as text).
    QObject::connect(client, &IrcClient::historyFetched,
                     [this](const QString &target, int, bool failed) {
                         _fetched << target + (failed ? " failed" : "");
                     });
    return QTest::qWaitFor([&] { return _fetched.size() >= channels; }, waitMs);
}

QStringList TestChathistoryNetwork::_stored(const QString &channel)
{
    QStringList texts;
    // Queued behind the lines still being stored.
    for (const ChatMessage &m : QCoro::waitFor(_db->getRecentMessages("ergo", channel))) {
        if (m.type() == MessageType::privmsg)
            texts << m.content();
    }
    return texts;
}

bool TestChathistoryNetwork::_say(RawIrcClient &client, const QString &channel,
                                  const QStringList &texts)
{
    int batches = 0;
    for (const QString &text : texts) {
        if (!text.contains('\n')) {
            client.send("PRIVMSG " + channel + " :" + text);
            continue;
        }
        const QString ref = "ml" + QString::number(++batches);
        client.send("BATCH +" + ref + " draft/multiline " + channel);
        for (const QString &line : text.split('\n'))
            client.send("@batch=" + ref + " PRIVMSG " + channel + " :" + line);
        client.send("BATCH -" + ref);
    }
    client.mark();
    client.send("PING :said");
    return client.waitForCommand("PONG", waitMs);
}

void TestChathistoryNetwork::missedLinesStoredOnce()
{
    const QString channel = '#' + unique("chc");
    RawIrcClient other;
    QVERIFY(other.connectAndRegister(_ergo.net(), unique("raw"), waitMs,
                                     {"batch", "draft/multiline", "message-tags"}));
    QVERIFY(other.join(channel));
    QVERIFY(_say(other, channel, {"one", "two", "three", "four\nfive"}));

    // Joined after the lines were said: they come from the history, once, and the
    // multi-line message as one.
    QVERIFY(_connectAndCatchUp(0));
    _fetched.clear();
    _provider->client("ergo")->joinChannel(channel);
    QVERIFY(QTest::qWaitFor([&] { return !_fetched.isEmpty(); }, waitMs));
    QCOMPARE(_fetched, QStringList{channel});
    QCOMPARE(_stored(channel), (QStringList{"one", "two", "three", "four\nfive"}));
    const ChannelPtr joined = _provider->client("ergo")->channels().value(channel);
    QVERIFY(joined);
    QCOMPARE(joined->unreadCount(), 0);

    // Away, a line is missed; back, the session asks from the newest stored line on.
    QCoro::waitFor(_provider->disconnect("ergo"));
    QVERIFY(_say(other, channel, {"six"}));
    QVERIFY(_connectAndCatchUp(1));
    QCOMPARE(_fetched, QStringList{channel});
    QCOMPARE(_stored(channel), (QStringList{"one", "two", "three", "four\nfive", "six"}));
    other.quit();
}

void TestChathistoryNetwork::olderLinesFetchedOnScrollBack()
{
    const QString channel = '#' + unique("cho");
    RawIrcClient other;
    QVERIFY(other.connectAndRegister(
        _ergo.net(), unique("raw"), waitMs,
        {"server-time", "message-tags", "echo-message", "batch", "draft/multiline"}));
    QVERIFY(other.join(channel));
    QVERIFY(_say(other, channel, {"old1", "old2\nold2b", "old3", "old4", "old5"}));
    // The store already holds old4 (as if read in an earlier run): only old5 is caught up.
    // Its echo (before the PONG the lines were confirmed by) names its msgid and time.
    const QStringList echoes = other.lines().filter(QRegularExpression(" :old4$"));
    QCOMPARE(echoes.size(), 1);
    const QString echo = echoes.first();
    static const QRegularExpression tags("^@(?:.*;)?time=([^; ]+)(?:.*;)?msgid=([^; ]+)|"
                                         "^@(?:.*;)?msgid=([^; ]+)(?:.*;)?time=([^; ]+)");
    const QRegularExpressionMatch match = tags.match(echo);
    QVERIFY2(match.hasMatch(), qPrintable(echo));
    const QString time = match.captured(1).isEmpty() ? match.captured(4) : match.captured(1);
    const QString msgid = match.captured(2).isEmpty() ? match.captured(3) : match.captured(2);
    QCoro::waitFor(_db->insertMessage(
        ChatMessage("stored-old4", "ergo", channel, other.nick(), "old4",
                    QDateTime::fromString(time, Qt::ISODateWithMs), MessageType::privmsg, false,
                    false, MessageTags{{"msgid", msgid}})));

    QVERIFY(_connectAndCatchUp(0));
    _provider->client("ergo")->joinChannel(channel);
    QVERIFY(QTest::qWaitFor([&] { return !_fetched.isEmpty(); }, waitMs));
    QCOMPARE(_stored(channel), (QStringList{"old4", "old5"}));

    // Scrolled back past old4: the server's older lines go in front of it, once.
    QSignalSpy stored(_provider.get(), &IrcProvider::olderHistoryStored);
    QVERIFY(_provider->canFetchOlderHistory("ergo", channel));
    QVERIFY(QCoro::waitFor(_provider->fetchOlderHistory("ergo", channel)));
    QVERIFY(stored.wait(waitMs));
    QVERIFY(stored.last().at(2).toInt() >= 3);
    QCOMPARE(_stored(channel), (QStringList{"old1", "old2\nold2b", "old3", "old4", "old5"}));
    // Back to where the server's history starts: a page with nothing new ends the fetching.
    for (int pages = 0; pages < 5 && stored.last().at(2).toInt() > 0; ++pages) {
        QVERIFY(QCoro::waitFor(_provider->fetchOlderHistory("ergo", channel)));
        QVERIFY(stored.wait(waitMs));
    }
    QCOMPARE(stored.last().at(2).toInt(), 0);
    QVERIFY(!_provider->canFetchOlderHistory("ergo", channel));
    QVERIFY(!QCoro::waitFor(_provider->fetchOlderHistory("ergo", channel)));
    QCOMPARE(_stored(channel), (QStringList{"old1", "old2\nold2b", "old3", "old4", "old5"}));
    other.quit();
}

QTEST_GUILESS_MAIN(TestChathistoryNetwork)
#include "tst_chathistory_network.moc"
