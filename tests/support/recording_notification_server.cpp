/*
 * Stands in for the desktop's notification service: on a session bus connection of its own it
 * exports its slots, takes the well-known name and logs the arguments of incoming Notify calls.
 * start() must succeed before emitSignal() is of use, and the destructor gives the name back.
 */
#include "recording_notification_server.h"

#include <QDBusMessage>

namespace {
const QString connectionName = QStringLiteral("recording-notification-server");
}

const QString RecordingNotificationServer::busName =
    QStringLiteral("org.freedesktop.Notifications");
const QString RecordingNotificationServer::objectPath =
    QStringLiteral("/org/freedesktop/Notifications");

RecordingNotificationServer::~RecordingNotificationServer()
{
    stop();
}

bool RecordingNotificationServer::start()
{
    _bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!_bus.isConnected())
        return false;
    // Set before registering, so that stop() also cleans up after a start() that fails halfway.
    _started = true;
    return _bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots) &&
        _bus.registerService(busName);
}

void RecordingNotificationServer::stop()
{
    if (!_started)
        return;
    _bus.unregisterService(busName);
    _bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(connectionName);
    _started = false;
}

bool RecordingNotificationServer::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, busName, name);
    signal.setArguments(arguments);
    return _bus.send(signal);
}

uint RecordingNotificationServer::Notify(const QString &appName, uint replacesId, const QString &,
                                         const QString &summary, const QString &body,
                                         const QStringList &actions, const QVariantMap &hints,
                                         int timeout)
{
    // A replacement keeps the given id and uses up no number: first calls with 0, 41 and 0 return
    // 41, 41 and 42.
    const uint id = replacesId ? replacesId : _nextId++;
    calls.append({appName, replacesId, summary, body, actions, hints, timeout, id});
    return id;
}
