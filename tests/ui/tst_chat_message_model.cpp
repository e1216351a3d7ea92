/*
 * Exercises ChatMessageModel by handing sync() the complete current message list and checking
 * which rows, role values and change signals come out. Most model tests build a fresh Model, whose
 * spies record resets, inserts, removals and data changes, and clear a spy before the step they
 * measure. A real Channel supplies capped lists, and a real ReactionBook supplies reactions that
 * are passed on to the model. Table-driven tests take their cases from the matching _data slot.
 * Rows, held source lines and read-back history lines are counted separately, so many checks
 * compare two of these numbers.
 */
#include "irc/irc_client.h"
#include "models/channel.h"
#include "providers/reaction_book.h"
#include "ui/chat_message_model.h"
#include "ui/chat_view_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Noon local time leaves twelve hours on either side before the calendar day changes, so small
// offsets stay within one day. It is built from local time because the midnight case in
// grouping_data() is worked out from local clock times.
const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch();

// The number becomes both the id and the end of the text, so a test can tell from
// messageAt(row).id() which line landed in a row. Server and channel are fixed, and no msgid tag
// is set, so replies and reactions need messages built by hand.
ChatMessage message(int n, const QString &sender, qint64 atMs,
                    MessageType type = MessageType::privmsg)
{
    return ChatMessage(QString::number(n), "s1", "#c", sender, "line " + QString::number(n),
                       QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC), type);
}

// Members are constructed in declaration order, and the tester and spies take the address of
// model, so model has to stay first. Destruction runs in reverse, so they go before the model they
// watch.
struct Model
{
    ChatMessageModel model;
    // Checks the model's structure and signal order whenever it changes, and reports a breach as a
    // failure of the running test. Every test using this struct therefore also covers matching
    // begin and end calls and valid indexes.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy inserts{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removals{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy changes{&model, &QAbstractItemModel::dataChanged};

    QVariant at(int row, int role) const { return model.data(model.index(row), role); }
};

} // namespace

// The rows of an open conversation follow its messages by small steps.
class TestChatMessageModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in the order they are declared. A slot ending in _data is not
    // a test of its own: it fills the table for its namesake, which then runs once per row.
    void appendsAreInserts();
    void cappedChannelDropsFromTheFront();
    void clearAndHistoryAreResets();
    void grouping_data();
    void grouping();
    void joinPartFilter();
    void highlightFollowsNickAndWords();
    void firstUnreadLine_data();
    void firstUnreadLine();
    void unreadDividerFollowsItsLine();
    void sendingRowsFollowTheirLines();
    void readBackPagesGoInFront_data();
    void readBackPagesGoInFront();
    void capDropsBecomeReadBackRows();
    void repliesQuoteTheirParent();
    void inviteChannel_data();
    void inviteChannel();
    void reactions_data();
    void reactions();
    void reactionsWaitForTheirLine();
    void reactionBookForgetsTheOldestLines();
};

// The second sync() gets the old list plus one line and must find the difference itself,
// announcing one insert and no reset.
void TestChatMessageModel::appendsAreInserts()
{
    Model m;
    QList<ChatMessage> messages{message(1, "bob", base)};
    m.model.sync(messages);
    QCOMPARE(m.model.rowCount(), 1);
    // The first fill is itself a reset, so it is dropped from the count here. The inserts spy
    // needs no clearing, as that fill is expected to insert nothing.
    m.resets.clear();
    messages.append(message(2, "bob", base + 1000));
    m.model.sync(messages);
    QCOMPARE(m.resets.count(), 0);
    QCOMPARE(m.inserts.count(), 1);
    QCOMPARE(m.model.rowCount(), 2);
    // The earlier row is no longer the last of its group.
    QVERIFY(!m.changes.isEmpty());
    // The first argument of dataChanged is the top left index, so this pins the update to row 0,
    // the line that lost its place as last of the group.
    QCOMPARE(m.changes.last().at(0).toModelIndex().row(), 0);
    QCOMPARE(m.at(0, ChatMessageModel::IsLastInGroupRole).toBool(), false);
    QCOMPARE(m.at(1, ChatMessageModel::IsLastInGroupRole).toBool(), true);
    // Nothing new: nothing happens.
    m.inserts.clear();
    m.changes.clear();
    m.model.sync(messages);
    QCOMPARE(m.inserts.count() + m.changes.count() + m.resets.count(), 0);
}

