/*
 * Turns a flat list of users into rows grouped by rank and narrowed by a nick search. setMembers
 * builds _entries from a new snapshot, one run per group, and _filter derives from it the matching
 * rows and the section headers with their counts. Reads go through _entryAt, which follows a row
 * to its entry, whose index then leads to the user in _users. These containers refer to each other
 * by position, so they change only inside a model reset.
 */
#include "member_list_model.h"

#include "chat_rules.h"

#include <utility>

MemberListModel::MemberListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

MemberListModel::Group MemberListModel::groupOf(UserModes modes)
{
    // The first hit wins, so the tests must stay in rank order: a user with both op and voice is
    // listed with the operators.
    if (modes.contains(UserMode::owner))
        return Group::owners;
    if (modes.contains(UserMode::admin))
        return Group::admins;
    if (modes.contains(UserMode::op))
        return Group::operators;
    if (modes.contains(UserMode::halfOp))
        return Group::halfOps;
    if (modes.contains(UserMode::voice))
        return Group::voiced;
    return Group::users;
}

QString MemberListModel::groupTitle(Group group)
{
    // There is no default label, so a compiler can warn when a new group is left out here.
    switch (group) {
    case Group::owners:
        return QStringLiteral("Owners");
    case Group::admins:
        return QStringLiteral("Admins");
    case Group::operators:
        return QStringLiteral("Operators");
    case Group::halfOps:
        return QStringLiteral("Half-Ops");
    case Group::voiced:
        return QStringLiteral("Voiced");
    case Group::users:
        break;
    }
    return QStringLiteral("Users");
}

QString MemberListModel::sectionText(Group group, int count)
{
    // Three visible operators give "Operators (3)".
    return groupTitle(group) + u" (" + QString::number(count) + u')';
}

QColor MemberListModel::prefixColor(Group group)
{
    switch (group) {
    case Group::owners:
    case Group::admins:
        return QColor::fromRgba(0xFFEF4444);
    case Group::operators:
        return QColor::fromRgba(0xFFF59E0B);
    case Group::halfOps:
        return QColor::fromRgba(0xFF06B6D4);
    case Group::voiced:
        return QColor::fromRgba(0xFF22C55E);
    case Group::users:
        break;
    }
    return QColor(Qt::transparent);
}

bool MemberListModel::matchesSearch(const QString &nick, const QString &query)
{
    // An empty query matches every nick. _filter makes the same test on strings it has already
    // folded, so a change to the matching belongs in both places.
    return nick.toLower().contains(query.toLower());
}

bool MemberListModel::isOwnNick(const QString &nick, const QString &currentNick)
{
    // Same folding as IrcUser's equality, so the own row agrees with the rest of the client.
    return !currentNick.isEmpty() && nick.toLower() == currentNick.toLower();
}

QString MemberListModel::initialOf(const QString &nick)
{
    if (nick.isEmpty())
        return QString();
    // A character beyond the 16-bit range takes two QChars; reading only the first would yield
    // half a pair. A lone surrogate is passed on as it is.
    char32_t first = nick.at(0).unicode();
    if (nick.at(0).isHighSurrogate() && nick.size() > 1 && nick.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(nick.at(0), nick.at(1));
    // The simple mapping: one character in, one out ("ß" stays, not "SS").
    const char32_t upper = QChar::toUpper(first);
    return QString::fromUcs4(&upper, 1);
}

QString MemberListModel::detailText(const IrcUser &user)
{
    const std::optional<QString> account = user.account();
    return account ? u"Logged in as " + *account : QString();
}

void MemberListModel::setMembers(const QList<IrcUser> &users, const QString &currentNick)
{
    beginResetModel();
    _users = users;
    _entries.clear();
    _entries.reserve(size_t(users.size()));

    // Stable bucketing: display order already groups by rank, but a section per group needs
    // each group in one run whatever the caller passed.
    std::vector<Group> groups(size_t(users.size()));
    // A counting sort: starts first holds the size of each group, then the next free slot of each.
    // Groups users, owners, users, voiced give the sizes {1,0,0,0,1,2}, which become the slots
    // {0,1,1,1,1,2}, so the four users land in entries 2, 0, 3 and 1.
    std::array<qsizetype, groupCount> starts{};
    for (qsizetype i = 0; i < users.size(); ++i) {
        groups[size_t(i)] = groupOf(users.at(i).modes());
        ++starts[size_t(groups[size_t(i)])];
    }
    qsizetype next = 0;
    // exchange puts the running offset in place of the size and returns the size, which moves the
    // offset on to the next group.
    for (qsizetype &start : starts)
        next += std::exchange(start, next);
    _entries.resize(size_t(users.size()));
    const QString lowerCurrent = currentNick.toLower();
    for (qsizetype i = 0; i < users.size(); ++i) {
        const QString &nick = users.at(i).nick();
        // Taking the slot and advancing it in one step fills every entry once and keeps the input
        // order within a group.
        Entry &entry = _entries[size_t(starts[size_t(groups[size_t(i)])]++)];
        entry.user = i;
        entry.lowerNick = nick.toLower();
        entry.group = groups[size_t(i)];
        entry.own = !lowerCurrent.isEmpty() && entry.lowerNick == lowerCurrent;
    }

    // Still the old count although _entries is new, because it comes from _rows, which _filter is
    // about to replace.
    const int oldFiltered = filteredCount();
    _filter();
    endResetModel();
    Q_EMIT totalCountChanged();
    if (filteredCount() != oldFiltered)
        Q_EMIT filteredCountChanged();
}

void MemberListModel::setSearchQuery(const QString &query)
{
    if (query == _searchQuery)
        return;
    _searchQuery = query;
    // Going from "Bob" to "bob" changes the property but not the folded text, so the rows stay and
    // the view is spared a reset.
    QString lower = query.toLower();
    if (lower != _lowerQuery) {
        const int oldFiltered = filteredCount();
        beginResetModel();
        _lowerQuery = std::move(lower);
        _filter();
        endResetModel();
        if (filteredCount() != oldFiltered)
            Q_EMIT filteredCountChanged();
    }
    Q_EMIT searchQueryChanged();
}

void MemberListModel::_filter()
{
    std::array<int, groupCount> counts{};
    _rows.clear();
    // With no query every entry is kept, so the index list can be sized once and filled in order.
    if (_lowerQuery.isEmpty()) {
        _rows.resize(_entries.size());
        for (size_t i = 0; i < _entries.size(); ++i) {
            _rows[i] = qsizetype(i);
            ++counts[size_t(_entries[i].group)];
        }
    } else {
        for (size_t i = 0; i < _entries.size(); ++i) {
            if (_entries[i].lowerNick.contains(_lowerQuery)) {
                _rows.push_back(qsizetype(i));
                ++counts[size_t(_entries[i].group)];
            }
        }
    }
    // The headers count only the rows shown: a group of five with two matches reads "(2)". A group
    // without rows gets an empty header, which no row refers to.
    for (int group = 0; group < groupCount; ++group)
        _sections[size_t(group)] = counts[size_t(group)] > 0
            ? sectionText(Group(group), counts[size_t(group)])
            : QString();
}

// Null for an index that is invalid, nested or past the filtered rows. The pointer leads into
// _entries, so it must not be kept across a call to setMembers.
const MemberListModel::Entry *MemberListModel::_entryAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
        size_t(index.row()) >= _rows.size())
        return nullptr;
    return &_entries[size_t(_rows[size_t(index.row())])];
}

