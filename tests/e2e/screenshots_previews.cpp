/*
 * Fills a private conversation with links and takes pictures of the previews at the end, at the
 * top and at the video cards, then of one picture full-screen. The incoming lines go through the
 * IRC server and the user's own through the provider, and the chat is opened only once the
 * incoming ones have been stored. The previews have no signal that is waited for here, so fixed
 * pauses let fetches and scrolling settle before each picture.
 */
#include "screenshots_previews.h"

#include "fast_server.h"
#include "http_test_server.h"
#include "providers/irc_provider.h"
#include "ui/app_state.h"
#include "window_items.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>

bool renderLinkPreviews(QQuickWindow *window, AppState &state, FastServer &server,
                        HttpTestServer &http, const QString &outDir, const QString &theme)
{
    const QString id = QStringLiteral("Local");
    const QString peer = QStringLiteral("dan");
    // Builds an address on the local HTTP server from a path, so the port it listens on need not
    // be known here.
    const auto link = [&](const char *path) {
        return http.url(QString::fromLatin1(path)).toString();
    };
    const QStringList incoming{
        "Here is the new layout " + link("/photo.png"),
        "Release notes: " + link("/article"),
        QStringLiteral("The talk is up: https://www.youtube.com/watch?v=dQw4w9WgXcQ"),
        QStringLiteral("and the long version https://vimeo.com/76979871"),
        "This one is gone " + link("/missing.png"),
    };
    for (const QString &text : incoming)
        server.sendLine(":dan!d@example.org PRIVMSG alice :" + text);
    // Five is the number of incoming lines. Waiting for them before sending keeps the user's own
    // line last in the conversation.
    if (!QTest::qWaitFor([&] { return state.irc()->getMessages(id, peer).size() >= 5; }, 5000)) {
        std::fprintf(stderr, "the query with dan holds %d lines\n",
                     int(state.irc()->getMessages(id, peer).size()));
        return false;
    }
    state.irc()->sendMessage(id, peer,
                             "Both of mine: " + link("/cover.png") + " and " + link("/title-only"));
    QVariant opened;
    QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, peer), Q_ARG(QVariant, false));
    auto *screen = opened.value<QQuickItem *>();
    if (!screen) {
        std::fprintf(stderr, "no chat screen for dan\n");
        return false;
    }
    // Every fetch is local; what cannot load (the thumbnail, the missing picture) fails fast.
    QTest::qWait(1500);
    const auto file = [&](const char *name) -> QString {
        return outDir + u'/' + name + u'-' + theme + u".png";
    };
    QMetaObject::invokeMethod(screen, "_scrollToBottom");
    QTest::qWait(500);
    bool ok = grabWindowTo(window, file("chat-previews-end"));
    // A missing list only skips the scrolling; the picture is taken anyway, of wherever the view
    // stands.
    if (QObject *list = screen->findChild<QObject *>(QStringLiteral("messageList"))) {
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTest::qWait(800);
    }
    ok = grabWindowTo(window, file("chat-previews")) && ok;
    if (QObject *list = screen->findChild<QObject *>(QStringLiteral("messageList"))) {
        // The two video cards: YouTube's (its thumbnail cannot be fetched here) and Vimeo's.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2), Q_ARG(int, 0));
        QTest::qWait(800);
    }
    ok = grabWindowTo(window, file("chat-previews-video")) && ok;

    QObject *viewer = screen->findChild<QObject *>(QStringLiteral("imageViewer"));
    // Without the viewer the function fails, but the preview pictures taken so far remain in
    // outDir.
    if (!viewer) {
        std::fprintf(stderr, "no image viewer\n");
        return false;
    }
    QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, link("/photo.png")));
    QTest::qWait(800);
    ok = grabWindowTo(window, file("chat-image-viewer")) && ok;
    QMetaObject::invokeMethod(viewer, "close");
    QTest::qWait(300);
    return ok;
}
