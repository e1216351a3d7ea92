#pragma once
// The chat view's small rules: nick colours, highlights, grouping, date labels, ban masks.

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace ChatRules {

// The eight nick colours, as ARGB.
inline constexpr QRgb nickPalette[8] = {0xFF6366F1, 0xFF8B5CF6, 0xFFEC4899, 0xFFEF4444,
                                        0xFFF59E0B, 0xFF10B981, 0xFF06B6D4, 0xFF3B82F6};

// Java-style string hash over UTF-16 units, wrapped to 64 bits; no case folding.
int nickColorIndex(const QString &nick);
inline QColor nickColor(const QString &nick)
{
    return QColor::fromRgba(nickPalette[nickColorIndex(nick)]);
}

// The content mentions the nick or a highlight word; an empty needle matches nothing.
bool isHighlighted(const QString &content, const QString &currentNick,
                   const QStringList &highlightWords);

// Whole minutes from earlier to later, truncated toward zero, exceed five.
bool isGroupBreak(qint64 earlierMs, qint64 laterMs);

// "Today", "Yesterday" or "MMM d, y" (English) for a local calendar date.
QString dateLabel(const QDate &date, const QDate &today);

// The text escaped for rich text with its emoji runs in the colour emoji font, or an empty
// text when it holds no emoji (plain text then renders it as it is).
QString emojiHtml(const QString &text);

// "*!*@" and the host, or the nick when the host is unknown.
QString banMask(const std::optional<QString> &host, const QString &nick);

} // namespace ChatRules
