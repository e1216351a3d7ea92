// Renders every screen and dialog of the application in light and dark from a seeded
// profile, as PNG files, for review. Run under a display with OpenGL (scripts/screenshots).
#include "fast_server.h"
#include "profile_seed.h"
#include "providers/settings_provider.h"
#include "services/reachability_feed.h"
#include "ui/parlo_app.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

// The network as the screenshot wants it: up, or down for the offline banner.
class FixedReachability : public ReachabilityFeed
{
public:
    explicit FixedReachability(bool online)
        : _online(online)
    {
    }
    QList<ConnectionKind> currentKinds() override
    {
        return {_online ? ConnectionKind::ethernet : ConnectionKind::none};
    }

private:
    bool _online;
};

struct Shot
{
    QString name;
    int tab;
    QString dialog; // objectName of a popup to open, or empty
    bool scrolledToEnd = false;
};

ProfileSeed seed()
{
    AppSettings::Fields fields;
    fields.highlightWords = {QStringLiteral("deploy"), QStringLiteral("parlo"),
                             QStringLiteral(" release ")};
    fields.defaultNickname = QStringLiteral("alice");
    fields.defaultRealname = QStringLiteral("Alice Liddell");
    ProfileSeed profile;
    profile.settings = AppSettings(fields);
    return profile;
}

bool render(const QString &outDir, bool dark, bool offline)
{
    QTemporaryDir dir;
    ProfileSeed profile = seed();
    AppSettings::Fields fields = profile.settings.fields();
    fields.themeMode = dark ? ThemeMode::dark : ThemeMode::light;
    profile.settings = AppSettings(fields);
    // A loopback server with something unread: five lines in a channel, one in a query.
    FastServer server([](int) {
        QStringList lines{":alice!a@h JOIN #parlo"};
        for (int i = 1; i <= 5; ++i)
            lines << ":bob!b@h PRIVMSG #parlo :line " + QString::number(i);
        return lines << ":carol!c@h PRIVMSG alice :are you there?";
    });
    if (!server.listen())
        return false;
    ServerConfig::Fields network =
        ProfileSeed::plainServer(QStringLiteral("Local"), QStringLiteral("127.0.0.1"),
                                 server.port(), QStringLiteral("alice"));
    network.autoConnect = !offline;
    profile.servers = {ServerConfig(network)};
    if (!profile.write(dir.filePath("preferences.json")))
        return false;

    AppState::Options options;
    options.preferencesFile = dir.filePath("preferences.json");
    options.databaseFile = dir.filePath("messages.db");
    options.reachability = std::make_unique<FixedReachability>(!offline);
    ParloApp root(std::move(options));
    QQuickWindow *window = root.load();
    if (!window)
        return false;
    AppState &state = *root.state();
    window->resize(1000, 700);
    window->show();
    if (!QTest::qWaitFor([&] { return state.settingsProvider()->isLoaded(); }, 5000) ||
        !QTest::qWaitForWindowExposed(window))
        return false;

    if (!offline && !QTest::qWaitFor([&] { return state.home()->hasUnreadMessages(); }, 5000))
        return false;
    // No hover highlight under a pointer left in the middle of the screen.
    QCursor::setPos(window->screen(), window->screen()->geometry().bottomRight());
    QObject *home = window->findChild<QObject *>(QStringLiteral("homeScreen"));
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    QList<Shot> shots;
    if (offline) {
        shots = {{QStringLiteral("home-offline"), 0, {}}};
    } else {
        shots = {
            {QStringLiteral("home-chats"), 0, {}},
            {QStringLiteral("home-servers"), 1, {}},
            {QStringLiteral("settings"), 2, {}},
            {QStringLiteral("settings-end"), 2, {}, true},
            {QStringLiteral("settings-theme-dialog"), 2, QStringLiteral("themeDialog")},
            {QStringLiteral("settings-timestamp-dialog"), 2, QStringLiteral("timestampDialog")},
            {QStringLiteral("settings-highlight-dialog"), 2, QStringLiteral("highlightDialog")},
            {QStringLiteral("settings-text-dialog"), 2, QStringLiteral("textDialog")},
            {QStringLiteral("settings-clear-dialog"), 2, QStringLiteral("clearDialog")},
        };
    }
    bool ok = true;
    for (const Shot &shot : std::as_const(shots)) {
        home->setProperty("currentIndex", shot.tab);
        if (QObject *list = window->findChild<QObject *>(QStringLiteral("settingsList"))) {
            const qreal end =
                list->property("contentHeight").toReal() - list->property("height").toReal();
            list->setProperty("contentY", shot.scrolledToEnd ? std::max<qreal>(0, end) : 0);
        }
        QObject *popup = nullptr;
        if (!shot.dialog.isEmpty()) {
            popup = window->findChild<QObject *>(shot.dialog);
            if (!popup) {
                std::fprintf(stderr, "no %s\n", qPrintable(shot.dialog));
                ok = false;
                continue;
            }
            if (shot.dialog == u"textDialog")
                popup->setProperty("title", QStringLiteral("Default Nickname"));
            if (shot.dialog == u"textDialog")
                popup->setProperty("value", QStringLiteral("alice"));
            QMetaObject::invokeMethod(popup, "open");
        }
        // Past the theme transition and the popup's enter animation.
        QTest::qWait(450);
        const QString file = outDir + u'/' + shot.name + u'-' + theme + u".png";
        if (!window->grabWindow().save(file)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        if (popup) {
            QMetaObject::invokeMethod(popup, "close");
            QTest::qWait(250);
        }
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlo-screenshots"));
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);
    ParloApp::prepareToolkit();
    bool ok = true;
    for (const bool dark : {false, true}) {
        ok = render(outDir, dark, false) && ok;
        ok = render(outDir, dark, true) && ok;
    }
    return ok ? 0 : 1;
}
