#pragma once
// A throwaway CA and a server certificate it issued for localhost and 127.0.0.1, made with
// openssl in a directory: ca.pem, server.pem, server.key; and client certificates.

#include <QSslConfiguration>
#include <QString>

namespace TestCertificates {
// False (and *error says why) when openssl is missing or fails.
bool make(const QString &dir, QString *error = nullptr);
// A self-signed client certificate in dir: name.pem, and its key in name.key, encrypted with
// passphrase when one is given.
bool makeClient(const QString &dir, const QString &name, QString *error = nullptr,
                const QString &passphrase = {});
// A server configuration with the certificate and key made in dir.
QSslConfiguration serverConfiguration(const QString &dir);
} // namespace TestCertificates
