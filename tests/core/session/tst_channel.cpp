/*
 * Exercises the in-memory channel model: a member list ordered by rank and nick, the channel's own
 * modes, a capped message buffer that refuses repeated ids, and the unread, mention and activity
 * state. Each test builds fresh objects, drives them through their public calls and compares the
 * result, so nothing carries over from one test to the next and no server is involved. Tests with
 * a _data twin run once per row. Helpers turn messages and members into string lists, so that
 * order and content are compared in one step. The last two tests turn to channel list rows and to
 * snapshots taken while those rows still grow.
 */
#include "models/channel.h"
#include "models/channel_list_entry.h"
#include "models/channel_list_snapshot.h"

#include <QTest>

namespace {
// The defaults matter to the callers: a line that gives no time is stamped 1000 ms after the
// epoch, and the sender follows from own, "me" for true and "bob" for false.
ChatMessage message(const QString &id, const QString &content = "text", bool own = false,
                    qint64 ms = 1000)
{
    return ChatMessage(id, "s1", "#chan", own ? "me" : "bob", content,
                       QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), MessageType::privmsg, own);
}

QStringList ids(const Channel &channel)
{
    QStringList out;
    for (const ChatMessage &m : channel.messages())
        out << m.id();
    return out;
}

// IrcUser::toString puts the rank symbol before the nick, as in "@alice", so one list shows both
// the order and the rank of the members.
QStringList ranked(const Channel &channel)
{
    QStringList out;
    for (const IrcUser &u : channel.users())
        out << u.toString();
    return out;
}
} // namespace

class TestChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyAndEquality();
    void usersSortedByRankThenNick();
    void sortedUsersFollowChanges_data();
    void sortedUsersFollowChanges();
    void detailsUpdatedInPlace();
    void ownModes_data();
    void ownModes();
    void unreadCounting_data();
    void unreadCounting();
    void repeatedIdIsRefused();
    void capDropsOldestHundred();
    void capKeepsOrderOverManyTrims();
    void ownLineSentOrDropped();
    void loadAndClear();
    void lastActivityNeverGoesBack_data();
    void lastActivityNeverGoesBack();
    void listEntry();
    void snapshotsShareGrowingRows();
};

void TestChannel::keyAndEquality()
{
    const Channel a("#Chan", "S1");
    const Channel b("#chan", "s1");
    // Server and channel name are both folded to lower case in the key. Equality and qHash have to
    // agree with each other, or a hashed container could hold the same channel twice.
    QCOMPARE(a.key(), "s1:#chan");
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    QVERIFY(!(a == Channel("#chan", "s2")));
}

void TestChannel::usersSortedByRankThenNick()
{
    Channel c("#chan", "s1");
    c.addUser(IrcUser("dave"));
    c.addUser(IrcUser("carol", std::nullopt, std::nullopt, {UserMode::voice}));
    c.addUser(IrcUser("Bob", std::nullopt, std::nullopt, {UserMode::op}));
    // alice goes in after Bob with the same rank, yet is expected before him. Nicks are therefore
    // compared without regard to case; by character code "B" would sort ahead of "a".
    c.addUser(IrcUser("alice", std::nullopt, std::nullopt, {UserMode::op}));
    QCOMPARE(ranked(c), QStringList({"@alice", "@Bob", "+carol", "dave"}));
    c.addUser(IrcUser("zed", std::nullopt, std::nullopt, {UserMode::owner}));
    QCOMPARE(ranked(c), QStringList({"~zed", "@alice", "@Bob", "+carol", "dave"}));
    QCOMPARE(c.userCount(), 5);
    // Lookup ignores case but returns the member with the nick as it was added. An unknown nick
    // gives an empty result, so callers must test it before they dereference.
    QCOMPARE(c.getUser("ALICE")->nick(), "alice");
    QVERIFY(!c.getUser("nobody"));
}

void TestChannel::sortedUsersFollowChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("add") << "add" << QStringList({"@bob", "+carol", "alice", "erin"});
    // A nick that differs only in case is the same member: the list stays at three entries and
    // takes the new spelling.
    QTest::newRow("replace") << "replace" << QStringList({"@bob", "+carol", "ALICE"});
    QTest::newRow("remove") << "remove" << QStringList({"@bob", "+carol"});
    QTest::newRow("op") << "op" << QStringList({"@alice", "@bob", "+carol"});
    QTest::newRow("deop") << "deop" << QStringList({"+carol", "alice", "bob"});
    // A mode change for a nick that is not in the channel must not create a member.
    QTest::newRow("mode of a non-member") << "ghost" << QStringList({"@bob", "+carol", "alice"});
}

