/*
 * Tests the credential store both against a real Secret Service keyring and where none can be
 * reached. The keyring test runs in this process and reads back through a second store. For the
 * other case the executable starts itself again with a special argument; that child works on a
 * store in a closed-off environment and prints its findings as JSON. The parent checks them and
 * then searches the child's directories for traces of the secrets. Calls to the store are
 * asynchronous, so QCoro::waitFor finishes each before the next begins.
 */
#include "platform/credential_store.h"
#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {
// Tells main to act as the child instead of running the tests.
const char childArgument[] = "--memory-only-child";

// Secrets the child process keeps; none of them may reach a file.
const QString secretA = QStringLiteral("child-secret-A-7f3e");
// Overwrites secretA under the same server and field. The four values share the start
// "child-secret", which the parent searches for in the error output.
const QString secretA2 = QStringLiteral("child-secret-A2-91c0");
const QString secretB = QStringLiteral("child-secret-B-5d2a");
const QString secretC = QStringLiteral("child-secret-C-e84b");

// Keeps "nothing stored" apart from an empty secret: the first becomes JSON null, the second an
// empty text.
QJsonValue toJson(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// Runs in a child process whose session bus has no Secret Service; reports as JSON on stdout.
int runMemoryOnlyChild()
{
    // Test mode belongs to a process, so the parent's setting does not reach this one.
    QStandardPaths::setTestModeEnabled(true);
    QStringList log;
    // Set before the store is created, so that lines logged from the start are caught. They travel
    // to the parent inside the JSON.
    DebugLog::setHandler([&](const QString &line) { log.append(line); });
    CredentialStore store;
    QJsonObject out;
    QJsonArray writes;
    // The three writes share a server or a field with one another, so a store that keyed on just
    // one of the two would return the wrong secret below.
    writes.append(
        QCoro::waitFor(store.write(QStringLiteral("a"), QStringLiteral("password"), secretA)));
    writes.append(
        QCoro::waitFor(store.write(QStringLiteral("a"), QStringLiteral("saslPassword"), secretB)));
    writes.append(
        QCoro::waitFor(store.write(QStringLiteral("b"), QStringLiteral("password"), secretC)));
    out[QStringLiteral("writes")] = writes;
    const auto read = [&](const char *server, const char *field) {
        return toJson(
            QCoro::waitFor(store.read(QString::fromLatin1(server), QString::fromLatin1(field))));
    };
    out[QStringLiteral("aPassword")] = read("a", "password");
    out[QStringLiteral("aSasl")] = read("a", "saslPassword");
    out[QStringLiteral("bPassword")] = read("b", "password");
    out[QStringLiteral("bSasl")] = read("b", "saslPassword");
    QCoro::waitFor(store.write(QStringLiteral("a"), QStringLiteral("password"), secretA2));
    out[QStringLiteral("aPasswordOverwritten")] = read("a", "password");
    QCoro::waitFor(store.remove(QStringLiteral("b"), QStringLiteral("password")));
    out[QStringLiteral("bPasswordRemoved")] = read("b", "password");
    out[QStringLiteral("memoryOnly")] = store.isMemoryOnly();
    out[QStringLiteral("log")] = QJsonArray::fromStringList(log);
    // The parent parses the whole of stdout as one document, so nothing else may be printed there.
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// A session bus with nothing on it and nothing to activate.
const char bareBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
} // namespace

class TestCredentialStore : public QObject
{
    Q_OBJECT
private:
    QStringList _log;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // interface() gives null when there is no session bus connection, so the pointer is tested
        // before use. If this check fails, Qt Test does not run the test functions.
        const auto *bus = QDBusConnection::sessionBus().interface();
        QVERIFY2(bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")),
                 "run inside tests/support/session-env: it starts an unlocked keyring");
    }

    // Runs before each test function and each data row, so every one starts with an empty log.
    void init()
    {
        _log.clear();
        DebugLog::setHandler([this](const QString &line) { _log.append(line); });
    }
    // Takes the handler away after each test, because it refers to this object.
    void cleanup() { DebugLog::setHandler({}); }

    void keyring()
    {
        // Random server ids keep this run apart from entries already in the keyring, so the first
        // read must find nothing.
        const QString one = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString two = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString password = QStringLiteral("password");
        const QString sasl = QStringLiteral("saslPassword");
        const QString nickserv = QStringLiteral("nickservPassword");
        CredentialStore store;
        QVERIFY(!QCoro::waitFor(store.read(one, password)));

        struct Entry
        {
            QString server, field, secret;
        };
        // The values include non-ASCII characters, a trailing space and separators, all of which
        // must come back unchanged. "password" is used for both servers to show that the server is
        // part of the key.
        const QList<Entry> entries{{one, password, QStringLiteral("p-one \u00e9\u6f22 ")},
                                   {one, sasl, QStringLiteral("s-one")},
                                   {two, password, QStringLiteral("p-two")},
                                   {two, nickserv, QStringLiteral("n-two/with:odd=chars")}};
        for (const Entry &e : entries)
            QVERIFY(QCoro::waitFor(store.write(e.server, e.field, e.secret)));

        // A second store has nothing in memory: what it reads comes from the keyring.
        CredentialStore fresh;
        for (const Entry &e : entries)
            QCOMPARE(QCoro::waitFor(fresh.read(e.server, e.field)), std::optional(e.secret));
        // These pairs were not written, though their server and their field each occur in other
        // entries. A lookup by only one of the two would find something.
        QCOMPARE(QCoro::waitFor(fresh.read(one, nickserv)), std::nullopt);
        QCOMPARE(QCoro::waitFor(fresh.read(two, sasl)), std::nullopt);

        // fresh has already read the old value, so getting the new one shows that it does not
        // answer from an earlier read.
        QVERIFY(QCoro::waitFor(store.write(one, password, QStringLiteral("p-one-new"))));
        QCOMPARE(QCoro::waitFor(fresh.read(one, password)),
                 std::optional(QStringLiteral("p-one-new")));

        QCoro::waitFor(store.remove(one, password));
        // Removing an entry that is already gone must do no harm, and the empty log at the end
        // shows that it is not reported either.
        QCoro::waitFor(store.remove(one, password));
        QCOMPARE(QCoro::waitFor(fresh.read(one, password)), std::nullopt);
        QCOMPARE(QCoro::waitFor(fresh.read(one, sasl)), std::optional(QStringLiteral("s-one")));

        // An empty secret is stored as a value: reading gives an optional holding an empty text,
        // not nullopt.
        QCoro::waitFor(store.write(two, password, QString()));
        QCOMPARE(QCoro::waitFor(fresh.read(two, password)), std::optional(QString()));

        QVERIFY(!store.isMemoryOnly());
        QVERIFY(!fresh.isMemoryOnly());
        QCOMPARE(_log, QStringList());
    }

    void noSecretService_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("bus without a Secret Service") << true;
        QTest::newRow("no session bus") << false;
    }
    void noSecretService()
    {
        QFETCH(bool, withBus);
        // Everything the child is told to use lies below this directory, which is what makes the
        // search at the end possible.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));

        QProcess bus;
        // No socket exists at this path, so connecting fails. Giving a dead address, instead of
        // removing the variable, keeps the D-Bus library from looking for a bus elsewhere.
        QString address = u"unix:path=" % dir.filePath(QStringLiteral("no-bus-here"));
        if (withBus) {
            QFile config(dir.filePath(QStringLiteral("bus.conf")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            // The runtime directory takes the place of %1. The daemon picks the socket name
            // itself, so its address has to be read back.
            config.write(QString::fromLatin1(bareBusConfig).arg(runtime).toUtf8());
            config.close();
            // --nofork keeps the daemon as the direct child of this QProcess, so kill reaches it;
            // --print-address=1 sends the address to stdout.
            bus.start(QStringLiteral("dbus-daemon"),
                      {u"--config-file=" % config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
            QVERIFY(bus.waitForStarted(10000));
            // Waits up to about 10 seconds, 100 rounds of 100 ms, for a complete line; a partial
            // one would cut the address short.
            for (int i = 0; i < 100 && !bus.canReadLine(); ++i)
                bus.waitForReadyRead(100);
            QVERIFY(bus.canReadLine());
            address = QString::fromUtf8(bus.readLine()).trimmed();
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // From here on, the address and the home, runtime, config, data and cache directories
        // replace the inherited ones, leading the child to the prepared bus and into the temporary
        // directory.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument)});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray errors = child.readAllStandardError();
        // Both parts are needed: after a crash the exit code means nothing. The child's error
        // output becomes the failure message.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 errors.constData());
        if (withBus) {
            bus.kill();
            bus.waitForFinished(10000);
        }

        const QJsonObject out = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        // Writes must report success even when the secret is held only in memory. The extra
        // parentheses keep the macro from splitting the list at its commas.
        QCOMPARE(out.value(QStringLiteral("writes")).toArray(), (QJsonArray{true, true, true}));
        QCOMPARE(out.value(QStringLiteral("aPassword")).toString(), secretA);
        QCOMPARE(out.value(QStringLiteral("aSasl")).toString(), secretB);
        QCOMPARE(out.value(QStringLiteral("bPassword")).toString(), secretC);
        // isNull is false for a key that is not there, so this also shows that the child did
        // report the read.
        QVERIFY(out.value(QStringLiteral("bSasl")).isNull());
        QCOMPARE(out.value(QStringLiteral("aPasswordOverwritten")).toString(), secretA2);
        QVERIFY(out.value(QStringLiteral("bPasswordRemoved")).isNull());
        QCOMPARE(out.value(QStringLiteral("memoryOnly")).toBool(), true);

        const QJsonArray log = out.value(QStringLiteral("log")).toArray();
        // The child makes eleven calls to the store, but the warning must be logged only once.
        QCOMPARE(log.size(), 1);
        const QString line = log.first().toString();
        QVERIFY2(line.startsWith(QStringLiteral("Secure credential store unavailable")),
                 qPrintable(line));

        // Looks for each secret as UTF-8, as Base64 and as raw UTF-16, where a character unit
        // takes two bytes: the 19 characters of secretA give 38 bytes.
        QList<QByteArray> needles;
        for (const QString &secret : {secretA, secretA2, secretB, secretC}) {
            QVERIFY(!line.contains(secret));
            needles << secret.toUtf8() << secret.toUtf8().toBase64()
                    << QByteArray(reinterpret_cast<const char *>(secret.utf16()),
                                  secret.size() * 2);
        }
        QVERIFY(!errors.contains("child-secret"));
        // Hidden is needed to reach .config, .local and .cache, which lie below the child's home.
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // Entries that cannot be opened for reading, such as a socket, are passed over.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            for (const QByteArray &needle : std::as_const(needles))
                QVERIFY2(!content.contains(needle), qPrintable(file.fileName()));
        }
    }
};

// Written out by hand because the same executable serves as test and as child; both need the
// application object first.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Decided before Qt Test sees the arguments, since it would refuse this one as an unknown
    // option.
    if (argc == 2 && qstrcmp(argv[1], childArgument) == 0)
        return runMemoryOnlyChild();
    TestCredentialStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credential_store.moc"
