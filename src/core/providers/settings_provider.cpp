/*
 * Keeps the settings record in memory and mirrors it to the preferences store as one JSON text.
 * The constructor starts _init(), which waits for the store, reads the record and then emits
 * loaded(). Each setter passes its one altered field to _update(), which changes the memory first,
 * saves the whole record and emits changed() once that succeeds. The asynchronous steps guard
 * against the provider being destroyed while they wait.
 */
#include "providers/settings_provider.h"

#include "models/json_read_error.h"
#include "platform/debug_log.h"
#include "platform/preferences_store.h"

#include <QJsonDocument>
#include <QPointer>

namespace {
const QString settingsKey = QStringLiteral("settings");
} // namespace

SettingsProvider::SettingsProvider(PreferencesStore *store, QObject *parent)
    : QObject(parent)
    , _store(store)
{
    _init();
}

QCoro::Task<> SettingsProvider::_init()
{
    // The provider may be destroyed while the store loads; after the wait no member may be touched
    // until this pointer has been tested.
    QPointer<SettingsProvider> self(this);
    PreferencesStore *store = _store;
    co_await store->load();
    if (!self)
        co_return;
    _prefs = store;
    // When a stored record is read, changed() goes out from here, before _loaded is set, so its
    // listeners still see isLoaded() as false. loaded() follows in either case, even if the text
    // was missing or unreadable.
    _loadSettings();
    _loaded = true;
    Q_EMIT loaded();
}

void SettingsProvider::_loadSettings()
{
    const std::optional<QString> text = _prefs ? _prefs->getString(settingsKey) : std::nullopt;
    if (!text)
        return;
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw JsonReadError(QStringLiteral("not JSON: ") + parseError.errorString());
        if (!document.isObject())
            throw JsonReadError(QStringLiteral("not a JSON object"));
        // The assignment happens only after fromJson() has returned, so an error thrown on the way
        // leaves the earlier settings whole.
        _settings = AppSettings::fromJson(document.object());
    } catch (const JsonReadError &error) {
        DebugLog::write(QStringLiteral("Failed to load settings: ") + error.message());
        return;
    }
    Q_EMIT changed();
}

QCoro::Task<bool> SettingsProvider::_saveSettings()
{
    // Until _init() has set _prefs there is nowhere to write; this counts as success, so _update()
    // still emits changed().
    if (!_prefs)
        co_return true;
    co_return co_await _prefs->setString(settingsKey,
                                         QString::fromUtf8(_settings.toJson().toJsonText()));
}

QCoro::Task<bool> SettingsProvider::_update(AppSettings::Changes changes)
{
    // This runs before the first wait, so settings() already shows the new value when a setter
    // returns its task. A failed write does not roll it back.
    _settings = _settings.copyWith(changes);
    QPointer<SettingsProvider> self(this);
    const bool saved = co_await _saveSettings();
    // The signal needs a living provider, but the result is a local of the coroutine and can be
    // returned even if the provider is gone.
    if (saved && self)
        Q_EMIT changed();
    co_return saved;
}

QCoro::Task<bool> SettingsProvider::setThemeMode(ThemeMode value)
{
    return _update({.themeMode = value});
}

QCoro::Task<bool> SettingsProvider::setFontSize(double value)
{
    return _update({.fontSize = value});
}

QCoro::Task<bool> SettingsProvider::setShowTimestamps(bool value)
{
    return _update({.showTimestamps = value});
}

QCoro::Task<bool> SettingsProvider::setTimestampFormat(QString value)
{
    return _update({.timestampFormat = std::move(value)});
}

QCoro::Task<bool> SettingsProvider::setShowJoinPart(bool value)
{
    return _update({.showJoinPart = value});
}

QCoro::Task<bool> SettingsProvider::setShowAvatars(bool value)
{
    return _update({.showAvatars = value});
}

QCoro::Task<bool> SettingsProvider::setCompactMode(bool value)
{
    return _update({.compactMode = value});
}

QCoro::Task<bool> SettingsProvider::setKeepRunningInBackground(bool value)
{
    return _update({.keepRunningInBackground = value});
}

QCoro::Task<bool> SettingsProvider::setEnterSends(bool value)
{
    return _update({.enterSends = value});
}

QCoro::Task<bool> SettingsProvider::setSendTypingNotifications(bool value)
{
    return _update({.sendTypingNotifications = value});
}

QCoro::Task<bool> SettingsProvider::setMessageStyle(MessageStyle style)
{
    return _update({.messageStyle = style});
}

QCoro::Task<bool> SettingsProvider::setNotificationsEnabled(bool value)
{
    return _update({.notificationsEnabled = value});
}

QCoro::Task<bool> SettingsProvider::setNotifyOnMention(bool value)
{
    return _update({.notifyOnMention = value});
}

QCoro::Task<bool> SettingsProvider::setNotifyOnPrivateMessage(bool value)
{
    return _update({.notifyOnPrivateMessage = value});
}

QCoro::Task<bool> SettingsProvider::setSoundEnabled(bool value)
{
    return _update({.soundEnabled = value});
}

QCoro::Task<bool> SettingsProvider::setVibrateEnabled(bool value)
{
    return _update({.vibrateEnabled = value});
}

QCoro::Task<bool> SettingsProvider::setDefaultNickname(QString value)
{
    return _update({.defaultNickname = std::move(value)});
}

QCoro::Task<bool> SettingsProvider::setDefaultUsername(QString value)
{
    return _update({.defaultUsername = std::move(value)});
}

QCoro::Task<bool> SettingsProvider::setDefaultRealname(QString value)
{
    return _update({.defaultRealname = std::move(value)});
}

QCoro::Task<bool> SettingsProvider::addHighlightWord(QString word)
{
    const QStringList &words = _settings.highlightWords();
    // The comparison is exact, so "Qt" and "qt" can both be listed although isMentioned() ignores
    // case. An empty or known word yields true without a write or a changed().
    if (word.isEmpty() || words.contains(word))
        co_return true;
    QCoro::Task<bool> update = _update({.highlightWords = words + QStringList{word}});
    co_return co_await update;
}

QCoro::Task<bool> SettingsProvider::removeHighlightWord(QString word)
{
    // Matching is exact here too: removing "qt" from "Qt", "qt" leaves "Qt". A word that is not
    // listed still leads to a save and a changed().
    QStringList words;
    for (const QString &existing : _settings.highlightWords()) {
        if (existing != word)
            words.append(existing);
    }
    return _update({.highlightWords = std::move(words)});
}
