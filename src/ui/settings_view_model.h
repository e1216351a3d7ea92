/*
 * Declares the object that QML binds to for the settings. Its properties can only be read; changes
 * go through the invokable methods, then through the provider, and come back as changed(), upon
 * which bindings call the getters again. Getters compute their answer from the provider's
 * AppSettings on each call, so derived texts and indexes cannot drift from the stored values. The
 * static functions hold the text rules and use no state of the object.
 */
#pragma once
// What the settings screen shows of AppSettings, and its changes, for QML.

#include "models/settings.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class IrcProvider;
class SettingsProvider;

// Properties that can change share the one changed() signal, so a single stored setting makes QML
// evaluate all their bindings again. A new property must name changed in its NOTIFY, or be
// CONSTANT if its value is fixed, or its bindings go stale.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application root")
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(int themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(QString themeModeLabel READ themeModeLabel NOTIFY changed)
    Q_PROPERTY(QStringList themeModeLabels READ themeModeLabels CONSTANT)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY changed)
    Q_PROPERTY(double minFontSize READ minFontSize CONSTANT)
    Q_PROPERTY(double maxFontSize READ maxFontSize CONSTANT)
    Q_PROPERTY(bool showTimestamps READ showTimestamps NOTIFY changed)
    Q_PROPERTY(QString timestampFormat READ timestampFormat NOTIFY changed)
    Q_PROPERTY(int timestampOptionIndex READ timestampOptionIndex NOTIFY changed)
    Q_PROPERTY(QVariantList timestampOptions READ timestampOptions CONSTANT)
    Q_PROPERTY(bool showJoinPart READ showJoinPart NOTIFY changed)
    Q_PROPERTY(bool showAvatars READ showAvatars NOTIFY changed)
    Q_PROPERTY(bool compactMode READ compactMode NOTIFY changed)
    Q_PROPERTY(bool enterSends READ enterSends NOTIFY changed)
    Q_PROPERTY(bool sendTypingNotifications READ sendTypingNotifications NOTIFY changed)
    Q_PROPERTY(bool keepRunningInBackground READ keepRunningInBackground NOTIFY changed)
    // "bubbles" or "lines".
    Q_PROPERTY(QString messageStyle READ messageStyle NOTIFY changed)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY changed)
    Q_PROPERTY(bool notifyOnMention READ notifyOnMention NOTIFY changed)
    Q_PROPERTY(bool notifyOnPrivateMessage READ notifyOnPrivateMessage NOTIFY changed)
    Q_PROPERTY(bool soundEnabled READ soundEnabled NOTIFY changed)
    Q_PROPERTY(bool vibrateEnabled READ vibrateEnabled NOTIFY changed)
    Q_PROPERTY(QStringList highlightWords READ highlightWords NOTIFY changed)
    Q_PROPERTY(QString highlightWordsText READ highlightWordsText NOTIFY changed)
    Q_PROPERTY(QString defaultNickname READ defaultNickname NOTIFY changed)
    Q_PROPERTY(QString defaultUsername READ defaultUsername NOTIFY changed)
    Q_PROPERTY(QString defaultRealname READ defaultRealname NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString sourceCodeUrl READ sourceCodeUrl CONSTANT)

