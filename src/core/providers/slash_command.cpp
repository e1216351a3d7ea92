/*
 * Turns typed text into a command by splitting it at spaces and looking up the lower-cased first
 * word in a fixed table. The table gives the kind and the least number of words that must follow.
 * Words not in the table become raw lines, and the argument helpers then read the remaining words
 * by position.
 */
#include "providers/slash_command.h"

#include <array>

namespace {

struct Entry
{
    QStringView word;
    SlashCommand::Kind kind;
    qsizetype minimumArgs;
};

using Kind = SlashCommand::Kind;

// Words must be in lower case here, since parse() lowers the typed one before comparing. Several
// words may share a kind, as msg and privmsg do.
constexpr std::array entries{
    Entry{u"join", Kind::join, 1},
    Entry{u"part", Kind::part, 0},
    Entry{u"msg", Kind::message, 2},
    Entry{u"privmsg", Kind::message, 2},
    Entry{u"me", Kind::action, 1},
    Entry{u"nick", Kind::nick, 1},
    Entry{u"topic", Kind::topic, 1},
    Entry{u"kick", Kind::kick, 1},
    Entry{u"op", Kind::op, 1},
    Entry{u"deop", Kind::deop, 1},
    Entry{u"voice", Kind::voice, 1},
    Entry{u"devoice", Kind::devoice, 1},
    Entry{u"ban", Kind::ban, 1},
    Entry{u"unban", Kind::unban, 1},
    Entry{u"whois", Kind::whois, 1},
    Entry{u"away", Kind::away, 0},
    Entry{u"identify", Kind::identify, 1},
    Entry{u"clear", Kind::clear, 0},
    Entry{u"quote", Kind::raw, 1},
    Entry{u"raw", Kind::raw, 1},
};

} // namespace

std::optional<SlashCommand> SlashCommand::parse(const QString &text)
{
    // The first character is dropped untested, so the caller must pass text that starts with the
    // slash.
    const QString body = text.mid(1);
    QStringList pieces = body.split(u' ');
    const QString word = pieces.takeFirst().toLower();
    SlashCommand command;
    command.args = std::move(pieces);
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&word](const Entry &e) { return e.word == word; });
    if (entry == entries.end()) {
        // Anything else goes to the server unchanged, the command word as typed.
        command.rawLine = body;
        return command;
    }
    // "/msg bob" leaves one word where two are needed, so it is refused.
    if (command.args.size() < entry->minimumArgs)
        return std::nullopt;
    command.kind = entry->kind;
    // The command word itself is left out: "/quote WHO #qt" sends "WHO #qt".
    if (command.kind == Kind::raw)
        command.rawLine = command.args.join(u' ');
    return command;
}

std::optional<QString> SlashCommand::optionalArg(qsizetype index) const
{
    return index < args.size() ? std::optional(args[index]) : std::nullopt;
}

std::optional<QString> SlashCommand::restFrom(qsizetype index) const
{
    // With the words "bob", "hi", "there", restFrom(1) gives "hi there" and restFrom(3) gives
    // nullopt. The index must not be negative.
    return index < args.size() ? std::optional(args.mid(index).join(u' ')) : std::nullopt;
}
