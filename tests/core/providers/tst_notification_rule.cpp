/*
 * Tests two functions that need no server: notificationKindOf, which turns a message and its
 * context into a kind of notification, and isMentioned, which looks for a nick or highlight words
 * in a text. Each test slot has a _data partner that Qt Test runs first to fill a table, then the
 * slot runs once per row. The rows reach the slot by column name, so the names in addColumn and
 * QFETCH have to agree, as do the types.
 */
#include "providers/notification_rule.h"

#include <QTest>

// Lets the enum be a column type in the data table. The macro has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(NotificationKind)

namespace {

// How a message reached us, beyond what the stored record says.
enum Delivery { live, ownLine, fromServer, replay };

// Builds a message that differs between rows only in target, text, type and delivery. The sender
// is "bob" even for ownLine, so the flag marks a line as ours, not the nick.
ChatMessage message(const QString &target, const QString &content, MessageType type,
                    Delivery delivery)
{
    const ChatMessage m("id", "s1", target, "bob", content, QDateTime::currentDateTimeUtc(), type,
                        delivery == ownLine);
    // A live message leaves both flags false, and so does ownLine, which was already passed to the
    // constructor.
    return m.withDelivery(delivery == fromServer, delivery == replay);
}

} // namespace

class TestNotificationRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kind_data();
    void kind();
    void mention_data();
    void mention();
};

// Values in a row follow the column order: message, viewing, enabled, expected. The nick "me" and
// the highlight word "build" that the texts play on are set in kind().
void TestNotificationRule::kind_data()
{
    QTest::addColumn<ChatMessage>("message");
    QTest::addColumn<bool>("viewing");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<NotificationKind>("expected");

    using enum NotificationKind;
    const auto pm = [](Delivery d, MessageType t = MessageType::privmsg) {
        return message("me", "hello", t, d);
    };
    const auto inChannel = [](const QString &text, Delivery d = live) {
        return message("#c", text, MessageType::privmsg, d);
    };
    QTest::newRow("private message") << pm(live) << false << true << privateMessage;
    QTest::newRow("private notice from a user")
        << pm(live, MessageType::notice) << false << true << privateMessage;
    QTest::newRow("private action")
        << pm(live, MessageType::action) << false << true << privateMessage;
    QTest::newRow("own line") << pm(ownLine) << false << true << none;
    QTest::newRow("server notice") << pm(fromServer, MessageType::notice) << false << true << none;
    QTest::newRow("replayed private message") << pm(replay) << false << true << none;
    QTest::newRow("query on screen") << pm(live) << true << true << none;
    QTest::newRow("switched off") << pm(live) << false << false << none;
    // The next three rows differ from "private message" in type alone, so the type by itself must
    // silence them.
    QTest::newRow("join") << pm(live, MessageType::join) << false << true << none;
    QTest::newRow("nick change") << pm(live, MessageType::nick) << false << true << none;
    QTest::newRow("system line") << pm(live, MessageType::system) << false << true << none;
    // The text contains the nick, yet a mode line must stay silent, as must the topic below. The
    // kick in the last row is the exception and counts as a mention.
    QTest::newRow("mode line naming us")
        << message("#c", "gives op to me", MessageType::mode, live) << false << true << none;
    QTest::newRow("topic naming us")
        << message("#c", "ask me", MessageType::topic, live) << false << true << none;
    QTest::newRow("mention in a channel") << inChannel("hi Me there") << false << true << mention;
    QTest::newRow("highlight word") << inChannel("the BUILD broke") << false << true << mention;
    QTest::newRow("channel line without a mention")
        << inChannel("hello all") << false << true << none;
    QTest::newRow("replayed mention") << inChannel("hi me", replay) << false << true << none;
    QTest::newRow("mention on screen") << inChannel("hi me") << true << true << none;
    QTest::newRow("kick naming us")
        << message("#c", "me", MessageType::kick, live) << false << true << mention;
}

void TestNotificationRule::kind()
{
    QFETCH(ChatMessage, message);
    QFETCH(bool, viewing);
    QFETCH(bool, enabled);
    QFETCH(NotificationKind, expected);

    NotificationContext context;
    context.viewing = viewing;
    context.enabled = enabled;
    context.notifyOnPrivateMessage = true;
    context.notifyOnMention = true;
    context.currentNick = "me";
    context.highlightWords = {"build"};
    QCOMPARE(notificationKindOf(message, context), expected);

    // Each kind has its own switch.
    context.notifyOnPrivateMessage = false;
    // With both switches off, every row must give none, including those that expected a
    // notification above.
    context.notifyOnMention = false;
    QCOMPARE(notificationKindOf(message, context), NotificationKind::none);
}

void TestNotificationRule::mention_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("expected");

    QTest::newRow("nick, any case") << "hey ALICE"
                                    << "alice" << QStringList{} << true;
    // Matching is by substring, not whole word: "al" is found at the start of "always".
    QTest::newRow("inside a word") << "always"
                                   << "al" << QStringList{} << true;
    QTest::newRow("neither") << "hello"
                             << "alice" << QStringList{"deploy"} << false;
    // "x" does not occur in the text, so the search has to go on to the second word.
    QTest::newRow("a highlight word") << "Deploy done"
                                      << "alice" << QStringList{"x", "deploy"} << true;
    // Every string contains the empty string, so a bare substring test would match here; empty
    // entries have to be passed over.
    QTest::newRow("empty word matches nothing") << "hello"
                                                << "alice" << QStringList{""} << false;
    QTest::newRow("empty nick matches nothing") << "hello"
                                                << "" << QStringList{} << false;
    // Neither the empty nick nor the empty first word may end the search before "deploy" is tried.
    QTest::newRow("empty nick, a word still counts") << "deploy now"
                                                     << "" << QStringList{"", "deploy"} << true;
}

void TestNotificationRule::mention()
{
    QFETCH(QString, content);
    QFETCH(QString, nick);
    QFETCH(QStringList, words);
    QFETCH(bool, expected);
    QCOMPARE(isMentioned(content, nick, words), expected);
}

QTEST_GUILESS_MAIN(TestNotificationRule)
#include "tst_notification_rule.moc"
