#pragma once
// The add and edit server forms' rules: defaults, presets, validation, the port swap and
// reading the fields into a server configuration.

#include "models/server_config.h"
#include "models/settings.h"

#include <QList>
#include <QString>

struct ServerFormValues
{
    QString name;
    QString host;
    QString port = QStringLiteral("6697");
    QString nickname;
    QString username;
    QString realname;
    QString password;
    QString saslUsername;
    QString saslPassword;
    // SASL by a client certificate (EXTERNAL) instead of the password.
    bool certificateLogin = false;
    QString certificatePath;
    QString nickservPassword;
    QString channels;
    bool useSsl = true;
    bool autoConnect = false;
    bool autoReconnect = true;
};

// Empty texts pass.
struct ServerFormErrors
{
    QString name;
    QString host;
    QString port;
    QString nickname;
    QString certificate;
    bool ok() const
    {
        return name.isEmpty() && host.isEmpty() && port.isEmpty() && nickname.isEmpty() &&
            certificate.isEmpty();
    }
};

struct NetworkPreset
{
    QString name;
    QString host;
    int port;
    bool useSsl;
};

namespace ServerForm {

const QList<NetworkPreset> &presets();

ServerFormValues addDefaults(const AppSettings &settings);
// Secrets included: they go into hidden fields only.
ServerFormValues valuesOf(const ServerConfig &config);

// The raw texts are looked at, untrimmed; a certificate file is read and checked.
ServerFormErrors validate(const ServerFormValues &values);
// What to show under the certificate field: the fingerprint to register with the services,
// or why the file cannot be used. Empty for an empty path.
struct CertificateInfo
{
    QString fingerprint;
    QString error;
};
CertificateInfo certificateInfo(const QString &path);
QString portError(const QString &portText);
// The Port text after the TLS switch turned to useSsl.
QString swapPort(const QString &portText, bool useSsl);
// The switch is set directly: no port swap.
void applyPreset(ServerFormValues &values, const NetworkPreset &preset);

QStringList parseAutoJoin(const QString &text);
// Everything but the id; call after validate() passed.
ServerConfig::Fields read(const ServerFormValues &values);

} // namespace ServerForm
