/*
 * Completes nicks and slash commands in the text being typed and inserts emoji, keeping no state
 * between calls. suggestionsFor reads only what stands before the cursor and reports where the
 * completed word starts. applySuggestion needs that start with the same text and cursor; like
 * insertEmoji, it returns the new text with the cursor just behind what was put in.
 */
#include "ui/compose_rules.h"

namespace ComposeRules {

const QStringList &commands()
{
    static const QStringList list = {
        QStringLiteral("join"),     QStringLiteral("part"),  QStringLiteral("msg"),
        QStringLiteral("me"),       QStringLiteral("nick"),  QStringLiteral("topic"),
        QStringLiteral("kick"),     QStringLiteral("ban"),   QStringLiteral("unban"),
        QStringLiteral("op"),       QStringLiteral("deop"),  QStringLiteral("voice"),
        QStringLiteral("devoice"),  QStringLiteral("whois"), QStringLiteral("away"),
        QStringLiteral("identify"), QStringLiteral("quote"), QStringLiteral("clear"),
    };
    return list;
}

static bool isWordBreak(QChar c)
{
    return c.isSpace() || c == u',' || c == u':';
}

QString lastWord(const QString &before)
{
    // Walks back from the end to the nearest break, so "hey:al" gives "al" and a text ending in a
    // break gives an empty word.
    qsizetype start = before.size();
    while (start > 0 && !isWordBreak(before.at(start - 1)))
        --start;
    return before.mid(start);
}

Suggestions suggestionsFor(const QString &text, int cursor, const QList<IrcUser> &users)
{
    Suggestions result;
    if (cursor <= 0)
        return result;
    const QString before = text.left(cursor);
    const QString word = lastWord(before);
    if (!word.isEmpty()) {
        const QString prefix = word.toLower();
        QStringList nicks;
        for (const IrcUser &user : users) {
            if (user.nick().toLower().startsWith(prefix))
                nicks.append(user.nick());
        }
        // One letter is too little to offer nicks. For "hey al" with the cursor at 6 the word is
        // "al" and start is 6 - 2 = 4.
        if (!nicks.isEmpty() && word.size() >= 2) {
            result.show = true;
            result.items = nicks;
            result.start = static_cast<int>(before.size() - word.size());
            return result;
        }
    }
    // Reached only when no nicks were offered. A lone "/" leaves an empty prefix, which matches
    // every command; start stays 0.
    if (before.startsWith(u'/') && !before.contains(u' ')) {
        const QString partial = before.mid(1).toLower();
        for (const QString &command : commands()) {
            if (command.startsWith(partial))
                result.items.append(u'/' + command);
        }
        result.show = !result.items.isEmpty();
    }
    return result;
}

Edit applySuggestion(const QString &text, int cursor, const QString &suggestion, int start)
{
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, text.size());
    const QString after = text.mid(at);
    // A command replaces everything before the cursor, so start is not used: "/jo" becomes "/join
    // " with the cursor at 6.
    if (suggestion.startsWith(u'/'))
        return {suggestion + u' ' + after, static_cast<int>(suggestion.size() + 1)};
    const qsizetype from = std::clamp<qsizetype>(start, 0, at);
    // A nick that opens the line addresses someone and gets a colon; further in, a space is
    // enough.
    const QString separator = from == 0 ? QStringLiteral(": ") : QStringLiteral(" ");
    return {text.left(from) + suggestion + separator + after,
            static_cast<int>(from + suggestion.size() + separator.size())};
}

Edit insertEmoji(const QString &text, int cursor, const QString &emoji)
{
    if (cursor < 0)
        return {text + emoji, static_cast<int>(text.size() + emoji.size())};
    const qsizetype at = std::min<qsizetype>(cursor, text.size());
    return {text.left(at) + emoji + text.mid(at), static_cast<int>(at + emoji.size())};
}

} // namespace ComposeRules
