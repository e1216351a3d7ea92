// The whole first run with the keyboard alone, in the real wide window against the loopback
// test network: add a plain-port server, connect, join, open the channel, send, open a private
// conversation, open the members, change a setting, quit. No pointer event is sent; a filter
// on the window makes sure of it.
#include "models/server_config.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "providers/settings_provider.h"
#include "raw_irc_client.h"
#include "ui/app_state.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QPointer>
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

// Counts every pointer event the window gets.
class PointerCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::Wheel:
            ++count;
            break;
        default:
            break;
        }
        return false;
    }
};
} // namespace

class TestKeyboardNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstRunWithTheKeyboardAlone();
    void cleanupTestCase();

private:
    QString _focusName() const;
    // The focus is on the named item or inside it (a list's current row).
    bool _focusIn(const QString &name) const;
    // Presses Tab (Shift+Tab backwards) until the named control has the focus.
    bool _tabTo(const QString &name, bool backwards = false);
    void _key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(_window, key, modifiers);
    }
    QQuickItem *_onScreen() const;
    QObject *_ring() const;

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
    PointerCounter _pointer;
    RawIrcClient _other;
    QString _me;
    QString _otherNick;
    QString _channel;
};

void TestKeyboardNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();

    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"kme" + suffix;
    _otherNick = u"kother" + suffix;
    _channel = u"#keys" + suffix;

    // A first run: no server yet, notifications off (no notification server here).
    ProfileSeed profile;
    AppSettings::Fields settings = profile.settings.fields();
    settings.notificationsEnabled = false;
    profile.settings = AppSettings(settings);
    QVERIFY(_dir.isValid());
    _root = startApp(_dir.path(), profile, QSize(1280, 800));
    QVERIFY(_root);
    _window = _root->window();
    _window->installEventFilter(&_pointer);
    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
    QVERIFY(_other.join(_channel));
}

void TestKeyboardNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

QString TestKeyboardNetwork::_focusName() const
{
    QQuickItem *item = _window->activeFocusItem();
    return item ? item->objectName() : QString();
}

bool TestKeyboardNetwork::_focusIn(const QString &name) const
{
    for (QQuickItem *item = _window->activeFocusItem(); item; item = item->parentItem()) {
        if (item->objectName() == name)
            return true;
    }
    return false;
}

bool TestKeyboardNetwork::_tabTo(const QString &name, bool backwards)
{
    for (int i = 0; i < 40 && !_focusIn(name); ++i) {
        _key(backwards ? Qt::Key_Backtab : Qt::Key_Tab,
             backwards ? Qt::ShiftModifier : Qt::NoModifier);
        // The window's queued focus work (hand-overs, popups) runs between key presses.
        QCoreApplication::processEvents();
    }
    if (!_focusIn(name))
        qWarning() << "the focus stayed on" << _window->activeFocusItem() << "looking for" << name;
    return _focusIn(name);
}

QQuickItem *TestKeyboardNetwork::_onScreen() const
{
    QQuickItem *stack = findItem(_window->contentItem(), QStringLiteral("stack"));
    auto *top = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    return top && top->objectName() == u"chatScreen" ? top : nullptr;
}

QObject *TestKeyboardNetwork::_ring() const
{
    return _window->findChild<QObject *>(QStringLiteral("keyboardFocus"));
}

