/*
 * Checks the rules behind the chat view, the compose field and the whois details by feeding them
 * fixed inputs and comparing exact results. A function ending in _data fills a table, and Qt Test
 * then runs the function of the same name without that suffix once per row, where QFETCH reads a
 * column by its name. Names and types must therefore agree between the two. Most rules are called
 * without an object, but the day cache and the timestamp formatter live on between calls, so their
 * tests send several times through one object. initTestCase has to come first because local times
 * depend on the zone it sets.
 */
#include "ui/chat_message_model.h"
#include "ui/chat_rules.h"
#include "ui/chat_view_model.h"
#include "ui/compose_rules.h"
#include "ui/timestamp_formatter.h"
#include "ui/whois_view_model.h"

#include <QTest>
#include <ctime>

// The chat view's rules: nick colours, highlights, grouping, day labels, times, completion.
class TestChatRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once before the first test and its table, then runs the tests in
    // the order declared here. The _data slots are not run as tests of their own.
    void initTestCase();
    void whoisDuration_data();
    void whoisDuration();
    void whoisRows();
    void nickColor_data();
    void nickColor();
    void highlight_data();
    void highlight();
    void groupBreak_data();
    void groupBreak();
    void dateLabel_data();
    void dateLabel();
    void localDays_data();
    void localDays();
    void timestamp_data();
    void timestamp();
    void timestampFollowsTheClock();
    void systemText_data();
    void systemText();
    void title_data();
    void title();
    void queryPresence_data();
    void queryPresence();
    void banMask_data();
    void banMask();
    void emojiHtml_data();
    void emojiHtml();
    void suggestions_data();
    void suggestions();
    void applySuggestion_data();
    void applySuggestion();
    void insertEmoji_data();
    void insertEmoji();
};

void TestChatRules::initTestCase()
{
    // A zone with daylight saving, set before the first local-time or ICU call.
    qputenv("TZ", "America/New_York");
    // Changing the environment is not enough: tzset makes the C library read TZ again. In New York
    // the clock jumps from 2:00 to 3:00 on 10 March 2024 and goes back an hour on 3 November. In a
    // zone without such changes the localDays rows would pass even if each day were taken to last
    // 24 hours.
    tzset();
}

// The index is a hash that multiplies by 31 and adds the next UTF-16 unit, reduced modulo 8. For
// abc that is 97 * 961 + 98 * 31 + 99 = 96354, and 96354 % 8 = 2. The rows pin the hash itself,
// since another one would move nicks to different colours.
void TestChatRules::nickColor_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<int>("index");
    QTest::newRow("abc") << "abc" << 2;
    QTest::newRow("empty") << "" << 0;
    // 65 * 961 + 66 * 31 + 67 = 64578.
    QTest::newRow("ABC") << "ABC" << 2;
    // The sum is 90032, which divides evenly by 8, so this nick lands on index 0 like the empty
    // one.
    QTest::newRow("Zoe") << "Zoe" << int((90 * 961 + 111 * 31 + 101) % 8);
    // 😀 is two surrogate units, 0xD83D and 0xDE00: 0xD83D * 31 + 0xDE00 = 1733331.
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600") << 1733331 % 8;
    // Long enough to wrap past 64 bits and come out negative before the sign is dropped.
    QTest::newRow("wraps") << QString(40, u'z') << -1;
}

void TestChatRules::nickColor()
{
    QFETCH(QString, nick);
    QFETCH(int, index);
    const int got = ChatRules::nickColorIndex(nick);
    // The range is checked before got is used to index the palette, and a failed QVERIFY leaves
    // the function at once.
    QVERIFY(got >= 0 && got < 8);
    // A negative index in the table means that the row pins no exact value. Only the range and the
    // palette lookup are checked for it.
    if (index >= 0)
        QCOMPARE(got, index);
    QCOMPARE(ChatRules::nickColor(nick).rgba(), ChatRules::nickPalette[got]);
    // The view model must hand out the same colour as the rule, or one nick could appear in two
    // colours.
    QCOMPARE(ChatViewModel::nickColor(nick), ChatRules::nickColor(nick));
}

