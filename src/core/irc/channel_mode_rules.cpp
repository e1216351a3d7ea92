/*
 * Keeps one server's rank letters and its four groups of mode letters, and uses them to cut a mode
 * line into single changes. reset fills in the usual rules, readToken replaces either half as 005
 * tokens arrive, and walk and the rank lookups read whatever is stored at that moment. Order
 * therefore matters: a line walked before the server's tokens were read may give arguments to the
 * wrong letters.
 */
#include "irc/channel_mode_rules.h"

#include <algorithm>

namespace {
// Servers differ in which letters and symbols they use; the usual ones name our ranks.
std::optional<UserMode> knownRank(QChar letter, QChar symbol)
{
    // The letter decides before the symbol: "o" with "~" is op, while an unusual letter with "~"
    // becomes owner through its symbol. A pair unknown on both sides yields no mode, yet its
    // letter and symbol still count as a rank.
    switch (letter.unicode()) {
    case u'q':
        return UserMode::owner;
    case u'a':
        return UserMode::admin;
    case u'o':
        return UserMode::op;
    case u'h':
        return UserMode::halfOp;
    case u'v':
        return UserMode::voice;
    default:
        break;
    }
    switch (symbol.unicode()) {
    case u'~':
        return UserMode::owner;
    case u'&':
        return UserMode::admin;
    case u'@':
        return UserMode::op;
    case u'%':
        return UserMode::halfOp;
    case u'+':
        return UserMode::voice;
    default:
        return std::nullopt;
    }
}
} // namespace

void ChannelModeRules::reset()
{
    _readPrefix(u"(ov)@+");
    _readChanModes(u"beI,k,l,imnpst");
}

bool ChannelModeRules::readToken(QStringView token)
{
    if (token == u"-PREFIX") {
        _readPrefix(u"(ov)@+");
        return true;
    }
    if (token == u"-CHANMODES") {
        _readChanModes(u"beI,k,l,imnpst");
        return true;
    }
    if (token.startsWith(u"PREFIX="))
        return _readPrefix(token.sliced(7));
    if (token.startsWith(u"CHANMODES=")) {
        _readChanModes(token.sliced(10));
        return true;
    }
    // A token about something else counts as read, which leaves false for a PREFIX that cannot be
    // parsed.
    return true;
}

bool ChannelModeRules::_readPrefix(QStringView value)
{
    // An empty value: the server has no ranks at all.
    if (value.isEmpty()) {
        _ranks.clear();
        return true;
    }
    // In "(ov)@+" the bracket closes at index 3, so the letters are "ov" and the symbols "@+",
    // paired by position.
    const qsizetype close = value.indexOf(u')');
    if (!value.startsWith(u'(') || close < 0)
        return false;
    const QStringView letters = value.sliced(1, close - 1);
    const QStringView symbols = value.sliced(close + 1);
    if (letters.size() != symbols.size())
        return false;
    // Built aside, so the stored ranks are replaced only after the value has passed the checks
    // above.
    QList<Rank> ranks;
    for (qsizetype i = 0; i < letters.size(); ++i)
        ranks.append({letters.at(i), symbols.at(i), knownRank(letters.at(i), symbols.at(i))});
    _ranks = std::move(ranks);
    return true;
}

void ChannelModeRules::_readChanModes(QStringView value)
{
    // The pointers follow the order of the groups in the value. Clearing comes first, so a value
    // with fewer than four groups leaves the others empty. An empty group keeps its place: in ",k"
    // the k still belongs to the second.
    QString *groups[] = {&_listModes, &_alwaysArgument, &_argumentWhenSet, &_noArgument};
    for (QString *group : groups)
        group->clear();
    qsizetype index = 0;
    // Groups beyond the fourth are for later standards; their letters stay unknown.
    for (const QStringView group : value.tokenize(u',')) {
        if (index >= 4)
            break;
        *groups[index++] = group.toString();
    }
}

// Nothing comes back both for a letter that is no rank and for an announced rank without a known
// mode; isRankLetter tells the two apart.
std::optional<UserMode> ChannelModeRules::rankOfLetter(QChar letter) const
{
    for (const Rank &rank : _ranks) {
        if (rank.letter == letter)
            return rank.mode;
    }
    return std::nullopt;
}

bool ChannelModeRules::isRankLetter(QChar letter) const
{
    return std::any_of(_ranks.cbegin(), _ranks.cend(),
                       [letter](const Rank &rank) { return rank.letter == letter; });
}

std::optional<UserMode> ChannelModeRules::rankOfSymbol(QChar symbol) const
{
    for (const Rank &rank : _ranks) {
        if (rank.symbol == symbol)
            return rank.mode;
    }
    return std::nullopt;
}

bool ChannelModeRules::isRankSymbol(QChar symbol) const
{
    return std::any_of(_ranks.cbegin(), _ranks.cend(),
                       [symbol](const Rank &rank) { return rank.symbol == symbol; });
}

// Goes through the letters from left to right and hands out the arguments in that order. With the
// default rules "+lo-l" and the arguments "10" and "bob" give +l 10, +o bob and -l without an
// argument. A letter that finds no argument left is noted in missingArguments and is not among the
// changes.
ChannelModeRules::Walk ChannelModeRules::walk(QStringView modeText,
                                              const QStringList &arguments) const
{
    Walk walk;
    bool adding = true;
    qsizetype next = 0;
    for (const QChar letter : modeText) {
        if (letter == u'+' || letter == u'-') {
            adding = letter == u'+';
            continue;
        }
        const bool rank = isRankLetter(letter);
        // The rank reading wins when a letter appears both in PREFIX and in the list group.
        const bool list = !rank && _listModes.contains(letter);
        bool takesArgument = rank || list || _alwaysArgument.contains(letter);
        if (!takesArgument && _argumentWhenSet.contains(letter))
            takesArgument = adding;
        else if (!takesArgument && !_noArgument.contains(letter) &&
                 walk.unknownLetters.size() < maxUnknownLetters &&
                 !walk.unknownLetters.contains(letter))
            // Bounded so that a hostile line stays linear to walk.
            walk.unknownLetters += letter;
        if (!takesArgument) {
            walk.changes.append({letter, adding, std::nullopt, false, false});
            continue;
        }
        if (next >= arguments.size()) {
            walk.missingArguments.append((adding ? u'+' : u'-') + QString(letter));
            continue;
        }
        walk.changes.append({letter, adding, arguments.at(next++), rank, list});
    }
    walk.unusedArguments = arguments.size() - next;
    return walk;
}
