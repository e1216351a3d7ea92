// Renders every screen and dialog of the application in light and dark from a seeded
// profile, as PNG files, for review. Run under a display with OpenGL (scripts/screenshots).
#include "fast_server.h"
#include "http_test_server.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "providers/settings_provider.h"
#include "screenshots_browser.h"
#include "screenshots_home.h"
#include "screenshots_previews.h"
#include "services/message_database.h"
#include "services/reachability_feed.h"
#include "ui/chat_message_model.h"
#include "ui/chat_view_model.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

// Static QML plugins are linked in only when something refers to them. This import makes that
// reference and registers the plugin at startup, so the application's QML module can be found in
// this executable.
Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

// The network as the screenshot wants it: up, or down for the offline banner.
class FixedReachability : public ReachabilityFeed
{
public:
    // The answer is fixed for the object's life, because nothing writes _online after this
    // constructor. Each run of render() therefore builds its own feed.
    explicit FixedReachability(bool online)
        : _online(online)
    {
    }
    // Gives a list of exactly one kind. Being offline is told by the kind none, not by an empty
    // list.
    QList<ConnectionKind> currentKinds() override
    {
        return {_online ? ConnectionKind::ethernet : ConnectionKind::none};
    }

private:
    bool _online;
};

// One picture of the home screen: which tab to show, which popup to open over it and where the
// settings list should stand. The loop in render() reads these in order.
struct Shot
{
    // Stem of the file name. With the theme added, "settings" becomes "settings-dark.png", so
    // names must be unique within a run or one picture overwrites another.
    QString name;
    // Goes into the home screen's currentIndex: 0 for chats, 1 for servers, 2 for settings.
    int tab;
    QString dialog; // objectName of a popup to open, or empty
    // Has a default so that most entries can leave it out and get the list at its top.
    bool scrolledToEnd = false;
};

