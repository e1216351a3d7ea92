/*
 * Gives a message at most one kind of notification through a chain of tests in which the first
 * match decides. Own, server and replayed messages and event lines drop out first, then the
 * context's switches apply, and the text is searched last. Nothing is kept between calls, so the
 * result depends on the arguments alone.
 */
#include "providers/notification_rule.h"

#include <algorithm>

bool isEventLine(MessageType type)
{
    switch (type) {
    case MessageType::join:
    case MessageType::part:
    case MessageType::quit:
    case MessageType::nick:
    case MessageType::mode:
    case MessageType::topic:
    case MessageType::system:
        return true;
    default:
        return false;
    }
}

NotificationKind notificationKindOf(const ChatMessage &message, const NotificationContext &context)
{
    // Server notices and replayed history tell the user nothing new.
    if (message.isOwnMessage() || message.isFromServer() || message.isReplay())
        return NotificationKind::none;
    if (isEventLine(message.type()))
        return NotificationKind::none;
    if (context.viewing || !context.enabled)
        return NotificationKind::none;
    const bool isChannel = message.target().startsWith(u'#');
    // Mentions are looked for in channels only, so with notifyOnPrivateMessage off a private
    // message holding the user's nick still yields none.
    if (!isChannel && context.notifyOnPrivateMessage)
        return NotificationKind::privateMessage;
    if (isChannel && context.notifyOnMention &&
        isMentioned(message.content(), context.currentNick, context.highlightWords))
        return NotificationKind::mention;
    return NotificationKind::none;
}

bool isMentioned(const QString &content, const QString &nick, const QStringList &highlightWords)
{
    // An empty nick or word would be found in every text.
    const QString text = content.toLower();
    const auto found = [&text](const QString &needle) {
        return !needle.isEmpty() && text.contains(needle.toLower());
    };
    return found(nick) || std::any_of(highlightWords.begin(), highlightWords.end(), found);
}
