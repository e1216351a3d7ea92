// What a screen reader meets in the real root and window (Xvfb, OpenGL) against the loopback
// test network: every control and row named and actionable on each screen and sheet, switches
// and the slider storing what they are set to through the accessibility interface, message rows
// read as a sentence, and arriving lines told. The tree is Qt's own accessibility interface,
// walked from C++; AT-SPI only has to switch accessibility on.
#include "models/server_config.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "services/message_database.h"
#include "ui/parlo_app.h"
#include "ui/settings_view_model.h"
#include "window_items.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>

// Refers to the plugin of the QML module by name, so that a static build links it in and registers
// it; without such a reference the linker may drop it and the window's types could not be loaded.
Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

// Upper bounds in milliseconds for polled waits, which return as soon as their condition holds.
// This one is for what depends on the server, the store or the session bus; uiTimeout is for the
// scene, and for settings reaching the file.
constexpr int netTimeout = 10000;
constexpr int uiTimeout = 5000;
// Limits of the walk in visit(): 20,000 nodes are handed on, and nodes down to depth 100, with the
// root at 0. Past either limit the walk ends quietly rather than failing.
constexpr int maxNodes = 20000;
constexpr int maxDepth = 100;

// A helper's failed check ends the test function too.
#define STEP(call)                                                                                 \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// Gives the enum's key, such as "CheckBox". A value without a key makes valueToKey return null,
// which becomes an empty string.
QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// One step of a path in a failure message: the role, then the name or else the object name, as in
// CheckBox "Compact Mode" or List #messageList. A long name, such as a whole message row, is cut
// at 40 characters.
QString describe(QAccessibleInterface *node)
{
    QString text = roleName(node->role());
    const QString name = node->text(QAccessible::Name);
    if (!name.isEmpty())
        return text + u" \"" + name.left(40) + u'"';
    // A node without a name is the usual subject of a failure, so its object name is what leads
    // back to the item in the QML source.
    if (QObject *object = node->object(); object && !object->objectName().isEmpty())
        return text + u" #" + object->objectName();
    return text;
}

// Roles a user operates, named or not.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    // A dialog is not operated itself, but listing it here makes treeFailures() demand a name for
    // it.
    case QAccessible::Dialog:
        return true;
    default:
        return false;
    }
}

// What can be done with a node apart from focusing it; empty when the node has no action
// interface.
QStringList actionsOf(QAccessibleInterface *node)
{
    QAccessibleActionInterface *actions = node->actionInterface();
    QStringList names = actions ? actions->actionNames() : QStringList();
    // Setting focus is no action in this sense: left in, it would make a merely focusable node
    // count as actionable, and treeFailures() would ask for its name.
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return names;
}

// Every shown node under root, depth first, with the path that leads to it; bounded in
// depth and count.
void visit(QAccessibleInterface *root,
           const std::function<void(QAccessibleInterface *, const QString &)> &fn)
{
    // One count for the whole walk, shared by all levels of the recursion, so it bounds the tree
    // and not a single branch.
    int seen = 0;
    // The type is spelled out because the lambda calls itself through this variable, which auto
    // would not allow.
    const std::function<void(QAccessibleInterface *, const QString &, int)> walk =
        [&](QAccessibleInterface *node, const QString &path, int depth) {
            // The order matters: null and validity come before the state is read, and the count
            // comes last, so that skipped nodes do not use it up. An invisible node is skipped
            // with its whole subtree; one that is merely scrolled off screen is still visited.
            if (!node || !node->isValid() || node->state().invisible || depth > maxDepth ||
                ++seen > maxNodes)
                return;
            const QString here = path.isEmpty() ? describe(node) : path + u" / " + describe(node);
            // The parent is handed on before its children, so searches built on this meet an outer
            // node before the nodes inside it.
            fn(node, here);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), here, depth + 1);
        };
    walk(root, QString(), 0);
}

// Each control or node with an action that has no name (a field may have a description
// instead), and each row without a default action.
QStringList treeFailures(QAccessibleInterface *root)
{
    // All failures of a tree are collected before the test fails, so one run shows each of them
    // with its path. A row lacking both name and action gives two entries.
    QStringList failures;
    visit(root, [&](QAccessibleInterface *node, const QString &path) {
        const QAccessible::Role role = node->role();
        // A scroll bar is known by its list.
        if (role == QAccessible::ScrollBar)
            return;
        // Plain texts and containers drop out here, while a node of any other role that offers an
        // action stays in and needs a name like a control does.
        const QStringList actions = actionsOf(node);
        if (!isControl(role) && actions.isEmpty())
            return;
        // Trimmed, so a name made of blanks counts as missing.
        QString name = node->text(QAccessible::Name).trimmed();
        if (name.isEmpty() && role == QAccessible::EditableText)
            name = node->text(QAccessible::Description).trimmed();
        if (name.isEmpty())
            failures << path + u": no name";
        // Activating a row means pressing it or, for a checkable one, toggling it; either
        // satisfies the rule.
        if (role == QAccessible::ListItem &&
            !actions.contains(QAccessibleActionInterface::pressAction()) &&
            !actions.contains(QAccessibleActionInterface::toggleAction()))
            failures << path + u": no default action";
    });
    return failures;
}

