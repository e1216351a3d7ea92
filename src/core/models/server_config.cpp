/*
 * Turns a server record into JSON and back, and derives edited copies of it. Reading fills a
 * Fields value key by key and moves it into a new ServerConfig; writing goes through the same keys
 * but drops the values of the three secrets, so these do not survive a round trip. Editing works
 * on a copy of the fields and leaves the source object as it was.
 */
#include "models/server_config.h"

#include "models/json_fields.h"

#include <QJsonArray>

namespace {
// An absent text becomes an explicit null, while a present but empty one stays an empty string, so
// the two remain distinct.
QJsonValue optionalText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

template<typename T> void keepOrReplace(T &field, const std::optional<T> &change)
{
    // Tests presence, not value: a change holding false, 0 or an empty text still replaces the
    // field.
    if (change)
        field = *change;
}
} // namespace

ServerConfig ServerConfig::fromJson(const QJsonObject &object)
{
    using namespace JsonFields;
    Fields f;
    f.id = requiredText(object, QStringLiteral("id"));
    f.name = requiredText(object, QStringLiteral("name"));
    f.host = requiredText(object, QStringLiteral("host"));
    // The fallbacks here override the initializers in Fields, so a default such as 6697 has to be
    // changed in both places.
    f.port = integer(object, QStringLiteral("port")).value_or(6697);
    f.useSsl = boolean(object, QStringLiteral("useSsl")).value_or(true);
    f.nickname = requiredText(object, QStringLiteral("nickname"));
    f.username = text(object, QStringLiteral("username"));
    f.realname = text(object, QStringLiteral("realname"));
    f.password = text(object, QStringLiteral("password"));
    f.saslUsername = text(object, QStringLiteral("saslUsername"));
    f.saslPassword = text(object, QStringLiteral("saslPassword"));
    f.clientCertificate = text(object, QStringLiteral("clientCertificate"));
    f.nickservPassword = text(object, QStringLiteral("nickservPassword"));
    f.autoJoinChannels = texts(object, QStringLiteral("autoJoinChannels")).value_or(QStringList());
    f.autoConnect = boolean(object, QStringLiteral("autoConnect")).value_or(false);
    f.autoReconnect = boolean(object, QStringLiteral("autoReconnect")).value_or(true);
    return ServerConfig(std::move(f));
}

OrderedJsonObject ServerConfig::toJson() const
{
    const QJsonValue null(QJsonValue::Null);
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), _f.id)
        .insert(QStringLiteral("name"), _f.name)
        .insert(QStringLiteral("host"), _f.host)
        .insert(QStringLiteral("port"), _f.port)
        .insert(QStringLiteral("useSsl"), _f.useSsl)
        .insert(QStringLiteral("nickname"), _f.nickname)
        .insert(QStringLiteral("username"), optionalText(_f.username))
        .insert(QStringLiteral("realname"), optionalText(_f.realname))
        .insert(QStringLiteral("password"), null)
        .insert(QStringLiteral("saslUsername"), optionalText(_f.saslUsername))
        .insert(QStringLiteral("saslPassword"), null);
    // The chain is broken here so that the optional key, when present, lands between saslPassword
    // and nickservPassword.
    if (_f.clientCertificate)
        json.insert(QStringLiteral("clientCertificate"), *_f.clientCertificate);
    json.insert(QStringLiteral("nickservPassword"), null)
        .insert(QStringLiteral("autoJoinChannels"), QJsonArray::fromStringList(_f.autoJoinChannels))
        .insert(QStringLiteral("autoConnect"), _f.autoConnect)
        .insert(QStringLiteral("autoReconnect"), _f.autoReconnect);
    return json;
}

ServerConfig ServerConfig::copyWith(const Changes &c) const
{
    // The id comes along and Changes has none, so the result compares equal to the source even
    // when its other fields differ.
    Fields f = _f;
    keepOrReplace(f.name, c.name);
    keepOrReplace(f.host, c.host);
    keepOrReplace(f.port, c.port);
    keepOrReplace(f.useSsl, c.useSsl);
    keepOrReplace(f.nickname, c.nickname);
    // Field and change are both optional here, so keepOrReplace could not deduce a single T. The
    // whole optional is assigned instead.
    if (c.username)
        f.username = c.username;
    if (c.realname)
        f.realname = c.realname;
    if (c.password)
        f.password = c.password;
    if (c.saslUsername)
        f.saslUsername = c.saslUsername;
    if (c.saslPassword)
        f.saslPassword = c.saslPassword;
    if (c.clientCertificate)
        f.clientCertificate = c.clientCertificate;
    if (c.nickservPassword)
        f.nickservPassword = c.nickservPassword;
    keepOrReplace(f.autoJoinChannels, c.autoJoinChannels);
    keepOrReplace(f.autoConnect, c.autoConnect);
    keepOrReplace(f.autoReconnect, c.autoReconnect);
    return ServerConfig(std::move(f));
}
