#pragma once
// Makes chat message ids that never repeat: within a run, across runs, and when the
// clock steps back.

#include <QString>
#include <functional>

// An id is "<ms>-<run>-<n>": the clock's milliseconds since the epoch in decimal, a
// random 48-bit token of this generator in 12 hex digits, and a counter of this
// generator in decimal. The counter keeps ids apart within a millisecond and when the
// clock goes back; the token keeps them apart from other runs and other generators.
class MessageIdGenerator
{
public:
    using Clock = std::function<qint64()>;

    explicit MessageIdGenerator(Clock clock = {});

    QString next();
    void setClock(Clock clock);

private:
    Clock _clock;
    QString _token;
    quint64 _counter = 0;
};
