#pragma once
// A client certificate for TLS and SASL EXTERNAL: one PEM file holding the certificate and
// its unencrypted private key. Only the file's path is ever stored; the key is read from it
// when needed and kept in memory only.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <optional>

struct ClientCertificate
{
    QSslCertificate certificate;
    QSslKey privateKey;

    // SHA-256 of the certificate in lowercase hex, as services take it ("CERT ADD").
    QString fingerprint() const;

    // nullopt (and *error says why, never with anything of the key in it) when the file
    // cannot be read, holds no certificate or no key, the key is encrypted or does not
    // belong to the certificate.
    static std::optional<ClientCertificate> load(const QString &path, QString *error = nullptr);
};
