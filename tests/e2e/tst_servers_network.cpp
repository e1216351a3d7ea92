// The Servers and Chats tabs in the real root and window (Xvfb, OpenGL) against the loopback
// test network: a server added through the sheet with TLS and SASL, a channel joined from
// the Chats tab, an edit while connected and a delete, all by clicks and keys.
#include "platform/credential_store.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "ui/conversation_list_model.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QAbstractItemModel>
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

// Also hidden items: a list is hidden while it is empty.
QQuickItem *findHidden(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findHidden(child, name))
            return found;
    }
    return nullptr;
}

// The first visible item below root whose property has this value.
QQuickItem *findByProperty(QQuickItem *item, const char *property, const QVariant &value)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->property(property) == value)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findByProperty(child, property, value))
            return found;
    }
    return nullptr;
}

} // namespace

class TestServersNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void addServerWithTlsAndSaslThenConnect();
    void joinFromChatsTabThenActivityRaisesIt();
    void editWhileConnectedKeepsTheConnection();
    void deleteRemovesCardAndSecrets();
    void cleanupTestCase();

private:
    // Wheels the flickable until item is wholly inside it.
    void _scrollTo(QQuickItem *flick, QQuickItem *item);
    // Clicks a field of the server sheet and replaces its text by typing.
    void _fillField(QObject *sheet, const QString &name, const QString &text);
    QObject *_find(const QString &name) const;
    // The card of the server with this display name, or null.
    QQuickItem *_card(const QString &name) const;
    // The Chats tab's row index of a conversation, or -1.
    int _conversationRow(const QString &name) const;
    // The Chats tab's rows as "server/name unread", for failure messages.
    QString _conversations() const;
    // Opens the details sheet of the card, as a single click does after the double-click wait.
    void _openDetails(const QString &name);
    bool _sawOwnQuitOrJoin(int timeoutMs);

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
    RawIrcClient _other;
    QString _suffix;
    QString _name;
    QString _newName;
    QString _me;
    QString _account;
    QString _accountPassword;
    QString _otherNick;
    QString _channel;
    QString _quietChannel;
    QString _serverId;
    QPointer<IrcConnection> _connection;
};

void TestServersNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    // The application trusts the system roots only; this process also trusts the test CA.
    TestNet::trustTestCa(*_net);
    ParloApp::prepareToolkit();

    // Unique per run: other tests share the network and the credential store.
    _suffix = QString::number(QCoreApplication::applicationPid());
    _name = u"Loopback " + _suffix;
    _newName = u"Renamed " + _suffix;
    _me = u"sme" + _suffix;
    _account = u"sacct" + _suffix;
    _accountPassword = u"pass-" + _suffix + u"-secret";
    _otherNick = u"sother" + _suffix;
    _channel = u"#srvnet" + _suffix;
    _quietChannel = u"#srvquiet" + _suffix;

    // An account of this run, registered as the network's own setup does.
    {
        RawIrcClient registrar;
        QVERIFY(registrar.connectAndRegister(*_net, _account));
        registrar.send(u"PRIVMSG NickServ :REGISTER " + _accountPassword + u' ' + _account +
                       u"@parlo.test");
        QVERIFY2(registrar.waitForCommand(QStringLiteral("900"), netTimeout),
                 qPrintable(registrar.lines().join(u'\n')));
        registrar.quit();
    }

    QVERIFY(_dir.isValid());
    ProfileSeed profile;
    // No notification server runs in the test session; notifications would only fail.
    AppSettings::Fields settings = profile.settings.fields();
    settings.notificationsEnabled = false;
    profile.settings = AppSettings(settings);
    _root = startApp(_dir.path(), profile);
    QVERIFY(_root);
    _window = _root->window();

    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
}

void TestServersNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        // A server left behind by a failed step goes with its secrets.
        if (!_serverId.isEmpty())
            QCoro::waitFor(_root->state()->irc()->removeServer(_serverId));
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

void TestServersNetwork::_scrollTo(QQuickItem *flick, QQuickItem *item)
{
    QVERIFY(flick && item);
    const auto placement = [&] {
        const QRectF view = flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height()));
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (rect.top() < view.top())
            return 1;
        if (rect.bottom() > view.bottom())
            return -1;
        return 0;
    };
    const QPointF centre = flick->mapToScene(QPointF(flick->width() / 2, flick->height() / 2));
    for (int i = 0; i < 40 && placement() != 0; ++i) {
        const int direction = placement();
        QWheelEvent wheel(centre, _window->mapToGlobal(centre), QPoint(0, 60 * direction),
                          QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(_window, &wheel);
        QTRY_VERIFY_WITH_TIMEOUT(!flick->property("moving").toBool(), uiTimeout);
    }
    QCOMPARE(placement(), 0);
}

