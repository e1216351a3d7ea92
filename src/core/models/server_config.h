#pragma once
// ServerConfig: the saved configuration of one IRC server and its JSON form.

#include "models/ordered_json_object.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

class ServerConfig
{
public:
    struct Fields
    {
        QString id{};
        QString name{};
        QString host{};
        int port = 6697;
        bool useSsl = true;
        QString nickname{};
        std::optional<QString> username{};
        std::optional<QString> realname{};
        std::optional<QString> password{};
        std::optional<QString> saslUsername{};
        std::optional<QString> saslPassword{};
        // The path of a PEM file with a client certificate and key, which then logs in
        // instead of the SASL password.
        std::optional<QString> clientCertificate{};
        std::optional<QString> nickservPassword{};
        QStringList autoJoinChannels{};
        bool autoConnect = false;
        bool autoReconnect = true;
    };

    // Absent values keep the current field; an optional text cannot go back to null this way.
    struct Changes
    {
        std::optional<QString> name{};
        std::optional<QString> host{};
        std::optional<int> port{};
        std::optional<bool> useSsl{};
        std::optional<QString> nickname{};
        std::optional<QString> username{};
        std::optional<QString> realname{};
        std::optional<QString> password{};
        std::optional<QString> saslUsername{};
        std::optional<QString> saslPassword{};
        std::optional<QString> clientCertificate{};
        std::optional<QString> nickservPassword{};
        std::optional<QStringList> autoJoinChannels{};
        std::optional<bool> autoConnect{};
        std::optional<bool> autoReconnect{};
    };

    ServerConfig() = default;
    explicit ServerConfig(Fields fields)
        : _f(std::move(fields))
    {
    }

    const QString &id() const { return _f.id; }
    const QString &name() const { return _f.name; }
    const QString &host() const { return _f.host; }
    int port() const { return _f.port; }
    bool useSsl() const { return _f.useSsl; }
    const QString &nickname() const { return _f.nickname; }
    const std::optional<QString> &username() const { return _f.username; }
    const std::optional<QString> &realname() const { return _f.realname; }
    const std::optional<QString> &password() const { return _f.password; }
    const std::optional<QString> &saslUsername() const { return _f.saslUsername; }
    const std::optional<QString> &saslPassword() const { return _f.saslPassword; }
    const std::optional<QString> &clientCertificate() const { return _f.clientCertificate; }
    const std::optional<QString> &nickservPassword() const { return _f.nickservPassword; }
    const QStringList &autoJoinChannels() const { return _f.autoJoinChannels; }
    bool autoConnect() const { return _f.autoConnect; }
    bool autoReconnect() const { return _f.autoReconnect; }
    const Fields &fields() const { return _f; }

    // Throws JsonReadError.
    static ServerConfig fromJson(const QJsonObject &object);
    // The three secrets are written as null: they belong in the credential store. The
    // certificate's path is written only when there is one (the key stays in its file).
    OrderedJsonObject toJson() const;
    ServerConfig copyWith(const Changes &changes) const;

    bool operator==(const ServerConfig &other) const { return _f.id == other._f.id; }

private:
    Fields _f;
};

inline size_t qHash(const ServerConfig &config, size_t seed = 0)
{
    return qHash(config.id(), seed);
}
