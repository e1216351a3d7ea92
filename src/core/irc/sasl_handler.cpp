#include "irc/sasl_handler.h"

#include <QByteArray>

SaslHandler::SaslHandler(QString saslUsername, QString saslPassword)
    : _saslUsername(std::move(saslUsername))
    , _saslPassword(std::move(saslPassword))
{
}

QString SaslHandler::getPlainResponse() const
{
    QByteArray plain;
    plain.append('\0');
    plain.append(_saslUsername.toUtf8());
    plain.append('\0');
    plain.append(_saslPassword.toUtf8());
    return QString::fromLatin1(plain.toBase64());
}
