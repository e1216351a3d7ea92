// The chat screen in the real root and window (Xvfb, OpenGL) against the loopback test
// network, with a second user on a raw connection who sees what the screen puts on the wire.
#include "browser_recorder.h"
#include "http_test_server.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "ui/chat_message_model.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Makes sure the statically linked QML module is part of the test program, since the window's
// screens are loaded from it.
Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

// Waits that need a round trip to the server or the HTTP server get this limit, in milliseconds.
constexpr int netTimeout = 10000;
// For what happens inside the window alone: transitions, focus, popups and labels.
constexpr int uiTimeout = 5000;

} // namespace

// The test functions run in the order declared and build on each other. The first joins the
// channel, which makes us its operator, and leaves the greeting that the next two react to and
// open a query from. The member actions end by kicking the other user out of the channel, so the
// link test after them works in a query. Screens are driven by clicks and keys, and the raw client
// checks what arrived on the wire.
class TestChatNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void joinThroughComposeBarThenReceive();
    void reactionsGoBothWays();
    void messageActionOpensQuery();
    void memberActionsReachTheServer();
    void linkPreviewsInAQuery();
    void cleanupTestCase();

private:
    // Clicks a screen button, then waits until the popup it opens has finished sliding in.
    void _clickAndAwaitOpen(QQuickItem *item, QObject *popup);
    // Types into the compose field of screen and sends with Ctrl+Enter.
    void _compose(QQuickItem *screen, const QString &text);
    QQuickItem *_stack() const;
    QQuickItem *_currentScreen() const;
    void _awaitStackIdle();
    // Goes back screen by screen to the channel, as a user would.
    void _backToChannel();
    // Back to the home screen, then the channel again on a new screen.
    void _openChannel();
    // The chat screen's member sheet, opened by its button, then the other user's entry.
    void _openOtherUserActions();
    // A line the other user receives from us after mark(): its command and parameters.
    bool _otherReceives(const QString &command, const QStringList &params,
                        QString *matched = nullptr);

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    // Borrowed from _root, which has to be shut down and reset last.
    QQuickWindow *_window = nullptr;
    RawIrcClient _other;
    QString _me;
    QString _otherNick;
    QString _channel;
    QString _serverId = QStringLiteral("net");
    // The window may destroy the screen on its own; this then turns null, and the tests check it
    // before use instead of following a stale pointer.
    QPointer<QQuickItem> _channelScreen;
};

void TestChatNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();

    // Unique per run: other tests share the network.
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"cme" + suffix;
    _otherNick = u"cother" + suffix;
    _channel = u"#chatnet" + suffix;

    QVERIFY(_dir.isValid());
    // The profile brings a server to connect to but no channel, because joining is part of what
    // the first test checks.
    _root = startApp(_dir.path(),
                     ProfileSeed::connectingTo(_serverId, _net->host, _net->plainPort, _me));
    QVERIFY(_root);
    _window = _root->window();
    QTRY_VERIFY_WITH_TIMEOUT(_root->state()->irc()->isConnected(_serverId), netTimeout);

    // Registered but not yet in the channel, so the first test can watch the member count go from
    // 1 to 2.
    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
}

void TestChatNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        // Finished before the root is destroyed, so that running work does not outlive the objects
        // it uses.
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

void TestChatNetwork::_clickAndAwaitOpen(QQuickItem *item, QObject *popup)
{
    QVERIFY(popup);
    // A popup that is open already would satisfy the wait below without the click having done
    // anything.
    QVERIFY(isClosed(popup));
    clickItem(_window, item);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(popup), uiTimeout);
}

void TestChatNetwork::_compose(QQuickItem *screen, const QString &text)
{
    QQuickItem *field = findItem(screen, QStringLiteral("composeField"));
    QVERIFY(field);
    clickItem(_window, field);
    // Keys go to whatever has focus, so typing before the field has it would lose the first
    // letters.
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), uiTimeout);
    typeText(_window, text);
    // Checked before sending, so that a lost key shows up here and not as a wrong line at the
    // server.
    QCOMPARE(field->property("text").toString(), text);
    QTest::keyClick(_window, Qt::Key_Return, Qt::ControlModifier);
    // Sending empties the field.
    QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QString(), uiTimeout);
}

