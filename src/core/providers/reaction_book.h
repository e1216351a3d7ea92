#pragma once
// The reactions to the lines of every conversation, by the lines' msgids, kept in memory for
// as long as the app runs. A reaction may come before its line is held (history not yet
// read): it waits here for it.

#include "models/message_reactions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class ReactionBook : public QObject
{
    Q_OBJECT
public:
    using ByMsgid = QHash<QString, MessageReactions>;

    explicit ReactionBook(QObject *parent = nullptr);

    // False (and no changed) when nothing changed.
    bool apply(const QString &serverId, const QString &conversation, const QString &msgid,
               const QString &nick, const QString &emoji, bool added);
    MessageReactions of(const QString &serverId, const QString &conversation,
                        const QString &msgid) const;
    ByMsgid inConversation(const QString &serverId, const QString &conversation) const;
    void clearServer(const QString &serverId);
    void clearConversation(const QString &serverId, const QString &conversation);

    // Lines with reactions kept per server; the ones that got their first reaction longest
    // ago go first.
    static constexpr qsizetype maxMessages = 5000;
    // And at most this many reactions in all (each nick's counted), whatever the lines.
    static constexpr qsizetype maxReactions = 50'000;

Q_SIGNALS:
    void changed(const QString &serverId, const QString &conversation, const QString &msgid);

private:
    struct Server
    {
        // By lower-cased conversation and msgid.
        QHash<QString, MessageReactions> lines;
        QList<QString> order;
        qsizetype reactions = 0;
    };
    static void _dropOldest(Server &server);
    static QString _key(const QString &conversation, const QString &msgid);

    QHash<QString, Server> _servers;
};
