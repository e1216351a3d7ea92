/*
 * Carries settings between SettingsProvider and the settings screen. Reads go through _s() to the
 * provider's current AppSettings, so no value is cached here. A write starts a provider coroutine,
 * hands its task to logFailure() and returns without waiting. The provider's own signals are
 * passed on as changed(), which is how the screen gets to read again. Fixed texts and option lists
 * come from static functions that need no object.
 */
#include "ui/settings_view_model.h"

#include "platform/debug_log.h"
#include "providers/irc_provider.h"
#include "providers/settings_provider.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <cmath>

namespace {

// The screen does not wait for a setting to be written; a failed write is logged.
QCoro::Task<> logFailure(QCoro::Task<bool> task, QString what)
{
    // The parameters are taken by value because the coroutine outlives the caller's statement; a
    // reference to the name would dangle after this suspension. QCoro tasks start at once and run
    // on when the returned Task is dropped, so the set methods can discard it.
    const bool written = co_await task;
    if (!written)
        DebugLog::write(u"Could not store the setting " + what);
}

} // namespace

// settings must not be null and must outlive this object, since _s() dereferences it on each read.
// irc may be null, in which case clearAllMessages() does nothing.
SettingsViewModel::SettingsViewModel(SettingsProvider *settings, IrcProvider *irc, QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _irc(irc)
{
    // Loading is reported as changed() too, so one signal makes QML read loaded and the values
    // together.
    QObject::connect(_settings, &SettingsProvider::changed, this, &SettingsViewModel::changed);
    QObject::connect(_settings, &SettingsProvider::loaded, this, &SettingsViewModel::changed);
}

const AppSettings &SettingsViewModel::_s() const
{
    return _settings->settings();
}

bool SettingsViewModel::loaded() const
{
    return _settings->isLoaded();
}

QStringList SettingsViewModel::themeModeLabels() const
{
    // themeMode() hands out the enum's number, so a screen that picks labels by position needs
    // this order to match ThemeMode.
    return {themeModeLabelOf(ThemeMode::system), themeModeLabelOf(ThemeMode::light),
            themeModeLabelOf(ThemeMode::dark)};
}

QVariantList SettingsViewModel::timestampOptions() const
{
    QVariantList list;
    // Same order as timestampOptionIndexOf() searches, so its result is a valid position in this
    // list.
    for (const TimestampOption &option : timestampOptionList())
        list.append(QVariantMap{{"pattern", option.pattern}, {"label", option.label}});
    return list;
}

QString SettingsViewModel::themeModeLabelOf(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("Light");
    case ThemeMode::dark:
        return QStringLiteral("Dark");
    case ThemeMode::system:
        break;
    }
    // Also reached for a number outside the enum, so the label is never empty.
    return QStringLiteral("System");
}

QString SettingsViewModel::highlightWordsTextOf(const QStringList &words)
{
    return words.isEmpty() ? QStringLiteral("None") : words.join(u", ");
}

QString SettingsViewModel::valueOrNotSet(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("Not set") : value;
}

QString SettingsViewModel::fontSizeLabel(double value)
{
    // Rounds down instead of to the nearest: 14.9 gives "14".
    return QString::number(qint64(std::floor(value)));
}

const QList<SettingsViewModel::TimestampOption> &SettingsViewModel::timestampOptionList()
{
    // Built on the first call and kept until the program ends, which is why a reference can be
    // returned.
    static const QList<TimestampOption> options{
        {QStringLiteral("HH:mm"), QStringLiteral("24-hour (14:30)")},
        {QStringLiteral("HH:mm:ss"), QStringLiteral("24-hour with seconds (14:30:45)")},
        {QStringLiteral("h:mm a"), QStringLiteral("12-hour (2:30 PM)")},
        {QStringLiteral("h:mm:ss a"), QStringLiteral("12-hour with seconds (2:30:45 PM)")},
    };
    return options;
}

int SettingsViewModel::timestampOptionIndexOf(const QString &pattern)
{
    const QList<TimestampOption> &options = timestampOptionList();
    for (qsizetype i = 0; i < options.size(); ++i) {
        // An exact, case-sensitive match: "h:mm a" gives 2, while "H:mm a" matches nothing.
        if (options[i].pattern == pattern)
            return int(i);
    }
    return -1;
}

void SettingsViewModel::setThemeMode(int mode)
{
    // Checked before the cast, so no number outside the enum reaches the provider. This relies on
    // system being the lowest value and dark the highest.
    if (mode < int(ThemeMode::system) || mode > int(ThemeMode::dark))
        return;
    logFailure(_settings->setThemeMode(ThemeMode(mode)), QStringLiteral("themeMode"));
}

void SettingsViewModel::setFontSize(double value)
{
    logFailure(_settings->setFontSize(value), QStringLiteral("fontSize"));
}