void TestChannel::sortedUsersFollowChanges()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    Channel c("#chan", "s1");
    c.addUser(IrcUser("alice"));
    c.addUser(IrcUser("bob", std::nullopt, std::nullopt, {UserMode::op}));
    c.addUser(IrcUser("carol", std::nullopt, std::nullopt, {UserMode::voice}));
    // Taken before the change, so that the checks at the end can tell a separate list from a view
    // of the live one.
    const QList<IrcUser> before = c.users();
    if (change == "add")
        c.addUser(IrcUser("erin"));
    else if (change == "replace")
        c.addUser(IrcUser("ALICE"));
    else if (change == "remove")
        c.removeUser("Alice");
    else if (change == "op")
        c.updateUserMode("ALICE", UserMode::op, true);
    else if (change == "deop")
        c.updateUserMode("bob", UserMode::op, false);
    else
        c.updateUserMode("ghost", UserMode::op, true);
    QCOMPARE(ranked(c), expected);
    QCOMPARE(before.size(), 3); // a list already handed out does not change
    QCOMPARE(before.at(2).nick(), "alice");
}

void TestChannel::detailsUpdatedInPlace()
{
    Channel c("#chan", "s1");
    const UserModes ranks[] = {{}, {UserMode::voice}, {UserMode::op}, {UserMode::owner}};
    // 7 and 40 share no factor, so i * 7 % 40 yields each number from 0 to 39 once, in the order
    // 0, 7, 14 and so on. The members thus arrive unsorted, with ranks that cycle through none,
    // voice, op and owner.
    for (int i = 0; i < 40; ++i)
        c.addUser(IrcUser(QString("N%1").arg(i * 7 % 40, 2, 10, QChar('0')), std::nullopt,
                          std::nullopt, ranks[i % 4]));
    const QStringList order = ranked(c);
    const QList<IrcUser> before = c.users();
    for (int i = 0; i < 40; ++i) {
        // The members are named "N07" but looked up as "n07". withAccount() and withRealName()
        // give changed copies that keep the ranks, which is why the order must come out the same.
        const IrcUser member = *c.getUser(QString("n%1").arg(i, 2, 10, QChar('0')));
        QVERIFY(c.updateUser(member.withAccount(member.nick() + "-acct").withRealName("R")));
    }
    QCOMPARE(ranked(c), order);
    for (const IrcUser &u : c.users()) {
        QCOMPARE(u.account(), std::optional<QString>(u.nick() + "-acct"));
        QCOMPARE(u.realName(), "R");
    }
    QVERIFY(!before.first().account()); // a list already handed out does not change

    // A new rank moves the member; a nick that is no member changes nothing.
    QVERIFY(c.updateUser(IrcUser("N00", std::nullopt, std::nullopt, {UserMode::owner})));
    QCOMPARE(ranked(c).first(), "~N00");
    // updateUser() replaces the whole member: the account set in the loop is gone because the new
    // value carries none.
    QVERIFY(!c.getUser("N00")->account());
    QVERIFY(!c.updateUser(IrcUser("ghost").withAccount("g")));
    QCOMPARE(c.userCount(), 40);
}

void TestChannel::ownModes_data()
{
    // Each change is the letter, "+" or "-", and its argument if any.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("limit");
    // Mode t is in all the expected strings because the test sets it before the changes. An empty
    // key and a limit of -1 stand for "not set".
    QTest::newRow("one simple mode") << QStringList{} << "t"
                                     << "" << -1;
    // The letters come back in alphabetical order, whatever the order they were set in: t, k, l,
    // n, i gives "iklnt".
    QTest::newRow("key and limit") << QStringList{"+k secret", "+l 10", "+n", "+i"} << "iklnt"
                                   << "secret" << 10;
    QTest::newRow("key removed with any argument") << QStringList{"+k secret", "-k *"} << "t"
                                                   << "" << -1;
    QTest::newRow("a newer limit replaces the older") << QStringList{"+l 10", "+l 25"} << "lt"
                                                      << "" << 25;
    // The letter l is still set, but an argument that cannot be read as a number leaves the limit
    // empty.
    QTest::newRow("a limit that is no number") << QStringList{"+l many"} << "lt"
                                               << "" << -1;
    QTest::newRow("removing what is not set") << QStringList{"-m", "-l"} << "t"
                                              << "" << -1;
}

void TestChannel::ownModes()
{
    QFETCH(QStringList, changes);
    Channel c("#chan", "s1");
    c.setMode(u't', true);
    for (const QString &change : changes) {
        // In "+k secret" the sign is at 0, the letter at 1 and the argument starts at 3. "-m" has
        // two characters and so passes no argument.
        const std::optional<QString> argument =
            change.size() > 3 ? std::optional(change.sliced(3)) : std::nullopt;
        c.setMode(change.at(1), change.at(0) == u'+', argument);
    }
    QTEST(c.modes(), "modes");
    QTEST(c.channelKey().value_or(QString()), "key");
    QTEST(c.userLimit().value_or(-1), "limit");
    c.clearModes();
    QCOMPARE(c.modes(), QString());
}

