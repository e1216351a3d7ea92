/*
 * Carries server forms between QML, which handles them as maps, and the ServerForm rules, which
 * work on ServerFormValues. A sheet starts from addDefaults() or from editValues() plus
 * fillSecrets(), and is saved by add() or update(), which validate the map again before handing a
 * configuration to the IRC provider. The controller keeps no form state, so each call works on the
 * map it is given.
 */
#include "ui/server_form_controller.h"

#include "providers/irc_provider.h"
#include "providers/settings_provider.h"
#include "ui/app_state.h"

#include <QUrl>

ServerFormController::ServerFormController(QObject *parent)
    : QObject(parent)
{
}

// Built through preset(), so a position in this list is also a valid argument for preset().
QVariantList ServerFormController::presets()
{
    QVariantList list;
    for (qsizetype i = 0; i < ServerForm::presets().size(); ++i)
        list.append(preset(int(i)));
    return list;
}

QVariantMap ServerFormController::preset(int index)
{
    const QList<NetworkPreset> &all = ServerForm::presets();
    // An index such as -1, for no selection, gives an empty map.
    if (index < 0 || index >= all.size())
        return {};
    const NetworkPreset &p = all[index];
    // The port goes out as text because the form holds it as text.
    return {{QStringLiteral("name"), p.name},
            {QStringLiteral("host"), p.host},
            {QStringLiteral("port"), QString::number(p.port)},
            {QStringLiteral("useSsl"), p.useSsl}};
}

// A map from here lacks password, saslPassword and nickservPassword; the caller has to add these
// keys before saving, or fromMap() reads them as empty.
QVariantMap ServerFormController::toMap(const ServerFormValues &values)
{
    return {{QStringLiteral("name"), values.name},
            {QStringLiteral("host"), values.host},
            {QStringLiteral("port"), values.port},
            {QStringLiteral("nickname"), values.nickname},
            {QStringLiteral("username"), values.username},
            {QStringLiteral("realname"), values.realname},
            {QStringLiteral("saslUsername"), values.saslUsername},
            {QStringLiteral("certificateLogin"), values.certificateLogin},
            {QStringLiteral("certificatePath"), values.certificatePath},
            {QStringLiteral("channels"), values.channels},
            {QStringLiteral("useSsl"), values.useSsl},
            {QStringLiteral("autoConnect"), values.autoConnect},
            {QStringLiteral("autoReconnect"), values.autoReconnect}};
}

ServerFormValues ServerFormController::fromMap(const QVariantMap &form)
{
    ServerFormValues values;
    // A missing key reads as an empty text. That holds for the port too: it does not fall back to
    // "6697" but fails validation as required.
    const auto text = [&form](const char *key) {
        return form.value(QLatin1StringView(key)).toString();
    };
    values.name = text("name");
    values.host = text("host");
    values.port = text("port");
    values.nickname = text("nickname");
    values.username = text("username");
    values.realname = text("realname");
    values.password = text("password");
    values.saslUsername = text("saslUsername");
    values.saslPassword = text("saslPassword");
    // The fallbacks of the four switches repeat the defaults of ServerFormValues, and have to
    // change together with them.
    values.certificateLogin = form.value(QStringLiteral("certificateLogin"), false).toBool();
    values.certificatePath = text("certificatePath");
    values.nickservPassword = text("nickservPassword");
    values.channels = text("channels");
    values.useSsl = form.value(QStringLiteral("useSsl"), true).toBool();
    values.autoConnect = form.value(QStringLiteral("autoConnect"), false).toBool();
    values.autoReconnect = form.value(QStringLiteral("autoReconnect"), true).toBool();
    return values;
}

QVariantMap ServerFormController::addDefaults() const
{
    // Without an app the sheet still gets a complete map, with empty identity fields.
    if (!_app)
        return toMap(ServerFormValues());
    return toMap(ServerForm::addDefaults(_app->settingsProvider()->settings()));
}

