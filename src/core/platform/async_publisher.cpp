#include "platform/async_publisher.h"

void AsyncPublisher::post(std::function<void()> emitter)
{
    _pending.push_back(std::move(emitter));
    if (_scheduled)
        return;
    _scheduled = true;
    // The owner is the call's context: a destroyed owner drops what is pending.
    QMetaObject::invokeMethod(
        _owner, [this] { _flush(); }, Qt::QueuedConnection);
}

void AsyncPublisher::_flush()
{
    _scheduled = false;
    std::vector<std::function<void()>> batch;
    batch.swap(_pending);
    QPointer<QObject> alive(_owner);
    for (auto &emitter : batch) {
        emitter();
        if (!alive)
            return;
    }
}
