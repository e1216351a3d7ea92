/*
 * Takes a bus name for this process, or hands the launch over to the process that already holds
 * it. claim() exports this object, requests the name and, when refused, calls Activate on the
 * holder, where that slot turns the call into the activated() signal.
 */
#include "ui/single_instance.h"

#include "platform/debug_log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
const QString objectPath = QStringLiteral("/");
constexpr int callTimeoutMs = 3000;
} // namespace

SingleInstance::SingleInstance(QString serviceName, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , _serviceName(std::move(serviceName))
    , _bus(bus)
{
}

bool SingleInstance::claim()
{
    if (!_bus.isConnected()) {
        DebugLog::write(QStringLiteral("No session bus: another running instance goes unseen"));
        return true;
    }
    // Exported before the name is requested, so that a launch which finds the name taken also
    // finds an object to call. A refused claim takes the export back.
    _bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const auto reply =
        _bus.interface()->registerService(_serviceName, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    _bus.unregisterObject(objectPath);
    QDBusMessage call = QDBusMessage::createMethodCall(_serviceName, objectPath,
                                                       QStringLiteral("io.github.parlo_irc.Parlo"),
                                                       QStringLiteral("Activate"));
    // With an event loop meanwhile: the running instance may live in this very process (tests).
    const QDBusMessage answer = _bus.call(call, QDBus::BlockWithGui, callTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        DebugLog::write(u"The running instance did not answer: " + answer.errorMessage());
    // A failed call, or no answer within 3000 ms, is only logged; the result stays false.
    return false;
}

void SingleInstance::Activate()
{
    Q_EMIT activated();
}