// The first shown node under root that passes the test.
QAccessibleInterface *findNodeWhere(QAccessibleInterface *root,
                                    const std::function<bool(QAccessibleInterface *)> &test)
{
    // The walk has no early exit; the check on found keeps the first match and stops calling the
    // test after it. The result is null when nothing matches. Qt's accessibility cache owns the
    // node, so callers never delete it and look it up again once the scene has changed.
    QAccessibleInterface *found = nullptr;
    visit(root, [&](QAccessibleInterface *node, const QString &) {
        if (!found && test(node))
            found = node;
    });
    return found;
}

// The name must match exactly, blanks and case included. For a prefix or a part of a name use
// findNodeWhere(), as the search and browser scenes do.
QAccessibleInterface *findNode(QAccessibleInterface *root, QAccessible::Role role,
                               const QString &name)
{
    return findNodeWhere(root, [&](QAccessibleInterface *node) {
        return node->role() == role && node->text(QAccessible::Name) == name;
    });
}

} // namespace

// One application, window and second client serve all the functions, which Qt Test runs in the
// order they are declared. The functions therefore bring the window to a known place with
// _goHome() or _openChat() before they act, and settings that would disturb later ones are put
// back. Nodes are found from the window down, operated through their accessibility interfaces, and
// the effect is then checked in the view models, the saved file or the tree itself.
class TestAccessibilityNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyControlIsNamedAndActionable_data();
    void everyControlIsNamedAndActionable();
    void switchesStoreTheirSetting_data();
    void switchesStoreTheirSetting();
    void sslSwitchReachesTheSavedServer();
    void dropDownChoosesThroughTheReader();
    void rowMenuOpensThroughTheReader_data();
    void rowMenuOpensThroughTheReader();
    void fontSliderStoresItsValue();
    void messageRowsReadAsASentence_data();
    void messageRowsReadAsASentence();
    void offScreenLinesAreReachedByScrolling();
    void arrivingLinesAreTold();
    void connectionChangesAreTold();
    void cleanupTestCase();

private:
    // Searching from the window and not from a page also covers sheets, dialogs and menus shown
    // over it.
    QAccessibleInterface *_tree() const { return QAccessible::queryAccessibleInterface(_window); }
    QQuickItem *_home() const { return findItem(_window->contentItem(), u"homeScreen"_qs); }
    QQuickItem *_chat() const;
    // A popup of the open conversation, or of the window.
    QObject *_popup(const QString &name) const
    {
        // Found by QObject parentage, open or not, so a result does not mean that the popup is
        // shown; callers check that with isOpened(). The conversation comes first, so its own
        // popup wins over one of the same name elsewhere in the window.
        QObject *popup = _chat() ? _chat()->findChild<QObject *>(name) : nullptr;
        return popup ? popup : _window->findChild<QObject *>(name);
    }
    // Back to the home screen at that size, on that tab, with nothing open over it.
    void _goHome(QSize size, int tab);
    void _openChat(QSize size);
    QJsonValue _stored(const QString &key) const;

    std::optional<TestNet> _net;
    // Holds the application's profile and is deleted with this object. Members are destroyed in
    // reverse order, so being declared before _root it outlives the application that writes into
    // it.
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    // Borrowed from _root in initTestCase() and not deleted here.
    QQuickWindow *_window = nullptr;
    RawIrcClient _other;
    QString _me;
    QString _otherNick;
    QString _channel;
    // Also the name the server is shown by: the entry in the drop-down and the spoken "net,
    // Disconnected" are compared with it.
    QString _serverId = QStringLiteral("net");
    // The two sizes select different layouts: the wide one has the sidebar and the member pane,
    // the narrow one the navigation bar and members in a sheet. A scene that looks for one of
    // these must ask for the matching size.
    const QSize _wide{1280, 800};
    const QSize _narrow{800, 700};
};

void TestAccessibilityNetwork::initTestCase()
{
    // Moves Qt's standard paths to test locations, so it comes before the application starts and
    // could touch the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();

    // Qt turns its accessibility on once the AT-SPI bus is there; the variable makes it do so
    // without a screen reader running.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus: run the test through tests/support/session-env");
    // Asks the session bus to start the service when it is not there yet. Accessibility comes on
    // some time later, through the event loop, hence the polling wait below instead of a plain
    // check.
    if (!bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")))
        bus.interface()->startService(QStringLiteral("org.a11y.Bus"));
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(), "the AT-SPI bus did not start", netTimeout);

    // The process id keeps names apart when several runs share one server: process 4711 uses
    // "ame4711", "aother4711" and "#access4711".
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"ame" + suffix;
    _otherNick = u"aother" + suffix;
    _channel = u"#access" + suffix;
    QVERIFY(_dir.isValid());
    // The application joins before the other client does. The channel is new, so its first member
    // becomes operator, which the "operator" row of the member pane and the mode changes in
    // messageRowsReadAsASentence() rely on.
    _root =
        startJoinedApp(_dir.path(), _serverId, _net->host, _net->plainPort, _me, _channel, _wide);
    QVERIFY(_root);
    _window = _root->window();
    QVERIFY(_other.connectAndRegister(*_net, _otherNick));
    QVERIFY(_other.join(_channel));
    // Two users are the application's own and the other client. Waiting here means that later
    // functions find the other member in the lists and that lines from it reach a joined channel.
    QTRY_COMPARE_WITH_TIMEOUT(_root->state()->irc()->getChannelUsers(_serverId, _channel).size(), 2,
                              netTimeout);
}

