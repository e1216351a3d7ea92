/*
 * Checks IrcMessage parsing, accessors, tag escaping, timestamps and serialisation, and how
 * IrcLineFramer cuts byte reads into lines. A slot with a _data partner runs once per row: the
 * partner declares typed columns, QFETCH reads the inputs and QTEST compares a result with the
 * column it names. Row values must be streamed in column order and with the column types. Tests
 * keep no shared members; only framing touches outside state, the debug log handler, and it
 * restores it.
 */
#include "irc/irc_line_framer.h"
#include "irc/irc_message.h"
#include "platform/debug_log.h"

#include <QTest>

using Tags = IrcMessage::Tags;
using OptText = std::optional<QString>;

// Makes the optional text known to the metatype system, through which test columns pass.
Q_DECLARE_METATYPE(OptText)

class TestIrcMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void accessors_data();
    void accessors();
    void unescape_data();
    void unescape();
    void escapeRoundTrip_data();
    void escapeRoundTrip();
    void serverTime_data();
    void serverTime();
    void timeFallsBackToClock();
    void timeFallsBackToReceipt_data();
    void timeFallsBackToReceipt();
    void toRaw_data();
    void toRaw();
    void parseToRawRoundTrip_data();
    void parseToRawRoundTrip();
    void framing_data();
    void framing();
};

namespace {

// Long lines are compared by length and letter, so a failure prints something readable.
QString summary(const QString &line)
{
    // A line of 100 x's becomes "100 x x". Only the first letter is kept, so this suits lines made
    // of one repeated letter; line[0] is read only past 80 characters, never on an empty line.
    return line.size() > 80 ? QStringLiteral("%1 x %2").arg(line.size()).arg(line[0]) : line;
}

} // namespace

