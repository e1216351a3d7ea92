// What a channel and a query tell the user as people act in them: topic and mode lines, a
// query that stays when its partner quits, and the answer to WHOIS in its sheet. The real
// root and window (Xvfb, OpenGL) against the loopback test network, with others on raw
// connections.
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

class TestChannelStateNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void topicAndModeChangesShowAsLines();
    void queryStaysWhenItsPartnerQuits();
    void whoisAnswersInItsSheet();
    void keysSwitchAndCloseConversations();
    void cleanupTestCase();

private:
    QQuickItem *_open(const QString &target, bool isChannel);
    // The texts of the screen's system rows, in order.
    QStringList _systemTexts() const;
    QObject *_whoisModel() const;

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
    RawIrcClient _other;
    QString _me;
    QString _otherNick;
    QString _channel;
    QString _serverId = QStringLiteral("net");
    QString _gone;
    QPointer<QQuickItem> _screen;
};

void TestChannelStateNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();

    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"sme" + suffix;
    _otherNick = u"sother" + suffix;
    _channel = u"#state" + suffix;

    QVERIFY(_dir.isValid());
    _root = startJoinedApp(_dir.path(), _serverId, _net->host, _net->plainPort, _me, _channel);
    QVERIFY(_root);
    _window = _root->window();
    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
    QVERIFY(_other.join(_channel));
    QTRY_COMPARE_WITH_TIMEOUT(_root->state()->irc()->getChannelUsers(_serverId, _channel).size(), 2,
                              netTimeout);
}

void TestChannelStateNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

QQuickItem *TestChannelStateNetwork::_open(const QString &target, bool isChannel)
{
    QVariant opened;
    if (!QMetaObject::invokeMethod(_window, "openChat", Q_RETURN_ARG(QVariant, opened),
                                   Q_ARG(QVariant, _serverId), Q_ARG(QVariant, target),
                                   Q_ARG(QVariant, isChannel)))
        return nullptr;
    _screen = opened.value<QQuickItem *>();
    QQuickItem *stack = findItem(_window->contentItem(), QStringLiteral("stack"));
    if (!QTest::qWaitFor([stack] { return !stack->property("busy").toBool(); }, uiTimeout))
        return nullptr;
    return _screen;
}

QStringList TestChannelStateNetwork::_systemTexts() const
{
    QStringList out;
    QObject *list = _screen ? _screen->property("messageList").value<QObject *>() : nullptr;
    auto *model = list
        ? qobject_cast<ChatMessageModel *>(list->property("model").value<QObject *>())
        : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        if (index.data(ChatMessageModel::LookRole).toString() == u"system")
            out << index.data(ChatMessageModel::SystemTextRole).toString();
    }
    return out;
}

QObject *TestChannelStateNetwork::_whoisModel() const
{
    return _screen ? _screen->findChild<QObject *>(QStringLiteral("whoisModel")) : nullptr;
}

// Who changed the topic, who got op, that the channel went +m: each a line in the channel.
void TestChannelStateNetwork::topicAndModeChangesShowAsLines()
{
    QVERIFY(_open(_channel, true));
    IrcProvider *irc = _root->state()->irc();
    irc->client(_serverId)->opUser(_channel, _otherNick);
    _other.send(u"TOPIC " + _channel + u" :Release day");
    _other.send(u"MODE " + _channel + u" +mv " + _me);
    QTRY_VERIFY_WITH_TIMEOUT(_systemTexts().size() == 4, netTimeout);
    // A linked server takes one topic change per channel and second ("Retry topic change
    // later").
    QTest::qWait(1100);
    irc->client(_serverId)->setTopic(_channel, QString());
    const QStringList expected{
        _otherNick + u" joined the channel",
        _me + u" gives op to " + _otherNick,
        _otherNick + u" changed the topic to Release day",
        _otherNick + u" gives voice to " + _me + u", sets mode +m",
        _me + u" cleared the topic",
    };
    QTRY_VERIFY2_WITH_TIMEOUT(_systemTexts() == expected, qPrintable(_systemTexts().join(u'\n')),
                              netTimeout);
}

