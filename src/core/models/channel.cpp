#include "models/channel.h"

#include <QHashFunctions>
#include <algorithm>
#include <vector>

Channel::Channel(QString name, QString serverId)
    : _serverId(std::move(serverId))
    , _name(std::move(name))
{
}

QString Channel::key() const
{
    return (_serverId + u':' + _name).toLower();
}

QString Channel::modes() const
{
    QString letters;
    for (auto it = _modes.cbegin(); it != _modes.cend(); ++it)
        letters += it.key();
    return letters;
}

std::optional<QString> Channel::modeArgument(QChar letter) const
{
    const auto it = _modes.constFind(letter);
    if (it == _modes.cend() || it->isEmpty())
        return std::nullopt;
    return *it;
}

std::optional<int> Channel::userLimit() const
{
    bool ok = false;
    const int limit = _modes.value(u'l').toInt(&ok);
    if (!ok)
        return std::nullopt;
    return limit;
}

void Channel::setMode(QChar letter, bool adding, const std::optional<QString> &argument)
{
    if (adding)
        _modes.insert(letter, argument.value_or(QString()));
    else
        _modes.remove(letter);
}

QList<IrcUser> Channel::users() const
{
    if (_sortedUsersValid)
        return _sortedUsers;
    struct Ranked
    {
        int weight;
        const QString *key;
        const IrcUser *user;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(size_t(_users.size()));
    for (auto it = _users.cbegin(); it != _users.cend(); ++it)
        ranked.push_back({it.value().modeWeight(), &it.key(), &it.value()});
    std::sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return *a.key < *b.key;
    });
    QList<IrcUser> sorted;
    sorted.reserve(qsizetype(ranked.size()));
    for (const Ranked &r : ranked)
        sorted.append(*r.user);
    _sortedUsers = std::move(sorted);
    _sortedUsersValid = true;
    return _sortedUsers;
}

std::optional<IrcUser> Channel::getUser(const QString &nick) const
{
    const auto it = _users.constFind(nick.toLower());
    if (it == _users.cend())
        return std::nullopt;
    return *it;
}

void Channel::addUser(const IrcUser &user)
{
    _users.insert(user.nick().toLower(), user);
    _sortedUsersValid = false;
}

void Channel::removeUser(const QString &nick)
{
    if (_users.remove(nick.toLower()))
        _sortedUsersValid = false;
}

void Channel::clearUsers()
{
    _users.clear();
    _sortedUsersValid = false;
}

void Channel::updateUserMode(const QString &nick, UserMode mode, bool adding)
{
    const auto it = _users.find(nick.toLower());
    if (it == _users.end())
        return;
    const UserModes modes = adding ? it->modes().with(mode) : it->modes().without(mode);
    *it = it->copyWith(std::nullopt, modes);
    _sortedUsersValid = false;
}

void Channel::addMessage(const ChatMessage &message, const std::optional<QString> &currentNick,
                         bool incrementUnread)
{
    if (_messageIds.contains(message.id()))
        return;
    _messages.append(message);
    _messageIds.insert(message.id());
    // A replayed or oddly stamped line must not make a channel that just spoke look quiet.
    if (!_lastActivity || *_lastActivity < message.timestamp())
        _lastActivity = message.timestamp();
    if (incrementUnread && !message.isOwnMessage()) {
        ++_unreadCount;
        if (message.content().toLower().contains(currentNick.value_or(QString()).toLower()))
            _hasMention = true;
    }
    if (_messages.size() > maxMessages) {
        for (qsizetype i = 0; i < trimmedMessages; ++i)
            _messageIds.remove(_messages.at(i).id());
        _messages.remove(0, trimmedMessages);
    }
}

bool Channel::replaceMessage(const ChatMessage &message)
{
    if (!_messageIds.contains(message.id()))
        return false;
    // The lines replaced (the user's own, once sent) are among the newest.
    for (qsizetype i = _messages.size() - 1; i >= 0; --i) {
        if (_messages.at(i).id() == message.id()) {
            _messages[i] = message;
            break;
        }
    }
    if (!_lastActivity || *_lastActivity < message.timestamp())
        _lastActivity = message.timestamp();
    return true;
}

void Channel::removeMessages(const QSet<QString> &ids)
{
    _messages.removeIf([&ids](const ChatMessage &m) { return ids.contains(m.id()); });
    for (const QString &id : ids)
        _messageIds.remove(id);
}

void Channel::loadMessages(const QList<ChatMessage> &messages)
{
    _messages = messages;
    _messageIds.clear();
    for (const ChatMessage &message : messages)
        _messageIds.insert(message.id());
    _messagesLoaded = true;
    for (const ChatMessage &message : messages) {
        if (!_lastActivity || *_lastActivity < message.timestamp())
            _lastActivity = message.timestamp();
    }
}

void Channel::clearMessages()
{
    _messages.clear();
    _messageIds.clear();
    _messagesLoaded = false;
}

void Channel::markAsRead()
{
    _unreadCount = 0;
    _hasMention = false;
}

size_t qHash(const Channel &channel, size_t seed)
{
    return qHash(channel.key(), seed);
}