void TestIrcMessage::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<OptText>("prefix");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("params");

    // An absent prefix is an empty optional, which is different from a prefix with empty text.
    const OptText none;
    QTest::newRow("ping") << "PING :abc" << Tags{} << none << "PING" << QStringList{"abc"};
    QTest::newRow("privmsg") << ":nick!user@host PRIVMSG #chan :hello world" << Tags{}
                             << OptText("nick!user@host") << "PRIVMSG"
                             << QStringList{"#chan", "hello world"};
    QTest::newRow("numeric") << ":srv 001 me :Welcome" << Tags{} << OptText("srv") << "001"
                             << QStringList{"me", "Welcome"};
    // Commands are stored in upper case, known or not, so callers can compare with one spelling.
    QTest::newRow("lower-case command")
        << "privmsg #a :x" << Tags{} << none << "PRIVMSG" << QStringList{"#a", "x"};
    QTest::newRow("mixed-case unknown command")
        << "fooBar x" << Tags{} << none << "FOOBAR" << QStringList{"x"};
    // Extra spaces separate but do not produce empty parameters.
    QTest::newRow("runs of spaces")
        << "MODE #c +o  bob" << Tags{} << none << "MODE" << QStringList{"#c", "+o", "bob"};
    // A colon with nothing after it still counts as one empty parameter, unlike "QUIT", which has
    // none.
    QTest::newRow("empty trailing") << "CMD :" << Tags{} << none << "CMD" << QStringList{""};
    QTest::newRow("empty trailing after middle")
        << "CMD a :" << Tags{} << none << "CMD" << QStringList{"a", ""};
    // A colon starts the trailing parameter only at the beginning of a word.
    QTest::newRow("colon inside middle")
        << "CMD a:b c" << Tags{} << none << "CMD" << QStringList{"a:b", "c"};
    QTest::newRow("trailing keeps leading spaces, loses trailing ones")
        << "PRIVMSG #a :  hi  " << Tags{} << none << "PRIVMSG" << QStringList{"#a", "  hi"};
    // Only the first colon is a marker; the rest, including the later " :x", belongs to the text.
    QTest::newRow("trailing with colons")
        << "PRIVMSG #a ::-) :x" << Tags{} << none << "PRIVMSG" << QStringList{"#a", ":-) :x"};
    QTest::newRow("tags and prefix")
        << "@time=2024-01-01T10:00:00.000Z;msgid=abc :n!u@h PRIVMSG #a :x"
        << Tags{{"time", "2024-01-01T10:00:00.000Z"}, {"msgid", "abc"}} << OptText("n!u@h")
        << "PRIVMSG" << QStringList{"#a", "x"};
    // "a" and "b=" give the same result, an empty value.
    QTest::newRow("valueless tags")
        << "@a;b= PING" << Tags{{"a", ""}, {"b", ""}} << none << "PING" << QStringList{};
    // The later value wins but the entry stays where the key first appeared: a=1;b=2;a=3 gives
    // a=3, then b=2.
    QTest::newRow("repeated tag keeps first position")
        << "@a=1;b=2;a=3 PING" << Tags{{"a", "3"}, {"b", "2"}} << none << "PING" << QStringList{};
    {
        // Past a handful of tags the parser finds repeats through a hash.
        QString line = QStringLiteral("@");
        Tags tags;
        for (int i = 0; i < 30; ++i) {
            // arg replaces both %1 markers, so the line grows as k0=0;k1=1; up to k29=29;.
            line += QStringLiteral("k%1=%1;").arg(i);
            tags.append({QStringLiteral("k%1").arg(i), QString::number(i)});
        }
        // k3 is repeated twice and k25 once, so entries 3 and 25 change their values in place. k30
        // is new and has no value, so it goes to the end as the 31st entry.
        line += QStringLiteral("k3=again;k25=later;k3=last;k30 PING");
        tags[3].second = QStringLiteral("last");
        tags[25].second = QStringLiteral("later");
        tags.append({QStringLiteral("k30"), QString()});
        QTest::newRow("many tags with repeats") << line << tags << none << "PING" << QStringList{};
    }
    // In tag values \s stands for a space and \: for a semicolon, since both raw characters would
    // end the value.
    QTest::newRow("escaped tag value")
        << "@k=a\\sb\\:c PING x" << Tags{{"k", "a b;c"}} << none << "PING" << QStringList{"x"};
    QTest::newRow("spaces after tags and prefix")
        << "@a=1   :srv    NOTICE   *   :hi" << Tags{{"a", "1"}} << OptText("srv") << "NOTICE"
        << QStringList{"*", "hi"};
    // Trimming takes off a leading tab and a trailing ideographic space, not only ASCII spaces.
    QTest::newRow("surrounding white space")
        << "\t PING :x \u3000" << Tags{} << none << "PING" << QStringList{"x"};
    // Only the ordinary space separates parameters, so the tab stays in "b\tc".
    QTest::newRow("other white space stays inside a parameter")
        << "PRIVMSG #a b\tc" << Tags{} << none << "PRIVMSG" << QStringList{"#a", "b\tc"};
    QTest::newRow("last parameter without colon")
        << "JOIN #chan" << Tags{} << none << "JOIN" << QStringList{"#chan"};
    QTest::newRow("command only") << "QUIT" << Tags{} << none << "QUIT" << QStringList{};
    // Blank input gives an empty command and no parameters rather than an error.
    QTest::newRow("white space only") << "   " << Tags{} << none << "" << QStringList{};
    QTest::newRow("unicode text") << ":a PRIVMSG #ü :grüße 🙂" << Tags{} << OptText("a")
                                  << "PRIVMSG" << QStringList{"#ü", "grüße 🙂"};
}

void TestIrcMessage::parse()
{
    QFETCH(QString, line);
    const IrcMessage m = IrcMessage::parse(line);
    QTEST(m.tags(), "tags");
    QTEST(m.prefix(), "prefix");
    QTEST(m.command(), "command");
    QTEST(m.params(), "params");
}