void TestServersNetwork::_fillField(QObject *sheet, const QString &name, const QString &text)
{
    QQuickItem *input = findItem(popupItem(sheet), name + u"Input");
    QVERIFY2(input, qPrintable(u"no field " + name));
    _scrollTo(findItem(popupItem(sheet), QStringLiteral("formFlick")), input);
    if (QTest::currentTestFailed())
        return;
    clickItem(_window, input);
    QTRY_VERIFY_WITH_TIMEOUT(input->hasActiveFocus(), uiTimeout);
    QTest::keyClick(_window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(_window, Qt::Key_Delete);
    typeText(_window, text);
    QCOMPARE(input->property("text").toString(), text);
}

QObject *TestServersNetwork::_find(const QString &name) const
{
    return _window->findChild<QObject *>(name);
}

QQuickItem *TestServersNetwork::_card(const QString &name) const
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

int TestServersNetwork::_conversationRow(const QString &name) const
{
    QQuickItem *list = findHidden(_window->contentItem(), QStringLiteral("conversationList"));
    auto *model = list
        ? qobject_cast<QAbstractItemModel *>(list->property("model").value<QObject *>())
        : nullptr;
    if (!model)
        return -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(ConversationListModel::NameRole).toString() == name &&
            index.data(ConversationListModel::ServerIdRole).toString() == _serverId)
            return row;
    }
    return -1;
}

QString TestServersNetwork::_conversations() const
{
    QQuickItem *list = findHidden(_window->contentItem(), QStringLiteral("conversationList"));
    auto *model = list
        ? qobject_cast<QAbstractItemModel *>(list->property("model").value<QObject *>())
        : nullptr;
    if (!model)
        return QStringLiteral("no conversation list");
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        rows << index.data(ConversationListModel::ServerIdRole).toString() + u'/' +
                index.data(ConversationListModel::NameRole).toString() + u' ' +
                index.data(ConversationListModel::UnreadCountRole).toString();
    }
    return u"rows: " + rows.join(u", ");
}

void TestServersNetwork::_openDetails(const QString &name)
{
    QObject *details = _find(QStringLiteral("detailsSheet"));
    QVERIFY(details);
    QVERIFY(isClosed(details));
    QQuickItem *card = _card(name);
    QVERIFY2(card, qPrintable(u"no card " + name));
    clickItem(_window, card);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(details), uiTimeout);
    QCOMPARE(details->property("serverId").toString(), _serverId);
}

bool TestServersNetwork::_sawOwnQuitOrJoin(int timeoutMs)
{
    return _other.waitForLine(
        [&](const QString &line) {
            const QString command = RawIrcClient::commandOf(line);
            return sourceNick(line) == _me && (command == u"QUIT" || command == u"JOIN");
        },
        timeoutMs);
}

