// Where a conversation's view stands as a person reads and writes in it: opening at the newest
// or the first unread line, following arrivals, staying put when scrolled up, and who spoke
// first after a join. The real root and window (Xvfb, OpenGL) against the loopback test
// network, with another user on a raw connection.
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "ui/chat_message_model.h"
#include "ui/conversation_list_model.h"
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

} // namespace

class TestConversationViewNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void followsArrivalsAtTheEnd();
    void firstLineAfterAJoinShowsItsSender();
    void scrolledUpStaysAndCountsArrivals();
    void sendingShowsTheLineSent();
    void opensAtTheNewestLine();
    void opensAtTheFirstUnreadLine();
    void privateMessageWhileAChannelIsOpen();
    void cleanupTestCase();

private:
    QQuickItem *_stack() const;
    QQuickItem *_openChannel();
    void _back();
    QQuickItem *_list() const;
    ChatMessageModel *_model() const;
    // The other user says count numbered lines; waits until the model holds the last.
    void _otherSays(const QString &prefix, int count);
    bool _atEnd() const;
    bool _rowOnScreen(int row) const;
    int _rowOf(const QString &content) const;
    Channel *_channelState() const;

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
    RawIrcClient _other;
    QString _me;
    QString _otherNick;
    QString _channel;
    QString _serverId = QStringLiteral("net");
    QPointer<QQuickItem> _screen;
};

void TestConversationViewNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();

    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"vme" + suffix;
    _otherNick = u"vother" + suffix;
    _channel = u"#view" + suffix;

    QVERIFY(_dir.isValid());
    _root = startJoinedApp(_dir.path(), _serverId, _net->host, _net->plainPort, _me, _channel);
    QVERIFY(_root);
    _window = _root->window();
    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
}

void TestConversationViewNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

QQuickItem *TestConversationViewNetwork::_stack() const
{
    return findItem(_window->contentItem(), QStringLiteral("stack"));
}

QQuickItem *TestConversationViewNetwork::_openChannel()
{
    QVariant opened;
    if (!QMetaObject::invokeMethod(_window, "openChat", Q_RETURN_ARG(QVariant, opened),
                                   Q_ARG(QVariant, _serverId), Q_ARG(QVariant, _channel),
                                   Q_ARG(QVariant, true)))
        return nullptr;
    _screen = opened.value<QQuickItem *>();
    if (!QTest::qWaitFor([this] { return !_stack()->property("busy").toBool(); }, uiTimeout))
        return nullptr;
    return _screen;
}

void TestConversationViewNetwork::_back()
{
    QVERIFY(_screen);
    clickItem(_window, findItem(_screen, QStringLiteral("backButton")));
    QTRY_COMPARE_WITH_TIMEOUT(_stack()->property("depth").toInt(), 1, uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!_stack()->property("busy").toBool(), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!_screen, uiTimeout);
}

QQuickItem *TestConversationViewNetwork::_list() const
{
    return _screen ? qobject_cast<QQuickItem *>(_screen->property("messageList").value<QObject *>())
                   : nullptr;
}

ChatMessageModel *TestConversationViewNetwork::_model() const
{
    QQuickItem *list = _list();
    return list ? qobject_cast<ChatMessageModel *>(list->property("model").value<QObject *>())
                : nullptr;
}

int TestConversationViewNetwork::_rowOf(const QString &content) const
{
    ChatMessageModel *model = _model();
    for (int row = model ? model->rowCount() - 1 : -1; row >= 0; --row) {
        if (model->index(row).data(ChatMessageModel::ContentRole).toString() == content)
            return row;
    }
    return -1;
}

Channel *TestConversationViewNetwork::_channelState() const
{
    IrcClient *client = _root->state()->irc()->client(_serverId);
    return client ? client->channels().value(_channel.toLower()).get() : nullptr;
}

void TestConversationViewNetwork::_otherSays(const QString &prefix, int count)
{
    for (int i = 1; i <= count; ++i)
        _other.send(u"PRIVMSG " + _channel + u" :" + prefix + u' ' + QString::number(i));
    const QString last = prefix + u' ' + QString::number(count);
    IrcProvider *irc = _root->state()->irc();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<ChatMessage> held = irc->getMessages(_serverId, _channel);
            return !held.isEmpty() && held.last().content() == last;
        }(),
        netTimeout);
    if (_screen)
        QTRY_VERIFY_WITH_TIMEOUT(_rowOf(last) >= 0, uiTimeout);
}

