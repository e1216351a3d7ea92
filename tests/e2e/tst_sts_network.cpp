// A server whose STS policy keeps it on TLS, in the real root and window (Xvfb, OpenGL),
// against the second test server: configured in the clear, it ends on TLS and its card
// says so while its configuration stays as the user made it.
#include "ergo_server.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {
constexpr int netTimeout = 10000;
constexpr int uiTimeout = 5000;
} // namespace

class TestStsNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cardSaysTlsIsRequired();
    void cleanupTestCase();

private:
    QQuickItem *_card(const QString &name) const;

    ErgoServer _ergo;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
};

void TestStsNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (ErgoServer::binary().isEmpty())
        QSKIP(qPrintable(ErgoServer::missingReason()));
    QString error;
    QVERIFY2(_ergo.start({.stsDuration = 300}, &error), qPrintable(error));
    // The application trusts the system roots only; this process also trusts the test CA.
    TestNet::trustTestCa(_ergo.net());
    ParloApp::prepareToolkit();
    QVERIFY(_dir.isValid());
    _root = startApp(_dir.path(),
                     ProfileSeed::connectingTo("ergo", _ergo.host(), _ergo.plainPort(), "stscard"));
    QVERIFY(_root);
    _window = _root->window();
}

void TestStsNetwork::cleanupTestCase()
{
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

QQuickItem *TestStsNetwork::_card(const QString &name) const
{
    QQuickItem *cards = findItem(_window->contentItem(), QStringLiteral("serverCards"));
    if (!cards)
        return nullptr;
    for (QQuickItem *card : cards->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (card->isVisible() && card->property("name").toString() == name)
            return card;
    }
    return nullptr;
}

void TestStsNetwork::cardSaysTlsIsRequired()
{
    IrcProvider *irc = _root->state()->irc();
    QTRY_VERIFY_WITH_TIMEOUT(irc->isConnected("ergo"), netTimeout);
    QCOMPARE(irc->connection("ergo")->config().port, _ergo.tlsPort());
    QTRY_VERIFY_WITH_TIMEOUT(irc->isTlsRequiredByServer("ergo"), netTimeout);

    openTab(_window, QStringLiteral("Servers"));
    QQuickItem *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = _card("ergo")) != nullptr, uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(card->property("tlsRequired").toBool(), uiTimeout);
    QQuickItem *hint = findItem(card, QStringLiteral("tlsRequiredHint"));
    QVERIFY(hint);
    QCOMPARE(hint->property("text").toString(), "TLS required by server");
    QVERIFY(findItem(card, QStringLiteral("sslChip")));
    // What the user configured is unchanged: the plain address.
    QCOMPARE(card->property("address").toString(),
             _ergo.host() + u':' + QString::number(_ergo.plainPort()));
}

QTEST_MAIN(TestStsNetwork)
#include "tst_sts_network.moc"
