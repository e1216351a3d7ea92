#pragma once
// Whether a received message raises a desktop notification, and which one.

#include "models/message.h"

#include <QString>
#include <QStringList>

enum class NotificationKind { none, privateMessage, mention };

struct NotificationContext
{
    // The user is looking at the message's conversation.
    bool viewing = false;
    // Notifications are switched on and a notification service exists.
    bool enabled = false;
    bool notifyOnPrivateMessage = false;
    bool notifyOnMention = false;
    QString currentNick;
    QStringList highlightWords;
};

// What happened in a conversation rather than what someone said: joins, quits, mode and
// topic changes. Such lines neither notify nor count as unread.
bool isEventLine(MessageType type);

NotificationKind notificationKindOf(const ChatMessage &message, const NotificationContext &context);

// A plain substring test, ignoring case: no word boundaries, so "al" is found in "always",
// and an empty nick or word is found in every text.
bool isMentioned(const QString &content, const QString &nick, const QStringList &highlightWords);
