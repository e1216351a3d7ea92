#pragma once
// One running client per profile: the first launch owns the application's D-Bus name; a
// later launch asks it to show its window and leaves.

#include <QDBusConnection>
#include <QObject>

class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.parlo_irc.Parlo")

public:
    SingleInstance(QString serviceName, const QDBusConnection &bus, QObject *parent = nullptr);

    // True when this process owns the name now (or there is no bus to ask); false when
    // another instance owns it, which has then been asked to show itself.
    bool claim();

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();

Q_SIGNALS:
    void activated();

private:
    QString _serviceName;
    QDBusConnection _bus;
};