// Runs after a failed initTestCase() too, when the client may not be connected and the application
// may not exist, hence both checks.
void TestAccessibilityNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        // Runs the event loop until the asynchronous shutdown has finished; destroying the root
        // before that would cut it off.
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

QQuickItem *TestAccessibilityNetwork::_chat() const
{
    // A conversation counts only while it is the top page of the stack. With another page over it,
    // or before the stack exists, the result is null.
    auto *stack = findItem(_window->contentItem(), u"stack"_qs);
    auto *top = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    return top && top->objectName() == u"chatScreen" ? top : nullptr;
}

// Works in layers: size, popups, pages, then tab. Whatever an earlier function left behind, even
// one that failed halfway, is cleared before the next begins.
void TestAccessibilityNetwork::_goHome(QSize size, int tab)
{
    _window->resize(size);
    // The platform takes the size at once, the scene once the resize event is in.
    QTRY_COMPARE_WITH_TIMEOUT(_window->contentItem()->size(), QSizeF(size), uiTimeout);
    // The popups that the scenes open and leave open. A new scene with a sheet of its own adds the
    // name here, or the sheet stays over the functions that follow. The channel browser and the
    // message search are pages and go with the stack instead.
    for (const QString &name :
         {u"serverFormSheet"_qs, u"joinSheet"_qs, u"memberSheet"_qs, u"whoisSheet"_qs,
          u"userActions"_qs, u"messageActions"_qs, u"quickSwitcher"_qs, u"themeDialog"_qs}) {
        for (QObject *popup : _window->findChildren<QObject *>(name))
            QMetaObject::invokeMethod(popup, "close");
    }
    auto *stack = findItem(_window->contentItem(), u"stack"_qs);
    QVERIFY(stack);
    QVariant root;
    // This calls the window's QML function of that name, not the C++ method above. An untyped QML
    // function returns a QVariant, and the return argument has to say so for the call to match;
    // the value itself is not used.
    QMetaObject::invokeMethod(_window, "_home", Q_RETURN_ARG(QVariant, root));
    // A depth of 1 means that just the home screen is left on the stack.
    QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 1, uiTimeout);
    QQuickItem *home = _home();
    QVERIFY(home);
    home->setProperty("currentIndex", tab);
    // During a page transition the page being left is still shown, and a search of the tree could
    // pick a node from it.
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), uiTimeout);
}

// Always starts from home, so the conversation opens on a clean stack even when it was already
// open. On return it is the top page, shows _channel and its transition is over.
void TestAccessibilityNetwork::_openChat(QSize size)
{
    STEP(_goHome(size, 0));
    QVariant screen;
    QMetaObject::invokeMethod(_window, "openChat", Q_RETURN_ARG(QVariant, screen),
                              Q_ARG(QVariant, _serverId), Q_ARG(QVariant, _channel),
                              Q_ARG(QVariant, true));
    // While the page is being made _chat() may be null; the first half of the condition guards the
    // second on each poll.
    QTRY_VERIFY_WITH_TIMEOUT(_chat() && _chat()->property("target") == _channel, uiTimeout);
    auto *stack = findItem(_window->contentItem(), u"stack"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), uiTimeout);
}

// Reads the file afresh on each call, so callers can poll until a change has been written. A
// missing file gives a null value and a missing key an undefined one, and neither equals false.
QJsonValue TestAccessibilityNetwork::_stored(const QString &key) const
{
    QFile file(QDir(_dir.path()).filePath(u"preferences.json"_qs));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject prefs = QJsonDocument::fromJson(file.readAll()).object();
    // The settings are a JSON text held as a string inside the JSON file, hence the second parse:
    // from {"settings": "{\"compactMode\":true}"} the key compactMode gives true.
    const QJsonObject settings =
        QJsonDocument::fromJson(prefs.value(u"settings"_qs).toString().toUtf8()).object();
    return settings.value(key);
}

// Each screen and sheet, as a screen reader finds it.
void TestAccessibilityNetwork::everyControlIsNamedAndActionable_data()
{
    QTest::addColumn<QString>("scene");
    // The name is both the row's tag and what the test function branches on, so a scene added here
    // needs its own branch there to open it.
    for (const char *scene :
         {"chats tab", "servers tab", "settings tab", "add server sheet", "join channel sheet",
          "chat with member pane", "member sheet", "member actions", "whois sheet",
          "message actions", "channel browser", "message search", "quick switcher", "theme choice"})
        QTest::newRow(scene) << QString::fromLatin1(scene);
}

