/*
 * Each builder formats one client command as a single line and keeps no state, so calls may come
 * in any order. The single-mode helpers all go through mode(), and a services login goes through
 * privmsg(), so changing either changes them too. A parameter written without a leading colon must
 * not contain spaces, or the server reads it as several. maskedServicesText works the other way:
 * it inspects a message's text, and IrcConnection uses it to mask passwords in its debug log.
 */
#include "irc/irc_commands.h"

namespace {
constexpr QChar ctcpDelimiter(u'\x01');
}

QString IrcCommands::user(const QString &username, const QString &realname)
{
    // The colon makes realname the last parameter, so it may contain spaces; username may not.
    return u"USER " + username + u" 0 * :" + realname;
}

QString IrcCommands::nick(const QString &nick)
{
    return u"NICK " + nick;
}

QString IrcCommands::pass(const QString &password)
{
    return u"PASS " + password;
}

QString IrcCommands::pong(const QString &token)
{
    return u"PONG :" + token;
}

QString IrcCommands::privmsg(const QString &target, const QString &text)
{
    return u"PRIVMSG " + target + u" :" + text;
}

QString IrcCommands::action(const QString &target, const QString &text)
{
    // The delimiter on both ends marks the text as CTCP: "waves" to #a becomes PRIVMSG #a :ACTION
    // waves, with \x01 before ACTION and after waves.
    return u"PRIVMSG " + target + u" :" + ctcpDelimiter + u"ACTION " + text + ctcpDelimiter;
}

QString IrcCommands::ctcpReply(const QString &nick, const QString &command, const QString &text)
{
    // A NOTICE, because clients must not answer one automatically, which keeps two of them from
    // replying to each other forever.
    return u"NOTICE " + nick + u" :" + ctcpDelimiter + command + u' ' + text + ctcpDelimiter;
}

QString IrcCommands::identify(const QString &password, const std::optional<QString> &account)
{
    if (account)
        return privmsg(QStringLiteral("NickServ"), u"IDENTIFY " + *account + u' ' + password);
    return privmsg(QStringLiteral("NickServ"), u"IDENTIFY " + password);
}

QString IrcCommands::join(const QString &channel, const std::optional<QString> &key)
{
    if (key)
        return u"JOIN " + channel + u' ' + *key;
    return u"JOIN " + channel;
}

QString IrcCommands::part(const QString &channel, const std::optional<QString> &reason)
{
    // Presence decides, not content: an empty reason still sends "PART #a :".
    if (reason)
        return u"PART " + channel + u" :" + *reason;
    return u"PART " + channel;
}

QString IrcCommands::away(const std::optional<QString> &message)
{
    // Without a message the bare command ends the away state.
    if (message)
        return u"AWAY :" + *message;
    return QStringLiteral("AWAY");
}

QString IrcCommands::whois(const QString &nick)
{
    return u"WHOIS " + nick;
}

QString IrcCommands::mode(const QString &target, const QString &modeText, const QString &argument)
{
    return u"MODE " + target + u' ' + modeText + u' ' + argument;
}

QString IrcCommands::op(const QString &channel, const QString &nick)
{
    return mode(channel, QStringLiteral("+o"), nick);
}

QString IrcCommands::deop(const QString &channel, const QString &nick)
{
    return mode(channel, QStringLiteral("-o"), nick);
}

QString IrcCommands::voice(const QString &channel, const QString &nick)
{
    return mode(channel, QStringLiteral("+v"), nick);
}

QString IrcCommands::devoice(const QString &channel, const QString &nick)
{
    return mode(channel, QStringLiteral("-v"), nick);
}

QString IrcCommands::ban(const QString &channel, const QString &mask)
{
    return mode(channel, QStringLiteral("+b"), mask);
}

QString IrcCommands::unban(const QString &channel, const QString &mask)
{
    return mode(channel, QStringLiteral("-b"), mask);
}

QString IrcCommands::kick(const QString &channel, const QString &nick,
                          const std::optional<QString> &reason)
{
    if (reason)
        return u"KICK " + channel + u' ' + nick + u" :" + *reason;
    return u"KICK " + channel + u' ' + nick;
}

QString IrcCommands::topic(const QString &channel, const QString &topic)
{
    // The colon stays even for an empty topic: "TOPIC #a :" clears it, while "TOPIC #a" would only
    // ask for it.
    return u"TOPIC " + channel + u" :" + topic;
}

std::optional<QString> IrcCommands::maskedServicesText(const QString &target, const QString &text)
{
    if (!target.endsWith(QLatin1StringView("Serv"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString trimmed = text.trimmed();
    for (const QLatin1StringView word :
         {QLatin1StringView("IDENTIFY"), QLatin1StringView("REGISTER")}) {
        // The word must end there, so "identify pw" gives "IDENTIFY ****" but "identifying" does
        // not match. The size test comes first because at() needs a character after the word.
        if (trimmed.startsWith(word, Qt::CaseInsensitive) &&
            (trimmed.size() == word.size() || trimmed.at(word.size()).isSpace()))
            return trimmed.first(word.size()).toUpper() + QStringLiteral(" ****");
    }
    return std::nullopt;
}
