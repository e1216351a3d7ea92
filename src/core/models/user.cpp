/*
 * Derives a user's rank, display prefix and hostmask from the stored fields, and builds changed
 * copies. The with methods and copyWith each copy the object and alter only the copy. Identity is
 * the lower-cased nick alone, in both comparison and hash, while sameDetails compares the full
 * state.
 */
#include "models/user.h"

#include <QHashFunctions>

IrcUser::IrcUser(QString nick, std::optional<QString> user, std::optional<QString> host,
                 UserModes modes, bool isAway)
    : _nick(std::move(nick))
    , _user(std::move(user))
    , _host(std::move(host))
    , _modes(modes)
    , _isAway(isAway)
{
}

int IrcUser::modeWeight() const
{
    // Tested from the highest rank down, so the first match wins: a user with op and voice weighs
    // 3, not 4.
    if (_modes.contains(UserMode::owner))
        return 5;
    if (_modes.contains(UserMode::admin))
        return 4;
    if (_modes.contains(UserMode::op))
        return 3;
    if (_modes.contains(UserMode::halfOp))
        return 2;
    if (_modes.contains(UserMode::voice))
        return 1;
    return 0;
}

QString IrcUser::prefix() const
{
    // Only the highest rank shows: op plus voice gives "@", not "@+".
    switch (modeWeight()) {
    case 5:
        return QStringLiteral("~");
    case 4:
        return QStringLiteral("&");
    case 3:
        return QStringLiteral("@");
    case 2:
        return QStringLiteral("%");
    case 1:
        return QStringLiteral("+");
    default:
        return QString();
    }
}

bool IrcUser::isOp() const
{
    // The modes are independent bits, so an owner need not carry op and each rank is tested. A
    // half-op does not count.
    return _modes.contains(UserMode::op) || _modes.contains(UserMode::admin) ||
        _modes.contains(UserMode::owner);
}

bool IrcUser::hasVoice() const
{
    // Looks at the voice bit alone: an op without it gives false.
    return _modes.contains(UserMode::voice);
}

QString IrcUser::hostmask() const
{
    // Absent parts are left out with their separator: nick "ann" with host "h" but no user gives
    // "ann@h".
    QString mask = _nick;
    if (_user)
        mask += u'!' + *_user;
    if (_host)
        mask += u'@' + *_host;
    return mask;
}

IrcUser IrcUser::copyWith(std::optional<QString> nick, std::optional<UserModes> modes,
                          std::optional<bool> isAway) const
{
    IrcUser copy = *this;
    if (nick)
        copy._nick = std::move(*nick);
    // An empty set that is passed in removes all modes; only nullopt keeps them.
    copy._modes = modes.value_or(_modes);
    copy._isAway = isAway.value_or(_isAway);
    return copy;
}

std::optional<QString> IrcUser::account() const
{
    if (_account.isEmpty())
        return std::nullopt;
    return _account;
}

IrcUser IrcUser::withAccount(const std::optional<QString> &account) const
{
    IrcUser copy = *this;
    // No account and an empty one are stored alike, and account() reports both as nullopt.
    copy._account = account.value_or(QString());
    return copy;
}

IrcUser IrcUser::withRealName(const QString &realName) const
{
    IrcUser copy = *this;
    copy._realName = realName;
    return copy;
}

IrcUser IrcUser::withUserAndHost(const QString &user, const QString &host) const
{
    IrcUser copy = *this;
    copy._user = user;
    copy._host = host;
    return copy;
}

IrcUser IrcUser::withPresence(Presence presence) const
{
    IrcUser copy = *this;
    copy._presence = presence;
    return copy;
}

bool IrcUser::sameDetails(const IrcUser &other) const
{
    // The nick is compared exactly here, so a change from "ann" to "Ann" shows up although
    // operator== calls the two equal.
    return _nick == other._nick && _modes == other._modes && _user == other._user &&
        _host == other._host && _isAway == other._isAway && _account == other._account &&
        _realName == other._realName && _presence == other._presence;
}

QString IrcUser::toString() const
{
    return prefix() + _nick;
}

bool IrcUser::operator==(const IrcUser &other) const
{
    return _nick.toLower() == other._nick.toLower();
}

size_t qHash(const IrcUser &user, size_t seed)
{
    // Must fold case just as operator== does, or equal users could land in different hash buckets.
    return qHash(user.nick().toLower(), seed);
}