void TestIrcMessage::accessors_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<OptText>("nick");
    QTest::addColumn<OptText>("user");
    QTest::addColumn<OptText>("host");
    QTest::addColumn<OptText>("target");
    QTest::addColumn<OptText>("trailing");

    const OptText none;
    QTest::newRow("full prefix") << ":nick!user@host PRIVMSG #chan :hello world" << OptText("nick")
                                 << OptText("user") << OptText("host") << OptText("#chan")
                                 << OptText("hello world");
    // Without "!" or "@" the whole prefix serves as the nick, and user and host are absent.
    QTest::newRow("server prefix") << ":srv 001 me :Welcome" << OptText("srv") << none << none
                                   << OptText("me") << OptText("Welcome");
    // target is the first parameter and trailing the last, so a single parameter answers for both,
    // colon or not.
    QTest::newRow("no prefix") << "PING :abc" << none << none << none << OptText("abc")
                               << OptText("abc");
    QTest::newRow("part without reason") << ":a!b@c PART #chan" << OptText("a") << OptText("b")
                                         << OptText("c") << OptText("#chan") << OptText("#chan");
    // Without "!" the nick stays "a@c" in full, while the host is still taken from after the "@".
    QTest::newRow("nick@host") << ":a@c PRIVMSG x :y" << OptText("a@c") << none << OptText("c")
                               << OptText("x") << OptText("y");
    // The nick ends at "!" and the host starts after "@", which gives "a@b" and "b!c". There is no
    // user because the "@" comes before the "!".
    QTest::newRow("at before bang")
        << ":a@b!c X" << OptText("a@b") << none << OptText("b!c") << none << none;
    QTest::newRow("no params") << ":a!b@c QUIT" << OptText("a") << OptText("b") << OptText("c")
                               << none << none;
}

void TestIrcMessage::accessors()
{
    QFETCH(QString, line);
    const IrcMessage m = IrcMessage::parse(line);
    QTEST(m.nick(), "nick");
    QTEST(m.user(), "user");
    QTEST(m.host(), "host");
    QTEST(m.target(), "target");
    QTEST(m.trailing(), "trailing");
}

void TestIrcMessage::unescape_data()
{
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("value");
    QTest::newRow("all escapes") << "a\\sb\\:c\\\\d"
                                 << "a b;c\\d";
    // The wire text is x, two backslashes, s. Decoding has to go left to right and consume the
    // pair first; replacing \s on its own would wrongly produce a space.
    QTest::newRow("escaped backslash then s") << "x\\\\s"
                                              << "x\\s";
    QTest::newRow("cr lf") << "1\\r\\n2"
                           << "1\r\n2";
    // An unknown escape and a lone final backslash pass through unchanged, so no text is lost.
    QTest::newRow("unknown escape kept") << "\\q"
                                         << "\\q";
    QTest::newRow("backslash at end kept") << "ab\\"
                                           << "ab\\";
    QTest::newRow("plain") << "plain"
                           << "plain";
}

void TestIrcMessage::unescape()
{
    QFETCH(QString, wire);
    QTEST(IrcMessage::unescapeTagValue(wire), "value");
}

void TestIrcMessage::escapeRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("specials") << "a b;c\\d\r\n";
    QTest::newRow("backslash before s") << "x\\s";
    QTest::newRow("only backslashes") << "\\\\\\";
    QTest::newRow("empty") << "";
}

void TestIrcMessage::escapeRoundTrip()
{
    QFETCH(QString, value);
    const QString escaped = IrcMessage::escapeTagValue(value);
    // A raw space would end the whole tag section and a raw semicolon the single tag, so neither
    // may be left after escaping.
    QVERIFY(!escaped.contains(u' ') && !escaped.contains(u';') && !escaped.contains(u'\r'));
    QCOMPARE(IrcMessage::unescapeTagValue(escaped), value);
}

void TestIrcMessage::serverTime_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDateTime>("expected");
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    QTest::newRow("millis Z") << "2024-01-01T10:00:00.000Z" << utc(2024, 1, 1, 10, 0, 0, 0);
    QTest::newRow("no fraction") << "2024-03-01T12:00:00Z" << utc(2024, 3, 1, 12, 0, 0, 0);
    // Digits beyond milliseconds are dropped: .123456 becomes 123 ms.
    QTest::newRow("micro fraction")
        << "2024-03-01T12:00:00.123456Z" << utc(2024, 3, 1, 12, 0, 0, 123);
    // 12:00 at two hours ahead of UTC is 10:00 UTC.
    QTest::newRow("positive offset")
        << "2024-03-01T12:00:00.500+02:00" << utc(2024, 3, 1, 10, 0, 0, 500);
    // 23:30 plus one hour crosses midnight, and in the leap year 2024 the day after 29 February is
    // 1 March.
    QTest::newRow("negative offset") << "2024-02-29T23:30:00-01:00" << utc(2024, 3, 1, 0, 30, 0, 0);
    // This is -1 ms since the epoch, so a negative time must not be mistaken for a missing one.
    QTest::newRow("before 1970") << "1969-12-31T23:59:59.999Z"
                                 << utc(1969, 12, 31, 23, 59, 59, 999);
}

