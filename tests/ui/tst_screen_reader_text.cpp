/*
 * Checks the sentences given to a screen reader, for rows it reads and for lines that arrive while
 * a chat is open. The row texts come from static functions of ScreenReaderText that join their
 * arguments, so those tests are plain tables of input and expected text. The arrival test runs a
 * chain instead: a growing list is synced into ChatMessageModel, LineAnnouncer watches that model,
 * and a spy collects what it announces. There the order matters: old lines first, then the
 * announcer, then new lines.
 */
#include "ui/chat_message_model.h"
#include "ui/line_announcer.h"
#include "ui/screen_reader_text.h"

#include <QSignalSpy>
#include <QTest>

// What a screen reader is told of message rows, conversation rows and arriving lines.
class TestScreenReaderText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageRow_data();
    void messageRow();
    void conversationRow_data();
    void conversationRow();
    void memberRow_data();
    void memberRow();
    void arrivalsAreGathered_data();
    void arrivalsAreGathered();
};

void TestScreenReaderText::messageRow_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<QString>("expected");

    // For a chat message the sentence is built from sender, time and content. The system text
    // holds the same words here, but without the sender.
    QTest::newRow("message") << "privmsg"
                             << "alice"
                             << "14:30"
                             << "hi all"
                             << "hi all" << false << "alice, 14:30: hi all";
    QTest::newRow("action") << "action"
                            << "alice"
                            << "14:30"
                            << "waves"
                            << "waves" << false << "alice, 14:30, action: waves";
    // The word notice comes before the sender, while action in the row above comes after the time.
    QTest::newRow("notice") << "notice"
                            << "alice"
                            << "2:30 PM"
                            << "heads up"
                            << "heads up" << false << "notice from alice, 2:30 PM: heads up";
    // The system text is empty here, so the spoken words must come from the content. The mention
    // stands before the colon, so it is heard ahead of the message.
    QTest::newRow("highlight") << "privmsg"
                               << "alice"
                               << "14:30"
                               << "bob: there?"
                               << "" << true << "alice, 14:30, mentions you: bob: there?";
    // With both marks set, the mention comes before the action.
    QTest::newRow("highlighted action")
        << "action"
        << "alice"
        << "14:30"
        << "pokes bob"
        << "" << true << "alice, 14:30, mentions you, action: pokes bob";
    // The system text is already a full sentence naming the sender, so it is read alone. Adding
    // sender and time would say alice twice.
    QTest::newRow("join") << "join"
                          << "alice"
                          << "14:30"
                          << ""
                          << "alice joined the channel" << false << "alice joined the channel";
    QTest::newRow("topic") << "topic"
                           << "alice"
                           << "14:30"
                           << "new"
                           << "alice changed the topic to new" << false
                           << "alice changed the topic to new";
    QTest::newRow("system") << "system"
                            << ""
                            << "14:30"
                            << "Connected"
                            << "Connected" << false << "Connected";
    QTest::newRow("error") << "error"
                           << ""
                           << "14:30"
                           << "No such nick"
                           << "No such nick" << false << "No such nick";
    // An empty time goes together with its comma, leaving no gap in the sentence.
    QTest::newRow("no time") << "privmsg"
                             << "alice"
                             << ""
                             << "hi"
                             << "hi" << false << "alice: hi";
}

void TestScreenReaderText::messageRow()
{
    QFETCH(QString, type);
    QFETCH(QString, sender);
    QFETCH(QString, time);
    QFETCH(QString, content);
    QFETCH(QString, systemText);
    QFETCH(bool, highlighted);
    QFETCH(QString, expected);
    QCOMPARE(ScreenReaderText::messageRow(type, sender, time, content, systemText, highlighted),
             expected);
}

void TestScreenReaderText::conversationRow_data()
{
    QTest::addColumn<int>("unread");
    QTest::addColumn<bool>("mention");
    QTest::addColumn<QString>("expected");
    // A count of 0 adds nothing, so a read conversation is its name alone.
    QTest::newRow("read") << 0 << false << "#rust";
    QTest::newRow("unread") << 3 << false << "#rust, 3 unread";
    // The mention is added to the count and does not replace it.
    QTest::newRow("mention") << 3 << true << "#rust, 3 unread, mentions you";
}

void TestScreenReaderText::conversationRow()
{
    QFETCH(int, unread);
    QFETCH(bool, mention);
    QFETCH(QString, expected);
    QCOMPARE(ScreenReaderText::conversationRow(QStringLiteral("#rust"), unread, mention), expected);
}

