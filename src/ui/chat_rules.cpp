/*
 * Works out small display decisions for the chat view from plain values, keeping no state between
 * calls. Each function stands alone except that the emoji markup asks one code point test, and
 * highlighting is handed to the mention check that notification rules supply.
 */
#include "ui/chat_rules.h"

#include "providers/notification_rule.h"

#include <QLocale>

namespace ChatRules {

int nickColorIndex(const QString &nick)
{
    quint64 h = 0;
    for (QChar c : nick)
        h = h * 31 + c.unicode();
    // Unsigned arithmetic wraps without undefined behaviour, also when negating the lowest value.
    // For "ab", 97 * 31 + 98 = 3105, and 3105 % 8 gives index 1.
    qint64 signedHash = static_cast<qint64>(h);
    if (signedHash < 0)
        signedHash = static_cast<qint64>(0 - h);
    const qint64 index = signedHash % 8;
    return static_cast<int>(index < 0 ? index + 8 : index);
}

bool isHighlighted(const QString &content, const QString &currentNick,
                   const QStringList &highlightWords)
{
    return isMentioned(content, currentNick, highlightWords);
}

bool isGroupBreak(qint64 earlierMs, qint64 laterMs)
{
    // The division drops part minutes: 359,999 ms counts as 5 and keeps the group, 360,000 ms
    // counts as 6 and breaks it.
    return (laterMs - earlierMs) / 60000 > 5;
}

QString dateLabel(const QDate &date, const QDate &today)
{
    if (date == today)
        return QStringLiteral("Today");
    if (date == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(date, QStringLiteral("MMM d, yyyy"));
}

static bool isEmojiPart(char32_t c)
{
    // Joiners and variation selectors count too, so a composed emoji stays within one span.
    return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
        (c >= 0x2300 && c <= 0x23FF) || c == 0xFE0F || c == 0x200D || c == 0x20E3;
}

QString emojiHtml(const QString &text)
{
    // Most lines hold no emoji: look before building anything.
    bool any = false;
    for (qsizetype i = 0; i < text.size() && !any; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            any = isEmojiPart(QChar::surrogateToUcs4(c, text.at(++i)));
        else
            any = isEmojiPart(c.unicode());
    }
    if (!any)
        return QString();
    const QList<uint> codes = text.toUcs4();
    QString html;
    html.reserve(text.size() * 2);
    bool inEmoji = false;
    for (uint c : codes) {
        const bool emoji = isEmojiPart(c);
        // A span opens or closes only where the kind changes, so a run of emoji shares one.
        if (emoji != inEmoji) {
            html += emoji ? QStringLiteral("<span style=\"font-family:'Noto Color Emoji'\">")
                          : QStringLiteral("</span>");
            inEmoji = emoji;
        }
        const char32_t ch = c;
        const QString piece = QString::fromUcs4(&ch, 1);
        if (c == '\n')
            html += u"<br>";
        else
            html += piece.toHtmlEscaped();
    }
    if (inEmoji)
        html += u"</span>";
    return u"<span style=\"white-space:pre-wrap\">" + html + u"</span>";
}

QString banMask(const std::optional<QString> &host, const QString &nick)
{
    return u"*!*@" + (host && !host->isEmpty() ? *host : nick);
}

} // namespace ChatRules
