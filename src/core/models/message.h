#pragma once
// ChatMessage: one line of a conversation as shown and stored, with its kind MessageType.

#include "models/ordered_json_object.h"

#include <QByteArray>
#include <QByteArrayView>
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

// Immutable; every member is implicitly shared, so copies are cheap. Held by the thousand,
// so it keeps to few bytes and one allocation of its own.
class ChatMessage
{
public:
    ChatMessage() = default;
    ChatMessage(QString id, QString serverId, QString target, QString sender, QString content,
                QDateTime timestamp, MessageType type, bool isOwnMessage = false,
                bool isHighlight = false, MessageTags tags = {});

    // Made from the packed text on every call: keep the result rather than call again.
    QString id() const;
    const QString &serverId() const { return _serverId; }
    const QString &target() const { return _target; }
    const QString &sender() const { return _sender; }
    QString content() const;
    const QDateTime &timestamp() const { return _timestamp; }
    MessageType type() const { return MessageType(_type); }
    bool isOwnMessage() const { return _isOwnMessage; }
    bool isHighlight() const { return _isHighlight; }
    MessageTags tags() const;
    // One tag's value, without making the whole map.
    std::optional<QString> tag(QStringView key) const;

    bool operator==(const ChatMessage &other) const;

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
    qsizetype _contentOffset() const;
    QByteArrayView _idBytes() const;
    QByteArrayView _contentBytes() const;
    QString _text(const char *at, qsizetype size) const;
    template<typename Visit> void _forEachTag(Visit visit) const;
    qsizetype _charSize() const { return _wide ? 2 : 1; }

    // Nicks, channel and server names come shared from the session: no copy per line.
    QString _serverId;
    QString _target;
    QString _sender;
    // The id, the text and the tags in one block, one byte a character when every
    // character is Latin-1 (two otherwise): a held line costs one allocation, not four.
    // Layout: id size, id, text, then per tag key size, value size, key, value; sizes
    // are counted in characters, written 7 bits a byte.
    QByteArray _packed;
    QDateTime _timestamp;
    quint32 _contentSize = 0;
    quint8 _type = quint8(MessageType::privmsg);
    bool _wide : 1 = false;
    bool _isOwnMessage : 1 = false;
    bool _isHighlight : 1 = false;
    bool _isFromServer : 1 = false;
    bool _isReplay : 1 = false;
    bool _isPending : 1 = false;
};

// Every member is a relocatable Qt value: lists of messages grow by moving memory.
Q_DECLARE_TYPEINFO(ChatMessage, Q_RELOCATABLE_TYPE);

inline size_t qHash(const ChatMessage &message, size_t seed = 0)
{
    return qHash(message.id(), seed);
}