QQuickItem *TestChatNetwork::_stack() const
{
    return findItem(_window->contentItem(), QStringLiteral("stack"));
}

QQuickItem *TestChatNetwork::_currentScreen() const
{
    QQuickItem *stack = _stack();
    // Null when there is no stack or nothing on it, so a comparison with an expected screen fails
    // cleanly without a crash.
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

void TestChatNetwork::_awaitStackIdle()
{
    QQuickItem *stack = _stack();
    QVERIFY(stack);
    // During a transition screens are still moving, and a click aimed at an item could land beside
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), uiTimeout);
}

void TestChatNetwork::_backToChannel()
{
    QVERIFY(_channelScreen);
    // One screen is left per turn. The limit of three keeps a wrong screen from looping on, and
    // the comparison after the loop reports it.
    for (int i = 0; i < 3 && _currentScreen() != _channelScreen; ++i) {
        QQuickItem *stack = _stack();
        const int depth = stack->property("depth").toInt();
        clickItem(_window, findItem(_currentScreen(), QStringLiteral("backButton")));
        // The depth must fall by exactly one, for example from 3 to 2, before the next turn looks
        // at the current screen.
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), depth - 1, uiTimeout);
        _awaitStackIdle();
    }
    QCOMPARE(_currentScreen(), _channelScreen.data());
}

void TestChatNetwork::_openChannel()
{
    QVariant opened;
    QVERIFY(QMetaObject::invokeMethod(_window, "openChat", Q_RETURN_ARG(QVariant, opened),
                                      Q_ARG(QVariant, _serverId), Q_ARG(QVariant, _channel),
                                      Q_ARG(QVariant, true)));
    // The window hands back the new screen in a variant; keeping it here is what lets the later
    // tests find it again.
    _channelScreen = opened.value<QQuickItem *>();
    QVERIFY(_channelScreen);
    _awaitStackIdle();
    QCOMPARE(_currentScreen(), _channelScreen.data());
}

void TestChatNetwork::_openOtherUserActions()
{
    QVERIFY(_channelScreen);
    // A popup is an object and not a visual item, so it is found by findChild, while the items
    // inside it are searched from popupItem.
    QObject *sheet = _channelScreen->findChild<QObject *>(QStringLiteral("memberSheet"));
    QObject *actions = _channelScreen->findChild<QObject *>(QStringLiteral("userActions"));
    QVERIFY(sheet && actions);
    _clickAndAwaitOpen(findItem(_channelScreen, QStringLiteral("membersButton")), sheet);
    // A failed check inside a helper ends that helper alone; callers have to ask for the failure
    // themselves or they would go on clicking.
    if (QTest::currentTestFailed())
        return;

    QQuickItem *list = findItem(popupItem(sheet), QStringLiteral("memberList"));
    QVERIFY(list);
    QQuickItem *row = nullptr;
    // List rows are created as they are needed, so the search is repeated until a visible one
    // carries the nick. The list's content item can have other children, which fail one of the two
    // tests.
    const auto findRow = [&] {
        const QList<QQuickItem *> rows =
            list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *candidate : rows) {
            if (candidate->isVisible() && candidate->property("nick").toString() == _otherNick)
                row = candidate;
        }
        return row != nullptr;
    };
    QVERIFY2(QTest::qWaitFor(findRow, uiTimeout), "no member row for the other user");
    clickItem(_window, row);
    // The sheet slides away, then hands the member to the actions sheet.
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(sheet) && isOpened(actions), uiTimeout);
    // Guards the actions that follow: op, ban and kick apply to whichever member this sheet was
    // given.
    QCOMPARE(actions->property("member").toMap().value("nick").toString(), _otherNick);
}

bool TestChatNetwork::_otherReceives(const QString &command, const QStringList &params,
                                     QString *matched)
{
    return _other.waitForLine(
        [&](const QString &line) {
            // The parameters must match as a whole list: a missing one, an extra one or a text
            // split at its spaces fails. Giving op, for instance, has to arrive as channel, +o and
            // nick, in that order.
            return sourceNick(line) == _me && RawIrcClient::commandOf(line) == command &&
                RawIrcClient::paramsOf(line) == params;
        },
        netTimeout, matched);
}

