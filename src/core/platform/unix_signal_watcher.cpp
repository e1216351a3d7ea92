#include "platform/unix_signal_watcher.h"

#include "platform/debug_log.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handler may only write to a descriptor: [0] is written there, [1] read here.
int pipeEnds[2] = {-1, -1};

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
        ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}
} // namespace

UnixSignalWatcher::UnixSignalWatcher(const QList<int> &caught, QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(pipeEnds[0] < 0);
    // Non-blocking both ways: a full pipe must never stall the handler, nor a read the loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0 || !setNonBlocking(pipeEnds[0]) ||
        !setNonBlocking(pipeEnds[1])) {
        DebugLog::write(QStringLiteral("Process signals cannot be watched: no socket pair"));
        for (int &fd : pipeEnds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        return;
    }
    _notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::_onReadable);

    struct sigaction action = {};
    action.sa_handler = &UnixSignalWatcher::_handle;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere carry on as if nothing happened.
    action.sa_flags = SA_RESTART;
    for (const int number : caught) {
        struct sigaction previous = {};
        if (::sigaction(number, &action, &previous) == 0) {
            _caught.append(number);
            _previous.push_back(previous);
        }
    }
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    for (qsizetype i = 0; i < _caught.size(); ++i)
        ::sigaction(_caught[i], &_previous[size_t(i)], nullptr);
    if (!_notifier)
        return;
    delete _notifier;
    for (int &fd : pipeEnds) {
        ::close(fd);
        fd = -1;
    }
}

void UnixSignalWatcher::_handle(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Async-signal-safe; a full pipe drops the byte, and the ones already there still count.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = savedErrno;
}

void UnixSignalWatcher::_onReadable()
{
    unsigned char bytes[64];
    QList<int> arrived;
    // Bounded: one pipe's worth at most, the rest wakes the notifier again.
    for (int round = 0; round < 16; ++round) {
        const ssize_t count = ::read(pipeEnds[1], bytes, sizeof bytes);
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            arrived.append(bytes[i]);
    }
    for (const int number : arrived)
        Q_EMIT received(number);
}
