#pragma once
// What a server answers to WHOIS, gathered from its numerics until the end of the answer.

#include "irc/irc_message.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

struct WhoisReply
{
    enum class Outcome { found, noSuchNick, noAnswer };
    Outcome outcome = Outcome::found;
    // As the server spells it once it answered; as asked before.
    QString nick;
    QString user;
    QString host;
    QString realName;
    QString server;
    QString serverInfo;
    QString account;
    QString awayMessage;
    bool isOperator = false;
    bool isSecure = false;
    std::optional<qint64> idleSeconds;
    std::optional<QDateTime> signedOnAt;
    // With their rank symbols, as the server sends them ("@#ops").
    QStringList channels;
    // Lines of the answer that have no field of their own ("is a registered nick").
    QStringList notes;
};

class WhoisCollector : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 10000;
    explicit WhoisCollector(QObject *parent = nullptr);

    void start(const QString &nick);
    // Takes a line of an answer to a WHOIS in progress; false for any other line.
    bool take(const IrcMessage &message);
    // Every answer in progress ends as unanswered (the connection went).
    void abandon();
    void setTimeoutMs(int ms) { _timeoutMs = ms; }
    bool isPending(const QString &nick) const { return _pending.contains(nick.toLower()); }

Q_SIGNALS:
    void finished(const WhoisReply &reply);

private:
    void _finish(const QString &key, WhoisReply::Outcome outcome);

    struct Pending
    {
        WhoisReply reply;
        quint64 serial = 0;
    };
    QHash<QString, Pending> _pending;
    quint64 _serial = 0;
    int _timeoutMs = defaultTimeoutMs;
};