// The user joins by typing "/join" in the channel's own screen; the other user's arrival
// and words show up on that screen.
void TestChatNetwork::joinThroughComposeBarThenReceive()
{
    _openChannel();
    // _openChannel returns here even when one of its checks failed, and the screen pointer may
    // then be null.
    if (QTest::currentTestFailed())
        return;

    // Not joined yet: nothing to show and nobody in it.
    QQuickItem *title = findItem(_channelScreen, QStringLiteral("title"));
    QVERIFY(title);
    // The title leaves out the leading "#" of the name, while the greeting below shows it in full.
    QCOMPARE(title->property("text").toString(), _channel.mid(1));
    QQuickItem *emptyText = findItem(_channelScreen, QStringLiteral("emptyText"));
    QVERIFY(emptyText);
    QCOMPARE(emptyText->property("text").toString(), u"Welcome to " + _channel);
    QQuickItem *count = findItem(_channelScreen, QStringLiteral("memberCount"));
    QVERIFY(count);
    QCOMPARE(count->property("text").toString(), QStringLiteral("0"));

    _compose(_channelScreen, u"/join " + _channel);
    IrcProvider *irc = _root->state()->irc();
    // The provider is asked before the label, so a failure tells whether the join or the display
    // went wrong.
    QTRY_COMPARE_WITH_TIMEOUT(irc->getChannelUsers(_serverId, _channel).size(), 1, netTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QStringLiteral("1"), uiTimeout);
    QVERIFY(irc->joinedChannels(_serverId).contains(_channel));

    // The other user arrives and speaks.
    QVERIFY(_other.join(_channel));
    // Waited for before the greeting is sent, so the member is known when the line comes in.
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QStringLiteral("2"), netTimeout);
    const QString hello = u"hello from " + _otherNick;
    _other.send(u"PRIVMSG " + _channel + u" :" + hello);

    auto *list =
        qobject_cast<QQuickItem *>(_channelScreen->property("messageList").value<QObject *>());
    QVERIFY(list);
    auto *model = qobject_cast<ChatMessageModel *>(list->property("model").value<QObject *>());
    QVERIFY(model);
    // Looks the row up on each call, because joins and other system lines shift the numbers. -1
    // means not there yet.
    const auto helloRow = [&] {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            if (index.data(ChatMessageModel::ContentRole).toString() == hello)
                return row;
        }
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(helloRow() >= 0, netTimeout);
    // Taken after the wait and used at once; a plain model index must not be kept while rows may
    // still change.
    const QModelIndex index = model->index(helloRow());
    QCOMPARE(index.data(ChatMessageModel::SenderRole).toString(), _otherNick);
    QCOMPARE(index.data(ChatMessageModel::TypeRole).toString(), QStringLiteral("privmsg"));
    QCOMPARE(index.data(ChatMessageModel::LookRole).toString(), QStringLiteral("bubble"));
    QCOMPARE(index.data(ChatMessageModel::IsOwnRole).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), uiTimeout);
    // The welcome text and the list exclude each other, so the first message must have removed it.
    QVERIFY(!findItem(_channelScreen, QStringLiteral("emptyState")));
}

