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
    return _modes.contains(UserMode::op) || _modes.contains(UserMode::admin) ||
        _modes.contains(UserMode::owner);
}

bool IrcUser::hasVoice() const
{
    return _modes.contains(UserMode::voice);
}

QString IrcUser::hostmask() const
{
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
    return IrcUser(nick ? std::move(*nick) : _nick, _user, _host, modes.value_or(_modes),
                   isAway.value_or(_isAway));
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
    return qHash(user.nick().toLower(), seed);
}
