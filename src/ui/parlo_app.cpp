#include "ui/parlo_app.h"

#include "platform/debug_log.h"

#include <QFontDatabase>
#include <QQuickStyle>
#include <QQuickWindow>

namespace {
const QString iconFont = QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                                        "MaterialIcons-Regular.ttf");
} // namespace

void ParloApp::prepareToolkit()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (QFontDatabase::addApplicationFont(iconFont) < 0)
        DebugLog::write(u"The icon font is missing: " + iconFont);
}

ParloApp::ParloApp(AppState::Options options, QObject *parent)
    : QObject(parent)
    , _state(std::make_unique<AppState>(std::move(options)))
{
}

ParloApp::~ParloApp()
{
    // The frame reads the state: it goes first.
    _engine.reset();
    _state.reset();
}

QQuickWindow *ParloApp::load()
{
    _engine = std::make_unique<QQmlApplicationEngine>();
    // Where the static module "Parlo" keeps its qmldir.
    _engine->addImportPath(QStringLiteral("qrc:/"));
    _state->previews()->installInto(_engine.get());
    _engine->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(_state.get())}});
    _engine->load(QUrl(QStringLiteral("qrc:/Parlo/qml/Main.qml")));
    const QList<QObject *> roots = _engine->rootObjects();
    _window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    // What is not on screen yet is made after the first frame. The swap is told on the render
    // thread: the flag is set on this one.
    if (_window)
        connect(
            _window, &QQuickWindow::frameSwapped, this,
            [this] { _window->setProperty("firstFrameShown", true); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    return _window;
}

QCoro::Task<> ParloApp::shutdown()
{
    if (_window)
        _window->hide();
    co_await _state->shutdown();
}