// The other user's reaction to a line shows as a chip under it; clicking the chip adds ours,
// which reaches them, and clicking it again takes it back.
void TestChatNetwork::reactionsGoBothWays()
{
    // Needs the screen and the greeting left by the test before.
    QVERIFY(_channelScreen);
    QCOMPARE(_currentScreen(), _channelScreen.data());
    auto *list =
        qobject_cast<QQuickItem *>(_channelScreen->property("messageList").value<QObject *>());
    QVERIFY(list);
    auto *model = qobject_cast<ChatMessageModel *>(list->property("model").value<QObject *>());
    QVERIFY(model);
    const QString hello = u"hello from " + _otherNick;
    const auto helloRow = [&] {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row).data(ChatMessageModel::ContentRole).toString() == hello)
                return row;
        }
        return -1;
    };
    QVERIFY(helloRow() >= 0);
    // The server gives each message this id as a tag, and a reaction names its message by it.
    // Without one there would be nothing to point at, hence the check that follows.
    const QString msgid = model->messageAt(helloRow()).tag(u"msgid").value_or(QString());
    QVERIFY2(!msgid.isEmpty(), "the server gave the line no msgid");
    // Reads the reactions anew through the row's current number, so the waits below see changes as
    // they come in.
    const auto chips = [&] {
        return model->index(helloRow()).data(ChatMessageModel::ReactionsRole).toList();
    };
    QVERIFY(chips().isEmpty());

    _other.send(QStringLiteral("CAP REQ :message-tags"));
    // Tags may be used once the server has acknowledged the request, so the reaction has to wait
    // for it.
    QVERIFY(_other.waitForLine([](const QString &l) { return l.contains(u"ACK"); }, netTimeout));
    const QString emoji = QStringLiteral("👍");
    // A TAGMSG carries tags and no text. The tags with a leading "+" are client tags that the
    // server passes on: the first names the message, the second gives the emoji.
    _other.send(u"@+draft/reply=" + msgid + u";+draft/react=" + emoji + u" TAGMSG " + _channel);
    QTRY_COMPARE_WITH_TIMEOUT(chips().size(), 1, netTimeout);
    QVariantMap chip = chips().first().toMap();
    QCOMPARE(chip.value("emoji").toString(), emoji);
    QCOMPARE(chip.value("count").toInt(), 1);
    QCOMPARE(chip.value("mine").toBool(), false);
    QCOMPARE(chip.value("nicks").toStringList(), QStringList{_otherNick});

    // The chip on screen; a click adds our own reaction, on the wire as the other one came.
    QQuickItem *chipItem = nullptr;
    // The chip must be visible and have a width, since a click on an item not yet laid out would
    // miss it.
    QTRY_VERIFY_WITH_TIMEOUT(
        (chipItem = findItem(_channelScreen, QStringLiteral("reactionChip"))) &&
            chipItem->isVisible() && chipItem->width() > 0,
        uiTimeout);
    // Tags may come in any order and among others, so each is looked for on its own. The "+draft/"
    // in front matters: the search for +draft/react= does not match +draft/unreact=, so adding and
    // taking back cannot be confused.
    const auto ourTagLine = [&](const QString &tag) {
        return _other.waitForLine(
            [&](const QString &line) {
                return sourceNick(line) == _me && RawIrcClient::commandOf(line) == u"TAGMSG" &&
                    RawIrcClient::paramsOf(line) == QStringList{_channel} &&
                    line.contains(u"+draft/reply=" + msgid) && line.contains(tag + u'=' + emoji);
            },
            netTimeout);
    };
    // Lines received up to now no longer count, so the match has to come from the click.
    _other.mark();
    clickItem(_window, chipItem);
    QVERIFY2(ourTagLine(QStringLiteral("+draft/react")), qPrintable(_other.lines().join(u'\n')));
    // Asking for value 0 of an empty list gives an empty map and a count of 0, so the poll goes on
    // where first() would not be allowed.
    QTRY_COMPARE_WITH_TIMEOUT(chips().value(0).toMap().value("count").toInt(), 2, uiTimeout);
    chip = chips().first().toMap();
    QCOMPARE(chip.value("mine").toBool(), true);
    // The nicks stand in the order of reacting, the other user first.
    QCOMPARE(chip.value("nicks").toStringList(), (QStringList{_otherNick, _me}));

    // Clicked again: taken back, once, whatever the server echoes.
    _other.mark();
    // Looked up again because the changed reactions may have replaced the item that was clicked
    // before.
    QTRY_VERIFY_WITH_TIMEOUT((chipItem = findItem(_channelScreen, QStringLiteral("reactionChip"))),
                             uiTimeout);
    clickItem(_window, chipItem);
    QVERIFY2(ourTagLine(QStringLiteral("+draft/unreact")), qPrintable(_other.lines().join(u'\n')));
    // Back to 1 and not gone: the other user's own reaction has to survive ours being taken back.
    QTRY_COMPARE_WITH_TIMEOUT(chips().value(0).toMap().value("count").toInt(), 1, uiTimeout);
    QCOMPARE(chips().first().toMap().value("mine").toBool(), false);

    // The other user's lines as the later tests expect them: without tags.
    _other.mark();
    _other.send(QStringLiteral("CAP REQ :-message-tags"));
    QVERIFY(_other.waitForLine([](const QString &l) { return l.contains(u"ACK"); }, netTimeout));
}

