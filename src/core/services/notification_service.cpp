/*
 * Sends desktop notifications over D-Bus and keeps a payload for each, under the id the server
 * gave it, for when the user clicks it. The public show methods build a title and payload for
 * _showNotification, which subscribes to the server's signals on first use, asks whether bodies
 * are read as markup, sends Notify and stores the payload once the reply is in. The signal slots
 * look that payload up or drop it. _lastId and _lastCall link one send to the next, so a second
 * notification within the same second replaces the first.
 */
#include "services/notification_service.h"

#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <stdexcept>

namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeoutMs = 10000;

// Copies of a pending call share one reply, so callers read the result from their own copy once
// this returns. A call that failed or timed out counts as finished too.
QCoro::Task<> finished(QDBusPendingCall call)
{
    if (call.isFinished())
        co_return;
    // Lives in the coroutine frame, so it survives the suspension and can signal the end of it.
    QDBusPendingCallWatcher watcher(call);
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
}

[[noreturn]] void raise(const QDBusError &error)
{
    const QString text = u"Notification failed: " % error.name() % u": " % error.message();
    throw std::runtime_error(text.toStdString());
}

QDBusMessage methodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                          notificationsInterface, method);
}
} // namespace

NotificationService::NotificationService(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

NotificationService &NotificationService::instance()
{
    // Parented to the application object, which deletes it. Made before that object exists, it
    // would have no parent.
    static NotificationService *shared =
        new NotificationService(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *shared;
}

QCoro::Task<> NotificationService::initialize()
{
    if (_initialized)
        co_return;
    // Set before connecting: a second subscription would run each slot twice per signal.
    _initialized = true;
    _bus.connect(notificationsService, notificationsPath, notificationsInterface,
                 QStringLiteral("ActionInvoked"), this, SLOT(_onActionInvoked(uint, QString)));
    _bus.connect(notificationsService, notificationsPath, notificationsInterface,
                 QStringLiteral("NotificationClosed"), this,
                 SLOT(_onNotificationClosed(uint, uint)));
}

QCoro::Task<bool> NotificationService::requestPermissions()
{
    // Desktop notification servers show every client's notifications without asking.
    co_return true;
}

QCoro::Task<> NotificationService::showMentionNotification(QString channel, QString sender,
                                                           QString message, QString serverName,
                                                           bool sound, bool vibration)
{
    // For channel #qt on server Net the payload is "mention:Net:#qt"; private messages use "pm:"
    // and the sender instead.
    co_await _showNotification(sender % u" mentioned you in " % channel, message,
                               u"mention:" % serverName % u':' % channel, sound, vibration);
}

QCoro::Task<> NotificationService::showPrivateMessageNotification(QString sender, QString message,
                                                                  QString serverName, bool sound,
                                                                  bool vibration)
{
    co_await _showNotification(u"Private message from " % sender, message,
                               u"pm:" % serverName % u':' % sender, sound, vibration);
}

QCoro::Task<> NotificationService::_showNotification(QString title, QString body, QString payload,
                                                     bool sound, bool vibration)
{
    if (!_initialized)
        co_await initialize();

    if (vibration) {
        // The text returned is the reason for failing. It is only logged, and the notification
        // still goes out.
        if (const auto error = _vibrate())
            DebugLog::write(u"Vibration not available: " % *error);
    }

    // The object may be destroyed during an await; self is then null and no member may be touched.
    QPointer<NotificationService> self(this);
    const bool markup = co_await _serverUsesMarkup();
    if (!self)
        co_return;

    // Whole seconds identify a notification: clock values 5000 and 5999 both give 5, while 6000
    // gives 6 and so a new notification.
    const auto id = static_cast<qint32>(_clock() / 1000);
    // Zero asks the server for a new notification. It stays zero when the earlier call of this
    // second failed, as there is nothing to replace.
    uint replacesId = 0;
    if (_lastCall && id == _lastId) {
        // Wait for the earlier notification of this second to learn the server's id for it.
        const QDBusPendingCall earlier = *_lastCall;
        // Waits on a local copy, because another send may overwrite _lastCall meanwhile.
        co_await finished(earlier);
        if (!self)
            co_return;
        const QDBusPendingReply<uint> reply(earlier);
        if (reply.isValid())
            replacesId = reply.value();
    }

    QVariantMap hints;
    // The server expects this hint as a D-Bus byte, hence uchar; a plain int would travel as
    // another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    // The arguments are positional: application name, id to replace, icon, title, body, actions as
    // key and label pairs, hints, and a timeout, where -1 leaves the expiry to the server.
    QDBusMessage notify = methodCall(QStringLiteral("Notify"));
    // A server that reads markup in the body would otherwise take "<3" or "&" as tags.
    notify << QStringLiteral("Parlo") << replacesId << QString() << title
           << (markup ? body.toHtmlEscaped() : body)
           << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << -1;
    const QDBusPendingCall call = _bus.asyncCall(notify, callTimeoutMs);
    // Recorded before waiting for the reply, so that a send starting in the meantime finds this
    // call and waits for its id.
    _lastId = id;
    _lastCall = call;

    co_await finished(call);
    const QDBusPendingReply<uint> reply(call);
    // Uses locals only, so a failure still reaches the caller when the object is gone.
    if (reply.isError())
        raise(reply.error());
    if (self)
        _payloads.insert(reply.value(), payload);
}

// Asked anew for each notification. An error here is thrown before Notify is sent, so nothing is
// shown.
QCoro::Task<bool> NotificationService::_serverUsesMarkup()
{
    const QDBusPendingCall call =
        _bus.asyncCall(methodCall(QStringLiteral("GetCapabilities")), callTimeoutMs);
    co_await finished(call);
    const QDBusPendingReply<QStringList> reply(call);
    if (reply.isError())
        raise(reply.error());
    co_return reply.value().contains(QStringLiteral("body-markup"));
}

void NotificationService::_onActionInvoked(uint serverId, const QString &actionKey)
{
    // An id without a payload was not recorded here, so an action on it is ignored.
    const auto it = _payloads.constFind(serverId);
    if (actionKey == QStringLiteral("default") && it != _payloads.constEnd())
        _onNotificationTapped(*it);
}

void NotificationService::_onNotificationClosed(uint serverId, uint)
{
    // Keeps the table from growing with closed notifications; an unknown id changes nothing.
    _payloads.remove(serverId);
}

void NotificationService::_onNotificationTapped(const QString &payload)
{
    DebugLog::write(u"Notification tapped: " % payload);
}

std::optional<QString> NotificationService::_vibrate()
{
    return QStringLiteral("this device has no haptic feedback");
}
