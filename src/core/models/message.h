#pragma once
// ChatMessage: one line of a conversation as shown and stored, with its kind MessageType.

#include "models/ordered_json_object.h"

#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

enum class MessageType {
    privmsg,
    notice,
    action,
    join,
    part,
    quit,
    kick,
    mode,
    topic,
    nick,
    system,
    error
};

QString messageTypeName(MessageType type);
std::optional<MessageType> messageTypeFromName(const QString &name);

using MessageTags = QMap<QString, QString>;

// Immutable; every member is implicitly shared, so copies are cheap.
class ChatMessage
{
public:
    ChatMessage() = default;
    ChatMessage(QString id, QString serverId, QString target, QString sender, QString content,
                QDateTime timestamp, MessageType type, bool isOwnMessage = false,
                bool isHighlight = false, MessageTags tags = {});

    const QString &id() const { return _id; }
    const QString &serverId() const { return _serverId; }
    const QString &target() const { return _target; }
    const QString &sender() const { return _sender; }
    const QString &content() const { return _content; }
    const QDateTime &timestamp() const { return _timestamp; }
    MessageType type() const { return _type; }
    bool isOwnMessage() const { return _isOwnMessage; }
    bool isHighlight() const { return _isHighlight; }
    const MessageTags &tags() const { return _tags; }

    bool operator==(const ChatMessage &other) const { return _id == other._id; }

    // How the line reached this run; neither is stored nor written to JSON.
    // From the server itself (its notices), not from a user.
    bool isFromServer() const { return _isFromServer; }
    // Stamped before the connection registered: a server or bouncer replaying its history.
    bool isReplay() const { return _isReplay; }
    ChatMessage withDelivery(bool fromServer, bool replay) const;
    // The user's own line waiting in the send queue: shown, but neither stored nor sent yet.
    // Not stored itself, nor written to JSON.
    bool isPending() const { return _isPending; }
    ChatMessage withPending(bool pending) const;
    ChatMessage withTimestamp(QDateTime timestamp) const;
    // The same line met again in a replay: the same msgid when both have one; else the same
    // sender, kind, text and time; the user's own line matches its own text within a few
    // seconds (it was stamped by our clock when sent, by the server's in the replay).
    bool isSameLineAs(const ChatMessage &stored) const;
    static constexpr qint64 ownReplayWindowMs = 5000;

    OrderedJsonObject toJson() const;
    QStringList urls() const;
    bool hasUrls() const;

    static const QRegularExpression &urlPattern();

private:
    QString _id;
    QString _serverId;
    QString _target;
    QString _sender;
    QString _content;
    QDateTime _timestamp;
    MessageType _type = MessageType::privmsg;
    bool _isOwnMessage = false;
    bool _isHighlight = false;
    MessageTags _tags;
    bool _isFromServer = false;
    bool _isReplay = false;
    bool _isPending = false;
};

// Every member is a relocatable Qt value: lists of messages grow by moving memory.
Q_DECLARE_TYPEINFO(ChatMessage, Q_RELOCATABLE_TYPE);

inline size_t qHash(const ChatMessage &message, size_t seed = 0)
{
    return qHash(message.id(), seed);
}
