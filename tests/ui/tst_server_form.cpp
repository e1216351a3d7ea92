/*
 * Checks the rules that turn what is typed into a server form into a stored server configuration
 * and back, and the label, colour and button that a server card shows for a connection state. Form
 * values are plain text and switches: validate() reports one message per field, read() converts
 * the values to ServerConfig fields, and valuesOf() goes the other way. The certificate test takes
 * that whole path with real files in a temporary directory. The tests share no state, so they can
 * run in any order.
 */
#include "test_certificates.h"
#include "ui/server_form.h"
#include "ui/server_list_model.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The server forms' rules and the server cards' state rules.
class TestServerForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void validation_data();
    void validation();
    void portSwap_data();
    void portSwap();
    void presets();
    void autoJoin_data();
    void autoJoin();
    void readForm();
    void editRoundTrip();
    void certificateLogin_data();
    void certificateLogin();
    void status_data();
    void status();
};

void TestServerForm::defaults()
{
    // Only the three identity defaults are set here. The port and the switches checked below come
    // from the form's own defaults.
    AppSettings::Fields f;
    f.defaultNickname = QStringLiteral("zoe");
    f.defaultUsername = QStringLiteral("z");
    f.defaultRealname = QStringLiteral("Zoe Z");
    const ServerFormValues values = ServerForm::addDefaults(AppSettings(f));
    // The port is text in the form and becomes a number only in read().
    QCOMPARE(values.port, "6697");
    QVERIFY(values.useSsl);
    QVERIFY(!values.autoConnect);
    QVERIFY(values.autoReconnect);
    QCOMPARE(values.nickname, "zoe");
    QCOMPARE(values.username, "z");
    QCOMPARE(values.realname, "Zoe Z");
    QVERIFY(values.name.isEmpty() && values.host.isEmpty() && values.password.isEmpty());
}

void TestServerForm::validation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QStringList>("errors"); // name, host, port, nickname
    const QString e;
    QTest::newRow("all fine") << "Net"
                              << "irc.net"
                              << "6697"
                              << "zoe" << QStringList{e, e, e, e};
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << ""
                               << QStringList{"Please enter a name", "Required", "Required",
                                              "Please enter a nickname"};
    // Validation does not trim: a single space counts as a filled-in name, host or nickname.
    // Trimming happens later, in read().
    QTest::newRow("spaces pass") << " "
                                 << " "
                                 << "1"
                                 << " " << QStringList{e, e, e, e};
    QTest::newRow("port 0") << "n"
                            << "h"
                            << "0"
                            << "z" << QStringList{e, e, "Invalid", e};
    QTest::newRow("port 65536") << "n"
                                << "h"
                                << "65536"
                                << "z" << QStringList{e, e, "Invalid", e};
    // The highest valid port. Together with the 65536 row it pins the upper limit from both sides,
    // as ports 0 and 1 do for the lower one.
    QTest::newRow("port 65535") << "n"
                                << "h"
                                << "65535"
                                << "z" << QStringList{e, e, e, e};
    QTest::newRow("port letters") << "n"
                                  << "h"
                                  << "abc"
                                  << "z" << QStringList{e, e, "Invalid", e};
    // The port has to be digits alone. A leading space makes it invalid, although the same space
    // would pass in the host field.
    QTest::newRow("port with space") << "n"
                                     << "h"
                                     << " 80"
                                     << "z" << QStringList{e, e, "Invalid", e};
    QTest::newRow("port negative") << "n"
                                   << "h"
                                   << "-1"
                                   << "z" << QStringList{e, e, "Invalid", e};
    // Twenty nines do not fit in 64 bits, so this number must be refused as a failed conversion
    // and not wrap round to some valid port.
    QTest::newRow("port huge") << "n"
                               << "h"
                               << "99999999999999999999"
                               << "z" << QStringList{e, e, "Invalid", e};
}

void TestServerForm::validation()
{
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, nickname);
    QFETCH(QStringList, errors);
    ServerFormValues values;
    values.name = name;
    values.host = host;
    values.port = port;
    values.nickname = nickname;
    const ServerFormErrors got = ServerForm::validate(values);
    // The order must match the errors column: name, host, port, nickname. The outer parentheses
    // keep the commas inside the braces from being read as separate macro arguments.
    QCOMPARE((QStringList{got.name, got.host, got.port, got.nickname}), errors);
    // Joining the messages gives an empty string only if none of the four is set, which is exactly
    // when ok() has to be true. The certificate settings keep their defaults here and must not add
    // an error.
    QCOMPARE(got.ok(), errors.join(QString()).isEmpty());
}

