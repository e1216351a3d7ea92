/*
 * Checks how a server record is read from JSON, written back, copied and compared. A table of rows
 * drives one test that sends each text through parse and ServerConfig::fromJson, then compares
 * either the exact JSON written back or the exact message of the JsonReadError thrown. The other
 * tests start from ServerConfig::Fields or from JSON and look at key order, secrets, partial
 * copies and equality. They share only constants and a helper, so no test depends on another
 * having run.
 */
#include "models/json_read_error.h"
#include "models/server_config.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

namespace {
// Malformed text is not reported here: it turns into an empty object, so a typo in a row reaches
// ServerConfig::fromJson as a record without fields.
QJsonObject parse(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Holds the four fields that have no default and lacks its closing brace. Whoever uses it appends
// either "}" or more fields that start with a comma and end with the brace.
const QByteArray minimal = R"({"id":"i","name":"n","host":"h","nickname":"k")";
} // namespace

// Qt Test runs the private slots in the order of declaration. fromJson_data is not a test itself:
// it fills the table, and fromJson then runs once for each row.
class TestServerConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests and points the writable standard locations at test directories,
    // away from the user's own configuration and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void fromJson_data();
    void fromJson();
    void roundTrip();
    void secretsRead();
    void copyWith();
    void equalityById();
};

