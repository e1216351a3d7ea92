/*
 * Turns a profile held in memory into a preferences file, going through PreferencesStore so that
 * the layout is the one the store itself writes. The static helpers build the server fields and a
 * ready profile; write() then stores settings, servers and joined channels under three keys. It
 * has to run before the application that reads the file is started.
 */
#include "profile_seed.h"

#include "models/ordered_json_object.h"
#include "platform/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <qcoro/qcorotask.h>

bool ProfileSeed::write(const QString &preferencesFile) const
{
    PreferencesStore store(preferencesFile);
    QCoro::waitFor(store.load());
    QList<OrderedJsonObject> records;
    for (const ServerConfig &server : servers)
        records.append(server.toJson());
    QJsonObject joined;
    for (auto it = joinedChannels.begin(); it != joinedChannels.end(); ++it)
        joined.insert(it.key(), QJsonArray::fromStringList(it.value()));
    // The JSON goes in as a string value, so the file holds JSON text inside JSON and a reader has
    // to parse twice.
    bool ok = QCoro::waitFor(store.setString(QStringLiteral("settings"),
                                             QString::fromUtf8(settings.toJson().toJsonText())));
    // The store call stands left of && so that it runs even after an earlier write failed, while
    // ok stays false.
    ok =
        QCoro::waitFor(store.setString(QStringLiteral("servers"),
                                       QString::fromUtf8(OrderedJsonObject::arrayText(records)))) &&
        ok;
    ok = QCoro::waitFor(store.setString(
             QStringLiteral("joinedChannels"),
             QString::fromUtf8(QJsonDocument(joined).toJson(QJsonDocument::Compact)))) &&
        ok;
    return ok;
}

ServerConfig::Fields ProfileSeed::plainServer(const QString &id, const QString &host, quint16 port,
                                              const QString &nick)
{
    ServerConfig::Fields fields;
    fields.id = id;
    fields.name = id;
    fields.host = host;
    fields.port = port;
    fields.useSsl = false;
    fields.nickname = nick;
    return fields;
}

ProfileSeed ProfileSeed::connectingTo(const QString &id, const QString &host, quint16 port,
                                      const QString &nick)
{
    ProfileSeed profile;
    // fields() is edited and a new AppSettings built from it.
    AppSettings::Fields settings = profile.settings.fields();
    settings.notificationsEnabled = false;
    profile.settings = AppSettings(settings);
    ServerConfig::Fields server = plainServer(id, host, port, nick);
    server.autoConnect = true;
    profile.servers = {ServerConfig(server)};
    return profile;
}