// A day of talk in #chat: members of every rank, yesterday's lines, a highlight, an action,
// joins and parts, and an error.
QStringList chatLines()
{
    // Offsets are in milliseconds and negative for the past, so -27 * hour is a little over a day
    // ago whenever the program runs.
    const qint64 hour = 3'600'000;
    // Makes the server-time tag, with the space that must stand between a tag and the rest of an
    // IRC line. Lines sent without it carry no time of their own.
    const auto at = [](qint64 offset) -> QString {
        return "@time=" + FastServer::isoNow(offset) + ' ';
    };
    // The order matters: alice joins first, then come topic and names, and only then events about
    // those members. The name prefixes ~ & @ % + give one member of each rank. The ACTION literal
    // is split after \x01 because a hex escape takes in as many hex digits as follow, and the A
    // and C of ACTION are hex digits.
    return {
        ":alice!a@h JOIN #chat",
        at(-27 * hour) +
            ":irc.local 332 alice #chat :Parlo development · releases on Fridays · be kind",
        ":irc.local 333 alice #chat bob!b@example.org 1764950400",
        ":irc.local 353 alice = #chat :~founder &admin @alice @bob %helper +voiced carol dave erin "
        "frank grace heidi ivan judy mallory niaj olivia peggy rupert sybil trent victor walter",
        ":irc.local 366 alice #chat :End of /NAMES list.",
        ":bob!b@example.org ACCOUNT bob",
        ":carol!c@h ACCOUNT carol",
        ":admin!ad@h ACCOUNT netadmin",
        ":heidi!hd@h AWAY :at lunch",
        at(-26 * hour) + ":bob!b@example.org PRIVMSG #chat :Morning! Anyone tried the new build?",
        at(-26 * hour + 60'000) +
            ":bob!b@example.org PRIVMSG #chat :It starts in under half a second here.",
        at(-25 * hour) + ":carol!c@h PRIVMSG #chat :Yes \U0001F389 looks great",
        at(-2 * hour) + ":dave!d@h JOIN #chat",
        at(-2 * hour + 1000) + ":erin!e@h PART #chat :see you tomorrow",
        at(-2 * hour + 60'000) + ":bob!b@example.org MODE #chat +v dave",
        at(-2 * hour + 120'000) +
            ":bob!b@example.org TOPIC #chat :Parlo development · 1.2 testing this week",
        at(-90 * 60'000) + ":carol!c@h PRIVMSG #chat :alice, can you review the deploy script?",
        at(-89 * 60'000) +
            ":bob!b@example.org PRIVMSG #chat :\x01"
            "ACTION is brewing coffee\x01",
        at(-88 * 60'000) + ":grace!g@h PRIVMSG #chat :<b>not bold</b> stays as typed",
        at(-60 * 60'000) + ":frank!f@h QUIT :Ping timeout",
    };
}

// Settings common to all runs. The theme is left out here, and render() sets it on its own copy.
ProfileSeed seed()
{
    AppSettings::Fields fields;
    // carol's line about the deploy script in chatLines() holds the first of these words, and also
    // the user's nickname.
    fields.highlightWords = {QStringLiteral("deploy"), QStringLiteral("parlo"),
                             QStringLiteral(" release ")};
    fields.defaultNickname = QStringLiteral("alice");
    fields.defaultRealname = QStringLiteral("Alice Liddell");
    ProfileSeed profile;
    profile.settings = AppSettings(fields);
    return profile;
}

// The desktop window: the sidebar, #chat with its topic bar and member pane, in both message
// styles, and the settings page in the middle.
template<typename FileOf>
bool renderWide(QQuickWindow *window, AppState &state, FastServer &server, const QString &id,
                const QString &channel, const FileOf &file)
{
    // Wide enough for the desktop layout; the other pictures are taken at 800 by 700.
    window->resize(1280, 800);
    QVariant opened;
    // Functions written in QML take and return QVariant, so each argument is wrapped and the new
    // screen comes back as a variant. The last argument is true for channels here, while the
    // openChat calls for queries pass false.
    QMetaObject::invokeMethod(window, "switchTo", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, channel), Q_ARG(QVariant, true));
    // Stays null when the call fails or returns no object, which is the one case where this
    // function gives up early.
    QObject *screen = opened.value<QObject *>();
    if (!screen) {
        std::fprintf(stderr, "no wide chat screen\n");
        return false;
    }
    QMetaObject::invokeMethod(screen, "_scrollToBottom");
    // Two people typing (the server carries client tags from here on).
    server.sendLine(QStringLiteral(":irc.local CAP alice ACK :message-tags"));
    // A netsplit, one line for all who went.
    server.sendLine(QStringLiteral("BATCH +ns1 netsplit irc.local hub.example.org"));
    for (const char *who : {"heidi!h@h", "ivan!i@h", "judy!j@h"})
        server.sendLine(u"@batch=ns1 :" + QString::fromLatin1(who) +
                        u" QUIT :irc.local hub.example.org");
    server.sendLine(QStringLiteral("BATCH -ns1"));
    // A question and its answer, quoted; the user about to answer too.
    server.sendLine(QStringLiteral(
        "@msgid=w1 :grace!g@h PRIVMSG #chat :Is the 1.2 build signed with the new key?"));
    server.sendLine(QStringLiteral(
        "@msgid=w2;+draft/reply=w1 :bob!b@example.org PRIVMSG #chat :Yes, since this morning"));
    // Reactions to the question: two of one emoji, and the user's own.
    server.sendLine(
        QStringLiteral("@+draft/reply=w1;+draft/react=\U0001F44D :bob!b@example.org TAGMSG #chat"));
    server.sendLine(
        QStringLiteral("@+draft/reply=w1;+draft/react=\U0001F44D :dave!d@h TAGMSG #chat"));
    server.sendLine(
        QStringLiteral("@+draft/reply=w1;+draft/react=\U0001F389 :alice!a@h TAGMSG #chat"));
    server.sendLine(QStringLiteral("@+typing=active :bob!b@example.org TAGMSG #chat"));
    server.sendLine(QStringLiteral("@+typing=active :dave!d@h TAGMSG #chat"));
    // dave's notice is sent second, so once his name shows, bob's has been received too. As with
    // most waits here, running out of time only prints a message: the picture is still taken and
    // the result is unchanged.
    QObject *typing = screen->findChild<QObject *>(QStringLiteral("typingIndicator"));
    if (!typing ||
        !QTest::qWaitFor([&] { return typing->property("text").toString().contains(u"dave"); },
                         5000))
        std::fprintf(stderr, "nobody shows as typing\n");
    // Looked up by type alone, since no object name is given.
    const ChatViewModel *chat = screen->findChild<ChatViewModel *>();
    if (const ChatMessageModel *model = chat ? chat->messages() : nullptr) {
        // Searches from the newest row back and gives -1 when the answer is not there. It is
        // called afresh each time instead of keeping a row number, because rows move while lines
        // are still arriving.
        const auto answerRow = [model] {
            for (int row = model->rowCount() - 1; row >= 0; --row) {
                if (model->data(model->index(row, 0), ChatMessageModel::ContentRole) ==
                    "Yes, since this morning")
                    return row;
            }
            return -1;
        };
        if (!QTest::qWaitFor([&] { return answerRow() >= 0; }, 5000))
            std::fprintf(stderr, "no answer to quote\n");
        // Relies on the question standing directly above its answer. With no answer yet the row
        // comes to -2, and with the answer at row 0 to -1; both give an empty list instead of an
        // invalid index.
        const auto reactions = [&] {
            const int question = answerRow() - 1;
            return question >= 0
                ? model->data(model->index(question, 0), ChatMessageModel::ReactionsRole).toList()
                : QVariantList();
        };
        // Three reactions were sent but two entries are expected, as they are grouped by emoji:
        // the thumb from bob and dave is one, the user's own is the other.
        if (!QTest::qWaitFor([&] { return reactions().size() == 2; }, 5000))
            std::fprintf(stderr, "no reactions to the question\n");
        // Falls back to the first row if the answer never came, so the index below is not
        // negative.
        const int last = std::max(0, answerRow());
        // Despite its name, this holds bob's answer, the message the user is about to reply to.
        // The keys are the ones replyTo is given for a message.
        QVariantMap question;
        question["messageId"] = model->data(model->index(last, 0), ChatMessageModel::MessageIdRole);
        question["sender"] = model->data(model->index(last, 0), ChatMessageModel::SenderRole);
        question["content"] = model->data(model->index(last, 0), ChatMessageModel::ContentRole);
        QMetaObject::invokeMethod(screen, "replyTo", Q_ARG(QVariant, question));
    }
    bool ok = grabWindowTo(window, file("wide-chat"));
    // The style is changed through the settings, as a user would change it. Waiting for the
    // coroutine makes sure the change is done before the picture, and the bubbles are put back
    // afterwards because later pictures expect them.
    QCoro::waitFor(state.settingsProvider()->setMessageStyle(MessageStyle::lines));
    // The grab stands before "&& ok" on purpose. The other way round, one failed picture would
    // short-circuit every later one.
    ok = grabWindowTo(window, file("wide-chat-lines")) && ok;
    QCoro::waitFor(state.settingsProvider()->setMessageStyle(MessageStyle::bubbles));
    QMetaObject::invokeMethod(window, "openSettings");
    ok = grabWindowTo(window, file("wide-settings")) && ok;
    // The keyboard's ring, a few stops into the settings page.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    ok = grabWindowTo(window, file("wide-keyboard-focus")) && ok;
    // A click on the sidebar's title puts the pointer back in charge: no ring in later pictures.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(40, 28));
    // Back to the size render() started with, since the link preview and channel browser pictures
    // use the same window afterwards.
    window->resize(800, 700);
    return ok;
}

// The chat screen on #chat, then its sheets and panels one by one.
bool renderChat(QQuickWindow *window, AppState &state, FastServer &server, const QString &outDir,
                const QString &theme)
{
    // Must equal the name render() gives the server, because conversations are looked up by it.
    const QString id = QStringLiteral("Local");
    const QString channel = QStringLiteral("#chat");
    // The script sends more lines than this, but not every one of them becomes a message, so the
    // count is a lower bound. Later waits build on it: 12, then 15 with the error and two own
    // lines, 17 with dave's two and 20 with bob's three.
    if (!QTest::qWaitFor([&] { return state.irc()->getMessages(id, channel).size() >= 12; },
                         5000)) {
        std::fprintf(stderr, "#chat holds %d lines\n",
                     int(state.irc()->getMessages(id, channel).size()));
        return false;
    }
    // An error about the channel itself, so it is shown among the lines of #chat.
    server.sendLine(QStringLiteral(":irc.local 401 alice #chat :Cannot send to nick/channel"));
    state.irc()->sendMessage(id, channel, QStringLiteral("Sure, on it \U0001F44D"));
    state.irc()->sendMessage(id, channel, QStringLiteral("Pushing the fix in ten minutes."));
    if (!QTest::qWaitFor([&] { return state.irc()->getMessages(id, channel).size() >= 15; },
                         5000)) {
        std::fprintf(stderr, "#chat holds %d lines\n",
                     int(state.irc()->getMessages(id, channel).size()));
        return false;
    }
    // Two lines while the channel is not on screen: it opens on them, under "New messages".
    const auto waitForLines = [&](int count) {
        // Waits run the event loop, which lets the client read from its socket meanwhile. On
        // failure the actual count is printed, to show how far the script got.
        if (QTest::qWaitFor([&] { return state.irc()->getMessages(id, channel).size() >= count; },
                            5000))
            return true;
        std::fprintf(stderr, "#chat holds %d lines\n",
                     int(state.irc()->getMessages(id, channel).size()));
        return false;
    };
    server.sendLine(QStringLiteral(":dave!d@h PRIVMSG #chat :The 1.2 build is up for testing"));
    server.sendLine(QStringLiteral(":dave!d@h PRIVMSG #chat :Release notes are in the wiki"));
    if (!waitForLines(17))
        return false;
    QVariant opened;
    // Opening comes after the wait for 17 lines, so that dave's two are already stored as unread
    // when the screen is created.
    QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, channel), Q_ARG(QVariant, true));
    QObject *screen = opened.value<QObject *>();
    if (!screen) {
        std::fprintf(stderr, "no chat screen\n");
        return false;
    }
    QObject *input = screen->findChild<QObject *>(QStringLiteral("messageInput"));
    // Builds paths such as "out/chat-find-dark.png". renderWide() is handed this same function, so
    // its pictures land beside these.
    const auto file = [&](const char *name) -> QString {
        return outDir + u'/' + name + u'-' + theme + u".png";
    };
    // Taken before any scrolling, while the view still stands where it opened.
    bool ok = grabWindowTo(window, file("chat"));
    // Read from the start while three more lines arrive: the jump button counts them.
    QMetaObject::invokeMethod(screen, "_scrollKey", Q_ARG(QVariant, QStringLiteral("start")));
    for (const char *text : {"Tests pass on all three", "Tagging it now", "Done \u2705"})
        server.sendLine(u":bob!b@example.org PRIVMSG #chat :" + QString::fromUtf8(text));
    // The lines must be in before the grab, or the jump button would show a smaller count.
    ok = waitForLines(20) && ok;
    ok = grabWindowTo(window, file("chat-scrolled-up")) && ok;
    QMetaObject::invokeMethod(screen, "_scrollToBottom");
    ok = grabWindowTo(window, file("chat-end")) && ok;
    // Find in the conversation: the bar, the count and the marked words.
    QObject *findBar = screen->findChild<QObject *>(QStringLiteral("findBar"));
    QMetaObject::invokeMethod(findBar, "open");
    screen->findChild<QObject *>(QStringLiteral("findField"))
        ->setProperty("text", QStringLiteral("build"));
    QObject *position = screen->findChild<QObject *>(QStringLiteral("findPosition"));
    // The position text has the form "1 of 3" once there is a match, so the word between the
    // numbers serves as the sign that the search has finished.
    if (!QTest::qWaitFor([&] { return position->property("text").toString().contains(u" of "); },
                         5000))
        std::fprintf(stderr, "no find result\n");
    ok = grabWindowTo(window, file("chat-find")) && ok;
    QMetaObject::invokeMethod(screen, "_closeFind");
    // Search over every conversation, from the window.
    QVariant searchPage;
    QMetaObject::invokeMethod(window, "openMessageSearch", Q_RETURN_ARG(QVariant, searchPage),
                              Q_ARG(QVariant, QStringLiteral("build")));
    QObject *page = searchPage.value<QObject *>();
    QObject *results =
        page ? page->findChild<QObject *>(QStringLiteral("messageResults")) : nullptr;
    // The search answers later than the call, so the list is watched until it has a row. The page
    // may be missing, hence the null check first.
    if (!results || !QTest::qWaitFor([&] { return results->property("count").toInt() > 0; }, 5000))
        std::fprintf(stderr, "no message search results\n");
    ok = grabWindowTo(window, file("search-messages")) && ok;
    if (page)
        QMetaObject::invokeMethod(page, "back");
    // There is no condition to wait for here, so a fixed pause gives the page time to leave before
    // the next picture. The pauses after closing sheets serve the same end.
    QTest::qWait(300);
    // The same lines in the classic log look.
    QCoro::waitFor(state.settingsProvider()->setMessageStyle(MessageStyle::lines));
    ok = grabWindowTo(window, file("chat-lines")) && ok;
    QMetaObject::invokeMethod(screen, "_scrollKey", Q_ARG(QVariant, QStringLiteral("start")));
    ok = grabWindowTo(window, file("chat-lines-start")) && ok;
    QCoro::waitFor(state.settingsProvider()->setMessageStyle(MessageStyle::bubbles));
    QMetaObject::invokeMethod(screen, "_scrollToBottom");
    QMetaObject::invokeMethod(screen, "_showMembers");
    ok = grabWindowTo(window, file("chat-members")) && ok;
    QMetaObject::invokeMethod(screen->findChild<QObject *>(QStringLiteral("memberSheet")), "close");
    QTest::qWait(300);
    // Filled in by hand instead of taken from the member list, so the sheet shows the same details
    // whatever state the list is in.
    const QVariantMap bob{
        {"nick", "bob"},    {"hostmask", "bob!b@example.org"}, {"host", "example.org"},
        {"account", "bob"}, {"detail", "Logged in as bob"},    {"isOp", true},
        {"hasVoice", false}};
    QMetaObject::invokeMethod(screen, "_showUserActions", Q_ARG(QVariant, bob));
    ok = grabWindowTo(window, file("chat-member-actions")) && ok;
    QMetaObject::invokeMethod(screen->findChild<QObject *>(QStringLiteral("userActions")), "close");
    QTest::qWait(300);
    // Only the fields the sheet is given here matter. With isOwn false it is treated as someone
    // else's message.
    const QVariantMap message{{"sender", "bob"}, {"content", "Morning!"}, {"isOwn", false}};
    QMetaObject::invokeMethod(screen, "_showMessageActions", Q_ARG(QVariant, message));
    ok = grabWindowTo(window, file("chat-message-actions")) && ok;
    QMetaObject::invokeMethod(screen->findChild<QObject *>(QStringLiteral("messageActions")),
                              "close");
    QTest::qWait(300);
    QMetaObject::invokeMethod(input, "_toggleEmoji");
    ok = grabWindowTo(window, file("chat-emoji")) && ok;
    // The same toggle closes the panel again, so the calls must stay in pairs.
    QMetaObject::invokeMethod(input, "_toggleEmoji");
    QObject *field = screen->findChild<QObject *>(QStringLiteral("composeField"));
    // The cursor goes to 2, just behind the two characters of "/d", and the handler is called by
    // hand only after both are set, so that it sees the finished input.
    field->setProperty("text", QStringLiteral("/d"));
    field->setProperty("cursorPosition", 2);
    QMetaObject::invokeMethod(input, "_onTextChanged");
    ok = grabWindowTo(window, file("chat-suggestions")) && ok;
    // Leaves nothing half typed in the field for the following pictures.
    field->setProperty("text", QString());
    // What the server says about bob.
    QObject *whois = screen->findChild<QObject *>(QStringLiteral("whoisModel"));
    // The request goes first, so the model is already waiting for bob when the replies arrive. It
    // takes a QString argument, unlike the QVariant ones of the QML functions.
    QMetaObject::invokeMethod(whois, "request", Q_ARG(QString, QStringLiteral("bob")));
    // The replies run from 311, which names the user, to 318, which ends the answer. The details
    // between them belong to the same nickname.
    for (const char *line : {":irc.local 311 alice bob b example.org * :Bob Baker",
                             ":irc.local 319 alice bob :@#chat #parlo",
                             ":irc.local 312 alice bob irc.local :Local test server",
                             ":irc.local 301 alice bob :at lunch, back at two",
                             ":irc.local 330 alice bob bob :is logged in as",
                             ":irc.local 671 alice bob :is using a secure connection",
                             ":irc.local 317 alice bob 420 1765800000 :seconds idle, signon time",
                             ":irc.local 318 alice bob :End of /WHOIS list."})
        server.sendLine(QString::fromUtf8(line));
    if (!QTest::qWaitFor([&] { return whois->property("state").toString() == u"found"; }, 5000))
        std::fprintf(stderr, "no WHOIS answer\n");
    ok = grabWindowTo(window, file("chat-whois")) && ok;
    QMetaObject::invokeMethod(screen->findChild<QObject *>(QStringLiteral("whoisSheet")), "close");
    QTest::qWait(300);
    // The second request reuses the model, which moves from "found" to "noSuchNick" when the error
    // for this nickname comes in.
    QMetaObject::invokeMethod(whois, "request", Q_ARG(QString, QStringLiteral("nobody")));
    server.sendLine(QStringLiteral(":irc.local 401 alice nobody :No such nick/channel"));
    if (!QTest::qWaitFor([&] { return whois->property("state").toString() == u"noSuchNick"; },
                         5000))
        std::fprintf(stderr, "no WHOIS failure\n");
    ok = grabWindowTo(window, file("chat-whois-no-such-nick")) && ok;
    QMetaObject::invokeMethod(screen->findChild<QObject *>(QStringLiteral("whoisSheet")), "close");
    QTest::qWait(300);
    // carol wrote, then quit: her conversation stays, and says so; the server's watch list
    // tells she is offline.
    server.sendLine(QStringLiteral(":irc.local 005 alice MONITOR=100 :are supported"));
    server.sendLine(QStringLiteral(":carol!c@h QUIT :Leaving for the airport"));
    server.sendLine(QStringLiteral(":irc.local 731 alice :carol"));
    // A conversation with carol exists already from the private line in render()'s script, so
    // being non-empty proves nothing. The wait is for the quit to be its last line.
    if (!QTest::qWaitFor(
            [&] {
                const QList<ChatMessage> held =
                    state.irc()->getMessages(id, QStringLiteral("carol"));
                // The empty check has to come first, as last() may not be called on an empty list.
                return !held.isEmpty() && held.last().type() == MessageType::quit;
            },
            5000))
        std::fprintf(stderr, "no quit line in carol's query\n");
    // Only the window changes conversation here. The variable screen still refers to the #chat
    // screen until it is set again for #archive.
    QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, QStringLiteral("carol")),
                              Q_ARG(QVariant, false));
    ok = grabWindowTo(window, file("chat-query-partner-quit")) && ok;
    // A query whose partner is gone: the user's line and the server's error.
    state.irc()->sendMessage(id, QStringLiteral("nobody"), QStringLiteral("Are you still around?"));
    server.sendLine(QStringLiteral(":irc.local 401 alice nobody :No such nick/channel"));
    if (!QTest::qWaitFor(
            [&] { return state.irc()->getMessages(id, QStringLiteral("nobody")).size() >= 2; },
            5000))
        std::fprintf(stderr, "no error line in the query\n");
    QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, QStringLiteral("nobody")),
                              Q_ARG(QVariant, false));
    ok = grabWindowTo(window, file("chat-query")) && ok;
    // An invitation in the server's conversation, with its Join action.
    server.sendLine(QStringLiteral(":dave!d@h INVITE alice #rust"));
    if (!QTest::qWaitFor(
            [&] { return !state.irc()->getMessages(id, IrcClient::serverTarget).isEmpty(); }, 5000))
        std::fprintf(stderr, "no invitation in the server's conversation\n");
    QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, IrcClient::serverTarget),
                              Q_ARG(QVariant, false));
    ok = grabWindowTo(window, file("chat-server-invitation")) && ok;
    // Nobody called zoe has written or been written to, which gives the view of a conversation
    // without messages.
    QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, QStringLiteral("zoe")),
                              Q_ARG(QVariant, false));
    ok = grabWindowTo(window, file("chat-empty")) && ok;
    // Exporting a long history: the progress while the pages are written.
    {
        // Holds the tasks so that all inserts can be started first and then waited for one by one.
        std::vector<QCoro::Task<>> inserts;
        const QDateTime start = QDateTime::currentDateTime().addDays(-30);
        for (int i = 0; i < 60000; ++i)
            inserts.push_back(state.database()->insertMessage(
                ChatMessage(u"archive-" + QString::number(i), id, QStringLiteral("#archive"),
                            QStringLiteral("bob"), u"Archived line " + QString::number(i),
                            start.addSecs(i * 30), MessageType::privmsg)));
        // Every insert is finished before the channel is opened and exported. Tasks can only be
        // moved, hence the std::move.
        for (auto &insert : inserts)
            QCoro::waitFor(std::move(insert));
    }
    QMetaObject::invokeMethod(window, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, QStringLiteral("#archive")),
                              Q_ARG(QVariant, true));
    // From here on children are looked up in the #archive screen, whose export dialog is the one
    // needed.
    screen = opened.value<QObject *>();
    QObject *exportDialog = screen->findChild<QObject *>(QStringLiteral("exportDialog"));
    QObject *exporter = exportDialog->property("exporter").value<QObject *>();
    // The folder and the exported file are deleted when this function returns.
    QTemporaryDir exportDir;
    // The progress dialog is opened and the exporter started directly with a file URL, so no file
    // chooser has to be operated.
    QMetaObject::invokeMethod(exportDialog->property("progressDialog").value<QObject *>(), "open");
    QMetaObject::invokeMethod(
        exporter, "start",
        Q_ARG(QUrl, QUrl::fromLocalFile(exportDir.filePath(QStringLiteral("archive.txt")))));
    // Some lines written means the dialog has progress to show. The history is long so that the
    // export is still busy at this point.
    if (!QTest::qWaitFor([&] { return exporter->property("written").toLongLong() > 0; }, 5000))
        std::fprintf(stderr, "no export progress\n");
    ok = grabWindowTo(window, file("chat-export-progress")) && ok;
    // Lets the export end before exportDir is removed and before the window is used for the wide
    // pictures. Its result is not checked.
    QTest::qWaitFor([&] { return !exporter->property("running").toBool(); }, 20000);
    return renderWide(window, state, server, id, channel, file) && ok;
}