// Each branch brings up its scene and waits until the scene has its content; the check at the end
// is the same for all. Checking earlier could pass simply because the rows were not there yet.
void TestAccessibilityNetwork::everyControlIsNamedAndActionable()
{
    QFETCH(QString, scene);
    const auto opened = [this](const QString &name) {
        // The popup is looked up again on each poll, since it may be created only when it is asked
        // for.
        return QTest::qWaitFor([&] { return isOpened(_popup(name)); }, uiTimeout);
    };
    if (scene.endsWith(u" tab")) {
        const QStringList titles{u"Chats"_qs, u"Servers"_qs, u"Settings"_qs};
        // The position in titles is also the index of the tab: "servers tab" gives 1, thus
        // "Servers", and _goHome() is given 1 again.
        const QString title = titles.value(scene.startsWith(u"chats")         ? 0
                                               : scene.startsWith(u"servers") ? 1
                                                                              : 2);
        STEP(_goHome(_narrow, int(titles.indexOf(title))));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(_window->contentItem(), u"navigationBar"_qs), uiTimeout);
        // The bar's destinations are tabs that can be pressed; the screen's title a heading.
        QVERIFY(findNodeWhere(_tree(), [&](QAccessibleInterface *node) {
            return node->role() == QAccessible::PageTab && node->text(QAccessible::Name) == title &&
                actionsOf(node).contains(QAccessibleActionInterface::pressAction());
        }));
        QVERIFY(findNode(_tree(), QAccessible::Heading, title));
    } else if (scene == u"add server sheet") {
        STEP(_goHome(_narrow, 1));
        QMetaObject::invokeMethod(_home(), "addServer");
        QVERIFY(opened(u"serverFormSheet"_qs));
    } else if (scene == u"join channel sheet") {
        STEP(_goHome(_narrow, 0));
        QMetaObject::invokeMethod(_home(), "joinChannel", Q_ARG(QVariant, _serverId));
        QVERIFY(opened(u"joinSheet"_qs));
    } else if (scene == u"chat with member pane") {
        STEP(_openChat(_wide));
        // The member's row shows that the pane is filled; the search for the operator's row after
        // it does not wait.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(_chat(), u"paneMember_"_qs + _otherNick), uiTimeout);
        // A member's rank in words.
        QVERIFY(findNode(_tree(), QAccessible::ListItem, _me + u", operator"));
    } else if (scene == u"member sheet" || scene == u"member actions") {
        STEP(_openChat(_narrow));
        QQuickItem *chat = _chat();
        QMetaObject::invokeMethod(chat, "_showMembers");
        QVERIFY(opened(u"memberSheet"_qs));
        if (scene == u"member actions") {
            const QVariant member = QVariantMap{{u"nick"_qs, _otherNick}};
            QMetaObject::invokeMethod(chat, "_showUserActions", Q_ARG(QVariant, member));
            QVERIFY(opened(u"userActions"_qs));
        }
    } else if (scene == u"whois sheet") {
        STEP(_openChat(_narrow));
        auto *whois = _chat()->findChild<QObject *>(u"whoisModel"_qs);
        QVERIFY(whois);
        // The argument type must be the declared one: request takes a QString, whereas the untyped
        // QML functions called elsewhere here take a QVariant.
        QMetaObject::invokeMethod(whois, "request", Q_ARG(QString, _otherNick));
        QVERIFY(opened(u"whoisSheet"_qs));
    } else if (scene == u"message actions") {
        STEP(_openChat(_wide));
        // A message built by hand with the keys the sheet is given here, so the scene needs no
        // line from the server.
        const QVariant message = QVariantMap{
            {u"sender"_qs, _otherNick}, {u"content"_qs, u"hello"_qs}, {u"isOwn"_qs, false}};
        QMetaObject::invokeMethod(_chat(), "_showMessageActions", Q_ARG(QVariant, message));
        QVERIFY(opened(u"messageActions"_qs));
    } else if (scene == u"message search") {
        STEP(_goHome(_wide, 0));
        _other.send(u"PRIVMSG " + _channel + u" :a searchable line");
        // The search reads the store: the line must be stored, not only held on screen.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                // Waits for the database's answer within each poll. The line is compared with the
                // last stored one, so it must be the newest in the channel.
                const QList<ChatMessage> stored = QCoro::waitFor(
                    _root->state()->database()->getRecentMessages(_serverId, _channel));
                return !stored.isEmpty() && stored.last().content() == u"a searchable line";
            }(),
            netTimeout);
        QVariant page;
        QMetaObject::invokeMethod(_window, "openMessageSearch", Q_RETURN_ARG(QVariant, page),
                                  Q_ARG(QVariant, u"searchable"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(_window->contentItem(), u"messageSearchPage"_qs),
                                 uiTimeout);
        // Its results, once the store answers.
        QTRY_VERIFY_WITH_TIMEOUT(
            findNodeWhere(_tree(),
                          [](QAccessibleInterface *node) {
                              return node->role() == QAccessible::ListItem &&
                                  node->text(QAccessible::Name).contains(u"searchable");
                          }),
            netTimeout);
    } else if (scene == u"quick switcher") {
        STEP(_goHome(_wide, 0));
        QMetaObject::invokeMethod(_popup(u"quickSwitcher"_qs), "open");
        QVERIFY(opened(u"quickSwitcher"_qs));
    } else if (scene == u"theme choice") {
        STEP(_goHome(_narrow, 2));
        QMetaObject::invokeMethod(_popup(u"themeDialog"_qs), "open");
        QVERIFY(opened(u"themeDialog"_qs));
    } else if (scene == u"channel browser") {
        STEP(_goHome(_narrow, 0));
        QVariant screen;
        QMetaObject::invokeMethod(_window, "openChannelBrowser", Q_RETURN_ARG(QVariant, screen),
                                  Q_ARG(QVariant, _serverId));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(_window->contentItem(), u"channelBrowserScreen"_qs),
                                 uiTimeout);
        // Its rows, once the server's list is in.
        QTRY_VERIFY_WITH_TIMEOUT(
            findNodeWhere(_tree(),
                          [this](QAccessibleInterface *node) {
                              // The start of the name is enough: a row may go on after the
                              // channel's name, for instance with details that vary.
                              return node->role() == QAccessible::ListItem &&
                                  node->text(QAccessible::Name).startsWith(_channel);
                          }),
            netTimeout);
    }
    // The whole window is checked, so what is still shown beneath a sheet has to meet the rules as
    // well.
    const QStringList failures = treeFailures(_tree());
    QVERIFY2(failures.isEmpty(), qPrintable(u"\n"_qs + failures.join(u'\n')));
}