// A message is highlighted when it contains the nick or one of the words, ignoring case. The match
// is a plain substring, so "malice" counts as a mention of alice.
void TestChatRules::highlight_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("highlighted");
    QTest::newRow("nick in any case") << "Hi ALICE"
                                      << "alice" << QStringList{} << true;
    QTest::newRow("inside a word") << "malice"
                                   << "alice" << QStringList{} << true;
    QTest::newRow("a word") << "ship the Release"
                            << "alice" << QStringList{"release"} << true;
    QTest::newRow("nothing") << "hello"
                             << "alice" << QStringList{"deploy"} << false;
    // Each string contains the empty string, so an empty nick or word has to be skipped. Otherwise
    // a blank entry would highlight each message.
    QTest::newRow("empty nick matches nothing") << "hello"
                                                << "" << QStringList{} << false;
    QTest::newRow("empty word matches nothing") << "hello"
                                                << "alice" << QStringList{""} << false;
}

void TestChatRules::highlight()
{
    QFETCH(QString, content);
    QFETCH(QString, nick);
    QFETCH(QStringList, words);
    QFETCH(bool, highlighted);
    QCOMPARE(ChatRules::isHighlighted(content, nick, words), highlighted);
}

// A new group starts once the gap reaches six minutes, with the limit itself included: 359,000 ms
// keeps the group and 360,000 ms splits it. A message stamped earlier than the one before it stays
// in the group, even by an hour, so the sign of the gap matters. The qint64 casts are needed
// because a value must have exactly its column's type.
void TestChatRules::groupBreak_data()
{
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<bool>("breaks");
    QTest::newRow("5:59 keeps") << qint64(359'000) << false;
    QTest::newRow("6:00 splits") << qint64(360'000) << true;
    QTest::newRow("5:00 keeps") << qint64(300'000) << false;
    QTest::newRow("backwards keeps") << qint64(-3'600'000) << false;
}

void TestChatRules::groupBreak()
{
    QFETCH(qint64, gapMs);
    QFETCH(bool, breaks);
    const qint64 base = 1'700'000'000'000;
    QCOMPARE(ChatRules::isGroupBreak(base, base + gapMs), breaks);
}

// The label depends on calendar dates, not on elapsed hours, and today is passed in, so the result
// does not change with the day the test is run. Two days back already gets the written date.
void TestChatRules::dateLabel_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("label");
    QTest::newRow("today") << QDate(2024, 3, 7) << QDate(2024, 3, 7) << "Today";
    QTest::newRow("yesterday") << QDate(2024, 3, 6) << QDate(2024, 3, 7) << "Yesterday";
    QTest::newRow("day after the change")
        << QDate(2024, 3, 10) << QDate(2024, 3, 11) << "Yesterday";
    QTest::newRow("across a year") << QDate(2023, 12, 31) << QDate(2024, 1, 1) << "Yesterday";
    QTest::newRow("two days back") << QDate(2024, 3, 7) << QDate(2024, 3, 9) << "Mar 7, 2024";
}

void TestChatRules::dateLabel()
{
    QFETCH(QDate, date);
    QFETCH(QDate, today);
    QFETCH(QString, label);
    QCOMPARE(ChatRules::dateLabel(date, today), label);
}

// Times are given as local wall-clock values and turned into milliseconds only when the test runs.
// The days column holds the expected date at the same position, so the two lists must have equal
// length.
void TestChatRules::localDays_data()
{
    QTest::addColumn<QList<QDateTime>>("times");
    QTest::addColumn<QList<QDate>>("days");
    const auto local = [](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
    };
    // Two minutes apart but on different dates, so closeness in time must not be enough to reuse a
    // cached day.
    QTest::newRow("either side of midnight")
        << QList<QDateTime>{local(2024, 5, 1, 23, 59), local(2024, 5, 2, 0, 1)}
        << QList<QDate>{QDate(2024, 5, 1), QDate(2024, 5, 2)};
    // 10 March 2024 has 23 hours in New York.
    QTest::newRow("the short day")
        << QList<QDateTime>{local(2024, 3, 10, 0, 30), local(2024, 3, 10, 23, 30),
                            local(2024, 3, 11, 0, 10), local(2024, 3, 10, 3, 0)}
        << QList<QDate>{QDate(2024, 3, 10), QDate(2024, 3, 10), QDate(2024, 3, 11),
                        QDate(2024, 3, 10)};
    // 3 November 2024 has 25 hours.
    QTest::newRow("the long day") << QList<QDateTime>{local(2024, 11, 3, 0, 30),
                                                      local(2024, 11, 3, 23, 59),
                                                      local(2024, 11, 4, 0, 0)}
                                  << QList<QDate>{QDate(2024, 11, 3), QDate(2024, 11, 3),
                                                  QDate(2024, 11, 4)};
}

// One cache serves all times of a row in order, because a fresh one for each time would never show
// a stale day. In the short-day row 00:10 on 11 March is only 23 hours 10 minutes after the
// previous midnight, so a cache holding a day for 24 hours would answer 10 March. The last time of
// that row steps back to the earlier day. On the long day 23:59 comes 24 hours 59 minutes after
// midnight and still belongs to 3 November.
void TestChatRules::localDays()
{
    QFETCH(QList<QDateTime>, times);
    QFETCH(QList<QDate>, days);
    LocalDayCache cache;
    for (qsizetype i = 0; i < times.size(); ++i)
        QCOMPARE(QDate::fromJulianDay(cache.dayOf(times[i].toMSecsSinceEpoch())), days[i]);
}

void TestChatRules::timestamp_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::newRow("HH:mm") << "HH:mm"
                           << "14:30";
    QTest::newRow("with seconds") << "HH:mm:ss"
                                  << "14:30:45";
    QTest::newRow("12 hours") << "h:mm a"
                              << "2:30 PM";
    // The whole pattern is given up, not just the letter j: the quoted word is gone as well, and
    // plain HH:mm remains.
    QTest::newRow("an unknown letter falls back") << "'at' HH:mm j"
                                                  << "14:30";
}

void TestChatRules::timestamp()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    const QDateTime time(QDate(2024, 7, 4), QTime(14, 30, 45), Qt::LocalTime);
    TimestampFormatter formatter;
    QCOMPARE(formatter.format(time.toMSecsSinceEpoch(), pattern), text);
    // Again, from the kept formatter.
    QCOMPARE(formatter.format(time.toMSecsSinceEpoch(), pattern), text);
}

