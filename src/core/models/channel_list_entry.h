#pragma once
// ChannelListEntry: one row of a server's channel list (a LIST reply).

#include <QString>

class ChannelListEntry
{
public:
    ChannelListEntry() = default;
    ChannelListEntry(QString name, int userCount, QString topic);

    const QString &name() const { return _name; }
    int userCount() const { return _userCount; }
    const QString &topic() const { return _topic; }

    // Entries are equal when their names are, letter case included.
    bool operator==(const ChannelListEntry &other) const { return _name == other._name; }
    QString toString() const;

private:
    QString _name;
    int _userCount = 0;
    QString _topic;
};

size_t qHash(const ChannelListEntry &entry, size_t seed = 0);
