/*
 * Reads one key of a decoded object as a given type, keeping absence apart from error. The
 * optional readers share one path: look the key up, return nullopt if absent, check the kind, then
 * convert. The check has to come first because Qt's conversions return a default instead of
 * failing. A mismatch ends in fail(), which throws.
 */
#include "models/json_fields.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

namespace {
[[noreturn]] void fail(const QString &key, const char *expected)
{
    // For the key "port" and "an integer or null" this reads: "port" must be an integer or null.
    throw JsonReadError(u'"' + key + QStringLiteral("\" must be ") + QLatin1String(expected));
}

bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}
} // namespace

std::optional<QString> JsonFields::text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        fail(key, "a text or null");
    return value.toString();
}

std::optional<bool> JsonFields::boolean(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isBool())
        fail(key, "a boolean or null");
    return value.toBool();
}

std::optional<int> JsonFields::integer(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    // The decoder keeps no difference between 6667 and 6667.0; a fraction is still refused.
    const double number = value.toDouble();
    // 6667.5 is refused because its trunc is 6667, and 2147483648 because it exceeds the int
    // maximum. The range test must precede the cast, which is undefined for a double outside int.
    if (!value.isDouble() || number != std::trunc(number) ||
        number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        fail(key, "an integer or null");
    return static_cast<int>(number);
}

std::optional<double> JsonFields::real(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isDouble())
        fail(key, "a number or null");
    return value.toDouble();
}

std::optional<QStringList> JsonFields::texts(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isArray())
        fail(key, "an array of texts or null");
    const QJsonArray array = value.toArray();
    QStringList result;
    result.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One wrong element, null included, rejects the whole array rather than being skipped.
        if (!element.isString())
            fail(key, "an array of texts or null");
        result.append(element.toString());
    }
    return result;
}

QString JsonFields::requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing key gives an undefined value, which is no string, so missing and null both throw;
    // an empty text passes.
    if (!value.isString())
        fail(key, "a text");
    return value.toString();
}