// A row fills either "written" or "error", not both. An empty error marks input that must be
// accepted; an empty "written" goes with input that must be refused.
void TestServerConfig::fromJson_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("error");

    // Texts are compared byte for byte, so key order counts as well as values. Unset optional
    // texts are written as null, but an unset clientCertificate leaves no key behind.
    QTest::newRow("minimal gets defaults")
        << minimal + "}"
        << QByteArray(R"({"id":"i","name":"n","host":"h","port":6697,"useSsl":true,"nickname":"k",)"
                      R"("username":null,"realname":null,"password":null,"saslUsername":null,)"
                      R"("saslPassword":null,"nickservPassword":null,"autoJoinChannels":[],)"
                      R"("autoConnect":false,"autoReconnect":true})")
        << QString();
    // An explicit null counts as a missing key, so port becomes 6697 and autoReconnect true, just
    // as in the row above. The unknown key "extra" is ignored and not written back.
    QTest::newRow("nulls get defaults")
        << minimal +
            R"(,"port":null,"useSsl":null,"autoJoinChannels":null,"autoConnect":null,)"
            R"("autoReconnect":null,"username":null,"extra":5})"
        << QByteArray(R"({"id":"i","name":"n","host":"h","port":6697,"useSsl":true,"nickname":"k",)"
                      R"("username":null,"realname":null,"password":null,"saslUsername":null,)"
                      R"("saslPassword":null,"nickservPassword":null,"autoJoinChannels":[],)"
                      R"("autoConnect":false,"autoReconnect":true})")
        << QString();
    // The input lists its keys in another order than the record writes them, so the output order
    // cannot come from the input. The channels keep their given order, "#b" before "#a": they are
    // not sorted.
    QTest::newRow("every field")
        << QByteArray(R"({"autoReconnect":false,"autoConnect":true,"autoJoinChannels":["#b","#a"],)"
                      R"("saslUsername":"acct","realname":"R N","username":"u","nickname":"k",)"
                      R"("useSsl":false,"port":6667,"host":"irc.example","name":"Net","id":"x"})")
        << QByteArray(R"({"id":"x","name":"Net","host":"irc.example","port":6667,"useSsl":false,)"
                      R"("nickname":"k","username":"u","realname":"R N","password":null,)"
                      R"("saslUsername":"acct","saslPassword":null,"nickservPassword":null,)"
                      R"("autoJoinChannels":["#b","#a"],"autoConnect":true,"autoReconnect":false})")
        << QString();
    // When set, the path is written between saslPassword and nickservPassword; the rows without
    // one expect no such key there.
    QTest::newRow("certificate path")
        << minimal + R"(,"clientCertificate":"/home/me/irc.pem"})"
        << QByteArray(R"({"id":"i","name":"n","host":"h","port":6697,"useSsl":true,"nickname":"k",)"
                      R"("username":null,"realname":null,"password":null,"saslUsername":null,)"
                      R"("saslPassword":null,"clientCertificate":"/home/me/irc.pem",)"
                      R"("nickservPassword":null,"autoJoinChannels":[],)"
                      R"("autoConnect":false,"autoReconnect":true})")
        << QString();
    QTest::newRow("certificate path as number")
        << minimal + R"(,"clientCertificate":1})" << QByteArray()
        << "\"clientCertificate\" must be a text or null";
    // Messages without "or null" belong to the required fields. For these, a missing key, a null
    // and a value of the wrong type are refused alike.
    QTest::newRow("missing id") << QByteArray(R"({"name":"n","host":"h","nickname":"k"})")
                                << QByteArray() << "\"id\" must be a text";
    QTest::newRow("null name") << QByteArray(R"({"id":"i","name":null,"host":"h","nickname":"k"})")
                               << QByteArray() << "\"name\" must be a text";
    QTest::newRow("numeric host") << QByteArray(R"({"id":"i","name":"n","host":1,"nickname":"k"})")
                                  << QByteArray() << "\"host\" must be a text";
    QTest::newRow("missing nickname") << QByteArray(R"({"id":"i","name":"n","host":"h"})")
                                      << QByteArray() << "\"nickname\" must be a text";
    // Digits inside a text are not converted: "6667" is refused where 6667 is accepted.
    QTest::newRow("port as text") << minimal + R"(,"port":"6667"})" << QByteArray()
                                  << "\"port\" must be an integer or null";
    // A fraction is refused, not rounded or cut to 6667.
    QTest::newRow("port with fraction")
        << minimal + R"(,"port":6667.5})" << QByteArray() << "\"port\" must be an integer or null";
    // 1e12 is a whole number but lies beyond 2147483647, the largest 32-bit int. It must give the
    // same error as a fraction and not wrap around to some other port.
    QTest::newRow("port too large")
        << minimal + R"(,"port":1e12})" << QByteArray() << "\"port\" must be an integer or null";
    QTest::newRow("useSsl as text") << minimal + R"(,"useSsl":"true"})" << QByteArray()
                                    << "\"useSsl\" must be a boolean or null";
    QTest::newRow("autoConnect as number") << minimal + R"(,"autoConnect":1})" << QByteArray()
                                           << "\"autoConnect\" must be a boolean or null";
    QTest::newRow("username as number")
        << minimal + R"(,"username":5})" << QByteArray() << "\"username\" must be a text or null";
    QTest::newRow("password as bool") << minimal + R"(,"password":true})" << QByteArray()
                                      << "\"password\" must be a text or null";
    QTest::newRow("channels not array") << minimal + R"(,"autoJoinChannels":"#a"})" << QByteArray()
                                        << "\"autoJoinChannels\" must be an array of texts or null";
    // One bad element refuses the whole list; the valid "#a" before it is not kept.
    QTest::newRow("channel not text")
        << minimal + R"(,"autoJoinChannels":["#a",1]})" << QByteArray()
        << "\"autoJoinChannels\" must be an array of texts or null";
}

// Handles rows of both kinds: the try block finishes for accepted input, the catch block checks
// refused input.
void TestServerConfig::fromJson()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    QFETCH(QString, error);
    try {
        const ServerConfig config = ServerConfig::fromJson(parse(input));
        // Reached only when reading succeeded. QVERIFY2 returns from the function on failure, so a
        // row that expected an error stops here and is not also compared with its empty "written".
        QVERIFY2(error.isEmpty(), "expected a failure");
        QCOMPARE(config.toJson().toJsonText(), written);
    } catch (const JsonReadError &e) {
        // This also catches good input that was refused: such a row has an empty error, which
        // differs from the message thrown.
        QCOMPARE(e.message(), error);
    }
}

