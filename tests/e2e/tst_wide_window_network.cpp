// The wide window: the sidebar beside the conversation, the member pane beside the messages,
// the narrow layout below 900 px with nothing lost across the switch, and the keys that move
// between conversations. The real root and window (Xvfb, OpenGL) against the loopback test
// network, with another user on a raw connection.
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "ui/parlo_app.h"
#include "ui/sidebar_model.h"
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
} // namespace

class TestWideWindowNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layoutFollowsTheWidth();
    void sidebarFollowsAnotherClientsLines();
    void nextConversationIsMadeAhead();
    void keysMoveBetweenConversations();
    void f6MovesBetweenPanes();
    void rowMenuLeavesTheOpenChannel();
    void serverEntryHoldsWhatTheServerSays();
    void backInTheNarrowWindowFocusesAControl();
    void cleanupTestCase();

private:
    QQuickItem *_onScreen() const;
    SidebarModel *_sidebar() const;
    // The sidebar row's unread count and mention, or -1 without the row.
    int _unread(const QString &target) const;
    bool _visible(const QString &name) const { return findItem(_window->contentItem(), name); }

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
    QQuickItem *_stack = nullptr;
    RawIrcClient _other;
    QString _me;
    QString _otherNick;
    QString _channel;
    QString _second;
    QString _serverId = QStringLiteral("net");
};

void TestWideWindowNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();

    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"wme" + suffix;
    _otherNick = u"wother" + suffix;
    _channel = u"#wide" + suffix;
    _second = u"#wider" + suffix;

    QVERIFY(_dir.isValid());
    _root = startJoinedApp(_dir.path(), _serverId, _net->host, _net->plainPort, _me, _channel,
                           QSize(1280, 800));
    QVERIFY(_root);
    _window = _root->window();
    _stack = findItem(_window->contentItem(), QStringLiteral("stack"));
    QVERIFY(_stack);
    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
    QVERIFY(_other.join(_channel));
    QVERIFY(_other.join(_second));
    QTRY_COMPARE_WITH_TIMEOUT(_root->state()->irc()->getChannelUsers(_serverId, _channel).size(), 2,
                              netTimeout);
}

void TestWideWindowNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

QQuickItem *TestWideWindowNetwork::_onScreen() const
{
    auto *top = _stack->property("currentItem").value<QQuickItem *>();
    return top && top->objectName() == u"chatScreen" ? top : nullptr;
}

SidebarModel *TestWideWindowNetwork::_sidebar() const
{
    return _window->findChild<SidebarModel *>(QStringLiteral("sidebarModel"));
}

int TestWideWindowNetwork::_unread(const QString &target) const
{
    const SidebarModel *model = _sidebar();
    const int row = model ? model->rowOf(_serverId, target) : -1;
    return row < 0 ? -1 : model->rowAt(row).unreadCount;
}

// At 1280 px the sidebar, the conversation and its members side by side; at 800 px the
// narrow screens, the same conversation with its draft, and back again.
void TestWideWindowNetwork::layoutFollowsTheWidth()
{
    QVERIFY(_visible(QStringLiteral("sidebar")));
    QVERIFY(!_visible(QStringLiteral("navigationBar")));
    QQuickItem *row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(row = findItem(_window->contentItem(), u"sidebarRow_" + _channel),
                             uiTimeout);
    clickItem(_window, row);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && !_stack->property("busy").toBool(), uiTimeout);
    QPointer<QQuickItem> screen = _onScreen();
    QCOMPARE(screen->property("target").toString(), _channel);
    QVERIFY(!findItem(screen, QStringLiteral("backButton")));
    QVERIFY(findItem(screen, QStringLiteral("topicBar")));
    // Wide enough for members by default.
    QQuickItem *pane = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(pane = findItem(screen, QStringLiteral("memberPane")), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(pane, u"paneMember_" + _otherNick), uiTimeout);
    // The conversation starts where the sidebar ends.
    QCOMPARE(screen->mapToScene(QPointF(0, 0)).x(),
             findItem(_window->contentItem(), QStringLiteral("sidebar"))->width());

    QQuickItem *field = findItem(screen, QStringLiteral("composeField"));
    QVERIFY(field);
    field->forceActiveFocus();
    typeText(_window, QStringLiteral("half a thought"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("half a thought"));

    _window->resize(800, 700);
    QTRY_VERIFY_WITH_TIMEOUT(!_visible(QStringLiteral("sidebar")), uiTimeout);
    QVERIFY(_visible(QStringLiteral("navigationBar")) == false); // under the chat screen
    QCOMPARE(_onScreen(), screen.data());
    QTRY_VERIFY_WITH_TIMEOUT(findItem(screen, QStringLiteral("backButton")), uiTimeout);
    QVERIFY(!findItem(screen, QStringLiteral("topicBar")));
    QVERIFY(!findItem(screen, QStringLiteral("memberPane")));
    QCOMPARE(field->property("text").toString(), QStringLiteral("half a thought"));
    QCOMPARE(screen->mapToScene(QPointF(0, 0)).x(), 0.0);

    _window->resize(1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(_visible(QStringLiteral("sidebar")), uiTimeout);
    QCOMPARE(_onScreen(), screen.data());
    QCOMPARE(field->property("text").toString(), QStringLiteral("half a thought"));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(screen, QStringLiteral("memberPane")), uiTimeout);

    // Ctrl+M hides the pane and brings it back; the choice holds for the next conversation.
    QTest::keyClick(_window, Qt::Key_M, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!findItem(screen, QStringLiteral("memberPane")), uiTimeout);
    QTest::keyClick(_window, Qt::Key_M, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(screen, QStringLiteral("memberPane")), uiTimeout);
    field->setProperty("text", QString());
}