QVariantMap MemberListModel::member(int row) const
{
    // index() gives an invalid index for a row out of range, which _entryAt answers with null, so
    // QML may pass any number.
    const Entry *entry = _entryAt(index(row));
    if (!entry)
        return {};
    const IrcUser &user = _users.at(entry->user);
    QVariantMap map{
        {QStringLiteral("nick"), user.nick()},     {QStringLiteral("hostmask"), user.hostmask()},
        {QStringLiteral("isOp"), user.isOp()},     {QStringLiteral("hasVoice"), user.hasVoice()},
        {QStringLiteral("isAway"), user.isAway()}, {QStringLiteral("prefix"), user.prefix()},
    };
    if (user.host())
        map.insert(QStringLiteral("host"), *user.host());
    // The account and the detail line built from it go in together or not at all.
    if (const std::optional<QString> account = user.account()) {
        map.insert(QStringLiteral("account"), *account);
        map.insert(QStringLiteral("detail"), detailText(user));
    }
    if (!user.realName().isEmpty())
        map.insert(QStringLiteral("realName"), user.realName());
    return map;
}

int MemberListModel::rowCount(const QModelIndex &parent) const
{
    // A list has no nested rows; answering with the full count for a valid parent would make each
    // row look like a parent itself.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant MemberListModel::data(const QModelIndex &index, int role) const
{
    const Entry *entry = _entryAt(index);
    if (!entry)
        return {};
    const IrcUser &user = _users.at(entry->user);
    switch (role) {
    case Qt::DisplayRole:
    case NickRole:
        return user.nick();
    case PrefixRole:
        return user.prefix();
    case PrefixColorRole:
        return prefixColor(entry->group);
    case SectionRole:
        // Prepared by _filter, so reading a row needs no counting and the rows of a group return
        // the same text.
        return _sections[size_t(entry->group)];
    case IsAwayRole:
        return user.isAway();
    case IsOwnRole:
        return entry->own;
    case NickColorRole:
        return ChatRules::nickColor(user.nick());
    case InitialRole:
        return initialOf(user.nick());
    case DetailRole:
        return detailText(user);
    case AccountRole:
        // An unknown account becomes an empty string here, whereas member() leaves the key out.
        return user.account().value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> MemberListModel::roleNames() const
{
    // This replaces the default names, so QML reaches only the roles listed here. A new role needs
    // an entry here as well as a case in data().
    return {
        {NickRole, "nick"},           {PrefixRole, "prefix"},   {PrefixColorRole, "prefixColor"},
        {SectionRole, "section"},     {IsAwayRole, "isAway"},   {IsOwnRole, "isOwn"},
        {NickColorRole, "nickColor"}, {InitialRole, "initial"}, {DetailRole, "detail"},
        {AccountRole, "account"},
    };
}