// Toggled through the accessibility interface, on the switch or on its row, a switch stores
// its setting.
void TestAccessibilityNetwork::switchesStoreTheirSetting_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("action");
    // Three routes to the same effect, each on a setting of its own. Switch and row share a title,
    // so the role is what tells the two nodes apart.
    QTest::newRow("the switch toggled") << "Compact Mode"
                                        << "compactMode" << int(QAccessible::CheckBox)
                                        << QAccessibleActionInterface::toggleAction();
    QTest::newRow("the switch pressed")
        << "Show Avatars"
        << "showAvatars" << int(QAccessible::CheckBox) << QAccessibleActionInterface::pressAction();
    QTest::newRow("the row pressed") << "Show Timestamps"
                                     << "showTimestamps" << int(QAccessible::ListItem)
                                     << QAccessibleActionInterface::pressAction();
}

void TestAccessibilityNetwork::switchesStoreTheirSetting()
{
    QFETCH(QString, title);
    QFETCH(QString, key);
    QFETCH(int, role);
    QFETCH(QString, action);
    STEP(_goHome(_narrow, 2));
    SettingsViewModel *settings = _root->state()->settingsView();
    // The key serves twice, as the name of the view model's property and as the name in the saved
    // settings.
    const bool before = settings->property(key.toLatin1().constData()).toBool();
    QAccessibleInterface *node = nullptr;
    // The assignment is part of the polled condition: the search repeats until it gives a node,
    // which is then kept for the steps below.
    QTRY_VERIFY_WITH_TIMEOUT(node = findNode(_tree(), QAccessible::Role(role), title), uiTimeout);
    QVERIFY(actionsOf(node).contains(action));
    node->actionInterface()->doAction(action);
    QTRY_COMPARE_WITH_TIMEOUT(settings->property(key.toLatin1().constData()).toBool(), !before,
                              uiTimeout);
    // Compared as JSON values, so a key that is absent, or stored as text, does not pass for
    // false.
    QTRY_COMPARE_WITH_TIMEOUT(_stored(key), QJsonValue(!before), uiTimeout);
    // The switch shows what is stored.
    QAccessibleInterface *control = nullptr;
    // Always the switch, also when the row was pressed, so in that case this is another node than
    // the one operated above.
    QTRY_VERIFY_WITH_TIMEOUT(control = findNode(_tree(), QAccessible::CheckBox, title), uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(bool(control->state().checked), !before, uiTimeout);
    // And back.
    control->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Leaves the setting as it was found, so the functions after this one see the same interface.
    QTRY_COMPARE_WITH_TIMEOUT(settings->property(key.toLatin1().constData()).toBool(), before,
                              uiTimeout);
}

// A drop-down opens, and an entry is chosen, through the accessibility interface.
void TestAccessibilityNetwork::dropDownChoosesThroughTheReader()
{
    const QString press = QAccessibleActionInterface::pressAction();
    STEP(_goHome(_narrow, 0));
    QMetaObject::invokeMethod(_home(), "joinChannel", Q_ARG(QVariant, QString()));
    QObject *sheet = _popup(u"joinSheet"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(sheet), uiTimeout);
    // Nothing chosen yet.
    sheet->setProperty("selectedServerId", QString());
    QAccessibleInterface *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(box = findNode(_tree(), QAccessible::ComboBox, u"Server"_qs),
                             uiTimeout);
    QVERIFY(actionsOf(box).contains(press));
    box->actionInterface()->doAction(press);
    QAccessibleInterface *entry = nullptr;
    // The entries appear once the box has opened, hence the wait. They are matched by name and not
    // by position, because sslSwitchReachesTheSavedServer() runs earlier and adds a second server.
    QTRY_VERIFY_WITH_TIMEOUT(entry =
                                 findNodeWhere(_tree(),
                                               [&](QAccessibleInterface *node) {
                                                   return node->role() == QAccessible::MenuItem &&
                                                       node->text(QAccessible::Name) == _serverId;
                                               }),
                             uiTimeout);
    QVERIFY(actionsOf(entry).contains(press));
    entry->actionInterface()->doAction(press);
    QTRY_COMPARE_WITH_TIMEOUT(sheet->property("selectedServerId").toString(), _serverId, uiTimeout);
    QMetaObject::invokeMethod(sheet, "close");
}

// A conversation row's menu, which a reader cannot ask the row for in Qt 6.4, is a button in
// the row: pressed, it opens the menu of that conversation.
void TestAccessibilityNetwork::rowMenuOpensThroughTheReader_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("menu");
    QTest::newRow("chats tab") << _narrow << u"conversationMenu"_qs;
    QTest::newRow("sidebar") << _wide << u"sidebarConversationMenu"_qs;
}