void TestKeyboardNetwork::firstRunWithTheKeyboardAlone()
{
    IrcProvider *irc = _root->state()->irc();

    // Add Server from the sidebar: the form opens on its first field.
    QVERIFY(_tabTo(QStringLiteral("sidebar_add")));
    // The ring marks the focused control once the keyboard is in use.
    QTRY_VERIFY_WITH_TIMEOUT(_ring()->property("ring").toRectF().isValid(), uiTimeout);
    _key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("nameFieldInput"), uiTimeout);
    typeText(_window, QStringLiteral("Keynet"));
    _key(Qt::Key_Tab);
    QCOMPARE(_focusName(), QStringLiteral("hostFieldInput"));
    typeText(_window, _net->host);
    _key(Qt::Key_Tab);
    QCOMPARE(_focusName(), QStringLiteral("portFieldInput"));
    _key(Qt::Key_A, Qt::ControlModifier);
    typeText(_window, QString::number(_net->plainPort));
    // Switches are in the Tab order and Space turns them.
    _key(Qt::Key_Tab);
    QCOMPARE(_focusName(), QStringLiteral("sslSwitch"));
    QObject *sheet = _window->findChild<QObject *>(QStringLiteral("serverFormSheet"));
    QVERIFY(sheet);
    QVERIFY(sheet->property("useSsl").toBool());
    _key(Qt::Key_Space);
    QVERIFY(!sheet->property("useSsl").toBool());
    // Saving without a nickname puts the focus on the field in error.
    QVERIFY(_tabTo(QStringLiteral("saveButton")));
    _key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("nicknameFieldInput"), uiTimeout);
    QVERIFY(irc->servers().isEmpty());
    typeText(_window, _me);
    // Return presses a focused button, as Space does.
    QVERIFY(_tabTo(QStringLiteral("saveButton")));
    _key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(irc->servers().size(), 1, uiTimeout);
    const ServerConfig server = irc->servers().first();
    QCOMPARE(server.port(), _net->plainPort);
    QVERIFY(!server.useSsl());
    // Closing the sheet gave the focus back to where it was opened from.
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("sidebar_add"), uiTimeout);

    // Connect from the server's card; the focus then moves to Disconnect, which replaced it.
    QTRY_VERIFY_WITH_TIMEOUT(findItem(_window->contentItem(), QStringLiteral("connectButton")),
                             uiTimeout);
    QVERIFY(_tabTo(QStringLiteral("connectButton")));
    _key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(irc->isConnected(server.id()), netTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("disconnectButton"), uiTimeout);

    // Join through the server's menu in the sidebar: Shift+F10 opens it under the row.
    QVERIFY(_tabTo(QStringLiteral("sidebarList"), true));
    _key(Qt::Key_Home);
    _key(Qt::Key_F10, Qt::ShiftModifier);
    QObject *menu = _window->findChild<QObject *>(QStringLiteral("serverMenu"));
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(menu), uiTimeout);
    for (int i = 0; i < 8 && _focusName() != u"serverMenu_join"; ++i)
        _key(Qt::Key_Down);
    QCOMPARE(_focusName(), QStringLiteral("serverMenu_join"));
    _key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("channelField"), uiTimeout);
    typeText(_window, _channel);
    _key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(irc->getChannelUsers(server.id(), _channel).size(), 2, netTimeout);

    // Open it from the sidebar's list and send a line.
    QTRY_VERIFY_WITH_TIMEOUT(_focusIn(QStringLiteral("sidebarList")), uiTimeout);
    QQuickItem *list = findItem(_window->contentItem(), QStringLiteral("sidebarList"));
    QVERIFY(list);
    for (int i = 0; i < 8; ++i) {
        auto *current = list->property("currentItem").value<QQuickItem *>();
        if (current && current->objectName() == u"sidebarRow_" + _channel)
            break;
        _key(Qt::Key_Down);
    }
    _key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _channel, uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("composeField"), uiTimeout);
    typeText(_window, QStringLiteral("typed, not clicked"));
    _key(Qt::Key_Return);
    QString line;
    QVERIFY(_other.waitForLine(
        [&](const QString &l) {
            return l.contains(u"PRIVMSG " + _channel + u" :typed, not clicked");
        },
        netTimeout, &line));

    // A private conversation through the quick switcher.
    _other.send(u"PRIVMSG " + _me + u" :psst");
    QTRY_VERIFY_WITH_TIMEOUT(findItem(_window->contentItem(), u"sidebarRow_" + _otherNick),
                             netTimeout);
    _key(Qt::Key_K, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("quickSwitcherField"), uiTimeout);
    typeText(_window, _otherNick);
    _key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _otherNick,
                             uiTimeout);

    // Back to the channel with Alt+Up; F6 reaches the members, Return opens a member's actions
    // and Escape returns to the list.
    _key(Qt::Key_Up, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _channel, uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(_onScreen(), QStringLiteral("memberPane")), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(
        !_onScreen()->property("StackView.status").isValid() ||
            findItem(_window->contentItem(), QStringLiteral("stack"))->property("busy") == false,
        uiTimeout);
    for (int i = 0; i < 4 && !_focusIn(QStringLiteral("memberPaneList")); ++i) {
        _key(Qt::Key_F6);
        QCoreApplication::processEvents();
    }
    QVERIFY(_focusIn(QStringLiteral("memberPaneList")));
    _key(Qt::Key_Return);
    QObject *actions = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (actions = _onScreen()->findChild<QObject *>(QStringLiteral("userActions"))) &&
            isOpened(actions),
        uiTimeout);
    _key(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(actions), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(_focusIn(QStringLiteral("memberPaneList")), uiTimeout);

    // A line's actions: F6 to the messages, Up onto the last line, Shift+F10, Reply.
    _other.send(u"PRIVMSG " + _channel + u" :answer this");
    auto *messages =
        qobject_cast<QQuickItem *>(_onScreen()->property("messageList").value<QObject *>());
    QVERIFY(messages);
    QTRY_COMPARE_WITH_TIMEOUT(lastRowContent(messages), QStringLiteral("answer this"), netTimeout);
    for (int i = 0; i < 4 && !_focusIn(QStringLiteral("messageList")); ++i) {
        _key(Qt::Key_F6);
        QCoreApplication::processEvents();
    }
    QVERIFY(_focusIn(QStringLiteral("messageList")));
    _key(Qt::Key_Up);
    _key(Qt::Key_F10, Qt::ShiftModifier);
    QObject *lineActions = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (lineActions = _onScreen()->findChild<QObject *>(QStringLiteral("messageActions"))) &&
            isOpened(lineActions),
        uiTimeout);
    QVERIFY(_tabTo(QStringLiteral("action_reply")));
    _key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("composeField"), uiTimeout);
    QQuickItem *replyBar = findItem(_onScreen(), QStringLiteral("replyBar"));
    QVERIFY(replyBar && replyBar->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(lineActions), uiTimeout);
    _key(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!replyBar->isVisible(), uiTimeout);

    // A page opened from a control gives the focus back to it when it closes.
    QVERIFY(_tabTo(QStringLiteral("sidebar_browse")));
    _key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        findItem(_window->contentItem(), QStringLiteral("channelBrowserScreen")), uiTimeout);
    // Escape goes back once the page has slid in.
    QQuickItem *stack = findItem(_window->contentItem(), QStringLiteral("stack"));
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), uiTimeout);
    _key(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(
        !findItem(_window->contentItem(), QStringLiteral("channelBrowserScreen")), uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("sidebar_browse"), uiTimeout);

    // A setting, from Ctrl+,.
    const bool compact = _root->state()->settingsProvider()->settings().compactMode();
    _key(Qt::Key_Comma, Qt::ControlModifier);
    // The page opens on its first control.
    QTRY_COMPARE_WITH_TIMEOUT(_focusName(), QStringLiteral("settingsClose"), uiTimeout);
    QVERIFY(_tabTo(QStringLiteral("compactModeRow")));
    _key(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(_root->state()->settingsProvider()->settings().compactMode(),
                              !compact, uiTimeout);

    // Ctrl+Q ends the run.
    _key(Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!_window->isVisible(), uiTimeout);
    QCOMPARE(_pointer.count, 0);
}

QTEST_MAIN(TestKeyboardNetwork)
#include "tst_keyboard_network.moc"
