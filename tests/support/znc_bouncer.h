#pragma once
// A real bouncer for tests: ZNC from Debian, configured in a temporary directory to keep its
// channel buffers between connects, listening on a loopback port and attached to the test
// network as one user. Started by start(), stopped by stop() or the destructor.

#include "testnet.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class ZncBouncer
{
public:
    ZncBouncer() = default;
    ~ZncBouncer();
    ZncBouncer(const ZncBouncer &) = delete;
    ZncBouncer &operator=(const ZncBouncer &) = delete;

    // The znc executable, or empty when it is not installed (scripts/setup installs it).
    static QString binary();

    // Writes the configuration and starts ZNC; true once it accepts connections. The user
    // named nick goes upstream with that nick and joins channels there.
    bool start(const TestNet &net, const QString &nick, const QStringList &channels,
               QString *error = nullptr, int timeoutMs = 20000);
    void stop();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return _port; }
    // The server password that logs a client in as the user, on the network "test".
    QString password() const;

private:
    bool _writeConfig(const TestNet &net, const QStringList &channels, QString *error);

    std::unique_ptr<QTemporaryDir> _dir;
    QProcess _process;
    QString _nick;
    quint16 _port = 0;
};