void TestAccessibilityNetwork::rowMenuOpensThroughTheReader()
{
    QFETCH(QSize, size);
    QFETCH(QString, menu);
    const QString press = QAccessibleActionInterface::pressAction();
    STEP(_goHome(size, 0));
    QAccessibleInterface *button = nullptr;
    // The button's name carries the conversation, as in "Options for #access4711", so the right
    // row is found whatever else is listed.
    QTRY_VERIFY_WITH_TIMEOUT(
        button = findNode(_tree(), QAccessible::Button, u"Options for "_qs + _channel), uiTimeout);
    QVERIFY(actionsOf(button).contains(press));
    button->actionInterface()->doAction(press);
    QObject *popup = _window->findChild<QObject *>(menu);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(popup), uiTimeout);
    // An open menu is not enough: its target shows that it belongs to the row whose button was
    // pressed.
    QCOMPARE(popup->property("target").toString(), _channel);
    QMetaObject::invokeMethod(popup, "close");
    // These menus are not among those _goHome() closes, so the function sees to it itself before
    // the next layout is tried.
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(popup), uiTimeout);
}

// Use SSL/TLS turned off through the accessibility interface is what the added server keeps.
void TestAccessibilityNetwork::sslSwitchReachesTheSavedServer()
{
    STEP(_goHome(_narrow, 1));
    QMetaObject::invokeMethod(_home(), "addServer");
    QObject *sheet = _popup(u"serverFormSheet"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(isOpened(sheet), uiTimeout);
    QQuickItem *form = popupItem(sheet);
    // The sheet's own button, not the one of the screen under it.
    QAccessibleInterface *dialog = findNode(_tree(), QAccessible::Dialog, u"Add Server"_qs);
    QVERIFY(dialog);
    QAccessibleInterface *add = findNode(dialog, QAccessible::PushButton, u"Add Server"_qs);
    QVERIFY(add);
    // Without a name the form says what is missing, as an alert.
    findItem(form, u"nameFieldInput"_qs)->setProperty("text", QString());
    // The first press is meant to be refused: the sheet stays open and the same button is used
    // again once the fields are filled.
    add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY_WITH_TIMEOUT(
        findNodeWhere(_tree(),
                      [](QAccessibleInterface *node) {
                          return node->role() == QAccessible::AlertMessage &&
                              node->text(QAccessible::Name).startsWith(u"Server Name: ");
                      }),
        uiTimeout);

    // Unique to this run, since the saved server is picked out by its name below.
    const QString name = u"a11y" + QString::number(QCoreApplication::applicationPid());
    findItem(form, u"nameFieldInput"_qs)->setProperty("text", name);
    findItem(form, u"hostFieldInput"_qs)->setProperty("text", u"localhost"_qs);
    findItem(form, u"nicknameFieldInput"_qs)->setProperty("text", _me);
    // The form starts with TLS on; from any other start the toggle below would turn it on instead
    // of off.
    QVERIFY(sheet->property("useSsl").toBool());

    QAccessibleInterface *ssl = findNode(_tree(), QAccessible::CheckBox, u"Use SSL/TLS"_qs);
    QVERIFY(ssl);
    ssl->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->property("useSsl").toBool(), uiTimeout);
    // The port follows the switch while the user has not typed one: without TLS it is 6667, the
    // usual plain port.
    QCOMPARE(findItem(form, u"portFieldInput"_qs)->property("text").toString(), u"6667"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(
        !findNode(_tree(), QAccessible::CheckBox, u"Use SSL/TLS"_qs)->state().checked, uiTimeout);

    add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // If the sheet stays open, the form's own errors are printed as the reason.
    QTRY_VERIFY2_WITH_TIMEOUT(
        isClosed(sheet),
        qPrintable(
            QJsonDocument::fromVariant(sheet->property("errors")).toJson(QJsonDocument::Compact)),
        uiTimeout);
    std::optional<ServerConfig> saved;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const ServerConfig &server : _root->state()->irc()->servers()) {
                if (server.name() == name)
                    saved = server;
            }
            return saved.has_value();
        }(),
        uiTimeout);
    // Checked on the server the provider holds, not on the form, so the switch's value has gone
    // all the way through saving.
    QVERIFY(!saved->useSsl());
    QCOMPARE(saved->port(), 6667);
}

// The font size slider gives its range, and a value set through the interface is stored.
void TestAccessibilityNetwork::fontSliderStoresItsValue()
{
    STEP(_goHome(_narrow, 2));
    SettingsViewModel *settings = _root->state()->settingsView();
    QAccessibleInterface *slider = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(slider = findNode(_tree(), QAccessible::Slider, u"Font Size"_qs),
                             uiTimeout);
    QAccessibleValueInterface *value = slider->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toDouble(), settings->minFontSize());
    QCOMPARE(value->maximumValue().toDouble(), settings->maxFontSize());
    QCOMPARE(value->currentValue().toDouble(), settings->fontSize());
    const double before = settings->fontSize();

    // Going to the maximum first gives a known start and leaves room for the decrease below.
    value->setCurrentValue(settings->maxFontSize());
    QTRY_COMPARE_WITH_TIMEOUT(settings->fontSize(), settings->maxFontSize(), uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(_stored(u"fontSize"_qs).toDouble(), settings->maxFontSize(),
                              uiTimeout);
    slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    // One decrease is one whole step of 1, so from the maximum the size is expected at the maximum
    // less 1.
    QTRY_COMPARE_WITH_TIMEOUT(settings->fontSize(), settings->maxFontSize() - 1, uiTimeout);
    // Set on the view model this time, which restores the size and also shows that the slider
    // follows changes made elsewhere.
    settings->setFontSize(before);
    QTRY_COMPARE_WITH_TIMEOUT(value->currentValue().toDouble(), before, uiTimeout);
}