// A new server through the add sheet with TLS on the TLS port and a SASL account; the snack
// bar offers "Connect"; the card's own button brings it up, logged in, and the offer goes.
void TestServersNetwork::addServerWithTlsAndSaslThenConnect()
{
    openTab(_window, QStringLiteral("Servers"));
    if (QTest::currentTestFailed())
        return;
    QObject *sheet = _find(QStringLiteral("serverFormSheet"));
    QVERIFY(sheet);
    QVERIFY(isClosed(sheet));
    clickItem(_window, findItem(_window->contentItem(), QStringLiteral("addServerFab")));
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(sheet), uiTimeout);
    QCOMPARE(findItem(popupItem(sheet), QStringLiteral("sheetTitle"))->property("text").toString(),
             QStringLiteral("Add Server"));

    _fillField(sheet, QStringLiteral("nameField"), _name);
    _fillField(sheet, QStringLiteral("hostField"), _net->host);
    // TLS on, by a click if the form starts without it.
    QQuickItem *sslSwitch = findItem(popupItem(sheet), QStringLiteral("sslSwitch"));
    QVERIFY(sslSwitch);
    if (!sheet->property("useSsl").toBool()) {
        clickItem(_window, sslSwitch);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->property("useSsl").toBool(), uiTimeout);
    }
    QVERIFY(sslSwitch->property("isOn").toBool());
    _fillField(sheet, QStringLiteral("portField"), QString::number(_net->tlsPort));
    _fillField(sheet, QStringLiteral("nicknameField"), _me);
    if (QTest::currentTestFailed())
        return;

    QQuickItem *flick = findItem(popupItem(sheet), QStringLiteral("formFlick"));
    QQuickItem *advancedToggle = findItem(popupItem(sheet), QStringLiteral("advancedToggle"));
    _scrollTo(flick, advancedToggle);
    clickItem(_window, advancedToggle);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->property("showAdvanced").toBool(), uiTimeout);
    _fillField(sheet, QStringLiteral("saslUsernameField"), _account);
    _fillField(sheet, QStringLiteral("saslPasswordField"), _accountPassword);
    if (QTest::currentTestFailed())
        return;
    // The password field hides what was typed.
    QCOMPARE(findItem(popupItem(sheet), QStringLiteral("saslPasswordFieldInput"))
                 ->property("echoMode")
                 .toInt(),
             2 /* TextInput.Password */);

    QObject *snack = _find(QStringLiteral("serverSnackBar"));
    QVERIFY(snack);
    QQuickItem *save = findItem(popupItem(sheet), QStringLiteral("saveButton"));
    _scrollTo(flick, save);
    QCOMPARE(save->property("text").toString(), QStringLiteral("Add Server"));
    clickItem(_window, save);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(sheet), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(snack), uiTimeout);
    QCOMPARE(findItem(popupItem(snack), QStringLiteral("snackText"))->property("text").toString(),
             _name + u" added");

    // The card is there, not connected yet, with both chips.
    QQuickItem *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = _card(_name)), uiTimeout);
    _serverId = card->property("serverId").toString();
    QVERIFY(!_serverId.isEmpty());
    QCOMPARE(card->property("statusLabel").toString(), QStringLiteral("Disconnected"));
    QVERIFY(findItem(card, QStringLiteral("sslChip")));
    QVERIFY(findItem(card, QStringLiteral("saslChip")));
    QCOMPARE(card->property("address").toString(),
             _net->host + u':' + QString::number(_net->tlsPort));

    QQuickItem *action = findItem(popupItem(snack), QStringLiteral("snackAction"));
    QVERIFY(action);
    QCOMPARE(action->property("text").toString(), QStringLiteral("Connect"));
    // Connecting by the card's own button: the offer to connect goes too.
    clickItem(_window, findItem(_card(_name), QStringLiteral("connectButton")));
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(snack), uiTimeout);

    IrcProvider *irc = _root->state()->irc();
    QTRY_VERIFY_WITH_TIMEOUT(irc->isConnected(_serverId), netTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_card(_name)->property("statusLabel").toString(),
                              QStringLiteral("Connected"), uiTimeout);
    QVERIFY(findItem(_card(_name), QStringLiteral("disconnectButton")));
    _connection = irc->connection(_serverId);
    QVERIFY(_connection);
    // SASL logged the session in (900) during registration.
    QTRY_VERIFY_WITH_TIMEOUT(_connection->isLoggedIn(), netTimeout);

    // The server agrees: the other user's WHOIS names the account.
    _other.mark();
    _other.send(u"WHOIS " + _me);
    QString loggedIn;
    QVERIFY2(_other.waitForCommand(QStringLiteral("330"), netTimeout, &loggedIn),
             qPrintable(_other.lines().join(u'\n')));
    QCOMPARE(RawIrcClient::paramsOf(loggedIn).value(2), _account);
    QVERIFY(_other.waitForCommand(QStringLiteral("318"), netTimeout));

    // The details sheet shows the session's nick.
    _openDetails(_name);
    if (QTest::currentTestFailed())
        return;
    QObject *details = _find(QStringLiteral("detailsSheet"));
    QQuickItem *loggedInAs = findItem(popupItem(details), QStringLiteral("loggedInAs"));
    QVERIFY(loggedInAs);
    QCOMPARE(loggedInAs->property("text").toString(), u"Logged in as " + _me);
    QTest::keyClick(_window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(details), uiTimeout);
}