bool TestConversationViewNetwork::_atEnd() const
{
    QQuickItem *list = _list();
    return list && list->property("atYEnd").toBool() && _rowOnScreen(_model()->rowCount() - 1);
}

// The row's item lies within the list's visible height (all of it, or the top of a tall one).
bool TestConversationViewNetwork::_rowOnScreen(int row) const
{
    QQuickItem *list = _list();
    QQuickItem *item = nullptr;
    if (!list || row < 0 ||
        !QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
                                   Q_ARG(int, row)) ||
        !item || !item->isVisible())
        return false;
    const QRectF inList = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
    return inList.top() >= -1 && inList.top() < list->height();
}

// A full screen of lines arrives while the channel is open at its end: the view follows, and
// the jump button never shows.
void TestConversationViewNetwork::followsArrivalsAtTheEnd()
{
    QVERIFY(_openChannel());
    QVERIFY(_other.join(_channel));
    _otherSays(QStringLiteral("filler"), 60);
    QTRY_VERIFY_WITH_TIMEOUT(_atEnd(), uiTimeout);
    QVERIFY(!findItem(_screen, QStringLiteral("scrollToBottom")));
    // A line while at the end: still at the end, now showing it.
    _otherSays(QStringLiteral("one more"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(_atEnd(), uiTimeout);
    QVERIFY(_rowOnScreen(_rowOf(QStringLiteral("one more 1"))));
}

// The first line after the other user's join opens a group: their name shows on it.
void TestConversationViewNetwork::firstLineAfterAJoinShowsItsSender()
{
    ChatMessageModel *model = _model();
    QVERIFY(model);
    int join = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        if (index.data(ChatMessageModel::TypeRole).toString() == u"join" &&
            index.data(ChatMessageModel::SenderRole).toString() == _otherNick)
            join = row;
    }
    QVERIFY(join >= 0);
    QCOMPARE(model->index(join + 1).data(ChatMessageModel::ContentRole).toString(),
             QStringLiteral("filler 1"));
    QVERIFY(model->index(join + 1).data(ChatMessageModel::IsFirstInGroupRole).toBool());
    QVERIFY(!model->index(join + 2).data(ChatMessageModel::IsFirstInGroupRole).toBool());
    // The drawn bubble shows the sender's name.
    QQuickItem *list = _list();
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, join + 1),
                              Q_ARG(int, 1 /* ListView.Beginning */));
    QTRY_VERIFY_WITH_TIMEOUT(_rowOnScreen(join + 1), uiTimeout);
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row),
                              Q_ARG(int, join + 1));
    QVERIFY(row);
    QQuickItem *bubble = nullptr;
    for (QQuickItem *child : row->childItems()) {
        if (child->property("sender").toString() == _otherNick)
            bubble = child;
    }
    QVERIFY(bubble);
    QVERIFY(bubble->property("isFirstInGroup").toBool());
    QMetaObject::invokeMethod(_screen, "_scrollToBottom");
    QTRY_VERIFY_WITH_TIMEOUT(_atEnd(), uiTimeout);
}

// Page Up in the compose field scrolls the list while the field keeps the focus; lines that
// arrive then leave the view where it is, and the jump button counts them.
void TestConversationViewNetwork::scrolledUpStaysAndCountsArrivals()
{
    QQuickItem *field = findItem(_screen, QStringLiteral("composeField"));
    QVERIFY(field);
    clickItem(_window, field);
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), uiTimeout);
    QQuickItem *list = _list();
    const qreal endY = list->property("contentY").toReal();
    QTest::keyClick(_window, Qt::Key_PageUp);
    QTest::keyClick(_window, Qt::Key_PageUp);
    QTRY_VERIFY_WITH_TIMEOUT(list->property("contentY").toReal() < endY - list->height(),
                             uiTimeout);
    QVERIFY(field->hasActiveFocus());
    QQuickItem *button = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((button = findItem(_screen, QStringLiteral("scrollToBottom"))),
                             uiTimeout);

    const qreal readingY = list->property("contentY").toReal();
    _otherSays(QStringLiteral("while reading"), 12);
    QQuickItem *count = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((count = findItem(button, QStringLiteral("unseenCount"))) &&
                                 count->property("text").toString() == u"12",
                             uiTimeout);
    QCOMPARE(list->property("contentY").toReal(), readingY);

    // Ctrl+End goes back to the end; the button and its count go.
    QTest::keyClick(_window, Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_atEnd(), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!findItem(_screen, QStringLiteral("scrollToBottom")), uiTimeout);
    QVERIFY(field->hasActiveFocus());
    // Ctrl+Home goes to the start.
    QTest::keyClick(_window, Qt::Key_Home, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(_rowOnScreen(0), uiTimeout);
}