void TestServerForm::portSwap_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("useSsl");
    QTest::addColumn<QString>("result");
    // Only the usual port of the opposite setting is swapped: 6697 when TLS goes off, 6667 when it
    // goes on. Another port, such as 7000, was chosen by the user and stays.
    QTest::newRow("off from 6697") << "6697" << false << "6667";
    QTest::newRow("on from 6667") << "6667" << true << "6697";
    QTest::newRow("off from 7000") << "7000" << false << "7000";
    QTest::newRow("on from 6697 stays") << "6697" << true << "6697";
    QTest::newRow("off from 6667 stays") << "6667" << false << "6667";
    // The comparison is on the exact text, so the leading space prevents the swap and is itself
    // kept.
    QTest::newRow("not exact") << " 6697" << false << " 6697";
}

void TestServerForm::portSwap()
{
    QFETCH(QString, port);
    QFETCH(bool, useSsl);
    QFETCH(QString, result);
    QCOMPARE(ServerForm::swapPort(port, useSsl), result);
}

void TestServerForm::presets()
{
    const QList<NetworkPreset> &all = ServerForm::presets();
    QCOMPARE(all.size(), 10);
    // The presets are checked by position, so reordering the list breaks this test. The names of
    // the first and the last entry are not compared.
    const QStringList names = {all[1].name, all[2].name, all[3].name, all[4].name,
                               all[5].name, all[6].name, all[7].name, all[8].name};
    QCOMPARE(names,
             (QStringList{"OFTC", "EFnet", "Undernet", "DALnet", "Rizon", "IRCnet", "Freenode",
                          "hackint"}));
    const QList<int> ports = {6697, 6697, 6667, 6667, 6697, 6697, 6667, 6697, 6697, 6697};
    for (qsizetype i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].port, ports[i]);
        // In this list TLS goes together with port 6697, and a preset on 6667 has it switched off.
        QCOMPARE(all[i].useSsl, ports[i] == 6697);
        QVERIFY(!all[i].host.isEmpty());
    }
    // Choosing EFnet sets the switch directly: no port swap.
    ServerFormValues values;
    ServerForm::applyPreset(values, all[2]);
    QCOMPARE(values.name, "EFnet");
    QCOMPARE(values.host, all[2].host);
    QCOMPARE(values.port, "6667");
    QVERIFY(!values.useSsl);
}

void TestServerForm::autoJoin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("channels");
    // The commas give four pieces. The second is trimmed to b and gets the missing #, the third is
    // blank and is dropped, and the order is kept.
    QTest::newRow("mixed") << "#a,  b , ,#c" << QStringList{"#a", "#b", "#c"};
    QTest::newRow("empty") << "" << QStringList{};
    // The # is added to the first entry, which makes the two equal, and both are kept.
    QTest::newRow("duplicates stay") << "a,#a" << QStringList{"#a", "#a"};
    QTest::newRow("only commas") << " , ," << QStringList{};
}

void TestServerForm::autoJoin()
{
    QFETCH(QString, text);
    QFETCH(QStringList, channels);
    QCOMPARE(ServerForm::parseAutoJoin(text), channels);
}