void TestChannel::unreadCounting_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("incrementUnread");
    QTest::addColumn<int>("unread");
    QTest::addColumn<bool>("mention");
    QTest::newRow("mention") << "hi Me there" << false << true << 1 << true;
    // The nick "ME" is found inside "homer": a mention needs no word boundary and ignores case.
    QTest::newRow("inside a word") << "homer" << false << true << 1 << true;
    QTest::newRow("no mention") << "hello" << false << true << 1 << false;
    // With incrementUnread false, as for a conversation on screen, neither the count nor the
    // mention flag moves.
    QTest::newRow("not counted") << "hi me" << false << false << 0 << false;
    QTest::newRow("own message") << "hi me" << true << true << 0 << false;
}

void TestChannel::unreadCounting()
{
    QFETCH(QString, content);
    QFETCH(bool, own);
    QFETCH(bool, incrementUnread);
    QFETCH(int, unread);
    QFETCH(bool, mention);
    Channel c("#chan", "s1");
    c.addMessage(message("1", content, own, 5000), QString("ME"), incrementUnread);
    QCOMPARE(c.unreadCount(), unread);
    QCOMPARE(c.hasMention(), mention);
    QCOMPARE(c.lastActivity(), QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC));
    c.markAsRead();
    QCOMPARE(c.unreadCount(), 0);
    QVERIFY(!c.hasMention());

    Channel b("#chan", "s1");
    b.addMessage(message("x", "bobby"), QString("bob"), true);
    QVERIFY(b.hasMention()); // a plain substring test
}

