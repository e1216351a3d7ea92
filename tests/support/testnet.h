#pragma once
// The loopback IRC test network (InspIRCd + Atheme) that tests/support/testnet/start
// runs once per ctest run as the fixture "testnet", read from its testnet.json.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <optional>

// Listeners: plain and TLS on 127.0.0.1 and 127.0.0.2, and on ::1 where IPv6 loopback
// works (ipv6Host is then "::1"). The server certificate, issued by a throwaway CA
// (caFile), names DNS:localhost, IP:127.0.0.1 and IP:::1 but not 127.0.0.2, so
// mismatchHost gives a host name mismatch on the same listeners.
//
// NickServ accounts registered at start (name / password):
//   alice / alice-pass-1    bob / bob-pass-2    carol / carol-pass-3    dave / dave-pass-4
// Log in with SASL PLAIN or "NickServ IDENTIFY <account> <password>". Tests run in
// parallel against one network: use nicks and channels unique to the test (the account
// nicks themselves are not reserved, and nick enforcement is off).
// IRC operator: operName / operPassword ("admin" / "adminpass") via OPER.
//
// Every listener above puts a client in a class with the flood limits opened up. Only
// stockLimitsPort (plain, 127.0.0.1) keeps Debian's stock flood limits (threshold 10 commands,
// one drained a second, recvq 8192) with fake lag off: a client that floods it is killed
// with "Excess Flood" instead of being slowed down.
struct TestNet
{
    struct Account
    {
        QString name;
        QString password;
    };

    QString host; // "127.0.0.1"
    quint16 plainPort = 0;
    quint16 tlsPort = 0;
    quint16 stockLimitsPort = 0;
    QString mismatchHost; // "127.0.0.2": reaches the same listeners, not in the certificate
    QString ipv6Host; // "::1", or empty where IPv6 loopback does not work
    QString tlsHostName; // "localhost": a name in the certificate
    QString caFile; // absolute path of the test CA certificate (PEM)
    QString runDir;
    QString serverName; // "irc.test"
    QString networkName; // "TestNet" (NETWORK= in 005)
    QString servicesName; // "services.test"
    QString operName;
    QString operPassword;
    QList<Account> accounts;
    qint64 inspircdPid = 0;
    qint64 athemePid = 0;

    // $PARLO_TESTNET_DIR, else the build's default (PARLO_TESTNET_DEFAULT_DIR).
    static QString stateDir();

    // Reads stateDir()/testnet.json; nullopt (and *error says why) when the network
    // is not running, e.g. a test without FIXTURES_REQUIRED testnet.
    static std::optional<TestNet> load(QString *error = nullptr);

    // Adds the test CA to QSslConfiguration::defaultConfiguration() and makes that the
    // default again, so every QSslSocket of the test process trusts the network's
    // certificate. Test code only: the application trusts the system roots only.
    static void trustTestCa(const TestNet &net);

    // The test CA (empty if caFile cannot be read).
    QList<QSslCertificate> caCertificates() const;

    // The default configuration plus the test CA, without changing the default.
    QSslConfiguration sslConfiguration() const;

    // The account with this name (an empty Account when there is none).
    Account account(const QString &name) const;
};
