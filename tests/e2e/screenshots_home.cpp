#include "screenshots_home.h"

#include "fast_server.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "providers/settings_provider.h"
#include "services/reachability_feed.h"
#include "test_certificates.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Names the missing object on stderr, so callers need only test for null.
QObject *find(QQuickWindow *window, const char *name)
{
    QObject *object = window->findChild<QObject *>(QLatin1StringView(name));
    if (!object)
        std::fprintf(stderr, "no %s\n", name);
    return object;
}

// Always online: the empty states without the offline banner over them.
class Online : public ReachabilityFeed
{
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::ethernet}; }
};

// Starts from the plain test server, whose name equals its id, and replaces the name, so that the
// cards show readable titles while the ids stay distinct.
ServerConfig::Fields serverFields(const QString &id, const QString &name, quint16 port)
{
    ServerConfig::Fields fields =
        ProfileSeed::plainServer(id, QStringLiteral("127.0.0.1"), port, QStringLiteral("alice"));
    fields.name = name;
    return fields;
}

bool waitForState(AppState &state, const QString &id, IrcConnectionState wanted)
{
    // Polls for up to ten seconds. After a timeout the state is read again for the message, so it
    // shows where the connection ended up.
    if (QTest::qWaitFor([&] { return state.irc()->getConnectionState(id) == wanted; }, 10000))
        return true;
    std::fprintf(stderr, "%s is %s, not %s\n", qPrintable(id),
                 qPrintable(ircConnectionStateName(state.irc()->getConnectionState(id))),
                 qPrintable(ircConnectionStateName(wanted)));
    return false;
}

