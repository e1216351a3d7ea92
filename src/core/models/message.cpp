#include "models/message.h"

#include <QJsonObject>
#include <array>

namespace {
const std::array<QString, 12> &typeNames()
{
    static const std::array<QString, 12> names = {
        QStringLiteral("privmsg"), QStringLiteral("notice"), QStringLiteral("action"),
        QStringLiteral("join"),    QStringLiteral("part"),   QStringLiteral("quit"),
        QStringLiteral("kick"),    QStringLiteral("mode"),   QStringLiteral("topic"),
        QStringLiteral("nick"),    QStringLiteral("system"), QStringLiteral("error"),
    };
    return names;
}
} // namespace

QString messageTypeName(MessageType type)
{
    return typeNames()[static_cast<size_t>(type)];
}

std::optional<MessageType> messageTypeFromName(const QString &name)
{
    const auto &names = typeNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<MessageType>(i);
    }
    return std::nullopt;
}

ChatMessage::ChatMessage(QString id, QString serverId, QString target, QString sender,
                         QString content, QDateTime timestamp, MessageType type, bool isOwnMessage,
                         bool isHighlight, MessageTags tags)
    : _id(std::move(id))
    , _serverId(std::move(serverId))
    , _target(std::move(target))
    , _sender(std::move(sender))
    , _content(std::move(content))
    , _timestamp(std::move(timestamp))
    , _type(type)
    , _isOwnMessage(isOwnMessage)
    , _isHighlight(isHighlight)
    , _tags(std::move(tags))
{
}

OrderedJsonObject ChatMessage::toJson() const
{
    QJsonObject tags;
    for (auto it = _tags.cbegin(); it != _tags.cend(); ++it)
        tags.insert(it.key(), it.value());
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), _id)
        .insert(QStringLiteral("serverId"), _serverId)
        .insert(QStringLiteral("target"), _target)
        .insert(QStringLiteral("sender"), _sender)
        .insert(QStringLiteral("content"), _content)
        .insert(QStringLiteral("timestamp"), _timestamp.toString(Qt::ISODateWithMs))
        .insert(QStringLiteral("type"), messageTypeName(_type))
        .insert(QStringLiteral("isOwnMessage"), _isOwnMessage)
        .insert(QStringLiteral("isHighlight"), _isHighlight)
        .insert(QStringLiteral("tags"), tags);
    return json;
}

ChatMessage ChatMessage::withDelivery(bool fromServer, bool replay) const
{
    ChatMessage copy = *this;
    copy._isFromServer = fromServer;
    copy._isReplay = replay;
    return copy;
}

ChatMessage ChatMessage::withPending(bool pending) const
{
    ChatMessage copy = *this;
    copy._isPending = pending;
    return copy;
}

ChatMessage ChatMessage::withTimestamp(QDateTime timestamp) const
{
    ChatMessage copy = *this;
    copy._timestamp = std::move(timestamp);
    return copy;
}

bool ChatMessage::isSameLineAs(const ChatMessage &stored) const
{
    if (_type != stored._type || _content != stored._content)
        return false;
    const QString msgid = _tags.value(QStringLiteral("msgid"));
    const QString storedMsgid = stored._tags.value(QStringLiteral("msgid"));
    if (!msgid.isEmpty() && !storedMsgid.isEmpty())
        return msgid == storedMsgid;
    const qint64 delta = _timestamp.toMSecsSinceEpoch() - stored._timestamp.toMSecsSinceEpoch();
    if (_isOwnMessage && stored._isOwnMessage)
        return delta >= -ownReplayWindowMs && delta <= ownReplayWindowMs;
    return delta == 0 && _sender == stored._sender;
}

QStringList ChatMessage::urls() const
{
    QStringList result;
    auto it = urlPattern().globalMatch(_content);
    while (it.hasNext())
        result.append(it.next().captured(0));
    return result;
}

bool ChatMessage::hasUrls() const
{
    return urlPattern().match(_content).hasMatch();
}

const QRegularExpression &ChatMessage::urlPattern()
{
    // Unicode properties make \s cover every kind of white space, not only ASCII.
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>\[\]()]+)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}
