#pragma once
// Channel: a joined channel with its members, topic, recent messages and unread state.

#include "models/message.h"
#include "models/user.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class Channel
{
public:
    static constexpr qsizetype maxMessages = 1000;
    static constexpr qsizetype trimmedMessages = 100;

    Channel(QString name, QString serverId);

    const QString &serverId() const { return _serverId; }
    const QString &name() const { return _name; }
    // serverId, ":" and name, lower-cased.
    QString key() const;

    const QString &topic() const { return _topic; }
    void setTopic(const QString &topic) { _topic = topic; }

    // The channel's own modes (not lists, not ranks): the set letters in code order, and
    // the argument of those that have one ("k" the key, "l" the limit).
    QString modes() const;
    std::optional<QString> modeArgument(QChar letter) const;
    std::optional<QString> channelKey() const { return modeArgument(u'k'); }
    std::optional<int> userLimit() const;
    // Removing drops the letter and its argument whatever argument comes with it ("-k *").
    void setMode(QChar letter, bool adding, const std::optional<QString> &argument = std::nullopt);
    void clearModes() { _modes.clear(); }

    // Members sorted by modeWeight (highest first), then by lower-cased nick.
    QList<IrcUser> users() const;
    qsizetype userCount() const { return _users.size(); }
    std::optional<IrcUser> getUser(const QString &nick) const;
    void addUser(const IrcUser &user);
    void removeUser(const QString &nick);
    void clearUsers();
    void updateUserMode(const QString &nick, UserMode mode, bool adding);
    // Puts newer details of a member in its place (stored under the lower-cased nick), without
    // sorting the members again while the ranks stay; false when no member has that nick.
    bool updateUser(const IrcUser &user);

    const QList<ChatMessage> &messages() const { return _messages; }
    int unreadCount() const { return _unreadCount; }
    bool hasMention() const { return _hasMention; }
    const std::optional<QDateTime> &lastActivity() const { return _lastActivity; }
    bool messagesLoaded() const { return _messagesLoaded; }
    // The user asked to leave; the channel stays until the server confirms it.
    bool isLeaving() const { return _leaving; }
    void setLeaving(bool leaving) { _leaving = leaving; }

    // currentNick must be given whenever incrementUnread is true.
    void addMessage(const ChatMessage &message,
                    const std::optional<QString> &currentNick = std::nullopt,
                    bool incrementUnread = false);
    // Puts a newer copy of a held message (same id) in its place; false when it is not held.
    bool replaceMessage(const ChatMessage &message);
    void removeMessages(const QSet<QString> &ids);
    void loadMessages(const QList<ChatMessage> &messages);
    void clearMessages();
    void markAsRead();
    // Read elsewhere up to a time: only later lines stay unread (never more than were).
    void markReadUntil(const QDateTime &upTo, const QString &currentNick);

    bool operator==(const Channel &other) const { return key() == other.key(); }

private:
    QString _serverId;
    QString _name;
    QString _topic;
    QMap<QChar, QString> _modes; // letter to argument, empty when it has none
    QHash<QString, IrcUser> _users; // by lower-cased nick
    // Sorted on demand after a membership or mode change.
    mutable QList<IrcUser> _sortedUsers;
    mutable bool _sortedUsersValid = true;
    // 32 bits are plenty to pass over the lines nearly always and keep the index small.
    static quint32 _idHash(const ChatMessage &message) { return quint32(qHash(message)); }
    bool _holds(const ChatMessage &message, quint32 idHash) const;
    // Last activity only moves forward.
    void _noteActivity(const QDateTime &at);
    void _forget(const ChatMessage &message);

    QList<ChatMessage> _messages;
    // How many held lines have an id of each hash: ids are made on demand, so keeping them
    // as texts would cost a copy of each. A hash met again is checked against the lines.
    QHash<quint32, quint32> _idHashes;
    int _unreadCount = 0;
    bool _hasMention = false;
    std::optional<QDateTime> _lastActivity;
    bool _messagesLoaded = false;
    bool _leaving = false;
};

size_t qHash(const Channel &channel, size_t seed = 0);

using ChannelPtr = std::shared_ptr<Channel>;

Q_DECLARE_METATYPE(ChannelPtr)
