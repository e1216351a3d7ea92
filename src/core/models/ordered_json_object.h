#pragma once
// A JSON object that keeps its keys in insertion order when written as text.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

class OrderedJsonObject
{
public:
    // Appends a key; a key given twice keeps its first place and takes the later value.
    OrderedJsonObject &insert(const QString &key, const QJsonValue &value);
    // A real number is written with a fraction even when it is whole (14.0, not 14):
    // QJsonValue cannot tell 14.0 from 14.
    OrderedJsonObject &insertReal(const QString &key, double value);

    QStringList keys() const;
    QJsonValue value(const QString &key) const;
    bool isReal(const QString &key) const;
    QJsonObject toJsonObject() const;
    // Compact JSON text, keys in order.
    QByteArray toJsonText() const;

    static QByteArray arrayText(const QList<OrderedJsonObject> &objects);

private:
    struct Entry
    {
        QString key;
        QJsonValue value;
        bool real = false;
    };

    const Entry *_find(const QString &key) const;
    OrderedJsonObject &_insert(const QString &key, const QJsonValue &value, bool real);

    QList<Entry> _entries;
};
