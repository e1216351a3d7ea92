/*
 * Converts the preferences to JSON and back, and maps the two enums to the names stored there.
 * Each enum has one name array that serves both directions, indexed by the enum's numeric value,
 * so a name that was written can be read again. Reading and copying share one rule: start from a
 * full set of fields, defaults in one case and the current values in the other, and overwrite only
 * what is given.
 */
#include "models/settings.h"

#include "models/json_fields.h"

#include <QJsonArray>
#include <array>

namespace {
// The position in the array is the enum value: ThemeMode::dark is 2 and names[2] is "dark".
// Reordering the enum or the array alone would swap meanings, and a new mode needs a name here and
// a larger array size.
const std::array<QString, 3> &themeNames()
{
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid.
    static const std::array<QString, 3> names = {QStringLiteral("system"), QStringLiteral("light"),
                                                 QStringLiteral("dark")};
    return names;
}

// Follows the same position rule as themeNames: MessageStyle::lines is 1 and names[1] is "lines".
const std::array<QString, 2> &messageStyleNames()
{
    static const std::array<QString, 2> names = {QStringLiteral("bubbles"),
                                                 QStringLiteral("lines")};
    return names;
}

template<typename T> void keepOrReplace(T &field, const std::optional<T> &change)
{
    if (change)
        field = *change;
}
} // namespace

QString themeModeName(ThemeMode mode)
{
    // The index is not range checked, so mode must be one of the declared enumerators.
    return themeNames()[static_cast<size_t>(mode)];
}

std::optional<ThemeMode> themeModeFromName(const QString &name)
{
    const auto &names = themeNames();
    // The match is exact and case-sensitive: "light" is found at i = 1 and gives ThemeMode::light,
    // while "Light" runs through the loop and gives nullopt.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<ThemeMode>(i);
    }
    return std::nullopt;
}

QString messageStyleName(MessageStyle style)
{
    return messageStyleNames()[static_cast<size_t>(style)];
}

std::optional<MessageStyle> messageStyleFromName(const QString &name)
{
    const auto &names = messageStyleNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<MessageStyle>(i);
    }
    return std::nullopt;
}

AppSettings AppSettings::fromJson(const QJsonObject &object)
{
    using namespace JsonFields;
    // Begins with the defaults from Fields; a key that yields no value leaves its default in
    // place, so no fallback values are repeated below.
    Fields f;
    if (const auto theme = text(object, QStringLiteral("themeMode"))) {
        const auto mode = themeModeFromName(*theme);
        // A missing theme keeps the default, but an unknown name rejects the whole record. The
        // fields read so far are local, so the caller never gets a half-read result.
        if (!mode)
            throw JsonReadError(QStringLiteral("\"themeMode\" names no theme mode: ") + *theme);
        f.themeMode = *mode;
    }
    keepOrReplace(f.fontSize, real(object, QStringLiteral("fontSize")));
    keepOrReplace(f.showTimestamps, boolean(object, QStringLiteral("showTimestamps")));
    keepOrReplace(f.timestampFormat, text(object, QStringLiteral("timestampFormat")));
    keepOrReplace(f.showJoinPart, boolean(object, QStringLiteral("showJoinPart")));
    keepOrReplace(f.showAvatars, boolean(object, QStringLiteral("showAvatars")));
    keepOrReplace(f.compactMode, boolean(object, QStringLiteral("compactMode")));
    keepOrReplace(f.enterSends, boolean(object, QStringLiteral("enterSends")));
    keepOrReplace(f.sendTypingNotifications,
                  boolean(object, QStringLiteral("sendTypingNotifications")));
    keepOrReplace(f.keepRunningInBackground,
                  boolean(object, QStringLiteral("keepRunningInBackground")));
    if (const auto style = text(object, QStringLiteral("messageStyle"))) {
        const auto known = messageStyleFromName(*style);
        // As with the theme, "lines" is accepted and an unlisted word throws instead of turning
        // into bubbles.
        if (!known)
            throw JsonReadError(QStringLiteral("\"messageStyle\" names no message style: ") +
                                *style);
        f.messageStyle = *known;
    }
    keepOrReplace(f.notificationsEnabled, boolean(object, QStringLiteral("notificationsEnabled")));
    keepOrReplace(f.notifyOnMention, boolean(object, QStringLiteral("notifyOnMention")));
    keepOrReplace(f.notifyOnPrivateMessage,
                  boolean(object, QStringLiteral("notifyOnPrivateMessage")));
    // A stored list replaces the default list as a whole; the words are not merged.
    keepOrReplace(f.highlightWords, texts(object, QStringLiteral("highlightWords")));
    keepOrReplace(f.soundEnabled, boolean(object, QStringLiteral("soundEnabled")));
    keepOrReplace(f.vibrateEnabled, boolean(object, QStringLiteral("vibrateEnabled")));
    keepOrReplace(f.defaultNickname, text(object, QStringLiteral("defaultNickname")));
    keepOrReplace(f.defaultUsername, text(object, QStringLiteral("defaultUsername")));
    keepOrReplace(f.defaultRealname, text(object, QStringLiteral("defaultRealname")));
    return AppSettings(std::move(f));
}

