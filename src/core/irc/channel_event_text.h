#pragma once
// The words of the system lines a channel gets for its mode changes and its topic.

#include "irc/channel_mode_rules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace ChannelEventText {

// What one MODE line did, without the one who did it: "gives op to bob, sets mode +m".
// Empty when the line changed nothing that can be told.
QString describeModes(const QList<ChannelModeChange> &changes, const ChannelModeRules &rules);

// The channel's topic as the server tells it on join (332, then 333 when it sends one).
QString topicOnJoin(const QString &topic, const std::optional<QString> &setBy,
                    const std::optional<QDateTime> &setAt);

} // namespace ChannelEventText
