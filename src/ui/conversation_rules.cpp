/*
 * Decides what hint an empty chats list shows, which names a search keeps, and how typed join text
 * becomes a channel and an optional key. The functions hold no state, so callers pass in what is
 * needed and may call them in any order.
 */
#include "ui/conversation_rules.h"

namespace ConversationRules {

EmptyState emptyStateOf(qsizetype serverCount, bool anyConnected)
{
    // Tested first: with no servers nothing is connected either, so the other hint would be
    // chosen.
    if (serverCount == 0)
        return EmptyState::noServers;
    return anyConnected ? EmptyState::connected : EmptyState::notConnected;
}

QString emptyStateText(EmptyState state)
{
    switch (state) {
    case EmptyState::noServers:
        return QStringLiteral("Add a server from the Servers tab to get started!");
    case EmptyState::connected:
        return QStringLiteral("Join a channel or start a conversation to begin chatting!");
    case EmptyState::notConnected:
        break;
    }
    return QStringLiteral("Connect to a server and join some channels to start chatting!");
}

bool matches(const QString &name, const QString &query)
{
    return name.toLower().contains(query.toLower());
}

bool canJoin(const QString &selectedServerId, const QString &channelText)
{
    return !selectedServerId.isEmpty() && !channelText.isEmpty();
}

QString channelToJoin(const QString &channelText)
{
    const QString channel = channelText.trimmed();
    // " linux " gives "#linux", while "#qt" stays as it is.
    return channel.startsWith(u'#') ? channel : u'#' + channel;
}

std::optional<QString> keyToJoin(const QString &keyText)
{
    const QString key = keyText.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

} // namespace ConversationRules