// Makes one complete run with its own profile, servers and application, so nothing carries over
// between themes or between online and offline. Returns false at once if the setup fails; after
// that it goes on through all pictures and reports whether each part succeeded.
bool render(const QString &outDir, bool dark, bool offline)
{
    QTemporaryDir dir;
    ProfileSeed profile = seed();
    AppSettings::Fields fields = profile.settings.fields();
    fields.themeMode = dark ? ThemeMode::dark : ThemeMode::light;
    profile.settings = AppSettings(fields);
    // A loopback server with something unread: five lines in a channel, one in a query.
    FastServer server([](int) {
        QStringList lines{":alice!a@h JOIN #parlo"};
        for (int i = 1; i <= 5; ++i)
            lines << ":bob!b@h PRIVMSG #parlo :line " + QString::number(i);
        lines << ":carol!c@h PRIVMSG alice :are you there?";
        return lines << chatLines();
    });
    // Has to come before port() is read for the server entry below.
    if (!server.listen())
        return false;
    ServerConfig::Fields network =
        ProfileSeed::plainServer(QStringLiteral("Local"), QStringLiteral("127.0.0.1"),
                                 server.port(), QStringLiteral("alice"));
    // The server listens in the offline run too, but the client does not connect to it by itself.
    network.autoConnect = !offline;
    profile.servers = {ServerConfig(network)};
    // The settings reach the application only through this file, so it must be written before
    // ParloApp loads.
    if (!profile.write(dir.filePath("preferences.json")))
        return false;

    AppState::Options options;
    // Preferences, messages and preview cache all live in the temporary folder, which keeps the
    // user's own profile out of the pictures.
    options.preferencesFile = dir.filePath("preferences.json");
    options.databaseFile = dir.filePath("messages.db");
    options.reachability = std::make_unique<FixedReachability>(!offline);
    options.previews.cacheDirectory = dir.filePath("cache");
    // The test servers of this run are on the local machine, so the preview fetcher has to be
    // allowed to reach loopback addresses.
    options.previews.fetch.allowLoopback = true;
    options.previews.fetch.lookupForTesting = HttpTestServer::lookupLocalhostOnly;
    HttpTestServer http;
    http.serveSamplePreviews();
    // Declared after dir, server and http, and so destroyed before them: the application shuts
    // down while its files and servers still exist.
    ParloApp root(std::move(options));
    QQuickWindow *window = root.load();
    if (!window)
        return false;
    AppState &state = *root.state();
    window->resize(800, 700);
    window->show();
    // Settings are awaited so that the pictures have the wanted theme, and exposure because a
    // window not yet on screen may have nothing drawn to grab.
    if (!QTest::qWaitFor([&] { return state.settingsProvider()->isLoaded(); }, 5000) ||
        !QTest::qWaitForWindowExposed(window))
        return false;

    // Unread messages are what the home picture is meant to show. Offline none can arrive, so the
    // wait would just run out.
    if (!offline && !QTest::qWaitFor([&] { return state.home()->hasUnreadMessages(); }, 5000))
        return false;
    // No hover highlight under a pointer left in the middle of the screen.
    QCursor::setPos(window->screen(), window->screen()->geometry().bottomRight());
    QObject *home = window->findChild<QObject *>(QStringLiteral("homeScreen"));
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Offline needs one picture for the banner; online there are nine, covering the three tabs and
    // the settings dialogs.
    QList<Shot> shots;
    if (offline) {
        shots = {{QStringLiteral("home-offline"), 0, {}}};
    } else {
        shots = {
            {QStringLiteral("home-chats"), 0, {}},
            {QStringLiteral("home-servers"), 1, {}},
            {QStringLiteral("settings"), 2, {}},
            {QStringLiteral("settings-end"), 2, {}, true},
            {QStringLiteral("settings-theme-dialog"), 2, QStringLiteral("themeDialog")},
            {QStringLiteral("settings-timestamp-dialog"), 2, QStringLiteral("timestampDialog")},
            {QStringLiteral("settings-highlight-dialog"), 2, QStringLiteral("highlightDialog")},
            {QStringLiteral("settings-text-dialog"), 2, QStringLiteral("textDialog")},
            {QStringLiteral("settings-clear-dialog"), 2, QStringLiteral("clearDialog")},
        };
    }
    bool ok = true;
    for (const Shot &shot : std::as_const(shots)) {
        home->setProperty("currentIndex", shot.tab);
        // The list is positioned anew for every shot, otherwise the scroll of "settings-end" would
        // remain behind the dialogs that follow. With a content height of 1500 and a view of 600
        // the end is at 900; content shorter than the view would give a negative value, which is
        // raised to 0.
        if (QObject *list = window->findChild<QObject *>(QStringLiteral("settingsList"))) {
            const qreal end =
                list->property("contentHeight").toReal() - list->property("height").toReal();
            list->setProperty("contentY", shot.scrolledToEnd ? std::max<qreal>(0, end) : 0);
        }
        QObject *popup = nullptr;
        if (!shot.dialog.isEmpty()) {
            popup = window->findChild<QObject *>(shot.dialog);
            // A missing popup fails the run, but the remaining shots are still taken.
            if (!popup) {
                std::fprintf(stderr, "no %s\n", qPrintable(shot.dialog));
                ok = false;
                continue;
            }
            // The dialog is opened here without going through a settings row, so title and value
            // are supplied first.
            if (shot.dialog == u"textDialog")
                popup->setProperty("title", QStringLiteral("Default Nickname"));
            if (shot.dialog == u"textDialog")
                popup->setProperty("value", QStringLiteral("alice"));
            QMetaObject::invokeMethod(popup, "open");
        }
        ok = grabWindowTo(window, outDir + u'/' + shot.name + u'-' + theme + u".png") && ok;
        if (popup) {
            QMetaObject::invokeMethod(popup, "close");
            QTest::qWait(250);
        }
    }
    // These four parts share one window and state and run in this order, each starting from what
    // the one before left open.
    if (!offline)
        ok = renderHome(window, QStringLiteral("Local"), outDir, theme) && ok;
    if (!offline)
        ok = renderChat(window, state, server, outDir, theme) && ok;
    if (!offline)
        ok = renderLinkPreviews(window, state, server, http, outDir, theme) && ok;
    if (!offline)
        ok = renderChannelBrowser(window, state, server, outDir, theme) && ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlo-screenshots"));
    // Without an argument the pictures go to the current directory.
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);
    // Called once, before the first ParloApp is created in render().
    ParloApp::prepareToolkit();
    bool ok = true;
    // Makes four runs: light online, light offline, dark online and dark offline.
    for (const bool dark : {false, true}) {
        ok = render(outDir, dark, false) && ok;
        ok = render(outDir, dark, true) && ok;
    }
    // The exit code is 1 if any run failed, for example in its setup or in a grab. Waits that
    // merely print a message do not change it, so the error output is worth reading too.
    return ok ? 0 : 1;
}
