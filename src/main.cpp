// Parlo: starts the toolkit, makes the root once and shows its window.
#include "platform/unix_signal_watcher.h"
#include "ui/parlo_app.h"
#include "ui/single_instance.h"
#include "ui/window_geometry.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <qcoro/qcorotask.h>

Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {
const QString appId = QStringLiteral("io.github.parlo_irc.Parlo");
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parlo"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QGuiApplication::setDesktopFileName(appId);

    // Two clients on one profile would fight over the nick, the history and the settings.
    SingleInstance instance(appId, QDBusConnection::sessionBus());
    if (!instance.claim())
        return 0;

    // A logout (SIGHUP), SIGTERM and Ctrl+C in a terminal end the run as closing the window does.
    UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
    const QMetaObject::Connection quitOnSignal = QObject::connect(
        &signalWatcher, &UnixSignalWatcher::received, &app, &QGuiApplication::quit);

    ParloApp::prepareToolkit();
    ParloApp root(AppState::Options{});
    QQuickWindow *window = root.load();
    if (!window)
        return 1;

    const WindowGeometry geometry(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
        QStringLiteral("/window.ini"));
    const QRect available =
        window->screen() ? window->screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    const WindowGeometry::Saved saved = geometry.load();
    window->setGeometry(WindowGeometry::initial(saved.geometry, available));
    window->setProperty("sidebarWidth", saved.sidebarWidth);
    window->setProperty("memberPaneWidth", saved.memberPaneWidth);
    if (saved.maximized)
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
    // A second signal must not end the wait for the shutdown below.
    QObject::disconnect(quitOnSignal);
    geometry.save(window->geometry(), window->windowStates() & Qt::WindowMaximized);
    geometry.savePanes(window->property("sidebarWidth").toInt(),
                       window->property("memberPaneWidth").toInt());
    // Every connection says QUIT and the store writes what it was given before we go.
    QCoro::waitFor(root.shutdown());
    return code;
}
