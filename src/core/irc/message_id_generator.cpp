/*
 * Joins the clock's reading, a token drawn once at construction and a counter raised before use,
 * so a generator's first id ends in "-1".
 */
#include "irc/message_id_generator.h"

#include <QDateTime>
#include <QRandomGenerator>

MessageIdGenerator::MessageIdGenerator(Clock clock)
{
    setClock(std::move(clock));
    const quint64 random = QRandomGenerator::system()->generate64() & 0xffff'ffff'ffffULL;
    _token = QStringLiteral("%1").arg(random, 12, 16, QLatin1Char('0'));
}

void MessageIdGenerator::setClock(Clock clock)
{
    // Calling an empty std::function throws, so the system clock stands in.
    _clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); });
}

QString MessageIdGenerator::next()
{
    return QString::number(_clock()) + u'-' + _token + u'-' + QString::number(++_counter);
}
