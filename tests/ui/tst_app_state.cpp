#include "platform/debug_log.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "providers/settings_provider.h"
#include "ui/app_state.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The root's state: one connection manager for the whole run, told of every settings change.
class TestAppState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void managerFollowsTheSettings();
};

void TestAppState::managerFollowsTheSettings()
{
    QTemporaryDir dir;
    AppSettings::Fields stored;
    stored.notificationsEnabled = false;
    stored.highlightWords = {"deploy"};
    ProfileSeed profile;
    profile.settings = AppSettings(stored);
    QVERIFY(profile.write(dir.filePath("preferences.json")));

    AppState::Options options;
    options.preferencesFile = dir.filePath("preferences.json");
    options.databaseFile = dir.filePath("messages.db");
    AppState state(std::move(options));
    IrcProvider *const irc = state.irc();
    // The stored settings load on the event loop; until then the manager has the defaults.
    QVERIFY(!state.settingsProvider()->isLoaded());
    QVERIFY(irc->settings().has_value());
    QVERIFY(irc->settings()->notificationsEnabled());
    QTRY_VERIFY(state.settingsProvider()->isLoaded());
    QCOMPARE(irc->settings()->notificationsEnabled(), false);
    QCOMPARE(irc->settings()->highlightWords(), QStringList{"deploy"});

    // A change reaches the same manager; nothing reconnects or is replaced.
    QVERIFY(QCoro::waitFor(state.settingsProvider()->setNotificationsEnabled(true)));
    QCOMPARE(state.irc(), irc);
    QCOMPARE(irc->settings()->notificationsEnabled(), true);
    QVERIFY(QCoro::waitFor(state.settingsProvider()->addHighlightWord("release")));
    QCOMPARE(irc->settings()->highlightWords(), (QStringList{"deploy", "release"}));
}

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
