/*
 * Sends a three-line message from the provider and a two-line one from a raw client into the same
 * channel of a running server, then reads the message database until both have arrived. The
 * comparison fails if a message was split into several rows, lost its breaks or was stored twice.
 * Both writes happen while the event loop runs, so the test polls instead of reading once.
 */
#include "ergo_provider.h"
#include "raw_irc_client.h"
#include "services/message_database.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using ErgoProvider::unique;
using ErgoProvider::waitMs;

// Multi-line messages through the connection manager and the message store, against the
// second test server (which takes draft/multiline): each is one stored row with its breaks.
class TestIrcProviderMultiline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void storedOnceEachWay();

private:
    ErgoServer _ergo;
};

void TestIrcProviderMultiline::initTestCase()
{
    // Set before the test creates anything that may ask for a standard path, so that the user's
    // own directories stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    if (ErgoServer::binary().isEmpty())
        QSKIP(qPrintable(ErgoServer::missingReason()));
    QString error;
    QVERIFY2(_ergo.start(&error), qPrintable(error));
}

void TestIrcProviderMultiline::storedOnceEachWay()
{
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath("prefs.json"));
    MessageDatabase db(dir.filePath("messages.db"));
    auto provider = ErgoProvider::start(&prefs, &db);
    QVERIFY(provider);
    QCoro::waitFor(
        provider->addServer(ServerConfig(ErgoProvider::serverFields(_ergo, unique("pm")))));
    provider->connect("ergo");
    QVERIFY(QTest::qWaitFor([&] { return provider->isConnected("ergo"); }, waitMs));
    const QString channel = '#' + unique("pmc");
    provider->client("ergo")->joinChannel(channel);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const ChannelPtr c = provider->client("ergo")->channels().value(channel);
            return c && c->userCount() > 0;
        },
        waitMs));
    // A second connection, so that the provider also receives a batch that it did not send itself.
    RawIrcClient other;
    const QString otherNick = unique("raw");
    QVERIFY(other.connectAndRegister(_ergo.net(), otherNick, waitMs,
                                     {"batch", "draft/multiline", "message-tags"}));
    QVERIFY(other.join(channel));

    provider->sendMessage("ergo", channel, "one\ntwo\nthree");
    // The reference r1 ties the two lines to the batch; nothing belongs to it after the closing
    // line.
    other.send("BATCH +r1 draft/multiline " + channel);
    other.send("@batch=r1 PRIVMSG " + channel + " :first");
    other.send("@batch=r1 PRIVMSG " + channel + " :second");
    other.send("BATCH -r1");

    QList<ChatMessage> stored;
    const auto texts = [&stored] {
        QStringList out;
        for (const ChatMessage &m : std::as_const(stored)) {
            if (m.type() == MessageType::privmsg)
                out << (m.isOwnMessage() ? "own " : "other ") + m.content();
        }
        // The two connections race, so the order of arrival is not fixed. Sorted, "other" comes
        // before "own", as in the expected list.
        out.sort();
        return out;
    };
    const QStringList expected = {"other first\nsecond", "own one\ntwo\nthree"};
    // The result is left unchecked: after a timeout the comparison below fails and prints the
    // rows. Waiting for at least two rows also lets surplus ones through to it.
    QTest::qWaitFor(
        [&] {
            stored = QCoro::waitFor(db.getRecentMessages("ergo", channel));
            return texts().size() >= expected.size();
        },
        waitMs);
    // Joined, so that a failure shows what was stored.
    QCOMPARE(texts().join(" | "), expected.join(" | "));
    other.quit();
    QCoro::waitFor(provider->disconnect("ergo"));
}

QTEST_GUILESS_MAIN(TestIrcProviderMultiline)
#include "tst_irc_provider_multiline.moc"
