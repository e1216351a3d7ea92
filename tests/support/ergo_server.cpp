/*
 * Runs an external IRC server as a child process for one test at a time. Starting ends any earlier
 * run, picks two ports, fills a temporary directory with certificates and a configuration,
 * launches the program there and then registers a real client until the server answers. The steps
 * depend on each other: the configuration contains the ports, and the directory must exist before
 * anything is written and outlast the process that works in it. A failing step returns false and
 * leaves its reason in the caller's string, if one was given.
 */
#include "ergo_server.h"

#include "test_certificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Returns false in every case, so that a failing step can give its reason and leave in one return
// statement; a null error just drops the reason.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Two distinct free loopback ports, taken together and then handed to ergo.
bool freePorts(quint16 &first, quint16 &second)
{
    // Both listeners are open at the same moment, so the system cannot hand out one port twice.
    // They close when the function returns, which frees the ports for ergo to bind.
    QTcpServer a, b;
    if (!a.listen(QHostAddress::LocalHost) || !b.listen(QHostAddress::LocalHost))
        return false;
    first = a.serverPort();
    second = b.serverPort();
    return true;
}

} // namespace

ErgoServer::~ErgoServer()
{
    // Gives ergo the chance to exit by itself; the destructor of QProcess would kill it outright.
    stop();
}

QString ErgoServer::binary()
{
    QString path = qEnvironmentVariable("PARLO_ERGO");
    if (path.isEmpty())
        path = QStringLiteral(PARLO_SOURCE_DIR "/../shared/servers/ergo");
    const QFileInfo info(path);
    // The canonical path is absolute, so it still names the same file when start() runs ergo in
    // another working directory. A directory or a file without execute permission counts as no
    // server.
    return info.isFile() && info.isExecutable() ? info.canonicalFilePath() : QString();
}

QString ErgoServer::missingReason()
{
    return QStringLiteral("the second test server (ergo) is not here: set PARLO_ERGO or put it "
                          "in ../shared/servers/ergo");
}

QString ErgoServer::caFile() const
{
    // Empty before the first start and after stop(), since the path exists only as long as the
    // temporary directory.
    return _dir ? _dir->filePath(QStringLiteral("ca.pem")) : QString();
}

TestNet ErgoServer::net() const
{
    TestNet net;
    net.host = host();
    net.plainPort = _plainPort;
    net.tlsPort = _tlsPort;
    // One plain listener serves both purposes, so the two fields carry the same port.
    net.stockLimitsPort = _plainPort;
    net.tlsHostName = QStringLiteral("localhost");
    net.caFile = caFile();
    net.runDir = _dir ? _dir->path() : QString();
    // These two names repeat what _writeConfig() puts into the configuration and must change
    // together with it.
    net.serverName = QStringLiteral("ergo.test");
    net.networkName = QStringLiteral("ErgoTest");
    return net;
}

QString ErgoServer::log()
{
    // Moves the output since the last read into _log, which _waitForWelcome() also fills, so
    // repeated calls return the whole text and not just the newest part. The text outlives stop()
    // and is cleared when the next start is about to launch ergo.
    if (_process.state() != QProcess::NotRunning)
        _log += _process.readAll();
    return QString::fromLocal8Bit(_log);
}

bool ErgoServer::start(const Options &options, QString *error, int timeoutMs)
{
    // An earlier process must end before its directory is replaced and its ports are overwritten
    // below.
    stop();
    const QString program = binary();
    if (program.isEmpty())
        return fail(error, missingReason());
    if (!freePorts(_plainPort, _tlsPort))
        return fail(error, QStringLiteral("no free loopback ports"));
    _dir = std::make_unique<QTemporaryDir>();
    if (!_dir->isValid())
        return fail(error, u"no temporary directory: " + _dir->errorString());
    // Both write into _dir, and the configuration takes its ports from the members set above, so
    // neither can move further up.
    if (!_makeCertificates(error) || !_writeConfig(options, error))
        return false;

    _log.clear();
    // The configuration names its certificate, key, database and lock file without a directory, so
    // they are looked up here and vanish with the temporary directory.
    _process.setWorkingDirectory(_dir->path());
    // The configuration sends the log to stderr; merging the channels makes it readable through
    // readAll(), which otherwise returns standard output alone.
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start(program,
                   {QStringLiteral("run"), QStringLiteral("--conf"),
                    _dir->filePath(QStringLiteral("ircd.yaml"))});
    // The launch has five seconds of its own; timeoutMs covers only the wait for the welcome that
    // follows.
    if (!_process.waitForStarted(5000))
        return fail(error, u"ergo did not start: " + _process.errorString());
    if (!_waitForWelcome(timeoutMs)) {
        // Must be read before stop(), because log() fetches new output only from a process that is
        // still running.
        const QString output = log();
        stop();
        return fail(error, u"ergo did not welcome a client in time: " + output);
    }
    return true;
}

void ErgoServer::stop()
{
    // Asks first and kills only if ergo has not exited after five seconds, so a stop can block for
    // about seven seconds at worst. With no process running, just the directory is removed, which
    // makes repeated calls harmless.
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
    // Comes last, as the process has its database and lock file in there. The port numbers stay as
    // they were, so plainPort() and tlsPort() keep their old values until the next start.
    _dir.reset();
}

bool ErgoServer::_makeCertificates(QString *error)
{
    return TestCertificates::make(_dir->path(), error);
}

