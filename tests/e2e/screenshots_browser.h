#pragma once
// Screenshots of the channel browser.

#include <QString>

class AppState;
class FastServer;
class QQuickWindow;

// The browser loading, populated with a search highlight, with no matches, its filter and
// information dialogs, and with no server connected, as <name>-<theme>.png in outDir. The
// server "Local" must be connected to server; it is disconnected at the end.
bool renderChannelBrowser(QQuickWindow *window, AppState &state, FastServer &server,
                          const QString &outDir, const QString &theme);
