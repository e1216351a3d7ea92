/*
 * Holds a channel's members, modes and recent messages, together with two derived structures that
 * must stay in step with them. Members live in a hash, and users() sorts them into a cache which
 * each change of a member patches or marks stale. Messages stay in the order they were added,
 * beside a count of each id hash that lets addMessage() and replaceMessage() skip the search for
 * an unknown line. Code that adds or drops a message must adjust those counts too.
 */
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
    // A mode that is set without an argument gives nullopt just like one that is not set; modes()
    // tells them apart.
    if (it == _modes.cend() || it->isEmpty())
        return std::nullopt;
    return *it;
}

std::optional<int> Channel::userLimit() const
{
    bool ok = false;
    // Without an "l" mode the text is empty and the conversion fails, so that case needs no check
    // of its own.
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
    // Sorting these small records avoids moving whole users about and asks for each weight once.
    // The pointers reach into _users, which must not change until the copy below is done.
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
        // Keys are unique in the hash, so no two members tie and the order is always the same.
        return *a.key < *b.key;
    });
    QList<IrcUser> sorted;
    sorted.reserve(qsizetype(ranked.size()));
    for (const Ranked &r : ranked)
        sorted.append(*r.user);
    // A const method writes the cache here, so two threads must not call users() on one channel at
    // the same time.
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
    // Replaces a member already stored under this nick in any letter case.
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

bool Channel::updateUser(const IrcUser &user)
{
    const QString key = user.nick().toLower();
    const auto it = _users.find(key);
    if (it == _users.end())
        return false;
    if (it->sameDetails(user))
        return true;
    // Compared before the assignment below overwrites the old rank.
    const bool sameRank = it->modeWeight() == user.modeWeight();
    *it = user;
    // A stale cache needs no patch: the next users() call rebuilds it from the hash.
    if (!_sortedUsersValid)
        return true;
    if (!sameRank) {
        _sortedUsersValid = false;
        return true;
    }
    // The sorted list is ordered by rank, then by lower-cased nick: the member is found by
    // halving it.
    const int weight = user.modeWeight();
    // This comparison must match the one in users(), heavier ranks first and then the lower-cased
    // nick, or the search would miss.
    const auto place = std::lower_bound(_sortedUsers.cbegin(), _sortedUsers.cend(), key,
                                        [weight](const IrcUser &u, const QString &k) {
                                            if (u.modeWeight() != weight)
                                                return u.modeWeight() > weight;
                                            return u.nick().toLower() < k;
                                        });
    // A miss only costs a new sort. On a hit the iterator becomes an index before the non-const []
    // can detach the list; lists that users() handed out earlier keep the old details.
    if (place == _sortedUsers.cend() || place->nick().toLower() != key)
        _sortedUsersValid = false;
    else
        _sortedUsers[place - _sortedUsers.cbegin()] = user;
    return true;
}

bool Channel::_holds(const ChatMessage &message, quint32 idHash) const
{
    // An absent hash proves the message is not held. A present one may belong to another id, so
    // the lines are compared, newest first.
    if (!_idHashes.contains(idHash))
        return false;
    return std::any_of(_messages.crbegin(), _messages.crend(),
                       [&message](const ChatMessage &m) { return m == message; });
}

void Channel::_forget(const ChatMessage &message)
{
    const auto it = _idHashes.find(_idHash(message));
    // Two held lines with the same hash count 2, and forgetting one leaves 1. The entry must go at
    // zero, because the lookups test only whether it exists.
    if (it != _idHashes.end() && --*it == 0)
        _idHashes.erase(it);
}

