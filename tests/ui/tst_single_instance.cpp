#include "ui/single_instance.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

// A second launch finds the first by its bus name and asks it to show itself.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchRaisesTheFirst();
};

void TestSingleInstance::secondLaunchRaisesTheFirst()
{
    const QString name =
        u"io.github.parlo_irc.ParloTest" + QString::number(QCoreApplication::applicationPid());
    // Two connections to the session bus stand for two processes.
    QDBusConnection firstBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first"));
    QDBusConnection secondBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    QVERIFY(firstBus.isConnected());
    QVERIFY(secondBus.isConnected());

    SingleInstance first(name, firstBus);
    QSignalSpy raised(&first, &SingleInstance::activated);
    QVERIFY(first.claim());

    SingleInstance second(name, secondBus);
    QVERIFY(!second.claim());
    QTRY_COMPARE(raised.size(), 1);

    // Once the first has gone, a launch runs again.
    firstBus.unregisterService(name);
    SingleInstance third(name, secondBus);
    QVERIFY(third.claim());
    secondBus.unregisterService(name);
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
