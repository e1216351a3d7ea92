/*
 * Checks how typed slash commands are split into a kind, arguments and, for lines passed on raw,
 * the text to send. A table covers accepted and rejected input, and a separate test covers the
 * accessors that rebuild text from the arguments.
 */
#include "providers/slash_command.h"

#include <QTest>

using Kind = SlashCommand::Kind;
// Lets QTest store a Kind in a table column and fetch it again in parse().
Q_DECLARE_METATYPE(Kind)

class TestSlashCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void restKeepsTypedSpacing();
};

void TestSlashCommand::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("rawLine");

    // A row for text that must parse. The raw line stays empty unless given.
    const auto row = [](const char *name, const QString &text, Kind kind, const QStringList &args,
                        const QString &rawLine = {}) {
        QTest::newRow(name) << text << true << kind << args << rawLine;
    };
    // A row for text that must give no command. Its kind and arguments are fillers that parse()
    // doesn't compare.
    const auto nothing = [](const char *name, const QString &text) {
        QTest::newRow(name) << text << false << Kind::raw << QStringList{} << QString();
    };
    row("join with key, word in any case", "/JOIN #a secret", Kind::join, {"#a", "secret"});
    nothing("join without a channel", "/join");
    row("part with no words", "/part", Kind::part, {});
    row("msg", "/msg bob hi there", Kind::message, {"bob", "hi", "there"});
    row("privmsg is msg", "/privmsg #x a", Kind::message, {"#x", "a"});
    nothing("msg without text", "/msg bob");
    // Each single space separates, so two spaces in a row leave an empty word between them.
    row("me keeps an empty word", "/me  waves", Kind::action, {"", "waves"});
    nothing("me alone", "/me");
    nothing("nick alone", "/nick");
    row("kick with reason", "/kick bob go away", Kind::kick, {"bob", "go", "away"});
    row("op", "/op bob", Kind::op, {"bob"});
    row("unban", "/unban bob", Kind::unban, {"bob"});
    nothing("op without a nick", "/op");
    row("whois", "/whois bob", Kind::whois, {"bob"});
    row("away with no words marks back", "/away", Kind::away, {});
    row("identify with account", "/identify pw acct", Kind::identify, {"pw", "acct"});
    row("clear stays here", "/CLEAR", Kind::clear, {});
    row("quote joins its words", "/quote PRIVMSG bob :x  y", Kind::raw,
        {"PRIVMSG", "bob", ":x", "", "y"}, "PRIVMSG bob :x  y");
    row("raw", "/raw VERSION", Kind::raw, {"VERSION"}, "VERSION");
    nothing("quote alone", "/quote");
    // The raw line keeps the command word as typed, capital included, while the arguments start
    // after it.
    row("unknown word goes out as typed", "/Mode #x +m", Kind::raw, {"#x", "+m"}, "Mode #x +m");
    // One slash is dropped and the rest is sent. The first word, "/not", is missing from the
    // arguments just as a command word would be.
    row("two slashes send one", "//not a command", Kind::raw, {"a", "command"}, "/not a command");
    row("a lone slash", "/", Kind::raw, {}, "");
}

void TestSlashCommand::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, sends);
    QFETCH(Kind, kind);
    QFETCH(QStringList, args);
    QFETCH(QString, rawLine);

    const std::optional<SlashCommand> command = SlashCommand::parse(text);
    QCOMPARE(command.has_value(), sends);
    // A rejected command has no fields to compare, and dereferencing the empty optional would be
    // undefined.
    if (!command)
        return;
    QCOMPARE(command->kind, kind);
    QCOMPARE(command->args, args);
    QCOMPARE(command->rawLine, rawLine);
}

void TestSlashCommand::restKeepsTypedSpacing()
{
    // Splits into six arguments: bob, empty, two, empty, spaces, empty. Joining from index 1
    // therefore restores the typed spacing, index 5 is the last, empty word, and index 6 is past
    // the end and gives nullopt.
    const SlashCommand command = *SlashCommand::parse("/kick bob  two  spaces ");
    QCOMPARE(command.arg(0), QString("bob"));
    QCOMPARE(command.restFrom(1), std::optional<QString>(" two  spaces "));
    QCOMPARE(command.restFrom(5), std::optional<QString>(""));
    QCOMPARE(command.restFrom(6), std::nullopt);
    QCOMPARE(command.optionalArg(2), std::optional<QString>("two"));
    QCOMPARE(command.optionalArg(9), std::nullopt);
    QCOMPARE(command.arg(9), QString());
}

QTEST_GUILESS_MAIN(TestSlashCommand)
#include "tst_slash_command.moc"