// The map of a server that is found always has keys, so an empty one reliably means it is gone;
// update() depends on this.
QVariantMap ServerFormController::editValues(const QString &serverId) const
{
    if (!_app)
        return {};
    for (const ServerConfig &server : _app->irc()->servers()) {
        if (server.id() == serverId)
            return toMap(ServerForm::valuesOf(server));
    }
    return {};
}

void ServerFormController::fillSecrets(const QString &serverId, QObject *password,
                                       QObject *saslPassword, QObject *nickservPassword) const
{
    if (!_app)
        return;
    for (const ServerConfig &server : _app->irc()->servers()) {
        if (server.id() != serverId)
            continue;
        // The manager holds what the credential store gave it at start-up or since.
        const ServerFormValues values = ServerForm::valuesOf(server);
        // An absent secret is written as an empty text, which clears whatever the field held
        // before. With an unknown id the fields are left as they are.
        if (password)
            password->setProperty("text", values.password);
        if (saslPassword)
            saslPassword->setProperty("text", values.saslPassword);
        if (nickservPassword)
            nickservPassword->setProperty("text", values.nickservPassword);
        return;
    }
}

QString ServerFormController::swapPort(const QString &portText, bool useSsl)
{
    return ServerForm::swapPort(portText, useSsl);
}

QVariantMap ServerFormController::validate(const QVariantMap &form)
{
    // Works on the whole form, not on one field: the certificate check, for one, also depends on
    // useSsl, which counts as on when its key is missing.
    const ServerFormErrors errors = ServerForm::validate(fromMap(form));
    return {{QStringLiteral("name"), errors.name},
            {QStringLiteral("host"), errors.host},
            {QStringLiteral("port"), errors.port},
            {QStringLiteral("nickname"), errors.nickname},
            {QStringLiteral("certificate"), errors.certificate},
            {QStringLiteral("ok"), errors.ok()}};
}

QVariantMap ServerFormController::certificateInfo(const QString &path)
{
    // Trimmed as in ServerForm::validate(), so both judge the same path.
    const ServerForm::CertificateInfo info = ServerForm::certificateInfo(path.trimmed());
    return {{QStringLiteral("fingerprint"), info.fingerprint},
            {QStringLiteral("error"), info.error}};
}

QString ServerFormController::localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

QVariantMap ServerFormController::add(const QVariantMap &form)
{
    const ServerFormValues values = fromMap(form);
    // Checked here again, whatever QML did before, because read() expects values that passed.
    if (!_app || !ServerForm::validate(values).ok())
        return {};
    const ServerConfig config = IrcProvider::createNewServerConfig(ServerForm::read(values));
    _app->irc()->addServer(config);
    return {{QStringLiteral("id"), config.id()}, {QStringLiteral("name"), config.name()}};
}

// The configuration is rebuilt from the form alone and nothing is merged from the stored one. A
// form with an empty password therefore saves a server without a password, which is why the sheet
// needs fillSecrets() first.
QVariantMap ServerFormController::update(const QString &serverId, const QVariantMap &form)
{
    const ServerFormValues values = fromMap(form);
    // A server deleted while its sheet was open stays deleted.
    if (!_app || editValues(serverId).isEmpty() || !ServerForm::validate(values).ok())
        return {};
    ServerConfig::Fields fields = ServerForm::read(values);
    // read() leaves the id out. It has to be set before the fields are moved into the
    // configuration, and keeping the old one makes this the same server instead of a new one.
    fields.id = serverId;
    const ServerConfig config(std::move(fields));
    _app->irc()->addServer(config);
    // The name returned is the trimmed one from the configuration, which can differ from the text
    // in the form.
    return {{QStringLiteral("id"), config.id()}, {QStringLiteral("name"), config.name()}};
}

void ServerFormController::connectServer(const QString &serverId)
{
    if (_app)
        _app->irc()->connect(serverId);
}