void Channel::addMessage(const ChatMessage &message, const std::optional<QString> &currentNick,
                         bool incrementUnread)
{
    const quint32 idHash = _idHash(message);
    // A message already held changes nothing, neither the unread count nor the last activity.
    if (_holds(message, idHash))
        return;
    // A list that would grow past the cap takes the cap at once, not double its size.
    if (_messages.size() == _messages.capacity() && _messages.size() * 2 > maxMessages)
        _messages.reserve(maxMessages + 1);
    _messages.append(message);
    ++_idHashes[idHash];
    _noteActivity(message.timestamp());
    if (incrementUnread && !message.isOwnMessage()) {
        ++_unreadCount;
        // Every text contains the empty string, so a missing nick would turn each counted line
        // into a mention.
        if (message.content().toLower().contains(currentNick.value_or(QString()).toLower()))
            _hasMention = true;
    }
    // The 1001st line triggers the trim and 901 remain, so the shifting is done once in a hundred
    // lines rather than for each one.
    if (_messages.size() > maxMessages) {
        // The counts are lowered before the move below overwrites these messages.
        for (qsizetype i = 0; i < trimmedMessages; ++i)
            _forget(_messages.at(i));
        // Shifted down within the list's storage: dropping its front would leave that room
        // unused, and the next line would double the list.
        std::move(_messages.begin() + trimmedMessages, _messages.end(), _messages.begin());
        _messages.resize(_messages.size() - trimmedMessages);
    }
}

bool Channel::replaceMessage(const ChatMessage &message)
{
    // The id hash is the same for the old and the new copy, so a replacement leaves the counts as
    // they are.
    if (!_idHashes.contains(_idHash(message)))
        return false;
    // The lines replaced (the user's own, once sent) are among the newest.
    qsizetype i = _messages.size() - 1;
    for (; i >= 0; --i) {
        if (_messages.at(i) == message) {
            _messages[i] = message;
            break;
        }
    }
    if (i < 0)
        return false;
    _noteActivity(message.timestamp());
    return true;
}

void Channel::removeMessages(const QSet<QString> &ids)
{
    _messages.removeIf([this, &ids](const ChatMessage &m) {
        if (!ids.contains(m.id()))
            return false;
        // Must run while the message still exists, since its hash is taken from it.
        _forget(m);
        return true;
    });
}

void Channel::loadMessages(const QList<ChatMessage> &messages)
{
    // Replaces whatever was held, without trimming to the cap, and leaves the unread state alone.
    // The counts are therefore rebuilt from nothing.
    _messages = messages;
    _idHashes.clear();
    for (const ChatMessage &message : messages)
        ++_idHashes[_idHash(message)];
    _messagesLoaded = true;
    for (const ChatMessage &message : messages)
        _noteActivity(message.timestamp());
}

void Channel::_noteActivity(const QDateTime &at)
{
    // A replayed or oddly stamped line must not make a channel that just spoke look quiet.
    if (!_lastActivity || *_lastActivity < at)
        _lastActivity = at;
}

void Channel::clearMessages()
{
    // The unread state and the last activity outlive the messages.
    _messages.clear();
    _idHashes.clear();
    _messagesLoaded = false;
}

void Channel::markAsRead()
{
    _unreadCount = 0;
    _hasMention = false;
}

void Channel::markReadUntil(const QDateTime &upTo, const QString &currentNick)
{
    if (_unreadCount == 0)
        return;
    int later = 0;
    bool mention = false;
    const QString nick = currentNick.toLower();
    // Walks back from the newest line and stops at the first one not after upTo, or once the old
    // count is reached. With 5 unread and two countable lines after upTo, 2 remain.
    for (auto it = _messages.crbegin(); it != _messages.crend() && later < _unreadCount; ++it) {
        if (it->timestamp() <= upTo)
            break;
        const MessageType type = it->type();
        // Own lines and other kinds, such as joins, do not count as unread here.
        if (it->isOwnMessage() || (type != MessageType::privmsg && type != MessageType::action))
            continue;
        ++later;
        mention = mention || (!nick.isEmpty() && it->content().toLower().contains(nick));
    }
    _unreadCount = later;
    // A mention can be cleared here but not raised: it stays only if a line still unread contains
    // the nick.
    _hasMention = _hasMention && mention;
}

size_t qHash(const Channel &channel, size_t seed)
{
    // Built on the same key as operator==, so equal channels hash alike.
    return qHash(channel.key(), seed);
}
