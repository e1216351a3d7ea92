#pragma once
// The Chats tab's rules: its empty-state line, the search match and the join sheet.

#include <QString>
#include <optional>

namespace ConversationRules {

enum class EmptyState { noServers, connected, notConnected };

EmptyState emptyStateOf(qsizetype serverCount, bool anyConnected);
QString emptyStateText(EmptyState state);

// The name, lower-cased, holds the query, lower-cased; the query is not trimmed.
bool matches(const QString &name, const QString &query);

// The Channel text is tested untrimmed.
bool canJoin(const QString &selectedServerId, const QString &channelText);
// Trimmed, with "#" put in front unless it starts with one.
QString channelToJoin(const QString &channelText);
// Trimmed; nothing when empty.
std::optional<QString> keyToJoin(const QString &keyText);

} // namespace ConversationRules
