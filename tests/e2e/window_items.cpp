/*
 * Starts the application for the window tests, searches its Qt Quick items and drives it with
 * synthetic mouse and key events. startJoinedApp builds on startApp, then waits for the connection
 * and the channel; both hand the root to the caller, or null on failure. openTab locates its
 * target and leaves the press to clickItem. A failed check in those two returns from the helper
 * alone, so the calling test runs on.
 */
#include "window_items.h"

#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "ui/parlo_app.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>

// Depth first, an item before its children. A hidden item ends the search of its whole subtree, so
// null means absent or not shown.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QString lastRowContent(QQuickItem *list)
{
    QQuickItem *last = nullptr;
    // A count of 3 asks for index 2. An empty list asks for -1 and gets no item, as does a row the
    // view has not created, so the result is an empty string.
    if (list)
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last),
                                  Q_ARG(int, list->property("count").toInt() - 1));
    return last ? last->property("content").toString() : QString();
}

QQuickItem *popupItem(QObject *popup)
{
    // A popup is no item itself; the parent of its content is one, where findItem can start.
    auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

bool isOpened(QObject *popup)
{
    return popup && popup->property("opened").toBool();
}

bool isClosed(QObject *popup)
{
    // Not the opposite of isOpened: during the enter and exit transitions both are false, as they
    // are for null.
    return popup && !popup->property("visible").toBool();
}

QString sourceNick(const QString &tagged)
{
    // Past the tags, where the client asked for them.
    const QString line =
        tagged.startsWith(u'@') ? tagged.mid(tagged.indexOf(u' ') + 1).trimmed() : tagged;
    if (!line.startsWith(u':'))
        return {};
    const qsizetype end = line.indexOf(u'!');
    // ":ann!u@h" has its mark at 4 and gives "ann". No mark (-1) or an empty nick (1) gives an
    // empty string.
    return end > 1 ? line.mid(1, end - 1) : QString();
}

void typeText(QWindow *window, const QString &text)
{
    // The keys go to whatever has focus, so focus the field first; the text must be Latin-1.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

bool grabWindowTo(QQuickWindow *window, const QString &file)
{
    // Past the theme transition and a popup's enter animation.
    QTest::qWait(450);
    if (!window->grabWindow().save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

void clickItem(QQuickWindow *window, QQuickItem *item, Qt::MouseButton button)
{
    QVERIFY(item);
    // A newly created item may not be laid out yet, and its centre would be wrong.
    QTRY_VERIFY_WITH_TIMEOUT(item->isVisible() && item->width() > 0 && item->height() > 0, 5000);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QVERIFY2(QRectF(QPointF(0, 0), window->size()).contains(centre),
             qPrintable(item->objectName() + u" is outside the window"));
    QTest::mouseClick(window, button, {}, centre.toPoint());
}

std::unique_ptr<ParloApp> startApp(const QString &dir, const ProfileSeed &profile, QSize size)
{
    const QString prefs = QDir(dir).filePath(QStringLiteral("preferences.json"));
    // The profile must be on disk before the root is built with its path.
    if (!profile.write(prefs))
        return nullptr;
    AppState::Options options;
    options.preferencesFile = prefs;
    options.databaseFile = QDir(dir).filePath(QStringLiteral("messages.db"));
    // Link previews may fetch from the tests' own loopback servers and look up no other name,
    // so nothing a test posts makes the window reach past the machine.
    options.previews.cacheDirectory = QDir(dir).filePath(QStringLiteral("cache"));
    options.previews.fetch.allowLoopback = true;
    options.previews.fetch.lookupForTesting = [](const QString &name) {
        return name == u"localhost" ? QList<QHostAddress>{QHostAddress::LocalHost}
                                    : QList<QHostAddress>{};
    };
    auto root = std::make_unique<ParloApp>(std::move(options));
    QQuickWindow *window = root->load();
    if (!window)
        return nullptr;
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    // Exposed is not enough: key and focus checks need the active window.
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    return root;
}

std::unique_ptr<ParloApp> startJoinedApp(const QString &dir, const QString &serverId,
                                         const QString &host, quint16 port, const QString &nick,
                                         const QString &channel, QSize size)
{
    constexpr int netTimeout = 10000;
    auto root = startApp(dir, ProfileSeed::connectingTo(serverId, host, port, nick), size);
    if (!root)
        return nullptr;
    IrcProvider *irc = root->state()->irc();
    if (!QTest::qWaitFor([&] { return irc->isConnected(serverId); }, netTimeout)) {
        std::fprintf(stderr, "not connected to %s:%d\n", qPrintable(host), int(port));
        return nullptr;
    }
    irc->client(serverId)->joinChannel(channel);
    // Exactly one user, this one: a channel that already has members times out here.
    if (!QTest::qWaitFor([&] { return irc->getChannelUsers(serverId, channel).size() == 1; },
                         netTimeout)) {
        std::fprintf(stderr, "%s not joined\n", qPrintable(channel));
        return nullptr;
    }
    return root;
}

void openTab(QQuickWindow *window, const QString &label)
{
    QQuickItem *bar = findItem(window->contentItem(), QStringLiteral("navigationBar"));
    QVERIFY(bar);
    QQuickItem *destination = nullptr;
    // Unlike findItem this also enters hidden items; the first match stops it. The lambda receives
    // itself as an argument in order to recurse.
    const auto find = [&](auto &&self, QQuickItem *item) -> void {
        if (destination)
            return;
        if (item->property("modelData").toMap().value("label").toString() == label) {
            destination = item;
            return;
        }
        for (QQuickItem *child : item->childItems())
            self(self, child);
    };
    find(find, bar);
    QVERIFY2(destination, qPrintable(u"no tab " + label));
    clickItem(window, destination);
    QTRY_VERIFY_WITH_TIMEOUT(destination->property("current").toBool(), 5000);
}
