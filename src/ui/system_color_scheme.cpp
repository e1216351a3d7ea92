/*
 * Asks the desktop portal for its colour scheme and then follows the portal's change signal. The
 * constructor subscribes and sends an asynchronous read; both the reply and later signals go
 * through schemeFromValue() to _set(), which stores the scheme and emits changed() if it differs.
 * Without a bus or a usable reply, the scheme keeps its current value, at first noPreference.
 */
#include "ui/system_color_scheme.h"

#include "platform/debug_log.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
constexpr int callTimeoutMs = 2000;
} // namespace

SystemColorScheme::SystemColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , _bus(bus)
{
    // Without this the signal below never connects on Qt 6.4.
    qRegisterMetaType<QDBusVariant>();
    if (!_bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made between the two is not missed.
    _bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                 this, SLOT(_onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << appearance << colorScheme;
    // As a child of this object the watcher dies with it, and a late reply then finds no callback
    // to run. Once finished, it is released with deleteLater() because its own signal is still
    // being delivered.
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, callTimeoutMs), this);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError()) {
                // No portal on this desktop: light, as with no preference.
                DebugLog::write(u"No desktop colour scheme: " + reply.error().message());
                return;
            }
            _set(schemeFromValue(reply.value().variant()));
        });
}

SystemColorScheme::Scheme SystemColorScheme::schemeFromValue(const QVariant &value)
{
    // A uint 1 inside one more QDBusVariant is unwrapped once and becomes dark; a bare 1 skips the
    // loop. At most four layers are removed.
    QVariant inner = value;
    // The portal's Read wraps the value in one more variant than its signal does.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    // The range is checked before the cast, since the enum ends at 2: a 3, or a value that is no
    // number, becomes noPreference.
    if (!ok || number > 2)
        return Scheme::noPreference;
    return Scheme(number);
}

void SystemColorScheme::_onSettingChanged(const QString &group, const QString &key,
                                          const QDBusVariant &value)
{
    // The signal reports other portal settings too, so both group and key must match.
    if (group == appearance && key == colorScheme)
        _set(schemeFromValue(value.variant()));
}

void SystemColorScheme::_set(Scheme scheme)
{
    if (scheme == _scheme)
        return;
    _scheme = scheme;
    Q_EMIT changed();
}
