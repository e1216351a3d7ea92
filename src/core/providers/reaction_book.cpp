/*
 * Holds reactions per server within fixed limits. apply() keeps three things in step for a server:
 * the hash of lines, the list of their keys by age and the running total of reactions. It then
 * drops the oldest lines while a limit is exceeded and emits changed(). The clearing methods emit
 * nothing.
 */
#include "providers/reaction_book.h"

ReactionBook::ReactionBook(QObject *parent)
    : QObject(parent)
{
}

QString ReactionBook::_key(const QString &conversation, const QString &msgid)
{
    // The line break ends the conversation part, so a search for "#qt" does not also match
    // "#qt-dev". The msgid keeps its case: "#Qt" and "aB1" give "#qt", a line break, "aB1".
    return conversation.toLower() + u'\n' + msgid;
}

bool ReactionBook::apply(const QString &serverId, const QString &conversation, const QString &msgid,
                         const QString &nick, const QString &emoji, bool added)
{
    if (msgid.isEmpty())
        return false;
    Server &server = _servers[serverId];
    const QString key = _key(conversation, msgid);
    auto found = server.lines.find(key);
    if (found == server.lines.end()) {
        MessageReactions reactions;
        // Tried on a local object first, so a change that has no effect leaves no empty line
        // behind.
        if (!reactions.apply(nick, emoji, added))
            return false;
        server.lines.insert(key, reactions);
        server.order.append(key);
        ++server.reactions;
    } else {
        if (!found->apply(nick, emoji, added))
            return false;
        server.reactions += added ? 1 : -1;
        if (found->isEmpty()) {
            server.lines.erase(found);
            server.order.removeOne(key);
        }
    }
    // The last line left stays even if it alone exceeds maxReactions. With 50,001 reactions and 3
    // on the oldest line, one pass leaves 49,998.
    while (server.order.size() > 1 &&
           (server.order.size() > maxMessages || server.reactions > maxReactions))
        _dropOldest(server);
    Q_EMIT changed(serverId, conversation, msgid);
    return true;
}

void ReactionBook::_dropOldest(Server &server)
{
    server.reactions -= server.lines.take(server.order.takeFirst()).size();
}

MessageReactions ReactionBook::of(const QString &serverId, const QString &conversation,
                                  const QString &msgid) const
{
    // value() gives a default for an unknown server or line, so asking adds no entry.
    return _servers.value(serverId).lines.value(_key(conversation, msgid));
}

ReactionBook::ByMsgid ReactionBook::inConversation(const QString &serverId,
                                                   const QString &conversation) const
{
    ByMsgid out;
    const auto server = _servers.constFind(serverId);
    if (server == _servers.cend())
        return out;
    const QString prefix = conversation.toLower() + u'\n';
    for (auto it = server->lines.cbegin(); it != server->lines.cend(); ++it) {
        if (it.key().startsWith(prefix))
            out.insert(it.key().sliced(prefix.size()), it.value());
    }
    return out;
}

void ReactionBook::clearServer(const QString &serverId)
{
    _servers.remove(serverId);
}

void ReactionBook::clearConversation(const QString &serverId, const QString &conversation)
{
    const auto server = _servers.find(serverId);
    if (server == _servers.end())
        return;
    const QString prefix = conversation.toLower() + u'\n';
    server->order.removeIf([&prefix](const QString &key) { return key.startsWith(prefix); });
    // The total is reduced inside the test because the line's reactions are gone once it returns
    // true.
    server->lines.removeIf([&prefix, &server](const auto &it) {
        if (!it.key().startsWith(prefix))
            return false;
        server->reactions -= it.value().size();
        return true;
    });
}