// A port that refuses connections: opened for a free number, then closed.
quint16 refusedPort()
{
    // listen() without a port number lets the system pick a free one. The result 0 means that no
    // port could be had, and the caller has to check for it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A profile of its own: the Chats tab with no server, with one not connected, and with one
// connected but no conversation; the Servers tab without servers.
bool renderEmptyStates(const QString &outDir, const QString &theme)
{
    const auto file = [&](const char *name) -> QString {
        return outDir + u'/' + QLatin1StringView(name) + u'-' + theme + u".png";
    };
    // Declared before root, so it is destroyed after it: the directory with the preferences and
    // the database outlives the application that uses them.
    QTemporaryDir dir;
    ProfileSeed profile;
    AppSettings::Fields fields = profile.settings.fields();
    fields.themeMode = theme == u"dark" ? ThemeMode::dark : ThemeMode::light;
    fields.notificationsEnabled = false;
    profile.settings = AppSettings(fields);
    // The theme and the other settings must be in the file before ParloApp loads, since the
    // application takes them from there.
    if (!profile.write(dir.filePath("preferences.json")))
        return false;
    AppState::Options options;
    options.preferencesFile = dir.filePath("preferences.json");
    options.databaseFile = dir.filePath("messages.db");
    options.reachability = std::make_unique<Online>();
    // Options owns the reachability feed through a unique_ptr, so it is moved in and must not be
    // used afterwards.
    ParloApp root(std::move(options));
    QQuickWindow *window = root.load();
    if (!window)
        return false;
    AppState &state = *root.state();
    window->resize(800, 700);
    window->show();
    // Settings and connections load asynchronously. A picture taken before both are ready and the
    // window is exposed could show a half-filled screen.
    if (!QTest::qWaitFor(
            [&] { return state.settingsProvider()->isLoaded() && state.irc()->isInitialized(); },
            5000) ||
        !QTest::qWaitForWindowExposed(window))
        return false;
    QObject *home = find(window, "homeScreen");
    if (!home)
        return false;
    bool ok = true;
    // Index 0 is the Chats tab and 1 the Servers tab, here and in the other functions.
    home->setProperty("currentIndex", 0);
    ok = grabWindowTo(window, file("chats-empty-no-servers")) && ok;
    home->setProperty("currentIndex", 1);
    ok = grabWindowTo(window, file("servers-empty")) && ok;

    FastServer server;
    if (!server.listen())
        return false;
    const QString id = QStringLiteral("Quiet");
    // The server is added first and connected only after the next picture, which is how the same
    // profile gives both the unconnected and the connected empty state.
    QCoro::waitFor(state.irc()->addServer(
        ServerConfig(serverFields(id, QStringLiteral("Quiet"), server.port()))));
    home->setProperty("currentIndex", 0);
    ok = grabWindowTo(window, file("chats-empty-not-connected")) && ok;
    state.irc()->connect(id);
    ok = waitForState(state, id, IrcConnectionState::connected) && ok;
    ok = grabWindowTo(window, file("chats-empty-connected")) && ok;
    // The application is shut down while the server it is connected to still exists; server is a
    // local and goes away on return.
    QCoro::waitFor(root.shutdown());
    return ok;
}

// Extra servers beside the connected one, one per connection state, and a channel where
// someone names the user; all removed again afterwards.
bool renderServerStates(QQuickWindow *window, QObject *home, const QString &outDir,
                        const QString &theme)
{
    auto *state = window->property("app").value<AppState *>();
    if (!state) {
        std::fprintf(stderr, "no application state\n");
        return false;
    }
    const auto file = [&](const char *name) -> QString {
        return outDir + u'/' + QLatin1StringView(name) + u'-' + theme + u".png";
    };
    IrcProvider *irc = state->irc();
    // Answers at once, then someone in #design says the user's nick.
    FastServer team([](int) {
        // The JOIN puts the user in #design without the client asking for it. The two messages
        // after it are what designUnread counts below, and the first begins with the nick alice,
        // which makes it a mention.
        return QStringList{
            QStringLiteral(":alice!a@h JOIN #design"),
            QStringLiteral(":dan!d@h PRIVMSG #design :alice: could you look at the release notes?"),
            QStringLiteral(":dan!d@h PRIVMSG #design :no rush, after lunch is fine"),
        };
    });
    // Accepts, then never answers: registration never ends.
    ScriptedServer silent;
    if (!team.listen() || !silent.listen())
        return false;
    // Taken while team and silent are already listening, so the system cannot hand out one of
    // their ports here.
    const quint16 refused = refusedPort();
    if (refused == 0)
        return false;

    struct Extra
    {
        QString id;
        QString name;
        quint16 port;
        bool useSsl;
        bool autoReconnect;
        bool connect;
        // The state awaited after connecting; it is not checked for an entry whose connect is
        // false.
        IrcConnectionState wanted;
    };
    // The flaky and the refused entry use the same closed port and differ in autoReconnect: with
    // it the client keeps trying and shows reconnecting, without it the client ends up
    // disconnected. The idle entry is never connected, so its port is not contacted.
    const QList<Extra> extras = {
        {"shots-team", "Design Team", team.port(), false, true, true,
         IrcConnectionState::connected},
        {"shots-silent", "Slow Network", silent.port(), false, true, true,
         IrcConnectionState::registering},
        {"shots-flaky", "Flaky Network", refused, false, true, true,
         IrcConnectionState::reconnecting},
        {"shots-refused", "Refused Network", refused, true, false, true,
         IrcConnectionState::disconnected},
        {"shots-idle", "Idle Network", refused, true, true, false,
         IrcConnectionState::disconnected},
    };
    bool ok = true;
    // The connections are all started here and waited for in a second loop, so that the attempts
    // overlap instead of adding up their waiting times.
    for (const Extra &extra : extras) {
        ServerConfig::Fields fields = serverFields(extra.id, extra.name, extra.port);
        fields.useSsl = extra.useSsl;
        fields.autoReconnect = extra.autoReconnect;
        if (extra.id == u"shots-idle")
            fields.saslUsername = QStringLiteral("alice");
        QCoro::waitFor(irc->addServer(ServerConfig(fields)));
        if (extra.connect)
            irc->connect(extra.id);
    }
    for (const Extra &extra : extras) {
        if (extra.connect)
            ok = waitForState(*state, extra.id, extra.wanted) && ok;
    }
    // A failed first attempt has had its error before the shot.
    QTest::qWait(300);

    home->setProperty("currentIndex", 1);
    ok = grabWindowTo(window, file("servers-states")) && ok;
    if (QObject *cards = window->findChild<QObject *>(QStringLiteral("serverCards"))) {
        // The furthest scroll position is the content height less the visible height: content of
        // 900 in a view of 700 gives 200. Content of 500 would give -200, which max() raises to 0.
        const qreal end =
            cards->property("contentHeight").toReal() - cards->property("height").toReal();
        cards->setProperty("contentY", std::max<qreal>(0, end));
        ok = grabWindowTo(window, file("servers-states-end")) && ok;
        cards->setProperty("contentY", 0);
    }

    home->setProperty("currentIndex", 0);
    // Gives 0 while the client or the channel does not exist yet, so it can be polled before the
    // JOIN has arrived.
    const auto designUnread = [&] {
        IrcClient *client = irc->client(QStringLiteral("shots-team"));
        const ChannelPtr channel =
            client ? client->channels().value(QStringLiteral("#design")) : ChannelPtr();
        return channel ? channel->unreadCount() : 0;
    };
    // Two is the number of messages team sends to #design. A timeout is reported but the picture
    // is still taken, which shows what the screen held.
    if (!QTest::qWaitFor([&] { return designUnread() >= 2; }, 5000)) {
        std::fprintf(stderr, "#design has %d unread\n", designUnread());
        ok = false;
    }
    ok = grabWindowTo(window, file("chats-mention")) && ok;

    // The servers are removed while team and silent are still alive, and the caller's window is
    // left with the configuration it had before.
    for (const Extra &extra : extras)
        QCoro::waitFor(irc->removeServer(extra.id));
    return ok;
}

} // namespace

