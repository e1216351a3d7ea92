#pragma once
// The WHOIS sheet of one server's chat screen: asks, waits, and shows the answer in words.

#include "irc/whois_reply.h"
#include "ui/timestamp_formatter.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AppState;
class IrcClient;
class IrcProvider;

class WhoisViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY inputsChanged)
    Q_PROPERTY(QString serverId MEMBER _serverId NOTIFY inputsChanged)
    // Only the screen on view opens the sheet for a WHOIS typed as a command.
    Q_PROPERTY(bool active MEMBER _active NOTIFY inputsChanged)
    // "" (nothing asked), "loading", "found", "noSuchNick" or "noAnswer".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString nick READ nick NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // [{label, value}] in the order shown.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit WhoisViewModel(QObject *parent = nullptr);

    const QString &state() const { return _state; }
    const QString &nick() const { return _nick; }
    QString statusText() const;
    const QVariantList &rows() const { return _rows; }

    Q_INVOKABLE void request(const QString &nick);
    Q_INVOKABLE void dismiss();

    // The answer as label/value rows; times in local time, idle time in words.
    static QVariantList rowsOf(const WhoisReply &reply, qint64 nowMs, TimestampFormatter &format);
    static QString durationText(qint64 seconds);

Q_SIGNALS:
    void inputsChanged();
    void changed();
    // A WHOIS from this server began while the screen is on view: the sheet opens.
    void opened();

private:
    void _attach();
    void _onStarted(const QString &nick);
    void _onReplied(const WhoisReply &reply);

    QPointer<AppState> _app;
    QString _serverId;
    bool _active = false;
    QPointer<IrcProvider> _followed;
    QPointer<IrcClient> _client;
    QString _state;
    QString _nick;
    QVariantList _rows;
    TimestampFormatter _format;
};
