/*
 * Checks ClientCertificate::load on PEM files put together from freshly made certificates.
 * initTestCase makes three pairs in a temporary directory, load_data joins their bytes into good
 * and bad contents, and load writes each to login.pem and checks either the error text or the key
 * and fingerprint.
 */
#include "irc/client_certificate.h"
#include "test_certificates.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestClientCertificate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void load_data();
    void load();

private:
    QByteArray _read(const QString &name) const;

    QTemporaryDir _dir;
};

QByteArray TestClientCertificate::_read(const QString &name) const
{
    QFile file(_dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestClientCertificate::initTestCase()
{
    QVERIFY(_dir.isValid());
    QString error;
    QVERIFY2(TestCertificates::makeClient(_dir.path(), QStringLiteral("me"), &error),
             qPrintable(error));
    QVERIFY2(TestCertificates::makeClient(_dir.path(), QStringLiteral("other"), &error),
             qPrintable(error));
    // The passphrase makes this key an encrypted one, for the row "encrypted key".
    QVERIFY2(TestCertificates::makeClient(_dir.path(), QStringLiteral("locked"), &error,
                                          QStringLiteral("hunter2")),
             qPrintable(error));
}

void TestClientCertificate::load_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all
    QTest::addColumn<QString>("error"); // empty: loads

    const QByteArray cert = _read(QStringLiteral("me.pem"));
    const QByteArray key = _read(QStringLiteral("me.key"));
    // _read gives empty bytes for a file it cannot open; without this check the rows below would
    // quietly test other contents than their names say.
    QVERIFY(cert.contains("CERTIFICATE") && key.contains("PRIVATE KEY"));
    QTest::newRow("certificate then key") << cert + key << "";
    QTest::newRow("key then certificate") << key + cert << "";
    QTest::newRow("another certificate's key")
        << cert + _read(QStringLiteral("other.key")) << "does not match";
    QTest::newRow("encrypted key")
        << _read(QStringLiteral("locked.pem")) + _read(QStringLiteral("locked.key"))
        << "encrypted keys are not supported";
    QTest::newRow("certificate only") << cert << "no PEM private key";
    QTest::newRow("key only") << key << "no PEM certificate";
    QTest::newRow("garbage") << QByteArray("not a certificate\n\x01\x02") << "no PEM certificate";
    QTest::newRow("missing file") << QByteArray() << "does not exist";
}

void TestClientCertificate::load()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    const QString path = _dir.filePath(QStringLiteral("login.pem"));
    // The rows share one path, so the file of the row before must go, or "missing file" would find
    // the garbage.
    QFile::remove(path);
    if (!contents.isEmpty()) {
        // The file object ends with this block, which flushes and closes it before load reads the
        // path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QString why;
    const std::optional<ClientCertificate> loaded = ClientCertificate::load(path, &why);
    if (!error.isEmpty()) {
        QVERIFY(!loaded);
        QVERIFY2(why.contains(error), qPrintable(why));
        // The message may say what is wrong but must not quote the key block.
        QVERIFY2(!why.contains(QLatin1StringView("PRIVATE KEY-----")), qPrintable(why));
        return;
    }
    QVERIFY2(loaded, qPrintable(why));
    QVERIFY(!loaded->privateKey.isNull());
    QCOMPARE(loaded->privateKey.type(), QSsl::PrivateKey);
    const QString fingerprint = loaded->fingerprint();
    // SHA-256 gives 32 bytes, so 64 hex digits, in lower case and without colons.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(fingerprint).hasMatch(),
             qPrintable(fingerprint));
    // The expected digest comes from me.pem alone, so both orders of certificate and key must find
    // the same certificate.
    QCOMPARE(fingerprint,
             QString::fromLatin1(QSslCertificate(_read(QStringLiteral("me.pem")))
                                     .digest(QCryptographicHash::Sha256)
                                     .toHex()));
}

QTEST_GUILESS_MAIN(TestClientCertificate)
#include "tst_client_certificate.moc"