bool renderHome(QQuickWindow *window, const QString &serverId, const QString &outDir,
                const QString &theme)
{
    // The five objects are looked up before anything is changed, so a missing one ends the
    // function with the window untouched and its name printed.
    QObject *home = find(window, "homeScreen");
    QObject *search = find(window, "searchPage");
    QObject *join = find(window, "joinSheet");
    QObject *details = find(window, "detailsSheet");
    QObject *form = find(window, "serverFormSheet");
    if (!home || !search || !join || !details || !form)
        return false;
    const auto file = [&](const char *name) -> QString {
        return outDir + u'/' + QLatin1StringView(name) + u'-' + theme + u".png";
    };
    bool ok = true;

    home->setProperty("currentIndex", 0);
    search->setProperty("visible", true);
    if (QObject *field = search->findChild<QObject *>(QStringLiteral("searchField")))
        field->setProperty("text", QStringLiteral("par"));
    ok = grabWindowTo(window, file("chats-search")) && ok;
    QMetaObject::invokeMethod(search, "closeRequested");

    join->setProperty("selectedServerId", serverId);
    QMetaObject::invokeMethod(join, "open");
    ok = grabWindowTo(window, file("chats-join")) && ok;
    QMetaObject::invokeMethod(join, "close");
    // Leaves time for the sheet to close; otherwise it could still be visible in the next picture.
    QTest::qWait(250);

    home->setProperty("currentIndex", 1);
    QMetaObject::invokeMethod(details, "openFor", Q_ARG(QVariant, serverId),
                              Q_ARG(QVariant, serverId),
                              Q_ARG(QVariant, QStringLiteral("127.0.0.1")));
    ok = grabWindowTo(window, file("servers-details")) && ok;
    QMetaObject::invokeMethod(details, "close");
    QTest::qWait(250);

    // Openers and names are matched by index: 0 adds a server, 1 edits the given one. The loop
    // then treats both forms alike.
    const std::function<void()> openers[] = {
        [&] { QMetaObject::invokeMethod(form, "openForAdd"); },
        [&] { QMetaObject::invokeMethod(form, "openForEdit", Q_ARG(QVariant, serverId)); }};
    const char *names[] = {"servers-add", "servers-edit"};
    for (int i = 0; i < 2; ++i) {
        openers[i]();
        // Set after opening on each pass, so that the picture does not depend on how the form was
        // left the last time.
        form->setProperty("showAdvanced", true);
        ok = grabWindowTo(window, file(names[i])) && ok;
        // The rest of the form, scrolled to its end.
        if (QObject *flick = form->findChild<QObject *>(QStringLiteral("formFlick"))) {
            const qreal end =
                flick->property("contentHeight").toReal() - flick->property("height").toReal();
            flick->setProperty("contentY", std::max<qreal>(0, end));
        }
        ok = grabWindowTo(window, file(i == 0 ? "servers-add-end" : "servers-edit-end")) && ok;
        QMetaObject::invokeMethod(form, "close");
        QTest::qWait(250);
    }
    // A login by client certificate, with the fingerprint to register with services.
    QTemporaryDir certDir;
    QString certError;
    if (TestCertificates::makeClient(certDir.path(), QStringLiteral("me"), &certError)) {
        QFile pem(certDir.filePath(QStringLiteral("me-with-key.pem")));
        QFile cert(certDir.filePath(QStringLiteral("me.pem")));
        QFile key(certDir.filePath(QStringLiteral("me.key")));
        // The combined file is written only if all three opened. It holds the certificate followed
        // by its private key, as the form's single certificate field takes one path for both.
        if (pem.open(QIODevice::WriteOnly) && cert.open(QIODevice::ReadOnly) &&
            key.open(QIODevice::ReadOnly)) {
            pem.write(cert.readAll() + key.readAll());
            // Closing flushes the buffered bytes, so the file is complete before its path is put
            // into the form.
            pem.close();
        }
        QMetaObject::invokeMethod(form, "openForEdit", Q_ARG(QVariant, serverId));
        form->setProperty("showAdvanced", true);
        form->setProperty("certificateLogin", true);
        if (QObject *field = form->findChild<QObject *>(QStringLiteral("certificateField")))
            field->setProperty("text", pem.fileName());
        // The fields that appear with certificate login need a moment to be laid out before their
        // positions are measured below.
        QTest::qWait(100);
        auto *flick = form->findChild<QQuickItem *>(QStringLiteral("formFlick"));
        auto *choice = form->findChild<QQuickItem *>(QStringLiteral("saslLogin"));
        if (flick && choice) {
            // Measured against the content item rather than the window, so the result does not
            // change with the current scroll position.
            const qreal y =
                choice
                    ->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0))
                    .y();
            const qreal end =
                flick->property("contentHeight").toReal() - flick->property("height").toReal();
            // Leaves 40 pixels above the login choice, within the scroll range. With an end of
            // 500, y = 300 scrolls to 260, y = 20 gives -20 and is raised to 0, and y = 600 gives
            // 560 and is cut to 500.
            flick->setProperty("contentY", std::clamp<qreal>(y - 40, 0, std::max<qreal>(0, end)));
        }
        ok = grabWindowTo(window, file("servers-certificate")) && ok;
        QMetaObject::invokeMethod(form, "close");
        QTest::qWait(250);
    } else {
        // A certificate that could not be made costs only this picture; ok is left as it is.
        std::fprintf(stderr, "No certificate for the certificate login: %s\n",
                     qPrintable(certError));
    }
    ok = renderServerStates(window, home, outDir, theme) && ok;
    // Starts a second application with its own window, directory and database, so the servers
    // configured in the first one do not show up in its empty states.
    ok = renderEmptyStates(outDir, theme) && ok;
    home->setProperty("currentIndex", 0);
    return ok;
}
