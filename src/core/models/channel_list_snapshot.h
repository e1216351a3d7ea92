#pragma once
// An unchangeable view of the first rows of a growing channel list; taking one is O(1)
// because every snapshot shares the list's append-only row storage.

#include "models/channel_list_entry.h"

#include <QList>
#include <QMetaType>
#include <deque>
#include <iterator>
#include <memory>

class ChannelListSnapshot
{
public:
    // A deque: appending never moves the rows that earlier snapshots refer to.
    using Rows = std::deque<ChannelListEntry>;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ChannelListEntry;
        using difference_type = qsizetype;
        using pointer = const ChannelListEntry *;
        using reference = const ChannelListEntry &;

        const_iterator() = default;
        const_iterator(const Rows *rows, qsizetype index)
            : _rows(rows)
            , _index(index)
        {
        }
        reference operator*() const { return (*_rows)[size_t(_index)]; }
        pointer operator->() const { return &(*_rows)[size_t(_index)]; }
        const_iterator &operator++()
        {
            ++_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++_index;
            return before;
        }
        bool operator==(const const_iterator &other) const { return _index == other._index; }

    private:
        const Rows *_rows = nullptr;
        qsizetype _index = 0;
    };

    ChannelListSnapshot() = default;
    // The first count rows of rows; rows may only grow at the end afterwards.
    ChannelListSnapshot(std::shared_ptr<const Rows> rows, qsizetype count);

    qsizetype size() const { return _count; }
    bool isEmpty() const { return _count == 0; }
    const ChannelListEntry &at(qsizetype index) const;
    const ChannelListEntry &operator[](qsizetype index) const { return at(index); }
    const_iterator begin() const { return const_iterator(_rows.get(), 0); }
    const_iterator end() const { return const_iterator(_rows.get(), _count); }
    QList<ChannelListEntry> toList() const;

private:
    std::shared_ptr<const Rows> _rows;
    qsizetype _count = 0;
};

Q_DECLARE_METATYPE(ChannelListSnapshot)
