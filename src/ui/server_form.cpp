/*
 * Turns the texts and switches of a server form into a configuration and back. Values start from
 * addDefaults() or valuesOf(), are checked by validate(), and only then go through read(), which
 * trims, drops empty options and parses port and channels. The functions keep no state between
 * calls; the preset list is the one shared object and is constant. Checking a certificate reads
 * its file on each call.
 */
#include "ui/server_form.h"

#include "irc/client_certificate.h"

namespace {

// Gives the port, or nothing unless the whole text is a number from 1 to 65535. "+6697" gives
// 6697; "6697 " fails on its trailing space.
std::optional<int> parsePort(const QString &text)
{
    // An integer as typed: an optional sign and digits only.
    qsizetype start = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // ok is false when the digits overflow 64 bits. The range check then catches "0", "65536" and
    // a negative number, which the sign rule above lets through.
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return int(value);
}

// For texts where outer spaces carry no meaning: " bob " becomes "bob", and a text of spaces alone
// counts as absent.
std::optional<QString> trimmedOrAbsent(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// For secrets, where a space may be part of the value: nothing is trimmed, and a single space is
// kept as a password.
std::optional<QString> asTypedOrAbsent(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

namespace ServerForm {

// Built on first use and kept until the program ends, so references to it stay valid. The position
// in the list is the index by which the form controller looks a preset up.
const QList<NetworkPreset> &presets()
{
    static const QList<NetworkPreset> list = {
        {QStringLiteral("Libera.Chat"), QStringLiteral("irc.libera.chat"), 6697, true},
        {QStringLiteral("OFTC"), QStringLiteral("irc.oftc.net"), 6697, true},
        {QStringLiteral("EFnet"), QStringLiteral("irc.efnet.org"), 6667, false},
        {QStringLiteral("Undernet"), QStringLiteral("irc.undernet.org"), 6667, false},
        {QStringLiteral("DALnet"), QStringLiteral("irc.dal.net"), 6697, true},
        {QStringLiteral("Rizon"), QStringLiteral("irc.rizon.net"), 6697, true},
        {QStringLiteral("IRCnet"), QStringLiteral("open.ircnet.net"), 6667, false},
        {QStringLiteral("Freenode"), QStringLiteral("irc.freenode.net"), 6697, true},
        {QStringLiteral("hackint"), QStringLiteral("irc.hackint.org"), 6697, true},
        {QStringLiteral("tilde.chat"), QStringLiteral("irc.tilde.chat"), 6697, true},
    };
    return list;
}

// Only the identity comes from the settings; port, TLS and the connect switches keep the defaults
// of ServerFormValues.
ServerFormValues addDefaults(const AppSettings &settings)
{
    ServerFormValues values;
    values.nickname = settings.defaultNickname();
    values.username = settings.defaultUsername();
    values.realname = settings.defaultRealname();
    return values;
}

// The counterpart of read(): an absent option becomes an empty text, which read() turns back into
// absent. The id is not carried, so the caller has to keep it.
ServerFormValues valuesOf(const ServerConfig &config)
{
    ServerFormValues values;
    values.name = config.name();
    values.host = config.host();
    values.port = QString::number(config.port());
    values.nickname = config.nickname();
    values.username = config.username().value_or(QString());
    values.realname = config.realname().value_or(QString());
    values.password = config.password().value_or(QString());
    values.saslUsername = config.saslUsername().value_or(QString());
    values.saslPassword = config.saslPassword().value_or(QString());
    // There is no stored switch for this; having a certificate path is what turns it on.
    values.certificateLogin = config.clientCertificate().has_value();
    values.certificatePath = config.clientCertificate().value_or(QString());
    values.nickservPassword = config.nickservPassword().value_or(QString());
    values.channels = config.autoJoinChannels().join(QStringLiteral(", "));
    values.useSsl = config.useSsl();
    values.autoConnect = config.autoConnect();
    values.autoReconnect = config.autoReconnect();
    return values;
}

QString portError(const QString &portText)
{
    if (portText.isEmpty())
        return QStringLiteral("Required");
    return parsePort(portText) ? QString() : QStringLiteral("Invalid");
}

// All fields are checked without stopping at the first error, so the form can show every message
// at once.
ServerFormErrors validate(const ServerFormValues &values)
{
    ServerFormErrors errors;
    if (values.name.isEmpty())
        errors.name = QStringLiteral("Please enter a name");
    if (values.host.isEmpty())
        errors.host = QStringLiteral("Required");
    errors.port = portError(values.port);
    if (values.nickname.isEmpty())
        errors.nickname = QStringLiteral("Please enter a nickname");
    if (values.certificateLogin) {
        if (values.certificatePath.trimmed().isEmpty())
            errors.certificate = QStringLiteral("Choose a certificate file");
        else
            errors.certificate = certificateInfo(values.certificatePath.trimmed()).error;
        // Tested only when the file itself is usable, so a file error is not replaced by the TLS
        // message.
        if (errors.certificate.isEmpty() && !values.useSsl)
            errors.certificate = QStringLiteral("A certificate is sent only over TLS: turn on "
                                                "Use SSL/TLS");
    }
    return errors;
}

CertificateInfo certificateInfo(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString error;
    const std::optional<ClientCertificate> loaded = ClientCertificate::load(path, &error);
    // The loader's message is shown as a sentence, so its first letter is raised. Taking at(0)
    // relies on a failed load having set a non-empty message.
    if (!loaded)
        return {{}, error.at(0).toUpper() + error.mid(1)};
    return {loaded->fingerprint(), {}};
}

// Only the exact usual port of the other mode is replaced: 6667 becomes 6697 when TLS goes on, and
// the reverse when it goes off. A port such as 7000 was chosen by hand and stays.
QString swapPort(const QString &portText, bool useSsl)
{
    if (useSsl && portText == u"6667")
        return QStringLiteral("6697");
    if (!useSsl && portText == u"6697")
        return QStringLiteral("6667");
    return portText;
}

void applyPreset(ServerFormValues &values, const NetworkPreset &preset)
{
    values.name = preset.name;
    values.host = preset.host;
    values.port = QString::number(preset.port);
    values.useSsl = preset.useSsl;
}

// Splits at commas and adds a missing "#", keeping the order: "qt, #kde," gives "#qt" and "#kde".
QStringList parseAutoJoin(const QString &text)
{
    QStringList channels;
    for (const QString &piece : text.split(u',')) {
        const QString channel = piece.trimmed();
        // Skips the gaps left by doubled or trailing commas; an empty text is one empty piece and
        // so gives an empty list.
        if (channel.isEmpty())
            continue;
        channels.append(channel.startsWith(u'#') ? channel : u'#' + channel);
    }
    return channels;
}

ServerConfig::Fields read(const ServerFormValues &values)
{
    ServerConfig::Fields fields;
    fields.name = values.name.trimmed();
    fields.host = values.host.trimmed();
    // 0 lies outside what parsePort() accepts, so it cannot appear once validate() has passed.
    fields.port = parsePort(values.port).value_or(0);
    fields.useSsl = values.useSsl;
    fields.nickname = values.nickname.trimmed();
    fields.username = trimmedOrAbsent(values.username);
    fields.realname = trimmedOrAbsent(values.realname);
    fields.password = asTypedOrAbsent(values.password);
    // Kept for both kinds of login, unlike the SASL password and the certificate path, of which
    // only the one in use is taken over.
    fields.saslUsername = trimmedOrAbsent(values.saslUsername);
    if (values.certificateLogin) {
        // The certificate logs in; a password kept beside it would only wait in the keyring.
        fields.clientCertificate = trimmedOrAbsent(values.certificatePath);
    } else {
        fields.saslPassword = asTypedOrAbsent(values.saslPassword);
    }
    fields.nickservPassword = asTypedOrAbsent(values.nickservPassword);
    fields.autoJoinChannels = parseAutoJoin(values.channels);
    fields.autoConnect = values.autoConnect;
    fields.autoReconnect = values.autoReconnect;
    return fields;
}

} // namespace ServerForm
