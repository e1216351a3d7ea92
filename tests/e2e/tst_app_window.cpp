// The real root in a real window (Xvfb, OpenGL) against the loopback test network, with a
// profile such as an earlier run leaves: one server that connects by itself, one joined
// channel.
#include "message_rows.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "ui/home_view_model.h"
#include "ui/parlo_app.h"
#include "ui/theme_controller.h"
#include "window_items.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

class TestAppWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wholeSession();

private:
    QQuickItem *_find(const char *name) const;

    std::optional<TestNet> _net;
    std::unique_ptr<ParloApp> _root;
};

void TestAppWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();
}

QQuickItem *TestAppWindow::_find(const char *name) const
{
    return findItem(_root->window()->contentItem(), QString::fromLatin1(name));
}

void TestAppWindow::wholeSession()
{
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    const QString channel = u"#e2e" + suffix;
    const QString me = u"e2e" + suffix;
    QTemporaryDir dir;
    ProfileSeed profile;
    ServerConfig::Fields server = ProfileSeed::plainServer("net", _net->host, _net->plainPort, me);
    server.autoConnect = true;
    profile.servers = {ServerConfig(server)};
    profile.joinedChannels = {{"net", {channel}}};
    const QString prefs = dir.filePath("preferences.json");
    const QString db = dir.filePath("messages.db");
    QVERIFY(profile.write(prefs));

    // Another user is in the channel first.
    RawIrcClient other;
    QVERIFY(other.connectAndRegister(*_net, u"friend" + suffix));
    QVERIFY(other.join(channel));

    AppState::Options options;
    options.preferencesFile = prefs;
    options.databaseFile = db;
    _root = std::make_unique<ParloApp>(std::move(options));
    QQuickWindow *window = _root->load();
    QVERIFY(window);
    window->resize(800, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Shortcuts go to the active window; there is no window manager to make it so.
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    IrcProvider *irc = _root->state()->irc();
    // The tabs not on screen are made once the first frame is up.
    QTRY_VERIFY(window->property("firstFrameShown").toBool());
    for (const char *name : {"serversTab", "settingsTab"}) {
        // Hidden tabs: not found by the visible-item walk.
        QObject *tab = window->findChild<QObject *>(QLatin1String(name));
        QVERIFY2(tab, name);
        QTRY_VERIFY2(tab->property("item").value<QObject *>(), name);
    }

    // The server connects and the channel is joined again before any screen is touched.
    QTRY_VERIFY_WITH_TIMEOUT(irc->isConnected("net"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(irc->getChannelUsers("net", channel).size(), 2, 10000);

    // Messages of another user raise the "Chats" badge.
    for (int i = 1; i <= 3; ++i)
        other.send(u"PRIVMSG " + channel + u" :hello " + QString::number(i));
    HomeViewModel *home = _root->state()->home();
    QTRY_COMPARE_WITH_TIMEOUT(home->badgeText(), QString("3"), 5000);
    // The Chats rows have badges of the same name; this is the navigation bar's.
    QQuickItem *navigation = _find("navigationBar");
    QVERIFY(navigation);
    QTRY_VERIFY(findItem(navigation, QStringLiteral("badge")));

    // Switching tabs keeps each tab as it was.
    QQuickItem *homeScreen = _find("homeScreen");
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    QTRY_COMPARE(homeScreen->property("currentIndex").toInt(), 2);
    QQuickItem *list = _find("settingsList");
    QTRY_VERIFY(list->property("contentHeight").toReal() > list->height());
    list->setProperty("contentY", 150);
    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    QTRY_COMPARE(homeScreen->property("currentIndex").toInt(), 1);
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    QTRY_COMPARE(homeScreen->property("currentIndex").toInt(), 2);
    QCOMPARE(list->property("contentY").toReal(), 150.0);
    list->setProperty("contentY", 0);

    // Choosing "Dark" in the settings screen switches the whole window.
    const auto background = [window] { return window->grabWindow().pixelColor(500, 20); };
    // Light to begin with, once the tab switches above have settled.
    QTRY_VERIFY(background().lightness() > 200);
    clickItem(window, _find("themeRow"));
    QQuickItem *dark = nullptr;
    QTRY_VERIFY((dark = _find("option2")) && dark->isVisible() && dark->opacity() == 1.0);
    clickItem(window, dark);
    QTRY_VERIFY(_root->state()->theme()->dark());
    QTRY_COMPARE_WITH_TIMEOUT(background(), QColor(0x0F, 0x17, 0x2A), 3000);

    // Quitting leaves every received message in the store: a burst, quit with Ctrl+Q the
    // moment the session has handed over its last line.
    constexpr int burst = 300;
    int received = 0;
    QObject::connect(irc->client("net"), &IrcClient::messageReceived, this,
                     [&](const ChatMessage &m) { received += m.content().startsWith(u"burst "); });
    QByteArray lines;
    for (int i = 0; i < burst; ++i)
        lines += "PRIVMSG " + channel.toUtf8() + " :burst " + QByteArray::number(i) + "\r\n";
    other.sendRaw(lines);
    QTRY_COMPARE_WITH_TIMEOUT(received, burst, 10000);
    // Ctrl+Q closes the window, as the user can: that ends the event loop, and main then
    // runs the shutdown below.
    QVERIFY(window->isVisible());
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!window->isVisible());
    QCoro::waitFor(_root->shutdown());
    _root.reset();
    QCOMPARE(countMessageRows(db, "content LIKE 'burst %'"), qint64(burst));
    QCOMPARE(countMessageRows(db, "content LIKE 'hello %'"), qint64(3));
    // The server saw us leave with QUIT.
    QVERIFY(other.waitForLine([&](const QString &line) {
        return RawIrcClient::commandOf(line) == u"QUIT" && line.contains(me);
    }));
    other.quit();
}

QTEST_MAIN(TestAppWindow)
#include "tst_app_window.moc"
