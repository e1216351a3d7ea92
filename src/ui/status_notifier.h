#pragma once
// A status-notifier tray icon on the session bus (the item and its two-entry menu), when the
// desktop runs a StatusNotifierWatcher with a host. Without one, available stays false and
// nothing is registered.

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QDBusServiceWatcher;
class QTimer;

// One entry of the menu as the dbusmenu protocol carries it: (ia{sv}av).
struct DBusMenuLayout
{
    int id = 0;
    QVariantMap properties;
    QVariantList children; // DBusMenuLayout values, each in a QDBusVariant
};
Q_DECLARE_METATYPE(DBusMenuLayout)
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayout &layout);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayout &layout);

struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(DBusMenuItemProperties)
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item);

class StatusNotifier : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    // Something arrived that the user has not seen: the icon asks for attention.
    Q_PROPERTY(bool attention READ attention WRITE setAttention NOTIFY attentionChanged)

public:
    static constexpr int showId = 1;
    static constexpr int quitId = 2;

    explicit StatusNotifier(QObject *parent = nullptr);
    ~StatusNotifier() override;

    void classBegin() override { }
    void componentComplete() override;

    bool available() const { return _available; }
    bool attention() const { return _attention; }
    void setAttention(bool attention);

    // The bus name the item is registered under, empty while not registered.
    const QString &serviceName() const { return _serviceName; }
    // The menu as the tray reads it.
    static DBusMenuLayout menuLayout();
    // A menu entry chosen in the tray.
    void menuEvent(int id, const QString &eventId);

Q_SIGNALS:
    void availableChanged();
    void attentionChanged();
    // The icon was clicked or "Show" chosen.
    void activated();
    void quitRequested();

private Q_SLOTS:
    void _hostRegistered();

private:
    void _register();
    void _setAvailable(bool available);

    QDBusServiceWatcher *_watcher = nullptr;
    QObject *_item = nullptr;
    QObject *_menu = nullptr;
    QString _serviceName;
    // A registry may own its name a moment before it answers on it.
    QTimer *_retry = nullptr;
    int _retriesLeft = 0;
    bool _available = false;
    bool _attention = false;
};
