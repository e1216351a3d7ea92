/*
 * Holds the preferences as a value type: one Fields struct with the defaults, read through getters
 * and replaced as a whole instead of being edited in place. A change is described by a Changes
 * struct and applied by copyWith, which returns a new AppSettings. A new preference therefore
 * needs a member in both structs and a line in each of fromJson, toJson and copyWith, or it is
 * lost on one of those paths.
 */
#pragma once
// AppSettings: the user's preferences and their JSON form, with ThemeMode.

#include "models/ordered_json_object.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

// The order matters: the numeric values index the name array used for JSON.
enum class ThemeMode { system, light, dark };

QString themeModeName(ThemeMode mode);
// Gives nullopt for an unknown name, which leaves the caller to choose between a default and an
// error; fromJson chooses the error.
std::optional<ThemeMode> themeModeFromName(const QString &name);

// How the chat shows messages: chat bubbles, or one log line each (time, nick, text).
enum class MessageStyle { bubbles, lines };

// The value must be a declared enumerator, since it is used directly as an array index.
QString messageStyleName(MessageStyle style);
std::optional<MessageStyle> messageStyleFromName(const QString &name);

// There are no setters, so a held object changes only when another AppSettings is assigned to it.
class AppSettings
{
public:
    // The defaults are those of a fresh record and of missing or null keys.
    struct Fields
    {
        ThemeMode themeMode = ThemeMode::system;
        // Kept as a double so that fractional sizes such as 13.5 are possible.
        double fontSize = 14.0;
        bool showTimestamps = true;
        QString timestampFormat = QStringLiteral("HH:mm");
        bool showJoinPart = true;
        bool showAvatars = true;
        bool compactMode = false;
        bool enterSends = true;
        bool sendTypingNotifications = true;
        MessageStyle messageStyle = MessageStyle::bubbles;
        // Closing the window leaves the app in the tray, where the desktop has one.
        bool keepRunningInBackground = true;
        bool notificationsEnabled = true;
        bool notifyOnMention = true;
        bool notifyOnPrivateMessage = true;
        // Empty by default, so a fresh record has no extra words.
        QStringList highlightWords{};
        bool soundEnabled = true;
        bool vibrateEnabled = true;
        // These three are plain texts rather than optionals, so an unset one is simply empty.
        QString defaultNickname{};
        QString defaultUsername{};
        QString defaultRealname{};
    };

    // Each member mirrors one in Fields. An absent value keeps the current one, while a present
    // value replaces it even when it is false or empty: to clear defaultNickname, pass an empty
    // QString, not nullopt.
    struct Changes
    {
        std::optional<ThemeMode> themeMode{};
        std::optional<double> fontSize{};
        std::optional<bool> showTimestamps{};
        std::optional<QString> timestampFormat{};
        std::optional<bool> showJoinPart{};
        std::optional<bool> showAvatars{};
        std::optional<bool> compactMode{};
        std::optional<bool> enterSends{};
        std::optional<bool> sendTypingNotifications{};
        std::optional<MessageStyle> messageStyle{};
        std::optional<bool> keepRunningInBackground{};
        std::optional<bool> notificationsEnabled{};
        std::optional<bool> notifyOnMention{};
        std::optional<bool> notifyOnPrivateMessage{};
        // Replaces the complete list, so to add one word the caller passes the old words plus the
        // new one.
        std::optional<QStringList> highlightWords{};
        std::optional<bool> soundEnabled{};
        std::optional<bool> vibrateEnabled{};
        std::optional<QString> defaultNickname{};
        std::optional<QString> defaultUsername{};
        std::optional<QString> defaultRealname{};
    };

    AppSettings() = default;
    // Takes the fields as they are, without checking them. They are passed by value and moved, so
    // a caller that is done with its own struct can move it in.
    explicit AppSettings(Fields fields)
        : _f(std::move(fields))
    {
    }

    ThemeMode themeMode() const { return _f.themeMode; }
    double fontSize() const { return _f.fontSize; }
    bool showTimestamps() const { return _f.showTimestamps; }
    // The getters that return references point into this object, so a reference taken from a
    // temporary, such as the result of copyWith, must not be kept.
    const QString &timestampFormat() const { return _f.timestampFormat; }
    bool showJoinPart() const { return _f.showJoinPart; }
    bool showAvatars() const { return _f.showAvatars; }
    bool compactMode() const { return _f.compactMode; }
    // Enter sends and Shift+Enter breaks the line; off, Enter breaks and Ctrl+Enter sends.
    bool enterSends() const { return _f.enterSends; }
    bool sendTypingNotifications() const { return _f.sendTypingNotifications; }
    bool keepRunningInBackground() const { return _f.keepRunningInBackground; }
    MessageStyle messageStyle() const { return _f.messageStyle; }
    bool notificationsEnabled() const { return _f.notificationsEnabled; }
    bool notifyOnMention() const { return _f.notifyOnMention; }
    bool notifyOnPrivateMessage() const { return _f.notifyOnPrivateMessage; }
    const QStringList &highlightWords() const { return _f.highlightWords; }
    bool soundEnabled() const { return _f.soundEnabled; }
    bool vibrateEnabled() const { return _f.vibrateEnabled; }
    const QString &defaultNickname() const { return _f.defaultNickname; }
    const QString &defaultUsername() const { return _f.defaultUsername; }
    const QString &defaultRealname() const { return _f.defaultRealname; }
    const Fields &fields() const { return _f; }

    // Throws JsonReadError.
    static AppSettings fromJson(const QJsonObject &object);
    // fontSize is written as a real (14.0).
    OrderedJsonObject toJson() const;
    AppSettings copyWith(const Changes &changes) const;

private:
    Fields _f;
};
