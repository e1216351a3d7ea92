#pragma once
// ParloApp, the root: makes the application state once, loads the frame into a window and
// takes everything down in order at the end.

#include "ui/app_state.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <memory>

class QQuickWindow;

class ParloApp : public QObject
{
    Q_OBJECT

public:
    // The Material style and the icon font, before any window; once per process.
    static void prepareToolkit();

    explicit ParloApp(AppState::Options options, QObject *parent = nullptr);
    ~ParloApp() override;

    // Loads the frame; null (and the QML errors logged) when it could not be loaded.
    QQuickWindow *load();
    QQuickWindow *window() const { return _window; }
    AppState *state() const { return _state.get(); }

    // Closes every connection with its QUIT, then the stores; the window goes first.
    QCoro::Task<> shutdown();

private:
    std::unique_ptr<AppState> _state;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
};