void TestIrcMessage::serverTime()
{
    QFETCH(QString, value);
    QFETCH(QDateTime, expected);
    const IrcMessage m = IrcMessage::parse(QString(u"@time=" + value + u" :a!b@c PRIVMSG #x :y"));
    QCOMPARE(m.time(), expected);
    QCOMPARE(m.timeMs(), expected.toMSecsSinceEpoch());
}

// Feeds a word, a month 13, a 29 February in a non-leap year and an empty value, with no receipt
// time given. The result must lie between two clock readings taken around parse, so the message
// has to fix its time while parsing and not when timeMs is called.
void TestIrcMessage::timeFallsBackToClock()
{
    for (const QString &value :
         {QStringLiteral("yesterday"), QStringLiteral("2024-13-01T00:00:00Z"),
          QStringLiteral("2023-02-29T00:00:00Z"), QString()}) {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const IrcMessage m = IrcMessage::parse(QString(u"@time=" + value + u" PING :x"));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(m.timeMs() >= before && m.timeMs() <= after, qPrintable(value));
    }
}

void TestIrcMessage::timeFallsBackToReceipt_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("timeMs");
    QTest::newRow("no time tag") << "PING :x" << qint64(1234);
    QTest::newRow("other tags") << "@msgid=1 PING :x" << qint64(1234);
    QTest::newRow("invalid time tag") << "@time=yesterday PING :x" << qint64(1234);
    // Five seconds after the epoch is 5000 ms, clearly distinct from the receipt time 1234 that
    // the other rows expect.
    QTest::newRow("valid time tag wins")
        << "@time=1970-01-01T00:00:05.000Z PING :x" << qint64(5000);
}

void TestIrcMessage::timeFallsBackToReceipt()
{
    QFETCH(QString, line);
    // The second argument is the receipt time in milliseconds, used when the line carries no valid
    // time tag.
    QTEST(IrcMessage::parse(line, 1234).timeMs(), "timeMs");
}

void TestIrcMessage::toRaw_data()
{
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<OptText>("prefix");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("raw");

    // An empty tag value is written without "=", the space in "x y" becomes \s, and the last
    // parameter gets a colon because it contains a space.
    QTest::newRow("tags escaped") << Tags{{"a", ""}, {"b", "x y"}} << OptText() << "PRIVMSG"
                                  << QStringList{"#c", "hi there"}
                                  << "@a;b=x\\sy PRIVMSG #c :hi there";
    // The text itself starts with a colon, so it needs a second one; otherwise a parser would
    // strip the first and return "-)".
    QTest::newRow("colon-leading last")
        << Tags{} << OptText() << "PRIVMSG" << QStringList{"#c", ":-)"} << "PRIVMSG #c ::-)";
    QTest::newRow("single word last")
        << Tags{} << OptText() << "PRIVMSG" << QStringList{"#c", "word"} << "PRIVMSG #c word";
    QTest::newRow("prefix") << Tags{} << OptText("n!u@h") << "JOIN" << QStringList{"#c"}
                            << ":n!u@h JOIN #c";
    QTest::newRow("no params") << Tags{} << OptText() << "QUIT" << QStringList{} << "QUIT";
}

void TestIrcMessage::toRaw()
{
    QFETCH(Tags, tags);
    QFETCH(OptText, prefix);
    QFETCH(QString, command);
    QFETCH(QStringList, params);
    const IrcMessage m(tags, prefix, command, params);
    QTEST(m.toRaw(), "raw");
    QCOMPARE(m.toString(), m.toRaw());
}

// These lines are already in the form toRaw writes: single spaces, an upper-case command and a
// colon only where the last parameter needs it. "PING :abc" would not fit, as a single word is
// written without a colon.
void TestIrcMessage::parseToRawRoundTrip_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("tagged") << "@time=2024-01-01T10:00:00.000Z;x=a\\sb :n!u@h PRIVMSG #a :hi you";
    QTest::newRow("numeric") << ":srv 353 me = #c :@a +b c";
    QTest::newRow("middle only") << "MODE #c +o bob";
}

