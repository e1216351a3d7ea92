#pragma once
// Builders for outgoing IRC lines (without CR LF). Arguments are joined as given.

#include <QString>
#include <optional>

namespace IrcCommands {
QString user(const QString &username, const QString &realname);
QString nick(const QString &nick);
QString pass(const QString &password);
QString pong(const QString &token);
QString privmsg(const QString &target, const QString &text);
QString action(const QString &target, const QString &text);
QString ctcpReply(const QString &nick, const QString &command, const QString &text);
QString identify(const QString &password, const std::optional<QString> &account = std::nullopt);
QString join(const QString &channel, const std::optional<QString> &key = std::nullopt);
QString part(const QString &channel, const std::optional<QString> &reason = std::nullopt);
QString away(const std::optional<QString> &message = std::nullopt);
QString whois(const QString &nick);
QString mode(const QString &target, const QString &modeText, const QString &argument);
QString op(const QString &channel, const QString &nick);
QString deop(const QString &channel, const QString &nick);
QString voice(const QString &channel, const QString &nick);
QString devoice(const QString &channel, const QString &nick);
QString ban(const QString &channel, const QString &mask);
QString unban(const QString &channel, const QString &mask);
QString kick(const QString &channel, const QString &nick,
             const std::optional<QString> &reason = std::nullopt);
QString topic(const QString &channel, const QString &topic);

// A message to services (a nick ending in "Serv") that carries a password (IDENTIFY,
// REGISTER) as it may be logged, stored or shown: "IDENTIFY ****". Other text: nothing.
std::optional<QString> maskedServicesText(const QString &target, const QString &text);
} // namespace IrcCommands
