#pragma once
// A notification server of the test's own on the session bus: owns
// org.freedesktop.Notifications on a second connection and records every call.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class RecordingNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
        uint id;
    };

    static const QString busName;
    static const QString objectPath;

    ~RecordingNotificationServer() override;

    // Registers the object and takes the bus name; false when either fails.
    bool start();
    void stop();
    // Sends one of the server's signals (ActionInvoked, NotificationClosed).
    bool emitSignal(const QString &name, const QVariantList &arguments);

    QList<Call> calls;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout);
    QStringList GetCapabilities() { return capabilities; }

private:
    QDBusConnection _bus{QString()};
    bool _started = false;
    uint _nextId = 41;
};
