/*
 * Keeps, for each emoji, the nicks that chose it, and updates them one reaction at a time. An
 * entry lives only while it has a nick: apply() creates it with the first and erases it with the
 * last. Nicks are matched without regard to case, emoji exactly.
 */
#include "models/message_reactions.h"

#include <algorithm>

static qsizetype indexOfNick(const QStringList &nicks, const QString &nick)
{
    for (qsizetype i = 0; i < nicks.size(); ++i) {
        if (nicks.at(i).compare(nick, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool MessageReactions::apply(const QString &nick, const QString &emoji, bool added)
{
    if (nick.isEmpty() || emoji.isEmpty())
        return false;
    const auto found = std::find_if(_reactions.begin(), _reactions.end(),
                                    [&emoji](const Reaction &r) { return r.emoji == emoji; });
    if (found == _reactions.end()) {
        // Taking back an emoji nobody chose changes nothing, and a 21st distinct emoji is refused
        // while 20 are held.
        if (!added || _reactions.size() >= maxEmoji)
            return false;
        _reactions.append({emoji, {nick}});
        return true;
    }
    const qsizetype at = indexOfNick(found->nicks, nick);
    if (added) {
        if (at >= 0 || found->nicks.size() >= maxNicks)
            return false;
        found->nicks.append(nick);
        return true;
    }
    if (at < 0)
        return false;
    found->nicks.removeAt(at);
    // Dropping the emptied entry frees its place under maxEmoji; if the emoji returns, it goes
    // last.
    if (found->nicks.isEmpty())
        _reactions.erase(found);
    return true;
}

bool MessageReactions::hasReacted(const QString &nick, const QString &emoji) const
{
    for (const Reaction &r : _reactions) {
        if (r.emoji == emoji)
            return indexOfNick(r.nicks, nick) >= 0;
    }
    return false;
}

qsizetype MessageReactions::size() const
{
    qsizetype count = 0;
    for (const Reaction &r : _reactions)
        count += r.nicks.size();
    return count;
}
