#pragma once
// Finding and driving the items of the real window in end-to-end tests and screenshots.

#include <QSize>
#include <QString>
#include <Qt>
#include <memory>

class ParloApp;
class QObject;
class QQuickItem;
class QQuickWindow;
class QWindow;
struct ProfileSeed;

// The whole application over the profile, its files in dir, in a window of that size (the
// narrow layout by default) that is shown and active (keys go to the active window, and no window
// manager makes it so); link previews reach loopback only; null when a step fails.
std::unique_ptr<ParloApp> startApp(const QString &dir, const ProfileSeed &profile,
                                   QSize size = QSize(800, 700));

// startApp over a profile that connects as nick to a plain loopback server, once connected
// and with channel joined (its member list in); null when a step fails.
std::unique_ptr<ParloApp> startJoinedApp(const QString &dir, const QString &serverId,
                                         const QString &host, quint16 port, const QString &nick,
                                         const QString &channel, QSize size = QSize(800, 700));

// The first visible item of that name below item. Repeater delegates and popup contents
// are visual children only, so the visual tree is walked; hidden items are skipped, so
// closed or pooled copies are never picked.
QQuickItem *findItem(QQuickItem *item, const QString &name);

// Clicks the centre of a visible item of the window, once it has a size; fails the test when
// the item is missing or its centre lies outside the window.
void clickItem(QQuickWindow *window, QQuickItem *item, Qt::MouseButton button = Qt::LeftButton);

// Clicks the narrow window's navigation tab of that label and waits until it is current.
void openTab(QQuickWindow *window, const QString &label);

// What a message list's last row says; empty while that row is not made.
QString lastRowContent(QQuickItem *list);

// A popup's own item (header, content and footer), where its entries live.
QQuickItem *popupItem(QObject *popup);
bool isOpened(QObject *popup);
bool isClosed(QObject *popup);

// The nick before "!" of a raw line's source.
QString sourceNick(const QString &line);

// QTest types strings into widgets only: one key per character into the window.
void typeText(QWindow *window, const QString &text);

// Saves the window as a picture once popups and transitions have settled; prints the file.
bool grabWindowTo(QQuickWindow *window, const QString &file);