// Lines from another client show in the sidebar: a count on the row, a mention marked, a
// private conversation added; opening a row clears its count.
void TestWideWindowNetwork::sidebarFollowsAnotherClientsLines()
{
    IrcProvider *irc = _root->state()->irc();
    irc->client(_serverId)->joinChannel(_second);
    QTRY_COMPARE_WITH_TIMEOUT(irc->getChannelUsers(_serverId, _second).size(), 2, netTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_second), 0, uiTimeout);
    // Channels by name: the second sorts after the first.
    QVERIFY(_sidebar()->rowOf(_serverId, _second) > _sidebar()->rowOf(_serverId, _channel));

    _other.send(u"PRIVMSG " + _second + u" :one");
    _other.send(u"PRIVMSG " + _second + u" :two");
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_second), 2, netTimeout);
    QVERIFY(!_sidebar()->rowAt(_sidebar()->rowOf(_serverId, _second)).hasMention);
    _other.send(u"PRIVMSG " + _second + u" :" + _me + u": are you there?");
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_second), 3, netTimeout);
    QVERIFY(_sidebar()->rowAt(_sidebar()->rowOf(_serverId, _second)).hasMention);
    // The open conversation's own lines are read at once.
    _other.send(u"PRIVMSG " + _channel + u" :seen here");
    _other.send(u"PRIVMSG " + _me + u" :a word in private");
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_otherNick), 1, netTimeout);
    QCOMPARE(_unread(_channel), 0);
    // Queries come after the channels.
    QVERIFY(_sidebar()->rowOf(_serverId, _otherNick) > _sidebar()->rowOf(_serverId, _second));

    QQuickItem *row = findItem(_window->contentItem(), u"sidebarRow_" + _second);
    QVERIFY(row);
    clickItem(_window, row);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _second, uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_second), 0, uiTimeout);
    // One conversation at a time in the middle: switching replaced it.
    QCOMPARE(_stack->property("depth").toInt(), 2);
}

// The conversation after the open one is made while the window idles, hidden: its lines still
// count as unread there, and Alt+Down shows that very screen with them.
void TestWideWindowNetwork::nextConversationIsMadeAhead()
{
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _second, uiTimeout);
    const auto madeFor = [this](const QString &target) -> QQuickItem * {
        for (QQuickItem *child : _stack->childItems()) {
            if (child->objectName() == u"chatScreen" && child->property("target") == target)
                return child;
        }
        return nullptr;
    };
    QPointer<QQuickItem> ahead;
    QTRY_VERIFY_WITH_TIMEOUT(ahead = madeFor(_otherNick), uiTimeout);
    QVERIFY(!ahead->isVisible());
    const int unread = _unread(_otherNick);
    QVERIFY(unread > 0);
    _other.send(u"PRIVMSG " + _me + u" :while made ahead");
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_otherNick), unread + 1, netTimeout);

    QTest::keyClick(_window, Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _otherNick,
                             uiTimeout);
    QCOMPARE(_onScreen(), ahead.data());
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_otherNick), 0, uiTimeout);
    auto *messages = ahead->property("messageList").value<QQuickItem *>();
    QVERIFY(messages);
    QTRY_COMPARE_WITH_TIMEOUT(lastRowContent(messages), QStringLiteral("while made ahead"),
                              uiTimeout);

    // Back where the next test starts: on the second channel, a private line unread.
    QTest::keyClick(_window, Qt::Key_Up, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _second, uiTimeout);
    _other.send(u"PRIVMSG " + _me + u" :one more in private");
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_otherNick), 1, netTimeout);
}