void TestScreenReaderText::memberRow_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("away");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("expected");
    // Without a prefix no rank is spoken; a plain member is just the nick.
    QTest::newRow("plain") << "" << false << ""
                           << "alice";
    QTest::newRow("operator") << "@" << false << ""
                              << "alice, operator";
    QTest::newRow("voiced and away") << "+" << true << ""
                                     << "alice, voiced, away";
    QTest::newRow("owner") << "~" << false << ""
                           << "alice, owner";
    // Fixes the order of the parts: nick, rank, away, account. The prefix is spoken as a word,
    // since a bare @ says little when read aloud.
    QTest::newRow("logged in and away") << "@" << true << "al"
                                        << "alice, operator, away, logged in as al";
}

void TestScreenReaderText::memberRow()
{
    QFETCH(QString, prefix);
    QFETCH(bool, away);
    QFETCH(QString, account);
    QFETCH(QString, expected);
    QCOMPARE(ScreenReaderText::memberRow(QStringLiteral("alice"), prefix, away, account), expected);
}

namespace {
// The number goes into the first argument and the text, so lines with different numbers stay
// distinct and an expected text shows which line was said. All lines share one server and channel.
ChatMessage line(int n, const QString &sender, MessageType type = MessageType::privmsg,
                 bool own = false)
{
    return ChatMessage(QString::number(n), "s1", "#c", sender, "line " + QString::number(n),
                       QDateTime::currentDateTimeUtc(), type, own);
}
} // namespace

// Each step adds lines at the end; "flush" stands for the interval's end.
void TestScreenReaderText::arrivalsAreGathered_data()
{
    // Each inner list is one arrival: its lines reach the model in a single sync.
    QTest::addColumn<QList<QList<ChatMessage>>>("steps");
    QTest::addColumn<QStringList>("said");

    const ChatMessage a = line(1, "alice");
    const ChatMessage b = line(2, "bob", MessageType::action);
    const ChatMessage own = line(3, "me", MessageType::privmsg, true);
    const ChatMessage c = line(4, "carol");
    QTest::newRow("one line at once")
        << QList<QList<ChatMessage>>{{a}} << QStringList{"alice: line 1"};
    // An action is said without the colon, so it reads as one sentence.
    QTest::newRow("an action") << QList<QList<ChatMessage>>{{b}} << QStringList{"bob line 2"};
    QTest::newRow("own lines are not said") << QList<QList<ChatMessage>>{{own}} << QStringList{};
    // Four lines arrive in one sync, but the own one is left out of the count, which gives 3.
    QTest::newRow("a burst is counted")
        << QList<QList<ChatMessage>>{{a, b, own, c}} << QStringList{"3 new messages"};
    // The first line is said at once and starts the interval. The next two steps wait and are
    // joined: bob and carol count, the own line does not, so 2.
    QTest::newRow("lines within the interval wait for its end")
        << QList<QList<ChatMessage>>{{a}, {b}, {own, c}}
        << QStringList{"alice: line 1", "2 new messages"};
    // A single waiting line keeps its sender and text; the count is for two or more.
    QTest::newRow("one waiting line is said as itself")
        << QList<QList<ChatMessage>>{{a}, {c}} << QStringList{"alice: line 1", "carol: line 4"};
}

void TestScreenReaderText::arrivalsAreGathered()
{
    QFETCH(QList<QList<ChatMessage>>, steps);
    QFETCH(QStringList, said);

    ChatMessageModel model;
    // Lines already there when the view opens are not news.
    QList<ChatMessage> messages{line(0, "old")};
    // Has to come before setMessages. Synced later, while the announcer is active, this line would
    // count as an arrival.
    model.sync(messages);
    LineAnnouncer announcer;
    announcer.setMessages(&model);
    announcer.setActive(true);
    // Starts listening after the setup, so the list holds what the steps below cause.
    QSignalSpy spy(&announcer, &LineAnnouncer::announced);
    for (const QList<ChatMessage> &step : steps) {
        // sync takes the whole list each time, not just the new lines, so the list grows with each
        // step.
        messages += step;
        model.sync(messages);
    }
    // The loop does not return to the event loop, so no timer can end the interval by itself.
    // Ending it by hand keeps the test fast and its result independent of timing. With nothing
    // waiting it adds no text, as the row with one line shows.
    announcer.flush();
    QStringList texts;
    // The spy holds one argument list per signal, and the text is its first argument. Comparing
    // the whole list checks the number and order of announcements too.
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).toString();
    QCOMPARE(texts, said);
}

// Needs no display or running screen reader, since the texts are compared before anything is
// spoken.
QTEST_GUILESS_MAIN(TestScreenReaderText)
#include "tst_screen_reader_text.moc"
