/*
 * Runs one ZNC process per object against the test network, from a configuration written to a
 * temporary directory. start() ends an earlier run, picks a port, writes the configuration,
 * launches the program and polls the port until a connect succeeds. The order matters: the
 * configuration uses the nick and port, and the change of owner has to come after the file is
 * written. stop() ends the process before it removes the directory, and the destructor goes
 * through it too.
 */
#include "znc_bouncer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace {
const QString userPassword = QStringLiteral("bouncer-pass");

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// ZNC, like the daemons of the test network, is not to run as root: as root it waits half a
// minute before starting. It runs as the "irc" user then, which must own its directory.
std::optional<passwd> serviceUser()
{
    // Empty here means no change of user is needed. Root without an irc user gives the same
    // result, so start() asks geteuid() again to tell the two apart.
    if (geteuid() != 0)
        return std::nullopt;
    // The copy is shallow: its strings still point into getpwnam's static storage. The callers
    // here use just the numeric ids.
    const passwd *user = getpwnam("irc");
    return user ? std::optional(*user) : std::nullopt;
}

// Gives the directory and everything below it, hidden entries included, to the user. QTemporaryDir
// makes the directory accessible to its owner alone, so ZNC could not even enter it otherwise. The
// first failure ends the walk and leaves the rest as it was.
bool handOver(const QString &dir, const passwd &user)
{
    if (chown(QFile::encodeName(dir).constData(), user.pw_uid, user.pw_gid) != 0)
        return false;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (chown(QFile::encodeName(it.next()).constData(), user.pw_uid, user.pw_gid) != 0)
            return false;
    }
    return true;
}
} // namespace

ZncBouncer::~ZncBouncer()
{
    stop();
}

QString ZncBouncer::binary()
{
    return QStandardPaths::findExecutable(QStringLiteral("znc"));
}

QString ZncBouncer::password() const
{
    // ZNC takes user, slash, network, colon and password in one string. The user is the nick, and
    // "test" must match the Network block in _writeConfig().
    return _nick + u"/test:" + userPassword;
}

bool ZncBouncer::start(const TestNet &net, const QString &nick, const QStringList &channels,
                       QString *error, int timeoutMs)
{
    stop();
    if (binary().isEmpty())
        return fail(error, QStringLiteral("znc is not installed"));
    _nick = nick;
    {
        // A free loopback port: taken, then handed to ZNC.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return fail(error, QStringLiteral("no free loopback port"));
        // Read before the block ends: the probe's destructor closes the socket, which frees the
        // port for ZNC to bind.
        _port = probe.serverPort();
    }
    _dir = std::make_unique<QTemporaryDir>();
    if (!_dir->isValid())
        return fail(error, u"no temporary directory: " + _dir->errorString());
    // An early return needs no cleanup, since the directory goes with the next stop() or the
    // destructor.
    if (!_writeConfig(net, channels, error))
        return false;

    QString program = binary();
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--no-color"),
                          QStringLiteral("--datadir"), _dir->path()};
    if (const std::optional<passwd> user = serviceUser()) {
        if (!handOver(_dir->path(), *user))
            return fail(error, u"cannot hand " + _dir->path() + u" to the irc user");
        // The command becomes setpriv, its options, the znc path, then ZNC's own arguments. It
        // takes the path from program, so this must come before program is overwritten below.
        arguments = QStringList{QStringLiteral("--reuid=irc"), QStringLiteral("--regid=irc"),
                                QStringLiteral("--clear-groups"), program} +
            arguments;
        program = QStringLiteral("setpriv");
    } else if (geteuid() == 0) {
        return fail(error, QStringLiteral("running as root without an irc user for znc"));
    }
    // Error output is merged in so that the readAll() calls below can put it into the failure
    // message.
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start(program, arguments);
    if (!_process.waitForStarted(5000))
        return fail(error, u"znc did not start: " + _process.errorString());

    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A process that has exited will not listen any more, so this reports its output at once
        // instead of using up the timeout.
        if (_process.state() != QProcess::Running) {
            const QString output = QString::fromLocal8Bit(_process.readAll());
            stop();
            return fail(error, u"znc exited: " + output);
        }
        QTcpSocket socket;
        socket.connectToHost(host(), _port);
        if (socket.waitForConnected(200)) {
            // The accepted connection is the whole proof of readiness; it is dropped without a
            // login.
            socket.abort();
            return true;
        }
        // Paces the attempts, as a refused loopback connect returns at once, and lets QProcess
        // notice output or an exit without an event loop.
        _process.waitForReadyRead(100);
    }
    const QString output = QString::fromLocal8Bit(_process.readAll());
    stop();
    return fail(error, u"znc did not listen within the time: " + output);
}

void ZncBouncer::stop()
{
    // Asks the process to end and kills it after five seconds. The directory is removed
    // afterwards, so a running ZNC does not lose its files.
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
    _dir.reset();
}

bool ZncBouncer::_writeConfig(const TestNet &net, const QStringList &channels, QString *error)
{
    if (!QDir(_dir->path()).mkpath(QStringLiteral("configs")))
        return fail(error, QStringLiteral("cannot make the configs directory"));
    // Fills %6 in the last substitution, so a percent sign in a channel name is not taken for a
    // placeholder. Without channels it stays empty.
    QString chans;
    for (const QString &channel : channels)
        chans += u"    <Chan " + channel + u">\n    </Chan>\n";
    // Buffers survive a client's connect (AutoClear... = false), as a user keeps them who
    // wants the history on every device.
    const QString config = QStringLiteral("Version = 1.8.2\n"
                                          "ConnectDelay = 1\n"
                                          "ServerThrottle = 1\n"
                                          "<Listener parlo>\n"
                                          "  Host = 127.0.0.1\n"
                                          "  Port = %1\n"
                                          "  IPv4 = true\n"
                                          "  IPv6 = false\n"
                                          "  SSL = false\n"
                                          "</Listener>\n"
                                          "<User %2>\n"
                                          "  <Pass password>\n"
                                          "    Method = plain\n"
                                          "    Hash = %3\n"
                                          "  </Pass>\n"
                                          "  Nick = %2\n"
                                          "  AltNick = %2_\n"
                                          "  Ident = %2\n"
                                          "  RealName = %2\n"
                                          "  AutoClearChanBuffer = false\n"
                                          "  AutoClearQueryBuffer = false\n"
                                          "  ChanBufferSize = 500\n"
                                          "  <Network test>\n"
                                          "    Server = %4 %5\n"
                                          "%6"
                                          "  </Network>\n"
                                          "</User>\n")
                               .arg(_port)
                               .arg(_nick, userPassword, net.host)
                               .arg(net.plainPort)
                               .arg(chans);
    QFile file(_dir->filePath(QStringLiteral("configs/znc.conf")));
    // The file is flushed and closed when it goes out of scope on return, before start() launches
    // ZNC.
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return fail(error, u"cannot write " + file.fileName());
    return true;
}
