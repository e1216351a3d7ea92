// Qt Quick Test runner for the screens: each test file gets a fresh application state over
// a temporary profile, as "testApp", a network switch as "testNetwork", and member lists
// to fill from names as "testMembers", a loopback server as "testIrc", a loopback web
// server with pages and pictures as "testHttp", the URLs handed to the browser as
// "testBrowser", and client certificate files as "testCertificates".
#include "browser_recorder.h"
#include "http_test_server.h"
#include "models/channel.h"
#include "services/reachability_feed.h"
#include "test_certificates.h"
#include "test_irc.h"
#include "ui/app_state.h"
#include "ui/member_list_model.h"

#include <QFile>
#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

// Reachability as the test sets it; a change is announced only when asked, so a test can
// also model a network that came back unnoticed until "Retry".
class TestNetwork : public ReachabilityFeed
{
    Q_OBJECT
    Q_PROPERTY(bool online MEMBER _online)

public:
    using ReachabilityFeed::ReachabilityFeed;
    QList<ConnectionKind> currentKinds() override
    {
        return {_online ? ConnectionKind::ethernet : ConnectionKind::none};
    }
    Q_INVOKABLE void announce() { Q_EMIT kindsChanged(currentKinds()); }

private:
    bool _online = true;
};

// Member lists from names such as "@alice", "@+bob!b@example.org", "~carol away" or
// "dave account=d": rank prefixes first, then the nick, an optional "!user@host", then
// " account=…" for a member logged in and " away" for an away member.
class TestMembers : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE MemberListModel *make(const QStringList &prefixedNicks, const QString &ownNick)
    {
        Channel channel(QStringLiteral("#test"), QStringLiteral("test"));
        for (QString name : prefixedNicks) {
            const bool away = name.endsWith(QLatin1StringView(" away"));
            if (away)
                name.chop(5);
            std::optional<QString> account;
            if (const qsizetype at = name.indexOf(QLatin1StringView(" account=")); at >= 0) {
                account = name.mid(at + 9);
                name.truncate(at);
            }
            UserModes modes;
            static const QString prefixes = QStringLiteral("~&@%+");
            static const UserMode modeOf[] = {UserMode::owner, UserMode::admin, UserMode::op,
                                              UserMode::halfOp, UserMode::voice};
            while (!name.isEmpty() && prefixes.contains(name.front())) {
                modes = modes.with(modeOf[prefixes.indexOf(name.front())]);
                name.remove(0, 1);
            }
            std::optional<QString> user;
            std::optional<QString> host;
            if (const qsizetype bang = name.indexOf(u'!'); bang >= 0) {
                const QString mask = name.mid(bang + 1);
                name.truncate(bang);
                const qsizetype at = mask.indexOf(u'@');
                user = at >= 0 ? mask.left(at) : mask;
                if (at >= 0)
                    host = mask.mid(at + 1);
            }
            channel.addUser(IrcUser(name, user, host, modes, away).withAccount(account));
        }
        // Parented, so that the engine's collector leaves it to us.
        auto *model = new MemberListModel(this);
        model->setMembers(channel.users(), ownNick);
        return model;
    }
};

// Client certificate files: "valid" (certificate and its key in one file) and "mismatch"
// (another certificate's key); each call makes fresh ones.
class TestCertificateFiles : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE QString make(const QString &kind)
    {
        if (!_dir.isValid())
            return {};
        const QString a = QStringLiteral("a%1").arg(++_made);
        const QString b = QStringLiteral("b%1").arg(_made);
        if (!TestCertificates::makeClient(_dir.path(), a) ||
            !TestCertificates::makeClient(_dir.path(), b))
            return {};
        const QString path = _dir.filePath(kind + QString::number(_made) + u".pem");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(_read(a + u".pem"));
        out.write(_read((kind == u"valid" ? a : b) + u".key"));
        return path;
    }
    // The certificate's SHA-256 in lowercase hex.
    Q_INVOKABLE QString fingerprint(const QString &path)
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(
            QSslCertificate(in.readAll()).digest(QCryptographicHash::Sha256).toHex());
    }

private:
    QByteArray _read(const QString &name) const
    {
        QFile in(_dir.filePath(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    QTemporaryDir _dir;
    int _made = 0;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Made once the application exists: its socket needs the event loop.
        _http = std::make_unique<HttpTestServer>();
        _http->serveSamplePreviews();
        _browser = std::make_unique<BrowserRecorder>();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                           "MaterialIcons-Regular.ttf"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        _state.reset();
        _dir = std::make_unique<QTemporaryDir>();
        auto network = std::make_unique<TestNetwork>();
        TestNetwork *switcher = network.get();
        AppState::Options options;
        options.preferencesFile = _dir->filePath(QStringLiteral("preferences.json"));
        options.databaseFile = _dir->filePath(QStringLiteral("messages.db"));
        options.reachability = std::move(network);
        options.previews.cacheDirectory = _dir->filePath(QStringLiteral("cache"));
        options.previews.fetch.allowLoopback = true;
        options.previews.fetch.lookupForTesting = HttpTestServer::lookupLocalhostOnly;
        _state = std::make_unique<AppState>(std::move(options));
        _state->previews()->installInto(engine);
        _browser->clear();
        engine->rootContext()->setContextProperty(QStringLiteral("testApp"), _state.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testNetwork"), switcher);
        engine->rootContext()->setContextProperty(QStringLiteral("testMembers"), &_members);
        _irc.setState(_state.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testIrc"), &_irc);
        engine->rootContext()->setContextProperty(QStringLiteral("testHttp"), _http.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testBrowser"), _browser.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testCertificates"),
                                                  &_certificates);
    }

    void cleanupTestCase()
    {
        _browser.reset();
        _http.reset();
        _irc.setState(nullptr);
        _state.reset();
        _dir.reset();
    }

private:
    TestMembers _members;
    TestCertificateFiles _certificates;
    TestIrc _irc;
    std::unique_ptr<HttpTestServer> _http;
    std::unique_ptr<BrowserRecorder> _browser;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<AppState> _state;
};

QUICK_TEST_MAIN_WITH_SETUP(parlo_qml, Setup)
#include "tst_qml.moc"
