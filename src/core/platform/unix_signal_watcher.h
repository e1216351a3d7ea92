#pragma once
// Turns process signals into a Qt signal on the thread that made the watcher, so a logout's
// SIGHUP or a SIGTERM can run the same orderly shutdown as closing the window.

#include <QList>
#include <QObject>
#include <csignal>
#include <vector>

class QSocketNotifier;

class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    // Catches these signals from now on; one watcher per process. The earlier handlers come
    // back when the watcher goes.
    explicit UnixSignalWatcher(const QList<int> &caught, QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

    // False when the signals could not be caught (they then keep their earlier handlers).
    bool isWatching() const { return _notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void _onReadable();
    static void _handle(int signalNumber);

    QSocketNotifier *_notifier = nullptr;
    QList<int> _caught;
    std::vector<struct sigaction> _previous;
};