void SettingsViewModel::setShowTimestamps(bool value)
{
    logFailure(_settings->setShowTimestamps(value), QStringLiteral("showTimestamps"));
}

void SettingsViewModel::setTimestampFormat(const QString &pattern)
{
    logFailure(_settings->setTimestampFormat(pattern), QStringLiteral("timestampFormat"));
}

void SettingsViewModel::setShowJoinPart(bool value)
{
    logFailure(_settings->setShowJoinPart(value), QStringLiteral("showJoinPart"));
}

void SettingsViewModel::setShowAvatars(bool value)
{
    logFailure(_settings->setShowAvatars(value), QStringLiteral("showAvatars"));
}

void SettingsViewModel::setCompactMode(bool value)
{
    logFailure(_settings->setCompactMode(value), QStringLiteral("compactMode"));
}

void SettingsViewModel::setMessageStyle(const QString &style)
{
    // An unknown name stops here: it is logged and the stored style stays as it was.
    const std::optional<MessageStyle> known = messageStyleFromName(style);
    if (!known) {
        DebugLog::write(u"Not a message style: " + style);
        return;
    }
    logFailure(_settings->setMessageStyle(*known), QStringLiteral("messageStyle"));
}

void SettingsViewModel::setKeepRunningInBackground(bool value)
{
    logFailure(_settings->setKeepRunningInBackground(value),
               QStringLiteral("keepRunningInBackground"));
}

void SettingsViewModel::setEnterSends(bool value)
{
    logFailure(_settings->setEnterSends(value), QStringLiteral("enterSends"));
}

void SettingsViewModel::setSendTypingNotifications(bool value)
{
    logFailure(_settings->setSendTypingNotifications(value),
               QStringLiteral("sendTypingNotifications"));
}

void SettingsViewModel::setNotificationsEnabled(bool value)
{
    logFailure(_settings->setNotificationsEnabled(value), QStringLiteral("notificationsEnabled"));
}

void SettingsViewModel::setNotifyOnMention(bool value)
{
    logFailure(_settings->setNotifyOnMention(value), QStringLiteral("notifyOnMention"));
}

void SettingsViewModel::setNotifyOnPrivateMessage(bool value)
{
    logFailure(_settings->setNotifyOnPrivateMessage(value),
               QStringLiteral("notifyOnPrivateMessage"));
}

void SettingsViewModel::setSoundEnabled(bool value)
{
    logFailure(_settings->setSoundEnabled(value), QStringLiteral("soundEnabled"));
}

void SettingsViewModel::setVibrateEnabled(bool value)
{
    logFailure(_settings->setVibrateEnabled(value), QStringLiteral("vibrateEnabled"));
}

void SettingsViewModel::setDefaultNickname(const QString &value)
{
    logFailure(_settings->setDefaultNickname(value), QStringLiteral("defaultNickname"));
}

void SettingsViewModel::setDefaultUsername(const QString &value)
{
    logFailure(_settings->setDefaultUsername(value), QStringLiteral("defaultUsername"));
}

void SettingsViewModel::setDefaultRealname(const QString &value)
{
    logFailure(_settings->setDefaultRealname(value), QStringLiteral("defaultRealname"));
}

bool SettingsViewModel::addHighlightWord(const QString &word)
{
    if (word.isEmpty())
        return false;
    logFailure(_settings->addHighlightWord(word), QStringLiteral("highlightWords"));
    // True means that the write was started, not that it succeeded; a failed write shows only in
    // the log.
    return true;
}

void SettingsViewModel::removeHighlightWord(const QString &word)
{
    logFailure(_settings->removeHighlightWord(word), QStringLiteral("highlightWords"));
}

void SettingsViewModel::clearAllMessages()
{
    // The pointers are passed as parameters, not captured: the lambda object is gone at the end of
    // this statement, while parameters live in the coroutine's frame.
    [](QPointer<SettingsViewModel> self, QPointer<IrcProvider> irc) -> QCoro::Task<> {
        if (!irc)
            co_return;
        // Nobody awaits this task, so an exception has to be logged here or it would go unnoticed.
        // The early return keeps allMessagesCleared() from being sent after a failure.
        try {
            co_await irc->clearAllMessages();
        } catch (const std::exception &e) {
            DebugLog::write(u"Could not clear the messages: " + QString::fromUtf8(e.what()));
            co_return;
        }
        // The view model may have been destroyed during the wait; the QPointer is null then.
        if (self)
            Q_EMIT self->allMessagesCleared();
    }(this, _irc);
}

bool SettingsViewModel::openSourceCode()
{
    const QUrl url(sourceCodeUrl());
    // True means that the system took the request, not that a page was shown.
    return url.isValid() && QDesktopServices::openUrl(url);
}
