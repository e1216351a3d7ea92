// Parlo: starts the toolkit, makes the application state once and shows the frame.
#include "platform/debug_log.h"
#include "ui/app_state.h"
#include "ui/single_instance.h"
#include "ui/window_geometry.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <qcoro/qcorotask.h>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {
const QString appId = QStringLiteral("io.github.parlo_irc.Parlo");
const QString iconFont = QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                                        "MaterialIcons-Regular.ttf");
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parlo"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QGuiApplication::setDesktopFileName(appId);

    SingleInstance instance(appId, QDBusConnection::sessionBus());
    if (!instance.claim())
        return 0;

    if (QFontDatabase::addApplicationFont(iconFont) < 0)
        DebugLog::write(u"Icon font missing: " + iconFont);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    AppState state(AppState::Options{});
    QQmlApplicationEngine engine;
    // Where the static module "Parlo" keeps its qmldir.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&state)}});
    engine.load(QUrl(QStringLiteral("qrc:/Parlo/qml/Main.qml")));
    auto *window = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;

    const WindowGeometry geometry(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
        QStringLiteral("/window.ini"));
    const QRect available =
        window->screen() ? window->screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    window->setGeometry(WindowGeometry::initial(geometry.load(), available));
    if (geometry.maximized())
        window->showMaximized();
    else
        window->show();

    QObject::connect(&instance, &SingleInstance::activated, window, [window] {
        if (window->windowStates() & Qt::WindowMinimized)
            window->showNormal();
        window->show();
        window->raise();
        window->requestActivate();
    });

    const int code = QGuiApplication::exec();
    geometry.save(window->geometry(), window->windowStates() & Qt::WindowMaximized);
    // Every connection says QUIT and the store writes what it was given before we go.
    QCoro::waitFor(state.shutdown());
    return code;
}