// "Message <sender>" on the other user's line opens a query with them; what is typed there
// reaches them as a private message, and their answer shows in it.
void TestChatNetwork::messageActionOpensQuery()
{
    QVERIFY(_channelScreen);
    QCOMPARE(_currentScreen(), _channelScreen.data());
    auto *list =
        qobject_cast<QQuickItem *>(_channelScreen->property("messageList").value<QObject *>());
    QVERIFY(list);
    const QString hello = u"hello from " + _otherNick;
    QQuickItem *bubble = nullptr;
    // Finds the row by content and sender, then goes one level down to the child that shows the
    // same content, which is the item to click. Repeated until found, as rows may still be under
    // construction.
    const auto findBubble = [&] {
        const QList<QQuickItem *> rows =
            list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *row : rows) {
            if (row->isVisible() && row->property("content").toString() == hello &&
                row->property("sender").toString() == _otherNick) {
                // The bubble below the date separator carries the row's tap handlers.
                for (QQuickItem *child : row->childItems()) {
                    if (child->property("content").toString() == hello)
                        bubble = child;
                }
            }
        }
        return bubble != nullptr;
    };
    QVERIFY2(QTest::qWaitFor(findBubble, uiTimeout), "no row for the other user's line");

    // A right click on a row is the desktop's long press.
    QObject *actions = _channelScreen->findChild<QObject *>(QStringLiteral("messageActions"));
    QVERIFY(actions);
    // Checked first, so that the wait after the click proves the click opened it.
    QVERIFY(isClosed(actions));
    clickItem(_window, bubble, Qt::RightButton);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(actions), uiTimeout);
    // The sheet must hold the message that was clicked, as its entries act on this map.
    const QVariantMap message = actions->property("message").toMap();
    QCOMPARE(message.value("sender").toString(), _otherNick);
    QCOMPARE(message.value("content").toString(), hello);
    QVERIFY(findItem(popupItem(actions), QStringLiteral("action_reply")));
    QQuickItem *react = findItem(popupItem(actions), QStringLiteral("action_react"));
    QVERIFY(react && react->isVisible());
    QQuickItem *entry = findItem(popupItem(actions), QStringLiteral("action_message"));
    QVERIFY(entry);
    QCOMPARE(entry->property("text").toString(), u"Message " + _otherNick);
    clickItem(_window, entry);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(actions), uiTimeout);

    // A query screen on top of the channel.
    QQuickItem *stack = _stack();
    // Home, channel and query make 3; the channel has to stay below so that going back finds the
    // same screen.
    QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 3, uiTimeout);
    _awaitStackIdle();
    QQuickItem *query = _currentScreen();
    QVERIFY(query);
    QVERIFY(query != _channelScreen);
    QCOMPARE(query->property("target").toString(), _otherNick);
    QCOMPARE(query->property("isChannel").toBool(), false);
    QCOMPARE(findItem(query, QStringLiteral("title"))->property("text").toString(), _otherNick);
    // A query has no member list, so the button must be missing altogether.
    QVERIFY(!findItem(query, QStringLiteral("membersButton")));

    _other.mark();
    const QString text = u"private word for " + _otherNick;
    _compose(query, text);
    QString line;
    // The target has to be the other user's nick: a line sent to the channel by mistake would
    // carry the channel name as its first parameter and not match.
    QVERIFY2(_otherReceives(QStringLiteral("PRIVMSG"), {_otherNick, text}, &line),
             qPrintable(_other.lines().join(u'\n')));

    // The sent line and the answer are rows of the query.
    auto *queryList = qobject_cast<QQuickItem *>(query->property("messageList").value<QObject *>());
    auto *model = qobject_cast<ChatMessageModel *>(queryList->property("model").value<QObject *>());
    QVERIFY(model);
    const QString answer = u"answer to " + _me;
    // Addressed to our nick, so it is the sender that decides which query it belongs to.
    _other.send(u"PRIVMSG " + _me + u" :" + answer);
    const auto rowOf = [&](const QString &content) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row).data(ChatMessageModel::ContentRole).toString() == content)
                return row;
        }
        return -1;
    };
    // Our own line is waited for as well, since it too becomes a row of the query.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(text) >= 0 && rowOf(answer) >= 0, netTimeout);
    // The answer was sent after the other user had received our line, so it has to stand below it.
    QVERIFY(rowOf(text) < rowOf(answer));

    QCOMPARE(model->index(rowOf(text)).data(ChatMessageModel::IsOwnRole).toBool(), true);
    QCOMPARE(model->index(rowOf(answer)).data(ChatMessageModel::SenderRole).toString(), _otherNick);
    QCOMPARE(model->index(rowOf(answer)).data(ChatMessageModel::IsOwnRole).toBool(), false);

    // Back to the channel.
    clickItem(_window, findItem(query, QStringLiteral("backButton")));
    // Down from 3 to 2: the query is gone, and home and channel remain.
    QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 2, uiTimeout);
    _awaitStackIdle();
    QCOMPARE(_currentScreen(), _channelScreen.data());
}

