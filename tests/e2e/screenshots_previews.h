#pragma once
// Screenshots of link previews in a conversation, and of the full-screen image view.

#include <QString>

class AppState;
class FastServer;
class HttpTestServer;
class QQuickWindow;

// A query from "dan" with one preview of each kind, served by `http`, at its top and its
// end, then a picture full-screen; as <name>-<theme>.png in outDir.
bool renderLinkPreviews(QQuickWindow *window, AppState &state, FastServer &server,
                        HttpTestServer &http, const QString &outDir, const QString &theme);