public:
    // One row of the time format choice. Only the pattern is stored and compared; the label is for
    // display and may be reworded freely.
    struct TimestampOption
    {
        QString pattern;
        QString label;
    };

    // Neither provider is taken over: both pointers are only used, so their owner has to keep them
    // alive.
    SettingsViewModel(SettingsProvider *settings, IrcProvider *irc, QObject *parent = nullptr);

    // The other getters do not check this; before loading they answer with what the provider holds
    // at that moment.
    bool loaded() const;
    // The enum travels as a plain number, and setThemeMode() accepts the same numbers back.
    int themeMode() const { return int(_s().themeMode()); }
    QString themeModeLabel() const { return themeModeLabelOf(_s().themeMode()); }
    QStringList themeModeLabels() const;
    double fontSize() const { return _s().fontSize(); }
    // The two limits are constants, so QML reads them once and does not follow later changes.
    static double minFontSize() { return 12; }
    static double maxFontSize() { return 20; }
    bool showTimestamps() const { return _s().showTimestamps(); }
    QString timestampFormat() const { return _s().timestampFormat(); }
    // Worked out from the stored pattern on each read, so there is no separate selection to keep
    // in step.
    int timestampOptionIndex() const { return timestampOptionIndexOf(_s().timestampFormat()); }
    QVariantList timestampOptions() const;
    bool showJoinPart() const { return _s().showJoinPart(); }
    bool showAvatars() const { return _s().showAvatars(); }
    bool compactMode() const { return _s().compactMode(); }
    bool enterSends() const { return _s().enterSends(); }
    bool sendTypingNotifications() const { return _s().sendTypingNotifications(); }
    bool keepRunningInBackground() const { return _s().keepRunningInBackground(); }
    // Goes out as a name, not a number; setMessageStyle() takes such a name and turns it back into
    // the enum.
    QString messageStyle() const { return messageStyleName(_s().messageStyle()); }
    bool notificationsEnabled() const { return _s().notificationsEnabled(); }
    bool notifyOnMention() const { return _s().notifyOnMention(); }
    bool notifyOnPrivateMessage() const { return _s().notifyOnPrivateMessage(); }
    bool soundEnabled() const { return _s().soundEnabled(); }
    bool vibrateEnabled() const { return _s().vibrateEnabled(); }
    QStringList highlightWords() const { return _s().highlightWords(); }
    // Made from the same list as highlightWords(), so the text and the list always agree.
    QString highlightWordsText() const { return highlightWordsTextOf(_s().highlightWords()); }
    QString defaultNickname() const { return _s().defaultNickname(); }
    QString defaultUsername() const { return _s().defaultUsername(); }
    QString defaultRealname() const { return _s().defaultRealname(); }
    static QString versionText() { return QStringLiteral("Version 1.0.0"); }
    static QString sourceCodeUrl() { return QStringLiteral("https://github.com/parlo-irc/parlo"); }

    // The rules behind the rows, kept here so they are tested as tables.
    static QString themeModeLabelOf(ThemeMode mode);
    static QString highlightWordsTextOf(const QStringList &words);
    // Invokable, so QML can apply the rule to a text it already has, such as defaultNickname. Only
    // an empty text is replaced; one made of spaces is shown as it is.
    Q_INVOKABLE static QString valueOrNotSet(const QString &value);
    Q_INVOKABLE static QString fontSizeLabel(double value);
    static const QList<TimestampOption> &timestampOptionList();
    // -1 when the pattern is none of the offered ones.
    static int timestampOptionIndexOf(const QString &pattern);

    // The set methods return nothing, and a failed write is only logged. The screen should
    // therefore show the property's value and not assume that its own input was stored.
    Q_INVOKABLE void setThemeMode(int mode);
    Q_INVOKABLE void setFontSize(double value);
    Q_INVOKABLE void setShowTimestamps(bool value);
    Q_INVOKABLE void setTimestampFormat(const QString &pattern);
    Q_INVOKABLE void setShowJoinPart(bool value);
    Q_INVOKABLE void setShowAvatars(bool value);
    Q_INVOKABLE void setCompactMode(bool value);
    Q_INVOKABLE void setEnterSends(bool value);
    Q_INVOKABLE void setSendTypingNotifications(bool value);
    Q_INVOKABLE void setKeepRunningInBackground(bool value);
    Q_INVOKABLE void setMessageStyle(const QString &style);
    Q_INVOKABLE void setNotificationsEnabled(bool value);
    Q_INVOKABLE void setNotifyOnMention(bool value);
    Q_INVOKABLE void setNotifyOnPrivateMessage(bool value);
    Q_INVOKABLE void setSoundEnabled(bool value);
    Q_INVOKABLE void setVibrateEnabled(bool value);
    Q_INVOKABLE void setDefaultNickname(const QString &value);
    Q_INVOKABLE void setDefaultUsername(const QString &value);
    Q_INVOKABLE void setDefaultRealname(const QString &value);
    // False (and nothing stored) for an empty text; the text is stored as typed.
    Q_INVOKABLE bool addHighlightWord(const QString &word);
    // Logged under the same name as addHighlightWord() when the write fails, as both change one
    // stored list.
    Q_INVOKABLE void removeHighlightWord(const QString &word);
    // Deletes every stored message; allMessagesCleared() follows when done.
    Q_INVOKABLE void clearAllMessages();
    // Opens the project page in the browser, when the system can.
    Q_INVOKABLE bool openSourceCode();

Q_SIGNALS:
    // Carries no hint of what changed, so a listener has to read whatever it shows again.
    void changed();
    // Not sent when clearing fails or when there is no IrcProvider, so a screen must not wait for
    // it without another way out.
    void allMessagesCleared();

private:
    // Gives a reference into the provider's data; the getters use it at once and do not keep it.
    const AppSettings &_s() const;

    // The pointer is fixed at construction, matching the signal connections that are made only
    // there.
    SettingsProvider *const _settings;
    // Used by clearAllMessages() alone, which wraps it in a QPointer before its wait.
    IrcProvider *const _irc;
};
