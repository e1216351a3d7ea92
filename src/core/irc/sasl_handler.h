#pragma once
// Builds the single response of the SASL PLAIN mechanism.

#include <QString>

class SaslHandler
{
public:
    SaslHandler(QString saslUsername, QString saslPassword);

    const QString &saslUsername() const { return _saslUsername; }
    // Base64 of NUL, user name, NUL, password (UTF-8), empty authorization identity.
    QString getPlainResponse() const;

private:
    QString _saslUsername;
    QString _saslPassword;
};
