#pragma once
// A map from text keys that keeps the order in which keys were first inserted;
// copies are cheap (implicitly shared) and independent of the original.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

template<typename V> class OrderedMap
{
public:
    bool contains(const QString &key) const { return _values.contains(key); }
    // The value under key, or a default-constructed one.
    V value(const QString &key) const { return _values.value(key); }
    qsizetype size() const { return _keys.size(); }
    bool isEmpty() const { return _keys.isEmpty(); }
    const QStringList &keys() const { return _keys; }
    // The value under key, to change in place; null when there is none.
    V *find(const QString &key)
    {
        const auto it = _values.find(key);
        return it == _values.end() ? nullptr : &*it;
    }
    QList<V> values() const
    {
        QList<V> list;
        list.reserve(_keys.size());
        for (const QString &key : _keys)
            list.append(_values.value(key));
        return list;
    }

    // A new key goes last; an existing key keeps its place and takes the new value.
    void insert(const QString &key, V value)
    {
        auto it = _values.find(key);
        if (it == _values.end()) {
            _values.insert(key, std::move(value));
            _keys.append(key);
        } else {
            *it = std::move(value);
        }
    }

    bool remove(const QString &key)
    {
        if (!_values.remove(key))
            return false;
        _keys.removeOne(key);
        return true;
    }

private:
    QHash<QString, V> _values;
    QStringList _keys;
};