// A line from the other user, in both message styles, as the reader says its row.
void TestAccessibilityNetwork::messageRowsReadAsASentence_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("line");
    // %1 the other user, %2 the row's time, %3 the user's nick, %m a mode change.
    QTest::addColumn<QString>("expected");
    // Tag, line to send, expected sentence. The action's text is split after \x01 because a
    // hexadecimal escape takes in all the hex digits that follow, and the A and C of ACTION are
    // such digits.
    const QList<std::array<const char *, 3>> cases{
        {"message", "PRIVMSG %c :hello there", "%1, %2: hello there"},
        {"action",
         "PRIVMSG %c :\x01"
         "ACTION waves\x01",
         "%1, %2, action: waves"},
        {"notice", "NOTICE %c :heads up", "notice from %1, %2: heads up"},
        {"highlight", "PRIVMSG %c :%3: are you there?", "%1, %2, mentions you: %3: are you there?"},
        // The user's own mode change: the server limits topic changes and holds back a burst
        // of the other user's commands.
        {"system", "/mode %c %m", "%3 sets mode %m"},
    };
    // Five cases in two styles make ten rows, all of "bubbles" before all of "lines"; the mode
    // change in the test function depends on that order.
    for (const char *style : {"bubbles", "lines"}) {
        for (const auto &[name, line, expected] : cases) {
            QTest::addRow("%s, %s", name, style)
                << QString::fromLatin1(style) << QString::fromLatin1(line)
                << QString::fromLatin1(expected);
        }
    }
}

void TestAccessibilityNetwork::messageRowsReadAsASentence()
{
    QFETCH(QString, style);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    _root->state()->settingsView()->setMessageStyle(style);
    // The rows share one open conversation, and it is opened again only if another page is on top.
    // The style then changes under a live list.
    if (!_chat() || _chat()->property("target") != _channel)
        STEP(_openChat(_wide));
    auto *list = _chat()->property("messageList").value<QQuickItem *>();
    QVERIFY(list);
    const int before = list->property("count").toInt();
    // A server does not announce a mode that is already set, so the first style sets it and the
    // second takes it away again; both give a line.
    const QString mode = style == u"bubbles" ? u"+s"_qs : u"-s"_qs;
    // A line starting with a slash is a command of the user and goes through the application; the
    // others come from the second client.
    if (line.startsWith(u'/'))
        _root->state()->irc()->sendMessage(
            _serverId, _channel, QString(line).replace(u"%c"_qs, _channel).replace(u"%m"_qs, mode));
    else
        _other.send(QString(line).replace(u"%c"_qs, _channel).replace(u"%3"_qs, _me));
    const auto held = [&] {
        QStringList texts;
        for (const ChatMessage &m : _root->state()->irc()->getMessages(_serverId, _channel))
            texts << messageTypeName(m.type()) + u": " + m.content();
        // The last three lines held, shown when no new row arrives in time; with fewer than three,
        // all of them.
        return texts.mid(texts.size() - 3).join(u'\n');
    };
    QTRY_VERIFY2_WITH_TIMEOUT(list->property("count").toInt() > before, qPrintable(held()),
                              netTimeout);
    // Nobody else writes to this channel, so the newest row is the line just sent.
    const int last = list->property("count").toInt() - 1;
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QQuickItem *delegate = nullptr;
    // A list view makes items only near what it shows and gives null for the rest, hence the move
    // to the end and the polling until the row's item exists.
    QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(list, "itemAtIndex",
                                                       Q_RETURN_ARG(QQuickItem *, delegate),
                                                       Q_ARG(int, last)) &&
                                 delegate,
                             uiTimeout);
    QQuickItem *bubble = nullptr;
    for (QQuickItem *child : delegate->childItems()) {
        // Among the delegate's children the message item is the one that has a "look" property.
        if (child->property("look").isValid())
            bubble = child;
    }
    QVERIFY(bubble);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(bubble);
    QVERIFY(node);
    // The time is read from the row and not worked out here, so the clock and its format cannot
    // make the comparison fail.
    const QString time = bubble->property("timeText").toString();
    QVERIFY(!time.isEmpty());
    // The highlight case, with the time 12:34, becomes "aother4711, 12:34, mentions you: ame4711:
    // are you there?".
    expected.replace(u"%m"_qs, mode).replace(u"%1"_qs, _otherNick);
    QCOMPARE(node->text(QAccessible::Name),
             expected.replace(u"%2"_qs, time).replace(u"%3"_qs, _me));
    if (node->role() == QAccessible::ListItem)
        QVERIFY(actionsOf(node).contains(QAccessibleActionInterface::pressAction()));
    // Said once: no label inside the row reads a part of it again.
    QStringList again;
    // The lambda receives itself as an argument in order to recurse. It starts at the row's
    // children, as the row's own name is the sentence already checked.
    const auto walk = [&again](auto &&self, QAccessibleInterface *at) -> void {
        for (int i = 0; i < at->childCount(); ++i) {
            QAccessibleInterface *child = at->child(i);
            if (!child)
                continue;
            if (child->role() == QAccessible::StaticText && !child->state().invisible)
                again << child->text(QAccessible::Name);
            self(self, child);
        }
    };
    walk(walk, node);
    QVERIFY2(again.isEmpty(), qPrintable(again.join(u" | ")));
}

