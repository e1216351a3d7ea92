/*
 * Turns the JSON file that describes the running test network into a TestNet value and builds TLS
 * configurations that accept its CA. load() fills the fields and refuses a file without the values
 * a client needs to connect. The certificate methods read caFile again on each call, so it must
 * stay readable after loading. trustTestCa() changes the process-wide default that new TLS
 * connections start from, so it has to run before the sockets it is meant for.
 */
#include "testnet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

QString TestNet::stateDir()
{
    QString dir = qEnvironmentVariable("PARLO_TESTNET_DIR");
    return dir.isEmpty() ? QStringLiteral(PARLO_TESTNET_DEFAULT_DIR) : dir;
}

std::optional<TestNet> TestNet::load(QString *error)
{
    const QString path = stateDir() + QStringLiteral("/testnet.json");
    // The return type matches load(), so a check can report and leave in one statement; the path
    // in front tells which state directory was used.
    auto fail = [&](const QString &why) -> std::optional<TestNet> {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (is the \"testnet\" fixture running?)"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject())
        return fail(parseError.errorString());
    const QJsonObject o = doc.object();

    TestNet net;
    net.host = o.value(QStringLiteral("host")).toString();
    // A missing or non-numeric port reads as 0, which the check at the end takes as absent.
    net.plainPort = quint16(o.value(QStringLiteral("plainPort")).toInt());
    net.tlsPort = quint16(o.value(QStringLiteral("tlsPort")).toInt());
    net.stockLimitsPort = quint16(o.value(QStringLiteral("stockLimitsPort")).toInt());
    net.mismatchHost = o.value(QStringLiteral("mismatchHost")).toString();
    net.ipv6Host = o.value(QStringLiteral("ipv6Host")).toString();
    net.tlsHostName = o.value(QStringLiteral("tlsHostName")).toString();
    net.caFile = o.value(QStringLiteral("caFile")).toString();
    net.runDir = o.value(QStringLiteral("runDir")).toString();
    net.serverName = o.value(QStringLiteral("serverName")).toString();
    net.networkName = o.value(QStringLiteral("networkName")).toString();
    net.servicesName = o.value(QStringLiteral("servicesName")).toString();
    net.operName = o.value(QStringLiteral("operName")).toString();
    net.operPassword = o.value(QStringLiteral("operPassword")).toString();
    net.inspircdPid = o.value(QStringLiteral("inspircdPid")).toInteger();
    net.athemePid = o.value(QStringLiteral("athemePid")).toInteger();
    const QJsonArray accounts = o.value(QStringLiteral("accounts")).toArray();
    for (const QJsonValue &a : accounts) {
        net.accounts.append(
            {a[QStringLiteral("name")].toString(), a[QStringLiteral("password")].toString()});
    }
    // ipv6Host is not tested because empty is a valid value for it; the other fields left out here
    // can come through empty or 0.
    if (net.host.isEmpty() || net.plainPort == 0 || net.tlsPort == 0 || net.stockLimitsPort == 0 ||
        net.caFile.isEmpty())
        return fail(QStringLiteral(
            "incomplete (host, plainPort, tlsPort, stockLimitsPort or caFile missing)"));
    return net;
}

QList<QSslCertificate> TestNet::caCertificates() const
{
    return QSslCertificate::fromPath(caFile, QSsl::Pem);
}

QSslConfiguration TestNet::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> known = config.caCertificates();
    // Skipping known certificates keeps a second trustTestCa() from adding the CA twice, as the
    // default it starts from has it already.
    for (const QSslCertificate &ca : caCertificates()) {
        if (!known.contains(ca))
            config.addCaCertificate(ca);
    }
    return config;
}

void TestNet::trustTestCa(const TestNet &net)
{
    // The default is still set below, just without the CA, so this names the file behind later
    // verification errors.
    if (net.caCertificates().isEmpty())
        qWarning() << "TestNet: no CA certificate in" << net.caFile;
    QSslConfiguration::setDefaultConfiguration(net.sslConfiguration());
}

TestNet::Account TestNet::account(const QString &name) const
{
    for (const Account &a : accounts) {
        if (a.name == name)
            return a;
    }
    return {};
}
