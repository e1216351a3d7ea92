// The second test server starts as tests/support/ergo_server.h says: plain and TLS
// listeners, the test CA, the capabilities the tests rely on, stopped with its directory.

#include "ergo_server.h"
#include "raw_irc_client.h"

#include <QDir>
#include <QSslSocket>
#include <QtTest>

class TestErgoServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void plainListenerOffersWhatTestsUse();
    void tlsListenerTrustsTheTestCa();
    void stsPolicyOnlyWhenAsked();
    void stopRemovesItsDirectory();

private:
    // Started once with default options and shared. Tests that need other options, or that stop
    // the server, start their own.
    ErgoServer _ergo;
};

void TestErgoServer::initTestCase()
{
    // A skip in initTestCase skips all the tests, so a machine without the server binary reports
    // no failure.
    if (ErgoServer::binary().isEmpty())
        QSKIP(qPrintable(ErgoServer::missingReason()));
    QString error;
    QVERIFY2(_ergo.start(&error), qPrintable(error));
}

void TestErgoServer::plainListenerOffersWhatTestsUse()
{
    RawIrcClient client;
    QVERIFY(client.connectToNetwork(_ergo.net()));
    // Version 302 makes the server list capabilities with their values, which is why the wait
    // looks for "sasl=" and the mechanisms can be read from the same line.
    client.send(QStringLiteral("CAP LS 302"));
    QString ls;
    QVERIFY(client.waitForLine(
        [](const QString &line) { return line.contains(u" LS ") && line.contains(u"sasl="); }, 5000,
        &ls));
    QVERIFY2(ls.contains(u"SCRAM-SHA-256"), qPrintable(ls));
    // CAP LS put registration on hold. CAP END lifts that, and NICK and USER then lead to the 001
    // welcome.
    client.send(QStringLiteral("CAP END"));
    client.send(QStringLiteral("NICK ergofix"));
    client.send(QStringLiteral("USER ergofix 0 * :x"));
    QVERIFY(client.waitForCommand(QStringLiteral("001")));
    QVERIFY(client.quit());
}

void TestErgoServer::tlsListenerTrustsTheTestCa()
{
    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Adds the test CA to the default ones. No TLS error is ignored here, so waitForEncrypted
    // succeeds only if the certificate verifies.
    config.addCaCertificates(_ergo.caFile());
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(_ergo.host(), _ergo.tlsPort());
    QVERIFY2(socket.waitForEncrypted(5000), qPrintable(socket.errorString()));
    socket.write("NICK ergotls\r\nUSER ergotls 0 * :x\r\n");
    QByteArray received;
    // The macro evaluates this repeatedly, and each pass appends what has arrived, so a reply
    // split over several reads is still found.
    QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains(" 001 "), 5000);
    socket.abort();
}

void TestErgoServer::stsPolicyOnlyWhenAsked()
{
    ErgoServer withSts;
    QString error;
    QVERIFY2(withSts.start({.stsDuration = 120}, &error), qPrintable(error));
    const QString expected = QStringLiteral("sts=duration=120,port=%1").arg(withSts.tlsPort());
    for (ErgoServer *server : {&_ergo, &withSts}) {
        RawIrcClient client;
        QVERIFY(client.connectToNetwork(server->net()));
        client.send(QStringLiteral("CAP LS 302"));
        // The last LS line is the one without "*" before its list.
        QVERIFY(client.waitForLine([](const QString &line) {
            return line.contains(u" LS ") && !line.contains(u" LS * ");
        }));
        // The list may span several lines, so they are joined before the search. The policy must
        // be found for withSts and must not be found for the shared server.
        QCOMPARE(client.lines().join(u' ').contains(expected), server == &withSts);
    }
}

void TestErgoServer::stopRemovesItsDirectory()
{
    ErgoServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // Noted while the server runs, so the check after stop() does not depend on what net() returns
    // then.
    const QString dir = server.net().runDir;
    QVERIFY(QDir(dir).exists());
    server.stop();
    QVERIFY(!QDir(dir).exists());
    RawIrcClient client;
    // The listener must be gone as well as the directory; 500 ms bounds the attempt.
    QVERIFY(!client.connectToNetwork(server.net(), 500));
}

QTEST_GUILESS_MAIN(TestErgoServer)
#include "tst_ergo_server.moc"
