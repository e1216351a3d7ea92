#pragma once
// The application-wide state holders, made once by the root, and the view-models over them.

#include "services/reachability_feed.h"
#include "ui/emoji_picker_model.h"
#include "ui/home_view_model.h"
#include "ui/link_preview_service.h"
#include "ui/settings_view_model.h"
#include "ui/theme_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

class ConnectivityService;
class CredentialStore;
class IrcProvider;
class MessageDatabase;
class NotificationService;
class PreferencesStore;
class SettingsProvider;
class SystemColorScheme;

class AppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application root")
    Q_PROPERTY(SettingsViewModel *settings READ settingsView CONSTANT)
    Q_PROPERTY(HomeViewModel *home READ home CONSTANT)
    Q_PROPERTY(ThemeController *theme READ theme CONSTANT)
    Q_PROPERTY(EmojiPickerModel *emoji READ emoji CONSTANT)
    Q_PROPERTY(LinkPreviewService *previews READ previews CONSTANT)

public:
    struct Options
    {
        // Empty: the usual places in the user's profile.
        QString preferencesFile;
        QString databaseFile;
        // Null: the system's reachability.
        std::unique_ptr<ReachabilityFeed> reachability;
        // Link previews: where they are cached, and the fetch limits.
        LinkPreviewService::Options previews;
    };

    explicit AppState(Options options, QObject *parent = nullptr);
    ~AppState() override;

    SettingsProvider *settingsProvider() const { return _settings.get(); }
    IrcProvider *irc() const { return _irc.get(); }
    // The message store, for the views that read history back or search it.
    MessageDatabase *database() const { return _db.get(); }
    SettingsViewModel *settingsView() const { return _settingsView; }
    HomeViewModel *home() const { return _home; }
    ThemeController *theme() const { return _theme; }
    EmojiPickerModel *emoji() const { return _emoji; }
    LinkPreviewService *previews() const { return _previews; }

    // Closes every connection with its QUIT (each close is bounded by the connection) and
    // disposes the holders; the store writes what it was given when it goes.
    QCoro::Task<> shutdown();

private:
    void _bindSettings();
    QCoro::Task<> _buildSearchIndex();

    // Destroyed from the bottom up: the manager before the stores it writes to.
    std::unique_ptr<PreferencesStore> _prefs;
    std::unique_ptr<CredentialStore> _credentials;
    std::unique_ptr<MessageDatabase> _db;
    std::unique_ptr<NotificationService> _notifications;
    std::unique_ptr<SettingsProvider> _settings;
    std::unique_ptr<ConnectivityService> _connectivity;
    std::unique_ptr<IrcProvider> _irc;
    SystemColorScheme *_system = nullptr;
    SettingsViewModel *_settingsView = nullptr;
    HomeViewModel *_home = nullptr;
    ThemeController *_theme = nullptr;
    EmojiPickerModel *_emoji = nullptr;
    LinkPreviewService *_previews = nullptr;
    bool _shutDown = false;
};