void TestServerForm::readForm()
{
    // The spaces around the values show which fields are trimmed: name, host, nickname, username
    // and realname are, while the passwords are taken as typed.
    ServerFormValues values;
    values.name = QStringLiteral("   ");
    values.host = QStringLiteral(" irc.example.org ");
    values.port = QStringLiteral("7000");
    values.nickname = QStringLiteral(" zoe ");
    values.username = QStringLiteral("  u  ");
    values.realname = QStringLiteral("   ");
    values.password = QStringLiteral(" pass ");
    values.saslUsername = QString();
    values.saslPassword = QStringLiteral("");
    values.nickservPassword = QStringLiteral("  ");
    values.useSsl = false;
    values.autoConnect = true;
    values.autoReconnect = false;
    const ServerConfig::Fields f = ServerForm::read(values);
    // The name is not optional, so blanks trim down to an empty string and not to nullopt.
    QCOMPARE(f.name, "");
    QCOMPARE(f.host, "irc.example.org");
    QCOMPARE(f.port, 7000);
    QCOMPARE(f.nickname, "zoe");
    QCOMPARE(f.username, std::optional<QString>("u"));
    // An optional field that is blank after trimming counts as not set, unlike the name above.
    QCOMPARE(f.realname, std::nullopt);
    QCOMPARE(f.password, std::optional<QString>(" pass "));
    QCOMPARE(f.saslUsername, std::nullopt);
    QCOMPARE(f.saslPassword, std::nullopt);
    // A password made of two spaces is still a password. It is not trimmed, so it does not turn
    // into nullopt.
    QCOMPARE(f.nickservPassword, std::optional<QString>("  "));
    QVERIFY(!f.useSsl && f.autoConnect && !f.autoReconnect);
}

void TestServerForm::editRoundTrip()
{
    ServerConfig::Fields f;
    f.id = QStringLiteral("id1");
    f.name = QStringLiteral("Net");
    f.host = QStringLiteral("h");
    f.port = 6667;
    f.nickname = QStringLiteral("zoe");
    f.saslUsername = QStringLiteral("acct");
    f.autoJoinChannels = ServerForm::parseAutoJoin(QStringLiteral("#a,  b , ,#c"));
    ServerFormValues values = ServerForm::valuesOf(ServerConfig(f));
    // The stored list comes back joined with a comma and a space, a form that parseAutoJoin()
    // splits into the same channels again, as the last check shows.
    QCOMPARE(values.channels, "#a, #b, #c");
    QCOMPARE(values.port, "6667");
    QCOMPARE(values.saslUsername, "acct");
    // Clearing an optional field removes the stored value.
    values.saslUsername.clear();
    const ServerConfig::Fields read = ServerForm::read(values);
    QCOMPARE(read.saslUsername, std::nullopt);
    QCOMPARE(read.autoJoinChannels, (QStringList{"#a", "#b", "#c"}));
}

void TestServerForm::certificateLogin_data()
{
    QTest::addColumn<bool>("certificateLogin");
    QTest::addColumn<QString>("file"); // in the test's directory; empty: no path
    QTest::addColumn<bool>("useSsl");
    QTest::addColumn<QString>("error"); // under the certificate field

    QTest::newRow("password login") << false << "" << true << "";
    QTest::newRow("no file chosen") << true << "" << true << "Choose a certificate file";
    QTest::newRow("certificate and key") << true << "login.pem" << true << "";
    // The file itself is good here. The error comes from the TLS switch alone.
    QTest::newRow("without TLS") << true << "login.pem" << false << "only over TLS";
    QTest::newRow("another key") << true << "mismatch.pem" << true << "does not match";
    // The test does not create this file, so the path points at nothing.
    QTest::newRow("missing file") << true << "gone.pem" << true << "does not exist";
}

