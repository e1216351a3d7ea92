/*
 * Builds the English sentences spoken for rows and for arriving lines, from plain values and
 * without keeping state between calls. messageRow and arrival sort a line by type in the same
 * order: errors give their content, system lines their system text, and the rest are worded as
 * something a sender said. The row variants append optional parts after commas, leaving out those
 * that do not apply.
 */
#include "screen_reader_text.h"

#include "models/message.h"

#include <QHash>

// Lines that are said as their whole text rather than as someone's words.
static bool isSystemLine(const QString &type)
{
    const auto kind = messageTypeFromName(type);
    // An unknown type is not a system line, so it is spoken with its sender like an ordinary
    // message.
    if (!kind)
        return false;
    switch (*kind) {
    case MessageType::privmsg:
    case MessageType::notice:
    case MessageType::action:
        return false;
    default:
        return true;
    }
}

QString ScreenReaderText::messageRow(const QString &type, const QString &sender,
                                     const QString &timeText, const QString &content,
                                     const QString &systemText, bool highlighted)
{
    if (type == u"error")
        return content;
    if (isSystemLine(type))
        return systemText.isEmpty() ? content : systemText;
    // The parts come in a fixed order; a highlighted action reads "alice, 14:30, mentions you,
    // action: waves".
    QString text = type == u"notice" ? u"notice from " + sender : sender;
    if (!timeText.isEmpty())
        text += u", " + timeText;
    if (highlighted)
        text += QStringLiteral(", mentions you");
    if (type == u"action")
        text += QStringLiteral(", action");
    return text + u": " + content;
}

QString ScreenReaderText::conversationRow(const QString &name, int unreadCount, bool hasMention)
{
    QString text = name;
    if (unreadCount > 0)
        text += u", " + QString::number(unreadCount) + u" unread";
    // Independent of the count: a mention with no unread lines gives "#rust, mentions you".
    if (hasMention)
        text += QStringLiteral(", mentions you");
    return text;
}

QString ScreenReaderText::memberRow(const QString &nick, const QString &prefix, bool isAway,
                                    const QString &account)
{
    static const QHash<QString, QString> ranks{
        {QStringLiteral("~"), QStringLiteral("owner")},
        {QStringLiteral("&"), QStringLiteral("admin")},
        {QStringLiteral("@"), QStringLiteral("operator")},
        {QStringLiteral("%"), QStringLiteral("half-operator")},
        {QStringLiteral("+"), QStringLiteral("voiced")},
    };
    QString text = nick;
    // The lookup needs a prefix of exactly one listed symbol; an empty or different one adds no
    // rank.
    if (const QString rank = ranks.value(prefix); !rank.isEmpty())
        text += u", " + rank;
    if (isAway)
        text += QStringLiteral(", away");
    if (!account.isEmpty())
        text += u", logged in as " + account;
    return text;
}

QString ScreenReaderText::arrival(const QString &type, const QString &sender,
                                  const QString &content, const QString &systemText)
{
    if (type == u"error")
        return content;
    if (isSystemLine(type))
        return systemText.isEmpty() ? content : systemText;
    if (type == u"action")
        return sender + u' ' + content;
    if (type == u"notice")
        return u"notice from " + sender + u": " + content;
    return sender + u": " + content;
}

QString ScreenReaderText::arrivals(int count)
{
    return count == 1 ? QStringLiteral("1 new message")
                      : QString::number(count) + QStringLiteral(" new messages");
}
