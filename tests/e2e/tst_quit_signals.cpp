// The real executable, started on a profile that connects by itself and joins a channel,
// ended by a signal as a logout or a terminal would end it: the server sees our QUIT, the
// process exits normally and every line that reached it is in the store.
#include "message_rows.h"
#include "profile_seed.h"
#include "raw_irc_client.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestQuitSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signalEndsTheRunInOrder_data();
    void signalEndsTheRunInOrder();

private:
    std::optional<TestNet> _net;
};

void TestQuitSignals::initTestCase()
{
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
}

void TestQuitSignals::signalEndsTheRunInOrder_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestQuitSignals::signalEndsTheRunInOrder()
{
    QFETCH(int, number);
    const QString suffix =
        QString::number(QCoreApplication::applicationPid()) + u"x" + QString::number(number);
    const QString channel = u"#quit" + suffix;
    const QString me = u"quit" + suffix;

    // A home of its own: the executable reads its profile from the usual places.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath("config");
    const QString data = home.filePath("data");
    QVERIFY(QDir().mkpath(config + u"/parlo") && QDir().mkpath(data + u"/parlo"));
    ProfileSeed profile;
    ServerConfig::Fields server = ProfileSeed::plainServer("net", _net->host, _net->plainPort, me);
    server.autoConnect = true;
    profile.servers = {ServerConfig(server)};
    profile.joinedChannels = {{"net", {channel}}};
    QVERIFY(profile.write(config + u"/parlo/preferences.json"));
    const QString db = data + u"/parlo/parlo_messages.db";

    RawIrcClient other;
    QVERIFY(other.connectAndRegister(*_net, u"peer" + suffix));
    QVERIFY(other.join(channel));

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(PARLO_EXECUTABLE), {});
    QVERIFY(app.waitForStarted(10000));
    const auto ensureEnded = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    });

    // Connected and back in the channel.
    QVERIFY(other.waitForLine(
        [&](const QString &line) {
            return RawIrcClient::commandOf(line) == u"JOIN" && line.startsWith(u':' + me + u'!');
        },
        30000));

    // Lines on their way to the application the moment the signal comes: once the server
    // answers the PING it has passed on everything sent before it.
    constexpr int lines = 20;
    for (int i = 0; i < lines; ++i)
        other.send(u"PRIVMSG " + channel + u" :before the end " + QString::number(i));
    other.send(QStringLiteral("PING :flushed"));
    QVERIFY(other.waitForLine([](const QString &line) {
        return RawIrcClient::commandOf(line) == u"PONG" && line.endsWith(u"flushed");
    }));
    QCOMPARE(::kill(pid_t(app.processId()), number), 0);

    QVERIFY(other.waitForLine(
        [&](const QString &line) {
            return RawIrcClient::commandOf(line) == u"QUIT" && line.startsWith(u':' + me + u'!');
        },
        15000));
    // The waits above run the event loop, which may already have seen the process end; then
    // waitForFinished() would say false.
    QVERIFY(app.state() == QProcess::NotRunning || app.waitForFinished(15000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QCOMPARE(countMessageRows(db, "content LIKE 'before the end %'"), qint64(lines));
    other.quit();
}

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quit_signals.moc"
