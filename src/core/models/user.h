#pragma once
// IrcUser: a channel member or query partner, with its channel privileges UserMode.

#include <QString>
#include <initializer_list>
#include <optional>

enum class UserMode { owner, admin, op, halfOp, voice };

// Whether a query partner is on the network, as far as the server told (MONITOR).
enum class Presence : quint8 { unknown, online, offline };

// An immutable set of UserMode values kept in one byte; changes build a new set.
class UserModes
{
public:
    constexpr UserModes() = default;
    constexpr UserModes(std::initializer_list<UserMode> modes)
    {
        for (UserMode mode : modes)
            _bits |= _bit(mode);
    }

    constexpr bool contains(UserMode mode) const { return _bits & _bit(mode); }
    constexpr bool isEmpty() const { return _bits == 0; }
    constexpr UserModes with(UserMode mode) const { return UserModes(_bits | _bit(mode)); }
    constexpr UserModes without(UserMode mode) const { return UserModes(_bits & ~_bit(mode)); }
    constexpr bool operator==(const UserModes &) const = default;

private:
    constexpr explicit UserModes(unsigned bits)
        : _bits(static_cast<unsigned char>(bits))
    {
    }
    static constexpr unsigned _bit(UserMode mode) { return 1u << static_cast<unsigned>(mode); }

    unsigned char _bits = 0;
};

class IrcUser
{
public:
    IrcUser() = default;
    explicit IrcUser(QString nick, std::optional<QString> user = std::nullopt,
                     std::optional<QString> host = std::nullopt, UserModes modes = {},
                     bool isAway = false);

    const QString &nick() const { return _nick; }
    const std::optional<QString> &user() const { return _user; }
    const std::optional<QString> &host() const { return _host; }
    UserModes modes() const { return _modes; }
    bool isAway() const { return _isAway; }
    // The services account; none when logged out or not known.
    std::optional<QString> account() const;
    // Empty when not known.
    const QString &realName() const { return _realName; }
    Presence presence() const { return _presence; }

    int modeWeight() const;
    QString prefix() const;
    bool isOp() const;
    bool hasVoice() const;
    QString hostmask() const;
    IrcUser copyWith(std::optional<QString> nick = std::nullopt,
                     std::optional<UserModes> modes = std::nullopt,
                     std::optional<bool> isAway = std::nullopt) const;
    IrcUser withAccount(const std::optional<QString> &account) const;
    IrcUser withRealName(const QString &realName) const;
    IrcUser withUserAndHost(const QString &user, const QString &host) const;
    IrcUser withPresence(Presence presence) const;
    // Same nick, ranks, user, host, away flag, account, real name and presence.
    bool sameDetails(const IrcUser &other) const;
    QString toString() const;

    // Nicks compare after plain Unicode lower-casing.
    bool operator==(const IrcUser &other) const;

private:
    QString _nick;
    std::optional<QString> _user;
    std::optional<QString> _host;
    // Plain texts, empty when not known: members are held by the thousand.
    QString _account;
    QString _realName;
    UserModes _modes;
    bool _isAway = false;
    Presence _presence = Presence::unknown;
};

size_t qHash(const IrcUser &user, size_t seed = 0);
