/*
 * Builds a channel list row, gives it a short text form and hashes it for Qt containers.
 */
#include "models/channel_list_entry.h"

#include <QHashFunctions>

ChannelListEntry::ChannelListEntry(QString name, int userCount, QString topic)
    : _name(std::move(name))
    , _userCount(userCount)
    , _topic(std::move(topic))
{
}

QString ChannelListEntry::toString() const
{
    return u"ChannelListEntry(" + _name + u", " + QString::number(_userCount) + u" users)";
}

size_t qHash(const ChannelListEntry &entry, size_t seed)
{
    // Hashes the name alone, since equality ignores the other fields.
    return qHash(entry.name(), seed);
}
