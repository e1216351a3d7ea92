#pragma once
// The error a fromJson factory raises when a stored object cannot be read.

#include <QString>
#include <stdexcept>

class JsonReadError : public std::runtime_error
{
public:
    explicit JsonReadError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }

    QString message() const { return QString::fromStdString(what()); }
};
