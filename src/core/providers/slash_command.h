#pragma once
// A line typed in a conversation that starts with "/": which command, with which words.

#include <QString>
#include <QStringList>
#include <optional>

struct SlashCommand
{
    enum class Kind {
        join,
        part,
        message,
        action,
        nick,
        topic,
        kick,
        op,
        deop,
        voice,
        devoice,
        ban,
        unban,
        whois,
        away,
        identify,
        // Empties the conversation it is typed in; nothing goes to the server.
        clear,
        // A line sent to the server as it stands (rawLine).
        raw,
    };

    Kind kind = Kind::raw;
    // The words after the command word, split at every single space: two spaces in a row
    // give an empty word, so joining words again restores the typed spacing.
    QStringList args;
    QString rawLine;

    // nullopt when the command has fewer words than it needs: nothing is sent.
    static std::optional<SlashCommand> parse(const QString &text);

    QString arg(qsizetype index) const { return args.value(index); }
    std::optional<QString> optionalArg(qsizetype index) const;
    // The words from index on, joined; nullopt when there are none.
    std::optional<QString> restFrom(qsizetype index) const;
};
