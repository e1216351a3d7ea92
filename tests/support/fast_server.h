#pragma once
// A server (or a bouncer) that registers a client the moment it has said USER, stamps its
// welcome with the server time and then writes what the test asks for.

#include "scripted_server.h"

#include <QStringList>
#include <functional>

class FastServer : public ScriptedServer
{
public:
    // The lines to write after the welcome of the n-th registration (1 for the first).
    using AfterWelcome = std::function<QStringList(int registration)>;

    explicit FastServer(AfterWelcome afterWelcome = {}, QObject *parent = nullptr);

    // Now, as an IRCv3 server-time value.
    static QString isoNow(qint64 offsetMs = 0);

    int registrations = 0;

private:
    AfterWelcome _afterWelcome;
    QString _nick;
};
