#include "ui/app_state.h"

#include "platform/credential_store.h"
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/irc_provider.h"
#include "providers/settings_provider.h"
#include "services/connectivity_service.h"
#include "services/database_error.h"
#include "services/message_database.h"
#include "services/notification_service.h"
#include "services/reachability_feed.h"
#include "ui/home_view_model.h"
#include "ui/settings_view_model.h"
#include "ui/system_color_scheme.h"
#include "ui/theme_controller.h"

#include <QPointer>
#include <vector>

AppState::AppState(Options options, QObject *parent)
    : QObject(parent)
    , _prefs(options.preferencesFile.isEmpty()
                 ? std::make_unique<PreferencesStore>()
                 : std::make_unique<PreferencesStore>(options.preferencesFile))
    , _credentials(std::make_unique<CredentialStore>())
    , _db(std::make_unique<MessageDatabase>(options.databaseFile.isEmpty()
                                                ? MessageDatabase::defaultFilePath()
                                                : options.databaseFile))
    , _notifications(std::make_unique<NotificationService>())
    , _settings(std::make_unique<SettingsProvider>(_prefs.get()))
    , _connectivity(options.reachability
                        ? std::make_unique<ConnectivityService>(std::move(options.reachability))
                        : std::make_unique<ConnectivityService>())
    , _irc(std::make_unique<IrcProvider>(_prefs.get(), _credentials.get(), _db.get(),
                                         _notifications.get()))
{
    // Until the stored settings load, the manager sees the defaults.
    _bindSettings();
    QObject::connect(_settings.get(), &SettingsProvider::changed, this, &AppState::_bindSettings);
    QObject::connect(_settings.get(), &SettingsProvider::loaded, this, &AppState::_bindSettings);
    _system = new SystemColorScheme(QDBusConnection::sessionBus(), this);
    _settingsView = new SettingsViewModel(_settings.get(), _irc.get(), this);
    _home = new HomeViewModel(_irc.get(), _connectivity.get(), this);
    _theme = new ThemeController(_settings.get(), _system, this);
    _emoji = new EmojiPickerModel(_prefs.get(), this);
    _previews = new LinkPreviewService(std::move(options.previews), this);
    _buildSearchIndex();
}

QCoro::Task<> AppState::_buildSearchIndex()
{
    // A store of an earlier version gets its search index here, batch by batch on the store's
    // worker, between the operations the sessions issue.
    try {
        QCoro::Task<> building = _db->buildSearchIndex();
        co_await building;
    } catch (const DatabaseError &e) {
        DebugLog::write(u"Failed to build the search index: " + e.message());
    }
}

AppState::~AppState()
{
    // The view-models listen to the holders: they go first.
    delete _theme;
    delete _home;
    delete _settingsView;
    if (!_shutDown) {
        _irc->dispose();
        _connectivity->dispose();
    }
}

void AppState::_bindSettings()
{
    _irc->updateSettings(_settings->settings());
}

QCoro::Task<> AppState::shutdown()
{
    if (_shutDown)
        co_return;
    _shutDown = true;
    QPointer<AppState> self(this);
    // Each disconnect sends QUIT and waits for the socket to close; the messages that
    // arrived before it are handed on (and to the store) first. All close at once.
    std::vector<QCoro::Task<>> closing;
    for (const ServerConfig &server : _irc->servers()) {
        if (_irc->connection(server.id()))
            closing.push_back(_irc->disconnect(server.id()));
    }
    for (QCoro::Task<> &task : closing) {
        co_await task;
        if (!self)
            co_return;
    }
    _irc->dispose();
    _connectivity->dispose();
}
