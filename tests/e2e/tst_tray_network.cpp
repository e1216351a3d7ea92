// Staying around in the tray: without a tray, closing the window ends the run as before; with
// the desktop's tray registry (the real status-notifier-watcher on a private session bus, with
// this test as the panel that shows the icons) closing while connected hides the window, the
// icon asks for attention when a line arrives, and its menu shows the window or quits.
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "ui/parlo_app.h"
#include "ui/status_notifier.h"
#include "window_items.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QProcess>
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
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
} // namespace

class TestTrayNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withoutTrayClosingEnds();
    void withTrayClosingHides();
    void cleanupTestCase();

private:
    StatusNotifier *_tray() const { return _window->findChild<StatusNotifier *>("tray"); }
    QVariant _itemProperty(const char *name) const;

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
    QProcess _watcher;
    RawIrcClient _other;
    QString _me;
    QString _serverId = QStringLiteral("net");
};

void TestTrayNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    if (QStandardPaths::findExecutable("status-notifier-watcher").isEmpty())
        QSKIP("status-notifier-watcher is not installed (scripts/setup installs it)");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
    QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(watcherService),
             "a tray registry already runs on this bus");
    ParloApp::prepareToolkit();
    // Closing the last window must not end the test's own event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    _me = u"tme" + QString::number(QCoreApplication::applicationPid());
    QVERIFY(_dir.isValid());
    _root = startJoinedApp(_dir.path(), _serverId, _net->host, _net->plainPort, _me, u"#tray" + _me,
                           QSize(1280, 800));
    QVERIFY(_root);
    _window = _root->window();
    QVERIFY(_tray());
}

void TestTrayNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
    if (_watcher.state() != QProcess::NotRunning) {
        _watcher.terminate();
        _watcher.waitForFinished(5000);
    }
}

QVariant TestTrayNetwork::_itemProperty(const char *name) const
{
    QDBusInterface item(_tray()->serviceName(), "/StatusNotifierItem",
                        "org.kde.StatusNotifierItem");
    return item.property(name);
}

void TestTrayNetwork::withoutTrayClosingEnds()
{
    QVERIFY(!_tray()->available());
    QVERIFY(!findItem(_window->contentItem(), "keepRunningRow"));
    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->isVisible(), uiTimeout);
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window));
}

void TestTrayNetwork::withTrayClosingHides()
{
    _watcher.start("status-notifier-watcher", {});
    QVERIFY(_watcher.waitForStarted(5000));
    QDBusConnection bus = QDBusConnection::sessionBus();
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(watcherService), uiTimeout);
    // This test is the panel that shows the icons.
    const QString host =
        "org.kde.StatusNotifierHost-" + QString::number(QCoreApplication::applicationPid());
    QVERIFY(bus.registerService(host));
    // The registry may not answer at once after taking its name.
    const auto registerHost = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(
            watcherService, "/StatusNotifierWatcher", watcherService, "RegisterStatusNotifierHost");
        call << host;
        return bus.call(call, QDBus::Block, 1000);
    };
    QDBusMessage hosted;
    QTRY_VERIFY2_WITH_TIMEOUT((hosted = registerHost()).type() == QDBusMessage::ReplyMessage,
                              qPrintable(hosted.errorName() + u": " + hosted.errorMessage()),
                              uiTimeout);
    QDBusInterface watcher(watcherService, "/StatusNotifierWatcher", watcherService, bus);

    QTRY_VERIFY_WITH_TIMEOUT(_tray()->available(), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.property("RegisteredStatusNotifierItems")
                                 .toStringList()
                                 .join(' ')
                                 .contains(_tray()->serviceName()),
                             uiTimeout);
    QCOMPARE(_itemProperty("Title").toString(), QStringLiteral("Parlo"));
    QCOMPARE(_itemProperty("Status").toString(), QStringLiteral("Active"));
    QCOMPARE(_itemProperty("IconName").toString(), QStringLiteral("io.github.parlo_irc.Parlo"));
    QDBusInterface menu(_tray()->serviceName(), "/MenuBar", "com.canonical.dbusmenu");
    const QDBusMessage layout = menu.call("GetLayout", 0, -1, QStringList());
    QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
    const DBusMenuLayout root = qdbus_cast<DBusMenuLayout>(layout.arguments().at(1));
    QStringList labels;
    for (const QVariant &child : root.children)
        labels << qdbus_cast<DBusMenuLayout>(child.value<QDBusArgument>())
                      .properties.value("label")
                      .toString();
    QCOMPARE(labels, (QStringList{"Show", "Quit"}));

    // Connected, with the setting on by default: the window goes, the session stays.
    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->isVisible(), uiTimeout);
    QVERIFY(_root->state()->irc()->isConnected(_serverId));
    // A private line while hidden: the icon asks for attention.
    QVERIFY(_other.connectAndRegister(*_net, u"tother" + _me.mid(3)));
    _other.send(u"PRIVMSG " + _me + u" :still there?");
    QTRY_COMPARE_WITH_TIMEOUT(_itemProperty("Status").toString(), QStringLiteral("NeedsAttention"),
                              netTimeout);
    // A click on the icon brings the window back.
    QDBusInterface item(_tray()->serviceName(), "/StatusNotifierItem",
                        "org.kde.StatusNotifierItem");
    item.call("Activate", 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(_window->isVisible(), uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_itemProperty("Status").toString(), QStringLiteral("Active"),
                              uiTimeout);
    // "Quit" in its menu closes for good.
    menu.call("Event", StatusNotifier::quitId, QStringLiteral("clicked"),
              QVariant::fromValue(QDBusVariant(QString())), 0u);
    QTRY_VERIFY_WITH_TIMEOUT(!_window->isVisible(), uiTimeout);
    QVERIFY(_window->property("_quitting").toBool());
}

QTEST_MAIN(TestTrayNetwork)
#include "tst_tray_network.moc"
