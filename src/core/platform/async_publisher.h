#pragma once
// Delivers events asynchronously: emitters queued here run together, in order,
// after the publishing code has returned to the event loop.

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class AsyncPublisher
{
public:
    explicit AsyncPublisher(QObject *owner)
        : _owner(owner)
    {
    }

    // Queues an emitter; it runs once control is back in the event loop,
    // unless the owner is destroyed first.
    void post(std::function<void()> emitter);

private:
    void _flush();

    QObject *_owner;
    std::vector<std::function<void()>> _pending;
    bool _scheduled = false;
};
