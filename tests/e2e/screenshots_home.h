#pragma once
// Screenshots of the Chats and Servers tabs' pages and sheets.

#include <QString>

class QQuickWindow;

// The search page, the join sheet, a server's details and both server sheets with Advanced
// Options open, as <name>-<theme>.png in outDir; serverId names a configured server.
bool renderHome(QQuickWindow *window, const QString &serverId, const QString &outDir,
                const QString &theme);
