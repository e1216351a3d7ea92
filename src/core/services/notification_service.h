#pragma once
// Local notifications for mentions and private messages, on the desktop's notification server.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class NotificationService : public QObject
{
    Q_OBJECT
public:
    // Milliseconds since the Unix epoch.
    using Clock = std::function<qint64()>;

    explicit NotificationService(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);

    // The shared instance, made on first use; it lives as long as the application object.
    static NotificationService &instance();

    QCoro::Task<> initialize();
    QCoro::Task<bool> requestPermissions();
    // Both throw std::runtime_error when the notification cannot be shown.
    QCoro::Task<> showMentionNotification(QString channel, QString sender, QString message,
                                          QString serverName, bool sound, bool vibration);
    QCoro::Task<> showPrivateMessageNotification(QString sender, QString message,
                                                 QString serverName, bool sound, bool vibration);

    void setClock(Clock clock) { _clock = std::move(clock); }

private Q_SLOTS:
    void _onActionInvoked(uint serverId, const QString &actionKey);
    void _onNotificationClosed(uint serverId, uint reason);

private:
    QCoro::Task<> _showNotification(QString title, QString body, QString payload, bool sound,
                                    bool vibration);
    QCoro::Task<bool> _serverUsesMarkup();
    void _onNotificationTapped(const QString &payload);
    static std::optional<QString> _vibrate();

    QDBusConnection _bus;
    bool _initialized = false;
    Clock _clock;
    // The notification last sent, so that a later one in the same second replaces it.
    qint32 _lastId = 0;
    std::optional<QDBusPendingCall> _lastCall;
    QHash<uint, QString> _payloads;
};