// "ping me later", then gone: the query and its unread line stay, with a line saying so, and
// another when the partner is back.
void TestChannelStateNetwork::queryStaysWhenItsPartnerQuits()
{
    const QString gone = u"sgone" + QString::number(QCoreApplication::applicationPid());
    _gone = gone;
    IrcProvider *irc = _root->state()->irc();
    {
        RawIrcClient partner;
        QVERIFY(partner.connectAndRegister(*_net, gone));
        // The server tells of a QUIT only those who share a channel with the one quitting.
        QVERIFY(partner.join(_channel));
        partner.send(u"PRIVMSG " + _me + u" :ping me later");
        QTRY_COMPARE_WITH_TIMEOUT(irc->unreadCount(_serverId, gone), 1, netTimeout);
        QVERIFY(partner.quit(QStringLiteral("off to the airport")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(irc->getMessages(_serverId, gone).last().type() == MessageType::quit,
                             netTimeout);
    QCOMPARE(irc->unreadCount(_serverId, gone), 1);
    auto *list = _window->findChild<QObject *>(QStringLiteral("conversationList"));
    QVERIFY(list);
    auto *rows = qobject_cast<ConversationListModel *>(list->property("model").value<QObject *>());
    QVERIFY(rows);
    // The row has taken the quit line, so the list has seen it, and the row is still there.
    const auto preview = [&] {
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row);
            if (index.data(ConversationListModel::NameRole).toString() == gone)
                return index.data(ConversationListModel::PreviewRole).toString();
        }
        return QStringLiteral("(not listed)");
    };
    QTRY_COMPARE_WITH_TIMEOUT(preview(), gone + u" quit", uiTimeout);

    QVERIFY(_open(gone, false));
    QTRY_VERIFY_WITH_TIMEOUT(_systemTexts().contains(gone + u" quit (Quit: off to the airport)"),
                             uiTimeout);
    RawIrcClient back;
    QVERIFY(back.connectAndRegister(*_net, gone));
    // The network watches the query's partner: it says so as they come, before they speak,
    // and once only.
    QTRY_VERIFY_WITH_TIMEOUT(_systemTexts().contains(gone + u" is online"), netTimeout);
    back.send(u"PRIVMSG " + _me + u" :back now");
    QTRY_COMPARE_WITH_TIMEOUT(irc->getMessages(_serverId, gone).last().content(),
                              QStringLiteral("back now"), netTimeout);
    QVERIFY(!_systemTexts().contains(gone + u" is back"));
    back.quit();
}

// The query's "User Info" and the member action ask; the sheet shows the answer, or says
// there is no such nick.
void TestChannelStateNetwork::whoisAnswersInItsSheet()
{
    QVERIFY(_open(_channel, true));
    QObject *whois = _whoisModel();
    QVERIFY(whois);
    QObject *sheet = _screen->findChild<QObject *>(QStringLiteral("whoisSheet"));
    QVERIFY(sheet);
    QMetaObject::invokeMethod(whois, "request", Q_ARG(QString, _otherNick));
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(sheet), uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(whois->property("state").toString(), QStringLiteral("found"),
                              netTimeout);
    QMap<QString, QString> fields;
    for (const QVariant &row : whois->property("rows").toList())
        fields.insert(row.toMap().value("label").toString(), row.toMap().value("value").toString());
    QVERIFY2(fields.value("Address").contains(u'@'), qPrintable(fields.value("Address")));
    QVERIFY2(fields.value("Channels").contains(_channel), qPrintable(fields.value("Channels")));
    QVERIFY(fields.contains("Server"));
    QVERIFY(fields.contains("Idle"));
    QVERIFY(fields.contains("Signed on"));
    QQuickItem *nick = findItem(popupItem(sheet), QStringLiteral("whoisNick"));
    QVERIFY(nick);
    QCOMPARE(nick->property("text").toString(), _otherNick);
    QMetaObject::invokeMethod(sheet, "close");
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(sheet), uiTimeout);

    QMetaObject::invokeMethod(whois, "request", Q_ARG(QString, QStringLiteral("nobody-here")));
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(sheet), uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(whois->property("statusText").toString(),
                              QStringLiteral("No such nick"), netTimeout);
    QMetaObject::invokeMethod(sheet, "close");
}

// Ctrl+K, a few letters, Return: the conversation opens in place of the one on screen;
// Ctrl+W closes a private conversation and takes it off the list.
void TestChannelStateNetwork::keysSwitchAndCloseConversations()
{
    QVERIFY(!_gone.isEmpty());
    QQuickItem *stack = findItem(_window->contentItem(), QStringLiteral("stack"));
    const auto onScreen = [stack] {
        auto *top = stack->property("currentItem").value<QQuickItem *>();
        return top ? top->property("target").toString() : QString();
    };
    QObject *switcher = _window->findChild<QObject *>(QStringLiteral("quickSwitcher"));
    QVERIFY(switcher);
    const int depth = stack->property("depth").toInt();
    const auto switchTo = [&](const QString &typed) {
        QTest::keyClick(_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(isOpened(switcher), uiTimeout);
        typeText(_window, typed);
        QTest::keyClick(_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(isClosed(switcher), uiTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), uiTimeout);
    };
    switchTo(_channel.mid(1, 7));
    QCOMPARE(onScreen(), _channel);
    switchTo(_gone);
    QCOMPARE(onScreen(), _gone);
    QCOMPARE(stack->property("depth").toInt(), depth);

    QTest::keyClick(_window, Qt::Key_W, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), depth - 1, uiTimeout);
    const auto listed = [this] {
        const QList<Conversation> all = _root->state()->irc()->allConversations();
        return std::any_of(all.cbegin(), all.cend(),
                           [this](const Conversation &c) { return c.name() == _gone; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), uiTimeout);
}

QTEST_MAIN(TestChannelStateNetwork)
#include "tst_channel_state_network.moc"