void TestServerConfig::roundTrip()
{
    // Designated initialisers must follow the order in which Fields declares its members. Those
    // left out here, such as password, keep their initial values.
    const ServerConfig config(ServerConfig::Fields{.id = "id-1",
                                                   .name = "Net",
                                                   .host = "h",
                                                   .port = 7000,
                                                   .useSsl = false,
                                                   .nickname = "me",
                                                   .username = std::nullopt,
                                                   .realname = QString("Real"),
                                                   .saslUsername = QString("acct"),
                                                   .autoJoinChannels = {"#x", "#y"},
                                                   .autoConnect = true,
                                                   .autoReconnect = false});
    const OrderedJsonObject json = config.toJson();
    // The three password keys are listed although no password is set, so readers find the same
    // keys in each record. clientCertificate is unset and therefore absent.
    QCOMPARE(json.keys(),
             QStringList({"id", "name", "host", "port", "useSsl", "nickname", "username",
                          "realname", "password", "saslUsername", "saslPassword",
                          "nickservPassword", "autoJoinChannels", "autoConnect", "autoReconnect"}));
    QVERIFY(json.value("username").isNull());
    const ServerConfig back = ServerConfig::fromJson(parse(json.toJsonText()));
    QCOMPARE(back.username(), std::nullopt);
    // Compares the written texts because == on two records looks at the id alone and would miss a
    // changed port or channel.
    QCOMPARE(back.toJson().toJsonText(), json.toJsonText());
    QCOMPARE(back.autoJoinChannels(), QStringList({"#x", "#y"}));
}

// Secrets go one way: fromJson accepts them from JSON, but toJson must not write them out again.
void TestServerConfig::secretsRead()
{
    const ServerConfig config = ServerConfig::fromJson(
        parse(minimal + R"(,"password":"p1","saslPassword":"p2","nickservPassword":"p3"})"));
    QCOMPARE(config.password(), QString("p1"));
    QCOMPARE(config.saslPassword(), QString("p2"));
    QCOMPARE(config.nickservPassword(), QString("p3"));
    const QByteArray written = config.toJson().toJsonText();
    // Such short needles work because no key name and no other value in this record contains "p1",
    // "p2" or "p3".
    for (const char *secret : {"p1", "p2", "p3"})
        QVERIFY2(!written.contains(secret), written.constData());
}

void TestServerConfig::copyWith()
{
    const ServerConfig config(ServerConfig::Fields{.id = "id-1",
                                                   .name = "Net",
                                                   .host = "h",
                                                   .nickname = "me",
                                                   .password = QString("secret"),
                                                   .autoJoinChannels = {"#a"}});
    // In a change set, nullopt means "leave as it is", so this call does not clear the password.
    const ServerConfig unchanged = config.copyWith({.password = std::nullopt});
    // Checked on its own because toJson leaves passwords out: the text comparison below would pass
    // even if the password had been lost.
    QCOMPARE(unchanged.password(), QString("secret"));
    QCOMPARE(unchanged.toJson().toJsonText(), config.toJson().toJsonText());

    // An empty list is a real value, unlike nullopt, so the channels go from "#a" to none. Fields
    // not named here, such as name and password, are carried over.
    const ServerConfig changed = config.copyWith({.host = "other",
                                                  .port = 6667,
                                                  .username = QString("u"),
                                                  .autoJoinChannels = QStringList{}});
    QCOMPARE(changed.id(), "id-1");
    QCOMPARE(changed.host(), "other");
    QCOMPARE(changed.port(), 6667);
    QCOMPARE(changed.username(), QString("u"));
    QVERIFY(changed.autoJoinChannels().isEmpty());
    QCOMPARE(changed.name(), "Net");
    QCOMPARE(changed.password(), QString("secret"));
    // The copy must leave its source alone: host is still "h" and the channel list still holds
    // "#a".
    QCOMPARE(config.host(), "h");
    QCOMPARE(config.autoJoinChannels(), QStringList{"#a"});
}

// Identity is the id alone. a and b differ in host yet are equal; a and c share the host "one" yet
// are not.
void TestServerConfig::equalityById()
{
    const ServerConfig a(ServerConfig::Fields{.id = "same", .host = "one"});
    const ServerConfig b(ServerConfig::Fields{.id = "same", .host = "two"});
    const ServerConfig c(ServerConfig::Fields{.id = "other", .host = "one"});
    QVERIFY(a == b);
    QVERIFY(a == a.copyWith({.host = "three"}));
    QVERIFY(!(a == c));
    // QHash and QSet need equal keys to have equal hashes, so the hash must not take in the host
    // or other fields that == ignores.
    QCOMPARE(qHash(a), qHash(b));
}

// Creates a QCoreApplication, so the test needs no display. The .moc include is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_server_config.moc"
