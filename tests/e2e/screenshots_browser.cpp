/*
 * Drives the channel browser through its states and takes a picture of each, playing the server's
 * side of the LIST exchange by hand. The order matters: the loading picture needs a list that has
 * begun but not ended, the search and dialogs need the finished list, and the disconnect comes
 * last because it ends the connection the others rely on. A failed wait returns false at once,
 * while a failed picture only clears ok and lets the rest go on.
 */
#include "screenshots_browser.h"
#include "window_items.h"

#include "fast_server.h"
#include "providers/irc_provider.h"
#include "ui/app_state.h"
#include "ui/channel_browser_view_model.h"

#include <QQuickWindow>
#include <QTest>

namespace {

// Numeric 322 carries the channel, its user count and its topic. The search text "dev" occurs in
// the names #devops and #gamedev and in the topics of #parlo, #python and, capitalised, #qt;
// #music has an empty topic.
const QStringList listLines{
    ":irc.local 322 alice #devops 214 :Deploys, pipelines and on-call talk",
    ":irc.local 322 alice #linux 1893 :Linux help: ask, don't ask to ask. Pastes go to the "
    "pastebin, never into the channel. Be patient, be kind, read the FAQ first please",
    ":irc.local 322 alice #parlo 3 :Parlo development and support",
    ":irc.local 322 alice #python 1204 :Python help and discussion | Web development in #web",
    ":irc.local 322 alice #rust 877 :The Rust language",
    ":irc.local 322 alice #gamedev 156 :Making games: engines, art, sound",
    ":irc.local 322 alice #music 64 :",
    ":irc.local 322 alice #books 41 :What are you reading?",
    ":irc.local 322 alice #chat 12 :General chat",
    ":irc.local 322 alice #qt 402 :Qt and QML, Devices and desktops",
};

} // namespace

bool renderChannelBrowser(QQuickWindow *window, AppState &state, FastServer &server,
                          const QString &outDir, const QString &theme)
{
    const QString id = QStringLiteral("Local");
    const auto file = [&](const char *name) -> QString {
        return outDir + u'/' + name + u'-' + theme + u".png";
    };
    QVariant opened;
    QMetaObject::invokeMethod(window, "openChannelBrowser", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QString()));
    QObject *screen = opened.value<QObject *>();
    auto *browser = screen ? screen->findChild<ChannelBrowserViewModel *>() : nullptr;
    QObject *search =
        screen ? screen->findChild<QObject *>(QStringLiteral("searchField")) : nullptr;
    QObject *filter =
        screen ? screen->findChild<QObject *>(QStringLiteral("filterDialog")) : nullptr;
    QObject *info = screen ? screen->findChild<QObject *>(QStringLiteral("infoDialog")) : nullptr;
    if (!browser || !search || !filter || !info) {
        std::fprintf(stderr, "no channel browser\n");
        return false;
    }
    if (!QTest::qWaitFor([&] { return browser->serverId() == id; }, 5000))
        return false;

    // Forgets earlier traffic, so that the LIST awaited below can only come from this refresh.
    server.clearReceived();
    browser->refresh();
    if (!QTest::qWaitFor([&] { return server.received().contains(u"LIST"); }, 5000))
        return false;
    // 321 opens the list. The closing 323 is held back until the loading picture is taken, which
    // keeps the browser in that state.
    server.sendLine(QStringLiteral(":irc.local 321 alice Channel :Users  Name"));
    if (!QTest::qWaitFor([&] { return browser->listCase() == u"loading"; }, 5000))
        return false;
    bool ok = grabWindowTo(window, file("browser-loading"));

    for (const QString &line : listLines)
        server.sendLine(line);
    server.sendLine(QStringLiteral(":irc.local 323 alice :End of /LIST"));
    if (!QTest::qWaitFor([&] { return !browser->listInProgress() && browser->hasRows(); }, 5000))
        return false;
    // The picture is taken before ok is looked at, so one failure does not skip the later ones.
    ok = grabWindowTo(window, file("browser")) && ok;
    search->setProperty("text", QStringLiteral("dev"));
    ok = grabWindowTo(window, file("browser-search")) && ok;

    QMetaObject::invokeMethod(info, "open");
    info->setProperty("channel", browser->channelAt(0));
    ok = grabWindowTo(window, file("browser-info-dialog")) && ok;
    QMetaObject::invokeMethod(info, "close");
    // Gives the closing dialog time to leave the window before the next picture.
    QTest::qWait(250);

    search->setProperty("text", QStringLiteral("nothing like this"));
    ok = grabWindowTo(window, file("browser-no-matches")) && ok;
    // Clears the search so that the filter dialog is not shown over an empty result.
    search->setProperty("text", QString());

    QMetaObject::invokeMethod(filter, "openWith", Q_ARG(QVariant, QStringLiteral("name")),
                              Q_ARG(QVariant, true), Q_ARG(QVariant, 25));
    ok = grabWindowTo(window, file("browser-filter-dialog")) && ok;
    QMetaObject::invokeMethod(filter, "close");
    QTest::qWait(250);

    state.irc()->disconnect(id);
    if (!QTest::qWaitFor([&] { return browser->listCase() == u"noServer"; }, 5000))
        return false;
    ok = grabWindowTo(window, file("browser-no-server")) && ok;
    QMetaObject::invokeMethod(screen, "back");
    return ok;
}