void TestIrcMessage::parseToRawRoundTrip()
{
    QFETCH(QString, line);
    QCOMPARE(IrcMessage::parse(line).toRaw(), line);
}

void TestIrcMessage::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("dropped");

    constexpr qsizetype bound = IrcLineFramer::maxLineBytes;
    const QByteArray atBound(bound, 'x');
    const QByteArray overBound(bound + 1, 'x');
    // Two halves together always exceed the bound, also for odd values: with a bound of 101 each
    // half is 51 and the sum 102.
    const QByteArray half(bound / 2 + 1, 'x');
    // Shortened in the same way as the received lines, because the test compares summaries.
    const QString keptAtBound = summary(QString(bound, u'x'));

    // The bound is inclusive and leaves out the line ending, so a line of exactly that many bytes
    // is delivered.
    QTest::newRow("line of the bound, one read")
        << QList<QByteArray>{"PING :a\r\n" + atBound + "\r\nPING :b\r\n"}
        << QStringList{"PING :a", keptAtBound, "PING :b"} << 0;
    // After the first read bound + 1 bytes are waiting without a line feed. The extra byte is the
    // CR, so the line must not be dropped yet.
    QTest::newRow("line of the bound, CR and LF in two reads")
        << QList<QByteArray>{atBound + "\r", "\nPING :b\r\n"} << QStringList{keptAtBound, "PING :b"}
        << 0;
    // Only the long line is lost; its neighbours in the same read still arrive.
    QTest::newRow("longer line, one read")
        << QList<QByteArray>{"PING :a\r\n" + overBound + "\r\nPING :b\r\n"}
        << QStringList{"PING :a", "PING :b"} << 1;
    QTest::newRow("longer line, two reads each under the bound")
        << QList<QByteArray>{"PING :a\r\n" + half, half + "\r\nPING :b\r\n"}
        << QStringList{"PING :a", "PING :b"} << 1;
    // The line is already too long before its end is seen. The "xx" of the next read is still part
    // of it and must be discarded, not delivered as a line, and the drop is logged once.
    QTest::newRow("longer line, no line end within the bound")
        << QList<QByteArray>{overBound + "x", "xx\r\nPING :b\r\n"} << QStringList{"PING :b"} << 1;
    // A byte order mark is removed at the start of any line but kept inside one, as U+FEFF. The
    // bytes FC DF are not valid UTF-8, so that line is read as Latin-1 and gives the same text as
    // its UTF-8 twin.
    QTest::newRow("UTF-8, ASCII, Latin-1 and byte order marks")
        << QList<QByteArray>{"\xEF\xBB\xBFPING :a\r\nPRIVMSG #a :gr\xC3\xBC\xC3\x9F\r\n"
                             "PRIVMSG #a :gr\xFC\xDF\r\n\xEF\xBB\xBFPING :b\r\nPING "
                             ":\xEF\xBB\xBF\r\n"}
        << QStringList{"PING :a", u"PRIVMSG #a :grüß"_qs, u"PRIVMSG #a :grüß"_qs, "PING :b",
                       u"PING :\uFEFF"_qs}
        << 0;
}

void TestIrcMessage::framing()
{
    QFETCH(QList<QByteArray>, reads);
    QStringList log;
    // The handler writes to a local list, so it has to be replaced before the function returns. No
    // check macro may stand between here and the restoring call, since a failure would return
    // early.
    const DebugLog::Handler previous =
        DebugLog::setHandler([&](const QString &line) { log.append(line); });
    // One framer takes all reads of a row, because it carries an unfinished line from one read to
    // the next.
    IrcLineFramer framer;
    QStringList lines;
    for (const QByteArray &read : reads)
        framer.feed(read, [&](const QString &line) { lines.append(line); });
    DebugLog::setHandler(previous);

    QStringList summaries;
    for (const QString &line : std::as_const(lines))
        summaries.append(summary(line));
    QTEST(summaries, "lines");
    // The cast matches the int column, as QTEST compares values of the same type.
    QTEST(int(log.filter(u"Dropping"_qs).size()), "dropped");
    // Each row ends with a line ending, so nothing may stay buffered, not even after a dropped
    // line.
    QVERIFY(framer.pendingBytes() == 0);
}

QTEST_GUILESS_MAIN(TestIrcMessage)
#include "tst_irc_message.moc"