void TestServerForm::certificateLogin()
{
    QFETCH(bool, certificateLogin);
    QFETCH(QString, file);
    QFETCH(bool, useSsl);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QString why;
    // Two separate certificates are made, so that one can be paired with the other's key below. If
    // that fails, the reason in why is shown as the failure message.
    QVERIFY2(TestCertificates::makeClient(dir.path(), QStringLiteral("a"), &why), qPrintable(why));
    QVERIFY2(TestCertificates::makeClient(dir.path(), QStringLiteral("b"), &why), qPrintable(why));
    const auto read = [&dir](const char *name) {
        QFile part(dir.filePath(QLatin1StringView(name)));
        return part.open(QIODevice::ReadOnly) ? part.readAll() : QByteArray();
    };
    // The file is closed when the lambda returns, so its content is on disk before validate()
    // opens it by path.
    const auto write = [&dir](const char *name, const QByteArray &bytes) {
        QFile out(dir.filePath(QLatin1StringView(name)));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    // The login file holds the certificate followed by its private key in one PEM file.
    QVERIFY(write("login.pem", read("a.pem") + read("a.key")));
    QVERIFY(write("mismatch.pem", read("a.pem") + read("b.key")));

    ServerFormValues values;
    values.name = QStringLiteral("Net");
    values.host = QStringLiteral("h");
    values.nickname = QStringLiteral("zoe");
    values.useSsl = useSsl;
    values.saslUsername = QStringLiteral("acct");
    values.saslPassword = QStringLiteral("pw");
    values.certificateLogin = certificateLogin;
    // The leading space checks that the path is trimmed, since the stored path is later compared
    // without it. With no file name the path stays empty, because dir.filePath() would otherwise
    // give the directory.
    values.certificatePath = file.isEmpty() ? QString() : u' ' + dir.filePath(file);
    const ServerFormErrors errors = ServerForm::validate(values);
    // The column holds only a part of the message. The empty case needs its own check, because
    // contains() with an empty string is true for any message.
    QVERIFY2(error.isEmpty() ? errors.certificate.isEmpty() : errors.certificate.contains(error),
             qPrintable(errors.certificate));
    QCOMPARE(errors.ok(), error.isEmpty());
    // Rows that expect an error end here. What follows applies only to a form that passed
    // validation.
    if (!errors.ok())
        return;

    // Only the path is kept, and the password gives way to the certificate.
    const ServerConfig::Fields fields = ServerForm::read(values);
    QCOMPARE(fields.clientCertificate,
             certificateLogin ? std::optional(dir.filePath(file)) : std::nullopt);
    QCOMPARE(fields.saslPassword, certificateLogin ? std::nullopt : std::optional<QString>("pw"));
    const ServerFormValues back = ServerForm::valuesOf(ServerConfig(fields));
    QCOMPARE(back.certificateLogin, certificateLogin);
    if (certificateLogin) {
        // This path has been through read() and valuesOf(), so the file is opened from the value
        // that would be shown when editing.
        const ServerForm::CertificateInfo info = ServerForm::certificateInfo(back.certificatePath);
        QCOMPARE(info.error, QString());
        // The expected fingerprint is the SHA-256 digest of the certificate in lower-case hex
        // without separators. It is taken from a.pem, so the key that is also in login.pem must
        // not affect it.
        QCOMPARE(info.fingerprint,
                 QString::fromLatin1(
                     QSslCertificate(read("a.pem")).digest(QCryptographicHash::Sha256).toHex()));
    }
}

void TestServerForm::status_data()
{
    QTest::addColumn<IrcConnectionState>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QRgb>("color");
    QTest::addColumn<int>("button");
    const int connect = int(ServerListModel::Button::connect);
    const int disconnect = int(ServerListModel::Button::disconnect);
    const int busy = int(ServerListModel::Button::busy);
    QTest::newRow("disconnected") << IrcConnectionState::disconnected << "Disconnected"
                                  << QRgb(0xFF94A3B8) << connect;
    QTest::newRow("connecting") << IrcConnectionState::connecting << "Connecting..."
                                << QRgb(0xFFF59E0B) << busy;
    // Registering and authenticating look the same as connecting: the card does not show the
    // separate steps of a login.
    QTest::newRow("registering") << IrcConnectionState::registering << "Connecting..."
                                 << QRgb(0xFFF59E0B) << busy;
    QTest::newRow("authenticating")
        << IrcConnectionState::authenticating << "Connecting..." << QRgb(0xFFF59E0B) << busy;
    QTest::newRow("connected") << IrcConnectionState::connected << "Connected" << QRgb(0xFF22C55E)
                               << disconnect;
    // Reconnecting has its own label but shares the colour and the busy button with connecting.
    QTest::newRow("reconnecting") << IrcConnectionState::reconnecting << "Reconnecting..."
                                  << QRgb(0xFFF59E0B) << busy;
}

void TestServerForm::status()
{
    QFETCH(IrcConnectionState, state);
    QFETCH(QString, label);
    QFETCH(QRgb, color);
    QFETCH(int, button);
    QCOMPARE(ServerListModel::statusLabel(state), label);
    // rgba() includes the alpha channel, so the colour must also be fully opaque, which is the FF
    // at the front of the values.
    QCOMPARE(ServerListModel::statusColor(state).rgba(), color);
    QCOMPARE(int(ServerListModel::buttonOf(state)), button);
}

QTEST_GUILESS_MAIN(TestServerForm)
#include "tst_server_form.moc"
