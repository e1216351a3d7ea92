// Qt Quick Test runner for the screens: each test file gets a fresh application state over
// a temporary profile, as "testApp", and a network switch as "testNetwork".
#include "services/reachability_feed.h"
#include "ui/app_state.h"

#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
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

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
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
        _state = std::make_unique<AppState>(std::move(options));
        engine->rootContext()->setContextProperty(QStringLiteral("testApp"), _state.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testNetwork"), switcher);
    }

    void cleanupTestCase()
    {
        _state.reset();
        _dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<AppState> _state;
};

QUICK_TEST_MAIN_WITH_SETUP(parlo_qml, Setup)
#include "tst_qml.moc"