void TestChannel::repeatedIdIsRefused()
{
    Channel c("#chan", "s1");
    c.addMessage(message("1", "hi me"), QString("me"), true);
    // The second line has another text and a later time. A refused id must leave the count, the
    // text and the last activity alone.
    c.addMessage(message("1", "other text", false, 9000), QString("me"), true);
    QCOMPARE(ids(c), QStringList({"1"}));
    QCOMPARE(c.unreadCount(), 1);
    QCOMPARE(c.messages().first().content(), "hi me");
    QCOMPARE(c.lastActivity(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
}

void TestChannel::ownLineSentOrDropped()
{
    Channel c("#chan", "s1");
    c.addMessage(message("1"));
    c.addMessage(message("2", "queued", true, 2000).withPending(true));
    c.addMessage(message("3", "queued too", true, 2000).withPending(true));
    c.addMessage(message("4", "a reply", false, 3000));

    // Written: the sent copy takes the pending one's place, and its time counts as activity.
    QVERIFY(c.replaceMessage(message("2", "queued", true, 5000)));
    // Message 2 keeps its place although its time is now 5000, later than the 3000 of message 4:
    // the order is that of arrival, not of time.
    QCOMPARE(ids(c), QStringList({"1", "2", "3", "4"}));
    QVERIFY(!c.messages().at(1).isPending());
    QCOMPARE(c.lastActivity(), QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC));
    // An id that is not held is reported with false and adds nothing.
    QVERIFY(!c.replaceMessage(message("9")));

    // Dropped: gone, and its id may come again.
    c.removeMessages({"3"});
    QCOMPARE(ids(c), QStringList({"1", "2", "4"}));
    c.addMessage(message("3"));
    QCOMPARE(ids(c), QStringList({"1", "2", "4", "3"}));
}

void TestChannel::capDropsOldestHundred()
{
    Channel c("#chan", "s1");
    for (int i = 1; i <= 1001; ++i)
        c.addMessage(message(QString::number(i)));
    // The line that takes the buffer over 1000 drops the oldest 100 at once: 1001 - 100 = 901
    // remain, and the first is 101.
    QCOMPARE(c.messages().size(), 901);
    QCOMPARE(c.messages().first().id(), "101");
    QCOMPARE(c.messages().last().id(), "1001");
    c.addMessage(message("1")); // a dropped id may come back
    QCOMPARE(c.messages().size(), 902);
}

void TestChannel::capKeepsOrderOverManyTrims()
{
    Channel c("#chan", "s1");
    for (int i = 1; i <= 3456; ++i)
        c.addMessage(message(QString::number(i)));
    const QList<ChatMessage> &held = c.messages();
    QCOMPARE(held.size(), 956);
    for (qsizetype i = 0; i < held.size(); ++i)
        QCOMPARE(held.at(i).id(), QString::number(2501 + i));
    // Held ids are refused whatever the text is packed as; dropped ones come back.
    c.addMessage(message("3000", QString::fromUtf8("\u4f60\u597d")));
    c.addMessage(message("2500"));
    QCOMPARE(c.messages().size(), 957);
    QCOMPARE(c.messages().last().id(), "2500");
}

void TestChannel::loadAndClear()
{
    Channel c("#chan", "s1");
    c.addMessage(message("a", "hi me", false, 7000), QString("me"), true);
    // Loading an empty history still counts as loaded and replaces what was held, but the time of
    // the last activity stays.
    c.loadMessages({});
    QVERIFY(c.messagesLoaded());
    QVERIFY(c.messages().isEmpty());
    QCOMPARE(c.lastActivity(), QDateTime::fromMSecsSinceEpoch(7000, Qt::UTC));

    c.loadMessages({message("x", "t", false, 100), message("y", "t", false, 200)});
    QCOMPARE(ids(c), QStringList({"x", "y"}));
    QCOMPARE(c.lastActivity(), QDateTime::fromMSecsSinceEpoch(7000, Qt::UTC));
    QCOMPARE(c.unreadCount(), 1); // unread state is left as it is
    // Loaded ids are remembered like those of added lines, so "y" is refused here.
    c.addMessage(message("y"));
    QCOMPARE(c.messages().size(), 2);

    c.clearMessages();
    QVERIFY(c.messages().isEmpty());
    QVERIFY(!c.messagesLoaded());
    QCOMPARE(c.lastActivity(), QDateTime::fromMSecsSinceEpoch(7000, Qt::UTC));
    QCOMPARE(c.unreadCount(), 1);
    // Clearing forgets the ids as well, otherwise "y" could not be added again.
    c.addMessage(message("y"));
    QCOMPARE(c.messages().size(), 1);
}

void TestChannel::lastActivityNeverGoesBack_data()
{
    QTest::addColumn<QList<qint64>>("added");
    QTest::addColumn<QList<qint64>>("loaded");
    QTest::addColumn<qint64>("last");
    QTest::newRow("newer lines") << QList<qint64>{1000, 5000} << QList<qint64>{} << qint64(5000);
    QTest::newRow("a replayed line after a live one")
        << QList<qint64>{5000, 1000} << QList<qint64>{} << qint64(5000);
    // The newest of 300, 900 and 100 counts, not the last one in the list.
    QTest::newRow("stored lines out of time order")
        << QList<qint64>{} << QList<qint64>{300, 900, 100} << qint64(900);
}

void TestChannel::lastActivityNeverGoesBack()
{
    QFETCH(QList<qint64>, added);
    QFETCH(QList<qint64>, loaded);
    QFETCH(qint64, last);
    Channel c("#chan", "s1");
    QList<ChatMessage> history;
    for (const qint64 ms : loaded)
        history << message(u"h" + QString::number(ms), "t", false, ms);
    // History goes in first and live lines after it; lastActivity has to be the highest time of
    // both.
    c.loadMessages(history);
    for (const qint64 ms : added)
        c.addMessage(message(u"a" + QString::number(ms), "t", false, ms));
    QCOMPARE(c.lastActivity(), QDateTime::fromMSecsSinceEpoch(last, Qt::UTC));
}

void TestChannel::listEntry()
{
    const ChannelListEntry e("#a", 12, "Topic");
    QCOMPARE(e.toString(), "ChannelListEntry(#a, 12 users)");
    QVERIFY(e == ChannelListEntry("#a", 3, "other"));
    // Entries are equal by name alone, whatever the user count and topic. Unlike a Channel, an
    // entry compares its name with regard to case.
    QVERIFY(!(e == ChannelListEntry("#A", 12, "Topic")));
}

void TestChannel::snapshotsShareGrowingRows()
{
    auto rows = std::make_shared<ChannelListSnapshot::Rows>();
    // A snapshot is the shared rows plus a count. With a count of 0 it stays empty even though the
    // same rows receive 5001 entries below.
    const ChannelListSnapshot empty(rows, 0);
    rows->emplace_back("#a", 1, "t1");
    const ChannelListSnapshot one(rows, 1);
    // The address is kept to compare after the growth. Rows must be a container that leaves its
    // elements in place when it grows at the end; older snapshots would otherwise refer to moved
    // rows.
    const ChannelListEntry *first = &one.at(0);
    for (int i = 0; i < 5000; ++i)
        rows->emplace_back("#b", i, "t");
    const ChannelListSnapshot all(rows, qsizetype(rows->size()));
    QVERIFY(empty.isEmpty());
    QCOMPARE(one.size(), 1);
    QCOMPARE(&one.at(0), first); // growth moves no row
    QCOMPARE(one.toList(), QList<ChannelListEntry>({ChannelListEntry("#a", 1, "t1")}));
    QCOMPARE(all.size(), 5001);
    // Row 0 is "#a", so row 5000 is the last "#b", added with i = 4999.
    QCOMPARE(all[5000].userCount(), 4999);
    int counted = 0;
    for (const ChannelListEntry &e : all)
        counted += e.name() == "#b";
    QCOMPARE(counted, 5000);
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
