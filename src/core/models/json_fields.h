#pragma once
// Typed reads of decoded JSON values for the fromJson factories; a wrong kind raises JsonReadError.

#include "models/json_read_error.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace JsonFields {
// Each returns nullopt for a missing or null key and throws for a value of another kind.
std::optional<QString> text(const QJsonObject &object, const QString &key);
std::optional<bool> boolean(const QJsonObject &object, const QString &key);
std::optional<int> integer(const QJsonObject &object, const QString &key);
std::optional<double> real(const QJsonObject &object, const QString &key);
std::optional<QStringList> texts(const QJsonObject &object, const QString &key);

QString requiredText(const QJsonObject &object, const QString &key);
} // namespace JsonFields