void TestChatRules::timestampFollowsTheClock()
{
    // One formatter for many lines: a kept text must never outlive its minute or second.
    const qint64 t =
        QDateTime(QDate(2024, 7, 4), QTime(14, 30, 45), Qt::LocalTime).toMSecsSinceEpoch();
    TimestampFormatter formatter;
    // t is 14:30:45, so ten seconds more stays within the minute and twenty seconds more reaches
    // 14:31:05. Asking for seconds at that same instant needs a new text although the time has not
    // moved, so a kept text must be tied to its pattern too.
    QCOMPARE(formatter.format(t, "HH:mm"), "14:30");
    QCOMPARE(formatter.format(t + 10'000, "HH:mm"), "14:30");
    QCOMPARE(formatter.format(t + 20'000, "HH:mm"), "14:31");
    QCOMPARE(formatter.format(t + 20'000, "HH:mm:ss"), "14:31:05");
    QCOMPARE(formatter.format(t + 21'000, "HH:mm:ss"), "14:31:06");
    // With milliseconds in the pattern, a text kept for a full second would repeat 06.001 on the
    // next line.
    QCOMPARE(formatter.format(t + 21'001, "ss.SSS"), "06.001");
    QCOMPARE(formatter.format(t + 21'002, "ss.SSS"), "06.002");
    // Quoted letters are literal in the pattern, so this prints the letter s and then the minute,
    // 31.
    QCOMPARE(formatter.format(t + 21'002, "'s' mm"), "s 31");
    // Time may also run backwards, as when older lines are drawn after newer ones. A day earlier
    // the clock shows 14:30 again, not the 14:31 formatted last.
    QCOMPARE(formatter.format(t - 86'400'000, "HH:mm"), "14:30");
}

// The content plays a different part for each type: a reason in brackets for part and quit, the
// new nick for a nick change, the rest of the sentence after the sender for mode. An empty topic
// means that it was cleared, and an empty reason leaves out the brackets.
void TestChatRules::systemText_data()
{
    QTest::addColumn<MessageType>("type");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("look");
    QTest::newRow("join") << MessageType::join << ""
                          << "bob joined the channel"
                          << "system";
    QTest::newRow("part") << MessageType::part << ""
                          << "bob left the channel"
                          << "system";
    QTest::newRow("part with reason") << MessageType::part << "bye"
                                      << "bob left the channel (bye)"
                                      << "system";
    QTest::newRow("quit") << MessageType::quit << ""
                          << "bob quit"
                          << "system";
    QTest::newRow("quit with reason") << MessageType::quit << "Ping timeout"
                                      << "bob quit (Ping timeout)"
                                      << "system";
    QTest::newRow("nick") << MessageType::nick << "robert"
                          << "bob is now known as robert"
                          << "system";
    QTest::newRow("system") << MessageType::system << "Connected"
                            << "Connected"
                            << "system";
    QTest::newRow("error") << MessageType::error << "No such nick"
                           << "No such nick"
                           << "error";
    QTest::newRow("action") << MessageType::action << "waves"
                            << "waves"
                            << "action";
    // Notice and kick keep their content unchanged and are drawn as bubbles, so no sender is put
    // into their text.
    QTest::newRow("notice") << MessageType::notice << "hi"
                            << "hi"
                            << "bubble";
    QTest::newRow("kick") << MessageType::kick << "x"
                          << "x"
                          << "bubble";
    QTest::newRow("mode") << MessageType::mode << "gives op to alice, sets mode +m"
                          << "bob gives op to alice, sets mode +m"
                          << "system";
    QTest::newRow("topic") << MessageType::topic << "Release day"
                           << "bob changed the topic to Release day"
                           << "system";
    QTest::newRow("topic cleared") << MessageType::topic << ""
                                   << "bob cleared the topic"
                                   << "system";
}

void TestChatRules::systemText()
{
    QFETCH(MessageType, type);
    QFETCH(QString, content);
    QFETCH(QString, text);
    QFETCH(QString, look);
    // The sender is bob in each row, which is where the name in the expected texts comes from. The
    // current time has no influence on them.
    const ChatMessage message("id", "s", "#c", "bob", content, QDateTime::currentDateTimeUtc(),
                              type);
    QCOMPARE(ChatMessageModel::systemText(message), text);
    QCOMPARE(ChatMessageModel::lookOf(type), look);
}

// Only one leading hash is removed from a channel, so "##ops" becomes "#ops" and stays distinct
// from a channel named "#ops", shown as "ops".
void TestChatRules::title_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("isChannel");
    QTest::addColumn<QString>("title");
    QTest::newRow("channel") << "#parlo" << true << "parlo";
    QTest::newRow("double hash") << "##ops" << true << "#ops";
    QTest::newRow("query") << "bob" << false << "bob";
}

void TestChatRules::title()
{
    QFETCH(QString, target);
    QFETCH(bool, isChannel);
    QFETCH(QString, title);
    QCOMPARE(ChatViewModel::titleOf(target, isChannel), title);
}

// Away wins over online and also shows when presence is not known. An unknown presence gives an
// empty text rather than "Offline", though both are grey.
void TestChatRules::queryPresence_data()
{
    QTest::addColumn<IrcUser>("partner");
    QTest::addColumn<QString>("presence");
    QTest::addColumn<QColor>("color");
    const QColor green = QColor::fromRgba(0xFF22C55E);
    const QColor amber = QColor::fromRgba(0xFFF59E0B);
    const QColor grey = QColor::fromRgba(0xFF94A3B8);
    const IrcUser bob("bob");
    QTest::newRow("not known") << bob << "" << grey;
    QTest::newRow("online") << bob.withPresence(Presence::online) << "Online" << green;
    QTest::newRow("online and away")
        << bob.withPresence(Presence::online).copyWith(std::nullopt, std::nullopt, true) << "Away"
        << amber;
    QTest::newRow("away, presence not known")
        << bob.copyWith(std::nullopt, std::nullopt, true) << "Away" << amber;
    QTest::newRow("offline") << bob.withPresence(Presence::offline) << "Offline" << grey;
}

void TestChatRules::queryPresence()
{
    QFETCH(IrcUser, partner);
    QFETCH(QString, presence);
    QCOMPARE(ChatViewModel::presenceOf(partner), presence);
    // The colour is derived from the presence text, not from the user, so a changed wording has to
    // be changed in both functions.
    QTEST(ChatViewModel::presenceColorOf(presence), "color");
}

// The mask bans by host when there is one. Without it the nick takes the host's place, and a
// missing key and an empty value are treated alike.
void TestChatRules::banMask_data()
{
    QTest::addColumn<QVariantMap>("member");
    QTest::addColumn<QString>("mask");
    QTest::newRow("host known") << QVariantMap{{"nick", "bob"}, {"host", "example.org"}}
                                << "*!*@example.org";
    QTest::newRow("host unknown") << QVariantMap{{"nick", "bob"}} << "*!*@bob";
    QTest::newRow("host empty") << QVariantMap{{"nick", "bob"}, {"host", ""}} << "*!*@bob";
}

void TestChatRules::banMask()
{
    QFETCH(QVariantMap, member);
    QFETCH(QString, mask);
    QCOMPARE(ChatViewModel::banMaskOf(member), mask);
}

void TestChatRules::emojiHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    // An empty result means that there is no HTML version, so text without emoji yields none even
    // when it looks like markup.
    QTest::newRow("no emoji stays plain") << "<img src=http://x/a.png>"
                                          << "";
    // Text around the emoji must be escaped, since the result is markup and a typed <b> would
    // otherwise become a real tag. The pre-wrap style keeps runs of blanks that HTML would
    // collapse.
    QTest::newRow("markup escaped around emoji")
        << QStringLiteral("<b>hi</b> \U0001F600")
        << QStringLiteral("<span style=\"white-space:pre-wrap\">&lt;b&gt;hi&lt;/b&gt; <span "
                          "style=\"font-family:'Noto Color Emoji'\">\U0001F600</span></span>");
}

void TestChatRules::emojiHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(ChatRules::emojiHtml(text), html);
}

// The word is taken from its start up to the cursor. In "hi al" with the cursor at 5 it is "al"
// and starts at 3; in "x,ali" the comma ends the previous word, so it starts at 2. Nicks need at
// least two letters, while a lone slash already offers the commands. Case is ignored for both.
void TestChatRules::suggestions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QStringList>("nicks");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("start");
    const QStringList members{"Albert", "alice"};
    // The full list is built from the rules' own commands, so a new command does not break the
    // lone slash row. The rows for /j and /d name their matches and do depend on the command set.
    QStringList all;
    for (const QString &command : ComposeRules::commands())
        all.append(u'/' + command);
    QTest::newRow("lone slash") << "/" << 1 << members << all << 0;
    QTest::newRow("/j") << "/j" << 2 << members << QStringList{"/join"} << 0;
    QTest::newRow("/JO") << "/JO" << 3 << members << QStringList{"/join"} << 0;
    QTest::newRow("/d") << "/d" << 2 << members << QStringList{"/deop", "/devoice"} << 0;
    QTest::newRow("/xyz") << "/xyz" << 4 << members << QStringList{} << 0;
    QTest::newRow("after a blank") << "/join " << 6 << members << QStringList{} << 0;
    QTest::newRow("al at the start") << "al" << 2 << members << QStringList{"Albert", "alice"} << 0;
    QTest::newRow("hi al") << "hi al" << 5 << members << QStringList{"Albert", "alice"} << 3;
    QTest::newRow("after a comma") << "x,ali" << 5 << members << QStringList{"alice"} << 2;
    QTest::newRow("one letter") << "a" << 1 << members << QStringList{} << 0;
    QTest::newRow("a query has no members") << "al" << 2 << QStringList{} << QStringList{} << 0;
    // Only "al" before the cursor counts, so Albert is offered although the whole word is already
    // alice.
    QTest::newRow("cursor mid-word")
        << "alice" << 2 << members << QStringList{"Albert", "alice"} << 0;
    QTest::newRow("cursor at the start") << "al" << 0 << members << QStringList{} << 0;
    QTest::newRow("ends in a blank") << "hi " << 3 << members << QStringList{} << 0;
}

void TestChatRules::suggestions()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QStringList, nicks);
    QFETCH(QStringList, offered);
    QFETCH(int, start);
    QList<IrcUser> users;
    for (const QString &nick : nicks)
        users.append(IrcUser(nick));
    const ComposeRules::Suggestions found = ComposeRules::suggestionsFor(text, cursor, users);
    QCOMPARE(found.show, !offered.isEmpty());
    QCOMPARE(found.items, offered);
    // The start has no meaning when nothing is offered; the 0 in those rows is only a filler.
    if (found.show)
        QCOMPARE(found.start, start);
}

// The text from start up to the cursor is replaced and the cursor ends up behind the insertion. A
// nick at the very start gets a colon and a blank, as when addressing someone: 5 + 2 = 7.
// Elsewhere it gets only a blank: 3 + 6 + 1 = 10.
void TestChatRules::applySuggestion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("suggestion");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("resultCursor");
    QTest::newRow("nick at the start") << "al" << 2 << "alice" << 0 << "alice: " << 7;
    QTest::newRow("nick later") << "hi al" << 5 << "Albert" << 3 << "hi Albert " << 10;
    QTest::newRow("mid-word keeps the rest") << "alice" << 2 << "alice" << 0 << "alice: ice" << 7;
    // A command gets a blank and no colon, even at the start. The blank already before #x is kept,
    // hence the two in the result, with the cursor at 6 between them.
    QTest::newRow("command keeps what follows")
        << "/jo #x" << 3 << "/join" << 0 << "/join  #x" << 6;
}

void TestChatRules::applySuggestion()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, suggestion);
    QFETCH(int, start);
    QFETCH(QString, result);
    QFETCH(int, resultCursor);
    const ComposeRules::Edit edit = ComposeRules::applySuggestion(text, cursor, suggestion, start);
    QCOMPARE(edit.text, result);
    QCOMPARE(edit.cursor, resultCursor);
}

// Cursor positions count UTF-16 units and this emoji takes two of them, so inserting at 2 leaves
// the cursor at 4. Moving by one would put it inside the surrogate pair. A cursor of -1 stands for
// none and appends.
void TestChatRules::insertEmoji_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("resultCursor");
    const QString smile = QStringLiteral("\U0001F600");
    QTest::newRow("no cursor appends") << "hi" << -1 << "hi" + smile << 4;
    QTest::newRow("at the cursor") << "hi there" << 2 << "hi" + smile + " there" << 4;
    QTest::newRow("at the start") << "x" << 0 << smile + "x" << 2;
    QTest::newRow("empty field") << "" << 0 << smile << 2;
}

void TestChatRules::insertEmoji()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, result);
    QFETCH(int, resultCursor);
    const ComposeRules::Edit edit =
        ComposeRules::insertEmoji(text, cursor, QStringLiteral("\U0001F600"));
    QCOMPARE(edit.text, result);
    QCOMPARE(edit.cursor, resultCursor);
}

// Smaller units are dropped, not rounded: 3599 seconds is "59 minutes". A second unit appears only
// when it is not zero, so 3660 gives "1 hour 1 minute" but 3600 only "1 hour".
void TestChatRules::whoisDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 seconds";
    QTest::newRow("1") << qint64(1) << "1 second";
    QTest::newRow("59") << qint64(59) << "59 seconds";
    QTest::newRow("60") << qint64(60) << "1 minute";
    QTest::newRow("3599") << qint64(3599) << "59 minutes";
    QTest::newRow("3600") << qint64(3600) << "1 hour";
    QTest::newRow("3660") << qint64(3660) << "1 hour 1 minute";
    // The 59 seconds left over do not appear next to days and hours.
    QTest::newRow("2 days 3 hours") << qint64(2 * 86400 + 3 * 3600 + 59) << "2 days 3 hours";
    QTest::newRow("3 days") << qint64(3 * 86400) << "3 days";
}

void TestChatRules::whoisDuration()
{
    QFETCH(qint64, seconds);
    QTEST(WhoisViewModel::durationText(seconds), "text");
}

void TestChatRules::whoisRows()
{
    WhoisReply reply;
    reply.nick = "bob";
    reply.user = "b";
    reply.host = "example.org";
    reply.server = "irc.test";
    reply.isSecure = true;
    reply.idleSeconds = 125;
    // The type must be 64 bits wide, because the multiplication by 1000 below goes far beyond the
    // range of a 32-bit integer.
    const qint64 signon = 1'700'000'000;
    reply.signedOnAt = QDateTime::fromSecsSinceEpoch(signon, Qt::UTC);
    reply.channels = QStringList{"@#ops", "#chan"};
    TimestampFormatter format;
    // The current time is an argument in milliseconds, while the reply counts in seconds. Placing
    // it 7200 seconds after the sign-on fixes the "2 hours ago" part.
    const QVariantList rows = WhoisViewModel::rowsOf(reply, (signon + 7200) * 1000, format);
    QStringList out;
    for (const QVariant &row : rows)
        out << row.toMap().value("label").toString() + u'=' + row.toMap().value("value").toString();
    // The date is formatted with the same formatter and pattern instead of being written out, so
    // the expectation follows the local zone.
    const QString signedOn = format.format(signon * 1000, "MMM d, y, HH:mm") + " (2 hours ago)";
    // Empty fields leave no row.
    QCOMPARE(out,
             (QStringList{"Address=b@example.org", "Server=irc.test", "Connection=Secure (TLS)",
                          "Idle=2 minutes", "Signed on=" + signedOn, "Channels=@#ops #chan"}));
}

// The guiless main needs no display. The moc output is included below because a Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestChatRules)
#include "tst_chat_rules.moc"
