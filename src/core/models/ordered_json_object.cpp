/*
 * Stores JSON members in a list and writes them as text in that order. Both public insert methods
 * go through _insert, and lookups by key through _find; each is a linear search. toJsonText joins
 * the members itself, and a flag beside each value decides whether realText or valueText writes
 * it.
 */
#include "models/ordered_json_object.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {
// QJsonDocument writes only arrays and objects; a one-element array gives a value's text.
QByteArray valueText(const QJsonValue &value)
{
    // The number 5 is written as "[5]", and cutting the first and last byte leaves "5". Texts come
    // out quoted and escaped.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// 14 gives "14.0", while 0.5 goes through valueText. Non-finite values go there too, and
// QJsonDocument writes them as null.
QByteArray realText(double value)
{
    // Whole numbers within the exactly representable range get an explicit ".0".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QByteArray::number(value, 'f', 1);
    return valueText(QJsonValue(value));
}
} // namespace

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QJsonValue &value)
{
    return _insert(key, value, false);
}

OrderedJsonObject &OrderedJsonObject::insertReal(const QString &key, double value)
{
    return _insert(key, QJsonValue(value), true);
}

OrderedJsonObject &OrderedJsonObject::_insert(const QString &key, const QJsonValue &value,
                                              bool real)
{
    for (Entry &entry : _entries) {
        if (entry.key == key) {
            entry.value = value;
            // The flag follows the latest call: insert() after insertReal() on the same key writes
            // 14 again, not 14.0.
            entry.real = real;
            return *this;
        }
    }
    _entries.append(Entry{key, value, real});
    return *this;
}

// The pointer leads into _entries, so use it before the next insertion, which may move them.
const OrderedJsonObject::Entry *OrderedJsonObject::_find(const QString &key) const
{
    for (const Entry &entry : _entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

QStringList OrderedJsonObject::keys() const
{
    QStringList result;
    result.reserve(_entries.size());
    for (const Entry &entry : _entries)
        result.append(entry.key);
    return result;
}

QJsonValue OrderedJsonObject::value(const QString &key) const
{
    const Entry *entry = _find(key);
    // Undefined marks a missing key and keeps it distinct from a stored null.
    return entry ? entry->value : QJsonValue(QJsonValue::Undefined);
}

bool OrderedJsonObject::isReal(const QString &key) const
{
    const Entry *entry = _find(key);
    return entry && entry->real;
}

// Insertion order and the real flags are lost here, because QJsonObject sorts its keys and holds
// plain values.
QJsonObject OrderedJsonObject::toJsonObject() const
{
    QJsonObject object;
    for (const Entry &entry : _entries)
        object.insert(entry.key, entry.value);
    return object;
}

QByteArray OrderedJsonObject::toJsonText() const
{
    QByteArray text = "{";
    for (const Entry &entry : _entries) {
        // Anything beyond the opening brace means a member is already written, so a comma is due.
        if (text.size() > 1)
            text += ',';
        // The key goes through valueText to be quoted and escaped like any other text.
        text += valueText(QJsonValue(entry.key));
        text += ':';
        text += entry.real ? realText(entry.value.toDouble()) : valueText(entry.value);
    }
    text += '}';
    return text;
}

QByteArray OrderedJsonObject::arrayText(const QList<OrderedJsonObject> &objects)
{
    QByteArray text = "[";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            text += ',';
        text += objects[i].toJsonText();
    }
    text += ']';
    return text;
}
