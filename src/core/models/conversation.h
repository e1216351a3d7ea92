/*
 * Bundles a conversation's identity, messages and unread state in a value without setters: the
 * constructor fixes every field, and a new state means building another object.
 */
#pragma once
// A channel or private query as listed: its messages, unread state and last activity.

#include "models/message.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class Conversation
{
public:
    Conversation(QString id, QString serverId, QString name, bool isChannel,
                 QList<ChatMessage> messages, int unreadCount, bool hasMention,
                 std::optional<QDateTime> lastActivity);

    const QString &id() const { return _id; }
    const QString &serverId() const { return _serverId; }
    const QString &name() const { return _name; }
    bool isChannel() const { return _isChannel; }
    const QList<ChatMessage> &messages() const { return _messages; }
    int unreadCount() const { return _unreadCount; }
    bool hasMention() const { return _hasMention; }
    const std::optional<QDateTime> &lastActivity() const { return _lastActivity; }

    std::optional<ChatMessage> lastMessage() const;
    // One line summing up the last message.
    QString lastMessagePreview() const;

    // Compares ids only, so two states of one conversation with different messages or unread
    // counts are equal; compare the fields themselves to detect a change.
    bool operator==(const Conversation &other) const { return _id == other._id; }

private:
    QString _id;
    QString _serverId;
    QString _name;
    // Has no initial value here, and needs none while the constructor that sets it is the only way
    // to build a new object.
    bool _isChannel;
    QList<ChatMessage> _messages;
    int _unreadCount;
    bool _hasMention;
    std::optional<QDateTime> _lastActivity;
};
