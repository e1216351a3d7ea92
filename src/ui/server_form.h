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
    bool ok() const
    {
        return name.isEmpty() && host.isEmpty() && port.isEmpty() && nickname.isEmpty();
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

// The raw texts are looked at, untrimmed.
ServerFormErrors validate(const ServerFormValues &values);
QString portError(const QString &portText);
// The Port text after the TLS switch turned to useSsl.
QString swapPort(const QString &portText, bool useSsl);
// The switch is set directly: no port swap.
void applyPreset(ServerFormValues &values, const NetworkPreset &preset);

QStringList parseAutoJoin(const QString &text);
// Everything but the id; call after validate() passed.
ServerConfig::Fields read(const ServerFormValues &values);

} // namespace ServerForm