// As the channel's creator the user operates on the other member from the member sheet
// and the menu; the server relays each exact line to the other user.
void TestChatNetwork::memberActionsReachTheServer()
{
    _backToChannel();
    if (QTest::currentTestFailed())
        return;
    IrcProvider *irc = _root->state()->irc();
    // Gives a fresh copy of the member on each call, or nothing when they are not in the channel,
    // so the waits below notice a changed op status.
    const auto otherUser = [&]() -> std::optional<IrcUser> {
        for (const IrcUser &user : irc->getChannelUsers(_serverId, _channel)) {
            if (user.nick() == _otherNick)
                return user;
        }
        return std::nullopt;
    };
    QVERIFY(otherUser());
    QObject *actions = _channelScreen->findChild<QObject *>(QStringLiteral("userActions"));
    QVERIFY(actions);

    // Give Op.
    _openOtherUserActions();
    if (QTest::currentTestFailed())
        return;
    // Being first in the channel made us operator; without that the entries used below would not
    // be on offer.
    QVERIFY(actions->property("canOperate").toBool());
    QQuickItem *op = findItem(popupItem(actions), QStringLiteral("member_op"));
    QVERIFY(op);
    QCOMPARE(op->property("text").toString(), QStringLiteral("Give Op"));
    _other.mark();
    clickItem(_window, op);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(actions), uiTimeout);
    QVERIFY2(_otherReceives(QStringLiteral("MODE"), {_channel, QStringLiteral("+o"), _otherNick}),
             qPrintable(_other.lines().join(u'\n')));
    // The sheet takes its view of the member when it opens, so our own list must show the op
    // before it is opened a second time.
    QTRY_VERIFY_WITH_TIMEOUT(otherUser() && otherUser()->isOp(), netTimeout);

    // The same sheet a second time: it should rise into view again.
    _openOtherUserActions();
    if (QTest::currentTestFailed())
        return;
    // The fresh snapshot knows the op just given.
    QCOMPARE(findItem(popupItem(actions), QStringLiteral("member_op"))->property("text").toString(),
             QStringLiteral("Remove Op"));
    // A sheet still parked below the window's lower edge would have a y of at least the window
    // height.
    QVERIFY(actions->property("y").toReal() < _window->height());
    // Closes the sheet without choosing anything, so the other user keeps op.
    QTest::keyClick(_window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(actions), uiTimeout);

    // Set Topic from the menu.
    QObject *menu = _channelScreen->findChild<QObject *>(QStringLiteral("overflowMenu"));
    QObject *topicDialog = _channelScreen->findChild<QObject *>(QStringLiteral("topicDialog"));
    QVERIFY(menu && topicDialog);
    QQuickItem *menuButton = findItem(_channelScreen, QStringLiteral("menuButton"));
    // Opens the menu through the helper, which makes sure it was closed before.
    _clickAndAwaitOpen(menuButton, menu);
    // Under its button, wherever the pointer is.
    QVERIFY(popupItem(menu)->mapToScene(QPointF(0, 0)).y() >=
            menuButton->mapToScene(QPointF(0, menuButton->height())).y() - 1);
    QQuickItem *topicEntry = findItem(popupItem(menu), QStringLiteral("menu_topic"));
    QVERIFY(topicEntry);
    QCOMPARE(topicEntry->property("text").toString(), QStringLiteral("Set Topic"));
    clickItem(_window, topicEntry);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(menu) && isOpened(topicDialog), uiTimeout);
    QQuickItem *topicField = findItem(popupItem(topicDialog), QStringLiteral("topicField"));
    QVERIFY(topicField);
    QTRY_VERIFY_WITH_TIMEOUT(topicField->hasActiveFocus(), uiTimeout);
    // No topic has been set so far, so the field has to start out empty.
    QCOMPARE(topicField->property("text").toString(), QString());
    // The spaces are deliberate: the text must reach the server as one last parameter and not be
    // cut at the first word.
    const QString topic = u"topic of " + _me + u" with spaces";
    typeText(_window, topic);
    QCOMPARE(topicField->property("text").toString(), topic);
    _other.mark();
    clickItem(_window, findItem(popupItem(topicDialog), QStringLiteral("topicSet")));
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(topicDialog), uiTimeout);
    QVERIFY2(_otherReceives(QStringLiteral("TOPIC"), {_channel, topic}),
             qPrintable(_other.lines().join(u'\n')));
    // The server's echo becomes the screen's subtitle.
    QQuickItem *subtitle = _channelScreen->findChild<QQuickItem *>(QStringLiteral("subtitle"));
    QVERIFY(subtitle);
    // Shows the topic once the server has sent it back to us, hence the longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(subtitle->property("text").toString(), topic, netTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(subtitle->isVisible(), uiTimeout);

    // Ban while the other user is still in to see it: the mask uses the host the server
    // reported for them, or their nick when it is unknown.
    const std::optional<IrcUser> target = otherUser();
    QVERIFY(target);
    QString serverHost;
    for (const QString &line : _other.lines()) {
        if (sourceNick(line) == _otherNick && RawIrcClient::commandOf(line) == u"JOIN")
            serverHost = line.section(u'@', 1).section(u' ', 0, 0);
    }
    QVERIFY(!serverHost.isEmpty());
    // Starts with the nick in the host's place and is replaced when the host is known, for example
    // by *!*@some.host.
    QString mask = u"*!*@" + _otherNick;
    if (target->host() && !target->host()->isEmpty()) {
        // The member's host has to be the one the server announced, or the ban would name somebody
        // else.
        QCOMPARE(*target->host(), serverHost);
        mask = u"*!*@" + serverHost;
    } else {
        // A missing host is reported without failing the test, and the nick form of the mask is
        // then expected.
        qWarning("the member snapshot has no host for %s", qPrintable(_otherNick));
    }
    actions = _channelScreen->findChild<QObject *>(QStringLiteral("userActions"));
    QVERIFY(actions);
    QQuickItem *count = findItem(_channelScreen, QStringLiteral("memberCount"));
    QVERIFY(count);
    // Both are still in and the topic still shows, so the ban starts from a known state.
    QCOMPARE(count->property("text").toString(), QStringLiteral("2"));
    QCOMPARE(_channelScreen->findChild<QQuickItem *>(QStringLiteral("subtitle"))
                 ->property("text")
                 .toString(),
             topic);
    _openOtherUserActions();
    if (QTest::currentTestFailed())
        return;
    _other.mark();
    clickItem(_window, findItem(popupItem(actions), QStringLiteral("member_ban")));
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(actions), uiTimeout);
    // A ban alone removes nobody: the other user is still in the channel to receive this line, and
    // their row is still there for the kick.
    QVERIFY2(_otherReceives(QStringLiteral("MODE"), {_channel, QStringLiteral("+b"), mask}),
             qPrintable(_other.lines().join(u'\n')));

    // Kick, with a typed reason.
    actions = _channelScreen->findChild<QObject *>(QStringLiteral("userActions"));
    QObject *kickDialog = _channelScreen->findChild<QObject *>(QStringLiteral("kickDialog"));
    QVERIFY(actions && kickDialog);
    _openOtherUserActions();
    if (QTest::currentTestFailed())
        return;
    clickItem(_window, findItem(popupItem(actions), QStringLiteral("member_kick")));
    // The entry does not kick at once: the sheet closes and a dialog asks for the reason.
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(actions) && isOpened(kickDialog), uiTimeout);
    QCOMPARE(kickDialog->property("title").toString(), u"Kick " + _otherNick);
    QQuickItem *reason = findItem(popupItem(kickDialog), QStringLiteral("kickReason"));
    QVERIFY(reason);
    QTRY_VERIFY_WITH_TIMEOUT(reason->hasActiveFocus(), uiTimeout);
    // Spaces again, since the reason has to arrive whole as the last parameter.
    const QString why = QStringLiteral("enough for today");
    typeText(_window, why);
    QCOMPARE(reason->property("text").toString(), why);
    _other.mark();
    clickItem(_window, findItem(popupItem(kickDialog), QStringLiteral("kickConfirm")));
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(kickDialog), uiTimeout);
    // The one who is kicked is sent the line as well, so their connection can confirm channel,
    // nick and reason.
    QVERIFY2(_otherReceives(QStringLiteral("KICK"), {_channel, _otherNick, why}),
             qPrintable(_other.lines().join(u'\n')));
    count = findItem(_channelScreen, QStringLiteral("memberCount"));
    QVERIFY(count);
    // The count falls from 2 to 1 once the server's own KICK line has come back to us.
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QStringLiteral("1"), netTimeout);
}