// Another user's line in the open conversation is told; a burst is told as a count; the
// user's own line is not.
// Lines scrolled off the screen are not shown to a reader (a row made and then scrolled away
// stays in the tree, marked off screen); the list's scroll actions bring them in and take the
// view back down.
void TestAccessibilityNetwork::offScreenLinesAreReachedByScrolling()
{
    _root->state()->settingsView()->setMessageStyle(u"bubbles"_qs);
    STEP(_openChat(_wide));
    // Enough lines that the first and the last do not fit in the view together, which the checks
    // below depend on.
    constexpr int lines = 60;
    for (int i = 0; i < lines; ++i)
        _other.send(u"PRIVMSG " + _channel + u" :scrolled line " + QString::number(i));
    const auto shown = [this](int i) {
        const QString text = u"scrolled line "_qs + QString::number(i);
        return findNodeWhere(_tree(), [&](QAccessibleInterface *node) {
                   return node->role() == QAccessible::ListItem && !node->state().offscreen &&
                       node->text(QAccessible::Name).endsWith(u": " + text);
               }) != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(lines - 1), netTimeout);
    // Once the view has followed the last line down.
    QTRY_VERIFY_WITH_TIMEOUT(!shown(0), uiTimeout);
    QAccessibleInterface *list = findNode(_tree(), QAccessible::List, u"Messages"_qs);
    QVERIFY(list);
    const QString up = QAccessibleActionInterface::scrollUpAction();
    const QString down = QAccessibleActionInterface::scrollDownAction();
    QVERIFY(actionsOf(list).contains(up));
    QVERIFY(actionsOf(list).contains(down));
    // Scrolls until the line shows, at most 40 times, so a scroll action without effect ends in
    // the failed check below and not in an endless loop. The short wait lets the view move and
    // make its rows.
    for (int page = 0; page < 40 && !shown(0); ++page) {
        list->actionInterface()->doAction(up);
        QTest::qWait(50);
    }
    QVERIFY(shown(0));
    QVERIFY(!shown(lines - 1));
    for (int page = 0; page < 40 && !shown(lines - 1); ++page) {
        list->actionInterface()->doAction(down);
        QTest::qWait(50);
    }
    QVERIFY(shown(lines - 1));
}

void TestAccessibilityNetwork::arrivingLinesAreTold()
{
    _root->state()->settingsView()->setMessageStyle(u"bubbles"_qs);
    STEP(_openChat(_wide));
    QQuickItem *region = findItem(_chat(), u"arrivals"_qs);
    QVERIFY(region);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(region);
    QVERIFY(node);
    // The region's name is what a reader is told; it is read anew on each call.
    const auto said = [node] { return node->text(QAccessible::Name); };

    _other.send(u"PRIVMSG " + _channel + u" :first news");
    QTRY_COMPARE_WITH_TIMEOUT(said(), _otherNick + u": first news", netTimeout);
    for (int i = 0; i < 5; ++i)
        _other.send(u"PRIVMSG " + _channel + u" :burst " + QString::number(i));
    // The number is left open, because how many of the five lines fall into one count depends on
    // when they arrive.
    QTRY_VERIFY_WITH_TIMEOUT(said().endsWith(u" new messages"), netTimeout);
    // The user's own line and then another's: only the other's is told.
    _root->state()->irc()->sendMessage(_serverId, _channel, u"my own words"_qs);
    _other.send(u"PRIVMSG " + _channel + u" :after that");
    QTRY_COMPARE_WITH_TIMEOUT(said(), _otherNick + u": after that", netTimeout);
}

// A server's connection going and coming back is told, also with the sidebar hidden.
void TestAccessibilityNetwork::connectionChangesAreTold()
{
    // The narrow size hides the sidebar, so the announcement cannot come from there.
    STEP(_goHome(_narrow, 1));
    QQuickItem *region = findItem(_window->contentItem(), u"connectionRegion"_qs);
    QVERIFY(region);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(region);
    QVERIFY(node);
    IrcProvider *irc = _root->state()->irc();
    QCoro::waitFor(irc->disconnect(_serverId));
    // Waited for before connecting again; otherwise the second announcement could replace the
    // first before it is read.
    QTRY_COMPARE_WITH_TIMEOUT(node->text(QAccessible::Name), _serverId + u", Disconnected",
                              netTimeout);
    // Besides the second check, this leaves the server connected as it was before the function.
    QCoro::waitFor(irc->connect(_serverId));
    QTRY_COMPARE_WITH_TIMEOUT(node->text(QAccessible::Name), _serverId + u", Connected",
                              netTimeout);
}

// Creates the GUI application before initTestCase() runs, which the window and Qt's accessibility
// need; the guiless variant would not do.
QTEST_MAIN(TestAccessibilityNetwork)
#include "tst_accessibility_network.moc"
