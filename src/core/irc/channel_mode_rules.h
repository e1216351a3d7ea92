#pragma once
// A server's rules for channel modes, as its 005 PREFIX and CHANMODES announce them: which
// letters give a member a rank and which take an argument.

#include "models/user.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// One change of a walked mode line.
struct ChannelModeChange
{
    QChar letter;
    bool adding = true;
    std::optional<QString> argument;
    // Set for a rank letter; the argument is then the member's nick.
    bool isRank = false;
    // Set for a list mode (bans, exceptions): the channel keeps no copy.
    bool isList = false;
};

class ChannelModeRules
{
public:
    static constexpr qsizetype maxUnknownLetters = 32;
    ChannelModeRules() { reset(); }

    // PREFIX=(ov)@+ and CHANMODES=beI,k,l,imnpst, as when a server announces neither.
    void reset();
    // Reads one 005 token; tokens about anything else are left alone. False when the token
    // is ours but cannot be read (the rules stay as they were).
    bool readToken(QStringView token);

    // The rank a prefix letter gives; nothing for a letter that is no rank, or a rank this
    // client does not know.
    std::optional<UserMode> rankOfLetter(QChar letter) const;
    bool isRankLetter(QChar letter) const;
    // The same for a NAMES symbol ("@", "+" ...).
    std::optional<UserMode> rankOfSymbol(QChar symbol) const;
    bool isRankSymbol(QChar symbol) const;

    struct Walk
    {
        QList<ChannelModeChange> changes;
        // Letters neither PREFIX nor CHANMODES names (the first few), walked as taking no
        // argument.
        QString unknownLetters;
        // "+k" and the like that had no argument left; not in changes.
        QStringList missingArguments;
        qsizetype unusedArguments = 0;
    };
    Walk walk(QStringView modeText, const QStringList &arguments) const;

private:
    struct Rank
    {
        QChar letter;
        QChar symbol;
        std::optional<UserMode> mode;
    };
    bool _readPrefix(QStringView value);
    void _readChanModes(QStringView value);

    QList<Rank> _ranks;
    QString _listModes;
    QString _alwaysArgument;
    QString _argumentWhenSet;
    QString _noArgument;
};