// Alt+Up/Down walk the sidebar's order, Alt+Shift+Down the unread ones.
void TestWideWindowNetwork::keysMoveBetweenConversations()
{
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _second, uiTimeout);
    const auto target = [this] {
        return _onScreen() ? _onScreen()->property("target").toString() : QString();
    };
    QTest::keyClick(_window, Qt::Key_Up, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(target(), _channel, uiTimeout);
    // From the first channel, the next with unread lines is the private conversation.
    QTest::keyClick(_window, Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(target(), _otherNick, uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_otherNick), 0, uiTimeout);
    // A conversation switched back to is the one left: its draft is still there.
    QPointer<QQuickItem> query = _onScreen();
    QQuickItem *draft = query->property("composeField").value<QQuickItem *>();
    draft->setProperty("text", QStringLiteral("not sent yet"));
    QTest::keyClick(_window, Qt::Key_PageUp, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(target(), _second, uiTimeout);
    QTest::keyClick(_window, Qt::Key_PageDown, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(target(), _otherNick, uiTimeout);
    QCOMPARE(_onScreen(), query.data());
    QCOMPARE(draft->property("text").toString(), QStringLiteral("not sent yet"));
    draft->setProperty("text", QString());
    QTest::keyClick(_window, Qt::Key_PageUp, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(target(), _second, uiTimeout);
    // Nothing past the last conversation.
    QTest::keyClick(_window, Qt::Key_Down, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(target(), _otherNick, uiTimeout);
    QTest::keyClick(_window, Qt::Key_Down, Qt::AltModifier);
    QTest::qWait(100);
    QCOMPARE(target(), _otherNick);
    QCOMPARE(_stack->property("depth").toInt(), 2);
}

// F6 walks the sidebar, the messages, the compose field and the member pane; a character
// typed on the messages lands in the compose field.
void TestWideWindowNetwork::f6MovesBetweenPanes()
{
    QQuickItem *screen = _onScreen();
    QVERIFY(screen);
    if (screen->property("target").toString() != _channel) {
        QTest::keyClick(_window, Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(_window, Qt::Key_Up, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _channel,
                                 uiTimeout);
        screen = _onScreen();
    }
    QTRY_VERIFY_WITH_TIMEOUT(findItem(screen, QStringLiteral("memberPane")), uiTimeout);
    auto *sidebarList = findItem(_window->contentItem(), QStringLiteral("sidebarList"));
    auto *messages = screen->property("messageList").value<QQuickItem *>();
    auto *field = screen->property("composeField").value<QQuickItem *>();
    auto *members = screen->property("memberPaneList").value<QQuickItem *>();
    QVERIFY(sidebarList && messages && field && members);
    field->forceActiveFocus();
    const QList<QQuickItem *> forward{members, sidebarList, messages, field};
    for (QQuickItem *next : forward) {
        QTest::keyClick(_window, Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(next->hasActiveFocus(), uiTimeout);
    }
    QTest::keyClick(_window, Qt::Key_F6, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(messages->hasActiveFocus(), uiTimeout);
    typeText(_window, QStringLiteral("hi"));
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), uiTimeout);
    QCOMPARE(field->property("text").toString(), QStringLiteral("hi"));
    field->setProperty("text", QString());
}

// The row's context menu leaves a channel; leaving the open one empties the middle pane.
void TestWideWindowNetwork::rowMenuLeavesTheOpenChannel()
{
    QQuickItem *row = findItem(_window->contentItem(), u"sidebarRow_" + _second);
    QVERIFY(row);
    clickItem(_window, row);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _second, uiTimeout);
    clickItem(_window, row, Qt::RightButton);
    QObject *menu = _window->findChild<QObject *>(QStringLiteral("sidebarConversationMenu"));
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(menu), uiTimeout);
    QQuickItem *leave = findItem(popupItem(menu), QStringLiteral("sidebarMenu_leave"));
    QVERIFY(leave);
    QCOMPARE(leave->property("text").toString(), QStringLiteral("Leave Channel"));
    clickItem(_window, leave);
    QTRY_COMPARE_WITH_TIMEOUT(_unread(_second), -1, netTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!_onScreen(), uiTimeout);
    QVERIFY(!_root->state()->irc()->client(_serverId)->channels().contains(_second.toLower()));
}

// The server's own entry: its welcome and replies, commands typed there, its errors counted
// while the user is elsewhere.
void TestWideWindowNetwork::serverEntryHoldsWhatTheServerSays()
{
    IrcProvider *irc = _root->state()->irc();
    QQuickItem *entry = findItem(_window->contentItem(), u"sidebarServerEntry_" + _serverId);
    QVERIFY(entry);
    // An error while it is not on screen counts; the welcome and the MOTD do not.
    QCOMPARE(_unread(QStringLiteral("*")), 0);
    irc->sendMessage(_serverId, _channel, QStringLiteral("/nosuchcommand"));
    QTRY_COMPARE_WITH_TIMEOUT(_unread(QStringLiteral("*")), 1, netTimeout);
    clickItem(_window, entry);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target").toString() == u"*",
                             uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_unread(QStringLiteral("*")), 0, uiTimeout);
    const auto held = [&] {
        QStringList texts;
        for (const ChatMessage &m : irc->getMessages(_serverId, QStringLiteral("*")))
            texts << messageTypeName(m.type()) + u": " + m.content();
        return texts;
    };
    QVERIFY2(held().first().startsWith(u"system: Welcome"), qPrintable(held().join(u'\n')));
    QVERIFY(held().contains(u"error: NOSUCHCOMMAND: Unknown command"_qs));
    // Commands typed here go to the server; its answer lands here.
    QQuickItem *field = _onScreen()->property("composeField").value<QQuickItem *>();
    field->forceActiveFocus();
    typeText(_window, QStringLiteral("/motd"));
    QTest::keyClick(_window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(held().last().contains(u"End of message of the day"), netTimeout);
}

// A conversation opened through the quick switcher takes the keys in its compose field. Closed
// with Escape after the window narrowed, it leaves the focus on a control of the home screen:
// not on the screen as a whole (a ring around the window), nor on the hidden conversation.
void TestWideWindowNetwork::backInTheNarrowWindowFocusesAControl()
{
    QMetaObject::invokeMethod(_window, "_home");
    QTRY_COMPARE_WITH_TIMEOUT(_stack->property("depth").toInt(), 1, uiTimeout);
    QQuickItem *home = findItem(_window->contentItem(), QStringLiteral("homeScreen"));
    QVERIFY(home);
    QTest::keyClick(_window, Qt::Key_K, Qt::ControlModifier);
    auto *switcher = _window->findChild<QObject *>(QStringLiteral("quickSwitcher"));
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(switcher), uiTimeout);
    typeText(_window, _channel);
    QTest::keyClick(_window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(_onScreen() && _onScreen()->property("target") == _channel, uiTimeout);
    // Chosen there, the conversation is ready to write in.
    QQuickItem *field = _onScreen()->property("composeField").value<QQuickItem *>();
    QTRY_VERIFY_WITH_TIMEOUT(field && field->hasActiveFocus(), uiTimeout);

    _window->resize(800, 700);
    QTRY_VERIFY_WITH_TIMEOUT(!_visible(QStringLiteral("sidebar")), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!_stack->property("busy").toBool(), uiTimeout);
    // An open popup's own Escape would make the key ambiguous.
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(switcher), uiTimeout);
    QTest::keyClick(_window, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(_stack->property("depth").toInt(), 1, uiTimeout);
    const auto focusedControl = [&] {
        QQuickItem *focus = _window->activeFocusItem();
        return focus && focus->isVisible() && focus != home && focus != _window->contentItem() &&
            focus != _window->contentItem()->parentItem() && home->isAncestorOf(focus);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(focusedControl(),
                              qPrintable(_window->activeFocusItem()
                                             ? _window->activeFocusItem()->objectName()
                                             : u"nothing"_qs),
                              uiTimeout);
    _window->resize(1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(_visible(QStringLiteral("sidebar")), uiTimeout);
}

QTEST_MAIN(TestWideWindowNetwork)
#include "tst_wide_window_network.moc"