// From the top of the list, what the user sends is shown: the view goes to the end of the
// lines it makes.
void TestConversationViewNetwork::sendingShowsTheLineSent()
{
    QVERIFY(_rowOnScreen(0));
    QQuickItem *field = findItem(_screen, QStringLiteral("composeField"));
    QVERIFY(field->hasActiveFocus());
    // Three lines: Shift+Enter breaks the line, Enter sends.
    typeText(_window, QStringLiteral("my answer"));
    QTest::keyClick(_window, Qt::Key_Return, Qt::ShiftModifier);
    typeText(_window, QStringLiteral("second line"));
    QTest::keyClick(_window, Qt::Key_Return, Qt::ShiftModifier);
    typeText(_window, QStringLiteral("third line"));
    QTest::keyClick(_window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(_rowOf(QStringLiteral("third line")) >= 0, netTimeout);
    QVERIFY(_rowOf(QStringLiteral("my answer")) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(_atEnd(), uiTimeout);
    QVERIFY(_rowOnScreen(_rowOf(QStringLiteral("third line"))));
    // The other user gets them in order.
    for (const QString &line : {u"my answer"_qs, u"second line"_qs, u"third line"_qs})
        QVERIFY(_other.waitForLine(
            [&](const QString &raw) {
                return sourceNick(raw) == _me && RawIrcClient::paramsOf(raw).value(1) == line;
            },
            netTimeout));
}

// Closed and opened again with nothing unread: at the newest line.
void TestConversationViewNetwork::opensAtTheNewestLine()
{
    _back();
    QVERIFY(_openChannel());
    QTRY_VERIFY_WITH_TIMEOUT(_atEnd(), uiTimeout);
    QVERIFY(!findItem(_screen, QStringLiteral("scrollToBottom")));
    QVERIFY(_model()->firstUnreadId().isEmpty());
}

// Lines that arrive while the channel is closed are unread; opened again (by any way, here
// not through its Chats row), it shows the first of them under "New messages", and counts
// nothing unread while on screen.
void TestConversationViewNetwork::opensAtTheFirstUnreadLine()
{
    _back();
    _otherSays(QStringLiteral("unread"), 40);
    Channel *channel = _channelState();
    QVERIFY(channel);
    QCOMPARE(channel->unreadCount(), 40);

    QVERIFY(_openChannel());
    QTRY_COMPARE_WITH_TIMEOUT(channel->unreadCount(), 0, uiTimeout);
    const int first = _rowOf(QStringLiteral("unread 1"));
    QVERIFY(first > 0);
    QVERIFY(_model()->index(first).data(ChatMessageModel::IsFirstUnreadRole).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(_rowOnScreen(first), uiTimeout);
    QVERIFY(findItem(_list(), QStringLiteral("unreadDivider")));
    QVERIFY(!_atEnd());
    QVERIFY(findItem(_screen, QStringLiteral("scrollToBottom")));

    _otherSays(QStringLiteral("seen"), 3);
    QCOMPARE(channel->unreadCount(), 0);
    QVERIFY(_rowOnScreen(first));
}

// A first private message from another user while a channel is on screen: its Chats row
// shows the line and one unread, and the channel stays read.
void TestConversationViewNetwork::privateMessageWhileAChannelIsOpen()
{
    QVERIFY(_screen);
    auto *list = _window->findChild<QObject *>(QStringLiteral("conversationList"));
    QVERIFY(list);
    auto *rows = qobject_cast<ConversationListModel *>(list->property("model").value<QObject *>());
    QVERIFY(rows);
    _other.send(u"PRIVMSG " + _me + u" :psst, a word?");
    const auto queryRow = [&]() -> QModelIndex {
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row);
            if (index.data(ConversationListModel::NameRole).toString() == _otherNick)
                return index;
        }
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(queryRow().isValid() &&
                                 queryRow().data(ConversationListModel::UnreadCountRole).toInt() ==
                                     1,
                             netTimeout);
    QCOMPARE(queryRow().data(ConversationListModel::PreviewRole).toString(),
             _otherNick + u": psst, a word?");
    QCOMPARE(_channelState()->unreadCount(), 0);
}

QTEST_MAIN(TestConversationViewNetwork)
#include "tst_conversation_view_network.moc"