// Fills a channel to its cap, then adds 250 more lines with a sync() after each. Rows must match
// the channel's own list at both ends every time, which fails if dropped lines and new ones are
// taken up in the wrong order.
void TestChatMessageModel::cappedChannelDropsFromTheFront()
{
    Model m;
    Channel channel("#c", "s1");
    int n = 0;
    for (; n < Channel::maxMessages; ++n)
        channel.addMessage(message(n, "bob", base + n * 1000));
    m.model.sync(channel.messages());
    QCOMPARE(m.model.rowCount(), int(Channel::maxMessages));
    m.resets.clear();
    for (int i = 0; i < 250; ++i, ++n) {
        // Every third line comes from carol, so the line that becomes the first row after a drop
        // may come from the middle or the start of a group.
        channel.addMessage(message(n, i % 3 ? "bob" : "carol", base + n * 1000));
        m.model.sync(channel.messages());
        // Compared with the channel's size rather than maxMessages, so the test does not depend on
        // how many lines the channel drops at once.
        QCOMPARE(m.model.rowCount(), int(channel.messages().size()));
        QCOMPARE(m.model.messageAt(0).id(), channel.messages().first().id());
        QCOMPARE(m.model.messageAt(m.model.rowCount() - 1).id(), channel.messages().last().id());
    }
    QCOMPARE(m.resets.count(), 0);
    // This counts removal signals, not rows. No history was read back here, so dropped lines leave
    // the model; capDropsBecomeReadBackRows() covers the other case.
    QVERIFY(m.removals.count() >= 2);
    // The new first row opens a group and a day.
    QCOMPARE(m.at(0, ChatMessageModel::IsFirstInGroupRole).toBool(), true);
    QCOMPARE(m.at(0, ChatMessageModel::ShowDateSeparatorRole).toBool(), true);
}

// Lines that turn up in front through sync(), and a list that becomes empty, are taken as a new
// start. Pages given to prependHistory() are inserted without a reset instead.
void TestChatMessageModel::clearAndHistoryAreResets()
{
    Model m;
    QSignalSpy counts(&m.model, &ChatMessageModel::sourceCountChanged);
    QList<ChatMessage> messages{message(5, "bob", base), message(6, "bob", base + 1)};
    m.model.sync(messages);
    // History read later comes in front of what arrived meanwhile.
    m.model.sync({message(3, "x", base - 2), message(4, "x", base - 1), message(5, "bob", base),
                  message(6, "bob", base + 1)});
    QCOMPARE(m.model.rowCount(), 4);
    QCOMPARE(m.model.messageAt(0).id(), QStringLiteral("3"));
    m.model.sync({});
    QCOMPARE(m.model.rowCount(), 0);
    QCOMPARE(m.model.sourceCount(), 0);
    // Three sync() calls, three resets: the first fill, the list with 3 and 4 in front, and the
    // emptying.
    QCOMPARE(m.resets.count(), 3);
    // The source count goes 0, 2, 4, 0, which makes three changes. Extra signals are tolerated.
    QVERIFY(counts.count() >= 3);
}

