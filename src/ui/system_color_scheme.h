#pragma once
// The desktop's light/dark preference, read from the XDG desktop portal and followed live.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

class SystemColorScheme : public QObject
{
    Q_OBJECT

public:
    enum class Scheme { noPreference = 0, dark = 1, light = 2 };

    // Asks the portal at once (without blocking); no portal means no preference.
    explicit SystemColorScheme(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                               QObject *parent = nullptr);

    Scheme scheme() const { return _scheme; }
    bool prefersDark() const { return _scheme == Scheme::dark; }

    // The portal's value (a uint, possibly wrapped in variants) as a scheme.
    static Scheme schemeFromValue(const QVariant &value);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void _onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void _set(Scheme scheme);

    QDBusConnection _bus;
    Scheme _scheme = Scheme::noPreference;
};