// Two channels joined from the Chats tab's sheet; the other user's words in the first one
// raise it to the top with an unread badge.
void TestServersNetwork::joinFromChatsTabThenActivityRaisesIt()
{
    QVERIFY(_connection);
    openTab(_window, QStringLiteral("Chats"));
    if (QTest::currentTestFailed())
        return;
    QObject *sheet = _find(QStringLiteral("joinSheet"));
    QVERIFY(sheet);
    IrcProvider *irc = _root->state()->irc();

    for (const QString &channel : {_channel, _quietChannel}) {
        QVERIFY(isClosed(sheet));
        clickItem(_window, findItem(_window->contentItem(), QStringLiteral("joinFab")));
        QTRY_VERIFY_WITH_TIMEOUT(isOpened(sheet), uiTimeout);

        // The server from the combo box's list.
        QQuickItem *box = findItem(popupItem(sheet), QStringLiteral("serverField"));
        QVERIFY(box);
        QObject *boxPopup = box->property("popup").value<QObject *>();
        clickItem(_window, box);
        QTRY_VERIFY_WITH_TIMEOUT(isOpened(boxPopup), uiTimeout);
        QQuickItem *entry = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (entry = findByProperty(popupItem(boxPopup), "text", QVariant(_name))), uiTimeout);
        clickItem(_window, entry);
        QTRY_VERIFY_WITH_TIMEOUT(isClosed(boxPopup), uiTimeout);
        QCOMPARE(sheet->property("selectedServerId").toString(), _serverId);

        // Typed without "#": the sheet adds it.
        QQuickItem *field = findItem(popupItem(sheet), QStringLiteral("channelField"));
        QVERIFY(field);
        clickItem(_window, field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), uiTimeout);
        typeText(_window, channel.mid(1));
        QQuickItem *join = findItem(popupItem(sheet), QStringLiteral("joinButton"));
        QVERIFY(join);
        QTRY_VERIFY_WITH_TIMEOUT(join->isEnabled(), uiTimeout);
        clickItem(_window, join);
        QTRY_VERIFY_WITH_TIMEOUT(isClosed(sheet), uiTimeout);

        QTRY_VERIFY_WITH_TIMEOUT(irc->joinedChannels(_serverId).contains(channel), netTimeout);
        QTRY_VERIFY2_WITH_TIMEOUT(_conversationRow(channel) >= 0, qPrintable(_conversations()),
                                  uiTimeout);
        // A tile for it in the list.
        QTRY_VERIFY_WITH_TIMEOUT(
            findByProperty(findItem(_window->contentItem(), QStringLiteral("conversationList")),
                           "name", QVariant(channel)),
            uiTimeout);
    }

    // Words in the other channel first put it on top.
    QVERIFY(_other.join(_quietChannel));
    _other.send(u"PRIVMSG " + _quietChannel + u" :first words");
    QTRY_COMPARE_WITH_TIMEOUT(_conversationRow(_quietChannel), 0, netTimeout);
    QVERIFY(_conversationRow(_channel) > 0);

    QVERIFY(_other.join(_channel));
    const QString hello = u"hello from " + _otherNick;
    _other.send(u"PRIVMSG " + _channel + u" :" + hello);
    QTRY_COMPARE_WITH_TIMEOUT(_conversationRow(_channel), 0, netTimeout);
    QQuickItem *list = findItem(_window->contentItem(), QStringLiteral("conversationList"));
    QVERIFY(list);
    QQuickItem *tile = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tile = findByProperty(list, "name", QVariant(_channel))) &&
                                 tile->property("unreadCount").toInt() == 1,
                             uiTimeout);
    QQuickItem *badge = findItem(tile, QStringLiteral("badge"));
    QVERIFY(badge);
    QVERIFY(tile->property("preview").toString().contains(hello));
    // On top of the list as drawn, too.
    QQuickItem *quietTile = findByProperty(list, "name", QVariant(_quietChannel));
    QVERIFY(quietTile);
    QTRY_VERIFY_WITH_TIMEOUT(tile->y() < quietTile->y(), uiTimeout);
    QCOMPARE(quietTile->property("unreadCount").toInt(), 1);
}

