/*
 * Works through the client's lines as they arrive: NICK is only remembered, while USER sends the
 * welcome, the supported features and the test's own lines in a single write.
 */
#include "fast_server.h"

#include <QDateTime>

FastServer::FastServer(AfterWelcome afterWelcome, QObject *parent)
    : ScriptedServer(parent)
    , _afterWelcome(std::move(afterWelcome))
{
    QObject::connect(this, &ScriptedServer::lineReceived, this, [this](const QString &line) {
        // The welcome is addressed to this nick, so a client has to send NICK before USER.
        if (line.startsWith(u"NICK "))
            _nick = line.mid(5);
        if (!line.startsWith(u"USER "))
            return;
        ++registrations;
        // Every rank, as most networks announce them.
        QStringList lines{u"@time=" + isoNow() + u" :bnc 001 " + _nick + u" :Welcome",
                          u":bnc 005 " + _nick +
                              u" PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpst :are supported"};
        if (_afterWelcome)
            lines += _afterWelcome(registrations);
        write((lines.join(u"\r\n") + u"\r\n").toUtf8());
    });
}

QString FastServer::isoNow(qint64 offsetMs)
{
    return QDateTime::currentDateTimeUtc().addMSecs(offsetMs).toString(Qt::ISODateWithMs);
}
