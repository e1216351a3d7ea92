#pragma once
// A profile written before the application starts: settings and servers in a preferences
// file, as a user's earlier runs would have left them.

#include "models/server_config.h"
#include "models/settings.h"

#include <QMap>
#include <QString>
#include <QStringList>

struct ProfileSeed
{
    AppSettings settings;
    QList<ServerConfig> servers;
    // Server id → channels joined when the application last ran.
    QMap<QString, QStringList> joinedChannels;

    // Writes the preferences file; false when it could not be written.
    bool write(const QString &preferencesFile) const;

    // A server without TLS, named after its id, that the user joins as nick.
    static ServerConfig::Fields plainServer(const QString &id, const QString &host, quint16 port,
                                            const QString &nick);
    // One such server that connects at start, and notifications off: no notification server
    // runs in the tests, so they would only fail.
    static ProfileSeed connectingTo(const QString &id, const QString &host, quint16 port,
                                    const QString &nick);
};