// Renaming a connected server keeps its session: same connection, no new registration.
void TestServersNetwork::editWhileConnectedKeepsTheConnection()
{
    QVERIFY(_connection);
    openTab(_window, QStringLiteral("Servers"));
    if (QTest::currentTestFailed())
        return;
    _openDetails(_name);
    if (QTest::currentTestFailed())
        return;
    QObject *details = _find(QStringLiteral("detailsSheet"));
    QObject *sheet = _find(QStringLiteral("serverFormSheet"));
    QVERIFY(sheet);
    clickItem(_window, findItem(popupItem(details), QStringLiteral("editServer")));
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(details) && isOpened(sheet), uiTimeout);
    QCOMPARE(findItem(popupItem(sheet), QStringLiteral("sheetTitle"))->property("text").toString(),
             QStringLiteral("Edit Server"));
    // The form holds the server as saved, its secret from the store included.
    QCOMPARE(
        findItem(popupItem(sheet), QStringLiteral("nameFieldInput"))->property("text").toString(),
        _name);
    QCOMPARE(sheet->property("useSsl").toBool(), true);
    QQuickItem *saslPassword =
        findHidden(popupItem(sheet), QStringLiteral("saslPasswordFieldInput"));
    QVERIFY(saslPassword);
    QCOMPARE(saslPassword->property("text").toString(), _accountPassword);

    _other.mark();
    _fillField(sheet, QStringLiteral("nameField"), _newName);
    if (QTest::currentTestFailed())
        return;
    QObject *snack = _find(QStringLiteral("serverSnackBar"));
    // Enter in a field saves, as the filled button does.
    QTest::keyClick(_window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(sheet), uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(snack), uiTimeout);
    QCOMPARE(findItem(popupItem(snack), QStringLiteral("snackText"))->property("text").toString(),
             _newName + u" updated");
    QVERIFY(!findItem(popupItem(snack), QStringLiteral("snackAction")));

    QTRY_VERIFY_WITH_TIMEOUT(_card(_newName), uiTimeout);
    QVERIFY(!_card(_name));
    QCOMPARE(_card(_newName)->property("serverId").toString(), _serverId);
    IrcProvider *irc = _root->state()->irc();
    // The session goes on: the channel's other member sees no quit and no new join of ours.
    QVERIFY2(!_sawOwnQuitOrJoin(2000), qPrintable(_other.lines().join(u'\n')));
    QCOMPARE(irc->connection(_serverId), _connection.data());
    QVERIFY(irc->isConnected(_serverId));
    QVERIFY(_connection->isLoggedIn());
    QCOMPARE(_card(_newName)->property("statusLabel").toString(), QStringLiteral("Connected"));
    QVERIFY(irc->joinedChannels(_serverId).contains(_channel));
    // And it still carries words both ways.
    _other.mark();
    irc->sendMessage(_serverId, _channel, u"still here " + _suffix);
    QVERIFY(_other.waitForLine(
        [&](const QString &line) {
            return sourceNick(line) == _me && RawIrcClient::commandOf(line) == u"PRIVMSG" &&
                RawIrcClient::paramsOf(line) == QStringList{_channel, u"still here " + _suffix};
        },
        netTimeout));
}

// Delete from the details sheet, confirmed: the card goes, the session quits and the
// server's secrets leave the credential store.
void TestServersNetwork::deleteRemovesCardAndSecrets()
{
    QVERIFY(!_serverId.isEmpty());
    CredentialStore store;
    const auto secret = [&] {
        return QCoro::waitFor(store.read(_serverId, QStringLiteral("saslPassword")));
    };
    // Kept by the Secret Service while the server exists.
    QCOMPARE(secret(), std::optional<QString>(_accountPassword));
    QVERIFY2(!store.isMemoryOnly(), "no Secret Service in the test session");

    QObject *snack = _find(QStringLiteral("serverSnackBar"));
    if (isOpened(snack)) {
        QTest::keyClick(_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(isClosed(snack), uiTimeout);
    }
    _openDetails(_newName);
    if (QTest::currentTestFailed())
        return;
    QObject *details = _find(QStringLiteral("detailsSheet"));
    QObject *confirm = _find(QStringLiteral("deleteDialog"));
    QVERIFY(confirm);
    clickItem(_window, findItem(popupItem(details), QStringLiteral("deleteServer")));
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(confirm), uiTimeout);
    _other.mark();
    clickItem(_window, findItem(popupItem(confirm), QStringLiteral("deleteConfirm")));
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(confirm) && isClosed(details), uiTimeout);

    QTRY_VERIFY_WITH_TIMEOUT(!_card(_newName), uiTimeout);
    IrcProvider *irc = _root->state()->irc();
    QTRY_VERIFY_WITH_TIMEOUT(!irc->isConnected(_serverId), netTimeout);
    QVERIFY(_other.waitForLine(
        [&](const QString &line) {
            return sourceNick(line) == _me && RawIrcClient::commandOf(line) == u"QUIT";
        },
        netTimeout));
    // The store forgets the secret once the removal has run to its end.
    QTRY_VERIFY_WITH_TIMEOUT(!secret().has_value(), netTimeout);
    for (const char *field : {"password", "saslPassword", "nickservPassword"})
        QVERIFY2(!QCoro::waitFor(store.read(_serverId, QString::fromLatin1(field))), field);
    // The Servers tab is empty again.
    QTRY_VERIFY_WITH_TIMEOUT(findItem(_window->contentItem(), QStringLiteral("emptyState")),
                             uiTimeout);
    _serverId.clear();
}

QTEST_MAIN(TestServersNetwork)
#include "tst_servers_network.moc"
