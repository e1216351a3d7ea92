/*
 * Turns parsed mode changes and a topic into the English of a channel's system lines.
 * describeModes gives ranks, known lists, the key and the user limit a phrase each, in the order
 * they came, and hands the remaining letters to PlainModes, whose single phrase closes the line.
 * It asks ChannelModeRules what a rank letter means, so the rules should be those the changes were
 * walked with.
 */
#include "irc/channel_event_text.h"

#include <QStringList>

namespace {

QString rankName(UserMode mode)
{
    switch (mode) {
    case UserMode::owner:
        return QStringLiteral("owner");
    case UserMode::admin:
        return QStringLiteral("admin");
    case UserMode::op:
        return QStringLiteral("op");
    case UserMode::halfOp:
        return QStringLiteral("half-op");
    case UserMode::voice:
        return QStringLiteral("voice");
    }
    return {};
}

QString listName(QChar letter)
{
    switch (letter.unicode()) {
    case u'b':
        return QStringLiteral("ban");
    case u'e':
        return QStringLiteral("ban exception");
    case u'I':
        return QStringLiteral("invite exception");
    default:
        return {};
    }
}

// Letters without words of their own, gathered into one "sets mode +mn-t" phrase.
class PlainModes
{
public:
    // A sign is written for the first letter and whenever the direction turns, so +m, +n, -t
    // become "+mn-t". Arguments are gathered apart, in the order of their letters, and follow all
    // the letters in the phrase.
    void add(const ChannelModeChange &change)
    {
        if (_letters.isEmpty() || _adding != change.adding)
            _letters += change.adding ? u'+' : u'-';
        _adding = change.adding;
        _letters += change.letter;
        if (change.argument)
            _arguments << *change.argument;
    }
    QString phrase() const
    {
        if (_letters.isEmpty())
            return {};
        QStringList words{QStringLiteral("sets mode"), _letters};
        return (words + _arguments).join(u' ');
    }

private:
    QString _letters;
    QStringList _arguments;
    bool _adding = true;
};

} // namespace

namespace ChannelEventText {

QString describeModes(const QList<ChannelModeChange> &changes, const ChannelModeRules &rules)
{
    QStringList phrases;
    PlainModes plain;
    for (const ChannelModeChange &change : changes) {
        const QString argument = change.argument.value_or(QString());
        if (change.isRank) {
            // A rank letter whose rank we do not know is not told as a rank: it leaves this branch
            // and ends in the plain phrase, as in "sets mode +y bob".
            if (const std::optional<UserMode> rank = rules.rankOfLetter(change.letter)) {
                const QString name = rankName(*rank);
                phrases << (change.adding ? QString(u"gives " + name + u" to " + argument)
                                          : QString(u"removes " + name + u" from " + argument));
                continue;
            }
        } else if (change.isList && !listName(change.letter).isEmpty() && change.argument) {
            phrases << QString((change.adding ? u"sets " : u"removes ") + listName(change.letter) +
                               u" on " + argument);
            continue;
        } else if (change.letter == u'k') {
            // The key itself is for members to type, not to read in the history.
            phrases << (change.adding ? QStringLiteral("sets the channel key")
                                      : QStringLiteral("removes the channel key"));
            continue;
        } else if (change.letter == u'l') {
            phrases << (change.adding && change.argument
                            ? u"sets the user limit to " + argument
                            : QStringLiteral("removes the user limit"));
            continue;
        }
        plain.add(change);
    }
    // Comes last wherever its letters stood: "+mo bob" reads "gives op to bob, sets mode +m".
    if (const QString rest = plain.phrase(); !rest.isEmpty())
        phrases << rest;
    return phrases.join(QStringLiteral(", "));
}

QString topicOnJoin(const QString &topic, const std::optional<QString> &setBy,
                    const std::optional<QDateTime> &setAt)
{
    // The date shows only beside a setter: without setBy, a given setAt is not used.
    QString text = u"Topic: " + topic;
    if (!setBy)
        return text;
    text += u" (set by " + *setBy;
    if (setAt && setAt->isValid())
        text += u", " + setAt->toLocalTime().toString(QStringLiteral("MMM d, yyyy"));
    return text + u')';
}

} // namespace ChannelEventText