// Another user's links, sent over the network: a picture and a page card, both served on
// loopback; the picture opens full-screen and from there in the browser.
void TestChatNetwork::linkPreviewsInAQuery()
{
    HttpTestServer http;
    http.serveSamplePreviews();
    // Has to exist before the click on the browser button, as it is what records the address being
    // opened.
    BrowserRecorder browser;
    const QString photo = http.url(QStringLiteral("/photo.png")).toString();
    const QString article = http.url(QStringLiteral("/article")).toString();
    const QString text = u"look " + photo + u" and " + article;
    _other.send(u"PRIVMSG " + _me + u" :" + text);
    IrcProvider *irc = _root->state()->irc();
    // Looks for the exact text, because this query already holds lines from the earlier test and a
    // count would say little.
    const auto arrived = [&] {
        const auto messages = irc->getMessages(_serverId, _otherNick);
        return std::any_of(messages.begin(), messages.end(),
                           [&](const ChatMessage &message) { return message.content() == text; });
    };
    // Waited for before the query is opened, so its screen starts with the line already there.
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), netTimeout);

    QVariant opened;
    QMetaObject::invokeMethod(_window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, _serverId), Q_ARG(QVariant, _otherNick),
                              Q_ARG(QVariant, false));
    auto *query = opened.value<QQuickItem *>();
    QVERIFY(query);
    _awaitStackIdle();
    QQuickItem *picture = nullptr;
    // The assignment inside the condition is repeated on each poll, so after the wait the pointer
    // holds the item that was found.
    QTRY_VERIFY_WITH_TIMEOUT((picture = findItem(query, QStringLiteral("previewImage"))),
                             netTimeout);
    QQuickItem *title = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((title = findItem(query, QStringLiteral("pageTitle"))), netTimeout);
    // The title comes from the page that was served, which shows that it was fetched and read and
    // not just linked.
    QCOMPARE(title->property("text").toString(), QStringLiteral("Parlo 1.0 released"));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(query, QStringLiteral("pageImage")), netTimeout);

    // The viewer is a popup of the query's screen, so it is looked for there and not in the
    // window.
    QObject *viewer = query->findChild<QObject *>(QStringLiteral("imageViewer"));
    QVERIFY(viewer);
    clickItem(_window, picture);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(viewer), uiTimeout);
    QQuickItem *full = findItem(popupItem(viewer), QStringLiteral("fullImage"));
    QVERIFY(full);
    // An opened viewer may still be loading its picture, so the status of the image itself is
    // waited for.
    QTRY_COMPARE_WITH_TIMEOUT(full->property("status").toInt(), 1 /* Ready */, netTimeout);
    QQuickItem *toBrowser = findItem(popupItem(viewer), QStringLiteral("openInBrowser"));
    QVERIFY(toBrowser);
    clickItem(_window, toBrowser);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(viewer), uiTimeout);
    // One address and no more: the picture's own link, unchanged, with nothing opened by the
    // earlier clicks.
    QCOMPARE(browser.opened(), QStringList{photo});
    // Each was fetched once: the full-screen picture came from the cache.
    QCOMPARE(http.requestCount(QStringLiteral("/photo.png")), 1);
    QCOMPARE(http.requestCount(QStringLiteral("/article")), 1);
    // The cover is the picture on the page's card. The link did not name it, so the request comes
    // from reading the page.
    QCOMPARE(http.requestCount(QStringLiteral("/cover.png")), 1);
}

QTEST_MAIN(TestChatNetwork)
#include "tst_chat_network.moc"
