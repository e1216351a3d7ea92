/*
 * Loads a certificate and its private key from one PEM file into Qt's TLS types, with OpenSSL
 * parsing and checking them first. load reads the file once, parses the bytes once for each of the
 * two, refuses an encrypted key or one that does not match, and then passes the certificate to Qt
 * as DER and the key as traditional PEM. Failures leave through fail, which also empties OpenSSL's
 * error queue. The two byte arrays that hold the key's text are overwritten when load returns.
 */
#include "irc/client_certificate.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// Certificates and keys are a few kilobytes; anything far larger is not one.
constexpr qint64 maxFileSize = 1024 * 1024;

// These deleters let unique_ptr free the OpenSSL objects on load's early returns too.
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Free
{
    void operator()(X509 *x509) const { X509_free(x509); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The result is always empty, so a caller can report and leave in one statement; error may be
// null.
std::optional<ClientCertificate> fail(QString *error, const QString &why)
{
    // What OpenSSL noted on the way must not show up in someone else's TLS error later.
    ERR_clear_error();
    if (error)
        *error = why;
    return std::nullopt;
}

// The BIO reads the caller's bytes without copying them, so they must outlive it. load's size
// limit keeps the cast to int in range.
Bio memoryBio(const QByteArray &bytes)
{
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Called by OpenSSL only for an encrypted key: notes that and gives no passphrase.
int refusePassphrase(char *, int, int, void *asked)
{
    *static_cast<bool *>(asked) = true;
    // A negative length makes the read fail. Without a callback, OpenSSL's own would ask for the
    // passphrase on the terminal.
    return -1;
}

std::optional<QSsl::KeyAlgorithm> qtAlgorithm(const EVP_PKEY *key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        return QSsl::Rsa;
    case EVP_PKEY_EC:
        return QSsl::Ec;
    case EVP_PKEY_DSA:
        return QSsl::Dsa;
    default:
        return std::nullopt;
    }
}

// The key in the traditional PEM form Qt reads, kept in memory only.
QByteArray traditionalPem(EVP_PKEY *key)
{
    Bio out(BIO_new(BIO_s_mem()));
    if (!out ||
        PEM_write_bio_PrivateKey_traditional(out.get(), key, nullptr, nullptr, 0, nullptr,
                                             nullptr) != 1)
        return {};
    // This memory belongs to the BIO: it is copied into pem and cleansed before the BIO is freed.
    // Wiping the copy is left to the caller.
    char *data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    QByteArray pem(data, size);
    OPENSSL_cleanse(data, size_t(size));
    return pem;
}

} // namespace

QString ClientCertificate::fingerprint() const
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

std::optional<ClientCertificate> ClientCertificate::load(const QString &path, QString *error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no certificate file is chosen"));
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return fail(error, QStringLiteral("%1 does not exist or is not a file").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > maxFileSize)
        return fail(error, QStringLiteral("%1 is too large to be a certificate").arg(path));
    // The read is bounded as well, so a file that grows after the size check adds nothing beyond
    // the limit.
    QByteArray bytes = file.read(maxFileSize);
    // Declared before the BIOs, so it runs after they are gone, on each return from here on.
    const auto wipe = qScopeGuard([&bytes] { bytes.fill('\0'); });

    // PEM readers skip the blocks of other kinds, so the two may come in either order.
    Bio certBio = memoryBio(bytes);
    std::unique_ptr<X509, X509Free> x509(
        certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!x509)
        return fail(error, QStringLiteral("%1 holds no PEM certificate").arg(path));

    bool passphraseAsked = false;
    Bio keyBio = memoryBio(bytes);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, refusePassphrase, &passphraseAsked)
               : nullptr);
    // Tested before the null check: a refused passphrase leaves key null too, and this message is
    // the more exact one.
    if (passphraseAsked)
        return fail(error,
                    QStringLiteral("the private key in %1 is encrypted: encrypted keys are not "
                                   "supported, save it without a passphrase")
                        .arg(path));
    if (!key)
        return fail(
            error, QStringLiteral("%1 holds no PEM private key next to the certificate").arg(path));
    if (X509_check_private_key(x509.get(), key.get()) != 1)
        return fail(
            error,
            QStringLiteral("the private key in %1 does not match its certificate").arg(path));
    const std::optional<QSsl::KeyAlgorithm> algorithm = qtAlgorithm(key.get());
    if (!algorithm)
        return fail(error,
                    QStringLiteral("the private key in %1 is of an unsupported kind (use RSA "
                                   "or EC)")
                        .arg(path));

    // The first call only measures. The second writes and moves out past the bytes it wrote, so
    // der keeps the start, and both calls must agree on the length.
    const int derSize = i2d_X509(x509.get(), nullptr);
    QByteArray der(derSize > 0 ? derSize : 0, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (derSize <= 0 || i2d_X509(x509.get(), &out) != derSize)
        return fail(error, QStringLiteral("the certificate in %1 cannot be read").arg(path));
    QByteArray pem = traditionalPem(key.get());
    const auto wipePem = qScopeGuard([&pem] { pem.fill('\0'); });

    ClientCertificate loaded;
    loaded.certificate = QSslCertificate(der, QSsl::Der);
    loaded.privateKey = QSslKey(pem, *algorithm, QSsl::Pem, QSsl::PrivateKey);
    // Qt can reject what OpenSSL accepted, and shows it by a null object.
    if (loaded.certificate.isNull() || loaded.privateKey.isNull())
        return fail(error, QStringLiteral("the certificate or key in %1 cannot be used").arg(path));
    ERR_clear_error();
    return loaded;
}
