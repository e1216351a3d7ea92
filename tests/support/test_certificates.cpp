/*
 * Runs the openssl command line tool to create short-lived certificates in a given directory, and
 * loads the server pair into a TLS configuration. make() creates a CA and then a server
 * certificate signed by it; serverConfiguration() reads the server files, so make() must have
 * succeeded for the same directory. makeClient() stands apart and needs no CA.
 */
#include "test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>

namespace {
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// True only when the program ended by itself within 30 seconds with exit code 0; error output is
// merged in so that a failure message shows what openssl said.
bool run(const QString &program, const QStringList &arguments, const QString &dir, QString *output)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

bool TestCertificates::make(const QString &dir, QString *error)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return fail(error, QStringLiteral("openssl is not installed"));
    // Shared by both calls below. -nodes leaves the keys unencrypted, so the server key loads
    // without a passphrase.
    const QStringList key{
        QStringLiteral("-newkey"),  QStringLiteral("ec"),
        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
        QStringLiteral("-nodes"),   QStringLiteral("-days"),
        QStringLiteral("2")};
    QString output;
    // -x509 makes req write a finished certificate instead of a signing request; with no -CA given
    // it is self-signed.
    const QStringList ca = QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
        QStringList{
            QStringLiteral("-keyout"), QStringLiteral("ca.key"),
            QStringLiteral("-out"),    QStringLiteral("ca.pem"),
            QStringLiteral("-subj"),   QStringLiteral("/CN=Parlo ergo test CA"),
            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    if (!run(openssl, ca, dir, &output))
        return fail(error, u"openssl could not make the test CA: " + output);
    // -CA and -CAkey sign with the files the first run wrote, so the order matters. Clients match
    // the host they connect to against subjectAltName, hence both the name and the address.
    const QStringList server = QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
        QStringList{
            QStringLiteral("-CA"),     QStringLiteral("ca.pem"),
            QStringLiteral("-CAkey"),  QStringLiteral("ca.key"),
            QStringLiteral("-keyout"), QStringLiteral("server.key"),
            QStringLiteral("-out"),    QStringLiteral("server.pem"),
            QStringLiteral("-subj"),   QStringLiteral("/CN=localhost"),
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:FALSE"),
            QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth")};
    if (!run(openssl, server, dir, &output))
        return fail(error, u"openssl could not make the server certificate: " + output);
    // Needed only for the signature above; ca.pem stays for clients to trust.
    QFile::remove(dir + QStringLiteral("/ca.key"));
    return true;
}

bool TestCertificates::makeClient(const QString &dir, const QString &name, QString *error,
                                  const QString &passphrase)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return fail(error, QStringLiteral("openssl is not installed"));
    // Self-signed, so it works in a directory where make() never ran.
    QStringList arguments{
        QStringLiteral("req"),      QStringLiteral("-x509"),
        QStringLiteral("-newkey"),  QStringLiteral("ec"),
        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
        QStringLiteral("-days"),    QStringLiteral("2"),
        QStringLiteral("-keyout"),  name + QStringLiteral(".key"),
        QStringLiteral("-out"),     name + QStringLiteral(".pem"),
        QStringLiteral("-subj"),    u"/CN=" + name,
        QStringLiteral("-addext"),  QStringLiteral("extendedKeyUsage=clientAuth")};
    // With neither option openssl would prompt for a passphrase and hold up the test.
    if (passphrase.isEmpty())
        arguments << QStringLiteral("-nodes");
    else
        arguments << QStringLiteral("-passout") << u"pass:" + passphrase;
    QString output;
    if (!run(openssl, arguments, dir, &output))
        return fail(error, u"openssl could not make the client certificate: " + output);
    return true;
}

QSslConfiguration TestCertificates::serverConfiguration(const QString &dir)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(QSslCertificate::fromPath(dir + QStringLiteral("/server.pem")));
    QFile key(dir + QStringLiteral("/server.key"));
    // QSsl::Ec has to match the key type the certificate was made with.
    if (key.open(QIODevice::ReadOnly))
        config.setPrivateKey(QSslKey(&key, QSsl::Ec));
    // The client is not asked for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}
