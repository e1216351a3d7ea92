/*
 * Checks the text and matching rules of the chat list with table-driven Qt tests. A slot ending in
 * _data fills rows, and the slot with the same name minus that ending runs once per row and
 * fetches the columns by name, so a renamed slot or column must change in both places. The rules
 * are called as free functions or through a fresh formatter, so the rows share no state. The one
 * thing they do share is the time zone, set before the first row runs.
 */
#include "ui/conversation_rules.h"
#include "ui/conversation_time_label.h"

#include <QTest>

using namespace ConversationRules;

// The Chats tab's rules: empty state, search, join sheet and time labels.
class TestConversationRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void emptyState_data();
    void emptyState();
    void search_data();
    void search();
    void join_data();
    void join();
    void timeLabel_data();
    void timeLabel();
};

// Qt Test calls this slot once, ahead of the others. With the zone fixed, the expected local times
// hold on a machine set to another zone.
void TestConversationRules::initTestCase()
{
    // Before the first formatter reads the zone.
    qputenv("TZ", "Europe/Berlin");
}

void TestConversationRules::emptyState_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("text");
    QTest::newRow("no server") << 0 << false << "Add a server from the Servers tab to get started!";
    QTest::newRow("one connected")
        << 2 << true << "Join a channel or start a conversation to begin chatting!";
    // One server exists, yet the text differs from the row above: beyond zero servers, the
    // connected flag decides.
    QTest::newRow("none connected")
        << 1 << false << "Connect to a server and join some channels to start chatting!";
}

void TestConversationRules::emptyState()
{
    QFETCH(int, servers);
    QFETCH(bool, connected);
    QFETCH(QString, text);
    QCOMPARE(emptyStateText(emptyStateOf(servers, connected)), text);
}

void TestConversationRules::search_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("match");
    QTest::newRow("upper case query") << "#rust"
                                      << "RUST" << true;
    // The query is compared with its space, which "#rust" does not contain. Trimming it first
    // would break this row.
    QTest::newRow("leading space is kept") << "#rust"
                                           << " rust" << false;
    QTest::newRow("empty query") << "#rust"
                                 << "" << true;
    // "x-h" sits inside "linux-help", so a match may start anywhere in the name, not just at its
    // front.
    QTest::newRow("middle") << "#linux-help"
                            << "x-h" << true;
    QTest::newRow("no match") << "bob"
                              << "alice" << false;
}

void TestConversationRules::search()
{
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(bool, match);
    QCOMPARE(matches(name, query), match);
}

void TestConversationRules::join_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("can");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("sentKey"); // "-": no key
    QTest::newRow("no server") << ""
                               << "linux"
                               << "" << false << "#linux"
                               << "-";
    // channelToJoin does not refuse an empty name but returns a bare "#"; it is canJoin that says
    // no.
    QTest::newRow("no channel") << "s1"
                                << ""
                                << "" << false << "#"
                                << "-";
    QTest::newRow("prefix") << "s1"
                            << "linux"
                            << "" << true << "#linux"
                            << "-";
    // Outer spaces go from both fields, and a name that already has its "#" gets no second one.
    QTest::newRow("trimmed") << "s1"
                             << "  #rust "
                             << " k " << true << "#rust"
                             << "k";
    QTest::newRow("ampersand") << "s1"
                               << "&local"
                               << "" << true << "#&local"
                               << "-";
    // canJoin judges the text as typed, so three spaces count as a channel, while the conversions
    // trim them down to "#" and no key.
    QTest::newRow("spaces only") << "s1"
                                 << "   "
                                 << "   " << true << "#"
                                 << "-";
}

void TestConversationRules::join()
{
    QFETCH(QString, server);
    QFETCH(QString, channel);
    QFETCH(QString, key);
    QFETCH(bool, can);
    QFETCH(QString, sent);
    QFETCH(QString, sentKey);
    QCOMPARE(canJoin(server, channel), can);
    QCOMPARE(channelToJoin(channel), sent);
    // A blank key must come back as an empty optional; an empty string would compare as "" and
    // fail against "-".
    QCOMPARE(keyToJoin(key).value_or(QStringLiteral("-")), sentKey);
}

void TestConversationRules::timeLabel_data()
{
    QTest::addColumn<QDateTime>("activity");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("label");
    // Tuesday 2026-03-10, 15:00 in Berlin.
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0), Qt::LocalTime);
    QTest::newRow("today 09:05") << QDateTime(QDate(2026, 3, 10), QTime(9, 5), Qt::LocalTime) << now
                                 << "09:05";
    // In March before the clock change Berlin is one hour ahead of UTC, so 08:05 becomes 09:05.
    QTest::newRow("UTC time shown local")
        << QDateTime(QDate(2026, 3, 10), QTime(8, 5), Qt::UTC) << now << "09:05";
    // The calendar day counts, not 24 hours: this is just 15 hours and 1 minute before now.
    QTest::newRow("yesterday late")
        << QDateTime(QDate(2026, 3, 9), QTime(23, 59), Qt::LocalTime) << now << "Yesterday";
    // Tuesday 3 March, 16:00: under seven days old, so the weekday is shown even though today is a
    // Tuesday too.
    QTest::newRow("6 days 23 hours") << now.addDays(-7).addSecs(3600) << now << "Tue";
    // One hour earlier the full week is reached and the label changes to the date.
    QTest::newRow("exactly 7 days") << now.addDays(-7) << now << "Mar 3";
    QTest::newRow("last year") << QDateTime(QDate(2025, 1, 5), QTime(12, 0), Qt::LocalTime) << now
                               << "Jan 5";
    QTest::newRow("just after midnight")
        << QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::LocalTime)
        << QDateTime(QDate(2026, 3, 10), QTime(0, 1), Qt::LocalTime) << "00:00";
}

void TestConversationRules::timeLabel()
{
    QFETCH(QDateTime, activity);
    QFETCH(QDateTime, now);
    QFETCH(QString, label);
    ConversationTimeLabel formatter;
    QCOMPARE(formatter.format(activity, now), label);
}

QTEST_GUILESS_MAIN(TestConversationRules)
#include "tst_conversation_rules.moc"
