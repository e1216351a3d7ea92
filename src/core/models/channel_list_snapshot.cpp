/*
 * Keeps shared ownership of the row storage beside a fixed count, so rows appended later stay
 * outside the snapshot.
 */
#include "models/channel_list_snapshot.h"

ChannelListSnapshot::ChannelListSnapshot(std::shared_ptr<const Rows> rows, qsizetype count)
    : _rows(std::move(rows))
    , _count(count)
{
    // Null storage is accepted only with a count of zero.
    Q_ASSERT(_count == 0 || (_rows && _count <= qsizetype(_rows->size())));
}

const ChannelListEntry &ChannelListSnapshot::at(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < _count);
    return (*_rows)[size_t(index)];
}

QList<ChannelListEntry> ChannelListSnapshot::toList() const
{
    QList<ChannelListEntry> list;
    list.reserve(_count);
    for (const ChannelListEntry &entry : *this)
        list.append(entry);
    return list;
}