// The list columns run in parallel with one entry per row, and the types string must be as long as
// the senders list, since grouping() reads all of them by the same index.
void TestChatMessageModel::grouping_data()
{
    QTest::addColumn<QStringList>("senders");
    QTest::addColumn<QList<qint64>>("offsetsMs");
    QTest::addColumn<QList<bool>>("first");
    QTest::addColumn<QList<bool>>("last");
    QTest::addColumn<QList<bool>>("separator");
    // One letter a row: m chat line, j join, q quit, n nick change, s system, a action.
    QTest::addColumn<QString>("types");
    // 359'000 ms is 5 min 59 s, the largest gap tested that still joins two lines. One second
    // more, 360'000 ms in the next case, already splits them, so the limit itself counts as too
    // long.
    QTest::newRow("5:59 keeps one group")
        << QStringList{"bob", "bob"} << QList<qint64>{0, 359'000} << QList<bool>{true, false}
        << QList<bool>{false, true} << QList<bool>{true, false} << "mm";
    QTest::newRow("6:00 splits") << QStringList{"bob", "bob"} << QList<qint64>{0, 360'000}
                                 << QList<bool>{true, true} << QList<bool>{true, true}
                                 << QList<bool>{true, false} << "mm";
    QTest::newRow("letter case is another sender")
        << QStringList{"bob", "Bob"} << QList<qint64>{0, 1000} << QList<bool>{true, true}
        << QList<bool>{true, true} << QList<bool>{true, false} << "mm";
    // 23:58 and 00:01 local: a separator between them, one group still.
    QTest::newRow("midnight inside a group")
        << QStringList{"bob", "bob"}
        << QList<qint64>{12 * 3'600'000 - 120'000, 12 * 3'600'000 + 60'000}
        << QList<bool>{true, false} << QList<bool>{false, true} << QList<bool>{true, true} << "mm";
    // The first line after one's own join shows who spoke.
    QTest::newRow("a join starts no group")
        << QStringList{"bob", "bob", "bob"} << QList<qint64>{0, 1000, 2000}
        << QList<bool>{true, true, false} << QList<bool>{true, false, true}
        << QList<bool>{true, false, false} << "jmm";
    // The last bubble before a quit line keeps its time.
    QTest::newRow("a quit ends the group before it")
        << QStringList{"bob", "bob", "bob"} << QList<qint64>{0, 1000, 2000}
        << QList<bool>{true, false, true} << QList<bool>{false, true, true}
        << QList<bool>{true, false, false} << "mmq";
    // Carol's join and nick change sit between bob's lines, which are just two seconds apart. The
    // time would allow one group, but the row in between breaks it, so all five rows are first and
    // last at once.
    QTest::newRow("another user's line between one sender's lines")
        << QStringList{"bob", "carol", "bob", "carol", "bob"}
        << QList<qint64>{0, 1000, 2000, 3000, 4000} << QList<bool>{true, true, true, true, true}
        << QList<bool>{true, true, true, true, true}
        << QList<bool>{true, false, false, false, false} << "mjmnm";
    // Here the sender is the same throughout, so the row type alone does the splitting: an action
    // or system line neither joins the chat line before it nor lets the one after it continue the
    // group.
    QTest::newRow("an action and a system line stand apart")
        << QStringList{"bob", "bob", "bob", "bob", "bob"}
        << QList<qint64>{0, 1000, 2000, 3000, 4000} << QList<bool>{true, true, true, true, true}
        << QList<bool>{true, true, true, true, true}
        << QList<bool>{true, false, false, false, false} << "mamsm";
}

void TestChatMessageModel::grouping()
{
    QFETCH(QStringList, senders);
    QFETCH(QList<qint64>, offsetsMs);
    QFETCH(QList<bool>, first);
    QFETCH(QList<bool>, last);
    QFETCH(QList<bool>, separator);
    QFETCH(QString, types);
    // A letter missing from this table would silently become a default MessageType through
    // value(), so a new letter in the data needs an entry here too.
    const QHash<QChar, MessageType> typeOf{{'m', MessageType::privmsg}, {'j', MessageType::join},
                                           {'q', MessageType::quit},    {'n', MessageType::nick},
                                           {'s', MessageType::system},  {'a', MessageType::action}};
    Model m;
    QList<ChatMessage> messages;
    for (int i = 0; i < senders.size(); ++i)
        messages.append(message(i, senders[i], base + offsetsMs[i], typeOf.value(types.at(i))));
    m.model.sync(messages);
    for (int i = 0; i < senders.size(); ++i) {
        QCOMPARE(m.at(i, ChatMessageModel::IsFirstInGroupRole).toBool(), first[i]);
        QCOMPARE(m.at(i, ChatMessageModel::IsLastInGroupRole).toBool(), last[i]);
        QCOMPARE(m.at(i, ChatMessageModel::ShowDateSeparatorRole).toBool(), separator[i]);
    }
}

// Of the six lines, join, part, quit and nick are hidden by the filter, while the chat line and
// the kick stay. That leaves two rows, although sourceCount() still reports all six lines.
void TestChatMessageModel::joinPartFilter()
{
    Model m;
    const QList<ChatMessage> messages{message(1, "a", base, MessageType::join),
                                      message(2, "a", base + 1, MessageType::privmsg),
                                      message(3, "a", base + 2, MessageType::part),
                                      message(4, "a", base + 3, MessageType::quit),
                                      message(5, "a", base + 4, MessageType::nick),
                                      message(6, "a", base + 5, MessageType::kick)};
    m.model.sync(messages);
    QCOMPARE(m.model.rowCount(), 6);
    // The filter change takes the message list along and updates the rows at once, with no sync()
    // in between.
    m.model.setShowJoinPart(false, messages);
    QCOMPARE(m.model.rowCount(), 2);
    QCOMPARE(m.model.sourceCount(), 6);
    QList<ChatMessage> more = messages;
    more.append(message(7, "a", base + 6, MessageType::join));
    more.append(message(8, "a", base + 7, MessageType::privmsg));
    m.model.sync(more);
    QCOMPARE(m.model.rowCount(), 3);
    QCOMPARE(m.model.messageAt(2).id(), QStringLiteral("8"));
    // Only joins and parts: a blank list, yet not an empty conversation.
    const QList<ChatMessage> joins{message(9, "a", base, MessageType::join)};
    m.model.sync(joins);
    QCOMPARE(m.model.rowCount(), 0);
    QCOMPARE(m.model.sourceCount(), 1);
    m.model.setShowJoinPart(true, joins);
    QCOMPARE(m.model.rowCount(), 1);
}

// Matching ignores letter case for both nick and words: "Alice" finds "alice" and "HELLO" finds
// "hello". Each setter must affect rows already held, as the messages are synced just once.
void TestChatMessageModel::highlightFollowsNickAndWords()
{
    Model m;
    m.model.sync({ChatMessage("1", "s1", "#c", "bob", "hello alice",
                              QDateTime::currentDateTimeUtc(), MessageType::privmsg)});
    QCOMPARE(m.at(0, ChatMessageModel::IsHighlightedRole).toBool(), false);
    m.model.setCurrentNick("Alice");
    QCOMPARE(m.at(0, ChatMessageModel::IsHighlightedRole).toBool(), true);
    m.model.setCurrentNick("");
    m.model.setHighlightWords({""});
    QCOMPARE(m.at(0, ChatMessageModel::IsHighlightedRole).toBool(), false);
    m.model.setHighlightWords({"HELLO"});
    QCOMPARE(m.at(0, ChatMessageModel::IsHighlightedRole).toBool(), true);
}

// The expected value is the id of the line that gets the divider, and ids are positions in the
// string, counted from 0.
void TestChatMessageModel::firstUnreadLine_data()
{
    // One letter a line: o own line, m another's line, j a join, a another's action.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing unread") << "mmm" << 0 << "";
    QTest::newRow("the last two") << "mmmm" << 2 << "2";
    QTest::newRow("own lines and joins do not count") << "mmojmo" << 2 << "1";
    QTest::newRow("an action counts") << "mam" << 2 << "1";
    // The capped list holds fewer lines than were counted: the divider goes on the oldest.
    QTest::newRow("more unread than held") << "mm" << 5 << "0";
}

void TestChatMessageModel::firstUnreadLine()
{
    QFETCH(QString, lines);
    QFETCH(int, unread);
    QFETCH(QString, expected);
    QList<ChatMessage> messages;
    for (int i = 0; i < lines.size(); ++i) {
        const QChar kind = lines.at(i);
        const MessageType type = kind == 'j' ? MessageType::join
            : kind == 'a'                    ? MessageType::action
                                             : MessageType::privmsg;
        // The last argument marks the line as the user's own; the sender "me" alone is not what
        // this test relies on. Times are one millisecond apart, which keeps the list in order.
        messages.append(ChatMessage(QString::number(i), "s1", "#c", kind == 'o' ? "me" : "bob", "x",
                                    QDateTime::fromMSecsSinceEpoch(base + i, Qt::UTC), type,
                                    kind == 'o'));
    }
    QCOMPARE(ChatViewModel::firstUnreadIdOf(messages, unread), expected);
}

// The divider is tied to a message id, not to a row number, so it has to move along when lines are
// put in front of it.
void TestChatMessageModel::unreadDividerFollowsItsLine()
{
    Model m;
    QList<ChatMessage> messages{message(1, "bob", base), message(2, "bob", base + 1),
                                message(3, "bob", base + 2)};
    m.model.sync(messages);
    m.model.setFirstUnreadId("2");
    QCOMPARE(m.model.rowOf("2"), 1);
    QCOMPARE(m.at(1, ChatMessageModel::IsFirstUnreadRole).toBool(), true);
    QCOMPARE(m.at(0, ChatMessageModel::IsFirstUnreadRole).toBool(), false);
    QCOMPARE(m.changes.last().at(0).toModelIndex().row(), 1);
    // History loaded in front: the divider stays on its line.
    messages.prepend(message(0, "carol", base - 1));
    m.model.sync(messages);
    QCOMPARE(m.model.rowOf("2"), 2);
    QCOMPARE(m.at(2, ChatMessageModel::IsFirstUnreadRole).toBool(), true);
    // An id that no row carries gives -1, so callers have to check the result before using it as a
    // row.
    QCOMPARE(m.model.rowOf("missing"), -1);
    QCOMPARE(m.model.rowOf(""), -1);
}

// Follows own lines from waiting to sent or given up, with a hidden join among them. The join
// makes source positions and rows differ, so a step that mixes up the two touches the wrong row.
void TestChatMessageModel::sendingRowsFollowTheirLines()
{
    Model m;
    const auto own = [](int n, qint64 atMs) {
        return ChatMessage(QString::number(n), "s1", "#c", "me", "line " + QString::number(n),
                           QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC), MessageType::privmsg,
                           true);
    };
    // Two own lines wait in the send queue; a hidden join and a reply came after the first.
    QList<ChatMessage> messages{message(1, "bob", base), own(2, base + 1000).withPending(true),
                                message(9, "carol", base + 1500, MessageType::join),
                                own(3, base + 1000).withPending(true),
                                message(4, "alice", base + 2000)};
    // The filter is set while the model is still empty, so the first sync() already leaves the
    // join out.
    m.model.setShowJoinPart(false, {});
    m.model.sync(messages);
    const auto sending = [&m] {
        QList<bool> out;
        for (int row = 0; row < m.model.rowCount(); ++row)
            out << m.at(row, ChatMessageModel::SendingRole).toBool();
        return out;
    };
    QCOMPARE(sending(), (QList<bool>{false, true, true, false}));
    // QML delegates reach a role by this name, so its spelling is part of what the model offers.
    QVERIFY(m.model.roleNames().value(ChatMessageModel::SendingRole) == "sending");
    m.resets.clear();

    // Written: the row takes the normal look and the time it went out, in place.
    messages[1] = own(2, base + 61'000);
    m.model.sync(messages);
    QCOMPARE(sending(), (QList<bool>{false, false, true, false}));
    QCOMPARE(m.at(1, ChatMessageModel::TimeTextRole).toString(),
             QDateTime::fromMSecsSinceEpoch(base + 61'000).toString("HH:mm"));
    QCOMPARE(m.resets.count(), 0);
    QCOMPARE(m.inserts.count(), 0);
    QCOMPARE(m.removals.count(), 0);

    // Not sent: the row leaves, and the rows around it still follow appends and trims.
    messages.removeAt(3);
    m.model.sync(messages);
    QCOMPARE(m.model.rowCount(), 3);
    QCOMPARE(m.at(2, ChatMessageModel::MessageIdRole).toString(), "4");
    QCOMPARE(m.model.sourceCount(), 4);
    QCOMPARE(m.removals.count(), 1);
    messages.append(message(5, "bob", base + 70'000));
    m.model.sync(messages);
    messages.remove(0, 3);
    m.model.sync(messages);
    QCOMPARE(m.resets.count(), 0);
    QCOMPARE(m.model.rowCount(), 2);
    QCOMPARE(m.at(0, ChatMessageModel::MessageIdRole).toString(), "4");
    QCOMPARE(m.at(1, ChatMessageModel::MessageIdRole).toString(), "5");
    QCOMPARE(sending(), (QList<bool>{false, false}));
}

void TestChatMessageModel::readBackPagesGoInFront_data()
{
    QTest::addColumn<bool>("showJoinPart");
    // The page read back holds three lines, one of them a join, so the number of rows it adds
    // depends on the filter.
    QTest::addColumn<int>("rowsAdded");
    QTest::newRow("every line shown") << true << 3;
    QTest::newRow("joins hidden") << false << 2;
}

// Walks read-back history through its life: two pages in front, the start reached, reopened and
// reached again, an arrival at the end, then release. No step after the first fill may reset the
// model.
void TestChatMessageModel::readBackPagesGoInFront()
{
    QFETCH(bool, showJoinPart);
    QFETCH(int, rowsAdded);
    Model m;
    const QList<ChatMessage> held{message(10, "bob", base), message(11, "bob", base + 1000)};
    m.model.setShowJoinPart(showJoinPart, {});
    m.model.sync(held);
    QCOMPARE(m.model.oldestKnownId(), "10");
    QSignalSpy history(&m.model, &ChatMessageModel::historyChanged);
    m.resets.clear();
    m.inserts.clear();
    const QList<ChatMessage> page{message(7, "carol", base - 86'400'000, MessageType::join),
                                  message(8, "carol", base - 3000), message(9, "bob", base - 2000)};
    // The second argument says whether the page reaches the start of history. It is false here, so
    // atHistoryStart() stays false and older pages can still be asked for.
    m.model.prependHistory(page, false);
    QCOMPARE(m.resets.count(), 0);
    QCOMPARE(m.inserts.count(), 1);
    // The second and third arguments of rowsInserted are the first and last new row: 0 to 2 with
    // joins shown, 0 to 1 with them hidden. The page must arrive as one block.
    QCOMPARE(m.inserts.first().at(1).toInt(), 0);
    QCOMPARE(m.inserts.first().at(2).toInt(), rowsAdded - 1);
    QCOMPARE(m.model.historyCount(), rowsAdded);
    QCOMPARE(m.model.rowCount(), rowsAdded + 2);
    // History is kept apart from the synced list: the two held lines are still the whole source
    // count.
    QCOMPARE(m.model.sourceCount(), 2);
    // The key of the next page is the oldest line read, shown or not.
    QCOMPARE(m.model.oldestKnownId(), "7");
    QCOMPARE(m.model.messageAt(rowsAdded - 1).id(), "9");
    QCOMPARE(m.at(rowsAdded, ChatMessageModel::IsFirstInGroupRole).toBool(), false);
    QVERIFY(!m.model.atHistoryStart());
    QCOMPARE(history.count(), 1);

    m.model.prependHistory({message(6, "dave", base - 90'000'000)}, true);
    QVERIFY(m.model.atHistoryStart());
    QCOMPARE(m.model.messageAt(0).id(), "6");
    // Older lines stored since (the server's history): reading on starts from the same line.
    m.model.reopenHistoryStart();
    QVERIFY(!m.model.atHistoryStart());
    QCOMPARE(m.model.oldestKnownId(), "6");
    // One signal for each of the two pages and one for the reopening.
    QCOMPARE(history.count(), 3);
    // An empty page is valid input: it adds no rows but can still report that the start was
    // reached.
    m.model.prependHistory({}, true);
    QVERIFY(m.model.atHistoryStart());

    // Arrivals still go at the end.
    m.model.sync(held + QList<ChatMessage>{message(12, "bob", base + 2000)});
    QCOMPARE(m.model.messageAt(m.model.rowCount() - 1).id(), "12");
    QCOMPARE(m.model.historyCount(), rowsAdded + 1);

    // The generation number has to differ after a release; its actual value is left open.
    const int generation = m.model.historyGeneration();
    m.model.releaseHistory();
    QCOMPARE(m.model.rowCount(), 3);
    QCOMPARE(m.model.messageAt(0).id(), "10");
    QCOMPARE(m.model.historyCount(), 0);
    QVERIFY(!m.model.atHistoryStart());
    QCOMPARE(m.model.oldestKnownId(), "10");
    QVERIFY(m.model.historyGeneration() != generation);
    QCOMPARE(m.resets.count(), 0);
}

// Once history has been read back, lines the channel drops at its cap move over to the history
// instead of being removed. Rows then grow by each new line, and releaseHistory() takes away the
// pages read and the dropped lines together.
void TestChatMessageModel::capDropsBecomeReadBackRows()
{
    Model m;
    Channel channel("#c", "s1");
    int n = 100;
    for (; n < 100 + Channel::maxMessages; ++n)
        channel.addMessage(message(n, "bob", base + n * 1000));
    m.model.sync(channel.messages());
    m.model.prependHistory({message(98, "bob", base), message(99, "bob", base + 1)}, false);
    const int rows = m.model.rowCount();
    m.removals.clear();
    for (int i = 0; i < 10; ++i, ++n) {
        channel.addMessage(message(n, "bob", base + n * 1000));
        m.model.sync(channel.messages());
    }
    // The user reading further up keeps every line under the view.
    QCOMPARE(m.removals.count(), 0);
    QCOMPARE(m.model.rowCount(), rows + 10);
    // Ids rise by one from 100, so the first id still in the channel tells how many were dropped:
    // a first id of 110 would mean ten lines.
    const int dropped = channel.messages().first().id().toInt() - 100;
    QVERIFY(dropped > 0);
    QCOMPARE(m.model.historyCount(), 2 + dropped);
    QCOMPARE(m.model.sourceCount(), int(channel.messages().size()));
    QCOMPARE(m.model.oldestKnownId(), "98");
    m.model.releaseHistory();
    QCOMPARE(m.model.rowCount(), int(channel.messages().size()));
    QCOMPARE(m.model.messageAt(0).id(), channel.messages().first().id());
}

// A reply names its parent by the msgid tag, here "m1", which is separate from the message id "1".
// Row 1 quotes alice with the text up to the line break; the line in row 2 points at a parent the
// model does not hold.
void TestChatMessageModel::repliesQuoteTheirParent()
{
    const auto line = [](int n, const QString &sender, const QString &content, MessageTags tags) {
        return ChatMessage(QString::number(n), "s1", "#c", sender, content,
                           QDateTime::fromMSecsSinceEpoch(base + n * 1000, Qt::UTC),
                           MessageType::privmsg, false, false, tags);
    };
    Model m;
    m.model.sync({line(1, "alice", "first line\nsecond line", {{"msgid", "m1"}}),
                  line(2, "bob", "agreed", {{"msgid", "m2"}, {"+draft/reply", "m1"}}),
                  line(3, "carol", "what?", {{"+draft/reply", "not-held"}}),
                  line(4, "dave", "plain", {})});
    const QList<std::pair<QString, QString>> expected = {
        {"", ""}, {"alice", "first line"}, {"", ""}, {"", ""}};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(m.at(row, ChatMessageModel::ReplySenderRole).toString(), expected[row].first);
        QCOMPARE(m.at(row, ChatMessageModel::ReplyTextRole).toString(), expected[row].second);
    }
}

// The reactions role as "emoji count [nicks]", with "*" where the user's own is among them.
static QString describeReactions(const QVariant &value)
{
    QStringList out;
    // The role is a list of maps, one for each emoji. Turning it into text in list order makes the
    // comparison cover order, count, own mark and nicks together.
    for (const QVariant &item : value.toList()) {
        const QVariantMap r = item.toMap();
        out << r.value("emoji").toString() + ' ' + QString::number(r.value("count").toInt()) +
                (r.value("mine").toBool() ? "*" : "") + " [" +
                r.value("nicks").toStringList().join(',') + ']';
    }
    return out.join(", ");
}

void TestChatMessageModel::reactions_data()
{
    // Steps "nick emoji +|-", applied in order to the line m1.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");

    QTest::newRow("counted in first-reacted order")
        << QStringList{"alice 👍 +", "bob 🎉 +", "carol 👍 +"} << "👍 2 [alice,carol], 🎉 1 [bob]";
    QTest::newRow("own reaction toggled")
        << QStringList{"alice 👍 +", "me 👍 +"} << "👍 2* [alice,me]";
    QTest::newRow("own reaction taken back")
        << QStringList{"alice 👍 +", "me 👍 +", "me 👍 -"} << "👍 1 [alice]";
    // ALICE and alice are the same nick, so the second step adds nothing and the first spelling
    // stays. A nick may still react with several different emoji.
    QTest::newRow("once per nick and emoji")
        << QStringList{"alice 👍 +", "ALICE 👍 +", "alice 🎉 +"} << "👍 1 [alice], 🎉 1 [alice]";
    // Carol takes back a 🎉 she never gave, which must leave bob's alone. The 👍 entry goes with its
    // last nick rather than staying at zero.
    QTest::newRow("last one gone, chip gone")
        << QStringList{"alice 👍 +", "bob 🎉 +", "alice 👍 -", "carol 🎉 -"} << "🎉 1 [bob]";
    // Applies 25 different emoji where only the first maxEmoji may be kept. The limit has to be
    // below 25 for this case to reach it.
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << "alice e" + QString::number(i) + " +";
    QStringList firstTwenty;
    for (int i = 0; i < MessageReactions::maxEmoji; ++i)
        firstTwenty << "e" + QString::number(i) + " 1 [alice]";
    QTest::newRow("distinct emoji bounded") << many << firstTwenty.join(", ");
}

void TestChatMessageModel::reactions()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);

    Model m;
    m.model.setCurrentNick("me");
    m.model.sync({ChatMessage("1", "s1", "#c", "alice", "hello",
                              QDateTime::fromMSecsSinceEpoch(base, Qt::UTC), MessageType::privmsg,
                              false, false, {{"msgid", "m1"}}),
                  message(2, "bob", base + 1000)});
    ReactionBook book;
    // The lambda holds m and book by reference. The book is declared after the model and so
    // destroyed first, which ends the connection while both are still usable.
    QObject::connect(
        &book, &ReactionBook::changed,
        [&](const QString &serverId, const QString &conversation, const QString &msgid) {
            // Reads the complete state of the line from the book and replaces what the model had,
            // so the model never has to add or subtract single reactions.
            m.model.setReactions(msgid, book.of(serverId, conversation, msgid));
        });
    m.changes.clear();
    for (const QString &step : steps) {
        const QStringList words = step.split(' ');
        // The message was sent to "#c" but the reaction is filed under "#C": conversation names
        // must match whatever their letter case.
        book.apply("s1", "#C", "m1", words.at(0), words.at(1), words.at(2) == "+");
    }
    QCOMPARE(describeReactions(m.at(0, ChatMessageModel::ReactionsRole)), shown);
    QCOMPARE(describeReactions(m.at(1, ChatMessageModel::ReactionsRole)), "");
    // Only the reacted line changed.
    QVERIFY(!m.changes.isEmpty());
    for (const QList<QVariant> &change : std::as_const(m.changes))
        QCOMPARE(change.at(0).toModelIndex().row(), 0);
}

// Reactions can be known before the line they belong to. The model has to keep them by msgid and
// show them once a line with that msgid is synced.
void TestChatMessageModel::reactionsWaitForTheirLine()
{
    Model m;
    m.model.setCurrentNick("me");
    ReactionBook book;
    book.apply("s1", "#c", "m7", "alice", "👍", true);
    book.apply("s1", "#c", "m7", "me", "👍", true);
    // The same msgid in another conversation: bob's reaction must not turn up when "#c" is asked
    // for.
    book.apply("s1", "#other", "m7", "bob", "🎉", true);
    m.model.setAllReactions(book.inConversation("s1", "#C"));
    m.model.sync({message(1, "bob", base)});
    QCOMPARE(describeReactions(m.at(0, ChatMessageModel::ReactionsRole)), "");
    m.model.sync({message(1, "bob", base),
                  ChatMessage("2", "s1", "#c", "alice", "late",
                              QDateTime::fromMSecsSinceEpoch(base + 1000, Qt::UTC),
                              MessageType::privmsg, false, false, {{"msgid", "m7"}})});
    QCOMPARE(describeReactions(m.at(1, ChatMessageModel::ReactionsRole)), "👍 2* [alice,me]");
    // Seen under another nick, the user's own reaction is just one more.
    m.model.setCurrentNick("me2");
    // Count and nicks stay as they were; just the own mark goes, and without another sync() or
    // setAllReactions().
    QCOMPARE(describeReactions(m.at(1, ChatMessageModel::ReactionsRole)), "👍 2 [alice,me]");
}

void TestChatMessageModel::reactionBookForgetsTheOldestLines()
{
    ReactionBook book;
    // The bound is inclusive, so this stores one line more than maxMessages and exactly one, m0,
    // has to be forgotten.
    for (int i = 0; i <= ReactionBook::maxMessages; ++i)
        QVERIFY(book.apply("s1", "#c", "m" + QString::number(i), "alice", "👍", true));
    QVERIFY(book.of("s1", "#c", "m0").isEmpty());
    QCOMPARE(book.of("s1", "#c", "m1").size(), 1);
    QCOMPARE(book.inConversation("s1", "#c").size(), ReactionBook::maxMessages);
    // Other servers and conversations keep theirs; a cleared conversation is empty.
    QVERIFY(book.apply("s2", "#c", "m0", "bob", "👍", true));
    book.clearConversation("s1", "#C");
    QVERIFY(book.inConversation("s1", "#c").isEmpty());
    QCOMPARE(book.of("s2", "#c", "m0").size(), 1);
}

// Runs the tests without a GUI application, as nothing here opens a window. The moc include below
// is needed because the Q_OBJECT class is defined in this source file, and it has to come after
// the class.
QTEST_GUILESS_MAIN(TestChatMessageModel)
#include "tst_chat_message_model.moc"

void TestChatMessageModel::inviteChannel_data()
{
    QTest::addColumn<MessageType>("type");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("joins");
    QTest::newRow("an invitation") << MessageType::system << "#rust"
                                   << "#rust";
    QTest::newRow("other system lines") << MessageType::system << ""
                                        << "";
    // The tag alone is not enough: a chat line carrying the same tag tests that the message type
    // is checked too.
    QTest::newRow("not a system line") << MessageType::privmsg << "#rust"
                                       << "";
    // A comma separates channels in an IRC JOIN, so this single name would stand for both #a and
    // #b.
    QTest::newRow("two channels in one name (a stored file)") << MessageType::system << "#a,#b"
                                                              << "";
    // A line break ends an IRC command, so the text after it would be read as a command of its
    // own, here QUIT.
    QTest::newRow("a line break in the name") << MessageType::system << "#a\r\nQUIT"
                                              << "";
    QTest::newRow("not a channel") << MessageType::system << "rust"
                                   << "";
}

void TestChatMessageModel::inviteChannel()
{
    QFETCH(MessageType, type);
    QFETCH(QString, tag);
    MessageTags tags;
    // With no tag given the key is left out altogether, as on a system line that is not an
    // invitation.
    if (!tag.isEmpty())
        tags.insert(IrcClient::inviteChannelTag, tag);
    Model m;
    m.model.sync(
        {ChatMessage("1", "s1", "*", "alice", "alice invited you to " + tag,
                     QDateTime::fromMSecsSinceEpoch(base, Qt::UTC), type, false, false, tags)});
    // QTEST fetches the "joins" column itself, which is why it has no QFETCH above.
    QTEST(m.at(0, ChatMessageModel::InviteChannelRole).toString(), "joins");
}