OrderedJsonObject AppSettings::toJson() const
{
    OrderedJsonObject json;
    // Enums are stored by name, so existing records do not depend on the numeric enum values.
    // Renaming an entry in the name arrays would make fromJson throw on records written earlier.
    json.insert(QStringLiteral("themeMode"), themeModeName(_f.themeMode))
        .insertReal(QStringLiteral("fontSize"), _f.fontSize)
        .insert(QStringLiteral("showTimestamps"), _f.showTimestamps)
        .insert(QStringLiteral("timestampFormat"), _f.timestampFormat)
        .insert(QStringLiteral("showJoinPart"), _f.showJoinPart)
        .insert(QStringLiteral("showAvatars"), _f.showAvatars)
        .insert(QStringLiteral("compactMode"), _f.compactMode)
        .insert(QStringLiteral("enterSends"), _f.enterSends)
        .insert(QStringLiteral("sendTypingNotifications"), _f.sendTypingNotifications)
        .insert(QStringLiteral("messageStyle"), messageStyleName(_f.messageStyle))
        .insert(QStringLiteral("keepRunningInBackground"), _f.keepRunningInBackground)
        .insert(QStringLiteral("notificationsEnabled"), _f.notificationsEnabled)
        .insert(QStringLiteral("notifyOnMention"), _f.notifyOnMention)
        .insert(QStringLiteral("notifyOnPrivateMessage"), _f.notifyOnPrivateMessage)
        .insert(QStringLiteral("highlightWords"), QJsonArray::fromStringList(_f.highlightWords))
        .insert(QStringLiteral("soundEnabled"), _f.soundEnabled)
        .insert(QStringLiteral("vibrateEnabled"), _f.vibrateEnabled)
        .insert(QStringLiteral("defaultNickname"), _f.defaultNickname)
        .insert(QStringLiteral("defaultUsername"), _f.defaultUsername)
        .insert(QStringLiteral("defaultRealname"), _f.defaultRealname);
    return json;
}

AppSettings AppSettings::copyWith(const Changes &c) const
{
    // The edits go into a copy, so this object keeps its values and a Changes with nothing set
    // gives an identical record.
    Fields f = _f;
    keepOrReplace(f.themeMode, c.themeMode);
    keepOrReplace(f.fontSize, c.fontSize);
    keepOrReplace(f.showTimestamps, c.showTimestamps);
    keepOrReplace(f.timestampFormat, c.timestampFormat);
    keepOrReplace(f.showJoinPart, c.showJoinPart);
    keepOrReplace(f.showAvatars, c.showAvatars);
    keepOrReplace(f.compactMode, c.compactMode);
    keepOrReplace(f.enterSends, c.enterSends);
    keepOrReplace(f.sendTypingNotifications, c.sendTypingNotifications);
    keepOrReplace(f.keepRunningInBackground, c.keepRunningInBackground);
    keepOrReplace(f.messageStyle, c.messageStyle);
    keepOrReplace(f.notificationsEnabled, c.notificationsEnabled);
    keepOrReplace(f.notifyOnMention, c.notifyOnMention);
    keepOrReplace(f.notifyOnPrivateMessage, c.notifyOnPrivateMessage);
    // An empty list that is present clears the words; only an absent one keeps them.
    keepOrReplace(f.highlightWords, c.highlightWords);
    keepOrReplace(f.soundEnabled, c.soundEnabled);
    keepOrReplace(f.vibrateEnabled, c.vibrateEnabled);
    keepOrReplace(f.defaultNickname, c.defaultNickname);
    keepOrReplace(f.defaultUsername, c.defaultUsername);
    keepOrReplace(f.defaultRealname, c.defaultRealname);
    return AppSettings(std::move(f));
}
