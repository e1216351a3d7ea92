#pragma once
// The reactions to one chat line: which emoji, and who chose each, in the order the emoji
// first came. Each nick counts once per emoji.

#include <QList>
#include <QString>
#include <QStringList>

struct Reaction
{
    QString emoji;
    // In the order they reacted.
    QStringList nicks;

    bool operator==(const Reaction &) const = default;
};

class MessageReactions
{
public:
    // added false takes nick's reaction back. False when nothing changed: a repeat, taking
    // back what was never there, or a new emoji once maxEmoji are held.
    bool apply(const QString &nick, const QString &emoji, bool added);
    const QList<Reaction> &reactions() const { return _reactions; }
    bool isEmpty() const { return _reactions.isEmpty(); }
    // How many reactions there are, counting each nick's.
    qsizetype size() const;
    // Whether nick (in any case) chose this emoji.
    bool hasReacted(const QString &nick, const QString &emoji) const;

    // A flood of distinct emoji on one line stops here; more users is just a bigger count.
    static constexpr qsizetype maxEmoji = 20;
    static constexpr qsizetype maxNicks = 500;

    bool operator==(const MessageReactions &) const = default;

private:
    QList<Reaction> _reactions;
};
