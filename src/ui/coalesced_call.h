#pragma once
// Runs an action at most once per event-loop turn however often it is asked for: the
// connection manager announces every line of a flood, and a screen follows once.

#include <QObject>
#include <functional>
#include <utility>

class CoalescedCall
{
public:
    // The context owns this call; its queued run goes with it.
    CoalescedCall(QObject *context, std::function<void()> action)
        : _context(context)
        , _action(std::move(action))
    {
    }

    void schedule()
    {
        if (_pending)
            return;
        _pending = true;
        QMetaObject::invokeMethod(
            _context,
            [this] {
                if (std::exchange(_pending, false))
                    _action();
            },
            Qt::QueuedConnection);
    }

    // The action ran directly: the queued run is not needed.
    void cancel() { _pending = false; }

private:
    QObject *_context;
    std::function<void()> _action;
    bool _pending = false;
};