bool ErgoServer::_writeConfig(const Options &options, QString *error)
{
    // Only what the tests need; ergo fills in the rest with its defaults. Limits are opened
    // up: tests connect many clients from one address in a short time.
    QString sts;
    // The block is indented by four spaces because it is inserted inside the "server:" section. A
    // duration of 60 gives "duration: 60s" with the TLS listener's port; zero leaves the string
    // empty and the section has no "sts" key at all.
    if (options.stsDuration > 0)
        sts = QStringLiteral("    sts:\n"
                             "        enabled: true\n"
                             "        duration: %1s\n"
                             "        port: %2\n"
                             "        preload: %3\n")
                  .arg(options.stsDuration)
                  .arg(_tlsPort)
                  .arg(options.stsPreload ? u"true" : u"false");
    // Indentation is structure in YAML, so a new key needs exactly the depth of its section. %1 is
    // the plain port and %2 the TLS port. %3 has no line break after it because the inserted block
    // ends with its own; when empty, it leaves no trace.
    const QString config = QStringLiteral("network:\n"
                                          "    name: ErgoTest\n"
                                          "server:\n"
                                          "    name: ergo.test\n"
                                          "    listeners:\n"
                                          "        \"127.0.0.1:%1\": {}\n"
                                          "        \"127.0.0.1:%2\":\n"
                                          "            tls:\n"
                                          "                cert: server.pem\n"
                                          "                key: server.key\n"
                                          "%3"
                                          "    casemapping: ascii\n"
                                          "    enforce-utf8: true\n"
                                          "    lookup-hostnames: false\n"
                                          "    check-ident: false\n"
                                          "    max-sendq: 96k\n"
                                          "    compatibility:\n"
                                          "        force-trailing: true\n"
                                          "        send-unprefixed-sasl: true\n"
                                          "    ip-limits:\n"
                                          "        count: false\n"
                                          "        throttle: false\n"
                                          "    ip-cloaking:\n"
                                          "        enabled: false\n"
                                          "accounts:\n"
                                          "    authentication-enabled: true\n"
                                          "    advertise-scram: true\n"
                                          "    registration:\n"
                                          "        enabled: true\n"
                                          "        allow-before-connect: true\n"
                                          "        throttling:\n"
                                          "            enabled: false\n"
                                          "        bcrypt-cost: 4\n"
                                          "    login-throttling:\n"
                                          "        enabled: false\n"
                                          "    nick-reservation:\n"
                                          "        enabled: false\n"
                                          "    multiclient:\n"
                                          "        enabled: true\n"
                                          "        allowed-by-default: true\n"
                                          "        always-on: disabled\n"
                                          "channels:\n"
                                          "    default-modes: +nt\n"
                                          "    registration:\n"
                                          "        enabled: true\n"
                                          "datastore:\n"
                                          "    path: ircd.db\n"
                                          "    autoupgrade: true\n"
                                          "limits:\n"
                                          "    nicklen: 32\n"
                                          "    identlen: 20\n"
                                          "    channellen: 64\n"
                                          "    awaylen: 390\n"
                                          "    kicklen: 390\n"
                                          "    topiclen: 390\n"
                                          "    monitor-entries: 100\n"
                                          "    whowas-entries: 100\n"
                                          "    chan-list-modes: 60\n"
                                          "    registration-messages: 1024\n"
                                          "    multiline:\n"
                                          "        max-bytes: 4096\n"
                                          "        max-lines: 100\n"
                                          "fakelag:\n"
                                          "    enabled: false\n"
                                          "history:\n"
                                          "    enabled: true\n"
                                          "    channel-length: 2048\n"
                                          "    client-length: 256\n"
                                          "    chathistory-maxmessages: 1000\n"
                                          "    znc-maxmessages: 2048\n"
                                          "    persistent:\n"
                                          "        enabled: false\n"
                                          "logging:\n"
                                          "    -\n"
                                          "        method: stderr\n"
                                          "        type: \"* -userinput -useroutput\"\n"
                                          "        level: info\n"
                                          "lock-file: ircd.lock\n")
                               .arg(_plainPort)
                               .arg(_tlsPort)
                               .arg(sts);
    // The file object closes on return, which flushes the text to disk before start() launches
    // ergo.
    QFile file(_dir->filePath(QStringLiteral("ircd.yaml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return fail(error, u"cannot write " + file.fileName());
    return true;
}

bool ErgoServer::_waitForWelcome(int timeoutMs)
{
    // One deadline bounds both loops, so retries cannot add up to more than timeoutMs plus the
    // last short wait.
    const QDeadlineTimer deadline(timeoutMs);
    // Also ends the wait early when ergo exits, for example over a configuration it rejects,
    // instead of using up the whole timeout.
    while (!deadline.hasExpired() && _process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(host(), _plainPort);
        if (!socket.waitForConnected(200)) {
            // Paces the retries while the port still refuses connections. The wait also lets
            // QProcess notice output and an exit, as no event loop runs here.
            _process.waitForReadyRead(100);
            _log += _process.readAll();
            continue;
        }
        socket.write("NICK ready\r\nUSER ready 0 * :ready\r\n");
        QByteArray received;
        // If the server closes the connection before the welcome, this loop ends and the outer one
        // tries again with a new socket.
        while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
            if (socket.waitForReadyRead(200))
                received += socket.readAll();
            // Searches everything received so far, since the numeric may be split across two
            // reads. The spaces keep it from matching digits inside a longer word.
            if (received.contains(" 001 ")) {
                socket.write("QUIT\r\n");
                // Without an event loop the QUIT would stay in the socket's buffer; this wait
                // pushes it out before the socket is destroyed.
                socket.waitForBytesWritten(1000);
                return true;
            }
        }
    }
    return false;
}
