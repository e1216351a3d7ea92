#pragma once
// SettingsProvider: owns the current AppSettings, loads it at start-up and saves every change.

#include "models/settings.h"

#include <QObject>
#include <qcoro/qcorotask.h>

class PreferencesStore;

// Each setter completes once the record is written and then emits changed(); it yields false
// when the write failed (the record in memory has changed, and changed() is not emitted).
class SettingsProvider : public QObject
{
    Q_OBJECT

public:
    // Starts loading "settings" from the store at once; the store must outlive the provider.
    explicit SettingsProvider(PreferencesStore *store, QObject *parent = nullptr);

    const AppSettings &settings() const { return _settings; }
    // True once the stored settings have been read (or found missing or unreadable).
    bool isLoaded() const { return _loaded; }

    QCoro::Task<bool> setThemeMode(ThemeMode value);
    QCoro::Task<bool> setFontSize(double value);
    QCoro::Task<bool> setShowTimestamps(bool value);
    QCoro::Task<bool> setTimestampFormat(QString value);
    QCoro::Task<bool> setShowJoinPart(bool value);
    QCoro::Task<bool> setShowAvatars(bool value);
    QCoro::Task<bool> setCompactMode(bool value);
    QCoro::Task<bool> setEnterSends(bool value);
    QCoro::Task<bool> setSendTypingNotifications(bool value);
    QCoro::Task<bool> setKeepRunningInBackground(bool value);
    QCoro::Task<bool> setMessageStyle(MessageStyle style);
    QCoro::Task<bool> setNotificationsEnabled(bool value);
    QCoro::Task<bool> setNotifyOnMention(bool value);
    QCoro::Task<bool> setNotifyOnPrivateMessage(bool value);
    QCoro::Task<bool> setSoundEnabled(bool value);
    QCoro::Task<bool> setVibrateEnabled(bool value);
    QCoro::Task<bool> setDefaultNickname(QString value);
    QCoro::Task<bool> setDefaultUsername(QString value);
    QCoro::Task<bool> setDefaultRealname(QString value);
    QCoro::Task<bool> addHighlightWord(QString word);
    QCoro::Task<bool> removeHighlightWord(QString word);

Q_SIGNALS:
    void changed();
    void loaded();

private:
    QCoro::Task<> _init();
    void _loadSettings();
    QCoro::Task<bool> _saveSettings();
    QCoro::Task<bool> _update(AppSettings::Changes changes);

    AppSettings _settings;
    PreferencesStore *const _store;
    // The store once it has been read; nothing is written before then.
    PreferencesStore *_prefs = nullptr;
    bool _loaded = false;
};
