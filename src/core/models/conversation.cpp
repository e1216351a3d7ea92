/*
 * Holds the state of one listed channel or query and derives a one-line preview from its last
 * message. The constructor takes its arguments by value and moves the larger ones in. The
 * preview's wording depends on the message type, and an empty message list is a normal case that
 * gives nullopt or an empty text.
 */
#include "models/conversation.h"

Conversation::Conversation(QString id, QString serverId, QString name, bool isChannel,
                           QList<ChatMessage> messages, int unreadCount, bool hasMention,
                           std::optional<QDateTime> lastActivity)
    : _id(std::move(id))
    , _serverId(std::move(serverId))
    , _name(std::move(name))
    , _isChannel(isChannel)
    , _messages(std::move(messages))
    , _unreadCount(unreadCount)
    , _hasMention(hasMention)
    , _lastActivity(std::move(lastActivity))
{
}

std::optional<ChatMessage> Conversation::lastMessage() const
{
    if (_messages.isEmpty())
        return std::nullopt;
    return _messages.last();
}

QString Conversation::lastMessagePreview() const
{
    if (_messages.isEmpty())
        return {};
    const ChatMessage &m = _messages.last();
    switch (m.type()) {
    case MessageType::join:
        return m.sender() + u" joined";
    case MessageType::part:
        return m.sender() + u" left";
    case MessageType::quit:
        return m.sender() + u" quit";
    case MessageType::action:
        return u"* " + m.sender() + u' ' + m.content();
    // Lines of the channel's own: their words, never under the placeholder sender "*".
    case MessageType::system:
        return m.content();
    case MessageType::mode:
        return m.sender() + u' ' + m.content();
    case MessageType::topic:
        // An empty text on a topic line means the topic was cleared; a new topic's words are not
        // shown.
        return m.content().isEmpty() ? m.sender() + u" cleared the topic"
                                     : m.sender() + u" changed the topic";
    // Takes in privmsg, notice, kick, nick and error: a privmsg "hi" from nick1 reads "nick1: hi".
    default:
        return m.sender() + u": " + m.content();
    }
}
