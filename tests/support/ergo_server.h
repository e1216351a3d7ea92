#pragma once
// The second test server: ergo from ../shared/servers (or $PARLO_ERGO), started per test in a
// temporary directory on free loopback ports, plain and TLS, with in-memory history and
// account registration open. Stopped and removed by stop() or the destructor.

#include "testnet.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class ErgoServer
{
public:
    struct Options
    {
        // Offer an STS policy pointing at the TLS listener, for this many seconds.
        int stsDuration = 0;
        bool stsPreload = false;
    };

    ErgoServer() = default;
    ~ErgoServer();
    ErgoServer(const ErgoServer &) = delete;
    ErgoServer &operator=(const ErgoServer &) = delete;

    // The ergo executable, or empty when there is none (a plain clone has no ../shared).
    static QString binary();
    // Why tests that need ergo are skipped where it is absent.
    static QString missingReason();

    // Writes certificates and a configuration and starts ergo; true once a client that
    // registers gets 001.
    bool start(const Options &options, QString *error = nullptr, int timeoutMs = 15000);
    bool start(QString *error = nullptr) { return start(Options{}, error); }
    void stop();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 plainPort() const { return _plainPort; }
    quint16 tlsPort() const { return _tlsPort; }
    // The throwaway CA that issued the TLS listener's certificate (PEM).
    QString caFile() const;
    // Host, ports and CA in the shape RawIrcClient and TestNet::trustTestCa take.
    TestNet net() const;
    // The server's log so far, for a failing test's message.
    QString log();

private:
    bool _makeCertificates(QString *error);
    bool _writeConfig(const Options &options, QString *error);
    bool _waitForWelcome(int timeoutMs);

    std::unique_ptr<QTemporaryDir> _dir;
    QProcess _process;
    QByteArray _log;
    quint16 _plainPort = 0;
    quint16 _tlsPort = 0;
};
