#pragma once
// The member sheet's list: a snapshot of a channel's members, grouped by rank and filtered.

#include "models/user.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <vector>

class MemberListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredCountChanged)

public:
    enum Role {
        NickRole = Qt::UserRole + 1,
        PrefixRole,
        PrefixColorRole,
        SectionRole,
        IsAwayRole,
        IsOwnRole,
        NickColorRole,
        InitialRole,
        // "Logged in as alice"; empty when the account is not known.
        DetailRole,
        AccountRole,
    };

    // Highest rank first: the order the groups are listed in.
    enum class Group : quint8 { owners, admins, operators, halfOps, voiced, users };
    static constexpr int groupCount = 6;

    explicit MemberListModel(QObject *parent = nullptr);

    // users in display order (rank, then lower-cased nick); currentNick may be empty.
    void setMembers(const QList<IrcUser> &users, const QString &currentNick);

    const QString &searchQuery() const { return _searchQuery; }
    void setSearchQuery(const QString &query);
    int totalCount() const { return int(_entries.size()); }
    int filteredCount() const { return int(_rows.size()); }

    // {nick, hostmask, host, account, detail, realName (each only when known), isOp,
    // hasVoice, isAway, prefix}; empty when the row does not exist.
    Q_INVOKABLE QVariantMap member(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The group of a member's highest mode.
    static Group groupOf(UserModes modes);
    static QString groupTitle(Group group);
    // The group's header: its title and how many of its members the filter shows.
    static QString sectionText(Group group, int count);
    // Transparent for plain users, who show no prefix.
    static QColor prefixColor(Group group);
    static bool matchesSearch(const QString &nick, const QString &query);
    static bool isOwnNick(const QString &nick, const QString &currentNick);
    // The nick's first character, upper-cased.
    static QString initialOf(const QString &nick);
    // The line under a member's nick.
    static QString detailText(const IrcUser &user);

Q_SIGNALS:
    void searchQueryChanged();
    void totalCountChanged();
    void filteredCountChanged();

private:
    struct Entry
    {
        qsizetype user; // in _users
        QString lowerNick;
        Group group;
        bool own;
    };

    // Call between beginResetModel and endResetModel.
    void _filter();
    const Entry *_entryAt(const QModelIndex &index) const;

    QList<IrcUser> _users;
    // Grouped, each group in input order.
    std::vector<Entry> _entries;
    // The _entries the search keeps, in order.
    std::vector<qsizetype> _rows;
    std::array<QString, groupCount> _sections;
    QString _searchQuery;
    QString _lowerQuery;
};
