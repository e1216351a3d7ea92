/*
 * Checks the IRC command builders and the SASL PLAIN response character by character. The builders
 * run while their table is filled, so the builders test itself just compares two strings.
 * plainResponse compares the Base64 answer with the raw bytes in both directions.
 */
#include "irc/irc_commands.h"
#include "irc/sasl_handler.h"

#include <QTest>

using namespace IrcCommands;

class TestIrcCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void builders_data();
    void builders();
    void plainResponse_data();
    void plainResponse();
};

void TestIrcCommands::builders_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    // Kept apart from the literals: in "\x01ACTION" the compiler would read A and C as further hex
    // digits.
    const QString ctcp(QChar(1));

    QTest::newRow("user") << user("bob", "Bob Smith") << "USER bob 0 * :Bob Smith";
    QTest::newRow("nick") << nick("n") << "NICK n";
    QTest::newRow("pass") << pass("s3cret") << "PASS s3cret";
    QTest::newRow("pong") << pong("abc") << "PONG :abc";
    // The colon stays, so the server gets an empty parameter and not a missing one.
    QTest::newRow("pong empty") << pong("") << "PONG :";
    QTest::newRow("privmsg") << privmsg("#c", "hi there") << "PRIVMSG #c :hi there";
    QTest::newRow("action") << action("#chan", "waves")
                            << "PRIVMSG #chan :" + ctcp + "ACTION waves" + ctcp;
    // The space after the CTCP command stays even when no text follows it.
    QTest::newRow("ctcp reply empty text")
        << ctcpReply("alice", "PING", "") << "NOTICE alice :" + ctcp + "PING " + ctcp;
    QTest::newRow("ctcp reply") << ctcpReply("alice", "VERSION", "Parlo 1")
                                << "NOTICE alice :" + ctcp + "VERSION Parlo 1" + ctcp;
    QTest::newRow("identify") << identify("pw") << "PRIVMSG NickServ :IDENTIFY pw";
    QTest::newRow("identify account")
        << identify("pw", QString("acct")) << "PRIVMSG NickServ :IDENTIFY acct pw";
    QTest::newRow("join") << join("#c") << "JOIN #c";
    QTest::newRow("join key") << join("#c", QString("k")) << "JOIN #c k";
    QTest::newRow("part") << part("#c") << "PART #c";
    QTest::newRow("part reason") << part("#c", QString("bye now")) << "PART #c :bye now";
    // No reason and an empty reason are different: the first gives no parameter, the second an
    // empty one.
    QTest::newRow("part empty reason") << part("#c", QString("")) << "PART #c :";
    QTest::newRow("away") << away() << "AWAY";
    QTest::newRow("away message") << away(QString("lunch")) << "AWAY :lunch";
    // A bare AWAY marks the user as back, so an empty message must not turn into it.
    QTest::newRow("away empty message") << away(QString("")) << "AWAY :";
    QTest::newRow("whois") << whois("bob") << "WHOIS bob";
    QTest::newRow("mode") << mode("#c", "+k", "key") << "MODE #c +k key";
    // An empty argument is still appended, which leaves the space at the end.
    QTest::newRow("mode empty argument") << mode("#c", "+m", "") << "MODE #c +m ";
    QTest::newRow("op") << op("#c", "bob") << "MODE #c +o bob";
    QTest::newRow("deop") << deop("#c", "bob") << "MODE #c -o bob";
    QTest::newRow("voice") << voice("#c", "bob") << "MODE #c +v bob";
    QTest::newRow("devoice") << devoice("#c", "bob") << "MODE #c -v bob";
    QTest::newRow("ban") << ban("#c", "*!*@h") << "MODE #c +b *!*@h";
    QTest::newRow("unban") << unban("#c", "*!*@h") << "MODE #c -b *!*@h";
    QTest::newRow("kick") << kick("#c", "bob") << "KICK #c bob";
    QTest::newRow("kick reason") << kick("#c", "bob", QString("spam")) << "KICK #c bob :spam";
    QTest::newRow("topic") << topic("#c", "new topic") << "TOPIC #c :new topic";
}

void TestIrcCommands::builders()
{
    QFETCH(QString, line);
    QTEST(line, "expected");
}

void TestIrcCommands::plainResponse_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("decoded");
    // The length is given because the string holds NULs, where a plain literal would end: 1 + 5 +
    // 1 + 2 = 9 bytes.
    QTest::newRow("ascii") << "alice"
                           << "pw" << QByteArray("\0alice\0pw", 9);
    QTest::newRow("empty password") << "alice"
                                    << "" << QByteArray("\0alice\0", 7);
    // ö and ä take two bytes each in UTF-8: 1 + 3 + 1 + 10 = 15.
    QTest::newRow("utf-8") << "jö"
                           << "pässwörd" << QByteArray("\0j\xc3\xb6\0p\xc3\xa4ssw\xc3\xb6rd", 15);
}

void TestIrcCommands::plainResponse()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, decoded);
    const QString response = SaslHandler(user, password).getPlainResponse();
    // A line break inside the response would end the IRC line early.
    QVERIFY(!response.contains(u'\n'));
    QCOMPARE(QByteArray::fromBase64(response.toLatin1(), QByteArray::AbortOnBase64DecodingErrors),
             decoded);
    // Encoding the bytes again pins the exact text, padding included.
    QCOMPARE(response, QString::fromLatin1(decoded.toBase64()));
}

QTEST_GUILESS_MAIN(TestIrcCommands)
#include "tst_irc_commands.moc"
